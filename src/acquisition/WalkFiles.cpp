#include "WalkFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "WideText.h"

namespace fs = std::filesystem;

// From the last dot of the last component, dot included. Not path::extension(), which gives a
// name such as ".trf" (a leading dot only) no extension at all.
std::string LowerExtension(const fs::path& path)
{
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return ext;
}

namespace {

/// The letter case folded away for ASCII, Latin-1 and Cyrillic letters, the scripts book names
/// here are written in; other characters stand as they are.
char16_t FoldCase(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x410 && c <= 0x42F)) {
        return char16_t(c + 0x20);
    }
    if (c >= 0x400 && c <= 0x40F) return char16_t(c + 0x50);
    return c;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

} // namespace

bool NaturalLess(std::u16string_view a, std::u16string_view b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            // Runs of digits compare by their value: without leading zeros, the longer is larger.
            while (i < a.size() && a[i] == u'0') ++i;
            while (j < b.size() && b[j] == u'0') ++j;
            size_t endA = i;
            size_t endB = j;
            while (endA < a.size() && IsDigit(a[endA])) ++endA;
            while (endB < b.size() && IsDigit(b[endB])) ++endB;
            if (endA - i != endB - j) return endA - i < endB - j;
            const int order = a.substr(i, endA - i).compare(b.substr(j, endB - j));
            if (order != 0) return order < 0;
            i = endA;
            j = endB;
            continue;
        }
        const char16_t x = FoldCase(a[i]);
        const char16_t y = FoldCase(b[j]);
        if (x != y) return x < y;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return j < b.size();
    // Names equal but for case or leading zeros still get one order.
    return a < b;
}

namespace {

void Walk(const fs::path& folder, const FileVisit& visit, const UnlistedFolder& unlisted, const std::function<bool()>& stop,
          std::vector<std::pair<dev_t, ino_t>>& open)
{
    // A folder met twice on one road (a bind mount of its parent) is not entered again: the walk
    // would recurse without end.
    struct stat st {};
    const bool known = ::stat(folder.c_str(), &st) == 0;
    if (known) {
        const auto id = std::make_pair(st.st_dev, st.st_ino);
        if (std::find(open.begin(), open.end(), id) != open.end()) return;
        open.push_back(id);
    }
    // Listed in no particular order by the file system: books are added as a file manager shows
    // the folder. A folder that cannot be listed (or not to its end) is told and skipped: the
    // walk goes on with what follows it.
    std::error_code listing;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, listing), end; !listing && it != end; it.increment(listing))
        entries.push_back(*it);
    std::vector<std::pair<WideText, size_t>> names;
    names.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) names.emplace_back(FromUtf8(entries[i].path().filename().native()), i);
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return NaturalLess(a.first, b.first); });
    for (const auto& name : names) {
        const fs::directory_entry& entry = entries[name.second];
        if (stop && stop()) break;
        std::error_code ec;
        if (entry.is_directory(ec)) {
            // Links to folders met while walking are not entered, as find and grep -r do not: a
            // link to / or /proc/self in a books folder would walk the whole file system. A link
            // the user names is followed: that one is the folder handed to the walk.
            if (!entry.is_symlink(ec)) Walk(entry.path(), visit, unlisted, stop, open);
        } else {
            visit(entry.path());
        }
    }
    if (listing) unlisted(folder, listing.message());
    // Only what this call pushed: an unknown folder must not take its parent off the stack.
    if (known) open.pop_back();
}

} // namespace

void WalkFiles(const fs::path& folder, const FileVisit& visit, const UnlistedFolder& unlisted,
               const std::function<bool()>& stop)
{
    std::vector<std::pair<dev_t, ino_t>> open;
    Walk(folder, visit, unlisted, stop, open);
}
