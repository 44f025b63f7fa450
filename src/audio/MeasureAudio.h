#pragma once
// Whether a media file's audio can be read to its end, and how much of it there is: what a file
// is checked for before it is published and before a stamped file is trusted.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "Failure.h"

/// What a file holds as its demuxer reads it.
struct AudioExtent {
    int64_t samples = 0; ///< the audio packets' length, in samples at the stream's sample rate
    size_t chapters = 0;
    int32_t sampleRate = 0;
};

/// Reads every packet of the file's audio stream, decoding nothing. Fails when the file cannot
/// be opened, holds no audio or no packet of it, a packet cannot be read, or the packets fall
/// short of the length its header declares (a file cut short, an index past its end). Any thread.
Result<AudioExtent> MeasureAudio(const std::filesystem::path& path);

/// Whether the file's audio stands whole in it, told without reading it through: the file opens
/// and holds audio, and its index (an MP4's sample table, an MP3's information frame) points
/// nowhere past its end. For a whole book, where MeasureAudio would read hundreds of megabytes.
/// Any thread.
Result<> CheckAudioIndex(const std::filesystem::path& path);
