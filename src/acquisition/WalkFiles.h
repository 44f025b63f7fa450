#pragma once
// The walk of a folder of books, shared by the book list's start-up (its store folder) and by
// BookSources (the folders the user adds): the order a file manager shows, and the folders a
// walk must not enter.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

/// Given each file found.
using FileVisit = std::function<void(const std::filesystem::path& file)>;
/// Given each folder that could not be listed (or not to its end), with the system's reason.
using UnlistedFolder = std::function<void(const std::filesystem::path& folder, const std::string& reason)>;

/// Visits every file below folder in natural order (NaturalLess), subfolders depth first. Links to
/// folders met on the way are not entered (the folder given is followed when it is one), nor a
/// folder met twice on one road. A folder that cannot be listed, the one given included, is
/// handed to unlisted and the walk goes on. stop, when given, is asked before every entry: true
/// ends the walk. What visit throws ends it too. The caller's thread.
void WalkFiles(const std::filesystem::path& folder, const FileVisit& visit, const UnlistedFolder& unlisted,
               const std::function<bool()>& stop = {});

/// The order a file manager shows names in: digit runs by their value ("Chapter 2" before
/// "Chapter 10"), letter case ignored; names equal but for case or leading zeros in code point
/// order. Any thread.
bool NaturalLess(std::u16string_view a, std::u16string_view b);

/// The file name's extension as dispatch goes by it: from the last dot of the last component,
/// dot included, ASCII letters lower-cased; empty without a dot. Any thread.
std::string LowerExtension(const std::filesystem::path& path);
