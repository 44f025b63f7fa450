#pragma once
// What stands at a name the program uses in the output folder, looked at without following a
// link. The folder may be shared by several machines and users: a link planted at one of our
// names must not lead a write or a read elsewhere, and a FIFO or a device must never be opened
// (opening one waits for a writer, or reads for ever). Libraries that open by name (TagLib,
// libav) are asked first.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Failure.h"

/// What stands at a path itself (lstat): nothing, a regular file, a folder, or something else
/// (a symbolic link, a FIFO, a device, a socket).
enum class EntryKind { Missing, File, Folder, Other };

/// What stands at path; Missing also when a folder on the way is missing, Other when it cannot
/// be looked at. Any thread.
EntryKind EntryAt(const std::filesystem::path& path);

/// True when path is a regular file itself, not a link to one. Any thread.
bool IsFileEntry(const std::filesystem::path& path);

/// Why the entry at path is not a regular file the program may open, in words for a message
/// ("it is a symbolic link", "it is a FIFO", "there is no such file"); empty when it is one.
/// Any thread.
std::string NotAFileReason(const std::filesystem::path& path);

/// Done when folder is a folder itself; otherwise the failure says what stands there instead
/// ("it is a symbolic link, not a folder"). Any thread.
Result<> CheckFolderEntry(const std::filesystem::path& folder);

/// Makes folder unless it is there, the folders above it too (following links above it: the
/// user chose them), and checks that it is a folder itself, not a link to one or anything else.
/// Any thread.
Result<> MakeFolderEntry(const std::filesystem::path& folder);

/// The bytes of the regular file at path, opened without following a link and without waiting
/// on a FIFO; a failure when it is anything else or holds more than maxBytes. Any thread.
Result<std::string> ReadFileEntry(const std::filesystem::path& path, size_t maxBytes);

/// Opens the regular file at path for reading and writing without following a link and without
/// waiting on a FIFO: as it is ("rb+"), or emptied and made when missing ("wb+") when truncate;
/// a failure saying what stands there otherwise. The caller closes the stream. Any thread.
Result<std::FILE*> OpenFileEntry(const std::filesystem::path& path, bool truncate);
