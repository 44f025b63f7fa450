#include "RunFolder.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const std::string kPrefix = "parlavox-run-";

std::string FolderFailure(const fs::path& folder)
{
    return "cannot make a temporary folder in '" + folder.string() + "'";
}

/// The system temporary folder as a path without links (extraction refuses to write below one).
Result<fs::path> TemporaryBase()
{
    const char* tmpdir = std::getenv("TMPDIR");
    const fs::path base = tmpdir && *tmpdir ? fs::path(tmpdir) : fs::path("/tmp");
    std::error_code ec;
    fs::path real = fs::canonical(base, ec);
    if (!ec && !fs::is_directory(real, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return SystemFailure(FolderFailure(base), ec);
    return real;
}

bool ValidTag(std::string_view tag)
{
    if (tag.empty() || tag.size() > 64) return false;
    for (char c : tag) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool RunIsOverIn(const fs::path& base, std::string_view tag)
{
    if (!ValidTag(tag)) return false;
    const std::string text(tag);
    char* end = nullptr;
    const long pid = std::strtol(text.c_str(), &end, 10);
    if (pid <= 0 || *end != '-') return false;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) return false;
    // The process number looks free, but a run in another process namespace sharing this
    // temporary folder would look the same: its lock says it lives.
    const int fd = ::open((base / (kPrefix + text)).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

void RemoveEndedIn(const fs::path& base)
{
    std::error_code ec;
    for (auto it = fs::directory_iterator(base, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, kPrefix.size(), kPrefix) != 0) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (!RunIsOverIn(base, std::string_view(name).substr(kPrefix.size()))) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

struct Registry {
    std::mutex mutex;
    std::map<fs::path, std::weak_ptr<RunFolder>> folders; // per temporary folder
    std::set<fs::path> swept;
};

// Never destroyed: abandoned workers may still give up their shares while the process exits.
Registry& TheRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}

} // namespace

RunFolder::RunFolder(fs::path path, std::string tag, int lockFd)
    : m_path(std::move(path)), m_tag(std::move(tag)), m_lockFd(lockFd)
{
}

RunFolder::~RunFolder()
{
    std::error_code ec;
    fs::remove_all(m_path, ec);
    ::close(m_lockFd);
}

Result<std::shared_ptr<const RunFolder>> RunFolder::Acquire()
{
    const Result<fs::path> temporary = TemporaryBase();
    if (!temporary) return temporary.Why();
    const fs::path& base = *temporary;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    std::weak_ptr<RunFolder>& slot = registry.folders[base];
    if (std::shared_ptr<RunFolder> folder = slot.lock()) return std::shared_ptr<const RunFolder>(folder);
    if (registry.swept.insert(base).second) RemoveEndedIn(base);

    const std::string pid = std::to_string(::getpid());
    std::string name = (base / (kPrefix + pid + "-XXXXXX")).string();
    // mkdtemp gives mode 0700: no other user may read the books unpacked here.
    if (::mkdtemp(name.data()) == nullptr) return SystemFailure(FolderFailure(base), errno);
    // Locked as long as the process lives (the lock goes with it, however it ends). Until the
    // lock is taken, the living process number keeps other runs away.
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        std::error_code ignored;
        fs::remove_all(name, ignored);
        return SystemFailure(FolderFailure(name), error);
    }
    const fs::path path(name);
    std::string tag = path.filename().string().substr(kPrefix.size());
    std::shared_ptr<RunFolder> folder(new RunFolder(path, std::move(tag), fd));
    slot = folder;
    return std::shared_ptr<const RunFolder>(folder);
}

Result<fs::path> RunFolder::MakeFile(std::string_view pattern) const
{
    std::string name = (m_path / pattern).string();
    const size_t end = name.rfind("XXXXXX") + 6;
    const int fd = ::mkstemps(name.data(), static_cast<int>(name.size() - end));
    if (fd < 0) return SystemFailure("cannot create a temporary file in '" + m_path.string() + "'", errno);
    ::close(fd);
    return fs::path(name);
}

Result<fs::path> RunFolder::MakeFolder(std::string_view pattern) const
{
    std::string name = (m_path / pattern).string();
    if (::mkdtemp(name.data()) == nullptr) return SystemFailure(FolderFailure(m_path), errno);
    return fs::path(name);
}

const std::string& RunFolder::HostId()
{
    static const std::string id = [] {
        // The machine id alone is not enough: cloned machines and containers made from one
        // image share it, and their host names tell them apart. FNV-1a, 64 bits.
        std::string machine;
        for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            std::ifstream in(file);
            if (std::getline(in, machine) && !machine.empty()) break;
            machine.clear();
        }
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
        uint64_t h = 0xCBF29CE484222325ull;
        for (const char c : machine + '\n' + host) {
            h ^= static_cast<unsigned char>(c);
            h *= 0x100000001B3ull;
        }
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
        return std::string(text);
    }();
    return id;
}

bool RunFolder::RunIsOver(std::string_view tag)
{
    const Result<fs::path> base = TemporaryBase();
    return base && RunIsOverIn(*base, tag);
}
