// Playing a finished WAV file aloud (plug-in voices' previews), through Flite's audio output as
// the "SAPI4" voices speak.

#include <cstdint>
#include <algorithm>
#include <cstring>

#include <flite/flite.h>

#include "SpeakEngines.h"

namespace {

constexpr size_t kHeaderBytes = 44;
constexpr size_t kBlockBytes = 8192;

// RIFF stores its fields little-endian, so the bytes are assembled low first.
unsigned Le16(const char* p) { return static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8); }

unsigned Le32(const char* p) { return Le16(p) | (Le16(p + 2) << 16); }

} // namespace

int PlayWav(const std::string& wav)
{
    const char* header = wav.data();
    // Needs the RIFF and WAVE tags, format 1 (PCM) at byte 20 and 16 bits per sample at byte 34.
    // The samples are taken to start right after the 44-byte header.
    if (wav.size() < kHeaderBytes || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0 ||
        Le16(header + 20) != 1 || Le16(header + 34) != 16) {
        return Fail("not a 16-bit PCM WAV file");
    }
    const unsigned channels = Le16(header + 22), rate = Le32(header + 24);
    // Only mono or stereo at 1 to 192000 Hz is accepted.
    if (channels < 1 || channels > 2 || rate == 0 || rate > 192000) return Fail("not a 16-bit PCM WAV file");
    const size_t frameBytes = 2 * channels;
    // A trailing partial frame is dropped. For example, 1001 data bytes in stereo (4-byte frames)
    // play as 1000.
    const size_t bytes = (wav.size() - kHeaderBytes) / frameBytes * frameBytes;

    cst_audiodev* device = audio_open(static_cast<int>(rate), static_cast<int>(channels), CST_AUDIO_LINEAR16);
    if (!device) return Fail("no audio output device could be opened");
    bool failed = false;
    // Writes in 8192-byte blocks and stops after the first failed write.
    for (size_t done = 0; done < bytes && !failed;) {
        const size_t n = std::min(kBlockBytes, bytes - done);
        failed = audio_write(device, const_cast<char*>(wav.data() + kHeaderBytes + done), static_cast<int>(n)) < 0;
        done += n;
    }
    // Flushes and closes the device even after a failed write.
    audio_flush(device);
    audio_close(device);
    return failed ? Fail("cannot play the speech") : 0;
}
