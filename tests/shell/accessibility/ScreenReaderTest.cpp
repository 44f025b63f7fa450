// The window as a screen reader reads it through the accessibility bus: each page's controls by
// their roles and the captions a person sees beside them, the job list's titles, progress labels
// and selected rows, a name (or a caption tied to it) for every control, the status line, and the
// output list's entries once a book is converted.
#include <gtest/gtest.h>

#include <wx/dataview.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/notebook.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Converter.h"
#include "FolderBrowser.h"
#include "GuiTestSupport.h"
#include "InputPage.h"
#include "JobList.h"
#include "MainFrame.h"
#include "OutputPage.h"
#include "ScreenReader.h"
#include "SettingRows.h"
#include "SettingsPage.h"
#include "ShownVoice.h"
#include "TestFolder.h"
#include "../TestFrameFolders.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

/// A control as a person sees it: its role for screen readers and the text that names it, either
/// its own (a button's label) or a caption beside it that the screen reader must tie to it.
struct SeenControl {
    std::string role;
    wxString text;
    bool captioned = false;
};

/// What the settings page shows for each of its rows: the control the row's kind makes, named by
/// the caption above it; a check box names itself. The output folder's field and its button are
/// both read with the caption.
std::vector<SeenControl> SettingsControls()
{
    std::vector<SeenControl> seen;
    for (const SettingRow& row : SettingRows()) {
        const wxString caption = wxGetTranslation(row.caption);
        switch (row.kind) {
        case SettingKind::Slider: seen.push_back({row.counts ? "spin button" : "slider", caption, true}); break;
        case SettingKind::CheckBox: seen.push_back({"check box", caption, false}); break;
        case SettingKind::Choice: seen.push_back({"combo box", caption, true}); break;
        case SettingKind::Voice:
            seen.push_back({"combo box", caption, true});
            seen.push_back({"push button", wxGetTranslation("Preview")});
            break;
        case SettingKind::Text: seen.push_back({"text", caption, true}); break;
        case SettingKind::Folder:
            seen.push_back({"text", caption, true});
            seen.push_back({"push button", caption, true});
            break;
        }
    }
    return seen;
}

class ScreenReaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("LANG", "C.UTF-8", 1);
        m_frame = new MainFrame("Parlavox", TestFrameFolders(m_folder.Path()));
        PumpFor(100ms);
    }
    void TearDown() override
    {
        m_frame->Destroy();
        PumpFor(50ms);
    }

    uint32_t AddBook(const std::string& name, const std::string& text)
    {
        WriteBytes(m_folder / "books" / name, text);
        m_frame->AddPaths({(m_folder / "books" / name).string()});
        return m_frame->GetConverter().Books().Books().back().key;
    }
    wxString PageText(int page) const { return m_frame->GetNotebook()->GetPageText(page); }

    TestFolder m_folder;
    MainFrame* m_frame = nullptr;
};

} // namespace

TEST_F(ScreenReaderTest, ReadsTheRowsTheirSelectionEveryControlsNameAndTheOutput)
{
    const uint32_t tale = AddBook("Tale.txt", "Once upon a time.");
    const uint32_t other = AddBook("Other.txt", "Another book.");
    m_frame->GetConverter().Report(BookStarted, tale, 17);
    m_frame->GetConverter().Report(FragmentFinished, tale, PackFragmentValue(17, 0));
    m_frame->GetConverter().Report(BookStarted, other, 3);
    InputPage* page = m_frame->GetInputPage();
    page->GetList()->SelectRow(1);
    page->OnSelectionChanged();

    std::vector<Accessible> objects = ReadWindows();
    ASSERT_FALSE(objects.empty());
    const std::vector<Accessible> cells = Cells(objects, PageText(MainFrame::kInputPageIndex));
    ASSERT_EQ(cells.size(), 2u * JobList::kColumnCount);
    const auto cell = [](const std::vector<Accessible>& read, int row, unsigned column) -> const Accessible& {
        return read[static_cast<size_t>(row) * JobList::kColumnCount + column];
    };
    // Each row: title, author, the book's language, the voice that speaks it, progress.
    const std::string language = wxGetTranslation("UnknownLanguage").utf8_string();
    const std::string voice = ShownVoice(m_frame->GetConverter().Settings().voice).utf8_string();
    const std::vector<std::vector<std::string>> expected = {{"Tale", "", language, voice, "1/17"},
                                                            {"Other", "", language, voice, "0/3"}};
    for (int row = 0; row < 2; ++row) {
        for (unsigned column = 0; column < JobList::kColumnCount; ++column) {
            EXPECT_EQ(cell(cells, row, column).name, expected[row][column]) << row << " " << column;
            EXPECT_EQ(cell(cells, row, column).Has("selected"), row == 1) << row << " " << column;
        }
    }

    // Every control a person works has something to be called by.
    const std::vector<std::string> controls = {"push button", "slider", "combo box", "text", "progress bar", "table"};
    std::vector<std::string> seen;
    for (const Accessible& object : objects) {
        if (std::find(controls.begin(), controls.end(), object.role) == controls.end()) continue;
        seen.push_back(object.role);
        EXPECT_FALSE(object.name.empty() && object.captions.empty())
            << "a " << object.role << " without a name on the page " << object.page;
    }
    for (const std::string& role : controls)
        EXPECT_NE(std::find(seen.begin(), seen.end(), role), seen.end()) << "no " << role << " found";
    const auto status = std::find_if(objects.begin(), objects.end(),
                                     [](const Accessible& object) { return object.role == "status bar"; });
    EXPECT_NE(status, objects.end()) << "the status line is reported as one";
    // Whatever takes the keyboard has a name: the text parts of the choices too.
    for (const Accessible& object : objects) {
        if (object.role == "text" && object.Has("focusable")) {
            EXPECT_FALSE(object.name.empty()) << "a text without a name on the page " << object.page;
        }
    }

    // A row that changes after it was read is read anew: progress, then why its book failed.
    m_frame->GetConverter().Report(FragmentFinished, tale, PackFragmentValue(17, 1));
    page->ShowBookFailure(other, "the voice 'SAPI4\\nobody' is not installed");
    objects = ReadWindows();
    const std::vector<Accessible> changed = Cells(objects, PageText(MainFrame::kInputPageIndex));
    ASSERT_EQ(changed.size(), 2u * JobList::kColumnCount);
    EXPECT_EQ(cell(changed, 0, JobList::kProgress).name, "2/17");
    const std::string failed = cell(changed, 1, JobList::kProgress).name;
    EXPECT_EQ(failed, page->GetList()->GetTextValue(1, JobList::kProgress).utf8_string());
    EXPECT_NE(failed.find(ShownVoice({u"SAPI4", u"nobody"}).utf8_string()), std::string::npos) << failed;
    // A slider reads as the screen shows its value.
    const wxString volume = m_frame->GetSettingsPage()->GetValueLabel(Setting::Volume)->GetLabel();
    EXPECT_TRUE(std::any_of(objects.begin(), objects.end(), [&](const Accessible& object) {
        return object.role == "slider" && object.name.find(volume.utf8_string()) != std::string::npos;
    })) << "no slider reads " << volume;
    m_frame->GetConverter().ForgetFailure(m_frame->GetConverter().Books().Books()[1].key);
    page->RebuildList();

    // A real voice converts the books; the output list then reads the folder's entries.
    m_frame->OnGo();
    ASSERT_TRUE(WaitFor([&] { return m_frame->GetConverter().BookCount() == 0; }, 120s));
    FolderListBrowser* browser = m_frame->GetOutputPage()->GetBrowser();
    browser->Rescan();
    ASSERT_EQ(browser->GetList()->GetItemCount(), 2);
    objects = ReadWindows();
    std::vector<std::string> read;
    for (const Accessible& cell : Cells(objects, PageText(MainFrame::kOutputPageIndex))) read.push_back(cell.name);
    std::vector<std::string> shown;
    for (int row = 0; row < browser->GetList()->GetItemCount(); ++row) {
        for (unsigned column = 0; column < browser->GetList()->GetColumnCount(); ++column)
            shown.push_back(browser->GetList()->GetTextValue(row, column).utf8_string());
    }
    EXPECT_EQ(read, shown);
    EXPECT_TRUE(m_frame->WorkerWaiter()(10000));
}

TEST_F(ScreenReaderTest, EachPageReadsItsControlsByRoleAndTheCaptionsBesideThem)
{
    AddBook("Tale.txt", "Once upon a time.");
    // A selected book shows the tag editor beside the list.
    m_frame->GetInputPage()->GetList()->SelectRow(0);
    m_frame->GetInputPage()->OnSelectionChanged();

    struct PageCase {
        int page;
        std::vector<SeenControl> controls;
    };
    const PageCase cases[] = {
        {MainFrame::kInputPageIndex,
         {{"push button", "Add files…"}, {"push button", "Add folder…"}, {"push button", "Clear"},
          {"table", "Books to convert"}, {"text", "Title", true}, {"text", "Author", true},
          {"text", "Album", true}, {"text", "Genre", true}, {"text", "Year", true},
          {"combo box", "Voice", true}, {"push button", "Preview"}, {"push button", "Save tags"}}},
        {MainFrame::kSettingsPageIndex, SettingsControls()},
        {MainFrame::kOutputPageIndex,
         {{"text", "Folder:", true}, {"push button", "Open folder"}, {"table", "Output files"},
          {"status bar", "This folder does not exist yet: it is made when the first book is converted."}}},
    };
    wxNotebook* notebook = m_frame->GetNotebook();
    for (const PageCase& pageCase : cases) {
        const std::string page = PageText(pageCase.page).utf8_string();
        SCOPED_TRACE(page);
        notebook->SetSelection(pageCase.page);
        ASSERT_TRUE(WaitFor([&] { return notebook->GetPage(pageCase.page)->IsShownOnScreen(); }, 5s));
        const std::vector<Accessible> objects = ReadWindows();
        // The frame's own controls are read beside every page.
        std::vector<SeenControl> controls = pageCase.controls;
        controls.push_back({"push button", "Go"});
        controls.push_back({"progress bar", "Progress"});
        for (const SeenControl& control : controls) {
            const std::string text = control.text.utf8_string();
            const auto found = std::find_if(objects.begin(), objects.end(), [&](const Accessible& object) {
                return (object.page == page || object.page.empty()) && object.role == control.role &&
                       (control.captioned ? object.CaptionedBy(text) : object.name == text);
            });
            if (found == objects.end()) {
                ADD_FAILURE() << "no " << control.role << (control.captioned ? " captioned " : " named ") << "'"
                              << text << "'";
                continue;
            }
            EXPECT_TRUE(found->Has("showing")) << control.role << " '" << text << "'";
            EXPECT_FALSE(found->name.empty()) << control.role << " '" << text << "' has no name of its own";
            if (!control.captioned) continue;
            // The caption it is read with is the one shown beside it.
            EXPECT_TRUE(std::any_of(objects.begin(), objects.end(), [&](const Accessible& object) {
                return object.page == page && object.role == "label" && object.name == text && object.Has("showing");
            })) << "the caption '" << text << "' is not shown on the page";
        }
    }
}
