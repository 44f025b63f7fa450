#include "SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include <wx/log.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = "ParlavoxSingletone";
constexpr const char* kHandOverLockName = "handover.lock";
constexpr const char* kSocketName = "add.socket";
/// The topic and its terminating zero, ahead of a command's data.
constexpr size_t kTopicBytes = std::char_traits<char>::length(kAddTopic) + 1;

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

/// Done when nothing is at path, or a socket of this user is (never a link).
Result<> IsOwnSocketOrAbsent(const fs::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return Failure(path.string(), std::strerror(errno));
    }
    if (!S_ISSOCK(info.st_mode)) return Failure(path.string() + " is not a socket");
    if (info.st_uid != ::geteuid()) return Failure(path.string() + " belongs to another user");
    return {};
}

} // namespace

Result<> IsPrivateFolder(const fs::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return Failure(path.string(), std::strerror(errno));
    if (S_ISLNK(info.st_mode)) return Failure(path.string() + " is a symbolic link");
    if (!S_ISDIR(info.st_mode)) return Failure(path.string() + " is not a folder");
    if (info.st_uid != ::geteuid()) return Failure(path.string() + " belongs to another user");
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) return Failure(path.string() + " is open to other users");
    return {};
}

Result<fs::path> PrepareInstanceFolder()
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
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Failure(folder.string(), std::strerror(errno));
    if (Result<> open = IsPrivateFolder(folder); !open) return open.Why();
    return folder;
}

bool ReadAddCommand(std::string_view request, std::string& text)
{
    const size_t zero = request.find('\0');
    if (zero == std::string_view::npos || request.substr(0, zero) != kAddTopic) return false;
    const std::string_view data = request.substr(zero + 1);
    text = std::string(data.substr(0, data.find('\0')));
    return true;
}

fs::path ServiceSocketPath(const fs::path& instanceFolder)
{
    return instanceFolder / kSocketName;
}

AddService::AddService(int listening, AddHandler handler) : m_handler(std::move(handler)), m_listening(listening)
{
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    m_thread = std::thread([this] { Serve(); });
}

AddService::~AddService()
{
    // One byte wakes the thread, which closes every connection and ends.
    const char stop = 0;
    while (::write(m_wake[1], &stop, 1) < 0 && errno == EINTR) {
    }
    m_thread.join();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    ::close(m_listening);
}

bool AddService::Hear(AddConnection& c, std::vector<char>& chunk)
{
    const ssize_t n = ::read(c.fd, chunk.data(), chunk.size());
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    c.heard = true;
    if (n > 0) {
        // The request grows only by what really arrives, and never past the bound.
        if (c.request.size() + static_cast<size_t>(n) > kMaxAddCommandBytes + kTopicBytes) return false;
        c.request.append(chunk.data(), static_cast<size_t>(n));
        return true;
    }
    // The end of the command (or a broken connection, which then fails the write).
    std::string text;
    if (n == 0 && ReadAddCommand(c.request, text)) {
        ::send(c.fd, "OK", 2, MSG_NOSIGNAL | MSG_DONTWAIT);
        CallAfter([this, text = std::move(text)] {
            if (m_handler) m_handler(text);
        });
    }
    return false;
}

void AddService::Serve()
{
    using Clock = AddConnection::Clock;
    using Connection = AddConnection;
    const auto deadline = [](const Connection& c) {
        return c.start + std::chrono::milliseconds(c.heard ? kAddCommandTimeoutMs : kAddSilenceTimeoutMs);
    };
    std::vector<Connection> connections;
    const auto drop = [&connections](size_t i) {
        ::close(connections[i].fd);
        connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
    };
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        std::vector<pollfd> watched = {{m_wake[0], POLLIN, 0}, {m_listening, POLLIN, 0}};
        int timeout = -1;
        const Clock::time_point now = Clock::now();
        for (const Connection& c : connections) {
            watched.push_back({c.fd, POLLIN, 0});
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline(c) - now).count();
            const int ms = static_cast<int>(std::max<long long>(0, left)) + 1;
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        }
        if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) return;
        if (watched[0].revents != 0) break;

        // From the last, so that dropping one does not move those still to be looked at.
        for (size_t i = connections.size(); i-- > 0;) {
            Connection& c = connections[i];
            // Too slow, a trickle, or silent: the time is up whatever still arrives.
            if (Clock::now() >= deadline(c)) {
                drop(i);
                continue;
            }
            if (watched[i + 2].revents != 0 && !Hear(c, chunk)) drop(i);
        }

        if (watched[1].revents != 0) {
            const int fd = ::accept4(m_listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0 && connections.size() >= kMaxAddConnections) {
                // Clients that connect and say nothing must not keep later starts out: the one
                // silent longest makes room (connections are kept in the order they came).
                const auto silent = std::find_if(connections.begin(), connections.end(),
                                                 [](const Connection& c) { return !c.heard; });
                if (silent != connections.end()) drop(static_cast<size_t>(silent - connections.begin()));
            }
            if (fd >= 0 && connections.size() >= kMaxAddConnections) {
                ::close(fd);
            } else if (fd >= 0) {
                connections.push_back({fd, Clock::now(), {}});
            }
        }
    }
    for (const Connection& c : connections) ::close(c.fd);
}

Result<std::unique_ptr<AddService>> StartAddService(const fs::path& instanceFolder, AddHandler handler)
{
    if (Result<> open = IsPrivateFolder(instanceFolder); !open) return open.Why();
    const fs::path socket = ServiceSocketPath(instanceFolder);
    sockaddr_un address{};
    if (socket.string().size() >= sizeof address.sun_path) {
        return Failure(socket.string() + " is too long for a socket");
    }
    // A socket left by a crash is ours to replace; anything else at the path is not.
    if (Result<> taken = IsOwnSocketOrAbsent(socket); !taken) return taken.Why();
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket.c_str(), socket.string().size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::unlink(socket.c_str());
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        return Failure("cannot listen on " + socket.string(), std::strerror(error));
    }
    try {
        return std::unique_ptr<AddService>(new AddService(fd, std::move(handler)));
    } catch (const std::system_error& e) {
        ::close(fd);
        return Failure("cannot start the service", e.what());
    }
}

namespace {

/// Connects to the socket; -1 when nobody listens.
int Connect(const fs::path& socket)
{
    sockaddr_un address{};
    if (socket.string().size() >= sizeof address.sun_path) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket.c_str(), socket.string().size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// Sends one command on a fresh connection and waits (bounded) for the service to take it; false
/// when the service closed the connection without taking it or did not answer in time.
bool SendOne(int fd, const std::string& text)
{
    const FileDescriptor owned(fd);
    std::string request = std::string(kAddTopic) + '\0' + text;
    for (size_t done = 0; done < request.size();) {
        const ssize_t n = ::send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    pollfd answer{fd, POLLIN, 0};
    char reply[2] = {};
    return ::poll(&answer, 1, kAddCommandTimeoutMs) == 1 && ::recv(fd, reply, sizeof reply, MSG_WAITALL) == 2 &&
           std::string_view(reply, 2) == "OK";
}

} // namespace

Result<> SendAddCommands(const fs::path& instanceFolder, const std::vector<std::string>& texts, int retryMs)
{
    const fs::path socket = ServiceSocketPath(instanceFolder);
    if (Result<> open = IsPrivateFolder(instanceFolder); !open) return open.Why();
    if (Result<> taken = IsOwnSocketOrAbsent(socket); !taken) return taken.Why();
    for (const std::string& text : texts) {
        if (text.size() > kMaxAddCommandBytes) return Failure("the paths are too long to hand over");
        // Each command has the whole time: one that waited for its place leaves the next its own.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(retryMs);
        bool connected = false;
        for (;;) {
            // The first instance may still be starting, or have no place for us yet. A command
            // the service closed without taking it was not handed on, so sending it again
            // cannot add its paths twice.
            const int fd = Connect(socket);
            connected = connected || fd >= 0;
            if (fd >= 0 && SendOne(fd, text)) break;
            if (std::chrono::steady_clock::now() >= end) {
                return Failure(connected ? "the running instance did not take the paths within " +
                                               std::to_string(retryMs) + " ms"
                                         : "the running instance does not answer on " + socket.string());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return {};
}

InstanceLock::InstanceLock(const fs::path& instanceFolder) : m_folder(instanceFolder)
{
    if (m_folder.empty()) return;
    wxLogNull quiet;
    if (m_checker.Create(kLockName, wxString::FromUTF8(m_folder.string())))
        m_anotherRunning = m_checker.IsAnotherRunning();
}

Result<> InstanceLock::HandOver(const std::vector<std::string>& texts, int waitMs)
{
    if (texts.empty()) return Failure("no paths to hand over");
    if (m_folder.empty()) return Failure("no instance folder");
    const fs::path lockPath = m_folder / kHandOverLockName;
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat info {};
    if (lock.Get() < 0 || ::fstat(lock.Get(), &info) != 0 || info.st_uid != ::geteuid()) {
        return Failure(lockPath.string() + " cannot be used");
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() >= end) {
            return Failure("no turn to hand over within " + std::to_string(waitMs) + " ms");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The turn is ours until the descriptor closes.
    return SendAddCommands(m_folder, texts);
}
