#pragma once
// The two built-in engines: "SAPI5" speaks with espeak-ng voices, "SAPI4" with Flite voices, both
// through the speech helper process (SpeechHelper.h); they differ only in which voices they have.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "WideText.h"

enum class SpeechEngine { Sapi5, Sapi4 };

/// The engine id the helper's --engine option and the voice list use: "SAPI5" or "SAPI4".
const char* EngineIdOf(SpeechEngine engine);

/// The built-in engine with this engine id; none for any other id (a plug-in's, or empty). Any thread.
std::optional<SpeechEngine> BuiltInEngine(std::u16string_view engineId);

/// The engine's name as its users know it: "espeak-ng" or "Flite". Any thread.
const char* EngineNameOf(SpeechEngine engine);

/// A voice as a listener is told who reads: "espeak-ng: English (America)", a plug-in's engine
/// by its id; empty for no voice. The narrator tag of the files. Any thread.
WideText VoiceShownName(const WideText& engineId, const WideText& voiceName);

/// The voice names of the engine, the program's order. Quick; any thread.
std::vector<WideText> ListEngineVoices(SpeechEngine engine);

/// A voice of a built-in engine with the languages it speaks: (priority, lower-case tag) pairs,
/// best first; espeak-ng's own, "en" for every Flite voice.
struct EngineVoice {
    WideText name;
    std::vector<std::pair<int, std::string>> languages;
};
/// ListEngineVoices with each voice's languages, in the same order. Quick; any thread.
std::vector<EngineVoice> ListEngineVoicesWithLanguages(SpeechEngine engine);
