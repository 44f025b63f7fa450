// "SAPI5": espeak-ng.

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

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

/// Turns espeak-ng's sentence and word events of one synthesis into marks: characters into bytes
/// of the job's text, milliseconds into samples of the WAV (the synthesis starting at textBase and
/// frameBase). A word ends where the next event comes, a sentence at its last clause's end event.
class EventMarks {
public:
    EventMarks(const std::string& text, SpeechTiming* timing, int sampleRate, uint32_t textBase = 0,
               uint64_t frameBase = 0)
        : m_timing(timing), m_rate(sampleRate), m_textBase(textBase), m_frameBase(frameBase)
    {
        for (size_t i = 0; i < text.size(); ++i) {
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) m_characterBytes.push_back(static_cast<uint32_t>(i));
        }
        m_characterBytes.push_back(static_cast<uint32_t>(text.size()));
    }

    void Take(const espeak_EVENT& event)
    {
        const uint64_t sample = m_frameBase + static_cast<uint64_t>(std::max(event.audio_position, 0)) * m_rate / 1000;
        CloseWord(sample);
        switch (event.type) {
        case espeakEVENT_SENTENCE:
            m_sentence = Open(SpeechMark::Kind::Sentence, event.text_position, 0, sample);
            break;
        case espeakEVENT_WORD:
            m_word = Open(SpeechMark::Kind::Word, event.text_position, event.length, sample);
            break;
        case espeakEVENT_END:
            if (m_sentence != kNone) m_timing->marks[m_sentence].sampleEnd = sample;
            break;
        default:
            break;
        }
    }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    // espeak-ng counts characters from 1.
    uint32_t ByteOf(int character) const
    {
        const size_t index = static_cast<size_t>(std::max(character - 1, 0));
        return m_textBase + m_characterBytes[std::min(index, m_characterBytes.size() - 1)];
    }

    size_t Open(SpeechMark::Kind kind, int position, int length, uint64_t sample)
    {
        SpeechMark mark;
        mark.kind = kind;
        mark.textBegin = ByteOf(position);
        mark.textEnd = ByteOf(position + length);
        mark.sampleBegin = mark.sampleEnd = sample;
        m_timing->marks.push_back(mark);
        return m_timing->marks.size() - 1;
    }

    void CloseWord(uint64_t sample)
    {
        if (m_word == kNone) return;
        SpeechMark& word = m_timing->marks[m_word];
        word.sampleEnd = std::max(word.sampleBegin, sample);
        if (m_sentence != kNone) {
            SpeechMark& sentence = m_timing->marks[m_sentence];
            sentence.textEnd = std::max(sentence.textEnd, word.textEnd);
            sentence.sampleEnd = std::max(sentence.sampleEnd, word.sampleEnd);
        }
        m_word = kNone;
    }

    SpeechTiming* m_timing;
    uint64_t m_rate;
    uint32_t m_textBase;
    uint64_t m_frameBase;
    std::vector<uint32_t> m_characterBytes; // byte offset of each character, and the end
    size_t m_sentence = kNone;
    size_t m_word = kNone;
};

EventMarks* g_marks = nullptr;

int OnSamples(short* samples, int count, espeak_EVENT* events)
{
    for (espeak_EVENT* event = events; g_marks && event && event->type != espeakEVENT_LIST_TERMINATED; ++event) {
        g_marks->Take(*event);
    }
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
    if (job.timing) job.timing->sampleRate = static_cast<uint32_t>(espeak_ng_GetSampleRate());
    // Plain text, never SSML: a '<' or '&' in a book is read out, not parsed. Each synthesis
    // counts its events from its own start; the marks place them in the whole.
    const auto speak = [&status, &job](const std::string& text, uint32_t textBase, uint64_t frameBase) {
        std::optional<EventMarks> marks;
        if (job.timing) marks.emplace(text, job.timing, espeak_ng_GetSampleRate(), textBase, frameBase);
        g_marks = marks ? &*marks : nullptr;
        status = espeak_ng_Synthesize(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                                      nullptr);
        g_marks = nullptr;
        return status == ENS_OK && !g_writeFailed;
    };
    if (aloud) {
        if (!speak(job.text, 0, 0)) return Fail("cannot speak aloud: " + Message(status));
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
