#include "ArchiveExtract.h"

#include <archive.h>
#include <archive_entry.h>
#include <limits.h>
#include <unistd.h>
#include <locale.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

#include "CancelToken.h"
#include "TextDecoding.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxUnpackBytes = uint64_t(4) << 30;
constexpr uint64_t kUnpackRatio = 100;

/// Folders nested deeper than this hold no books anyone meant to read. Each level costs the walk
/// an open descriptor and libarchive a check per level of every entry, so an archive of one folder
/// nested thousands deep (a few kilobytes) would exhaust the descriptors or take minutes.
size_t Depth(std::string_view name)
{
    size_t depth = 0;
    size_t start = 0;
    while (start < name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (end > start && name.substr(start, end - start) != ".") ++depth;
        start = end + 1;
    }
    return depth;
}

bool IsTextName(std::string_view name)
{
    if (name.size() < 4) return false;
    std::string ext(name.substr(name.size() - 4));
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".txt";
}

bool IsInsideName(std::string_view name)
{
    if (name.empty() || name.front() == '/') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

/// Names flagged as UTF-8 (or carried in a Unicode field) reach us as UTF-8; the others come as
/// stored. Windows stores them in its OEM code page, Linux and macOS tools in UTF-8 without
/// saying so (Info-ZIP's zip sets no flag), and OEM names are seldom valid UTF-8: so a name
/// that is valid UTF-8 is kept and any other is read as OEM. libarchive's own "hdrcharset"
/// option would convert every unflagged name and garble the UTF-8 ones.
std::string NameAsUtf8(const std::string& raw, const std::string& oemCharset)
{
    if (IsValidUtf8(raw)) return raw;
    WideText name;
    if (!DecodeCharset(raw, oemCharset.c_str(), name)) return raw;
    return ToUtf8(name);
}

struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

} // namespace

// libarchive converts the names it knows to be UTF-8 into the charset of the calling thread's
// locale. Names on disk are UTF-8 here, so the extraction runs in a UTF-8 locale of its own; only
// this thread is affected, and only while the object lives.
ArchiveUtf8Names::ArchiveUtf8Names()
    : m_utf8(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))), m_previous(LC_GLOBAL_LOCALE)
{
    if (m_utf8) m_previous = uselocale(m_utf8);
}

ArchiveUtf8Names::~ArchiveUtf8Names()
{
    if (!m_utf8) return;
    uselocale(m_previous);
    freelocale(m_utf8);
}

uint64_t UnpackBound(uint64_t archiveBytes)
{
    if (archiveBytes > kMaxUnpackBytes / kUnpackRatio) return kMaxUnpackBytes;
    return archiveBytes * kUnpackRatio;
}

std::string OemNameCharset(std::string_view language)
{
    // Kept to the one table that matters most for the books we meet; every other language gets
    // the code page of the original PC, which at least keeps ASCII names intact.
    static constexpr std::string_view kCyrillic[] = {"ru", "uk", "be", "bg"};
    if (std::find(std::begin(kCyrillic), std::end(kCyrillic), language) != std::end(kCyrillic)) {
        return "CP866";
    }
    return "CP437";
}

namespace {

bool IsCancelled(const CancelToken* cancel)
{
    return cancel != nullptr && cancel->IsCancelled();
}

// libarchive's own words in brackets, without a trailing full stop: " (Truncated input file)";
// empty when it has none.
std::string LibraryReason(archive* a)
{
    const char* text = archive_error_string(a);
    std::string reason = text ? text : "";
    while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) reason.pop_back();
    return reason.empty() ? std::string() : " (" + reason + ")";
}

// The entries of one archive written below one folder, within the budget.
class EntryUnpacker {
public:
    EntryUnpacker(archive* in, archive* out, const fs::path& folder, uint64_t& budget, const CancelToken* cancel,
                  uint64_t textEntryBytes)
        : m_in(in), m_out(out), m_base(folder.string() + '/'), m_oemCharset(OemNameCharset(UserLocaleCharset().language)),
          m_budget(budget), m_cancel(cancel), m_textEntryBytes(textEntryBytes), m_buffer(64 * 1024)
    {
    }

    /// Unpacks the entry, or skips it; false when nothing more may be unpacked (the budget is spent).
    bool Unpack(archive_entry* entry)
    {
        const mode_t type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR)) return true;
        const char* rawName = archive_entry_pathname(entry);
        if (!rawName) return true;
        const std::string name = NameAsUtf8(rawName, m_oemCharset);
        if (!IsInsideName(name) || Depth(name) > kMaxEntryDepth) return true;

        const std::string target = m_base + name;
        // For a path this long libarchive changes the process's working directory while it
        // writes, and the walk could not list its folders (it would fail the whole add).
        if (target.size() >= PATH_MAX) return true;
        archive_entry_copy_pathname(entry, target.c_str());
        const bool textEntry = type == AE_IFREG && IsTextName(name);
        // A text whose header already says it is too long to be a book is not unpacked at all:
        // a file of that length with nothing in it (no disk is used) says the same to its reader.
        const bool claimsTooLong = textEntry && archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0 &&
                                   static_cast<uint64_t>(archive_entry_size(entry)) >= m_textEntryBytes;
        archive_entry_set_perm(entry, type == AE_IFDIR ? 0700 : 0600);
        // With a size set, finishing the entry pads the file up to the size the header claims,
        // so a cut-short or lying entry would come out as a file full of zeros.
        archive_entry_unset_size(entry);
        if (archive_write_header(m_out, entry) < ARCHIVE_WARN) return true;
        if (type == AE_IFDIR) {
            archive_write_finish_entry(m_out);
            return true;
        }
        if (claimsTooLong) {
            archive_write_finish_entry(m_out);
            if (::truncate(target.c_str(), static_cast<off_t>(m_textEntryBytes)) != 0) {
                std::error_code ec;
                fs::remove(target, ec);
            }
            return true;
        }
        const Copied copied = CopyData(textEntry ? m_textEntryBytes : UINT64_MAX);
        archive_write_finish_entry(m_out);
        if (copied != Copied::Whole) {
            // Half a book would be listed as a book of its own, under a key no whole copy of
            // it will ever match.
            std::error_code ec;
            fs::remove(target, ec);
        }
        if (copied == Copied::OverBudget) {
            m_problem = "unpacks to more than the bound of 100 times the archive's size (at most 4 GiB)";
            return false;
        }
        return true;
    }

    /// Why the archive was not unpacked whole; empty when it was.
    std::string& Problem() { return m_problem; }

private:
    enum class Copied { Whole, Cut, OverBudget };

    // The entry's data, at most left bytes of it.
    Copied CopyData(uint64_t left)
    {
        for (;;) {
            if (IsCancelled(m_cancel)) return Copied::Cut;
            const la_ssize_t got = archive_read_data(m_in, m_buffer.data(), m_buffer.size());
            if (got == 0 || left == 0) return Copied::Whole;
            if (got < 0) {
                if (m_problem.empty()) m_problem = "damaged or encrypted archive" + LibraryReason(m_in);
                return Copied::Cut;
            }
            const la_ssize_t keep = static_cast<la_ssize_t>(std::min<uint64_t>(static_cast<uint64_t>(got), left));
            if (static_cast<uint64_t>(keep) > m_budget) return Copied::OverBudget;
            if (archive_write_data(m_out, m_buffer.data(), static_cast<size_t>(keep)) != keep) {
                if (m_problem.empty()) {
                    const char* text = archive_error_string(m_out);
                    m_problem = std::string("cannot unpack: ") + (text ? text : "write error");
                }
                return Copied::Cut;
            }
            m_budget -= static_cast<uint64_t>(keep);
            left -= static_cast<uint64_t>(keep);
        }
    }

    archive* m_in;
    archive* m_out;
    std::string m_base;
    std::string m_oemCharset;
    uint64_t& m_budget;
    const CancelToken* m_cancel;
    uint64_t m_textEntryBytes;
    std::vector<char> m_buffer;
    std::string m_problem;
};

} // namespace

Result<> ExtractArchive(const fs::path& archive, ArchiveKind kind, const fs::path& folder, uint64_t& budget,
                        const CancelToken* cancel, uint64_t textEntryBytes)
{
    const ArchiveUtf8Names utf8Names;
    const char* const kindName = kind == ArchiveKind::Zip ? "ZIP" : "RAR";

    std::unique_ptr<struct archive, ReadDeleter> in(archive_read_new());
    if (!in) return Failure{"out of memory"};
    if (kind == ArchiveKind::Zip) {
        archive_read_support_format_zip(in.get());
    } else {
        archive_read_support_format_rar(in.get());
        archive_read_support_format_rar5(in.get());
    }
    if (archive_read_open_filename(in.get(), archive.c_str(), 64 * 1024) != ARCHIVE_OK) {
        return Failure{std::string("not a readable ") + kindName + " archive" + LibraryReason(in.get())};
    }

    std::unique_ptr<struct archive, WriteDeleter> out(archive_write_disk_new());
    if (!out) return Failure{"out of memory"};
    // Entries are written to absolute paths below folder, because the working directory is the
    // whole process's and must not change under other threads. That rules out
    // ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS; IsInsideName refuses what it would have refused.
    // No owner, permission, time or attribute restore: the files live only for the walk.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);

    EntryUnpacker unpacker(in.get(), out.get(), folder, budget, cancel, textEntryBytes);
    for (;;) {
        if (IsCancelled(cancel)) break;
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(in.get(), &entry);
        // Anything worse than a warning may leave the reader where it was; reading on could
        // repeat the same failure for ever.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            if (status != ARCHIVE_EOF) unpacker.Problem() = "damaged archive" + LibraryReason(in.get());
            break;
        }
        if (!unpacker.Unpack(entry)) break;
    }
    archive_write_close(out.get());
    if (IsCancelled(cancel)) return Failure::Cancelled();
    if (!unpacker.Problem().empty()) return Failure{unpacker.Problem()};
    return {};
}
