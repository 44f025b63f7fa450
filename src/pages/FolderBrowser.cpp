#include "FolderBrowser.h"

#include <wx/dataview.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <filesystem>
#include <system_error>
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "Accessibility.h"
#include "BookList.h"
#include "WxText.h"

namespace {

constexpr const char* kTitleColumnKey = wxTRANSLATE("TitleColumn");
constexpr const char* kListNameKey = wxTRANSLATE("OutputList");
constexpr int kInitialColumnWidth = 300;
const wxSize kInitialSize(320, 200);

/// The same path whichever separator it was written with: "/" and "\" count as one character.
wxString SeparatorsAsSlash(wxString path)
{
    path.Replace("\\", "/");
    return path;
}

/// The full paths of the folder's entries in natural order of their names ("Book 2" before
/// "Book 10"), leaving out empty folders (a book that failed before its first file leaves one);
/// false when the folder cannot be listed (no rights, or it went away meanwhile).
bool ListFolder(const wxString& folder, std::vector<wxString>& entries)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(ToFsPath(folder), error);
    if (error) return false;
    std::vector<std::pair<WideText, wxString>> found;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return false;
        std::error_code ignored;
        if (it->is_directory(ignored) && fs::is_empty(it->path(), ignored)) continue;
        const wxString name = wxString::FromUTF8(it->path().filename().string());
        found.emplace_back(ToWideText(name), folder + "/" + name);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return NaturalLess(a.first, b.first); });
    for (auto& entry : found) entries.push_back(std::move(entry.second));
    return true;
}

/// True when the text is "_" and digits: the key the program puts after a book's title.
bool IsKeySuffix(const wxString& text)
{
    if (text.length() < 2 || text[0] != '_') return false;
    for (size_t i = 1; i < text.length(); ++i) {
        if (!wxIsdigit(text[i])) return false;
    }
    return true;
}

} // namespace

wxString ShownEntryName(const wxString& fileName, bool folder)
{
    wxString name = fileName;
    wxString type;
    if (!folder && name.Find('.', true) > 0) {
        type = name.AfterLast('.');
        name = name.BeforeLast('.');
    }
    const int underscore = name.Find('_', true);
    if (underscore == wxNOT_FOUND || !IsKeySuffix(name.Mid(static_cast<size_t>(underscore)))) return fileName;
    name.Truncate(static_cast<size_t>(underscore));
    // A title taken from a file name still ends in the source's extension ("tale.txt").
    for (const std::string& extension : DispatchExtensions()) {
        if (name.Lower().EndsWith(wxString::FromUTF8(extension)) && name.length() > extension.size()) {
            name.Truncate(name.length() - extension.size());
            break;
        }
    }
    if (name.empty()) return fileName;
    return type.empty() ? name : name + " (" + type.Upper() + ")";
}

FolderBrowser::FolderBrowser(wxWindow* parent)
{
    // Born with room for a list: GTK complains of a list's scroll bars squeezed into the 20x20
    // pixels a window has before its first layout.
    Create(parent, kId, wxDefaultPosition, parent->FromDIP(kInitialSize), 0, wxDefaultValidator, "control");
}

FolderListBrowser::FolderListBrowser(wxWindow* parent, const wxString& folder)
    : FolderBrowser(parent), m_timer(this), m_open([](const wxString& path) {
          // The page says what could not be opened; the toolkit's own message box would not.
          wxLogNull quiet;
          return (wxFileExists(path) || wxDirExists(path)) && wxLaunchDefaultApplication(path);
      })
{
    // A native list: screen readers read its entries.
    m_list = new wxDataViewListCtrl(this, wxID_ANY, wxDefaultPosition, FromDIP(kInitialSize),
                                    wxDV_NO_HEADER | wxDV_HORIZ_RULES | wxDV_MULTIPLE);
    m_list->SetName("listCtrl");
    m_list->AppendTextColumn(wxGetTranslation(kTitleColumnKey), wxDATAVIEW_CELL_INERT, kInitialColumnWidth,
                             wxALIGN_LEFT, 0);
    SetAccessibleName(m_list, wxGetTranslation(kListNameKey));
    SetFolder(folder);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_list, 1, wxEXPAND);
    SetSizer(sizer);

    Bind(wxEVT_SIZE, &FolderListBrowser::OnSize, this);
    m_list->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, &FolderListBrowser::OnItemActivated, this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Rescan(); });
    m_timer.Start(kRescanMs);
}

FolderListBrowser::~FolderListBrowser()
{
    m_timer.Stop();
}

void FolderListBrowser::SetFolder(const wxString& path)
{
    m_folder = SeparatorsAsSlash(path);
    Rescan();
}

wxString FolderListBrowser::RowPath(int row) const
{
    return row >= 0 && static_cast<size_t>(row) < m_paths.size() ? m_paths[row] : wxString();
}

void FolderListBrowser::Rescan()
{
    UpdateRows();
    if (m_rescanned) m_rescanned();
}

void FolderListBrowser::UpdateRows()
{
    if (!wxDirExists(m_folder)) return;
    std::vector<wxString> entries;
    if (!ListFolder(m_folder, entries)) return;
    if (entries == m_paths) return;

    // The rows are laid out anew in the folder's order; the entries selected stay selected.
    std::unordered_set<wxString, wxStringHash> selected;
    wxDataViewItemArray items;
    m_list->GetSelections(items);
    for (const wxDataViewItem& item : items) selected.insert(RowPath(m_list->ItemToRow(item)));
    m_list->DeleteAllItems();
    m_paths = std::move(entries);
    for (const wxString& path : m_paths) {
        std::error_code ignored;
        const bool folder = std::filesystem::is_directory(ToFsPath(path), ignored);
        wxVector<wxVariant> values(1, wxVariant(ShownEntryName(path.AfterLast('/'), folder)));
        m_list->AppendItem(values);
    }
    for (size_t row = 0; row < m_paths.size(); ++row) {
        if (selected.count(m_paths[row]) != 0) m_list->SelectRow(static_cast<unsigned>(row));
    }
    // Rows that bring a scroll bar narrow the client area without a size event.
    FitColumn();
}

void FolderListBrowser::OnSize(wxSizeEvent& event)
{
    m_list->SetSize(event.GetSize());
    FitColumn();
}

void FolderListBrowser::FitColumn()
{
    m_list->GetColumn(0)->SetWidth(m_list->GetClientSize().GetWidth());
}

void FolderListBrowser::OnItemActivated(wxDataViewEvent& event)
{
    const wxString path = RowPath(m_list->ItemToRow(event.GetItem()));
    if (!path.empty()) Open(path);
}

bool FolderListBrowser::Open(const wxString& path)
{
    const bool opened = m_open && m_open(path);
    if (m_opened) m_opened(path, opened);
    return opened;
}
