// "SAPI4": Flite with its built-in voices.

#include <algorithm>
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
    uint64_t frames = 0; // written before the utterance now streaming
    // Timing: the job's marks, its text and how far the utterances' tokens were found in it.
    SpeechTiming* timing = nullptr;
    const std::string* text = nullptr;
    size_t textCursor = 0;
};

// Where the token named name starts in the text from the cursor on; Flite keeps no offsets, but
// its tokens are the text's words in order, their punctuation split off.
size_t FindToken(const Output& out, const char* name)
{
    if (!name || !*name) return std::string::npos;
    const size_t at = out.text->find(name, out.textCursor);
    // A token Flite made up (none is) or that lies far on is not trusted.
    return at != std::string::npos && at - out.textCursor <= 256 ? at : std::string::npos;
}

// The marks of one utterance: a word from the start of its first segment to the end of its
// last; a sentence from its first word to the last word of a token that ends with a full stop,
// question or exclamation mark (or the utterance's end). Segment times are seconds from the
// utterance's first sample.
void TakeUtterance(Output& out, const cst_utterance* utt, int sampleRate)
{
    std::vector<SpeechMark>& marks = out.timing->marks;
    const cst_item* lastToken = nullptr;
    size_t tokenAt = std::string::npos;
    size_t sentence = std::string::npos; // index of the open sentence's mark
    for (const cst_item* word = relation_head(utt_relation(utt, "Word")); word; word = item_next(word)) {
        const cst_item* token = path_to_item(word, "R:Token.parent");
        if (!token || !path_to_item(word, "R:SylStructure.daughter1.daughter1.R:Segment")) continue;
        const char* name = item_feat_string(token, "name");
        // A token spoken as several words ("1984") is one place in the text.
        if (token != lastToken) {
            tokenAt = FindToken(out, name);
            if (tokenAt != std::string::npos) out.textCursor = tokenAt + std::strlen(name);
            lastToken = token;
        }
        if (tokenAt == std::string::npos) continue;
        const double begin = ffeature_float(word, "R:SylStructure.daughter1.daughter1.R:Segment.p.end");
        const double end = ffeature_float(word, "R:SylStructure.daughtern.daughtern.R:Segment.end");
        SpeechMark mark;
        mark.kind = SpeechMark::Kind::Word;
        mark.textBegin = static_cast<uint32_t>(tokenAt);
        mark.textEnd = static_cast<uint32_t>(tokenAt + std::strlen(name));
        mark.sampleBegin = out.frames + static_cast<uint64_t>(std::max(begin, 0.0) * sampleRate);
        mark.sampleEnd = out.frames + static_cast<uint64_t>(std::max(end, begin) * sampleRate);
        if (sentence == std::string::npos) {
            sentence = marks.size();
            marks.push_back(mark);
            marks.back().kind = SpeechMark::Kind::Sentence;
        }
        marks[sentence].textEnd = mark.textEnd;
        marks[sentence].sampleEnd = mark.sampleEnd;
        marks.push_back(mark);
        const bool lastOfToken = !item_next(word) || path_to_item(item_next(word), "R:Token.parent") != token;
        const char* punctuation = item_feat_present(token, "punc") ? item_feat_string(token, "punc") : "";
        if (lastOfToken && std::strpbrk(punctuation, ".!?")) sentence = std::string::npos;
    }
}

// Flite hands over the samples utterance by utterance as they are made, so a whole book never
// sits in memory.
int OnSamples(const cst_wave* wave, int start, int size, int, cst_audio_streaming_info* info)
{
    Output& out = *static_cast<Output*>(info->userdata);
    if (out.sampleRate == 0) {
        out.sampleRate = wave->sample_rate;
        out.channels = wave->num_channels;
    }
    // Each utterance streams from its start; its segments know their times by then.
    if (start == 0 && out.timing && info->utt) TakeUtterance(out, info->utt, wave->sample_rate);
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
    out.frames += static_cast<uint64_t>(size);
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
    out.timing = job.timing;
    out.text = &job.text;
    cst_audio_streaming_info* streaming = new_audio_streaming_info();
    streaming->asc = OnSamples;
    streaming->userdata = &out;
    flite_feat_set(voice->features, "streaming_info", audio_streaming_info_val(streaming));
    // Plain text: Flite's SSML reader is a separate entry point that is never used.
    const auto speak = [voice, &out](const std::string& text, uint32_t textBase, uint64_t frameBase) {
        // The silences between pieces are the WAV's too: the marks count from the WAV's start.
        out.frames = frameBase;
        out.textCursor = std::max<size_t>(out.textCursor, textBase);
        flite_text_to_speech(text.c_str(), voice, "none");
        return !out.failed;
    };
    // The rate is known from the first samples; a silence before them takes the voice's usual one.
    const int usualRate = job.voice == "kal" ? 8000 : 16000;
    if (out.writer) {
        SpeakPieces(job, writer, 1, speak, [&out, usualRate] { return out.sampleRate ? out.sampleRate : usualRate; });
    } else {
        speak(job.text, 0, 0);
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
    if (job.timing) job.timing->sampleRate = static_cast<uint32_t>(rate);
    if (out.failed || !writer.Finish(rate, out.channels)) return Fail("cannot write " + job.wavPath + ": " + std::strerror(errno));
    return 0;
}
