// What convert and status do with what others left at the names they use in the output folder,
// which several machines and users may share: a link is never followed, a FIFO never opened.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "RunProcess.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

// The program under test, at a folder fixed when the tests are built; PROGRAM_DIR must be a string
// literal for this joining to compile.
const std::string kCli = PROGRAM_DIR "/parlavox-cli";

/// The bytes of every file below folder, links not followed.
std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // symlink_status rather than status means a link is listed by neither its own name nor its
        // target's bytes, and a FIFO is skipped, so taking a snapshot can never block on a read.
        if (entry.symlink_status().type() == fs::file_type::regular) {
            files[entry.path().string()] = ReadBytes(entry.path());
        }
    }
    return files;
}

class CliOutputEntries : public testing::Test {
protected:
    // The Tone voices come from the example plug-in, which lies outside the program folder.
    void TearDown() override { ::unsetenv("PARLAVOX_PLUGIN_PATH"); }
    // Converts the book once into "made", the reference output that every case copies from, so
    // each case starts from a complete, correct conversion.
    void SetUp() override
    {
        ::setenv("PARLAVOX_PLUGIN_PATH", EXAMPLE_PLUGIN_DIR, 1);
        std::string text;
        // Ninety sentences of about twenty-five bytes each; with --fragment-size 1 this splits the
        // book, and the check on 0002.mp3 below confirms there are at least two fragments.
        for (int i = 0; i < 90; ++i) text += "The fig number " + std::to_string(i) + " is ripe. ";
        WriteBytes(m_data / "Figs.txt", text);
        const ProcessResult first = Run("convert", m_data / "made");
        ASSERT_EQ(first.status, 0) << first.err;
        // Exactly one entry must appear in "made": the book folder, whose name is read here rather
        // than rebuilt from the title.
        ASSERT_EQ(std::distance(fs::directory_iterator(m_data / "made"), fs::directory_iterator()), 1);
        m_bookFolderName = fs::directory_iterator(m_data / "made")->path().filename();
        ASSERT_TRUE(fs::is_regular_file(m_data / "made" / m_bookFolderName / "0002.mp3")) << "two fragments";
        // The target that planted links point to; the snapshots of "elsewhere" prove that convert
        // never writes through a link.
        WriteBytes(m_data / "elsewhere" / "victim.m3u8", "someone else's list");
    }

    /// The command on the book into the output folder; a run that hangs is killed after a minute.
    ProcessResult Run(const std::string& command, const fs::path& output)
    {
        // timeout sends SIGKILL after sixty seconds, so a run that opens a planted FIFO and blocks
        // still ends and fails the test instead of hanging it.
        return RunProcess({"timeout", "-s", "KILL", "60", kCli, command, "--output", output.string(), "--voice",
                           "Tone\\A", "--threads", "1", "--fragment-size", "1", "--output-format", "fragments",
                           (m_data / "Figs.txt").string()},
                          {}, {{"TMPDIR", m_tmp.Path().string()}});
    }

    TestFolder m_tmp;
    TestFolder m_data;
    std::string m_bookFolderName;
};

TEST_F(CliOutputEntries, LinksAndFifosAtOurNamesAreReplacedOrRefusedWithAReason)
{
    const fs::path elsewhere = m_data / "elsewhere";
    struct Case {
        std::string name;
        // Gets the book folder inside a fresh copy of "made" and puts a link or FIFO at one of the
        // names the program uses there.
        std::function<void(const fs::path& book)> plant;
        std::string status;  ///< a part of status's report
        std::string failure; ///< the reason convert fails the book with; empty: it converts
    };
    const std::vector<Case> cases = {
        {"a link at the playlist",
         [&](const fs::path& book) {
             // The real playlist is removed first because create_symlink fails if the name already
             // exists.
             fs::remove(book / "Figs.m3u8");
             fs::create_symlink(elsewhere / "victim.m3u8", book / "Figs.m3u8");
         },
         "2 of 2 fragments stamped right", ""},
        {"a FIFO at the playlist",
         [&](const fs::path& book) {
             fs::remove(book / "Figs.m3u8");
             ASSERT_EQ(::mkfifo((book / "Figs.m3u8").c_str(), 0600), 0);
         },
         "2 of 2 fragments stamped right", ""},
        {"a FIFO at a fragment",
         [&](const fs::path& book) {
             fs::remove(book / "0001.mp3");
             ASSERT_EQ(::mkfifo((book / "0001.mp3").c_str(), 0600), 0);
         },
         "1 of 2 fragments stamped right, 0 missing, 1 stale", ""},
        {"a link at a fragment to a right one elsewhere",
         [&](const fs::path& book) {
             // The link points to a correct fragment, yet status must still count it stale:
             // content reached through a link is not accepted.
             fs::rename(book / "0001.mp3", elsewhere / "0001.mp3");
             fs::create_symlink(elsewhere / "0001.mp3", book / "0001.mp3");
         },
         "1 of 2 fragments stamped right, 0 missing, 1 stale", ""},
        {"a book folder that is a link",
         [&](const fs::path& book) {
             // The whole book folder moves away, so convert must refuse the book instead of
             // writing into the link's target.
             fs::rename(book, elsewhere / "book");
             fs::create_symlink(elsewhere / "book", book);
         },
         "0 of 2 fragments stamped right, 0 missing, 2 stale", "it is a symbolic link, not a folder"},
        {"a book folder that is a FIFO",
         [&](const fs::path& book) {
             fs::remove_all(book);
             ASSERT_EQ(::mkfifo(book.c_str(), 0600), 0);
         },
         "0 of 2 fragments stamped right, 0 missing, 2 stale", "it is a FIFO, not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = m_data / "out";
        // Each case starts over from the reference, so nothing planted or converted by an earlier
        // case carries over.
        fs::remove_all(out);
        fs::copy(m_data / "made", out, fs::copy_options::recursive);
        const fs::path book = out / m_bookFolderName;
        c.plant(book);
        // Taken after planting, so files moved into "elsewhere" are part of the baseline and must
        // come through convert unchanged.
        const std::map<std::string, std::string> before = Snapshot(elsewhere);

        const ProcessResult status = Run("status", out);
        // status exits 0 only when every fragment is right: an expected report such as "2 of 2
        // fragments stamped right" gives 0, while "1 of 2 ..." gives 1.
        EXPECT_EQ(status.status, c.status.rfind("2 of 2", 0) == 0 ? 0 : 1) << status.err;
        EXPECT_NE(status.out.find(c.status), std::string::npos) << status.out;

        const ProcessResult convert = Run("convert", out);
        EXPECT_EQ(Snapshot(elsewhere), before) << "nothing written through a link\n" << convert.err;
        if (c.failure.empty()) {
            EXPECT_EQ(convert.status, 0) << convert.err;
            // Collects whether all three names are regular files, so the read below is skipped if
            // any of them is still a FIFO.
            bool regular = true;
            for (const char* name : {"0001.mp3", "0002.mp3", "Figs.m3u8"}) {
                regular = regular && fs::symlink_status(book / name).type() == fs::file_type::regular;
                EXPECT_EQ(fs::symlink_status(book / name).type(), fs::file_type::regular) << name;
            }
            // Read only once it is a file: reading a FIFO would wait for ever.
            if (regular) {
                // A link or FIFO that was replaced must end as the same playlist a clean run
                // writes.
                EXPECT_EQ(ReadBytes(book / "Figs.m3u8"),
                          ReadBytes(m_data / "made" / m_bookFolderName / "Figs.m3u8"));
            }
        } else {
            EXPECT_EQ(convert.status, 1) << convert.err;
            // A refused book renders nothing, and both of its fragments are counted as without
            // audio.
            EXPECT_NE(convert.out.find("Fragments: 0 rendered, 0 skipped (already there), 2 without audio"),
                      std::string::npos)
                << convert.out;
            EXPECT_NE(convert.err.find("failed: Figs: cannot write into '" + book.string() + "': " + c.failure),
                      std::string::npos)
                << convert.err;
        }
        // After convert, status passes wherever convert replaced the planted entries; where the
        // book was refused, the link or FIFO still stands and status still fails.
        EXPECT_EQ(Run("status", out).status, c.failure.empty() ? 0 : 1);
    }
}

} // namespace
