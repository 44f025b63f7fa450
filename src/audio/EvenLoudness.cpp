#include "EvenLoudness.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <ebur128.h>

#include "CancelToken.h"
#include "EncodeMp3.h"
#include "WavInput.h"

namespace fs = std::filesystem;

namespace {

// The look-ahead covers a plosive's onset; the release is slow enough that the gain does not
// follow syllables (which is what a listener hears as pumping).
constexpr double kLookAheadSeconds = 0.005;
constexpr double kReleaseSeconds = 0.08;
// The limiter watches samples, not the waveform between them, and the encoders overshoot a
// little: it holds the samples this far under the true-peak ceiling. Speech sampled at 8 kHz
// reaches up to its Nyquist frequency, where the waveform between samples and the encoders'
// overshoot rise most.
constexpr double kSampleMarginDb = 1.0;
constexpr double kNarrowbandMarginDb = 3.0;
constexpr uint32_t kNarrowbandRate = 16000;
constexpr size_t kBlockFrames = 16384;
// Near enough to the target (LU), and how often the limiter may take loudness away before
// what is left stands.
constexpr double kLoudnessTolerance = 0.3;
constexpr int kMostPasses = 4;
// More than this would only grind speech against the ceiling.
constexpr double kMostGainDb = 12.0;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct MeterFree {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using MeterPtr = std::unique_ptr<ebur128_state, MeterFree>;

double DbToGain(double db) { return std::pow(10.0, db / 20.0); }

/// A WAV file opened for reading its 16-bit samples block by block.
struct WavReader {
    FilePtr file;
    WavFormat format;
};

Result<WavReader> OpenWav(const fs::path& path)
{
    WavReader reader{FilePtr(std::fopen(path.c_str(), "rb")), {}};
    if (!reader.file) return SystemFailure("cannot read '" + path.string() + "'", errno);
    unsigned char header[kWavHeaderBytes] = {};
    const bool whole = std::fread(header, 1, kWavHeaderBytes, reader.file.get()) == kWavHeaderBytes;
    reader.format = ReadWavFormat(header);
    const unsigned bits = reader.format.bitsPerSample;
    if (!whole || (bits != 8 && bits != 16) || reader.format.channels < 1 || reader.format.channels > 2 ||
        reader.format.sampleRate < 1000 || reader.format.sampleRate > 384000) {
        return Failure("'" + path.string() + "' holds no speech to level");
    }
    return reader;
}

/// Reads the next block of whole frames as 16-bit samples; 0 at the end.
size_t ReadFrames(WavReader& reader, std::vector<int16_t>& samples)
{
    const unsigned channels = reader.format.channels;
    samples.resize(kBlockFrames * channels);
    if (reader.format.bitsPerSample == 16) {
        return std::fread(samples.data(), sizeof(int16_t), samples.size(), reader.file.get()) / channels;
    }
    std::vector<uint8_t> bytes(samples.size());
    const size_t read = std::fread(bytes.data(), 1, bytes.size(), reader.file.get());
    ConvertPcm8ToPcm16(bytes.data(), read, samples.data());
    return read / channels;
}

Result<MeterPtr> Meter(const WavFormat& format, int mode)
{
    MeterPtr meter(ebur128_init(format.channels, format.sampleRate, mode));
    if (!meter) return Failure("cannot measure the loudness", "out of memory");
    return meter;
}

Result<Loudness> Measure(const fs::path& path, int mode, const CancelToken* cancel)
{
    Result<WavReader> reader = OpenWav(path);
    if (!reader) return reader.Why();
    Result<MeterPtr> meter = Meter(reader->format, mode);
    if (!meter) return meter.Why();
    std::vector<int16_t> samples;
    while (const size_t frames = ReadFrames(*reader, samples)) {
        if (cancel && cancel->IsCancelled()) return Failure::Cancelled();
        ebur128_add_frames_short(meter->get(), samples.data(), frames);
    }
    if (std::ferror(reader->file.get())) return SystemFailure("cannot read '" + path.string() + "'", EIO);
    Loudness loudness;
    ebur128_loudness_global(meter->get(), &loudness.integrated);
    loudness.truePeak = -HUGE_VAL;
    if (mode & EBUR128_MODE_TRUE_PEAK) {
        for (unsigned channel = 0; channel < reader->format.channels; ++channel) {
            double peak = 0.0;
            ebur128_true_peak(meter->get(), channel, &peak);
            if (peak > 0.0) loudness.truePeak = std::max(loudness.truePeak, 20.0 * std::log10(peak));
        }
    }
    return loudness;
}

int16_t ToSample(float value)
{
    return static_cast<int16_t>(std::lround(std::clamp(value, -32768.0f, 32767.0f)));
}

} // namespace

PeakLimiter::PeakLimiter(float ceiling, size_t lookAhead, size_t releaseFrames)
    : m_ceiling(ceiling), m_lookAhead(std::max<size_t>(lookAhead, 1)),
      m_release(1.0f - std::exp(-1.0f / static_cast<float>(std::max<size_t>(releaseFrames, 1)))),
      m_minima(m_lookAhead + 1, 1.0f), m_minimaSum(static_cast<double>(m_lookAhead + 1))
{
}

float PeakLimiter::Next(float peak)
{
    // The gain this frame may have at most, and the least of it over the window ending here: the
    // gain of the frame lookAhead back must already be that low to reach this frame's in time.
    const float need = peak > m_ceiling ? m_ceiling / peak : 1.0f;
    while (!m_rising.empty() && m_rising.back().second >= need) m_rising.pop_back();
    m_rising.emplace_back(m_count, need);
    if (m_rising.front().first + m_lookAhead < m_count) m_rising.pop_front();
    const float windowMinimum = m_rising.front().second;

    // The mean of the last lookAhead + 1 window minima: each window holds the frame lookAhead
    // back, so the mean stays under its need, and the gain glides instead of stepping.
    float& oldest = m_minima[m_count % m_minima.size()];
    m_minimaSum += windowMinimum - oldest;
    oldest = windowMinimum;
    ++m_count;
    const float glide = static_cast<float>(m_minimaSum / static_cast<double>(m_minima.size()));

    // Up slowly, down at once: rising slower only lowers the gain, which the peaks allow.
    m_gain = std::min(glide, m_gain + (1.0f - m_gain) * m_release);
    return m_gain;
}

Result<Loudness> MeasureLoudness(const fs::path& wavPath)
{
    return Measure(wavPath, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK, nullptr);
}

namespace {

/// Writes wavPath's speech times gain, through the limiter, to leveledPath; gives the loudness of
/// what it wrote.
Result<double> LimitInto(const fs::path& wavPath, const fs::path& leveledPath, float gain, const CancelToken* cancel)
{
    Result<WavReader> reader = OpenWav(wavPath);
    if (!reader) return reader.Why();
    WavFormat format = reader->format;
    format.bitsPerSample = 16;
    const unsigned channels = format.channels;
    Result<MeterPtr> meter = Meter(format, EBUR128_MODE_I);
    if (!meter) return meter.Why();
    FilePtr out(std::fopen(leveledPath.c_str(), "wb"));
    const std::string cannotWrite = "cannot write '" + leveledPath.string() + "'";
    if (!out) return SystemFailure(cannotWrite, errno);
    unsigned char header[kWavHeaderBytes];
    MakeWavHeader(header, format, 0);
    if (std::fwrite(header, 1, kWavHeaderBytes, out.get()) != kWavHeaderBytes) return SystemFailure(cannotWrite, errno);

    const double margin = format.sampleRate < kNarrowbandRate ? kNarrowbandMarginDb : kSampleMarginDb;
    const auto ceiling = static_cast<float>(32768.0 * DbToGain(kTruePeakCeiling - margin));
    PeakLimiter limiter(ceiling, static_cast<size_t>(kLookAheadSeconds * format.sampleRate),
                        static_cast<size_t>(kReleaseSeconds * format.sampleRate));
    // The samples the limiter still holds, after the gain: they leave Delay() frames later.
    std::deque<float> held;
    std::vector<int16_t> in, leveled;
    uint64_t framesIn = 0, framesOut = 0;
    const auto take = [&](const float* frame) {
        float peak = 0.0f;
        for (unsigned c = 0; c < channels; ++c) {
            held.push_back(frame[c]);
            peak = std::max(peak, std::fabs(frame[c]));
        }
        const float frameGain = limiter.Next(peak);
        if (held.size() < (limiter.Delay() + 1) * channels) return;
        for (unsigned c = 0; c < channels; ++c) {
            leveled.push_back(ToSample(held.front() * frameGain));
            held.pop_front();
        }
    };
    const auto flush = [&]() -> Result<> {
        const size_t frames = leveled.size() / channels;
        ebur128_add_frames_short(meter->get(), leveled.data(), frames);
        if (std::fwrite(leveled.data(), sizeof(int16_t), leveled.size(), out.get()) != leveled.size())
            return SystemFailure(cannotWrite, errno);
        framesOut += frames;
        leveled.clear();
        return {};
    };
    std::vector<float> frame(channels, 0.0f);
    while (const size_t frames = ReadFrames(*reader, in)) {
        if (cancel && cancel->IsCancelled()) return Failure::Cancelled();
        for (size_t i = 0; i < frames; ++i) {
            for (unsigned c = 0; c < channels; ++c) frame[c] = in[i * channels + c] * gain;
            take(frame.data());
        }
        framesIn += frames;
        if (const Result<> flushed = flush(); !flushed) return flushed.Why();
    }
    if (std::ferror(reader->file.get())) return SystemFailure("cannot read '" + wavPath.string() + "'", EIO);
    // Silence pushes the last real frames out.
    std::fill(frame.begin(), frame.end(), 0.0f);
    while (framesOut + leveled.size() / channels < framesIn) take(frame.data());
    if (const Result<> flushed = flush(); !flushed) return flushed.Why();
    MakeWavHeader(header, format, framesOut * channels * sizeof(int16_t));
    if (std::fseek(out.get(), 0, SEEK_SET) != 0 || std::fwrite(header, 1, kWavHeaderBytes, out.get()) != kWavHeaderBytes ||
        std::fflush(out.get()) != 0) {
        return SystemFailure(cannotWrite, errno);
    }
    if (std::fclose(out.release()) != 0) return SystemFailure(cannotWrite, errno);
    double loudness = -HUGE_VAL;
    ebur128_loudness_global(meter->get(), &loudness);
    return loudness;
}

} // namespace

Result<> EvenLoudness(const fs::path& wavPath, const fs::path& leveledPath, double targetLufs,
                      const CancelToken* cancel)
{
    const Result<Loudness> measured = Measure(wavPath, EBUR128_MODE_I, cancel);
    if (!measured) return measured.Why();
    // Silence (or too little speech to gate) has no loudness to correct.
    if (!std::isfinite(measured->integrated)) {
        const Result<double> copied = LimitInto(wavPath, leveledPath, 1.0f, cancel);
        if (!copied) return copied.Why();
        return {};
    }
    // The limiter takes a little of the loudness the gain gave; what it took is given again, and
    // the limiter holds the peaks once more, until the speech lands on the target.
    double gainDb = targetLufs - measured->integrated;
    // How much loudness a dB more gain still brings once the limiter works: 1 until two passes tell.
    double previousGain = 0.0, previousLoudness = 0.0, slope = 1.0;
    for (int pass = 0;; ++pass) {
        const Result<double> leveled = LimitInto(wavPath, leveledPath, static_cast<float>(DbToGain(gainDb)), cancel);
        if (!leveled) return leveled.Why();
        const double missing = targetLufs - *leveled;
        if (!std::isfinite(*leveled) || std::fabs(missing) <= kLoudnessTolerance || pass == kMostPasses - 1) break;
        if (pass > 0) slope = std::clamp((*leveled - previousLoudness) / (gainDb - previousGain), 0.1, 1.0);
        previousGain = gainDb;
        previousLoudness = *leveled;
        gainDb += std::clamp(missing / slope, -kMostGainDb, kMostGainDb);
    }
    return {};
}
