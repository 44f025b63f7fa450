/*
 * Creates hidden scratch files beside a target path, recognises their names again later, and
 * publishes them by renaming under a process-wide mutex. MakePrivateFile builds a name from the
 * stem, run tag, host id and a random number, then creates the file exclusively. PublishWritten
 * takes the run folder, makes that file, lets the caller fill it, syncs it, and passes it to
 * PublishFile, which checks the cancel token and renames while holding PublishLock. A guard
 * deletes the scratch file on every exit except a successful rename. IsPrivateFileName parses the
 * same layout from the right.
 */
#include "PrivateFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "CancelToken.h"
#include "FileEntry.h"
#include "Finally.h"
#include "RunFolder.h"
#include "WholeFile.h"

namespace fs = std::filesystem;

Result<fs::path> MakePrivateFile(const fs::path& finalPath, const RunFolder& run)
{
    // One generator per thread, seeded once, so concurrent callers share no state and need no
    // lock.
    thread_local std::mt19937_64 random{std::random_device{}()};
    // A long final name leaves no room for the rest: its stem is cut (at a character) instead,
    // which IsPrivateFileName reads as well, as it reads the name from the right.
    const std::string tail = "." + run.Tag() + "." + RunFolder::HostId() + ".";
    // Counts the leading dot, the tail, the 16 hex digits and the extension; with fixed at 40 and
    // NAME_MAX at 255, the stem keeps 215 bytes.
    const size_t fixed = 1 + tail.size() + 16 + finalPath.extension().string().size();
    // Even when the fixed part fills the limit, the stem keeps one byte.
    const size_t room = fixed < NAME_MAX ? NAME_MAX - fixed : 1;
    std::string name = finalPath.stem().string();
    if (name.size() > room) {
        size_t cut = room;
        while (cut > 1 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    const std::string stem = "." + name + tail;
    int error = 0;
    // Only a name collision (EEXIST) earns another random suffix; any other error stops at once,
    // and after 100 collisions the failure reports EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        const fs::path candidate = finalPath.parent_path() / (stem + suffix + finalPath.extension().string());
        // O_EXCL makes creation fail if the name already exists, so no two workers ever get the
        // same file.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return fs::path(candidate);
        }
        error = errno;
        if (error != EEXIST) break;
    }
    return SystemFailure("cannot create a file in '" + finalPath.parent_path().string() + "'", error);
}

bool IsPrivateFileName(const std::string& name, std::string* runTag, std::string* hostId)
{
    // "." stem "." run tag "." [16 hex digits, the host "."] 16 hex digits and the extension, read
    // from the right, as a joined file's stem may hold dots.
    const auto all = [](std::string_view s, bool hex) {
        if (s.empty()) return false;
        for (char c : s) {
            const bool ok = (c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f');
            if (!ok) return false;
        }
        return true;
    };
    const auto isTag = [&all](std::string_view s) {
        const size_t dash = s.find('-');
        // A tag is digits, a dash and exactly six more characters, e.g. "12-abcdef".
        return dash != std::string_view::npos && all(s.substr(0, dash), false) && s.size() - dash - 1 == 6;
    };
    const auto isHex16 = [&all](std::string_view s) { return s.size() == 16 && all(s, true); };
    // Takes the last dot-separated field off view.
    const auto takeLast = [](std::string_view& view, std::string_view& field) {
        const size_t dot = view.rfind('.');
        if (dot == std::string_view::npos) return false;
        field = view.substr(dot + 1);
        view = view.substr(0, dot);
        return true;
    };
    std::string_view view(name);
    if (view.size() < 2 || view.front() != '.') return false;
    view.remove_prefix(1);
    std::string_view extension;
    if (!takeLast(view, extension)) return false;
    if (extension != "mp3" && extension != "m4a" && extension != "m4b" && extension != "m3u8" && extension != "jpg" &&
        extension != "png" && extension != "vtt" && extension != "srt" && extension != "epub") {
        return false;
    }
    std::string_view random, field, host;
    if (!takeLast(view, random) || !isHex16(random) || !takeLast(view, field)) return false;
    // When the field left of the random part is not a tag, it must be the 16-digit host id with
    // the tag one field further left; otherwise the host stays empty.
    if (!isTag(field)) {
        host = field;
        if (!isHex16(host) || !takeLast(view, field) || !isTag(field)) return false;
    }
    // Example: ".book.12-abcdef.0123456789abcdef.mp3" leaves "book" here and gives tag "12-abcdef"
    // and an empty host; a name with no stem is rejected.
    if (view.empty()) return false;
    if (runTag) *runTag = std::string(field);
    if (hostId) *hostId = std::string(host);
    return true;
}

std::mutex& PublishLock()
{
    static std::mutex lock;
    return lock;
}

Result<> PublishFile(const fs::path& file, const fs::path& finalPath, const CancelToken* cancel)
{
    std::lock_guard<std::mutex> lock(PublishLock());
    // Checking inside the lock means a token marked under PublishLock either stops this rename or
    // comes after it has finished.
    if (cancel && cancel->IsCancelled()) return Failure::Cancelled();
    std::error_code ec;
    fs::rename(file, finalPath, ec);
    if (ec) return SystemFailure("cannot write '" + finalPath.string() + "'", ec);
    return {};
}

Result<> PublishWritten(const fs::path& finalPath, const std::function<Result<>(const fs::path& file)>& write,
                        const CancelToken* cancel)
{
    const Result<std::shared_ptr<const RunFolder>> run = RunFolder::Acquire();
    if (!run) return run.Why();
    const Result<fs::path> made = MakePrivateFile(finalPath, **run);
    if (!made) return made.Why();
    const fs::path& file = *made;
    // Dismissed only after the rename succeeds, when the scratch path no longer exists.
    Finally removeFile([&file] {
        std::error_code ec;
        fs::remove(file, ec);
    });
    if (const Result<> written = write(file); !written) return written;
    if (const Result<> synced = SyncFile(file, finalPath); !synced) return synced;
    const Result<> published = PublishFile(file, finalPath, cancel);
    if (published) removeFile.Dismiss();
    return published;
}

Result<> PublishBytes(const std::string& bytes, const fs::path& finalPath, const CancelToken* cancel)
{
    return PublishWritten(
        finalPath,
        [&](const fs::path& file) -> Result<> {
            const Result<std::FILE*> opened = OpenFileEntry(file, true);
            if (!opened) return opened.Why();
            const bool written = std::fwrite(bytes.data(), 1, bytes.size(), *opened) == bytes.size();
            // The file is closed even after a short write, so the stream is never left open.
            if (std::fclose(*opened) != 0 || !written)
                return SystemFailure("cannot write '" + finalPath.string() + "'", errno);
            return {};
        },
        cancel);
}
