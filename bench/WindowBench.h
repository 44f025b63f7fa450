#pragma once
// What the window benchmarks share: the measure of how long the GUI thread is kept busy at a
// stretch (a 2 ms timer ticks on the GUI thread; the longest gap between ticks is the longest
// stretch spent in one handler or between handlers, and the GUI thread's own CPU time in each gap
// tells its work apart from waiting for a core), the frame's folders and the run on a display.

#include <wx/app.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "AppFolders.h"

class GapMeter {
public:
    GapMeter()
    {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
    }
    void Start()
    {
        m_gaps.clear();
        m_cpu.clear();
        m_last = std::chrono::steady_clock::now();
        m_lastCpu = ThreadCpuMs();
        m_timer.Start(2);
    }
    void Stop() { m_timer.Stop(); }
    double LongestMs() const { return m_gaps.empty() ? 0 : *std::max_element(m_gaps.begin(), m_gaps.end()); }
    double MedianMs()
    {
        if (m_gaps.empty()) return 0;
        std::nth_element(m_gaps.begin(), m_gaps.begin() + m_gaps.size() / 2, m_gaps.end());
        return m_gaps[m_gaps.size() / 2];
    }
    size_t Over(double ms) const { return std::count_if(m_gaps.begin(), m_gaps.end(), [ms](double g) { return g > ms; }); }
    /// The most CPU time the GUI thread used between two ticks: its own work, without the time it
    /// waited for a core that the speech and encoding processes held.
    double LongestCpuMs() const { return m_cpu.empty() ? 0 : *std::max_element(m_cpu.begin(), m_cpu.end()); }
    size_t CpuOver(double ms) const { return std::count_if(m_cpu.begin(), m_cpu.end(), [ms](double g) { return g > ms; }); }

private:
    void Tick()
    {
        const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
        m_gaps.push_back(std::chrono::duration<double, std::milli>(now - m_last).count());
        m_last = now;
        const double cpu = ThreadCpuMs();
        m_cpu.push_back(cpu - m_lastCpu);
        m_lastCpu = cpu;
    }
    static double ThreadCpuMs()
    {
        timespec time {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return time.tv_sec * 1000.0 + time.tv_nsec / 1e6;
    }
    wxTimer m_timer;
    std::vector<double> m_gaps;
    std::vector<double> m_cpu;
    std::chrono::steady_clock::time_point m_last;
    double m_lastCpu = 0;
};

/// The application of a window bench: Run starts the bench once the main loop runs.
class WindowBenchApp : public wxApp {
public:
    bool OnInit() override
    {
        delete wxLog::SetActiveTarget(new wxLogStderr);
        CallAfter([this] { Run(); });
        return true;
    }

protected:
    virtual void Run() = 0;
};

/// The frame's folders for a bench: the user's folders under home, the program's of the build.
inline AppFolders BenchFolders(const std::filesystem::path& home)
{
    AppFolders folders;
    static_cast<UserFolders&>(folders) = UserFoldersIn(home);
    folders.program = PROGRAM_DIR;
    folders.preprocessor = folders.program / "preprocessor";
    folders.plugins = folders.program / "plugins";
    return folders;
}

/// Runs the application, whose OnInit starts the bench, on the display; root (the bench's folder,
/// set by the bench) is removed once the application has ended.
inline int RunOnDisplay(const char* name, int argc, char** argv, const std::filesystem::path& root)
{
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "%s needs a display: run it under xvfb-run -a\n", name);
        return 2;
    }
    const int status = wxEntry(argc, argv);
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
    return status;
}
