#include "FragmentStamps.h"

#include "FileEntry.h"
#include "JoinBook.h"
#include "MeasureAudio.h"
#include "Mp3Tags.h"
#include "OutputLayout.h"
#include "SpokenText.h"

namespace fs = std::filesystem;

FragmentState CheckFragmentFile(const fs::path& path, uint32_t fingerprint)
{
    // A link or a FIFO at the fragment's name is not ours: it is not opened, and the rendered
    // file replaces it (the rename replaces the entry, never what a link points at).
    const EntryKind kind = EntryAt(path);
    if (kind == EntryKind::Missing) return FragmentState::Missing;
    if (kind != EntryKind::File) return FragmentState::Stale;
    {
        TagLib::FileRef file = OpenTagFile(path);
        if (!CommentMatchesFingerprint(GetComment(file), fingerprint)) return FragmentState::Stale;
    }
    return MeasureAudio(path) ? FragmentState::Right : FragmentState::Damaged;
}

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
    stamps.joinedOutput = !joined.empty();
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
        const FragmentState state = folderKind == EntryKind::Folder    ? CheckFragmentFile(path, prints[i])
                                    : folderKind == EntryKind::Missing ? FragmentState::Missing
                                                                       : FragmentState::Stale;
        switch (state) {
        case FragmentState::Right: ++stamps.right; break;
        case FragmentState::Missing: ++stamps.missing; break;
        case FragmentState::Stale: ++stamps.stale; break;
        case FragmentState::Damaged: ++stamps.damaged; break;
        }
    }
    return stamps;
}
