#pragma once
// One running instance per user: the instance lock, the "ADD" service on a Unix-domain socket in
// a folder only the user can enter, and the hand-over of a later start's paths.

#include <wx/ipc.h>
#include <wx/snglinst.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/// The service name and its one topic, as other starts of the program use them.
inline constexpr const char* kServiceName = "Parlavox";
inline constexpr const char* kAddTopic = "ADD";
/// How long a later start waits for its turn among other later starts.
inline constexpr int kHandOverWaitMs = 5000;

/// True when path is a folder (not a link) owned by this user that nobody else may enter or
/// change; otherwise false with the reason in why.
bool IsPrivateFolder(const std::filesystem::path& path, std::string& why);

/// The folder for the lock and the socket: "parlavox" in $XDG_RUNTIME_DIR, else
/// "parlavox-<uid>" in the temporary folder; made with mode 0700 when missing. Empty, with the
/// reason in why, when it cannot be made or is not private (someone else's, a link, open to others).
std::filesystem::path PrepareInstanceFolder(std::string& why);

/// Receives the text of one "ADD" command on the GUI thread.
using AddHandler = std::function<void(const wxString& text)>;

/// One accepted "ADD" connection; wx owns it and deletes it when the connection closes.
class AddConnection : public wxConnection {
public:
    explicit AddConnection(AddHandler handler) : m_handler(std::move(handler)) {}
    /// Hands the command's text (up to its terminating zero) to the handler; always true.
    bool OnExecute(const wxString& topic, const void* data, size_t size, wxIPCFormat format) override;

private:
    AddHandler m_handler;
};

/// The "ADD" service of the running instance. GUI thread.
class AddService : public wxServer {
public:
    explicit AddService(AddHandler handler) : m_handler(std::move(handler)) {}
    /// Accepts exactly the topic "ADD"; any other topic is refused.
    wxConnectionBase* OnAcceptConnection(const wxString& topic) override;

private:
    AddHandler m_handler;
};

/// The socket of the service inside the instance folder.
std::filesystem::path ServiceSocketPath(const std::filesystem::path& instanceFolder);

/// Starts the service on the folder's socket. Only the instance that holds the lock may call
/// this: binding removes whatever is at the socket path. Null, with the reason in why, when the
/// folder is not private, the socket path is something other than a socket of ours, or binding fails.
std::unique_ptr<AddService> StartAddService(const std::filesystem::path& instanceFolder, AddHandler handler,
                                            std::string& why);

/// Sends each text as one "ADD" execute request over the folder's socket, retrying the connection
/// briefly while a first instance is still starting. False when the folder or socket is not
/// private or nobody answered, with the reason in why; nothing is sent then.
bool SendAddCommands(const std::filesystem::path& instanceFolder, const std::vector<std::string>& texts,
                     std::string& why, int connectWaitMs = 3000);

/// The instance lock of a start: either it is the running instance (holds the lock until it is
/// destroyed), or another instance runs and this start may hand its paths over.
class InstanceLock {
public:
    /// Takes the lock "ParlavoxSingletone" in the folder unless another living process holds it.
    explicit InstanceLock(const std::filesystem::path& instanceFolder);
    bool IsAnotherRunning() const { return m_anotherRunning; }

    /// For a later start: waits (at most waitMs) for its turn among later starts on a per-user
    /// lock file, then sends the texts. False, with the reason in why, when the turn did not come
    /// or nothing could be sent.
    bool HandOver(const std::vector<std::string>& texts, std::string& why, int waitMs = kHandOverWaitMs);

private:
    std::filesystem::path m_folder;
    wxSingleInstanceChecker m_checker;
    bool m_anotherRunning = false;
};
