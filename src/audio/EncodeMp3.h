#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

class CancelToken;

enum class EncodeResult {
    Failed,    ///< a file could not be opened, read or written (or a path was empty)
    Done,      ///< a complete run, whatever LAME reported on the way
    Cancelled, ///< the token was marked; the MP3 file is incomplete and should be deleted
};

/// Encodes a PCM WAV file (44-byte header) to an average-bitrate MP3 with a VBR information
/// frame, streaming block by block. Checks the cancel token once per block. Any thread.
EncodeResult EncodeMp3(const std::filesystem::path& mp3Path, const std::filesystem::path& wavPath,
                       float volumeScale, int32_t minBitrate, int32_t maxBitrate, int32_t quality,
                       const CancelToken* cancel = nullptr);

/// Widens unsigned 8-bit PCM to signed 16-bit: 0x80 is silence, 0x00 the lowest sample. Any thread.
void ConvertPcm8ToPcm16(const uint8_t* bytes, size_t count, int16_t* samples);
