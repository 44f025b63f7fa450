// The output page and its folder list on a real frame: natural order by book name, following the folder,
// retargeting, a folder that cannot be listed, the column width and opening entries.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/notebook.h>
#include <wx/dataview.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CompletionSink.h"
#include "Converter.h"
#include "EncodeMp3.h"
#include "FolderBrowser.h"
#include "GuiTestSupport.h"
#include "OutputPage.h"
#include "PluginRegistry.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

wxString Wx(const fs::path& path)
{
    return wxString::FromUTF8(path.string());
}

class FolderBrowserTest : public testing::Test {
protected:
    FolderBrowserTest()
    {
        fs::create_directories(Output());
        m_converter = std::make_unique<Converter>(m_folder / "store", m_folder / "preprocessor", m_folder / "program",
                                                  m_folder / "plugins", m_sink, m_registry);
    }
    ~FolderBrowserTest() override
    {
        if (m_frame) m_frame->Destroy();
        WaitFor([] { return wxTopLevelWindows.IsEmpty(); });
    }

    fs::path Output() const { return m_folder / "output"; }

    void Open(const fs::path& folder)
    {
        m_frame = new wxFrame(nullptr, wxID_ANY, "Output");
        m_page = new OutputPage(m_frame, Wx(folder), *m_converter, m_frame);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(m_page, 1, wxEXPAND);
        m_frame->SetSizer(sizer);
        m_frame->SetClientSize(400, 300);
        m_frame->Show();
        m_browser = m_page->GetBrowser();
    }

    /// As the window makes the page: the second of a notebook's, not shown until it is chosen.
    void OpenAsSecondPage(const fs::path& folder)
    {
        m_frame = new wxFrame(nullptr, wxID_ANY, "Output");
        auto* notebook = new wxNotebook(m_frame, wxID_ANY);
        notebook->AddPage(new wxPanel(notebook), "Books");
        m_page = new OutputPage(notebook, Wx(folder), *m_converter, m_frame);
        notebook->AddPage(m_page, "Output");
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(notebook, 1, wxEXPAND);
        m_frame->SetSizer(sizer);
        m_frame->SetClientSize(900, 300);
        m_frame->Show();
        PumpFor(std::chrono::milliseconds(100));
        notebook->SetSelection(1);
        m_browser = m_page->GetBrowser();
    }

    /// Row names from the top.
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (int row = 0; row < m_browser->GetList()->GetItemCount(); ++row)
            rows.push_back(m_browser->GetList()->GetTextValue(row, 0).utf8_string());
        return rows;
    }

    TestFolder m_folder;
    PluginRegistry m_registry;
    CompletionQueue m_sink;
    std::unique_ptr<Converter> m_converter;
    wxFrame* m_frame = nullptr;
    OutputPage* m_page = nullptr;
    FolderListBrowser* m_browser = nullptr;
};

using Names = std::vector<std::string>;

} // namespace

TEST_F(FolderBrowserTest, ThePageListsTheBooksByNameInNaturalOrderWithoutEmptyFolders)
{
    WriteBytes(Output() / "Tale 10.txt_355185788" / "0001.mp3", "x");
    WriteBytes(Output() / "Tale 2_12" / "0001.mp3", "x");
    WriteBytes(Output() / "Tale 2_12.m4b", "x");
    WriteBytes(Output() / "Notes.txt", "x");
    // Two seconds of silence, mono 16-bit at 8000 Hz, as an MP3 that says how long it plays.
    const uint32_t rate = 8000, bytes = rate * 2 * 2;
    const uint32_t header[] = {0x46464952u, 36 + bytes, 0x45564157u, 0x20746d66u, 16, 1u | (1u << 16),
                               rate, rate * 2, 2u | (16u << 16), 0x61746164u, bytes};
    WriteBytes(m_folder / "silence.wav",
               std::string(reinterpret_cast<const char*>(header), sizeof header) + std::string(bytes, '\0'));
    ASSERT_TRUE(EncodeMp3(Output() / "Song_3.mp3", m_folder / "silence.wav", 1.0f, 0, 64, 9));
    // What a book that failed before its first file leaves behind.
    fs::create_directories(Output() / "Failed_99");
    Open(Output());

    EXPECT_EQ(m_page->GetId(), OutputPage::kId);
    EXPECT_EQ(m_page->GetName(), "panel");
    EXPECT_EQ(m_page->FindWindow(FolderBrowser::kId), m_browser);
    EXPECT_EQ(m_browser->GetName(), "control");
    EXPECT_EQ(m_browser->GetList()->GetName(), "listCtrl");
    EXPECT_FALSE(m_browser->GetList()->HasFlag(wxDV_NO_HEADER));

    EXPECT_EQ(Rows(), (Names{"Notes.txt", "Song (MP3)", "Tale 2", "Tale 2 (M4B)", "Tale 10"}));
    const Names files{"Notes.txt", "Song_3.mp3", "Tale 2_12", "Tale 2_12.m4b", "Tale 10.txt_355185788"};
    for (int row = 0; row < m_browser->GetList()->GetItemCount(); ++row)
        EXPECT_EQ(m_browser->RowPath(row), Wx(Output() / files[static_cast<size_t>(row)]));
    // Kind and length; a size and a date for files, a date for folders.
    const struct {
        wxString kind;
        const char* length;
    } columns[] = {{"TXT", ""},
                   {wxGetTranslation("KindAudio"), "00:02"},
                   {wxGetTranslation("KindFolder"), ""},
                   {wxGetTranslation("KindAudiobook"), ""},
                   {wxGetTranslation("KindFolder"), ""}};
    wxDataViewListCtrl* list = m_browser->GetList();
    ASSERT_EQ(list->GetColumnCount(), 5u);
    for (int row = 0; row < list->GetItemCount(); ++row) {
        SCOPED_TRACE(files[static_cast<size_t>(row)]);
        EXPECT_EQ(list->GetTextValue(row, 1), columns[row].kind);
        EXPECT_EQ(list->GetTextValue(row, 2), columns[row].length);
        EXPECT_EQ(list->GetTextValue(row, 3).empty(), columns[row].kind == wxGetTranslation("KindFolder"));
        EXPECT_TRUE(list->GetTextValue(row, 4).StartsWith(wxDateTime::Now().Format("%Y-"))) << list->GetTextValue(row, 4);
    }
}

// A click on a header orders the rows by that column, a second one the other way round; folders
// have no size and come first, equal entries stay in name order; the selection stays with its
// entries.
TEST_F(FolderBrowserTest, AClickOnAHeaderOrdersTheRowsByThatColumn)
{
    WriteBytes(Output() / "b_1.m4b", std::string(3000, 'x'));
    WriteBytes(Output() / "a_2.m4b", std::string(100, 'x'));
    WriteBytes(Output() / "c_3" / "0001.mp3", "x");
    WriteBytes(Output() / "d.txt", std::string(2000, 'x'));
    Open(Output());
    ASSERT_EQ(Rows(), (Names{"a (M4B)", "b (M4B)", "c", "d.txt"}));
    wxDataViewListCtrl* list = m_browser->GetList();
    list->SelectRow(1);

    const auto click = [&](int column) {
        wxDataViewEvent event(wxEVT_DATAVIEW_COLUMN_HEADER_CLICK, list, list->GetColumn(static_cast<unsigned>(column)));
        list->ProcessWindowEvent(event);
    };
    const struct {
        int column;
        Names rows;
    } clicks[] = {
        {FolderListBrowser::kSize, {"c", "a (M4B)", "d.txt", "b (M4B)"}},
        {FolderListBrowser::kSize, {"b (M4B)", "d.txt", "a (M4B)", "c"}},
        {FolderListBrowser::kName, {"a (M4B)", "b (M4B)", "c", "d.txt"}},
        {FolderListBrowser::kName, {"d.txt", "c", "b (M4B)", "a (M4B)"}},
        {FolderListBrowser::kKind, {"a (M4B)", "b (M4B)", "c", "d.txt"}},
    };
    for (const auto& c : clicks) {
        click(c.column);
        EXPECT_EQ(Rows(), c.rows) << "column " << c.column;
        EXPECT_EQ(m_browser->RowPath(list->GetSelectedRow()), Wx(Output() / "b_1.m4b"));
    }
    EXPECT_EQ(m_browser->SortColumn(), FolderListBrowser::kKind);
    EXPECT_TRUE(m_browser->SortAscending());
}

TEST(ShownEntryName, LeavesOutTheKeyAndTheSourceExtensionOnly)
{
    const struct {
        const char* file;
        bool folder;
        const char* shown;
    } cases[] = {
        {"Tale.fb2_42", true, "Tale"},
        {"Tale_42.mp3", false, "Tale (MP3)"},
        {"Part_2", true, "Part"},
        {"Part_two", true, "Part_two"},
        {"_42", true, "_42"},
        {"0001.mp3", false, "0001.mp3"},
        {"Dune 2.5_7", true, "Dune 2.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShownEntryName(c.file, c.folder), c.shown) << c.file;
}

TEST_F(FolderBrowserTest, NewEntriesTakeTheirPlacesAndVanishedOnesGo)
{
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) WriteBytes(Output() / name, "x");
    Open(Output());
    m_browser->GetList()->SelectRow(2);

    WriteBytes(Output() / "d.mp3", "x");
    fs::remove(Output() / "b.mp3");
    fs::create_directories(Output() / "Next_5");
    m_browser->Rescan();
    EXPECT_EQ(Rows(), (Names{"a.mp3", "c.mp3", "d.mp3"}));
    EXPECT_TRUE(m_browser->GetList()->IsRowSelected(1)) << "the entry selected stays selected";

    // Nobody calls Rescan here: the timer does within three seconds. A folder that fills is listed.
    WriteBytes(Output() / "Next_5" / "0001.mp3", "x");
    EXPECT_TRUE(WaitFor([&] { return Rows().size() == 4 && Rows().back() == "Next"; }));
}

TEST_F(FolderBrowserTest, RetargetingKeepsTheRowsUntilTheNewFolderExists)
{
    WriteBytes(Output() / "old.mp3", "x");
    Open(Output());
    ASSERT_EQ(Rows(), Names{"old.mp3"});

    // Backslashes are separators too.
    const fs::path next = m_folder / "next";
    wxString typed = Wx(next);
    typed.Replace("/", "\\");
    m_page->SetFolder(typed);
    EXPECT_EQ(m_browser->Folder(), Wx(next));
    EXPECT_EQ(Rows(), Names{"old.mp3"});

    WriteBytes(next / "new.mp3", "x");
    m_browser->Rescan();
    EXPECT_EQ(Rows(), Names{"new.mp3"});
    EXPECT_EQ(m_browser->RowPath(0), Wx(next / "new.mp3"));
}

// Above the list the folder's path and a button that opens it; below it a line while the folder
// is missing or empty, gone once something is in it.
TEST_F(FolderBrowserTest, ThePageShowsTheFolderOpensItAndSaysWhenItIsMissingOrEmpty)
{
    Open(Output());
    std::vector<wxString> opened;
    m_browser->SetOpener([&](const wxString& path) {
        opened.push_back(path);
        return true;
    });
    const auto click = [&] {
        wxCommandEvent event(wxEVT_BUTTON, OutputPage::kOpenFolderId);
        event.SetEventObject(m_page->GetOpenFolderButton());
        m_page->GetOpenFolderButton()->ProcessWindowEvent(event);
    };
    EXPECT_EQ(m_page->FindWindow(OutputPage::kFolderFieldId), m_page->GetFolderField());
    EXPECT_FALSE(m_page->GetFolderField()->IsEditable());

    struct Case {
        const char* what;
        std::function<void()> make;
        const char* notice; ///< the catalog key of the line, or "" for none
    };
    const Case cases[] = {
        {"missing", [&] { fs::remove_all(Output()); }, "OutputFolderMissing"},
        {"empty", [&] { fs::create_directories(Output()); }, "OutputFolderEmpty"},
        {"holding a book", [&] { WriteBytes(Output() / "Tale.m4b", "x"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        m_browser->Rescan();
        EXPECT_EQ(m_page->GetFolderField()->GetValue(), Wx(Output()));
        EXPECT_EQ(m_page->GetNotice()->GetLabel(), *c.notice ? wxGetTranslation(c.notice) : wxString());
        EXPECT_EQ(m_page->GetOpenFolderButton()->IsEnabled(), fs::exists(Output()));
    }
    click();
    EXPECT_EQ(opened, std::vector<wxString>{Wx(Output())});
    EXPECT_EQ(m_page->GetNotice()->GetLabel(), wxString());

    // What cannot be opened is said under the list, until something opens.
    m_browser->SetOpener([](const wxString&) { return false; });
    click();
    EXPECT_EQ(m_page->GetNotice()->GetLabel(), wxString::Format(wxGetTranslation("CannotOpen %s"), Wx(Output())));
    m_browser->Rescan();
    EXPECT_EQ(m_page->GetNotice()->GetLabel(), wxString::Format(wxGetTranslation("CannotOpen %s"), Wx(Output())));
    m_browser->SetOpener([](const wxString&) { return true; });
    click();
    EXPECT_EQ(m_page->GetNotice()->GetLabel(), wxString());

    // Retargeted, the path follows at once.
    m_page->SetFolder(Wx(m_folder / "elsewhere"));
    EXPECT_EQ(m_page->GetFolderField()->GetValue(), Wx(m_folder / "elsewhere"));
    EXPECT_EQ(m_page->GetNotice()->GetLabel(), wxGetTranslation("OutputFolderMissing"));
}

TEST_F(FolderBrowserTest, AFolderThatCannotBeListedKeepsTheRows)
{
    WriteBytes(Output() / "kept.mp3", "x");
    Open(Output());
    ASSERT_EQ(Rows(), Names{"kept.mp3"});
    WriteBytes(Output() / "unseen.mp3", "x");

    // The folder can be found but not read. Root reads every folder: the scan runs with the
    // rights of nobody then, given back whatever happens.
    fs::permissions(m_folder.Path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(Output(), fs::perms::none);
    bool found = false;
    {
        struct AsNobody {
            const bool active = ::geteuid() == 0 && ::setegid(65534) == 0 && ::seteuid(65534) == 0;
            ~AsNobody()
            {
                if (active && (::seteuid(0) != 0 || ::setegid(0) != 0)) std::abort();
            }
        } nobody;
        found = wxDirExists(m_browser->Folder());
        m_browser->Rescan();
    }
    fs::permissions(Output(), fs::perms::owner_all);
    EXPECT_TRUE(found);
    EXPECT_EQ(Rows(), Names{"kept.mp3"});
}

TEST_F(FolderBrowserTest, TheColumnsAreAsWideAsTheListAndActivationOpensTheEntry)
{
    WriteBytes(Output() / "Book_7" / "0001.mp3", "x");
    WriteBytes(Output() / "a.mp3", "x");
    OpenAsSecondPage(Output());
    std::vector<wxString> opened;
    m_browser->SetOpener([&](const wxString& path) {
        opened.push_back(path);
        return true;
    });

    // Where GTK drew the last column ends: inside a wide list, past the edge of a narrow one,
    // which scrolls its columns instead of hiding them; the name takes the room left.
    wxDataViewListCtrl* list = m_browser->GetList();
    const auto lastEnd = [list] {
        auto* last = GTK_TREE_VIEW_COLUMN(list->GetColumn(list->GetColumnCount() - 1)->GetGtkHandle());
        return gtk_tree_view_column_get_x_offset(last) + gtk_tree_view_column_get_width(last);
    };
    const auto nameWidth = [list] {
        return gtk_tree_view_column_get_width(GTK_TREE_VIEW_COLUMN(list->GetColumn(0)->GetGtkHandle()));
    };
    for (const wxSize size : {wxSize(900, 300), wxSize(500, 300), wxSize(900, 300), wxSize(260, 200)}) {
        m_frame->SetClientSize(size);
        m_frame->Layout();
        const bool wide = size.x > 800;
        EXPECT_TRUE(WaitFor([&] {
            const int client = list->GetClientSize().GetWidth();
            return wide ? lastEnd() <= client && lastEnd() >= client - 4 && nameWidth() > list->FromDIP(150)
                        : lastEnd() > client && nameWidth() >= list->FromDIP(150) - 2;
        })) << size.x << ": the last column ends at " << lastEnd() << ", the list is "
            << list->GetClientSize().GetWidth() << " wide, the name " << nameWidth();
    }

    // A subfolder opens like a file, it is not entered.
    for (int row = 0; row < m_browser->GetList()->GetItemCount(); ++row) {
        wxDataViewEvent activated(wxEVT_DATAVIEW_ITEM_ACTIVATED, m_browser->GetList(), m_browser->GetList()->RowToItem(row));
        m_browser->GetList()->ProcessWindowEvent(activated);
    }
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], m_browser->RowPath(0));
    EXPECT_EQ(opened[1], m_browser->RowPath(1));
    EXPECT_NE(std::find(opened.begin(), opened.end(), Wx(Output() / "Book_7")), opened.end());
    EXPECT_EQ(m_browser->Folder(), Wx(Output()));
}
