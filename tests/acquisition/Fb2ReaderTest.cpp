/*
 * Checks how FB2 files become book records: each test hands bytes or a test-data file to the
 * reader, lets it add to the fixture's BookList and then inspects the fields of the record it
 * added (tags, text, chapters, cover, store file). Table-driven tests call TearDown and SetUp
 * between rows so every row starts from an empty list and its own store. Failure cases expect no
 * record, no store file and no output on stdout or stderr. XmlDocument's element-text query is
 * tested on its own. A forked child with a capped address space shows that a huge picture is
 * skipped rather than held in memory.
 */
#include "BookList.h"
#include "BookSources.h"
#include "BookListFixture.h"
#include "DescribedChapters.h"
#include "MemoryCap.h"
#include "XmlDocument.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Builds on BookListFixture, whose m_list, m_root and Write the tests use directly.
class Fb2Reader : public BookListFixture {
protected:
    /// Reads bytes as an FB2 file and gives the single book it added, or null.
    const BookRecord* Read(const std::string& bytes, const std::string& name = "book.fb2",
                           const ReadOptions& options = {})
    {
        // A failed read adds nothing, so the count stays put and the result is null; any count
        // other than exactly one more also gives null, so a read that added two books is not taken
        // for success.
        const size_t before = m_list->Count();
        // The path Write returns is what ReadFb2File opens, so the name chosen here is the one the
        // title falls back to.
        m_list->AddRead(ReadFb2File(Write(name, bytes), options));
        return m_list->Count() == before + 1 ? &m_list->Books().back() : nullptr;
    }
};

// The caller gives the inside of <description> and everything after it (bodies, binaries); the
// root binds the FB2 namespace as default and xlink to the prefix l, which the l:href attributes
// in the cases need.
std::string Fb2(const std::string& description, const std::string& bodies)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
           "xmlns:l=\"http://www.w3.org/1999/xlink\">\n<description>" +
           description + "</description>\n" + bodies + "</FictionBook>\n";
}

// One table row: the document bytes and the author, title, genre and text the record must end
// with; name is shown by SCOPED_TRACE when a row fails.
struct BookCase {
    const char* name;
    std::string document;
    std::u16string author;
    std::u16string title;
    std::u16string genre;
    std::u16string text;
};

TEST_F(Fb2Reader, BuildsTagsAndTextFromTheNamedElements)
{
    const std::string body = "<body><section><p>Once.</p></section></body>";
    // The expected text starts with the author tag and ".\r\n", so a book without an author starts
    // with a bare ".\r\n"; each following block gets its own ".\r\n", which is why the body
    // "Once." ends in two dots.
    const std::vector<BookCase> cases = {
        {"first and last name",
         Fb2("<title-info><author><first-name>Lev</first-name><last-name>Tolstoy</last-name></author>"
             "<book-title>War</book-title></title-info>", body),
         u"Lev Tolstoy", u"War", u"", u"Lev Tolstoy.\r\nOnce..\r\n"},
        {"first name only: the tag has no blank at its end, the spoken line keeps it",
         Fb2("<title-info><author><first-name>Homer</first-name></author><book-title>Iliad</book-title></title-info>", body),
         u"Homer", u"Iliad", u"", u"Homer .\r\nOnce..\r\n"},
        {"an empty middle name leaves one blank in the tag",
         Fb2("<title-info><author><first-name>Ellis</first-name><middle-name></middle-name><last-name>Peters"
             "</last-name></author><book-title>T</book-title></title-info>", body),
         u"Ellis Peters", u"T", u"", u"Ellis  Peters.\r\nOnce..\r\n"},
        {"only the first of each name counts",
         Fb2("<title-info><author><first-name>A</first-name><middle-name>B</middle-name><last-name>C</last-name></author>"
             "<translator><first-name>X</first-name><middle-name>Y</middle-name><last-name>Z</last-name></translator>"
             "</title-info><document-info><author><first-name>D</first-name><last-name>E</last-name></author></document-info>",
             body),
         u"A B C", u"book.fb2", u"", u"A B C.\r\nOnce..\r\n"},
        {"the title keeps every character; only file names are made safe",
         Fb2("<title-info><book-title>Part 1: Tom&apos;s &quot;Start&quot;*/&lt;&gt;?\\|</book-title></title-info>", body),
         u"", u"Part 1: Tom's \"Start\"*/<>?\\|", u"", u".\r\nOnce..\r\n"},
        {"empty title gives the file name",
         Fb2("<title-info><book-title></book-title></title-info>", body), u"", u"book.fb2", u"", u".\r\nOnce..\r\n"},
        {"two genres, annotations and two bodies in document order",
         Fb2("<title-info><genre>sf</genre><genre>prose</genre><book-title>T</book-title>"
             "<annotation><p>About</p></annotation></title-info>",
             "<body><p>Main</p></body><body name=\"notes\"><p>Note</p><annotation>Inner</annotation></body>"),
         u"", u"T", u"Science fiction; prose", u".\r\nAbout.\r\nInner.\r\nMain.\r\nNote\nInner.\r\n"},
        {"text of every descendant, binary sections and attributes left out",
         Fb2("<title-info><coverpage><image l:href=\"#c.jpg\"/></coverpage></title-info>",
             "<body><title><p>One</p></title><section><p>Two <emphasis>three</emphasis> "
             "<![CDATA[four]]></p></section></body><binary id=\"c.jpg\" content-type=\"image/jpeg\">"
             "/9j/4AAQSkZJRgABAQ==</binary>"),
         u"", u"book.fb2", u"", u".\r\nOne\nTwo three four.\r\n"},
        {"elements found whatever their namespace prefix",
         "<?xml version=\"1.0\"?><fb:FictionBook xmlns:fb=\"http://www.gribuser.ru/xml/fictionbook/2.0\">"
         "<fb:description><fb:title-info><fb:author><fb:last-name>Poe</fb:last-name></fb:author></fb:title-info>"
         "</fb:description><fb:body><fb:p>Raven</fb:p></fb:body></fb:FictionBook>",
         u"Poe", u"book.fb2", u"", u"Poe.\r\nRaven.\r\n"},
        {"no known element at all", "<?xml version=\"1.0\"?><root/>", u"", u"book.fb2", u"", u".\r\n"},
    };
    // Without resetting, each row would read into a list that already holds the previous rows'
    // books, all under the same file name "book.fb2".
    for (const BookCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const BookRecord* book = Read(c.document);
        ASSERT_NE(book, nullptr);
        EXPECT_EQ(book->author, c.author);
        EXPECT_EQ(book->title, c.title);
        EXPECT_EQ(book->genre, c.genre);
        EXPECT_EQ(book->text, c.text);
        // These documents carry no date or year, and FB2 gives no album, so both stay empty.
        EXPECT_TRUE(book->album.empty());
        EXPECT_TRUE(book->year.empty());
        // Every read book must leave its text in a store file that exists on disk.
        EXPECT_TRUE(fs::is_regular_file(book->storePath));
    }
}

TEST_F(Fb2Reader, ParagraphsOnOneLineStayApartAndFormattedBooksKeepTheirStoreFile)
{
    const BookRecord* book = Read(
        Fb2("<title-info><book-title>T</book-title><annotation><p>One</p><p>Two</p></annotation></title-info>",
            "<body><section><title><p>Chapter One</p></title><p>First para</p><p>Second para</p>"
            "<poem><stanza><v>Line one</v><v>Line two</v></stanza></poem></section></body>"));
    ASSERT_NE(book, nullptr);
    // Paragraphs inside one block are parted by "\n", while blocks (annotation, body) end with
    // ".\r\n"; the chapter title, the paragraphs and the poem's verse lines each stand on their
    // own line.
    EXPECT_EQ(book->text, u".\r\nOne\nTwo.\r\nChapter One\nFirst para\nSecond para\nLine one\nLine two.\r\n");

    // Written before paragraphs were kept apart: a book laid out with white space reads as it did.
    const fs::path data = fs::path(TEST_DATA_DIR) / "fb2";
    // AddPath is the route a user's file takes, so the record is checked as it arrives from
    // BookSources and not from the Read helper.
    BookSources(*m_list).AddPath(data / "formatted.fb2");
    ASSERT_EQ(m_list->Count(), 2u);
    EXPECT_EQ(m_list->Books().back().title, u"Tales: In Verse?");
    // The store file must match the saved bytes exactly; comparing inside EXPECT_TRUE keeps a
    // failure from printing both files.
    EXPECT_TRUE(ReadBytes(m_list->Books().back().storePath) == ReadBytes(data / "formatted.store"));
}

// Sections without titles, as some converters write them: the chapters are the headings of the
// text. The note marks are never read; the notes where the setting says.
TEST_F(Fb2Reader, UntitledSectionsTakeTheirHeadingsAndNotesGoWhereTheSettingSays)
{
    // Two untitled sections, each starting with its heading paragraph, and two note marks written
    // in different ways; a notes body holds one titled note and one untitled note.
    const std::string book = Fb2(
        "<title-info><book-title>T</book-title></title-info>",
        "<body><section><p>Chapter One</p><p>He lit the lamp<a l:href=\"#n1\" type=\"note\">[1]</a>.</p></section>"
        "<section><p>Chapter Two</p><p>The storm<a l:href=\"#n2\" type=\"note\"><sup>2</sup></a> came.</p>"
        "</section></body><body name=\"notes\"><title><p>Notes</p></title><section id=\"n1\"><title><p>1</p></title>"
        "<p>An oil lamp.</p></section><section id=\"n2\"><p>From the north.</p></section></body>");
    const struct {
        NotesPlacement notes;
        std::u16string text;
    } cases[] = {
        {NotesPlacement::WhereBookPuts,
         u".\r\nChapter One\nHe lit the lamp.\nChapter Two\nThe storm came..\r\nNotes\n1\nAn oil lamp.\nFrom the "
         u"north..\r\n"},
        // The notes body keeps its heading and what nothing refers to.
        {NotesPlacement::AfterChapter,
         u".\r\nChapter One\nHe lit the lamp.\n1\nAn oil lamp.\nChapter Two\nThe storm came..\r\nNotes\n\n.\r\n"
         u"From the north.\n"},
        {NotesPlacement::None, u".\r\nChapter One\nHe lit the lamp.\nChapter Two\nThe storm came..\r\n"},
    };
    for (const auto& c : cases) {
        // The enum value is printed as a number so a failing row names its placement.
        SCOPED_TRACE(static_cast<int>(c.notes));
        ReadOptions options;
        options.notes = c.notes;
        const BookRecord* read = Read(book, "notes.fb2", options);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->text, c.text);
        // The chapters come from the main body alone, so every placement gives the same two; 11 is
        // the length of "Chapter Two".
        ASSERT_EQ(read->chapters.size(), 2u);
        EXPECT_EQ(read->chapters[0].title, u"Chapter One");
        EXPECT_EQ(read->text.substr(read->chapters[1].position, 11), u"Chapter Two");
        // Removing the book returns the list to its state before this row, so the next placement
        // reads the same file into it afresh.
        m_list->RemoveBook(read->key);
    }
}

TEST_F(Fb2Reader, HonoursTheDeclaredEncoding)
{
    // "Пушкин", "Сказка" and "Жил-был" in each encoding.
    const std::u16string author = u"Пушкин", title = u"Сказка", line = u"Жил-был";
    const std::string cp1251 =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><FictionBook><description><title-info><author>"
        "<last-name>\xcf\xf3\xf8\xea\xe8\xed</last-name></author><book-title>\xd1\xea\xe0\xe7\xea\xe0</book-title>"
        "</title-info></description><body><p>\xc6\xe8\xeb-\xe1\xfb\xeb</p></body></FictionBook>";
    const std::string utf8 =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><FictionBook><description><title-info><author><last-name>" +
        ToUtf8(author) + "</last-name></author><book-title>" + ToUtf8(title) +
        "</book-title></title-info></description><body><p>" + ToUtf8(line) + "</p></body></FictionBook>";
    // The UTF-16 bytes are built by hand, little-endian, low byte first, after the FF FE byte
    // order mark; the declaration in the copy is changed to UTF-16 so that the declared encoding
    // and the actual one agree.
    std::string utf16 = "\xff\xfe";
    // The replace works on a copy, so utf8 itself still declares UTF-8 for its own row.
    for (char16_t unit : FromUtf8(std::string(utf8).replace(utf8.find("UTF-8"), 5, "UTF-16"))) {
        utf16 += static_cast<char>(unit & 0xFF);
        utf16 += static_cast<char>(unit >> 8);
    }
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"windows-1251", cp1251}, {"UTF-8", utf8}, {"UTF-16 with its mark", utf16}};
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        const BookRecord* book = Read(bytes);
        ASSERT_NE(book, nullptr);
        EXPECT_EQ(book->author, author);
        EXPECT_EQ(book->title, title);
        // Only the author and one paragraph are present, so the text is those two blocks, each
        // ended by ".\r\n".
        EXPECT_EQ(book->text, author + u".\r\n" + line + u".\r\n");
    }
}

TEST_F(Fb2Reader, CoverImageFixtureInWindows1251)
{
    // A test-data file in windows-1251 that holds a cover picture, added by the same route a
    // user's file takes.
    BookSources(*m_list).AddPath(fs::path(TEST_DATA_DIR) / "fb2" / "cover-1251.fb2");
    ASSERT_EQ(m_list->Count(), 1u);
    const BookRecord& book = m_list->Books().front();
    EXPECT_EQ(book.author, u"Антон Чехов");
    EXPECT_EQ(book.title, u"Каштанка");
    EXPECT_EQ(book.genre, u"Классическая проза");
    EXPECT_NE(book.text.find(u"Молодая рыжая собака"), std::u16string::npos);
    // The picture's Base64 in the binary section must not reach the text that is read aloud.
    EXPECT_EQ(book.text.find(u"/9j/"), std::u16string::npos);
}

// What a player shows beyond the five tags comes from the title-info: its annotation, sequence
// and date; the publisher from the publish-info, whose own sequence and year come second.
TEST_F(Fb2Reader, DescriptionSeriesPublisherYearAndGenreNames)
{
    // A test-data file that fills every tag the reader takes from the description.
    BookSources(*m_list).AddPath(fs::path(TEST_DATA_DIR) / "fb2" / "tagged.fb2");
    ASSERT_EQ(m_list->Count(), 1u);
    const BookRecord& book = m_list->Books().front();
    EXPECT_EQ(book.author, u"Ellis Peters");
    EXPECT_EQ(book.description, u"An orchard keeps its secrets.\nA gardener finds one.");
    EXPECT_EQ(book.series, u"Orchard Tales");
    EXPECT_EQ(book.seriesNumber, u"2");
    EXPECT_EQ(book.publisher, u"Greenleaf Press");
    EXPECT_EQ(book.year, u"1977");
    // Genre codes are turned into names and joined with "; "; a code with no known name stays as
    // written.
    EXPECT_EQ(book.genre, u"Classic prose; Contemporary prose; home_unheard_of");
    EXPECT_TRUE(book.narrator.empty());

    // The document-info always carries a date of 2009, yet the rows expect no year from it: only
    // the title-info date and the publish-info year count, in that order.
    const struct {
        const char* name;
        std::string titleInfo;
        std::string publishInfo;
        std::u16string year;
        std::u16string series;
    } cases[] = {
        {"a date without a value gives its text's year", "<date>1912</date>", "<year>1950</year>", u"1912", u""},
        {"no date: the publication's year", "", "<year>1950</year>", u"1950", u""},
        {"a date that is no year gives none", "<date>spring</date>", "", u"", u""},
        {"the publication's series when the book names none", "",
         "<sequence name=\"Shelf\" number=\"7\"/>", u"", u"Shelf"},
        {"a number without a series is none", "<sequence number=\"3\"/>", "", u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const BookRecord* read = Read(Fb2("<title-info><book-title>T</book-title>" + c.titleInfo +
                                               "</title-info><document-info><date value=\"2009-01-01\">2009</date>"
                                               "</document-info><publish-info>" + c.publishInfo + "</publish-info>",
                                           "<body><p>Text.</p></body>"));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->year, c.year);
        EXPECT_EQ(read->series, c.series);
        // The number is only checked where no series is expected, so a number given without a
        // series name must not be kept.
        if (c.series.empty()) EXPECT_TRUE(read->seriesNumber.empty());
    }
}

TEST_F(Fb2Reader, UnreadableDocumentsAddNothingAndPrintNothing)
{
    // Nine levels, each made of ten references to the level below, so &lol9; would expand to 10^9
    // copies of "lol" if the parser let it.
    const std::string lol = "<!ENTITY lol \"lol\">";
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE FictionBook [\n" + lol;
    for (int level = 1; level <= 9; ++level) {
        bomb += "<!ENTITY lol" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) bomb += level == 1 ? "&lol;" : "&lol" + std::to_string(level - 1) + ";";
        bomb += "\">\n";
    }
    bomb += "]>\n<FictionBook><body><p>&lol9;</p></body></FictionBook>\n";

    // Each row must give no book and print nothing.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"billion laughs", bomb},
        {"not well formed", Fb2("<title-info><book-title>T</book-title>", "<body><p>x</body>")},
        {"cut short", Fb2("", "<body><p>Long text</p></body>").substr(0, 150)},
        {"undeclared entity", "<FictionBook><body><p>a&nbsp;b</p></body></FictionBook>"},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-no-such\"?><FictionBook/>"},
        {"byte the declared encoding lacks", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><b><body>\x98</body></b>"},
        {"bytes that are not UTF-8", "<?xml version=\"1.0\"?><b><body>\xff\xfe</body></b>"},
        {"empty file", ""},
        {"binary junk", std::string("\x00\x01\x02PK\x03\x04", 7)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // Both streams are captured so any message the XML parser would print shows up as a
        // failure.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_EQ(Read(bytes), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    // A missing file and a directory are read as well; neither may add a book, and the empty store
    // shows no failed read left a file behind.
    m_list->AddRead(ReadFb2File(m_root / "missing.fb2"));
    m_list->AddRead(ReadFb2File(m_root));
    EXPECT_EQ(m_list->Count(), 0u);
    EXPECT_TRUE(fs::is_empty(m_root / "store"));
}

TEST_F(Fb2Reader, EntitiesReachNothingOutsideTheFileAndNeverExpand)
{
    const fs::path secret = Write("secret.txt", "top-secret-marker");
    const std::string external = "<?xml version=\"1.0\"?>\n<!DOCTYPE FictionBook [\n"
                                 "<!ENTITY xxe SYSTEM \"file://" + secret.string() + "\">\n"
                                 "<!ENTITY % pe SYSTEM \"file://" + secret.string() + "\">\n%pe;\n]>\n"
                                 "<FictionBook><body><p>before &xxe; after</p></body></FictionBook>\n";
    // The reader may refuse this document (null) or read it; either way the outside file's content
    // must not appear.
    const BookRecord* book = Read(external, "external.fb2");
    if (book != nullptr) {
        EXPECT_EQ(book->text.find(u"top-secret"), std::u16string::npos) << ToUtf8(book->text);
    }

    // Quadratic blow-up: one large entity referenced many times, which libxml2 lets through.
    const std::string large(20000, 'a');
    std::string refs;
    for (int i = 0; i < 100000; ++i) refs += "&big;";
    // Expanded, 100000 references of 20000 characters would make two billion characters; the
    // expected "xy" shows that the references add nothing to the text.
    book = Read("<?xml version=\"1.0\"?><!DOCTYPE b [<!ENTITY big \"" + large + "\">]><b><body>x" + refs +
                    "y</body></b>",
                "quadratic.fb2");
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->text, u".\r\nxy.\r\n");
}

TEST(XmlDocument, ElementTextsQuery)
{
    // The element names are given when the document is built, and only those can be asked for
    // later.
    XmlDocument document({"p", "q", "missing"});
    std::vector<WideText> texts{u"stale"};
    // Asking before any document is loaded fails and still clears the output, dropping the stale
    // entry.
    EXPECT_FALSE(document.ElementTexts("p", texts));
    EXPECT_TRUE(texts.empty());

    ASSERT_TRUE(document.LoadBytes("<a><p>1<p>2<q>3</q></p>4</p><x:p xmlns:x=\"urn:x\">5</x:p>"
                                   "<q>&#x41;&amp;<![CDATA[<]]><!--c--><?pi x?></q></a>"));
    EXPECT_FALSE(document.ElementTexts("a", texts)); // not asked for
    ASSERT_TRUE(document.ElementTexts("p", texts));
    // An element's text includes that of all nested elements, so the outer p gives "1234" and the
    // inner one "23"; the prefixed x:p matches by its local name; the texts come in document
    // order.
    EXPECT_EQ(texts, (std::vector<WideText>{u"1234", u"23", u"5"}));
    ASSERT_TRUE(document.ElementTexts("q", texts));
    // A character reference, a predefined entity and CDATA count as text; the comment and the
    // processing instruction add nothing.
    EXPECT_EQ(texts, (std::vector<WideText>{u"3", u"A&<"}));
    // A name that was asked for but is absent succeeds with no texts.
    ASSERT_TRUE(document.ElementTexts("missing", texts));
    EXPECT_TRUE(texts.empty());

    // Texts of millions of characters, one nested in another, come out whole.
    std::string head, plainHead, middle;
    for (int i = 0; i < 150000; ++i) {
        head += "<s>line " + std::to_string(i) + "</s>\n";
        plainHead += "line " + std::to_string(i) + "\n";
    }
    // Each entry starts with a two-byte UTF-8 sequence, so the bytes and the UTF-16 length of the
    // text differ.
    for (int i = 0; i < 100000; ++i) middle += "\xd0\x96" + std::to_string(i) + " ";
    ASSERT_TRUE(document.LoadBytes("<a><p>" + head + "<q>" + middle + "</q>" + head + "</p></a>"));
    ASSERT_TRUE(document.ElementTexts("q", texts));
    ASSERT_EQ(texts.size(), 1u);
    // Compared as a whole: a failure message would try to diff megabytes.
    EXPECT_TRUE(texts[0] == FromUtf8(middle));
    ASSERT_TRUE(document.ElementTexts("p", texts));
    ASSERT_EQ(texts.size(), 1u);
    // With tags gone, each head reads as plainHead, so the outer p gives head's lines, then the q
    // text, then head's lines again.
    EXPECT_TRUE(texts[0] == FromUtf8(plainHead + middle + plainHead));
    WideText joined = u"<";
    ASSERT_TRUE(document.AppendElementTexts("p", u">", joined));
    // AppendElementTexts keeps what the string already held; with one matching element the result
    // is the old content, the text, then ">".
    EXPECT_TRUE(joined == u"<" + texts[0] + u">");

    // A failed load leaves no document: the earlier one is not kept, and queries fail again.
    EXPECT_FALSE(document.LoadBytes("<a><p>kept?</p>"));
    EXPECT_FALSE(document.Loaded());
    EXPECT_FALSE(document.ElementTexts("p", texts));
}

} // namespace

namespace {

TEST_F(Fb2Reader, TitledSectionsAreChaptersNestedByTheirTitledSections)
{
    // The body's own title, untitled sections, a poem's title and the notes are no chapters.
    const BookRecord* book = Read(Fb2(
        "<title-info><author><first-name>A</first-name></author><book-title>T</book-title></title-info>",
        "<body><title><p>T</p></title>"
        "<section><title><p>Part One</p></title>"
        "<section><title><p>Chapter 1</p><p>The Start</p></title><p>Text.</p>"
        "<poem><title><p>Song</p></title><stanza><v>La.</v></stanza></poem></section>"
        "<section><p>Untitled.</p><section><title><p>Chapter 2</p></title><p>More.</p></section></section>"
        "</section></body>"
        "<body name=\"notes\"><section id=\"n1\"><title><p>1</p></title><p>A note.</p></section></body>"));
    ASSERT_NE(book, nullptr);
    // Going by the values, each entry reads as position, depth and title; 7 counts "A .\r\n" (5
    // units, the first name keeping its blank) and "T\n" (2) for the body's own title, and a title
    // of two paragraphs is joined by one blank.
    const std::vector<std::string> expected = {"7 1 Part One", "16 2 Chapter 1 The Start", "61 2 Chapter 2"};
    EXPECT_EQ(Described(book->chapters), expected);
    for (const Chapter& c : book->chapters) {
        // Only 7 characters are compared, since the text lays a two-paragraph title out on two
        // lines while the chapter title joins them with a blank.
        EXPECT_EQ(ToUtf8(book->text.substr(c.position, 7)), ToUtf8(c.title.substr(0, 7))) << ToUtf8(book->text);
    }
}

} // namespace

namespace {

TEST_F(Fb2Reader, TheCoverpageImageIsTheCoverWhenItIsWhole)
{
    const BookRecord* book = Read(Fb2(
        "<title-info><book-title>T</book-title><coverpage><image l:href=\"#c.jpg\"/></coverpage></title-info>",
        "<body><section><image l:href=\"#b.jpg\"/><p>Text.</p></section></body>"
        "<binary id=\"b.jpg\" content-type=\"image/jpeg\">/9j/4AAQSkZJRgBib2R5/9k=</binary>"
        "<binary id=\"c.jpg\" content-type=\"image/jpeg\">/9j/4AAQ\nSkZJRgBkYXRh/9k=</binary>"));
    ASSERT_NE(book, nullptr);
    ASSERT_FALSE(book->coverPath.empty());
    // The cover file must hold the decoded bytes of c.jpg exactly.
    EXPECT_EQ(ReadBytes(book->coverPath), std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + "data\xFF\xD9");

    // This one's picture stops before the end of its image.
    BookSources(*m_list).AddPath(fs::path(TEST_DATA_DIR) / "fb2" / "cover-1251.fb2");
    ASSERT_EQ(m_list->Count(), 2u);
    // A picture that is not whole gives no cover path at all, not a partial file.
    EXPECT_TRUE(m_list->Books().back().coverPath.empty());
}

// A picture far over the cover bound is passed over as it is read, never held whole nor decoded:
// in a child process whose address space is capped a little above its size, a book with a
// picture of 60 MB of Base64 (120 MB once gathered as text) is listed without a cover.
TEST_F(Fb2Reader, AHugePictureIsPassedOverWithoutHoldingIt)
{
#if defined(__SANITIZE_ADDRESS__)
    // The cap would end the child under the address sanitizer before the reader runs.
    GTEST_SKIP() << "the sanitizer reserves more address space than the cap allows";
#endif
    std::string picture = "/9j/4AAQ";
    const std::string line = std::string(76, 'A') + "\n";
    while (picture.size() < (60u << 20)) picture += line;
    const fs::path path = Write("huge.fb2", Fb2("<title-info><book-title>T</book-title><coverpage>"
                                                "<image l:href=\"#c.jpg\"/></coverpage></title-info>",
                                                "<body><p>Text.</p></body><binary id=\"c.jpg\" "
                                                "content-type=\"image/jpeg\">" + picture + "</binary>"));
    // Swapping with an empty string releases the picture's buffer, so the child does not start out
    // holding it.
    std::string().swap(picture);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Each way of failing has its own exit code for the parent to report; 10 means the cap
        // itself could not be set.
        if (!CapAddressSpace(160 << 20)) _exit(10);
        BookList books{fs::path(), fs::path()};
        BookSources sources(books);
        // The reason starts out non-empty, so a file whose read is never reported counts as not
        // listed; an empty reason after DispatchFile means the book was listed.
        std::string reason = "(not told)";
        sources.SetReadObserver([&](const fs::path&, const BookSources::FileRead& read) { reason = read.reason; });
        sources.DispatchFile(path);
        if (!reason.empty()) _exit(11);
        if (books.Count() != 1 || books.Books()[0].text.find(u"Text.") == WideText::npos) _exit(12);
        // Success needs the book listed with its text and with no picture kept as the cover.
        _exit(books.Books()[0].coverImage.empty() ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal, not by _exit, fails here with the signal number.
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "11: not listed (out of memory), 12: wrong text, 13: kept the picture";
}

} // namespace
