/*
 * Tests ReadTextHeader, which finds the start and end marks of a distributed plain-text e-book and
 * the title, author and language lines in front of them. It also tests ReadTextFile, which uses
 * the header to name a book and, when skipFrontMatter is set, to cut the header and licence from
 * the text. The file tests work in a folder made by mkdtemp in SetUp and removed in TearDown.
 */
#include "BookList.h"
#include "TextHeader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The marks of distributed plain-text e-books in their usual variants, and lines that only look
// like them.
TEST(ReadTextHeader, FindsTheBookBetweenItsMarks)
{
    // start and end are offsets into the input, so the text between them must be exactly the book;
    // they are checked only when bounded is true.
    const struct {
        const char* name;
        std::u16string text;
        bool bounded;
        std::u16string book;
    } cases[] = {
        {"spaced marks", u"Head\n*** START OF THE PROJECT GUTENBERG EBOOK X ***\nBook.\n*** END OF THE PROJECT GUTENBERG EBOOK X ***\nLicence\n",
         true, u"Book.\n"},
        {"tight marks, CRLF", u"Head\r\n***START OF THIS PROJECT GUTENBERG EBOOK X***\r\nBook.\r\n***END OF THIS PROJECT GUTENBERG EBOOK X***\r\n",
         true, u"Book.\r\n"},
        {"closing line before the end mark", u"*** START OF THE EBOOK ***\nBook.\nEnd of the Project Gutenberg EBook of X\n*** END OF THE EBOOK ***\n",
         true, u"Book.\n"},
        {"old small print", u"Licence\n*END*THE SMALL PRINT! FOR PUBLIC DOMAIN ETEXTS*Ver.04.29.93*END*\nBook.\nEnd of Project Gutenberg's X\n",
         true, u"Book.\n"},
        {"start alone: the book runs to the end", u"*** START OF THE PROJECT GUTENBERG EBOOK X ***\nBook.\n", true, u"Book.\n"},
        {"a chapter that starts with asterisks is no mark", u"*** START OF PART TWO ***\nBook.\n", false, u""},
        {"no marks", u"Just a story.\n", false, u""},
    };
    // A start mark alone bounds the book to the end of the text, and a closing line just before
    // the end mark falls outside the book too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TextHeader header = ReadTextHeader(c.text);
        EXPECT_EQ(header.bounded, c.bounded);
        if (c.bounded) EXPECT_EQ(c.text.substr(header.start, header.end - header.start), c.book);
    }
}

TEST(ReadTextHeader, TakesTitleAuthorAndLanguageFromTheHeaderOnly)
{
    // A title continued on an indented line joins the first part with one space, the language name
    // becomes a two-letter code, and a Title: line after the start mark is ignored.
    const TextHeader header = ReadTextHeader(
        u"Title: A Long\r\n       Title: Part Two\r\nAuthor: Ann Example\r\nLanguage: Russian\r\n"
        u"*** START OF THE PROJECT GUTENBERG EBOOK ***\r\nTitle: not this one\r\n");
    EXPECT_EQ(header.title, u"A Long Title: Part Two");
    EXPECT_EQ(header.author, u"Ann Example");
    EXPECT_EQ(header.language, "ru");

    // Without marks, only a title page counts: not a line deep in the story.
    std::u16string story(100, u'\n');
    // A hundred blank lines push this line well below the top of the text, where a title page
    // would be.
    story += u"Title: a line of dialogue\n";
    EXPECT_TRUE(ReadTextHeader(story).title.empty());
}

class TextHeaderFile : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so the buffer must be writable, and the
        // folder's path is read back from it.
        char pattern[] = "/tmp/pv-textheader-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path m_folder;
};

TEST_F(TextHeaderFile, AGutenbergStyleTextIsReadWithoutItsHeaderAndLicence)
{
    const fs::path file = fs::path(TEST_DATA_DIR) / "text" / "gutenberg-style.txt";
    // Runs once with the front matter skipped and once with it kept, each with its own store
    // folder, so the two runs share no store files.
    for (const bool skip : {true, false}) {
        SCOPED_TRACE(skip ? "skipped" : "kept");
        BookList books(m_folder / (skip ? "skip" : "keep"), m_folder);
        ReadOptions options;
        options.skipFrontMatter = skip;
        books.AddRead(ReadTextFile(file, kMaxBookUnits, options));
        ASSERT_EQ(books.Count(), 1u);
        const BookRecord& book = books.Books()[0];
        // Told by the header either way, every character kept.
        EXPECT_EQ(book.title, u"The Lighthouse Keeper's Log: A Tale of the Northern Sea");
        EXPECT_EQ(book.author, u"Ann Example");
        EXPECT_EQ(book.language, "fr");
        // Header and licence words reach the text only when kept; when skipped, the book must open
        // with the line break before "CHAPTER I.".
        const bool spoken = book.text.find(u"Gutenberg") != std::u16string::npos ||
                            book.text.find(u"LICENSE") != std::u16string::npos;
        EXPECT_EQ(spoken, !skip);
        if (skip) EXPECT_EQ(book.text.substr(0, 12), u"\r\nCHAPTER I.");
        // Chapter positions are offsets into the text as kept or cut, so the second chapter's
        // offset must land on its heading in both runs.
        ASSERT_EQ(book.chapters.size(), 2u);
        EXPECT_EQ(book.text.substr(book.chapters[1].position, 11), u"CHAPTER II.");
    }
}

TEST_F(TextHeaderFile, WithoutAHeaderTheTitleIsTheFileNameWithoutItsExtension)
{
    // With no header the title is the file name without its last extension: "15122-8.txt" gives
    // "15122-8".
    const fs::path file = m_folder / "15122-8.txt";
    std::ofstream(file) << "A story.\n";
    BookList books(m_folder / "store", m_folder);
    books.AddRead(ReadTextFile(file));
    ASSERT_EQ(books.Count(), 1u);
    EXPECT_EQ(books.Books()[0].title, u"15122-8");
}

} // namespace
