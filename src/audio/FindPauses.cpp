/*
 * Finds pauses in a 16-bit PCM WAV by reading it window by window, about 10 ms each. A window is
 * quiet when its loudest sample magnitude stays below kQuiet. A run of quiet windows counts as a
 * pause only when sound comes both before and after it and the run lasts at least the minimum. The
 * first and last loud windows set soundBegin and soundEnd.
 */
#include "FindPauses.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "WavInput.h"

Result<SpeechPauses> FindPauses(const std::filesystem::path& wav, double minimumSeconds)
{
    std::ifstream in(wav, std::ios::binary);
    unsigned char header[kWavHeaderBytes];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return Failure{"cannot read " + wav.string()};
    const WavFormat format = ReadWavFormat(header);
    if (format.bitsPerSample != 16 || format.channels == 0 || format.sampleRate == 0) {
        return Failure{wav.string() + " is no 16-bit PCM WAV"};
    }
    constexpr int kQuiet = 328; // -40 dBFS
    SpeechPauses result;
    result.sampleRate = format.sampleRate;
    // At 44100 Hz a window is 441 frames; a rate below 100 still gives 1.
    const uint64_t window = std::max<uint64_t>(format.sampleRate / 100, 1);
    // 0.15 s at 44100 Hz gives a minimum of 6615 frames.
    const uint64_t minimum = static_cast<uint64_t>(minimumSeconds * format.sampleRate);
    std::vector<int16_t> buffer(window * format.channels);
    bool heardAny = false;
    uint64_t quietSince = 0; // start of the current run of quiet windows
    bool quiet = true;
    for (;;) {
        in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size() * 2));
        // A final read shorter than a window still counts, but a partial frame is dropped by the
        // division.
        const auto got = static_cast<size_t>(in.gcount()) / 2;
        const uint64_t frames = got / format.channels;
        if (frames == 0) break;
        int loudest = 0;
        for (size_t i = 0; i < frames * format.channels; ++i) loudest = std::max(loudest, std::abs(int{buffer[i]}));
        const uint64_t at = result.samples;
        result.samples += frames;
        if (loudest < kQuiet) {
            // Marks the first quiet window after sound as the start of the run.
            if (!quiet) quietSince = at;
            quiet = true;
            continue;
        }
        if (!heardAny) result.soundBegin = at;
        else if (quiet && at - quietSince >= minimum) result.pauses.push_back({quietSince, at});
        heardAny = true;
        quiet = false;
        result.soundEnd = result.samples;
    }
    // Only a read error fails; the failbit left by the short last read is expected.
    if (in.bad()) return Failure{"cannot read " + wav.string()};
    return result;
}
