#include "FolderBrowser.h"

#include <wx/dataview.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "Accessibility.h"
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

/// The full paths of the folder's entries in the order the listing yields them; false when the
/// folder cannot be listed (no rights, or it went away meanwhile).
bool ListFolder(const wxString& folder, std::vector<wxString>& entries)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(ToFsPath(folder), error);
    if (error) return false;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return false;
        entries.push_back(folder + "/" + wxString::FromUTF8(it->path().filename().string()));
    }
    return !error;
}

} // namespace

FolderBrowser::FolderBrowser(wxWindow* parent)
{
    // Born with room for a list: GTK complains of a list's scroll bars squeezed into the 20x20
    // pixels a window has before its first layout.
    Create(parent, kId, wxDefaultPosition, parent->FromDIP(kInitialSize), 0, wxDefaultValidator, "control");
}

FolderListBrowser::FolderListBrowser(wxWindow* parent, const wxString& folder)
    : FolderBrowser(parent), m_timer(this), m_open([](const wxString& path) {
          // Nothing is reported whether or not the entry opens.
          wxLogNull quiet;
          wxLaunchDefaultApplication(path);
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

void FolderListBrowser::DeleteRow(int row)
{
    m_paths.erase(m_paths.begin() + row);
    m_list->DeleteItem(row);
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

    // Each row keeps its place while its entry is still there; an entry matched to a row is
    // not added again.
    std::unordered_map<wxString, size_t, wxStringHash> position;
    for (size_t i = 0; i < entries.size(); ++i) position.emplace(SeparatorsAsSlash(entries[i]), i);
    std::vector<bool> shown(entries.size(), false);
    bool changed = false;
    for (int row = 0; row < m_list->GetItemCount();) {
        const auto found = position.find(SeparatorsAsSlash(RowPath(row)));
        if (found != position.end() && !shown[found->second]) {
            shown[found->second] = true;
            ++row;
        } else {
            DeleteRow(row);
            changed = true;
        }
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        if (shown[i]) continue;
        const wxString& path = entries[i];
        wxVector<wxVariant> values(1, wxVariant(path.AfterLast('/')));
        m_list->InsertItem(0, values);
        m_paths.insert(m_paths.begin(), path);
        changed = true;
    }
    // Rows that bring a scroll bar narrow the client area without a size event.
    if (changed) FitColumn();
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
    if (!path.empty() && m_open) m_open(path);
}
