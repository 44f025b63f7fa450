/*
 * Drives Worker, which renders one fragment to an MP3, through real SAPI voices and through
 * FakeVoice, an engine the test controls. The fixture registers the fake voice and points TMPDIR
 * at a folder of its own. Item builds a WorkItem whose notices go to a shared CompletionQueue, and
 * RunWorker runs Worker on the calling thread, then checks that exactly one notice with the item's
 * id was posted. After a run, Leftovers lists anything other than the expected outputs, so tests
 * can check that success, failure, cancellation and concurrent runs leave no stray files behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <set>
#include <stdlib.h>
#include <thread>

#include <taglib/tag.h>

#include "CancelToken.h"
#include "CompletionSink.h"
#include "FileTags.h"
#include "Mp3Tags.h"
#include "PluginRegistry.h"
#include "PrivateFile.h"
#include "RenderFragment.h"
#include "RunProcess.h"
#include "TestFolder.h"
#include "VoicePlugin.h"

namespace fs = std::filesystem;

namespace {

// An engine under the test's control: "fail" fails after writing half a WAV, "wait" blocks until
// the test opens the gate, anything else gives a quarter second of silence.
class FakeVoice : public VoicePlugin {
public:
    std::vector<VoiceDescriptor> ListVoices() override { return {{u"FAKE", u"Voice"}}; }
    bool SpeakToFile(const WideText&, int32_t, int32_t, const WideText& text, const WideText& wavPath) override
    {
        // The test must set gate before using this text. entered tells the test that speech has
        // begun, and the worker then blocks here until the gate opens.
        if (text == u"wait") {
            entered.set_value();
            gate.wait();
        }
        // 16000 / 2 = 8000 bytes of data, which is 4000 16-bit mono samples, or a quarter second
        // at 16 kHz.
        const uint32_t rate = 16000, bytes = rate / 2;
        const uint32_t header[] = {0x46464952u, 36 + bytes, 0x45564157u, 0x20746d66u, 16, 1u | (1u << 16),
                                   rate, rate * 2, 2u | (16u << 16), 0x61746164u, bytes};
        std::string wav(reinterpret_cast<const char*>(header), sizeof header);
        wav.append(bytes, '\0');
        // Halving the whole string keeps the header but leaves the data short of its declared
        // size: 8044 bytes become 4022.
        if (text == u"fail") wav.resize(wav.size() / 2);
        WriteBytes(ToPath(wavPath), wav);
        return text != u"fail";
    }
    std::promise<void> entered;
    std::shared_future<void> gate;
};

// Every rendering runs with the system temporary folder pointed at a folder of its own, so the
// test sees any temporary file left behind.
class RenderFragmentTest : public testing::Test {
protected:
    void SetUp() override
    {
        // TMPDIR is saved together with whether it was set at all, so TearDown can restore it or
        // unset it.
        const char* old = std::getenv("TMPDIR");
        m_oldTmp = old ? old : "";
        m_hadTmp = old != nullptr;
        fs::create_directories(m_folder / "tmp");
        ::setenv("TMPDIR", (m_folder / "tmp").c_str(), 1);
        m_registry.Register(&m_fake);
    }
    void TearDown() override
    {
        if (m_hadTmp) ::setenv("TMPDIR", m_oldTmp.c_str(), 1);
        else ::unsetenv("TMPDIR");
    }

    // The file name is "000" followed by index + 1, so index 4 gives 0005.mp3, the file that
    // expects track 5. The worker id is 100 + index, which the concurrency test relies on.
    std::unique_ptr<WorkItem> Item(VoiceDescriptor voice, WideText text, int32_t index = 0)
    {
        auto item = std::make_unique<WorkItem>();
        item->notifyTarget = m_notices;
        item->voice = std::move(voice);
        item->rate = 0;
        item->pitch = 0;
        item->outputPath = m_folder / "out" / "Book_1" / ("000" + std::to_string(index + 1) + ".mp3");
        fs::create_directories(item->outputPath.parent_path());
        Fragment fragment;
        fragment.bookKey = 1;
        fragment.index = index;
        fragment.count = 10;
        fragment.title = u"Fragment title";
        fragment.text = std::move(text);
        item->fragment = std::make_shared<Fragment>(std::move(fragment));
        // The year field holds extra text; the first test expects the tag's year to be 1987.
        item->tags = {u"Book title", u"Ann Author", u"An Album", u"1987, second edition", u"Fiction"};
        item->cancel = std::make_shared<CancelToken>();
        item->workerId = 100 + static_cast<uint64_t>(index);
        return item;
    }

    // Runs the worker and checks the one notice it must post, whatever happened.
    void RunWorker(std::unique_ptr<WorkItem> item)
    {
        // The id is read before the item is moved into Worker.
        const uint64_t id = item->workerId;
        Worker(std::move(item), m_registry);
        std::vector<uint64_t> posted;
        m_notices->Pump([&](uint64_t n) { posted.push_back(n); }, 0);
        // Exactly one notice, carrying this item's id, whether the run succeeded, failed or was
        // cancelled.
        EXPECT_EQ(posted, std::vector<uint64_t>{id});
    }

    // Files the renderings left in the temporary folder and the book folder, besides outputs.
    std::vector<std::string> Leftovers(const std::set<std::string>& outputs = {})
    {
        std::vector<std::string> found;
        // Both the temporary folder and the book folder are scanned, and a folder that does not
        // exist is skipped.
        for (const fs::path& dir : {m_folder / "tmp", m_folder / "out" / "Book_1"}) {
            if (!fs::exists(dir)) continue;
            for (const auto& entry : fs::directory_iterator(dir)) {
                if (!outputs.count(entry.path().filename().string())) found.push_back(entry.path().string());
            }
        }
        return found;
    }

    TestFolder m_folder;
    PluginRegistry m_registry;
    FakeVoice m_fake;
    std::shared_ptr<CompletionQueue> m_notices = std::make_shared<CompletionQueue>();
    std::string m_oldTmp;
    bool m_hadTmp = false;
};

double DecodedSeconds(const fs::path& mp3, const fs::path& wav)
{
    const ProcessResult r = RunProcess({"lame", "--quiet", "--decode", mp3.string(), wav.string()});
    const std::string bytes = ReadBytes(wav);
    if (r.status != 0 || bytes.size() < 44) return 0;
    uint32_t rate, data;
    uint16_t channels;
    std::memcpy(&channels, bytes.data() + 22, 2);
    std::memcpy(&rate, bytes.data() + 24, 4);
    std::memcpy(&data, bytes.data() + 40, 4);
    return data / (2.0 * channels * rate);
}

} // namespace

TEST_F(RenderFragmentTest, RealVoicesGiveATaggedMp3OfPlausibleLength)
{
    const WideText text = u"Chapter one. \"Tom & Jerry\" <the cat> said that 2 < 3, and left the room quietly.";
    for (const VoiceDescriptor& voice : {VoiceDescriptor{u"SAPI5", u"English (America)"}, VoiceDescriptor{u"SAPI4", u"kal16"}}) {
        SCOPED_TRACE(ToUtf8(voice.voiceName));
        auto item = Item(voice, text, 4);
        const fs::path output = item->outputPath;
        RunWorker(std::move(item));

        TagLib::FileRef file = OpenTagFile(output);
        ASSERT_FALSE(file.isNull());
        const TagLib::Tag& tag = *file.tag();
        EXPECT_EQ(FromTagString(tag.title()), u"Fragment title");
        EXPECT_EQ(FromTagString(tag.artist()), u"Ann Author");
        EXPECT_EQ(FromTagString(tag.album()), u"An Album");
        EXPECT_EQ(FromTagString(tag.genre()), u"Fiction");
        EXPECT_EQ(tag.year(), 1987u);
        // Track 5 comes from fragment index 4.
        EXPECT_EQ(tag.track(), 5u);
        EXPECT_TRUE(tag.comment().isEmpty()) << "the stamp has a frame of its own";
        // The stamp carries the hash of the spoken text.
        EXPECT_TRUE(CarriesStamp(file, TextHash(text)));
        // About fifteen words, spoken with the markup characters read out.
        const double seconds = DecodedSeconds(output, m_folder / "decoded.wav");
        EXPECT_GT(seconds, 3.0);
        EXPECT_LT(seconds, 15.0);
        fs::remove(m_folder / "decoded.wav");
        EXPECT_TRUE(Leftovers({"0005.mp3"}).empty());
    }
}

TEST_F(RenderFragmentTest, FailedSpeechLeavesTheOutputPathAsItWas)
{
    struct Case { VoiceDescriptor voice; WideText text; };
    // The cases are an engine that fails partway, a voice the SAPI5 engine lacks, an engine that
    // is not registered, and an empty descriptor.
    const Case cases[] = {
        {{u"FAKE", u"Voice"}, u"fail"},
        {{u"SAPI5", u"No such voice"}, u"Hello."},
        {{u"NOPE", u"Voice"}, u"Hello."},
        {{u"", u""}, u"Hello."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.voice.engineId) + "\\" + ToUtf8(c.voice.voiceName));
        auto absent = Item(c.voice, c.text, 0);
        const fs::path nothing = absent->outputPath;
        RunWorker(std::move(absent));
        EXPECT_FALSE(fs::exists(nothing));

        auto present = Item(c.voice, c.text, 1);
        const fs::path old = present->outputPath;
        // The explicit length keeps the embedded NUL, so a byte-for-byte comparison sees the whole
        // file.
        WriteBytes(old, std::string("an older MP3 \0 with its own tags", 33));
        RunWorker(std::move(present));
        EXPECT_EQ(ReadBytes(old), std::string("an older MP3 \0 with its own tags", 33));
        EXPECT_TRUE(Leftovers({"0002.mp3"}).empty());
        // The older file is removed so that the next case starts from an empty book folder.
        fs::remove(old);
    }
}

TEST_F(RenderFragmentTest, CancelledWorkerNeverPublishes)
{
    // Cancelled before it starts.
    auto early = Item({u"FAKE", u"Voice"}, u"Hello.", 0);
    // Cancelled before Worker ever runs.
    early->cancel->Cancel();
    const fs::path earlyOutput = early->outputPath;
    RunWorker(std::move(early));
    EXPECT_FALSE(fs::exists(earlyOutput));

    // Cancelled by Stop while its (uninterruptible) engine speaks: the speech completes, but the
    // worker neither stamps nor publishes, and an older file keeps its bytes.
    std::promise<void> open;
    // The fake gets a gate that only this test opens, and a fresh promise whose future is taken
    // below.
    m_fake.gate = open.get_future().share();
    m_fake.entered = {};
    auto item = Item({u"FAKE", u"Voice"}, u"wait", 1);
    const fs::path output = item->outputPath;
    WriteBytes(output, "old");
    std::shared_ptr<CancelToken> token = item->cancel;
    std::future<void> entered = m_fake.entered.get_future();
    // This worker runs on its own thread because the fake engine blocks until the gate opens. Its
    // notice is not checked here.
    std::thread worker([&, item = std::move(item)]() mutable { Worker(std::move(item), m_registry); });
    // Waiting here makes sure the cancel lands while the engine is speaking.
    entered.wait();
    {
        // Cancel runs while PublishLock is held, so it is ordered against anything the worker does
        // under that same lock.
        std::lock_guard<std::mutex> stop(PublishLock());
        token->Cancel();
    }
    // Opening the gate lets the speech finish after the cancel.
    open.set_value();
    worker.join();
    EXPECT_EQ(ReadBytes(output), "old");
    EXPECT_TRUE(Leftovers({"0002.mp3"}).empty());
}

TEST_F(RenderFragmentTest, FourRenderingsAtOnceAllSucceed)
{
    std::vector<std::thread> workers;
    std::vector<std::pair<fs::path, WideText>> expected;
    for (int i = 0; i < 4; ++i) {
        const WideText text = u"This is fragment number " + ToWide(static_cast<unsigned>(i + 1)) +
                              u", spoken at the same time as three others.";
        // Odd indexes use a SAPI4 voice and even ones a SAPI5 voice, so both engines run at the
        // same time.
        auto item = Item({i % 2 ? u"SAPI4" : u"SAPI5", i % 2 ? u"slt" : u"English (Great Britain)"}, text, i);
        // The text's hash is stored as wide decimal text and read back with ReadDecimal when the
        // stamp is checked.
        expected.emplace_back(item->outputPath, ToWide(TextHash(text)));
        workers.emplace_back([this, item = std::move(item)]() mutable { Worker(std::move(item), m_registry); });
    }
    for (std::thread& t : workers) t.join();
    std::set<uint64_t> posted;
    m_notices->Pump([&](uint64_t id) { posted.insert(id); }, 0);
    // A set makes the check independent of the order in which the threads finished.
    EXPECT_EQ(posted, (std::set<uint64_t>{100, 101, 102, 103}));
    for (const auto& [path, fingerprint] : expected) {
        TagLib::FileRef file = OpenTagFile(path);
        ASSERT_FALSE(file.isNull()) << path;
        EXPECT_TRUE(CarriesStamp(file, static_cast<uint32_t>(ReadDecimal(fingerprint)))) << path;
    }
    EXPECT_TRUE(Leftovers({"0001.mp3", "0002.mp3", "0003.mp3", "0004.mp3"}).empty());
}
