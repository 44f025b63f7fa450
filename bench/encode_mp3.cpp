// EncodeMp3 against the lame command-line encoder with the same settings (average bitrate 128,
// quality 9, bitrate bounds 0..256, scale 1) on the same ten-minute spoken WAV, in one run.
// Prints both output sizes and the ratio of wall times (ours / lame); the goal is at most 1.05.
// The command line analyses ReplayGain unless told not to and the library does not, so it gets
// --noreplaygain: with it both do the same work and write the same bytes.

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EncodeMp3.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

int Run(std::vector<std::string> argv)
{
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Speaks the start of the corpus once and repeats its samples to ten minutes, which keeps the
// set-up short while the encoders still see real speech.
bool MakeTenMinuteWav(const fs::path& dir, const fs::path& wav)
{
    std::string text = ReadAll(fs::path(TEST_DATA_DIR) / "corpus" / "news-from-nowhere.txt").substr(0, 6000);
    std::ofstream(dir / "text.txt") << text;
    if (Run({"espeak-ng", "-f", (dir / "text.txt").string(), "-w", (dir / "spoken.wav").string()}) != 0) return false;
    const std::string spoken = ReadAll(dir / "spoken.wav");
    if (spoken.size() <= 44) return false;
    const std::string header = spoken.substr(0, 44);
    const std::string samples = spoken.substr(44);
    const uint32_t rate = static_cast<uint8_t>(header[24]) | static_cast<uint8_t>(header[25]) << 8 |
                          static_cast<uint8_t>(header[26]) << 16;
    const size_t wanted = static_cast<size_t>(rate) * 2 * 600; // mono 16-bit
    std::string data;
    while (data.size() < wanted) data += samples.substr(0, wanted - data.size());
    std::string out = header;
    const uint32_t dataSize = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) {
        out[4 + i] = static_cast<char>(((dataSize + 36) >> (8 * i)) & 0xFF);
        out[40 + i] = static_cast<char>((dataSize >> (8 * i)) & 0xFF);
    }
    std::ofstream(wav, std::ios::binary) << out << data;
    return true;
}

template <typename F>
double Seconds(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    std::string dirName = (fs::temp_directory_path() / "parlavox-bench-XXXXXX").string();
    if (!mkdtemp(dirName.data())) return 1;
    const fs::path dir = dirName;
    const fs::path wav = dir / "ten-minutes.wav";
    if (!MakeTenMinuteWav(dir, wav)) {
        std::fprintf(stderr, "could not make the WAV with espeak-ng\n");
        fs::remove_all(dir);
        return 1;
    }

    // Alternating rounds, best of each, so that a busy moment on the machine hits both alike.
    const int rounds = 5;
    double ours = 1e9, reference = 1e9;
    bool ok = true;
    for (int i = 0; i < rounds; ++i) {
        reference = std::min(reference, Seconds([&] {
            ok &= Run({"lame", "--quiet", "--abr", "128", "-V", "9", "-q", "9", "-B", "256", "--scale", "1",
                       "--noreplaygain", wav.string(), (dir / "lame.mp3").string()}) == 0;
        }));
        ours = std::min(ours, Seconds([&] {
            ok &= static_cast<bool>(EncodeMp3(dir / "ours.mp3", wav, 1.0f, 0, 256, 9));
        }));
    }
    const auto oursSize = fs::file_size(dir / "ours.mp3");
    const auto lameSize = fs::file_size(dir / "lame.mp3");
    std::printf("input            %ju bytes (10 min)\n", static_cast<uintmax_t>(fs::file_size(wav)));
    std::printf("EncodeMp3        %.3f s  %ju bytes\n", ours, static_cast<uintmax_t>(oursSize));
    std::printf("lame command     %.3f s  %ju bytes\n", reference, static_cast<uintmax_t>(lameSize));
    std::printf("size ratio       %.4f (%s)\n", static_cast<double>(oursSize) / static_cast<double>(lameSize),
                ReadAll(dir / "ours.mp3") == ReadAll(dir / "lame.mp3") ? "identical bytes" : "bytes differ");
    std::printf("time ratio       %.3f (goal <= 1.05)\n", ours / reference);
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
