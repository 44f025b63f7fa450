#include "SpeechEngine.h"

#include "EngineIds.h"
#include "EspeakVoices.h"
#include "FliteVoices.h"

const char* EngineIdOf(SpeechEngine engine)
{
    return engine == SpeechEngine::Sapi5 ? kEspeakEngineId : kFliteEngineId;
}

std::optional<SpeechEngine> BuiltInEngine(std::u16string_view engineId)
{
    for (SpeechEngine engine : {SpeechEngine::Sapi5, SpeechEngine::Sapi4}) {
        if (engineId == Widen(EngineIdOf(engine))) return engine;
    }
    return std::nullopt;
}

const char* EngineNameOf(SpeechEngine engine)
{
    return engine == SpeechEngine::Sapi5 ? "espeak-ng" : "Flite";
}

WideText VoiceShownName(const WideText& engineId, const WideText& voiceName)
{
    if (engineId.empty() && voiceName.empty()) return {};
    const std::optional<SpeechEngine> builtIn = BuiltInEngine(engineId);
    return (builtIn ? Widen(EngineNameOf(*builtIn)) : engineId) + u": " + voiceName;
}

std::vector<WideText> ListEngineVoices(SpeechEngine engine)
{
    std::vector<WideText> names;
    for (EngineVoice& voice : ListEngineVoicesWithLanguages(engine)) names.push_back(std::move(voice.name));
    return names;
}

std::vector<EngineVoice> ListEngineVoicesWithLanguages(SpeechEngine engine)
{
    std::vector<EngineVoice> voices;
    if (engine == SpeechEngine::Sapi4) {
        // Flite's voices all speak English.
        for (const char* name : kFliteVoiceNames) voices.push_back({Widen(name), {{5, "en"}}});
        return voices;
    }
    // Listing espeak-ng's voices in process (it reads its voice files, no synthesis) is several
    // times quicker than starting the helper with --list, and the GUI thread waits for it.
    for (EspeakVoice& voice : ListEspeakVoicesForUser()) {
        voices.push_back({FromUtf8(voice.name), std::move(voice.languages)});
    }
    return voices;
}
