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
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

// A store file whose book is named after its text, so a listed book tells which file it came from.
void WriteStoreFile(const fs::path& path, const std::u16string& text)
{
    BookRecord record;
    record.key = TextHash(text);
    record.title = text;
    record.text = text;
    WriteBytes(path, StoreFileBytes(record));
}

std::vector<std::u16string> Titles(const BookList& books)
{
    std::vector<std::u16string> titles;
    for (const auto& book : books.Books()) titles.push_back(book.title);
    return titles;
}

class SourceDispatch : public testing::Test {
protected:
    TestFolder m_folder;
    BookList m_books{m_folder / "store", m_folder / "tools"};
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string text = FromUtf8(c.name);
        WriteStoreFile(m_in / c.name, text);
        m_books.DispatchFile(m_in / c.name);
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

    m_books.AddPath(m_folder / "does-not-exist");
    EXPECT_EQ(m_books.Count(), 0u);
    m_books.AddPath(m_folder / "single.trf");
    m_books.AddPath(m_in);

    std::vector<std::u16string> titles = Titles(m_books);
    ASSERT_EQ(titles.size(), 5u);
    EXPECT_EQ(titles[0], u"single");
    // Depth first: the subfolder's books come together, wherever the listing put the subfolder.
    const auto b = std::find(titles.begin(), titles.end(), u"b");
    const auto c = std::find(titles.begin(), titles.end(), u"c");
    ASSERT_TRUE(b != titles.end() && c != titles.end());
    EXPECT_EQ(std::abs(b - c), 1);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"a", u"b", u"c", u"single", u"z"}));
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

    m_books.WalkFolder(m_in);
    std::vector<std::u16string> titles = Titles(m_books);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"a", u"b"})) << "a link to a file is read";

    m_books.AddPath(m_folder / "named-link");
    EXPECT_TRUE(m_books.ContainsKey(TextHash(u"c")));
}

TEST_F(SourceDispatch, PipeWithAStoreExtensionDoesNotBlockTheWalk)
{
    WriteStoreFile(m_in / "a.trf", u"a");
    ASSERT_EQ(::mkfifo((m_in / "pipe.trf").c_str(), 0600), 0);
    m_books.WalkFolder(m_in);
    EXPECT_EQ(Titles(m_books), std::vector<std::u16string>{u"a"});
}

// Running as root, no permission bits keep a folder from being listed; running out of file
// descriptors does, for anyone. Holds every descriptor but `spare` until it goes.
class DescriptorShortage {
public:
    explicit DescriptorShortage(int spare)
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit low = m_saved;
        low.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, 256);
        setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) m_held.push_back(fd);
        for (int i = 0; i < spare && !m_held.empty(); ++i) {
            ::close(m_held.back());
            m_held.pop_back();
        }
    }
    ~DescriptorShortage()
    {
        for (int fd : m_held) ::close(fd);
        setrlimit(RLIMIT_NOFILE, &m_saved);
    }

private:
    rlimit m_saved{};
    std::vector<int> m_held;
};

// With two spare descriptors the top folder and one subfolder can be open at once, and a store
// file read beside them; the folder below the subfolder cannot be listed.
class UnlistableFolder : public SourceDispatch {
protected:
    void SetUp() override
    {
        fs::create_directories(m_in / "sub/deeper");
        WriteStoreFile(m_in / "sub/deeper/c.trf", u"c");
        for (const char* name : {"a", "b", "d", "e"}) WriteStoreFile(m_in / (std::string(name) + ".trf"), FromUtf8(name));
        // The books the walk reaches before the failure: those listed ahead of "sub".
        for (const auto& entry : fs::directory_iterator(m_in)) {
            if (entry.path().filename() == "sub") break;
            m_before.push_back(FromUtf8(entry.path().stem().string()));
        }
    }
    std::vector<std::u16string> m_before;
};

TEST_F(UnlistableFolder, WalkRaisesTheListingErrorAndKeepsEarlierBooks)
{
    m_books.AddPastedText(u"pasted", u"pasted");
    bool thrown = false;
    {
        DescriptorShortage shortage(2);
        try {
            m_books.AddPath(m_in);
        } catch (const fs::filesystem_error& e) {
            thrown = true;
            EXPECT_EQ(e.path1(), m_in / "sub/deeper");
            EXPECT_EQ(e.code().value(), EMFILE);
        }
    }
    EXPECT_TRUE(thrown);
    std::vector<std::u16string> expected{u"pasted"};
    expected.insert(expected.end(), m_before.begin(), m_before.end());
    EXPECT_EQ(Titles(m_books), expected);
}

TEST_F(UnlistableFolder, StoreFolderThatCannotBeListedStillBuildsTheList)
{
    std::unique_ptr<BookList> books;
    {
        DescriptorShortage shortage(2);
        EXPECT_NO_THROW(books = std::make_unique<BookList>(m_in, m_folder / "tools"));
    }
    EXPECT_EQ(Titles(*books), m_before);
}

} // namespace
