// One file per book: the whole conversion of one book with the command line in M4B mode against
// the same in MP3 mode (goal: at most 1.7 times), the join's share of each conversion (goal:
// under 1 %), and the M4B's bytes per hour of speech. The book is the first CHARS characters of
// the corpus (default 50,000, about an hour of speech), first voice, two threads.
// Usage: bench_join [CHARS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <taglib/fileref.h>

#include "BenchSupport.h"
#include "JoinBook.h"
#include "Mp3Tags.h"
#include "Records.h"

namespace fs = std::filesystem;

namespace {

// The book's folder (the one folder beside the joined file) and its joined file.
struct BookOutput {
    fs::path folder;
    fs::path joined;
};

BookOutput FindBook(const fs::path& output, const std::string& extension)
{
    BookOutput found;
    for (const auto& entry : fs::directory_iterator(output)) {
        if (entry.is_directory()) found.folder = entry.path();
        else if (entry.path().extension() == extension) found.joined = entry.path();
    }
    return found;
}

// The join as the converter runs it once a book's last fragment is stamped, fingerprints checked.
Times TimeJoinOnce(const BookOutput& book, OutputFormat output, const fs::path& target)
{
    auto item = std::make_unique<JoinItem>();
    item->output = output;
    std::vector<fs::path> fragments;
    for (const auto& entry : fs::directory_iterator(book.folder)) {
        const std::string extension = entry.path().extension().string();
        if (extension == ".m4a" || extension == ".mp3") fragments.push_back(entry.path());
    }
    std::sort(fragments.begin(), fragments.end());
    for (const fs::path& fragment : fragments) {
        TagLib::FileRef file = OpenTagFile(fragment);
        item->fingerprints.push_back(static_cast<uint32_t>(ReadDecimal(GetComment(file))));
        item->chapters.push_back({item->fragments.size(), u"Fragment"});
        item->fragments.push_back(fragment);
    }
    item->tags.title = u"Bench";
    item->outputPath = target;
    item->fragmentFolder = book.folder;
    item->keepFragments = true;
    std::optional<Failure> failure;
    const Times times = Measure([&] { JoinWorker(std::move(item), &failure); });
    if (failure) std::cerr << "join failed: " << failure->Line() << "\n";
    return times;
}

// The best of three joins: the first of a process also pays for loading and first use of the
// libraries, which a converter has long paid for when it joins.
Times TimeJoin(const BookOutput& book, OutputFormat output, const fs::path& target)
{
    Times best;
    for (int i = 0; i < 3; ++i) best.Keep(TimeJoinOnce(book, output, target));
    return best;
}

double LengthSeconds(const fs::path& file)
{
    TagLib::FileRef ref(file.c_str(), true, TagLib::AudioProperties::Accurate);
    return ref.isNull() || !ref.audioProperties() ? 0 : ref.audioProperties()->lengthInMilliseconds() / 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
    const size_t chars = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50000;
    std::ifstream in(fs::path(TEST_DATA_DIR) / "corpus" / "news-from-nowhere.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty()) {
        std::cerr << "no corpus\n";
        return 2;
    }
    text.resize(std::min(text.size(), chars));
    char pattern[] = "/tmp/parlavox-bench-join-XXXXXX";
    const fs::path work = mkdtemp(pattern);
    {
        std::ofstream(work / "book.txt", std::ios::binary) << text;
    }
    const std::string cli = std::string(PROGRAM_DIR) + "/parlavox-cli";

    struct Mode {
        const char* name;
        OutputFormat output;
        const char* extension;
        Times conversion;
        Times join;
        BookOutput book;
    };
    Mode modes[] = {{"mp3", OutputFormat::Mp3, ".mp3", {}, {}, {}}, {"m4b", OutputFormat::M4b, ".m4b", {}, {}, {}}};
    for (Mode& mode : modes) {
        const fs::path output = work / mode.name;
        if (!Run({cli, "convert", "--threads", "2", "--output-format", mode.name, "--keep-fragments", "--output",
                  output.string(), (work / "book.txt").string()},
                 mode.conversion)) {
            std::cerr << "the " << mode.name << " conversion failed\n";
            return 1;
        }
        mode.book = FindBook(output, mode.extension);
        mode.join = TimeJoin(mode.book, mode.output, work / (std::string("again") + mode.extension));
    }

    std::printf("book: %zu characters\n", text.size());
    for (const Mode& mode : modes) {
        std::printf("%s: conversion %.2f s wall, %.2f s processor; join %.3f s wall (%.2f %% of the conversion)\n",
                    mode.name, mode.conversion.wall, mode.conversion.cpu, mode.join.wall,
                    100.0 * mode.join.wall / mode.conversion.wall);
    }
    std::printf("m4b / mp3: %.2f times the wall time, %.2f times the processor time (goal: at most 1.7)\n",
                modes[1].conversion.wall / modes[0].conversion.wall, modes[1].conversion.cpu / modes[0].conversion.cpu);
    const double hours = LengthSeconds(modes[1].book.joined) / 3600;
    std::error_code ec;
    const auto bytes = fs::file_size(modes[1].book.joined, ec);
    if (hours > 0 && !ec) {
        std::printf("m4b: %.1f minutes of speech in %.1f MB: %.1f MB per hour\n", hours * 60, bytes / 1e6,
                    bytes / 1e6 / hours);
    }
    fs::remove_all(work, ec);
    return 0;
}
