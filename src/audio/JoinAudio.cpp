#include "JoinAudio.h"

#include "Records.h"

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
        // Bounded here too, for every container: the M4B chapter track stores a title's length in
        // 16 bits, and readers pass over ID3 chapter frames with titles of thousands of characters.
        spans.push_back(ChapterSpan{starts[chapter.firstFragment], starts.back(), BoundedChapterTitle(chapter.title)});
        previous = chapter.firstFragment;
    }
    return spans;
}

WideText Mp3ChapterTitle(std::u16string_view title)
{
    // The frame's body is its encoding byte and the UTF-8 text: 127 bytes at most.
    constexpr size_t kMaxBytes = 126;
    const WideText bounded = BoundedChapterTitle(title);
    size_t bytes = 0, at = 0;
    while (at < bounded.size()) {
        const char16_t c = bounded[at];
        const bool pair = c >= 0xD800 && c <= 0xDBFF && at + 1 < bounded.size() && bounded[at + 1] >= 0xDC00 &&
                          bounded[at + 1] <= 0xDFFF;
        // A lone surrogate is written as U+FFFD, three bytes.
        const size_t size = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (bytes + size > kMaxBytes) break;
        bytes += size;
        at += pair ? 2 : 1;
    }
    return bounded.substr(0, at);
}

std::string CoverMimeType(std::string_view image)
{
    if (image.substr(0, 3) == "\xFF\xD8\xFF") return "image/jpeg";
    if (image.substr(0, 8) == "\x89PNG\r\n\x1A\n") return "image/png";
    return {};
}
