// End-to-end: what a player shows of a converted book, read back by tools that share no code with
// ours (mutagen for the tags, ffprobe for the M4B's layout and track), with a real espeak-ng voice.

#include <gtest/gtest.h>

#include <map>

#include "RunProcess.h"
#include "TestFolder.h"
#include "TestZip.h"

namespace fs = std::filesystem;

namespace {

const std::string kCli = std::string(PROGRAM_DIR) + "/parlavox-cli";

/// Runs a python snippet under the system python, which has mutagen; argv[1] is the file.
std::string Mutagen(const std::string& script, const fs::path& file)
{
    const ProcessResult r =
        RunProcess({"/usr/bin/python3", "-c", script, file.string()}, {}, {{"PYTHONIOENCODING", "utf-8"}});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

/// "KEY=value" lines of the MP4 atoms named, in that order; a missing one gives "KEY=".
std::string Mp4Atoms(const fs::path& file, const std::string& keys)
{
    return Mutagen("import sys, mutagen.mp4 as m\n"
                   "t = m.MP4(sys.argv[1]).tags\n"
                   "for k in [" + keys + "]:\n"
                   "    x = t.get(k)\n"
                   "    x = (x[0].decode() if isinstance(x[0], bytes) else str(x[0])) if x else ''\n"
                   "    print(k + '=' + x.replace('\\n', '/'))\n",
                   file);
}

/// "ID=value" lines of the ID3 frames named, in that order (COMM: every comment, joined by "|").
std::string Id3Frames(const fs::path& file, const std::string& keys)
{
    return Mutagen("import sys, mutagen.id3 as i\n"
                   "t = i.ID3(sys.argv[1])\n"
                   "for k in [" + keys + "]:\n"
                   "    if k == 'COMM': x = '|'.join(c.text[0] for c in t.getall('COMM'))\n"
                   "    else: x = str(t[k].text[0]) if k in t else ''\n"
                   "    print(k + '=' + x.replace('\\n', '/'))\n",
                   file);
}

class CliTagsTest : public testing::Test {
protected:
    ProcessResult Convert(const std::vector<std::string>& options, const fs::path& book)
    {
        std::vector<std::string> argv{kCli, "convert", "--output", (m_folder / "out").string(), "--rate", "10",
                                      "--voice", "SAPI5\\English (America)"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(book.string());
        return RunProcess(argv);
    }

    /// Every file under the output folder with its modification time.
    std::map<fs::path, fs::file_time_type> Files() const
    {
        std::map<fs::path, fs::file_time_type> files;
        for (const auto& entry : fs::recursive_directory_iterator(m_folder / "out")) {
            if (entry.is_regular_file()) files[entry.path()] = entry.last_write_time();
        }
        return files;
    }

    /// The one file under the output folder with this extension.
    fs::path Only(const std::string& extension) const
    {
        std::vector<fs::path> found;
        for (const auto& [path, time] : Files()) {
            if (path.extension() == extension) found.push_back(path);
        }
        EXPECT_EQ(found.size(), 1u) << extension;
        return found.empty() ? fs::path() : found.front();
    }

    TestFolder m_folder;
};

} // namespace

// An FB2 with an annotation, a sequence, genres (one twice, one with blanks around it) and
// publish-info becomes a streamable audiobook that names all of it; its kept fragment folder has
// the cover beside its files.
TEST_F(CliTagsTest, Fb2BecomesAnAudiobookWithItsDescriptionSeriesPublisherAndGenreNames)
{
    const ProcessResult run = Convert({"--output-format", "m4b", "--keep-fragments", "--fragment-size", "1"},
                                      fs::path(TEST_DATA_DIR) / "fb2" / "tagged.fb2");
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path m4b = Only(".m4b");
    EXPECT_EQ(Mp4Atoms(m4b, "'\\xa9nam', '\\xa9ART', 'aART', '\\xa9alb', '\\xa9gen', '\\xa9day', '\\xa9wrt', '\\xa9pub', "
                            "'\\xa9mvn', '\\xa9mvi', '----:com.apple.iTunes:SERIES', 'desc', '\\xa9cmt', 'stik'"),
              "©nam=The Quiet Orchard\n©ART=Ellis Peters\naART=Ellis Peters\n©alb=The Quiet Orchard\n"
              "©gen=Classic prose; Contemporary prose; home_unheard_of\n©day=1977\n"
              "©wrt=espeak-ng: English (America)\n©pub=Greenleaf Press\n©mvn=Orchard Tales\n©mvi=2\n"
              "----:com.apple.iTunes:SERIES=Orchard Tales\n"
              "desc=An orchard keeps its secrets./A gardener finds one.\n"
              "©cmt=An orchard keeps its secrets./A gardener finds one.\nstik=2\n");
    EXPECT_NE(Mp4Atoms(m4b, "'----:org.parlavox:PARLAVOX_STAMP'"), "----:org.parlavox:PARLAVOX_STAMP=\n");

    // The index before the audio, as ffprobe meets the boxes; the track in the book's language.
    const ProcessResult trace = RunProcess({"ffprobe", "-v", "trace", "-show_streams", m4b.string()});
    ASSERT_EQ(trace.status, 0) << trace.err;
    const size_t moov = trace.err.find("type:'moov'"), mdat = trace.err.find("type:'mdat'");
    ASSERT_NE(moov, std::string::npos);
    EXPECT_LT(moov, mdat);
    EXPECT_NE(trace.out.find("TAG:language=eng"), std::string::npos) << trace.out;

    const fs::path cover = Only(".jpg");
    EXPECT_EQ(cover.filename(), "cover.jpg");
    EXPECT_EQ(ReadBytes(cover).compare(0, 3, "\xff\xd8\xff"), 0);
    const fs::path first = cover.parent_path() / "0001.m4a";
    const std::string track = Mp4Atoms(first, "'trkn'");
    EXPECT_EQ(track.rfind("trkn=(1, ", 0), 0u) << track;
    EXPECT_NE(track, "trkn=(1, 0)\n") << "the total is written";
}

// An EPUB's description, publisher and series reach the one MP3 of the book; the comment holds
// the description, not the stamp.
TEST_F(CliTagsTest, EpubBecomesAnMp3WithItsDescriptionPublisherAndSeries)
{
    const std::string opf =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
        "unique-identifier=\"id\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:identifier id=\"id\">urn:x</dc:identifier><dc:title>Harbour Lights</dc:title>"
        "<dc:creator>Mara Quill</dc:creator><dc:language>en</dc:language><dc:date>2004-06-01</dc:date>"
        "<dc:publisher>Harbour House</dc:publisher><dc:description>Lights over the water.</dc:description>"
        "<meta property=\"belongs-to-collection\" id=\"c\">Sea Stories</meta>"
        "<meta refines=\"#c\" property=\"group-position\">4</meta></metadata>"
        "<manifest><item id=\"a\" href=\"a.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
        "<spine><itemref idref=\"a\"/></spine></package>";
    const fs::path epub = m_folder / "harbour.epub";
    WriteTestZip(epub, {{"mimetype", "application/epub+zip"},
                        {"META-INF/container.xml",
                         "<?xml version=\"1.0\"?><container version=\"1.0\" "
                         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
                         "full-path=\"p.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>"},
                        {"p.opf", opf},
                        {"a.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>The harbour lights "
                                    "came on one by one.</p></body></html>"}});
    const ProcessResult run = Convert({"--output-format", "mp3"}, epub);
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path mp3 = Only(".mp3");
    EXPECT_EQ(Id3Frames(mp3, "'TIT2', 'TPE1', 'TPE2', 'TCOM', 'TPUB', 'TDRC', 'TLAN', 'MVNM', 'MVIN', 'TXXX:SERIES', "
                             "'TXXX:SERIES-PART', 'COMM'"),
              "TIT2=Harbour Lights\nTPE1=Mara Quill\nTPE2=Mara Quill\nTCOM=espeak-ng: English (America)\n"
              "TPUB=Harbour House\nTDRC=2004\nTLAN=eng\nMVNM=Sea Stories\nMVIN=4\nTXXX:SERIES=Sea Stories\n"
              "TXXX:SERIES-PART=4\nCOMM=Lights over the water.\n");
    EXPECT_NE(Id3Frames(mp3, "'TXXX:PARLAVOX_STAMP'"), "TXXX:PARLAVOX_STAMP=\n");
}

// A text laid out as the old digital libraries lay out theirs: each chapter heading with its title
// on the next line. Its fragments carry the whole titles and their place among all of them; made
// again with their stamp in the comment, as every MP3 was made before the stamp had its own frame,
// they are still the book's and nothing is spoken again.
TEST_F(CliTagsTest, GutenbergStyleTextFragmentsAndTheirOlderStampsResumeUntouched)
{
    std::string text;
    const char* titles[] = {"Her Twelfth Birthday", "The Garden Gate"};
    for (int i = 0; i < 2; ++i) {
        text += std::string("CHAPTER ") + (i == 0 ? "I" : "II") + ".\n" + titles[i] + "\n\n";
        for (int p = 0; p < 3; ++p) {
            text += "She walked along the garden path in the early morning and thought about the long day\n"
                    "that was waiting for her, and about the people who would come to see her.\n\n";
        }
    }
    const fs::path book = m_folder / "birthday.txt";
    WriteBytes(book, text);
    ProcessResult run = Convert({"--output-format", "fragments", "--chapters"}, book);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<fs::path> fragments;
    for (const auto& [path, time] : Files()) {
        if (path.extension() == ".mp3") fragments.push_back(path);
    }
    ASSERT_EQ(fragments.size(), 2u) << "one fragment per chapter";
    EXPECT_EQ(Id3Frames(fragments[0], "'TIT2', 'TRCK', 'TCOM', 'TLAN', 'COMM'"),
              "TIT2=CHAPTER I. Her Twelfth Birthday\nTRCK=1/2\nTCOM=espeak-ng: English (America)\nTLAN=eng\nCOMM=\n");
    EXPECT_EQ(Id3Frames(fragments[1], "'TIT2', 'TRCK'"), "TIT2=CHAPTER II. The Garden Gate\nTRCK=2/2\n");

    for (const fs::path& fragment : fragments) {
        Mutagen("import sys, mutagen.id3 as i\n"
                "t = i.ID3(sys.argv[1])\n"
                "stamp = str(t['TXXX:PARLAVOX_STAMP'].text[0])\n"
                "t.delall('TXXX:PARLAVOX_STAMP')\n"
                "t.add(i.COMM(encoding=3, lang='eng', desc='', text=[stamp]))\n"
                "t.save(v1=2)\n",
                fragment);
    }
    const auto before = Files();
    run = Convert({"--output-format", "fragments", "--chapters"}, book);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("0 rendered, 2 skipped"), std::string::npos) << run.out;
    for (const auto& [path, time] : before) {
        if (path.extension() == ".mp3") EXPECT_EQ(Files().at(path), time) << path;
    }
}
