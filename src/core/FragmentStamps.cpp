#include "FragmentStamps.h"

#include "BookPlan.h"
#include "FileEntry.h"
#include "FileTags.h"
#include "JoinBook.h"
#include "MeasureAudio.h"
#include "Mp3Tags.h"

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
        if (!CarriesStamp(file, fingerprint)) return FragmentState::Stale;
    }
    return MeasureAudio(path) ? FragmentState::Right : FragmentState::Damaged;
}

FragmentStamps CheckFragmentStamps(const BookPlan& plan)
{
    FragmentStamps stamps;
    const BookOutput& output = plan.output;
    stamps.joinedOutput = output.Joined();
    if (output.Joined() && JoinedFileIsCurrent(output.JoinedPath(), JoinedStamp(plan.fingerprints))) {
        stamps.right = static_cast<uint32_t>(plan.fingerprints.size());
        stamps.joined = output.JoinedPath();
        return stamps;
    }
    // A book folder that is a link (or no folder at all) is not ours: what it leads to counts as
    // stale, as does a link or a FIFO at a fragment's name.
    const EntryKind folderKind = EntryAt(output.Folder());
    for (size_t i = 0; i < plan.fingerprints.size(); ++i) {
        const FragmentState state =
            folderKind == EntryKind::Folder    ? CheckFragmentFile(output.FragmentPath(static_cast<int32_t>(i)), plan.fingerprints[i])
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
