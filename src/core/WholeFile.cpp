/*
 * Makes sure a finished file can be published: SyncFile fsyncs it, NotWholeFailure explains a file
 * that did not read back whole, and ShownAs rewrites a failure to name the user's path instead of
 * the private one.
 */
#include "WholeFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

Result<> SyncFile(const fs::path& file, const fs::path& shownPath)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SystemFailure("cannot write '" + shownPath.string() + "'", errno);
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (synced != 0) return SystemFailure("cannot write '" + shownPath.string() + "'", synced);
    return {};
}

Failure NotWholeFailure(const fs::path& file, const fs::path& shownPath, const Failure& readBack)
{
    const std::string what = "cannot write '" + shownPath.string() + "'";
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    struct statvfs disk {};
    // Free room is f_bavail blocks of f_frsize bytes, for example 10 × 4096 = 40960 bytes, so a
    // 50000-byte file reports ENOSPC.
    if (!ec && ::statvfs(file.parent_path().c_str(), &disk) == 0 &&
        static_cast<std::uintmax_t>(disk.f_bavail) * disk.f_frsize < size) {
        return SystemFailure(what, ENOSPC);
    }
    return Failure(what, "it did not read back whole (" + readBack.Line() + ")");
}

Failure ShownAs(Failure failure, const fs::path& file, const fs::path& shownPath)
{
    const std::string hidden = "'" + file.string() + "'";
    for (size_t at = failure.what.find(hidden); at != std::string::npos;
         at = failure.what.find(hidden, at + shownPath.string().size() + 2)) {
        failure.what.replace(at, hidden.size(), "'" + shownPath.string() + "'");
    }
    return failure;
}
