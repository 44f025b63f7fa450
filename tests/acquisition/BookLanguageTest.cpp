/*
 * Tests the language helpers and how books get a language: tag normalisation, three-letter audio
 * codes, Windows language identifiers, detection from sample texts, and the language each reader
 * takes from its file. The BookLanguages fixture adds a file through BookSources and returns the
 * one new record. The last test checks that a store file keeps language and voice on one header
 * line each, and that a store file without a Language line gets its language from its text.
 */
#include "BookLanguage.h"
#include "BookList.h"
#include "BookSources.h"
#include "BookListFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads in binary so the bytes stay as on disk, such as a UTF-8 BOM or UTF-16LE units; a file that
// cannot be opened yields an empty string.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Sample("ru") reads TEST_DATA_DIR/language/ru.txt as raw bytes; callers convert with FromUtf8
// where text is needed.
std::string Sample(const std::string& language)
{
    return ReadFile(fs::path(TEST_DATA_DIR) / "language" / (language + ".txt"));
}

TEST(LanguageTags, WrittenAsBcp47)
{
    // Each subtag's case is fixed, underscores and surrounding whitespace go, and three-letter or
    // older codes map to two letters ("ger" to "de", "iw" to "he"). An empty, "und", malformed or
    // non-alphabetic tag becomes "unknown".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"en", "en"},
        {"EN_us", "en-US"},
        {" ru-RU\n", "ru-RU"},
        {"sr-latn-rs", "sr-Latn-RS"},
        {"zh-hant-TW", "zh-Hant-TW"},
        {"es-419", "es-419"},
        {"rus", "ru"},
        {"ger", "de"},
        {"iw", "he"},
        {"haw", "haw"},
        {"en-GB-x-RP", "en-GB-x-rp"},
        {"", "unknown"},
        {"und", "unknown"},
        {"Unknown", "unknown"},
        {"e", "unknown"},
        {"english language", "unknown"},
        {"en--us", "unknown"},
        {"12", "unknown"},
    };
    for (const auto& [tag, expected] : cases) EXPECT_EQ(NormaliseLanguageTag(tag), expected) << "'" << tag << "'";
    // Storing writes "unknown" as "und"; a known tag passes unchanged.
    EXPECT_EQ(StoredLanguageTag("unknown"), "und");
    EXPECT_EQ(StoredLanguageTag("pt-BR"), "pt-BR");
    EXPECT_EQ(PrimaryLanguage("PT-br"), "pt");
}

// An audio track names its language in three letters, the terminology form where ISO has two.
TEST(LanguageTags, AudioTracksTakeTheThreeLetterCode)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"en", "eng"}, {"en-GB", "eng"}, {"ru", "rus"}, {"de", "deu"}, {"fr", "fra"}, {"zh-Hant", "zho"},
        {"nl", "nld"}, {"fil", "fil"}, {"unknown", ""}, {"und", ""}, {"", ""}, {"qq", ""},
    };
    for (const auto& [tag, code] : cases) EXPECT_EQ(AudioLanguageCode(tag), code) << tag;
}

TEST(LanguageTags, WindowsLanguageIdentifiers)
{
    // Regional identifiers collapse to the language ("en" for 1033 and 2057), though "pt-BR" and
    // "sr-Cyrl" keep a subtag; 0, 1024, -1 and 0x7F give "unknown".
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {1033, "en"}, {2057, "en"}, {1049, "ru"}, {1031, "de"}, {3082, "es"}, {1036, "fr"},
        {1044, "nb"}, {2068, "nn"}, {1050, "hr"}, {3098, "sr-Cyrl"}, {1046, "pt-BR"},
        {0, "unknown"}, {1024, "unknown"}, {-1, "unknown"}, {0x7F, "unknown"},
    };
    for (const auto& [lcid, expected] : cases) EXPECT_EQ(LanguageOfLcid(lcid), expected) << lcid;
}

TEST(DetectLanguage, RealTextsOfFiveLanguagesAndAWholeNovel)
{
    for (const std::string language : {"en", "ru", "de", "fr", "es"}) {
        EXPECT_EQ(DetectLanguage(FromUtf8(Sample(language))), language);
    }
    const std::string novel = ReadFile(fs::path(TEST_DATA_DIR) / "corpus/news-from-nowhere.txt");
    // Guards that the novel was actually read, so "en" is reached from a long text and not from an
    // empty file.
    ASSERT_GT(novel.size(), 100000u);
    EXPECT_EQ(DetectLanguage(FromUtf8(novel)), "en");
}

TEST(DetectLanguage, UnknownWhenTheTextHoldsTooFewLetters)
{
    // None of these has enough letters: empty text, digits and punctuation, one short word, and
    // long runs of one digit and full stops.
    const std::vector<std::u16string> texts = {u"", u"1234 5678 90\r\n1917 2024 365 12.5", u"Hello.",
                                               std::u16string(5000, u'7') + u" \u2014 " + std::u16string(300, u'.')};
    for (const std::u16string& text : texts) {
        EXPECT_EQ(DetectLanguage(text), "unknown") << ToUtf8(text.substr(0, 40));
    }
}

TEST(DetectLanguage, TheMiddleOfABookDecidesNotItsFrontOrBackMatter)
{
    // A Russian book with a long English title page and licence, as e-text collections add them.
    const std::u16string english = FromUtf8(Sample("en"));
    // Four copies of the English sample sit on each side of eight Russian ones, so only the middle
    // of the book is Russian.
    std::u16string book;
    for (int i = 0; i < 4; ++i) book += english;
    for (int i = 0; i < 8; ++i) book += FromUtf8(Sample("ru"));
    for (int i = 0; i < 4; ++i) book += english;
    EXPECT_EQ(DetectLanguage(book), "ru");
}

class BookLanguages : public BookListFixture {
protected:
    // Returns the new record only when dispatching the file raised the count by exactly one, else
    // null for ASSERT_NE to catch.
    const BookRecord* Add(const std::string& name, const std::string& bytes)
    {
        const size_t before = m_list->Count();
        BookSources(*m_list).DispatchFile(Write(name, bytes));
        return m_list->Count() == before + 1 ? &m_list->Books().back() : nullptr;
    }
};

// titleInfo goes after the book title inside title-info; srcTitleInfo follows title-info, so a
// lang there belongs to the original.
std::string Fb2(const std::string& titleInfo, const std::string& body, const std::string& srcTitleInfo = "")
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\">"
           "<description><title-info><book-title>T</book-title>" + titleInfo + "</title-info>" + srcTitleInfo +
           "</description><body><p>" + body +
           "</p></body></FictionBook>";
}

TEST_F(BookLanguages, EachReaderTakesTheLanguageItsFileNamesElseTheTextTellsIt)
{
    const std::string english = Sample("en");
    const std::string russian = Sample("ru");
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        const char* language;
    };
    // An FB2 title-info lang beats src-title-info and the text, and a body lang beats the root's.
    // RTF takes the language of most characters, where \plain returns to \deflang and \lang1024
    // text counts for none. Without a declared language the text decides.
    const std::vector<Case> cases = {
        {"FB2 title-info lang wins over the text and the original's", "a.fb2",
         Fb2("<lang>RU</lang>", english, "<src-title-info><lang>de</lang></src-title-info>"), "ru"},
        {"FB2 without lang: told from the text", "b.fb2", Fb2("", russian), "ru"},
        {"XHTML xml:lang of the root", "c.html",
         "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"de-at\"><body><p>" +
             english + "</p></body></html>",
         "de-AT"},
        {"HTML lang of the body before the root's", "d.htm",
         "<html lang=\"fr\"><body lang=\"es\"><p>" + english + "<p>more</body></html>", "es"},
        {"HTML without lang", "e.html", "<html><body><p>" + russian + "</p></body></html>", "ru"},
        {"RTF: the language of most characters", "f.rtf",
         "{\\rtf1\\ansi\\deflang1033 Title\\par{\\lang1049 The longer part of the text is marked Russian.}\\par}",
         "ru"},
        {"RTF: \\plain goes back to \\deflang, no-proofing text counts for none", "g.rtf",
         "{\\rtf1\\ansi\\deflang1036 {\\lang1024 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa}{\\lang1033 x\\plain Bonjour}\\par}",
         "fr"},
        {"RTF without \\lang", "h.rtf", "{\\rtf1\\ansi " + english + "}", "en"},
        {"plain text", "i.txt", "\xEF\xBB\xBF" + Sample("de"), "de"},
        {"plain text of digits", "j.txt", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20", "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BookRecord* book = Add(c.file, c.bytes);
        ASSERT_NE(book, nullptr);
        EXPECT_EQ(book->language, c.language);
    }
}

TEST_F(BookLanguages, StoreFileKeepsLanguageAndVoiceOnOneLineEach)
{
    m_list->AddPastedText(u"Anna", FromUtf8(Sample("ru")));
    m_list->AddPastedText(u"Digits", u"0 1 2 3 4 5 6 7 8 9");
    ASSERT_EQ(m_list->Count(), 2u);
    BookRecord& russian = m_list->Books()[0];
    EXPECT_EQ(russian.language, "ru");
    // The voice name holds a line feed, which the stored header shows as a blank.
    russian.voice = {u"SAPI5", u"Russian\nVoice:SAPI4\\kal"};
    m_list->SaveBook(russian);
    EXPECT_EQ(m_list->Books()[1].language, "unknown");

    const std::string bytes = ReadFile(russian.storePath);
    // Decodes the UTF-16LE store file, low byte first, so the header can be searched as text.
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    EXPECT_NE(units.find(u"\nLanguage:ru\nVoice:SAPI5\\Russian Voice:SAPI4\\kal\n\n"), std::u16string::npos)
        << ToUtf8(units.substr(0, 200));
    const std::string digits = ReadFile(m_list->Books()[1].storePath);
    // The 26 bytes are "Language:und" and a line feed in UTF-16LE: an unknown language is stored
    // as "und".
    EXPECT_NE(digits.find(std::string("L\0a\0n\0g\0u\0a\0g\0e\0:\0u\0n\0d\0\n\0", 26)), std::string::npos);

    // A store file from before languages were kept: the text tells it.
    std::string old;
    // Writes a store file with no Language line, low byte first; the literal's terminating null is
    // part of the range, so its two bytes are cut below.
    for (const char16_t c : u"Hash:7\nTitle:Old\n\n" + FromUtf8(Sample("de"))) {
        old += static_cast<char>(c & 0xFF);
        old += static_cast<char>(c >> 8);
    }
    Write("store/7.trf", old.substr(0, old.size() - 2)); // without the string's terminator

    // Reloading reads all three files, so each language must come from the file itself: the stored
    // line, or for the German file, detection from its text.
    m_list = std::make_unique<BookList>(m_root / "store", m_root / "tools");
    ASSERT_EQ(m_list->Count(), 3u);
    for (const BookRecord& book : m_list->Books()) {
        if (book.title == u"Anna") {
            EXPECT_EQ(book.language, "ru");
            EXPECT_EQ(book.voice, (VoiceDescriptor{u"SAPI5", u"Russian Voice:SAPI4\\kal"}));
        } else if (book.title == u"Digits") {
            EXPECT_EQ(book.language, "unknown");
            EXPECT_TRUE(book.voice.engineId.empty());
        } else {
            EXPECT_EQ(book.language, "de");
        }
    }
}

} // namespace
