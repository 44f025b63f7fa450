#include "SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <wx/log.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = "ParlavoxSingletone";
constexpr const char* kHandOverLockName = "handover.lock";
constexpr const char* kSocketName = "add.socket";
/// Unix-domain socket paths are limited to the size of sun_path, terminating zero included.
constexpr size_t kMaxSocketPath = 107;

/// A file that closes itself.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

/// True when nothing is at path, or a socket of this user is (never a link).
bool IsOwnSocketOrAbsent(const fs::path& path, std::string& why)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISSOCK(info.st_mode)) {
        why = path.string() + " is not a socket";
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        why = path.string() + " belongs to another user";
        return false;
    }
    return true;
}

} // namespace

bool IsPrivateFolder(const fs::path& path, std::string& why)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        why = path.string() + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        why = path.string() + " is a symbolic link";
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        why = path.string() + " is not a folder";
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        why = path.string() + " belongs to another user";
        return false;
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        why = path.string() + " is open to other users";
        return false;
    }
    return true;
}

fs::path PrepareInstanceFolder(std::string& why)
{
    fs::path folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/') {
        folder = fs::path(runtime) / "parlavox";
    } else {
        std::error_code ec;
        fs::path temp = fs::temp_directory_path(ec);
        if (ec) temp = "/tmp";
        folder = temp / ("parlavox-" + std::to_string(::geteuid()));
    }
    // mkdir never follows a link at the path; an existing entry is judged as it is.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = folder.string() + ": " + std::strerror(errno);
        return {};
    }
    if (!IsPrivateFolder(folder, why)) return {};
    return folder;
}

bool AddConnection::OnExecute(const wxString&, const void* data, size_t size, wxIPCFormat format)
{
    wxString text;
    if (data != nullptr) {
        if (format == wxIPC_UTF8TEXT || format == wxIPC_TEXT) {
            const char* bytes = static_cast<const char*>(data);
            const void* zero = std::memchr(bytes, '\0', size);
            const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : size;
            text = format == wxIPC_UTF8TEXT ? wxString::FromUTF8(bytes, length) : wxString(bytes, length);
        } else {
            text = GetTextFromData(data, size, format);
            text = text.BeforeFirst(wxUniChar(0));
        }
    }
    if (m_handler) m_handler(text);
    return true;
}

wxConnectionBase* AddService::OnAcceptConnection(const wxString& topic)
{
    if (topic != kAddTopic) return nullptr;
    return new AddConnection(m_handler);
}

fs::path ServiceSocketPath(const fs::path& instanceFolder)
{
    return instanceFolder / kSocketName;
}

std::unique_ptr<AddService> StartAddService(const fs::path& instanceFolder, AddHandler handler, std::string& why)
{
    if (!IsPrivateFolder(instanceFolder, why)) return nullptr;
    const fs::path socket = ServiceSocketPath(instanceFolder);
    if (socket.string().size() > kMaxSocketPath) {
        why = socket.string() + " is too long for a socket";
        return nullptr;
    }
    // A socket left by a crash is ours to replace; anything else at the path is not.
    if (!IsOwnSocketOrAbsent(socket, why)) return nullptr;
    auto service = std::make_unique<AddService>(std::move(handler));
    if (!service->Create(wxString::FromUTF8(socket.string()))) {
        why = "cannot listen on " + socket.string();
        return nullptr;
    }
    return service;
}

bool SendAddCommands(const fs::path& instanceFolder, const std::vector<std::string>& texts, std::string& why,
                     int connectWaitMs)
{
    const fs::path socket = ServiceSocketPath(instanceFolder);
    if (!IsPrivateFolder(instanceFolder, why) || !IsOwnSocketOrAbsent(socket, why)) return false;
    wxLogNull quiet; // a refused connection while the first instance starts is expected
    wxClient client;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectWaitMs);
    for (;;) {
        std::unique_ptr<wxConnectionBase> connection(
            client.MakeConnection("localhost", wxString::FromUTF8(socket.string()), kAddTopic));
        if (connection) {
            bool sent = true;
            for (const std::string& text : texts) sent = connection->Execute(wxString::FromUTF8(text)) && sent;
            connection->Disconnect();
            return sent;
        }
        if (std::chrono::steady_clock::now() >= end) {
            why = "the running instance does not answer on " + socket.string();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

InstanceLock::InstanceLock(const fs::path& instanceFolder) : m_folder(instanceFolder)
{
    if (m_folder.empty()) return;
    wxLogNull quiet;
    if (m_checker.Create(kLockName, wxString::FromUTF8(m_folder.string())))
        m_anotherRunning = m_checker.IsAnotherRunning();
}

bool InstanceLock::HandOver(const std::vector<std::string>& texts, std::string& why, int waitMs)
{
    if (texts.empty() || m_folder.empty()) return false;
    const fs::path lockPath = m_folder / kHandOverLockName;
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat info {};
    if (lock.Get() < 0 || ::fstat(lock.Get(), &info) != 0 || info.st_uid != ::geteuid()) {
        why = lockPath.string() + " cannot be used";
        return false;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() >= end) {
            why = "no turn to hand over within " + std::to_string(waitMs) + " ms";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The turn is ours until the descriptor closes.
    return SendAddCommands(m_folder, texts, why);
}
