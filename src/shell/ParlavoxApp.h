#pragma once
// The application object: one running instance per user, the main frame, and the exit picture.

#include <wx/app.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AddService;
class InstanceLock;

class ParlavoxApp : public wxApp {
public:
    ParlavoxApp();
    ~ParlavoxApp() override;

    /// Either becomes the running instance (frame, own paths, "ADD" service), or hands its paths
    /// to the running instance without showing a window; true either way.
    bool OnInit() override;
    /// The running instance: the window's event loop. A later start: its exit status, 0 when
    /// the running instance took its paths (or it had none), 1 when they did not reach it.
    int OnRun() override;
    /// The running instance only: the exit picture while abandoned workers unwind, then the lock
    /// and the service go. Returns 0.
    int OnExit() override;

    /// Keeps the command line's arguments as bytes, before the toolkit converts them. Called by
    /// main before anything else.
    static void KeepArguments(int argc, char** argv);

private:
    std::filesystem::path m_instanceFolder;
    std::unique_ptr<InstanceLock> m_lock;
    std::unique_ptr<AddService> m_service;
    std::function<bool(int)> m_waitForWorkers;
    /// Set for a later start that handed its paths over: its exit status.
    int m_handOverStatus = -1;
};
