#include "EncodeMp3.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include <lame/lame.h>

#include "CancelToken.h"
#include "EvenLoudness.h"
#include "FileEntry.h"

namespace {

constexpr size_t kBlockItems = 2304;
constexpr int kMp3BufferBytes = 20000;
// LAME's lowest MP3 rate. LAME's resampler overruns its frame buffer (an assertion, or memory
// corruption) when it has to stretch a block far upwards, which only happens to inputs below it.
constexpr uint32_t kMinSampleRate = 8000;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct LameCloser {
    void operator()(lame_global_flags* flags) const { lame_close(flags); }
};
using LamePtr = std::unique_ptr<lame_global_flags, LameCloser>;

// LAME reports to stderr by default; the pipeline must stay silent, so its reports go nowhere.
void IgnoreReport(const char*, va_list) {}

bool WriteAll(std::FILE* file, const unsigned char* data, int count)
{
    if (count <= 0) return true; // nothing produced, or a LAME error value: nothing to append
    return std::fwrite(data, 1, static_cast<size_t>(count), file) == static_cast<size_t>(count);
}

} // namespace

void ConvertPcm8ToPcm16(const uint8_t* bytes, size_t count, int16_t* samples)
{
    for (size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<int16_t>(static_cast<int8_t>(bytes[i] ^ 0x80) * 256);
    }
}

namespace {

// The WAV's format with what LAME can make of it.
struct Mp3Input {
    unsigned channels;
    uint32_t sampleRate;
    unsigned bitsPerSample;
    bool usableRate;
};

// A LAME encoder set up for the input and the settings, reporting nowhere; null when there is none.
LamePtr StartLame(const Mp3Input& input, float volumeScale, int32_t minBitrate, int32_t maxBitrate, int32_t quality)
{
    LamePtr lame(lame_init());
    if (!lame) return lame;
    lame_set_errorf(lame.get(), IgnoreReport);
    lame_set_debugf(lame.get(), IgnoreReport);
    lame_set_msgf(lame.get(), IgnoreReport);
    if (input.channels == 1 || input.channels == 2) lame_set_num_channels(lame.get(), static_cast<int>(input.channels));
    if (input.usableRate) lame_set_in_samplerate(lame.get(), static_cast<int>(input.sampleRate));
    lame_set_VBR(lame.get(), vbr_abr);
    lame_set_VBR_q(lame.get(), quality);
    lame_set_quality(lame.get(), quality);
    lame_set_scale(lame.get(), volumeScale);
    lame_set_VBR_min_bitrate_kbps(lame.get(), minBitrate);
    lame_set_VBR_max_bitrate_kbps(lame.get(), maxBitrate);
    lame_set_bWriteVbrTag(lame.get(), 1);
    lame_init_params(lame.get());
    return lame;
}

// Encodes one block of k 16-bit items read from the WAV into out; the bytes produced (none for a
// format LAME cannot take, a negative LAME error value when it failed).
int EncodeBlock(lame_global_flags* lame, const Mp3Input& input, int16_t* pcm, size_t k, unsigned char* out)
{
    int16_t widened[2 * kBlockItems];
    // A rate LAME cannot take, like any other format it cannot take: nothing is encoded.
    if (!input.usableRate) return 0;
    if (input.channels == 2 && input.bitsPerSample == 16) {
        return lame_encode_buffer_interleaved(lame, pcm, static_cast<int>(k / 2), out, kMp3BufferBytes);
    }
    if (input.channels == 2 && input.bitsPerSample == 8) {
        ConvertPcm8ToPcm16(reinterpret_cast<const uint8_t*>(pcm), 2 * k, widened);
        return lame_encode_buffer_interleaved(lame, widened, static_cast<int>(k), out, kMp3BufferBytes);
    }
    if (input.channels == 1 && input.bitsPerSample == 16) {
        return lame_encode_buffer(lame, pcm, pcm, static_cast<int>(k), out, kMp3BufferBytes);
    }
    if (input.channels == 1 && input.bitsPerSample == 8) {
        ConvertPcm8ToPcm16(reinterpret_cast<const uint8_t*>(pcm), 2 * k, widened);
        return lame_encode_buffer(lame, widened, widened, static_cast<int>(2 * k), out, kMp3BufferBytes);
    }
    return 0;
}

} // namespace

Result<> EncodeMp3(const std::filesystem::path& mp3Path, const std::filesystem::path& wavPath, float volumeScale,
                   int32_t minBitrate, int32_t maxBitrate, int32_t quality, const CancelToken* cancel,
                   const Leveling* leveling)
{
    // The system's reason for the call that just failed, when it gave one.
    const auto failed = [&mp3Path](int error) {
        Failure failure{"cannot encode '" + mp3Path.string() + "'"};
        if (error != 0) failure.why = std::generic_category().message(error);
        return failure;
    };
    if (mp3Path.empty() || wavPath.empty()) return failed(0);

    FilePtr wav(std::fopen(wavPath.c_str(), "rb"));
    if (!wav) return failed(errno);

    // The header is read before the MP3 is created so that an unreadable input (a folder, say)
    // leaves nothing behind. A header cut short reads as zeros: no usable format, flush only.
    unsigned char header[kWavHeaderBytes] = {};
    std::fread(header, 1, kWavHeaderBytes, wav.get());
    if (std::ferror(wav.get())) return failed(errno);
    const WavFormat format = ReadWavFormat(header);
    const Mp3Input input{format.channels, format.sampleRate, format.bitsPerSample,
                         format.sampleRate >= kMinSampleRate && format.sampleRate <= INT32_MAX};

    // The MP3 is a file in the output folder: a link there is not followed, a FIFO not opened.
    const Result<std::FILE*> opened = OpenFileEntry(mp3Path, true);
    if (!opened) return Failure("cannot encode '" + mp3Path.string() + "'", opened.Why().why);
    FilePtr mp3(*opened);

    const LamePtr lame = StartLame(input, volumeScale, minBitrate, maxBitrate, quality);
    if (!lame) return failed(0);

    int16_t pcm[kBlockItems];
    unsigned char out[kMp3BufferBytes];
    bool writeOk = true;
    int writeError = 0;
    const size_t frameBytes = std::max(1u, input.channels * input.bitsPerSample / 8);
    uint64_t framesRead = 0;

    for (;;) {
        if (cancel && cancel->IsCancelled()) return Failure::Cancelled();
        const size_t k = std::fread(pcm, sizeof(int16_t), kBlockItems, wav.get());
        if (std::ferror(wav.get())) return failed(errno);
        if (k == 0) break;
        const size_t frames = k * sizeof(int16_t) / frameBytes;
        if (leveling) leveling->HoldPeaks(reinterpret_cast<unsigned char*>(pcm), framesRead, frames);
        framesRead += frames;

        const int produced = EncodeBlock(lame.get(), input, pcm, k, out);
        // A disk that fills up must not pass for a finished file: the caller would tag and keep it.
        if (!WriteAll(mp3.get(), out, produced)) {
            writeOk = false;
            writeError = errno;
            break;
        }
    }

    if (writeOk && !WriteAll(mp3.get(), out, lame_encode_flush(lame.get(), out, kMp3BufferBytes))) {
        writeOk = false;
        writeError = errno;
    }
    wav.reset();
    if (std::fclose(mp3.release()) != 0 && writeOk) {
        writeOk = false;
        writeError = errno;
    }
    if (!writeOk) return failed(writeError);

    // LAME reserved the first frame; only now, with every frame counted, can it fill it in.
    if (const Result<std::FILE*> reopened = OpenFileEntry(mp3Path, false)) {
        const FilePtr file(*reopened);
        lame_mp3_tags_fid(lame.get(), file.get());
    }
    return {};
}
