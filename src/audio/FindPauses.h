#pragma once
// The pauses in a speech WAV: where a voice that tells nothing of its timing stopped between
// sentences.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "Failure.h"

/// A stretch of silence, in samples (frames) from the start.
struct Pause {
    uint64_t begin = 0;
    uint64_t end = 0;
};

/// What a WAV holds for lining up text with it: its length, rate and pauses.
struct SpeechPauses {
    uint32_t sampleRate = 0;
    uint64_t samples = 0;
    /// Where the sound first starts and last ends (the silence at either end is no pause).
    uint64_t soundBegin = 0;
    uint64_t soundEnd = 0;
    std::vector<Pause> pauses; ///< in order, each at least minimumPause long
};

/// The silences of at least minimumSeconds inside the 16-bit PCM WAV file (44-byte header): 10 ms
/// windows whose loudest sample stays below about -40 dBFS. Reads the file once, window by
/// window. Fails when the file cannot be read or is no 16-bit PCM. Any thread.
Result<SpeechPauses> FindPauses(const std::filesystem::path& wav, double minimumSeconds = 0.15);
