// "SAPI4": Flite with its built-in voices.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <flite/flite.h>

#include "FliteVoices.h"
#include "SpeakEngines.h"
#include "SpeechMappings.h"
#include "WavWriter.h"

extern "C" {
cst_voice* register_cmu_us_kal(const char* voxdir);
cst_voice* register_cmu_us_kal16(const char* voxdir);
cst_voice* register_cmu_us_awb(const char* voxdir);
cst_voice* register_cmu_us_rms(const char* voxdir);
cst_voice* register_cmu_us_slt(const char* voxdir);
}

namespace {

struct Output {
    WavWriter* writer = nullptr; // speaking into a file
    cst_audiodev* device = nullptr; // speaking aloud, opened with the first samples
    bool failed = false;
    bool noDevice = false;
    int sampleRate = 0;
    int channels = 1;
};

// Flite hands over the samples utterance by utterance as they are made, so a whole book never
// sits in memory.
int OnSamples(const cst_wave* wave, int start, int size, int, cst_audio_streaming_info* info)
{
    Output& out = *static_cast<Output*>(info->userdata);
    if (out.sampleRate == 0) {
        out.sampleRate = wave->sample_rate;
        out.channels = wave->num_channels;
    }
    const int16_t* samples = wave->samples + static_cast<size_t>(start) * wave->num_channels;
    const size_t count = static_cast<size_t>(size) * wave->num_channels;
    if (out.writer) {
        if (!out.writer->Write(samples, count)) out.failed = true;
    } else {
        if (!out.device) out.device = audio_open(wave->sample_rate, wave->num_channels, CST_AUDIO_LINEAR16);
        if (!out.device) out.noDevice = true;
        else if (audio_write(out.device, const_cast<int16_t*>(samples), static_cast<int>(count * 2)) < 0)
            out.failed = true;
    }
    return out.failed || out.noDevice ? CST_AUDIO_STREAM_STOP : CST_AUDIO_STREAM_CONT;
}

cst_voice* RegisterVoice(const std::string& name)
{
    if (name == "kal") return register_cmu_us_kal(nullptr);
    if (name == "kal16") return register_cmu_us_kal16(nullptr);
    if (name == "awb") return register_cmu_us_awb(nullptr);
    if (name == "rms") return register_cmu_us_rms(nullptr);
    if (name == "slt") return register_cmu_us_slt(nullptr);
    return nullptr;
}

} // namespace

int ListFlite()
{
    for (const char* name : kFliteVoiceNames) std::printf("%s\n", name);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int SpeakWithFlite(const SpeakJob& job)
{
    flite_init();
    cst_voice* voice = RegisterVoice(job.voice);
    if (!voice) return Fail("no SAPI4 voice named '" + job.voice + "'");
    flite_feat_set_float(voice->features, "duration_stretch", FliteDurationStretch(job.rate));
    flite_feat_set_float(voice->features, "int_f0_target_mean", static_cast<float>(FlitePitchHz(job.pitch)));

    WavWriter writer;
    Output out;
    if (!job.wavPath.empty()) {
        if (!writer.Open(job.wavPath)) return Fail("cannot create " + job.wavPath + ": " + std::strerror(errno));
        out.writer = &writer;
    }
    cst_audio_streaming_info* streaming = new_audio_streaming_info();
    streaming->asc = OnSamples;
    streaming->userdata = &out;
    flite_feat_set(voice->features, "streaming_info", audio_streaming_info_val(streaming));
    // Plain text: Flite's SSML reader is a separate entry point that is never used.
    const auto speak = [voice, &out](const std::string& text) {
        flite_text_to_speech(text.c_str(), voice, "none");
        return !out.failed;
    };
    // The rate is known from the first samples; a silence before them takes the voice's usual one.
    const int usualRate = job.voice == "kal" ? 8000 : 16000;
    if (out.writer) {
        SpeakPieces(job, writer, 1, speak, [&out, usualRate] { return out.sampleRate ? out.sampleRate : usualRate; });
    } else {
        speak(job.text);
    }

    if (!out.writer) {
        if (out.device) {
            audio_flush(out.device);
            audio_close(out.device);
        }
        if (out.noDevice) return Fail("no audio output device could be opened");
        return out.failed ? Fail("cannot play the speech") : 0;
    }
    // A text with nothing to say still gives a valid, empty WAV at the voice's usual rate.
    const int rate = out.sampleRate ? out.sampleRate : usualRate;
    if (out.failed || !writer.Finish(rate, out.channels)) return Fail("cannot write " + job.wavPath + ": " + std::strerror(errno));
    return 0;
}
