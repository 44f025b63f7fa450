/*
 * Checks loudness leveling end to end. Synthetic speech in several shapes goes to EvenLoudness,
 * which returns a Leveling. AsEncoded replays what an encoder does with it: HoldPeaks over blocks
 * of frames, then one Gain. MeasureLoudness then checks that the integrated loudness lands on the
 * target with the true peak under kTruePeakCeiling. Silence, a non-WAV file and PeakLimiter alone
 * are checked separately.
 */
#include "EvenLoudness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "AudioTestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRate = 22050;

/// Speech-like 16-bit mono: syllables of a voiced buzz with a sharp onset spike, gaps between,
/// scaled so that the loudest sample reaches peak.
std::string SyllableSamples(size_t seconds, double peak)
{
    // A fixed seed makes the noise, and so the measured loudness, the same on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<double> values(seconds * kRate, 0.0);
    // Syllables 4410 samples long start every 7350 samples, leaving gaps of 2940. The loop stops
    // once fewer than 5512 samples remain, so 12 seconds hold 36 syllables.
    for (size_t start = 0; start + kRate / 4 < values.size(); start += kRate / 3) {
        const size_t length = kRate / 5;
        for (size_t i = 0; i < length; ++i) {
            const double envelope = std::sin(M_PI * static_cast<double>(i) / length);
            const double t = static_cast<double>(i) / kRate;
            // These parts sum to at most 0.5, so the click at 1.0 is the loudest sample and alone
            // decides where peak lands.
            values[start + i] = envelope * (0.3 * std::sin(2 * M_PI * 140 * t) + 0.15 * std::sin(2 * M_PI * 1100 * t) +
                                            0.05 * noise(random));
        }
        values[start + 40] = 1.0; // a plosive's click, far above the rest
    }
    std::string s;
    for (double v : values) {
        // Rounded, then wrapped to two's complement so negatives store as little-endian 16-bit: -1
        // becomes bytes FF FF.
        const auto sample = static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * peak)));
        s += static_cast<char>(sample & 0xFF);
        s += static_cast<char>(sample >> 8);
    }
    return s;
}

/// The same speech in channels of 16 or 8-bit samples.
std::string Shaped(const std::string& mono16, unsigned channels, unsigned bits)
{
    std::string s;
    for (size_t at = 0; at + 1 < mono16.size(); at += 2) {
        for (unsigned c = 0; c < channels; ++c) {
            if (bits == 16) {
                s += mono16.substr(at, 2);
            } else {
                // 8-bit WAV is unsigned: the high byte with its top bit flipped, so 0 becomes 128
                // and -256 (high byte FF) becomes 127.
                s += static_cast<char>(static_cast<uint8_t>(mono16[at + 1]) ^ 0x80);
            }
        }
    }
    return s;
}

size_t Frames(const fs::path& wav, unsigned channels, unsigned bits)
{
    // Assumes a 44-byte header and nothing after the samples.
    return (fs::file_size(wav) - 44) / (channels * bits / 8);
}

/// What the encoder hears of leveled speech: its peaks held, then every sample, as 16 bits, times
/// the leveling's gain.
fs::path AsEncoded(const fs::path& wav, unsigned channels, unsigned bits, const Leveling& leveling, const fs::path& to)
{
    std::string bytes = ReadBytes(wav);
    const size_t frameBytes = channels * bits / 8;
    // Read as an encoder reads, a block at a time.
    for (size_t at = 44, frame = 0; at < bytes.size(); at += 1000 * frameBytes, frame += 1000) {
        // The last block may be short: 264600 frames give 264 full blocks and one of 600.
        const size_t frames = std::min<size_t>(1000, (bytes.size() - at) / frameBytes);
        // HoldPeaks rewrites the bytes in place and is told each block's first frame, fed in order
        // from frame 0.
        leveling.HoldPeaks(reinterpret_cast<unsigned char*>(bytes.data() + at), frame, frames);
    }
    const float gain = leveling.Gain();
    std::string samples;
    for (size_t at = 44; at + bits / 8 <= bytes.size(); at += bits / 8) {
        // 8-bit samples are widened back around their midpoint and scaled by 256, so both widths
        // meet the gain at 16-bit scale.
        const int sample = bits == 16 ? static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) |
                                                             static_cast<uint8_t>(bytes[at + 1]) << 8)
                                      : static_cast<int8_t>(static_cast<uint8_t>(bytes[at]) ^ 0x80) * 256;
        // Clamped so a sample the gain lifts past full scale saturates instead of wrapping to the
        // opposite sign.
        const auto scaled = static_cast<uint16_t>(static_cast<int16_t>(std::clamp(std::lround(sample * gain), -32768L, 32767L)));
        samples += static_cast<char>(scaled & 0xFF);
        samples += static_cast<char>(scaled >> 8);
    }
    WriteBytes(to, WavBytes(channels, kRate, 16, samples));
    return to;
}

struct LevelCase {
    const char* name;
    double peak; ///< of the voice's speech, in sample units
    int target;
    unsigned channels = 1;
    unsigned bits = 16;
};

class EvenLoudnessCases : public testing::TestWithParam<LevelCase> {};

// A voice that speaks far too quietly and one whose clicks reach full scale both land on the
// target, their peaks under the ceiling and every sample still there.
TEST_P(EvenLoudnessCases, LandsOnTheTargetUnderTheCeiling)
{
    TestFolder folder;
    const fs::path speech = folder / "speech.wav";
    const LevelCase& voice = GetParam();
    WriteBytes(speech, WavBytes(voice.channels, kRate, voice.bits,
                                Shaped(SyllableSamples(12, voice.peak), voice.channels, voice.bits)));
    const size_t frames = Frames(speech, voice.channels, voice.bits);
    const Result<Leveling> leveling = EvenLoudness(speech, voice.target);
    ASSERT_TRUE(leveling) << leveling.Why().Line();
    const Result<Loudness> loudness =
        MeasureLoudness(AsEncoded(speech, voice.channels, voice.bits, *leveling, folder / "encoded.wav"));
    ASSERT_TRUE(loudness) << loudness.Why().Line();
    EXPECT_NEAR(loudness->integrated, GetParam().target, 0.5);
    EXPECT_LE(loudness->truePeak, kTruePeakCeiling);
    // Leveling must neither drop nor add frames, whatever the input's width.
    EXPECT_EQ(Frames(folder / "encoded.wav", voice.channels, 16), frames);
}

INSTANTIATE_TEST_SUITE_P(EvenLoudness, EvenLoudnessCases,
                         testing::Values(LevelCase{"Whisper", 800, -18}, LevelCase{"ClicksAtFullScale", 32767, -18},
                                         LevelCase{"QuieterTarget", 32767, -23},
                                         LevelCase{"Stereo", 32767, -18, 2}, LevelCase{"EightBit", 32767, -18, 1, 8}),
                         [](const testing::TestParamInfo<LevelCase>& info) { return info.param.name; });

TEST(EvenLoudness, SilenceStaysSilenceAndBadInputIsNamed)
{
    TestFolder folder;
    const fs::path silence = folder / "silence.wav";
    // kRate * 2 zero bytes are kRate mono 16-bit frames, one second, all of which HoldPeaks is
    // given below.
    WriteBytes(silence, WavBytes(1, kRate, 16, std::string(kRate * 2, '\0')));
    const Result<Leveling> leveling = EvenLoudness(silence, -18);
    ASSERT_TRUE(leveling);
    // Silence has no loudness to raise, so the gain stays exactly 1.
    EXPECT_EQ(leveling->Gain(), 1.0f);
    std::string bytes = ReadBytes(silence);
    leveling->HoldPeaks(reinterpret_cast<unsigned char*>(bytes.data() + 44), 0, kRate);
    EXPECT_EQ(bytes.find_first_not_of('\0', 44), std::string::npos);

    const fs::path text = folder / "text.wav";
    // Longer than a 44-byte header, so the refusal comes from the content, and its message must
    // name the path.
    WriteBytes(text, "not a wave file at all, but long enough for a header");
    const Result<Leveling> refused = EvenLoudness(text, -18);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.Why().Line().find(text.string()), std::string::npos) << refused.Why().Line();
}

// The gain is already down when a lone peak arrives, and back up a release later.
TEST(PeakLimiter, HoldsALonePeakAtTheCeilingAndRecovers)
{
    // The checks treat 1.0 as the ceiling that input times gain must not pass.
    PeakLimiter limiter(1.0f, 32, 100);
    std::vector<float> in(2000, 0.5f), out;
    in[1000] = 4.0f;
    for (float x : in) out.push_back(limiter.Next(std::fabs(x)));
    // The outputs lag the inputs by Delay() calls, so Delay() zeros flush the tail and the first
    // Delay() outputs are dropped to line out[i] up with in[i].
    for (size_t i = 0; i < limiter.Delay(); ++i) out.push_back(limiter.Next(0.0f));
    out.erase(out.begin(), out.begin() + static_cast<long>(limiter.Delay()));
    for (size_t i = 0; i < in.size(); ++i) ASSERT_LE(in[i] * out[i], 1.0f + 1e-6f) << i;
    // 0.5 is under the ceiling, so far from the peak the gain is exactly 1.
    EXPECT_FLOAT_EQ(out[500], 1.0f);
    EXPECT_LT(out[1000 - 16], 1.0f) << "the gain falls ahead of the peak";
    EXPECT_GT(out[1999], 0.95f) << "and rises again";
}

} // namespace
