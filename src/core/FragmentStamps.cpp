#include "FragmentStamps.h"

#include <system_error>

#include "Mp3Tags.h"
#include "OutputLayout.h"
#include "SpokenText.h"

namespace fs = std::filesystem;

FragmentStamps CheckFragmentStamps(const BookRecord& book, const fs::path& outputFolder, uint32_t fragmentSize,
                                   bool byChapters, const std::vector<PreprocessorRule>& rules,
                                   const AnnouncementTemplates& templates)
{
    FragmentStamps stamps;
    const fs::path folder = outputFolder / BookFolderName(book.title, book.key);
    const std::vector<WideText> spoken = SpokenFragmentTexts(book, fragmentSize, byChapters, rules, templates);
    for (size_t i = 0; i < spoken.size(); ++i) {
        const fs::path path = folder / FragmentFileName(static_cast<int32_t>(i));
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            ++stamps.missing;
            continue;
        }
        TagLib::FileRef file = OpenTagFile(path);
        if (CommentMatchesFingerprint(GetComment(file), TextHash(spoken[i]))) ++stamps.right;
        else ++stamps.stale;
    }
    return stamps;
}
