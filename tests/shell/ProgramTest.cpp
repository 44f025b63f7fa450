// The real program as a user meets it: one window per user, later starts that hand their paths
// over and end, a batch converted with a real voice, closing by signal, resuming.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>

#include <cstdio>
#include <map>
#include <sstream>

#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include "FileTags.h"
#include "Mp3Tags.h"
#include "ProgramSession.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void WriteBook(const fs::path& path, const std::string& text)
{
    WriteBytes(path, text);
}

size_t StoreFiles(const UserWorld& world)
{
    return FilesEndingWith(world.Store(), ".trf").size();
}

/// Every audio file below the output folder (fragments and books' joined files) with its
/// modification time.
std::map<fs::path, fs::file_time_type> AudioFiles(const UserWorld& world)
{
    std::map<fs::path, fs::file_time_type> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(world.Output(), ec)) {
        const fs::path extension = entry.path().extension();
        if (extension == ".mp3" || extension == ".m4a" || extension == ".m4b") files[entry.path()] = entry.last_write_time();
    }
    return files;
}

/// Files a worker leaves only when it did not clean up: temporary WAVs, hidden private files.
std::vector<fs::path> Leftovers(const UserWorld& world)
{
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(world.Temp(), ec))
        if (entry.path().extension() == ".wav") found.push_back(entry.path());
    for (const auto& entry : fs::recursive_directory_iterator(world.Output(), ec))
        if (entry.path().filename().string().front() == '.') found.push_back(entry.path());
    return found;
}

std::string OnlyWindow()
{
    std::vector<std::string> windows;
    Eventually([&windows] { return (windows = WindowsTitled("Parlavox")).size() == 1; }, 30s);
    return windows.size() == 1 ? windows.front() : std::string();
}

} // namespace

TEST(Program, OneWindowTakesEveryLaterStartsPathsConvertsThemAndResumes)
{
    UserWorld world;
    const fs::path books = world.Root() / "books";
    const std::vector<std::string> names = {"one", "two", "three", "four", "five", "six", "seven", "eight"};
    for (const std::string& name : names) WriteBook(books / (name + ".txt"), "This is book " + name + ".");
    WriteBook(books / "My Books/nine.txt", "This is book nine.");

    RunningProgram first(world, {}, world.Work());
    const std::string window = OnlyWindow();
    ASSERT_FALSE(window.empty()) << "the first start shows one frame titled Parlavox";

    // A later start with a path relative to its own folder hands it over and ends at once.
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult second = world.Run({"books/one.txt"}, world.Root());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(second.status, 0) << "the window took the paths: " << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_TRUE(Eventually([&] { return StoreFiles(world) == 1; }, 20s)) << "the running instance lists the book";

    // Five later starts at the same moment all get their paths added; none opens a window.
    std::vector<std::thread> starts;
    std::vector<int> statuses(5, -1);
    for (size_t i = 0; i < 5; ++i) {
        starts.emplace_back([&, i] { statuses[i] = world.Run({(books / (names[i + 1] + ".txt")).string()}, world.Work()).status; });
    }
    for (std::thread& start : starts) start.join();
    for (int status : statuses) EXPECT_EQ(status, 0);
    EXPECT_TRUE(Eventually([&] { return StoreFiles(world) == 6; }, 20s)) << StoreFiles(world);
    EXPECT_EQ(WindowsTitled("Parlavox").size(), 1u);

    // Two files opened at once both arrive; a path with a blank that arrived split still joins.
    world.Run({"books/seven.txt", "books/eight.txt"}, world.Root());
    world.Run({"books/My", "Books/nine.txt"}, world.Root());
    // Without arguments a later start brings the window forward, here from hidden.
    RunProcess({"xdotool", "windowunmap", "--sync", window});
    ASSERT_TRUE(WindowsTitled("Parlavox").empty());
    const ProcessResult bare = world.Run({}, world.Root());
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_EQ(OnlyWindow(), window) << "the running window is shown again";
    ASSERT_TRUE(Eventually([&] { return StoreFiles(world) == 9; }, 20s)) << StoreFiles(world);

    // F5 starts the batch; a real voice speaks every book; finished books leave the list.
    TypeKeys(window, "F5");
    ASSERT_TRUE(Eventually([&] { return StoreFiles(world) == 0; }, 300s)) << StoreFiles(world) << " books left";
    // A new user gets one audiobook per book, and no folder of fragments beside it.
    const auto rendered = AudioFiles(world);
    EXPECT_EQ(rendered.size(), 9u);
    for (const auto& [path, time] : rendered) {
        EXPECT_EQ(path.extension(), ".m4b");
        EXPECT_EQ(path.parent_path(), world.Output());
        TagLib::MP4::File file(path.c_str(), false);
        ASSERT_TRUE(file.isValid()) << path;
        EXPECT_TRUE(file.tag()->contains(std::string("----:") + kStampAtomOwner + ":" + kStampFrameName))
            << path << " carries its stamp";
    }

    first.Signal(SIGTERM);
    EXPECT_EQ(first.WaitForExit(20s), 0) << "SIGTERM closes the window as its close box does";
    // The settings file holds its keys in the order they are written, the window's place last.
    std::vector<std::string> keys;
    std::istringstream config(ReadBytes(world.UserData() / "config.cfg"));
    for (std::string line; std::getline(config, line);) {
        const std::string key = line.substr(0, line.find('='));
        if (line.find('=') != std::string::npos && key != "VoiceName") keys.push_back(key);
    }
    const std::vector<std::string> writeOrder = {
        "Voice", "ThreadCount", "Rate", "Pitch", "FragmentSize", "Mp3Vol", "Mp3MinBr", "Mp3MaxBr", "Mp3Quality",
        "OutputDir", "BookHeader", "FragmentHeader", "FragmentFooter", "BookFooter", "Chapters",
        "SkipFrontMatter", "Notes", "MatchLanguage", "EvenLoudness", "OutputFormat", "KeepFragments", "TimedText",
        "ReadAlong", "ChapterPause", "HeadingPause", "ParagraphPause", "Windowx", "Windowy", "Windoww", "Windowh",
        "WindowMaximized", "WindowIconized"};
    EXPECT_EQ(keys, writeOrder);
    EXPECT_TRUE(Leftovers(world).empty());

    // A new start with the same books renders nothing again.
    std::vector<std::string> again;
    for (const std::string& name : names) again.push_back((books / (name + ".txt")).string());
    RunningProgram next(world, again, world.Work());
    const std::string nextWindow = OnlyWindow();
    ASSERT_FALSE(nextWindow.empty());
    ASSERT_TRUE(Eventually([&] { return StoreFiles(world) == 8; }, 20s)) << StoreFiles(world);
    TypeKeys(nextWindow, "F5");
    ASSERT_TRUE(Eventually([&] { return StoreFiles(world) == 0; }, 60s));
    EXPECT_EQ(AudioFiles(world), rendered) << "every book already had its audiobook";
    next.Signal(SIGTERM);
    EXPECT_EQ(next.WaitForExit(20s), 0);
}

// The service serves the user's later starts; a client of the same user that never speaks, or
// sends far more than a path list, holds neither the window's memory nor its end.
TEST(Program, NoClientOfTheServiceHoldsTheWindowOrItsMemory)
{
    UserWorld world;
    WriteBook(world.Root() / "books/one.txt", "This is book one.");
    WriteBook(world.Root() / "books/two.txt", "This is book two.");
    RunningProgram first(world, {}, world.Work());
    ASSERT_FALSE(OnlyWindow().empty());
    ASSERT_TRUE(Eventually([&] { return fs::exists(world.ServiceSocket()); }, 20s));

    const auto peakKb = [&first] {
        std::istringstream status(ReadBytes("/proc/" + std::to_string(first.Pid()) + "/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        return -1L;
    };
    const long before = peakKb();
    // 64 MB where a path list is expected: the connection is dropped as the bound is passed.
    const int flood = ConnectToSocket(world.ServiceSocket());
    ASSERT_GE(flood, 0);
    const std::string block(1 << 20, 'a');
    ::send(flood, "ADD", 4, MSG_NOSIGNAL);
    for (int i = 0; i < 64; ++i)
        if (::send(flood, block.data(), block.size(), MSG_NOSIGNAL) < 0) break;
    ::close(flood);
    EXPECT_LT(peakKb() - before, 32 * 1024) << "peak memory grew by " << peakKb() - before << " KB";

    // Later starts still hand their paths over, also while clients that never speak take every
    // place the service has.
    EXPECT_EQ(world.Run({"books/one.txt"}, world.Root()).status, 0);
    EXPECT_TRUE(Eventually([&] { return StoreFiles(world) == 1; }, 20s));
    std::vector<int> silentClients;
    for (int i = 0; i < 40; ++i) silentClients.push_back(ConnectToSocket(world.ServiceSocket()));
    const ProcessResult crowded = world.Run({"books/two.txt"}, world.Root());
    EXPECT_EQ(crowded.status, 0) << crowded.err;
    EXPECT_TRUE(Eventually([&] { return StoreFiles(world) == 2; }, 20s));
    for (const int fd : silentClients)
        if (fd >= 0) ::close(fd);

    // A window that no longer answers: the later start fails and says so.
    const fs::path moved = world.ServiceSocket().string() + ".away";
    fs::rename(world.ServiceSocket(), moved);
    const ProcessResult unanswered = world.Run({"books/one.txt"}, world.Root());
    EXPECT_EQ(unanswered.status, 1);
    EXPECT_NE(unanswered.err.find("did not reach the running instance"), std::string::npos) << unanswered.err;
    fs::rename(moved, world.ServiceSocket());

    // A client that connects and never speaks does not keep the process once it is told to end.
    const int silent = ConnectToSocket(world.ServiceSocket());
    ASSERT_GE(silent, 0);
    const auto asked = std::chrono::steady_clock::now();
    first.Signal(SIGTERM);
    EXPECT_EQ(first.WaitForExit(20s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    ::close(silent);
}

// File names are bytes: a Latin-1 name under a UTF-8 locale, and a UTF-8 name with no locale at
// all, are added from the command line and from a later start alike.
TEST(Program, FileNamesThatAreNotUtf8AreAddedWhateverTheirBytes)
{
    UserWorld world;
    const fs::path latin1 = world.Root() / "books" / "caf\xe9.txt";
    const fs::path utf8 = world.Root() / "books" / "\xd0\x9a\xd0\xbd\xd0\xb8\xd0\xb3\xd0\xb0.txt";
    WriteBook(latin1, "A book with a Latin-1 name.");
    WriteBook(utf8, "A book with a Cyrillic name.");
    WriteBook(world.Root() / "books" / "caf\xe9 two.txt", "A book whose Latin-1 name was handed over.");

    RunningProgram first(world, {latin1.string()}, world.Work());
    ASSERT_FALSE(OnlyWindow().empty());
    EXPECT_TRUE(Eventually([&] { return StoreFiles(world) == 1; }, 20s)) << "from the command line";
    EXPECT_EQ(world.Run({"books/caf\xe9 two.txt"}, world.Root()).status, 0);
    EXPECT_TRUE(Eventually([&] { return StoreFiles(world) == 2; }, 20s)) << "from a later start";
    // Without LANG the locale is C: ASCII only, for the toolkit.
    ProcessResult noLocale = RunProcess({"env", "-u", "LANG", "-u", "LC_ALL", "-u", "LC_CTYPE", "/bin/sh", "-c",
                                         "cd \"$0\" && exec \"$@\"", world.Root().string(),
                                         std::string(PROGRAM_DIR) + "/parlavox", utf8.string()},
                                        {}, world.Environment());
    EXPECT_EQ(noLocale.status, 0) << noLocale.err;
    EXPECT_TRUE(Eventually([&] { return StoreFiles(world) == 3; }, 20s)) << "from a later start without a locale";
    first.Signal(SIGTERM);
    EXPECT_EQ(first.WaitForExit(20s), 0);
}

TEST(Program, ClosingDuringABatchLeavesNoTemporaryFiles)
{
    UserWorld world;
    std::string text;
    for (int i = 0; i < 60; ++i) text += "Paragraph " + std::to_string(i) + " of a book that takes a while to speak.\n";
    WriteBook(world.Work() / "long.txt", text);

    RunningProgram program(world, {"long.txt"}, world.Work());
    const std::string window = OnlyWindow();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(Eventually([&] { return StoreFiles(world) == 1; }, 20s));
    TypeKeys(window, "F5");
    // Close while workers run: their temporary WAVs exist then.
    // Work in flight: a WAV in the run folder below TMPDIR, or a hidden MP3 in the book folder.
    ASSERT_TRUE(Eventually([&] { return !Leftovers(world).empty(); }, 60s));
    TypeKeys(window, "ctrl+q");
    EXPECT_EQ(program.WaitForExit(20s), 0) << "Ctrl+Q closes the window";
    EXPECT_TRUE(Leftovers(world).empty());
    EXPECT_EQ(StoreFiles(world), 1u) << "the book stays for the next start";
}

// A start with books listed, a batch and a close, each without a complaint from the toolkit; the
// window comes back at the size and place it was closed at.
TEST(Program, StartBatchAndCloseRaiseNoToolkitWarningsAndTheWindowKeepsItsPlace)
{
    UserWorld world;
    WriteBook(world.Work() / "one.txt", "This is book one.");
    WriteBook(world.Work() / "two.txt", "This is book two.");
    const auto geometry = [](const std::string& window) {
        const ProcessResult shown = RunProcess({"xdotool", "getwindowgeometry", window});
        return shown.out.substr(shown.out.find("Geometry:"));
    };
    {
        RunningProgram program(world, {"one.txt", "two.txt"}, world.Work());
        const std::string window = OnlyWindow();
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(Eventually([&] { return StoreFiles(world) == 2; }, 20s));
        TypeKeys(window, "ctrl+q");
        ASSERT_EQ(program.WaitForExit(20s), 0);
    }
    std::string placed;
    {
        // Books listed at the start; the window resized, then a batch.
        RunningProgram program(world, {}, world.Work());
        const std::string window = OnlyWindow();
        ASSERT_FALSE(window.empty());
        RunProcess({"xdotool", "windowsize", "--sync", window, "1100", "600"});
        RunProcess({"xdotool", "windowmove", "--sync", window, "40", "30"});
        ASSERT_TRUE(Eventually([&] { return geometry(window).find("1100x600") != std::string::npos; }, 10s));
        placed = geometry(window);
        TypeKeys(window, "F5");
        EXPECT_TRUE(Eventually([&] { return StoreFiles(world) == 0; }, 120s)) << "both books converted";
        TypeKeys(window, "ctrl+q");
        ASSERT_EQ(program.WaitForExit(20s), 0);
    }
    {
        RunningProgram program(world, {}, world.Work());
        const std::string window = OnlyWindow();
        ASSERT_FALSE(window.empty());
        EXPECT_EQ(geometry(window), placed);
        TypeKeys(window, "ctrl+q");
        ASSERT_EQ(program.WaitForExit(20s), 0);
    }
    const std::string log = ReadBytes(world.Root() / "parlavox.log");
    EXPECT_EQ(log.find("Gtk-"), std::string::npos) << log;
}
