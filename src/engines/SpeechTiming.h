#pragma once
// Where an engine says each sentence and word of a text lies in its speech. The speech helper
// writes it as a small text file beside its WAV (one mark a line); the program reads it back here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// One sentence or word: the text [textBegin, textEnd) it speaks and the samples
/// [sampleBegin, sampleEnd) it takes. The helper counts the text in bytes of the UTF-8 it was
/// given; the program, once read back, in UTF-16 units of its own text.
struct SpeechMark {
    enum class Kind { Sentence, Word };
    Kind kind = Kind::Sentence;
    uint32_t textBegin = 0;
    uint32_t textEnd = 0;
    uint64_t sampleBegin = 0;
    uint64_t sampleEnd = 0;
};

/// The marks of one speech job, in the order spoken; none when the engine tells nothing.
struct SpeechTiming {
    uint32_t sampleRate = 0;
    std::vector<SpeechMark> marks;
};

/// The timing file's text: "rate N", then "s|w TEXTBEGIN TEXTEND SAMPLEBEGIN SAMPLEEND" lines.
/// Any thread.
std::string FormatSpeechTiming(const SpeechTiming& timing);

/// The timing of a timing file's text; none when it is not one. Any thread.
std::optional<SpeechTiming> ParseSpeechTiming(std::string_view text);

/// The marks with their UTF-8 byte offsets into utf8 turned into UTF-16 unit offsets of the same
/// text (an offset inside a character goes to that character's start). Any thread.
SpeechTiming TimingInUtf16(SpeechTiming timing, std::string_view utf8);
