#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "Failure.h"

class CancelToken;
class Leveling;

/// The AAC bitrate in bit/s for the maximum-bitrate setting (kbit/s): that setting, at most
/// 64 kbit/s (plenty for speech), at least 8; 0 ("no limit") gives 64. Any thread.
int64_t AacBitrate(int32_t maxBitrateKbps);

/// Encodes a PCM WAV file (44-byte header, 8 or 16 bits, one or two channels) to AAC-LC mono at
/// the speech's own sample rate (or the next rate AAC has) in an MP4 file (.m4a), streaming block
/// by block. Every packet holds a whole frame of 1024 samples and the file has no edit list, so
/// its length is its packet count times 1024 samples, encoder delay and padding included: files
/// made this way can be joined packet by packet into one stream whose length is the sum of
/// theirs. volumeScale multiplies every sample; leveled speech has its peaks held as it is read
/// (volumeScale is then the leveling's gain). Fails naming the file and the reason; checks the
/// cancel token once per block (a cancelled run leaves an incomplete file to delete). Any
/// thread, concurrently.
Result<> EncodeAac(const std::filesystem::path& m4aPath, const std::filesystem::path& wavPath, float volumeScale,
                   int32_t maxBitrateKbps, const CancelToken* cancel = nullptr,
                   const Leveling* leveling = nullptr);
