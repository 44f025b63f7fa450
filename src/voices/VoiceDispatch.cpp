#include "VoiceDispatch.h"

#include <thread>

#include "Sapi4Engine.h"
#include "Sapi5Engine.h"
#include "VoicePlugin.h"

namespace {

const WideText kSapi5 = u"SAPI5";
const WideText kSapi4 = u"SAPI4";

} // namespace

std::vector<VoiceDescriptor> EnumerateVoices(const PluginRegistry& registry)
{
    std::vector<VoiceDescriptor> voices;
    for (const WideText& name : ListSapi5Voices()) voices.push_back({kSapi5, name});
    for (const WideText& name : ListSapi4Voices()) voices.push_back({kSapi4, name});
    for (const PluginRegistry::Entry& entry : registry.Entries()) {
        try {
            std::vector<VoiceDescriptor> offered = entry.plugin->ListVoices();
            voices.insert(voices.end(), offered.begin(), offered.end());
        } catch (...) {
            // A plug-in whose listing fails contributes nothing this time; the rest go on.
        }
    }
    return voices;
}

bool SpeakWithVoice(const PluginRegistry& registry, const VoiceDescriptor& voice, int32_t rate, int32_t pitch,
                    const WideText& text, const std::filesystem::path& wav, CancelToken* cancel)
{
    // The built-in engines come first, so a plug-in registered as "SAPI5" or "SAPI4" is never asked.
    if (voice.engineId == kSapi4) return Sapi4SpeakToFile(voice.voiceName, rate, pitch, text, wav, cancel);
    if (voice.engineId == kSapi5) return Sapi5SpeakToFile(voice.voiceName, rate, pitch, text, wav, cancel);
    // No voice selected: nothing serves it, even a plug-in whose voices carry no engine id.
    if (voice.engineId.empty()) return false;
    VoicePlugin* plugin = registry.Find(voice.engineId);
    if (!plugin) return false;
    try {
        return plugin->SpeakToFile(voice.voiceName, rate, pitch, text, FromPath(wav));
    } catch (...) {
        return false;
    }
}

void PreviewWithVoice(const VoiceDescriptor& voice, int32_t rate, int32_t pitch, const WideText& text)
{
    if (voice.engineId == kSapi5) Sapi5Preview(voice.voiceName, rate, pitch, text);
    else if (voice.engineId == kSapi4) Sapi4Preview(voice.voiceName, rate, pitch, text);
}

WideText PreviewSentence(const VoiceDescriptor& voice) { return voice.engineId + u" " + voice.voiceName + u"."; }

void StartPreview(const VoiceDescriptor& voice, int32_t rate, int32_t pitch)
{
    std::thread([voice, rate, pitch] { PreviewWithVoice(voice, rate, pitch, PreviewSentence(voice)); }).detach();
}
