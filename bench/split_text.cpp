// SplitText on a 50 MB book text against a plain copy of the same text, timed in this run.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "SplitText.h"

using Clock = std::chrono::steady_clock;

namespace {

// Counted in WideText units, not bytes: 50 × 1024 × 1024 of them, whatever the corpus's size.
constexpr size_t kBookUnits = 50u * 1024 * 1024;
constexpr int kRounds = 5;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

} // namespace

int main()
{
    std::ifstream in(std::filesystem::path(TEST_DATA_DIR) / "corpus" / "news-from-nowhere.txt", std::ios::binary);
    const std::string corpus((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (corpus.empty()) {
        std::cerr << "corpus not found under " << TEST_DATA_DIR << "\n";
        return 1;
    }
    const WideText chapter = FromUtf8(corpus);
    WideText text;
    // The loop below appends whole chapters until the size reaches kBookUnits, so it can overshoot
    // by up to one chapter; reserving that much more keeps every append from reallocating.
    text.reserve(kBookUnits + chapter.size());
    while (text.size() < kBookUnits) text += chapter;
    std::printf("text: %.1f M units (the corpus repeated)\n", text.size() / 1e6);

    // Each timing keeps the best of kRounds runs, so stray delays from the scheduler or caches
    // drop out; 1e9 is replaced by the first round.
    double best_copy = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        WideText copy(text);
        best_copy = std::min(best_copy, Seconds(start));
        // Reading the copy's size gives the copy a use inside the timed loop.
        if (copy.size() != text.size()) return 1;
    }
    std::printf("plain copy:              %.3f s (best of %d)\n", best_copy, kRounds);

    // Two piece sizes, passed to SplitText as 10240 and 1024 units; the smaller one makes roughly
    // ten times as many pieces.
    for (uint32_t kb : {10u, 1u}) {
        double best_split = 1e9;
        size_t pieces = 0;
        for (int round = 0; round < kRounds; ++round) {
            const auto start = Clock::now();
            const std::vector<WideText> result = SplitText(text, kb * 1024);
            best_split = std::min(best_split, Seconds(start));
            pieces = result.size();
        }
        // The ratio is the best split time over the best plain copy time.
        std::printf("SplitText, %2u KB pieces: %.3f s (best of %d, %zu pieces), ratio %.2f (goal <= 2)\n", kb,
                    best_split, kRounds, pieces, best_split / best_copy);
    }
    return 0;
}
