#include "VoiceDispatch.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <optional>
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
#include "WavInput.h"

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

bool SpeakPluginFile(VoicePlugin& plugin, const VoiceDescriptor& voice, int32_t rate, int32_t pitch,
                     const WideText& text, const std::filesystem::path& wav)
{
    try {
        return plugin.SpeakToFile(voice.voiceName, rate, pitch, text, FromPath(wav));
    } catch (...) {
        return false;
    }
}

/// The text cut at the breaks that have a silence, each piece with the silence before it; a break
/// of no length becomes a paragraph break inside its piece, which a voice reads as a sentence end.
std::vector<std::pair<uint32_t, WideText>> SilentPieces(const WideText& text, const std::vector<SpokenBreak>& breaks)
{
    std::vector<std::pair<uint32_t, WideText>> pieces(1);
    size_t from = 0;
    for (const SpokenBreak& pause : breaks) {
        const size_t to = std::clamp<size_t>(pause.at, from, text.size());
        pieces.back().second += text.substr(from, to - from);
        from = to;
        if (pause.milliseconds == 0) {
            pieces.back().second += u"\n\n";
        } else {
            pieces.emplace_back(pause.milliseconds, WideText());
        }
    }
    pieces.back().second += text.substr(from);
    return pieces;
}

/// Speaks text piece by piece, cut at the breaks, each into a WAV of its own, and joins their
/// samples into wav with each break's silence between. The pieces must agree on their format.
bool SpeakPluginPieces(VoicePlugin& plugin, const VoiceDescriptor& voice, int32_t rate, int32_t pitch,
                       const WideText& text, const std::vector<SpokenBreak>& breaks, const std::filesystem::path& wav)
{
    const std::vector<std::pair<uint32_t, WideText>> pieces = SilentPieces(text, breaks);
    if (pieces.size() == 1) return SpeakPluginFile(plugin, voice, rate, pitch, pieces.front().second, wav);
    std::ofstream out(wav, std::ios::binary | std::ios::trunc);
    unsigned char header[kWavHeaderBytes] = {};
    out.write(reinterpret_cast<const char*>(header), kWavHeaderBytes);
    std::optional<WavFormat> format;
    uint64_t dataBytes = 0;
    uint32_t silenceMs = 0;
    for (const auto& [silenceBefore, piece] : pieces) {
        // A silence waits for the next piece that says something, so the file never ends in one.
        silenceMs = std::max(silenceMs, silenceBefore);
        if (piece.find_first_not_of(u" \t\r\n\f") == WideText::npos) continue;
        const TemporaryWav part = MakeTemporaryWav();
        if (part.path.empty()) return false;
        const Finally removePart([&part] { RemoveQuietly(part.path); });
        if (!SpeakPluginFile(plugin, voice, rate, pitch, piece, part.path)) return false;
        std::ifstream in(part.path, std::ios::binary);
        unsigned char partHeader[kWavHeaderBytes] = {};
        if (!in.read(reinterpret_cast<char*>(partHeader), kWavHeaderBytes)) return false;
        const WavFormat partFormat = ReadWavFormat(partHeader);
        if (partFormat.bitsPerSample != 16 || partFormat.channels < 1 || partFormat.channels > 2) return false;
        if (!format) format = partFormat;
        if (partFormat.channels != format->channels || partFormat.sampleRate != format->sampleRate) return false;
        if (silenceMs > 0) {
            const std::string zeros(static_cast<size_t>(uint64_t{silenceMs} * format->sampleRate / 1000) * 2 *
                                        format->channels,
                                    '\0');
            out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
            dataBytes += zeros.size();
        }
        silenceMs = 0;
        const std::string samples((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        out.write(samples.data(), static_cast<std::streamsize>(samples.size()));
        dataBytes += samples.size();
    }
    MakeWavHeader(header, format.value_or(WavFormat{1, 22050, 16}), dataBytes);
    out.seekp(0);
    out.write(reinterpret_cast<const char*>(header), kWavHeaderBytes);
    out.close();
    return static_cast<bool>(out);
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
                        const std::vector<SpokenBreak>& breaks, SpeechTiming* timing)
{
    if (timing) *timing = SpeechTiming{};
    Failure failure{"the voice '" + VoiceLabel(voice) + "' could not speak the text"};
    // The built-in engines come first, so a plug-in registered as "SAPI5" or "SAPI4" is never asked.
    if (const std::optional<SpeechEngine> engine = BuiltInEngine(voice.engineId)) {
        Result<> spoken =
            SpeakToFileWithHelper(*engine, voice.voiceName, rate, pitch, text, wav, cancel, breaks, timing);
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
    const bool spoken = breaks.empty() ? SpeakPluginFile(*plugin, voice, rate, pitch, text, wav)
                                       : SpeakPluginPieces(*plugin, voice, rate, pitch, text, breaks, wav);
    if (spoken) return {};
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
