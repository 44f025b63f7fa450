// The tone plug-in: a minimal example of the voice plug-in contract (VoicePlugin.h). It "speaks"
// a text as a sine tone of 60 ms per character (faster with a higher rate) whose frequency
// follows the pitch, in a mono 16-bit 16 kHz WAV file.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "VoicePlugin.h"

namespace {

class TonePlugin : public VoicePlugin {
public:
    std::vector<VoiceDescriptor> ListVoices() override { return {{u"Tone", u"A"}, {u"Tone", u"E"}}; }

    bool SpeakToFile(const WideText& voiceName, int32_t rate, int32_t pitch, const WideText& text,
                     const WideText& wavPath) override
    {
        double base;
        if (voiceName == u"A") base = 440.0;
        else if (voiceName == u"E") base = 659.3;
        else return false;
        const int sampleRate = 16000;
        const double frequency = base * std::pow(2.0, pitch / 12.0);
        const double secondsPerChar = 0.06 / std::pow(3.0, rate / 10.0);
        const size_t samples = static_cast<size_t>(text.size() * secondsPerChar * sampleRate);

        std::FILE* file = std::fopen(ToPath(wavPath).c_str(), "wb");
        if (!file) return false;
        const uint32_t dataBytes = static_cast<uint32_t>(samples * 2);
        const uint32_t header[] = {0x46464952u /*RIFF*/, 36 + dataBytes, 0x45564157u /*WAVE*/,
                                   0x20746d66u /*fmt */, 16, 1u | (1u << 16), sampleRate,
                                   sampleRate * 2, 2u | (16u << 16), 0x61746164u /*data*/, dataBytes};
        bool ok = std::fwrite(header, sizeof header, 1, file) == 1;
        std::vector<int16_t> block(4096);
        for (size_t done = 0; ok && done < samples;) {
            const size_t n = std::min(block.size(), samples - done);
            for (size_t i = 0; i < n; ++i) {
                block[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * frequency * (done + i) / sampleRate));
            }
            ok = std::fwrite(block.data(), 2, n, file) == n;
            done += n;
        }
        return std::fclose(file) == 0 && ok;
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) VoicePlugin* ParlavoxCreateVoicePlugin()
{
    static TonePlugin plugin;
    return &plugin;
}
