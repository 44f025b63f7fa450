#include "JoinAudio.h"

#include <fstream>
#include <iterator>

namespace {

constexpr std::uintmax_t kMaxCoverBytes = 16u << 20;

} // namespace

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

CoverImage ReadCoverImage(const std::filesystem::path& path)
{
    if (path.empty()) return {};
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxCoverBytes) return {};
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in && !in.eof()) return {};
    if (bytes.compare(0, 3, "\xFF\xD8\xFF") == 0) return {"image/jpeg", std::move(bytes)};
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) return {"image/png", std::move(bytes)};
    return {};
}
