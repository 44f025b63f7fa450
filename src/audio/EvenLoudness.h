#pragma once
// Bringing a fragment's speech to one loudness: its EBU R128 integrated loudness measured over
// the whole fragment, one gain to the target, and a look-ahead limiter that keeps the peaks
// under a ceiling without pumping on speech.

#include <cstddef>
#include <deque>
#include <utility>
#include <filesystem>
#include <vector>

#include "Failure.h"

class CancelToken;

/// The highest true peak (dBFS) leveled speech reaches, after encoding too.
constexpr double kTruePeakCeiling = -3.0;

/// The loudness of a PCM WAV file: integrated (LUFS; -HUGE_VAL for silence) and true peak
/// (dBFS), as EBU R128 measures them. Fails naming the file. Any thread.
struct Loudness {
    double integrated = 0.0;
    double truePeak = 0.0;
};
Result<Loudness> MeasureLoudness(const std::filesystem::path& wavPath);

/// Writes wavPath's speech to leveledPath (16-bit PCM WAV of the same rate and channels, as
/// many samples): one gain bringing it to targetLufs, then the limiter keeping its true peak
/// under kTruePeakCeiling. Silence stays silence. Fails naming the file and the reason, or as
/// cancelled. Any thread, concurrently.
Result<> EvenLoudness(const std::filesystem::path& wavPath, const std::filesystem::path& leveledPath,
                      double targetLufs, const CancelToken* cancel = nullptr);

/// A gain that follows the peaks ahead of it: no frame leaves above the ceiling, the gain falls
/// smoothly over the look-ahead before a peak and rises slowly after it, so speech does not pump.
/// One object per stream; any thread.
class PeakLimiter {
public:
    PeakLimiter(float ceiling, size_t lookAhead, size_t releaseFrames);
    /// Takes the next frame's peak (its loudest channel, as a magnitude) and gives the gain of the
    /// frame Delay() frames before it (1 while there is none yet). Peaks of 0 flush the rest.
    float Next(float peak);
    size_t Delay() const { return m_lookAhead; }

private:
    float m_ceiling;
    size_t m_lookAhead;
    float m_release;
    size_t m_count = 0;
    std::deque<std::pair<size_t, float>> m_rising; // the window's minimum first, later needs after it
    std::vector<float> m_minima;                   // the last lookAhead + 1 window minima
    double m_minimaSum = 0.0;
    float m_gain = 1.0f;
};
