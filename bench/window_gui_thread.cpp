// How long the GUI thread is kept busy at a stretch while the window runs a batch: 20 short books
// of several fragments each, two threads, a real voice. A 2 ms timer ticks on the GUI thread;
// the longest gap between ticks is the longest stretch spent in one handler (scheduling, progress
// relabelling, the output page's rescans) or between handlers, and the GUI thread's own CPU time
// in that gap tells its work apart from waiting for a core. Goal: under 50 ms. The idle window's
// gaps, measured in the same run before the batch, are the reference.
// Run it with a display, e.g. `xvfb-run -a build/bin/bench_window_gui_thread`.

#include <wx/app.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Converter.h"
#include "WindowBench.h"
#include "MainFrame.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// The bench's own folder (home, store, output), removed when the application has ended.
fs::path benchRoot;

namespace {

class BenchApp : public WindowBenchApp {
private:
    void Run() override
    {
        char pattern[] = "/tmp/parlavox-bench-XXXXXX";
        const fs::path root = ::mkdtemp(pattern);
        const AppFolders folders = BenchFolders(root);
        auto* frame = new MainFrame("Parlavox", folders);

        std::vector<std::string> books;
        for (int b = 0; b < 20; ++b) {
            const fs::path path = root / "books" / ("Book " + std::to_string(b) + ".txt");
            fs::create_directories(path.parent_path());
            std::ofstream out(path);
            for (int s = 0; s < 12; ++s) out << "Book " << b << ", sentence " << s << " of a short test book.\n";
            books.push_back(path.string());
        }
        frame->AddPaths(books);
        Converter& converter = frame->GetConverter();
        converter.SetThreadCount(2);
        converter.SetFragmentSize(200);

        // The measurements run in the real main loop: this handler returns and timers report.
        m_frame = frame;
        benchRoot = root;
        m_meter.Start();
        m_check.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Check(); });
        m_check.Start(100);
        m_start = Clock::now();
    }

    void Check()
    {
        const double elapsed = std::chrono::duration<double>(Clock::now() - m_start).count();
        Converter& converter = m_frame->GetConverter();
        if (m_phase == 0 && elapsed >= 1.0) {
            // One second of the idle window is the reference.
            m_meter.Stop();
            m_idleMedian = m_meter.MedianMs();
            m_idleLongest = m_meter.LongestMs();
            m_meter.Start();
            m_start = Clock::now();
            m_phase = 1;
            m_frame->OnGo();
            return;
        }
        if (m_phase != 1 || (converter.BookCount() > 0 && elapsed < 600)) return;
        m_check.Stop();
        m_meter.Stop();
        std::printf("batch of 20 books on 2 threads: %.1f s, %zu books left\n", elapsed, converter.BookCount());
        std::printf("idle window (reference): typical gap between 2 ms ticks %.2f ms, longest %.2f ms\n",
                    m_idleMedian, m_idleLongest);
        std::printf("during the batch: typical gap %.2f ms, longest %.2f ms, gaps over 50 ms: %zu\n",
                    m_meter.MedianMs(), m_meter.LongestMs(), m_meter.Over(50));
        std::printf("GUI thread's own CPU time between two ticks: longest %.2f ms, over 50 ms: %zu\n",
                    m_meter.LongestCpuMs(), m_meter.CpuOver(50));
        std::printf("longest stretch / 50 ms goal: %.2f wall, %.2f GUI-thread CPU\n", m_meter.LongestMs() / 50,
                    m_meter.LongestCpuMs() / 50);
        // The folder goes once the frame is gone (see main): its destructor still saves the
        // settings and the book list.
        m_frame->Destroy();
        CallAfter([] { wxTheApp->ExitMainLoop(); });
    }

    MainFrame* m_frame = nullptr;
    GapMeter m_meter;
    wxTimer m_check;
    Clock::time_point m_start;
    int m_phase = 0;
    double m_idleMedian = 0;
    double m_idleLongest = 0;
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv)
{
    return RunOnDisplay("bench_window_gui_thread", argc, argv, benchRoot);
}
