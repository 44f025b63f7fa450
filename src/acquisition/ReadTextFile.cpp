#include "BookList.h"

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

namespace fs = std::filesystem;

void BookList::ReadTextFile(const fs::path& path)
{
    // Non-blocking, so that a pipe that happens to be named *.txt reads as empty instead of
    // holding up the walk of its folder; reads of regular files are unaffected.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        Refuse(std::generic_category().message(errno));
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        throw fs::filesystem_error("cannot query the size of a text file", path,
                                   std::error_code(error, std::generic_category()));
    }
    const size_t size = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    if (size > MaxTextFileBytes()) {
        // Its text could not be shorter than the bound: no need to read it to know.
        ::close(fd);
        Refuse(TooLargeReason());
        return;
    }
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[size + 1]);
    if (!bytes) {
        ::close(fd);
        Refuse("too large to hold in memory");
        return;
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
        Refuse(size == 0 ? "empty file" : "cannot be read");
        return;
    }

    BookRecord record;
    record.text = DecodeTextBytes(std::string_view(bytes.get(), count));
    // The bytes go before the book is stored: storing needs room for a second copy of the text.
    bytes.reset();
    if (record.text.empty()) {
        Refuse("no text in it");
        return;
    }
    record.title = FromPath(path.filename());
    record.chapters = FindTextChapters(record.text);
    for (const char* name : {"cover.jpg", "cover.png"}) {
        if (CoverExtension(record.coverImage).empty()) record.coverImage = ReadCoverFile(path.parent_path() / name);
    }
    AddBook(std::move(record));
}
