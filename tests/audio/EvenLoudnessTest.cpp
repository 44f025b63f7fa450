#include "EvenLoudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>

#include "AudioTestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRate = 22050;

/// Speech-like 16-bit mono: syllables of a voiced buzz with a sharp onset spike, gaps between,
/// scaled so that the loudest sample reaches peak.
std::string SyllableSamples(size_t seconds, double peak)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<double> values(seconds * kRate, 0.0);
    for (size_t start = 0; start + kRate / 4 < values.size(); start += kRate / 3) {
        const size_t length = kRate / 5;
        for (size_t i = 0; i < length; ++i) {
            const double envelope = std::sin(M_PI * static_cast<double>(i) / length);
            const double t = static_cast<double>(i) / kRate;
            values[start + i] = envelope * (0.3 * std::sin(2 * M_PI * 140 * t) + 0.15 * std::sin(2 * M_PI * 1100 * t) +
                                            0.05 * noise(random));
        }
        values[start + 40] = 1.0; // a plosive's click, far above the rest
    }
    std::string s;
    for (double v : values) {
        const auto sample = static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * peak)));
        s += static_cast<char>(sample & 0xFF);
        s += static_cast<char>(sample >> 8);
    }
    return s;
}

size_t Frames(const fs::path& wav) { return (fs::file_size(wav) - 44) / 2; }

struct LevelCase {
    const char* name;
    double peak; ///< of the voice's speech, in sample units
    int target;
};

class EvenLoudnessCases : public testing::TestWithParam<LevelCase> {};

// A voice that speaks far too quietly and one whose clicks reach full scale both land on the
// target, their peaks under the ceiling and every sample still there.
TEST_P(EvenLoudnessCases, LandsOnTheTargetUnderTheCeiling)
{
    TestFolder folder;
    const fs::path speech = folder / "speech.wav", leveled = folder / "leveled.wav";
    WriteBytes(speech, WavBytes(1, kRate, 16, SyllableSamples(12, GetParam().peak)));
    ASSERT_TRUE(EvenLoudness(speech, leveled, GetParam().target));
    const Result<Loudness> loudness = MeasureLoudness(leveled);
    ASSERT_TRUE(loudness) << loudness.Why().Line();
    EXPECT_NEAR(loudness->integrated, GetParam().target, 1.0);
    EXPECT_LE(loudness->truePeak, kTruePeakCeiling);
    EXPECT_EQ(Frames(leveled), Frames(speech));
}

INSTANTIATE_TEST_SUITE_P(EvenLoudness, EvenLoudnessCases,
                         testing::Values(LevelCase{"Whisper", 800, -18}, LevelCase{"ClicksAtFullScale", 32767, -18},
                                         LevelCase{"QuieterTarget", 32767, -23}),
                         [](const testing::TestParamInfo<LevelCase>& info) { return info.param.name; });

TEST(EvenLoudness, SilenceStaysSilenceAndBadInputIsNamed)
{
    TestFolder folder;
    const fs::path silence = folder / "silence.wav", leveled = folder / "leveled.wav";
    WriteBytes(silence, WavBytes(1, kRate, 16, std::string(kRate * 2, '\0')));
    ASSERT_TRUE(EvenLoudness(silence, leveled, -18));
    std::ifstream in(leveled, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 44u + kRate * 2);
    EXPECT_EQ(bytes.find_first_not_of('\0', 44), std::string::npos);

    const fs::path text = folder / "text.wav";
    WriteBytes(text, "not a wave file at all, but long enough for a header");
    const Result<> refused = EvenLoudness(text, leveled, -18);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.Why().Line().find(text.string()), std::string::npos) << refused.Why().Line();
}

// The gain is already down when a lone peak arrives, and back up a release later.
TEST(PeakLimiter, HoldsALonePeakAtTheCeilingAndRecovers)
{
    PeakLimiter limiter(1.0f, 32, 100);
    std::vector<float> in(2000, 0.5f), out;
    in[1000] = 4.0f;
    for (float x : in) out.push_back(limiter.Next(std::fabs(x)));
    for (size_t i = 0; i < limiter.Delay(); ++i) out.push_back(limiter.Next(0.0f));
    out.erase(out.begin(), out.begin() + static_cast<long>(limiter.Delay()));
    for (size_t i = 0; i < in.size(); ++i) ASSERT_LE(in[i] * out[i], 1.0f + 1e-6f) << i;
    EXPECT_FLOAT_EQ(out[500], 1.0f);
    EXPECT_LT(out[1000 - 16], 1.0f) << "the gain falls ahead of the peak";
    EXPECT_GT(out[1999], 0.95f) << "and rises again";
}

} // namespace
