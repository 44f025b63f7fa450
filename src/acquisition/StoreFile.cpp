#include "StoreFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "BookLanguage.h"
#include "FindChapters.h"
#include "VoiceLabel.h"

namespace fs = std::filesystem;

namespace {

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

// A description keeps its paragraphs: a line break is kept as "\n" (a backslash as "\\") so
// that the value stays on its line; other control characters become blanks (OneLineValue).
WideText EscapedLines(std::u16string_view value)
{
    WideText out;
    for (size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        if (c == u'\\') {
            out += u"\\\\";
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n') ++i;
            out += u"\\n";
        } else {
            out += c;
        }
    }
    return OneLineValue(out);
}

WideText UnescapedLines(std::u16string_view value)
{
    WideText out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size() && (value[i + 1] == u'n' || value[i + 1] == u'\\')) {
            out += value[++i] == u'n' ? u'\n' : u'\\';
        } else {
            out += value[i];
        }
    }
    return out;
}

// The values a reader finds beyond the five tags: (label, field), kept only when not empty.
struct ExtraLine {
    std::u16string_view label;
    WideText BookRecord::*field;
};
constexpr ExtraLine kExtraLines[] = {
    {u"Narrator:", &BookRecord::narrator},   {u"Publisher:", &BookRecord::publisher},
    {u"Series:", &BookRecord::series},       {u"SeriesNumber:", &BookRecord::seriesNumber},
};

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
    for (const ExtraLine& extra : kExtraLines) {
        const WideText value = OneLineValue(record.*extra.field);
        if (!value.empty()) header += WideText(extra.label) + value + u"\n";
    }
    if (!record.description.empty()) header += u"Description:" + EscapedLines(record.description) + u"\n";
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

// A file name beside the store file, never a path that leads elsewhere; empty when it is not one.
fs::path CoverBeside(const fs::path& storePath, std::u16string_view value)
{
    const fs::path name = ToPath(value);
    std::error_code ec;
    if (name.has_filename() && name == name.filename() && name != ".." &&
        fs::is_regular_file(storePath.parent_path() / name, ec)) {
        return storePath.parent_path() / name;
    }
    return {};
}

// One header line into the book; lines of labels not known here are skipped.
void ReadHeaderLine(std::u16string_view line, const fs::path& path, StoredBook& stored)
{
    BookRecord& record = stored.record;
    if (StartsWith(line, u"Hash:")) {
        record.key = static_cast<uint32_t>(static_cast<uint64_t>(ReadDecimal(line.substr(5))));
        stored.hasKey = true;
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
        const fs::path cover = CoverBeside(path, line.substr(6));
        if (!cover.empty()) record.coverPath = cover;
    } else if (StartsWith(line, u"Chapter:")) {
        Chapter chapter;
        if (ReadChapterLine(line.substr(8), chapter)) record.chapters.push_back(std::move(chapter));
    } else if (StartsWith(line, u"Language:")) {
        record.language = NormaliseLanguageTag(ToUtf8(line.substr(9)));
        stored.hasLanguage = true;
    } else if (StartsWith(line, u"Voice:")) {
        // ENGINE\NAME; a line without an engine names no voice.
        const std::string label = ToUtf8(line.substr(6));
        if (IsVoiceLabel(label)) record.voice = VoiceOfLabel(label);
    } else if (StartsWith(line, u"Description:")) {
        record.description = UnescapedLines(line.substr(12));
    } else {
        for (const ExtraLine& extra : kExtraLines) {
            if (StartsWith(line, extra.label)) record.*extra.field = WideText(line.substr(extra.label.size()));
        }
    }
}

// A regular file's bytes, read through a descriptor that follows no link and waits on nothing;
// false when it is not a regular file of more than minimum bytes, or cannot be read whole.
bool ReadRegularFile(const fs::path& path, uint64_t minimum, std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_size) > minimum;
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
    return ok;
}

} // namespace

std::string StoreFileBytes(const BookRecord& record)
{
    std::string bytes;
    AppendUtf16Le(bytes, StoreHeader(record));
    AppendUtf16Le(bytes, record.text);
    return bytes;
}

void DropChaptersBeyondText(BookRecord& record)
{
    const auto beyond = [&record](const Chapter& c) { return c.position >= record.text.size(); };
    record.chapters.erase(std::remove_if(record.chapters.begin(), record.chapters.end(), beyond), record.chapters.end());
}

StoredBook ParseStoreFile(const std::string& bytes, const fs::path& path)
{
    StoredBook stored;
    stored.record.storePath = path;
    const WideText all = StoreUnits(bytes);
    const std::u16string_view view(all);
    for (size_t lineStart = 0, i = 0; i < all.size(); ++i) {
        if (all[i] != u'\n') continue;
        if (i == lineStart) {
            stored.record.text = all.substr(i + 1);
            break;
        }
        ReadHeaderLine(view.substr(lineStart, i - lineStart), path, stored);
        lineStart = i + 1;
    }
    // Chapters out of order or beyond the text come from a damaged or hand-made file.
    BookRecord& record = stored.record;
    DropChaptersBeyondText(record);
    std::stable_sort(record.chapters.begin(), record.chapters.end(),
                     [](const Chapter& a, const Chapter& b) { return a.position < b.position; });
    return stored;
}

Result<StoredBook> ReadStoreFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return Failure();
    std::string bytes;
    char chunk[64 * 1024];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<size_t>(in.gcount()));
    }
    if (bytes.empty()) return Failure(in.bad() ? "cannot be read" : "empty file");
    return ParseStoreFile(bytes, path);
}

StoreEntry LookAtStorePath(const fs::path& path, const BookRecord& book)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? StoreEntry::Nothing : StoreEntry::SomethingElse;
    if (!S_ISREG(info.st_mode)) return StoreEntry::SomethingElse;
    // The file's header and text, two bytes per unit: a size that cannot be this book's ends here.
    std::string bytes;
    if (!ReadRegularFile(path, 2 * (uint64_t(book.text.size()) + 1), bytes)) return StoreEntry::SomethingElse;
    const StoredBook stored = ParseStoreFile(bytes, path);
    return stored.hasKey && stored.record.key == book.key && stored.record.text == book.text ? StoreEntry::OurBook
                                                                                             : StoreEntry::SomethingElse;
}

bool WriteStoreFile(const fs::path& target, const BookRecord& record, const timespec& stamp)
{
    // A rename replaces a link instead of writing through it, and a file cut short would come
    // back as a different book.
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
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
        return false;
    }
    return true;
}
