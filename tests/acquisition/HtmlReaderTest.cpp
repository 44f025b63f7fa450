/*
 * Tests the HTML and XHTML reader through BookListFixture's m_list. Each page is written to a
 * file, read with ReadHtmlFile and added with AddRead, and then the resulting BookRecord is
 * checked. The book's title comes from the file name. Its text comes from the first body only,
 * with block elements separated by newlines. Headings h1 to h3 become chapters. BookSources is
 * also checked for which file extensions reach this reader.
 */
#include "BookList.h"
#include "BookSources.h"
#include "BookListFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Exists only to give the fixture a test-suite name for these tests.
class HtmlReader : public BookListFixture {
};

// An XML declaration plus an XHTML doctype. The entity case shows that named entities such as
// &nbsp; and &mdash; resolve even though the DTD they belong to is not loaded.
const char* const kDoctype =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n";

TEST_F(HtmlReader, TakesTheFirstBodyAndTheFileName)
{
    struct Case {
        const char* name;
        std::string page;
        std::u16string text; // empty: no book
    };
    const std::vector<Case> cases = {
        {"head title is not the title and not in the text",
         std::string(kDoctype) + "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Page title</title>"
                                 "</head><body><h1>Chapter</h1>\n<p>First <b>bold</b> line.</p></body></html>",
         u"Chapter\nFirst bold line."},
        {"HTML entity names without their DTD",
         std::string(kDoctype) + "<html><body><p>a&nbsp;b&mdash;c &amp; &#233;</p></body></html>",
         u"a\u00a0b\u2014c & \u00e9"},
        {"only the first body", "<html><body>one</body><body>two</body></html>", u"one"},
        {"no body", "<html><head><title>T</title></head></html>", u""},
        {"empty body", "<html><body><p></p><img src=\"x.png\"/></body></html>", u""},
        {"paragraphs written on one line",
         "<html><body><h1>Title</h1><p>First para.</p><p>Second<br/>line</p><ul><li>one</li><li>two</li></ul>"
         "</body></html>",
         u"Title\nFirst para.\nSecond\nline\none\ntwo"},
        {"not XML: read by the HTML parser",
         "<!DOCTYPE html>\n<html><head><title>T</title></head><body><p>Text<br>more<p>Next</body></html>",
         u"Text\nmore\nNext"},
        {"not XML and no text", "<html><head><title>T</title></head><body><p><img src=x.png></body></html>", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture resets only between TEST_F bodies. Calling TearDown then SetUp gives every
        // case an empty list and folder; without it, books from earlier cases would pile up and
        // the Count checks would fail.
        TearDown();
        SetUp();
        // Stderr is captured so the check below can require silence. The reader must not print
        // parser warnings, even for the HTML that is not XML.
        testing::internal::CaptureStderr();
        m_list->AddRead(ReadHtmlFile(Write("Page One.html", c.page)));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // An empty expected text means the page must add no book at all, not a book with empty
        // text.
        if (c.text.empty()) {
            EXPECT_EQ(m_list->Count(), 0u);
            continue;
        }
        ASSERT_EQ(m_list->Count(), 1u);
        const BookRecord& book = m_list->Books().front();
        // The title is the file name with its extension, never the page's <title>.
        EXPECT_EQ(book.title, u"Page One.html");
        EXPECT_EQ(book.text, c.text);
        // HTML gives no metadata, so every other field stays empty.
        EXPECT_TRUE(book.author.empty() && book.genre.empty() && book.album.empty() && book.year.empty());
    }
}

TEST_F(HtmlReader, FormattedXhtmlKeepsItsStoreFile)
{
    // Written before paragraphs were kept apart: a page laid out with white space reads as it did.
    const fs::path data = fs::path(TEST_DATA_DIR) / "html";
    // The store file written for this page must match the reference .store file byte for byte.
    BookSources(*m_list).AddPath(data / "formatted.html");
    ASSERT_EQ(m_list->Count(), 1u);
    EXPECT_TRUE(ReadBytes(m_list->Books().front().storePath) == ReadBytes(data / "formatted.store"));
}

// Extensions match regardless of case (.HTM, .XHTML). A .xht file is not dispatched, which leaves
// three books in the order they were added.
TEST_F(HtmlReader, DispatchedByEachExtension)
{
    BookSources(*m_list).AddPath(Write("a.HTM", "<html><body>first page</body></html>"));
    BookSources(*m_list).AddPath(Write("b.html", "<html><body>second page</body></html>"));
    BookSources(*m_list).AddPath(Write("c.XHTML", "<html><body>third page</body></html>"));
    BookSources(*m_list).AddPath(Write("d.xht", "<html><body>not dispatched</body></html>"));
    ASSERT_EQ(m_list->Count(), 3u);
    EXPECT_EQ(m_list->Books()[0].title, u"a.HTM");
    EXPECT_EQ(m_list->Books()[1].text, u"second page");
    EXPECT_EQ(m_list->Books()[2].title, u"c.XHTML");
}

} // namespace

namespace {

TEST_F(HtmlReader, HeadingsOneToThreeAreChapters)
{
    // The h4 heading, the hidden h2 and the empty h2 must give no chapter. Inline <i> text joins
    // its heading. The newline inside the h3 becomes a blank, and the h2's leading blanks are
    // trimmed.
    m_list->AddRead(ReadHtmlFile(Write("page.xhtml", std::string(kDoctype) +
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>T</title></head><body>"
        "<p>Foreword.</p><h2>  Part <i>One</i></h2><p>Text.</p><h3>Chapter\n1</h3><p>More.</p>"
        "<h4>Small</h4><h2 hidden=\"hidden\">Hidden</h2><h2></h2><h2>Part Two</h2></body></html>")));
    ASSERT_EQ(m_list->Count(), 1u);
    const BookRecord& book = m_list->Books().front();
    const std::vector<std::u16string> titles = {u"Part One", u"Chapter 1", u"Part Two"};
    const std::vector<int32_t> levels = {1, 2, 1};
    ASSERT_EQ(book.chapters.size(), titles.size()) << ToUtf8(book.text);
    for (size_t i = 0; i < titles.size(); ++i) {
        EXPECT_EQ(book.chapters[i].title, titles[i]);
        EXPECT_EQ(book.chapters[i].level, levels[i]);
        // Placed at the heading's first letter: "Part One" in "Foreword.  Part One\nText..."
        EXPECT_EQ(book.text.substr(book.chapters[i].position, 4), titles[i].substr(0, 4)) << i;
    }
    // "Foreword." takes 9 units, and two more come before the heading's first letter, so "Part"
    // starts at 11. A position left on the blanks would give 9 or 10.
    EXPECT_EQ(book.chapters.front().position, 11u);
}

} // namespace
