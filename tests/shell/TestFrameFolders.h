#pragma once
// The folders a main frame works in, all below a test's own folder but the program folder, which
// is the build's (its voices, plug-ins and catalogs) unless the test gives another.

#include <filesystem>

#include "AppFolders.h"

inline AppFolders TestFrameFolders(const std::filesystem::path& root,
                                   const std::filesystem::path& programFolder = PROGRAM_DIR)
{
    AppFolders folders;
    static_cast<UserFolders&>(folders) = UserFoldersIn(root);
    folders.program = programFolder;
    folders.preprocessor = programFolder / "preprocessor";
    folders.plugins = programFolder / "plugins";
    return folders;
}
