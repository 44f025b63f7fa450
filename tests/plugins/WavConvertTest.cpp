// Converting speech programs' WAV files for the encoder: the rates it takes, files cut short.

#include <gtest/gtest.h>

#include "EncodeMp3.h"
#include "Mp3Tags.h"
#include "TestFolder.h"
#include "WavConvert.h"

namespace fs = std::filesystem;

namespace {

void Put(std::string& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A mono 16-bit PCM WAV of a second of a quiet square wave; the data chunk claims claimedBytes.
std::string MonoWav(uint32_t rate, uint32_t claimedBytes, uint32_t samples)
{
    std::string wav = "RIFF";
    Put(wav, 36 + samples * 2, 4);
    wav += "WAVEfmt ";
    Put(wav, 16, 4);
    Put(wav, 1, 2);
    Put(wav, 1, 2);
    Put(wav, rate, 4);
    Put(wav, rate * 2, 4);
    Put(wav, 2, 2);
    Put(wav, 16, 2);
    wav += "data";
    Put(wav, claimedBytes, 4);
    for (uint32_t i = 0; i < samples; ++i) Put(wav, (i / 40) % 2 ? 3000 : static_cast<uint16_t>(-3000), 2);
    return wav;
}

} // namespace

TEST(WavConvert, TakesTheRatesTheEncoderTakesAndTheEncoderMakesMp3sOfThem)
{
    TestFolder folder;
    const struct {
        uint32_t rate;
        bool taken;
    } cases[] = {{7999, false}, {8000, true}, {22050, true}, {96000, true}, {192000, true}, {192001, false}};
    for (const auto& c : cases) {
        WriteBytes(folder / "in.wav", MonoWav(c.rate, c.rate * 2, c.rate));
        const fs::path wav = folder / "out.wav", mp3 = folder / "out.mp3";
        ASSERT_EQ(ConvertWav(folder / "in.wav", wav), c.taken) << c.rate;
        if (!c.taken) {
            EXPECT_FALSE(fs::exists(wav)) << c.rate;
            continue;
        }
        ASSERT_TRUE(EncodeMp3(mp3, wav, 1.0f, 32, 128, 5)) << c.rate;
        TagLib::FileRef file = OpenTagFile(mp3);
        ASSERT_FALSE(file.isNull()) << c.rate;
        // LAME pads with whole frames (72 ms each at 8000 Hz).
        EXPECT_NEAR(file.audioProperties()->lengthInMilliseconds(), 1000, 250) << c.rate;
    }
}

TEST(WavConvert, ReadsAFileCutShortAsFarAsItGoesButNeedsOneSample)
{
    TestFolder folder;
    const fs::path wav = folder / "out.wav";
    // Claims a second, holds a tenth (a program killed mid-write, or a streaming writer's size).
    WriteBytes(folder / "in.wav", MonoWav(16000, 0xFFFFFFFF, 1600));
    ASSERT_TRUE(ConvertWav(folder / "in.wav", wav));
    EXPECT_EQ(fs::file_size(wav), 44u + 3200u);
    EXPECT_EQ(ReadBytes(wav).substr(44), ReadBytes(folder / "in.wav").substr(44));

    for (const std::string& bad : {MonoWav(16000, 2000, 0), MonoWav(16000, 1, 1).substr(0, 45),
                                   MonoWav(16000, 2, 1).substr(0, 30), std::string()}) {
        WriteBytes(folder / "in.wav", bad);
        EXPECT_FALSE(ConvertWav(folder / "in.wav", wav)) << bad.size();
        EXPECT_FALSE(fs::exists(wav));
    }
    EXPECT_FALSE(ConvertWav(folder / "missing.wav", wav));
    EXPECT_FALSE(ConvertWav(folder.Path(), wav));
}
