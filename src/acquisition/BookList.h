#pragma once
// The ordered list of books, each kept in a store file so that the list survives a restart.
// Files become books through BookSources.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "BookReaders.h"
#include "BookShare.h"
#include "Records.h"
#include "StoreFile.h"

/// Not thread-safe: every call comes from the thread that owns the converter (or is serialised
/// by the caller).
class BookList {
public:
    /// Makes both folders when missing (a folder that cannot be made becomes an empty path) and
    /// lists every book kept in the store folder.
    BookList(const std::filesystem::path& storeFolder, const std::filesystem::path& toolsFolder);

    /// The folders the start-up walk of the store folder skipped because they could not be
    /// listed, each with the system's reason, since the last call (see
    /// BookSources::TakeUnlistedFolders).
    std::vector<std::pair<std::filesystem::path, std::string>> TakeUnlistedStoreFolders()
    {
        return std::exchange(m_unlistedStoreFolders, {});
    }
    /// The file a book listed in this run was read from, as the user knows it (see
    /// BookSources::ReadObserver); empty for a pasted book and one kept from an earlier run.
    std::filesystem::path SourceOf(uint32_t key) const;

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
    /// Lists the book a reader gave (AddBook); a failure adds nothing.
    void AddRead(Result<BookRecord> read)
    {
        if (read) AddBook(std::move(*read));
    }

    // --- the list and its store ------------------------------------------------------------
    /// What became of a book given to the list.
    struct Listing {
        /// It counts as a book found: listed now, listed already, or in another share.
        bool found = false;
        /// For a book listed already, from another file or an earlier run: one line saying so
        /// ("the same text as 'a.fb2'; added once"). Empty otherwise, and when the same file gave
        /// it again.
        std::string note;
    };
    /// Lists the record unless its text is empty, longer than MaxBookUnits (the failure says so)
    /// or a listed book has the same text (noted); writes its store file in the store folder (a
    /// store path the caller set is ignored, so a source file is never overwritten). The key is
    /// the text's TextHash, or the next free key when a different text holds that one. source is
    /// the file it was read from as the user knows it (see SourceOf), empty for a pasted text.
    Result<Listing> ListBook(BookRecord record, const std::filesystem::path& source = {});
    /// ListBook for a book that has nothing to be told to.
    void AddBook(BookRecord record) { static_cast<void>(ListBook(std::move(record))); }
    /// AddBook for text pasted by the user.
    void AddPastedText(const WideText& title, const WideText& text);
    /// Lists a store file again with the key it holds; the file is not rewritten. A file without
    /// a "Hash:" line or without text is not listed (the failure says why), nor one whose text is
    /// listed already. Of two files that claim one key the first is kept, unless only the second
    /// one's text hashes to it. source as for ListBook.
    Result<Listing> ListStoreFile(const std::filesystem::path& path, const std::filesystem::path& source = {});
    /// ListStoreFile for a store file that has nothing to be told to.
    void LoadStoreFile(const std::filesystem::path& path) { static_cast<void>(ListStoreFile(path)); }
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
    /// The listed book whose text is text (textHash is its TextHash), or null.
    const BookRecord* FindText(uint32_t textHash, std::u16string_view text) const;
    /// The note for a book read from source (see ListBook) whose text is listed already.
    std::string SameTextNote(const BookRecord& listed, const std::filesystem::path& source) const;
    void Index(uint32_t key, uint32_t textHash);
    /// Lists a file found in the store folder at start-up if it is a store file.
    void LoadStoredBook(const std::filesystem::path& file);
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
    std::vector<std::pair<std::filesystem::path, std::string>> m_unlistedStoreFolders;
    /// The file each book of this run came from, as the user knows it: named when another file
    /// gives the same text.
    std::unordered_map<uint32_t, std::filesystem::path> m_sourceByKey;
    size_t m_maxBookUnits = kMaxBookUnits;
    ReadOptions m_readOptions;
    BookShare m_share;
};

