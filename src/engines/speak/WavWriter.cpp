/*
 * Writes a 16-bit PCM WAV in one pass. Open reserves 44 zero bytes; Write and WriteSilence append
 * samples and count their bytes; Finish seeks back, writes the real header with those sizes and
 * closes. A write error sticks in m_failed, so every later call fails and Finish returns false.
 * The destructor closes a file that Finish never reached, leaving its header zeroed.
 */
#include "WavWriter.h"

#include <algorithm>
#include <cstring>

// Samples go out as the host's int16_t, so only a little-endian host writes the byte order WAV
// requires.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "WAV samples are written in host byte order");

namespace {

// Writes v low byte first and advances p past the two bytes.
void Put16(unsigned char*& p, uint32_t v)
{
    *p++ = static_cast<unsigned char>(v);
    *p++ = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char*& p, uint32_t v)
{
    Put16(p, v & 0xFFFF);
    Put16(p, v >> 16);
}

} // namespace

WavWriter::~WavWriter()
{
    if (m_file) std::fclose(m_file);
}

bool WavWriter::Open(const std::string& path)
{
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file) return false;
    const unsigned char placeholder[44] = {};
    m_failed = std::fwrite(placeholder, 1, sizeof placeholder, m_file) != sizeof placeholder;
    return !m_failed;
}

bool WavWriter::Write(const int16_t* samples, size_t count)
{
    if (!m_file || m_failed) return false;
    if (std::fwrite(samples, sizeof(int16_t), count, m_file) != count) m_failed = true;
    m_dataBytes += count * sizeof(int16_t);
    return !m_failed;
}

bool WavWriter::WriteSilence(size_t count)
{
    // Zeros are written in chunks of at most 4096; 11025 samples go out as 4096, 4096 and 2833.
    static const int16_t kZeros[4096] = {};
    while (count > 0) {
        const size_t n = std::min(count, sizeof kZeros / sizeof kZeros[0]);
        if (!Write(kZeros, n)) return false;
        count -= n;
    }
    return true;
}

bool WavWriter::Finish(int sampleRate, int channels)
{
    if (!m_file) return false;
    // The 32-bit size fields cannot hold more than 4 GiB (27 hours at 22050 Hz); such a file is
    // marked as large as the fields allow rather than with sizes that wrapped round.
    const uint32_t data = static_cast<uint32_t>(std::min<uint64_t>(m_dataBytes, 0xFFFFFFFFu - 36u));
    unsigned char header[44];
    unsigned char* p = header;
    std::memcpy(p, "RIFF", 4);
    p += 4;
    // The RIFF size counts everything after its own 8 bytes: the 36 header bytes that follow, plus
    // the data.
    Put32(p, 36 + data);
    std::memcpy(p, "WAVEfmt ", 8);
    p += 8;
    Put32(p, 16);
    Put16(p, 1); // PCM
    Put16(p, static_cast<uint32_t>(channels));
    Put32(p, static_cast<uint32_t>(sampleRate));
    // Byte rate and block align for 16-bit samples: 22050 Hz stereo gives 88200 bytes a second and
    // 4 bytes a frame.
    Put32(p, static_cast<uint32_t>(sampleRate * channels * 2));
    Put16(p, static_cast<uint32_t>(channels * 2));
    Put16(p, 16);
    std::memcpy(p, "data", 4);
    p += 4;
    Put32(p, data);
    // Buffered samples are flushed before the seek back. The header is written only when no
    // earlier write failed.
    bool ok = !m_failed && std::fflush(m_file) == 0 && std::fseek(m_file, 0, SEEK_SET) == 0 &&
              std::fwrite(header, 1, sizeof header, m_file) == sizeof header;
    // The file is closed whatever happened before, and a failing close also makes the result
    // false.
    ok = (std::fclose(m_file) == 0) && ok;
    m_file = nullptr;
    return ok;
}
