/*
 * Tests the tag helpers on a real MP3 that SetUp encodes afresh for each test, so no test sees
 * another's tags. Values are written through one TagLib::FileRef and read back two independent
 * ways: a second FileRef opened on the same path, and the mutagen library through MutagenFrames,
 * whose output is compared as one exact string. The free tests pin down the text parsing of
 * YearTagValue and CommentMatchesFingerprint case by case. The last fixture test checks that every
 * helper leaves a null FileRef, and the file behind it, untouched.
 */
#include "Mp3Tags.h"

#include <functional>

#include <taglib/tag.h>

#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "EncodeMp3.h"
#include "Records.h"

namespace {

// Cyrillic in the text fields and a character outside the BMP (U+1D11E), which UTF-16 carries
// as a surrogate pair.
const WideText kTitle = u"Война и мир";
const WideText kArtist = u"Лев Толстой \U0001D11E";
const WideText kAlbum = u"Собрание сочинений, том 5";
const WideText kGenre = u"Роман-эпопея";

class Mp3Tags : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteBytes(m_dir / "tone.wav", WavBytes(1, 22050, 16, ToneSamples(1, 22050, 16, 22050, 8000)));
        ASSERT_TRUE(EncodeMp3(m_mp3, m_dir / "tone.wav", 1.0f, 0, 256, 9));
    }

    /// The ID3v2 frames as mutagen reads them, one "ID=text" line each.
    std::string MutagenFrames() const
    {
        // Prints the six text frames in a fixed order, an absent one as "ID=" with nothing after
        // it, then the first COMM text, so a whole expected tag can be compared as one string.
        const ProcessResult r = RunMutagen(
            "import sys, mutagen.id3 as i\n"
            "t = i.ID3(sys.argv[1])\n"
            "for k in ['TIT2', 'TPE1', 'TALB', 'TCON', 'TDRC', 'TRCK']:\n"
            "    print(k + '=' + (str(t[k].text[0]) if k in t else ''))\n"
            "c = t.getall('COMM')\n"
            "print('COMM=' + (c[0].text[0] if c else ''))\n",
            m_mp3);
        // EXPECT rather than ASSERT, since ASSERT cannot return from a function that returns a
        // value; a failing script still hands back whatever it printed.
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    TestFolder m_dir;
    // Initialised from m_dir, so m_dir must stay declared above it and be constructed first.
    std::filesystem::path m_mp3 = m_dir / "0001.mp3";
};

TEST_F(Mp3Tags, EachOperationSavesAndBothReadersSeeTheValues)
{
    // The text holds a surrogate pair, so the hash runs over UTF-16 that is more than plain BMP;
    // the comment then carries the hash as text.
    const uint32_t fingerprint = TextHash(u"Глава первая. \U0001D11E");
    const WideText comment = ToWide(fingerprint);
    using Check = std::function<bool(const TagLib::Tag&)>;
    // Pairs each setter with a check made through TagLib::Tag, so each operation is verified on
    // its own right after it runs.
    const struct {
        const char* name;
        std::function<void(TagLib::FileRef&)> set;
        Check check;
    } ops[] = {
        {"title", [](auto& f) { SetTitle(f, kTitle); }, [](auto& t) { return FromTagString(t.title()) == kTitle; }},
        {"artist", [](auto& f) { SetArtist(f, kArtist); }, [](auto& t) { return FromTagString(t.artist()) == kArtist; }},
        {"album", [](auto& f) { SetAlbum(f, kAlbum); }, [](auto& t) { return FromTagString(t.album()) == kAlbum; }},
        {"genre", [](auto& f) { SetGenre(f, kGenre); }, [](auto& t) { return FromTagString(t.genre()) == kGenre; }},
        {"year", [](auto& f) { SetYear(f, YearTagValue(u"1999 AD")); }, [](auto& t) { return t.year() == 1999; }},
        {"track", [](auto& f) { SetTrack(f, 5); }, [](auto& t) { return t.track() == 5; }},
        {"comment", [&](auto& f) { SetComment(f, comment); },
         [&](auto& t) { return FromTagString(t.comment()) == comment; }},
    };

    TagLib::FileRef file = OpenTagFile(m_mp3);
    ASSERT_FALSE(file.isNull());
    // The writing reference stays open across all seven operations while a fresh reader opens the
    // disk each time, so a setter that only changed memory would fail here.
    for (const auto& op : ops) {
        op.set(file);
        // A second reference reads the disk: the value must be there before anything else runs.
        TagLib::FileRef reader(m_mp3.c_str());
        ASSERT_FALSE(reader.isNull());
        EXPECT_TRUE(op.check(*reader.tag())) << op.name;
    }

    // All seven frames must still be present together, so no setter may drop a frame an earlier
    // one wrote.
    EXPECT_EQ(MutagenFrames(), "TIT2=" + ToUtf8(kTitle) + "\nTPE1=" + ToUtf8(kArtist) + "\nTALB=" + ToUtf8(kAlbum) +
                                   "\nTCON=" + ToUtf8(kGenre) + "\nTDRC=1999\nTRCK=5\nCOMM=" + ToUtf8(comment) + "\n");
    const std::string bytes = ReadBytes(m_mp3);
    ASSERT_GE(bytes.size(), 128u);
    // An ID3v1 tag is the last 128 bytes of the file and begins with "TAG".
    EXPECT_EQ(bytes.substr(bytes.size() - 128, 3), "TAG") << "the default save also writes ID3v1";

    TagLib::FileRef reopened = OpenTagFile(m_mp3);
    // The stored comment must match its own fingerprint and fail for one off by one.
    EXPECT_TRUE(CommentMatchesFingerprint(GetComment(reopened), fingerprint));
    EXPECT_FALSE(CommentMatchesFingerprint(GetComment(reopened), fingerprint + 1));
}

// A tag value is one line: line breaks and other control characters become blanks.
TEST_F(Mp3Tags, ControlCharactersInTextTagsBecomeBlanks)
{
    TagLib::FileRef file = OpenTagFile(m_mp3);
    SetTitle(file, u"Line\nbreak");
    SetArtist(file, u"Tab\there");
    SetAlbum(file, u"CR\rLF\r\n");
    SetGenre(file, u"prose\nHash:7\n\nInjected");
    // Each control character turns into exactly one blank, with runs never merged: "CR\rLF\r\n"
    // gives "CR LF" plus two trailing blanks. Fields never set read back empty.
    EXPECT_EQ(MutagenFrames(), "TIT2=Line break\nTPE1=Tab here\nTALB=CR LF  \nTCON=prose Hash:7  Injected\nTDRC=\n"
                               "TRCK=\nCOMM=\n");
}

TEST_F(Mp3Tags, YearWithoutLeadingNumberRemovesTheYear)
{
    TagLib::FileRef file = OpenTagFile(m_mp3);
    SetTitle(file, kTitle); // keeps an ID3v2 tag on the file once the year is gone
    SetYear(file, YearTagValue(u"1999 AD"));
    // With no leading number YearTagValue gives 0, and setting 0 removes the year from both the
    // TagLib view and the TDRC frame.
    SetYear(file, YearTagValue(u"circa 1900"));

    EXPECT_EQ(TagLib::FileRef(m_mp3.c_str()).tag()->year(), 0u);
    EXPECT_NE(MutagenFrames().find("\nTDRC=\n"), std::string::npos);
}

TEST(YearTagValue, ReadsTheLeadingDecimalNumber)
{
    const struct {
        WideText text;
        unsigned int year;
    } cases[] = {
        {u"1999 AD", 1999}, {u"  +1869", 1869}, {u"\t2005-06-01", 2005}, {u"circa 1900", 0},
        {u"", 0},           {u"MCMXCIX", 0},    {u"-44", 0},             {u"99999999999", 0},
    };
    // Leading blanks and a '+' are skipped and reading stops at the first non-digit ("2005-06-01"
    // gives 2005); a minus sign, no digits or a value too large for the result all give 0.
    for (const auto& c : cases) EXPECT_EQ(YearTagValue(c.text), c.year) << ToUtf8(c.text);
}

TEST(CommentMatchesFingerprint, ComparesAsSigned64BitNumbers)
{
    const struct {
        WideText comment;
        uint32_t fingerprint;
        bool matches;
    } cases[] = {
        {u"3735928559", 3735928559u, true},
        {u" 42", 42, true},
        {u"4294967295", 4294967295u, true},
        {u"4294967296", 0, false},          // only the low 32 bits would match
        {u"-1", 4294967295u, false},        // the same bits, but negative
        {u"18446744073709551615", 4294967295u, false},
        {u"43", 42, false},
        {u"", 1, false},
    };
    for (const auto& c : cases) {
        // "4294967296" would match 0 if cut to its low 32 bits, and "-1" would match 4294967295 if
        // its bits were reinterpreted; reading both as signed 64-bit numbers keeps them apart, and
        // "18446744073709551615" lies outside that range altogether.
        EXPECT_EQ(CommentMatchesFingerprint(c.comment, c.fingerprint), c.matches) << ToUtf8(c.comment);
    }
}

// TagLib takes any file named ".mp3" for MPEG, so "cannot read" means an unknown kind or no file.
TEST_F(Mp3Tags, FileTheLibraryCannotReadIsLeftAlone)
{
    const std::string text = "not audio at all\n";
    WriteBytes(m_dir / "text.unknown", text);
    // An unknown extension and a path that does not exist both yield a null FileRef; each setter
    // must then do nothing, neither changing the text file nor creating missing.mp3.
    for (const auto& path : {m_dir / "text.unknown", m_dir / "missing.mp3"}) {
        TagLib::FileRef file = OpenTagFile(path);
        EXPECT_TRUE(file.isNull());
        SetTitle(file, kTitle);
        SetArtist(file, kArtist);
        SetAlbum(file, kAlbum);
        SetGenre(file, kGenre);
        SetYear(file, 1999);
        SetTrack(file, 1);
        SetComment(file, u"42");
        EXPECT_EQ(GetComment(file), u"");
    }
    EXPECT_EQ(ReadBytes(m_dir / "text.unknown"), text);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "missing.mp3"));
}

} // namespace
