#include "SpokenText.h"

#include <algorithm>

#include "CutBook.h"
#include "SpeechEngine.h"

namespace {

bool EndsLine(char16_t c) { return c == u'\n' || c == u'\r' || c == u'\f'; }

/// How many lines a run of line ends at i ends ("\r\n" ends one), and where the run stops.
size_t LineEnds(const WideText& text, size_t& i)
{
    size_t lines = 0;
    while (i < text.size() && EndsLine(text[i])) {
        if (!(text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')) ++lines;
        ++i;
    }
    return lines;
}

/// Where each paragraph after the first starts. A text that leaves blank lines between its
/// paragraphs (a plain-text book wrapped at a fixed width) starts one after a blank line only;
/// any other after each line end.
std::vector<uint32_t> ParagraphStarts(const WideText& text)
{
    struct Run {
        size_t lines;
        uint32_t end;
    };
    std::vector<Run> runs;
    bool blankLines = false;
    size_t i = 0;
    while (i < text.size()) {
        if (!EndsLine(text[i])) {
            ++i;
            continue;
        }
        const size_t lines = LineEnds(text, i);
        blankLines = blankLines || lines >= 2;
        if (i < text.size()) runs.push_back({lines, static_cast<uint32_t>(i)});
    }
    std::vector<uint32_t> starts;
    for (const Run& run : runs)
        if (!blankLines || run.lines >= 2) starts.push_back(run.end);
    return starts;
}

/// Which paragraph (0 the first) holds position.
size_t ParagraphOf(const std::vector<uint32_t>& starts, uint32_t position)
{
    return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), position) - starts.begin());
}

void AddBreak(std::vector<SpokenBreak>& breaks, uint32_t at, uint32_t milliseconds)
{
    for (SpokenBreak& existing : breaks) {
        if (existing.at != at) continue;
        existing.milliseconds = std::max(existing.milliseconds, milliseconds);
        return;
    }
    breaks.push_back({at, milliseconds});
}

/// The silences of a framed fragment: between paragraphs, before and after its headings, and
/// between the announcements and the text, which are never spoken as one sentence. The headings
/// are found by their paragraphs in the book's text, which holds while the rules keep the
/// paragraphs (they almost always do); where they do not, paragraphs alone get their pauses.
std::vector<SpokenBreak> Breaks(const WideText& bookText, const std::vector<uint32_t>& headings,
                                const WideText& spoken, const FragmentFrame& frame, const PauseLengths& pauses)
{
    std::vector<SpokenBreak> breaks;
    const std::vector<uint32_t> starts = ParagraphStarts(spoken);
    const std::vector<uint32_t> bookStarts = ParagraphStarts(bookText);
    const auto header = static_cast<uint32_t>(frame.header.size());
    const auto textEnd = static_cast<uint32_t>(header + spoken.size());
    if (!frame.header.empty() && !spoken.empty()) AddBreak(breaks, header, pauses.paragraphMs);
    for (uint32_t start : starts) AddBreak(breaks, header + start, pauses.paragraphMs);
    if (starts.size() == bookStarts.size()) {
        for (uint32_t heading : headings) {
            const size_t paragraph = ParagraphOf(bookStarts, heading);
            AddBreak(breaks, paragraph == 0 ? header : header + starts[paragraph - 1], pauses.chapterMs);
            if (paragraph < starts.size()) AddBreak(breaks, header + starts[paragraph], pauses.headingMs);
        }
    }
    if (!frame.footer.empty() && !spoken.empty()) AddBreak(breaks, textEnd, pauses.paragraphMs);
    // Nothing follows a silence at the very end: the next fragment starts with its own.
    const auto total = static_cast<uint32_t>(textEnd + frame.footer.size());
    breaks.erase(std::remove_if(breaks.begin(), breaks.end(), [total](const SpokenBreak& b) { return b.at >= total; }),
                 breaks.end());
    std::sort(breaks.begin(), breaks.end(), [](const SpokenBreak& a, const SpokenBreak& b) { return a.at < b.at; });
    return breaks;
}

} // namespace

void ComposeSpokenText(Fragment& fragment, const TagSet& tags, const std::vector<PreprocessorRule>& rules,
                       const AnnouncementTemplates& templates)
{
    WideText spoken = fragment.text;
    ApplyRules(rules, spoken);
    const FragmentFrame frame = FrameOf(fragment, tags, templates);
    fragment.breaks = Breaks(fragment.text, fragment.headings, spoken, frame, templates.pauses);
    fragment.text = frame.header + spoken + frame.footer;
}

TagSet BookTags(const BookRecord& book, const VoiceDescriptor& voice)
{
    TagSet tags;
    tags.title = book.title;
    tags.author = book.author;
    tags.album = book.album;
    tags.year = book.year;
    tags.genre = book.genre;
    tags.narrator = book.narrator.empty() ? VoiceShownName(voice.engineId, voice.voiceName) : book.narrator;
    tags.description = book.description;
    tags.publisher = book.publisher;
    tags.series = book.series;
    tags.seriesNumber = book.seriesNumber;
    tags.language = book.language;
    return tags;
}

WideText ShelfAlbum(const TagSet& tags)
{
    return tags.album.empty() ? tags.title : tags.album;
}

std::vector<WideText> SpokenFragmentTexts(const BookRecord& book, uint32_t fragmentSize, bool byChapters,
                                          const std::vector<PreprocessorRule>& rules,
                                          const AnnouncementTemplates& templates)
{
    std::vector<Fragment> fragments = CutBook(book, fragmentSize, byChapters);
    const TagSet tags = BookTags(book);
    const AnnouncementTemplates bookTemplates = BookTemplates(templates, book.language);
    std::vector<WideText> spoken;
    spoken.reserve(fragments.size());
    for (Fragment& fragment : fragments) {
        ComposeSpokenText(fragment, tags, rules, bookTemplates);
        spoken.push_back(std::move(fragment.text));
    }
    return spoken;
}
