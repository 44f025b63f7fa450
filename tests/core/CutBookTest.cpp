/*
 * Checks how CutBook splits a book's text into fragments. With chapters off, it must give
 * SplitText's size cut piece for piece. With chapters on, each chapter begins a fragment, none
 * reaches across a chapter start, and short sections merge into a neighbour. The tests also check
 * the tag FragmentTitleTag builds for each fragment, including its part suffix and its length
 * limit. Joined fragments are compared with the book's text, so a cut may move boundaries but
 * never drop or repeat text.
 */
#include "CutBook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FindChapters.h"
#include "SplitText.h"
#include "TestFolder.h"

namespace {

// Loads the real corpus text and finds its chapters with FindTextChapters, so the cut runs on a
// whole book; "News" is the tag expected for fragments outside any chapter.
BookRecord NewsFromNowhere()
{
    BookRecord book;
    book.key = 7;
    book.title = u"News";
    book.text = FromUtf8(ReadBytes(std::filesystem::path(TEST_DATA_DIR) / "corpus" / "news-from-nowhere.txt"));
    book.chapters = FindTextChapters(book.text);
    return book;
}

// Concatenates the fragment texts in order, which equals the book's text only if no unit is lost
// or duplicated.
WideText Joined(const std::vector<Fragment>& fragments)
{
    WideText text;
    for (const Fragment& f : fragments) text += f.text;
    return text;
}

TEST(CutBook, WithoutChaptersTheCutIsTheSizeCutAlone)
{
    const BookRecord book = NewsFromNowhere();
    // The loop below uses 32 as the chapter count, so a different chapter finding must fail here
    // first.
    ASSERT_EQ(book.chapters.size(), 32u);
    // The reference cut: with chapters off, CutBook must return exactly these pieces at the same
    // size.
    const std::vector<WideText> pieces = SplitText(book.text, 10240);
    const std::vector<Fragment> fragments = CutBook(book, 10240, false);
    ASSERT_EQ(fragments.size(), pieces.size());
    // start sums the sizes of the pieces so far, so it is the offset where fragment i must begin
    // in the book's text.
    uint32_t start = 0;
    for (size_t i = 0; i < fragments.size(); ++i) {
        EXPECT_EQ(fragments[i].text, pieces[i]) << i;
        EXPECT_EQ(fragments[i].start, start);
        EXPECT_EQ(fragments[i].index, static_cast<int32_t>(i));
        EXPECT_EQ(fragments[i].count, static_cast<int32_t>(pieces.size()));
        // Without chapter cutting, every tag is the book's title, even for a fragment inside a
        // chapter.
        EXPECT_EQ(FragmentTitleTag(fragments[i]), u"News");
        // The chapter it starts in, for the announcements.
        const int32_t chapter = fragments[i].chapter;
        // chapter is -1 for text before the first chapter; otherwise it must name the last chapter
        // starting at or before the fragment's start.
        if (chapter >= 0) {
            EXPECT_LE(book.chapters[chapter].position, start);
            EXPECT_EQ(fragments[i].chapterTitle, book.chapters[chapter].title);
        }
        // With chapter -1 this checks that chapter 0 begins after start; for the last chapter,
        // chapter + 1 is 32 and nothing is checked.
        if (chapter + 1 < 32) {
            EXPECT_GT(book.chapters[chapter + 1].position, start);
        }
        start += static_cast<uint32_t>(pieces[i].size());
    }
}

TEST(CutBook, WithChaptersEveryChapterStartsAFragmentAndNoneSpansTwo)
{
    const BookRecord book = NewsFromNowhere();
    const std::vector<Fragment> fragments = CutBook(book, 10240, true);
    EXPECT_EQ(Joined(fragments), book.text);
    for (size_t c = 0; c < book.chapters.size(); ++c) {
        const uint32_t from = book.chapters[c].position;
        // A chapter runs up to the next chapter's position, or to the end of the text for the last
        // one.
        const uint32_t to = c + 1 < book.chapters.size() ? book.chapters[c + 1].position : book.text.size();
        std::vector<const Fragment*> own;
        for (const Fragment& f : fragments) {
            // A fragment belongs to the chapter in which it starts.
            if (f.start >= from && f.start < to) own.push_back(&f);
            // No fragment reaches from before the chapter into it.
            EXPECT_FALSE(f.start < from && f.start + f.text.size() > from) << ToUtf8(book.chapters[c].title);
        }
        ASSERT_FALSE(own.empty());
        EXPECT_EQ(own.front()->start, from);
        for (size_t part = 0; part < own.size(); ++part) {
            EXPECT_EQ(own[part]->chapter, static_cast<int32_t>(c));
            // For example, a chapter cut into three pieces gets "Title (1/3)", "Title (2/3)" and
            // "Title (3/3)", while a chapter in one piece keeps its bare title.
            const std::u16string expected =
                own.size() == 1 ? book.chapters[c].title
                                : book.chapters[c].title + u" (" + ToWide(part + 1) + u"/" + ToWide(own.size()) + u")";
            EXPECT_EQ(FragmentTitleTag(*own[part]), expected);
        }
    }
    // The publisher's front matter before chapter I stands on its own under the book's title.
    EXPECT_EQ(fragments.front().chapter, -1);
    EXPECT_EQ(FragmentTitleTag(fragments.front()), u"News");
}

// A joined section is titled after the first chapter it holds: its heading is heard first.
TEST(CutBook, ShortSectionsJoinTheNextAndTheLastJoinsTheOneBefore)
{
    const std::u16string p(kShortSectionUnits, u'x');
    BookRecord book;
    book.title = u"B";
    // Intro (short) | Part One (heading alone) | Chapter 1 (long) | Chapter 2 and Chapter 3 at one
    // place (long) | The End (short, last).
    book.text = u"Intro" + (u"Part One" + (u"Chapter 1" + p) + (u"Chapter 3" + p) + u"The End");
    // Offsets in units: "Intro" is 5 and "Part One" 8, so one = 13, three = 22 +
    // kShortSectionUnits and end = 31 + 2 * kShortSectionUnits.
    const uint32_t part = 5, one = part + 8, three = one + 9 + kShortSectionUnits, end = three + 9 + kShortSectionUnits;
    book.chapters = {{part, u"Part One", 1}, {one, u"Chapter 1", 2}, {three, u"Chapter 2", 2},
                     {three, u"Chapter 3", 2}, {end, u"The End", 1}};
    // Fragment 0 holds Intro, Part One and Chapter 1. Empty Chapter 2 gives way to Chapter 3,
    // which takes The End as well.
    const std::vector<Fragment> fragments = CutBook(book, 0, true);
    ASSERT_EQ(fragments.size(), 2u);
    EXPECT_EQ(fragments[0].start, 0u);
    EXPECT_EQ(fragments[0].chapter, 0);
    EXPECT_EQ(FragmentTitleTag(fragments[0]), u"Part One");
    EXPECT_EQ(fragments[1].start, three);
    EXPECT_EQ(fragments[1].chapter, 3);
    EXPECT_EQ(fragments[1].text, u"Chapter 3" + p + u"The End");
    EXPECT_EQ(Joined(fragments), book.text);
}

} // namespace

// A fragment's title tag names its chapter in at most 500 characters, the part number kept.
TEST(CutBook, FragmentTitlesAreBoundedToFiveHundredCharacters)
{
    // 499 x's and one astral character make 500 characters but 501 UTF-16 units; the expected head
    // shows the cut counts characters and keeps the surrogate pair whole.
    const std::u16string huge = std::u16string(499, u'x') + u"\U0001F600" + std::u16string(70000, u'y');
    const std::u16string head = std::u16string(499, u'x') + u"\U0001F600";
    // " (2/3)" takes 6 characters, so the chapter title is cut to 494 and the part number
    // survives.
    const struct {
        int32_t chapter, part, parts;
        std::u16string tag;
    } cases[] = {
        {-1, 0, 0, head},                                   // the book's title
        {0, 1, 1, head},                                    // a chapter in one file
        {0, 2, 3, std::u16string(494, u'x') + u" (2/3)"},  // a chapter in several
    };
    for (const auto& c : cases) {
        Fragment fragment;
        // title and chapterTitle are both oversized, so every case is cut, whichever field the tag
        // is taken from.
        fragment.title = huge;
        fragment.chapter = c.chapter;
        fragment.chapterTitle = huge;
        fragment.chapterPart = c.part;
        fragment.chapterParts = c.parts;
        EXPECT_EQ(FragmentTitleTag(fragment), c.tag) << c.part << "/" << c.parts;
    }
}
