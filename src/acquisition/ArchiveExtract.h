#pragma once
// Archive extraction behind UnpackZip and UnpackRar, kept apart so that its size bound and its
// name handling can be driven with small numbers.

#include <locale.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "Failure.h"

class BookSources;
class CancelToken;

enum class ArchiveKind { Zip, Rar };

/// The most folder levels of an entry's path, its own name included: deeper entries are skipped.
constexpr size_t kMaxEntryDepth = 32;

/// The most bytes an archive of this size may unpack to, archives inside it included: 100 times
/// its size, never more than 4 GiB. Any thread.
uint64_t UnpackBound(uint64_t archiveBytes);

/// The charset of entry names that an archive does not mark as Unicode, for a locale language
/// ("ru" from "ru_RU.UTF-8"): Windows writes such names in its OEM code page, which is "CP866"
/// for ru, uk, be and bg, and taken as "CP437" for every other language. Any thread.
std::string OemNameCharset(std::string_view language);

/// Extracts the regular files and folders of the archive below folder, which must exist and
/// whose path must hold no links. Links, devices, pipes, absolute names, names with ".." and
/// names more than kMaxEntryDepth levels deep are skipped; names come out as UTF-8. Takes every
/// byte written off budget; an entry that would pass it is removed and extraction stops there. An entry that cannot be read whole (damaged,
/// cut short, encrypted) is removed too; reading stops at the first header that cannot be read.
/// A plain text entry (".txt") of textEntryBytes or more is not unpacked beyond that length (not
/// at all when its header says so; the file is then that long and empty): a file that long is
/// refused unread as too large to be a book (see BookList::MaxTextFileBytes), so its length is
/// all that counts.
/// Stops between entries and blocks once cancel is marked, and then fails as cancelled. Done
/// when everything was extracted; otherwise the failure says why not, in one line. Never
/// throws; nothing is written outside folder. Any thread.
Result<> ExtractArchive(const std::filesystem::path& archive, ArchiveKind kind, const std::filesystem::path& folder,
                        uint64_t& budget, const CancelToken* cancel = nullptr, uint64_t textEntryBytes = UINT64_MAX);

/// While it lives, libarchive on this thread hands entry names over as UTF-8 (it converts them to
/// the thread's locale, and a program that never called setlocale is in the C locale, where no
/// name beyond ASCII converts).
class ArchiveUtf8Names {
public:
    ArchiveUtf8Names();
    ~ArchiveUtf8Names();
    ArchiveUtf8Names(const ArchiveUtf8Names&) = delete;
    ArchiveUtf8Names& operator=(const ArchiveUtf8Names&) = delete;

private:
    locale_t m_utf8;
    locale_t m_previous;
};

/// What is left of the bound of the archive being unpacked on this thread, for a reader that
/// opens an archive of its own (an EPUB) found inside it; null when no unpack is in progress.
/// The book list's thread.
uint64_t* UnpackBudgetInProgress();

/// UnpackZip or UnpackRar with a given bound: a fresh private temporary folder, ExtractArchive,
/// WalkFolder, and the folder removed. Archives met during the walk draw on what is left of the
/// same budget. A folder of the archive that cannot be listed ends its walk quietly, keeping the
/// books found before. The failure says why the archive was not read whole (no temporary folder
/// could be made, or the extraction's own failure); none when it was cancelled. The book list's
/// thread.
Result<> UnpackArchive(BookSources& sources, const std::filesystem::path& archive, ArchiveKind kind,
                       uint64_t budget);
