#pragma once
// The cover picture beside a book's fragment files, where players that take a folder for a book
// look for it.

#include <filesystem>
#include <string>

#include "Failure.h"

/// Writes (or rewrites) "cover.jpg" or "cover.png" (by the picture's kind) in the book folder, as
/// every output file is written: a private file renamed onto its name, so that the picture is
/// whole or not there. Nothing is written for a picture of no known kind, a missing folder, or
/// when the file already holds these bytes; a failure when it cannot be written or the folder is
/// not a folder itself (a link). Any thread.
Result<> WriteFolderCover(const std::filesystem::path& bookFolder, const std::string& image);
