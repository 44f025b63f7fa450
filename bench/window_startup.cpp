// Start-up of the real `parlavox` with 200 books in the store folder: the time from the start of
// the process until its frame is shown (xdotool sees the window titled "Parlavox"). Reference,
// in the same run: the same start with an empty store. Goal: under 1 s with 200 books.
// Run it with a display, e.g. `xvfb-run -a build/bin/bench_window_startup`.

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "BookList.h"
#include "UserFolders.h"
#include "WideText.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

bool WindowShown()
{
    return std::system("xdotool search --onlyvisible --name '^Parlavox$' >/dev/null 2>&1") == 0;
}

/// Seconds until the frame shows, for a fresh runtime folder and the given home; -1 on failure.
double TimeStart(const fs::path& home, const fs::path& runtime)
{
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const Clock::time_point start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        if (::chdir(home.c_str()) != 0) ::_exit(126);
        const std::string program = std::string(PROGRAM_DIR) + "/parlavox";
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    double seconds = -1;
    while (Clock::now() - start < std::chrono::seconds(60)) {
        if (WindowShown()) {
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            break;
        }
        ::usleep(5000);
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return seconds;
}

} // namespace

int main()
{
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "bench_window_startup needs a display: run it under xvfb-run -a\n");
        return 2;
    }
    char pattern[] = "/tmp/parlavox-bench-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    const fs::path emptyHome = root / "empty";
    const fs::path fullHome = root / "full";
    fs::create_directories(emptyHome);
    {
        // 200 books of about 60 KB of text each, as adding them in the window would store them.
        BookList books(UserFoldersIn(fullHome).store, PROGRAM_DIR);
        std::string paragraph;
        for (int i = 0; i < 12; ++i) paragraph += "A sentence of a book that is kept in the store folder. ";
        for (int b = 0; b < 200; ++b) {
            BookRecord book;
            book.title = FromUtf8("Book " + std::to_string(b));
            std::string text = "Book " + std::to_string(b) + ".\n";
            while (text.size() < 30000) text += paragraph + "\n";
            book.text = FromUtf8(text);
            books.AddBook(std::move(book));
        }
        std::printf("store: %zu books\n", books.Count());
    }
    // What the store alone costs: the book list loading the 200 files, without a window.
    const Clock::time_point loadStart = Clock::now();
    {
        BookList books(UserFoldersIn(fullHome).store, PROGRAM_DIR);
    }
    const double load = std::chrono::duration<double>(Clock::now() - loadStart).count();
    // The first start warms the caches (libraries, fonts) for both measurements.
    // A start that never showed (a busy X server refusing a client) is tried again.
    auto timeStart = [&root](const fs::path& home, const std::string& name) {
        double seconds = -1;
        for (int attempt = 0; attempt < 3 && seconds < 0; ++attempt)
            seconds = TimeStart(home, root / (name + std::to_string(attempt)));
        return seconds;
    };
    timeStart(emptyHome, "warm");
    const double empty = timeStart(emptyHome, "empty");
    const double full = timeStart(fullHome, "full");
    std::printf("frame shown, empty store (reference): %.3f s\n", empty);
    std::printf("frame shown, 200 books in the store:   %.3f s (ratio %.2f; goal under 1 s: %.2f of it)\n", full,
                empty > 0 ? full / empty : 0.0, full / 1.0);
    std::printf("of which the book list loading the store, measured alone: %.3f s\n", load);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
