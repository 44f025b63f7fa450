#pragma once
// The folders the program uses, worked out once at start; none is created here.

#include <filesystem>

#include "UserFolders.h"

/// The user's folders lie in the documents folder (the home folder when there is none).
struct AppFolders : UserFolders {
    std::filesystem::path program;       ///< the folder of the running executable
    std::filesystem::path preprocessor;  ///< program/preprocessor
    std::filesystem::path plugins;       ///< program/plugins
};

/// Works out the folders from the standard paths and the executable's place. GUI thread.
AppFolders SetupFolders();

/// The file or folder called name beside the executable in programFolder, else in the working
/// folder; empty when neither exists. The program's own comes first: a working folder that
/// happens to hold a "lang" of its own (a source tree's, say) does not hide the catalogs.
std::filesystem::path FindBesideProgram(const std::filesystem::path& name, const std::filesystem::path& programFolder);
