#pragma once
// Reads the canonical 44-byte header of a PCM WAV file, for checking what an engine wrote.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "TestFolder.h"

struct WavFile {
    bool valid = false;      ///< RIFF/WAVE, a 16-byte PCM fmt chunk, a data chunk at byte 36
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;
    uint32_t riffSize = 0;
    uint32_t dataBytes = 0;  ///< as the header says
    uint64_t fileBytes = 0;

    double Seconds() const { return valid ? dataBytes / double(sampleRate * channels * bits / 8) : 0; }

    static WavFile Read(const std::filesystem::path& path)
    {
        WavFile wav;
        const std::string bytes = ReadBytes(path);
        wav.fileBytes = bytes.size();
        if (bytes.size() < 44) return wav;
        auto u32 = [&](size_t at) { uint32_t v; std::memcpy(&v, bytes.data() + at, 4); return v; };
        auto u16 = [&](size_t at) { uint16_t v; std::memcpy(&v, bytes.data() + at, 2); return v; };
        wav.riffSize = u32(4);
        wav.channels = u16(22);
        wav.sampleRate = u32(24);
        wav.bits = u16(34);
        wav.dataBytes = u32(40);
        wav.valid = bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 8, "WAVEfmt ") == 0 && u32(16) == 16 &&
                    u16(20) == 1 && bytes.compare(36, 4, "data") == 0 && wav.channels > 0 && wav.sampleRate > 0 &&
                    u32(28) == wav.sampleRate * wav.channels * wav.bits / 8 && u16(32) == wav.channels * wav.bits / 8;
        return wav;
    }
};
