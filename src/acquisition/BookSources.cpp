#include "BookSources.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <new>
#include <system_error>
#include <utility>

#include "CancelToken.h"
#include "Finally.h"

namespace fs = std::filesystem;

namespace {

using Listing = Result<BookList::Listing>;

struct DispatchRow {
    const char* extension;
    Listing (*read)(BookSources& sources, const fs::path& path);
};

// Tried in this order; the first equal extension wins.
const DispatchRow kDispatchTable[] = {
    {".trf", [](BookSources& sources, const fs::path& path) { return sources.LoadStoreFile(path); }},
    {".txt",
     [](BookSources& sources, const fs::path& path) {
         const BookList& books = sources.Books();
         return sources.AddRead(ReadTextFile(path, books.MaxBookUnits(), books.Reading()));
     }},
    {".fb2",
     [](BookSources& sources, const fs::path& path) {
         return sources.AddRead(ReadFb2File(path, sources.Books().Reading()));
     }},
    {".rtf", [](BookSources& sources, const fs::path& path) { return sources.AddRead(ReadRtfFile(path)); }},
    {".html", [](BookSources& sources, const fs::path& path) { return sources.AddRead(ReadHtmlFile(path)); }},
    {".htm", [](BookSources& sources, const fs::path& path) { return sources.AddRead(ReadHtmlFile(path)); }},
    {".xhtml", [](BookSources& sources, const fs::path& path) { return sources.AddRead(ReadHtmlFile(path)); }},
    {".epub",
     [](BookSources& sources, const fs::path& path) {
         return sources.AddRead(ReadEpubFile(path, sources.Books().Reading()));
     }},
    {".zip", [](BookSources& sources, const fs::path& path) { return sources.UnpackZip(path); }},
    {".rar", [](BookSources& sources, const fs::path& path) { return sources.UnpackRar(path); }},
};

// Why a file whose reader added nothing and said nothing gave no book.
std::string UnreadReason(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::generic_category().message(errno);
    ::close(fd);
    return "no book found in it";
}

} // namespace

bool BookSources::Cancelled() const
{
    return m_cancel != nullptr && m_cancel->IsCancelled();
}

std::vector<std::pair<fs::path, std::string>> BookSources::TakeUnlistedFolders()
{
    std::vector<std::pair<fs::path, std::string>> folders = m_books.TakeUnlistedStoreFolders();
    for (auto& folder : std::exchange(m_unlistedFolders, {})) folders.push_back(std::move(folder));
    return folders;
}

Listing BookSources::AddRead(Result<BookRecord> read)
{
    if (!read) return read.Why();
    return m_books.ListBook(std::move(*read), ShownPath(m_reading));
}

Listing BookSources::LoadStoreFile(const fs::path& path)
{
    return m_books.ListStoreFile(path, ShownPath(m_reading));
}

void BookSources::AddPath(const fs::path& path)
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

std::vector<fs::path> BookSources::FilesToAdd(const fs::path& path)
{
    std::vector<fs::path> files;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return files;
    if (!fs::is_directory(status)) {
        files.push_back(path);
        return files;
    }
    m_collected = &files;
    const Finally stop([this] { m_collected = nullptr; });
    WalkFolder(path);
    return files;
}

void BookSources::WalkFolder(const fs::path& folder)
{
    WalkFiles(
        folder,
        [this](const fs::path& file) {
            if (m_collected != nullptr) m_collected->push_back(file);
            else DispatchFile(file);
        },
        [this](const fs::path& unlisted, const std::string& reason) {
            const fs::path shown = ShownPath(unlisted);
            m_unlistedFolders.emplace_back(shown, reason);
            if (m_observer) m_observer(shown, {reason, {}});
        },
        [this] { return Cancelled(); });
}

void BookSources::DispatchFile(const fs::path& path)
{
    if (Cancelled()) return;
    const auto tell = [this, &path](const std::string& reason, std::string note = {}) {
        if (m_observer) m_observer(ShownPath(path), {reason, std::move(note)});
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
    // Archives dispatch the files they hold from inside their reader: each of those is told on
    // its own, and the archive's own result holds only what kept the archive from being read.
    const uint64_t before = m_booksFound;
    // Whatever way the reader leaves, the file read around this one is the one being read again.
    const Finally restore([this, outerFile = std::exchange(m_reading, path)]() mutable {
        m_reading.swap(outerFile);
    });
    Listing read = Failure();
    try {
        read = row->read(*this, path);
    } catch (const std::bad_alloc&) {
        // One book too large for the memory left must not cost the others: those listed stay,
        // and the walk goes on with the next file.
        read = Failure("not enough memory to read it");
    }
    if (read && read->found) ++m_booksFound;
    if (Cancelled()) return;
    // A failure with nothing to add leaves the general reason below.
    std::string reason = read || read.Why().what.empty() ? std::string() : read.Why().Line();
    std::string note = read ? std::move(read->note) : std::string();
    if (reason.empty() && m_booksFound == before) reason = UnreadReason(path);
    tell(reason, std::move(note));
}

void BookSources::EnterUnpacked(const fs::path& folder, const fs::path& archive)
{
    m_unpacked.emplace_back(folder, ShownPath(archive));
}

void BookSources::LeaveUnpacked()
{
    if (!m_unpacked.empty()) m_unpacked.pop_back();
}

fs::path BookSources::ShownPath(const fs::path& file) const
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
