/*
 * Cuts a book's UTF-16 text into numbered fragments for speaking. It either runs SplitText over
 * the whole text, or runs it section by section, where sections begin at chapter positions and
 * short ones are merged. Both paths feed one add lambda, which fills each fragment's book fields
 * and chapter title. A final pass then sets the total count and the offsets of chapter headings
 * inside each fragment. FragmentTitleTag reads the chapter fields set here to choose a tag.
 */
#include "CutBook.h"

#include <algorithm>
#include <string_view>

#include "SplitText.h"

namespace {

/// The chapter whose position is the last at or before start; -1 when none is.
int32_t ChapterAt(const std::vector<Chapter>& chapters, size_t start)
{
    // upper_bound needs chapters sorted by position and finds the first chapter strictly after
    // start, so the one before it is the answer: with positions 0, 500 and 900 and start 500,
    // after is index 2 and 1 is returned; a start before the first position gives -1.
    const auto after = std::upper_bound(chapters.begin(), chapters.end(), start,
                                        [](size_t at, const Chapter& c) { return at < c.position; });
    return static_cast<int32_t>(after - chapters.begin()) - 1;
}

struct Section {
    size_t start;
    size_t end;
    int32_t chapter;
};

/// The text cut at every chapter's start; short sections joined to the next (the last one to
/// the one before), the joined section counted with the first chapter it holds: a listener
/// hears that chapter's heading first.
std::vector<Section> Sections(const BookRecord& book)
{
    std::vector<Section> sections;
    const size_t length = book.text.size();
    size_t start = 0;
    for (size_t i = 0; i <= book.chapters.size(); ++i) {
        // The extra pass at i == chapters.size() closes the final section at the text's end, and a
        // chapter position past the end is clamped to length.
        const size_t end = i < book.chapters.size() ? std::min<size_t>(book.chapters[i].position, length) : length;
        if (end <= start) continue; // two chapters at one place: the later one names the section
        sections.push_back({start, end, ChapterAt(book.chapters, start)});
        start = end;
    }
    std::vector<Section> joined;
    for (size_t i = 0; i < sections.size(); ++i) {
        Section section = sections[i];
        // A short section swallows the following ones until it reaches kShortSectionUnits or they
        // run out: sections of 100, 200 and 900 units become one of 1200. A chapter of -1 (text
        // before any chapter) takes the first joined section's chapter.
        while (section.end - section.start < kShortSectionUnits && i + 1 < sections.size()) {
            section.end = sections[++i].end;
            if (section.chapter < 0) section.chapter = sections[i].chapter;
        }
        // Only the final section can still be short here; it is folded into the previous one
        // unless it is the only section.
        if (section.end - section.start < kShortSectionUnits && !joined.empty()) {
            joined.back().end = section.end;
        } else {
            joined.push_back(section);
        }
    }
    return joined;
}

} // namespace

std::vector<Fragment> CutBook(const BookRecord& book, uint32_t size, bool byChapters)
{
    std::vector<Fragment> fragments;
    const std::u16string_view text(book.text);
    const auto add = [&](WideText piece, size_t start, int32_t chapter) {
        Fragment& fragment = fragments.emplace_back();
        fragment.bookKey = book.key;
        // fragments accumulates across all sections, so index counts from the book's start, not
        // the section's.
        fragment.index = static_cast<int32_t>(fragments.size() - 1);
        fragment.title = book.title;
        fragment.start = static_cast<uint32_t>(start);
        fragment.text = std::move(piece);
        fragment.chapter = chapter;
        if (chapter >= 0) fragment.chapterTitle = book.chapters[static_cast<size_t>(chapter)].title;
    };
    // With no chapters there is nothing to cut at, so byChapters falls back to plain splitting.
    if (!byChapters || book.chapters.empty()) {
        size_t start = 0;
        for (WideText& piece : SplitText(text, size)) {
            const size_t length = piece.size();
            add(std::move(piece), start, ChapterAt(book.chapters, start));
            // start advances by each piece's length, so offsets hold only while the pieces
            // together cover the text in order.
            start += length;
        }
    } else {
        for (const Section& section : Sections(book)) {
            std::vector<WideText> pieces = SplitText(text.substr(section.start, section.end - section.start), size);
            size_t start = section.start;
            for (size_t part = 0; part < pieces.size(); ++part) {
                const size_t length = pieces[part].size();
                add(std::move(pieces[part]), start, section.chapter);
                fragments.back().chapterPart = static_cast<int32_t>(part + 1);
                fragments.back().chapterParts = static_cast<int32_t>(pieces.size());
                start += length;
            }
        }
    }
    // The count is known only once every fragment exists, hence this second pass. A fragment at
    // 1000 of 800 units with a chapter at 1200 gets heading 200; a chapter at 1800 falls outside
    // it.
    for (Fragment& fragment : fragments) {
        fragment.count = static_cast<int32_t>(fragments.size());
        const size_t end = fragment.start + fragment.text.size();
        for (const Chapter& chapter : book.chapters)
            if (chapter.position >= fragment.start && chapter.position < end)
                fragment.headings.push_back(chapter.position - fragment.start);
    }
    return fragments;
}

WideText FragmentTitleTag(const Fragment& fragment)
{
    // A chapterParts of 0 or a chapter of -1 falls back to the book title; the by-chapter path
    // always sets chapterParts to at least 1.
    if (fragment.chapterParts == 0 || fragment.chapter < 0) return BoundedChapterTitle(fragment.title);
    if (fragment.chapterParts == 1) return BoundedChapterTitle(fragment.chapterTitle);
    // Part 2 of 3 gives the suffix " (2/3)".
    return BoundedChapterTitle(fragment.chapterTitle, u" (" + ToWide(static_cast<uint32_t>(fragment.chapterPart)) +
                                                          u"/" + ToWide(static_cast<uint32_t>(fragment.chapterParts)) +
                                                          u")");
}
