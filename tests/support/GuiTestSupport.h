#pragma once
// Helpers for window tests that run inside the event loop of GuiTestMain.cpp.

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

/// Lets the event loop run (queued events, timers, repaints) until pred() holds or the timeout
/// passes; returns pred()'s last value. Generous timeouts: a loaded machine is slow, not wrong.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return pred();
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

/// Lets the event loop run for the given time.
inline void PumpFor(std::chrono::milliseconds time)
{
    WaitFor([] { return false; }, time);
}

/// Saves the whole X screen as PARLAVOX_SCREENSHOTS/name.png when that variable names a folder
/// (ImageMagick's import): a way to look at a window as a person sees it. Otherwise does nothing.
inline void SaveScreenshot(const std::string& name)
{
    const char* dir = std::getenv("PARLAVOX_SCREENSHOTS");
    if (dir == nullptr || *dir == '\0') return;
    PumpFor(std::chrono::milliseconds(300));
    const std::string command = "import -window root '" + std::string(dir) + "/" + name + ".png'";
    wxExecute(command, wxEXEC_SYNC);
}

/// Answers modal dialogs as a person would, from inside their modal loop: while it lives, every
/// modal dialog that opens is handed to answer(), and ends with the code answer() returns.
class DialogAnswerer {
public:
    explicit DialogAnswerer(std::function<int(wxDialog&)> answer) : m_answer(std::move(answer))
    {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Poll(); });
        m_timer.Start(50);
    }
    ~DialogAnswerer() { m_timer.Stop(); }
    DialogAnswerer(const DialogAnswerer&) = delete;
    DialogAnswerer& operator=(const DialogAnswerer&) = delete;

    /// How many dialogs were answered so far.
    int Answered() const { return m_answered; }

private:
    void Poll()
    {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(window);
            if (dialog == nullptr || !dialog->IsModal()) continue;
            ++m_answered;
            dialog->EndModal(m_answer(*dialog));
            return;
        }
    }

    std::function<int(wxDialog&)> m_answer;
    wxTimer m_timer;
    int m_answered = 0;
};

/// What the toolkit wrote on standard error while action ran and the event loop turned for a
/// moment after it (GTK's warnings and criticals go there).
inline std::string StandardErrorDuring(const std::function<void()>& action)
{
    char name[] = "/tmp/parlavox-stderr-XXXXXX";
    const int file = ::mkstemp(name);
    if (file < 0) return "cannot catch standard error";
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(file, 2);
    action();
    PumpFor(std::chrono::milliseconds(300));
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    std::ifstream in(name);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(name);
    return text;
}
