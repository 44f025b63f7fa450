#pragma once
// The WAV input both encoders read: a 44-byte header whose three format fields are trusted and
// whose chunk tags and sizes are not, followed by little-endian PCM to the end of the file.

#include <cstddef>
#include <cstdint>

constexpr size_t kWavHeaderBytes = 44;

struct WavFormat {
    unsigned channels = 0;
    uint32_t sampleRate = 0;
    unsigned bitsPerSample = 0;
};

/// The channel count, sample rate and sample width of a 44-byte header. Any thread.
WavFormat ReadWavFormat(const unsigned char (&header)[kWavHeaderBytes]);

/// A canonical 44-byte header of 16-bit PCM in format's channels and rate over dataBytes of
/// samples (held to what the size fields can say). Any thread.
void MakeWavHeader(unsigned char (&header)[kWavHeaderBytes], const WavFormat& format, uint64_t dataBytes);
