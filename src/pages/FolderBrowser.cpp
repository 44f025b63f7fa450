#include "FolderBrowser.h"

#include <wx/datetime.h>
#include <wx/dataview.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "Accessibility.h"
#include "BatchProgress.h"
#include "BookSources.h"
#include "MediaLength.h"
#include "WxText.h"

namespace {

constexpr const char* kNameColumnKey = wxTRANSLATE("NameColumn");
constexpr const char* kKindColumnKey = wxTRANSLATE("KindColumn");
constexpr const char* kLengthColumnKey = wxTRANSLATE("LengthColumn");
constexpr const char* kSizeColumnKey = wxTRANSLATE("SizeColumn");
constexpr const char* kDateColumnKey = wxTRANSLATE("DateColumn");
constexpr const char* kFolderKindKey = wxTRANSLATE("KindFolder");
constexpr const char* kAudiobookKindKey = wxTRANSLATE("KindAudiobook");
constexpr const char* kAudioKindKey = wxTRANSLATE("KindAudio");
constexpr const char* kPlaylistKindKey = wxTRANSLATE("KindPlaylist");
constexpr const char* kFileKindKey = wxTRANSLATE("KindFile");
constexpr const char* kDateFormat = "%Y-%m-%d %H:%M";
/// The widths the columns after the name are made with.
constexpr int kKindWidth = 110;
constexpr int kLengthWidth = 110;
constexpr int kSizeWidth = 90;
constexpr int kDateWidth = 130;
constexpr const char* kListNameKey = wxTRANSLATE("OutputList");
// The name's least width: a narrower list scrolls its columns instead of hiding them.
constexpr int kNameWidth = 150;
const wxSize kInitialSize(320, 200);

/// The same path whichever separator it was written with: "/" and "\" count as one character.
wxString SeparatorsAsSlash(wxString path)
{
    path.Replace("\\", "/");
    return path;
}

/// The extension in small letters, without its dot.
wxString ExtensionOf(const wxString& path)
{
    return path.AfterLast('/').Contains(".") ? path.AfterLast('.').Lower() : wxString();
}

bool IsAudioExtension(const wxString& extension)
{
    for (const char* audio : {"m4b", "m4a", "mp3", "aac", "ogg", "opus", "flac", "wav"}) {
        if (extension == audio) return true;
    }
    return false;
}

/// What the entry is, in words: a folder, an audiobook, audio, a playlist, or a file of its type.
wxString KindOf(const FolderEntry& entry)
{
    if (entry.folder) return wxGetTranslation(kFolderKindKey);
    const wxString extension = ExtensionOf(entry.path);
    if (extension == "m4b") return wxGetTranslation(kAudiobookKindKey);
    if (IsAudioExtension(extension)) return wxGetTranslation(kAudioKindKey);
    if (extension == "m3u" || extension == "m3u8") return wxGetTranslation(kPlaylistKindKey);
    return extension.empty() ? wxGetTranslation(kFileKindKey) : extension.Upper();
}

/// The folder's entries in natural order of their names ("Book 2" before "Book 10"), leaving
/// out empty folders (a book that failed before its first file leaves one); false when the
/// folder cannot be listed (no rights, or it went away meanwhile).
bool ListFolder(const wxString& folder, std::vector<FolderEntry>& entries)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(ToFsPath(folder), error);
    if (error) return false;
    std::vector<std::pair<WideText, FolderEntry>> found;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return false;
        std::error_code ignored;
        FolderEntry entry;
        entry.folder = it->is_directory(ignored);
        if (entry.folder && fs::is_empty(it->path(), ignored)) continue;
        const wxString name = wxString::FromUTF8(it->path().filename().string());
        entry.path = folder + "/" + name;
        if (!entry.folder) {
            const uintmax_t size = it->file_size(ignored);
            entry.size = ignored ? 0 : size;
        }
        struct stat info {};
        if (::stat(it->path().c_str(), &info) == 0) entry.modified = info.st_mtime;
        found.emplace_back(ToWideText(name), std::move(entry));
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
                                    wxDV_HORIZ_RULES | wxDV_MULTIPLE);
    m_list->SetName("listCtrl");
    m_list->AppendTextColumn(wxGetTranslation(kNameColumnKey), wxDATAVIEW_CELL_INERT, FromDIP(kNameWidth),
                             wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE);
    // The name takes what the other columns leave, whenever the list's width changes; setting its
    // width from the list's would leave GTK a wider request and push the other columns out of
    // sight.
    gtk_tree_view_column_set_expand(GTK_TREE_VIEW_COLUMN(m_list->GetColumn(0)->GetGtkHandle()), TRUE);
    m_list->AppendTextColumn(wxGetTranslation(kKindColumnKey), wxDATAVIEW_CELL_INERT, FromDIP(kKindWidth),
                             wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE);
    m_list->AppendTextColumn(wxGetTranslation(kLengthColumnKey), wxDATAVIEW_CELL_INERT, FromDIP(kLengthWidth),
                             wxALIGN_RIGHT, wxDATAVIEW_COL_RESIZABLE);
    m_list->AppendTextColumn(wxGetTranslation(kSizeColumnKey), wxDATAVIEW_CELL_INERT, FromDIP(kSizeWidth),
                             wxALIGN_RIGHT, wxDATAVIEW_COL_RESIZABLE);
    m_list->AppendTextColumn(wxGetTranslation(kDateColumnKey), wxDATAVIEW_CELL_INERT, FromDIP(kDateWidth),
                             wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE);
    SetAccessibleName(m_list, wxGetTranslation(kListNameKey));
    SetFolder(folder);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_list, 1, wxEXPAND);
    SetSizer(sizer);

    Bind(wxEVT_SIZE, &FolderListBrowser::OnSize, this);
    m_list->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, &FolderListBrowser::OnItemActivated, this);
    m_list->Bind(wxEVT_DATAVIEW_COLUMN_HEADER_CLICK, [this](wxDataViewEvent& event) {
        const int column = event.GetColumn();
        SortBy(column, column == m_sortColumn ? !m_ascending : true);
    });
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
    return row >= 0 && static_cast<size_t>(row) < m_entries.size() ? m_entries[row].path : wxString();
}

void FolderListBrowser::Rescan()
{
    UpdateRows();
    if (m_rescanned) m_rescanned();
}

void FolderListBrowser::UpdateRows(bool reorder)
{
    if (!wxDirExists(m_folder)) return;
    std::vector<FolderEntry> entries;
    if (!ListFolder(m_folder, entries)) return;
    Order(entries);
    if (entries == m_entries && !reorder) return;

    // The rows are laid out anew in the folder's order; the entries selected stay selected.
    std::unordered_set<wxString, wxStringHash> selected;
    wxDataViewItemArray items;
    m_list->GetSelections(items);
    for (const wxDataViewItem& item : items) selected.insert(RowPath(m_list->ItemToRow(item)));
    m_list->DeleteAllItems();
    m_entries = std::move(entries);
    for (const FolderEntry& entry : m_entries) {
        wxVector<wxVariant> values;
        values.push_back(ShownEntryName(entry.path.AfterLast('/'), entry.folder));
        values.push_back(KindOf(entry));
        const double seconds = entry.folder ? -1 : Seconds(entry);
        values.push_back(seconds >= 0 ? wxString(FormatDuration(seconds)) : wxString());
        values.push_back(entry.folder ? wxString() : wxFileName::GetHumanReadableSize(wxULongLong(entry.size), "0"));
        values.push_back(entry.modified != 0 ? wxDateTime(static_cast<time_t>(entry.modified)).Format(kDateFormat)
                                             : wxString());
        m_list->AppendItem(values);
    }
    for (size_t row = 0; row < m_entries.size(); ++row) {
        if (selected.count(m_entries[row].path) != 0) m_list->SelectRow(static_cast<unsigned>(row));
    }
}

void FolderListBrowser::SortBy(int column, bool ascending)
{
    m_sortColumn = column >= 0 && column < kColumnCount ? column : -1;
    m_ascending = ascending;
    for (int shown = 0; shown < kColumnCount; ++shown) {
        auto* native = GTK_TREE_VIEW_COLUMN(m_list->GetColumn(static_cast<unsigned>(shown))->GetGtkHandle());
        gtk_tree_view_column_set_sort_indicator(native, shown == m_sortColumn);
        gtk_tree_view_column_set_sort_order(native, m_ascending ? GTK_SORT_ASCENDING : GTK_SORT_DESCENDING);
    }
    UpdateRows(true);
}

void FolderListBrowser::Order(std::vector<FolderEntry>& entries)
{
    // The folder's listing is in natural order of the names: a stable sort keeps it among equals.
    if (m_sortColumn < 0) return;
    const auto key = [this](const FolderEntry& entry) -> std::pair<double, wxString> {
        switch (m_sortColumn) {
        case kKind: return {0, KindOf(entry)};
        case kLength: return {entry.folder ? -2 : Seconds(entry), {}};
        case kSize: return {entry.folder ? -1 : static_cast<double>(entry.size), {}};
        case kModified: return {static_cast<double>(entry.modified), {}};
        default: return {0, {}};
        }
    };
    std::vector<std::pair<std::pair<double, wxString>, FolderEntry>> keyed;
    for (FolderEntry& entry : entries) keyed.emplace_back(key(entry), std::move(entry));
    std::stable_sort(keyed.begin(), keyed.end(), [this](const auto& a, const auto& b) {
        const int order = a.first.first != b.first.first ? (a.first.first < b.first.first ? -1 : 1)
                                                          : a.first.second.CmpNoCase(b.first.second);
        return m_ascending ? order < 0 : order > 0;
    });
    entries.clear();
    for (auto& [unused, entry] : keyed) entries.push_back(std::move(entry));
    // By name the other way round: the listing reversed.
    if (m_sortColumn == kName && !m_ascending) std::reverse(entries.begin(), entries.end());
}

void FolderListBrowser::OnSize(wxSizeEvent& event)
{
    m_list->SetSize(event.GetSize());
}

double FolderListBrowser::Seconds(const FolderEntry& entry)
{
    if (!IsAudioExtension(ExtensionOf(entry.path))) return -1;
    // Measured once per version of the file: the list is laid out anew whenever any entry changes.
    auto& [measured, seconds] = m_lengths[entry.path];
    if (!(measured == entry)) {
        measured = entry;
        seconds = MediaSeconds(ToFsPath(entry.path));
    }
    return seconds;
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
