// The settings page on a real frame: what the settings file gives the converter and what the
// page writes back, the value labels and the bitrate coupling, the preview's quiet time, and the
// output folder picker.
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/filepicker.h>
#include <wx/frame.h>
#include <wx/dataview.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CompletionSink.h"
#include "Converter.h"
#include "FolderBrowser.h"
#include "GuiTestSupport.h"
#include "OutputPage.h"
#include "PluginRegistry.h"
#include "SettingsFile.h"
#include "SettingsPage.h"
#include "TestFolder.h"
#include "UserFolders.h"
#include "VoicePlugin.h"
#include "WxText.h"
#include "ShownVoice.h"
#include "VoiceLabel.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// One call the fake plug-in received: the moment it arrived, the text it was asked to speak and
// the rate it was given. Tests subtract the last slider change from the moment to check the quiet
// time.
struct Preview {
    Clock::time_point when;
    WideText sentence;
    int32_t rate;
};

// Two voices of an engine only this test knows, listed after the machine's own voices. A preview
// of one of them reaches SpeakToFile (on a thread of the preview's own), which records it and
// speaks nothing.
class FakeVoices : public VoicePlugin {
public:
    // Both voices use the engine id FAKE, so the converter's labels for them read FAKE\Alpha and
    // FAKE\Beta. The tests search for these labels to find the fake voices' positions.
    std::vector<VoiceDescriptor> ListVoices() override { return {{u"FAKE", u"Alpha"}, {u"FAKE", u"Beta"}}; }
    // May run on a preview's own thread, so each call is appended under the mutex. It records the
    // call and writes no file.
    bool SpeakToFile(const WideText&, int32_t rate, int32_t, const WideText& text, const WideText&) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_spoken.push_back({Clock::now(), text, rate});
        return false;
    }
    // Returns a copy taken under the lock. The test thread can poll it with WaitFor while a
    // preview thread is still appending.
    std::vector<Preview> Spoken()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_spoken;
    }

private:
    // Guards m_spoken, which is written from preview threads and read from the test thread.
    std::mutex m_mutex;
    // Calls in the order they took the lock.
    std::vector<Preview> m_spoken;
};

/// A frame holding an output page and a settings page built as the main frame builds them, on a
/// settings file in a fresh folder.
class PageHarness {
public:
    // The fake plug-in is registered before the converter is built on the registry. All of the
    // converter's folders lie inside the fresh test folder.
    PageHarness()
    {
        m_registry.Register(&m_fakeVoices);
        m_converter = std::make_unique<Converter>(m_folder / "store", m_folder / "preprocessor", m_folder / "program",
                                                  m_folder / "plugins", m_sink, m_registry);
    }
    // The destructor body runs before any member is destroyed, so the frame and its pages go while
    // the converter still exists. wxWidgets deletes a top-level window later, not inside Destroy,
    // so the destructor waits until no top-level window is left.
    ~PageHarness()
    {
        if (m_frame) m_frame->Destroy();
        WaitFor([] { return wxTopLevelWindows.IsEmpty(); });
    }

    // Rooted in the test folder, so no run reads or writes the real user's settings.
    fs::path SettingsFile() const { return UserFoldersIn(m_folder.Path()).settingsFile; }
    wxString DefaultOutput() const { return wxString::FromUTF8(UserFoldersIn(m_folder.Path()).defaultOutput.string()); }

    /// Previews are silent, unless realPreview (the converter's own, which reaches the fake plug-in).
    void Open(const std::optional<std::string>& fileText = std::nullopt, bool realPreview = false)
    {
        // Written before the page is built, because the tests read the converter's settings right
        // after Open returns.
        if (fileText) WriteBytes(SettingsFile(), *fileText);
        m_frame = new wxFrame(nullptr, wxID_ANY, "Settings");
        // The output page comes first because the settings page is handed it; a chosen output
        // folder retargets its browser.
        m_output = new OutputPage(m_frame, DefaultOutput(), *m_converter, m_frame);
        m_page = new SettingsPage(m_frame, DefaultOutput(), wxString::FromUTF8(SettingsFile().string()), *m_converter,
                                  m_frame, m_output);
        // An empty action replaces the converter's preview. Only when realPreview is true does a
        // preview reach FakeVoices::SpeakToFile.
        if (!realPreview) m_page->SetPreviewAction([] {});
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        sizer->Add(m_page, 1, wxEXPAND);
        sizer->Add(m_output, 1, wxEXPAND);
        m_frame->SetSizer(sizer);
        // Fit sizes the frame to the pages' best sizes. The layout test measures page height from
        // this state.
        m_frame->Fit();
        m_frame->Show();
    }

    /// Destroys the page, which writes the settings file, and returns what it wrote.
    std::string CloseAndRead()
    {
        // A child window's Destroy deletes it at once, so the file is written by the time
        // ReadBytes runs. m_page is cleared so nothing later touches the deleted page.
        m_page->Destroy();
        m_page = nullptr;
        return ReadBytes(SettingsFile());
    }

    const ConversionSettings& Settings() const { return m_converter->Settings(); }

    // Labels in the converter's enumeration order. A stored Voice= position is an index into this
    // order, which is how the tests compute {beta}.
    std::vector<wxString> VoiceEntries() const
    {
        std::vector<wxString> entries;
        for (const VoiceDescriptor& voice : m_converter->EnumerateVoices())
            entries.push_back(wxString::FromUTF8(VoiceLabel(voice)));
        return entries;
    }

    /// Moves a slider (or steps a count's spin button) as the user does: its position, then its
    /// own value-changed event.
    void MoveSlider(Setting slider, int position)
    {
        // Counts use spin controls and are checked first; any other setting is taken to have a
        // slider. SetValue on either control sends no event, so the event a user's move would
        // raise is built and processed here.
        if (wxSpinCtrl* spin = m_page->GetSpinControl(slider)) {
            spin->SetValue(position);
            wxSpinEvent event(wxEVT_SPINCTRL, spin->GetId());
            event.SetEventObject(spin);
            // The handler may read the position from the event rather than the control, so both
            // carry the same value.
            event.SetPosition(position);
            spin->GetEventHandler()->ProcessEvent(event);
            return;
        }
        wxSlider* control = m_page->GetSliderControl(slider);
        control->SetValue(position);
        wxCommandEvent event(wxEVT_SLIDER, control->GetId());
        event.SetEventObject(control);
        event.SetInt(position);
        control->GetEventHandler()->ProcessEvent(event);
    }

    // The text of the label shown beside the setting's control.
    wxString Label(Setting slider) const { return m_page->GetValueLabel(slider)->GetLabel(); }

    // Members are destroyed in reverse order. The converter therefore goes before the registry and
    // the fake plug-in it was given, and the folder goes last.
    TestFolder m_folder;
    FakeVoices m_fakeVoices;
    PluginRegistry m_registry;
    CompletionQueue m_sink;
    std::unique_ptr<Converter> m_converter;
    wxFrame* m_frame = nullptr;
    OutputPage* m_output = nullptr;
    SettingsPage* m_page = nullptr;
};

// Tests that need several fresh pages build their own PageHarness inside the test; the fixture's
// own frame is then never opened.
class SettingsPageTest : public testing::Test, protected PageHarness {};

// Matches whole lines only, so "Rate=1" is not found in a file holding "Rate=10".
bool HasLine(const std::string& text, const std::string& line)
{
    const std::vector<std::string> lines = Lines(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void Replace(std::string& text, const std::string& from, const std::string& to)
{
    // The search resumes past the inserted text, so a replacement that contains the pattern is not
    // scanned again. For example, "A\B" with "\" replaced by "\\" becomes "A\\B", and the next
    // search starts after both backslashes.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

TEST_F(SettingsPageTest, WithoutAFileTheDefaultsReachTheConverterAndTheFile)
{
    Open();
    const std::vector<wxString> voices = VoiceEntries();
    ASSERT_GE(voices.size(), 2u);
    // With no settings file, the first voice the converter enumerates is held.
    EXPECT_EQ(Settings().voice, m_converter->EnumerateVoices().front());
    // Shown by the engine's name, stored as ENGINE\NAME (below); listed in the order of the names
    // shown, so a person finds a voice where the alphabet puts it.
    EXPECT_EQ(m_page->GetVoiceList()->GetStringSelection(), ShownVoice(m_converter->EnumerateVoices().front()));
    const wxArrayString shown = m_page->GetVoiceList()->GetStrings();
    // Case-insensitive ascending order of the shown names, which can differ from the converter's
    // enumeration order.
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_LE(shown[i - 1].CmpNoCase(shown[i]), 0) << shown[i];
    EXPECT_EQ(Settings().rate, -1);
    EXPECT_EQ(Settings().pitch, -5);
    EXPECT_EQ(Settings().threadCount, 2);
    // Held in bytes; the file stores kilobytes, so 10240 is written as FragmentSize=10.
    EXPECT_EQ(Settings().fragmentSize, 10240u);
    // Each volume step is worth 4/59. The default position 15 gives 60/59 ≈ 1.017, which the label
    // rounds to "1.0", and the file stores the position as Mp3Vol=15.
    EXPECT_FLOAT_EQ(Settings().volumeScale, static_cast<float>(4.0 / 59 * 15));
    EXPECT_EQ(Label(Setting::Volume), "1.0");
    EXPECT_EQ(Settings().loudnessTarget, -18);
    EXPECT_EQ(Settings().minBitrate, 48);
    EXPECT_EQ(Settings().maxBitrate, 64);
    EXPECT_EQ(Settings().quality, 9);
    EXPECT_EQ(Settings().outputFolder, ToFsPath(DefaultOutput()));
    // A new user's announcements are kept as keys, spoken in each book's own language.
    EXPECT_EQ(Settings().bookHeader, u"%booktitle%, %bookauthor%.");
    EXPECT_EQ(Settings().fragmentHeader, u"Fragment %fragid%.");
    EXPECT_EQ(Settings().fragmentFooter, u"End of fragment %fragid%.");
    EXPECT_EQ(Settings().bookFooter, u"The end.");
    // Pauses are held in milliseconds and stored in hundreds of milliseconds: 1500 ms becomes
    // ChapterPause=15 and 400 ms becomes ParagraphPause=4.
    EXPECT_EQ(Settings().chapterPauseMs, 1500u);
    EXPECT_EQ(Settings().paragraphPauseMs, 400u);
    EXPECT_TRUE(Settings().chapters) << "a new user gets a book's chapters as its files";
    EXPECT_EQ(Settings().output, OutputFormat::M4b) << "a new user gets one audiobook per book";
    EXPECT_TRUE(Settings().matchLanguage) << "a new user gets each book in its own language";

    // The folder is made; the keys come in the write order, VoiceName after Voice.
    std::string voiceName = voices.front().utf8_string();
    // The file doubles every backslash in a value, so a label such as FAKE\Beta is stored as
    // FAKE\\Beta; the expected text is escaped the same way.
    Replace(voiceName, "\\", "\\\\");
    // An exact match, so the key order and the trailing newline are checked as well as the values.
    EXPECT_EQ(CloseAndRead(), "Voice=0\nVoiceName=" + voiceName +
                                  "\nThreadCount=2\nRate=-1\nPitch=-5\nFragmentSize=10\nMp3Vol=15\nMp3MinBr=48\n"
                                  "Mp3MaxBr=64\nMp3Quality=9\nOutputDir=" + DefaultOutput().utf8_string() +
                                  "\nBookHeader=%booktitle%, %bookauthor%.\nFragmentHeader=Fragment %fragid%.\n"
                                  "FragmentFooter=End of fragment %fragid%.\nBookFooter=The end.\nChapters=1\n"
                                  "SkipFrontMatter=1\nNotes=after-chapter\nMatchLanguage=1\nEvenLoudness=-18\n"
                                  "OutputFormat=m4b\nKeepFragments=0\nTimedText=none\nReadAlong=0\n"
                                  "ChapterPause=15\nHeadingPause=8\nParagraphPause=4\n");
}

TEST_F(SettingsPageTest, StoredValuesGoThroughTheControlsAndComeBackAsTheConverterGotThem)
{
    struct Case {
        const char* name;
        std::string file;                                  // {past}: a position past the voice list
        std::function<void(const ConversionSettings&)> check; // what the converter received
        std::vector<std::string> written;                  // lines of the file written at the end
    };
    // Each case is read from its own fresh folder. The {past} and {beta} placeholders are filled
    // from the voice list before the file is written and before the expected lines are compared.
    const Case cases[] = {
        {"clamped by the sliders", "ThreadCount=0\nRate=25\nMp3Quality=-3\n",
         [](const ConversionSettings& s) {
             EXPECT_EQ(s.threadCount, 1);
             EXPECT_EQ(s.rate, 10);
             EXPECT_EQ(s.quality, 0);
         },
         {"ThreadCount=1", "Rate=10", "Mp3Quality=0"}},
        {"maximum read after the minimum pulls it down", "Mp3MinBr=200\nMp3MaxBr=100\n",
         [](const ConversionSettings& s) {
             EXPECT_EQ(s.minBitrate, 100);
             EXPECT_EQ(s.maxBitrate, 100);
         },
         {"Mp3MinBr=100", "Mp3MaxBr=100"}},
        {"minimum alone pushes the maximum, whose default pulls it back", "Mp3MinBr=300\n",
         [](const ConversionSettings& s) {
             EXPECT_EQ(s.minBitrate, 256);
             EXPECT_EQ(s.maxBitrate, 256);
         },
         {"Mp3MinBr=256", "Mp3MaxBr=256"}},
        {"a position past the voice list selects nothing", "Voice={past}\n",
         [](const ConversionSettings& s) { EXPECT_EQ(s.voice, VoiceDescriptor{}); },
         {"Voice=-1", "VoiceName="}},
        {"a negative position with an unlisted name selects nothing", "Voice=-7\nVoiceName=GONE\\\\Voice\n",
         [](const ConversionSettings& s) { EXPECT_EQ(s.voice, VoiceDescriptor{}); },
         {"Voice=-1"}},
        {"an empty template stays empty", "BookHeader=\n",
         [](const ConversionSettings& s) {
             EXPECT_EQ(s.bookHeader, u"");
             EXPECT_EQ(s.bookFooter, u". The end.");
         },
         {"BookHeader="}},
        {"environment variables are expanded, placeholders are not",
         "FragmentHeader=$PARLAVOX_TEST_WORD %fragid% of %numfrags%.\n",
         [](const ConversionSettings& s) { EXPECT_EQ(s.fragmentHeader, u"Part %fragid% of %numfrags%."); },
         {"FragmentHeader=Part %fragid% of %numfrags%."}},
        {"a file from before the chapters keeps cutting by size alone", "Rate=1\n",
         [](const ConversionSettings& s) { EXPECT_FALSE(s.chapters); }, {"Chapters=0"}},
        {"chapters asked for", "Chapters=1\n", [](const ConversionSettings& s) { EXPECT_TRUE(s.chapters); },
         {"Chapters=1"}},
        {"a file from before the output format makes fragments", "Rate=1\n",
         [](const ConversionSettings& s) {
             EXPECT_EQ(s.output, OutputFormat::Fragments);
             EXPECT_FALSE(s.keepFragments);
         },
         {"OutputFormat=fragments", "KeepFragments=0"}},
        {"one MP3 per book, fragments kept", "OutputFormat=mp3\nKeepFragments=1\n",
         [](const ConversionSettings& s) {
             EXPECT_EQ(s.output, OutputFormat::Mp3);
             EXPECT_TRUE(s.keepFragments);
         },
         {"OutputFormat=mp3", "KeepFragments=1"}},
        {"a file from before each book spoke its language keeps one voice", "Rate=1\n",
         [](const ConversionSettings& s) { EXPECT_FALSE(s.matchLanguage); }, {"MatchLanguage=0"}},
        {"a file from before the reading settings reads books as then", "Rate=1\n",
         [](const ConversionSettings& s) {
             EXPECT_FALSE(s.reading.skipFrontMatter);
             EXPECT_EQ(s.reading.notes, NotesPlacement::WhereBookPuts);
         },
         {"SkipFrontMatter=0", "Notes=in-place"}},
        {"matching each book's language as stored", "MatchLanguage=1\n",
         [](const ConversionSettings& s) { EXPECT_TRUE(s.matchLanguage); }, {"MatchLanguage=1"}},
        {"fragment size 0 turns cutting off", "FragmentSize=0\n",
         [](const ConversionSettings& s) { EXPECT_EQ(s.fragmentSize, 0u); }, {"FragmentSize=0"}},
        {"a value that is no number takes the default", "Pitch=abc\nRate=-3 \n",
         [](const ConversionSettings& s) {
             EXPECT_EQ(s.pitch, -5);
             EXPECT_EQ(s.rate, -3);
         },
         {"Pitch=-5", "Rate=-3"}},
        {"backslashes of a folder survive", "OutputDir=/mnt/C:\\\\Books\\\\Audio\n",
         [](const ConversionSettings& s) { EXPECT_EQ(s.outputFolder, fs::path("/mnt/C:\\Books\\Audio")); },
         {"OutputDir=/mnt/C:\\\\Books\\\\Audio"}},
        {"comments and unknown keys keep their place", "# mine\nRate=-2\nColour=blue\n\nPitch=3\n",
         [](const ConversionSettings& s) {
             EXPECT_EQ(s.rate, -2);
             EXPECT_EQ(s.pitch, 3);
         },
         {"# mine", "Rate=-2", "Colour=blue", "", "Pitch=3"}},
        {"a listed voice name wins over a stale position", "Voice=0\nVoiceName=FAKE\\\\Beta\nRate=1\n",
         [](const ConversionSettings& s) {
             EXPECT_EQ(s.voice, (VoiceDescriptor{u"FAKE", u"Beta"}));
         },
         {"Voice={beta}", "VoiceName=FAKE\\\\Beta"}},
        {"an unlisted voice name leaves the position in charge", "Voice={beta}\nVoiceName=GONE\\\\Voice\n",
         [](const ConversionSettings& s) {
             EXPECT_EQ(s.voice, (VoiceDescriptor{u"FAKE", u"Beta"}));
         },
         {"Voice={beta}", "VoiceName=FAKE\\\\Beta"}},
    };
    ::setenv("PARLAVOX_TEST_WORD", "Part", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness per case, so each page reads only its own file and writes it back on its
        // own close.
        PageHarness fixture;
        const std::vector<wxString> voices = fixture.VoiceEntries();
        // The fake voices come after the machine's voices, so Beta's position depends on how many
        // voices the machine lists. Storing it as a number tests position-based selection.
        const size_t beta = std::find(voices.begin(), voices.end(), "FAKE\\Beta") - voices.begin();
        const auto fill = [&](std::string text) {
            // voices.size() + 1 is beyond the last valid index. The "past" case expects it written
            // back as Voice=-1 with an empty VoiceName.
            Replace(text, "{past}", std::to_string(voices.size() + 1));
            Replace(text, "{beta}", std::to_string(beta));
            return text;
        };
        fixture.Open(fill(c.file));
        c.check(fixture.Settings());
        // The list shows the voice the converter holds, and nothing when it holds none.
        const VoiceDescriptor& held = fixture.Settings().voice;
        // ShownVoice of an empty descriptor is an empty string, so a case that selects no voice
        // expects an empty combo box.
        EXPECT_EQ(fixture.m_page->GetVoiceList()->GetValue(), ShownVoice(held));
        const std::string written = fixture.CloseAndRead();
        for (const std::string& line : c.written) EXPECT_TRUE(HasLine(written, fill(line))) << fill(line) << " in\n" << written;
        // A prefix test: only the "comments and unknown keys" case checks the order of the lines
        // written back.
        if (std::string(c.name).rfind("comments", 0) == 0) {
            // The file's own lines come first, in their order; missing keys are appended.
            const std::vector<std::string> lines = Lines(written);
            ASSERT_GE(lines.size(), 5u);
            EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
                      (std::vector<std::string>{"# mine", "Rate=-2", "Colour=blue", "", "Pitch=3"}));
        }
    }
}

// An output folder that names no place of its own would follow the working folder: the default
// output folder takes its place, on the page, in the converter and in the file written.
TEST_F(SettingsPageTest, AnEmptyOrRelativeOutputFolderMeansTheDefaultOne)
{
    // An empty value, a relative path and "." all count as naming no folder of their own.
    for (const char* stored : {"OutputDir=\n", "OutputDir=books/out\n", "OutputDir=.\n"}) {
        SCOPED_TRACE(stored);
        PageHarness fixture;
        fixture.Open(std::string(stored));
        EXPECT_EQ(fixture.Settings().outputFolder, ToFsPath(fixture.DefaultOutput()));
        // The picker is checked too, so the page shows the folder the converter actually holds.
        EXPECT_EQ(fixture.m_page->GetOutputFolderPicker()->GetPath(), fixture.DefaultOutput());
        EXPECT_TRUE(HasLine(fixture.CloseAndRead(), "OutputDir=" + fixture.DefaultOutput().utf8_string()));
    }
}

TEST_F(SettingsPageTest, AFolderOrFileThatCannotBeWrittenEndsTheRunNormally)
{
    // Open builds a page on the harness's own settings file. The bad targets below are passed to
    // SaveSettings directly, so the file written at teardown is unaffected.
    Open();
    // A path that is a folder, and a path under a plain file: neither can be written, even by root.
    fs::create_directories(m_folder / "taken.cfg");
    WriteBytes(m_folder / "plain", "x");
    const struct {
        fs::path target;
        std::string said;
    } cases[] = {
        {m_folder / "taken.cfg", "settings cannot be saved to " + (m_folder / "taken.cfg").string() + ": it is a folder\n"},
        {m_folder / "plain" / "config.cfg", "settings could not be saved"},
    };
    // A listing of the folder before any attempt. Comparing it afterwards shows that a failed save
    // leaves no new file beside the targets.
    std::set<fs::path> before;
    for (const auto& entry : fs::directory_iterator(m_folder.Path())) before.insert(entry.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.string());
        // Each failure must print exactly one line to standard error. For the folder case, the
        // line must also give the path and the reason.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(m_page->SaveSettings(wxString::FromUTF8(c.target.string())));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(Lines(said).size(), 1u) << said;
    }
    // The same reason text can be obtained without saving, from the path alone.
    EXPECT_EQ(SettingsFileProblem(wxString::FromUTF8((m_folder / "taken.cfg").string())), "it is a folder");
    EXPECT_TRUE(fs::is_directory(m_folder / "taken.cfg"));
    EXPECT_TRUE(fs::is_empty(m_folder / "taken.cfg"));
    EXPECT_EQ(ReadBytes(m_folder / "plain"), "x");
    std::set<fs::path> after;
    for (const auto& entry : fs::directory_iterator(m_folder.Path())) after.insert(entry.path());
    EXPECT_EQ(after, before) << "no temporary file is left beside the settings";
}

TEST_F(SettingsPageTest, ValueLabelsAndTheConverterFollowTheSliders)
{
    Open();
    struct Case {
        Setting slider;
        int position;
        const char* label;
        std::function<bool(const ConversionSettings&)> holds;
    };
    // One page, moved case after case, so each case must hold whatever earlier cases left behind.
    // Worked values: volume position 1 gives 4/59 ≈ 0.068, shown as "0.1", and position 60 gives ≈
    // 4.07, shown as "4.1". A fragment size of 20 KB is held as 20480 bytes. A pitch of 0 is shown
    // with its sign, as "+0".
    const Case cases[] = {
        {Setting::Volume, 1, "0.1", [](auto& s) { return std::fabs(s.volumeScale - 4.0 / 59) < 1e-6; }},
        {Setting::Volume, 15, "1.0", [](auto& s) { return std::fabs(s.volumeScale - 4.0 / 59 * 15) < 1e-6; }},
        {Setting::Volume, 60, "4.1", [](auto& s) { return std::fabs(s.volumeScale - 4.0 / 59 * 60) < 1e-6; }},
        {Setting::FragmentSize, 0, "0 KB", [](auto& s) { return s.fragmentSize == 0; }},
        {Setting::FragmentSize, 20, "20 KB", [](auto& s) { return s.fragmentSize == 20480; }},
        {Setting::Rate, -3, "-3", [](auto& s) { return s.rate == -3; }},
        {Setting::Pitch, 0, "+0", [](auto& s) { return s.pitch == 0; }},
        {Setting::ThreadCount, 20, "20", [](auto& s) { return s.threadCount == 20; }},
        {Setting::Quality, 0, "0", [](auto& s) { return s.quality == 0; }},
    };
    // The label and the converter are both checked right after the event, so updates must be
    // synchronous.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label));
        MoveSlider(c.slider, c.position);
        EXPECT_EQ(Label(c.slider), c.label);
        EXPECT_TRUE(c.holds(Settings()));
    }
}

TEST_F(SettingsPageTest, TheBitrateSlidersKeepTheMinimumAtOrBelowTheMaximum)
{
    Open();
    struct Case {
        int min, max;                 // where the two stand first
        Setting moved;
        int to;
        int expectMin, expectMax;
    };
    // Moving the minimum above the maximum raises the maximum with it, as in 32..256 with the
    // minimum moved to 300. Moving the maximum below the minimum lowers the minimum, as in
    // 128..256 with the maximum moved to 64. A move that keeps the order, such as the minimum
    // moved to 96 under 128, leaves the other slider alone.
    const Case cases[] = {
        {32, 256, Setting::MinBitrate, 300, 300, 300},
        {128, 256, Setting::MaxBitrate, 64, 64, 64},
        {64, 128, Setting::MinBitrate, 96, 96, 128},
        {64, 128, Setting::MaxBitrate, 64, 64, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " moved to " << c.to);
        // Each case first raises the maximum to 320, then sets its starting pair, then makes its
        // one move.
        MoveSlider(Setting::MaxBitrate, 320);
        MoveSlider(Setting::MinBitrate, c.min);
        MoveSlider(Setting::MaxBitrate, c.max);
        MoveSlider(c.moved, c.to);
        EXPECT_EQ(m_page->GetSliderControl(Setting::MinBitrate)->GetValue(), c.expectMin);
        EXPECT_EQ(m_page->GetSliderControl(Setting::MaxBitrate)->GetValue(), c.expectMax);
        EXPECT_EQ(Settings().minBitrate, c.expectMin);
        EXPECT_EQ(Settings().maxBitrate, c.expectMax);
        // The bitrate labels show the plain number, with no unit.
        EXPECT_EQ(Label(Setting::MinBitrate), wxString::Format("%d", c.expectMin));
        EXPECT_EQ(Label(Setting::MaxBitrate), wxString::Format("%d", c.expectMax));
    }
}

TEST_F(SettingsPageTest, ADragAcrossTheRateSliderSpeaksOneSampleAfterTheQuietTime)
{
    // The stored voice is one of the fake plug-in's, and the converter's own preview speaks it.
    Open("VoiceName=FAKE\\\\Alpha\n", true);
    const auto spoken = [this] { return m_fakeVoices.Spoken(); };
    // Loading armed the preview: the stored voice speaks once the page is built.
    ASSERT_TRUE(WaitFor([&] { return spoken().size() == 1; }));
    // The sample sentence is the voice's engine and name followed by a full stop.
    EXPECT_EQ(spoken()[0].sentence, u"FAKE Alpha.");

    // Twenty steps that together take longer than the quiet time, none far from the last.
    Clock::time_point lastChange;
    // Twenty-one positions from -10 to 10, with about 40 ms of pumping between them, roughly 800
    // ms in all. The test expects exactly one preview, spoken after the last move.
    for (int rate = -10; rate <= 10; ++rate) {
        lastChange = Clock::now();
        MoveSlider(Setting::Rate, rate);
        // No pause follows the last move, so lastChange marks the moment the quiet time starts.
        if (rate < 10) PumpFor(std::chrono::milliseconds(40));
    }
    ASSERT_TRUE(WaitFor([&] { return spoken().size() > 1; }));
    // Further pumping gives any second preview from the drag time to appear, so the count of two
    // is meaningful.
    PumpFor(std::chrono::milliseconds(700));
    ASSERT_EQ(spoken().size(), 2u);
    // The preview uses the rate at the end of the drag, not a rate from along the way.
    EXPECT_EQ(spoken()[1].rate, 10);
    EXPECT_GE(spoken()[1].when - lastChange, std::chrono::milliseconds(PreviewTimer::kQuietMs));

    // Another voice speaks its own sample sentence.
    const std::vector<wxString> voices = VoiceEntries();
    const int beta = static_cast<int>(std::find(voices.begin(), voices.end(), "FAKE\\Beta") - voices.begin());
    // SetSelection raises no event, so the wxEVT_COMBOBOX a user's choice would send is processed
    // by hand.
    m_page->GetVoiceList()->SetSelection(beta);
    wxCommandEvent chosen(wxEVT_COMBOBOX, m_page->GetVoiceList()->GetId());
    chosen.SetEventObject(m_page->GetVoiceList());
    chosen.SetInt(beta);
    m_page->GetVoiceList()->GetEventHandler()->ProcessEvent(chosen);
    ASSERT_TRUE(WaitFor([&] { return spoken().size() > 2; }));
    EXPECT_EQ(spoken()[2].sentence, u"FAKE Beta.");
    EXPECT_EQ(Settings().voice, (VoiceDescriptor{u"FAKE", u"Beta"}));

    // Preview, beside the voice, speaks the sample at once, and only once.
    PumpFor(std::chrono::milliseconds(700));
    ASSERT_EQ(spoken().size(), 3u);
    wxCommandEvent pressed(wxEVT_BUTTON, m_page->GetPreviewButton()->GetId());
    pressed.SetEventObject(m_page->GetPreviewButton());
    m_page->GetPreviewButton()->ProcessWindowEvent(pressed);
    ASSERT_TRUE(WaitFor([&] { return spoken().size() > 3; }));
    EXPECT_EQ(spoken()[3].sentence, u"FAKE Beta.");
    PumpFor(std::chrono::milliseconds(700));
    // One press produces one preview; nothing trails it after the quiet time.
    EXPECT_EQ(spoken().size(), 4u);
    // Let the preview threads end before the fake plug-in goes.
    PumpFor(std::chrono::milliseconds(300));
}

TEST_F(SettingsPageTest, ThePickerTakesOnlyExistingFoldersAndRetargetsTheOutputPage)
{
    Open();
    const fs::path chosen = m_folder / "chosen";
    fs::create_directories(chosen);
    WriteBytes(chosen / "one.mp3", "x");
    wxTextCtrl* typed = m_page->GetOutputFolderPicker()->GetTextCtrl();
    ASSERT_NE(typed, nullptr);

    // wxTextCtrl::SetValue raises a text event, so this acts as typing a folder that does not
    // exist. The converter must keep the default output folder.
    typed->SetValue(wxString::FromUTF8((m_folder / "missing").string()));
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(Settings().outputFolder, ToFsPath(DefaultOutput()));

    typed->SetValue(wxString::FromUTF8(chosen.string()));
    // Waited for, since the folder change may be applied after the text event.
    ASSERT_TRUE(WaitFor([&] { return Settings().outputFolder == chosen; }));
    EXPECT_EQ(m_output->GetBrowser()->Folder(), wxString::FromUTF8(chosen.string()));
    // The output page's browser now lists the chosen folder, which holds the single file one.mp3.
    ASSERT_EQ(m_output->GetBrowser()->GetList()->GetItemCount(), 1);

    // A template edit reaches the converter at once; the file keeps the new folder.
    m_page->TemplateField(Setting::FragmentFooter)->SetValue("Next.");
    EXPECT_EQ(Settings().fragmentFooter, u"Next.");
    const std::string written = CloseAndRead();
    EXPECT_TRUE(HasLine(written, "OutputDir=" + chosen.string()));
    EXPECT_TRUE(HasLine(written, "FragmentFooter=Next."));
}

TEST_F(SettingsPageTest, TheKeyboardMeetsTheControlsInLayoutOrderAndASmallWindowScrolls)
{
    Open();
    SaveScreenshot("settings-page");
    // The keyboard goes through the children in creation order; they must run top to bottom.
    std::vector<wxWindow*> reachable;
    std::vector<wxWindow*> headings;
    for (wxWindow* child : m_page->GetChildren()) {
        // Static texts, which include the headings, cannot take the keyboard, so they are left out
        // of the order compared below.
        if (!wxDynamicCast(child, wxStaticText)) reachable.push_back(child);
        // Headings are recognised by their translated caption, one per SettingSection.
        for (size_t s = 0; s < static_cast<size_t>(SettingSection::Count); ++s) {
            if (child->GetLabel() == wxGetTranslation(SectionCaption(static_cast<SettingSection>(s))))
                headings.push_back(child);
        }
    }
    // Section by section, each control under its section's heading; the voice's Preview beside it.
    std::vector<wxWindow*> expected;
    for (const SettingRow* row : PageOrder()) {
        wxWindow* control = m_page->GetControl(row->id);
        expected.push_back(control);
        if (row->id == Setting::Voice) expected.push_back(m_page->GetPreviewButton());
        // Inside the loop, so headings[section] is never indexed unless every heading was found.
        ASSERT_EQ(headings.size(), static_cast<size_t>(SettingSection::Count));
        const size_t section = static_cast<size_t>(row->section);
        EXPECT_GT(control->GetPosition().y, headings[section]->GetPosition().y) << row->key;
        // The next section's heading limits this control only when it lies in the same column,
        // meaning it starts left of the control's right edge. The first section of the right-hand
        // column lies wholly to the right.
        const bool nextBelow = section + 1 < headings.size() &&
                               headings[section + 1]->GetPosition().x < control->GetRect().GetRight();
        if (nextBelow) EXPECT_LT(control->GetPosition().y, headings[section + 1]->GetPosition().y) << row->key;
    }
    // Creation order must equal page order, with Preview right after the voice list, because the
    // keyboard follows creation order.
    EXPECT_EQ(reachable, expected);
    // Top to bottom within a column; the second half of the sections in a column on the right.
    for (size_t i = 1; i < reachable.size(); ++i) {
        // Preview sits on the voice list's row, so height comparisons with it are skipped.
        if (reachable[i] == m_page->GetPreviewButton() || reachable[i - 1] == m_page->GetPreviewButton()) continue;
        // A step into the right-hand column resets the height, so it is not compared.
        if (reachable[i]->GetPosition().x > reachable[i - 1]->GetRect().GetRight()) continue;
        EXPECT_GT(reachable[i]->GetPosition().y, reachable[i - 1]->GetPosition().y) << reachable[i]->GetName();
    }
    // Output begins the right-hand column, entirely to the right of the Quality control.
    EXPECT_GT(headings[static_cast<size_t>(SettingSection::Output)]->GetPosition().x,
              m_page->GetControl(Setting::Quality)->GetRect().GetRight());
    // The two tops are compared in 4-pixel bands, which tolerates small offsets. For example, 101
    // and 103 both fall in band 25, while 99 and 101 do not share a band.
    EXPECT_EQ(m_page->GetPreviewButton()->GetPosition().y / 4, m_page->GetVoiceList()->GetPosition().y / 4);
    EXPECT_GT(m_page->GetPreviewButton()->GetPosition().x, m_page->GetVoiceList()->GetRect().GetRight());
    // Counts are spin buttons.
    EXPECT_NE(m_page->GetSpinControl(Setting::ThreadCount), nullptr);
    EXPECT_NE(m_page->GetSpinControl(Setting::FragmentSize), nullptr);

    const int fullHeight = m_page->GetSize().GetHeight();
    // A third of the full height forces the page to scroll.
    m_frame->SetClientSize(m_frame->GetClientSize().GetWidth(), fullHeight / 3);
    m_frame->Layout();
    PumpFor(std::chrono::milliseconds(200));
    // The virtual height stays at the full layout height, within 4 pixels.
    EXPECT_GE(m_page->GetVirtualSize().GetHeight(), fullHeight - 4);
    EXPECT_GT(m_page->GetScrollRange(wxVERTICAL), m_page->GetScrollThumb(wxVERTICAL));
    // Asks for a scroll far past the end; a view start above zero shows the page really scrolls.
    m_page->Scroll(0, 1000);
    EXPECT_GT(m_page->GetViewStart().y, 0);
    SaveScreenshot("settings-page-small");
}

// A wheel turned over a slider scrolls the page and leaves the value alone, unless the keyboard is
// on that slider. Real wheel clicks of the X server, where GTK would move any slider under them.
TEST_F(SettingsPageTest, TheWheelOverASliderScrollsThePageUnlessTheSliderHasTheKeyboard)
{
    Open();
    // Shrunk as in the layout test so the page has room to scroll.
    m_frame->SetClientSize(m_frame->GetClientSize().GetWidth(), m_page->GetSize().GetHeight() / 3);
    m_frame->Layout();
    PumpFor(std::chrono::milliseconds(300));
    wxSlider* slider = m_page->GetSliderControl(Setting::Rate);
    const int value = slider->GetValue();
    const auto wheelDownOver = [&](wxWindow* window) {
        wxUIActionSimulator pointer;
        // The pointer goes to the slider's centre in screen coordinates, so the real wheel events
        // land on it.
        pointer.MouseMove(window->GetScreenRect().GetLeftTop() + window->GetSize() / 2);
        PumpFor(std::chrono::milliseconds(200));
        // xdotool sends two clicks of X button 5, which is wheel down; the test needs xdotool and
        // an X display. An ASSERT inside the lambda only leaves the lambda, so the checks after
        // the call still run.
        ASSERT_EQ(std::system("xdotool click 5 click 5"), 0);
        PumpFor(std::chrono::milliseconds(400));
    };

    // The keyboard is moved to another control first, so the slider does not have it.
    m_page->GetVoiceList()->SetFocus();
    m_page->Scroll(0, 0);
    wheelDownOver(slider);
    EXPECT_GT(m_page->GetViewStart().y, 0) << "the page scrolled";
    EXPECT_EQ(slider->GetValue(), value) << "the slider kept its value";

    m_page->Scroll(0, 0);
    // With the keyboard on the slider, the same wheel turn must change its value.
    slider->SetFocus();
    PumpFor(std::chrono::milliseconds(200));
    wheelDownOver(slider);
    EXPECT_NE(slider->GetValue(), value) << "the slider with the keyboard takes the wheel";
}

// The window shows a voice by its engine's name; the settings file keeps ENGINE\NAME.
TEST(ShownVoice, NamesTheEngineAsUsersKnowItAndAPluginByItsId)
{
    // The SAPI5 and SAPI4 engine ids are shown by translated names. Any other engine id is shown
    // as it stands, and an empty descriptor shows as an empty string.
    const struct {
        VoiceDescriptor voice;
        wxString shown;
    } cases[] = {
        {{u"SAPI5", u"English (America)"}, wxGetTranslation("EngineEspeak") + ": English (America)"},
        {{u"SAPI4", u"kal"}, wxGetTranslation("EngineFlite") + ": kal"},
        {{u"Festival", u"Rab"}, "Festival: Rab"},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ShownVoice(c.voice), c.shown);
}

TEST_F(SettingsPageTest, ACheckBoxIsAsWideAsItsLabelAndTypingPicksAVoiceByItsShownName)
{
    Open();
    for (const SettingRow& row : SettingRows()) {
        if (row.kind != SettingKind::CheckBox) continue;
        wxWindow* box = m_page->GetControl(row.id);
        // Each check box stays within 2 pixels of its best width and under half the page, so it is
        // never stretched across the page.
        EXPECT_LE(box->GetSize().GetWidth(), box->GetBestSize().GetWidth() + 2) << row.key;
        EXPECT_LT(box->GetSize().GetWidth(), m_page->GetClientSize().GetWidth() / 2 + 2) << row.key;
    }

    wxComboBox* voices = m_page->GetVoiceList();
    voices->SetFocus();
    // Typed keys go to the window with focus, so the test waits until the voice list has it.
    ASSERT_TRUE(WaitFor([&] { return voices->HasFocus(); }, std::chrono::seconds(5)));
    wxUIActionSimulator keys;
    // Real key presses are sent. Matching is on the shown name, so the FAKE engine's Beta voice is
    // expected to be chosen.
    keys.Text("beta");
    EXPECT_TRUE(WaitFor([&] { return Settings().voice == VoiceDescriptor{u"FAKE", u"Beta"}; }, std::chrono::seconds(5)));
    EXPECT_EQ(voices->GetStringSelection(), ShownVoice({u"FAKE", u"Beta"}));
    // A pause of over a second separates the two words; the second word is expected to select on
    // its own.
    PumpFor(std::chrono::milliseconds(1200));
    keys.Text("slt");
    // Expects an installed SAPI4 voice named slt, which the machine lists.
    EXPECT_TRUE(WaitFor([&] { return Settings().voice == VoiceDescriptor{u"SAPI4", u"slt"}; }, std::chrono::seconds(5)));
}
