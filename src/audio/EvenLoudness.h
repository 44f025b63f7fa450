#pragma once
// Bringing a fragment's speech to one loudness: its EBU R128 integrated loudness measured over
// the whole fragment, one gain to the target, and a look-ahead limiter that keeps the peaks
// under a ceiling without pumping on speech.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "Failure.h"
#include "WavInput.h"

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

/// How leveling cuts speech for its limiter: blocks of about two milliseconds, a whole number of
/// them in each tenth of a second its loudness is measured in.
struct LevelingBlocks {
    static constexpr uint32_t kMostInTenth = 50;
    uint64_t perTenth = 1; ///< frames in a tenth of a second
    uint64_t inTenth = 1;  ///< blocks in a tenth of a second
    /// The first frame of each block of a tenth, counted from the tenth's; then perTenth.
    std::array<uint32_t, kMostInTenth + 1> offsets{};

    explicit LevelingBlocks(uint32_t rate);
    /// The first frame of block k.
    uint64_t Start(uint64_t k) const { return k / inTenth * perTenth + offsets[k % inTenth]; }
    /// The block a frame lies in.
    uint64_t Of(uint64_t frame) const;
    double Frames() const { return static_cast<double>(perTenth) / static_cast<double>(inTenth); }
};

/// What leveling a fragment's speech comes to, applied by the encoder as it reads the speech: one
/// gain for every sample, and the limiter's gains, which glide from one block boundary to the
/// next, where that gain would lift a peak over the ceiling. Any thread; shared read-only.
class Leveling {
public:
    Leveling(float gain, const WavFormat& format, LevelingBlocks blocks, uint64_t frames, std::vector<float> gains);
    float Gain() const { return m_gain; }
    /// Scales frames [first, first + frames) of the speech as its WAV file holds them (interleaved;
    /// 16-bit in the machine's order or unsigned 8-bit) by the limiter's gains, not by Gain().
    void HoldPeaks(unsigned char* pcm, uint64_t first, size_t frames) const;

private:
    float m_gain;
    unsigned m_channels;
    unsigned m_width;
    LevelingBlocks m_blocks;
    uint64_t m_frames;
    std::vector<float> m_gains; // at each block boundary; empty when no peak is held
};

/// Levels the speech of wavPath (PCM WAV, 8 or 16-bit) in one read: the gain that brings it to
/// targetLufs and the limiter's gains that keep its true peak under kTruePeakCeiling, for the
/// encoder to apply. Silence stays silence (gain 1). Fails naming the file and the reason, or as
/// cancelled. Any thread, concurrently.
Result<Leveling> EvenLoudness(const std::filesystem::path& wavPath, double targetLufs,
                              const CancelToken* cancel = nullptr);

/// A gain that follows the peaks ahead of it: no step (a frame, or a short block of frames) leaves
/// above the ceiling, the gain falls smoothly over the look-ahead before a peak and rises slowly
/// after it, so speech does not pump; back within a hair of 1, it is 1 and costs nothing until
/// the next peak. One object per stream; any thread.
class PeakLimiter {
public:
    PeakLimiter(float ceiling, size_t lookAhead, size_t releaseSteps);
    /// Takes the next step's peak (its loudest sample, as a magnitude) and gives the gain of the
    /// step Delay() steps before it (1 while there is none yet). Peaks of 0 flush the rest.
    float Next(float peak);
    size_t Delay() const { return m_lookAhead; }

private:
    float m_ceiling;
    size_t m_lookAhead;
    float m_release;
    size_t m_count = 0;
    std::vector<float> m_needs;                    // the needs of the last lookAhead + 1 steps
    std::vector<float> m_minima;                   // the last lookAhead + 1 window minima
    double m_minimaSum = 0.0;
    size_t m_held = 0; // window minima under 1 among m_minima
    float m_gain = 1.0f;
    bool m_relaxed = true;
};
