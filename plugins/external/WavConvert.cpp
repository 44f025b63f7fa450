/*
 * Rewrites a speech program's WAV file as mono 16-bit PCM at the same rate. ConvertWav opens both
 * files and calls Convert, which uses FindData to walk the RIFF chunks, check the "fmt " chunk
 * with ReadFormat, and leave the input positioned at the data. Convert writes the 44-byte header
 * from WriteHeader first, then reads blocks of frames, mixes each frame's channels through
 * SampleValue into one clamped sample, and writes them. On any failure the output file is removed.
 */
#include "WavConvert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kMinRate = 8000;   // the encoder's floor
constexpr uint32_t kMaxRate = 192000; // the highest rate studio recordings use
// The RIFF size field holds 36 plus the data size, so the data can be at most 36 bytes less than
// the 32-bit maximum.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36; // what the RIFF size field can count
// The largest block is 4096 frames of bytes per frame; for eight channels of 64-bit floats that is
// 256 KiB.
constexpr size_t kBlockFrames = 4096;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void PutLe16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void PutLe32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

struct Format {
    bool isFloat = false;
    unsigned channels = 0;
    uint32_t rate = 0;
    unsigned bits = 0; // per sample as stored (the container size)
};

bool ReadFormat(const unsigned char* fmt, uint32_t size, Format& format)
{
    // Offsets: 0 format tag, 2 channels, 4 rate, 14 bits per sample.
    if (size < 16) return false;
    uint16_t tag = Le16(fmt);
    format.channels = Le16(fmt + 2);
    format.rate = Le32(fmt + 4);
    format.bits = Le16(fmt + 14);
    if (tag == kFormatExtensible) {
        if (size < 40) return false;
        tag = Le16(fmt + 24); // the first two bytes of the sub-format GUID
    }
    if (tag == kFormatPcm) {
        format.isFloat = false;
        if (format.bits != 8 && format.bits != 16 && format.bits != 24 && format.bits != 32) return false;
    } else if (tag == kFormatFloat) {
        format.isFloat = true;
        if (format.bits != 32 && format.bits != 64) return false;
    } else {
        return false;
    }
    // Because bits and channels are checked here, Convert's frame size is never zero and its
    // division is defined.
    return format.channels >= 1 && format.rate >= kMinRate && format.rate <= kMaxRate;
}

// One stored sample on the 16-bit scale.
double SampleValue(const unsigned char* p, const Format& format)
{
    if (format.isFloat) {
        if (format.bits == 32) {
            float f;
            std::memcpy(&f, p, 4);
            // Full-scale float ±1.0 maps to ±32768; NaN and infinity become silence.
            return std::isfinite(f) ? f * 32768.0 : 0.0;
        }
        double d;
        std::memcpy(&d, p, 8);
        return std::isfinite(d) ? d * 32768.0 : 0.0;
    }
    switch (format.bits) {
    // 8-bit samples are unsigned around 128: 255 gives 127 x 256 = 32512.
    case 8: return (static_cast<int>(p[0]) - 128) * 256.0;
    case 16: return static_cast<int16_t>(Le16(p));
    // The 24 bits go to the top of an int32 so the sign comes from the top byte; 0x800000 becomes
    // -2147483648, and that divided by 65536 is -32768.
    case 24: return static_cast<int32_t>(static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) << 8) / 65536.0;
    default: return static_cast<int32_t>(Le32(p)) / 65536.0;
    }
}

void WriteHeader(unsigned char* header, uint32_t rate, uint32_t dataBytes)
{
    std::memcpy(header, "RIFF", 4);
    PutLe32(header + 4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe32(header + 16, 16);
    PutLe16(header + 20, kFormatPcm);
    PutLe16(header + 22, 1);
    PutLe32(header + 24, rate);
    // Byte rate and block align for one 16-bit channel: at 16000 Hz, 32000 bytes a second and 2
    // bytes a frame.
    PutLe32(header + 28, rate * 2);
    PutLe16(header + 32, 2);
    PutLe16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    PutLe32(header + 40, dataBytes);
}

// Finds the format and the data: where the data starts and how many bytes of it the file holds.
bool FindData(std::FILE* file, Format& format, uint64_t& dataBytes)
{
    unsigned char riff[12];
    if (std::fread(riff, 1, 12, file) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return false;
    }
    bool haveFormat = false;
    for (;;) {
        unsigned char chunk[8];
        if (std::fread(chunk, 1, 8, file) != 8) return false;
        const uint32_t size = Le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // A size cap bounds the buffer that a lying size field could ask for.
            if (size > 1024) return false;
            // Chunks are padded to an even length, so a pad byte follows an odd-sized chunk.
            std::vector<unsigned char> fmt(size + (size & 1));
            if (std::fread(fmt.data(), 1, fmt.size(), file) != fmt.size()) return false;
            haveFormat = ReadFormat(fmt.data(), size, format);
            if (!haveFormat) return false;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return false;
            const off_t start = ftello(file);
            if (start < 0 || fseeko(file, 0, SEEK_END) != 0) return false;
            const off_t end = ftello(file);
            if (end < start || fseeko(file, start, SEEK_SET) != 0) return false;
            // A data chunk claiming 1,000,000 bytes with 400 left in the file yields 400.
            dataBytes = std::min<uint64_t>(size, static_cast<uint64_t>(end - start));
            return true;
        } else if (fseeko(file, static_cast<off_t>(size) + (size & 1), SEEK_CUR) != 0) {
            return false;
        }
    }
}

bool Convert(std::FILE* in, std::FILE* out)
{
    Format format;
    uint64_t dataBytes = 0;
    if (!FindData(in, format, dataBytes)) return false;
    const size_t sampleBytes = format.bits / 8;
    const size_t frameBytes = sampleBytes * format.channels;
    // A partial last frame is dropped: 10 bytes of 16-bit stereo (4 bytes a frame) give 2 frames.
    const uint64_t frames = dataBytes / frameBytes;
    if (frames == 0 || frames * 2 > kMaxDataBytes) return false;

    unsigned char header[44];
    WriteHeader(header, format.rate, static_cast<uint32_t>(frames * 2));
    if (std::fwrite(header, 1, sizeof header, out) != sizeof header) return false;

    std::vector<unsigned char> block(kBlockFrames * frameBytes);
    std::vector<unsigned char> samples(kBlockFrames * 2);
    for (uint64_t done = 0; done < frames;) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(kBlockFrames, frames - done));
        // A short read, such as a file that shrank since FindData measured it, fails the whole
        // conversion.
        if (std::fread(block.data(), frameBytes, count, in) != count) return false;
        for (size_t i = 0; i < count; ++i) {
            const unsigned char* frame = block.data() + i * frameBytes;
            double sum = 0;
            for (unsigned c = 0; c < format.channels; ++c) sum += SampleValue(frame + c * sampleBytes, format);
            // Channels are averaged, then clamped and rounded: stereo 30000 and 20000 gives 25000,
            // and float 1.0 gives 32768, clamped to 32767.
            const long value = std::lround(std::clamp(sum / format.channels, -32768.0, 32767.0));
            PutLe16(samples.data() + 2 * i, static_cast<uint16_t>(static_cast<int16_t>(value)));
        }
        if (std::fwrite(samples.data(), 2, count, out) != count) return false;
        done += count;
    }
    return true;
}

} // namespace

bool ConvertWav(const fs::path& in, const fs::path& out)
{
    // Only a plain file: opening a FIFO that a program left behind would wait for ever.
    std::error_code ec;
    if (!fs::is_regular_file(in, ec)) return false;
    FilePtr input(std::fopen(in.c_str(), "rb"));
    if (!input) return false;
    // A plain FILE pointer, so that fclose's result, which reports late write errors, can decide
    // the outcome.
    std::FILE* output = std::fopen(out.c_str(), "wb");
    if (!output) return false;
    const bool converted = Convert(input.get(), output);
    const bool closed = std::fclose(output) == 0;
    if (converted && closed) return true;
    // Both a failed conversion and a failed close remove the output, so no partial file remains.
    fs::remove(out, ec);
    return false;
}
