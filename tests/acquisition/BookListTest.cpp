#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "BookList.h"
#include "BookSources.h"
#include "FileAccess.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

// The seven values a store file keeps.
void ExpectSameBook(const BookRecord& actual, const BookRecord& expected)
{
    EXPECT_EQ(actual.key, expected.key);
    EXPECT_EQ(actual.title, expected.title);
    EXPECT_EQ(actual.author, expected.author);
    EXPECT_EQ(actual.album, expected.album);
    EXPECT_EQ(actual.year, expected.year);
    EXPECT_EQ(actual.genre, expected.genre);
    EXPECT_EQ(actual.text, expected.text);
    EXPECT_EQ(actual.narrator, expected.narrator);
    EXPECT_EQ(actual.description, expected.description);
    EXPECT_EQ(actual.publisher, expected.publisher);
    EXPECT_EQ(actual.series, expected.series);
    EXPECT_EQ(actual.seriesNumber, expected.seriesNumber);
}

std::set<fs::path> FilesIn(const fs::path& folder)
{
    std::set<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

BookRecord Book(std::u16string title, std::u16string text)
{
    BookRecord record;
    record.title = std::move(title);
    record.text = std::move(text);
    return record;
}

class BookListStore : public testing::Test {
protected:
    TestFolder m_folder;
    fs::path m_store = m_folder / "rovevozari";
    fs::path m_tools = m_folder / "tools";
};

TEST_F(BookListStore, MakesMissingFoldersAndStartsEmpty)
{
    BookList books(m_folder / "deep/er/store", m_tools);
    EXPECT_EQ(books.StoreFolder(), m_folder / "deep/er/store");
    EXPECT_TRUE(fs::is_directory(books.StoreFolder()));
    EXPECT_TRUE(fs::is_directory(books.ToolsFolder()));
    EXPECT_EQ(books.Count(), 0u);
}

TEST_F(BookListStore, SavedBookComesBackAfterRestartWithAllValues)
{
    BookRecord original;
    original.title = u"Сказка \U0001D11E";
    original.author = u"A. Writer";
    original.album = u"Collected: tales";
    original.year = u"1999 or so";
    original.genre = u"poetry";
    original.narrator = u"Anna Reader";
    // Paragraphs and backslashes (one before an "n" too) keep the description on its line in the
    // header, and come back as they were.
    original.description = u"First paragraph.\nSecond \\n paragraph.\\\nThird.";
    original.publisher = u"Greenleaf Press";
    original.series = u"Orchard Tales";
    original.seriesNumber = u"2.5";
    // Leading line feeds, CR LF pairs and a non-BMP character must all survive.
    original.text = u"\n\nFirst line\r\nSecond \U0001F600 line\rlast";
    {
        BookList books(m_store, m_tools);
        books.AddBook(original);
        ASSERT_EQ(books.Count(), 1u);
        original.key = TextHash(original.text);
        EXPECT_EQ(books.Books()[0].key, original.key);
        EXPECT_EQ(books.Books()[0].storePath, m_store / (std::to_string(original.key) + ".trf"));
    }
    BookList reloaded(m_store, m_tools);
    ASSERT_EQ(reloaded.Count(), 1u);
    ExpectSameBook(reloaded.Books()[0], original);
    EXPECT_EQ(reloaded.Books()[0].storePath, m_store / (std::to_string(original.key) + ".trf"));
}

TEST_F(BookListStore, ChaptersSurviveARestartOneLineEach)
{
    BookRecord original = Book(u"T", u"Chapter One\nText.\nChapter Two\nMore.");
    original.chapters = {{0, u"Chapter One", 1}, {18, u"Chapter\nTwo\x01", 2}, {99, u"Beyond the text", 1}};
    {
        BookList books(m_store, m_tools);
        books.AddBook(original);
        ASSERT_EQ(books.Count(), 1u);
        const std::string stored = ReadBytes(books.Books()[0].storePath);
        EXPECT_NE(stored.find(Utf16LeBytes(
                      u"Year:\nLanguage:und\nChapter:0 1 Chapter One\nChapter:18 2 Chapter Two\n\nChapter One")),
                  std::string::npos);
    }
    BookList reloaded(m_store, m_tools);
    ASSERT_EQ(reloaded.Count(), 1u);
    const std::vector<Chapter> expected = {{0, u"Chapter One", 1}, {18, u"Chapter Two", 2}};
    EXPECT_EQ(reloaded.Books()[0].chapters, expected);
}

TEST_F(BookListStore, MalformedChapterLinesAreIgnored)
{
    const fs::path file = m_folder / "case.trf";
    WriteBytes(file, Utf16LeBytes(u"Hash:7\nChapter:3 1 Later\nChapter:x 1 A\nChapter:1 0 B\nChapter:1 1\n"
                                  u"Chapter:99 1 Past\nChapter:-1 1 C\nChapter:0 2 First\n\nSome text."));
    BookList books(m_store, m_tools);
    books.LoadStoreFile(file);
    ASSERT_EQ(books.Count(), 1u);
    const std::vector<Chapter> expected = {{0, u"First", 2}, {3, u"Later", 1}};
    EXPECT_EQ(books.Books()[0].chapters, expected);
}

// A store file that another program wrote (UTF-16LE, LF line ends) is listed with the key it
// holds, which is not the hash of its text; and our writer produces exactly those bytes.
TEST_F(BookListStore, HandMadeStoreFileIsListedWithItsKeyAndMatchesOurFormat)
{
    const fs::path handmade = fs::path(TEST_DATA_DIR) / "store/handmade.trf";
    BookList books(m_store, m_tools);
    books.LoadStoreFile(handmade);
    ASSERT_EQ(books.Count(), 1u);
    const BookRecord& book = books.Books()[0];
    EXPECT_EQ(book.key, 3735928559u);
    EXPECT_NE(book.key, TextHash(book.text));
    EXPECT_EQ(book.title, u"Сказка о рыбаке");
    EXPECT_EQ(book.author, u"А. Пушкин");
    EXPECT_EQ(book.album, u"Сказки");
    EXPECT_EQ(book.genre, u"poetry");
    EXPECT_EQ(book.year, u"1833 (Болдино)");
    EXPECT_EQ(book.text, u"Жил старик со своею старухой\nУ самого синего моря \U0001D11E\n");
    EXPECT_EQ(book.storePath, handmade);
    // Made before languages were kept: the text tells it, and ours says it on a line of its own.
    EXPECT_EQ(book.language, "ru");
    BookRecord withoutLanguage = book;
    withoutLanguage.language.clear();
    EXPECT_EQ(StoreFileBytes(withoutLanguage), ReadBytes(handmade));
    EXPECT_TRUE(FilesIn(m_store).empty()) << "loading must not rewrite or copy the file";
}

struct LoadCase {
    const char* name;
    std::u16string content;
    bool listed;
    uint32_t key;
    std::u16string title;
    std::u16string text;
};

TEST_F(BookListStore, LoadStoreFileReadsTheHeaderAsLaidDown)
{
    const LoadCase cases[] = {
        {"only the first empty line separates", u"Hash:7\nTitle:T\n\n\n\nBody\n\n", true, 7, u"T", u"\n\nBody\n\n"},
        {"later label wins, unknown lines ignored", u"Hash:1\nHash:2\nXyz:q\nTitle:A\nTitled:Q\nTitle:B\n\nx", true, 2,
         u"B", u"x"},
        {"labels match only at the line start", u"Hash:3\n Title:A\n\nx", true, 3, u"", u"x"},
        {"signed 64-bit key keeps its low 32 bits", u"Hash: -1\n\nx", true, 4294967295u, u"", u"x"},
        {"key above 32 bits wraps", u"Hash:4294967298\n\nx", true, 2, u"", u"x"},
        {"key stops at the first non-digit", u"Hash:12ab\n\nx", true, 12, u"", u"x"},
        {"CR is part of a value, not a line end", u"Hash:5\r\nTitle:T\r\n\nx\r\n", true, 5, u"T\r", u"x\r\n"},
        // What no store file we write looks like: cut short, or never a store file at all.
        {"no empty line leaves no text", u"Hash:7\nTitle:T\nAuthor:A", false, 0, u"", u""},
        {"empty text", u"Hash:7\nTitle:T\n\n", false, 0, u"", u""},
        {"no Hash line", u"Title:T\n\nBody", false, 0, u"", u""},
        {"line feed at unit 0 leaves no Hash line", u"\nHash:7\n", false, 0, u"", u""},
        {"CR LF CR LF is no empty line", u"Hash:5\r\nTitle:T\r\n\r\nx", false, 0, u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = m_folder / "case.trf";
        WriteBytes(file, Utf16LeBytes(c.content));
        BookList books(m_store, m_tools);
        books.LoadStoreFile(file);
        ASSERT_EQ(books.Count(), c.listed ? 1u : 0u);
        if (!c.listed) continue;
        EXPECT_EQ(books.Books()[0].key, c.key);
        EXPECT_EQ(books.Books()[0].title, c.title);
        EXPECT_EQ(books.Books()[0].text, c.text);
    }
}

// A store file cut short (or a stray copy) that claims a good file's key must not hide it,
// whichever of the two the walk meets first; bytes that never were a store file are no book.
TEST_F(BookListStore, DamagedStoreFileDoesNotHideTheGoodOne)
{
    const std::u16string text = u"The good book.";
    const uint32_t key = TextHash(text);
    const std::u16string header = u"Hash:" + ToWide(key) + u"\nTitle:T\n";
    const std::string good = Utf16LeBytes(header + u"\n" + text);
    for (const std::string& damaged : {Utf16LeBytes(header), Utf16LeBytes(header + u"\nother text")}) {
        for (bool damagedFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << "damaged " << damaged.size() << " bytes, first " << damagedFirst);
            BookList books(m_store, m_tools);
            WriteBytes(m_folder / "good.trf", good);
            WriteBytes(m_folder / "damaged.trf", damaged);
            books.LoadStoreFile(m_folder / (damagedFirst ? "damaged.trf" : "good.trf"));
            books.LoadStoreFile(m_folder / (damagedFirst ? "good.trf" : "damaged.trf"));
            ASSERT_EQ(books.Count(), 1u);
            EXPECT_EQ(books.Books()[0].text, text);
            EXPECT_EQ(books.Books()[0].storePath, m_folder / "good.trf");
            EXPECT_TRUE(fs::exists(m_folder / "damaged.trf")) << "a file not listed is not deleted";
        }
    }

    std::mt19937 random(18);
    BookList books(m_store, m_tools);
    for (int i = 0; i < 200; ++i) {
        std::string bytes(1 + random() % 4096, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        WriteBytes(m_folder / "random.trf", bytes);
        books.LoadStoreFile(m_folder / "random.trf");
    }
    EXPECT_EQ(books.Count(), 0u);
}

TEST_F(BookListStore, LoadStoreFileSkipsWhatItCannotList)
{
    BookList books(m_store, m_tools);
    WriteBytes(m_folder / "empty.trf", "");
    books.LoadStoreFile(m_folder / "empty.trf");
    books.LoadStoreFile(m_folder / "missing.trf");
    EXPECT_EQ(books.Count(), 0u);

    // An odd trailing byte is not half a unit of text.
    WriteBytes(m_folder / "odd.trf", Utf16LeBytes(u"Hash:9\n\nab") + "c");
    books.LoadStoreFile(m_folder / "odd.trf");
    ASSERT_EQ(books.Count(), 1u);
    EXPECT_EQ(books.Books()[0].text, u"ab");

    // A second file with a listed key is not listed again.
    WriteBytes(m_folder / "same-key.trf", Utf16LeBytes(u"Hash:9\n\nother text"));
    books.LoadStoreFile(m_folder / "same-key.trf");
    ASSERT_EQ(books.Count(), 1u);
    EXPECT_EQ(books.Books()[0].storePath, m_folder / "odd.trf");
}

// A line break in a tag value must not rewrite the header: values are kept to their line, so an
// injected "Hash:" or empty line cannot make the book another one after a restart.
TEST_F(BookListStore, ControlCharactersInTagsBecomeBlanksAndTheBookComesBackTheSame)
{
    const struct {
        const char* name;
        std::u16string title;
        std::u16string genre;
        std::u16string expectTitle;
        std::u16string expectGenre;
    } cases[] = {
        {"a second line", u"First\nSecond", u"g", u"First Second", u"g"},
        {"a label after the break", u"T", u"g\nTitle:Other", u"T", u"g Title:Other"},
        {"an empty line and a key", u"T\r\n\nExtra", u"prose\nHash:7\n\nInjected", u"T   Extra",
         u"prose Hash:7  Injected"},
        {"other control characters", u"a\tb\x1b\x85", u"\u2028", u"a b  ", u" "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder folder;
        BookRecord record = Book(c.title, u"body");
        record.author = u"A";
        record.genre = c.genre;
        {
            BookList books(folder / "store", m_tools);
            books.AddBook(record);
            ASSERT_EQ(books.Count(), 1u);
            EXPECT_EQ(books.Books()[0].title, c.expectTitle) << "listed as it will come back";
            EXPECT_EQ(ReadBytes(books.Books()[0].storePath),
                      Utf16LeBytes(u"Hash:" + ToWide(TextHash(u"body")) + u"\nTitle:" + c.expectTitle +
                                   u"\nAuthor:A\nAlbum:\nGenre:" + c.expectGenre + u"\nYear:\nLanguage:und\n\nbody"));
        }
        BookList reloaded(folder / "store", m_tools);
        ASSERT_EQ(reloaded.Count(), 1u);
        const BookRecord& book = reloaded.Books()[0];
        EXPECT_EQ(book.key, TextHash(u"body"));
        EXPECT_EQ(book.title, c.expectTitle);
        EXPECT_EQ(book.genre, c.expectGenre);
        EXPECT_EQ(book.author, u"A");
        EXPECT_EQ(book.text, u"body");
    }
}

// The same through the FB2 reader, whose genre text keeps the line breaks of the file.
TEST_F(BookListStore, AnFb2GenreWithLineBreaksIsTheSameBookAfterARestart)
{
    WriteBytes(m_folder / "tale.fb2",
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
               "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description><title-info>"
               "<genre>prose\nHash:7\n\nInjected line</genre><book-title>Tale</book-title></title-info>"
               "</description><body><section><p>The real text.</p></section></body></FictionBook>\n");
    uint32_t key = 0;
    {
        BookList books(m_store, m_tools);
        BookSources(books).AddPath(m_folder / "tale.fb2");
        ASSERT_EQ(books.Count(), 1u);
        key = books.Books()[0].key;
    }
    BookList reloaded(m_store, m_tools);
    ASSERT_EQ(reloaded.Count(), 1u);
    EXPECT_EQ(reloaded.Books()[0].key, key);
    EXPECT_NE(key, 7u);
    EXPECT_EQ(reloaded.Books()[0].text.find(u"Injected"), std::u16string::npos);
    EXPECT_EQ(reloaded.Books()[0].genre.find(u'\n'), std::u16string::npos);
}

// The book key is a 32-bit hash, and distinct texts share one: neither may be lost.
TEST_F(BookListStore, TextsWhoseHashesCollideAreBothListedAndSurviveARestart)
{
    const std::u16string first = u"Book 1215.", second = u"Book 1499.";
    const uint32_t key = TextHash(first);
    ASSERT_EQ(TextHash(second), key);
    {
        BookList books(m_store, m_tools);
        books.AddPastedText(u"one", first);
        books.AddPastedText(u"two", second);
        books.AddPastedText(u"two again", second);
        ASSERT_EQ(books.Count(), 2u);
        EXPECT_EQ(books.Books()[0].key, key);
        EXPECT_EQ(books.Books()[1].key, key + 1);
        EXPECT_EQ(FilesIn(m_store), (std::set<fs::path>{std::to_string(key) + ".trf", std::to_string(key + 1) + ".trf"}));
    }
    BookList reloaded(m_store, m_tools);
    ASSERT_EQ(reloaded.Count(), 2u);
    EXPECT_EQ(reloaded.FindBook(key)->text, first);
    EXPECT_EQ(reloaded.FindBook(key + 1)->text, second);
    // The text is listed under a key that is not its hash, and still known when its hash is free.
    reloaded.RemoveBook(key);
    reloaded.AddPastedText(u"two once more", second);
    reloaded.AddPastedText(u"one again", first);
    ASSERT_EQ(reloaded.Count(), 2u);
    EXPECT_EQ(reloaded.Books()[0].text, second);
    EXPECT_EQ(reloaded.Books()[1].key, key);

    // Many short texts of one shape, as an archive of numbered entries holds them.
    WriteBytes(m_folder / "a-file-not-a-folder", "x");
    BookList unstored(m_folder / "a-file-not-a-folder/store", m_tools);
    std::set<uint32_t> keys;
    for (int i = 1; i <= 20000; ++i) unstored.AddPastedText(u"", u"Book " + ToWide(i) + u".");
    for (const BookRecord& book : unstored.Books()) keys.insert(book.key);
    EXPECT_EQ(unstored.Count(), 20000u);
    EXPECT_EQ(keys.size(), 20000u);
}

// A library cut into shares for several machines: every book falls in exactly one share, by its
// text alone, so the order a machine walks the files in changes nothing; texts whose hashes
// collide land together and keep the keys a whole run gives them; and a file whose book belongs
// to another share still counts as giving a book, so nobody is told it holds none.
TEST_F(BookListStore, SharesAreDisjointAndCoverEveryBookWhateverTheOrder)
{
    const fs::path library = m_folder / "library";
    for (int i = 0; i < 40; ++i) {
        WriteBytes(library / ("book" + std::to_string(i) + ".txt"), "Book " + std::to_string(2000 + i) + " tells its own tale.");
    }
    WriteBytes(library / "collide-a.txt", "Book 1215.");
    WriteBytes(library / "collide-b.txt", "Book 1499.");
    WriteBytes(library / "again.txt", "Book 2000 tells its own tale.");
    WriteBytes(library / "kept.trf", Utf16LeBytes(u"Hash:7\nTitle:Kept\n\nA book kept in a store file."));
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(library)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    // The books of one share by text, with their keys.
    const auto listed = [&](const BookShare& share, bool reversed) {
        BookList books({}, m_tools);
        books.SetShare(share);
        BookSources sources(books);
        size_t gave = 0;
        sources.SetReadObserver(
            [&gave](const fs::path&, const BookSources::FileRead& read) { gave += read.reason.empty(); });
        std::vector<fs::path> order = files;
        if (reversed) std::reverse(order.begin(), order.end());
        for (const fs::path& file : order) sources.DispatchFile(file);
        EXPECT_EQ(gave, files.size()) << share.index << "/" << share.count;
        std::map<std::u16string, uint32_t> keys;
        for (const BookRecord& book : books.Books()) keys[book.text] = book.key;
        return keys;
    };
    const std::map<std::u16string, uint32_t> whole = listed({}, false);
    ASSERT_EQ(whole.size(), 43u);
    for (const uint32_t count : {2u, 3u, 7u}) {
        for (const bool reversed : {false, true}) {
            std::map<std::u16string, uint32_t> together;
            for (uint32_t index = 0; index < count; ++index) {
                const std::map<std::u16string, uint32_t> share = listed({index, count}, reversed);
                EXPECT_FALSE(share.empty()) << index << "/" << count;
                for (const auto& [text, key] : share) {
                    EXPECT_TRUE(together.emplace(text, key).second) << "in two shares: " << ToUtf8(text);
                }
            }
            if (reversed) {
                EXPECT_EQ(together.size(), whole.size());
                for (const auto& [text, key] : whole) EXPECT_EQ(together.count(text), 1u) << ToUtf8(text);
            } else {
                EXPECT_EQ(together, whole) << count;
            }
        }
    }
}

TEST_F(BookListStore, SameTextIsListedOnceWithOneStoreFile)
{
    BookList books(m_store, m_tools);
    books.AddBook(Book(u"First", u"same text"));
    books.AddBook(Book(u"Second name", u"same text"));
    books.AddPastedText(u"Pasted", u"same text");
    books.AddPastedText(u"Other", u"other text");
    books.AddBook(Book(u"Empty", u""));

    ASSERT_EQ(books.Count(), 2u);
    EXPECT_EQ(books.Books()[0].title, u"First");
    EXPECT_EQ(books.Books()[1].title, u"Other");
    EXPECT_TRUE(books.ContainsKey(TextHash(u"same text")));
    EXPECT_FALSE(books.ContainsKey(TextHash(u"")));
    EXPECT_EQ(FilesIn(m_store), (std::set<fs::path>{std::to_string(TextHash(u"same text")) + ".trf",
                                                    std::to_string(TextHash(u"other text")) + ".trf"}));
    // The first title is what the store keeps.
    BookList reloaded(m_store, m_tools);
    ASSERT_TRUE(reloaded.FindBook(TextHash(u"same text")));
    EXPECT_EQ(reloaded.FindBook(TextHash(u"same text"))->title, u"First");
}

// Six FB2 files of one text under six titles give one book; each file after the first is told,
// with the file that gave the book, so that the user knows why fewer books were listed. The same
// file read again is nothing new; a book listed by an earlier run is named by its title.
TEST_F(BookListStore, FilesWithTheSameTextAreListedOnceAndEachOfThemIsTold)
{
    const fs::path folder = m_folder / "books";
    std::vector<fs::path> files;
    for (const char* title : {"a", "b", "c", "d", "e", "f"}) {
        files.push_back(folder / (std::string(title) + ".fb2"));
        WriteBytes(files.back(), "<?xml version=\"1.0\"?><FictionBook><description><title-info><book-title>" +
                                     std::string(title) + "</book-title></title-info></description>"
                                     "<body><p>One and the same text.</p></body></FictionBook>");
    }
    const auto read = [this](const std::vector<fs::path>& paths) {
        BookList books(m_store, m_tools);
        BookSources sources(books);
        std::vector<std::pair<fs::path, BookSources::FileRead>> told;
        sources.SetReadObserver(
            [&told](const fs::path& file, const BookSources::FileRead& r) { told.emplace_back(file, r); });
        for (const fs::path& path : paths) sources.DispatchFile(path);
        EXPECT_EQ(books.Count(), 1u);
        return told;
    };

    std::vector<fs::path> paths = files;
    paths.push_back(files.front());
    const auto told = read(paths);
    ASSERT_EQ(told.size(), 7u);
    for (size_t i = 0; i < told.size(); ++i) {
        SCOPED_TRACE(told[i].first);
        EXPECT_EQ(told[i].first, paths[i]);
        EXPECT_EQ(told[i].second.reason, "") << "each gave a book";
        const bool another = i != 0 && i != 6;
        EXPECT_EQ(told[i].second.note, another ? "the same text as '" + files.front().string() + "'; added once" : "");
    }

    // After a restart the book comes from the store.
    const auto again = read({files[1]});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again.front().second.note, "the same text as the listed book 'a'; added once");
}

TEST_F(BookListStore, AddBookNeverWritesToAPathTheCallerGave)
{
    const fs::path source = m_folder / "source.trf";
    WriteBytes(source, "not to be touched");
    BookRecord record = Book(u"T", u"text");
    record.storePath = source;
    BookList books(m_store, m_tools);
    books.AddBook(record);
    ASSERT_EQ(books.Count(), 1u);
    EXPECT_EQ(books.Books()[0].storePath, m_store / (std::to_string(TextHash(u"text")) + ".trf"));
    EXPECT_EQ(ReadBytes(source), "not to be touched");
}

TEST_F(BookListStore, SaveBookRewritesTheSameFileAfterATagChange)
{
    BookList books(m_store, m_tools);
    books.AddBook(Book(u"Old", u"text"));
    BookRecord& book = books.Books()[0];
    const fs::path path = book.storePath;
    book.title = u"New";
    book.year = u"2001";
    books.SaveBook(book);
    EXPECT_EQ(book.storePath, path);
    EXPECT_EQ(FilesIn(m_store).size(), 1u);

    // A store path that names no file any more gets the usual name again.
    fs::remove(path);
    book.storePath = m_store / "gone/elsewhere.trf";
    books.SaveBook(book);
    EXPECT_EQ(book.storePath, path);

    BookList reloaded(m_store, m_tools);
    ASSERT_EQ(reloaded.Count(), 1u);
    EXPECT_EQ(reloaded.Books()[0].title, u"New");
    EXPECT_EQ(reloaded.Books()[0].year, u"2001");
}

// The list comes back in the order the books were added, whatever their keys, even after one
// book's tags were saved again; one removed and added anew goes to the end.
TEST_F(BookListStore, BooksComeBackInTheOrderTheyWereAdded)
{
    const std::vector<std::u16string> titles{u"Zeta", u"alpha", u"Mid", u"Beta", u"omega", u"Gamma"};
    std::vector<std::u16string> expected;
    {
        BookList books(m_store, m_tools);
        for (const std::u16string& title : titles) {
            books.AddBook(Book(title, u"The text of " + title + u"."));
            expected.push_back(title);
        }
        BookRecord& first = books.Books()[0];
        first.year = u"1999";
        books.SaveBook(first);
        const uint32_t mid = books.Books()[2].key;
        books.RemoveBook(mid);
        books.AddBook(Book(u"Mid", u"The text of Mid."));
        expected.erase(expected.begin() + 2);
        expected.push_back(u"Mid");
    }
    for (int restart = 0; restart < 2; ++restart) {
        BookList reloaded(m_store, m_tools);
        std::vector<std::u16string> order;
        for (const BookRecord& book : reloaded.Books()) order.push_back(book.title);
        EXPECT_EQ(order, expected) << "restart " << restart;
        // Added after a restart, a book still comes last.
        if (restart == 0) {
            reloaded.AddBook(Book(u"After", u"Added after the restart."));
            expected.push_back(u"After");
        }
    }
}

// Only the book's own regular file is rewritten or deleted at its store path. A folder, a link or
// another book's file put there is left as it was; a tag save then writes a new file beside it.
TEST_F(BookListStore, WhatIsNotTheBooksOwnFileAtItsStorePathIsLeftAlone)
{
    const struct {
        const char* name;
        std::function<void(const fs::path& store, const fs::path& outside)> put; // at the store path
    } cases[] = {
        {"a folder with a file in it",
         [](const fs::path& store, const fs::path&) {
             fs::create_directory(store);
             WriteBytes(store / "inside.txt", "kept");
         }},
        {"a link to a file elsewhere",
         [](const fs::path& store, const fs::path& outside) { fs::create_symlink(outside, store); }},
        {"another book's store file",
         [](const fs::path& store, const fs::path&) {
             WriteBytes(store, Utf16LeBytes(u"Hash:" + ToWide(TextHash(u"other book")) +
                                            u"\nTitle:Other\nAuthor:\nAlbum:\nGenre:\nYear:\n\nother book"));
         }},
    };
    for (const auto& c : cases) {
        for (const bool saveTags : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (saveTags ? ", tags saved" : ", book removed"));
            TestFolder folder;
            const fs::path outside = folder / "outside.txt";
            WriteBytes(outside, "the link's target");
            BookList books(folder / "store", m_tools);
            books.AddPastedText(u"Mine", u"my book");
            const fs::path store = books.Books()[0].storePath;
            fs::remove(store);
            c.put(store, outside);
            const auto snapshot = [&] {
                std::string all = ReadBytes(outside);
                if (fs::is_directory(fs::symlink_status(store))) all += ReadBytes(store / "inside.txt");
                else all += ReadBytes(store);
                return all + (fs::is_symlink(store) ? "|link" : "");
            };
            const std::string before = snapshot();

            if (saveTags) {
                books.Books()[0].title = u"Renamed";
                books.SaveBook(books.Books()[0]);
                EXPECT_EQ(books.Books()[0].storePath, folder / "store" / (std::to_string(TextHash(u"my book")) + "-1.trf"));
            } else {
                books.RemoveBook(TextHash(u"my book"));
                EXPECT_EQ(books.Count(), 0u);
            }
            EXPECT_EQ(snapshot(), before);
            BookList reloaded(folder / "store", m_tools);
            if (saveTags) {
                const BookRecord* mine = reloaded.FindBook(TextHash(u"my book"));
                ASSERT_NE(mine, nullptr);
                EXPECT_EQ(mine->title, u"Renamed");
            }
        }
    }
    // The book's own file is still rewritten in place and deleted.
    BookList books(m_store, m_tools);
    books.AddPastedText(u"Mine", u"my book");
    const fs::path own = books.Books()[0].storePath;
    books.Books()[0].title = u"Renamed";
    books.SaveBook(books.Books()[0]);
    EXPECT_EQ(books.Books()[0].storePath, own);
    books.RemoveBook(TextHash(u"my book"));
    EXPECT_FALSE(fs::exists(own));
    EXPECT_TRUE(FilesIn(m_store).empty());
}

// A folder that cannot be read ends no walk: what follows it is still listed, and the folder is
// told with its reason, both to the read observer and for the window.
TEST_F(BookListStore, AnUnreadableFolderIsSkippedToldAndTheWalkGoesOn)
{
    const fs::path books = m_folder / "books";
    for (int i = 0; i < 12; ++i)
        WriteBytes(books / ("folder" + std::to_string(i)) / "book.txt", "Book number " + std::to_string(i) + ".");
    WriteBytes(books / "locked" / "hidden.txt", "Never read.");
    fs::permissions(books / "locked", fs::perms::none);
    const std::string denied = std::make_error_code(std::errc::permission_denied).message();

    BookList list(m_store, m_tools);
    BookSources sources(list);
    std::vector<std::pair<fs::path, std::string>> told;
    sources.SetReadObserver([&told](const fs::path& file, const BookSources::FileRead& read) {
        if (!read.reason.empty()) told.emplace_back(file, read.reason);
    });
    {
        const WithoutFileAccessPrivilege asOwner;
        sources.AddPath(books);
    }
    EXPECT_EQ(list.Count(), 12u);
    const std::vector<std::pair<fs::path, std::string>> expected = {{books / "locked", denied}};
    EXPECT_EQ(told, expected);
    EXPECT_EQ(sources.TakeUnlistedFolders(), expected);
    EXPECT_TRUE(sources.TakeUnlistedFolders().empty()) << "taken once";

    // The same in the store folder at start-up: the store files after it are listed.
    const fs::path store = m_folder / "store";
    {
        BookList writer(store, m_tools);
        for (int i = 0; i < 12; ++i) writer.AddPastedText(u"T", u"Stored book " + ToWide(i) + u".");
    }
    fs::create_directory(store / "locked");
    fs::permissions(store / "locked", fs::perms::none);
    std::unique_ptr<BookList> restarted;
    {
        const WithoutFileAccessPrivilege asOwner;
        restarted = std::make_unique<BookList>(store, m_tools);
    }
    EXPECT_EQ(restarted->Count(), 12u);
    EXPECT_EQ(BookSources(*restarted).TakeUnlistedFolders(),
              (std::vector<std::pair<fs::path, std::string>>{{store / "locked", denied}}));
    fs::permissions(books / "locked", fs::perms::owner_all);
    fs::permissions(store / "locked", fs::perms::owner_all);
}

TEST_F(BookListStore, RemoveBookTakesOutTheFirstMatchEvenWhenItsFileIsGone)
{
    BookList books(m_store, m_tools);
    books.AddPastedText(u"A", u"a");
    books.AddPastedText(u"B", u"b");
    books.AddPastedText(u"C", u"c");
    const fs::path fileA = books.Books()[0].storePath;
    const fs::path fileB = books.Books()[1].storePath;

    books.RemoveBook(TextHash(u"b"));
    EXPECT_FALSE(fs::exists(fileB));
    fs::remove(fileA);
    books.RemoveBook(TextHash(u"a"));
    books.RemoveBook(12345);  // not listed: nothing happens

    ASSERT_EQ(books.Count(), 1u);
    EXPECT_EQ(books.Books()[0].title, u"C");
    EXPECT_EQ(BookList(m_store, m_tools).Count(), 1u);
}

TEST_F(BookListStore, WithoutAStoreFolderBooksAreListedButNothingIsWritten)
{
    WriteBytes(m_folder / "a-file", "x");
    const fs::path cwd = fs::current_path();
    fs::current_path(m_folder.Path());
    const auto before = FilesIn(m_folder.Path());
    {
        BookList books(m_folder / "a-file/store", m_folder.Path());
        EXPECT_TRUE(books.StoreFolder().empty());
        books.AddPastedText(u"T", u"text");
        EXPECT_EQ(books.Count(), 1u);
        EXPECT_TRUE(books.Books()[0].storePath.empty());
    }
    EXPECT_EQ(FilesIn(m_folder.Path()), before) << "no store file in the working folder";
    fs::current_path(cwd);
}

TEST_F(BookListStore, StoreFolderGoneAfterStartKeepsTheBookListedWithoutAFile)
{
    BookList books(m_store, m_tools);
    fs::remove_all(m_store);
    books.AddPastedText(u"T", u"text");
    ASSERT_EQ(books.Count(), 1u);
    EXPECT_FALSE(fs::exists(m_store));
}

// A write that fails half-way must not leave a cut-short store file, which would come back as a
// different book after a restart.
TEST_F(BookListStore, FailedWriteLeavesNoStoreFile)
{
    BookList books(m_store, m_tools);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    books.AddPastedText(u"Big", std::u16string(100000, u'x'));
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(books.Count(), 1u);
    EXPECT_TRUE(FilesIn(m_store).empty());
}

} // namespace
