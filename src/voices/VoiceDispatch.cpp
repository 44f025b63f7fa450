#include "VoiceDispatch.h"

#include <atomic>
#include <stdlib.h>
#include <memory>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "Finally.h"
#include "RunFolder.h"
#include "SpeechHelper.h"
#include "VoicePlugin.h"
#include "VoiceLabel.h"

namespace {

// Counts preview requests, so that a plug-in preview that took its time is not played over a
// newer one.
std::atomic<unsigned> g_previewRequests{0};

// A fresh name in the run folder, reserved by creating the file; the path is empty when none can
// be made. The share keeps the run folder while the file is in use.
struct TemporaryWav {
    std::shared_ptr<const RunFolder> run;
    std::filesystem::path path;
};

TemporaryWav MakeTemporaryWav()
{
    TemporaryWav wav;
    Result<std::shared_ptr<const RunFolder>> run = RunFolder::Acquire();
    if (!run) return wav;
    wav.run = *run;
    if (Result<std::filesystem::path> made = wav.run->MakeFile("preview-XXXXXX.wav")) wav.path = *made;
    return wav;
}

void RemoveQuietly(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

} // namespace

std::vector<VoiceDescriptor> EnumerateVoices(const PluginRegistry& registry)
{
    std::vector<VoiceDescriptor> voices;
    for (ListedVoice& listed : EnumerateVoicesWithLanguages(registry)) voices.push_back(std::move(listed.voice));
    return voices;
}

std::vector<ListedVoice> EnumerateVoicesWithLanguages(const PluginRegistry& registry)
{
    std::vector<ListedVoice> voices;
    for (SpeechEngine engine : {SpeechEngine::Sapi5, SpeechEngine::Sapi4}) {
        const WideText engineId = Widen(EngineIdOf(engine));
        for (EngineVoice& voice : ListEngineVoicesWithLanguages(engine)) {
            voices.push_back({{engineId, std::move(voice.name)}, std::move(voice.languages)});
        }
    }
    for (const PluginRegistry::Entry& entry : registry.Entries()) {
        try {
            for (VoiceDescriptor& offered : entry.plugin->ListVoices()) voices.push_back({std::move(offered), {}});
        } catch (...) {
            // A plug-in whose listing fails contributes nothing this time; the rest go on.
        }
    }
    return voices;
}

Result<> SpeakWithVoice(const PluginRegistry& registry, const VoiceDescriptor& voice, int32_t rate, int32_t pitch,
                        const WideText& text, const std::filesystem::path& wav, CancelToken* cancel,
                        SpeechTiming* timing)
{
    if (timing) *timing = SpeechTiming{};
    Failure failure{"the voice '" + VoiceLabel(voice) + "' could not speak the text"};
    // The built-in engines come first, so a plug-in registered as "SAPI5" or "SAPI4" is never asked.
    if (const std::optional<SpeechEngine> engine = BuiltInEngine(voice.engineId)) {
        Result<> spoken = SpeakToFileWithHelper(*engine, voice.voiceName, rate, pitch, text, wav, cancel, timing);
        if (spoken || spoken.Why().cancelled) return spoken;
        failure.why = spoken.Why().Line();
        return failure;
    }
    // No voice selected: nothing serves it, even a plug-in whose voices carry no engine id.
    if (voice.engineId.empty()) {
        failure.why = "no voice is chosen";
        return failure;
    }
    VoicePlugin* plugin = registry.Find(voice.engineId);
    if (!plugin) return failure;
    try {
        if (plugin->SpeakToFile(voice.voiceName, rate, pitch, text, FromPath(wav))) return {};
    } catch (...) {
    }
    return failure;
}

void PreviewWithVoice(const PluginRegistry& registry, const VoiceDescriptor& voice, int32_t rate, int32_t pitch,
                      const WideText& text)
{
    const unsigned request = ++g_previewRequests;
    if (const std::optional<SpeechEngine> engine = BuiltInEngine(voice.engineId)) {
        StartPreviewWithHelper(*engine, voice.voiceName, rate, pitch, text);
    } else if (!voice.engineId.empty() && registry.Find(voice.engineId)) {
        // A plug-in may take seconds to speak: the caller must not wait for it.
        try {
            std::thread([&registry, voice, rate, pitch, text, request] {
                try {
                    const TemporaryWav wav = MakeTemporaryWav();
                    if (wav.path.empty()) return;
                    const Finally removeWav([&wav] { RemoveQuietly(wav.path); });
                    if (!SpeakWithVoice(registry, voice, rate, pitch, text, wav.path)) return;
                    if (request == g_previewRequests) StartWavPreviewWithHelper(wav.path);
                } catch (...) {
                    // The preview ends silently; an exception leaving a thread ends the program.
                }
            }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: there is no preview.
        }
    }
}

Result<> SpeakAloudWithVoice(const PluginRegistry& registry, const VoiceDescriptor& voice, int32_t rate,
                             int32_t pitch, const WideText& text)
{
    if (const std::optional<SpeechEngine> engine = BuiltInEngine(voice.engineId)) {
        return SpeakAloudWithHelper(*engine, voice.voiceName, rate, pitch, text);
    }
    const TemporaryWav wav = MakeTemporaryWav();
    if (wav.path.empty()) return Failure{"cannot make a temporary file"};
    const Finally removeWav([&wav] { RemoveQuietly(wav.path); });
    if (!SpeakWithVoice(registry, voice, rate, pitch, text, wav.path)) return Failure{"the voice did not speak"};
    return PlayWavWithHelper(wav.path);
}

WideText PreviewSentence(const VoiceDescriptor& voice) { return voice.engineId + u" " + voice.voiceName + u"."; }

void StartPreview(const PluginRegistry& registry, const VoiceDescriptor& voice, int32_t rate, int32_t pitch)
{
    try {
        std::thread([&registry, voice, rate, pitch] {
            try {
                PreviewWithVoice(registry, voice, rate, pitch, PreviewSentence(voice));
            } catch (...) {
                // Out of memory or processes: the preview ends silently; an exception leaving
                // a thread would end the program.
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: there is no preview.
    }
}
