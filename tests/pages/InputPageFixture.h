#pragma once
// An input page with its tag editor in a shown frame, over a converter whose store folder is
// private to the test. The page's file and folder dialogs are answered by the test.

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/uiaction.h>
#include <wx/dataview.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CompletionSink.h"
#include "Converter.h"
#include "GuiTestSupport.h"
#include "InputPage.h"
#include "JobList.h"
#include "JobRows.h"
#include "PluginRegistry.h"
#include "TagEditor.h"
#include "TestFolder.h"
#include "WxText.h"

/// The page with its dialogs replaced: the test says what the user would choose.
class AnsweredInputPage : public InputPage {
public:
    using InputPage::InputPage;

    wxArrayString filesToChoose;
    wxString folderToChoose;
    int dialogsShown = 0;

protected:
    bool ChooseFiles(wxArrayString& paths) override
    {
        ++dialogsShown;
        paths = filesToChoose;
        return !paths.empty();
    }
    bool ChooseDirectory(wxString& path) override
    {
        ++dialogsShown;
        path = folderToChoose;
        return !path.empty();
    }
};

class InputPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_converter = std::make_unique<Converter>(m_folder / "store", m_folder / "preprocessor",
                                                  m_folder / "program", m_folder / "plugins", m_sink, m_registry);
        m_frame = new wxFrame(nullptr, wxID_ANY, "Parlavox", wxDefaultPosition, wxSize(900, 500));
        m_page = new AnsweredInputPage(m_frame, *m_converter, m_frame);
        m_frame->Show();
        ASSERT_TRUE(WaitFor([this] { return m_page->GetList()->IsShownOnScreen(); }));
    }
    void TearDown() override
    {
        m_frame->Destroy();
        WaitFor([] { return wxTopLevelWindows.IsEmpty(); });
        m_converter.reset();
    }

    /// Writes a plain text book under the test's "in" folder; its title is its file name.
    std::filesystem::path WriteBook(const std::string& name, const std::string& text)
    {
        const std::filesystem::path path = m_folder / "in" / name;
        WriteBytes(path, text);
        return path;
    }
    /// Adds pasted books with these titles (their texts differ), in order.
    void AddBooks(const std::vector<std::string>& titles)
    {
        for (const std::string& title : titles) {
            Books().AddPastedText(FromUtf8(title), FromUtf8("The text of " + title + "."));
        }
        m_page->RebuildList();
    }

    BookList& Books() { return m_converter->Books(); }
    /// The rows' columns as one line each: "title [language, voice]", then ": (done/total)" or
    /// ": why it failed" when the progress column says anything.
    std::vector<std::string> Labels() const
    {
        std::vector<std::string> rows;
        for (int row = 0; row < m_page->GetList()->GetItemCount(); ++row) rows.push_back(JoinedRow(*m_page->GetList(), row));
        return rows;
    }
    /// The rows' texts without the language and voice in brackets: title and progress.
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows = Labels();
        for (std::string& row : rows) {
            const size_t open = row.rfind(" [");
            const size_t close = row.find(']', open == std::string::npos ? 0 : open);
            if (open != std::string::npos && close != std::string::npos) row.erase(open, close - open + 1);
        }
        return rows;
    }
    std::vector<std::string> Titles() const
    {
        std::vector<std::string> titles;
        for (const BookRecord& book : m_converter->Books().Books()) titles.push_back(ToUtf8(book.title));
        return titles;
    }
    /// Selects exactly these rows and tells the page, as clicks with Ctrl held would.
    void SelectRows(const std::vector<int>& rows)
    {
        JobList* list = m_page->GetList();
        wxDataViewItemArray items;
        for (int row : rows) items.push_back(list->RowToItem(row));
        list->SetSelections(items);
        wxDataViewEvent changed(wxEVT_DATAVIEW_SELECTION_CHANGED, list, items.empty() ? wxDataViewItem() : items[0]);
        list->ProcessWindowEvent(changed);
    }
    /// A plain left click on the row, through the X server as a person's would come.
    void ClickRow(int row)
    {
        JobList* list = m_page->GetList();
        // The rows' places are known once the list has been laid out and drawn.
        PumpFor(std::chrono::milliseconds(200));
        const wxRect rect = list->GetItemRect(list->RowToItem(row));
        ASSERT_FALSE(rect.IsEmpty()) << "row " << row << " is on screen";
        wxUIActionSimulator mouse;
        mouse.MouseMove(list->ClientToScreen(wxPoint(rect.x + 20, rect.y + rect.height / 2)));
        PumpFor(std::chrono::milliseconds(100));
        mouse.MouseClick();
        PumpFor(std::chrono::milliseconds(100));
    }
    /// The store file holds exactly what the listed book holds.
    void ExpectStoredAsListed(const BookRecord& book)
    {
        EXPECT_EQ(ReadBytes(book.storePath), StoreFileBytes(book)) << ToUtf8(book.title);
    }

    TestFolder m_folder;
    PluginRegistry m_registry;
    CompletionQueue m_sink;
    std::unique_ptr<Converter> m_converter;
    wxFrame* m_frame = nullptr;
    AnsweredInputPage* m_page = nullptr;
};
