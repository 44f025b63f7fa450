#pragma once
// The folder browser that fills the output page: the entries of one folder, kept up to date, each
// opened with its default application when activated.

#include <wx/containr.h>
#include <wx/control.h>
#include <wx/timer.h>

#include <functional>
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

/// The list flavour: a one-column list of the folder's entries (files and subfolders, not
/// entered), newest arrivals on top, re-read every three seconds.
class FolderListBrowser : public FolderBrowser {
public:
    static constexpr int kRescanMs = 3000;

    FolderListBrowser(wxWindow* parent, const wxString& folder);
    ~FolderListBrowser() override;

    /// Stores the folder with "/" as separator and brings the rows up to date with it.
    void SetFolder(const wxString& path) override;
    const wxString& Folder() const { return m_folder; }

    /// Brings the rows up to date: vanished entries go, new ones come on top. A folder that is
    /// missing or cannot be listed leaves the rows as they are.
    void Rescan();

    wxDataViewListCtrl* GetList() const { return m_list; }
    /// The full path a row stands for.
    wxString RowPath(int row) const;

    /// Replaces what activating a row does (opening the entry with its default application),
    /// so that tests need not start other programs.
    void SetOpener(std::function<void(const wxString& path)> opener) { m_open = std::move(opener); }
    /// Opens the folder itself as a row is opened: in the file manager.
    void OpenFolder() { m_open(m_folder); }
    /// Called after every rescan, whether or not the folder could be listed.
    void SetRescanObserver(std::function<void()> observer) { m_rescanned = std::move(observer); }

private:
    void UpdateRows();
    void OnSize(wxSizeEvent& event);
    void OnItemActivated(wxDataViewEvent& event);
    void FitColumn();
    void DeleteRow(int row);

    wxDataViewListCtrl* m_list = nullptr;
    /// The full path of each row, in row order.
    std::vector<wxString> m_paths;
    wxString m_folder;
    wxTimer m_timer;
    std::function<void(const wxString& path)> m_open;
    std::function<void()> m_rescanned;
};
