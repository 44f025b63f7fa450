/*
 * Tests how BookSources routes paths to readers: DispatchFile chooses a reader by extension,
 * AddPath and WalkFolder go down folders, and NaturalLess sets the order in which a folder's
 * entries are added. Every book here is a store file made by WriteStoreFile, whose key is the hash
 * of its text and whose title is that text, so ContainsKey or the list of titles shows which files
 * were read. The fixture builds a BookList on a temporary folder and a BookSources over that list.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BookList.h"
#include "BookSources.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

// A store file whose book is named after its text, so a listed book tells which file it came from.
void WriteStoreFile(const fs::path& path, const std::u16string& text)
{
    BookRecord record;
    // The key must be TextHash of the text, because the tests look books up with
    // ContainsKey(TextHash(...)).
    record.key = TextHash(text);
    record.title = text;
    record.text = text;
    WriteBytes(path, StoreFileBytes(record));
}

// Titles in the list's own order, so a test can check the order in which books were added.
std::vector<std::u16string> Titles(const BookList& books)
{
    std::vector<std::u16string> titles;
    for (const auto& book : books.Books()) titles.push_back(book.title);
    return titles;
}

// Members are built in declaration order: the folder first, since the list's store and tools paths
// and m_in lie under it, then the list, then the sources built over that list.
class SourceDispatch : public testing::Test {
protected:
    TestFolder m_folder;
    BookList m_books{m_folder / "store", m_folder / "tools"};
    BookSources m_sources{m_books};
    fs::path m_in = m_folder / "in";
};

TEST_F(SourceDispatch, PicksTheReaderByLowerCasedLastExtension)
{
    const struct {
        const char* name;
        bool listed;
    } cases[] = {
        {"plain.trf", true},      {"UPPER.TRF", true},      {"Mixed.Trf", true},    {"two.txt.trf", true},
        {".trf", true},           {"trf", false},           {"backup.trf.bak", false}, {"letter.doc", false},
        {"no-extension", false},  {"trailing.trf.", false}, {"dots..trf", true},
    };
    // Only a last extension of exactly trf, in any letter case, is read. A name of just ".trf"
    // counts, while a name with no dot, a trailing dot or another last extension does not. Each
    // name is also the book's text, so its hash tells whether that file was listed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string text = FromUtf8(c.name);
        WriteStoreFile(m_in / c.name, text);
        m_sources.DispatchFile(m_in / c.name);
        EXPECT_EQ(m_books.ContainsKey(TextHash(text)), c.listed);
    }
}

TEST_F(SourceDispatch, AddPathWalksFoldersDispatchesFilesAndIgnoresMissingPaths)
{
    WriteStoreFile(m_in / "a.trf", u"a");
    WriteStoreFile(m_in / "sub/b.trf", u"b");
    WriteStoreFile(m_in / "sub/deeper/c.TRF", u"c");
    WriteBytes(m_in / "sub/letter.doc", "ignored");
    WriteStoreFile(m_in / "z.trf", u"z");
    WriteStoreFile(m_folder / "single.trf", u"single");

    // A path that doesn't exist adds nothing and must not throw; a single file and a folder can
    // both be given to AddPath.
    m_sources.AddPath(m_folder / "does-not-exist");
    EXPECT_EQ(m_books.Count(), 0u);
    m_sources.AddPath(m_folder / "single.trf");
    m_sources.AddPath(m_in);

    // Depth first, each folder in name order: the subfolder's books come where "sub" stands.
    EXPECT_EQ(Titles(m_books), (std::vector<std::u16string>{u"single", u"a", u"b", u"c", u"z"}));
}

// Each pair is checked both ways, so the order must be strict. Digit runs compare by value even
// past the 64-bit range (twenty nines against a 21-digit number), case is folded for Cyrillic and
// accented Latin too, digits come before letters, and a fixed order still breaks ties of case or
// leading zeros ("A" before "a", "01" before "1").
TEST(NaturalOrder, DigitRunsCountByValueAndLetterCaseIsIgnored)
{
    const struct {
        const char16_t* a;
        const char16_t* b;
    } ordered[] = {
        {u"Chapter 2", u"Chapter 10"},  {u"chapter 2", u"Chapter 10"}, {u"Chapter 9.txt", u"chapter 10.txt"},
        {u"a", u"B"},                   {u"B", u"c"},                  {u"harbour", u"Letters"},
        {u"Lighthouse", u"long"},       {u"x2y3", u"x2y10"},           {u"x02", u"x3"},
        {u"v1", u"v1.5"},               {u"", u"a"},                   {u"9", u"a"},
        {u"99999999999999999999", u"100000000000000000000"},            {u"ёлка 2", u"Ёлка 10"},
        {u"Жук 2", u"жук 11"},          {u"éclair 2", u"Éclair 10"},             {u"A", u"a"}, // a tie of case: one order
        {u"01", u"1"},
    };
    for (const auto& c : ordered) {
        SCOPED_TRACE(ToUtf8(c.a) + " < " + ToUtf8(c.b));
        EXPECT_TRUE(NaturalLess(c.a, c.b));
        EXPECT_FALSE(NaturalLess(c.b, c.a));
    }
    EXPECT_FALSE(NaturalLess(u"same", u"same"));
}

TEST_F(SourceDispatch, AFolderIsAddedInNaturalOrder)
{
    const std::vector<std::u16string> expected = {u"Chapter 1", u"chapter 2", u"Chapter 10", u"great",
                                                  u"harbour",   u"Letters",   u"Lighthouse", u"long"};
    // Files are written in reverse of the expected order, so a listing that followed creation
    // order or plain byte order would fail; byte order would put "Letters" before "chapter 2".
    for (auto name = expected.rbegin(); name != expected.rend(); ++name) {
        WriteStoreFile(m_in / (ToUtf8(*name) + ".trf"), *name);
    }
    m_sources.AddPath(m_in);
    EXPECT_EQ(Titles(m_books), expected);
}

// A link to /proc/self in a books folder once walked the whole file system.
TEST_F(SourceDispatch, WalkEntersNoLinkToAFolderButFollowsTheOneItIsGiven)
{
    WriteStoreFile(m_in / "a.trf", u"a");
    WriteStoreFile(m_folder / "elsewhere/b.trf", u"b");
    WriteStoreFile(m_folder / "elsewhere/c.trf", u"c");
    fs::create_directory_symlink(m_folder / "elsewhere", m_in / "link");
    fs::create_directory_symlink(".", m_in / "self");
    fs::create_directory_symlink("/proc/self", m_in / "proc");
    fs::create_directories(m_in / "x");
    fs::create_directory_symlink(m_in, m_in / "x/back-to-top");
    fs::create_symlink(m_folder / "elsewhere/b.trf", m_in / "file-link.trf");
    fs::create_symlink(m_in / "nowhere", m_in / "dangling.trf");
    fs::create_directory_symlink(m_folder / "elsewhere", m_folder / "named-link");

    // Of all the links only file-link.trf leads to a book, so the list must hold a and b. c,
    // reachable only through the folder link "link", shows that the link was not entered, and the
    // links back to the walked folder would have listed a again.
    m_sources.WalkFolder(m_in);
    std::vector<std::u16string> titles = Titles(m_books);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"a", u"b"})) << "a link to a file is read";

    // A folder link given to AddPath itself is followed, so c is now listed.
    m_sources.AddPath(m_folder / "named-link");
    EXPECT_TRUE(m_books.ContainsKey(TextHash(u"c")));
}

TEST_F(SourceDispatch, PipeWithAStoreExtensionDoesNotBlockTheWalk)
{
    WriteStoreFile(m_in / "a.trf", u"a");
    // Opening a FIFO for reading blocks until a writer appears; the walk must pass over this one
    // and still list a.
    ASSERT_EQ(::mkfifo((m_in / "pipe.trf").c_str(), 0600), 0);
    m_sources.WalkFolder(m_in);
    EXPECT_EQ(Titles(m_books), std::vector<std::u16string>{u"a"});
}

} // namespace
