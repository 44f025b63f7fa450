// The external-voices plug-in as the program loads it: a copy of external.plugin with its
// launcher, in a folder whose external-voices.conf each test writes, speaking through fake-speech.

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "FakeSpeechSamples.h"
#include "PluginRegistry.h"
#include "TestFolder.h"
#include "TimedText.h"
#include "VoiceDispatch.h"
#include "VoicePlugin.h"

namespace fs = std::filesystem;

namespace {

const WideText kExternal = u"External";

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        if (old) m_old = std::make_unique<std::string>(old);
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old) ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::unique_ptr<std::string> m_old;
};

bool ProcessAlive(pid_t pid)
{
    const std::string stat = ReadBytes("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// The WAV the encoder reads: 44-byte header, 16-bit PCM, one channel.
std::string CanonicalWav(uint32_t rate, const std::vector<int16_t>& samples)
{
    std::string wav = "RIFF";
    const auto put = [&wav](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    put(36 + data, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    wav += "data";
    put(data, 4);
    for (int16_t s : samples) put(static_cast<uint16_t>(s), 2);
    return wav;
}

class ExternalPluginTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new TestFolder;
        const fs::path plugins = *s_folder / "plugins";
        fs::create_directories(plugins);
        for (const char* file : {"external.plugin", "external-launch"}) fs::copy(fs::path(PLUGINS_DIR) / file, plugins / file);
        WriteBytes(plugins / "external-voices.conf", "[Loaded]\ncommand = " FAKE_SPEECH " pcm16 x --wav={wav}\n");
        s_registry = new PluginRegistry;
        ASSERT_TRUE(s_registry->LoadVoicePlugin(plugins / "external.plugin"));
    }
    // The registry and the plug-in stay, as they do in the program; only the files go.
    static void TearDownTestSuite() { delete s_folder; }

    void SetUp() override
    {
        ASSERT_NE(s_registry, nullptr);
        m_plugin = s_registry->Find(kExternal);
        ASSERT_NE(m_plugin, nullptr);
    }

    /// Writes the system-wide voice file beside the plug-in.
    void SystemVoices(const std::string& text) { WriteBytes(*s_folder / "plugins" / "external-voices.conf", text); }

    /// A voice section whose command runs fake-speech in the mode, recording to Record(mode).
    std::string FakeVoice(const std::string& name, const std::string& mode, const std::string& extra = {})
    {
        return "[" + name + "]\ncommand = " FAKE_SPEECH " " + mode + " '" + Record(mode).string() + "' --wav={wav} " +
               extra + "\n";
    }

    fs::path Record(const std::string& mode) const { return m_work / ("record-" + mode); }

    std::vector<WideText> Listed() const
    {
        std::vector<WideText> names;
        for (const VoiceDescriptor& voice : m_plugin->ListVoices()) {
            EXPECT_EQ(voice.engineId, kExternal);
            names.push_back(voice.voiceName);
        }
        return names;
    }

    bool Speak(const WideText& voice, const WideText& text, const fs::path& wav, int32_t rate = 0, int32_t pitch = 0)
    {
        return static_cast<bool>(SpeakWithVoice(*s_registry, {kExternal, voice}, rate, pitch, text, wav));
    }

    /// What the plug-in left in the temporary folder.
    std::vector<fs::path> LeftInTemporary() const
    {
        std::vector<fs::path> left;
        for (const auto& entry : fs::directory_iterator(m_temporary)) left.push_back(entry.path());
        return left;
    }

    static TestFolder* s_folder;
    static PluginRegistry* s_registry;
    VoicePlugin* m_plugin = nullptr;
    TestFolder m_work, m_config, m_temporaryFolder;
    const fs::path m_temporary = m_temporaryFolder.Path();
    ScopedEnv m_configEnv{"XDG_CONFIG_HOME", m_config.Path().c_str()};
    ScopedEnv m_tmpEnv{"TMPDIR", m_temporary.c_str()};
};

TestFolder* ExternalPluginTest::s_folder = nullptr;
PluginRegistry* ExternalPluginTest::s_registry = nullptr;

} // namespace

TEST_F(ExternalPluginTest, ListsTheUsersVoicesThenTheSystemsWhoseProgramsAreThere)
{
    SystemVoices(FakeVoice("Shared", "pcm16", "--system") + FakeVoice("System only", "pcm16") +
                 "[Gone]\ncommand = /nonexistent/speaker {wav}\n");
    const std::string user = FakeVoice("Mine", "pcm16") + FakeVoice("Shared", "pcm16", "--user") + "[Broken\n";
    const TestFolder home;
    WriteBytes(m_config / "parlavox" / "voices.conf", user);
    WriteBytes(home / ".config" / "parlavox" / "voices.conf", user);
    const struct {
        const char* config;
        const char* why;
    } cases[] = {
        {m_config.Path().c_str(), "XDG_CONFIG_HOME"},
        {nullptr, "HOME without XDG_CONFIG_HOME"},
        {"relative/folder", "HOME, a relative XDG_CONFIG_HOME being ignored"},
    };
    for (const auto& c : cases) {
        const ScopedEnv config("XDG_CONFIG_HOME", c.config), homeEnv("HOME", home.Path().c_str());
        EXPECT_EQ(Listed(), (std::vector<WideText>{u"Mine", u"Shared", u"System only"})) << c.why;
    }

    // The user's voice of a name hides the system's.
    ASSERT_TRUE(Speak(u"Shared", u"text", m_work / "shared.wav"));
    EXPECT_NE(ReadBytes(Record("pcm16").string() + ".args").find("--user"), std::string::npos);
}

TEST_F(ExternalPluginTest, RunsTheProgramWithoutAShellWithPlaceholdersAndTheTextByteForByte)
{
    const fs::path trap = m_work / "ran";
    const std::string trapCommand = "$(touch " + trap.string() + ")";
    SystemVoices(FakeVoice("Stdin", "pcm16",
                           "r={rate} p={pitch} w={wpm} s={speed} l={length} 'a;b' \"" + trapCommand + "\" '`touch " +
                               trap.string() + "`' > " + trap.string()) +
                 FakeVoice("File", "pcm24x", "--text={textfile}"));
    const WideText text = u"He said \"hi\" & 'bye'; " + FromUtf8(trapCommand) +
                          u" `id` | cat > x\nline two\r\n\u00e9\u4e2d\U0001F600 {wav} $HOME\n";
    const fs::path wav = m_work / "out.wav";

    ASSERT_TRUE(Speak(u"Stdin", text, wav, 5, -3));
    EXPECT_EQ(ReadBytes(Record("pcm16").string() + ".stdin"), ToUtf8(text));
    const std::string args = ReadBytes(Record("pcm16").string() + ".args");
    const std::string wavArgument = args.substr(args.find("--wav="), args.find('\0', args.find("--wav=")) - args.find("--wav="));
    // In a folder of its own inside the run's private folder.
    EXPECT_EQ(wavArgument.rfind("--wav=" + m_temporary.string() + "/parlavox-run-", 0), 0u) << wavArgument;
    EXPECT_NE(wavArgument.find("/external-"), std::string::npos) << wavArgument;
    const std::vector<std::string> expected = {"pcm16", Record("pcm16").string(), wavArgument, "r=5", "p=-3", "w=303",
                                               "s=1.732", "l=0.577", "a;b", trapCommand,
                                               "`touch " + trap.string() + "`", ">", trap.string()};
    std::string joined;
    for (const std::string& word : expected) joined += word + '\0';
    EXPECT_EQ(args, joined);
    EXPECT_FALSE(fs::exists(trap));
    EXPECT_EQ(ReadBytes(wav), CanonicalWav(16000, KnownSamples()));

    // With {textfile} in the command the text is there instead, and standard input is empty.
    ASSERT_TRUE(Speak(u"File", text, wav));
    EXPECT_EQ(ReadBytes(Record("pcm24x").string() + ".textfile"), ToUtf8(text));
    EXPECT_EQ(ReadBytes(Record("pcm24x").string() + ".stdin"), "");
    EXPECT_TRUE(LeftInTemporary().empty());
}

TEST_F(ExternalPluginTest, ConvertsFloatStereoAndExtensible24BitWavsForTheEncoder)
{
    SystemVoices(FakeVoice("Float", "float2") + FakeVoice("Extensible", "pcm24x"));
    for (const auto& [voice, rate] : {std::pair<WideText, uint32_t>{u"Float", 22050}, {u"Extensible", 48000}}) {
        const fs::path wav = m_work / "out.wav";
        ASSERT_TRUE(Speak(voice, u"text", wav)) << ToUtf8(voice);
        EXPECT_EQ(ReadBytes(wav), CanonicalWav(rate, KnownSamples())) << ToUtf8(voice);
    }
}

TEST_F(ExternalPluginTest, AFailedRunWritesNoWavAndLeavesNothingBehind)
{
    SystemVoices(FakeVoice("Fails", "fail") + FakeVoice("Silent", "nothing") + FakeVoice("Garbage", "garbage") +
                 FakeVoice("Empty", "empty") + FakeVoice("Alaw", "alaw") +
                 "[Hangs]\ntimeout = 1\ncommand = " FAKE_SPEECH " hang '" + Record("hang").string() + "' {wav}\n");
    for (const WideText voice : {u"Fails", u"Silent", u"Garbage", u"Empty", u"Alaw", u"Hangs", u"Not configured"}) {
        const fs::path wav = m_work / "out.wav";
        EXPECT_FALSE(Speak(voice, u"text", wav)) << ToUtf8(voice);
        EXPECT_FALSE(fs::exists(wav)) << ToUtf8(voice);
        EXPECT_TRUE(LeftInTemporary().empty()) << ToUtf8(voice);
    }
    // The hung program was killed at its time limit, not left behind.
    const pid_t hung = static_cast<pid_t>(std::stol(ReadBytes(Record("hang").string() + ".pid")));
    EXPECT_FALSE(ProcessAlive(hung));
}

TEST_F(ExternalPluginTest, PreviewPlaysWhatTheVoiceSpokeThroughTheSpeechHelper)
{
    SystemVoices(FakeVoice("Speaks", "pcm16") + FakeVoice("Fails", "fail"));
    const Result<> failed = SpeakAloudWithVoice(*s_registry, {kExternal, u"Fails"}, 0, 0, u"External Fails.");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.Why().Line(), "the voice did not speak");
    // The WAV reaches the helper's player: it plays, or says the machine has no audio output.
    const Result<> spoken = SpeakAloudWithVoice(*s_registry, {kExternal, u"Speaks"}, 0, 0, u"External Speaks.");
    if (!spoken) {
        EXPECT_EQ(spoken.Why().Line(), "no audio output device could be opened");
    }
    EXPECT_TRUE(LeftInTemporary().empty());
}

// An external voice tells nothing of its timing: its cues come from the pauses in its speech, so
// a long sentence between two short ones still has its cue where it is spoken, not where its
// length alone would put it.
TEST_F(ExternalPluginTest, CuesOfAVoiceWithoutTimingComeFromItsPauses)
{
    SystemVoices("[Espeak]\ncommand = espeak-ng --stdin -w {wav}\n");
    const WideText text = u"Short one. Then a sentence which runs on for a good deal longer than the others do "
                          u"before it stops. Tiny. The end is near.";
    const fs::path wav = m_work / "speech.wav";
    ASSERT_TRUE(Speak(u"Espeak", text, wav));
    const Result<SpeechPauses> speech = FindPauses(wav);
    ASSERT_TRUE(speech);
    const std::vector<Cue> cues = CuesFromPauses(text, *speech);
    ASSERT_EQ(cues.size(), 4u);
    size_t usedPause = 0;
    for (size_t i = 1; i < cues.size(); ++i) {
        // Each cue starts at the end of a later pause than the cue before it.
        bool found = false;
        for (size_t p = usedPause; p < speech->pauses.size() && !found; ++p) {
            const double resumes = 1000.0 * static_cast<double>(speech->pauses[p].end) / speech->sampleRate;
            if (std::abs(resumes - static_cast<double>(cues[i].startMs)) <= 250) {
                found = true;
                usedPause = p + 1;
            }
        }
        EXPECT_TRUE(found) << "cue " << i << " at " << cues[i].startMs << " ms";
    }
}
