/*
 * Runs the parlavox-speak helper and the in-process voice listing against the voices in kVoices.
 * The tests check how voices are listed for each locale, the WAV layout, rate scaling, and breaks
 * that become silences. They also check failures with a readable reason, file jobs that leave HOME
 * and TMPDIR empty, and cancellation. ChildProcesses reads /proc to show that no helper process
 * outlives its call, so these tests need Linux.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <future>
#include <set>
#include <thread>
#include <unistd.h>

#include "CancelToken.h"
#include "RunProcess.h"
#include "SpeechHelper.h"
#include "TestFolder.h"
#include "WavFile.h"

namespace {

// PROGRAM_DIR is joined to the helper's name by string literal concatenation.
const std::string kHelper = PROGRAM_DIR "/parlavox-speak";

// sampleRate is the rate each voice's WAV must have; label only names the case in traces.
struct Voice {
    const char* label;
    SpeechEngine engine;
    WideText name;
    uint32_t sampleRate;
};

// Tests that take kVoices[0] and kVoices[1] by index rely on this order: espeak-ng first, then
// Flite kal.
const Voice kVoices[] = {
    {"espeak-ng", SpeechEngine::Sapi5, u"English (America)", 22050},
    {"Flite kal", SpeechEngine::Sapi4, u"kal", 8000},
    {"Flite slt", SpeechEngine::Sapi4, u"slt", 16000},
};

// Processes whose parent is this test process (zombies included, as they still have one).
std::vector<pid_t> ChildProcesses()
{
    std::vector<pid_t> children;
    DIR* proc = ::opendir("/proc");
    // When opendir fails, the loop ends at once and the list comes back empty.
    while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
        // Names that are not numbers give 0 from atoi and are skipped.
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The command name in parentheses may itself hold blanks or ')', so parsing starts after
        // the last ')'. A process gone before its stat file is read gives an empty line and is
        // skipped.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid()) {
            children.push_back(pid);
        }
    }
    if (proc) ::closedir(proc);
    return children;
}

WideText LongText()
{
    WideText text;
    // 400 copies of a 71-character sentence give 28,400 characters, enough to keep the helper
    // speaking long after the cancel.
    for (int i = 0; i < 400; ++i) text += u"This sentence is here only to keep the speech engine busy for a while. ";
    return text;
}

} // namespace

TEST(SpeechHelper, ListsVoicesOfTheUsersLanguageFirst)
{
    struct Case { const char* lang; std::string first; };
    const Case cases[] = {
        {"en_US.UTF-8", "English (America)"},
        {"ru_RU.UTF-8", "Russian"},
        {"C", "English (Great Britain)"},
    };
    for (const Case& c : cases) {
        // LC_ALL and LC_MESSAGES are set empty so LANG alone picks the locale whose voices come
        // first; the "C" locale puts "English (Great Britain)" first.
        const ProcessResult r = RunProcess({kHelper, "--engine", "SAPI5", "--list"}, {},
                                           {{"LANG", c.lang}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.first) << c.lang;
    }
    // The in-process listing (what the voice list shows) names the same voices, once each.
    const std::vector<WideText> names = ListEngineVoices(SpeechEngine::Sapi5);
    EXPECT_GT(names.size(), 50u);
    EXPECT_EQ(std::set<WideText>(names.begin(), names.end()).size(), names.size());
    // The helper's listing must match the in-process one name for name and in the same order.
    EXPECT_EQ(ListVoicesWithHelper(SpeechEngine::Sapi5), names);

    const ProcessResult flite = RunProcess({kHelper, "--engine", "SAPI4", "--list"});
    // Flite's list is fixed: exactly these five voices, in this order.
    EXPECT_EQ(flite.out, "kal\nkal16\nawb\nrms\nslt\n");
    EXPECT_EQ(ListEngineVoices(SpeechEngine::Sapi4), ListVoicesWithHelper(SpeechEngine::Sapi4));
}

TEST(SpeechHelper, SpeaksMarkupCharactersAsPlainTextIntoACompleteWav)
{
    TestFolder folder;
    for (const Voice& v : kVoices) {
        SCOPED_TRACE(v.label);
        const auto plain = folder / "plain.wav", marked = folder / "marked.wav";
        ASSERT_TRUE(SpeakToFileWithHelper(v.engine, v.name, 0, 0, u"x y z.", plain, nullptr));
        ASSERT_TRUE(SpeakToFileWithHelper(v.engine, v.name, 0, 0, u"x <b>y</b> & \"z\" < 'done'.", marked, nullptr));
        const WavFile wav = WavFile::Read(marked);
        ASSERT_TRUE(wav.valid);
        EXPECT_EQ(wav.sampleRate, v.sampleRate);
        EXPECT_EQ(wav.channels, 1);
        EXPECT_EQ(wav.bits, 16);
        // The data size is the file size less 44, so the file has a single 44-byte header and its
        // size fields were written after the speech ended.
        EXPECT_EQ(wav.dataBytes, wav.fileBytes - 44);
        EXPECT_EQ(wav.riffSize, wav.fileBytes - 8);
        // Parsed as markup, the tags would be silent and the text no longer than the plain one.
        EXPECT_GT(wav.Seconds(), 1.3 * WavFile::Read(plain).Seconds());
        EXPECT_LT(wav.Seconds(), 15.0);
    }
}

TEST(SpeechHelper, RateChangesTheDurationByTheEnginesScale)
{
    TestFolder folder;
    const WideText text = u"It was a bright cold day in April, and the clocks were striking thirteen. "
                          u"Winston Smith slipped quickly through the glass doors of Victory Mansions.";
    struct Case { const Voice& voice; double low, high; };
    // espeak-ng: +10 is three times the normal rate; Flite: 190 against 130 words per minute.
    const Case cases[] = {{kVoices[0], 0.25, 0.42}, {kVoices[1], 0.58, 0.78}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice.label);
        ASSERT_TRUE(SpeakToFileWithHelper(c.voice.engine, c.voice.name, 0, 0, text, folder / "normal.wav", nullptr));
        ASSERT_TRUE(SpeakToFileWithHelper(c.voice.engine, c.voice.name, 10, 0, text, folder / "fast.wav", nullptr));
        const double ratio = WavFile::Read(folder / "fast.wav").Seconds() / WavFile::Read(folder / "normal.wav").Seconds();
        EXPECT_GT(ratio, c.low);
        EXPECT_LT(ratio, c.high);
    }
}

// A break is a silence of its length in the WAV, with the text on either side spoken apart; the
// break's marks in the text itself are blanks, never a silence.
TEST(SpeechHelper, BreaksBecomeSilencesOfTheirLength)
{
    TestFolder folder;
    const WideText text = u"Fragment number 2.CHAPTER I.";
    for (const Voice& v : kVoices) {
        SCOPED_TRACE(v.label);
        // Offset 18 is the end of "Fragment number 2."; a 0 ms break still splits the text there,
        // so the two WAVs differ by the silence alone.
        ASSERT_TRUE(SpeakToFileWithHelper(v.engine, v.name, 0, 0, text, folder / "apart.wav", nullptr, {{18, 0}}));
        ASSERT_TRUE(SpeakToFileWithHelper(v.engine, v.name, 0, 0, text, folder / "paused.wav", nullptr, {{18, 1000}}));
        const WavFile apart = WavFile::Read(folder / "apart.wav"), paused = WavFile::Read(folder / "paused.wav");
        ASSERT_TRUE(paused.valid);
        EXPECT_EQ(paused.sampleRate, v.sampleRate);
        EXPECT_NEAR(paused.Seconds() - apart.Seconds(), 1.0, 0.01);
    }
    // The text's own \x1E and \x1F become blanks, and each break is written as \x1E, its
    // milliseconds, then \x1F, before the character at its offset. Offset 4 is 'b' and offset 5 is
    // '.'.
    EXPECT_EQ(SpeechInput(u"a\x1E" u"5\x1F" u"b.c", {{4, 0}, {5, 250}}), "a 5 \x1E" "0\x1F" "b\x1E" "250\x1F" ".c");
}

TEST(SpeechHelper, FailsForUnknownVoicesAndUnwritablePaths)
{
    TestFolder folder;
    struct Case { SpeechEngine engine; WideText voice; std::filesystem::path wav; };
    // The cases are a name in the wrong case, an empty name, a Flite name in capitals, an
    // espeak-ng name given to SAPI4, and output paths whose folder does not exist.
    const Case cases[] = {
        {SpeechEngine::Sapi5, u"english (america)", folder / "a.wav"}, // names match case-sensitively
        {SpeechEngine::Sapi5, u"", folder / "b.wav"},
        {SpeechEngine::Sapi4, u"KAL", folder / "c.wav"},
        {SpeechEngine::Sapi4, u"English (America)", folder / "d.wav"},
        {SpeechEngine::Sapi5, u"English (America)", folder / "missing" / "e.wav"},
        {SpeechEngine::Sapi4, u"kal", folder / "missing" / "f.wav"},
    };
    for (const Case& c : cases) {
        const Result<> spoken = SpeakToFileWithHelper(c.engine, c.voice, 0, 0, u"Hello.", c.wav, nullptr);
        ASSERT_FALSE(spoken) << ToUtf8(c.voice) << " " << c.wav;
        // The helper's own words say why, for the front end.
        const std::string why = spoken.Why().Line();
        EXPECT_TRUE(why.find("voice") != std::string::npos || why.find(c.wav.string()) != std::string::npos)
            << ToUtf8(c.voice) << " " << c.wav << ": " << why;
    }
    // Even failed runs must leave no child process, not even a zombie.
    EXPECT_TRUE(ChildProcesses().empty());
}

// A file job must not reach for the sound server: without XDG_RUNTIME_DIR it would make its
// runtime folders in TMPDIR and under HOME for every fragment.
TEST(SpeechHelper, FileJobsTouchNoAudioDevice)
{
    TestFolder folder;
    const std::filesystem::path home = folder / "home", tmp = folder / "tmp", wav = folder / "out.wav";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(tmp);
    // env removes XDG_RUNTIME_DIR and PULSE_SERVER and points HOME and TMPDIR at empty folders;
    // the second argument carries the text to speak.
    const ProcessResult r = RunProcess({"env", "-u", "XDG_RUNTIME_DIR", "-u", "PULSE_SERVER", "HOME=" + home.string(),
                                        "TMPDIR=" + tmp.string(), kHelper, "--engine", "SAPI5", "--voice",
                                        "English (America)", "--wav", wav.string()},
                                       "Nothing but a file.");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(WavFile::Read(wav).valid);
    EXPECT_TRUE(std::filesystem::is_empty(home)) << "something under HOME";
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "something in TMPDIR";
}

TEST(SpeechHelper, CancelEndsTheSpeechAtOnceAndLeavesNoProcess)
{
    TestFolder folder;
    for (const Voice& v : {kVoices[0], kVoices[1]}) {
        SCOPED_TRACE(v.label);
        // Cancelled before it starts: nothing is spawned, nothing written.
        CancelToken early;
        early.Cancel();
        EXPECT_TRUE(SpeakToFileWithHelper(v.engine, v.name, 0, 0, u"Hello.", folder / "early.wav", &early).Why().cancelled);
        EXPECT_FALSE(std::filesystem::exists(folder / "early.wav"));

        // Cancelled while speaking a text that would take the helper many seconds.
        CancelToken token;
        // The speech runs on another thread so this one can watch for the helper and cancel it.
        auto result = std::async(std::launch::async, [&] {
            return SpeakToFileWithHelper(v.engine, v.name, 0, 0, LongText(), folder / "late.wav", &token);
        });
        while (ChildProcesses().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        token.Cancel();
        // A cancel that did not stop the helper would leave the future unready after 10 s.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_TRUE(result.get().Why().cancelled);
        // Zombies count as children, so this also proves the ended helper was reaped.
        EXPECT_TRUE(ChildProcesses().empty());
    }
}

TEST(SpeechHelper, SpeakingAloudWithoutAudioDeviceFailsWithAReason)
{
    // Skips where a sound card, PULSE_SERVER or a pulse folder under XDG_RUNTIME_DIR exists, as
    // speaking aloud could then work.
    if (std::filesystem::exists("/dev/snd") || std::getenv("PULSE_SERVER") ||
        std::filesystem::exists(std::string(std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "/nonexistent") + "/pulse")) {
        GTEST_SKIP() << "this machine has audio output";
    }
    for (SpeechEngine engine : {SpeechEngine::Sapi5, SpeechEngine::Sapi4}) {
        const WideText voice = engine == SpeechEngine::Sapi5 ? u"English (America)" : u"kal";
        const Result<> spoken = SpeakAloudWithHelper(engine, voice, 0, 0, u"Hello.");
        ASSERT_FALSE(spoken);
        EXPECT_NE(spoken.Why().Line().find("audio"), std::string::npos) << spoken.Why().Line();
    }
    // Previews fail the same way in the background and leave no process behind.
    StartPreviewWithHelper(SpeechEngine::Sapi5, u"English (America)", 0, 0, u"SAPI5 English (America).");
    StartPreviewWithHelper(SpeechEngine::Sapi5, u"English (America)", 0, 0, u"SAPI5 English (America).");
    StartPreviewWithHelper(SpeechEngine::Sapi4, u"kal", 0, 0, u"SAPI4 kal.");
    // Previews run in the background, so this waits up to 500 × 10 ms = 5 s for their processes to
    // end.
    for (int i = 0; i < 500 && !ChildProcesses().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ChildProcesses().empty());
}
