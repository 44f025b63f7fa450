/*
 * Looks at and opens names with lstat, O_NOFOLLOW and O_NONBLOCK, so a link, FIFO or device at one
 * of our names is refused rather than followed or waited on. EntryAt and NotAFileReason classify
 * an entry, KindWords words its kind for failures, and the folder functions make or check folders.
 * The open and read functions check the opened descriptor with fstat before using it.
 */
#include "FileEntry.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "Finally.h"

namespace fs = std::filesystem;

namespace {

// Kept for failure messages. Under lstat a link reports as a link, never as its target.
std::string KindWords(mode_t mode)
{
    if (S_ISLNK(mode)) return "it is a symbolic link";
    if (S_ISFIFO(mode)) return "it is a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
    if (S_ISSOCK(mode)) return "it is a socket";
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISREG(mode)) return "it is a file";
    return "it is of an unknown kind";
}

} // namespace

EntryKind EntryAt(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // ENOTDIR means a folder on the way is something else, so the name cannot exist. Other
        // errors, such as EACCES, give Other.
        return errno == ENOENT || errno == ENOTDIR ? EntryKind::Missing : EntryKind::Other;
    }
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
    return EntryKind::Other;
}

bool IsFileEntry(const fs::path& path) { return EntryAt(path) == EntryKind::File; }

std::string NotAFileReason(const fs::path& path)
{
    struct stat st {};
    // Gives errno's words, for example "No such file or directory" for a missing name.
    if (::lstat(path.c_str(), &st) != 0) return std::generic_category().message(errno);
    return S_ISREG(st.st_mode) ? std::string() : KindWords(st.st_mode);
}

Result<> MakeFolderEntry(const fs::path& folder)
{
    const std::string what = "cannot make folder '" + folder.string() + "'";
    std::error_code ec;
    // The parents are made with links followed; only the folder's own name is checked below.
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    if (ec) return SystemFailure(what, ec);
    // mkdir does not follow a link at the folder's own name, dangling or not: it finds it there.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return SystemFailure(what, errno);
    // After EEXIST, whatever already stood there is judged here, so a link or a file at the name
    // fails.
    return CheckFolderEntry(folder);
}

Result<> CheckFolderEntry(const fs::path& folder)
{
    const std::string what = "cannot write into '" + folder.string() + "'";
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return SystemFailure(what, errno);
    if (S_ISDIR(st.st_mode)) return {};
    return Failure(what, KindWords(st.st_mode) + ", not a folder");
}

Result<std::FILE*> OpenFileEntry(const fs::path& path, bool truncate)
{
    const std::string what = "cannot write '" + path.string() + "'";
    // Without truncate there is no O_CREAT, so a missing file fails with ENOENT. O_NONBLOCK does
    // nothing on a regular file, so it can stay set on the stream.
    const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (truncate ? O_CREAT : 0);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        if (errno == ELOOP) return Failure(what, "it is a symbolic link");
        if (errno == EISDIR) return Failure(what, "it is a folder");
        return SystemFailure(what, errno);
    }
    Finally closeFd([fd] { ::close(fd); });
    struct stat st {};
    if (::fstat(fd, &st) != 0) return SystemFailure(what, errno);
    // A FIFO or device opened without blocking is refused here, before any read or write.
    if (!S_ISREG(st.st_mode)) return Failure(what, KindWords(st.st_mode));
    // Emptied only now that it is known to be a regular file: O_TRUNC would act on a device.
    if (truncate && ::ftruncate(fd, 0) != 0) return SystemFailure(what, errno);
    // "rb+" matches O_RDWR and does not empty the file; emptying was done by ftruncate.
    std::FILE* file = ::fdopen(fd, "rb+");
    if (!file) return SystemFailure(what, errno);
    // From here fclose on the stream closes fd; without Dismiss it would be closed twice.
    closeFd.Dismiss(); // the stream owns it now
    return file;
}

Result<std::string> ReadFileEntry(const fs::path& path, size_t maxBytes)
{
    const std::string what = "cannot read '" + path.string() + "'";
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and is then refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ELOOP) return Failure(what, "it is a symbolic link");
        return SystemFailure(what, errno);
    }
    const Finally closeFd([fd] { ::close(fd); });
    struct stat st {};
    if (::fstat(fd, &st) != 0) return SystemFailure(what, errno);
    if (!S_ISREG(st.st_mode)) return Failure(what, KindWords(st.st_mode));
    // An early refusal from the size on record. An empty file passes even with maxBytes 0 and
    // gives an empty string.
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) return Failure(what, "too large");
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return SystemFailure(what, errno);
        if (got == 0) return bytes;
        // The file may grow after fstat, so the limit is checked again as bytes arrive.
        if (bytes.size() + static_cast<size_t>(got) > maxBytes) return Failure(what, "too large");
        bytes.append(buffer, static_cast<size_t>(got));
    }
}
