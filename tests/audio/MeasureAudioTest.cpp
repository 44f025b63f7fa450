// Whether a file's audio reads to its end, and tagging that never costs a file its audio: what a
// worker checks before it publishes a fragment or a book.

#include "MeasureAudio.h"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "EncodeAac.h"
#include "EncodeMp3.h"
#include "JoinTestSupport.h"
#include "Mp3Tags.h"
#include "TestFolder.h"
#include "TmpfsMount.h"

namespace fs = std::filesystem;

namespace {

class MeasureAudioTest : public testing::Test {
protected:
    void SetUp() override
    {
        WriteBytes(m_dir / "tone.wav", WavBytes(1, 22050, 16, ToneSamples(1, 22050, 16, 22050, 8000)));
        ASSERT_TRUE(EncodeMp3(m_dir / "tone.mp3", m_dir / "tone.wav", 1.0f, 0, 256, 9));
        ASSERT_TRUE(EncodeAac(m_dir / "tone.m4a", m_dir / "tone.wav", 1.0f, 64));
    }

    /// A picture as large as a cover may be, so that tagging needs room.
    static std::string LargeCover() { return TinyPng() + std::string(1900 * 1024, '\x55'); }

    TestFolder m_dir;
};

// A whole file measures about as long as it was encoded; one cut short, one whose index is
// damaged, and one that is only a tag fail, whatever their tags say.
TEST_F(MeasureAudioTest, WholeFilesMeasureAndDamagedOnesFail)
{
    for (const char* name : {"tone.mp3", "tone.m4a"}) {
        const Result<AudioExtent> whole = MeasureAudio(m_dir / name);
        ASSERT_TRUE(whole) << name << ": " << whole.Why().Line();
        EXPECT_TRUE(CheckAudioIndex(m_dir / name)) << name;
        EXPECT_NEAR(static_cast<double>(whole->samples), 22050, 2 * 1152) << name;
    }

    const std::string mp3 = ReadBytes(m_dir / "tone.mp3");
    const std::string m4a = ReadBytes(m_dir / "tone.m4a");
    std::string badIndex = m4a;
    const size_t stsz = badIndex.find("stsz");
    ASSERT_NE(stsz, std::string::npos);
    badIndex.replace(stsz + 12, 4, "\xFF\xFF\xFF\xFF"); // the sample count
    std::string onlyTag = "ID3";
    onlyTag += std::string("\x04\x00\x00\x00\x00\x00\x20", 7) + std::string(32, '\0');
    const struct {
        const char* name;
        std::string bytes;
    } damaged[] = {
        {"cut.mp3", mp3.substr(0, mp3.size() * 6 / 10)},
        {"cut.m4a", m4a.substr(0, m4a.size() * 6 / 10)},
        {"index.m4a", badIndex},
        {"tag.mp3", onlyTag},
    };
    for (const auto& c : damaged) {
        WriteBytes(m_dir / c.name, c.bytes);
        const Result<AudioExtent> measured = MeasureAudio(m_dir / c.name);
        ASSERT_FALSE(measured) << c.name << " measured " << measured->samples;
        EXPECT_NE(measured.Why().what.find(c.name), std::string::npos) << measured.Why().Line();
        EXPECT_FALSE(CheckAudioIndex(m_dir / c.name)) << c.name << ": the index alone tells it too";
    }
}

// Tags, cover and stamp written through a copy in memory leave every sample where it was.
TEST_F(MeasureAudioTest, RewritingWithTagsKeepsTheAudio)
{
    for (const char* name : {"tone.mp3", "tone.m4a"}) {
        const fs::path path = m_dir / name;
        const int64_t before = MeasureAudio(path)->samples;
        const Result<> tagged = RewriteWithTags(path, [](TagLib::FileRef& file) {
            SetTitle(file, u"Глава");
            SetCover(file, LargeCover());
            SetComment(file, u"4242");
        });
        ASSERT_TRUE(tagged) << name << ": " << tagged.Why().Line();
        const Result<AudioExtent> after = MeasureAudio(path);
        ASSERT_TRUE(after) << name << ": " << after.Why().Line();
        EXPECT_EQ(after->samples, before) << name;
        TagLib::FileRef file = OpenTagFile(path);
        EXPECT_EQ(GetComment(file), u"4242") << name;
    }
    EXPECT_GT(fs::file_size(m_dir / "tone.mp3"), 1900u * 1024) << "the cover is in the MP3";
}

// On a disk that fills up the rewrite says so, where TagLib writing in place would not.
TEST_F(MeasureAudioTest, RewritingOnAFullDiskFailsWithTheReason)
{
    const TmpfsMount disk(m_dir / "small", "1000k");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const fs::path path = m_dir / "small" / "tone.mp3";
    fs::copy_file(m_dir / "tone.mp3", path);
    const Result<> tagged = RewriteWithTags(path, [](TagLib::FileRef& file) { SetCover(file, LargeCover()); });
    ASSERT_FALSE(tagged);
    EXPECT_EQ(tagged.Why().Line(), "cannot write '" + path.string() + "': " + std::strerror(ENOSPC));
}

} // namespace
