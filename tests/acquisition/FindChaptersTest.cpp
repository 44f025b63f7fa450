/*
 * Tests FindTextChapters, which finds chapter headings in plain text and gives each one's title,
 * nesting level and position, and OneLine, which flattens a line's white space. Most cases are
 * tables that pair a text with its expected chapters. ExpectChapters checks the count, then each
 * title and level, then that the text at each position reads as the title. The second test covers
 * a heading followed by a short title line, which are joined into one title. That title does not
 * appear verbatim in the text, so that test checks only the heading's first letters at the
 * position. Two corpus files under TEST_DATA_DIR check whole books.
 */
#include "FindChapters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestFolder.h"

namespace {

// One expected chapter. In these cases level 1 is a top heading, and level 2 is a chapter under a
// part or book heading.
struct Expected {
    std::u16string title;
    int32_t level;
};

/// Each chapter's title and level, and that its position is where its title stands.
void ExpectChapters(std::u16string_view text, const std::vector<Chapter>& found, const std::vector<Expected>& expected,
                    const std::string& label)
{
    // An ASSERT inside a void helper returns only from the helper, so the caller's loop goes on to
    // the next case. Stopping here keeps found[i] and expected[i] from being indexed past the
    // shorter vector.
    ASSERT_EQ(found.size(), expected.size()) << label;
    for (size_t i = 0; i < found.size(); ++i) {
        // Both sides go through ToUtf8, so a failure message shows UTF-8 strings with the label
        // and index.
        EXPECT_EQ(ToUtf8(found[i].title), ToUtf8(expected[i].title)) << label << " #" << i;
        EXPECT_EQ(found[i].level, expected[i].level) << label << " #" << i;
        // The position counts UTF-16 units. In "Chapter 1\r\n\r\nIt began.\r\n\r\nChapter 12", the
        // second heading is at 9 + 4 + 9 + 4 = 26, and substr(26, 10) gives "Chapter 12". This
        // only holds where the title appears verbatim in the text.
        EXPECT_EQ(ToUtf8(text.substr(found[i].position, found[i].title.size())), ToUtf8(found[i].title))
            << label << " #" << i;
    }
}

TEST(FindTextChapters, HeadingLinesStandingAloneAndNothingElse)
{
    // Long enough that headings on either side of it are no table of contents.
    const std::u16string p = u"\n\nA paragraph of the story that runs on for a while, as paragraphs of stories do, "
                             u"and keeps the headings around it well apart from each other.\n\n";
    // An empty chapters vector means the text must give no chapters at all.
    const struct {
        const char* name;
        std::u16string text;
        std::vector<Expected> chapters;
    } cases[] = {
        {"keyword and number, CRLF", u"Chapter 1\r\n\r\nIt began.\r\n\r\nChapter 12\r\n\r\nIt ended.",
         {{u"Chapter 1", 1}, {u"Chapter 12", 1}}},
        {"Roman numbers, titles after a separator, CR only",
         u"CHAPTER XII: THE END OF IT\r\rText.\r\rCHAPTER XIII. AGAIN\r\rMore text.",
         {{u"CHAPTER XII: THE END OF IT", 1}, {u"CHAPTER XIII. AGAIN", 1}}},
        {"parts above chapters, blanks around the line trimmed",
         u"Part One\n\n  Chapter 1  \n\nText of the first chapter, long enough to stand apart from the next "
         u"heading so that the two are no table of contents: it goes on and on.\n\nBOOK II\n\nChapter 2\n\nText.",
         {{u"Part One", 1}, {u"Chapter 1", 2}, {u"BOOK II", 1}, {u"Chapter 2", 2}}},
        {"Russian keywords and number words", u"Глава 5" + p + u"ГЛАВА ШЕСТАЯ" + p + u"Эпилог" + p,
         {{u"Глава 5", 1}, {u"ГЛАВА ШЕСТАЯ", 1}, {u"Эпилог", 1}}},
        {"Roman numerals alone counting up", u"I" + p + u"II." + p + u"III" + p,
         {{u"I", 1}, {u"II.", 1}, {u"III", 1}}},
        {"a lone numeral is a letter", u"Text." + p + u"V" + p + u"C" + p, {}},
        {"numerals out of order count for nothing", u"I" + p + u"III" + p, {}},
        {"dinkus, lower case, sentences and headings inside paragraphs",
         u"* * *\n\nchapter 1\n\nChapter 5 was the best.\n\nThe Chapter 2\n\nChapter\n\n"
         u"Text.\nChapter 3\nText.\n\nChapter 4\nstill the paragraph.\n\nBook of the dead\n\nPart 12345",
         {}},
        {"a table of contents is no chapters",
         u"Contents\n\nChapter 1. Rain\n\nChapter 2. Sun\n\nChapter 3. Snow\n\n"
         u"A preface that runs long enough to part the contents from the first chapter of the book, so "
         u"long indeed that no heading stands near it.\n\nChapter 1. Rain\n\nIt rained for a long time, "
         u"days and days, and nobody could remember when it had started or why it should ever stop.\n\n"
         u"Chapter 2. Sun\n\nThen the sun.",
         {{u"Chapter 1. Rain", 1}, {u"Chapter 2. Sun", 1}}},
    };
    // The case name is the label, so a failure names its case and chapter index.
    for (const auto& c : cases) ExpectChapters(c.text, FindTextChapters(c.text), c.chapters, c.name);
}

// A heading line with a short title line under it, or standing alone after it, names the chapter
// with that title; a short first sentence or the first line of a paragraph is the chapter's text.
TEST(FindTextChapters, AHeadingTakesItsTitleLine)
{
    // This is the same spacer paragraph as in the first test, long enough that neighbouring
    // headings are not read as a table of contents.
    const std::u16string p = u"\n\nA paragraph of the story that runs on for a while, as paragraphs of stories do, "
                             u"and keeps the headings around it well apart from each other.\n\n";
    const struct {
        const char* name;
        std::u16string text;
        std::vector<std::u16string> titles;
    } cases[] = {
        {"title on the next line", u"CHAPTER I.\nHer Twelfth Birthday" + p + u"CHAPTER II.\r\nThe Garden" + p,
         {u"CHAPTER I. Her Twelfth Birthday", u"CHAPTER II. The Garden"}},
        {"title alone after blank lines", u"Chapter 1\n\n\nHer Twelfth Birthday" + p + u"Chapter 2\n\nTHE RIVER." + p,
         {u"Chapter 1. Her Twelfth Birthday", u"Chapter 2. THE RIVER."}},
        {"a short sentence is text", u"Chapter 1\n\nIt rained." + p, {u"Chapter 1"}},
        {"a short line of a paragraph is text",
         u"Chapter 1\n\nShe came in\nand sat down by the fire without a word to anyone." + p, {u"Chapter 1"}},
        {"a heading over a paragraph is none", u"Text.\n\nChapter 1\nShe came in\nand sat down." + p, {}},
        {"a heading under a heading is no title", u"Part One\n\nChapter 1" + p,
         {u"Part One", u"Chapter 1"}},
    };
    for (const auto& c : cases) {
        const std::vector<Chapter> found = FindTextChapters(c.text);
        std::vector<std::u16string> titles;
        // Only titles are collected, so the whole list is compared at once and a mismatch prints
        // both lists.
        for (const Chapter& chapter : found) titles.push_back(chapter.title);
        EXPECT_EQ(titles, c.titles) << c.name;
        // Each chapter starts at its heading line.
        for (size_t i = 0; i < found.size() && i < c.titles.size(); ++i) {
            // Only four units are compared, because a joined title like "CHAPTER I. Her Twelfth
            // Birthday" is not in the text verbatim. Only the heading's start is.
            EXPECT_EQ(c.text.compare(found[i].position, 4, c.titles[i], 0, 4), 0) << c.name;
        }
    }
}

TEST(FindTextChapters, RealBooksGiveTheirChaptersOnly)
{
    // A public-domain novel with its publisher's front and back matter: 32 chapters, nothing else.
    const WideText english = FromUtf8(ReadBytes(std::filesystem::path(TEST_DATA_DIR) / "corpus" / "news-from-nowhere.txt"));
    // Stops on empty text, so the count below is never checked against nothing.
    ASSERT_FALSE(english.empty());
    const std::vector<Chapter> found = FindTextChapters(english);
    // Exactly 32: front and back matter must add no chapters.
    ASSERT_EQ(found.size(), 32u);
    EXPECT_EQ(ToUtf8(found.front().title), "CHAPTER I: DISCUSSION AND BED");
    EXPECT_EQ(ToUtf8(found.back().title), "CHAPTER XXXII: THE FEAST'S BEGINNING--THE END");
    for (const Chapter& chapter : found) {
        // Every position must land on the heading itself, whose first eight units are "CHAPTER ".
        EXPECT_EQ(ToUtf8(english.substr(chapter.position, 8)), "CHAPTER ") << ToUtf8(chapter.title);
        EXPECT_EQ(chapter.level, 1);
    }

    // A Russian story with the traps of its language: "Глава семьи", "Книга лежала", a dinkus, a
    // numeral that labels a haycock, dialogue that names a chapter.
    const WideText russian = FromUtf8(ReadBytes(std::filesystem::path(TEST_DATA_DIR) / "text" / "ru-chapters.txt"));
    // The part headings are level 1. Chapters and the epilogue after a part are level 2.
    ExpectChapters(russian, FindTextChapters(russian),
                   {{u"Часть первая", 1}, {u"Глава I", 2}, {u"Глава II", 2}, {u"Часть вторая", 1},
                    {u"ГЛАВА ТРЕТЬЯ. ПАВОДОК", 2}, {u"Эпилог", 2}},
                   "ru-chapters.txt");
}

TEST(OneLine, ControlCharactersAndRunsOfWhiteSpaceBecomeOneBlank)
{
    // Leading and trailing blanks go. "\r\n " becomes one blank, and so does "\t\x01". So do "\x0B
    // " and a no-break space followed by a blank, which leaves "Chapter One : the end".
    EXPECT_EQ(OneLine(u"  Chapter\r\n One\t\x01:\x0B the\u00A0 end \n"), u"Chapter One : the end");
    // A string of only white space gives an empty string, not a single blank.
    EXPECT_EQ(OneLine(u"\n\t "), u"");
}

} // namespace
