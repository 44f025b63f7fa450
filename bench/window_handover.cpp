// How long 10,000 small books handed to the window at once take to be listed, against
// `parlavox-cli text` reading the same folder (the reference: the same readers without a window,
// a store or a list), and the longest stretch the GUI thread is kept busy meanwhile (goal: under
// 100 ms, so that the window answers throughout).
// Run it with a display, e.g. `xvfb-run -a build/bin/bench_window_handover [BOOKS]`.

#include <wx/app.h>
#include <wx/dataview.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "Converter.h"
#include "WindowBench.h"
#include "InputPage.h"
#include "JobList.h"
#include "MainFrame.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

/// The bench's own folder (home, store, books), removed when the application has ended.
fs::path benchRoot;
int bookCount = 10000;

class BenchApp : public WindowBenchApp {
private:
    void Run() override
    {
        char pattern[] = "/tmp/parlavox-bench-XXXXXX";
        benchRoot = ::mkdtemp(pattern);
        m_books = benchRoot / "books";
        fs::create_directories(m_books);
        for (int b = 1; b <= bookCount; ++b) {
            std::ofstream(m_books / ("Book " + std::to_string(b) + ".txt"))
                << "Book " << b << " is short. It has two sentences.\n";
        }

        // The reference: the command line reads the same books, its output thrown away.
        Times reference;
        for (int round = 0; round < 3; ++round) {
            Times times;
            const std::string command = std::string(PROGRAM_DIR) + "/parlavox-cli text '" + m_books.string() + "' > /dev/null";
            if (!::Run({"sh", "-c", command}, times)) {
                std::fprintf(stderr, "parlavox-cli text failed\n");
                break;
            }
            reference.Keep(times);
        }
        m_reference = reference.wall;

        const AppFolders folders = BenchFolders(benchRoot / "home");
        m_frame = new MainFrame("Parlavox", folders);

        // The hand-over and what follows run in the real main loop: this handler returns.
        m_meter.Start();
        m_start = Clock::now();
        m_frame->AddPaths({m_books.string()});
        m_check.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Check(); });
        m_check.Start(10);
    }

    void Check()
    {
        InputPage* page = m_frame->GetInputPage();
        const double elapsed = std::chrono::duration<double>(Clock::now() - m_start).count();
        const bool listed = !page->IsAdding() && page->GetList()->GetItemCount() >= bookCount;
        if (!listed && elapsed < 600) return;
        // The list goes on laying out its rows (and making their texts) when idle: the window
        // must keep answering through that too, so the meter runs a second longer.
        if (m_listedAfter < 0) m_listedAfter = elapsed;
        if (elapsed < m_listedAfter + 1) return;
        m_check.Stop();
        m_meter.Stop();
        std::printf("%d books handed over: listed after %.2f s (%d rows); parlavox-cli text reads them in %.2f s\n",
                    bookCount, m_listedAfter, page->GetList()->GetItemCount(), m_reference);
        std::printf("window / command line: %.2f; listed / 5 s goal: %.2f\n", m_listedAfter / m_reference,
                    m_listedAfter / 5);
        std::printf("GUI thread meanwhile and for a second after: typical gap between 2 ms ticks %.2f ms, longest %.2f ms, over 100 ms: %zu\n",
                    m_meter.MedianMs(), m_meter.LongestMs(), m_meter.Over(100));
        std::printf("longest stretch / 100 ms goal: %.2f wall, %.2f GUI-thread CPU\n", m_meter.LongestMs() / 100,
                    m_meter.LongestCpuMs() / 100);
        m_frame->Destroy();
        CallAfter([] { wxTheApp->ExitMainLoop(); });
    }

    fs::path m_books;
    double m_reference = 0;
    double m_listedAfter = -1;
    MainFrame* m_frame = nullptr;
    GapMeter m_meter;
    wxTimer m_check;
    Clock::time_point m_start;
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv)
{
    if (argc > 1) bookCount = std::max(1, std::atoi(argv[1]));
    int one = 1;
    return RunOnDisplay("bench_window_handover", one, argv, benchRoot);
}
