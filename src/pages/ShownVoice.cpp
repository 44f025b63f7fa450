#include "ShownVoice.h"

#include <wx/intl.h>

#include "SpeechEngine.h"
#include "WxText.h"

namespace {

// The engines' ids are what the settings file stores; their names are what users know them by.
const char* EngineNameKey(SpeechEngine engine)
{
    return engine == SpeechEngine::Sapi5 ? wxTRANSLATE("EngineEspeak") : wxTRANSLATE("EngineFlite");
}

} // namespace

wxString ShownVoice(const VoiceDescriptor& voice)
{
    if (voice.engineId.empty() && voice.voiceName.empty()) return wxString();
    const std::optional<SpeechEngine> builtIn = BuiltInEngine(voice.engineId);
    const wxString engine = builtIn ? wxGetTranslation(EngineNameKey(*builtIn)) : ToWx(voice.engineId);
    return engine + ": " + ToWx(voice.voiceName);
}
