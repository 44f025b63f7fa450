/*
 * Exercises the EPUB reader end to end through a BookList fixture. Each test builds container,
 * package and XHTML text with small string helpers, zips them with libarchive through WriteEpub,
 * and reads the file with ReadEpubFile or through BookSources. EpubReader::Read ties these steps
 * together and hands back the one book added, or null when the count did not rise. The tests cover
 * reading order and metadata, items skipped versus failures that drop the whole book, silent
 * failure and its reported reason, chapters from a table of contents or from headings, notes,
 * fixed-layout SVG text and the choice of cover.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ArchiveExtract.h"
#include "BookList.h"
#include "BookSources.h"
#include "BookListFixture.h"
#include "DescribedChapters.h"

namespace fs = std::filesystem;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

/// A ZIP as EPUBs are made: "mimetype" first and stored, everything else deflated, in the
/// order given.
void WriteEpub(const fs::path& path, const Entries& entries, bool withMimetype = true)
{
    const ArchiveUtf8Names utf8;
    archive* out = archive_write_new();
    ASSERT_EQ(archive_write_set_format_zip(out), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(out, path.c_str()), ARCHIVE_OK);
    Entries all = entries;
    // The mimetype entry goes first. With withMimetype false the result is a plain ZIP, as used
    // later for an archive that holds an EPUB.
    if (withMimetype) all.insert(all.begin(), {"mimetype", "application/epub+zip"});
    for (const auto& [name, data] : all) {
        // Compression is set per entry before its header is written, so only "mimetype" is stored
        // and every other entry is deflated.
        if (name == "mimetype") {
            archive_write_zip_set_compression_store(out);
        } else {
            archive_write_zip_set_compression_deflate(out);
        }
        archive_entry* entry = archive_entry_new();
        archive_entry_copy_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
        ASSERT_EQ(archive_write_header(out, entry), ARCHIVE_OK) << name << archive_error_string(out);
        ASSERT_EQ(archive_write_data(out, data.data(), data.size()), static_cast<la_ssize_t>(data.size()));
        archive_entry_free(entry);
    }
    ASSERT_EQ(archive_write_close(out), ARCHIVE_OK);
    archive_write_free(out);
}

std::string Container(const std::string& packagePath)
{
    // A text/plain rootfile is listed before the package, so the reader must pick the entry with
    // the package media type. An empty packagePath yields full-path="".
    return "<?xml version=\"1.0\"?>\n<container version=\"1.0\" "
           "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
           "<rootfile full-path=\"fonts/readme.txt\" media-type=\"text/plain\"/>"
           "<rootfile full-path=\"" + packagePath + "\" media-type=\"application/oebps-package+xml\"/>"
           "</rootfiles></container>";
}

std::string Xhtml(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
           "<head><title>Page title</title><style>p { margin: 0 }</style></head><body>" + body + "</body></html>";
}

std::string Package(const std::string& version, const std::string& metadata, const std::string& manifest,
                    const std::string& spine)
{
    // Every package gets the same identifier and a spine toc="ncx" attribute, whether its version
    // is "2.0" or "3.0".
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"" +
           version + "\" unique-identifier=\"id\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:opf=\"http://www.idpf.org/2007/opf\"><dc:identifier id=\"id\">urn:x</dc:identifier>" + metadata +
           "</metadata><manifest>" + manifest + "</manifest><spine toc=\"ncx\">" + spine + "</spine></package>";
}

std::string Item(const std::string& id, const std::string& href, const std::string& extra = "")
{
    // Each item is declared as XHTML. extra is pasted inside the tag, so callers pass attributes
    // such as properties="nav" with a leading space; Itemref takes linear="no" the same way.
    return "<item id=\"" + id + "\" href=\"" + href + "\" media-type=\"application/xhtml+xml\"" + extra + "/>";
}

std::string Itemref(const std::string& id, const std::string& extra = "")
{
    return "<itemref idref=\"" + id + "\"" + extra + "/>";
}

class EpubReader : public BookListFixture {
protected:
    /// Writes the EPUB and reads it; the single book it added, or null.
    const BookRecord* Read(const Entries& entries, const std::string& name = "book.epub",
                           const ReadOptions& options = {})
    {
        // Files are named under m_root, so a later Read with the same name overwrites the earlier
        // EPUB.
        const fs::path path = m_root / name;
        WriteEpub(path, entries);
        const size_t before = m_list->Count();
        m_list->AddRead(ReadEpubFile(path, options));
        // Success means the count rose by exactly one. The pointer refers to the last element of
        // m_list->Books().
        return m_list->Count() == before + 1 ? &m_list->Books().back() : nullptr;
    }
};

TEST_F(EpubReader, Epub3TextInSpineOrderAndItsMetadata)
{
    // The spine runs nav, non-linear notes, c1, a picture, c2, c1 again, then c3. extra.xhtml is
    // in the manifest but not the spine.
    const std::string opf = Package(
        "3.0",
        "<dc:title>First: Part?</dc:title><dc:title>Second title</dc:title>"
        "<dc:creator id=\"a1\">Ann Author</dc:creator><dc:creator>\n  Bob   Writer\n</dc:creator>"
        "<dc:contributor>Ed Itor</dc:contributor><dc:date>2003-05-01</dc:date>"
        "<dc:subject>Fiction</dc:subject><dc:subject>Sea</dc:subject>"
        "<dc:language> en_gb </dc:language><dc:language>fr</dc:language>"
        "<meta property=\"dcterms:modified\">2020-01-01T00:00:00Z</meta>"
        "<meta property=\"belongs-to-collection\" id=\"c1\">The Sea Stories</meta>"
        "<meta refines=\"#c1\" property=\"collection-type\">series</meta>"
        "<meta refines=\"#c1\" property=\"group-position\">3</meta>"
        "<dc:publisher>Harbour House</dc:publisher>"
        "<dc:description>&lt;p&gt;Stories of the sea.&lt;/p&gt;&lt;p&gt;Told  &lt;em&gt;well&lt;/em&gt;."
        "&lt;/p&gt;</dc:description>",
        Item("nav", "nav.xhtml", " properties=\"nav\"") + Item("c2", "c2.xhtml") + Item("c1", "c1.xhtml") +
            Item("notes", "notes.xhtml") + Item("extra", "extra.xhtml") + Item("c3", "c3.xhtml") +
            "<item id=\"img\" href=\"cover.jpg\" media-type=\"image/jpeg\"/>",
        Itemref("nav") + Itemref("notes", " linear=\"no\"") + Itemref("c1") + Itemref("img") + Itemref("c2") +
            Itemref("c1") + Itemref("c3"));
    const BookRecord* book = Read({
        {"META-INF/container.xml", Container("package.opf")},
        {"package.opf", opf},
        {"nav.xhtml", Xhtml("<nav epub:type=\"toc\"><ol><li>Chapter One</li><li>Chapter Two</li></ol></nav>")},
        {"c2.xhtml", Xhtml("<h1>Chapter Two</h1><p>Second.</p>")},
        {"c1.xhtml", Xhtml("<section><h1>Chapter One</h1><p>First&nbsp;para.</p><p>Next<br/>line</p>"
                           "<script>var x = 1;</script><span epub:type=\"pagebreak\" hidden=\"\">7</span></section>")},
        {"notes.xhtml", Xhtml("<aside><p>A note.</p></aside>")},
        {"extra.xhtml", Xhtml("<p>Not in the spine.</p>")},
        {"c3.xhtml", Xhtml("<table><tr><td>a</td><td>b</td></tr></table>")},
        {"cover.jpg", "\xff\xd8\xff"},
    });
    ASSERT_NE(book, nullptr);
    // The nav page, the picture, the repeated c1 and extra.xhtml add nothing, and the non-linear
    // notes come last. Script and the hidden page number vanish. &nbsp; stays U+00A0, <br/> breaks
    // the line, and table cells are joined by a tab.
    EXPECT_EQ(book->text, u"Chapter One\nFirst\u00a0para.\nNext\nline\nChapter Two\nSecond.\na\tb\nA note.");
    // Only the first dc:title counts.
    EXPECT_EQ(book->title, u"First: Part?");
    // Both creators are joined by ", ", with the second's line breaks and runs of spaces
    // collapsed. The contributor is left out.
    EXPECT_EQ(book->author, u"Ann Author, Bob Writer");
    EXPECT_EQ(book->year, u"2003");
    EXPECT_EQ(book->genre, u"Fiction");
    // The belongs-to-collection meta fills both album and series, and its refining group-position
    // gives the number.
    EXPECT_EQ(book->album, u"The Sea Stories");
    EXPECT_EQ(book->series, u"The Sea Stories");
    EXPECT_EQ(book->seriesNumber, u"3");
    EXPECT_EQ(book->publisher, u"Harbour House");
    EXPECT_EQ(book->description, u"Stories of the sea.\nTold well.") << "its markup dropped, its paragraphs kept";
    EXPECT_EQ(book->language, "en-GB") << "the first dc:language, as BCP 47 writes it";
    EXPECT_TRUE(fs::is_regular_file(book->storePath));
}

TEST_F(EpubReader, Epub2PackageInASubfolderWithRelativeEncodedNames)
{
    // The hrefs are percent-encoded and use "./" and "..". One climbs out of OEBPS to
    // Other/c.xhtml, which still lies inside the ZIP.
    const std::string opf = Package(
        "2.0",
        "<dc:title>Old Book</dc:title><dc:creator opf:role=\"aut\" opf:file-as=\"Doe, Jane\">Jane Doe</dc:creator>"
        "<dc:date opf:event=\"modification\">2011-01-01</dc:date><dc:date opf:event=\"publication\">1899</dc:date>"
        "<meta name=\"calibre:series\" content=\"Tales\"/><meta name=\"calibre:series_index\" content=\"2.0\"/>",
        "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>" +
            Item("a", "Text/Chapter%20One.xhtml") + Item("b", "./Text/../Text/caf%C3%A9.xhtml") +
            Item("c", "../Other/c.xhtml") + "<item id=\"d\" href=\"Text/page.html\" media-type=\"text/html\"/>" +
            "<item id=\"e\" href=\"Text/talking.xml\" media-type=\"application/x-dtbook+xml\"/>",
        Itemref("a") + Itemref("b") + Itemref("c") + Itemref("d") + Itemref("e"));
    // Content first and out of reading order, the container file last, after the package.
    const BookRecord* book = Read({
        {"OEBPS/Text/caf\xc3\xa9.xhtml", Xhtml("<p>Two.</p>")},
        {"Other/c.xhtml", Xhtml("<p>Three.</p>")},
        {"OEBPS/Text/Chapter One.xhtml", Xhtml("<p>One.</p>")},
        {"OEBPS/Text/page.html", "<html><body><p>Four<p>Five</body></html>"},
        {"OEBPS/Text/talking.xml",
         "<?xml version=\"1.0\"?><dtbook xmlns=\"http://www.daisy.org/z3986/2005/dtbook/\"><head><meta "
         "name=\"dc:Title\" content=\"x\"/></head><book><bodymatter><level1><h1>Six</h1><p>Seven</p></level1>"
         "</bodymatter></book></dtbook>"},
        {"OEBPS/toc.ncx", "<ncx><navMap><navPoint><text>TOC</text></navPoint></navMap></ncx>"},
        {"OEBPS/content.opf", opf},
        {"META-INF/container.xml", Container("OEBPS/content.opf")},
    });
    ASSERT_NE(book, nullptr);
    // The text/html page with unclosed <p> tags and the DTBook document both give text. The NCX is
    // not in the spine and adds nothing.
    EXPECT_EQ(book->text, u"One.\nTwo.\nThree.\nFour\nFive\nSix\nSeven");
    EXPECT_EQ(book->title, u"Old Book");
    EXPECT_EQ(book->author, u"Jane Doe");
    // The date whose opf:event is publication wins over the modification date listed before it.
    EXPECT_EQ(book->year, u"1899");
    EXPECT_EQ(book->album, u"Tales");
    EXPECT_EQ(book->series, u"Tales");
    // A calibre series_index of "2.0" is reported as "2".
    EXPECT_EQ(book->seriesNumber, u"2");
    EXPECT_TRUE(book->description.empty());
    EXPECT_TRUE(book->genre.empty());
}

TEST_F(EpubReader, ItemsThatCannotBeReadAddNothingAndTheRestStill)
{
    // gone.xhtml has no entry in the ZIP, bad.xhtml is not well-formed, and secret.xhtml is named
    // in encryption.xml. Each is skipped while a and b still give text.
    const std::string opf = Package("3.0", "<dc:title>T</dc:title>",
                                    Item("a", "a.xhtml") + Item("gone", "gone.xhtml") + Item("bad", "bad.xhtml") +
                                        Item("secret", "secret.xhtml") + Item("b", "b.xhtml"),
                                    Itemref("a") + Itemref("gone") + Itemref("bad") + Itemref("secret") + Itemref("b"));
    const std::string encryption =
        "<encryption xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
        "xmlns:enc=\"http://www.w3.org/2001/04/xmlenc#\"><enc:EncryptedData><enc:EncryptionMethod "
        "Algorithm=\"http://www.w3.org/2001/04/xmlenc#aes128-cbc\"/><enc:CipherData><enc:CipherReference "
        "URI=\"secret.xhtml\"/></enc:CipherData></enc:EncryptedData></encryption>";
    const BookRecord* book = Read({
        {"META-INF/container.xml", Container("content.opf")},
        {"META-INF/encryption.xml", encryption},
        {"content.opf", opf},
        {"a.xhtml", Xhtml("<p>Alpha.</p>")},
        {"bad.xhtml", Xhtml("<p>Unclosed")},
        {"secret.xhtml", "\x8a\x11\x03 ciphertext"},
        {"b.xhtml", Xhtml("<p>Beta.</p>")},
    });
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->text, u"Alpha.\nBeta.");

    // Every item encrypted: no book.
    std::string all = encryption;
    // "secret.xhtml" is 12 characters, so the reference now names a.xhtml. The inserted second
    // entry names b.xhtml, so every spine item is listed.
    all.replace(all.find("secret.xhtml"), 12, "a.xhtml");
    all.insert(all.find("</encryption>"), "<EncryptedData><CipherData><CipherReference URI=\"b.xhtml\"/>"
                                          "</CipherData></EncryptedData>");
    const std::string opf2 = Package("3.0", "<dc:title>T</dc:title>", Item("a", "a.xhtml") + Item("b", "b.xhtml"),
                                     Itemref("a") + Itemref("b"));
    // With nothing readable, the EPUB adds no book at all.
    EXPECT_EQ(Read({{"META-INF/container.xml", Container("content.opf")},
                    {"META-INF/encryption.xml", all},
                    {"content.opf", opf2},
                    {"a.xhtml", "ciphertext"},
                    {"b.xhtml", "ciphertext"}},
                   "locked.epub"),
              nullptr);
}

TEST_F(EpubReader, BrokenContainersAddNothingAndPrintNothing)
{
    const std::string opf =
        Package("3.0", "<dc:title>T</dc:title>", Item("a", "a.xhtml"), Itemref("a"));
    const Entries good = {{"META-INF/container.xml", Container("content.opf")},
                          {"content.opf", opf},
                          {"a.xhtml", Xhtml("<p>Text.</p>")}};
    ASSERT_NE(Read(good, "good.epub"), nullptr); // the cases below differ from it in one point each

    // Entity a is 10 characters, and each later letter up to j repeats the previous one 10 times,
    // so &j; would expand to 10^10 characters. The reader must give no book instead.
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE html [<!ENTITY a \"aaaaaaaaaa\">";
    for (int level = 1; level <= 9; ++level) {
        bomb += "<!ENTITY " + std::string(1, static_cast<char>('a' + level)) + " \"";
        for (int i = 0; i < 10; ++i) bomb += "&" + std::string(1, static_cast<char>('a' + level - 1)) + ";";
        bomb += "\">";
    }
    bomb += "]><html><body><p>&j;</p></body></html>";
    // The item pulls in a file outside the archive through an external entity, and it too must
    // yield no book.
    const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE html [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                 "<html><body><p>&x;</p></body></html>";
    const std::vector<std::pair<const char*, Entries>> cases = {
        {"no container file", {good[1], good[2]}},
        {"container file not XML", {{"META-INF/container.xml", "<container><rootfiles>"}, good[1], good[2]}},
        {"container names no package", {{"META-INF/container.xml", Container("")}, good[1], good[2]}},
        {"package document missing", {{"META-INF/container.xml", Container("other.opf")}, good[1], good[2]}},
        {"package document not XML", {good[0], {"content.opf", opf.substr(0, opf.size() / 2)}, good[2]}},
        {"package leaves the container", {{"META-INF/container.xml", Container("../content.opf")}, good[1], good[2]}},
        {"entity bomb in the only item", {good[0], good[1], {"a.xhtml", bomb}}},
        {"external entity in the only item", {good[0], good[1], {"a.xhtml", external}}},
    };
    for (const auto& [name, entries] : cases) {
        SCOPED_TRACE(name);
        // Both streams are captured around each read, so a failed EPUB must stay silent as well as
        // add nothing.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const BookRecord* book = Read(entries, std::string(name) + ".epub");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // A book here is a failure, and its text is printed to show what was read.
        if (book != nullptr) ADD_FAILURE() << ToUtf8(book->text);
    }
    // An empty file, bytes that only begin like a ZIP, and plain text add nothing. So does a path
    // that does not exist, so the count stays at the single good book added earlier.
    for (const auto& [name, bytes] : std::vector<std::pair<const char*, std::string>>{
             {"empty.epub", ""}, {"junk.epub", "PK\x03\x04 not really"}, {"text.epub", "Just text."}}) {
        m_list->AddRead(ReadEpubFile(Write(name, bytes)));
    }
    m_list->AddRead(ReadEpubFile(m_root / "missing.epub"));
    EXPECT_EQ(m_list->Count(), 1u);
}

TEST_F(EpubReader, AnItemBeyondTheUnpackBoundAddsNoBook)
{
    // A few kilobytes that inflate to more than 100 times the container's size.
    const std::string huge = Xhtml("<p>" + std::string(4u << 20, 'a') + "</p>");
    // A single oversized item drops the whole book, though a.xhtml is small and readable. In the
    // earlier test, unreadable items were merely skipped.
    const std::string opf = Package("3.0", "<dc:title>T</dc:title>", Item("a", "a.xhtml") + Item("b", "b.xhtml"),
                                    Itemref("a") + Itemref("b"));
    EXPECT_EQ(Read({{"META-INF/container.xml", Container("content.opf")},
                    {"content.opf", opf},
                    {"a.xhtml", Xhtml("<p>Small.</p>")},
                    {"b.xhtml", huge}}),
              nullptr);
}

TEST_F(EpubReader, AnEpubThatGivesNoBookSaysWhy)
{
    const std::string opf = Package("3.0", "<dc:title>T</dc:title>", Item("a", "a.xhtml"), Itemref("a"));
    // The encryption file names the only spine item, so the locked case has nothing left to read.
    const std::string encrypted =
        "<encryption xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
        "xmlns:enc=\"http://www.w3.org/2001/04/xmlenc#\"><enc:EncryptedData><enc:CipherData><enc:CipherReference "
        "URI=\"a.xhtml\"/></enc:CipherData></enc:EncryptedData></encryption>";
    const struct {
        const char* name;
        Entries entries;
        const char* reason;
    } cases[] = {
        {"locked",
         {{"META-INF/container.xml", Container("content.opf")},
          {"META-INF/encryption.xml", encrypted},
          {"content.opf", opf},
          {"a.xhtml", "ciphertext"}},
         "encrypted EPUB"},
        {"no-package", {{"META-INF/container.xml", Container("")}, {"content.opf", opf}}, "not an EPUB"},
        {"package-missing",
         {{"META-INF/container.xml", Container("other.opf")}, {"content.opf", opf}},
         "damaged EPUB (its package document 'other.opf'"},
        {"huge",
         {{"META-INF/container.xml", Container("content.opf")},
          {"content.opf", opf},
          {"a.xhtml", Xhtml("<p>" + std::string(4u << 20, 'a') + "</p>")}},
         "unpacks to more than the bound"},
    };
    // BookSources passes each dispatched file's outcome to the observer, and the observer records
    // its reason.
    std::string reason;
    BookSources sources(*m_list);
    sources.SetReadObserver([&](const fs::path&, const BookSources::FileRead& read) { reason = read.reason; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = m_root / (std::string(c.name) + ".epub");
        WriteEpub(path, c.entries);
        // The reset value makes a read that reports nothing fail the prefix check.
        reason = "(not told)";
        sources.DispatchFile(path);
        // rfind(prefix, 0) == 0 holds only when the reason starts with the expected text, so
        // messages may go on with details.
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    }
    // A file with no ZIP structure gets a reason of its own, and none of the files adds a book.
    sources.DispatchFile(Write("junk.epub", "Just text."));
    EXPECT_EQ(reason.rfind("not a readable EPUB (", 0), 0u) << reason;
    EXPECT_EQ(m_list->Count(), 0u);
}

TEST_F(EpubReader, DispatchedInAnyCaseAndFromInsideAZip)
{
    const std::string opf = Package("3.0", "<dc:title>Zipped</dc:title>", Item("a", "a.xhtml"), Itemref("a"));
    // The upper-case ".EPUB" extension must still route the file to the EPUB reader.
    const fs::path epub = m_root / "inner.EPUB";
    WriteEpub(epub, {{"META-INF/container.xml", Container("content.opf")},
                     {"content.opf", opf},
                     {"a.xhtml", Xhtml("<p>Inside.</p>")}});
    BookSources(*m_list).AddPath(epub);
    ASSERT_EQ(m_list->Count(), 1u);
    EXPECT_EQ(m_list->Books()[0].title, u"Zipped");
    m_list->RemoveBook(m_list->Books()[0].key);

    // The same EPUB inside a ZIP archive, in a folder; the EPUB itself is not a ZIP to unpack.
    WriteEpub(m_root / "books.zip", {{"shelf/inner.epub", ReadBytes(epub)}}, false);
    fs::remove(epub);
    BookSources(*m_list).AddPath(m_root / "books.zip");
    ASSERT_EQ(m_list->Count(), 1u);
    EXPECT_EQ(m_list->Books()[0].text, u"Inside.");
}

} // namespace

namespace {

TEST_F(EpubReader, ChaptersFromTheTableOfContents)
{
    // Both pages sit in text/ under OPS, so nav links and NCX sources reach them through different
    // relative paths.
    const std::string pages = Item("c1", "text/c1.xhtml") + Item("c2", "text/c2.xhtml");
    const Entries content = {
        {"OPS/text/c1.xhtml", Xhtml("<h1>Part One</h1><p>Intro.</p><h2 id=\"s1\">Chapter 1</h2><p>One.</p>"
                                    "<div id=\"s2\">\n <p>Chapter 2</p></div><p>Two.</p>")},
        {"OPS/text/c2.xhtml", Xhtml("\n<p>Part Two</p><p>Three.</p>")},
    };
    // Each at its first visible character in
    // "Part One\nIntro.\nChapter 1\nOne.\n Chapter 2\nTwo.\nPart Two\nThree."
    const std::vector<std::string> expected = {"0 1 Part One", "16 2 Chapter 1", "32 2 Chapter 2", "47 1 Part Two"};
    // "Part One\n" and "Intro.\n" take 16 characters, so Chapter 1 starts at 16. The space before
    // "Chapter 2" puts it at 32, not 31, and 32 plus "Chapter 2\nTwo.\n" gives 47 for Part Two.
    // The second number follows each entry's nesting depth. In the nav case the landmarks link and
    // the "Contents" heading give nothing, "Part <b>One</b>" loses its markup, and the link to
    // missing.xhtml gives no chapter.
    const struct {
        const char* name;
        std::string opf;
        std::pair<std::string, std::string> toc;
    } cases[] = {
        {"EPUB 3 navigation document: the toc nav, not the landmarks",
         Package("3.0", "<dc:title>B</dc:title>", Item("nav", "nav/nav.xhtml", " properties=\"nav\"") + pages,
                 Itemref("c1") + Itemref("c2")),
         {"OPS/nav/nav.xhtml",
          Xhtml("<nav epub:type=\"landmarks\"><ol><li><a href=\"../text/c2.xhtml\">Wrong</a></li></ol></nav>"
                "<nav epub:type=\"toc\"><h1>Contents</h1><ol><li><a href=\"../text/c1.xhtml\">Part <b>One</b></a><ol>"
                "<li><a href=\"../text/c1.xhtml#s1\">Chapter 1</a></li><li><a href=\"../text/c1.xhtml#s2\">Chapter 2</a>"
                "</li><li><a href=\"../text/missing.xhtml\">Gone</a></li></ol></li>"
                "<li><a href=\"../text/c2.xhtml\">Part Two</a></li></ol></nav>")}},
        {"EPUB 2 NCX named by the spine",
         Package("2.0", "<dc:title>B</dc:title>",
                 "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>" + pages,
                 Itemref("c1") + Itemref("c2")),
         {"OPS/toc.ncx",
          "<?xml version=\"1.0\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>"
          "<navPoint id=\"p1\"><navLabel><text>Part One</text></navLabel><content src=\"text/c1.xhtml\"/>"
          "<navPoint id=\"p2\"><navLabel><text>Chapter 1</text></navLabel><content src=\"text/c1.xhtml#s1\"/></navPoint>"
          "<navPoint id=\"p3\"><navLabel><text>Chapter 2</text></navLabel><content src=\"text/c1.xhtml#s2\"/></navPoint>"
          "</navPoint><navPoint id=\"p4\"><navLabel><text>Part Two</text></navLabel>"
          "<content src=\"text/c2.xhtml\"/></navPoint></navMap></ncx>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table of contents stored before the package as well as after it.
        for (const bool tocFirst : {false, true}) {
            Entries entries = {{"META-INF/container.xml", Container("OPS/package.opf")}, {"OPS/package.opf", c.opf}};
            // With tocFirst, the table of contents sits between the container and the package, so
            // it is met before the package that names it. Otherwise it follows the package.
            entries.insert(tocFirst ? entries.begin() + 1 : entries.end(), c.toc);
            entries.insert(entries.end(), content.begin(), content.end());
            const BookRecord* book = Read(entries, tocFirst ? "first.epub" : "last.epub");
            ASSERT_NE(book, nullptr);
            EXPECT_EQ(Described(book->chapters), expected) << ToUtf8(book->text);
            // Removing the book makes each round start from the same list.
            m_list->RemoveBook(book->key);
        }
    }
}

// Page numbers and note marks are for the eye; the notes are read where the setting says.
TEST_F(EpubReader, PageBreaksAndNoteMarksAreNotReadAndNotesGoWhereTheSettingSays)
{
    // c1 opens with a page number and holds a footnote and a page break inside a sentence. c2
    // refers to an endnote kept in notes.xhtml, last in the spine.
    const Entries entries = {
        {"META-INF/container.xml", Container("package.opf")},
        {"package.opf", Package("3.0", "<dc:title>B</dc:title>",
                                Item("nav", "nav.xhtml", " properties=\"nav\"") + Item("c1", "c1.xhtml") +
                                    Item("c2", "c2.xhtml") + Item("n", "notes.xhtml"),
                                Itemref("c1") + Itemref("c2") + Itemref("n"))},
        {"nav.xhtml", Xhtml("<nav epub:type=\"toc\"><ol><li><a href=\"c1.xhtml#s1\">Chapter One</a><ol>"
                            "<li><a href=\"c1.xhtml#s2\">Part</a></li></ol></li><li><a href=\"c2.xhtml\">Chapter Two"
                            "</a></li><li><a href=\"notes.xhtml\">Notes</a></li></ol></nav>")},
        {"c1.xhtml", Xhtml("<section id=\"s1\"><div><span epub:type=\"pagebreak\" id=\"p1\" title=\"1\">1</span>"
                           "</div><h1>Chapter One</h1><p>The keeper<a epub:type=\"noteref\" href=\"#fn1\">1</a> lit "
                           "the lamp.</p><aside epub:type=\"footnote\" id=\"fn1\"><p>A lighthouse keeper.</p></aside>"
                           "<section id=\"s2\"><h2>Part</h2><p>More<span role=\"doc-pagebreak\">2</span> text.</p>"
                           "</section></section>")},
        {"c2.xhtml", Xhtml("<h1>Chapter Two</h1><p>Storm<a role=\"doc-noteref\" href=\"notes.xhtml#en1\"><sup>2"
                           "</sup></a> all night.</p>")},
        {"notes.xhtml", Xhtml("<section epub:type=\"endnotes\"><h1>Notes</h1><ol><li id=\"en1\" "
                              "epub:type=\"endnote\"><p>A northern storm.</p></li></ol></section>")},
    };
    // With WhereBookPuts, the footnote follows its paragraph and the endnote stays after the
    // "Notes" heading. AfterChapter moves the endnote to the end of the chapter that refers to it,
    // ahead of that heading. None drops both notes but keeps the heading.
    const struct {
        NotesPlacement notes;
        std::vector<const char*> order; // of the notes among the chapters' texts
    } cases[] = {
        {NotesPlacement::WhereBookPuts, {"lit the lamp.", "A lighthouse keeper.", "More text.", "all night.", "Notes",
                                         "A northern storm."}},
        {NotesPlacement::AfterChapter, {"lit the lamp.", "A lighthouse keeper.", "More text.", "all night.",
                                        "A northern storm.", "Notes"}},
        {NotesPlacement::None, {"lit the lamp.", "More text.", "all night.", "Notes"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.notes));
        ReadOptions options;
        options.notes = c.notes;
        const BookRecord* book = Read(entries, "notes.epub", options);
        ASSERT_NE(book, nullptr);
        const std::string text = ToUtf8(book->text);
        // No digit may appear anywhere, since page numbers and note marks are all dropped.
        EXPECT_EQ(text.find_first_of("0123456789"), std::string::npos) << text;
        // With the mark gone, the sentence closes up around a single space.
        EXPECT_NE(text.find("The keeper lit the lamp."), std::string::npos) << text;
        size_t at = 0;
        for (const char* piece : c.order) {
            const size_t found = text.find(piece, at);
            EXPECT_NE(found, std::string::npos) << piece << " in " << text;
            // The search point advances only on a hit, so one missing piece does not make every
            // later one fail.
            at = found == std::string::npos ? at : found;
        }
        EXPECT_EQ(text.find("lighthouse keeper") != std::string::npos, c.notes != NotesPlacement::None);
        // Each setting gives four chapters from the table of contents, each title found verbatim
        // at its position.
        ASSERT_EQ(book->chapters.size(), 4u) << text;
        for (const Chapter& chapter : book->chapters) {
            EXPECT_EQ(book->text.substr(chapter.position, chapter.title.size()), chapter.title) << text;
        }
        m_list->RemoveBook(book->key);
    }
}

// A table of contents whose entries all point into one content document, at nested sections that
// open with a page number: each entry is a chapter at its heading.
TEST_F(EpubReader, EveryEntryPointingInsideOneDocumentIsAChapter)
{
    std::string sections, links;
    // Each of the four sections opens with a page-break span before its heading.
    for (const char* id : {"a", "b", "c", "d"}) {
        sections += std::string("<section id=\"") + id + "\"><div><span epub:type=\"pagebreak\" title=\"9\">9</span>"
                    "</div><h3>Part " + id + "</h3><p>Text of " + id + ".</p></section>";
        links += std::string("<li><a href=\"s.xhtml#") + id + "\">Part " + id + "</a></li>";
    }
    const BookRecord* book = Read({
        {"META-INF/container.xml", Container("package.opf")},
        {"package.opf", Package("3.0", "<dc:title>B</dc:title>",
                                Item("nav", "nav.xhtml", " properties=\"nav\"") + Item("s", "s.xhtml"), Itemref("s"))},
        {"nav.xhtml", Xhtml("<nav epub:type=\"toc\"><ol><li><a href=\"s.xhtml#top\">Section</a><ol>" + links +
                            "</ol></li></ol></nav>")},
        {"s.xhtml", Xhtml("<section id=\"top\"><h2>Section</h2>" + sections + "</section>")},
    });
    ASSERT_NE(book, nullptr);
    // The outer "Section" entry and the four parts give 5. Since page numbers are not read, each
    // position lands on the heading text itself.
    ASSERT_EQ(book->chapters.size(), 5u) << ToUtf8(book->text);
    for (const Chapter& chapter : book->chapters) {
        EXPECT_EQ(book->text.substr(chapter.position, chapter.title.size()), chapter.title) << ToUtf8(book->text);
    }
}

TEST_F(EpubReader, WithoutATableOfContentsDocumentsThatOpenWithAHeading)
{
    // No navigation item is declared, so chapters come from the content documents alone.
    const BookRecord* book = Read({
        {"META-INF/container.xml", Container("package.opf")},
        {"package.opf", Package("3.0", "<dc:title>B</dc:title>", Item("a", "a.xhtml") + Item("b", "b.xhtml") +
                                                                     Item("c", "c.xhtml") + Item("d", "d.xhtml"),
                                Itemref("a") + Itemref("b") + Itemref("c") + Itemref("d"))},
        {"a.xhtml", Xhtml("<p>Title page.</p><h1>Not first</h1>")},
        {"b.xhtml", Xhtml("<section>\n<h2>First <em>Chapter</em></h2><p>Text.</p></section>")},
        {"c.xhtml", Xhtml("<h3>Second</h3><p>Text.</p>")},
        // Empty headings of several levels before the first one that says something.
        {"d.xhtml", Xhtml("<h1></h1><h2> </h2>\n<h1/><h1>Third <b>Part</b></h1><h2>Not a chapter</h2><p>Text.</p>")},
    });
    ASSERT_NE(book, nullptr);
    // "Title page.\n" and "Not first\n" take 22 characters, so b's heading starts at 22. a.xhtml
    // opens with a paragraph and gives no chapter. Each chapter has level 1 whatever its heading
    // level, and in d the empty headings are passed over.
    const std::vector<std::string> expected = {"22 1 First Chapter", "42 1 Second", "56 1 Third Part"};
    EXPECT_EQ(Described(book->chapters), expected) << ToUtf8(book->text);
}

} // namespace

namespace {

TEST_F(EpubReader, EachSvgTextElementOfAFixedLayoutPageIsALine)
{
    const BookRecord* book = Read({
        {"META-INF/container.xml", Container("package.opf")},
        {"package.opf", Package("3.0", "<dc:title>B</dc:title>", Item("p", "p.xhtml"), Itemref("p"))},
        {"p.xhtml", Xhtml("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
                          "<text x=\"1\" y=\"1\">auteurs</text><text x=\"1\" y=\"2\"><tspan>Sirop</tspan> "
                          "<tspan>de Li\xc3\xa8ge</tspan></text><text>x<tspan>y</tspan></text>"
                          "<text><tspan x=\"1\" y=\"3\">Jean-Bernard Pouy</tspan><tspan x=\"1\" y=\"4\">Joe G. "
                          "Pinelli</tspan></text></svg>")},
    });
    ASSERT_NE(book, nullptr);
    // Each text element is one line. Tspans inside one are joined with the white space between
    // them, "x" and its tspan run together, and tspans with their own x and y go on separate
    // lines.
    EXPECT_EQ(book->text, u"auteurs\nSirop de Li\u00e8ge\nxy\nJean-Bernard Pouy\nJoe G. Pinelli");
}

} // namespace

namespace {

TEST_F(EpubReader, TheCoverImageItemOrTheCoverMetaNamesTheCover)
{
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + "data\xFF\xD9";
    const std::string pictures = "<item id=\"i1\" href=\"img/a.jpg\" media-type=\"image/jpeg\"/>"
                                 "<item id=\"i2\" href=\"img/b.jpg\" media-type=\"image/jpeg\"/>";
    const struct {
        const char* name;
        std::string opf;
        std::string cover; // empty: none
    } cases[] = {
        {"EPUB 3 cover-image wins over the meta",
         Package("3.0", "<dc:title>B</dc:title><meta name=\"cover\" content=\"i1\"/>",
                 Item("p", "p.xhtml") + pictures + "<item id=\"i3\" href=\"img/c.jpg\" media-type=\"image/jpeg\" "
                                                   "properties=\"cover-image\"/>",
                 Itemref("p")),
         "c"},
        {"EPUB 2 cover meta", Package("2.0", "<dc:title>B</dc:title><meta name=\"cover\" content=\"i2\"/>",
                                      Item("p", "p.xhtml") + pictures, Itemref("p")), "b"},
        {"none named", Package("2.0", "<dc:title>B</dc:title>", Item("p", "p.xhtml") + pictures, Itemref("p")), ""},
    };
    // In "none named" there is neither a cover-image property nor a cover meta, so no picture is
    // chosen though two are in the manifest.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pictures after the text, as they often are stored.
        const BookRecord* book = Read({{"META-INF/container.xml", Container("OPS/package.opf")},
                                       {"OPS/package.opf", c.opf},
                                       {"OPS/p.xhtml", Xhtml("<p>Text.</p>")},
                                       {"OPS/img/a.jpg", jpeg + "a"},
                                       {"OPS/img/b.jpg", jpeg},
                                       {"OPS/img/c.jpg", jpeg + std::string(3, '\0')}});
        ASSERT_NE(book, nullptr);
        if (c.cover.empty()) {
            EXPECT_TRUE(book->coverPath.empty());
        } else {
            ASSERT_FALSE(book->coverPath.empty());
            // b.jpg is exactly jpeg, and c.jpg adds three zero bytes after its end. The stored
            // cover keeps the chosen file's bytes, padding included, while a.jpg, one byte longer,
            // is never the expected pick.
            EXPECT_EQ(ReadBytes(book->coverPath).size(), jpeg.size() + (c.cover == "c" ? 3 : 0));
        }
        m_list->RemoveBook(book->key);
    }
}

} // namespace
