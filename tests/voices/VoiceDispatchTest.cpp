/*
 * Tests how voice plug-ins are found, registered, listed and asked to speak. Test plug-in
 * libraries built into TEST_PLUGIN_DIR are copied into a fresh TestFolder under several names to
 * see which files the registry accepts, while FakePlugin objects are registered in process to
 * check the same rules without a library. The dispatch tests compare the full voice list with an
 * expected order and then tell which plug-in or engine spoke a request by the sample rate of the
 * WAV it left behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "SpeechEngine.h"
#include "TestFolder.h"
#include "VoiceDispatch.h"
#include "VoicePlugin.h"

namespace {

const std::filesystem::path kPlugins = TEST_PLUGIN_DIR;

// The sample rate of the WAV a speech request produced: the test plug-ins each write their own
// (first 8000, second 11025, sapi5 12000), espeak-ng 22050. 0 when no file was written.
uint32_t SampleRateOf(const std::filesystem::path& wav)
{
    const std::string bytes = ReadBytes(wav);
    uint32_t rate = 0;
    // In a 44-byte WAV header the sample rate sits at byte 24; it is copied in host byte order,
    // the order in which the test plug-in writes its header, so a file shorter than a header reads
    // as 0.
    if (bytes.size() >= 44) std::memcpy(&rate, bytes.data() + 24, 4);
    return rate;
}

class FakePlugin : public VoicePlugin {
public:
    explicit FakePlugin(std::vector<VoiceDescriptor> voices, bool throws = false) : m_voices(voices), m_throws(throws) {}
    std::vector<VoiceDescriptor> ListVoices() override
    {
        // Only the second and later calls throw: the listing Register makes succeeds, so the
        // plug-in is accepted, and the later listing by EnumerateVoices fails.
        if (m_throws && ++m_calls > 1) throw std::runtime_error("listing failed");
        return m_voices;
    }
    bool SpeakToFile(const WideText&, int32_t, int32_t, const WideText&, const WideText&) override { return true; }

private:
    std::vector<VoiceDescriptor> m_voices;
    bool m_throws;
    int m_calls = 0;
};

} // namespace

TEST(PluginRegistry, LoadsOnlyWorkingPluginFilesDirectlyInTheFolder)
{
    TestFolder folder;
    const std::string good = ReadBytes(kPlugins / "first.plugin");
    ASSERT_FALSE(good.empty());
    // Of these five copies only "voice.plugin" loads: the extension must match in case and end the
    // name, and files in subfolders are not looked at.
    for (const char* name : {"voice.plugin", "voice.PLUGIN", "voice.plugin.bak", "sub/inner.plugin", "plugin"}) {
        WriteBytes(folder / name, good);
    }
    for (const char* broken : {"noexport.plugin", "nullobject.plugin", "novoices.plugin"}) {
        WriteBytes(folder / broken, ReadBytes(kPlugins / broken));
    }
    WriteBytes(folder / "garbage.plugin", "not a shared library");

    PluginRegistry registry;
    // One, because the broken plug-ins and the garbage file are refused along with the four
    // misnamed copies.
    EXPECT_EQ(registry.LoadPluginFolder(folder.Path()), 1u);
    ASSERT_EQ(registry.Entries().size(), 1u);
    EXPECT_EQ(registry.Entries()[0].engineId, u"TEST");
    // A folder that does not exist loads nothing rather than throwing.
    EXPECT_EQ(registry.LoadPluginFolder(folder / "absent"), 0u);

    for (const char* refused : {"noexport.plugin", "nullobject.plugin", "novoices.plugin", "garbage.plugin", "absent.plugin"}) {
        EXPECT_FALSE(registry.LoadVoicePlugin(folder / refused)) << refused;
    }
    EXPECT_EQ(registry.Entries().size(), 1u);
}

TEST(PluginRegistry, RegistersInProcessObjectsUnderTheSameRules)
{
    FakePlugin silent({});
    FakePlugin flaky({{u"FLAKY", u"V"}}, true);
    FakePlugin fine({{u"FINE", u"V"}, {u"OTHER", u"W"}});
    PluginRegistry registry;
    // A plug-in that lists no voice is refused, as is a null object.
    EXPECT_FALSE(registry.Register(&silent));
    EXPECT_FALSE(registry.Register(nullptr));
    EXPECT_TRUE(registry.Register(&flaky));
    EXPECT_TRUE(registry.Register(&fine));
    EXPECT_EQ(registry.Find(u"FINE"), &fine);
    EXPECT_EQ(registry.Find(u"OTHER"), nullptr); // found only by the engine id of its first voice

    // A plug-in whose listing throws contributes nothing; the others are still listed.
    std::vector<VoiceDescriptor> voices = EnumerateVoices(registry);
    ASSERT_GE(voices.size(), 2u);
    // The fake plug-in registered last supplies the last two voices, in its own order.
    EXPECT_EQ(voices[voices.size() - 2], (VoiceDescriptor{u"FINE", u"V"}));
    EXPECT_EQ(voices.back(), (VoiceDescriptor{u"OTHER", u"W"}));
    EXPECT_EQ(std::count_if(voices.begin(), voices.end(), [](auto& v) { return v.engineId == u"FLAKY"; }), 0);
}

TEST(VoiceDispatch, TheExamplePluginLoadsFromItsOwnFolderNotFromTheProgramFolder)
{
    PluginRegistry registry;
    ASSERT_TRUE(registry.LoadVoicePlugin(std::filesystem::path(EXAMPLE_PLUGIN_DIR) / "tone.plugin"));
    const std::vector<VoiceDescriptor> voices = EnumerateVoices(registry);
    EXPECT_EQ(std::count_if(voices.begin(), voices.end(), [](auto& v) { return v.engineId == u"Tone"; }), 2);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(PROGRAM_DIR) / "plugins" / "tone.plugin"));
}

TEST(VoiceDispatch, ListsEnginesThenPluginsAndRoutesByEngineId)
{
    PluginRegistry registry;
    for (const char* name : {"first.plugin", "second.plugin", "sapi5.plugin"}) {
        ASSERT_TRUE(registry.LoadVoicePlugin(kPlugins / name)) << name;
    }
    const std::vector<VoiceDescriptor> voices = EnumerateVoices(registry);
    const size_t sapi5 = ListEngineVoices(SpeechEngine::Sapi5).size();
    // Five SAPI4 voices, then two voices from each of the three test plug-ins.
    ASSERT_EQ(voices.size(), sapi5 + 5 + 6);
    for (size_t i = 0; i < sapi5; ++i) EXPECT_EQ(voices[i].engineId, u"SAPI5");
    const std::vector<VoiceDescriptor> rest(voices.begin() + sapi5, voices.end());
    const std::vector<VoiceDescriptor> expected = {
        {u"SAPI4", u"kal"}, {u"SAPI4", u"kal16"}, {u"SAPI4", u"awb"}, {u"SAPI4", u"rms"}, {u"SAPI4", u"slt"},
        {u"TEST", u"One"},  {u"TEST", u"Two"},    {u"TEST", u"One"},  {u"TEST", u"Two"},  {u"SAPI5", u"One"},
        {u"SAPI5", u"Two"},
    };
    EXPECT_EQ(rest, expected);

    TestFolder folder;
    struct Case { VoiceDescriptor voice; uint32_t spokenAt; };
    const Case cases[] = {
        {{u"TEST", u"Two"}, 8000},                 // the first of two plug-ins with one engine id
        {{u"SAPI5", u"English (America)"}, 22050}, // espeak-ng, not the "SAPI5" plug-in
        {{u"SAPI5", u"One"}, 0},                   // the "SAPI5" plug-in is never asked
        {{u"SAPI4", u"kal"}, 8000},
        {{u"NOPE", u"One"}, 0},
        {{u"", u""}, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const auto wav = folder / (std::to_string(n++) + ".wav");
        // All cases speak into distinct files, so a case that speaks nothing leaves no WAV and
        // reads as rate 0.
        const Result<> spoken = SpeakWithVoice(registry, c.voice, 0, 0, u"Hello.", wav);
        // A request succeeds exactly when the expected rate is nonzero; the voice name labels a
        // failure.
        EXPECT_EQ(static_cast<bool>(spoken), c.spokenAt != 0) << ToUtf8(c.voice.voiceName);
        // A voice that does not speak is named in the reason.
        if (!spoken) {
            // For {u"NOPE", u"One"} this reads "the voice 'NOPE\One' could not speak the text".
            EXPECT_EQ(spoken.Why().what, "the voice '" + ToUtf8(c.voice.engineId) + "\\" + ToUtf8(c.voice.voiceName) +
                                             "' could not speak the text");
        }
        EXPECT_EQ(SampleRateOf(wav), c.spokenAt) << ToUtf8(c.voice.engineId) << "\\" << ToUtf8(c.voice.voiceName);
    }
    // The preview line is the engine id and voice name joined by a space, with a full stop.
    EXPECT_EQ(PreviewSentence({u"SAPI5", u"Anna"}), u"SAPI5 Anna.");
}
