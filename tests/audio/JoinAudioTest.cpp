/*
 * Tests joining encoded fragments into one audiobook. Book speaks and encodes three fragments as
 * MP3 or AAC and tags each with a title, track and comment stamp. JoinM4b or JoinMp3 then makes
 * one file; its reported extent is compared with MeasureAudio, and its length, chapters, cover and
 * tags are read back through Probe's ffprobe-style JSON and TagLib. Further tests cover refusing
 * mixed rates, non-audio, links and FIFOs, cancellation, and long chapter titles. PlaceChapters,
 * Mp3ChapterTitle and CoverMimeType are also tested on their own.
 */
#include "JoinAudio.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/chapterframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tableofcontentsframe.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "CancelToken.h"
#include "EncodeAac.h"
#include "EncodeMp3.h"
#include "FileTags.h"
#include "JoinTestSupport.h"
#include "Mp3Tags.h"

namespace fs = std::filesystem;

namespace {

// One text per fragment; the chapters below start at the first and the third.
const char* const kTexts[] = {
    "Chapter one. It was a bright cold day in April.",
    "The clocks were striking thirteen, and the wind was sharp.",
    "Chapter two. Nobody came.",
};

// Three spoken fragments, encoded and stamped as the workers do, and the book's tags.
struct Book {
    TestFolder dir;
    std::vector<fs::path> fragments;
    JoinTags tags;
    // Each chapter names the index of its first fragment and a title; the second is Cyrillic to
    // check non-ASCII titles.
    std::vector<JoinChapter> chapters{{0, u"Chapter One"}, {2, u"Глава 2"}};

    explicit Book(const std::string& extension)
    {
        // Positional fields; the tests read back from them the title, artist, album, genre, year
        // 1987, a PNG cover and stamp 123456.
        tags = JoinTags{u"Alpha", u"Ann Author", u"Alpha", u"Fiction", 1987, TinyPng(), 123456u};
        tags.narrator = u"espeak-ng: English";
        tags.language = "eng";
        for (size_t i = 0; i < std::size(kTexts); ++i) {
            const fs::path wav = dir / ("f" + std::to_string(i) + ".wav");
            Speak(kTexts[i], wav);
            // Fragments are named 0001, 0002 and 0003 with the given extension, one per spoken
            // WAV.
            fragments.push_back(dir / ("000" + std::to_string(i + 1) + extension));
            const Result<> encoded = extension == ".m4a" ? EncodeAac(fragments.back(), wav, 1.0f, 64)
                                                         : EncodeMp3(fragments.back(), wav, 1.0f, 0, 256, 9);
            EXPECT_TRUE(encoded) << encoded.Why().Line();
            TagLib::FileRef file = OpenTagFile(fragments.back());
            SetTitle(file, u"Alpha");
            SetTrack(file, static_cast<unsigned int>(i + 1));
            // Each fragment carries a comment stamp, 987654321, that the joined book must not
            // inherit.
            SetComment(file, u"987654321");
        }
    }
};

// ffprobe gives start times as strings; each must be within 0.05 seconds, and each title must
// match exactly.
void ExpectChapters(const nlohmann::json& probe, const std::vector<double>& starts, const std::vector<std::string>& titles)
{
    const nlohmann::json& chapters = probe["chapters"];
    ASSERT_EQ(chapters.size(), starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        EXPECT_NEAR(std::stod(chapters[i]["start_time"].get<std::string>()), starts[i], 0.05) << i;
        EXPECT_EQ(chapters[i]["tags"]["title"], titles[i]) << i;
    }
}

TEST(JoinM4b, OneAudiobookAsLongAsItsFragmentsWithChaptersCoverAndTags)
{
    Book book(".m4a");
    std::vector<double> seconds;
    // Measured one by one, so the joined length can be checked against their sum within 0.1
    // seconds.
    for (const fs::path& f : book.fragments) seconds.push_back(ProbeSeconds(Probe(f)));

    const fs::path m4b = book.dir / "Alpha.m4b";
    const Result<AudioExtent> joined = JoinM4b(book.fragments, book.chapters, book.tags, m4b);
    ASSERT_TRUE(joined) << joined.Why().Line();
    // What the join says it made is what a reader finds, tags and cover written.
    const Result<AudioExtent> read = MeasureAudio(m4b);
    ASSERT_TRUE(read) << read.Why().Line();
    EXPECT_EQ(read->samples, joined->samples);
    EXPECT_EQ(read->chapters, 2u);
    EXPECT_EQ(joined->chapters, 2u);

    const nlohmann::json probe = Probe(m4b);
    EXPECT_NEAR(ProbeSeconds(probe), seconds[0] + seconds[1] + seconds[2], 0.1);
    // The second chapter starts at fragment 2, after the first two fragments.
    ExpectChapters(probe, {0.0, seconds[0] + seconds[1]}, {"Chapter One", "Глава 2"});
    bool cover = false;
    for (const nlohmann::json& stream : probe["streams"]) {
        // The cover appears as a video stream marked as an attached picture.
        cover = cover || (stream["codec_type"] == "video" && stream["disposition"]["attached_pic"] == 1);
    }
    EXPECT_TRUE(cover);
    const nlohmann::json& tags = probe["format"]["tags"];
    // The brand is four characters, the last a space.
    EXPECT_EQ(tags["major_brand"], "M4B ");
    EXPECT_EQ(tags["title"], "Alpha");
    EXPECT_EQ(tags["artist"], "Ann Author");
    EXPECT_EQ(tags["album"], "Alpha");
    EXPECT_EQ(tags["genre"], "Fiction");
    EXPECT_EQ(tags["date"], "1987");

    EXPECT_EQ(tags["composer"], "espeak-ng: English");
    EXPECT_EQ(tags.count("comment"), 0u) << "the stamp has a frame of its own";
    EXPECT_EQ(probe["streams"][0]["tags"]["language"], "eng");
    // Streamable: the index comes before the audio, as the box order on disk shows.
    const std::string bytes = ReadBytes(m4b);
    ASSERT_NE(bytes.find("moov"), std::string::npos);
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));

    // The second argument skips reading audio properties; only tags are needed.
    TagLib::FileRef ref(m4b.c_str(), false);
    EXPECT_TRUE(CarriesStamp(ref, 123456));
    EXPECT_FALSE(CarriesStamp(ref, 987654321));
    TagLib::MP4::File file(m4b.c_str());
    ASSERT_TRUE(file.isValid());
    EXPECT_EQ(file.tag()->item("stik").toByte(), 2);
}

TEST(JoinMp3, OneMp3WithAnInformationFrameForTheWholeStreamAndId3Chapters)
{
    Book book(".mp3");
    // What each fragment holds, counted by ffprobe: its audio frames (packets), the information
    // frame not among them.
    std::vector<double> seconds;
    // At 22050 Hz each MP3 frame holds 576 samples, so 100 frames would be 57600 samples, about
    // 2.61 seconds.
    long long frames = 0;
    for (const fs::path& f : book.fragments) {
        const nlohmann::json p = Probe(f, true);
        const long long n = std::stoll(p["streams"][0]["nb_read_packets"].get<std::string>());
        frames += n;
        seconds.push_back(n * 576 / 22050.0);
    }

    const fs::path mp3 = book.dir / "Alpha.mp3";
    const Result<AudioExtent> joined = JoinMp3(book.fragments, book.chapters, book.tags, mp3);
    ASSERT_TRUE(joined) << joined.Why().Line();
    // The join adds and drops no audio frames: its sample count is exactly the fragments' frames
    // times 576.
    EXPECT_EQ(joined->samples, frames * 576);
    const Result<AudioExtent> read = MeasureAudio(mp3);
    ASSERT_TRUE(read) << read.Why().Line();
    EXPECT_EQ(read->samples, joined->samples);
    EXPECT_EQ(read->chapters, 2u);
    EXPECT_EQ(joined->chapters, 2u);

    const nlohmann::json probe = Probe(mp3, true);
    EXPECT_EQ(std::stoll(probe["streams"][0]["nb_read_packets"].get<std::string>()), frames)
        << "the fragments' tags and information frames must not play as audio";
    // The length read from the information frame alone, as players do.
    EXPECT_NEAR(ProbeSeconds(Probe(mp3)), frames * 576 / 22050.0, 0.1);
    ExpectChapters(probe, {0.0, seconds[0] + seconds[1]}, {"Chapter One", "Глава 2"});

    TagLib::MPEG::File file(mp3.c_str());
    ASSERT_TRUE(file.isValid());
    // TagLib's own length must agree within 100 ms.
    EXPECT_NEAR(file.audioProperties()->lengthInMilliseconds(), frames * 576 * 1000 / 22050, 100);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    ASSERT_NE(tag, nullptr);
    // The tag must be ID3v2.4, and no ID3v1 tag may be appended.
    EXPECT_EQ(tag->header()->majorVersion(), 4u);
    EXPECT_FALSE(file.hasID3v1Tag());
    EXPECT_EQ(FromTagString(tag->title()), u"Alpha");
    // The fragments' comment stamps are gone; the book's stamp is found in its own frame instead.
    EXPECT_TRUE(tag->comment().isEmpty());
    EXPECT_EQ(FromTagString(tag->frameList("TCOM").front()->toString()), u"espeak-ng: English");
    EXPECT_EQ(tag->year(), 1987u);
    {
        TagLib::FileRef ref(mp3.c_str(), false);
        EXPECT_TRUE(CarriesStamp(ref, 123456));
    }
    ASSERT_EQ(tag->frameList("APIC").size(), 1u);
    EXPECT_EQ(static_cast<TagLib::ID3v2::AttachedPictureFrame*>(tag->frameList("APIC").front())->mimeType(), "image/png");

    const TagLib::ID3v2::FrameList chaps = tag->frameList("CHAP");
    ASSERT_EQ(chaps.size(), 2u);
    const auto* second = static_cast<TagLib::ID3v2::ChapterFrame*>(chaps[1]);
    // The second chapter runs from the end of the first two fragments to the end of the stream, in
    // milliseconds, within 50.
    EXPECT_NEAR(second->startTime(), (seconds[0] + seconds[1]) * 1000, 50);
    EXPECT_NEAR(second->endTime(), frames * 576 * 1000 / 22050, 50);
    EXPECT_EQ(FromTagString(second->embeddedFrameList("TIT2").front()->toString()), u"Глава 2");
    // One top-level, ordered table of contents listing both chapter frames by element ID, in
    // order.
    const TagLib::ID3v2::FrameList tocs = tag->frameList("CTOC");
    ASSERT_EQ(tocs.size(), 1u);
    const auto* toc = static_cast<TagLib::ID3v2::TableOfContentsFrame*>(tocs.front());
    EXPECT_TRUE(toc->isTopLevel());
    EXPECT_TRUE(toc->isOrdered());
    ASSERT_EQ(toc->childElements().size(), 2u);
    EXPECT_EQ(toc->childElements()[0], static_cast<TagLib::ID3v2::ChapterFrame*>(chaps[0])->elementID());
    EXPECT_EQ(toc->childElements()[1], second->elementID());
}

// Fragments that cannot make one stream (a voice of another rate took over halfway) are named;
// a cancelled join stops; neither leaves a usable file behind.
TEST(JoinAudio, RefusesFragmentsOfDifferentFormatsAndStopsWhenCancelled)
{
    // Each format gets a 22050 Hz and a 16000 Hz fragment of half a second (rate / 2 frames).
    for (const std::string extension : {".m4a", ".mp3"}) {
        TestFolder dir;
        std::vector<fs::path> fragments;
        for (uint32_t rate : {22050u, 16000u}) {
            WriteBytes(dir / "in.wav", WavBytes(1, rate, 16, ToneSamples(1, rate, 16, rate / 2, 8000)));
            fragments.push_back(dir / (std::to_string(rate) + extension));
            const Result<> encoded = extension == ".m4a" ? EncodeAac(fragments.back(), dir / "in.wav", 1.0f, 64)
                                                         : EncodeMp3(fragments.back(), dir / "in.wav", 1.0f, 0, 256, 9);
            ASSERT_TRUE(encoded) << encoded.Why().Line();
        }
        // Both joins share one signature, so each check below runs against either.
        const auto join = extension == ".m4a" ? JoinM4b : JoinMp3;
        const auto mixed = join(fragments, {}, JoinTags{}, dir / "book", nullptr);
        // The refusal must name the 16000 Hz fragment, the one whose rate differs from the first.
        EXPECT_NE(mixed.Why().Line().find("16000" + extension), std::string::npos) << mixed.Why().Line();

        // A WAV passed as the only fragment must be refused with its name.
        const auto noAudio = join({dir / "in.wav"}, {}, JoinTags{}, dir / "book", nullptr);
        EXPECT_NE(noAudio.Why().Line().find("in.wav"), std::string::npos) << noAudio.Why().Line();

        CancelToken token;
        token.Cancel();
        // Cancelled before the call, so even a single valid fragment must not be joined.
        EXPECT_TRUE(join({fragments[0]}, {}, JoinTags{}, dir / "book", &token).Why().cancelled);
    }
}

// A chapter title of tens of thousands of characters is cut to 500 (never inside a surrogate
// pair): the M4B chapter track keeps a title's length in 16 bits. In an MP3, FFmpeg lists a
// chapter only while its title frame stays under 128 bytes. A fragment that is a link or a FIFO
// is refused, never followed or waited on.
TEST(JoinAudio, LongChapterTitlesAreCutAndFragmentsThatAreNoFilesAreRefused)
{
    // 499 characters of two UTF-8 bytes plus one emoji make 500 characters but 501 UTF-16 units,
    // so a cut at 500 characters must keep the pair whole.
    const std::u16string head = std::u16string(499, u'\u0428') + u"\U0001F600"; // 500 characters
    // 70001 UTF-16 units in all, far past either limit.
    const std::u16string huge = head + std::u16string(70001 - head.size(), u'y');
    const std::u16string wide = std::u16string(10000, u'z');
    const struct {
        std::string extension;
        std::u16string first, second; ///< the titles as the chapters keep them
    } cases[] = {
        {".m4a", head, std::u16string(500, u'z')},
        {".mp3", std::u16string(63, u'\u0428'), std::u16string(126, u'z')},
    };
    for (const auto& [extension, first, second] : cases) {
        SCOPED_TRACE(extension);
        Book book(extension);
        book.chapters = {{0, huge}, {2, wide}};
        const auto join = extension == ".m4a" ? JoinM4b : JoinMp3;
        const fs::path out = book.dir / "Alpha.out";
        const Result<AudioExtent> joined = join(book.fragments, book.chapters, book.tags, out, nullptr);
        ASSERT_TRUE(joined) << joined.Why().Line();
        const nlohmann::json probe = Probe(out);
        const nlohmann::json& chapters = probe["chapters"];
        ASSERT_EQ(chapters.size(), 2u);
        EXPECT_EQ(chapters[0]["tags"]["title"], ToUtf8(first));
        EXPECT_EQ(chapters[1]["tags"]["title"], ToUtf8(second));

        const fs::path real = book.dir / ("real" + extension);
        fs::rename(book.fragments[1], real);
        // The fragment's path becomes a symbolic link to the real file, which must be refused with
        // an exact message rather than followed.
        fs::create_symlink(real, book.fragments[1]);
        const Result<AudioExtent> linked = join(book.fragments, book.chapters, book.tags, out, nullptr);
        EXPECT_EQ(linked.Why().Line(), "cannot read '" + book.fragments[1].string() + "': it is a symbolic link");
        fs::remove(book.fragments[1]);
        // Then a FIFO at the same path, which must be refused by its type; reading it would block
        // until a writer came.
        ASSERT_EQ(::mkfifo(book.fragments[1].c_str(), 0600), 0);
        const Result<AudioExtent> fifo = join(book.fragments, book.chapters, book.tags, out, nullptr);
        EXPECT_EQ(fifo.Why().Line(), "cannot read '" + book.fragments[1].string() + "': it is a FIFO");
    }
}

TEST(JoinAudio, ChaptersArePlacedAtTheirFirstFragmentAndRunToTheNext)
{
    // The fragment lengths total 1000, so the last chapter always ends at 1000.
    const std::vector<int64_t> lengths = {100, 200, 300, 400};
    // Chapters {0, 2} give spans 0 to 300 (100 + 200) and 300 to 1000. In {1, 1, 9, 0, 3} only 1
    // and 3 survive, so the first chapter starts at 100 and nothing covers 0 to 100.
    const struct {
        std::vector<size_t> firsts;
        std::vector<std::pair<int64_t, int64_t>> spans;
    } cases[] = {
        {{0, 2}, {{0, 300}, {300, 1000}}},
        {{0, 1, 2, 3}, {{0, 100}, {100, 300}, {300, 600}, {600, 1000}}},
        {{1, 1, 9, 0, 3}, {{100, 600}, {600, 1000}}}, // repeated, missing, out of order: left out
        {{}, {}},
    };
    for (const auto& c : cases) {
        std::vector<JoinChapter> chapters;
        for (size_t first : c.firsts) chapters.push_back({first, u"c"});
        std::vector<std::pair<int64_t, int64_t>> spans;
        // Only start and end are compared; titles are ignored here.
        for (const ChapterSpan& span : PlaceChapters(lengths, chapters)) spans.emplace_back(span.start, span.end);
        EXPECT_EQ(spans, c.spans);
    }
}

TEST(JoinAudio, Mp3ChapterTitlesKeepAtMost126BytesCutAtACharacter)
{
    // The budget is 126 UTF-8 bytes. 'a' plus 62 two-byte characters is 125 bytes, and one more
    // would make 127. 122 'a' plus a 4-byte emoji is exactly 126, while 123 drops the emoji whole.
    const struct {
        std::u16string title;
        std::u16string kept;
    } cases[] = {
        {u"Chapter One", u"Chapter One"},
        {std::u16string(126, u'a'), std::u16string(126, u'a')},
        {std::u16string(127, u'a'), std::u16string(126, u'a')},
        {u"a" + std::u16string(63, u'\u0416'), u"a" + std::u16string(62, u'\u0416')}, // 2 bytes each
        {std::u16string(122, u'a') + u"\U0001F600", std::u16string(122, u'a') + u"\U0001F600"},
        {std::u16string(123, u'a') + u"\U0001F600", std::u16string(123, u'a')}, // a pair is not cut
    };
    for (const auto& c : cases) EXPECT_EQ(Mp3ChapterTitle(c.title), c.kept) << ToUtf8(c.title);
}

TEST(JoinAudio, CoverIsTakenOnlyWhenItIsAJpegOrPng)
{
    // The type is chosen from the data's leading bytes. JPEG and PNG are recognized; GIF and empty
    // data give an empty type, as does a PNG signature cut to four bytes.
    EXPECT_EQ(CoverMimeType(TinyPng()), "image/png");
    EXPECT_EQ(CoverMimeType(std::string("\xFF\xD8\xFF\xE0", 4) + "rest"), "image/jpeg");
    EXPECT_EQ(CoverMimeType("GIF89a"), "");
    EXPECT_EQ(CoverMimeType(""), "");
    EXPECT_EQ(CoverMimeType(std::string("\x89PNG", 4)), "") << "cut short";
}

} // namespace
