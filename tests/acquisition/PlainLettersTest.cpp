/*
 * Tests PlainLetters, which turns compatibility forms (small capitals, ligatures, full-width and
 * mathematical letters) into plain letters and drops private-use characters. Composed letters and
 * symbols are kept. It also tests UsePlainLetters, which applies this to a whole book and keeps
 * its chapter positions and titles in step with the changed text.
 */
#include "PlainLetters.h"

#include <gtest/gtest.h>

namespace {

TEST(PlainLetters, CompatibilityLettersBecomePlainAndPrivateUseGoes)
{
    const struct {
        const char* name;
        std::u16string text;
        std::u16string plain;
    } cases[] = {
        {"small capitals", u"ᴅᴇs ᴍᴇᴍᴇs ʀᴇɢʟᴇs", u"des memes regles"},
        {"ligatures and the long s", u"ﬁnal ﬂow ſoft", u"final flow soft"},
        {"full-width letters, digits and signs", u"Ｐａｒｉｓ　１２！", u"Paris 12!"},
        {"mathematical letters (beyond 16 bits)", u"\U0001D400\U0001D41B\U0001D41C", u"Abc"},
        {"private use, in and beyond 16 bits", u"a\uE000b\U000F0001c", u"abc"},
        // Composed letters and symbols whose meaning is their form stay as they are.
        {"kept", u"café Ёлка x² ½ … № ™", u"café Ёлка x² ½ … № ™"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlainLetters(c.text), c.plain);
    }
}

TEST(PlainLetters, ChaptersStayAtTheirHeadings)
{
    BookRecord book;
    book.text = u"\uE001ﬁrst.\nᴄʜᴀᴘᴛᴇʀ 2\nText.\nChapter 3\n";
    // In this text the dropped private-use unit and the extra letter from the expanded ligature
    // cancel out. Both headings stay at 7 and 23 before and after, and the checks read the text at
    // those positions.
    book.chapters = {{7, u"ᴄʜᴀᴘᴛᴇʀ 2", 1}, {23, u"Chapter 3", 1}};
    UsePlainLetters(book);
    EXPECT_EQ(book.text, u"first.\nchapter 2\nText.\nChapter 3\n");
    ASSERT_EQ(book.chapters.size(), 2u);
    EXPECT_EQ(book.text.substr(book.chapters[0].position, 9), u"chapter 2");
    EXPECT_EQ(book.chapters[0].title, u"chapter 2");
    EXPECT_EQ(book.text.substr(book.chapters[1].position, 9), u"Chapter 3");
}

} // namespace
