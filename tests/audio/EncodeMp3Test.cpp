#include "EncodeMp3.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>

#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "CancelToken.h"

namespace {

Result<> Encode(const std::filesystem::path& mp3, const std::filesystem::path& wav, float scale = 1.0f,
                const CancelToken* cancel = nullptr)
{
    return EncodeMp3(mp3, wav, scale, 0, 256, 9, cancel);
}

TEST(EncodeMp3, SpokenWavDecodesToTheSameDurationInOneChannel)
{
    TestFolder dir;
    const auto wav = dir / "spoken.wav";
    ASSERT_EQ(RunProcess({"espeak-ng", "-w", wav.string(), "Parlavox reads books aloud, one fragment at a time."})
                  .status,
              0);
    const std::string wavBytes = ReadBytes(wav);
    ASSERT_EQ(wavBytes.substr(22, 2), std::string("\x01\x00", 2)) << "espeak-ng should speak mono";
    const double inputSeconds = (wavBytes.size() - 44) / 2 / 22050.0;

    ASSERT_TRUE(Encode(dir / "spoken.mp3", wav));

    const DecodedAudio decoded = DecodeMp3(dir / "spoken.mp3", dir / "decoded.wav");
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.channels, 1u);
    EXPECT_EQ(decoded.sampleRate, 22050u);
    // The decoder trims delay and padding only from a filled-in information frame, so without
    // one the length would be off by more than a frame.
    EXPECT_NEAR(decoded.Seconds(), inputSeconds, FrameSeconds(decoded.sampleRate));

    const ProcessResult info = RunMutagen(
        "import sys, mutagen.mp3 as m; i = m.MP3(sys.argv[1]).info; print(i.bitrate_mode, i.encoder_info)",
        dir / "spoken.mp3");
    EXPECT_EQ(info.out, "BitrateMode.ABR LAME 3.100.0+\n") << info.err;
}

// The reference encoder given the same settings writes the same bytes, information frame
// included (it analyses ReplayGain unless told not to; the library does not).
TEST(EncodeMp3, WritesWhatTheLameCommandWritesWithTheSameSettings)
{
    TestFolder dir;
    const auto wav = dir / "spoken.wav";
    ASSERT_EQ(RunProcess({"espeak-ng", "-w", wav.string(), "Every fragment is encoded on its own."}).status, 0);
    const struct {
        float scale;
        int32_t minBitrate, maxBitrate, quality;
        std::vector<std::string> lameArgs;
    } cases[] = {
        {1.0f, 0, 256, 9, {"-V", "9", "-q", "9", "-B", "256"}},
        {0.5f, 32, 64, 2, {"-V", "2", "-q", "2", "-b", "32", "-B", "64", "--scale", "0.5"}},
        {1.0f, 0, 96, 0, {"-V", "0", "-q", "0", "-B", "96"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {"lame", "--quiet", "--abr", "128", "--noreplaygain"};
        argv.insert(argv.end(), c.lameArgs.begin(), c.lameArgs.end());
        argv.push_back(wav.string());
        argv.push_back((dir / "reference.mp3").string());
        ASSERT_EQ(RunProcess(argv).status, 0);
        ASSERT_TRUE(EncodeMp3(dir / "ours.mp3", wav, c.scale, c.minBitrate, c.maxBitrate, c.quality));
        EXPECT_TRUE(ReadBytes(dir / "ours.mp3") == ReadBytes(dir / "reference.mp3")) << c.quality;
    }
}

struct FormatCase {
    const char* name;
    unsigned channels;
    uint32_t rate;
    unsigned bits;
    double peak;  // in the input's own units
    float scale;
    double rms16; // the RMS the decoded 16-bit audio should have
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class EncodeMp3Format : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EncodeMp3Format, KeepsDurationChannelsAndLevel)
{
    const FormatCase& c = GetParam();
    TestFolder dir;
    WriteBytes(dir / "in.wav", WavBytes(c.channels, c.rate, c.bits, ToneSamples(c.channels, c.rate, c.bits, c.rate, c.peak)));

    ASSERT_TRUE(Encode(dir / "out.mp3", dir / "in.wav", c.scale));

    const DecodedAudio decoded = DecodeMp3(dir / "out.mp3", dir / "decoded.wav");
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.channels, c.channels);
    EXPECT_NEAR(decoded.Seconds(), 1.0, FrameSeconds(decoded.sampleRate));
    EXPECT_NEAR(decoded.Rms(), c.rms16, c.rms16 * 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EncodeMp3Format,
    ::testing::Values(FormatCase{"Mono16", 1, 22050, 16, 16000, 1.0f, 16000 / M_SQRT2},
                      FormatCase{"Stereo16HalfVolume", 2, 44100, 16, 16000, 0.5f, 8000 / M_SQRT2},
                      FormatCase{"Mono8", 1, 11025, 8, 100, 1.0f, 25600 / M_SQRT2},
                      FormatCase{"Stereo8", 2, 16000, 8, 100, 1.0f, 25600 / M_SQRT2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeMp3, EightBitSamplesWidenAroundTheMidpoint)
{
    const uint8_t bytes[] = {0x80, 0x00, 0xFF, 0x81, 0x7F};
    int16_t samples[5] = {};
    ConvertPcm8ToPcm16(bytes, 5, samples);
    EXPECT_EQ(samples[0], 0);
    EXPECT_EQ(samples[1], -32768);
    EXPECT_EQ(samples[2], 32512);
    EXPECT_EQ(samples[3], 256);
    EXPECT_EQ(samples[4], -256);
}

TEST(EncodeMp3, HeaderOnlyWavGivesOnlyTheFlushAndSucceeds)
{
    TestFolder dir;
    WriteBytes(dir / "empty.wav", WavBytes(1, 22050, 16, ""));

    ASSERT_TRUE(Encode(dir / "empty.mp3", dir / "empty.wav"));

    EXPECT_GT(std::filesystem::file_size(dir / "empty.mp3"), 0u);
    EXPECT_LT(std::filesystem::file_size(dir / "empty.mp3"), 1024u);
    const ProcessResult info =
        RunMutagen("import sys, mutagen.mp3 as m; print(m.MP3(sys.argv[1]).info.length)", dir / "empty.mp3");
    EXPECT_EQ(info.out, "0.0\n") << info.err;
}

// Inputs whose extra bytes must not reach the encoder: each encodes to exactly the same file
// as its reference.
struct SameOutputCase {
    const char* name;
    std::string input;
    std::string reference;
};

void PrintTo(const SameOutputCase& c, std::ostream* os) { *os << c.name; }

class EncodeMp3SameOutput : public ::testing::TestWithParam<SameOutputCase> {};

TEST_P(EncodeMp3SameOutput, EncodesLikeItsReference)
{
    const SameOutputCase& c = GetParam();
    TestFolder dir;
    WriteBytes(dir / "input.wav", c.input);
    WriteBytes(dir / "reference.wav", c.reference);

    ASSERT_TRUE(Encode(dir / "input.mp3", dir / "input.wav"));
    ASSERT_TRUE(Encode(dir / "reference.mp3", dir / "reference.wav"));
    EXPECT_TRUE(ReadBytes(dir / "input.mp3") == ReadBytes(dir / "reference.mp3"));
}

const std::string kTone = ToneSamples(1, 22050, 16, 5000, 8000);
const std::string kNoise(20000, '\x5A');

INSTANTIATE_TEST_SUITE_P(
    Inputs, EncodeMp3SameOutput,
    ::testing::Values(
        SameOutputCase{"OddLastByteDropped", WavBytes(1, 22050, 16, kTone + "\x7F"), WavBytes(1, 22050, 16, kTone)},
        SameOutputCase{"ThreeChannels", WavBytes(3, 22050, 16, kNoise), WavBytes(3, 22050, 16, "")},
        SameOutputCase{"TwentyFourBits", WavBytes(2, 44100, 24, kNoise), WavBytes(2, 44100, 24, "")},
        // LAME's resampler overruns its buffers when stretching such a rate up; it must not be fed.
        SameOutputCase{"RateBelowMp3Rates", WavBytes(1, 100, 8, kNoise), WavBytes(1, 100, 8, "")},
        SameOutputCase{"HeaderCutShort", std::string("RIFF\0\0", 6), WavBytes(0, 0, 0, "")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeMp3, FailsWithoutCreatingAnything)
{
    TestFolder dir;
    WriteBytes(dir / "in.wav", WavBytes(1, 22050, 16, kTone));
    std::filesystem::create_directory(dir / "folder.wav");
    const struct {
        const char* name;
        std::filesystem::path mp3;
        std::filesystem::path wav;
    } cases[] = {
        {"missing wav", dir / "a.mp3", dir / "missing.wav"},
        {"wav is a folder", dir / "b.mp3", dir / "folder.wav"},
        {"empty wav path", dir / "c.mp3", ""},
        {"empty mp3 path", "", dir / "in.wav"},
        {"mp3 folder missing", dir / "no" / "d.mp3", dir / "in.wav"},
        // A device is never opened, written or emptied.
        {"mp3 is a device", "/dev/full", dir / "in.wav"},
    };
    for (const auto& c : cases) {
        const Result<> encoded = Encode(c.mp3, c.wav);
        ASSERT_FALSE(encoded) << c.name;
        EXPECT_FALSE(encoded.Why().cancelled) << c.name;
        EXPECT_EQ(encoded.Why().what, "cannot encode '" + c.mp3.string() + "'") << c.name;
    }
    EXPECT_EQ(Encode("/dev/full", dir / "in.wav").Why().why, "it is a device");
    // A write that fails (a full disk, here a file size limit) must not pass for a finished file
    // that the renderer would then tag; the system's reason travels with the failure.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Result<> full = Encode(dir / "full.mp3", dir / "in.wav");
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(full.Why().Line(), "cannot encode '" + (dir / "full.mp3").string() + "': " +
                                     std::make_error_code(std::errc::file_too_large).message());
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
}

TEST(EncodeMp3, MarkedTokenStopsBeforeAnyBlock)
{
    TestFolder dir;
    WriteBytes(dir / "in.wav", WavBytes(1, 22050, 16, kTone));
    CancelToken token;
    token.Cancel();
    EXPECT_TRUE(Encode(dir / "out.mp3", dir / "in.wav", 1.0f, &token).Why().cancelled);
}

// The WAV arrives through a pipe that is never closed, so an encoder that ignored the token
// would wait for more input instead of returning.
TEST(EncodeMp3, TokenMarkedMidwayStopsAtTheNextBlock)
{
    TestFolder dir;
    const auto fifo = dir / "in.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    CancelToken token;
    auto result = std::async(std::launch::async, [&] { return Encode(dir / "out.mp3", fifo, 1.0f, &token); });

    const int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ::signal(SIGPIPE, SIG_IGN);
    const std::string block = ToneSamples(1, 22050, 16, 2304, 8000);
    const std::string first = WavBytes(1, 22050, 16, "") + block;
    ASSERT_EQ(::write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    token.Cancel();
    // One more block wakes an encoder that is waiting for it; it may already have stopped.
    [[maybe_unused]] const ssize_t ignored = ::write(fd, block.data(), block.size());

    const bool stopped = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    ::close(fd); // lets a stuck encoder finish, so the test can report instead of hanging
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(result.get().Why().cancelled);
}

} // namespace
