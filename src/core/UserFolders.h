#pragma once
// The user's folders: where the program keeps its settings, its store of book texts and, unless
// told otherwise, its output. The window and the command line find the documents folder each in
// their own way; what lies inside it is named here once.

#include <filesystem>

struct UserFolders {
    std::filesystem::path userData;      ///< documents / "Parlavox"
    std::filesystem::path defaultOutput; ///< userData / "output"
    std::filesystem::path store;         ///< userData / "rovevozari"
    std::filesystem::path settingsFile;  ///< userData / "config.cfg"
};

/// The user's folders in a documents folder. None is created.
UserFolders UserFoldersIn(const std::filesystem::path& documents);

/// The user's documents folder (XDG), or the home folder when there is none; the home folder is
/// $HOME, else the password database's. Empty when there is no home folder at all.
std::filesystem::path DocumentsFolder();
