#include "PreprocessorRules.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace {

// A dictionary line is read the way a 512-unit line buffer reads it: a longer line arrives as
// several lines, and files written by other versions of the program rely on that cut.
constexpr size_t kLineUnits = 511;

// The regex engine works on code points. A lone surrogate (damaged text) stays a code point of
// its own, so that no text is refused or changed just because it is not well-formed UTF-16.
std::u32string ToCodePoints(std::u16string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out += static_cast<char32_t>(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

WideText FromCodePoints(const std::u32string& text)
{
    WideText out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            out += u'\uFFFD';
        }
    }
    return out;
}

void ParseLine(WideText line, std::vector<PreprocessorRule>& rules)
{
    line.erase(std::remove_if(line.begin(), line.end(), [](char16_t c) { return c == u'\r' || c == u'\n'; }),
               line.end());
    if (line.empty() || line[0] == u';') return;
    const size_t eq = line.find(u'=');
    if (eq == WideText::npos) return;

    const std::u32string pattern = ToCodePoints(std::u16string_view(line).substr(0, eq));
    try {
        PreprocessorRule rule{boost::make_u32regex(pattern.begin(), pattern.end(), boost::regex::perl),
                              line.substr(eq + 1)};
        rules.push_back(std::move(rule));
    } catch (const std::exception&) {
        // A pattern that does not compile is the user's typo in one line; the rest of the
        // dictionary still counts, and nothing in the pipeline reports to the user.
    }
}

} // namespace

bool LoadRules(const std::filesystem::path& file, std::vector<PreprocessorRule>& rules)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    // Skipped whatever they hold: they are expected to be the byte-order mark FF FE.
    in.ignore(2);

    WideText line;
    char bytes[2];
    while (in.read(bytes, 2)) {
        const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[0]) |
                                                    (static_cast<unsigned char>(bytes[1]) << 8));
        line += unit;
        if (unit == u'\n' || line.size() == kLineUnits) {
            ParseLine(std::move(line), rules);
            line.clear();
        }
    }
    if (!line.empty()) ParseLine(std::move(line), rules);
    return true;
}

void ApplyRules(const std::vector<PreprocessorRule>& rules, WideText& text)
{
    if (rules.empty()) return;
    std::u32string work = ToCodePoints(text);
    for (const PreprocessorRule& rule : rules) {
        try {
            work = boost::u32regex_replace(work, rule.pattern, ToCodePoints(rule.format));
        } catch (const std::exception&) {
            // Boost gives up on a pattern whose matching would take practically forever; the
            // rule then leaves the text as it was rather than ending the conversion.
        }
    }
    text = FromCodePoints(work);
}

void LoadVoiceRules(const std::filesystem::path& preprocessorFolder, const VoiceDescriptor& voice,
                    std::vector<PreprocessorRule>& rules)
{
    rules.clear();
    LoadRules(preprocessorFolder / "all", rules);
    LoadRules(preprocessorFolder / ToPath(voice.engineId) / ToPath(voice.voiceName), rules);
}
