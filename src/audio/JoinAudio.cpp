#include "JoinAudio.h"

std::vector<ChapterSpan> PlaceChapters(const std::vector<int64_t>& fragmentSamples,
                                       const std::vector<JoinChapter>& chapters)
{
    std::vector<int64_t> starts{0};
    for (int64_t samples : fragmentSamples) starts.push_back(starts.back() + samples);
    std::vector<ChapterSpan> spans;
    size_t previous = 0;
    for (const JoinChapter& chapter : chapters) {
        if (chapter.firstFragment >= fragmentSamples.size()) continue;
        if (!spans.empty() && chapter.firstFragment <= previous) continue;
        if (!spans.empty()) spans.back().end = starts[chapter.firstFragment];
        spans.push_back(ChapterSpan{starts[chapter.firstFragment], starts.back(), chapter.title});
        previous = chapter.firstFragment;
    }
    return spans;
}

std::string CoverMimeType(std::string_view image)
{
    if (image.substr(0, 3) == "\xFF\xD8\xFF") return "image/jpeg";
    if (image.substr(0, 8) == "\x89PNG\r\n\x1A\n") return "image/png";
    return {};
}
