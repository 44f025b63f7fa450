#pragma once
// The store file: one book kept on disk as UTF-16LE, a header of "Label:value" lines, an empty
// line, then the text. Writing, reading and telling a book's own file from anything else put at
// its path are here; which books are listed is the book list's business.

#include <ctime>
#include <filesystem>
#include <string>

#include "Failure.h"
#include "Records.h"

/// A store file read back: the book, and which of the lines an older file may lack it held.
struct StoredBook {
    BookRecord record;
    bool hasKey = false;
    bool hasLanguage = false;
};

/// The bytes of a store file for this record (UTF-16LE, no byte-order mark). Any thread.
std::string StoreFileBytes(const BookRecord& record);

/// The book in a store file's bytes, read from its path (which a "Cover:" line is found beside).
/// Chapters beyond the text are dropped and the rest put in order. Any thread.
StoredBook ParseStoreFile(const std::string& bytes, const std::filesystem::path& path);

/// The store file at path, read whole. Fails with a reason for an empty or unreadable file, and
/// with an empty Failure when the file cannot be opened (the caller knows better why). Any thread.
Result<StoredBook> ReadStoreFile(const std::filesystem::path& path);

/// Drops the chapters a store file would not give back: those at or beyond the end of the text.
void DropChaptersBeyondText(BookRecord& record);

/// What stands at a store path, looked at without following a link.
enum class StoreEntry { Nothing, OurBook, SomethingElse };

/// Only a regular file (never a link, a folder or a device) that still holds this book, key and
/// text, is the book's store file: anything else was put there by someone else. Any thread.
StoreEntry LookAtStorePath(const std::filesystem::path& path, const BookRecord& book);

/// Writes the record's store file at target, with stamp as its modification time. Written beside
/// the target and renamed onto it, so that a write that fails half-way leaves the old file (or
/// none); false when it failed. Any thread.
bool WriteStoreFile(const std::filesystem::path& target, const BookRecord& record, const timespec& stamp);
