#include "BookList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <new>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

struct DispatchRow {
    const char* extension;
    void (BookList::*read)(const fs::path&);
};

// Tried in this order; the first equal extension wins.
const DispatchRow kDispatchTable[] = {
    {".trf", &BookList::LoadStoreFile},
    {".txt", &BookList::ReadTextFile},
    {".fb2", &BookList::ReadFb2File},
    {".rtf", &BookList::ReadRtfFile},
    {".html", &BookList::ReadHtmlFile},
    {".htm", &BookList::ReadHtmlFile},
    {".xhtml", &BookList::ReadHtmlFile},
    {".epub", &BookList::ReadEpubFile},
    {".zip", &BookList::UnpackZip},
    {".rar", &BookList::UnpackRar},
};

// From the last dot of the last component, dot included. Not path::extension(), which gives a
// name such as ".trf" (a leading dot only) no extension at all.
std::string LowerExtension(const fs::path& path)
{
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return ext;
}

// Why a file whose reader added nothing and said nothing gave no book.
std::string UnreadReason(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::generic_category().message(errno);
    ::close(fd);
    return "no book found in it";
}

} // namespace

void BookList::AddPath(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return;
    if (fs::is_directory(status)) {
        WalkFolder(path);
    } else {
        DispatchFile(path);
    }
}

void BookList::WalkFolder(const fs::path& folder)
{
    std::vector<std::pair<dev_t, ino_t>> open;
    WalkFolder(folder, open);
}

void BookList::WalkFolder(const fs::path& folder, std::vector<std::pair<dev_t, ino_t>>& open)
{
    // A folder met twice on one road (a bind mount of its parent) is not entered again: the walk
    // would recurse without end.
    struct stat st {};
    const bool known = ::stat(folder.c_str(), &st) == 0;
    if (known) {
        const auto id = std::make_pair(st.st_dev, st.st_ino);
        if (std::find(open.begin(), open.end(), id) != open.end()) return;
        open.push_back(id);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (Cancelled()) break;
        std::error_code ec;
        if (entry.is_directory(ec)) {
            // Links to folders met while walking are not entered, as find and grep -r do not: a
            // link to / or /proc/self in a books folder would walk the whole file system. A link
            // the user names is followed: that one is the folder handed to the walk.
            if (!entry.is_symlink(ec)) WalkFolder(entry.path(), open);
        } else {
            DispatchFile(entry.path());
        }
    }
    // Only what this call pushed: an unknown folder must not take its parent off the stack.
    if (known) open.pop_back();
}

void BookList::DispatchFile(const fs::path& path)
{
    if (Cancelled()) return;
    const auto tell = [this, &path](const std::string& reason) {
        if (m_observer) m_observer(ShownPath(path), reason);
    };
    const std::string ext = LowerExtension(path);
    const auto row = std::find_if(std::begin(kDispatchTable), std::end(kDispatchTable),
                                  [&ext](const DispatchRow& r) { return ext == r.extension; });
    if (row == std::end(kDispatchTable)) {
        tell(ext.empty() ? "not a supported type of file" : "not a supported type of file (" + ext + ")");
        return;
    }
    // A pipe or a device would block a reader for ever or never end; only files hold books.
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::is_regular_file(status)) {
        tell(ec ? ec.message() : "not a regular file");
        return;
    }
    // Archives dispatch the files they hold from inside their reader: each level keeps its own
    // reason.
    const uint64_t before = m_booksFound;
    std::string outer = std::exchange(m_refusal, std::string());
    try {
        (this->*row->read)(path);
    } catch (const std::bad_alloc&) {
        // One book too large for the memory left must not cost the others: those listed stay,
        // and the walk goes on with the next file.
        m_refusal = "not enough memory to read it";
    }
    std::string reason = std::exchange(m_refusal, std::move(outer));
    if (Cancelled()) return;
    if (reason.empty() && m_booksFound == before) reason = UnreadReason(path);
    tell(reason);
}

void BookList::EnterUnpacked(const fs::path& folder, const fs::path& archive)
{
    m_unpacked.emplace_back(folder, ShownPath(archive));
}

void BookList::LeaveUnpacked()
{
    if (!m_unpacked.empty()) m_unpacked.pop_back();
}

fs::path BookList::ShownPath(const fs::path& file) const
{
    // The innermost archive first: its folder is the deepest, and its own name is already shown.
    for (auto level = m_unpacked.rbegin(); level != m_unpacked.rend(); ++level) {
        const auto& [folder, archive] = *level;
        const auto [end, inside] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
        if (end != folder.end()) continue;
        fs::path shown = archive;
        for (auto part = inside; part != file.end(); ++part) shown /= *part;
        return shown;
    }
    return file;
}

std::vector<std::string> DispatchExtensions()
{
    std::vector<std::string> extensions;
    for (const DispatchRow& row : kDispatchTable) extensions.emplace_back(row.extension);
    return extensions;
}
