#pragma once
// The voice list and the routing of every speech request to the engine that owns the voice:
// "SAPI5" to espeak-ng, "SAPI4" to Flite, any other engine id to the plug-in registered first
// under it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Failure.h"
#include "PluginRegistry.h"
#include "Records.h"
#include "SpeechTiming.h"

class CancelToken;

/// Every voice: the "SAPI5" voices (the user's language first), the "SAPI4" voices, then each
/// plug-in's voices in registration order. Asks the engines anew on each call. Quick; main thread.
std::vector<VoiceDescriptor> EnumerateVoices(const PluginRegistry& registry);

/// A voice of the list with the languages it speaks: (priority, lower-case BCP 47 tag) pairs,
/// lower priority first, as espeak-ng gives them; "en" for Flite's voices; none known for a
/// plug-in's.
struct ListedVoice {
    VoiceDescriptor voice;
    std::vector<std::pair<int, std::string>> languages;
};

/// EnumerateVoices with each voice's languages, in the same order. Main thread.
std::vector<ListedVoice> EnumerateVoicesWithLanguages(const PluginRegistry& registry);

/// Speaks text into a WAV file with the voice's engine; done only when the file is complete.
/// Fails ("the voice 'SAPI5\Anna' could not speak the text" and the engine's reason, if any) for
/// an empty engine id, one that no engine or plug-in serves, or a voice that does not speak.
/// cancel reaches the built-in engines (a plug-in call cannot be interrupted); a cancelled call
/// fails as cancelled. Worker threads, concurrently.
/// With breaks, the text is spoken in pieces cut at them, each break's silence between: the
/// built-in engines in the speech helper, a plug-in piece by piece (16-bit WAVs) with the silences
/// joined in, a break without silence given to it as a paragraph break. With timing, a built-in
/// engine also tells where each sentence and word lies; a plug-in tells nothing (no marks).
Result<> SpeakWithVoice(const PluginRegistry& registry, const VoiceDescriptor& voice, int32_t rate, int32_t pitch,
                        const WideText& text, const std::filesystem::path& wav, CancelToken* cancel = nullptr,
                        const std::vector<SpokenBreak>& breaks = {}, SpeechTiming* timing = nullptr);

/// Speaks text aloud in the background and returns at once. A "SAPI5" or "SAPI4" voice speaks
/// through its engine, cutting that engine's previous preview short; a plug-in voice speaks into
/// a temporary WAV file on a thread of its own, which the speech helper then plays (cutting the
/// previous plug-in preview short) unless a newer preview was asked for meanwhile. Failures pass
/// silently. Any thread.
void PreviewWithVoice(const PluginRegistry& registry, const VoiceDescriptor& voice, int32_t rate, int32_t pitch,
                      const WideText& text);

/// Speaks text aloud with any voice and waits until it is over; fails when the voice cannot
/// speak it (no audio device, a plug-in that fails). For front ends. Any thread.
Result<> SpeakAloudWithVoice(const PluginRegistry& registry, const VoiceDescriptor& voice, int32_t rate,
                             int32_t pitch, const WideText& text);

/// The sample sentence of a voice: engine id, a space, voice name and a full stop ("SAPI5 Anna.").
WideText PreviewSentence(const VoiceDescriptor& voice);

/// Speaks the voice's sample sentence with PreviewWithVoice on a thread nobody waits for.
/// The converter's StartPreview passes its current voice, rate and pitch. Main thread.
void StartPreview(const PluginRegistry& registry, const VoiceDescriptor& voice, int32_t rate, int32_t pitch);
