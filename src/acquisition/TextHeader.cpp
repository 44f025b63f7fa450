#include "TextHeader.h"

#include <utility>

#include "BookLanguage.h"
#include "FindChapters.h"

namespace {

/// Without a start mark, header lines are looked for this far into a text: its title page, not
/// a line of its story that happens to begin with "Title:".
constexpr size_t kHeaderLines = 60;

char16_t Upper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == 0xA0 || c == 0xFEFF;
}

std::u16string_view Trimmed(std::u16string_view line)
{
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    return line;
}

/// True when text starts with prefix, ASCII letter case ignored.
bool StartsWith(std::u16string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (Upper(text[i]) != char16_t(static_cast<unsigned char>(prefix[i]))) return false;
    }
    return true;
}

bool Contains(std::u16string_view text, std::string_view word)
{
    for (size_t i = 0; i + word.size() <= text.size(); ++i) {
        if (StartsWith(text.substr(i), word)) return true;
    }
    return false;
}

bool NamesAnEbook(std::u16string_view line)
{
    return Contains(line, "GUTENBERG") || Contains(line, "EBOOK") || Contains(line, "E-BOOK") ||
           Contains(line, "ETEXT") || Contains(line, "E-TEXT");
}

/// The line after its leading asterisks and blanks; empty when it has no asterisk.
std::u16string_view AfterStars(std::u16string_view line)
{
    if (line.empty() || line.front() != u'*') return {};
    while (!line.empty() && (line.front() == u'*' || IsBlank(line.front()))) line.remove_prefix(1);
    return line;
}

bool IsStartMark(std::u16string_view line)
{
    if (StartsWith(line, "*END*THE SMALL PRINT")) return true;
    const std::u16string_view rest = AfterStars(line);
    return StartsWith(rest, "START OF") && NamesAnEbook(rest);
}

bool IsEndMark(std::u16string_view line)
{
    const std::u16string_view rest = AfterStars(line);
    if (StartsWith(rest, "END OF") && NamesAnEbook(rest)) return true;
    return StartsWith(line, "END OF THE PROJECT GUTENBERG") || StartsWith(line, "END OF PROJECT GUTENBERG");
}

/// The language a header names in English ("Language: English"), or a tag it gives.
std::string LanguageNamed(std::u16string_view value)
{
    static const struct {
        const char* name;
        const char* tag;
    } kNames[] = {
        {"ENGLISH", "en"},   {"FRENCH", "fr"},     {"GERMAN", "de"},    {"SPANISH", "es"},  {"ITALIAN", "it"},
        {"PORTUGUESE", "pt"}, {"DUTCH", "nl"},     {"RUSSIAN", "ru"},   {"FINNISH", "fi"},  {"SWEDISH", "sv"},
        {"DANISH", "da"},    {"NORWEGIAN", "nb"},  {"POLISH", "pl"},    {"CZECH", "cs"},    {"HUNGARIAN", "hu"},
        {"GREEK", "el"},     {"LATIN", "la"},      {"CHINESE", "zh"},   {"JAPANESE", "ja"}, {"ESPERANTO", "eo"},
        {"UKRAINIAN", "uk"}, {"BULGARIAN", "bg"},  {"CATALAN", "ca"},   {"TAGALOG", "tl"},
    };
    for (const auto& entry : kNames) {
        if (StartsWith(value, entry.name)) return entry.tag;
    }
    const std::string tag = NormaliseLanguageTag(ToUtf8(WideText(value)));
    return tag == kUnknownLanguage ? std::string() : tag;
}

} // namespace

/// Calls visit(line as written, line trimmed, where it starts, where the next starts) for each
/// line of text until visit says to stop.
template <typename Visit>
void EachLine(std::u16string_view text, Visit visit)
{
    for (size_t at = 0; at < text.size();) {
        size_t next = text.find(u'\n', at);
        next = next == std::u16string_view::npos ? text.size() : next + 1;
        const std::u16string_view raw = text.substr(at, next - at);
        if (!visit(raw, Trimmed(raw), at, next)) return;
        at = next;
    }
}

TextHeader ReadTextHeader(std::u16string_view text)
{
    TextHeader header;
    header.end = text.size();
    // The marks first: they bound the header as well as the book.
    size_t headerEnd = text.size();
    size_t lines = 0;
    EachLine(text, [&](std::u16string_view, std::u16string_view line, size_t start, size_t next) {
        if (++lines == kHeaderLines && !header.bounded) headerEnd = next;
        if (!header.bounded) {
            if (IsStartMark(line)) {
                header.bounded = true;
                header.start = next;
                headerEnd = start;
            }
            return true;
        }
        if (!IsEndMark(line)) return true;
        header.end = start;
        return false;
    });

    // The header field a continuation line (indented, not blank) adds to.
    WideText* continued = nullptr;
    WideText language;
    EachLine(text.substr(0, headerEnd), [&](std::u16string_view raw, std::u16string_view line, size_t, size_t) {
        if (continued != nullptr && !line.empty() && IsBlank(raw.front())) {
            *continued += u' ';
            *continued += line;
            return true;
        }
        continued = nullptr;
        for (auto [name, value] : {std::pair<std::string_view, WideText*>{"TITLE:", &header.title},
                                   {"AUTHOR:", &header.author}, {"LANGUAGE:", &language}}) {
            if (!StartsWith(line, name) || !value->empty()) continue;
            *value = line.substr(name.size());
            continued = value;
        }
        return true;
    });
    header.title = OneLine(header.title);
    header.author = OneLine(header.author);
    header.language = LanguageNamed(OneLine(language));
    return header;
}
