#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>

#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "CancelToken.h"
#include "CompletionSink.h"
#include "Converter.h"
#include "CutBook.h"
#include "EncodeAac.h"
#include "FileTags.h"
#include "JoinBook.h"
#include "Mp3Tags.h"
#include "OutputLayout.h"
#include "PluginRegistry.h"
#include "PrivateFile.h"
#include "RunFolder.h"
#include "RunProcess.h"
#include "SpokenText.h"
#include "TestFolder.h"
#include "TimedText.h"
#include "VoicePlugin.h"

namespace fs = std::filesystem;

namespace {

// A quick engine: a tenth of a second of silence per text, and no speech for a text with "Xx" in
// it. While the gate is closed every call waits for it, so a test can see how many renderings run
// at once.
class FakeEngine : public VoicePlugin {
public:
    std::vector<VoiceDescriptor> ListVoices() override { return {{u"FAKE", u"Voice"}, {u"FAKE", u"Other"}}; }
    bool SpeakToFile(const WideText& voice, int32_t rate, int32_t pitch, const WideText& text,
                     const WideText& wavPath) override
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_calls;
            if (m_calls == m_failingCall) return false;
            m_spoken.push_back({voice, rate, pitch, text});
            if (m_calls == m_closeAfter + 1) {
                m_open = false;
                m_closeAfter = -1;
            }
            ++m_active;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
            --m_active;
        }
        if (text.find(u"Xx") != WideText::npos) return false;
        const uint32_t sampleRate = 8000, bytes = sampleRate / 5;
        const uint32_t header[] = {0x46464952u, 36 + bytes, 0x45564157u, 0x20746d66u, 16, 1u | (1u << 16),
                                   sampleRate, sampleRate * 2, 2u | (16u << 16), 0x61746164u, bytes};
        std::string wav(reinterpret_cast<const char*>(header), sizeof header);
        wav.append(bytes, '\0');
        WriteBytes(ToPath(wavPath), wav);
        return true;
    }
    void Close() { std::lock_guard<std::mutex> lock(m_mutex); m_open = false; }
    /// Lets n more calls through, then closes the gate before the next one.
    void CloseAfter(int n) { std::lock_guard<std::mutex> lock(m_mutex); m_closeAfter = m_calls + n; }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    /// Waits until n calls are inside SpeakToFile at once.
    bool WaitActive(int n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_active == n; });
    }
    int Calls() { std::lock_guard<std::mutex> lock(m_mutex); return m_calls; }
    /// The n-th call from now on fails.
    void FailCall(int n) { std::lock_guard<std::mutex> lock(m_mutex); m_failingCall = m_calls + n; }
    struct Spoken {
        WideText voice;
        int32_t rate;
        int32_t pitch;
        WideText text;
    };
    std::vector<Spoken> SpokenTexts() { std::lock_guard<std::mutex> lock(m_mutex); return m_spoken; }

private:
    std::vector<Spoken> m_spoken;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
    int m_active = 0;
    int m_calls = 0;
    int m_closeAfter = -1;
    int m_failingCall = -1;
};

using Event = std::tuple<int, uint32_t, uint32_t>;

void Record(int event, uint32_t key, uint32_t value, void* user)
{
    static_cast<std::vector<Event>*>(user)->emplace_back(event, key, value);
}

class ConverterTest : public testing::Test {
protected:
    ConverterTest()
    {
        m_registry.Register(&m_engine);
        m_converter = std::make_unique<Converter>(m_folder / "store", m_folder / "preprocessor", m_folder / "program",
                                                  m_folder / "plugins", m_sink, m_registry);
        // Unless a case says otherwise: numbered fragments of whole books, all spoken by the batch's
        // voice, with no announcements and no pauses (each pause is one more call of the voice).
        ConversionSettings settings = m_converter->Settings();
        settings.voice = {u"FAKE", u"Voice"};
        settings.outputFolder = m_folder / "out";
        settings.output = OutputFormat::Fragments;
        settings.chapters = false;
        settings.matchLanguage = false;
        settings.fragmentSize = 0;
        settings.bookHeader = settings.bookFooter = settings.fragmentHeader = settings.fragmentFooter = WideText();
        settings.chapterPauseMs = settings.headingPauseMs = settings.paragraphPauseMs = 0;
        m_converter->SetSettings(settings);
        m_converter->SetCallback(&Record, &m_events);
    }
    ~ConverterTest() override
    {
        // Abandoned workers still use the registry and the engine: let them end first.
        m_engine.Open();
        m_converter->StopAll();
        m_converter->WaitForWorkers(10000);
    }

    /// Runs the batch as a front end does until nothing is in progress.
    void RunBatch()
    {
        m_converter->Schedule();
        while (m_converter->IsRunning()) {
            m_sink.Pump([this](uint64_t id) { m_converter->OnCompletion(id); }, 100);
        }
        ASSERT_TRUE(m_converter->WaitForWorkers(10000));
    }

    /// Starts the batch, lets n fragments finish and stops it while the next one is held inside
    /// the engine, so that Stop abandons it half-rendered. For one thread.
    void StopWhileRendering(int n)
    {
        m_engine.CloseAfter(n);
        m_converter->Schedule();
        int finished = 0;
        while (finished < n) {
            m_sink.Pump([&](uint64_t id) {
                ++finished;
                m_converter->OnCompletion(id);
            }, 100);
        }
        ASSERT_TRUE(m_engine.WaitActive(1));
        m_converter->StopAll();
    }

    uint32_t AddBook(const std::u16string& title, const std::u16string& text)
    {
        m_converter->Books().AddPastedText(title, text);
        return TextHash(text);
    }

    size_t Count(int event) const
    {
        size_t n = 0;
        for (const Event& e : m_events) n += std::get<0>(e) == event;
        return n;
    }

    TestFolder m_folder;
    FakeEngine m_engine;
    PluginRegistry m_registry;
    CompletionQueue m_sink;
    std::unique_ptr<Converter> m_converter;
    std::vector<Event> m_events;
};

// "Ab." repeated: with fragment size 2 every "Ab." is a fragment of its own.
std::u16string Pieces(int n)
{
    std::u16string text;
    for (int i = 0; i < n; ++i) text += u"Ab.";
    return text;
}

// Two chapters, the first of them two fragments long at fragment size kShortSectionUnits.
std::u16string TwoChapters()
{
    const std::u16string p(kShortSectionUnits, u'x');
    return u"Chapter 1\n\n" + p + u". " + p + u".\n\nChapter 2\n\n" + p + u".";
}

} // namespace

TEST(OutputLayout, NamesFoldersAndFiles)
{
    EXPECT_EQ(FragmentFileName(122), "0123.mp3");
    EXPECT_EQ(FragmentFileName(9999), "10000.mp3");
    // Titles that cannot be a folder name as they stand still give one folder.
    EXPECT_EQ(BookFolderName(u"AC/DC", 7), "AC DC_7");
    EXPECT_EQ(BookFolderName(u"Don't: \"why?\" <a|b> *\\", 7), "Don t   why    a b    _7");
    EXPECT_EQ(BookFolderName(std::u16string(u"a\0b\tc\x1b[0m\x7f", 10), 7), "a b c [0m _7");
    EXPECT_EQ(BookFolderName(u"..", 7), ".._7");
    const std::string longName = BookFolderName(std::u16string(300, u'\u0416'), 4294967295u); // 2 bytes each
    EXPECT_LE(longName.size(), 255u);
    EXPECT_EQ(longName.substr(longName.size() - 11), "_4294967295");
    EXPECT_EQ(FromUtf8(longName).find(u'\uFFFD'), std::u16string::npos) << "cut inside a character";

    // Room for the private file the join writes first: ".<name>.<run>.<host>.<16 hex>.m4b".
    const fs::path joined = BookOutput("/b", std::u16string(300, u'\u0416'), 4294967295u, OutputFormat::M4b).JoinedPath();
    EXPECT_EQ(joined.filename().string().substr(joined.filename().string().size() - 15), "_4294967295.m4b");
    EXPECT_LE(joined.filename().string().size() + 1 + 1 + 20 + 1 + 16 + 1 + 16, 255u);
}

// One book's files in each output format: where they land and what makes them.
TEST(OutputLayout, BookOutputPerFormat)
{
    const struct {
        OutputFormat format;
        const char* fragment; ///< the third fragment's path
        const char* joined;   ///< empty when the book is not joined
        BookJoiner joiner;
    } cases[] = {
        {OutputFormat::Fragments, "/books/A B_4216411921/0003.mp3", "", nullptr},
        {OutputFormat::M4b, "/books/A B_4216411921/0003.m4a", "/books/A B_4216411921.m4b", JoinM4b},
        {OutputFormat::Mp3, "/books/A B_4216411921/0003.mp3", "/books/A B_4216411921.mp3", JoinMp3},
    };
    for (const auto& c : cases) {
        const BookOutput output("/books", u"A/B", 4216411921u, c.format);
        SCOPED_TRACE(c.fragment);
        EXPECT_EQ(output.Folder(), fs::path("/books/A B_4216411921"));
        EXPECT_EQ(output.FragmentPath(2), fs::path(c.fragment));
        EXPECT_EQ(output.FragmentPaths(3), (std::vector<fs::path>{output.FragmentPath(0), output.FragmentPath(1), c.fragment}));
        EXPECT_EQ(output.JoinedPath(), fs::path(c.joined));
        EXPECT_EQ(output.Joined(), *c.joined != '\0');
        EXPECT_EQ(output.FinalPath(), output.Joined() ? fs::path(c.joined) : output.Folder());
        EXPECT_EQ(output.PlaylistPath(), fs::path("/books/A B_4216411921/A B.m3u8"));
        EXPECT_EQ(output.Joiner(), c.joiner);
        // AAC fragments make an M4B; MP3 ones everything else.
        EXPECT_EQ(output.Encoder() == EncoderFor(OutputFormat::M4b), c.format == OutputFormat::M4b);
    }
}

// C1 controls and the bidirectional ones become blanks in names too (U+202E shows
// "photo<RLO>gpj.exe" as "photoexe.jpg"); every other character stays.
TEST(OutputLayout, NamesHaveBlanksForC1AndBidirectionalControls)
{
    const struct {
        std::u16string title;
        std::u16string name; ///< the folder name without "_<key>"
    } cases[] = {
        {u"c1\u0085nel\u009b31m\u0080", u"c1 nel 31m "},
        {u"photo\u202egpj.exe", u"photo gpj.exe"},
        {u"\u200el\u200fr\u202a\u202b\u202c\u202d", u" l r    "},
        {u"iso\u2066\u2067\u2068\u2069\u061c", u"iso     "},
        {u"\u00e9\u05d0\u0627 \U0001F600\u00a0\u200d", u"\u00e9\u05d0\u0627 \U0001F600\u00a0\u200d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BookFolderName(c.title, 7), ToUtf8(c.name) + "_7") << ToUtf8(c.title);
        EXPECT_EQ(PlaylistFileName(c.title), ToUtf8(c.name) + ".m3u8") << ToUtf8(c.title);
    }
}

// Private files are told from the right, as a joined file's name may hold dots; the extension
// is one of ours.
TEST(PrivateFile, NamesAreToldByRunAndHost)
{
    const std::string host = "0123456789abcdef", random = "fedcba9876543210";
    const struct {
        std::string name;
        bool ours;
        std::string tag, host;
    } cases[] = {
        {".0001.42-AbC123." + host + "." + random + ".mp3", true, "42-AbC123", host},
        {".0001.42-AbC123." + random + ".mp3", true, "42-AbC123", ""},
        {".0001.42-AbC123." + host + "." + random + ".m4a", true, "42-AbC123", host},
        {".Mr. Smith.Vol. 2_7.42-AbC123." + host + "." + random + ".m4b", true, "42-AbC123", host},
        {".Mr. Smith.Vol. 2.42-AbC123." + host + "." + random + ".m3u8", true, "42-AbC123", host}, // a playlist
        {".Smith.42-AbC123." + host + "." + random + ".m3u", false, "", ""},
        {".0001.42-AbC123." + host + "." + random + ".wav", false, "", ""},
        {".42-AbC123." + host + "." + random + ".mp3", false, "", ""},
        {"0001.42-AbC123." + host + "." + random + ".mp3", false, "", ""},
        {".0001.42-AbC12." + host + "." + random + ".mp3", false, "", ""},
        {".0001.42-AbC123." + host + ".FEDCBA9876543210.mp3", false, "", ""},
    };
    for (const auto& c : cases) {
        std::string tag, hostId;
        EXPECT_EQ(IsPrivateFileName(c.name, &tag, &hostId), c.ours) << c.name;
        EXPECT_EQ(tag, c.tag) << c.name;
        EXPECT_EQ(hostId, c.host) << c.name;
    }
}

TEST_F(ConverterTest, ConvertsBooksIntoNumberedTaggedFiles)
{
    m_converter->SetFragmentSize(2);
    m_converter->SetBookHeader(u"[%booktitle%]");
    m_converter->SetFragmentFooter(u"(%fragid%/%numfrags%)");
    const uint32_t a = AddBook(u"Alpha", Pieces(3));
    const uint32_t b = AddBook(u"Beta", Pieces(2));
    RunBatch();

    EXPECT_EQ(m_converter->BookCount(), 0u) << "finished books leave the list";
    EXPECT_EQ(Count(BookFinished), 2u);
    EXPECT_EQ(std::get<0>(m_events.back()), AllFinished);
    for (int i = 0; i < 3; ++i) {
        const fs::path mp3 = BookOutput(m_folder / "out", u"Alpha", a, OutputFormat::Fragments).FragmentPath(i);
        TagLib::FileRef file = OpenTagFile(mp3);
        ASSERT_FALSE(file.isNull()) << mp3;
        std::u16string spoken = u"Ab.";
        if (i == 0) spoken = u"[Alpha]" + spoken;
        if (i < 2) spoken += u"(" + ToWide(i + 1) + u"/3)";
        EXPECT_TRUE(CarriesStamp(file, TextHash(spoken))) << i;
        EXPECT_EQ(file.tag()->track(), static_cast<unsigned>(i + 1));
    }
    EXPECT_TRUE(fs::exists(BookOutput(m_folder / "out", u"Beta", b, OutputFormat::Fragments).FragmentPath(1)));
    EXPECT_FALSE(fs::exists(BookOutput(m_folder / "out", u"Beta", b, OutputFormat::Fragments).FragmentPath(2)));
}

TEST_F(ConverterTest, KeepsAtMostThreadCountInProgress)
{
    const struct {
        int threads;
        int fragments;
        size_t atOnce;
    } cases[] = {
        {3, 2, 2}, // a book of two fragments leaves the third slot empty
        {2, 3, 2}, // the third fragment waits for a free slot
        {1, 3, 1},
    };
    int calls = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.fragments << " fragments");
        m_events.clear();
        m_converter->SetThreadCount(c.threads);
        m_converter->SetFragmentSize(2);
        AddBook(u"Book" + ToWide(c.threads), Pieces(c.fragments) + ToWide(c.threads));
        m_engine.Close();
        m_converter->Schedule();
        ASSERT_TRUE(m_engine.WaitActive(static_cast<int>(c.atOnce)));
        EXPECT_EQ(Count(FragmentStarted), c.atOnce);
        m_engine.Open();
        while (m_converter->IsRunning()) m_sink.Pump([this](uint64_t id) { m_converter->OnCompletion(id); }, 100);
        calls += c.fragments;
        EXPECT_EQ(m_engine.Calls(), calls);
    }
}

TEST_F(ConverterTest, StopThenGoSkipsFinishedFragmentsInOneCall)
{
    m_converter->SetThreadCount(1);
    m_converter->SetFragmentSize(2);
    const uint32_t key = AddBook(u"Ten", Pieces(10));
    // The fifth fragment is held inside the engine, so Stop always abandons it half-rendered.
    StopWhileRendering(4);
    EXPECT_FALSE(m_converter->IsRunning());
    m_engine.Open();
    ASSERT_TRUE(m_converter->WaitForWorkers(10000));
    EXPECT_EQ(m_converter->BookCount(), 1u) << "Stop keeps the book";

    m_events.clear();
    m_engine.Close();
    m_converter->Schedule(); // Go
    ASSERT_TRUE(m_engine.WaitActive(1));
    std::vector<Event> expected{{BookStarted, key, 10}};
    for (uint32_t i = 0; i < 4; ++i) {
        expected.emplace_back(FragmentStarted, key, (10u << 16) | i);
        expected.emplace_back(FragmentFinished, key, (10u << 16) | i);
    }
    expected.emplace_back(FragmentStarted, key, (10u << 16) | 4);
    EXPECT_EQ(m_events, expected);
    m_engine.Open();
    while (m_converter->IsRunning()) m_sink.Pump([this](uint64_t id) { m_converter->OnCompletion(id); }, 100);
    EXPECT_EQ(m_engine.Calls(), 5 + 6) << "the abandoned fifth fragment is rendered again";
}

TEST_F(ConverterTest, RerunOnlyRendersWhatTheSpokenTextChanged)
{
    m_converter->SetFragmentSize(2);
    m_converter->SetBookFooter(u" End.");
    const std::u16string text = Pieces(3);
    AddBook(u"Gamma", text);
    RunBatch();
    ASSERT_EQ(m_engine.Calls(), 3);

    // Voice settings and the encoder are not part of the fingerprint: nothing is rendered.
    AddBook(u"Gamma", text);
    m_converter->SetRate(-3);
    m_converter->SetQuality(2);
    m_events.clear();
    m_converter->Schedule();
    EXPECT_FALSE(m_converter->IsRunning()) << "everything skipped within one call";
    EXPECT_EQ(Count(BookFinished), 1u);
    EXPECT_EQ(std::get<0>(m_events.back()), AllFinished);
    EXPECT_EQ(m_engine.Calls(), 3);

    // A changed book footer only touches the last fragment.
    AddBook(u"Gamma", text);
    m_converter->SetBookFooter(u" Fin.");
    RunBatch();
    EXPECT_EQ(m_engine.Calls(), 4);
}

// The converter keeps the one count the front ends show: every fragment is known from the start,
// and fragments found done count as done but not as spoken (the time left is told from those).
TEST_F(ConverterTest, ItsBatchProgressKnowsEveryFragmentFromTheStartAndTellsSpokenFromFound)
{
    m_converter->SetFragmentSize(2);
    const uint32_t key = AddBook(u"Delta", Pieces(3));
    m_engine.Close();
    m_converter->StartBatch();
    EXPECT_TRUE(m_converter->Progress().Active());
    EXPECT_EQ(m_converter->Progress().Total(), 3u);
    EXPECT_EQ(m_converter->Progress().Book(key).total, 3u);
    m_engine.Open();
    while (m_converter->IsRunning()) m_sink.Pump([this](uint64_t id) { m_converter->OnCompletion(id); }, 100);
    EXPECT_FALSE(m_converter->Progress().Active());
    EXPECT_EQ(m_converter->Progress().Done(), 3u);
    EXPECT_EQ(m_converter->Progress().Spoken(), 3u);

    AddBook(u"Delta", Pieces(3));
    m_converter->StartBatch();
    EXPECT_FALSE(m_converter->IsRunning());
    EXPECT_EQ(m_converter->Progress().Done(), 3u);
    EXPECT_EQ(m_converter->Progress().Total(), 3u);
    EXPECT_EQ(m_converter->Progress().Spoken(), 0u) << "found done, not spoken";
}

TEST_F(ConverterTest, ABookChosenVoiceSpeaksItWithThatVoicesDictionaryAndTheBatchRateAndPitch)
{
    // "Ab" is "Ob" in the other voice's dictionary only.
    std::string dictionary = "\xFF\xFE";
    for (const char c : std::string("Ab=Ob\n")) dictionary += {c, '\0'};
    fs::create_directories(m_folder / "preprocessor/FAKE");
    WriteBytes(m_folder / "preprocessor/FAKE/Other", dictionary);
    m_converter->SetVoice({u"FAKE", u"Voice"});
    m_converter->SetRate(-3);
    m_converter->SetPitch(7);
    m_converter->SetFragmentSize(2);
    m_converter->SetMatchLanguage(true);
    const uint32_t own = AddBook(u"Own", Pieces(2));
    AddBook(u"Batch's", u"Ab.");
    BookRecord& ownBook = m_converter->Books().Books().front();
    ownBook.voice = {u"FAKE", u"Other"};
    EXPECT_EQ(m_converter->VoiceFor(ownBook), ownBook.voice);
    RunBatch();

    std::vector<std::tuple<std::u16string, std::u16string>> spoken;
    for (const FakeEngine::Spoken& s : m_engine.SpokenTexts()) {
        EXPECT_EQ(s.rate, -3);
        EXPECT_EQ(s.pitch, 7);
        spoken.emplace_back(s.voice, s.text);
    }
    std::sort(spoken.begin(), spoken.end());
    EXPECT_EQ(spoken, (std::vector<std::tuple<std::u16string, std::u16string>>{
                          {u"Other", u"Ob."}, {u"Other", u"Ob."}, {u"Voice", u"Ab."}}));
    // The fingerprint is that of the text its voice spoke.
    TagLib::FileRef file = OpenTagFile(BookOutput(m_folder / "out", u"Own", own, OutputFormat::Fragments).FragmentPath(0));
    EXPECT_TRUE(CarriesStamp(file, TextHash(u"Ob.")));
}

TEST_F(ConverterTest, WithoutAVoiceEveryFragmentFailsAndTheBookStaysSayingWhy)
{
    m_converter->SetVoice({});
    m_converter->SetFragmentSize(2);
    const uint32_t key = AddBook(u"Silent", Pieces(2));
    RunBatch();
    EXPECT_EQ(m_converter->BookCount(), 1u);
    EXPECT_EQ(Count(FragmentFinished), 2u);
    EXPECT_EQ(Count(AllFinished), 1u) << "the batch ends though the book stays";
    ASSERT_NE(m_converter->BookFailure(key), nullptr);
    EXPECT_NE(m_converter->BookFailure(key)->Line().find("no voice is chosen"), std::string::npos)
        << m_converter->BookFailure(key)->Line();
    EXPECT_FALSE(fs::exists(BookOutput(m_folder / "out", u"Silent", key, OutputFormat::Fragments).FragmentPath(0)));
}

TEST_F(ConverterTest, VoiceProblemNamesAVoiceThatCannotSpeak)
{
    const struct {
        VoiceDescriptor voice;
        const char* problem;
    } cases[] = {
        {{u"FAKE", u"Voice"}, ""},
        {{}, "no voice is chosen"},
        {{u"FAKE", u"Nobody"}, "the voice 'FAKE\\Nobody' is not installed"},
        {{u"SAPI9", u"Voice"}, "the voice 'SAPI9\\Voice' is not installed"},
    };
    for (const auto& c : cases) {
        m_converter->SetVoice(c.voice);
        EXPECT_EQ(m_converter->VoiceProblem(), c.problem);
    }
}

// A failed fragment keeps its book listed with its store file and its reason; the next batch
// renders only the gap, and then the book leaves.
TEST_F(ConverterTest, AFailedFragmentKeepsTheBookAndTheNextBatchFillsOnlyTheGap)
{
    m_converter->SetThreadCount(1);
    m_converter->SetFragmentSize(2);
    const uint32_t key = AddBook(u"Gap", Pieces(3));
    const fs::path store = m_converter->Books().FindBook(key)->storePath;
    m_engine.FailCall(2);
    RunBatch();
    EXPECT_EQ(m_converter->BookCount(), 1u);
    EXPECT_TRUE(fs::exists(store));
    ASSERT_NE(m_converter->BookFailure(key), nullptr);
    EXPECT_NE(m_converter->BookFailure(key)->Line().find("could not speak"), std::string::npos)
        << m_converter->BookFailure(key)->Line();
    EXPECT_EQ(Count(BookFinished), 1u);
    EXPECT_EQ(Count(AllFinished), 1u);
    EXPECT_TRUE(fs::exists(BookOutput(m_folder / "out", u"Gap", key, OutputFormat::Fragments).FragmentPath(0)));
    EXPECT_FALSE(fs::exists(BookOutput(m_folder / "out", u"Gap", key, OutputFormat::Fragments).FragmentPath(1)));

    m_events.clear();
    RunBatch();
    EXPECT_EQ(m_engine.Calls(), 4) << "only the missing fragment is spoken again";
    EXPECT_EQ(m_converter->BookCount(), 0u);
    EXPECT_FALSE(fs::exists(store));
    EXPECT_EQ(Count(AllFinished), 1u);
}

TEST_F(ConverterTest, LateNoticesOfAnAbandonedBatchAreIgnored)
{
    m_converter->SetThreadCount(2);
    m_converter->SetFragmentSize(2);
    const uint32_t key = AddBook(u"Late", Pieces(4));
    m_engine.Close();
    m_converter->Schedule();
    ASSERT_TRUE(m_engine.WaitActive(2));
    m_converter->StopAll();
    m_engine.Open();
    ASSERT_TRUE(m_converter->WaitForWorkers(10000));
    // The abandoned workers posted their notices; none may retire or schedule anything.
    m_events.clear();
    const size_t handled = m_sink.Pump([this](uint64_t id) { m_converter->OnCompletion(id); }, 100);
    EXPECT_EQ(handled, 2u);
    EXPECT_TRUE(m_events.empty());
    EXPECT_FALSE(m_converter->IsRunning());
    EXPECT_FALSE(fs::exists(BookOutput(m_folder / "out", u"Late", key, OutputFormat::Fragments).FragmentPath(0))) << "abandoned work is not published";
    EXPECT_EQ(m_converter->BookCount(), 1u);
}

TEST_F(ConverterTest, EmptyBookListDoesNothing)
{
    m_converter->Schedule();
    EXPECT_FALSE(m_converter->IsRunning());
    EXPECT_TRUE(m_events.empty());
}

// A run killed with kill -9 leaves its private MP3s in the book folder; the next batch into that
// folder removes those of this machine's runs that are over, and nothing a live run owns, nothing
// of another machine sharing the folder (its process numbers mean nothing here), nothing we did
// not name.
TEST_F(ConverterTest, RemovesTheHiddenFilesOfThisMachinesRunsThatAreOverOnly)
{
    const uint32_t key = AddBook(u"Debris", u"A short book.");
    const fs::path folder = m_folder / "out" / BookFolderName(u"Debris", key);
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ASSERT_GT(dead, 0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    const std::string deadRun = std::to_string(dead) + "-AbC123";
    const std::string here = RunFolder::HostId();
    const std::string elsewhere = here == "0123456789abcdef" ? "fedcba9876543210" : "0123456789abcdef";
    const std::vector<std::string> gone = {
        ".0001." + deadRun + "." + here + ".0123456789abcdef.mp3",
        ".0002." + deadRun + ".0123456789abcdef.mp3", // named before machines were
    };
    const std::vector<std::string> kept = {
        ".0001." + deadRun + "." + elsewhere + ".0123456789abcdef.mp3",           // another machine's
        ".0002." + std::to_string(::getpid()) + "-AbC123." + here + ".0123456789abcdef.mp3", // a live run's
        ".0003.0123456789abcdef.mp3",                                             // no run named
        ".0001." + deadRun + "." + here + ".0123456789abcdef.mp3.txt",            // not our naming
        ".0001." + deadRun + ".x" + here.substr(1) + ".0123456789abcdef.mp3",     // nor this
        "notes.txt",
    };
    for (const std::string& name : gone) WriteBytes(folder / name, "partial");
    for (const std::string& name : kept) WriteBytes(folder / name, "keep");
    RunBatch();
    for (const std::string& name : gone) EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::exists(folder / "0001.mp3"));
}

namespace {

TEST_F(ConverterTest, WithChaptersEachChapterHasItsOwnFilesTitledAfterIt)
{
    const std::u16string text = TwoChapters();
    const struct {
        bool chapters;
        std::vector<std::u16string> titles;
    } cases[] = {
        {false, {u"Book", u"Book", u"Book"}},
        {true, {u"Chapter 1 (1/2)", u"Chapter 1 (2/2)", u"Chapter 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chapters);
        m_converter->SetChapters(c.chapters);
        m_converter->SetFragmentSize(kShortSectionUnits);
        const uint32_t key = AddBook(u"Book", text);
        ASSERT_EQ(m_converter->Books().Books().front().chapters.size(), 2u);
        RunBatch();
        const fs::path folder = m_folder / "out" / BookFolderName(u"Book", key);
        std::vector<std::u16string> titles;
        for (size_t i = 0; fs::exists(folder / FragmentFileName(static_cast<int32_t>(i))); ++i) {
            TagLib::FileRef file = OpenTagFile(folder / FragmentFileName(static_cast<int32_t>(i)));
            ASSERT_FALSE(file.isNull());
            titles.push_back(FromUtf8(file.tag()->title().to8Bit(true)));
        }
        EXPECT_EQ(titles, c.titles);
        // Once rendered, the same cut renders nothing again.
        const int calls = m_engine.Calls();
        AddBook(u"Book", text);
        m_converter->Schedule();
        EXPECT_FALSE(m_converter->IsRunning());
        EXPECT_EQ(m_engine.Calls(), calls);
        fs::remove_all(folder);
    }
}

} // namespace

namespace {

/// The whole JPEG check asks for: its start, a segment, its end.
const std::string kCover = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20) +
                           "picture" + "\xFF\xD9";

TEST_F(ConverterTest, TagsCarryTheBookAsAlbumAndItsCoverAndAPlaylistListsTheFiles)
{
    m_converter->SetFragmentSize(2);
    BookRecord record;
    record.title = u"Delta";
    record.text = Pieces(3);
    record.coverImage = kCover;
    m_converter->Books().AddBook(record);
    const BookRecord& listed = m_converter->Books().Books().front();
    ASSERT_TRUE(fs::is_regular_file(listed.coverPath));
    EXPECT_TRUE(listed.album.empty());
    const fs::path cover = listed.coverPath;
    const uint32_t key = listed.key;
    RunBatch();
    EXPECT_FALSE(fs::exists(cover)) << "the cover goes with its finished book";

    const fs::path folder = m_folder / "out" / BookFolderName(u"Delta", key);
    for (int i = 0; i < 3; ++i) {
        const fs::path mp3 = folder / FragmentFileName(i);
        TagLib::MPEG::File file(mp3.c_str());
        ASSERT_TRUE(file.isValid()) << mp3;
        EXPECT_EQ(file.tag()->album(), "Delta");
        const TagLib::ID3v2::FrameList pictures = file.ID3v2Tag()->frameListMap()["APIC"];
        ASSERT_EQ(pictures.size(), 1u);
        const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        EXPECT_EQ(picture->mimeType(), "image/jpeg");
        EXPECT_EQ(std::string(picture->picture().data(), picture->picture().size()), kCover);

        // The length a decoder gives (mono 16-bit samples at 8000 Hz), against the playlist's.
        const ProcessResult decoded =
            RunProcess({"ffmpeg", "-v", "error", "-i", mp3.string(), "-f", "s16le", "-ac", "1", "-ar", "8000", "-"});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        const std::vector<std::string> lines = Lines(ReadBytes(folder / "Delta.m3u8"));
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_EQ(lines[0], "#EXTM3U");
        EXPECT_EQ(lines[2 + 2 * i], FragmentFileName(i));
        const std::string info = lines[1 + 2 * i];
        ASSERT_EQ(info.rfind("#EXTINF:", 0), 0u) << info;
        EXPECT_EQ(info.substr(info.find(',') + 1), "Delta");
        EXPECT_NEAR(std::stod(info.substr(8)), decoded.out.size() / 2 / 8000.0, 0.1) << info;
        EXPECT_NEAR(std::stod(info.substr(8)), 0.1, 0.01) << "the fake voice speaks a tenth of a second";
    }
}

} // namespace

namespace {

std::vector<uint32_t> Fingerprints(const BookRecord& book, uint32_t size, bool byChapters,
                                   const AnnouncementTemplates& templates)
{
    std::vector<uint32_t> prints;
    for (const WideText& spoken : SpokenFragmentTexts(book, size, byChapters, {}, templates)) {
        prints.push_back(TextHash(spoken));
    }
    return prints;
}

std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The cover in the joined file, as the format keeps it.
std::string JoinedCover(const fs::path& path, OutputFormat output)
{
    if (output == OutputFormat::M4b) {
        TagLib::MP4::File file(path.c_str());
        const TagLib::MP4::CoverArtList covers = file.tag()->item("covr").toCoverArtList();
        if (covers.isEmpty()) return {};
        return std::string(covers.front().data().data(), covers.front().data().size());
    }
    TagLib::MPEG::File file(path.c_str());
    const TagLib::ID3v2::FrameList pictures = file.ID3v2Tag()->frameListMap()["APIC"];
    if (pictures.isEmpty()) return {};
    const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
    return std::string(picture->picture().data(), picture->picture().size());
}

// One file per book: made when the last fragment is stamped, stamped itself, with the book's
// cover, the fragment folder gone unless kept; a rerun finds it current and renders and joins
// nothing, fragments gone or not; changed announcements render and join the book again.
TEST_F(ConverterTest, JoinsEachBookIntoOneStampedFileThatARerunSkips)
{
    for (const OutputFormat output : {OutputFormat::M4b, OutputFormat::Mp3}) {
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(testing::Message() << (output == OutputFormat::M4b ? "m4b" : "mp3") << (keep ? ", kept" : ""));
            TestFolder out;
            m_converter->SetOutputFolder(out.Path());
            m_converter->SetOutputFormat(output);
            m_converter->SetKeepFragments(keep);
            m_converter->SetFragmentSize(2);
            m_converter->SetFragmentFooter(u"(%fragid%)");
            BookRecord book;
            book.title = u"Joined";
            book.text = Pieces(3);
            book.coverImage = kCover;
            const int before = m_engine.Calls();
            m_converter->Books().AddBook(book);
            const BookRecord record = m_converter->Books().Books().front();
            const uint32_t key = record.key;
            RunBatch();
            EXPECT_EQ(m_engine.Calls(), before + 3);
            EXPECT_EQ(m_converter->BookCount(), 0u);

            std::vector<uint32_t> prints = Fingerprints(record, 2, false, m_converter->Templates());
            const fs::path joined = BookOutput(out.Path(), u"Joined", key, output).JoinedPath();
            EXPECT_TRUE(JoinedFileIsCurrent(joined, JoinedStamp(prints)));
            EXPECT_EQ(JoinedCover(joined, output), kCover);
            const fs::path folder = out / BookFolderName(u"Joined", key);
            EXPECT_EQ(fs::exists(folder), keep);
            if (keep) {
                EXPECT_TRUE(fs::exists(BookOutput(out.Path(), u"Joined", key, output).FragmentPath(2)));
            }
            EXPECT_EQ(Names(out.Path()).size(), keep ? 2u : 1u) << "no private file is left";

            const auto modified = fs::last_write_time(joined);
            m_converter->Books().AddBook(book);
            m_events.clear();
            m_converter->Schedule();
            EXPECT_FALSE(m_converter->IsRunning()) << "a current book is finished within one call";
            EXPECT_EQ(Count(BookFinished), 1u);
            EXPECT_EQ(m_engine.Calls(), before + 3);
            EXPECT_EQ(fs::last_write_time(joined), modified);
            EXPECT_EQ(fs::exists(folder), keep) << "a skipped book makes no folder";

            m_converter->Books().AddBook(book);
            m_converter->SetFragmentFooter(u"[%fragid%]");
            RunBatch();
            // The footer is in two fragments; without the folder, every fragment is made anew.
            EXPECT_EQ(m_engine.Calls(), before + 3 + (keep ? 2 : 3));
            EXPECT_FALSE(JoinedFileIsCurrent(joined, JoinedStamp(prints)));
            prints = Fingerprints(record, 2, false, m_converter->Templates());
            EXPECT_TRUE(JoinedFileIsCurrent(joined, JoinedStamp(prints)));
        }
    }
}

// Timed text: a subtitle file beside each fragment, stamped, and one beside the joined book whose
// cues run in order, each fragment's moved to where it starts in the book. A rerun keeps them; a
// damaged subtitle file has its fragment spoken again and the book's made anew.
TEST_F(ConverterTest, SubtitlesStandBesideEachFileAndTheJoinedBooksRunInOrder)
{
    for (const TimedTextFormat format : {TimedTextFormat::WebVtt, TimedTextFormat::Srt}) {
        SCOPED_TRACE(SubtitleExtension(format));
        TestFolder out;
        m_converter->SetOutputFolder(out.Path());
        m_converter->SetOutputFormat(OutputFormat::Mp3);
        m_converter->SetKeepFragments(true);
        m_converter->SetTimedText(format);
        m_converter->SetFragmentSize(2);
        BookRecord book;
        book.title = u"Timed";
        book.text = u"One. Two.\n\nThree. Four.";
        m_converter->Books().AddBook(book);
        const BookRecord record = m_converter->Books().Books().front();
        const int before = m_engine.Calls();
        RunBatch();
        const BookOutput output(out.Path(), u"Timed", record.key, OutputFormat::Mp3);
        const std::vector<uint32_t> prints = Fingerprints(record, 2, false, m_converter->Templates());
        ASSERT_GE(prints.size(), 2u);
        std::vector<WideText> texts;
        std::vector<uint64_t> fragmentStarts;
        uint64_t offset = 0;
        for (size_t i = 0; i < prints.size(); ++i) {
            const fs::path audio = output.FragmentPath(static_cast<int32_t>(i));
            const std::optional<SubtitleContent> cues =
                ParseSubtitleText(ReadBytes(SubtitlePathOf(audio, format)), format);
            ASSERT_TRUE(cues) << audio;
            ASSERT_FALSE(cues->cues.empty());
            if (format == TimedTextFormat::WebVtt) EXPECT_EQ(cues->fingerprint, prints[i]);
            for (const Cue& cue : cues->cues) {
                texts.push_back(cue.text);
                fragmentStarts.push_back(offset);
            }
            const Result<AudioExtent> extent = MeasureAudio(audio);
            ASSERT_TRUE(extent);
            offset += static_cast<uint64_t>(extent->samples) * 1000 / static_cast<uint64_t>(extent->sampleRate);
        }
        const fs::path joinedCues = SubtitlePathOf(output.JoinedPath(), format);
        const std::optional<SubtitleContent> joined = ParseSubtitleText(ReadBytes(joinedCues), format);
        ASSERT_TRUE(joined);
        ASSERT_EQ(joined->cues.size(), texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(joined->cues[i].text, texts[i]);
            // The silent fake speech puts every cue at its fragment's start.
            EXPECT_EQ(joined->cues[i].startMs, fragmentStarts[i]);
            if (i > 0) EXPECT_GE(joined->cues[i].startMs, joined->cues[i - 1].startMs);
        }
        EXPECT_GT(joined->cues.back().startMs, 0u);
        const int rendered = m_engine.Calls() - before;

        m_converter->Books().AddBook(book);
        RunBatch();
        EXPECT_EQ(m_engine.Calls(), before + rendered) << "current subtitles are kept";

        WriteBytes(SubtitlePathOf(output.FragmentPath(1), format), "damaged");
        WriteBytes(joinedCues, "damaged");
        m_converter->Books().AddBook(book);
        RunBatch();
        EXPECT_EQ(m_engine.Calls(), before + rendered + 1) << "only the fragment without its subtitles";
        EXPECT_TRUE(ParseSubtitleText(ReadBytes(SubtitlePathOf(output.FragmentPath(1), format)), format));
        const std::optional<SubtitleContent> remade = ParseSubtitleText(ReadBytes(joinedCues), format);
        ASSERT_TRUE(remade);
        EXPECT_EQ(remade->cues.size(), texts.size());
    }
}

// A read-along book stands beside the joined book, made of the fragments before they go; the
// narrator is the voice. A rerun finds the book whole and makes nothing.
TEST_F(ConverterTest, ReadAlongBookStandsBesideTheJoinedBook)
{
    TestFolder out;
    m_converter->SetOutputFolder(out.Path());
    m_converter->SetOutputFormat(OutputFormat::M4b);
    m_converter->SetReadAlong(true);
    m_converter->SetFragmentSize(2);
    BookRecord book;
    book.title = u"Along";
    book.author = u"Ann Author";
    book.text = Pieces(3);
    m_converter->Books().AddBook(book);
    const uint32_t key = m_converter->Books().Books().front().key;
    const int before = m_engine.Calls();
    RunBatch();
    const BookOutput output(out.Path(), u"Along", key, OutputFormat::M4b);
    const fs::path epub = ReadAlongPathOf(output.JoinedPath());
    const std::string bytes = ReadBytes(epub);
    ASSERT_GT(bytes.size(), 58u);
    EXPECT_EQ(bytes.substr(30, 28), "mimetypeapplication/epub+zip");
    EXPECT_FALSE(fs::exists(output.Folder())) << "the fragments go once the book is made";
    EXPECT_EQ(Names(out.Path()).size(), 2u) << "the audiobook and its read-along book, nothing else";
    // Its narrator is the voice as the audio's tags name it, not the voice's internal label.
    TestFolder unpacked;
    ASSERT_EQ(std::system(("bsdtar -xf '" + epub.string() + "' -C '" + unpacked.Path().string() + "' OEBPS/package.opf").c_str()), 0);
    const std::string opf = ReadBytes(unpacked / "OEBPS" / "package.opf");
    EXPECT_NE(opf.find("<meta property=\"media:narrator\">FAKE: Voice</meta>"), std::string::npos) << opf;

    m_converter->Books().AddBook(book);
    RunBatch();
    EXPECT_EQ(m_engine.Calls(), before + 3);
}

// With chapters cut apart the book gets a mark where the chapter changes, at the start of its
// first fragment; cut by size, one mark per fragment.
TEST_F(ConverterTest, JoinedBookIsMarkedAtEachChapter)
{
    const std::u16string text = TwoChapters();
    const struct {
        bool chapters;
        std::vector<std::string> titles;
        std::vector<int> firstFragments;
    } cases[] = {
        {true, {"Chapter 1", "Chapter 2"}, {0, 2}},
        {false, {"Book (1/3)", "Book (2/3)", "Book (3/3)"}, {0, 1, 2}},
    };
    m_converter->SetOutputFormat(OutputFormat::M4b);
    m_converter->SetKeepFragments(true);
    m_converter->SetFragmentSize(kShortSectionUnits);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chapters);
        m_converter->SetChapters(c.chapters);
        const uint32_t key = AddBook(u"Book", text);
        RunBatch();
        const fs::path joined = BookOutput(m_folder / "out", u"Book", key, OutputFormat::M4b).JoinedPath();
        const ProcessResult probe =
            RunProcess({"ffprobe", "-v", "error", "-print_format", "json", "-show_chapters", joined.string()});
        ASSERT_EQ(probe.status, 0) << probe.err;
        const nlohmann::json chapters = nlohmann::json::parse(probe.out)["chapters"];
        ASSERT_EQ(chapters.size(), c.titles.size());
        // Every fragment is as long as its packets: the fragments before a mark add up to its start.
        double start = 0;
        int fragment = 0;
        for (size_t i = 0; i < chapters.size(); ++i) {
            for (; fragment < c.firstFragments[i]; ++fragment) {
                const fs::path m4a = BookOutput(m_folder / "out", u"Book", key, OutputFormat::M4b).FragmentPath(fragment);
                const ProcessResult length = RunProcess(
                    {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", m4a.string()});
                start += std::stod(length.out);
            }
            EXPECT_EQ(chapters[i]["tags"]["title"], c.titles[i]);
            EXPECT_NEAR(std::stod(chapters[i]["start_time"].get<std::string>()), start, 0.05) << i;
        }
        fs::remove_all(m_folder / "out");
    }
}

// Stopped halfway, the book has no joined file and keeps its fragments; Go renders only the
// missing fragments and joins. A book with a fragment that failed is not joined.
TEST_F(ConverterTest, StoppedOrFailedBooksAreNotJoinedAndResumeWithTheMissingFragments)
{
    m_converter->SetOutputFormat(OutputFormat::M4b);
    m_converter->SetThreadCount(1);
    m_converter->SetFragmentSize(2);
    const uint32_t key = AddBook(u"Halfway", Pieces(4));
    StopWhileRendering(2);
    m_engine.Open();
    ASSERT_TRUE(m_converter->WaitForWorkers(10000));
    const fs::path joined = BookOutput(m_folder / "out", u"Halfway", key, OutputFormat::M4b).JoinedPath();
    EXPECT_FALSE(fs::exists(joined));
    EXPECT_TRUE(fs::exists(BookOutput(m_folder / "out", u"Halfway", key, OutputFormat::M4b).FragmentPath(1)));

    const int before = m_engine.Calls();
    RunBatch();
    EXPECT_EQ(m_engine.Calls(), before + 2);
    EXPECT_TRUE(fs::exists(joined));
    EXPECT_FALSE(fs::exists(m_folder / "out" / BookFolderName(u"Halfway", key)));

    const uint32_t failing = AddBook(u"Gap", u"Ab.Xx.Ab.");
    RunBatch();
    EXPECT_FALSE(fs::exists(BookOutput(m_folder / "out", u"Gap", failing, OutputFormat::M4b).JoinedPath()));
    EXPECT_EQ(Names(m_folder / "out" / BookFolderName(u"Gap", failing)),
              (std::vector<std::string>{"0001.m4a", "0003.m4a"}));
}

TEST(JoinWorker, StoppedJoinPublishesNothingAndKeepsTheFragments)
{
    TestFolder dir;
    const uint32_t header[] = {0x46464952u, 36 + 1600, 0x45564157u, 0x20746d66u, 16, 1u | (1u << 16),
                               8000, 16000, 2u | (16u << 16), 0x61746164u, 1600};
    WriteBytes(dir / "in.wav", std::string(reinterpret_cast<const char*>(header), sizeof header) + std::string(1600, '\0'));
    auto item = std::make_unique<JoinItem>();
    item->fragmentFolder = dir / "Book_1";
    fs::create_directories(item->fragmentFolder);
    for (int i = 0; i < 40; ++i) {
        item->fragments.push_back(item->fragmentFolder / FragmentFileName(i, OutputFormat::M4b));
        ASSERT_TRUE(EncodeAac(item->fragments.back(), dir / "in.wav", 1.0f, 64));
        TagLib::FileRef file = OpenTagFile(item->fragments.back());
        SetComment(file, ToWide(static_cast<unsigned>(i)));
        item->fingerprints.push_back(static_cast<uint32_t>(i));
    }
    item->outputPath = dir / "Book_1.m4b";
    item->cancel = std::make_shared<CancelToken>();
    const std::shared_ptr<CancelToken> token = item->cancel;
    std::optional<Failure> failure;
    std::thread worker;
    {
        // Held as StopAll holds it: whether the join is still reading or already waits to
        // publish, it must not publish once the token is marked.
        std::lock_guard<std::mutex> stop(PublishLock());
        worker = std::thread([&failure, item = std::move(item)]() mutable { JoinWorker(std::move(item), &failure); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        token->Cancel();
    }
    worker.join();
    EXPECT_FALSE(failure) << failure->Line();
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"Book_1", "in.wav"}));
    EXPECT_EQ(Names(dir / "Book_1").size(), 40u);
}

// Another run on the book joined it and took the fragments: this join fails, and the empty
// folder its own run made again goes with it; a folder with anything in it stays.
TEST(JoinWorker, JoinThatLostItsFragmentsFailsAndLeavesNoEmptyFolder)
{
    for (const bool leftSomething : {false, true}) {
        TestFolder dir;
        auto item = std::make_unique<JoinItem>();
        item->fragmentFolder = dir / "Book_1";
        fs::create_directories(item->fragmentFolder);
        if (leftSomething) WriteBytes(item->fragmentFolder / "notes.txt", "mine");
        for (int i = 0; i < 2; ++i) {
            item->fragments.push_back(item->fragmentFolder / FragmentFileName(i, OutputFormat::M4b));
            item->fingerprints.push_back(static_cast<uint32_t>(i));
        }
        item->outputPath = dir / "Book_1.m4b";
        std::optional<Failure> failure;
        JoinWorker(std::move(item), &failure);
        ASSERT_TRUE(failure);
        EXPECT_NE(failure->Line().find("is missing or out of date"), std::string::npos) << failure->Line();
        EXPECT_EQ(fs::exists(dir / "Book_1"), leftSomething);
        EXPECT_FALSE(fs::exists(dir / "Book_1.m4b"));
    }
}

TEST(JoinBook, MarksFollowTheChaptersOrEveryFragment)
{
    const std::vector<FragmentChapter> fragments = {{-1, u""}, {0, u"One"}, {0, u"One"}, {1, u""}, {2, u"Three"}};
    const auto marks = [&](bool byChapters) {
        std::vector<std::pair<size_t, std::u16string>> result;
        for (const JoinChapter& mark : ChapterMarks(u"Book", fragments, byChapters))
            result.emplace_back(mark.firstFragment, mark.title);
        return result;
    };
    using Marks = std::vector<std::pair<size_t, std::u16string>>;
    EXPECT_EQ(marks(true), (Marks{{0, u"Book"}, {1, u"One"}, {3, u"Book"}, {4, u"Three"}}));
    EXPECT_EQ(marks(false), (Marks{{0, u"Book (1/5)"}, {1, u"Book (2/5)"}, {2, u"Book (3/5)"}, {3, u"Book (4/5)"},
                                   {4, u"Book (5/5)"}}));
    EXPECT_TRUE(ChapterMarks(u"Book", {}, true).empty());
    // One file is the whole book: no "(1/1)".
    EXPECT_EQ(ChapterMarks(u"Book", {{-1, u""}}, false).front().title, u"Book");

    // A title of any length marks its chapter in 500 characters, the part number kept.
    const std::u16string huge(70001, u'x');
    EXPECT_EQ(ChapterMarks(huge, {{-1, u""}, {0, huge}}, true).back().title, huge.substr(0, 500));
    EXPECT_EQ(ChapterMarks(huge, {{-1, u""}, {0, huge}}, false).back().title, huge.substr(0, 494) + u" (2/2)");
}

} // namespace
