#pragma once
// The readers: each turns one file of its kind into a book, or says why the file holds none.
// They know nothing of the list the book goes to; source dispatch hands their books to it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "Failure.h"
#include "Records.h"

/// The most UTF-16 units a book's text may hold: 100 M characters, some three months of speech.
/// A file whose book would be larger gives none and says it is too large.
constexpr size_t kMaxBookUnits = 100'000'000;
/// No decoding of plain text makes fewer than one unit of four bytes (UTF-8 makes one of three,
/// GB18030 one of four), so a text file of more bytes than this times the bound is refused unread.
constexpr size_t kMaxTextBytesPerUnit = 4;

/// The largest plain text file that can hold a book of at most maxBookUnits, its mark included.
inline uint64_t MaxTextFileBytes(size_t maxBookUnits)
{
    return uint64_t(maxBookUnits) * kMaxTextBytesPerUnit + 3;
}
/// The reason given for a book over a bound of maxBookUnits. Any thread.
std::string TooLargeReason(size_t maxBookUnits);

// Each reader gives the file's book, or the Failure that says why it gives none: an empty one
// when it has nothing to add to the system's reason for not opening the file. A book may still
// have an empty text, or one over the bound: listing it decides. Any thread.

/// A plain text file in any encoding TextDecoding knows; files over MaxTextFileBytes are refused
/// unread. Its title, author and language come from its header lines (ReadTextHeader), the title
/// else from the file's name without its extension.
Result<BookRecord> ReadTextFile(const std::filesystem::path& path, size_t maxBookUnits = kMaxBookUnits,
                                const ReadOptions& options = {});
/// Note marks are never read; notes where options say.
Result<BookRecord> ReadFb2File(const std::filesystem::path& path, const ReadOptions& options = {});
Result<BookRecord> ReadRtfFile(const std::filesystem::path& path);
Result<BookRecord> ReadHtmlFile(const std::filesystem::path& path);
/// An EPUB 2 or 3 book, read in place: its content documents in reading order, its title,
/// creators, date, subject and series. Page-break markers and note marks are never read; notes
/// where options say.
Result<BookRecord> ReadEpubFile(const std::filesystem::path& path, const ReadOptions& options = {});
