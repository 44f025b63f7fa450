#include "EvenLoudness.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>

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
// The limiter's gain is worked out once a block of about this long and glides between blocks.
constexpr double kBlockSeconds = 0.002;
// The limiter watches samples, not the waveform between them, and the encoders overshoot a
// little: it holds the samples this far under the true-peak ceiling. Speech sampled at 8 kHz
// reaches up to its Nyquist frequency, where the waveform between samples and the encoders'
// overshoot rise most.
constexpr double kSampleMarginDb = 1.0;
constexpr double kNarrowbandMarginDb = 3.0;
constexpr uint32_t kNarrowbandRate = 16000;
constexpr size_t kReadFrames = 1 << 17;
// Near enough to the target (LU), and how often the gain is tried against the limiter.
constexpr double kLoudnessTolerance = 0.3;
constexpr int kMostTries = 8;
constexpr double kFirstSlope = 0.5;
// A gain this near 1 is 1: a step of a thousandth of a decibel.
constexpr float kRelaxedGain = 1e-4f;
// More than this in one step would only grind speech against the ceiling.
constexpr double kMostGainDb = 12.0;
// The gates of EBU R128's integrated loudness: 400 ms blocks every 100 ms, those under -70 LUFS
// left out, then those 10 LU under the mean of the rest.
constexpr double kAbsoluteGateLufs = -70.0;
constexpr double kRelativeGateLu = -10.0;
constexpr double kLoudnessOffset = -0.691;
constexpr uint64_t kTenthsPerBlock = 4;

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

/// Reads the next frames as 16-bit samples; 0 at the end.
size_t ReadFrames(WavReader& reader, std::vector<int16_t>& samples)
{
    const unsigned channels = reader.format.channels;
    samples.resize(kReadFrames * channels);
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

/// Samples filtered side by side, one from each quarter of the speech, in the lanes of one vector
/// register (a compiler extension GCC and Clang both know).
constexpr unsigned kLanes = 4;
using Lanes = float __attribute__((vector_size(kLanes * sizeof(float))));

/// One second-order section in direct form I over the lanes: only two of its operations wait
/// for the last output.
struct Biquad {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    Lanes x1 = {}, x2 = {}, y1 = {}, y2 = {};
    Lanes Next(Lanes x)
    {
        const Lanes y = (b0 * x + b1 * x1 + b2 * x2 - a2 * y2) - a1 * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

/// The K-weighting EBU R128 hears speech through: a high shelf near 1.7 kHz, then a high pass
/// near 38 Hz, laid out for any sample rate from their analogue prototypes.
struct KWeighting {
    Biquad shelf, highPass;

    explicit KWeighting(double rate)
    {
        double k = std::tan(M_PI * 1681.974450955533 / rate);
        double q = 0.7071752369554196;
        const double vh = std::pow(10.0, 3.999843853973347 / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        double a0 = 1.0 + k / q + k * k;
        shelf.b0 = static_cast<float>((vh + vb * k / q + k * k) / a0);
        shelf.b1 = static_cast<float>(2.0 * (k * k - vh) / a0);
        shelf.b2 = static_cast<float>((vh - vb * k / q + k * k) / a0);
        shelf.a1 = static_cast<float>(2.0 * (k * k - 1.0) / a0);
        shelf.a2 = static_cast<float>((1.0 - k / q + k * k) / a0);
        k = std::tan(M_PI * 38.13547087602444 / rate);
        q = 0.5003270373238773;
        a0 = 1.0 + k / q + k * k;
        highPass.b0 = static_cast<float>(1.0);
        highPass.b1 = static_cast<float>(-2.0);
        highPass.b2 = static_cast<float>(1.0);
        highPass.a1 = static_cast<float>(2.0 * (k * k - 1.0) / a0);
        highPass.a2 = static_cast<float>((1.0 - k / q + k * k) / a0);
    }
    Lanes Next(Lanes x) { return highPass.Next(shelf.Next(x)); }
};

/// What one read of the speech tells the leveling: each block's loudest sample and its
/// K-weighted energy (the channels' squares summed, full scale 1).
struct Survey {
    WavFormat format;
    LevelingBlocks blocks;
    uint64_t frames = 0;
    std::vector<float> peaks;
    std::vector<float> energies;
};

/// Reads the next frames of a lane, no further than its end, zeros after it; 0 at its end.
size_t ReadLane(WavReader& reader, std::vector<int16_t>& samples, uint64_t left)
{
    samples.resize(kReadFrames * reader.format.channels);
    const size_t frames = left == 0 ? 0 : ReadFrames(reader, samples);
    const size_t kept = static_cast<size_t>(std::min<uint64_t>(frames, left));
    std::fill(samples.begin() + static_cast<long>(kept * reader.format.channels), samples.end(), int16_t{0});
    return kept;
}

/// The loudest sample among frames [from, to) of interleaved channels, eight samples at a time in
/// a vector register: each taken as its magnitude less one when negative, so that -32768 fits,
/// and the one given back, so that the peak is never under the real one.
float Peak(const std::vector<int16_t>& samples, unsigned channels, size_t from, size_t to)
{
    using Eight = int16_t __attribute__((vector_size(8 * sizeof(int16_t))));
    constexpr size_t kEight = 8;
    size_t at = from * channels;
    const size_t stop = to * channels;
    int peak = -1;
    if (at + kEight <= stop) {
        Eight most = {};
        for (; at + kEight <= stop; at += kEight) {
            Eight eight;
            std::memcpy(&eight, samples.data() + at, sizeof eight);
            eight ^= eight >> 15;
            const Eight greater = eight > most;
            most = (eight & greater) | (most & ~greater);
        }
        for (size_t lane = 0; lane < kEight; ++lane) peak = std::max(peak, int{most[lane]});
    }
    for (; at < stop; ++at) peak = std::max(peak, samples[at] ^ (samples[at] >> 15));
    return static_cast<float>(peak + 1);
}

/// Filters frames [from, to) of one channel of the four lanes, adding their K-weighted squares to
/// energy. Mono speech goes eight frames at a time: each lane's eight widened together, then
/// turned so that each vector holds one frame of every lane.
void Weigh(KWeighting& filter, const std::vector<int16_t> (&samples)[kLanes], unsigned channels, unsigned channel,
           size_t from, size_t to, Lanes& energy)
{
    using Eight = int16_t __attribute__((vector_size(8 * sizeof(int16_t))));
    using EightFloats = float __attribute__((vector_size(8 * sizeof(float))));
    size_t j = from;
    if (channels == 1) {
        for (; j + 8 <= to; j += 8) {
            Lanes halves[2][kLanes];
            for (unsigned lane = 0; lane < kLanes; ++lane) {
                Eight eight;
                std::memcpy(&eight, samples[lane].data() + j, sizeof eight);
                const EightFloats widened = __builtin_convertvector(eight, EightFloats);
                halves[0][lane] = __builtin_shufflevector(widened, widened, 0, 1, 2, 3);
                halves[1][lane] = __builtin_shufflevector(widened, widened, 4, 5, 6, 7);
            }
            for (const Lanes(&rows)[kLanes] : halves) {
                const Lanes ab01 = __builtin_shufflevector(rows[0], rows[1], 0, 4, 1, 5);
                const Lanes ab23 = __builtin_shufflevector(rows[0], rows[1], 2, 6, 3, 7);
                const Lanes cd01 = __builtin_shufflevector(rows[2], rows[3], 0, 4, 1, 5);
                const Lanes cd23 = __builtin_shufflevector(rows[2], rows[3], 2, 6, 3, 7);
                for (const Lanes frame : {__builtin_shufflevector(ab01, cd01, 0, 1, 4, 5),
                                          __builtin_shufflevector(ab01, cd01, 2, 3, 6, 7),
                                          __builtin_shufflevector(ab23, cd23, 0, 1, 4, 5),
                                          __builtin_shufflevector(ab23, cd23, 2, 3, 6, 7)}) {
                    const Lanes y = filter.Next(frame);
                    energy += y * y;
                }
            }
        }
    }
    for (; j < to; ++j) {
        const size_t at = j * channels + channel;
        const Lanes y = filter.Next(Lanes{static_cast<float>(samples[0][at]), static_cast<float>(samples[1][at]),
                                          static_cast<float>(samples[2][at]), static_cast<float>(samples[3][at])});
        energy += y * y;
    }
}

/// Where each lane reads and which blocks it measures. Each measures a quarter of the tenths, the
/// last one the rest; each but the first reads from a tenth before its quarter, over which its
/// filter settles (the lane before measures that tenth). All start on a tenth, so their blocks
/// are as long as each other's.
struct LaneLayout {
    uint64_t starts[kLanes];     ///< the first frame each reads
    uint64_t ends[kLanes];       ///< past the last
    size_t firstBlocks[kLanes];  ///< the block at its start
    size_t ownFrom[kLanes];      ///< the first block it measures
    size_t ownTo[kLanes];        ///< past the last
};

LaneLayout LayLanes(const Survey& survey, size_t count)
{
    const LevelingBlocks& blocks = survey.blocks;
    const uint64_t tenths = survey.frames / blocks.perTenth;
    LaneLayout lanes{};
    for (unsigned lane = 0; lane < kLanes; ++lane) {
        const uint64_t own = tenths * lane / kLanes * blocks.perTenth;
        lanes.starts[lane] = own >= blocks.perTenth ? own - blocks.perTenth : 0;
        lanes.ends[lane] = lane + 1 < kLanes ? tenths * (lane + 1) / kLanes * blocks.perTenth : survey.frames;
        lanes.firstBlocks[lane] = static_cast<size_t>(lanes.starts[lane] / blocks.perTenth * blocks.inTenth);
        lanes.ownFrom[lane] = static_cast<size_t>(own / blocks.perTenth * blocks.inTenth);
        lanes.ownTo[lane] =
            lane + 1 < kLanes ? static_cast<size_t>(lanes.ends[lane] / blocks.perTenth * blocks.inTenth) : count;
    }
    return lanes;
}

Result<Survey> SurveySpeech(const fs::path& path, const CancelToken* cancel)
{
    std::vector<WavReader> readers;
    for (unsigned lane = 0; lane < kLanes; ++lane) {
        Result<WavReader> reader = OpenWav(path);
        if (!reader) return reader.Why();
        readers.push_back(std::move(*reader));
    }
    const WavFormat format = readers[0].format;
    const unsigned channels = format.channels;
    const uint64_t frameBytes = channels * format.bitsPerSample / 8;
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    if (error) return SystemFailure("cannot read '" + path.string() + "'", error.value());
    Survey survey{format, LevelingBlocks(format.sampleRate), (size - kWavHeaderBytes) / frameBytes, {}, {}};
    const LevelingBlocks& blocks = survey.blocks;
    const size_t count = survey.frames == 0 ? 0 : static_cast<size_t>(blocks.Of(survey.frames - 1) + 1);
    survey.peaks.assign(count, 0.0f);
    survey.energies.assign(count, 0.0f);

    const LaneLayout lanes = LayLanes(survey, count);
    for (unsigned lane = 0; lane < kLanes; ++lane) {
        const auto offset = static_cast<long>(kWavHeaderBytes + lanes.starts[lane] * frameBytes);
        if (std::fseek(readers[lane].file.get(), offset, SEEK_SET) != 0)
            return SystemFailure("cannot read '" + path.string() + "'", errno);
    }

    std::vector<KWeighting> weighting(channels, KWeighting(format.sampleRate));
    std::vector<int16_t> samples[kLanes];
    size_t read[kLanes];
    constexpr double kFullScale = 1.0 / (32768.0 * 32768.0);
    uint64_t done = 0; // frames of each lane
    size_t block = 0;  // of each lane, counted from its start
    Lanes energy = {};
    float peaks[kLanes] = {};
    const uint64_t longest = lanes.ends[kLanes - 1] - lanes.starts[kLanes - 1];
    while (done < longest) {
        if (cancel && cancel->IsCancelled()) return Failure::Cancelled();
        for (unsigned lane = 0; lane < kLanes; ++lane)
            read[lane] = ReadLane(readers[lane], samples[lane], lanes.ends[lane] - std::min(lanes.ends[lane], lanes.starts[lane] + done));
        const size_t frames = read[kLanes - 1];
        if (frames == 0) break;
        size_t i = 0;
        while (i < frames) {
            const uint64_t blockEnd = blocks.Start(block + 1);
            const size_t end = static_cast<size_t>(std::min<uint64_t>(frames, i + (blockEnd - done)));
            for (unsigned c = 0; c < channels; ++c) Weigh(weighting[c], samples, channels, c, i, end, energy);
            for (unsigned lane = 0; lane < kLanes; ++lane)
                peaks[lane] = std::max(peaks[lane], Peak(samples[lane], channels, i, std::min(end, read[lane])));
            done += end - i;
            i = end;
            if (done == blockEnd || done == longest) {
                for (unsigned lane = 0; lane < kLanes; ++lane) {
                    const size_t at = lanes.firstBlocks[lane] + block;
                    if (at < lanes.ownFrom[lane] || at >= lanes.ownTo[lane]) continue;
                    survey.peaks[at] = peaks[lane];
                    survey.energies[at] = static_cast<float>(static_cast<double>(energy[lane]) * kFullScale);
                }
                energy = Lanes{};
                std::fill(std::begin(peaks), std::end(peaks), 0.0f);
                ++block;
            }
        }
    }
    for (const WavReader& reader : readers)
        if (std::ferror(reader.file.get())) return SystemFailure("cannot read '" + path.string() + "'", EIO);
    if (done != longest) return Failure("'" + path.string() + "' was cut short while it was measured");
    return survey;
}

/// EBU R128's integrated loudness of tenths of a second given as their energies; -HUGE_VAL when
/// no block passes the gates.
double GatedLoudness(const std::vector<double>& tenths, uint64_t framesInTenth)
{
    if (tenths.size() < kTenthsPerBlock) return -HUGE_VAL;
    std::vector<double> blocks;
    const double absoluteGate = std::pow(10.0, (kAbsoluteGateLufs - kLoudnessOffset) / 10.0);
    const double frames = static_cast<double>(framesInTenth * kTenthsPerBlock);
    for (size_t i = 0; i + kTenthsPerBlock <= tenths.size(); ++i) {
        const double mean = (tenths[i] + tenths[i + 1] + tenths[i + 2] + tenths[i + 3]) / frames;
        if (mean >= absoluteGate) blocks.push_back(mean);
    }
    if (blocks.empty()) return -HUGE_VAL;
    const double relativeGate =
        std::accumulate(blocks.begin(), blocks.end(), 0.0) / static_cast<double>(blocks.size()) *
        std::pow(10.0, kRelativeGateLu / 10.0);
    double sum = 0.0;
    size_t count = 0;
    for (double mean : blocks) {
        if (mean < relativeGate) continue;
        sum += mean;
        ++count;
    }
    return count == 0 ? -HUGE_VAL : kLoudnessOffset + 10.0 * std::log10(sum / static_cast<double>(count));
}

/// The limiter's gain at each block boundary (one more than there are blocks) for the speech
/// times gain, into gains (whose room is used again from one try to the next).
void LimiterGains(const Survey& survey, float ceiling, double gain, std::vector<float>& gains)
{
    const double blockFrames = survey.blocks.Frames();
    const double rate = survey.format.sampleRate;
    PeakLimiter limiter(ceiling, static_cast<size_t>(std::ceil(kLookAheadSeconds * rate / blockFrames)),
                        static_cast<size_t>(std::lround(kReleaseSeconds * rate / blockFrames)));
    const size_t count = survey.peaks.size();
    gains.clear();
    gains.reserve(count + 1);
    // A boundary's gain holds over the blocks on both its sides, so it answers to both their peaks.
    const auto g = static_cast<float>(gain);
    for (size_t boundary = 0; boundary <= count + limiter.Delay(); ++boundary) {
        const float before = boundary > 0 && boundary <= count ? survey.peaks[boundary - 1] : 0.0f;
        const float after = boundary < count ? survey.peaks[boundary] : 0.0f;
        const float gainHere = limiter.Next(std::max(before, after) * g);
        if (boundary >= limiter.Delay()) gains.push_back(gainHere);
    }
}

/// The integrated loudness of the speech times gain and, where given, the limiter's gains: each
/// block's energy scaled by the mean square of a gain gliding from one boundary's to the next's.
double LoudnessOf(const Survey& survey, double gain, const std::vector<float>* gains)
{
    std::vector<double> tenths(survey.frames / survey.blocks.perTenth, 0.0);
    const double squared = gain * gain;
    const size_t blocks = std::min<size_t>(survey.energies.size(), tenths.size() * survey.blocks.inTenth);
    for (size_t block = 0; block < blocks; ++block) {
        double scale = squared;
        if (gains) {
            const double from = (*gains)[block], to = (*gains)[block + 1];
            scale *= (from * from + from * to + to * to) / 3.0;
        }
        tenths[block / survey.blocks.inTenth] += survey.energies[block] * scale;
    }
    return GatedLoudness(tenths, survey.blocks.perTenth);
}

/// The nearest whole number of a value no gain has lifted.
int Rounded(float value) { return static_cast<int>(value + std::copysign(0.5f, value)); }

/// Scales count interleaved 16-bit samples by a gain that starts at gain and grows by step a
/// frame: four samples at a time in a vector register, the rest one by one.
void HoldWide(int16_t* samples, size_t count, unsigned channels, float gain, float step)
{
    using Four = float __attribute__((vector_size(4 * sizeof(float))));
    using FourWide = int32_t __attribute__((vector_size(4 * sizeof(int32_t))));
    using FourSamples = int16_t __attribute__((vector_size(4 * sizeof(int16_t))));
    // The frame of each of four samples, counted from the first of them.
    const Four frameOf = channels == 1 ? Four{0, 1, 2, 3} : Four{0, 0, 1, 1};
    const float framesPerFour = 4.0f / static_cast<float>(channels);
    size_t i = 0;
    float frame = 0.0f;
    for (; i + 4 <= count; i += 4, frame += framesPerFour) {
        FourSamples four;
        std::memcpy(&four, samples + i, sizeof four);
        const Four scaled = __builtin_convertvector(four, Four) * (gain + step * (frame + frameOf));
        // Half away from zero (0.5 with each sample's sign bit), then towards zero: the nearest,
        // as Rounded gives it.
        FourWide bits;
        std::memcpy(&bits, &scaled, sizeof bits);
        bits = (bits & INT32_MIN) | 0x3F000000;
        Four half;
        std::memcpy(&half, &bits, sizeof half);
        four = __builtin_convertvector(__builtin_convertvector(scaled + half, FourWide), FourSamples);
        std::memcpy(samples + i, &four, sizeof four);
    }
    for (; i < count; ++i) {
        const float sampleGain = gain + step * static_cast<float>(i / channels);
        samples[i] = static_cast<int16_t>(Rounded(samples[i] * sampleGain));
    }
}

/// HoldWide for unsigned 8-bit samples, one by one.
void HoldNarrow(unsigned char* samples, size_t count, unsigned channels, float gain, float step)
{
    for (size_t i = 0; i < count; ++i) {
        const auto sample = static_cast<int8_t>(samples[i] ^ 0x80);
        const float sampleGain = gain + step * static_cast<float>(i / channels);
        samples[i] = static_cast<unsigned char>(static_cast<int8_t>(Rounded(sample * sampleGain)) ^ 0x80);
    }
}

} // namespace

PeakLimiter::PeakLimiter(float ceiling, size_t lookAhead, size_t releaseSteps)
    : m_ceiling(ceiling), m_lookAhead(std::max<size_t>(lookAhead, 1)),
      m_release(1.0f - std::exp(-1.0f / static_cast<float>(std::max<size_t>(releaseSteps, 1)))),
      m_needs(m_lookAhead + 1, 1.0f), m_minima(m_lookAhead + 1, 1.0f),
      m_minimaSum(static_cast<double>(m_lookAhead + 1))
{
}

float PeakLimiter::Next(float peak)
{
    // Nothing to hold now and nothing held from before: the gain stays 1 at no cost.
    if (m_relaxed && peak <= m_ceiling) {
        ++m_count;
        return 1.0f;
    }
    // The gain this step may have at most, and the least of it over the window ending here: the
    // gain of the step lookAhead back must already be that low to reach this step's in time.
    const float need = peak > m_ceiling ? m_ceiling / peak : 1.0f;
    m_needs[m_count % m_needs.size()] = need;
    const float windowMinimum = *std::min_element(m_needs.begin(), m_needs.end());

    // The mean of the last lookAhead + 1 window minima: each window holds the step lookAhead
    // back, so the mean stays under its need, and the gain glides instead of stepping.
    float& oldest = m_minima[m_count % m_minima.size()];
    m_minimaSum += windowMinimum - oldest;
    if (oldest < 1.0f) --m_held;
    if (windowMinimum < 1.0f) ++m_held;
    oldest = windowMinimum;
    ++m_count;
    const float glide = static_cast<float>(m_minimaSum / static_cast<double>(m_minima.size()));

    // Up slowly, down at once: rising slower only lowers the gain, which the peaks allow.
    m_gain = std::min(glide, m_gain + (1.0f - m_gain) * m_release);
    // Within a hair of 1 with nothing held: 1 again (the release would only creep towards it).
    m_relaxed = m_held == 0 && m_gain >= 1.0f - kRelaxedGain;
    if (m_relaxed) {
        m_gain = 1.0f;
        m_minimaSum = static_cast<double>(m_minima.size());
    }
    return m_gain;
}

Result<Loudness> MeasureLoudness(const fs::path& wavPath)
{
    return Measure(wavPath, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK, nullptr);
}

LevelingBlocks::LevelingBlocks(uint32_t rate)
    : perTenth((std::max<uint32_t>(rate, 10) + 5) / 10),
      inTenth(std::min<uint64_t>(static_cast<uint64_t>(std::lround(0.1 / kBlockSeconds)), perTenth))
{
    static_assert(0.1 / kBlockSeconds < kMostInTenth + 0.5, "a tenth holds too many blocks");
    for (uint64_t block = 0; block <= inTenth; ++block)
        offsets[block] = static_cast<uint32_t>(block * perTenth / inTenth);
}

uint64_t LevelingBlocks::Of(uint64_t frame) const
{
    // The last block of the tenth whose start is not past the frame.
    const uint64_t within = frame % perTenth;
    return frame / perTenth * inTenth + ((within + 1) * inTenth + perTenth - 1) / perTenth - 1;
}

Leveling::Leveling(float gain, const WavFormat& format, LevelingBlocks blocks, uint64_t frames, std::vector<float> gains)
    : m_gain(gain), m_channels(format.channels), m_width(format.bitsPerSample / 8), m_blocks(blocks), m_frames(frames),
      m_gains(std::move(gains))
{
}

void Leveling::HoldPeaks(unsigned char* pcm, uint64_t first, size_t frames) const
{
    const uint64_t last = std::min<uint64_t>(first + frames, m_frames);
    if (m_gains.empty() || first >= last) return;
    // Block by block from the one the first frame is in, without a division for each.
    uint64_t block = m_blocks.Of(first);
    uint64_t tenth = block / m_blocks.inTenth * m_blocks.perTenth;
    size_t within = static_cast<size_t>(block % m_blocks.inTenth);
    for (; block + 1 < m_gains.size(); ++block) {
        const uint64_t start = tenth + m_blocks.offsets[within], end = tenth + m_blocks.offsets[within + 1];
        if (start >= last) break;
        if (++within == m_blocks.inTenth) {
            within = 0;
            tenth += m_blocks.perTenth;
        }
        const float from = m_gains[block], to = m_gains[block + 1];
        if (from >= 1.0f && to >= 1.0f) continue;
        const float step = (to - from) / static_cast<float>(end - start);
        const uint64_t begin = std::max(start, first), stop = std::min(end, last);
        const size_t at = static_cast<size_t>(begin - first) * m_channels;
        const size_t count = static_cast<size_t>(stop - begin) * m_channels;
        const float gain = from + step * static_cast<float>(begin - start);
        if (m_width == 2) {
            HoldWide(reinterpret_cast<int16_t*>(pcm) + at, count, m_channels, gain, step);
        } else {
            HoldNarrow(pcm + at, count, m_channels, gain, step);
        }
    }
}

Result<Leveling> EvenLoudness(const fs::path& wavPath, double targetLufs, const CancelToken* cancel)
{
    const Result<Survey> survey = SurveySpeech(wavPath, cancel);
    if (!survey) return survey.Why();
    const double margin = survey->format.sampleRate < kNarrowbandRate ? kNarrowbandMarginDb : kSampleMarginDb;
    const auto ceiling = static_cast<float>(32768.0 * DbToGain(kTruePeakCeiling - margin));
    const double measured = LoudnessOf(*survey, 1.0, nullptr);
    // Silence (or too little speech to gate) has no loudness to correct: only its peaks are held.
    double gainDb = std::isfinite(measured) ? targetLufs - measured : 0.0;
    std::vector<float> gains;
    LimiterGains(*survey, ceiling, DbToGain(gainDb), gains);
    // The limiter takes a little of the loudness the gain gave; what it took is given again, and
    // the limiter holds the peaks once more, until the speech lands on the target. Each try costs
    // a walk over the blocks, not over the samples.
    // Speech gives back about half of any further gain to the limiter: a guess until two tries tell.
    double previousGain = 0.0, previousLoudness = 0.0, slope = kFirstSlope;
    for (int tried = 1; std::isfinite(measured) && tried < kMostTries; ++tried) {
        const double leveled = LoudnessOf(*survey, DbToGain(gainDb), &gains);
        const double missing = targetLufs - leveled;
        if (!std::isfinite(leveled) || std::fabs(missing) <= kLoudnessTolerance) break;
        if (tried > 1) slope = std::clamp((leveled - previousLoudness) / (gainDb - previousGain), 0.1, 1.0);
        previousGain = gainDb;
        previousLoudness = leveled;
        gainDb += std::clamp(missing / slope, -kMostGainDb, kMostGainDb);
        LimiterGains(*survey, ceiling, DbToGain(gainDb), gains);
    }
    // Nothing held: the encoder's gain is all there is to it.
    if (std::all_of(gains.begin(), gains.end(), [](float gain) { return gain >= 1.0f; })) gains.clear();
    return Leveling(static_cast<float>(DbToGain(gainDb)), survey->format, survey->blocks, survey->frames,
                    std::move(gains));
}
