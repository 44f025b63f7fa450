// Test voice plug-ins, one source built into several libraries by defines:
//   TEST_ENGINE_ID   the engine id of every voice ("" for a plug-in that offers no voice)
//   TEST_SAMPLE_RATE the rate of the WAV it writes, which tells the tests who spoke
//   TEST_NULL_OBJECT the factory returns null
//   TEST_NO_EXPORT   the factory is not exported

#include <cstdio>

#include "VoicePlugin.h"

namespace {

class TestPlugin : public VoicePlugin {
public:
    std::vector<VoiceDescriptor> ListVoices() override
    {
        const WideText id = u"" TEST_ENGINE_ID;
        if (id.empty()) return {};
        return {{id, u"One"}, {id, u"Two"}};
    }

    bool SpeakToFile(const WideText& voiceName, int32_t, int32_t, const WideText& text,
                     const WideText& wavPath) override
    {
        if (voiceName != u"One" && voiceName != u"Two") return false;
        if (text == u"fail") return false;
        std::FILE* file = std::fopen(ToPath(wavPath).c_str(), "wb");
        if (!file) return false;
        // A quarter of a second of silence, enough for the encoder to make a real MP3.
        const uint32_t rate = TEST_SAMPLE_RATE, samples = rate / 4, bytes = samples * 2;
        const uint32_t header[] = {0x46464952u, 36 + bytes, 0x45564157u, 0x20746d66u, 16, 1u | (1u << 16),
                                   rate, rate * 2, 2u | (16u << 16), 0x61746164u, bytes};
        std::vector<int16_t> silence(samples);
        const bool ok = std::fwrite(header, sizeof header, 1, file) == 1 &&
                        std::fwrite(silence.data(), 2, samples, file) == samples;
        return std::fclose(file) == 0 && ok;
    }
};

} // namespace

#ifndef TEST_NO_EXPORT
extern "C" __attribute__((visibility("default"))) VoicePlugin* ParlavoxCreateVoicePlugin()
{
#ifdef TEST_NULL_OBJECT
    return nullptr;
#else
    static TestPlugin plugin;
    return &plugin;
#endif
}
#endif
