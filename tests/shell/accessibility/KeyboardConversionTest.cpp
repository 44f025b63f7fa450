// One whole conversion by keyboard alone, as a person who cannot use a mouse makes it: keys go
// through the X server to whatever holds the keyboard, the toolkit's own file chooser takes the
// book, a real voice speaks it, and the screen reader then reads the audiobook on the output page
// with the keyboard's place shown.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "Converter.h"
#include "FolderBrowser.h"
#include "GuiTestSupport.h"
#include "InputPage.h"
#include "JobList.h"
#include "MainFrame.h"
#include "OutputPage.h"
#include "ScreenReader.h"
#include "TestFolder.h"
#include "../ProgramSession.h"
#include "../TestFrameFolders.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

/// Presses keys ("Tab", "ctrl+Next") as a keyboard does: through the X server, to the window
/// that holds the keyboard.
void Press(const std::string& keys)
{
    const ProcessResult pressed = RunProcess({"xdotool", "key", "--clearmodifiers", keys});
    EXPECT_EQ(pressed.status, 0) << pressed.err;
}

/// What holds the keyboard, for messages.
std::string Describe(const wxWindow* window)
{
    if (window == nullptr) return "nothing";
    return (window->GetClassInfo()->GetClassName() + wxString(" '") + window->GetLabel() + "'").utf8_string();
}

class KeyboardConversionTest : public testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("LANG", "C.UTF-8", 1);
        // A home of its own, where the file chooser opens: no documents folder in it.
        if (const char* home = std::getenv("HOME")) m_oldHome = home;
        fs::create_directories(m_home);
        ::setenv("HOME", m_home.c_str(), 1);
        m_frame = new MainFrame("Parlavox", TestFrameFolders(m_folder.Path()));
        ASSERT_TRUE(WaitFor([this] { return m_frame->IsActive(); }, 10s)) << "the window never got the keyboard";
    }
    void TearDown() override
    {
        m_frame->Destroy();
        PumpFor(50ms);
        ::setenv("HOME", m_oldHome.c_str(), 1);
    }

    /// Presses Tab until the window holds the keyboard, each press waited for; false when a
    /// round through the page's stops did not reach it.
    bool TabTo(const wxWindow* target)
    {
        for (int press = 0; press < 20 && wxWindow::FindFocus() != target; ++press) {
            const wxWindow* before = wxWindow::FindFocus();
            Press("Tab");
            WaitFor([before] { return wxWindow::FindFocus() != before; }, 2s);
        }
        return wxWindow::FindFocus() == target;
    }

    TestFolder m_folder;
    fs::path m_home = m_folder / "home";
    std::string m_oldHome;
    MainFrame* m_frame = nullptr;
};

} // namespace

TEST_F(KeyboardConversionTest, ABookIsAddedConvertedAndItsAudiobookReadWithoutAMouse)
{
    WriteBytes(m_home / "Tale.txt", "Once upon a time there was a short book.");
    Converter& converter = m_frame->GetConverter();
    ASSERT_EQ(converter.BookCount(), 0u);
    InputPage* input = m_frame->GetInputPage();

    // Tab to "Add files": the screen reader hears where the keyboard is.
    ASSERT_TRUE(TabTo(input->GetAddFilesButton())) << Describe(wxWindow::FindFocus());
    std::vector<Accessible> focused = Focused(ReadWindows());
    ASSERT_EQ(focused.size(), 1u);
    EXPECT_EQ(focused[0].role, "push button");
    EXPECT_EQ(focused[0].name, input->GetAddFilesButton()->GetLabel().utf8_string());

    // Space opens the file chooser in the documents folder (here the home folder); there Ctrl+L
    // asks for a name, the book's is typed and Enter opens it. The keys come from another
    // thread, as the chooser holds this one in its own loop until it closes.
    Press("space");
    std::atomic<bool> answered{false};
    std::thread chooser([&answered] {
        const std::string title = wxGetTranslation("Select a file").utf8_string();
        if (Eventually([&] { return !WindowsTitled(title).empty(); }, 20s)) {
            RunProcess({"xdotool", "key", "--clearmodifiers", "ctrl+l"});
            RunProcess({"xdotool", "type", "--delay", "20", "Tale.txt"});
            RunProcess({"xdotool", "key", "--clearmodifiers", "Return"});
            // A chooser that did not take the book is closed, so the test fails instead of hanging.
            for (int escape = 0; escape < 3 && !Eventually([&] { return WindowsTitled(title).empty(); }, 10s); ++escape)
                RunProcess({"xdotool", "key", "Escape"});
        }
        answered = true;
    });
    WaitFor([&] { return answered.load(); }, 60s);
    chooser.join();
    ASSERT_EQ(converter.BookCount(), 1u) << "the file chooser did not hand the book over";
    EXPECT_EQ(input->GetList()->GetTextValue(0, 0).BeforeFirst(' '), "Tale");

    // F5 from where the keyboard is starts the batch; a real voice speaks the book.
    Press("F5");
    ASSERT_TRUE(WaitFor([&] { return converter.IsRunning() || converter.BookCount() == 0; }, 10s)) << "F5 started nothing";
    ASSERT_TRUE(WaitFor([&] { return !converter.IsRunning() && converter.BookCount() == 0; }, 120s));

    // A batch that went well turns to the output page and takes the keyboard along: the screen
    // reader hears the folder field where the keyboard is, and reads the audiobook in the list.
    FolderListBrowser* browser = m_frame->GetOutputPage()->GetBrowser();
    ASSERT_TRUE(WaitFor([&] { return m_frame->GetNotebook()->GetSelection() == MainFrame::kOutputPageIndex; }, 5s));
    EXPECT_EQ(wxWindow::FindFocus(), m_frame->GetOutputPage()->GetFolderField()) << Describe(wxWindow::FindFocus());
    ASSERT_TRUE(WaitFor([&] { return browser->GetList()->GetItemCount() == 1; }, 10s));
    const std::vector<Accessible> objects = ReadWindows();
    focused = Focused(objects);
    ASSERT_EQ(focused.size(), 1u);
    EXPECT_EQ(focused[0].role, "text");
    EXPECT_TRUE(focused[0].CaptionedBy(wxGetTranslation("OutputFolderShown").utf8_string())) << focused[0].captions;
    EXPECT_TRUE(focused[0].Has("showing"));
    const std::vector<Accessible> entries = Cells(objects, m_frame->GetNotebook()->GetPageText(MainFrame::kOutputPageIndex));
    // One entry, read column by column: name, kind, length, size, date.
    ASSERT_EQ(entries.size(), browser->GetList()->GetColumnCount());
    for (unsigned column = 0; column < entries.size(); ++column)
        EXPECT_EQ(entries[column].name, browser->GetList()->GetTextValue(0, column).utf8_string());
    EXPECT_EQ(entries[0].name.rfind("Tale", 0), 0u) << entries[0].name;

    // Tab goes on to the list: the list and its entry are where the keyboard is, drawn and told.
    ASSERT_TRUE(TabTo(browser->GetList())) << Describe(wxWindow::FindFocus());
    SaveScreenshot("keyboard-output-page");
    focused = Focused(ReadWindows());
    ASSERT_EQ(focused.size(), 2u) << "the list and its current entry";
    EXPECT_EQ(focused[0].role, "table");
    EXPECT_EQ(focused[0].name, wxGetTranslation("OutputList").utf8_string());
    EXPECT_EQ(focused[1].role, "table cell");
    EXPECT_EQ(focused[1].name, entries[0].name);
    EXPECT_FALSE(focused[1].Has("selected")) << "coming to the list selects nothing";
    EXPECT_TRUE(m_frame->WorkerWaiter()(10000));
}
