/*
 * Reads and writes the fixed 44-byte WAV header. Reading takes the three format fields from their
 * fixed offsets and ignores everything else. Writing always lays out a canonical 16-bit PCM
 * header, with its size fields derived from the data length.
 */
#include "WavInput.h"

#include <algorithm>
#include <cstring>

namespace {

uint16_t ReadLe16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t ReadLe32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void PutLe16(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void PutLe32(unsigned char* p, uint32_t v)
{
    PutLe16(p, v & 0xFFFF);
    PutLe16(p + 2, v >> 16);
}

} // namespace

WavFormat ReadWavFormat(const unsigned char (&header)[kWavHeaderBytes])
{
    // Channels at offset 22, sample rate at 24, bits per sample at 34, all little-endian.
    return WavFormat{ReadLe16(header + 22), ReadLe32(header + 24), ReadLe16(header + 34)};
}

void MakeWavHeader(unsigned char (&header)[kWavHeaderBytes], const WavFormat& format, uint64_t dataBytes)
{
    // Clamped so that 36 + data still fits the 32-bit RIFF size: 5 GiB of data gives data
    // 0xFFFFFFDB and a RIFF size of 0xFFFFFFFF.
    const uint32_t data = static_cast<uint32_t>(std::min<uint64_t>(dataBytes, 0xFFFFFFFFu - 36u));
    std::memcpy(header, "RIFF", 4);
    PutLe32(header + 4, 36 + data);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe32(header + 16, 16);
    PutLe16(header + 20, 1);
    PutLe16(header + 22, format.channels);
    PutLe32(header + 24, format.sampleRate);
    // Byte rate for 16-bit samples: 44100 Hz × 2 channels × 2 bytes = 176400. format.bitsPerSample
    // is not used.
    PutLe32(header + 28, format.sampleRate * format.channels * 2);
    PutLe16(header + 32, format.channels * 2);
    PutLe16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    PutLe32(header + 40, data);
}

