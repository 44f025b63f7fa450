#pragma once
// One running instance per user: the instance lock, the "ADD" service on a Unix-domain socket in
// a folder only the user can enter, and the hand-over of a later start's paths.

#include <wx/event.h>
#include <wx/snglinst.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Failure.h"

/// The service name and its one topic, as other starts of the program use them.
inline constexpr const char* kServiceName = "Parlavox";
inline constexpr const char* kAddTopic = "ADD";
/// How long a later start waits for its turn among other later starts.
inline constexpr int kHandOverWaitMs = 5000;

/// Done when path is a folder (not a link) owned by this user that nobody else may enter or
/// change; otherwise the reason.
Result<> IsPrivateFolder(const std::filesystem::path& path);

/// The folder for the lock and the socket: "parlavox" in $XDG_RUNTIME_DIR, else
/// "parlavox-<uid>" in the temporary folder; made with mode 0700 when missing. A failure when it
/// cannot be made or is not private (someone else's, a link, open to others).
Result<std::filesystem::path> PrepareInstanceFolder();

/// Receives the data of one "ADD" command on the GUI thread: a path as the file system spells it,
/// whatever its bytes, or nothing from a start that had no path and asks for the window.
using AddHandler = std::function<void(const std::string& text)>;

/// The most bytes one command may hold: a path list of a few MB is plenty.
inline constexpr size_t kMaxAddCommandBytes = 4 << 20;
/// How long a connection may take from its start to the end of its command.
inline constexpr int kAddCommandTimeoutMs = 3000;
/// How long a connection may stay silent from its start: a later start sends at once.
inline constexpr int kAddSilenceTimeoutMs = 1000;
/// How many connections are served at once. A further one takes the place of the one silent
/// longest, if any; otherwise it is closed at once (and its client tries again).
inline constexpr size_t kMaxAddConnections = 32;
/// How long a later start keeps trying to hand a command over: while a first instance is still
/// starting, or while the service has no place for it.
inline constexpr int kHandOverRetryMs = 5000;

/// One command as a connection sends it: the topic, a zero byte, the data, and then the end of
/// the connection's sending side. True, with the data up to its first zero byte, when the topic
/// is exactly "ADD". Any thread.
bool ReadAddCommand(std::string_view request, std::string& text);

/// The "ADD" service of the running instance: a thread of its own accepts connections on the
/// socket and reads their commands, each bounded in size and time, and hands every complete
/// "ADD" command to the handler on the GUI thread. Nothing here waits in the GUI thread or runs
/// an event loop of its own; destroying the service ends its thread at once, whatever its
/// connections are doing, and drops commands not yet handed on.
class AddService : public wxEvtHandler {
public:
    ~AddService() override;
    AddService(const AddService&) = delete;
    AddService& operator=(const AddService&) = delete;

private:
    friend Result<std::unique_ptr<AddService>> StartAddService(const std::filesystem::path&, AddHandler);
    AddService(int listening, AddHandler handler);
    void Serve();
    /// A client of the service, from its connection on.
    struct AddConnection {
        using Clock = std::chrono::steady_clock;
        int fd;
        Clock::time_point start;
        std::string request;
        bool heard = false; // anything arrived, the end of the command included
    };
    /// Reads what the client sent; false when its connection is done with: its command taken
    /// (and handed to the handler), too long, or broken.
    bool Hear(AddConnection& connection, std::vector<char>& chunk);

    AddHandler m_handler;
    int m_listening;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

/// The socket of the service inside the instance folder.
std::filesystem::path ServiceSocketPath(const std::filesystem::path& instanceFolder);

/// Starts the service on the folder's socket. Only the instance that holds the lock may call
/// this: binding replaces a socket left at the path. A failure when the folder is not private, the
/// socket path is something other than a socket of ours, or binding fails.
Result<std::unique_ptr<AddService>> StartAddService(const std::filesystem::path& instanceFolder, AddHandler handler);

/// Sends each text as one "ADD" command over the folder's socket and waits for the service to
/// take it. A command that finds nobody listening, or that the service closes without taking it
/// (no place, too slow), is sent again on a fresh connection for up to retryMs. Done when every
/// command was taken; a failure when the folder or socket is not private or a command was not
/// taken in time.
Result<> SendAddCommands(const std::filesystem::path& instanceFolder, const std::vector<std::string>& texts,
                         int retryMs = kHandOverRetryMs);

/// The instance lock of a start: either it is the running instance (holds the lock until it is
/// destroyed), or another instance runs and this start may hand its paths over.
class InstanceLock {
public:
    /// Takes the lock "ParlavoxSingletone" in the folder unless another living process holds it.
    explicit InstanceLock(const std::filesystem::path& instanceFolder);
    bool IsAnotherRunning() const { return m_anotherRunning; }

    /// For a later start: waits (at most waitMs) for its turn among later starts on a per-user
    /// lock file, then sends the texts (SendAddCommands). Done when the running instance took
    /// them all; a failure when the turn did not come or they were not taken.
    Result<> HandOver(const std::vector<std::string>& texts, int waitMs = kHandOverWaitMs);

private:
    std::filesystem::path m_folder;
    wxSingleInstanceChecker m_checker;
    bool m_anotherRunning = false;
};
