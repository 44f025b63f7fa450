#pragma once
// A PCM WAV file written as the samples come: a 44-byte header whose sizes are patched at the end.

#include <cstdint>
#include <cstdio>
#include <string>

class WavWriter {
public:
    ~WavWriter();
    /// Creates (or truncates) the file and reserves the header. False when it cannot be created.
    bool Open(const std::string& path);
    /// Appends 16-bit samples (interleaved when there are several channels). False on a write error.
    bool Write(const int16_t* samples, size_t count);
    /// Appends count zero samples. False on a write error.
    bool WriteSilence(size_t count);
    /// The samples appended so far (all channels counted).
    uint64_t Samples() const { return m_dataBytes / sizeof(int16_t); }
    /// Writes the final header and closes the file. True only when every byte reached the file.
    bool Finish(int sampleRate, int channels);

private:
    std::FILE* m_file = nullptr;
    uint64_t m_dataBytes = 0;
    bool m_failed = false;
};
