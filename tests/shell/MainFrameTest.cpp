// The frame as the converter's listener and the user's Go/Stop: row labels from progress events,
// the end of a batch, Stop, and the tabs in the catalog's language.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/notebook.h>
#include <wx/stattext.h>

#include <cstdlib>
#include <memory>

#include "Converter.h"
#include "GuiTestSupport.h"
#include "InputPage.h"
#include "MainFrame.h"
#include "TestFolder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

/// A frame in folders of its own; the program folder is the build's unless a test gives one.
class FrameFixture : public testing::Test {
protected:
    void Open(const fs::path& programFolder = PROGRAM_DIR)
    {
        AppFolders folders;
        folders.userData = m_folder / "Parlavox";
        folders.defaultOutput = folders.userData / "output";
        folders.store = folders.userData / "rovevozari";
        folders.settingsFile = folders.userData / "config.cfg";
        folders.program = programFolder;
        folders.preprocessor = programFolder / "preprocessor";
        folders.plugins = programFolder / "plugins";
        m_frame = new MainFrame("Parlavox", folders);
        PumpFor(100ms);
    }
    void TearDown() override
    {
        if (m_frame) m_frame->Destroy();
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

    wxString RowText(uint32_t key) const
    {
        const InputPage* page = m_frame->GetInputPage();
        for (int row = 0; row < page->List()->GetItemCount(); ++row)
            if (page->RowKey(row) == key) return page->List()->GetTextValue(row, 0);
        return "(no row)";
    }

    TestFolder m_folder;
    MainFrame* m_frame = nullptr;
};

} // namespace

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
        {BookStarted, tale, 17, tale, "Tale.txt: (0/17)"},
        {FragmentStarted, tale, PackFragmentValue(17, 0), tale, "Tale.txt: (0/17)"},
        {FragmentFinished, tale, PackFragmentValue(17, 0), tale, "Tale.txt: (1/17)"},
        {FragmentFinished, tale, PackFragmentValue(17, 1), tale, "Tale.txt: (2/17)"},
        // Converted a second time in the same run: from 0 again.
        {BookStarted, tale, 17, tale, "Tale.txt: (0/17)"},
        {FragmentFinished, tale, PackFragmentValue(17, 0), tale, "Tale.txt: (1/17)"},
        // A finish without a start shows 0 finished.
        {FragmentFinished, other, PackFragmentValue(3, 0), other, "Other.txt: (0/3)"},
        // A finished book still in the list keeps its row.
        {BookFinished, tale, 0, tale, "Tale.txt: (1/17)"},
    };
    for (const Step& step : steps) {
        m_frame->OnProgress(step.event, step.key, step.value);
        EXPECT_EQ(RowText(step.row).utf8_string(), step.expected) << "event " << step.event;
    }

    m_frame->GetConverter().Books().RemoveBook(tale);
    m_frame->OnProgress(BookFinished, tale, 0);
    EXPECT_EQ(RowText(tale), "(no row)");

    m_frame->OnProgress(AllFinished, 0, 0);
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
    ::setenv("LANG", savedLang.c_str(), 1);
}
