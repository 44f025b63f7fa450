#pragma once
// The folder browser that fills the output page: the entries of one folder, kept up to date, each
// opened with its default application when activated.

#include <wx/containr.h>
#include <wx/control.h>
#include <wx/timer.h>

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

class wxDataViewEvent;
class wxDataViewListCtrl;
class wxSizeEvent;

/// A control that shows one folder; the settings page retargets it. The keyboard passes through
/// it to what it shows, as through a panel. GUI thread only.
class FolderBrowser : public wxNavigationEnabled<wxControl> {
public:
    static constexpr wxWindowID kId = 6008;

    explicit FolderBrowser(wxWindow* parent);

    /// Shows another folder.
    virtual void SetFolder(const wxString& path) = 0;
};

/// How a row names an entry: a book's folder or file by the book's name, without the key the
/// program adds ("_355185788") and the source's extension; a file's type follows in brackets
/// ("Tale (M4B)"). Other names stay as they are.
wxString ShownEntryName(const wxString& fileName, bool folder);

/// One entry of the folder as the list shows it.
struct FolderEntry {
    wxString path;
    bool folder = false;
    uintmax_t size = 0;
    int64_t modified = 0; ///< seconds since 1970; 0 when unknown

    bool operator==(const FolderEntry& o) const
    {
        return path == o.path && folder == o.folder && size == o.size && modified == o.modified;
    }
};

/// The list flavour: the folder's entries (files and subfolders that hold something, not
/// entered) in natural order of their names, or in the order of the column whose header was
/// clicked, in columns (name, kind, length, size, date), re-read every three seconds.
class FolderListBrowser : public FolderBrowser {
public:
    static constexpr int kRescanMs = 3000;
    enum Column { kName, kKind, kLength, kSize, kModified, kColumnCount };

    FolderListBrowser(wxWindow* parent, const wxString& folder);
    ~FolderListBrowser() override;

    /// Stores the folder with "/" as separator and brings the rows up to date with it.
    void SetFolder(const wxString& path) override;
    const wxString& Folder() const { return m_folder; }

    /// Brings the rows up to date: vanished entries go, new ones take their places in the order.
    /// A folder that is missing or cannot be listed leaves the rows as they are.
    void Rescan();

    wxDataViewListCtrl* GetList() const { return m_list; }
    /// The full path a row stands for.
    wxString RowPath(int row) const;

    /// Replaces what activating a row does (opening the entry with its default application; true
    /// when it could), so that tests need not start other programs.
    void SetOpener(std::function<bool(const wxString& path)> opener) { m_open = std::move(opener); }
    /// Told the path of every entry (or the folder) the browser tried to open, and whether it could.
    void SetOpenObserver(std::function<void(const wxString& path, bool opened)> observer) { m_opened = std::move(observer); }
    /// Opens the entry or folder; false when it cannot be opened. The open observer is told.
    bool Open(const wxString& path);
    /// Opens the folder itself as a row is opened: in the file manager.
    bool OpenFolder() { return Open(m_folder); }
    /// Called after every rescan, whether or not the folder could be listed.
    void SetRescanObserver(std::function<void()> observer) { m_rescanned = std::move(observer); }

    /// Orders the rows by a column (-1: by name, the natural order), the way a click on its
    /// header does: the first click from the least, the next turning the order round. Folders
    /// have no length or size and come before files there; equal entries stay in name order.
    void SortBy(int column, bool ascending);
    int SortColumn() const { return m_sortColumn; }
    bool SortAscending() const { return m_ascending; }

private:
    /// Lays the rows out anew when the entries changed, or always when reorder.
    void UpdateRows(bool reorder = false);
    void OnSize(wxSizeEvent& event);
    void OnItemActivated(wxDataViewEvent& event);
    /// The entries in the order the rows show them.
    void Order(std::vector<FolderEntry>& entries);
    /// How long an audio entry plays; -1 for other entries or when it cannot be told.
    double Seconds(const FolderEntry& entry);

    wxDataViewListCtrl* m_list = nullptr;
    /// The entry of each row, in row order.
    std::vector<FolderEntry> m_entries;
    /// The lengths measured so far, each with the entry as it was measured.
    std::unordered_map<wxString, std::pair<FolderEntry, double>, wxStringHash> m_lengths;
    wxString m_folder;
    wxTimer m_timer;
    std::function<bool(const wxString& path)> m_open;
    std::function<void(const wxString& path, bool opened)> m_opened;
    std::function<void()> m_rescanned;
    int m_sortColumn = -1;
    bool m_ascending = true;
};
