#include "FragmentStamps.h"

#include <system_error>

#include "JoinBook.h"
#include "MeasureAudio.h"
#include "Mp3Tags.h"
#include "OutputLayout.h"
#include "SpokenText.h"

namespace fs = std::filesystem;

FragmentState CheckFragmentFile(const fs::path& path, uint32_t fingerprint)
{
    std::error_code ec;
    if (!fs::exists(path, ec)) return FragmentState::Missing;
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
    for (size_t i = 0; i < spoken.size(); ++i) {
        switch (CheckFragmentFile(folder / FragmentFileName(static_cast<int32_t>(i), output), prints[i])) {
        case FragmentState::Right: ++stamps.right; break;
        case FragmentState::Missing: ++stamps.missing; break;
        case FragmentState::Stale: ++stamps.stale; break;
        case FragmentState::Damaged: ++stamps.damaged; break;
        }
    }
    return stamps;
}
