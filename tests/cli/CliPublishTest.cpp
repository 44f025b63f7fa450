// A file is published only whole: a disk that fills up, a stamped fragment whose audio is damaged,
// a book whose one file is missing, a fragment folder left behind. With the tone plug-in voice,
// real encoders and tags.

#include <cstdlib>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include "FileTags.h"
#include "JoinBook.h"
#include "MeasureAudio.h"
#include "Mp3Tags.h"
#include "OutputLayout.h"
#include "Records.h"
#include "RunProcess.h"
#include "TestFolder.h"
#include "TmpfsMount.h"

namespace fs = std::filesystem;

namespace {

const std::string kCli = std::string(PROGRAM_DIR) + "/parlavox-cli";
const std::string kNoSpace = std::strerror(ENOSPC);

// Three chapters of about 3 KB: three fragments with the default size.
std::string ChapterText()
{
    std::string text;
    for (int chapter = 1; chapter <= 3; ++chapter) {
        text += "Chapter " + std::to_string(chapter) + "\n\n";
        for (int i = 0; i < 60; ++i) text += "Sentence " + std::to_string(i) + " of this part. ";
        text += "\n\n";
    }
    return text;
}

// A whole PNG of about 1.9 MB: a picture of one pixel and a large chunk of its own.
std::string LargeCover()
{
    static const unsigned char kPixel[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
        0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D,
        0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    const std::string pixel(reinterpret_cast<const char*>(kPixel), sizeof kPixel);
    const size_t end = pixel.size() - 12; // the IEND chunk
    const uint32_t length = 1900 * 1024;
    std::string chunk;
    for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((length >> shift) & 0xFF);
    chunk += "prVt" + std::string(length, '\x5A') + std::string(4, '\0');
    return pixel.substr(0, end) + chunk + pixel.substr(end);
}

class CliPublishTest : public testing::Test {
protected:
    // The Tone voices come from the example plug-in, which lies outside the program folder.
    void TearDown() override { ::unsetenv("PARLAVOX_PLUGIN_PATH"); }
    void SetUp() override
    {
        ::setenv("PARLAVOX_PLUGIN_PATH", EXAMPLE_PLUGIN_DIR, 1);
        WriteBytes(m_book, ChapterText());
        m_record.title = u"Parts";
        m_record.key = TextHash(FromUtf8(ChapterText()));
    }

    ProcessResult Run(const std::string& command, const fs::path& output, std::vector<std::string> extra,
                      const std::vector<std::pair<std::string, std::string>>& env = {})
    {
        std::vector<std::string> argv{kCli, command, "--voice", "Tone\\A", "--threads", "1", "--rate", "10",
                                      "--output", output.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(m_book.string());
        return RunProcess(argv, {}, env);
    }

    fs::path Fragments(const fs::path& output) const { return output / BookFolderName(m_record.title, m_record.key); }
    fs::path Joined(const fs::path& output) const
    {
        return BookOutput(output, m_record.title, m_record.key, OutputFormat::M4b).JoinedPath();
    }

    /// Every file under folder: hidden private ones are debris a failed write must not leave.
    static std::vector<fs::path> FilesUnder(const fs::path& folder)
    {
        std::vector<fs::path> files;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_regular_file()) files.push_back(it->path());
        }
        return files;
    }

    TestFolder m_folder;
    fs::path m_book = m_folder / "books" / "Parts.txt";
    BookRecord m_record;
};

// The tags and cover no longer fit: the fragment fails with the reason, and no file stands at an
// output path that is not whole; status and a rerun see what is missing.
TEST_F(CliPublishTest, FullDiskWhileAFragmentIsTaggedPublishesNothingSilent)
{
    WriteBytes(m_folder / "books" / "cover.png", LargeCover());
    const fs::path out = m_folder / "out";
    const TmpfsMount disk(out, "3200k");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();

    const ProcessResult run = Run("convert", out, {"--output-format", "fragments"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find(kNoSpace), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("0 of 3 fragments without audio"), std::string::npos) << run.out;
    for (const fs::path& file : FilesUnder(out)) {
        EXPECT_NE(file.filename().string().front(), '.') << "left behind: " << file;
        if (file.extension() != ".mp3") continue;
        const Result<AudioExtent> audio = MeasureAudio(file);
        EXPECT_TRUE(audio) << file << ": " << audio.Why().Line();
    }
    const ProcessResult status = Run("status", out, {"--output-format", "fragments"});
    EXPECT_EQ(status.status, 1) << status.out;
    EXPECT_EQ(status.out.find("3 of 3 fragments stamped right"), std::string::npos) << status.out;
}

// Subtitles are part of a finished fragment: status counts one whose subtitle file is gone as
// stale, as a rerun does, which speaks that fragment alone again.
TEST_F(CliPublishTest, AFragmentWhoseSubtitlesAreGoneIsToldAndSpokenAgain)
{
    const fs::path out = m_folder / "out";
    const std::vector<std::string> options{"--output-format", "fragments", "--subtitles", "vtt"};
    const ProcessResult first = Run("convert", out, options);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(Run("status", out, options).out.find("3 of 3 fragments stamped right, 0 missing, 0 stale"),
              std::string::npos);
    ASSERT_TRUE(fs::remove(Fragments(out) / "0002.vtt"));
    const ProcessResult status = Run("status", out, options);
    EXPECT_EQ(status.status, 1) << status.out;
    EXPECT_NE(status.out.find("2 of 3 fragments stamped right, 0 missing, 1 stale"), std::string::npos) << status.out;
    const ProcessResult rerun = Run("convert", out, options);
    EXPECT_NE(rerun.out.find("Fragments: 1 rendered, 2 skipped"), std::string::npos) << rerun.out;
    EXPECT_TRUE(fs::exists(Fragments(out) / "0002.vtt"));
}

// The book's tags and cover no longer fit: the older book stays as it was, the fragments stay,
// and the run fails with the reason.
TEST_F(CliPublishTest, FullDiskWhileTheBookIsWrittenKeepsTheOlderBookAndTheFragments)
{
    WriteBytes(m_folder / "books" / "cover.png", LargeCover());
    for (const OutputFormat format : {OutputFormat::M4b, OutputFormat::Mp3}) {
        const std::string name = format == OutputFormat::M4b ? "m4b" : "mp3";
        SCOPED_TRACE(name);
        const fs::path made = m_folder / ("made-" + name);
        ProcessResult run = Run("convert", made, {"--output-format", name, "--keep-fragments"});
        ASSERT_EQ(run.status, 0) << run.err;
        // An older book at the name: the same audio under another stamp.
        const fs::path madeBook = BookOutput(made, m_record.title, m_record.key, format).JoinedPath();
        {
            TagLib::FileRef older = OpenTagFile(madeBook);
            ASSERT_FALSE(older.isNull());
            if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(older.file())) {
                mp4->tag()->setItem(std::string("----:") + kStampAtomOwner + ":" + kStampFrameName,
                                    TagLib::StringList("1"));
            } else if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(older.file())) {
                auto* stamp = TagLib::ID3v2::UserTextIdentificationFrame::find(mpeg->ID3v2Tag(), kStampFrameName);
                ASSERT_NE(stamp, nullptr);
                stamp->setText("1");
            }
            ASSERT_TRUE(older.save());
        }
        const std::string olderBytes = ReadBytes(madeBook);

        uintmax_t fragmentBytes = 0;
        for (const fs::path& file : FilesUnder(Fragments(made))) fragmentBytes += fs::file_size(file);
        // Room for the older book, the fragments and the new book's audio, not for its cover.
        const uintmax_t room = 2 * olderBytes.size() + fragmentBytes - LargeCover().size() + 400 * 1024;
        const fs::path out = m_folder / ("out-" + name);
        const TmpfsMount disk(out, std::to_string(room / 1024) + "k");
        if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
        fs::copy(made, out, fs::copy_options::recursive);

        run = Run("convert", out, {"--output-format", name});
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        const fs::path book = BookOutput(out, m_record.title, m_record.key, format).JoinedPath();
        EXPECT_NE(run.err.find("cannot write '" + book.string() + "': " + kNoSpace), std::string::npos) << run.err;
        EXPECT_TRUE(ReadBytes(book) == olderBytes) << "the older book was replaced";
        EXPECT_EQ(FilesUnder(Fragments(out)).size(), FilesUnder(Fragments(made)).size());
        for (const fs::path& file : FilesUnder(out)) EXPECT_NE(file.filename().string().front(), '.') << file;
    }
}

// A book to become one file is complete only as that file; a rerun that only joins renders
// nothing; once the book is there, a fragment folder left beside it goes.
TEST_F(CliPublishTest, StatusWantsTheJoinedBookAndARerunOnlyJoins)
{
    const fs::path out = m_folder / "out";
    ProcessResult run = Run("convert", out, {"--output-format", "m4b", "--keep-fragments"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(fs::remove(Joined(out)));

    ProcessResult status = Run("status", out, {"--output-format", "m4b"});
    EXPECT_EQ(status.status, 1) << status.out;
    EXPECT_NE(status.out.find("Parts: 3 of 3 fragments stamped right, 0 missing, 0 stale, 0 damaged, "
                              "not joined yet, in " + Fragments(out).string() + "\n"),
              std::string::npos)
        << status.out;
    EXPECT_NE(status.out.find("1 books, 0 complete"), std::string::npos) << status.out;

    run = Run("convert", out, {"--output-format", "m4b", "--keep-fragments"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Fragments: 0 rendered, 3 skipped"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(Joined(out)));
    EXPECT_TRUE(fs::exists(Fragments(out)));

    // As a run killed between publishing the book and removing its fragments leaves them.
    run = Run("convert", out, {"--output-format", "m4b"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Fragments: 0 rendered, 3 skipped"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(Fragments(out)));
    status = Run("status", out, {"--output-format", "m4b"});
    EXPECT_EQ(status.status, 0) << status.out;
    EXPECT_NE(status.out.find("1 books, 1 complete"), std::string::npos) << status.out;
}

// A stamped fragment whose audio cannot be read is told as damaged and spoken again; so is a
// stamped book that cannot be read.
TEST_F(CliPublishTest, DamagedFilesAreToldAndMadeAgain)
{
    const fs::path out = m_folder / "out";
    ProcessResult run = Run("convert", out, {"--output-format", "m4b", "--keep-fragments"});
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path second = Fragments(out) / FragmentFileName(1, OutputFormat::M4b);
    std::string bytes = ReadBytes(second);
    const size_t stsz = bytes.find("stsz");
    ASSERT_NE(stsz, std::string::npos);
    bytes.replace(stsz + 12, 4, "\xFF\xFF\xFF\xFF"); // the sample count
    WriteBytes(second, bytes);
    bytes = ReadBytes(Joined(out));
    WriteBytes(Joined(out), bytes.substr(0, bytes.size() / 2));

    ProcessResult status = Run("status", out, {"--output-format", "m4b"});
    EXPECT_EQ(status.status, 1) << status.out;
    EXPECT_NE(status.out.find(": 2 of 3 fragments stamped right, 0 missing, 0 stale, 1 damaged, not joined yet"),
              std::string::npos)
        << status.out;

    run = Run("convert", out, {"--output-format", "m4b"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Fragments: 1 rendered, 2 skipped"), std::string::npos) << run.out;
    status = Run("status", out, {"--output-format", "m4b"});
    EXPECT_EQ(status.status, 0) << status.out;
}

// A temporary folder that fills up is named as such, not blamed on the voice.
TEST_F(CliPublishTest, FullTemporaryFolderIsToldAsSuch)
{
    const fs::path tmp = m_folder / "tmp";
    const TmpfsMount disk(tmp, "256k");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const ProcessResult run =
        Run("convert", m_folder / "out", {"--output-format", "fragments"}, {{"TMPDIR", tmp.string()}});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("no space left in the temporary folder '" + tmp.string() + "'"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("could not speak"), std::string::npos) << run.err;
}

} // namespace
