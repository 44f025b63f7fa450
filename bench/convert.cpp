// Converts a ~400 KB English text with the first espeak-ng voice, default settings, two threads,
// and in the same run the reference pipeline: the same fragment texts spoken by the espeak-ng
// command and encoded by the lame command, two at a time. Prints wall times, ratios and peak
// memory. Then the cost of even loudness and of the pauses against the same batch without them,
// and the loudness and true peak each of seven voices lands on. Usage: bench_convert [TEXT_FILE]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchSupport.h"
#include "EvenLoudness.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    double seconds = 0;
    long peakKb = 0;
    int status = -1;
};

std::string Quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Runs a shell command line in a child, timing it and reading the child's peak memory.
RunResult Run(const std::string& command)
{
    RunResult result;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakKb = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path input = argc > 1 ? fs::path(argv[1]) : fs::path(TEST_DATA_DIR) / "corpus" / "news-from-nowhere.txt";
    if (!fs::exists(input)) {
        std::cerr << "no input text at " << input << "\n";
        return 2;
    }
    const std::string cli = std::string(PROGRAM_DIR) + "/parlavox-cli";
    char tmpl[] = "/tmp/parlavox-bench-convert-XXXXXX";
    const fs::path work = mkdtemp(tmpl);

    // The first voice, as the converter would pick it; the reference must use the same one.
    std::string firstVoice;
    std::istringstream voices(Capture(Quote(cli) + " voices"));
    std::getline(voices, firstVoice);
    if (firstVoice.rfind("SAPI5\\", 0) != 0) {
        std::cerr << "the first voice is not an espeak-ng voice: " << firstVoice << "\n";
        return 2;
    }
    const std::string espeakVoice = firstVoice.substr(6);

    // The settings the reference below speaks and encodes with: no leveling, no pauses.
    const std::string plain = " --rate 5 --min-bitrate 32 --max-bitrate 256 --no-loudness --chapter-pause 0 "
                              "--heading-pause 0 --paragraph-pause 0 --output-format fragments";
    const std::string common = plain + " --voice " + Quote(firstVoice) + " " + Quote(input.string());
    const RunResult two = Run(Quote(cli) + " convert --threads 2 --output " + Quote((work / "two").string()) + common + " >/dev/null");
    const RunResult rerun = Run(Quote(cli) + " convert --threads 2 --output " + Quote((work / "two").string()) + common + " >/dev/null");
    const RunResult one = Run(Quote(cli) + " convert --threads 1 --output " + Quote((work / "one").string()) + common + " >/dev/null");

    // Reference: the same spoken texts, spoken and encoded by the command-line tools.
    const fs::path ref = work / "ref";
    fs::create_directories(ref);
    const std::string json = Capture(Quote(cli) + " text --json --voice " + Quote(firstVoice) + " " + Quote(input.string()));
    std::istringstream lines(json);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        const auto book = nlohmann::json::parse(line);
        for (const auto& text : book["fragments"]) {
            std::ofstream(ref / (std::to_string(++count) + ".txt")) << text.get<std::string>();
        }
    }
    // Rate 5 and pitch -5 (as given above), mapped as the program maps them: 175 * 3^(5/10) words a minute, pitch 25.
    const int wpm = static_cast<int>(std::lround(175 * std::pow(3.0, 0.5)));
    const double scale = 4.0 / 59 * 15;
    std::ostringstream script;
    script << "cd " << Quote(ref.string()) << " && ls *.txt | xargs -P 2 -I{} sh -c '"
           << "espeak-ng -v \"$0\" -s " << wpm << " -p 25 -f {} -w {}.wav && "
           << "lame --quiet --abr 128 -q 9 -b 32 -B 256 --scale " << scale << " {}.wav {}.mp3 && rm {}.wav' "
           << Quote(espeakVoice);
    const RunResult reference = Run(script.str());

    std::printf("fragments: %d\n", count);
    std::printf("parlavox, 2 threads: %.2f s (exit %d), peak memory %.1f MB\n", two.seconds, two.status, two.peakKb / 1024.0);
    std::printf("reference, espeak-ng + lame, xargs -P 2: %.2f s (exit %d)\n", reference.seconds, reference.status);
    std::printf("ratio parlavox / reference: %.3f (goal <= 1.05)\n", two.seconds / reference.seconds);
    std::printf("parlavox, 1 thread: %.2f s; speed-up of 2 threads: %.2fx (goal >= 1.8)\n", one.seconds, one.seconds / two.seconds);
    std::printf("rerun that skips everything: %.2f s = %.2f%% of the first run (goal <= 2%%)\n", rerun.seconds,
                100.0 * rerun.seconds / two.seconds);

    // The same batch with even loudness alone, and with the pauses too, against it without both.
    const auto batch = [&](const std::string& name, const std::string& options) {
        return Run(Quote(cli) + " convert --threads 2 --rate 5 --output-format fragments --output " +
                   Quote((work / name).string()) + options + " --voice " + Quote(firstVoice) + " " +
                   Quote(input.string()) + " >/dev/null");
    };
    const std::string noPauses = " --chapter-pause 0 --heading-pause 0 --paragraph-pause 0";
    const RunResult bare = batch("bare", " --no-loudness" + noPauses);
    const RunResult leveled = batch("leveled", noPauses);
    const RunResult paused = batch("paused", "");
    std::printf("without loudness and pauses: %.2f s; with loudness: %.2f s = %+.2f%% (goal <= 3%%); with the "
                "pauses too: %.2f s = %+.2f%%\n",
                bare.seconds, leveled.seconds, 100.0 * (leveled.seconds / bare.seconds - 1), paused.seconds,
                100.0 * (paused.seconds / bare.seconds - 1));

    // Every voice of the two engines reading the same chapter lands on the target under the ceiling.
    const fs::path chapter = work / "chapter.txt";
    {
        std::ifstream in(input);
        std::string text(6000, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<size_t>(in.gcount()));
        std::ofstream(chapter) << text;
    }
    for (const char* voice : {"SAPI5\\English (America)", "SAPI5\\English (Great Britain)", "SAPI5\\Russian",
                              "SAPI4\\kal", "SAPI4\\kal16", "SAPI4\\slt", "SAPI4\\awb"}) {
        const fs::path out = work / "voices";
        fs::remove_all(out);
        Run(Quote(cli) + " convert --output " + Quote(out.string()) + " --voice " + Quote(voice) + " " +
            Quote(chapter.string()) + " >/dev/null 2>&1");
        fs::path audiobook;
        if (fs::exists(out))
            for (const auto& entry : fs::directory_iterator(out))
                if (entry.path().extension() == ".m4b") audiobook = entry.path();
        const fs::path wav = work / "voice.wav";
        Run("ffmpeg -v error -y -i " + Quote(audiobook.string()) + " -ac 1 -c:a pcm_s16le -bitexact -map_metadata -1 " +
            Quote(wav.string()));
        const Result<Loudness> loudness = MeasureLoudness(wav);
        if (loudness) {
            std::printf("%-32s %6.1f LUFS (goal -18 +- 1), true peak %5.1f dBFS (goal <= -3)\n", voice,
                        loudness->integrated, loudness->truePeak);
        } else {
            std::printf("%-32s not measured: %s\n", voice, loudness.Why().Line().c_str());
        }
    }
    fs::remove_all(work);
    return 0;
}
