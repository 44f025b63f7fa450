/*
 * Converts a speech job's timing between the text form the helper writes beside its WAV and the
 * marks the program holds. FormatSpeechTiming writes a "rate" line and one line per mark, and
 * ParseSpeechTiming reads that same layout back. TimingInUtf16 then turns the parsed byte offsets
 * into UTF-16 offsets, given the UTF-8 text the helper was handed.
 */
#include "SpeechTiming.h"

#include <algorithm>
#include <sstream>

std::string FormatSpeechTiming(const SpeechTiming& timing)
{
    std::string text = "rate " + std::to_string(timing.sampleRate) + "\n";
    for (const SpeechMark& mark : timing.marks) {
        text += mark.kind == SpeechMark::Kind::Sentence ? "s " : "w ";
        text += std::to_string(mark.textBegin) + " " + std::to_string(mark.textEnd) + " " +
                std::to_string(mark.sampleBegin) + " " + std::to_string(mark.sampleEnd) + "\n";
    }
    return text;
}

std::optional<SpeechTiming> ParseSpeechTiming(std::string_view text)
{
    std::istringstream in{std::string(text)};
    std::string word;
    SpeechTiming timing;
    // A missing "rate" header or a rate that is not a number rejects the whole text.
    if (!(in >> word) || word != "rate" || !(in >> timing.sampleRate)) return std::nullopt;
    while (in >> word) {
        SpeechMark mark;
        // A new mark defaults to Sentence, so "s" needs no assignment; any word other than "s" or
        // "w" rejects the file.
        if (word == "w") mark.kind = SpeechMark::Kind::Word;
        else if (word != "s") return std::nullopt;
        if (!(in >> mark.textBegin >> mark.textEnd >> mark.sampleBegin >> mark.sampleEnd)) return std::nullopt;
        // A reversed text or sample range rejects the whole file, not just that mark.
        if (mark.textEnd < mark.textBegin || mark.sampleEnd < mark.sampleBegin) return std::nullopt;
        timing.marks.push_back(mark);
    }
    return timing;
}

SpeechTiming TimingInUtf16(SpeechTiming timing, std::string_view utf8)
{
    // units[i]: the UTF-16 offset of the character that byte i belongs to.
    std::vector<uint32_t> units(utf8.size() + 1, 0);
    uint32_t unit = 0;
    // Continuation bytes copy the previous entry. For "aé" (61 C3 A9): units = 0, 1, 1 and then 2
    // at the end. A four-byte character counts 2 because it becomes a surrogate pair.
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        units[i] = unit;
        // A lead byte starts a character: one UTF-16 unit, two from four-byte characters on.
        if ((byte & 0xC0) != 0x80) unit += byte >= 0xF0 ? 2 : 1;
        else if (i > 0) units[i] = units[i - 1];
    }
    units[utf8.size()] = unit;
    for (SpeechMark& mark : timing.marks) {
        // An offset past the text's end maps to the total unit count.
        mark.textBegin = units[std::min<size_t>(mark.textBegin, utf8.size())];
        mark.textEnd = units[std::min<size_t>(mark.textEnd, utf8.size())];
    }
    return timing;
}
