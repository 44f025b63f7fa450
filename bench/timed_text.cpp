// What timed text and read-along books cost: converts the bench novel (or TEXT_FILE) with the
// first espeak-ng voice into numbered fragments twice in the same run, once without and once with
// WebVTT subtitles, and prints the processor and wall time of each and the extra share of the
// timed run (goal: 2 % or less); then writes the read-along EPUB of the timed fragments in this
// process and prints its time against the conversion's. Usage: bench_timed_text [TEXT_FILE]

#include <stdlib.h>

#include <cstdio>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "BenchSupport.h"
#include "MeasureAudio.h"
#include "OutputLayout.h"
#include "ReadAlongBook.h"

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    const fs::path input = argc > 1 ? fs::path(argv[1]) : fs::path(TEST_DATA_DIR) / "corpus" / "news-from-nowhere.txt";
    if (!fs::exists(input)) {
        std::cerr << "no input text at " << input << "\n";
        return 2;
    }
    const std::string cli = std::string(PROGRAM_DIR) + "/parlavox-cli";
    char folder[] = "/tmp/parlavox-bench-timed-XXXXXX";
    const fs::path work = mkdtemp(folder);
    std::string voice;
    std::istringstream voices(Capture("'" + cli + "' voices"));
    std::getline(voices, voice);

    const auto convert = [&](const std::string& name, const std::string& timed, Times& times) {
        return Run({cli, "convert", "--threads", "2", "--voice", voice, "--output-format", "fragments", "--subtitles",
                    timed, "--output", (work / name).string(), input.string()},
                   times);
    };
    Times plain, timed;
    if (!convert("plain", "none", plain) || !convert("timed", "vtt", timed)) {
        std::cerr << "a conversion failed\n";
        return 1;
    }
    std::printf("convert, no timed text:  cpu %.2f s, wall %.2f s\n", plain.cpu, plain.wall);
    std::printf("convert, WebVTT:         cpu %.2f s, wall %.2f s\n", timed.cpu, timed.wall);
    std::printf("extra for timed text:    cpu %+.2f %%, wall %+.2f %% (goal <= 2 %%)\n",
                100.0 * (timed.cpu / plain.cpu - 1), 100.0 * (timed.wall / plain.wall - 1));

    // The read-along book of the timed run's fragments, as the join makes it.
    const std::string json = Capture("'" + cli + "' text --json --voice '" + voice + "' '" + input.string() + "'");
    const auto book = nlohmann::json::parse(json.substr(0, json.find('\n')));
    fs::path bookFolder;
    for (const auto& entry : fs::directory_iterator(work / "timed")) {
        if (entry.is_directory()) bookFolder = entry.path();
    }
    ReadAlongBook readAlong;
    readAlong.title = u"Bench";
    readAlong.language = "en";
    readAlong.modified = "2026-01-01T00:00:00Z";
    int32_t index = 0;
    for (const auto& text : book["fragments"]) {
        ReadAlongPart part;
        part.spoken = FromUtf8(text.get<std::string>());
        part.audio = bookFolder / FragmentFileName(index++);
        std::ifstream in(SubtitlePathOf(part.audio, TimedTextFormat::WebVtt), std::ios::binary);
        const std::string vtt{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (const std::optional<SubtitleContent> cues = ParseSubtitleText(vtt, TimedTextFormat::WebVtt)) part.cues = cues->cues;
        const Result<AudioExtent> extent = MeasureAudio(part.audio);
        if (!extent) {
            std::cerr << "no fragment at " << part.audio << "\n";
            return 1;
        }
        part.audioMs = static_cast<uint64_t>(extent->samples) * 1000 / static_cast<uint64_t>(extent->sampleRate);
        readAlong.parts.push_back(std::move(part));
    }
    const double cpu = ProcessSeconds();
    const auto start = std::chrono::steady_clock::now();
    const Result<> written = WriteReadAlongEpub(readAlong, work / "book.epub");
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!written) {
        std::cerr << written.Why().Line() << "\n";
        return 1;
    }
    std::printf("read-along EPUB (%zu fragments, %.1f MB): cpu %.2f s, wall %.2f s = %.2f %% of the timed conversion\n",
                readAlong.parts.size(), static_cast<double>(fs::file_size(work / "book.epub")) / 1e6,
                ProcessSeconds() - cpu, wall, 100.0 * wall / timed.wall);
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
