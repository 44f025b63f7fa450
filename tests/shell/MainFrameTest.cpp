// The frame as the converter's listener and the user's Go/Stop: row labels from progress events,
// the end of a batch, Stop, the tabs in the catalog's language, and the keyboard through it all.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/display.h>
#include <wx/dataview.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <memory>

#include "Converter.h"
#include "FileAccess.h"
#include "FolderBrowser.h"
#include "GuiTestSupport.h"
#include "InputPage.h"
#include "JobList.h"
#include "JobRows.h"
#include "MainFrame.h"
#include "OutputPage.h"
#include "SettingsPage.h"
#include "TagEditor.h"
#include "TestFolder.h"
#include "TestFrameFolders.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

/// A frame in folders of its own; the program folder is the build's unless a test gives one.
class FrameFixture : public testing::Test {
protected:
    void Open(const fs::path& programFolder = PROGRAM_DIR)
    {
        m_frame = new MainFrame("Parlavox", TestFrameFolders(m_folder.Path(), programFolder));
        PumpFor(100ms);
    }
    void TearDown() override
    {
        if (m_frame) m_frame->Destroy();
        // Gone from the screen before the next test: a batch's queued notices can hold up the
        // deletion past a short pump, and the program tests count the windows titled Parlavox.
        WaitFor([] { return wxTopLevelWindows.IsEmpty(); });
        PumpFor(50ms);
    }

    uint32_t AddBook(const std::string& name, const std::string& text)
    {
        WriteBytes(m_folder / "books" / name, text);
        const size_t before = m_frame->GetConverter().BookCount();
        m_frame->AddPaths({(m_folder / "books" / name).string()});
        EXPECT_EQ(m_frame->GetConverter().BookCount(), before + 1);
        return m_frame->GetConverter().Books().Books().back().key;
    }

    /// A row's text without the language and voice in brackets: title and progress.
    wxString RowTextAt(int row) const
    {
        wxString text = wxString::FromUTF8(JoinedRow(*m_frame->GetInputPage()->GetList(), row));
        const size_t open = text.rfind(" [");
        const size_t close = open == wxString::npos ? wxString::npos : text.find(']', open);
        if (close != wxString::npos) text.erase(open, close - open + 1);
        return text;
    }
    wxString RowText(uint32_t key) const
    {
        const InputPage* page = m_frame->GetInputPage();
        for (int row = 0; row < page->GetList()->GetItemCount(); ++row)
            if (page->RowKey(row) == key) return RowTextAt(row);
        return "(no row)";
    }

    TestFolder m_folder;
    MainFrame* m_frame = nullptr;
};

} // namespace

// On a 1280x1024 screen the window opens with the whole settings page in view, and on the screen.
TEST_F(FrameFixture, TheWindowOpensLargeEnoughForTheWholeSettingsPage)
{
    Open();
    m_frame->GetNotebook()->SetSelection(MainFrame::kSettingsPageIndex);
    PumpFor(200ms);
    SettingsPage* page = m_frame->GetSettingsPage();
    EXPECT_GE(page->GetClientSize().GetHeight(), page->GetVirtualSize().GetHeight()) << "nothing to scroll";
    EXPECT_TRUE(wxDisplay(m_frame).GetClientArea().Contains(m_frame->GetScreenRect()));
}

// Every window of the frame that has an identifier of its own has one no other window has: the
// gauge and the status line once repeated the output page's folder picker and browser.
TEST_F(FrameFixture, NoTwoWindowsOfTheFrameShareAnIdentifier)
{
    Open();
    std::map<int, std::vector<std::string>> named;
    std::function<void(wxWindow*)> visit = [&](wxWindow* window) {
        // Identifiers below zero are the ones wx hands out to windows given none.
        if (window->GetId() > 0) named[window->GetId()].push_back(window->GetName().utf8_string());
        for (wxWindow* child : window->GetChildren()) visit(child);
    };
    visit(m_frame);
    for (const auto& [id, names] : named) {
        EXPECT_EQ(names.size(), 1u) << "identifier " << id << " is shared by " << testing::PrintToString(names);
    }
}

// Ten thousand books handed over at once are read a slice at a time: the call returns with the
// status line saying how far it got, and in the end every book has one row, in natural order.
TEST_F(FrameFixture, TenThousandBooksAreReadInSlicesAndListedOnceInNaturalOrder)
{
    constexpr int kBooks = 10000;
    const fs::path books = m_folder / "library";
    fs::create_directories(books);
    for (int i = kBooks; i >= 1; --i) {
        WriteBytes(books / ("Book " + std::to_string(i) + ".txt"), "Book number " + std::to_string(i) + " is short.");
    }
    Open();
    m_frame->AddPaths({books.string()});
    InputPage* page = m_frame->GetInputPage();
    EXPECT_TRUE(page->IsAdding()) << "the rest is read after the call";
    EXPECT_TRUE(m_frame->GetStatusText()->GetLabel().Contains(std::to_string(kBooks)))
        << m_frame->GetStatusText()->GetLabel();
    ASSERT_TRUE(WaitFor([&] { return !page->IsAdding(); }, 120s));
    PumpFor(100ms);
    ASSERT_EQ(page->GetList()->GetItemCount(), kBooks);
    for (int row = 0; row < kBooks; ++row) {
        const wxString expected = wxString::Format("Book %d", row + 1);
        if (RowTextAt(row) != expected) {
            ADD_FAILURE() << "row " << row << " reads " << RowTextAt(row) << ", not " << expected;
            break;
        }
    }
    EXPECT_EQ(m_frame->GetConverter().Books().Count(), static_cast<size_t>(kBooks));
    EXPECT_TRUE(m_frame->GetStatusText()->GetLabel().empty()) << m_frame->GetStatusText()->GetLabel();
}

TEST_F(FrameFixture, ProgressEventsRelabelTheRowsAndTheEndOfABatchShowsTheOutput)
{
    Open();
    const uint32_t tale = AddBook("Tale.txt", "Once upon a time.");
    const uint32_t other = AddBook("Other.txt", "Another book.");
    m_frame->GetNotebook()->SetSelection(MainFrame::kSettingsPageIndex);

    struct Step {
        int event;
        uint32_t key;
        uint32_t value;
        uint32_t row;
        const char* expected;
    };
    const Step steps[] = {
        {BookStarted, tale, 17, tale, "Tale: (0/17)"},
        {FragmentStarted, tale, PackFragmentValue(17, 0), tale, "Tale: (0/17)"},
        {FragmentFinished, tale, PackFragmentValue(17, 0), tale, "Tale: (1/17)"},
        {FragmentFinished, tale, PackFragmentValue(17, 1), tale, "Tale: (2/17)"},
        // Converted a second time in the same run: from 0 again.
        {BookStarted, tale, 17, tale, "Tale: (0/17)"},
        {FragmentFinished, tale, PackFragmentValue(17, 0), tale, "Tale: (1/17)"},
        // A finish without a start shows 0 finished.
        {FragmentFinished, other, PackFragmentValue(3, 0), other, "Other: (0/3)"},
        // A finished book still in the list keeps its row.
        {BookFinished, tale, 0, tale, "Tale: (1/17)"},
    };
    for (const Step& step : steps) {
        m_frame->GetConverter().Report(step.event, step.key, step.value);
        EXPECT_EQ(RowText(step.row).utf8_string(), step.expected) << "event " << step.event;
    }

    m_frame->GetConverter().Books().RemoveBook(tale);
    m_frame->GetConverter().Report(BookFinished, tale, 0);
    EXPECT_EQ(RowText(tale), "(no row)");

    m_frame->GetConverter().Report(AllFinished, 0, 0);
    EXPECT_EQ(m_frame->GetNotebook()->GetSelection(), MainFrame::kOutputPageIndex);
    EXPECT_FALSE(m_frame->GetInputPage()->IsBusy());
    EXPECT_TRUE(m_frame->GetStatusText()->GetLabel().empty());
}

TEST_F(FrameFixture, GoConvertsStopKeepsTheLabelsAndTheButtonFollowsTheConverter)
{
    Open();
    EXPECT_TRUE(WaitFor([&] { return !m_frame->GetGoButton()->IsEnabled(); }, 5s)) << "no books: Go is disabled";

    std::string text;
    for (int i = 0; i < 40; ++i) text += "Sentence number " + std::to_string(i) + " of a book to be stopped.\n";
    const uint32_t key = AddBook("Long.txt", text);
    Converter& converter = m_frame->GetConverter();
    converter.SetFragmentSize(120);
    converter.SetThreadCount(1);
    converter.SetOutputFolder(m_folder / "out");

    m_frame->OnGo();
    EXPECT_TRUE(converter.IsRunning());
    EXPECT_TRUE(m_frame->GetInputPage()->IsBusy());
    EXPECT_TRUE(WaitFor([&] { return m_frame->GetGoButton()->GetLabel() == "Stop"; }, 5s));
    ASSERT_TRUE(WaitFor([&] { return RowText(key).Contains(": (") && !RowText(key).Contains(": (0/"); }, 60s))
        << RowText(key);
    EXPECT_FALSE(m_frame->GetStatusText()->GetLabel().empty()) << "the overall progress shows";

    m_frame->OnGo(); // Stop
    const wxString label = RowText(key);
    EXPECT_FALSE(converter.IsRunning());
    EXPECT_FALSE(m_frame->GetInputPage()->IsBusy());
    EXPECT_TRUE(WaitFor([&] { return m_frame->GetGoButton()->GetLabel() == "Go"; }, 5s));
    PumpFor(300ms);
    EXPECT_EQ(RowText(key), label) << "Stop keeps the labels";
    EXPECT_EQ(converter.BookCount(), 1u) << "the book stays for the next Go";
    EXPECT_TRUE(m_frame->WorkerWaiter()(10000));
}

// A book whose conversion fails is never dropped: it stays with its store file, its row says
// why, the end of the batch is told on the status line instead of with the output page, and the
// next Go with the cause gone finishes it.
TEST_F(FrameFixture, AFailedBookStaysSayingWhyAndTheNextGoFinishesIt)
{
    Open();
    Converter& converter = m_frame->GetConverter();
    ASSERT_TRUE(converter.VoiceProblem().empty()) << "the machine has a voice";
    const uint32_t key = AddBook("Tale.txt", "Once upon a time.");
    const fs::path store = converter.Books().FindBook(key)->storePath;
    // A file where the output folder should be: no folder can be made there, not even by root.
    WriteBytes(m_folder / "blocked", "a file");
    converter.SetOutputFolder(m_folder / "blocked" / "out");
    const auto batchOver = [&] { return !converter.IsRunning() && !m_frame->GetInputPage()->IsBusy(); };

    m_frame->OnGo();
    ASSERT_TRUE(WaitFor(batchOver, 60s));
    EXPECT_EQ(converter.BookCount(), 1u);
    EXPECT_TRUE(fs::is_regular_file(store));
    EXPECT_TRUE(RowText(key).StartsWith("Tale: failed: cannot make folder")) << RowText(key);
    EXPECT_TRUE(RowText(key).Contains("Not a directory")) << RowText(key);
    EXPECT_EQ(m_frame->GetNotebook()->GetSelection(), MainFrame::kInputPageIndex) << "no output page for a failure";
    EXPECT_TRUE(m_frame->GetStatusText()->GetLabel().Contains("1")) << m_frame->GetStatusText()->GetLabel();
    SaveScreenshot("failed-row");
    // Rebuilt rows still say it.
    m_frame->GetInputPage()->RebuildList();
    EXPECT_TRUE(RowText(key).Contains("failed: ")) << RowText(key);

    fs::remove(m_folder / "blocked");
    m_frame->OnGo();
    ASSERT_TRUE(WaitFor(batchOver, 60s));
    EXPECT_EQ(converter.BookCount(), 0u);
    EXPECT_FALSE(fs::exists(store));
    // A new user's books become one audiobook each.
    EXPECT_TRUE(fs::is_regular_file(m_folder / "blocked" / "out" / ("Tale_" + std::to_string(key) + ".m4b")));
    EXPECT_EQ(m_frame->GetNotebook()->GetSelection(), MainFrame::kOutputPageIndex);
    EXPECT_TRUE(m_frame->GetStatusText()->GetLabel().empty()) << m_frame->GetStatusText()->GetLabel();
}

// A voice that is not installed is not shown as if it were, and Go says that nothing can be
// spoken instead of failing every book; with a voice chosen the same Go converts.
TEST_F(FrameFixture, GoWithAVoiceThatCannotSpeakSaysSoAndKeepsTheBooks)
{
    WriteBytes(m_folder / "Parlavox" / "config.cfg", "Voice=-7\nVoiceName=SAPI5\\\\Nobody\n");
    Open();
    Converter& converter = m_frame->GetConverter();
    wxComboBox* voices = m_frame->GetSettingsPage()->GetVoiceList();
    EXPECT_EQ(converter.Settings().voice, VoiceDescriptor{});
    EXPECT_EQ(voices->GetValue(), wxString()) << "the page shows no voice the converter does not hold";
    const uint32_t key = AddBook("Tale.txt", "Once upon a time.");
    const fs::path store = converter.Books().FindBook(key)->storePath;
    converter.SetOutputFolder(m_folder / "out");

    m_frame->OnGo();
    EXPECT_FALSE(converter.IsRunning());
    EXPECT_FALSE(m_frame->GetInputPage()->IsBusy());
    EXPECT_TRUE(m_frame->GetStatusText()->GetLabel().Contains("no voice is chosen"))
        << m_frame->GetStatusText()->GetLabel();
    EXPECT_TRUE(fs::is_regular_file(store));
    EXPECT_EQ(RowText(key), "Tale");

    voices->SetSelection(0);
    wxCommandEvent chosen(wxEVT_COMBOBOX, voices->GetId());
    chosen.SetEventObject(voices);
    voices->GetEventHandler()->ProcessEvent(chosen);
    m_frame->OnGo();
    ASSERT_TRUE(WaitFor([&] { return converter.BookCount() == 0 && !converter.IsRunning(); }, 60s));
    EXPECT_FALSE(fs::exists(store));
    EXPECT_EQ(m_frame->GetNotebook()->GetSelection(), MainFrame::kOutputPageIndex);
}

// A folder that may not be read ends no walk, and the window says which it skipped, for a folder
// the user adds and for the store folder read at start-up.
TEST_F(FrameFixture, AFolderThatCannotBeReadIsSkippedAndNamedOnTheStatusLine)
{
    const fs::path books = m_folder / "books";
    for (const char* name : {"a", "b", "c", "d"}) WriteBytes(books / name / "book.txt", std::string("Book ") + name + ".");
    fs::create_directories(books / "locked");
    fs::permissions(books / "locked", fs::perms::none);
    const fs::path store = m_folder / "Parlavox" / "rovevozari";
    fs::create_directories(store / "locked");
    fs::permissions(store / "locked", fs::perms::none);
    const std::string denied = std::make_error_code(std::errc::permission_denied).message();
    {
        const WithoutFileAccessPrivilege asOwner;
        Open();
        EXPECT_TRUE(m_frame->GetStatusText()->GetLabel().Contains((store / "locked").string() + " (" + denied + ")"))
            << m_frame->GetStatusText()->GetLabel();
        m_frame->AddPaths({books.string()});
    }
    EXPECT_EQ(m_frame->GetConverter().BookCount(), 4u);
    const wxString status = m_frame->GetStatusText()->GetLabel();
    EXPECT_TRUE(status.Contains((books / "locked").string() + " (" + denied + ")")) << status;
    fs::permissions(books / "locked", fs::perms::owner_all);
    fs::permissions(store / "locked", fs::perms::owner_all);
}

// Files of one text under other names give one book, and the status line says so, naming the
// file whose book it is, as the command line does.
TEST_F(FrameFixture, FilesWithTheSameTextAreListedOnceAndTheStatusLineSaysSo)
{
    const fs::path books = m_folder / "same";
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteBytes(books / name, "One and the same text.");
    WriteBytes(books / "d.txt", "Another text.");
    Open();
    m_frame->AddPaths({books.string()});
    EXPECT_EQ(m_frame->GetConverter().BookCount(), 2u);
    const wxString status = m_frame->GetStatusText()->GetLabel();
    EXPECT_TRUE(status.Contains("2")) << status;
    EXPECT_TRUE(status.Contains("'" + (books / "b.txt").string() + "': the same text as '" + (books / "a.txt").string() +
                                "'; added once"))
        << status;
}

TEST_F(FrameFixture, TabsReadInTheCatalogsLanguageAndShowTheKeysWithoutOne)
{
    TestFolder program;
    fs::create_directory_symlink(fs::path(PROGRAM_DIR) / "lang", program / "lang");
    TestFolder bare;
    struct Case {
        const char* language;
        fs::path programFolder;
        const char* inputTab;
        const char* outputTab;
    };
    const Case cases[] = {
        {"ru_RU.UTF-8", program.Path(), "Книги", "Готовые файлы"},
        {"de_DE.UTF-8", program.Path(), "Books", "Output"}, // no German catalog: the English one
        {"C.UTF-8", program.Path(), "Books", "Output"},
        {"ru_RU.UTF-8", bare.Path(), "InputPage", "OutputPage"}, // no "lang" anywhere
    };
    const char* saved = std::getenv("LANG");
    const std::string savedLang = saved ? saved : "";
    for (const Case& c : cases) {
        ::setenv("LANG", c.language, 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        Open(c.programFolder);
        EXPECT_EQ(m_frame->GetNotebook()->GetPageText(MainFrame::kInputPageIndex), wxString::FromUTF8(c.inputTab))
            << c.language << " " << c.programFolder;
        EXPECT_EQ(m_frame->GetNotebook()->GetPageText(MainFrame::kOutputPageIndex), wxString::FromUTF8(c.outputTab));
        if (c.language == std::string("ru_RU.UTF-8") && c.programFolder == program.Path())
            SaveScreenshot("frame-ru");
        m_frame->Destroy();
        m_frame = nullptr;
        PumpFor(50ms);
    }
    // A working folder with a "lang" of another program's does not hide the program's catalogs.
    TestFolder elsewhere;
    fs::create_directories(elsewhere / "lang" / "en");
    const fs::path working = fs::current_path();
    fs::current_path(elsewhere.Path());
    ::setenv("LANG", "C.UTF-8", 1);
    Open(program.Path());
    fs::current_path(working);
    EXPECT_EQ(m_frame->GetNotebook()->GetPageText(MainFrame::kInputPageIndex), "Books");
    ::setenv("LANG", savedLang.c_str(), 1);
}

// Why a book failed reads in the window's language, the voice named as the voice lists name it;
// the status line under a long Russian sentence keeps it whole in its tooltip.
TEST_F(FrameFixture, AFailureReadsInTheWindowsLanguageWithTheVoiceAsShown)
{
    TestFolder program;
    fs::create_directory_symlink(fs::path(PROGRAM_DIR) / "lang", program / "lang");
    const char* saved = std::getenv("LANG");
    const std::string savedLang = saved ? saved : "";
    ::setenv("LANG", "ru_RU.UTF-8", 1);
    Open(program.Path());
    const uint32_t key = AddBook("Tale.txt", "Once upon a time.");
    m_frame->GetInputPage()->ShowBookFailure(key, "the voice 'External\\Broken Voice' could not speak the text: exit status 3");
    EXPECT_EQ(RowText(key), wxString::FromUTF8("Tale: не готово: голос External: Broken Voice не смог прочесть текст: exit status 3"));
    m_frame->GetConverter().NoteFailure(key, Failure("x"));
    m_frame->GetConverter().Report(AllFinished, 0, 0);
    const wxString status = m_frame->GetStatusText()->GetLabel();
    EXPECT_TRUE(status.Contains(wxString::FromUTF8("«Старт»"))) << status;
    EXPECT_EQ(m_frame->GetStatusText()->GetToolTipText(), status);
    EXPECT_GE(m_frame->GetStatusText()->GetSize().GetWidth(), m_frame->GetClientSize().GetWidth() - 20)
        << "the status line has the window's width";
    SaveScreenshot("frame-ru-failure");
    ::setenv("LANG", savedLang.c_str(), 1);
}

// Stop says on the status line what the batch got done; the title shows the batch's progress.
TEST_F(FrameFixture, StopSaysHowFarTheBatchGotAndTheTitleFollowsTheBatch)
{
    Open();
    const uint32_t key = AddBook("Tale.txt", "Once upon a time. And then some more.");
    m_frame->OnGo();
    ASSERT_TRUE(m_frame->GetConverter().IsRunning());
    m_frame->GetConverter().Report(BookStarted, key, 4);
    m_frame->GetConverter().Report(FragmentFinished, key, PackFragmentValue(4, 0));
    EXPECT_TRUE(m_frame->GetTitle().StartsWith("25%")) << m_frame->GetTitle();
    m_frame->OnGo();
    EXPECT_FALSE(m_frame->GetConverter().IsRunning());
    EXPECT_EQ(m_frame->GetStatusText()->GetLabel(), wxString::Format(wxGetTranslation("BatchStopped %u/%u"), 1u, 4u));
    EXPECT_EQ(m_frame->GetTitle(), "Parlavox");
    EXPECT_TRUE(m_frame->WorkerWaiter()(10000));
}

namespace {

/// The texts of the window's labels, those of its panels' labels too.
void CollectLabels(wxWindow* window, std::vector<wxString>& texts)
{
    for (wxWindow* child : window->GetChildren()) {
        if (auto* label = dynamic_cast<wxStaticText*>(child)) texts.push_back(label->GetLabelText());
        CollectLabels(child, texts);
    }
}

} // namespace

TEST_F(FrameFixture, TheMenuOffersBooksUndoKeyboardShortcutsHelpAndAbout)
{
    Open();
    wxMenuBar* bar = m_frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    for (int id : {wxID_OPEN, wxID_ADD, wxID_EXIT, wxID_UNDO, wxID_PREFERENCES, wxID_HELP, wxID_ABOUT})
        EXPECT_NE(bar->FindItem(id), nullptr) << id;
    EXPECT_TRUE(fs::is_regular_file(m_frame->HelpFile())) << "Help opens the README beside the program";

    std::vector<wxString> texts;
    DialogAnswerer answerer([&](wxDialog& dialog) {
        CollectLabels(&dialog, texts);
        SaveScreenshot("menu-dialog-" + std::to_string(texts.size()));
        return wxID_OK;
    });
    m_frame->ShowShortcuts();
    for (const auto& [keys, what] : MainFrame::Shortcuts()) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), keys), texts.end()) << keys;
        EXPECT_NE(std::find(texts.begin(), texts.end(), what), texts.end()) << what;
    }
    texts.clear();
    m_frame->ShowAbout();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const wxString& text) { return text.Contains(PARLAVOX_VERSION); }))
        << "the About box tells the version";
    EXPECT_EQ(answerer.Answered(), 2);

    // Ctrl+Z, typed, brings back the latest removal only, once.
    AddBook("One.txt", "The first book.");
    AddBook("Two.txt", "The second book.");
    InputPage* page = m_frame->GetInputPage();
    page->GetList()->SelectRow(0);
    page->HandleListKey(WXK_DELETE, false);
    page->OnClear();
    ASSERT_EQ(m_frame->GetConverter().BookCount(), 0u);
    page->GetList()->SetFocus();
    PumpFor(200ms);
    wxUIActionSimulator keys;
    keys.Char('z', wxMOD_CONTROL);
    EXPECT_TRUE(WaitFor([&] { return m_frame->GetConverter().BookCount() == 1; }, 5s));
    PumpFor(200ms);
    EXPECT_EQ(m_frame->GetConverter().BookCount(), 1u);
    EXPECT_EQ(RowTextAt(0), "Two");

    // A tag typed and not yet applied is kept when the window closes.
    page->GetList()->SelectRow(0);
    page->OnSelectionChanged();
    wxTextCtrl* year = page->GetEditor()->FieldControl(TagEditor::Year);
    year->ChangeValue("1988");
    year->MarkDirty();
    m_frame->Close();
    m_frame = nullptr;
    WaitFor([] { return wxTopLevelWindows.IsEmpty(); });
    Open();
    ASSERT_EQ(m_frame->GetConverter().BookCount(), 1u);
    EXPECT_EQ(ToUtf8(m_frame->GetConverter().Books().Books()[0].year), "1988");
}

namespace {

/// The controls in the window that the keyboard can stop on, in reading order: in each panel top
/// to bottom and left to right, a panel beside another read before it.
std::vector<wxWindow*> ControlsInLayoutOrder(wxWindow* within)
{
    std::vector<wxWindow*> children;
    for (wxWindow* child : within->GetChildren())
        if (child->IsShownOnScreen() && child->IsEnabled()) children.push_back(child);
    // The settings page reads column by column: its right column starts where the output
    // folder's field does.
    int split = std::numeric_limits<int>::max();
    if (const auto* settings = dynamic_cast<const SettingsPage*>(within))
        split = settings->GetControl(Setting::OutputFolder)->GetScreenRect().x;
    // Controls of one row differ in height: a row is where their middles are.
    std::stable_sort(children.begin(), children.end(), [split](wxWindow* a, wxWindow* b) {
        const wxRect ra = a->GetScreenRect(), rb = b->GetScreenRect();
        if ((ra.x >= split) != (rb.x >= split)) return ra.x < rb.x;
        const int ya = ra.y + ra.height / 2, yb = rb.y + rb.height / 2;
        return ya != yb ? ya < yb : ra.x < rb.x;
    });
    std::vector<wxWindow*> controls;
    for (wxWindow* child : children) {
        if (child->GetChildren().empty() || wxDynamicCast(child, wxDataViewCtrl)) {
            if (child->CanAcceptFocusFromKeyboard()) controls.push_back(child);
        } else {
            const std::vector<wxWindow*> inner = ControlsInLayoutOrder(child);
            controls.insert(controls.end(), inner.begin(), inner.end());
        }
    }
    return controls;
}

/// The control among these that holds the keyboard focus (or holds the part of it that does).
wxWindow* Focused(const std::vector<wxWindow*>& controls)
{
    for (wxWindow* window = wxWindow::FindFocus(); window != nullptr; window = window->GetParent())
        if (std::find(controls.begin(), controls.end(), window) != controls.end()) return window;
    return nullptr;
}

std::string Describe(wxWindow* window)
{
    if (window == nullptr) return "(none)";
    return (window->GetName() + " '" + window->GetLabel() + "'").utf8_string();
}

} // namespace

// Everything by keyboard: Tab and Shift+Tab go through each page's controls in the order they
// are laid out, Ctrl+Page Down and Up turn the pages from inside them, F5 starts and stops the
// batch from every page.
TEST_F(FrameFixture, TheKeyboardReachesEveryControlInLayoutOrderAndTurnsThePages)
{
    Open();
    // Long enough that no batch started by F5 can finish (and retire the book) before F5 stops it.
    std::string text;
    for (int i = 0; i < 200; ++i) text += "Once upon a time there was a book that took a while to be read aloud. ";
    AddBook("Tale.txt", text);
    m_frame->GetInputPage()->GetList()->SelectRow(0);
    m_frame->GetInputPage()->OnSelectionChanged();
    m_frame->GetConverter().SetThreadCount(1);
    PumpFor(300ms);
    wxUIActionSimulator keys;
    const auto press = [&keys](int key, int modifiers = wxMOD_NONE) {
        keys.Char(key, modifiers);
        PumpFor(150ms);
    };

    wxNotebook* notebook = m_frame->GetNotebook();
    for (int page = 0; page < static_cast<int>(notebook->GetPageCount()); ++page) {
        SCOPED_TRACE(notebook->GetPageText(page).utf8_string());
        notebook->SetSelection(page);
        PumpFor(200ms);
        std::vector<wxWindow*> order = ControlsInLayoutOrder(notebook->GetPage(page));
        order.push_back(m_frame->GetGoButton());
        ASSERT_GE(order.size(), 2u);
        order.front()->SetFocus();
        PumpFor(200ms);
        ASSERT_EQ(Focused(order), order.front());
        // A control may hold more than one stop of its own (a choice's entry and its button, a
        // list's header): the keyboard goes on until it leaves the control.
        const auto tabTo = [&](wxWindow* from, wxWindow* to, int modifiers) {
            wxWindow* reached = from;
            for (int stop = 0; stop < 3 && (reached == from || reached == nullptr); ++stop) {
                press(WXK_TAB, modifiers);
                reached = Focused(order);
            }
            EXPECT_EQ(reached, to) << (modifiers == wxMOD_SHIFT ? "Shift+Tab" : "Tab") << " from "
                                   << Describe(from) << " reached " << Describe(reached) << " instead of "
                                   << Describe(to);
        };
        for (size_t i = 1; i < order.size(); ++i) tabTo(order[i - 1], order[i], wxMOD_NONE);
        for (size_t i = order.size() - 1; i-- > 0;) tabTo(order[i + 1], order[i], wxMOD_SHIFT);

        // F5 from inside the page starts the batch and stops it again.
        order.front()->SetFocus();
        PumpFor(100ms);
        press(WXK_F5);
        EXPECT_TRUE(WaitFor([&] { return m_frame->GetConverter().IsRunning(); }, 5s)) << "F5 starts";
        press(WXK_F5);
        EXPECT_TRUE(WaitFor([&] { return !m_frame->GetConverter().IsRunning(); }, 5s)) << "F5 stops";
        EXPECT_TRUE(m_frame->WorkerWaiter()(10000));

        // Ctrl+Page Down turns to the next page from a control on this one, and the keyboard goes along.
        order.front()->SetFocus();
        PumpFor(100ms);
        press(WXK_PAGEDOWN, wxMOD_CONTROL);
        const int next = (page + 1) % static_cast<int>(notebook->GetPageCount());
        EXPECT_EQ(notebook->GetSelection(), next);
        EXPECT_TRUE(notebook->GetPage(next)->IsDescendant(wxWindow::FindFocus())) << Describe(wxWindow::FindFocus());
        press(WXK_PAGEUP, wxMOD_CONTROL);
        EXPECT_EQ(notebook->GetSelection(), page);
    }
}

// The order the user sorted the job list in comes back with the next start; a list never sorted
// writes nothing into the settings file.
TEST_F(FrameFixture, TheListsSortOrdersAreKeptForTheNextStart)
{
    const fs::path settings = TestFrameFolders(m_folder.Path()).settingsFile;
    const auto closeFrame = [this] {
        m_frame->Close(true);
        WaitFor([] { return wxTopLevelWindows.IsEmpty(); });
        m_frame = nullptr;
    };
    Open();
    closeFrame();
    EXPECT_EQ(ReadBytes(settings).find("JobListSort"), std::string::npos);

    Open();
    EXPECT_EQ(m_frame->GetInputPage()->GetList()->SortColumn(), -1);
    m_frame->GetInputPage()->GetList()->SortBy(JobList::kVoice, false);
    m_frame->GetOutputPage()->GetBrowser()->SortBy(FolderListBrowser::kModified, false);
    closeFrame();
    Open();
    EXPECT_EQ(m_frame->GetInputPage()->GetList()->SortColumn(), static_cast<int>(JobList::kVoice));
    EXPECT_FALSE(m_frame->GetInputPage()->GetList()->SortAscending());
    EXPECT_EQ(m_frame->GetOutputPage()->GetBrowser()->SortColumn(), static_cast<int>(FolderListBrowser::kModified));
    EXPECT_FALSE(m_frame->GetOutputPage()->GetBrowser()->SortAscending());
}
