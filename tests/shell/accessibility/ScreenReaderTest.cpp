// The window as a screen reader reads it through the accessibility bus: the job list's titles,
// progress labels and selected rows, a name (or a caption tied to it) for every control, the
// status line, and the output list's entries once a book is converted.
#include <gtest/gtest.h>

#include <wx/dataview.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/notebook.h>
#include <wx/stattext.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Converter.h"
#include "FolderBrowser.h"
#include "GuiTestSupport.h"
#include "InputPage.h"
#include "JobList.h"
#include "MainFrame.h"
#include "OutputPage.h"
#include "RunProcess.h"
#include "TestFolder.h"
#include "ShownVoice.h"
#include "../TestFrameFolders.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

/// One object as the screen reader's walk printed it.
struct Accessible {
    int depth = 0;
    std::string role;
    std::string name;
    std::string states;
    std::string captions;
    std::string page;

    bool Has(const std::string& state) const { return ("," + states + ",").find("," + state + ",") != std::string::npos; }
};

std::vector<std::string> Split(const std::string& line, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(line);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    if (!line.empty() && line.back() == separator) parts.emplace_back();
    return parts;
}

/// Walks this process's windows as a screen reader does, from another process; the event loop
/// meanwhile answers the reader's questions, as a program's does.
std::vector<Accessible> ReadWindows()
{
    const std::string script = std::string(TEST_DATA_DIR) + "/../shell/accessibility/read_window.py";
    ProcessResult result;
    wxGUIEventLoop loop;
    std::thread reader([&] {
        result = RunProcess({"timeout", "60", "/usr/bin/python3", script, std::to_string(::getpid())});
        wxTheApp->CallAfter([&loop] { loop.Exit(); });
    });
    loop.Run();
    reader.join();
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<Accessible> found;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> parts = Split(line, '\t');
        if (parts.size() != 6) {
            ADD_FAILURE() << "unreadable line: " << line;
            continue;
        }
        found.push_back({std::stoi(parts[0]), parts[1], parts[2], parts[3], parts[4], parts[5]});
    }
    return found;
}

/// The table cells on the page, top to bottom.
std::vector<Accessible> Cells(const std::vector<Accessible>& objects, const wxString& page)
{
    std::vector<Accessible> cells;
    for (const Accessible& object : objects)
        if (object.role == "table cell" && object.page == page.utf8_string()) cells.push_back(object);
    return cells;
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
    m_frame->OnProgress(BookStarted, tale, 17);
    m_frame->OnProgress(FragmentFinished, tale, PackFragmentValue(17, 0));
    m_frame->OnProgress(BookStarted, other, 3);
    InputPage* page = m_frame->GetInputPage();
    page->GetList()->SelectRow(1);
    page->OnSelectionChanged();

    std::vector<Accessible> objects = ReadWindows();
    ASSERT_FALSE(objects.empty());
    const std::vector<Accessible> rows = Cells(objects, PageText(MainFrame::kInputPageIndex));
    ASSERT_EQ(rows.size(), 2u);
    // Each row: title, the book's language and the voice that speaks it, progress.
    const std::string beside = " [" + wxGetTranslation("UnknownLanguage").utf8_string() + ", " +
                               ShownVoice(m_frame->GetConverter().Settings().voice).utf8_string() + "]";
    EXPECT_EQ(rows[0].name, "Tale.txt" + beside + ": (1/17)");
    EXPECT_FALSE(rows[0].Has("selected"));
    EXPECT_EQ(rows[1].name, "Other.txt" + beside + ": (0/3)");
    EXPECT_TRUE(rows[1].Has("selected"));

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
    for (int row = 0; row < browser->GetList()->GetItemCount(); ++row)
        shown.push_back(browser->GetList()->GetTextValue(row, 0).utf8_string());
    EXPECT_EQ(read, shown);
    EXPECT_TRUE(m_frame->WorkerWaiter()(10000));
}
