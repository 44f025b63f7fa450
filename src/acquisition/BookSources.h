#pragma once
// The single door through which added files become books: the walk of folders, the dispatch of
// each file to the reader its extension names, archive unpacking, and what each file came to.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "BookList.h"
#include "WalkFiles.h"

class CancelToken;

/// Hands the books the readers give to the book list it was made with, which must outlive it.
/// Not thread-safe: every call comes from the thread that owns the list (or is serialised by the
/// caller).
class BookSources {
public:
    explicit BookSources(BookList& books) : m_books(books) {}

    /// The list the books read go to.
    BookList& Books() { return m_books; }

    /// Nothing when nothing exists at path; a folder is walked, a file dispatched.
    void AddPath(const std::filesystem::path& path);
    /// Visits every entry in natural order (NaturalLess), subfolders depth first. A folder that
    /// cannot be listed (the one given included) is skipped and the walk goes on; it is told to
    /// the read observer (the folder, the system's reason) and kept for TakeUnlistedFolders.
    void WalkFolder(const std::filesystem::path& folder);
    /// The folders walks skipped because they could not be listed, each with the system's reason,
    /// since the last call (the book list's start-up walk of its store folder included).
    std::vector<std::pair<std::filesystem::path, std::string>> TakeUnlistedFolders();
    /// Hands the file to the reader its lower-cased extension names; other files are ignored.
    void DispatchFile(const std::filesystem::path& path);
    /// The files AddPath would hand to DispatchFile, in the same order, without reading any:
    /// so that a caller can read a large folder a slice at a time. Folders that cannot be listed
    /// are told and kept as AddPath does.
    std::vector<std::filesystem::path> FilesToAdd(const std::filesystem::path& path);

    // --- why a file gave no book (for the front ends: the pipeline itself shows nothing) ----
    /// What became of one file DispatchFile handled.
    struct FileRead {
        /// One line saying why the file gave no book; empty when it gave one (or one already
        /// listed).
        std::string reason;
        /// For a file whose book was listed already, from another file or an earlier run: one
        /// line saying so ("the same text as 'a.fb2'; added once"). Empty otherwise, and when
        /// the same file gave it again.
        std::string note;
    };
    /// Told once for every file DispatchFile handles, after its reader. For an archive, each
    /// file found inside is told first, then the archive itself. A file found inside an archive
    /// is named as the user knows it: the archive's path, then the file's path inside it, never
    /// the temporary folder it was unpacked to.
    using ReadObserver = std::function<void(const std::filesystem::path& file, const FileRead& read)>;
    void SetReadObserver(ReadObserver observer) { m_observer = std::move(observer); }
    /// For the archive readers: while an archive's contents are read from the folder it was
    /// unpacked to, files below that folder are named after the archive. Nested archives nest.
    void EnterUnpacked(const std::filesystem::path& folder, const std::filesystem::path& archive);
    void LeaveUnpacked();
    /// The file as the user knows it (see ReadObserver).
    std::filesystem::path ShownPath(const std::filesystem::path& file) const;
    /// Once the token is marked, walks, archive extraction and DispatchFile stop at their next
    /// check (between entries); what was listed before stays. Null: never stop.
    void SetCancel(const CancelToken* cancel) { m_cancel = cancel; }
    const CancelToken* Cancel() const { return m_cancel; }
    bool Cancelled() const;

    // --- what readers give (see BookReaders.h) -----------------------------------------------
    /// Lists the book a reader gave (BookList::ListBook) as read from the file being dispatched;
    /// a failure is why that file gives no book.
    Result<BookList::Listing> AddRead(Result<BookRecord> read);
    /// Lists the store file being dispatched again (BookList::ListStoreFile).
    Result<BookList::Listing> LoadStoreFile(const std::filesystem::path& path);
    /// Unpack into a fresh private temporary folder, walk it, remove it. The books found inside
    /// are told file by file; the failure is what kept the archive from being read whole.
    Result<BookList::Listing> UnpackZip(const std::filesystem::path& path);
    Result<BookList::Listing> UnpackRar(const std::filesystem::path& path);

private:
    BookList& m_books;
    ReadObserver m_observer;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> m_unpacked; // folder, archive
    std::vector<std::pair<std::filesystem::path, std::string>> m_unlistedFolders;
    /// While FilesToAdd walks: where the walk puts the files instead of reading them.
    std::vector<std::filesystem::path>* m_collected = nullptr;
    std::filesystem::path m_reading; // the file being read, as DispatchFile was given it
    uint64_t m_booksFound = 0;       // books given by readers so far, those already listed included
    const CancelToken* m_cancel = nullptr;
};

/// The extensions DispatchFile reads, lower-case with their dot, in the order they are tried.
/// Any thread.
std::vector<std::string> DispatchExtensions();

