// "SAPI5": espeak-ng.

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include "EspeakVoices.h"
#include "SpeakEngines.h"
#include "SpeechMappings.h"
#include "WavWriter.h"

struct audio_object;

namespace {

/// Whether this job may open an audio device: only --play may.
bool g_audioAllowed = false;

WavWriter* g_writer = nullptr;
bool g_writeFailed = false;

int OnSamples(short* samples, int count, espeak_EVENT*)
{
    if (!samples || count <= 0) return 0;
    if (!g_writer->Write(samples, static_cast<size_t>(count))) {
        g_writeFailed = true;
        return 1; // stop synthesis
    }
    return 0;
}

std::string Message(espeak_ng_STATUS status)
{
    char buffer[256] = {};
    espeak_ng_GetStatusCodeMessage(status, buffer, sizeof buffer);
    return buffer;
}

} // namespace

/// espeak-ng 1.51 opens (and, to probe it, connects to) the audio device in every output mode,
/// file jobs included: each fragment would reach for the sound server, which makes its runtime
/// folders where it pleases. espeak-ng finds the audio library's entry point through the
/// program's symbols first (the build exports this one), so a file job gets no device at all;
/// espeak-ng never touches the device outside its audio mode. --play goes on to the library.
extern "C" audio_object* create_audio_device_object(const char* device, const char* application,
                                                    const char* description)
{
    if (!g_audioAllowed) return nullptr;
    using Create = audio_object* (*)(const char*, const char*, const char*);
    const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "create_audio_device_object"));
    return next ? next(device, application, description) : nullptr;
}

int ListEspeak()
{
    for (const EspeakVoice& voice : ListEspeakVoicesForUser()) std::printf("%s\n", voice.name.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int SpeakWithEspeak(const SpeakJob& job)
{
    std::string identifier;
    for (const EspeakVoice& voice : ListEspeakVoices()) {
        if (voice.name == job.voice) identifier = voice.identifier;
    }
    if (identifier.empty()) return Fail("no SAPI5 voice named '" + job.voice + "'");

    espeak_ng_STATUS status = espeak_ng_Initialize(nullptr);
    if (status != ENS_OK) return Fail("espeak-ng cannot start: " + Message(status));
    const bool aloud = job.wavPath.empty();
    g_audioAllowed = aloud;
    const int mode = ENOUTPUT_MODE_SYNCHRONOUS | (aloud ? ENOUTPUT_MODE_SPEAK_AUDIO : 0);
    status = espeak_ng_InitializeOutput(static_cast<espeak_ng_OUTPUT_MODE>(mode), 0, nullptr);
    if (status != ENS_OK) return Fail("no audio output: " + Message(status));
    if ((status = espeak_ng_SetVoiceByName(identifier.c_str())) != ENS_OK) {
        return Fail("espeak-ng cannot load voice '" + job.voice + "': " + Message(status));
    }
    espeak_ng_SetParameter(espeakRATE, EspeakWordsPerMinute(job.rate), 0);
    espeak_ng_SetParameter(espeakPITCH, EspeakPitch(job.pitch), 0);

    WavWriter writer;
    if (!aloud) {
        if (!writer.Open(job.wavPath)) return Fail("cannot create " + job.wavPath + ": " + std::strerror(errno));
        g_writer = &writer;
        espeak_SetSynthCallback(OnSamples);
    }
    // Plain text, never SSML: a '<' or '&' in a book is read out, not parsed.
    const auto speak = [&status](const std::string& text) {
        status = espeak_ng_Synthesize(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                                      nullptr);
        return status == ENS_OK && !g_writeFailed;
    };
    if (aloud) {
        if (!speak(job.text)) return Fail("cannot speak aloud: " + Message(status));
        return 0;
    }
    // Each piece is a synthesis of its own, so no sentence runs across a break.
    if (!SpeakPieces(job, writer, 1, speak, [] { return espeak_ng_GetSampleRate(); }) && !g_writeFailed &&
        status != ENS_OK) {
        return Fail("espeak-ng failed: " + Message(status));
    }
    if (g_writeFailed || !writer.Finish(espeak_ng_GetSampleRate(), 1)) return Fail("cannot write " + job.wavPath + ": " + std::strerror(errno));
    return 0;
}
