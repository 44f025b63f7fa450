#include "FindChapters.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

#include "XmlDocument.h"

namespace {

/// A heading line longer than this is a sentence, not a heading.
constexpr size_t kMaxHeadingUnits = 100;
/// Headings closer together than this (from one's end to the next one's start) are entries of
/// a table of contents when three or more follow each other so.
constexpr size_t kContentsGap = 120;

bool IsBlankUnit(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\f' || c == u'\v' || c == 0xA0 || c == 0x3000 || c == 0xFEFF ||
           (c >= 0x2000 && c <= 0x200B);
}

bool IsUpper(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= 0x410 && c <= 0x42F) || c == 0x401;
}

char16_t Lower(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= 0x410 && c <= 0x42F)) return static_cast<char16_t>(c + 0x20);
    if (c == 0x401) return 0x451;
    return c;
}

bool IsLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= 0x400 && c <= 0x4FF);
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::u16string_view Trimmed(std::u16string_view line)
{
    while (!line.empty() && IsBlankUnit(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsBlankUnit(line.back())) line.remove_suffix(1);
    return line;
}

bool SameWord(std::u16string_view word, std::u16string_view lowerWord)
{
    if (word.size() != lowerWord.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (Lower(word[i]) != lowerWord[i]) return false;
    }
    return true;
}

/// The value of a Roman numeral written the usual way in capitals (I to CCCXCIX), else 0.
int RomanValue(std::u16string_view word)
{
    if (word.empty() || word.size() > 9) return 0;
    static const struct {
        std::u16string_view symbol;
        int value;
    } kSymbols[] = {{u"C", 100}, {u"XC", 90}, {u"L", 50}, {u"XL", 40}, {u"X", 10},
                    {u"IX", 9},  {u"V", 5},   {u"IV", 4}, {u"I", 1}};
    int value = 0;
    for (char16_t c : word) {
        if (c != u'I' && c != u'V' && c != u'X' && c != u'L' && c != u'C') return 0;
    }
    // Read, then written back: only the one usual spelling of the value counts.
    std::u16string_view rest = word;
    for (const auto& s : kSymbols) {
        while (rest.substr(0, s.symbol.size()) == s.symbol) {
            value += s.value;
            rest.remove_prefix(s.symbol.size());
        }
    }
    if (!rest.empty() || value == 0 || value >= 400) return 0;
    std::u16string written;
    int left = value;
    for (const auto& s : kSymbols) {
        while (left >= s.value) {
            written += s.symbol;
            left -= s.value;
        }
    }
    return written == word ? value : 0;
}

bool IsNumberWord(std::u16string_view word)
{
    static const std::u16string_view kWords[] = {
        u"one", u"two", u"three", u"four", u"five", u"six", u"seven", u"eight", u"nine", u"ten",
        u"eleven", u"twelve", u"thirteen", u"fourteen", u"fifteen", u"sixteen", u"seventeen",
        u"eighteen", u"nineteen", u"twenty", u"first", u"second", u"third", u"fourth", u"fifth",
        u"sixth", u"seventh", u"eighth", u"ninth", u"tenth", u"last", u"первая", u"вторая", u"третья",
        u"четвертая", u"четвёртая", u"пятая", u"шестая", u"седьмая", u"восьмая", u"девятая",
        u"десятая", u"последняя"};
    return std::any_of(std::begin(kWords), std::end(kWords), [word](std::u16string_view w) { return SameWord(word, w); });
}

enum class Kind { None, Part, Chapter, Numeral };

struct Heading {
    Kind kind = Kind::None;
    int numeral = 0; // the value of a numeral standing alone
};

/// After the number: nothing, a separator and a title, or a title that starts with a capital.
bool FitsAfterNumber(std::u16string_view rest)
{
    if (rest.empty()) return true;
    const char16_t first = rest.front();
    if (first == u'.' || first == u':' || first == 0x2014 || first == 0x2013 || first == u'-') return true;
    if (!IsBlankUnit(first)) return false;
    rest = Trimmed(rest);
    return rest.empty() || IsUpper(rest.front()) || IsDigit(rest.front()) || rest.front() == u'.' ||
           rest.front() == u':' || rest.front() == 0x2014 || rest.front() == 0x2013 || rest.front() == u'-' ||
           rest.front() == u'"' || rest.front() == 0xAB || rest.front() == 0x201C;
}

Heading ReadHeading(std::u16string_view line)
{
    if (line.empty() || line.size() > kMaxHeadingUnits) return {};
    std::u16string_view bare = line;
    if (bare.back() == u'.') bare.remove_suffix(1);
    if (const int value = RomanValue(bare)) return {Kind::Numeral, value};

    size_t end = 0;
    while (end < line.size() && IsLetter(line[end])) ++end;
    const std::u16string_view word = line.substr(0, end);
    if (word.empty() || !IsUpper(word.front())) return {};
    static const struct {
        std::u16string_view word;
        Kind kind;
        bool alone;
    } kKeywords[] = {
        {u"chapter", Kind::Chapter, false}, {u"глава", Kind::Chapter, false}, {u"part", Kind::Part, false},
        {u"book", Kind::Part, false},       {u"часть", Kind::Part, false},    {u"книга", Kind::Part, false},
        {u"prologue", Kind::Chapter, true}, {u"epilogue", Kind::Chapter, true}, {u"пролог", Kind::Chapter, true},
        {u"эпилог", Kind::Chapter, true},
    };
    const auto keyword = std::find_if(std::begin(kKeywords), std::end(kKeywords),
                                      [word](const auto& k) { return SameWord(word, k.word); });
    if (keyword == std::end(kKeywords)) return {};
    std::u16string_view rest = line.substr(end);
    if (keyword->alone) return Trimmed(rest).empty() || Trimmed(rest) == u"." ? Heading{keyword->kind} : Heading{};

    // One blank or more, then the number.
    size_t at = 0;
    while (at < rest.size() && IsBlankUnit(rest[at])) ++at;
    if (at == 0 || at == rest.size()) return {};
    rest.remove_prefix(at);
    size_t numberEnd = 0;
    bool number = false;
    if (IsDigit(rest.front())) {
        while (numberEnd < rest.size() && IsDigit(rest[numberEnd])) ++numberEnd;
        number = numberEnd <= 4;
    } else {
        while (numberEnd < rest.size() && IsLetter(rest[numberEnd])) ++numberEnd;
        const std::u16string_view token = rest.substr(0, numberEnd);
        number = RomanValue(token) != 0 || IsNumberWord(token);
    }
    if (!number || !FitsAfterNumber(rest.substr(numberEnd))) return {};
    return {keyword->kind};
}

struct Candidate {
    size_t start; // of the trimmed line
    size_t end;   // of the heading line, or of its title line when it has one
    Heading heading;
    size_t headingEnd = 0;
    size_t titleStart = 0; // a title line's place; none when titleEnd is 0
    size_t titleEnd = 0;
};

/// A title line longer than this is a paragraph, not a heading's title.
constexpr size_t kMaxTitleUnits = 80;

/// Whether a line could be the title under a heading ("Her Twelfth Birthday", "THE RIVER."): short,
/// starting with a capital, not ending as a clause does, and ending as a sentence only when written
/// in capitals (a short first sentence is the chapter's text).
bool IsTitleLine(std::u16string_view line)
{
    if (line.empty() || line.size() > kMaxTitleUnits) return false;
    const auto firstLetter = std::find_if(line.begin(), line.end(), IsLetter);
    if (firstLetter == line.end() || !IsUpper(*firstLetter)) return false;
    const char16_t last = line.back();
    if (last == u',' || last == u';' || last == u':' || last == u'-') return false;
    const bool sentenceEnd = last == u'.' || last == u'!' || last == u'?' || last == 0x2026;
    const auto lowerCase = [](char16_t c) { return IsLetter(c) && !IsUpper(c); };
    return !sentenceEnd || std::none_of(line.begin(), line.end(), lowerCase);
}

/// The heading's line, and its title line after it ("CHAPTER I. Her Twelfth Birthday").
WideText CandidateTitle(std::u16string_view text, const Candidate& c)
{
    WideText title = OneLine(text.substr(c.start, c.headingEnd - c.start));
    if (c.titleEnd == 0) return title;
    const char16_t last = title.empty() ? u' ' : title.back();
    title += last == u'.' || last == u':' || last == 0x2014 || last == u'-' ? u" " : u". ";
    return title + OneLine(text.substr(c.titleStart, c.titleEnd - c.titleStart));
}

} // namespace

WideText OneLine(std::u16string_view text)
{
    WideText out;
    out.reserve(text.size());
    bool blank = false;
    for (const char16_t c : text) {
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || IsBlankUnit(c) || c == 0x2028 || c == 0x2029) {
            blank = !out.empty();
            continue;
        }
        if (blank) out += u' ';
        blank = false;
        out += c;
    }
    return out;
}

void TidyChapters(std::vector<Chapter>& chapters)
{
    for (Chapter& chapter : chapters) chapter.title = OneLine(chapter.title);
    chapters.erase(std::remove_if(chapters.begin(), chapters.end(), [](const Chapter& c) { return c.title.empty(); }),
                   chapters.end());
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const Chapter& a, const Chapter& b) { return a.position < b.position; });
    if (chapters.empty()) return;
    const int32_t outermost =
        std::min_element(chapters.begin(), chapters.end(), [](const Chapter& a, const Chapter& b) {
            return a.level < b.level;
        })->level;
    for (Chapter& chapter : chapters) chapter.level = std::max<int32_t>(1, chapter.level - outermost + 1);
}

namespace {

/// The lines that read as headings, each with the short title line under it where one stands
/// there (on the next line, or alone after blank lines). Each paragraph a line: headings need no
/// blank line around them.
std::vector<Candidate> HeadingCandidates(std::u16string_view text, bool paragraphLines)
{
    std::vector<Candidate> candidates;
    // Where the lines after a heading stand: its title may follow it on the next line (then a
    // blank line ends both), or stand alone after blank lines.
    enum class After { Nothing, Heading, HeadingAndTitle, BlankAfterHeading, LoneTitle };
    After after = After::Nothing;
    bool previousBlank = true; // the text's start counts as a blank line before the first
    Candidate waiting{};
    size_t at = 0;
    for (;;) {
        size_t end = at;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
        const std::u16string_view trimmed = Trimmed(text.substr(at, end - at));
        const bool blank = trimmed.empty();
        const size_t lineStart = static_cast<size_t>(trimmed.data() - text.data());
        const auto title = [&](Candidate& c) {
            c.titleStart = lineStart;
            c.titleEnd = lineStart + trimmed.size();
        };
        switch (after) {
        case After::Nothing: break;
        case After::Heading:
            if (blank) {
                candidates.push_back(waiting);
                after = After::BlankAfterHeading;
            } else if (IsTitleLine(trimmed) && ReadHeading(trimmed).kind == Kind::None) {
                title(waiting);
                after = After::HeadingAndTitle;
            } else {
                // A book of one paragraph a line puts no blank line under its headings.
                if (paragraphLines) candidates.push_back(waiting);
                after = After::Nothing;
            }
            break;
        case After::HeadingAndTitle:
            if (blank || paragraphLines) candidates.push_back(waiting);
            after = After::Nothing;
            break;
        case After::BlankAfterHeading:
            if (!blank && IsTitleLine(trimmed) && ReadHeading(trimmed).kind == Kind::None) {
                title(waiting);
                after = After::LoneTitle;
            } else if (!blank) {
                after = After::Nothing;
            }
            break;
        case After::LoneTitle:
            // A short line with text right under it starts the chapter's text.
            if (blank) candidates.back() = waiting;
            after = After::Nothing;
            break;
        }
        if (after == After::Nothing && !blank && (previousBlank || paragraphLines)) {
            const Heading heading = ReadHeading(trimmed);
            if (heading.kind != Kind::None) {
                waiting = Candidate{lineStart, lineStart + trimmed.size(), heading, lineStart + trimmed.size()};
                after = After::Heading;
            }
        }
        previousBlank = blank;
        if (end == text.size()) break;
        at = end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
    }
    // The text's end counts as a blank line after the last.
    if (after == After::Heading || after == After::HeadingAndTitle) candidates.push_back(waiting);
    if (after == After::LoneTitle) candidates.back() = waiting;
    for (Candidate& c : candidates) c.end = std::max(c.end, c.titleEnd);
    return candidates;

}

/// Numerals alone count only as a series that counts up from I (starting again at I for a new
/// part): a lone "V" or a "C" is a letter more likely than a chapter.
void DropLoneNumerals(std::vector<Candidate>& candidates)
{
    int expected = 1;
    size_t numerals = 0;
    bool series = true;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i].heading.kind != Kind::Numeral) continue;
        const int value = candidates[i].heading.numeral;
        if (value != expected && value != 1) series = false;
        expected = value + 1;
        ++numerals;
    }
    if (!series || numerals < 2) {
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                        [](const Candidate& c) { return c.heading.kind == Kind::Numeral; }),
                         candidates.end());
    }
}

} // namespace

std::vector<Chapter> FindTextChapters(std::u16string_view text, bool paragraphLines)
{
    std::vector<Candidate> candidates = HeadingCandidates(text, paragraphLines);
    DropLoneNumerals(candidates);

    // A table of contents: three or more headings each close after the one before.
    std::vector<bool> keep(candidates.size(), true);
    for (size_t i = 0; i < candidates.size();) {
        size_t last = i;
        while (last + 1 < candidates.size() && candidates[last + 1].start - candidates[last].end < kContentsGap) ++last;
        if (last - i + 1 >= 3) std::fill(keep.begin() + static_cast<std::ptrdiff_t>(i),
                                         keep.begin() + static_cast<std::ptrdiff_t>(last + 1), false);
        i = last + 1;
    }
    bool parts = false, chapters = false;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (!keep[i]) continue;
        if (candidates[i].heading.kind == Kind::Part) parts = true;
        else chapters = true;
    }
    std::vector<Chapter> found;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (!keep[i]) continue;
        const Candidate& c = candidates[i];
        const int32_t level = parts && chapters && c.heading.kind != Kind::Part ? 2 : 1;
        found.push_back({static_cast<uint32_t>(c.start), CandidateTitle(text, c), level});
    }
    return found;
}

std::vector<Chapter> HeadingChapters(const XmlDocument& document, std::string_view headName, size_t head)
{
    std::vector<Chapter> chapters;
    std::map<size_t, std::vector<WideText>> texts; // per marked name
    for (const XmlDocument::Mark& mark : document.Marks()) {
        if (mark.name == XmlDocument::kNone || mark.head != head || mark.headName == XmlDocument::kNone ||
            mark.position == XmlDocument::kNone || document.WatchedName(mark.headName) != headName) {
            continue;
        }
        const std::string& name = document.MarkedName(mark.name);
        if (name.size() != 2 || name[0] != 'h' || name[1] < '1' || name[1] > '6') continue;
        auto found = texts.find(mark.name);
        if (found == texts.end()) {
            found = texts.emplace(mark.name, std::vector<WideText>()).first;
            document.ElementTexts(name, found->second);
        }
        if (mark.own >= found->second.size()) continue;
        chapters.push_back({static_cast<uint32_t>(mark.position), found->second[mark.own], name[1] - '0'});
    }
    return chapters;
}
