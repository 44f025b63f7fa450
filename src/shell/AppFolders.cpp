/*
 * Works out the program's folders from the wxWidgets standard paths. The user's folders are
 * derived by UserFoldersIn from the documents folder, the rest from the executable's folder.
 * FindBesideProgram looks beside the program first, then in the working folder.
 */
#include "AppFolders.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

namespace fs = std::filesystem;

namespace {

fs::path ToPath(const wxString& text)
{
    return fs::path(text.utf8_string());
}

} // namespace

AppFolders SetupFolders()
{
    AppFolders folders;
    std::error_code ec;
    fs::path documents = ToPath(wxStandardPaths::Get().GetDocumentsDir());
    // Without an XDG documents folder wx names one that does not exist: use the home folder.
    if (documents.empty() || !fs::is_directory(documents, ec)) documents = ToPath(wxGetHomeDir());
    // Assigns only the UserFolders part; program, preprocessor and plugins are filled in below.
    static_cast<UserFolders&>(folders) = UserFoldersIn(documents);
    folders.program = ToPath(wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath());
    folders.preprocessor = folders.program / "preprocessor";
    folders.plugins = folders.program / "plugins";
    return folders;
}

fs::path FindBesideProgram(const fs::path& name, const fs::path& programFolder)
{
    std::error_code ec;
    const fs::path beside = programFolder / name;
    if (fs::exists(beside, ec)) return beside;
    // When current_path fails, ec is set, the working folder is skipped, and the result is empty.
    const fs::path here = fs::current_path(ec) / name;
    if (!ec && fs::exists(here, ec)) return here;
    return {};
}
