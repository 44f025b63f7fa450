/*
 * Tests the AAC encoder from outside. Each case speaks or writes a WAV, encodes it with EncodeAac,
 * and reads the result back through Probe's ffprobe-style JSON and through TagLib. Format, length,
 * bitrate, tagging, refusals and cancellation are all checked by readers other than the encoder.
 */
#include "EncodeAac.h"

#include <gtest/gtest.h>

#include "CancelToken.h"
#include "JoinTestSupport.h"
#include "Mp3Tags.h"

namespace {

TEST(EncodeAac, SpokenWavBecomesMonoAacWholeFramesLongAndTaggable)
{
    TestFolder dir;
    Speak("Parlavox reads books aloud, one fragment at a time.", dir / "spoken.wav");
    // Assumes the spoken WAV is mono 16-bit at 22050 Hz behind a 44-byte header: an 88244-byte
    // file gives 88200 / 2 / 22050 = 2.0 seconds.
    const double inputSeconds = (ReadBytes(dir / "spoken.wav").size() - 44) / 2 / 22050.0;

    // AacBitrate caps the 256 setting to 64000 (see the last test), so the measured bit rate may
    // reach 80000 at most.
    const Result<> encoded = EncodeAac(dir / "spoken.m4a", dir / "spoken.wav", 1.0f, 256);
    ASSERT_TRUE(encoded) << encoded.Why().Line();

    const nlohmann::json probe = Probe(dir / "spoken.m4a", true);
    ASSERT_EQ(probe["streams"].size(), 1u);
    const nlohmann::json& audio = probe["streams"][0];
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["profile"], "LC");
    EXPECT_EQ(audio["channels"], 1);
    EXPECT_EQ(audio["sample_rate"], "22050");
    // The encoder aims at its bitrate on average; a short text overshoots it a little.
    EXPECT_LE(std::stoi(audio["bit_rate"].get<std::string>()), 64000 * 5 / 4);
    // Every packet a whole frame, the encoder's delay included: the length is the packet count
    // times 1024 samples, which is what lets fragments be laid end to end.
    const int packets = std::stoi(audio["nb_read_packets"].get<std::string>());
    EXPECT_EQ(audio["duration_ts"].get<long long>(), packets * 1024LL);
    EXPECT_GE(ProbeSeconds(probe), inputSeconds);
    // Priming and padding may add at most two frames: 2 * 1024 / 22050 is about 0.093 seconds
    // beyond the input.
    EXPECT_LE(ProbeSeconds(probe), inputSeconds + 2 * 1024 / 22050.0);

    TagLib::FileRef file = OpenTagFile(dir / "spoken.m4a");
    ASSERT_FALSE(file.isNull());
    SetTitle(file, u"Глава 1");
    SetComment(file, u"4216411921");
    // Reopened so the checks read what the file now holds; the Cyrillic title shows non-ASCII text
    // surviving the round trip.
    file = OpenTagFile(dir / "spoken.m4a");
    EXPECT_EQ(GetComment(file), u"4216411921");
    EXPECT_EQ(FromTagString(file.tag()->title()), u"Глава 1");
}

// Other engines speak at other rates, widths and channel counts; AAC has no 10 kHz.
TEST(EncodeAac, TakesEveryWavFormatTheEnginesWriteAsMono)
{
    const struct {
        unsigned channels;
        uint32_t rate;
        unsigned bits;
        const char* aacRate;
    } cases[] = {{2, 44100, 16, "44100"}, {1, 8000, 8, "8000"}, {1, 16000, 16, "16000"}, {1, 10000, 16, "11025"}};
    for (const auto& c : cases) {
        TestFolder dir;
        // Each input holds one second (rate frames); an 8-bit peak of 100 keeps unsigned samples
        // between 28 and 228 around 128.
        const double peak = c.bits == 8 ? 100 : 20000;
        WriteBytes(dir / "in.wav", WavBytes(c.channels, c.rate, c.bits, ToneSamples(c.channels, c.rate, c.bits, c.rate, peak)));
        const Result<> encoded = EncodeAac(dir / "out.m4a", dir / "in.wav", 1.0f, 48);
        ASSERT_TRUE(encoded) << c.rate << ": " << encoded.Why().Line();
        const nlohmann::json probe = Probe(dir / "out.m4a");
        EXPECT_EQ(probe["streams"][0]["channels"], 1) << c.rate;
        EXPECT_EQ(probe["streams"][0]["sample_rate"], c.aacRate);
        EXPECT_NEAR(ProbeSeconds(probe), 1.0, 0.25) << c.rate;
    }
}

TEST(EncodeAac, RefusesWhatItCannotEncodeWithAReason)
{
    TestFolder dir;
    // 600 zero bytes are 100 frames of three 16-bit channels; the 4-byte "RIFF" file is too short
    // for a header.
    WriteBytes(dir / "three.wav", WavBytes(3, 22050, 16, std::string(600, '\0')));
    WriteBytes(dir / "short.wav", "RIFF");
    for (const char* name : {"three.wav", "short.wav", "missing.wav"}) {
        const Result<> encoded = EncodeAac(dir / "out.m4a", dir / name, 1.0f, 64);
        EXPECT_FALSE(encoded);
        EXPECT_FALSE(encoded.Why().cancelled);
        EXPECT_NE(encoded.Why().Line().find(name), std::string::npos) << encoded.Why().Line();
    }

    WriteBytes(dir / "tone.wav", WavBytes(1, 22050, 16, ToneSamples(1, 22050, 16, 22050, 1000)));
    CancelToken token;
    // Cancelled before the call, so the valid tone must come back as a cancellation, not an
    // encode.
    token.Cancel();
    EXPECT_TRUE(EncodeAac(dir / "out.m4a", dir / "tone.wav", 1.0f, 64, &token).Why().cancelled);
}

TEST(EncodeAac, BitrateFollowsTheMaximumUpToSpeechQuality)
{
    // Settings of 0 and 256 both give 64000, 64 and 32 give setting * 1000, and 1 is raised to
    // 8000.
    const std::pair<int32_t, int64_t> cases[] = {{0, 64000}, {256, 64000}, {64, 64000}, {32, 32000}, {1, 8000}};
    for (const auto& [setting, bitrate] : cases) EXPECT_EQ(AacBitrate(setting), bitrate) << setting;
}

} // namespace
