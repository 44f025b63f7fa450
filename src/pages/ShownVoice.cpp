#include "ShownVoice.h"

#include <wx/intl.h>

#include "WxText.h"

namespace {

struct EngineName {
    const char16_t* id;
    const char* nameKey;
};

// The engines' ids are what the settings file stores; their names are what users know them by.
constexpr EngineName kEngineNames[] = {
    {u"SAPI5", wxTRANSLATE("EngineEspeak")},
    {u"SAPI4", wxTRANSLATE("EngineFlite")},
};

} // namespace

wxString ShownVoice(const VoiceDescriptor& voice)
{
    if (voice.engineId.empty() && voice.voiceName.empty()) return wxString();
    wxString engine = ToWx(voice.engineId);
    for (const EngineName& known : kEngineNames) {
        if (voice.engineId == known.id) engine = wxGetTranslation(known.nameKey);
    }
    return engine + ": " + ToWx(voice.voiceName);
}
