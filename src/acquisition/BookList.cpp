#include "BookList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <new>
#include <system_error>

#include "BookLanguage.h"
#include "CancelToken.h"
#include "CoverImage.h"
#include "FindChapters.h"
#include "VoiceLabel.h"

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

// Little-endian bytes of the units, written into a buffer sized once (a store file is as large
// as the book, often tens of megabytes).
void AppendUtf16Le(std::string& out, std::u16string_view text)
{
    const size_t start = out.size();
    out.resize(start + 2 * text.size());
    char* p = out.data() + start;
    for (char16_t c : text) {
        *p++ = static_cast<char>(c & 0xFF);
        *p++ = static_cast<char>(c >> 8);
    }
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

WideText StoreHeader(const BookRecord& record)
{
    WideText header;
    header += u"Hash:" + ToWide(record.key) + u"\n";
    // A line break in a value would end its line early and let the rest pass for another label,
    // or for the end of the header: each value is kept to its line.
    header += u"Title:" + OneLineValue(record.title) + u"\n";
    header += u"Author:" + OneLineValue(record.author) + u"\n";
    header += u"Album:" + OneLineValue(record.album) + u"\n";
    header += u"Genre:" + OneLineValue(record.genre) + u"\n";
    header += u"Year:" + OneLineValue(record.year) + u"\n";
    // Beyond the six lines every reader of store files knows: such readers skip lines whose
    // label they do not know.
    if (!record.language.empty()) header += u"Language:" + Widen(StoredLanguageTag(record.language)) + u"\n";
    if (!record.voice.engineId.empty()) {
        header += u"Voice:" + OneLineValue(FromUtf8(VoiceLabel(record.voice))) + u"\n";
    }
    for (const Chapter& chapter : record.chapters) {
        header += u"Chapter:" + ToWide(chapter.position) + u" " + ToWide(static_cast<uint32_t>(chapter.level)) + u" " +
                  OneLine(chapter.title) + u"\n";
    }
    if (!record.coverPath.empty()) header += u"Cover:" + OneLine(FromPath(record.coverPath.filename())) + u"\n";
    header += u"\n";
    return header;
}

/// "1234 2 Title" as a chapter; false when it is not one.
bool ReadChapterLine(std::u16string_view value, Chapter& chapter)
{
    const auto number = [&value](uint32_t& out) {
        size_t digits = 0;
        uint64_t n = 0;
        while (digits < value.size() && digits < 10 && value[digits] >= u'0' && value[digits] <= u'9') {
            n = n * 10 + (value[digits++] - u'0');
        }
        if (digits == 0 || n > UINT32_MAX || digits >= value.size() || value[digits] != u' ') return false;
        out = static_cast<uint32_t>(n);
        value.remove_prefix(digits + 1);
        return true;
    };
    uint32_t level = 0;
    if (!number(chapter.position) || !number(level) || level == 0 || level > 9) return false;
    chapter.level = static_cast<int32_t>(level);
    chapter.title = OneLine(value);
    return !chapter.title.empty();
}

bool StartsWith(std::u16string_view line, std::u16string_view label)
{
    return line.substr(0, label.size()) == label;
}

// A store file's UTF-16LE bytes as units; an odd last byte is dropped.
WideText StoreUnits(const std::string& bytes)
{
    const size_t units = bytes.size() / 2;
    WideText all(units, u'\0');
    for (size_t i = 0; i < units; ++i) {
        all[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return all;
}

// A store file's key and text, as LoadStoreFile reads them; false without a "Hash:" line.
bool ReadKeyAndText(const std::string& bytes, uint32_t& key, WideText& text)
{
    const WideText all = StoreUnits(bytes);
    bool hasKey = false;
    for (size_t lineStart = 0, i = 0; i < all.size(); ++i) {
        if (all[i] != u'\n') continue;
        if (i == lineStart) {
            text = all.substr(i + 1);
            break;
        }
        const std::u16string_view line = std::u16string_view(all).substr(lineStart, i - lineStart);
        lineStart = i + 1;
        if (StartsWith(line, u"Hash:")) {
            key = static_cast<uint32_t>(static_cast<uint64_t>(ReadDecimal(line.substr(5))));
            hasKey = true;
        }
    }
    return hasKey;
}

// What stands at a store path, looked at without following a link.
enum class StoreEntry { Nothing, OurBook, SomethingElse };

// Only a regular file (never a link, a folder or a device) that still holds this book, key and
// text, is the book's store file: anything else was put there by someone else and is left alone.
StoreEntry LookAtStorePath(const fs::path& path, const BookRecord& book)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? StoreEntry::Nothing : StoreEntry::SomethingElse;
    if (!S_ISREG(info.st_mode)) return StoreEntry::SomethingElse;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return StoreEntry::SomethingElse;
    // The file's header and text, two bytes per unit: a size that cannot be this book's ends here.
    std::string bytes;
    const uint64_t expected = 2 * (uint64_t(book.text.size()) + 1);
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_size) > expected;
    if (ok) {
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    if (!ok) return StoreEntry::SomethingElse;
    uint32_t key = 0;
    WideText text;
    const bool hasKey = ReadKeyAndText(bytes, key, text);
    return hasKey && key == book.key && text == book.text ? StoreEntry::OurBook : StoreEntry::SomethingElse;
}

} // namespace

void BlankTitleCharacters(WideText& title)
{
    for (char16_t& c : title) {
        switch (c) {
        case u'"': case u'\'': case u'*': case u'/': case u':':
        case u'<': case u'>': case u'?': case u'\\': case u'|':
            c = u' ';
            break;
        default:
            break;
        }
    }
}

std::string StoreFileBytes(const BookRecord& record)
{
    std::string bytes;
    AppendUtf16Le(bytes, StoreHeader(record));
    AppendUtf16Le(bytes, record.text);
    return bytes;
}

BookList::BookList(const fs::path& storeFolder, const fs::path& toolsFolder)
    : m_storeFolder(UsableFolder(storeFolder)), m_toolsFolder(UsableFolder(toolsFolder))
{
    // A part of the store folder that cannot be listed is skipped (TakeUnlistedFolders says
    // which); the store files after it are still listed.
    if (!m_storeFolder.empty()) {
        AddPath(m_storeFolder);
        OrderStoredBooks();
        // The user knows these books by their titles, not by their store files.
        m_sourceByKey.clear();
    }
}

namespace {

bool Earlier(const timespec& a, const timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

} // namespace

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

bool BookList::Cancelled() const
{
    return m_cancel != nullptr && m_cancel->IsCancelled();
}

std::string BookList::TooLargeReason() const
{
    std::string units = std::to_string(m_maxBookUnits);
    for (size_t at = units.size(); at > 3; at -= 3) units.insert(at - 3, ",");
    return "too large (a book holds at most " + units + " characters)";
}

void BookList::AddBook(BookRecord record)
{
    if (record.text.empty()) return;
    if (record.text.size() > m_maxBookUnits) {
        Refuse(TooLargeReason());
        return;
    }
    const uint32_t textHash = TextHash(record.text);
    ++m_booksFound;
    if (!m_share.Holds(textHash)) return;
    if (const BookRecord* listed = FindText(textHash, record.text)) {
        NoteSameText(*listed);
        return;
    }
    // 32 bits collide among a few ten thousand books ("Book 1215." and "Book 1499." do): a
    // different text that holds the hash must not hide this one, which takes the next free key.
    // Its store file keeps that key, so it survives a restart.
    record.key = textHash;
    while (ContainsKey(record.key)) ++record.key;
    const auto beyond = [&record](const Chapter& c) { return c.position >= record.text.size(); };
    record.chapters.erase(std::remove_if(record.chapters.begin(), record.chapters.end(), beyond), record.chapters.end());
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
        if (!m_reading.empty()) m_sourceByKey[record.key] = ShownPath(m_reading);
        m_books.push_back(std::move(record));
    } catch (const std::bad_alloc&) {
        // Neither an index entry nor a store file may outlive a book that was not listed.
        Unindex(record.key);
        std::error_code ec;
        if (!record.storePath.empty()) fs::remove(record.storePath, ec);
        if (!record.coverPath.empty()) fs::remove(record.coverPath, ec);
        throw;
    }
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

    // Written beside the target and renamed onto it: a rename replaces a link instead of writing
    // through it, and a write that fails half-way leaves the old file (or none) rather than a
    // file cut short, which would come back as a different book.
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return;
    std::string bytes;
    AppendUtf16Le(bytes, StoreHeader(record));
    bool ok = WriteAll(fd, bytes.data(), bytes.size());
    const std::u16string_view text(record.text);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The units in memory already are the file's bytes: no second copy of a large book is made.
    ok = ok && WriteAll(fd, reinterpret_cast<const char*>(text.data()), 2 * text.size());
#else
    constexpr size_t kSlice = 1 << 16;
    for (size_t at = 0; ok && at < text.size(); at += kSlice) {
        bytes.clear();
        AppendUtf16Le(bytes, text.substr(at, kSlice));
        ok = WriteAll(fd, bytes.data(), bytes.size());
    }
#endif
    const timespec times[2] = {{0, UTIME_OMIT}, stamp};
    ok = ok && ::futimens(fd, times) == 0;
    ok = ::close(fd) == 0 && ok;
    std::error_code ec;
    if (ok) fs::rename(temporary, target, ec);
    if (!ok || ec) {
        fs::remove(temporary, ec);
        return;
    }
    record.storePath = target;
}

void BookList::LoadStoreFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::string bytes;
    char chunk[64 * 1024];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<size_t>(in.gcount()));
    }
    if (bytes.empty()) {
        Refuse(in.bad() ? "cannot be read" : "empty file");
        return;
    }

    BookRecord record;
    record.storePath = path;
    const WideText all = StoreUnits(bytes);
    const size_t units = all.size();
    bool hasKey = false;
    bool hasLanguage = false;
    const std::u16string_view view(all);
    size_t lineStart = 0;
    for (size_t i = 0; i < units; ++i) {
        if (all[i] != u'\n') continue;
        if (i == lineStart) {
            record.text = all.substr(i + 1);
            break;
        }
        const std::u16string_view line = view.substr(lineStart, i - lineStart);
        lineStart = i + 1;
        if (StartsWith(line, u"Hash:")) {
            record.key = static_cast<uint32_t>(static_cast<uint64_t>(ReadDecimal(line.substr(5))));
            hasKey = true;
        } else if (StartsWith(line, u"Title:")) {
            record.title = WideText(line.substr(6));
        } else if (StartsWith(line, u"Author:")) {
            record.author = WideText(line.substr(7));
        } else if (StartsWith(line, u"Album:")) {
            record.album = WideText(line.substr(6));
        } else if (StartsWith(line, u"Genre:")) {
            record.genre = WideText(line.substr(6));
        } else if (StartsWith(line, u"Year:")) {
            record.year = WideText(line.substr(5));
        } else if (StartsWith(line, u"Cover:")) {
            // A file name beside the store file, never a path that leads elsewhere.
            const fs::path name = ToPath(line.substr(6));
            std::error_code ec;
            if (name.has_filename() && name == name.filename() && name != ".." &&
                fs::is_regular_file(path.parent_path() / name, ec)) {
                record.coverPath = path.parent_path() / name;
            }
        } else if (StartsWith(line, u"Chapter:")) {
            Chapter chapter;
            if (ReadChapterLine(line.substr(8), chapter)) record.chapters.push_back(std::move(chapter));
        } else if (StartsWith(line, u"Language:")) {
            record.language = NormaliseLanguageTag(ToUtf8(line.substr(9)));
            hasLanguage = true;
        } else if (StartsWith(line, u"Voice:")) {
            const std::string label = ToUtf8(line.substr(6));
            if (IsVoiceLabel(label)) record.voice = VoiceOfLabel(label);
        }
    }
    // Chapters out of order or beyond the text come from a damaged or hand-made file.
    const auto misplaced = [&record](const Chapter& c) { return c.position >= record.text.size(); };
    record.chapters.erase(std::remove_if(record.chapters.begin(), record.chapters.end(), misplaced),
                          record.chapters.end());
    std::stable_sort(record.chapters.begin(), record.chapters.end(),
                     [](const Chapter& a, const Chapter& b) { return a.position < b.position; });
    // A file cut short before its text, or one that never was a store file (random bytes hold no
    // "Hash:" line), is no book; listed, it could take the key of a good store file.
    if (!hasKey || record.text.empty()) {
        Refuse(hasKey ? "a store file without text" : "not a store file (no Hash line)");
        return;
    }
    ++m_booksFound;
    const uint32_t textHash = TextHash(record.text);
    if (!m_share.Holds(textHash)) return;
    if (const BookRecord* listed = FindText(textHash, record.text)) {
        NoteSameText(*listed);
        return;
    }
    // A store file from before languages were kept.
    if (!hasLanguage) record.language = DetectLanguage(record.text);
    const auto listed = m_textHashByKey.find(record.key);
    if (listed == m_textHashByKey.end()) {
        Index(record.key, textHash);
        if (!m_reading.empty()) m_sourceByKey[record.key] = ShownPath(m_reading);
        m_books.push_back(std::move(record));
        return;
    }
    // Two files claim one key. The one whose text hashes to it is the book that was saved under
    // it; the other is a damaged or foreign copy, which stays on disk but is not listed.
    if (listed->second == record.key || textHash != record.key) return;
    const auto same = std::find_if(m_books.begin(), m_books.end(),
                                   [&record](const BookRecord& book) { return book.key == record.key; });
    Unindex(record.key);
    Index(record.key, textHash);
    if (!m_reading.empty()) m_sourceByKey[record.key] = ShownPath(m_reading);
    else m_sourceByKey.erase(record.key);
    *same = std::move(record);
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

void BookList::NoteSameText(const BookRecord& listed)
{
    // Only a file has a name to tell it by; a pasted text adds nothing when it is listed.
    if (m_reading.empty()) return;
    const auto source = m_sourceByKey.find(listed.key);
    if (source == m_sourceByKey.end()) {
        // Listed by an earlier run, or pasted: the user knows it by its title.
        m_note = "the same text as the listed book '" + ToUtf8(OneLine(listed.title)) + "'; added once";
    } else if (source->second != ShownPath(m_reading)) {
        // The same file read again adds nothing new to tell.
        m_note = "the same text as '" + source->second.string() + "'; added once";
    }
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
