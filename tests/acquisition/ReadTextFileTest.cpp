/*
 * Tests turning raw file bytes into text and reading text files into a BookList. LooksLikeUtf16Le
 * judges whether unmarked bytes are UTF-16LE. DecodeTextBytes picks an encoding from byte marks,
 * from UTF-8 validity, and then from the locale variables. Its UTF-8 path must agree with FromUtf8
 * on random input. ReadTextFile is tested on fixture files, on files with no text, on the same
 * text under several names, on reloading from the store, and on memory running out in a forked
 * child. LocaleVariables sets and restores LC_ALL, LC_CTYPE and LANG around each case, so no case
 * leaks its locale into the next.
 */
#include "BookList.h"
#include "BookSources.h"
#include "MemoryCap.h"
#include "TextDecoding.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writes each UTF-16 unit low byte first, with no mark added. For example, Ж (0x0416) gives 0x16
// then 0x04. A surrogate pair is written as two units in order.
std::string Utf16LeBytes(std::u16string_view text)
{
    std::string bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// Sets the three locale variables for one test and puts the old values back afterwards.
class LocaleVariables {
public:
    LocaleVariables(const char* lcAll, const char* lcCtype, const char* lang)
    {
        for (size_t i = 0; i < 3; ++i) {
            const char* old = std::getenv(kNames[i]);
            // An unset variable stays nullopt, so the destructor unsets it again rather than
            // setting it to an empty string.
            if (old != nullptr) m_saved[i] = old;
        }
        Set(0, lcAll);
        Set(1, lcCtype);
        Set(2, lang);
    }
    // Only LANG is given, and LC_ALL and LC_CTYPE are unset, so LANG alone decides the locale.
    explicit LocaleVariables(const char* lang) : LocaleVariables(nullptr, nullptr, lang) {}
    ~LocaleVariables()
    {
        // Puts back each saved value, or unsets any variable that had none.
        for (size_t i = 0; i < 3; ++i) Set(i, m_saved[i] ? m_saved[i]->c_str() : nullptr);
    }

private:
    // A null value unsets the variable, while an empty string sets it to empty. The
    // LcCtypeBeforeLang case relies on that difference for LC_ALL.
    static void Set(size_t i, const char* value)
    {
        if (value != nullptr) {
            setenv(kNames[i], value, 1);
        } else {
            unsetenv(kNames[i]);
        }
    }
    // The index order matches the constructor's arguments: LC_ALL, LC_CTYPE, LANG.
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::optional<std::string> m_saved[3];
};

// --- the UTF-16LE test --------------------------------------------------------------------

struct Utf16Case {
    const char* name;
    std::string bytes;
    // The expected answer of LooksLikeUtf16Le for these bytes.
    bool utf16;
};
// gtest uses this to print a failing parameter by its name rather than its raw bytes.
void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.name; }


class Utf16Cases : public testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16Cases, Judges)
{
    EXPECT_EQ(LooksLikeUtf16Le(GetParam().bytes), GetParam().utf16);
}

// A mark alone is enough, but an odd byte count never is, even after a mark. Text without a mark
// must pair cleanly: big-endian order, a lone or cut surrogate, or zero units each rule it out, as
// do ASCII and 8-bit text.
INSTANTIATE_TEST_SUITE_P(
    LooksLikeUtf16Le, Utf16Cases,
    testing::Values(
        Utf16Case{"Empty", "", false},
        Utf16Case{"MarkAlone", "\xFF\xFE", true},
        Utf16Case{"MarkWithOddLength", "\xFF\xFE" "a", false},
        Utf16Case{"MarkBeforeAnything", "\xFF\xFE" "\x00\xD8", true},
        Utf16Case{"LatinWithoutMark", Utf16LeBytes(u"It was the best of times.\r\n"), true},
        Utf16Case{"CyrillicWithoutMark", Utf16LeBytes(u"Мороз и солнце; день чудесный!\r\n"), true},
        Utf16Case{"GreekWithSurrogatePair", Utf16LeBytes(u"Καλημέρα \U0001F600 κόσμε\n"), true},
        Utf16Case{"LatinOddLength", Utf16LeBytes(u"It was the best of times.") + "\n", false},
        Utf16Case{"Ascii", "Plain old text, two lines.\r\n", false},
        // The famous sentence other tests take for Chinese.
        Utf16Case{"AsciiThatPairsIntoCjkUnits", "Bush hid the facts", false},
        Utf16Case{"Utf8Cyrillic", "Привет, мир!", false},
        Utf16Case{"Cp1251Cyrillic", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!", false},
        Utf16Case{"BigEndianLatin", std::string("\0H\0e\0l\0l\0o\0 \0w\0o\0r\0l\0d", 22), false},
        Utf16Case{"LoneSurrogate", Utf16LeBytes(u"abc ") + std::string("\x00\xD8", 2) + Utf16LeBytes(u"d"), false},
        Utf16Case{"SurrogateCutAtEnd", Utf16LeBytes(u"abc ") + std::string("\x00\xD8", 2), false},
        Utf16Case{"NulUnits", Utf16LeBytes(u"abc") + std::string(4, '\0'), false}),
    [](const testing::TestParamInfo<Utf16Case>& info) { return std::string(info.param.name); });

// --- the encoding decision ----------------------------------------------------------------

struct DecodeCase {
    const char* name;
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    std::string bytes;
    // A null locale field means that variable is unset for the case.
    std::u16string text;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }


class DecodeCases : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeCases, Decodes)
{
    const DecodeCase& c = GetParam();
    // The locale is held only for the decode below and restored when the case ends.
    LocaleVariables locale(c.lcAll, c.lcCtype, c.lang);
    EXPECT_EQ(DecodeTextBytes(c.bytes), c.text);
}

const std::string kRussian1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";  // Привет
const std::string kGerman = "Gr\xC3\xBC\xC3\x9F" "e";            // Grüße in UTF-8

// A UTF-16 mark is dropped, but only the first one. An odd byte count is read as single bytes, so
// "H\0i\0\n" comes out as five units. Valid UTF-8 wins whatever the locale. Invalid UTF-8 falls
// back to a page chosen from the locale's language, so without a locale the whole text is read as
// 1252, German UTF-8 included. LC_ALL beats LC_CTYPE, which beats LANG, and an empty LC_ALL is
// passed over.
INSTANTIATE_TEST_SUITE_P(
    DecodeTextBytes, DecodeCases,
    testing::Values(
        DecodeCase{"Utf16MarkDropped", nullptr, nullptr, "en_US.UTF-8", "\xFF\xFE" + Utf16LeBytes(u"Hi.\r\n"), u"Hi.\r\n"},
        DecodeCase{"Utf16SecondMarkKept", nullptr, nullptr, "en_US.UTF-8",
                   Utf16LeBytes(u"\uFEFF\uFEFFab"), u"\uFEFFab"},
        DecodeCase{"Utf16WithoutMark", nullptr, nullptr, "en_US.UTF-8", Utf16LeBytes(u"Ёлка\n"), u"Ёлка\n"},
        DecodeCase{"OddLengthIsNeverUtf16", nullptr, nullptr, "en_US.UTF-8",
                   Utf16LeBytes(u"Hi") + "\n", std::u16string(u"H\0i\0\n", 5)},
        DecodeCase{"SignatureThenUtf8", nullptr, nullptr, "ru_RU.CP1251", "\xEF\xBB\xBF" + kGerman, u"Grüße"},
        DecodeCase{"SignatureThenInvalidKeepsTheRest", nullptr, nullptr, "en_US.UTF-8",
                   "\xEF\xBB\xBF" "ab\xFF" "cd\xE2\x82\xC3\xA9", u"ab\uFFFDcd\uFFFDé"},
        // A mark is trusted: nothing after it is no text, a unit cut in half is dropped.
        DecodeCase{"SignatureAloneInUtf8Locale", nullptr, nullptr, "en_US.UTF-8", "\xEF\xBB\xBF", u""},
        DecodeCase{"SignatureAloneInLatin1Locale", nullptr, nullptr, "en_US.ISO-8859-1", "\xEF\xBB\xBF", u""},
        DecodeCase{"Utf16MarkWithOddLength", nullptr, nullptr, "en_US.UTF-8",
                   "\xFF\xFE" + Utf16LeBytes(u"Ode.\n").substr(0, 9), u"Ode."},
        DecodeCase{"Utf16BigEndianMark", nullptr, nullptr, "en_US.UTF-8",
                   std::string("\xFE\xFF\0O\x04\x16\0.\xD8\x3D\xDE\x00\0", 13), u"OЖ.\U0001F600"},
        DecodeCase{"Utf8OfEveryLength", nullptr, nullptr, "en_US.UTF-8",
                   "\xEF\xBB\xBF" "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 then a run of ASCII\xC3\xA9",
                   u"aé€\U0001F600 then a run of ASCIIé"},
        DecodeCase{"Utf8WithoutSignatureInUtf8Locale", nullptr, nullptr, "de_DE.UTF-8", kGerman, u"Grüße"},
        // Valid UTF-8 is UTF-8 whatever the locale: one file, one text.
        DecodeCase{"Utf8WithoutSignatureInLatin1Locale", nullptr, nullptr, "de_DE.ISO-8859-1", kGerman, u"Grüße"},
        DecodeCase{"RussianFallsBackTo1251", nullptr, nullptr, "ru_RU.UTF-8", kRussian1251, u"Привет"},
        DecodeCase{"UkrainianFallsBackTo1251", nullptr, nullptr, "uk_UA.utf8", kRussian1251, u"Привет"},
        DecodeCase{"PolishFallsBackTo1250", nullptr, nullptr, "pl_PL.UTF-8", "\xB3\xF3" "d\x9F", u"łódź"},
        DecodeCase{"GreekFallsBackTo1253", nullptr, nullptr, "el_GR.UTF-8", "\xC5\xEB\xEB\xDC\xE4\xE1", u"Ελλάδα"},
        DecodeCase{"OtherLanguagesFallBackTo1252", nullptr, nullptr, "ja_JP.UTF-8", "caf\xE9", u"café"},
        DecodeCase{"NoLocaleIsUtf8Then1252", nullptr, nullptr, nullptr, "caf\xE9 " + kGerman, u"café GrÃ¼ÃŸe"},
        DecodeCase{"CLocaleIsUtf8", nullptr, nullptr, "C", kGerman, u"Grüße"},
        DecodeCase{"LcAllWins", "ru_RU.UTF-8", "de_DE.UTF-8", "el_GR.UTF-8", kRussian1251, u"Привет"},
        DecodeCase{"LcCtypeBeforeLang", "", "ru_RU.UTF-8", "el_GR.UTF-8", kRussian1251, u"Привет"},
        DecodeCase{"LocaleCharsetUsed", nullptr, nullptr, "ru_RU.KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4", u"Привет"},
        DecodeCase{"LocaleWithoutCharsetUsesLegacyPage", nullptr, nullptr, "ru_RU", kRussian1251, u"Привет"},
        DecodeCase{"UnknownCharsetUsesLegacyPage", nullptr, nullptr, "ru_RU.NO-SUCH-SET@euro", kRussian1251,
                   u"Привет"},
        DecodeCase{"UndefinedByteReplacedRestKept", nullptr, nullptr, "en_US.UTF-8", "a\x81" "b\xE9", u"a\uFFFDbé"}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// The fast road for well-formed UTF-8 must agree with the careful converter, and random bytes
// must decode without harm whatever they hold.
TEST(DecodeTextBytes, Utf8AgreesWithFromUtf8OnRandomInput)
{
    LocaleVariables locale("en_US.UTF-8");
    // A fixed seed makes every run draw the same code points and noise.
    std::mt19937 random(7);
    // The samples sit on the edges of each UTF-8 length (0x7F/0x80, 0x7FF/0x800, 0xFFFF/0x10000)
    // and at the top, 0x10FFFF. 0xD7FF and 0xE000 bound the surrogate range, which cannot be
    // encoded.
    const char32_t samples[] = {U'a', U' ', U'.', U'\n', 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x416, 0x20AC,
                                0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
    for (int round = 0; round < 500; ++round) {
        std::u32string points;
        // Each round encodes 1 to 40 code points.
        const size_t length = 1 + random() % 40;
        for (size_t i = 0; i < length; ++i) points += samples[random() % std::size(samples)];
        std::string utf8;
        for (char32_t cp : points) {
            if (cp < 0x80) {
                utf8 += static_cast<char>(cp);
            } else if (cp < 0x800) {
                utf8 += static_cast<char>(0xC0 | (cp >> 6));
                utf8 += static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                // For 0x20AC: 0xE0 | 2 = 0xE2, then 0x80 | (0x82 & 0x3F) = 0x82, then 0x80 | (0xAC
                // & 0x3F) = 0xAC.
                utf8 += static_cast<char>(0xE0 | (cp >> 12));
                utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                utf8 += static_cast<char>(0xF0 | (cp >> 18));
                utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
        // Checks the hand-written encoder itself before trusting it as a reference.
        ASSERT_TRUE(IsValidUtf8(utf8));
        // The signature sets the encoding, so neither the locale nor UTF-16 sniffing can change
        // the result.
        ASSERT_EQ(DecodeTextBytes("\xEF\xBB\xBF" + utf8), FromUtf8(utf8)) << "round " << round;

        // No zero bytes, so that the noise is never taken for UTF-16.
        std::string noise(1 + random() % 64, '\0');
        for (char& c : noise) c = static_cast<char>(1 + random() % 255);
        // With a signature, malformed bytes must be replaced exactly as FromUtf8 replaces them.
        ASSERT_EQ(DecodeTextBytes("\xEF\xBB\xBF" + noise), FromUtf8(noise)) << "round " << round;
        // The result is ignored. Without a signature the bytes take the locale fallback path, and
        // the call only has to return.
        DecodeTextBytes(noise);
    }
}

// --- reading files into the book list -----------------------------------------------------

class ReadTextFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/pv-readtext-XXXXXX";
        // mkdtemp rewrites the XXXXXX in pattern in place. A fatal failure here skips the test
        // body.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path Write(const std::string& name, const std::string& bytes)
    {
        const fs::path path = m_folder / name;
        // The stream is binary, so the bytes are written unchanged. The temporary stream closes at
        // the end of the statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    fs::path Store() const { return m_folder / "store"; }

    fs::path m_folder;
};

struct FixtureCase {
    const char* file;
    const char* lang;
    std::u16string text;
};
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }


// Gives the parameterised cases the temporary folder and Write of ReadTextFileTest.
class ReadTextFixtures : public ReadTextFileTest, public testing::WithParamInterface<FixtureCase> {};

TEST_P(ReadTextFixtures, DecodesTheRightCharactersAndKeepsLineEnds)
{
    const FixtureCase& c = GetParam();
    LocaleVariables locale(c.lang);
    BookList books(Store(), m_folder);
    books.AddRead(ReadTextFile(fs::path(TEST_DATA_DIR) / "text" / c.file));

    ASSERT_EQ(books.Count(), 1u);
    const BookRecord& book = books.Books()[0];
    EXPECT_EQ(book.text, c.text);
    // The title is the file name without its extension.
    EXPECT_EQ(book.title, Widen(fs::path(c.file).stem().string()));
    EXPECT_TRUE(book.author.empty() && book.album.empty() && book.year.empty() && book.genre.empty());
    // Reading a book also writes its file into the store.
    EXPECT_TRUE(fs::is_regular_file(book.storePath));
}

const std::u16string kPushkin = u"Мороз и солнце; день чудесный!\r\nЕщё ты дремлешь, друг прелестный.\r\n";

INSTANTIATE_TEST_SUITE_P(
    ReadTextFile, ReadTextFixtures,
    testing::Values(
        FixtureCase{"utf16le-bom.txt", "en_US.UTF-8", u"Crème brûlée — «ёлка»\r\nSecond line.\r\n"},
        FixtureCase{"utf16le-ru.txt", "en_US.UTF-8", kPushkin},
        FixtureCase{"utf8-bom.txt", "en_US.ISO-8859-1", u"Grüße aus Köln — «ёлка»\n"},
        FixtureCase{"utf8.txt", "en_US.UTF-8", u"Ещё ты дремлешь, друг прелестный.\nNaïve café\n"},
        FixtureCase{"cp1251-ru.txt", "ru_RU.UTF-8", kPushkin},
        FixtureCase{"cp1252.txt", "en_US.UTF-8", u"Déjà vu — naïve café,\r\nœuvre “quoted” €5\rend\n"}),
    [](const testing::TestParamInfo<FixtureCase>& info) {
        std::string name;
        // Keeps the name up to the first '.', with every non-alphanumeric character made '_'. For
        // example, "utf16le-bom.txt" becomes "utf16le_bom".
        for (const char* p = info.param.file; *p != '.'; ++p) name += std::isalnum(*p) ? *p : '_';
        return name;
    });

// The bytes decide the code page, not the system's language: one file, one text, one key.
TEST_F(ReadTextFileTest, ALatin1TextIsTheSameBookUnderEveryLocale)
{
    const fs::path file = fs::path(TEST_DATA_DIR) / "text" / "latin1-fr.txt";
    std::vector<BookRecord> read;
    for (const char* lang : {"en_US.UTF-8", "ru_RU.UTF-8", "ru_RU.CP1251", "el_GR.UTF-8"}) {
        SCOPED_TRACE(lang);
        LocaleVariables locale(lang);
        // Each locale gets its own store folder, so every read decodes the file afresh rather than
        // finding an earlier result.
        BookList books(Store() / lang, m_folder);
        books.AddRead(ReadTextFile(file));
        ASSERT_EQ(books.Count(), 1u);
        read.push_back(books.Books()[0]);
        EXPECT_NE(read.back().text.find(u"Les châteaux de la Loire"), std::u16string::npos) << ToUtf8(read.back().text);
        // Equal keys show that the decoded text, and hence the book's identity, does not depend on
        // the locale.
        EXPECT_EQ(read.back().key, read.front().key);
    }
}

TEST_F(ReadTextFileTest, FilesWithoutTextAddNothing)
{
    // A named pipe with no writer. Opening it for reading in the usual blocking way would wait
    // forever.
    ASSERT_EQ(mkfifo((m_folder / "pipe.txt").c_str(), 0600), 0);
    const fs::path paths[] = {
        Write("empty.txt", ""),
        Write("mark-only.txt", "\xFF\xFE"),
        Write("utf8-mark-only.txt", "\xEF\xBB\xBF"),
        Write("big-endian-mark-only.txt", "\xFE\xFF"),
        m_folder / "missing.txt",
        m_folder / "pipe.txt", // must not wait for a writer
        m_folder,
    };
    BookList books(Store(), m_folder);
    for (const fs::path& path : paths) books.AddRead(ReadTextFile(path));
    EXPECT_EQ(books.Count(), 0u);
    // A refused file must also leave nothing behind in the store.
    EXPECT_TRUE(fs::is_empty(Store()));
}

TEST_F(ReadTextFileTest, SameTextUnderAnotherNameIsListedOnce)
{
    BookList books(Store(), m_folder);
    books.AddRead(ReadTextFile(Write("first.txt", "One story.\n")));
    books.AddRead(ReadTextFile(Write("second.txt", "One story.\n")));
    // The same text in UTF-16 is the same book too.
    books.AddRead(ReadTextFile(Write("third.txt", "\xFF\xFE" + Utf16LeBytes(u"One story.\n"))));
    books.AddRead(ReadTextFile(Write("other.txt", "Another story.\n")));

    // Duplicates are dropped by text, including the UTF-16 copy, and the first file's title is the
    // one kept.
    ASSERT_EQ(books.Count(), 2u);
    EXPECT_EQ(books.Books()[0].title, u"first");
    EXPECT_EQ(books.Books()[1].title, u"other");
}

TEST_F(ReadTextFileTest, StoredBookComesBackWithTheSameText)
{
    LocaleVariables locale("ru_RU.UTF-8");
    {
        // The inner scope ends this list before the reload, so the second BookList finds the book
        // only through the store.
        BookList books(Store(), m_folder);
        books.AddRead(ReadTextFile(fs::path(TEST_DATA_DIR) / "text" / "cp1251-ru.txt"));
    }
    BookList reloaded(Store(), m_folder);
    ASSERT_EQ(reloaded.Count(), 1u);
    EXPECT_EQ(reloaded.Books()[0].text, kPushkin);
    EXPECT_EQ(reloaded.Books()[0].title, u"cp1251-ru");
}

// Memory running out while one book is read costs that book only. In a child process whose
// address space is capped a little above its size: a 100 MB file fits, its decoded text does not.
TEST_F(ReadTextFileTest, BookThatDoesNotFitInMemoryIsRefusedAndTheWalkGoesOn)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer reserves more address space than the cap allows";
#endif
    const fs::path huge = Write("a-huge.txt", "");
    // 100 << 20 is 104857600 bytes. Resizing an empty file leaves it sparse.
    fs::resize_file(huge, 100 << 20); // zeros, with nothing on disk
    Write("b-small.txt", "A small book.");

    // The cap applies only to the child, so the parent's address space and gtest state stay
    // untouched.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 160 << 20 is 167772160 bytes. Each exit code from 10 to 13 marks the step that failed,
        // while the parent only requires 0.
        if (!CapAddressSpace(160 << 20)) _exit(10);
        // Empty paths give a list with no store or folder, since only the in-memory result is
        // checked.
        BookList books{fs::path(), fs::path()};
        BookSources sources(books);
        std::string reason;
        // Keeps the reason reported for the huge file only, so it can be compared after the walk.
        sources.SetReadObserver([&](const fs::path& file, const BookSources::FileRead& read) {
            if (file == huge) reason = read.reason;
        });
        // An exception escaping the walk means one book's failure stopped the whole walk.
        try {
            sources.WalkFolder(m_folder);
        } catch (...) {
            _exit(11);
        }
        if (reason != "not enough memory to read it") _exit(12);
        // The small book must still be read, which shows the walk went on after the refusal.
        if (books.Count() != 1 || books.Books()[0].text != u"A small book.") _exit(13);
        // _exit ends the child without running atexit handlers or static destructors.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WIFEXITED is false when the child was killed by a signal, for example when the cap made an
    // allocation abort.
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
