#pragma once
// WAV files made in the test and MP3 files checked by tools that share no code with ours:
// `lame --decode` for the audio, mutagen (the Debian python's) for the tags.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "RunProcess.h"
#include "TestFolder.h"

/// A canonical 44-byte WAV header followed by the given sample bytes.
inline std::string WavBytes(unsigned channels, uint32_t sampleRate, unsigned bits, const std::string& samples)
{
    auto le = [](std::string& s, uint32_t v, int width) {
        for (int i = 0; i < width; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const unsigned blockAlign = channels * bits / 8;
    std::string h = "RIFF";
    le(h, static_cast<uint32_t>(36 + samples.size()), 4);
    h += "WAVEfmt ";
    le(h, 16, 4);
    le(h, 1, 2);
    le(h, channels, 2);
    le(h, sampleRate, 4);
    le(h, sampleRate * blockAlign, 4);
    le(h, blockAlign, 2);
    le(h, bits, 2);
    h += "data";
    le(h, static_cast<uint32_t>(samples.size()), 4);
    return h + samples;
}

/// A 440 Hz tone of the given peak (in the sample width's own units) on every channel.
inline std::string ToneSamples(unsigned channels, uint32_t sampleRate, unsigned bits, size_t frames, double peak)
{
    std::string s;
    for (size_t i = 0; i < frames; ++i) {
        const double v = peak * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / sampleRate);
        for (unsigned c = 0; c < channels; ++c) {
            if (bits == 8) {
                s += static_cast<char>(static_cast<uint8_t>(128 + std::lround(v)));
            } else {
                const auto sample = static_cast<uint16_t>(static_cast<int16_t>(std::lround(v)));
                s += static_cast<char>(sample & 0xFF);
                s += static_cast<char>(sample >> 8);
            }
        }
    }
    return s;
}

/// What `lame --decode` makes of an MP3: 16-bit PCM with the encoder delay and padding removed.
struct DecodedAudio {
    bool ok = false;
    unsigned channels = 0;
    uint32_t sampleRate = 0;
    std::vector<int16_t> samples; // interleaved

    size_t Frames() const { return channels ? samples.size() / channels : 0; }
    double Seconds() const { return sampleRate ? static_cast<double>(Frames()) / sampleRate : 0; }
    double Rms() const
    {
        double sum = 0;
        for (int16_t s : samples) sum += static_cast<double>(s) * s;
        return samples.empty() ? 0 : std::sqrt(sum / samples.size());
    }
};

inline DecodedAudio DecodeMp3(const std::filesystem::path& mp3, const std::filesystem::path& wavOut)
{
    DecodedAudio d;
    if (RunProcess({"lame", "--quiet", "--decode", mp3.string(), wavOut.string()}).status != 0) return d;
    const std::string bytes = ReadBytes(wavOut);
    auto u16 = [&](size_t at) { return static_cast<unsigned>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8)); };
    auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | (u16(at + 2) << 16)); };
    // Walk the chunks rather than trusting a fixed header size.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const size_t size = u32(at + 4);
        const size_t body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size()) {
            d.channels = u16(body + 2);
            d.sampleRate = u32(body + 4);
        } else if (id == "data") {
            const size_t end = std::min(bytes.size(), body + size);
            for (size_t i = body; i + 1 < end; i += 2) d.samples.push_back(static_cast<int16_t>(u16(i)));
            d.ok = d.channels != 0;
            break;
        }
        at = body + size + (size & 1);
    }
    return d;
}

/// Samples per MP3 frame at a decoded rate: 1152 for MPEG-1 rates, 576 below.
inline double FrameSeconds(uint32_t sampleRate)
{
    return (sampleRate >= 32000 ? 1152.0 : 576.0) / sampleRate;
}

/// Runs a python snippet under the system python, which has mutagen; argv[1] is the file.
inline ProcessResult RunMutagen(const std::string& script, const std::filesystem::path& file)
{
    return RunProcess({"/usr/bin/python3", "-c", script, file.string()}, {}, {{"PYTHONIOENCODING", "utf-8"}});
}
