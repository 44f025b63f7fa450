#include "BookList.h"

#include <sys/stat.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

std::string LowerExtension(const fs::path& path)
{
    std::string ext = path.filename().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return ext;
}

} // namespace

void BookList::AddPath(const fs::path& path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return;
    if (fs::is_directory(status)) {
        WalkFolder(path);
    } else {
        DispatchFile(path);
    }
}

void BookList::WalkFolder(const fs::path& folder)
{
    std::vector<std::pair<dev_t, ino_t>> open;
    WalkFolder(folder, open);
}

void BookList::WalkFolder(const fs::path& folder, std::vector<std::pair<dev_t, ino_t>>& open)
{
    // Links to folders are followed, as the folder test answers; a link back to a folder that is
    // being walked would recurse without end, so such a folder is not entered twice.
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        const auto id = std::make_pair(st.st_dev, st.st_ino);
        if (std::find(open.begin(), open.end(), id) != open.end()) return;
        open.push_back(id);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::error_code ec;
        if (entry.is_directory(ec)) {
            WalkFolder(entry.path(), open);
        } else {
            DispatchFile(entry.path());
        }
    }
    if (!open.empty()) open.pop_back();
}

void BookList::DispatchFile(const fs::path& path)
{
    const std::string ext = LowerExtension(path);
    if (ext == ".trf") {
        LoadStoreFile(path);
    } else if (ext == ".txt") {
        ReadTextFile(path);
    } else if (ext == ".fb2") {
        ReadFb2File(path);
    } else if (ext == ".rtf") {
        ReadRtfFile(path);
    } else if (ext == ".html" || ext == ".htm") {
        ReadHtmlFile(path);
    } else if (ext == ".zip") {
        UnpackZip(path);
    } else if (ext == ".rar") {
        UnpackRar(path);
    }
}
