#include "BookList.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <new>
#include <system_error>

#include "BookLanguage.h"
#include "CoverImage.h"
#include "FindChapters.h"
#include "PlainLetters.h"
#include "StoreFile.h"
#include "WalkFiles.h"

namespace fs = std::filesystem;

namespace {

fs::path UsableFolder(const fs::path& folder)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
    }
    return fs::is_directory(folder, ec) ? folder : fs::path();
}

} // namespace

BookList::BookList(const fs::path& storeFolder, const fs::path& toolsFolder)
    : m_storeFolder(UsableFolder(storeFolder)), m_toolsFolder(UsableFolder(toolsFolder))
{
    // A part of the store folder that cannot be listed is skipped (TakeUnlistedStoreFolders says
    // which); the store files after it are still listed. Only store files hold books here: the
    // covers beside them do not.
    if (!m_storeFolder.empty()) {
        WalkFiles(
            m_storeFolder, [this](const fs::path& file) { LoadStoredBook(file); },
            [this](const fs::path& folder, const std::string& reason) {
                m_unlistedStoreFolders.emplace_back(folder, reason);
            });
        OrderStoredBooks();
    }
}

namespace {

bool Earlier(const timespec& a, const timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

} // namespace

void BookList::LoadStoredBook(const fs::path& file)
{
    // A pipe or a device would block the read for ever or never end.
    std::error_code ec;
    if (LowerExtension(file) != ".trf" || !fs::is_regular_file(file, ec)) return;
    try {
        LoadStoreFile(file);
    } catch (const std::bad_alloc&) {
        // One book too large for the memory left must not cost the others.
    }
}

void BookList::OrderStoredBooks()
{
    // Each store file's modification time is the moment its book was added (rewriting a file
    // keeps it): the list comes back in that order. Files of equal times (copied without their
    // times, or a file system that keeps whole seconds) keep the walk's natural order.
    std::vector<std::pair<timespec, size_t>> stamps;
    stamps.reserve(m_books.size());
    for (size_t i = 0; i < m_books.size(); ++i) {
        struct stat status {};
        const bool known = !m_books[i].storePath.empty() && ::stat(m_books[i].storePath.c_str(), &status) == 0;
        stamps.emplace_back(known ? status.st_mtim : timespec{}, i);
        if (known && Earlier(m_lastStamp, status.st_mtim)) m_lastStamp = status.st_mtim;
    }
    std::stable_sort(stamps.begin(), stamps.end(),
                     [](const auto& a, const auto& b) { return Earlier(a.first, b.first); });
    std::vector<BookRecord> ordered;
    ordered.reserve(m_books.size());
    for (const auto& stamp : stamps) ordered.push_back(std::move(m_books[stamp.second]));
    m_books = std::move(ordered);
}

timespec BookList::NextStamp()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (!Earlier(m_lastStamp, now)) {
        now = m_lastStamp;
        if (++now.tv_nsec == 1000000000L) {
            now.tv_nsec = 0;
            ++now.tv_sec;
        }
    }
    m_lastStamp = now;
    return now;
}

Result<BookList::Listing> BookList::ListBook(BookRecord record, const fs::path& source)
{
    // Before the text is hashed: the key and every fingerprint are of the text as spoken.
    UsePlainLetters(record);
    if (record.text.empty()) return Listing{};
    if (record.text.size() > m_maxBookUnits) return Failure(TooLargeReason());
    const uint32_t textHash = TextHash(record.text);
    if (!m_share.Holds(textHash)) return Listing{true, {}};
    if (const BookRecord* listed = FindText(textHash, record.text)) return Listing{true, SameTextNote(*listed, source)};
    // 32 bits collide among a few ten thousand books ("Book 1215." and "Book 1499." do): a
    // different text that holds the hash must not hide this one, which takes the next free key.
    // Its store file keeps that key, so it survives a restart.
    record.key = textHash;
    while (ContainsKey(record.key)) ++record.key;
    DropChaptersBeyondText(record);
    // The listed values are those the store file will give back after a restart.
    for (WideText* value : {&record.title, &record.author, &record.album, &record.genre, &record.year})
        *value = OneLineValue(*value);
    record.language = NormaliseLanguageTag(record.language);
    if (record.language == kUnknownLanguage) record.language = DetectLanguage(record.text);
    record.storePath.clear();
    record.coverPath.clear();
    if (CoverExtension(record.coverImage).empty()) {
        record.coverImage.clear(); // damaged, too large or no picture at all: the book goes without
    } else if (!m_storeFolder.empty()) {
        // Beside the store file, named after the book, so that it goes with it.
        const fs::path cover = m_storeFolder / (std::to_string(record.key) + CoverExtension(record.coverImage));
        std::ofstream out(cover, std::ios::binary | std::ios::trunc);
        out.write(record.coverImage.data(), static_cast<std::streamsize>(record.coverImage.size()));
        out.close();
        std::error_code ec;
        if (out) record.coverPath = cover;
        else fs::remove(cover, ec);
        record.coverImage.clear();
    }
    SaveBook(record);
    try {
        Index(record.key, textHash);
        if (!source.empty()) m_sourceByKey[record.key] = source;
        m_books.push_back(std::move(record));
    } catch (const std::bad_alloc&) {
        // Neither an index entry nor a store file may outlive a book that was not listed.
        Unindex(record.key);
        std::error_code ec;
        if (!record.storePath.empty()) fs::remove(record.storePath, ec);
        if (!record.coverPath.empty()) fs::remove(record.coverPath, ec);
        throw;
    }
    return Listing{true, {}};
}

void BookList::AddPastedText(const WideText& title, const WideText& text)
{
    BookRecord record;
    record.title = title;
    record.text = text;
    record.chapters = FindTextChapters(record.text);
    AddBook(std::move(record));
}

void BookList::SaveBook(BookRecord& record)
{
    // The book's own file is rewritten. Otherwise the file is made in the store folder, under the
    // first name there at which nothing stands (or the book's own file does): whatever else stood
    // at a store path stays as it was. Without a store folder the book stays listed for this run.
    fs::path target = record.storePath;
    StoreEntry entry = target.empty() ? StoreEntry::Nothing : LookAtStorePath(target, record);
    // A rewritten file keeps the time its book was added; a new one gets the next time.
    timespec stamp{};
    struct stat old {};
    if (entry == StoreEntry::OurBook && ::stat(target.c_str(), &old) == 0) stamp = old.st_mtim;
    else stamp = NextStamp();
    if (entry != StoreEntry::OurBook) {
        if (m_storeFolder.empty()) return;
        const std::string key = std::to_string(record.key);
        entry = StoreEntry::SomethingElse;
        for (unsigned n = 0; entry == StoreEntry::SomethingElse && n < 1000; ++n) {
            target = m_storeFolder / (n == 0 ? key + ".trf" : key + "-" + std::to_string(n) + ".trf");
            entry = LookAtStorePath(target, record);
        }
        if (entry == StoreEntry::SomethingElse) return;
    }
    if (WriteStoreFile(target, record, stamp)) record.storePath = target;
}

Result<BookList::Listing> BookList::ListStoreFile(const fs::path& path, const fs::path& source)
{
    Result<StoredBook> read = ReadStoreFile(path);
    if (!read) return read.Why();
    BookRecord& record = read->record;
    const bool hasKey = read->hasKey;
    const bool hasLanguage = read->hasLanguage;
    // A file cut short before its text, or one that never was a store file (random bytes hold no
    // "Hash:" line), is no book; listed, it could take the key of a good store file.
    if (!hasKey || record.text.empty()) {
        return Failure(hasKey ? "a store file without text" : "not a store file (no Hash line)");
    }
    const uint32_t textHash = TextHash(record.text);
    if (!m_share.Holds(textHash)) return Listing{true, {}};
    if (const BookRecord* listed = FindText(textHash, record.text)) return Listing{true, SameTextNote(*listed, source)};
    // A store file from before languages were kept.
    if (!hasLanguage) record.language = DetectLanguage(record.text);
    const auto listed = m_textHashByKey.find(record.key);
    if (listed == m_textHashByKey.end()) {
        Index(record.key, textHash);
        if (!source.empty()) m_sourceByKey[record.key] = source;
        m_books.push_back(std::move(record));
        return Listing{true, {}};
    }
    // Two files claim one key. The one whose text hashes to it is the book that was saved under
    // it; the other is a damaged or foreign copy, which stays on disk but is not listed.
    if (listed->second == record.key || textHash != record.key) return Listing{true, {}};
    const auto same = std::find_if(m_books.begin(), m_books.end(),
                                   [&record](const BookRecord& book) { return book.key == record.key; });
    Unindex(record.key);
    Index(record.key, textHash);
    if (!source.empty()) m_sourceByKey[record.key] = source;
    else m_sourceByKey.erase(record.key);
    *same = std::move(record);
    return Listing{true, {}};
}

void BookList::RemoveBook(uint32_t key)
{
    for (auto it = m_books.begin(); it != m_books.end(); ++it) {
        if (it->key != key) continue;
        // Only the book's own file goes; a folder, a link or another book's file put at its path
        // is left alone.
        if (!it->storePath.empty() && LookAtStorePath(it->storePath, *it) == StoreEntry::OurBook) {
            std::error_code ec;
            fs::remove(it->storePath, ec);
        }
        std::error_code ec;
        if (!it->coverPath.empty()) fs::remove(it->coverPath, ec);
        Unindex(key);
        m_sourceByKey.erase(key);
        m_books.erase(it);
        return;
    }
}

bool BookList::ContainsKey(uint32_t key) const
{
    return m_textHashByKey.count(key) != 0;
}

const BookRecord* BookList::FindText(uint32_t textHash, std::u16string_view text) const
{
    const auto [first, last] = m_keysByTextHash.equal_range(textHash);
    for (auto it = first; it != last; ++it) {
        const BookRecord* book = FindBook(it->second);
        if (book && book->text == text) return book;
    }
    return nullptr;
}

std::filesystem::path BookList::SourceOf(uint32_t key) const
{
    const auto source = m_sourceByKey.find(key);
    return source == m_sourceByKey.end() ? std::filesystem::path() : source->second;
}

std::string BookList::SameTextNote(const BookRecord& listed, const fs::path& source) const
{
    // Only a file has a name to tell it by; a pasted text adds nothing when it is listed.
    if (source.empty()) return {};
    const auto first = m_sourceByKey.find(listed.key);
    // Listed by an earlier run, or pasted: the user knows it by its title.
    if (first == m_sourceByKey.end()) {
        return "the same text as the listed book '" + ToUtf8(OneLine(listed.title)) + "'; added once";
    }
    // The same file read again adds nothing new to tell.
    if (first->second == source) return {};
    return "the same text as '" + first->second.string() + "'; added once";
}

void BookList::Index(uint32_t key, uint32_t textHash)
{
    m_textHashByKey.emplace(key, textHash);
    m_keysByTextHash.emplace(textHash, key);
}

void BookList::Unindex(uint32_t key)
{
    const auto entry = m_textHashByKey.find(key);
    if (entry == m_textHashByKey.end()) return;
    const auto [first, last] = m_keysByTextHash.equal_range(entry->second);
    for (auto it = first; it != last; ++it) {
        if (it->second == key) {
            m_keysByTextHash.erase(it);
            break;
        }
    }
    m_textHashByKey.erase(entry);
}

const BookRecord* BookList::FindBook(uint32_t key) const
{
    for (const auto& book : m_books) {
        if (book.key == key) return &book;
    }
    return nullptr;
}
