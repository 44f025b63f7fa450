#include "FragmentStamps.h"

#include "FileEntry.h"
#include "JoinBook.h"
#include "Mp3Tags.h"
#include "OutputLayout.h"
#include "SpokenText.h"

namespace fs = std::filesystem;

FragmentStamps CheckFragmentStamps(const BookRecord& book, const fs::path& outputFolder, uint32_t fragmentSize,
                                   bool byChapters, const std::vector<PreprocessorRule>& rules,
                                   const AnnouncementTemplates& templates, OutputFormat output)
{
    FragmentStamps stamps;
    const fs::path folder = outputFolder / BookFolderName(book.title, book.key);
    const std::vector<WideText> spoken = SpokenFragmentTexts(book, fragmentSize, byChapters, rules, templates);
    std::vector<uint32_t> prints;
    for (const WideText& text : spoken) prints.push_back(TextHash(text));
    const fs::path joined = JoinedOutputPath(outputFolder, book.title, book.key, output);
    if (!joined.empty() && JoinedFileIsCurrent(joined, JoinedStamp(prints))) {
        stamps.right = static_cast<uint32_t>(prints.size());
        stamps.joined = joined;
        return stamps;
    }
    // A book folder that is a link (or no folder at all) is not ours: what it leads to counts as
    // stale, as does a link or a FIFO at a fragment's name.
    const EntryKind folderKind = EntryAt(folder);
    for (size_t i = 0; i < spoken.size(); ++i) {
        const fs::path path = folder / FragmentFileName(static_cast<int32_t>(i), output);
        const EntryKind kind = folderKind == EntryKind::Folder    ? EntryAt(path)
                               : folderKind == EntryKind::Missing ? EntryKind::Missing
                                                                  : EntryKind::Other;
        if (kind == EntryKind::Missing) {
            ++stamps.missing;
            continue;
        }
        TagLib::FileRef file = kind == EntryKind::File ? OpenTagFile(path) : TagLib::FileRef();
        if (CommentMatchesFingerprint(GetComment(file), prints[i])) ++stamps.right;
        else ++stamps.stale;
    }
    return stamps;
}
