/*
 * Tests archive unpacking: ExtractArchive writes a ZIP's or RAR's entries into a given folder and
 * charges their sizes to a byte budget, UnpackArchive and BookSources::AddPath pass what was
 * unpacked on to the readers, nested archives included, and UnpackBound derives the budget from
 * the archive's own size. Archives are written in the test with libarchive (WriteZip), built by
 * hand as stored RAR 4 bytes (StoredRar4) or made by the zip tool, or taken from the test data
 * folder. The fixture points TMPDIR at a link to a private folder, and TearDown checks that every
 * temporary folder is gone and that nothing was written beside them.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ArchiveExtract.h"
#include "BookList.h"
#include "BookSources.h"

namespace fs = std::filesystem;

namespace {

// --- fixtures built in the test -------------------------------------------------------------

struct Item {
    // A regular file entry by default; claimedSize matters only to StoredRar4.
    Item(std::string name, std::string data) : name(std::move(name)), data(std::move(data)) {}
    // A symbolic link entry with no data; WriteZip stores its target as given.
    static Item Link(std::string name, std::string target)
    {
        Item item(std::move(name), std::string());
        item.type = AE_IFLNK;
        item.linkTarget = std::move(target);
        return item;
    }
    std::string name;
    std::string data;
    mode_t type = AE_IFREG;
    std::string linkTarget;
    uint32_t claimedSize = 0; // in a RAR header, when not 0: the unpacked size it claims
};

/// libarchive reads and writes names in the thread's locale; the test writes UTF-8 names.
class ScopedUtf8Locale {
public:
    // If C.UTF-8 can't be made, m_locale is null and nothing changes; otherwise uselocale switches
    // only this thread and returns the locale to put back.
    ScopedUtf8Locale() : m_locale(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr)))
    {
        if (m_locale) m_previous = uselocale(m_locale);
    }
    // The former locale is put back before this one is freed, so the thread never keeps a freed
    // locale in use.
    ~ScopedUtf8Locale()
    {
        if (!m_locale) return;
        uselocale(m_previous);
        freelocale(m_locale);
    }

private:
    locale_t m_locale;
    // Stays LC_GLOBAL_LOCALE until uselocale reports the thread's former locale; read only when
    // m_locale is set.
    locale_t m_previous = LC_GLOBAL_LOCALE;
};

/// A ZIP written by libarchive; options such as "zip:compression=store" or "zip:hdrcharset=CP866".
void WriteZip(const fs::path& path, const std::vector<Item>& items, const char* options = "zip:compression=store")
{
    // Holds the UTF-8 locale for the whole write, so libarchive takes the UTF-8 item names as
    // UTF-8.
    const ScopedUtf8Locale utf8;
    archive* out = archive_write_new();
    ASSERT_EQ(archive_write_set_format_zip(out), ARCHIVE_OK);
    ASSERT_EQ(archive_write_set_options(out, options), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(out, path.c_str()), ARCHIVE_OK);
    for (const Item& item : items) {
        archive_entry* entry = archive_entry_new();
        archive_entry_copy_pathname(entry, item.name.c_str());
        archive_entry_set_filetype(entry, item.type);
        archive_entry_set_perm(entry, 0644);
        if (item.type == AE_IFLNK) archive_entry_copy_symlink(entry, item.linkTarget.c_str());
        // Only regular files carry data; links are written with size 0, and the data written must
        // match the header's size byte for byte.
        archive_entry_set_size(entry, item.type == AE_IFREG ? static_cast<la_int64_t>(item.data.size()) : 0);
        ASSERT_EQ(archive_write_header(out, entry), ARCHIVE_OK) << item.name;
        if (item.type == AE_IFREG) {
            ASSERT_EQ(archive_write_data(out, item.data.data(), item.data.size()),
                      static_cast<la_ssize_t>(item.data.size()));
        }
        archive_entry_free(entry);
    }
    ASSERT_EQ(archive_write_close(out), ARCHIVE_OK);
    archive_write_free(out);
}

uint32_t Crc32(const std::string& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // Bitwise reflected CRC-32 with initial and final inversion: 0u - (crc & 1u) is all ones
        // when the low bit is set and zero otherwise, so the polynomial is XORed in only then,
        // with no branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Appends the low bytes of value, least significant first; higher bytes are dropped, so 0x1234
// with 2 bytes gives 0x34 then 0x12.
void PutLe(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

/// A RAR 4 archive of stored (uncompressed) files, as WinRAR writes one with -m0.
std::string StoredRar4(const std::vector<Item>& files)
{
    // The seven-byte marker, then a first block with six zero bytes of fields, then a file block
    // followed by its raw data for each item, then a closing block.
    std::string out("Rar!\x1A\x07\x00", 7);
    // Every block: CRC16 (low half of the CRC-32 of the rest of the header), type, flags, size.
    auto block = [&out](uint8_t type, uint16_t flags, const std::string& rest) {
        std::string header;
        PutLe(header, type, 1);
        PutLe(header, flags, 2);
        // The size counts the whole header: the 2-byte CRC, the type byte and 2 bytes each of
        // flags and size make 7, plus rest.
        PutLe(header, static_cast<uint32_t>(7 + rest.size()), 2);
        header += rest;
        // The CRC covers type through rest and is computed before it is written in front of them.
        PutLe(out, Crc32(header) & 0xFFFF, 2);
        out += header;
    };
    block(0x73, 0, std::string(6, '\0'));
    for (const Item& file : files) {
        std::string rest;
        PutLe(rest, static_cast<uint32_t>(file.data.size()), 4); // packed size
        // The unpacked size is the data's length unless claimedSize replaces it, which lets a
        // header state a size it doesn't hold.
        PutLe(rest, file.claimedSize ? file.claimedSize : static_cast<uint32_t>(file.data.size()), 4);
        PutLe(rest, 0, 1);                                        // host: MS-DOS
        PutLe(rest, Crc32(file.data), 4);
        PutLe(rest, (40u << 25) | (1u << 21) | (1u << 16), 4);   // 2020-01-01 00:00
        PutLe(rest, 20, 1);                                       // version 2.0 to unpack
        PutLe(rest, 0x30, 1);                                     // method: store
        PutLe(rest, static_cast<uint32_t>(file.name.size()), 2);
        PutLe(rest, 0x20, 4);                                     // attributes: archive
        rest += file.name;
        block(0x74, 0x8000, rest); // 0x8000: the data follows the header
        out += file.data;
    }
    block(0x7B, 0x4000, std::string());
    return out;
}

// Truncates, so a shorter write fully replaces an earlier longer file; the parent folder must
// already exist.
void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The whole file as bytes; a file that can't be opened gives an empty string.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Like WriteBytes, but makes any missing parent folders first.
void WriteFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    WriteBytes(path, bytes);
}

/// Every path below folder, relative to it, links not followed.
std::set<std::string> Listing(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    // Errors end the walk quietly, so a missing folder lists as empty; the iterator doesn't follow
    // folder links by default, so a link is listed but not entered.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        names.insert(fs::relative(it->path(), folder).string());
    }
    return names;
}

/// Sets (or, given nothing, clears) an environment variable until the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name)
    {
        // The old value is copied before setenv or unsetenv can change the storage getenv pointed
        // to.
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    // Puts the old value back, or removes the variable if it had none.
    ~ScopedEnv()
    {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

class UnpackArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A root for each process and test, so parallel runs and separate tests share no folder;
        // it is removed first in case a crashed run left it behind.
        m_root = fs::temp_directory_path() /
                 ("pv-unpack-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "in");
        fs::create_directories(m_root / "realtmp");
        // The temporary folder is reached through a link, as on systems whose /tmp is one:
        // extraction must still work, and must still write only below it.
        fs::create_directory_symlink(m_root / "realtmp", m_root / "tmp");
        // The override lives in the fixture and is reset in TearDown only after the sources and
        // the list are gone.
        m_tmpdir.emplace("TMPDIR", (m_root / "tmp").string());
        m_books = std::make_unique<BookList>(m_root / "store", m_root / "tools");
        m_sources = std::make_unique<BookSources>(*m_books);
    }

    void TearDown() override
    {
        // Whatever the test did, every temporary folder is gone and nothing appeared beside them.
        EXPECT_EQ(Listing(m_root / "realtmp"), std::set<std::string>());
        std::set<std::string> top;
        for (const auto& entry : fs::directory_iterator(m_root)) top.insert(entry.path().filename().string());
        top.erase("outside"); // some tests put data there and check it themselves
        EXPECT_EQ(top, (std::set<std::string>{"in", "realtmp", "store", "tmp", "tools"}));
        // The sources go before the list they were built over, and TMPDIR is restored after both,
        // just before the root is deleted.
        m_sources.reset();
        m_books.reset();
        m_tmpdir.reset();
        fs::remove_all(m_root);
    }

    // A multiset, so a book listed twice shows twice; titles are UTF-8 so they compare with string
    // literals.
    std::multiset<std::string> BookTitles() const
    {
        std::multiset<std::string> titles;
        for (const BookRecord& book : m_books->Books()) titles.insert(ToUtf8(book.title));
        return titles;
    }

    // Removes the front book by key until the list is empty, so each round of a loop starts with
    // no books.
    void RemoveAllBooks()
    {
        while (m_books->Count() > 0) m_books->RemoveBook(m_books->Books().front().key);
    }

    fs::path m_root;
    std::optional<ScopedEnv> m_tmpdir;
    std::unique_ptr<BookList> m_books;
    std::unique_ptr<BookSources> m_sources;
};

using TitleSet = std::multiset<std::string>;

// --- the ordinary road ----------------------------------------------------------------------

TEST_F(UnpackArchiveTest, ZipMadeByZipAddsEveryBookOfItsFoldersOnceWhateverTheArchiveIsCalled)
{
    const fs::path source = m_root / "in" / "tree";
    WriteFile(source / "shelf" / "one.txt", "The first book.");
    WriteFile(source / "shelf" / "deep" / "er" / "two.txt", "The second book.");
    WriteFile(source / "copy" / "one.txt", "The first book.");
    WriteFile(source / "shelf" / "notes.doc", "not a book");
    const fs::path made = m_root / "in" / "made.zip";
    ASSERT_EQ(std::system(("cd '" + source.string() + "' && zip -q -r '" + made.string() + "' .").c_str()), 0);
    fs::remove_all(source);

    // The second name holds quotes, $( ), backticks and shell operators; had adding it gone
    // through a shell, touch would have left a pwned file, which is looked for in the working
    // folder and in in/.
    for (const std::string name : {"books.zip", "It's a \"book\" $(touch pwned); `id` & | * ?.zip"}) {
        SCOPED_TRACE(name);
        fs::copy_file(made, m_root / "in" / name);
        m_sources->AddPath(m_root / "in" / name);
        // one.txt is in the archive twice with the same text, so a single "one" shows that the
        // copy was dropped, and notes.doc gives no title.
        EXPECT_EQ(BookTitles(), (TitleSet{"one", "two"})) << "one of the two copies of the first text";
        RemoveAllBooks();
    }
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(m_root / "in" / "pwned"));
}

TEST_F(UnpackArchiveTest, ArchivesInsideArchivesAreUnpackedToAnyDepth)
{
    const fs::path inner = m_root / "in" / "inner.zip";
    WriteZip(inner, {{"inside/deepest.txt", "Three levels down."}, {"inside/notes.doc", "Not a book."}});
    const fs::path middle = m_root / "in" / "middle.zip";
    WriteZip(middle, {{"middle.txt", "Two levels down."}, {"pack/inner.zip", ReadBytes(inner)}},
             "zip:compression=deflate");
    const fs::path rar = m_root / "in" / "outer.rar";
    WriteBytes(rar, StoredRar4({{"top.txt", "One level down."}, {"middle.zip", ReadBytes(middle)}}));

    // Every file is told by the path the user knows, inside the archives, never the folder it
    // was unpacked to.
    std::map<std::string, std::string> told;
    // Records the reason reported for each path; every file accepted here, archives included,
    // reports an empty reason.
    m_sources->SetReadObserver(
        [&](const fs::path& file, const BookSources::FileRead& read) { told[file.string()] = read.reason; });
    m_sources->AddPath(rar);
    EXPECT_EQ(BookTitles(), (TitleSet{"top", "middle", "deepest"}));
    // A path inside archives joins the outer archive's path with each entry's path inside it, at
    // every level of nesting.
    const std::string inInner = rar.string() + "/middle.zip/pack/inner.zip";
    const std::map<std::string, std::string> expected = {
        {rar.string(), ""},
        {rar.string() + "/top.txt", ""},
        {rar.string() + "/middle.zip", ""},
        {rar.string() + "/middle.zip/middle.txt", ""},
        {inInner, ""},
        {inInner + "/inside/deepest.txt", ""},
        {inInner + "/inside/notes.doc", "not a supported type of file (.doc)"},
    };
    EXPECT_EQ(told, expected);
}

// One folder nested 1,900 deep is a few kilobytes of ZIP; walked and removed one descriptor per
// level it failed under the usual descriptor limit, named the temporary folder in its error and
// left it behind.
TEST_F(UnpackArchiveTest, EntriesNestedTooDeepAreSkippedAndNothingIsLeftBehind)
{
    // Puts folders levels of "d/" above file, so nested(2, "x") is "d/d/x".
    auto nested = [](size_t folders, const std::string& file) {
        std::string name;
        for (size_t i = 0; i < folders; ++i) name += "d/";
        return name + file;
    };
    const fs::path zip = m_root / "in" / "deep.zip";
    // deepest.txt lies at the greatest depth allowed and is listed; too-deep.txt, one folder
    // further down, is not, and neither is the 1900-deep entry.
    WriteZip(zip, {{"shelf/near.txt", "Near the top."},
                   {nested(kMaxEntryDepth - 1, "deepest.txt"), "As deep as a book may lie."},
                   {nested(kMaxEntryDepth, "too-deep.txt"), "One level too deep."},
                   {nested(1900, "bottom.txt"), "At the bottom."}},
             "zip:compression=deflate");

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    // EXPECT rather than ASSERT, so the call is caught even if it throws and the saved limit is
    // always restored on the next line.
    EXPECT_NO_THROW(m_sources->AddPath(zip));
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(BookTitles(), (TitleSet{"near", "deepest"}));
}

TEST_F(UnpackArchiveTest, RarArchivesExtractFilesAndFoldersButNoLinks)
{
    // Made by tests/data/rar/make-rar.py: stored entries, Unicode names, symbolic and hard links.
    const fs::path fixtures = fs::path(TEST_DATA_DIR) / "rar";
    struct Case {
        const char* archive;
        std::set<std::string> listing;
    };
    const Case cases[] = {
        {"rar4-files.rar", {"test.txt", "testdir", "testdir/test.txt", "testemptydir"}},
        {"rar4-unicode.rar", {"abcテスト.txt", "表だよ", "表だよ/新規テキスト.txt"}},
        {"rar5-files.rar", {"cebula.txt", "notes.txt", "data.bin", "shelf", "shelf/inside.txt"}},
        {"rar5-links.rar", {"👋🌎.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const fs::path folder = m_root / "tmp" / "out";
        fs::create_directories(folder);
        // A 1 MiB budget, far above these small fixtures; the folder is made canonical because the
        // temporary folder is reached through the tmp link.
        uint64_t budget = 1 << 20;
        // The result is ignored: only what lands in the folder counts, and link entries must leave
        // nothing but plain files and folders.
        static_cast<void>(ExtractArchive(fixtures / c.archive, ArchiveKind::Rar, fs::canonical(folder), budget));
        EXPECT_EQ(Listing(folder), c.listing);
        fs::remove_all(folder);
    }
    // Through the dispatch: test.txt and testdir/test.txt hold the same text.
    m_sources->AddPath(fixtures / "rar4-files.rar");
    EXPECT_EQ(BookTitles(), TitleSet{"test"});
}

TEST_F(UnpackArchiveTest, UnflaggedZipNamesAreReadInTheOemCodePageOfTheLocaleLanguage)
{
    struct Case {
        std::optional<std::string> lcAll, lang;
        // How the name is stored: "zip:hdrcharset=UTF-8" sets the UTF-8 flag; null means by
        // Info-ZIP's zip, which stores UTF-8 without the flag.
        const char* writtenAs;
        std::string name;
    };
    const Case cases[] = {
        {std::nullopt, "ru_RU.UTF-8", "zip:hdrcharset=CP866", "Война и мир.txt"},
        {"uk_UA.UTF-8", "en_US.UTF-8", "zip:hdrcharset=CP866", "Кобзар/Їжак.txt"},
        {std::nullopt, "en_GB.UTF-8", "zip:hdrcharset=CP437", "Ça va.txt"},
        {std::nullopt, "ru_RU.UTF-8", "zip:hdrcharset=UTF-8", "Ça va – Война.txt"},
        {std::nullopt, "ru_RU.UTF-8", nullptr, "Ça va – Война.txt"},
        {std::nullopt, "en_US.UTF-8", nullptr, "Ça va – Война.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // LC_CTYPE is cleared so that LC_ALL, when set, or else LANG names the language; in the
        // second case LC_ALL's Ukrainian must win over LANG's English.
        const ScopedEnv lcAll("LC_ALL", c.lcAll), lcCtype("LC_CTYPE", std::nullopt), lang("LANG", c.lang);
        const fs::path zip = m_root / "in" / "names.zip";
        fs::remove(zip);
        if (c.writtenAs) {
            WriteZip(zip, {{c.name, "text"}}, c.writtenAs);
        } else {
            const fs::path source = m_root / "in" / "names";
            WriteFile(source / c.name, "text");
            ASSERT_EQ(std::system(("cd '" + source.string() + "' && zip -q '" + zip.string() + "' *").c_str()), 0);
            fs::remove_all(source);
        }
        const fs::path folder = m_root / "tmp" / "out";
        fs::create_directories(folder);
        uint64_t budget = 1 << 20;
        // Extraction must write the file under its original name, whether the name was stored as
        // CP866, CP437, flagged UTF-8 or unflagged UTF-8.
        static_cast<void>(ExtractArchive(zip, ArchiveKind::Zip, fs::canonical(folder), budget));
        EXPECT_EQ(ReadBytes(folder / c.name), "text");
        fs::remove_all(folder);
    }
}

// --- hostile and damaged archives -----------------------------------------------------------

TEST_F(UnpackArchiveTest, EntriesAimedOutsideTheFolderWriteNothingThereAndLinksAreNotExtracted)
{
    const fs::path outside = m_root / "outside";
    WriteFile(outside / "outside.txt", "Lies beside the archive.");
    std::string deep; // longer than any path the system opens
    for (int level = 0; level < 25; ++level) deep += std::string(200, 'd') + '/';
    const fs::path zip = m_root / "in" / "evil.zip";
    // Each entry tries another way out: parent steps, a detour through a/, an absolute path under
    // the root, a link and a file written through it, a link to a system file, and 25 levels of
    // 201 characters (5025 in all), too long to open by its path; only good.txt is ordinary.
    WriteZip(zip, {{"../../evil.txt", "Climbed out."},
                   {"../evil.txt", "Climbed out once."},
                   {"a/../../evil.txt", "Climbed round."},
                   {(m_root / "abs" / "evil.txt").string(), "Written anywhere."},
                   Item::Link("esc", outside.string()),
                   {"esc/evil.txt", "Written through a link."},
                   Item::Link("passwd.txt", "/etc/passwd"),
                   {deep + "deep.txt", "Too deep to be opened by its path."},
                   {"good.txt", "A book like any other."}});

    m_sources->AddPath(zip);
    // "esc" was never made a link, so "esc/evil.txt" is a plain file in a plain folder inside.
    EXPECT_EQ(BookTitles(), (TitleSet{"evil", "good"}));
    // The outside folder still holds only its own file, and nothing appears at the absolute path
    // or above the archive's folder.
    EXPECT_EQ(Listing(outside), std::set<std::string>{"outside.txt"});
    EXPECT_FALSE(fs::exists(m_root / "abs"));
    EXPECT_FALSE(fs::exists(m_root / "evil.txt"));
}

TEST_F(UnpackArchiveTest, DamagedArchivesGiveTheBooksThatCanBeReadAndNothingElse)
{
    const std::string first = "The first book, read whole.";
    const std::string second = "The second book, which the damage hits.";
    const fs::path zip = m_root / "in" / "two.zip";
    WriteZip(zip, {{"first.txt", first}, {"second.txt", second}});
    const std::string zipBytes = ReadBytes(zip);
    // The same two texts in both formats, so every damage case can expect the first book to
    // survive.
    const std::string rarBytes = StoredRar4({{"first.txt", first}, {"second.txt", second}});

    struct Case {
        const char* what;
        const char* extension;
        std::string bytes;
        TitleSet titles;
    };
    // Any nonzero XOR changes the byte, so the copy always differs at that offset.
    auto flipped = [](std::string bytes, size_t at) {
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
        return bytes;
    };
    // The second entry's data is found by its first 16 bytes, which the first text doesn't share.
    const size_t zipSecond = zipBytes.find(second.substr(0, 16));
    const size_t rarSecond = rarBytes.find(second.substr(0, 16));
    ASSERT_NE(zipSecond, std::string::npos);
    ASSERT_NE(rarSecond, std::string::npos);
    // A changed byte in the data of a stored RAR 4 entry goes unnoticed: libarchive checks no
    // data CRC there, so only damage it can see is a case here.
    const Case cases[] = {
        {"zip cut in the second entry", ".zip", zipBytes.substr(0, zipSecond + 20), {"first"}},
        {"zip with a changed byte in the second entry", ".zip", flipped(zipBytes, zipSecond + 30), {"first"}},
        {"zip without its central directory", ".zip", zipBytes.substr(0, zipBytes.rfind("PK\x01\x02", std::string::npos)),
         {"first", "second"}},
        {"rar cut in the second entry", ".rar", rarBytes.substr(0, rarSecond + 20), {"first"}},
        {"rar with a changed byte in the second header", ".rar", flipped(rarBytes, rarBytes.find("second.txt")), {"first"}},
        {"not an archive at all", ".zip", "This is plain text with the wrong name.", {}},
        {"an empty file", ".rar", "", {}},
    };
    // Every case rewrites the same path and clears the books afterwards, so the titles checked
    // belong to that case alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = m_root / "in" / (std::string("damaged") + c.extension);
        WriteBytes(path, c.bytes);
        m_sources->AddPath(path);
        EXPECT_EQ(BookTitles(), c.titles);
        RemoveAllBooks();
    }
}

TEST_F(UnpackArchiveTest, ArchivesCutShortAtAnyByteNeverGiveAPartOfAFile)
{
    const std::map<std::string, std::string> whole = {
        {"first.txt", "The first book, read whole."},
        {"second.txt", std::string(300, 'x') + " and the end of the second book."}};
    std::vector<Item> items;
    // std::map iterates in name order, so first.txt is written before second.txt.
    for (const auto& [name, text] : whole) items.emplace_back(name, text);
    const fs::path zip = m_root / "in" / "deflated.zip";
    WriteZip(zip, items, "zip:compression=deflate");
    const std::tuple<const char*, ArchiveKind, std::string> archives[] = {
        {".zip", ArchiveKind::Zip, ReadBytes(zip)},
        {".rar", ArchiveKind::Rar, StoredRar4(items)},
    };
    const fs::path folder = m_root / "tmp" / "out";
    for (const auto& [extension, kind, bytes] : archives) {
        const fs::path path = m_root / "in" / (std::string("cut") + extension);
        // Every prefix, from empty to one byte short of the whole file, is tried in both formats;
        // any file that appears must be complete and byte-identical, never cut short.
        for (size_t length = 0; length < bytes.size(); ++length) {
            WriteBytes(path, bytes.substr(0, length));
            fs::create_directories(folder);
            uint64_t budget = 1 << 20;
            static_cast<void>(ExtractArchive(path, kind, fs::canonical(folder), budget));
            for (const std::string& name : Listing(folder)) {
                ASSERT_EQ(whole.count(name), 1u) << extension << " cut at " << length;
                ASSERT_EQ(ReadBytes(folder / name), whole.at(name)) << extension << " cut at " << length;
            }
            fs::remove_all(folder);
        }
    }
}

TEST_F(UnpackArchiveTest, UnpackedSizeIsBoundedAndExtractionStopsAtTheBound)
{
    struct BoundCase {
        uint64_t archiveBytes, bound;
    };
    // UnpackBound is a hundred times the archive's size, capped at 4 GiB: 1000 gives 100,000,
    // 42949672 gives 4294967200, just under 4294967296, and one byte more reaches the cap.
    for (const BoundCase& c : {BoundCase{0, 0}, BoundCase{1000, 100000}, BoundCase{42949672, 4294967200u},
                               BoundCase{42949673, uint64_t(4) << 30}, BoundCase{uint64_t(1) << 40, uint64_t(4) << 30}}) {
        EXPECT_EQ(UnpackBound(c.archiveBytes), c.bound) << c.archiveBytes;
    }

    // Eight megabytes of zeros pack into a few kilobytes.
    const fs::path bomb = m_root / "in" / "bomb.zip";
    WriteZip(bomb, {{"before.txt", "Unpacked before the bomb."},
                    {"zeros.bin", std::string(8 << 20, '\0')},
                    {"after.txt", "Never reached."}},
             "zip:compression=deflate");
    ASSERT_LT(fs::file_size(bomb), 100u << 10);

    const fs::path folder = m_root / "tmp" / "out";
    fs::create_directories(folder);
    // A 256 KiB budget lets before.txt through but not 8 MiB of zeros; extraction stops there, so
    // after.txt is never written.
    const uint64_t bound = 256 << 10;
    uint64_t budget = bound;
    static_cast<void>(ExtractArchive(bomb, ArchiveKind::Zip, fs::canonical(folder), budget));
    EXPECT_EQ(Listing(folder), std::set<std::string>{"before.txt"});
    fs::remove_all(folder);

    // A header that claims a gigabyte for eleven bytes of data does not make a larger file (the
    // text reader would read every byte of it).
    Item liar("liar.txt", "hello world");
    liar.claimedSize = 1u << 30;
    const fs::path rar = m_root / "in" / "liar.rar";
    WriteBytes(rar, StoredRar4({liar}));
    fs::create_directories(folder);
    budget = bound;
    static_cast<void>(ExtractArchive(rar, ArchiveKind::Rar, fs::canonical(folder), budget));
    // The file holds only the 11 bytes actually stored, not the gigabyte the header claims.
    ASSERT_EQ(fs::file_size(folder / "liar.txt"), 11u);
    EXPECT_EQ(ReadBytes(folder / "liar.txt"), "hello world");
    fs::remove_all(folder);

    // Through the dispatch, with the bound the archive's own size gives.
    m_sources->AddPath(bomb);
    // The bound derived from the archive's size stops the zeros just as the fixed budget did,
    // leaving only before.txt.
    EXPECT_EQ(BookTitles(), TitleSet{"before"});
}

TEST_F(UnpackArchiveTest, ArchivesInsideShareTheBoundOfTheArchiveTheUserAdded)
{
    // Stored, so that the inner archive's own size would allow a hundred times its contents.
    const fs::path inner = m_root / "in" / "inner.zip";
    WriteZip(inner, {{"inner.txt", "Inside the inner archive."}});
    const std::string text = "In the outer archive.";
    const std::string padding(64 << 10, 'p');
    const fs::path outer = m_root / "in" / "outer.zip";
    WriteZip(outer, {{"outer.txt", text}, {"padding.bin", padding}, {"inner.zip", ReadBytes(inner)}});

    // outerContents is the total of the outer archive's three stored entries. Ten more bytes leave
    // too little for the inner archive's text, while adding the inner file's size again covers its
    // text as well, so the inner archive draws on the same budget.
    const uint64_t outerContents = text.size() + padding.size() + fs::file_size(inner);
    static_cast<void>(UnpackArchive(*m_sources, outer, ArchiveKind::Zip, outerContents + 10));
    EXPECT_EQ(BookTitles(), TitleSet{"outer"});
    RemoveAllBooks();

    static_cast<void>(UnpackArchive(*m_sources, outer, ArchiveKind::Zip, outerContents + fs::file_size(inner)));
    EXPECT_EQ(BookTitles(), (TitleSet{"outer", "inner"}));
}

// --- books over the bound -------------------------------------------------------------------

TEST_F(UnpackArchiveTest, BooksOverTheBoundAreRefusedAsTooLargeAndTheOthersStay)
{
    // Caps a book at 40 UTF-16 units, the number that TooLargeReason then reports.
    m_books->SetMaxBookUnits(40);
    const std::string tooLarge = "too large (a book holds at most 40 characters)";
    EXPECT_EQ(m_books->TooLargeReason(), tooLarge);
    std::map<std::string, std::string> reasons;
    m_sources->SetReadObserver(
        [&](const fs::path& file, const BookSources::FileRead& read) {
            reasons[file.filename().string()] = read.reason;
        });

    std::string cyrillic;
    for (int i = 0; i < 41; ++i) cyrillic += "\xD0\xB6"; // 41 units in 82 bytes
    struct Row {
        std::string name;
        std::string bytes;
        bool listed;
    };
    // 40 units fit and 41 don't, counted after decoding: 80 bytes after a little-endian byte order
    // mark are 40 units, 82 bytes of two-byte Cyrillic letters are 41, and the HTML page counts
    // only its 41 visible characters.
    const std::vector<Row> rows = {
        {"fits.txt", std::string(40, 'a'), true},
        {"over.txt", std::string(41, 'b'), false},
        {"far-over.txt", std::string(1000, 'c'), false}, // refused by its size, unread
        {"utf16-fits.txt", "\xFF\xFE" + std::string(80, 'e'), true}, // 40 units of U+6565
        {"utf16-over.txt", "\xFF\xFE" + std::string(82, 'f'), false},
        {"cyrillic.txt", cyrillic, false},
        {"page.html", "<html><body><p>" + std::string(41, 'g') + "</p></body></html>", false},
    };
    for (const Row& row : rows) {
        WriteBytes(m_root / "in" / row.name, row.bytes);
        m_sources->AddPath(m_root / "in" / row.name);
        EXPECT_EQ(reasons[row.name], row.listed ? "" : tooLarge) << row.name;
    }
    EXPECT_EQ(BookTitles(), (TitleSet{"fits", "utf16-fits"}));

    // Inside an archive: the large one is refused, the books beside it listed.
    const fs::path zip = m_root / "in" / "shelf.zip";
    // huge.txt is 5000 bytes and is refused by its size, while over.txt, at 41 bytes, is read and
    // refused as 41 characters.
    WriteZip(zip, {{"shelf/small.txt", "A small book."}, {"shelf/huge.txt", std::string(5000, 'h')},
                   {"shelf/over.txt", std::string(41, 'i')}}, "zip:compression=deflate");
    m_sources->AddPath(zip);
    EXPECT_EQ(BookTitles(), (TitleSet{"fits", "utf16-fits", "small"}));
    EXPECT_EQ(reasons["huge.txt"], tooLarge);
    // The archive itself reports no reason, even though entries inside it were refused.
    EXPECT_EQ(reasons["shelf.zip"], "");

    // The large text is not unpacked: a file of the length that is too long, with no data.
    const fs::path folder = m_root / "outside";
    fs::create_directories(folder);
    // One byte past MaxTextFileBytes; given as the last argument, it turns any larger entry into a
    // sparse file of exactly that length, with no blocks written and nothing charged to the
    // budget, which loses only the 13 and 41 bytes of the two small files.
    const uint64_t entryBytes = m_books->MaxTextFileBytes() + 1;
    uint64_t budget = 1 << 20;
    static_cast<void>(ExtractArchive(zip, ArchiveKind::Zip, fs::canonical(folder), budget, nullptr, entryBytes));
    struct stat st {};
    ASSERT_EQ(::stat((folder / "shelf/huge.txt").c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), entryBytes);
    EXPECT_EQ(st.st_blocks, 0);
    EXPECT_EQ(budget, (1u << 20) - std::string("A small book.").size() - 41);
    EXPECT_EQ(ReadBytes(folder / "shelf/over.txt"), std::string(41, 'i'));
    fs::remove_all(folder);
}

} // namespace

namespace {

TEST_F(UnpackArchiveTest, ABookInsideAnArchiveKeepsItsChaptersAndItsCover)
{
    // Bytes in JPEG form beside the text; the book must take them as its cover, and the file at
    // coverPath must hold the same bytes.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + "data\xFF\xD9";
    WriteZip(m_root / "in" / "book.zip", {Item("book/tale.txt", "Chapter 1\n\nOnce.\n\nChapter 2\n\nTwice.\n"),
                                 Item("book/cover.jpg", jpeg)});
    m_sources->AddPath(m_root / "in" / "book.zip");
    ASSERT_EQ(m_books->Count(), 1u);
    const BookRecord& book = m_books->Books().front();
    // "Chapter 1\n\nOnce.\n\n" is 18 units with each \n one unit, so Chapter 2 sits at 18, as in
    // the RTF plain-text case.
    const std::vector<Chapter> expected = {{0, u"Chapter 1", 1}, {18, u"Chapter 2", 1}};
    EXPECT_EQ(book.chapters, expected);
    ASSERT_FALSE(book.coverPath.empty());
    EXPECT_EQ(ReadBytes(book.coverPath), jpeg);
}

} // namespace
