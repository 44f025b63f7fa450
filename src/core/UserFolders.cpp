#include "UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The XDG user-dirs file names the documents folder as XDG_DOCUMENTS_DIR="$HOME/...".
fs::path XdgDocuments(const fs::path& home)
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const fs::path config = configHome && *configHome ? fs::path(configHome) : home / ".config";
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=";
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) return home / value.substr(value.size() > 5 && value[5] == '/' ? 6 : 5);
        if (!value.empty() && value.front() == '/') return value;
    }
    return {};
}

} // namespace

UserFolders UserFoldersIn(const fs::path& documents)
{
    UserFolders folders;
    folders.userData = documents / "Parlavox";
    folders.defaultOutput = folders.userData / "output";
    folders.store = folders.userData / "rovevozari";
    folders.settingsFile = folders.userData / "config.cfg";
    return folders;
}

fs::path DocumentsFolder()
{
    const char* home = std::getenv("HOME");
    fs::path homeFolder = home && *home ? fs::path(home) : fs::path();
    if (homeFolder.empty()) {
        // Started without HOME (from a service, or env -i): the password database knows it.
        if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir) {
            homeFolder = entry->pw_dir;
        }
    }
    if (homeFolder.empty()) return {};
    const fs::path documents = XdgDocuments(homeFolder);
    std::error_code ec;
    // As the window finds it (GLib's special folder): the XDG documents folder, else home.
    return !documents.empty() && fs::is_directory(documents, ec) ? documents : homeFolder;
}
