#pragma once
// The ordered list of books, each kept in a store file so that the list survives a restart,
// and the single door through which added files become books.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "BookReaders.h"
#include "BookShare.h"
#include "Records.h"
#include "StoreFile.h"

class CancelToken;

/// Not thread-safe: every call comes from the thread that owns the converter (or is serialised
/// by the caller).
class BookList {
public:
    /// Makes both folders when missing (a folder that cannot be made becomes an empty path) and
    /// lists every book kept in the store folder.
    BookList(const std::filesystem::path& storeFolder, const std::filesystem::path& toolsFolder);

    // --- source dispatch -------------------------------------------------------------------
    /// Nothing when nothing exists at path; a folder is walked, a file dispatched.
    void AddPath(const std::filesystem::path& path);
    /// Visits every entry in natural order (NaturalLess), subfolders depth first. A folder that
    /// cannot be listed (the one given included) is skipped and the walk goes on; it is told to
    /// the read observer (the folder, the system's reason) and kept for TakeUnlistedFolders.
    void WalkFolder(const std::filesystem::path& folder);
    /// The folders walks skipped because they could not be listed, each with the system's reason,
    /// since the last call (the start-up walk of the store folder included).
    std::vector<std::pair<std::filesystem::path, std::string>> TakeUnlistedFolders()
    {
        return std::exchange(m_unlistedFolders, {});
    }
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
    /// The file a book listed in this run was read from, as the user knows it (see
    /// ReadObserver); empty for a pasted book and one kept from an earlier run.
    std::filesystem::path SourceOf(uint32_t key) const;
    /// Why the file being read gives no book (or, for an archive, not all it holds); the last
    /// word counts. A file that adds nothing and says nothing gets a general reason.
    void Refuse(std::string reason) { m_refusal = std::move(reason); }
    /// Once the token is marked, walks, archive extraction and DispatchFile stop at their next
    /// check (between entries); what was listed before stays. Null: never stop.
    void SetCancel(const CancelToken* cancel) { m_cancel = cancel; }
    const CancelToken* Cancel() const { return m_cancel; }
    bool Cancelled() const;

    // --- one share of a library that several machines convert ----------------------------
    /// From now on, a book whose text falls in another share is found (readers and the read
    /// observer count it as a book) but not listed. The whole library unless set.
    void SetShare(const BookShare& share) { m_share = share; }

    // --- the bound of one book ---------------------------------------------------------------
    /// kMaxBookUnits unless set; tests set a small one.
    void SetMaxBookUnits(size_t units) { m_maxBookUnits = units; }
    size_t MaxBookUnits() const { return m_maxBookUnits; }
    /// The largest plain text file that can hold a book within the bound, its mark included.
    uint64_t MaxTextFileBytes() const { return ::MaxTextFileBytes(m_maxBookUnits); }
    /// The reason given for a book over the bound.
    std::string TooLargeReason() const { return ::TooLargeReason(m_maxBookUnits); }

    // --- how new books are read ------------------------------------------------------------
    /// The options the readers get for the files added from now on; the old reading unless set.
    void SetReadOptions(const ReadOptions& options) { m_readOptions = options; }
    const ReadOptions& Reading() const { return m_readOptions; }

    // --- what readers give (see BookReaders.h) -----------------------------------------------
    /// Lists the book a reader gave (AddBook), or takes its failure as the file's reason (Refuse).
    void AddRead(Result<BookRecord> read);
    /// Unpack into a fresh private temporary folder, walk it, remove it.
    void UnpackZip(const std::filesystem::path& path);
    void UnpackRar(const std::filesystem::path& path);

    // --- the list and its store ------------------------------------------------------------
    /// Lists the record unless its text is empty, longer than MaxBookUnits (refused, see Refuse)
    /// or a listed book has the same text (noted for the read observer); writes its
    /// store file in the store folder (a store path the caller set is ignored, so a source file is
    /// never overwritten). The key is the text's TextHash, or the next free key when a different
    /// text holds that one.
    void AddBook(BookRecord record);
    /// AddBook for text pasted by the user.
    void AddPastedText(const WideText& title, const WideText& text);
    /// Lists a store file again with the key it holds; the file is not rewritten. A file without
    /// a "Hash:" line or without text is not listed, nor one whose text is listed already. Of two
    /// files that claim one key the first is kept, unless only the second one's text hashes to it.
    void LoadStoreFile(const std::filesystem::path& path);
    /// Writes (or rewrites) the record's store file; sets its store path when it named no file.
    /// Without a store folder nothing is written; a write that fails half-way leaves no file.
    void SaveBook(BookRecord& record);
    /// Deletes the first book with this key and its store file (deletion failures ignored).
    void RemoveBook(uint32_t key);
    bool ContainsKey(uint32_t key) const;
    /// The listed book with this key, or null.
    const BookRecord* FindBook(uint32_t key) const;

    const std::vector<BookRecord>& Books() const { return m_books; }
    /// For the tag editor: change tags in place (never keys or texts), then SaveBook.
    std::vector<BookRecord>& Books() { return m_books; }
    size_t Count() const { return m_books.size(); }

    const std::filesystem::path& StoreFolder() const { return m_storeFolder; }
    const std::filesystem::path& ToolsFolder() const { return m_toolsFolder; }

private:
    void WalkFolder(const std::filesystem::path& folder, std::vector<std::pair<dev_t, ino_t>>& open);
    /// The listed book whose text is text (textHash is its TextHash), or null.
    const BookRecord* FindText(uint32_t textHash, std::u16string_view text) const;
    /// Notes, for the read observer, that the file being read gave the listed book's text again.
    void NoteSameText(const BookRecord& listed);
    void Index(uint32_t key, uint32_t textHash);
    /// Puts the books loaded from the store folder back in the order they were added.
    void OrderStoredBooks();
    /// A new store file's modification time: now, or just after the last one given.
    timespec NextStamp();
    void Unindex(uint32_t key);

    std::vector<BookRecord> m_books;
    /// The TextHash of each listed book's text by its key, and the keys by TextHash: a key is the
    /// hash of its text except after a collision, and a list of many thousand books must not be
    /// searched whole for every book added.
    std::unordered_map<uint32_t, uint32_t> m_textHashByKey;
    std::unordered_multimap<uint32_t, uint32_t> m_keysByTextHash;
    std::filesystem::path m_storeFolder;
    std::filesystem::path m_toolsFolder;
    /// The modification time given to the last new store file: each new one gets a later one, so
    /// that the store folder remembers the order in which books were added.
    timespec m_lastStamp{};
    ReadObserver m_observer;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> m_unpacked; // folder, archive
    std::vector<std::pair<std::filesystem::path, std::string>> m_unlistedFolders;
    /// While FilesToAdd walks: where the walk puts the files instead of reading them.
    std::vector<std::filesystem::path>* m_collected = nullptr;
    std::string m_refusal;       // of the file being read
    std::string m_note;          // the same
    std::filesystem::path m_reading; // the file being read, as DispatchFile was given it
    /// The file each book of this run came from, as the user knows it: named when another file
    /// gives the same text.
    std::unordered_map<uint32_t, std::filesystem::path> m_sourceByKey;
    uint64_t m_booksFound = 0;   // books given by readers so far, those already listed included
    const CancelToken* m_cancel = nullptr;
    size_t m_maxBookUnits = kMaxBookUnits;
    ReadOptions m_readOptions;
    BookShare m_share;
};

/// The extensions DispatchFile reads, lower-case with their dot, in the order they are tried.
/// Any thread.
std::vector<std::string> DispatchExtensions();

/// The order a file manager shows names in: digit runs by their value ("Chapter 2" before
/// "Chapter 10"), letter case ignored; names equal but for case or leading zeros in code point
/// order. Any thread.
bool NaturalLess(std::u16string_view a, std::u16string_view b);

