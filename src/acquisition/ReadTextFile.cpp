#include "BookReaders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>

#include "CoverImage.h"
#include "FindChapters.h"
#include "TextDecoding.h"
#include "TextHeader.h"

namespace fs = std::filesystem;

std::string TooLargeReason(size_t maxBookUnits)
{
    std::string units = std::to_string(maxBookUnits);
    for (size_t at = units.size(); at > 3; at -= 3) units.insert(at - 3, ",");
    return "too large (a book holds at most " + units + " characters)";
}

Result<BookRecord> ReadTextFile(const fs::path& path, size_t maxBookUnits, const ReadOptions& options)
{
    // Non-blocking, so that a pipe that happens to be named *.txt reads as empty instead of
    // holding up the walk of its folder; reads of regular files are unaffected.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return Failure(std::generic_category().message(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        throw fs::filesystem_error("cannot query the size of a text file", path,
                                   std::error_code(error, std::generic_category()));
    }
    const size_t size = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    if (size > MaxTextFileBytes(maxBookUnits)) {
        // Its text could not be shorter than the bound: no need to read it to know.
        ::close(fd);
        return Failure(TooLargeReason(maxBookUnits));
    }
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[size + 1]);
    if (!bytes) {
        ::close(fd);
        return Failure("too large to hold in memory");
    }
    size_t count = 0;
    while (count < size) {
        const ssize_t got = ::read(fd, bytes.get() + count, size - count);
        if (got > 0) {
            count += static_cast<size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(fd);
    if (count == 0) {
        return Failure(size == 0 ? "empty file" : "cannot be read");
    }

    BookRecord record;
    record.text = DecodeTextBytes(std::string_view(bytes.get(), count));
    // The bytes go before the book is listed: storing needs room for a second copy of the text.
    bytes.reset();
    const TextHeader header = ReadTextHeader(record.text);
    if (options.skipFrontMatter && header.bounded) {
        record.text.erase(header.end);
        record.text.erase(0, header.start);
    }
    if (record.text.empty()) {
        return Failure("no text in it");
    }
    record.title = header.title.empty() ? FromPath(path.stem()) : header.title;
    record.author = header.author;
    record.language = header.language;
    record.chapters = FindTextChapters(record.text);
    for (const char* name : {"cover.jpg", "cover.png"}) {
        if (CoverExtension(record.coverImage).empty()) record.coverImage = ReadCoverFile(path.parent_path() / name);
    }
    return record;
}
