#include "FragmentStamps.h"

#include "BookPlan.h"
#include "FileEntry.h"
#include "FileTags.h"
#include "JoinBook.h"
#include "MeasureAudio.h"
#include "TimedText.h"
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

namespace {

bool SubtitlesAreCurrent(const fs::path& audio, uint32_t stamp, TimedTextFormat format, std::vector<WideText> texts)
{
    return format == TimedTextFormat::None || SubtitleFileIsCurrent(SubtitlePathOf(audio, format), format, stamp, texts);
}

} // namespace

bool FragmentIsCurrent(const fs::path& path, uint32_t fingerprint, TimedTextFormat timedText, const WideText& spoken)
{
    return CheckFragmentFile(path, fingerprint) == FragmentState::Right &&
           SubtitlesAreCurrent(path, fingerprint, timedText, CueTexts(spoken));
}

bool JoinedBookIsCurrent(const BookPlan& plan)
{
    const fs::path joined = plan.output.JoinedPath();
    const uint32_t stamp = JoinedStamp(plan.fingerprints);
    if (!JoinedFileIsCurrent(joined, stamp)) return false;
    if (plan.timedText != TimedTextFormat::None) {
        std::vector<WideText> texts;
        for (const WideText& spoken : plan.spoken) {
            for (WideText& text : CueTexts(spoken)) texts.push_back(std::move(text));
        }
        if (!SubtitlesAreCurrent(joined, stamp, plan.timedText, std::move(texts))) return false;
    }
    return !plan.readAlong || IsFileEntry(ReadAlongPathOf(joined));
}

FragmentStamps CheckFragmentStamps(const BookPlan& plan)
{
    FragmentStamps stamps;
    const BookOutput& output = plan.output;
    stamps.joinedOutput = output.Joined();
    if (output.Joined() && JoinedBookIsCurrent(plan)) {
        stamps.right = static_cast<uint32_t>(plan.fingerprints.size());
        stamps.joined = output.JoinedPath();
        return stamps;
    }
    // A book folder that is a link (or no folder at all) is not ours: what it leads to counts as
    // stale, as does a link or a FIFO at a fragment's name.
    const EntryKind folderKind = EntryAt(output.Folder());
    for (size_t i = 0; i < plan.fingerprints.size(); ++i) {
        const fs::path path = output.FragmentPath(static_cast<int32_t>(i));
        FragmentState state = folderKind == EntryKind::Folder    ? CheckFragmentFile(path, plan.fingerprints[i])
                              : folderKind == EntryKind::Missing ? FragmentState::Missing
                                                                 : FragmentState::Stale;
        // Spoken again by a conversion, for its subtitles.
        if (state == FragmentState::Right &&
            !SubtitlesAreCurrent(path, plan.fingerprints[i], plan.fragmentTimedText, CueTexts(plan.spoken[i])))
            state = FragmentState::Stale;
        switch (state) {
        case FragmentState::Right: ++stamps.right; break;
        case FragmentState::Missing: ++stamps.missing; break;
        case FragmentState::Stale: ++stamps.stale; break;
        case FragmentState::Damaged: ++stamps.damaged; break;
        }
    }
    return stamps;
}
