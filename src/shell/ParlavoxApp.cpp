#include "ParlavoxApp.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <wx/weakref.h>

#include "AppFolders.h"
#include "CommandLine.h"
#include "MainFrame.h"
#include "SingleInstance.h"

namespace fs = std::filesystem;

namespace {

/// The longest the exit waits for abandoned workers to remove their temporary files.
constexpr int kWorkerUnwindMs = 3000;

/// Logout, kill and Ctrl+C in a terminal close the window as its close box does. Runs from
/// the event loop, not in the signal's context.
void OnQuitSignal(int)
{
    if (wxWindow* window = wxTheApp->GetTopWindow()) window->Close();
    else wxTheApp->ExitMainLoop();
}

std::vector<std::string>& KeptArguments()
{
    static std::vector<std::string> arguments;
    return arguments;
}

} // namespace

void ParlavoxApp::KeepArguments(int argc, char** argv)
{
    KeptArguments().assign(argv + std::min(argc, 1), argv + argc);
}

ParlavoxApp::ParlavoxApp() = default;
ParlavoxApp::~ParlavoxApp() = default;

bool ParlavoxApp::OnInit()
{
    SetAppName("parlavox");
    // The bytes main kept. The toolkit's own list lacks what its locale cannot convert (those
    // are ours, bytes as they are) and the options the toolkit took for itself (those are not).
    std::vector<std::string> arguments;
    int next = 1;
    for (const std::string& raw : KeptArguments()) {
        const wxString converted(raw.c_str(), wxConvLibc);
        if (!raw.empty() && converted.empty()) {
            arguments.push_back(raw);
        } else if (next < argc && argv[next] == converted) {
            arguments.push_back(raw);
            ++next;
        }
    }
    std::error_code ec;
    const fs::path workingFolder = fs::current_path(ec);

    const Result<fs::path> instanceFolder = PrepareInstanceFolder();
    if (instanceFolder) m_instanceFolder = *instanceFolder;
    else std::fprintf(stderr, "parlavox: runs without the single-instance service: %s\n", instanceFolder.Why().Line().c_str());
    m_lock = std::make_unique<InstanceLock>(m_instanceFolder);
    if (m_lock->IsAnotherRunning()) {
        // No window: OnRun ends the start with the status of the hand-over, which a script or a
        // file manager can tell apart from a start that failed.
        // Started with nothing to add, the start asks for the running window instead: one
        // command without a path.
        std::vector<std::string> paths = PathsToAdd(arguments, workingFolder);
        const bool onlyShow = paths.empty();
        if (onlyShow) paths.emplace_back();
        m_handOverStatus = 0;
        const Result<> handed = m_lock->HandOver(paths);
        if (!handed) {
            std::fprintf(stderr, onlyShow ? "parlavox: the running window did not come forward: %s\n"
                                          : "parlavox: the paths did not reach the running instance: %s\n",
                         handed.Why().Line().c_str());
            m_handOverStatus = 1;
        }
        m_lock.reset();
        return true;
    }

    for (int signal : {SIGTERM, SIGINT, SIGHUP}) SetSignalHandler(signal, &OnQuitSignal);

    auto* frame = new MainFrame("Parlavox");
    SetTopWindow(frame);
    m_waitForWorkers = frame->WorkerWaiter();
    frame->AddPaths(PathsToAdd(arguments, workingFolder));

    if (!m_instanceFolder.empty()) {
        // Commands that arrive once the frame is gone are dropped.
        wxWeakRef<MainFrame> target(frame);
        Result<std::unique_ptr<AddService>> service =
            StartAddService(m_instanceFolder, [target](const std::string& text) {
                if (!target) return;
                if (text.empty()) target->Present();
                else target->AddPaths({text});
            });
        if (service) m_service = std::move(*service);
        else std::fprintf(stderr, "parlavox: no single-instance service: %s\n", service.Why().Line().c_str());
    }
    return true;
}

int ParlavoxApp::OnRun()
{
    return m_handOverStatus >= 0 ? m_handOverStatus : wxApp::OnRun();
}

int ParlavoxApp::OnExit()
{
    if (m_handOverStatus >= 0) return m_handOverStatus; // no window, no workers
    // Abandoned workers remove their temporary files as they end; they must not still run while
    // the process tears down its static objects. Bounded: the window is already gone.
    if (m_waitForWorkers) m_waitForWorkers(kWorkerUnwindMs);
    m_lock.reset();
    m_service.reset();
    return 0;
}
