#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "Failure.h"
#include "WavInput.h"

class CancelToken;
class Leveling;

/// Encodes a PCM WAV file (44-byte header) to an average-bitrate MP3 with a VBR information
/// frame, streaming block by block. Done after a complete run, whatever LAME reported on the way.
/// Fails ("cannot encode '<mp3Path>'" and the system's reason, if any) when a file cannot be
/// opened, read or written or a path is empty. Checks the cancel token once per block: a
/// cancelled run fails as cancelled and leaves an incomplete MP3 to delete. Leveled speech has
/// its peaks held as it is read (volumeScale is then the leveling's gain). Any thread.
Result<> EncodeMp3(const std::filesystem::path& mp3Path, const std::filesystem::path& wavPath,
                       float volumeScale, int32_t minBitrate, int32_t maxBitrate, int32_t quality,
                       const CancelToken* cancel = nullptr, const Leveling* leveling = nullptr);

/// Widens unsigned 8-bit PCM to signed 16-bit: 0x80 is silence, 0x00 the lowest sample. Any thread.
void ConvertPcm8ToPcm16(const uint8_t* bytes, size_t count, int16_t* samples);
