/*
 * Checks the read-along package: it builds a three-chapter book from synthetic tone WAVs, encodes
 * each to MP3 or AAC, and times its cues from the pauses in the WAV. The first test parses the
 * package files in memory and checks each overlay clip against its text id and its measured audio
 * length. The second writes the whole EPUB and runs the external epubcheck jar on it. Both share
 * ThreeChapterBook, which needs the encoders, FindPauses and MeasureAudio to succeed in turn for
 * each chapter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>

#include "EncodeAac.h"
#include "EncodeMp3.h"
#include "MeasureAudio.h"
#include "ReadAlongBook.h"
#include "RunProcess.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

// A mono 16 kHz WAV: a tone for each of the spans, silence between them.
void WriteSpeechLikeWav(const fs::path& path, const std::vector<std::pair<double, double>>& spans, double seconds)
{
    const uint32_t rate = 16000;
    // Zero samples are silence. At 16 kHz a 3.0 s file holds 48000 samples, and the tones are
    // written over the silence.
    std::vector<int16_t> samples(static_cast<size_t>(seconds * rate), 0);
    for (const auto& [from, to] : spans) {
        // A span runs from sample from*rate to to*rate, so 0.1 to 0.8 s covers samples 1600 to
        // 12799. The size check stops a span that runs past the end of the file.
        for (size_t i = static_cast<size_t>(from * rate); i < static_cast<size_t>(to * rate) && i < samples.size(); ++i) {
            // A 220 Hz sine at amplitude 8000, well inside the int16_t range.
            samples[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 220.0 * i / rate));
        }
    }
    // Two bytes per sample, since the samples are int16_t.
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    const uint32_t header[] = {0x46464952u, 36 + bytes, 0x45564157u, 0x20746d66u, 16, 1u | (1u << 16),
                               rate, rate * 2, 2u | (16u << 16), 0x61746164u, bytes};
    std::string wav(reinterpret_cast<const char*>(header), sizeof header);
    wav.append(reinterpret_cast<const char*>(samples.data()), bytes);
    WriteBytes(path, wav);
}

// A three-chapter book whose fragments are real encoded audio, timed from their pauses.
ReadAlongBook ThreeChapterBook(const fs::path& folder, bool aac)
{
    ReadAlongBook book;
    book.title = u"Three & Co";
    book.author = u"Ann Author";
    book.narrator = u"English (Great Britain)";
    book.language = "en";
    book.key = 1234;
    book.modified = "2026-01-31T12:00:00Z";
    const char* titles[] = {"The Start", "The <Middle>", "The End"};
    for (int c = 0; c < 3; ++c) {
        const fs::path wav = folder / ("c" + std::to_string(c) + ".wav");
        // Three tone spans with 0.4 s gaps between them. The spoken text also has three pieces,
        // the title and two sentences, and the first test expects exactly three clips per chapter.
        WriteSpeechLikeWav(wav, {{0.1, 0.8}, {1.2, 2.0}, {2.4, 2.9}}, 3.0);
        ReadAlongPart part;
        part.chapter = c;
        part.chapterTitle = FromUtf8(titles[c]);
        // The title opens the spoken text, so the heading is the first sentence and gets id s1.
        part.spoken = part.chapterTitle + u"\n\nA first sentence here. \"And a second one,\" she said.";
        part.audio = folder / ("c" + std::to_string(c) + (aac ? ".m4a" : ".mp3"));
        // MP3 for the overlay test, whose regex only accepts .mp3 names; AAC for the checker test.
        const Result<> encoded = aac ? EncodeAac(part.audio, wav, 1.0f, 64) : EncodeMp3(part.audio, wav, 1.0f, 32, 128, 5);
        EXPECT_TRUE(encoded) << encoded.Why().Line();
        const Result<SpeechPauses> pauses = FindPauses(wav);
        EXPECT_TRUE(pauses);
        part.cues = CuesFromPauses(part.spoken, *pauses);
        const Result<AudioExtent> extent = MeasureAudio(part.audio);
        EXPECT_TRUE(extent);
        // Multiplying before dividing in 64 bits keeps millisecond precision. For example, 48000
        // samples at 16000 Hz give 48000000 / 16000 = 3000 ms, and integer division truncates any
        // remainder.
        part.audioMs = static_cast<uint64_t>(extent->samples) * 1000 / static_cast<uint64_t>(extent->sampleRate);
        book.parts.push_back(part);
    }
    return book;
}

} // namespace

// The package pairs every sentence with a clip inside its audio file, heads each chapter with its
// title, and lists the chapters and the book's metadata.
TEST(ReadAlongBook, OverlaysPairEachSentenceWithAClipInsideItsAudio)
{
    TestFolder folder;
    const ReadAlongBook book = ThreeChapterBook(folder.Path(), false);
    const std::vector<PackageFile> files = ReadAlongPackage(book);
    ASSERT_FALSE(files.empty());
    // The mimetype entry must come first in the package.
    EXPECT_EQ(files.front().name, "mimetype");
    std::map<std::string, std::string> byName;
    // Every file is indexed by its name, so the chapters and the OPF can be looked up directly.
    for (const PackageFile& file : files) byName[file.name] = file.bytes;
    for (size_t c = 0; c < 3; ++c) {
        const std::string smil = byName["OEBPS/chapter" + std::to_string(c + 1) + ".smil"];
        const std::string xhtml = byName["OEBPS/chapter" + std::to_string(c + 1) + ".xhtml"];
        // The groups capture the text id, the audio path, and the whole seconds and three
        // millisecond digits of clipBegin and of clipEnd.
        const std::regex clip("<text src=\"chapter\\d\\.xhtml#(s\\d+)\"/><audio src=\"(audio/\\d{4}\\.mp3)\" "
                              "clipBegin=\"(\\d+)\\.(\\d{3})s\" clipEnd=\"(\\d+)\\.(\\d{3})s\"/>");
        size_t clips = 0;
        for (std::sregex_iterator m(smil.begin(), smil.end(), clip), end; m != end; ++m, ++clips) {
            // Each clip's text id must exist as an element id in the chapter's XHTML.
            EXPECT_NE(xhtml.find("id=\"" + (*m)[1].str() + "\""), std::string::npos);
            EXPECT_EQ((*m)[2].str(), ReadAlongAudioName(book, c));
            // For example, "1.250s" is read as 1 * 1000 + 250 = 1250 ms.
            const uint64_t begin = std::stoull((*m)[3]) * 1000 + std::stoull((*m)[4]);
            const uint64_t endMs = std::stoull((*m)[5]) * 1000 + std::stoull((*m)[6]);
            EXPECT_LE(begin, endMs);
            // A clip may not end past the measured length of its own audio file.
            EXPECT_LE(endMs, book.parts[c].audioMs);
        }
        EXPECT_EQ(clips, 3u) << smil;
        EXPECT_NE(xhtml.find("<h1 id=\"s1\">"), std::string::npos) << xhtml;
    }
    // The title "The <Middle>" must reach the heading escaped.
    EXPECT_NE(byName["OEBPS/chapter2.xhtml"].find("The &lt;Middle&gt;</h1>"), std::string::npos);
    const std::string& opf = byName["OEBPS/package.opf"];
    for (const char* expected : {"<dc:title>Three &amp; Co</dc:title>", "<dc:creator id=\"author\">Ann Author</dc:creator>",
                                 "<dc:language>en</dc:language>",
                                 "<meta property=\"media:narrator\">English (Great Britain)</meta>",
                                 "refines=\"#overlay3\""}) {
        EXPECT_NE(opf.find(expected), std::string::npos) << expected;
    }
    EXPECT_NE(byName["OEBPS/nav.xhtml"].find("<a href=\"chapter3.xhtml\">The End</a>"), std::string::npos);
}

// The whole book passes the EPUB checker without an error or a warning (AAC here: its MP3 package
// differs only in the audio's names and type).
TEST(ReadAlongBook, PassesTheEpubChecker)
{
    const fs::path checker = "/usr/share/java/epubcheck.jar";
    if (!fs::exists(checker) || RunProcess({"java", "-version"}).status != 0) {
        // The test is skipped rather than failed where the checker or java is absent.
        GTEST_SKIP() << "epubcheck (" << checker << ") or java is missing: scripts/install-deps test installs them";
    }
    {
        TestFolder folder;
        ReadAlongBook book = ThreeChapterBook(folder.Path(), true);
        book.cover = ReadBytes(fs::path(TEST_DATA_DIR) / "readalong" / "cover.png");
        const fs::path epub = folder / "book.epub";
        const Result<> written = WriteReadAlongEpub(book, epub);
        ASSERT_TRUE(written) << written.Why().Line();
        const ProcessResult checked = RunProcess({"java", "-jar", checker.string(), epub.string()});
        EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
        EXPECT_EQ((checked.out + checked.err).find("WARNING"), std::string::npos) << checked.out << checked.err;
        // In a ZIP file the first entry's name starts at byte 30 of its local header, so this
        // checks that mimetype is stored first.
        EXPECT_EQ(ReadBytes(epub).substr(30, 8), "mimetype");
    }
}
