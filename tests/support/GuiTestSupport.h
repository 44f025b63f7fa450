#pragma once
// Helpers for window tests that run inside the event loop of GuiTestMain.cpp.

#include <wx/app.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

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
