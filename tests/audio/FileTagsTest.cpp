/*
 * Checks that SetBookTags puts each book field where an independent reader, mutagen, finds it in
 * MP3 and M4A files. It also checks that CarriesStamp reads the stamp from its own frame or,
 * failing that, from a comment. The fixture writes a one-second tone for each test. Encoded turns
 * that tone into a fresh file of the format its extension names, and RewriteWithTags applies a
 * tagging callback to it.
 */
#include "FileTags.h"

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "EncodeAac.h"
#include "EncodeMp3.h"
#include "Mp3Tags.h"

namespace fs = std::filesystem;

namespace {

// Every field is filled so each mapping is checked; the description's line break must survive,
// which the scripts print as '/'.
JoinTags FullTags()
{
    JoinTags tags;
    tags.title = u"Глава 3";
    tags.artist = u"Ellis Peters";
    tags.album = u"The Quiet Orchard";
    tags.genre = u"Classic prose";
    tags.year = 1977;
    tags.narrator = u"espeak-ng: English (America)";
    tags.description = u"An orchard keeps its secrets.\nA gardener finds one.";
    tags.publisher = u"Greenleaf Press";
    tags.series = u"Orchard Tales";
    tags.seriesNumber = u"2";
    tags.language = "eng";
    tags.track = 3;
    tags.trackCount = 7;
    // Above 2^31, so a stamp read back through a signed 32-bit value would print wrongly.
    tags.stamp = 3735928559u;
    return tags;
}

class FileTags : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteBytes(m_dir / "tone.wav", WavBytes(1, 22050, 16, ToneSamples(1, 22050, 16, 22050, 8000)));
    }

    fs::path Encoded(const std::string& name)
    {
        const fs::path path = m_dir / name;
        // The extension picks the encoder: AAC for .m4a, MP3 for anything else.
        const Result<> made = path.extension() == ".m4a" ? EncodeAac(path, m_dir / "tone.wav", 1.0f, 64)
                                                         : EncodeMp3(path, m_dir / "tone.wav", 1.0f, 0, 256, 9);
        // EXPECT rather than ASSERT, so the path is still returned and a failed encode shows up in
        // the caller's checks.
        EXPECT_TRUE(made) << made.Why().Line();
        return path;
    }

    TestFolder m_dir;
};

} // namespace

// Read back by a reader that shares no code with ours, the fields where players look for them.
TEST_F(FileTags, Mp3FramesAsPlayersReadThem)
{
    const fs::path mp3 = Encoded("0003.mp3");
    ASSERT_TRUE(RewriteWithTags(mp3, [](TagLib::FileRef& file) { SetBookTags(file, FullTags()); }));
    const ProcessResult r = RunMutagen(
        "import sys, mutagen.id3 as i\n"
        "t = i.ID3(sys.argv[1])\n"
        "print(t.version[1])\n"
        "for k in ['TPE1', 'TPE2', 'TCOM', 'TPUB', 'TLAN', 'TRCK', 'MVNM', 'MVIN', 'TXXX:SERIES', 'TXXX:SERIES-PART',\n"
        "          'TXXX:PARLAVOX_STAMP']:\n"
        "    print(k + '=' + (str(t[k].text[0]) if k in t else ''))\n"
        "print('COMM=' + '|'.join(c.text[0] for c in t.getall('COMM')).replace('\\n', '/'))\n",
        mp3);
    ASSERT_EQ(r.status, 0) << r.err;
    // MP3 tags are ID3v2.4. The artist is in both TPE1 and TPE2 and the narrator in TCOM. The
    // series and its part are in both the movement frames and TXXX frames, and the track reads
    // '3/7'. A missing frame would print as an empty value.
    EXPECT_EQ(r.out, "4\nTPE1=Ellis Peters\nTPE2=Ellis Peters\nTCOM=espeak-ng: English (America)\n"
                     "TPUB=Greenleaf Press\nTLAN=eng\nTRCK=3/7\nMVNM=Orchard Tales\nMVIN=2\nTXXX:SERIES=Orchard Tales\n"
                     "TXXX:SERIES-PART=2\nTXXX:PARLAVOX_STAMP=3735928559\n"
                     "COMM=An orchard keeps its secrets./A gardener finds one.\n");
}

TEST_F(FileTags, Mp4AtomsAsPlayersReadThem)
{
    const fs::path m4a = Encoded("0003.m4a");
    ASSERT_TRUE(RewriteWithTags(m4a, [](TagLib::FileRef& file) { SetBookTags(file, FullTags()); }));
    const ProcessResult r = RunMutagen(
        "import sys, mutagen.mp4 as m\n"
        "t = m.MP4(sys.argv[1]).tags\n"
        "def v(k):\n"
        "    x = t.get(k)\n"
        "    if not x: return ''\n"
        "    x = x[0]\n"
        "    return x.decode() if isinstance(x, bytes) else str(x)\n"
        "for k in ['aART', '\\xa9wrt', '\\xa9pub', 'trkn', '\\xa9mvn', '\\xa9mvi', '----:com.apple.iTunes:SERIES',\n"
        "          '----:com.apple.iTunes:LANGUAGE', '----:org.parlavox:PARLAVOX_STAMP']:\n"
        "    print(k + '=' + v(k))\n"
        "print('desc=' + v('desc').replace('\\n', '/'))\n",
        m4a);
    ASSERT_EQ(r.status, 0) << r.err;
    // M4A keeps the narrator in ©wrt and the track as a (3, 7) pair. Series and language are
    // freeform atoms, and the stamp sits in a freeform atom of its own namespace.
    EXPECT_EQ(r.out, "aART=Ellis Peters\n©wrt=espeak-ng: English (America)\n©pub=Greenleaf Press\ntrkn=(3, 7)\n"
                     "©mvn=Orchard Tales\n©mvi=2\n----:com.apple.iTunes:SERIES=Orchard Tales\n"
                     "----:com.apple.iTunes:LANGUAGE=eng\n----:org.parlavox:PARLAVOX_STAMP=3735928559\n"
                     "desc=An orchard keeps its secrets./A gardener finds one.\n");
}

// Files stamped in their comment (every one made before the stamp had its own frame) still
// count; once a file has the frame, only the frame counts, whatever the comment says.
TEST_F(FileTags, StampIsReadFromItsFrameElseFromAnOlderFilesComment)
{
    const uint32_t stamp = 42424242;
    const struct {
        const char* name;
        std::string file;
        std::function<void(TagLib::FileRef&)> tag;
        // Whether CarriesStamp must find 42424242 in the tagged file.
        bool carries;
    } cases[] = {
        {"frame", "a.mp3", [&](TagLib::FileRef& f) { JoinTags t; t.stamp = stamp; SetBookTags(f, t); }, true},
        {"frame m4a", "a.m4a", [&](TagLib::FileRef& f) { JoinTags t; t.stamp = stamp; SetBookTags(f, t); }, true},
        {"older comment", "b.mp3", [&](TagLib::FileRef& f) { SetComment(f, ToWide(stamp)); }, true},
        {"older comment m4a", "b.m4a", [&](TagLib::FileRef& f) { SetComment(f, ToWide(stamp)); }, true},
        {"another stamp", "c.mp3", [&](TagLib::FileRef& f) { JoinTags t; t.stamp = stamp + 1; SetBookTags(f, t); }, false},
        {"frame beats comment", "d.mp3",
         [&](TagLib::FileRef& f) {
             JoinTags t;
             t.stamp = stamp + 1;
             SetBookTags(f, t);
             // The comment holds the searched stamp but the frame holds another, and the frame
             // wins.
             SetComment(f, ToWide(stamp));
         },
         false},
        {"none", "e.mp3", [](TagLib::FileRef&) {}, false},
    };
    for (const auto& c : cases) {
        const fs::path path = Encoded(c.file);
        ASSERT_TRUE(RewriteWithTags(path, c.tag)) << c.name;
        TagLib::FileRef file = OpenTagFile(path);
        EXPECT_EQ(CarriesStamp(file, stamp), c.carries) << c.name;
    }
    TagLib::FileRef none;
    // A null FileRef yields false rather than failing.
    EXPECT_FALSE(CarriesStamp(none, stamp));
}
