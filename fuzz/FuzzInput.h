#pragma once
// What the harnesses share: the fuzzer's bytes as a file that a reader can open by path, held in
// memory (memfd), so that no execution writes to disk.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

/// One memory file per process, rewritten for every input; Path() opens it afresh each time.
class FuzzFile {
public:
    FuzzFile()
    {
        m_fd = ::memfd_create("parlavox-fuzz", MFD_CLOEXEC);
        if (m_fd < 0) std::abort();
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    const std::filesystem::path& Write(const uint8_t* data, size_t size)
    {
        if (::ftruncate(m_fd, 0) != 0) std::abort();
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(m_fd, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<size_t>(n);
        }
        return m_path;
    }

private:
    int m_fd = -1;
    std::filesystem::path m_path;
};

/// A store folder that cannot be made (it lies below a file), so the book list keeps its books
/// in memory and never writes a store file.
inline std::filesystem::path NoStoreFolder()
{
    return "/proc/self/exe/store";
}
