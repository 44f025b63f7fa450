#pragma once
// The input page: the job list, one row per book of the book list, with the tag editor beside
// it for the selected rows. Books are added by dialogs, dropping and pasting, and removed by
// Delete and Clear; during a batch the main frame relabels the rows with each book's progress.

#include <wx/arrstr.h>
#include <wx/dnd.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "BookSources.h"
#include "JobList.h"
#include "Records.h"

class Converter;
class TagEditor;
struct VoiceDescriptor;
class wxButton;
class wxFileDialog;
class wxSplitterWindow;

/// Window identifiers of the page and its controls.
enum InputPageIds {
    kInputPageId = 6004,
    kJobListId = 6026,
    kAddDirId = 6027,
    kAddFilesId = 6028,
    kClearId = 6029,
};

/// The file dialog's filter: one entry listing every extension the source dispatch reads,
/// matched in any letter case. Translated through the catalog.
wxString KnownFormatsWildcard();

/// What a book's row shows of it: title, author, language, the voice that speaks it (as the
/// window names voices) and why its last conversion failed (failure, empty: it did not). GUI
/// thread.
JobRowText BookRowText(const BookRecord& book, const VoiceDescriptor& voice, const std::string& failure);

/// Everything runs on the GUI thread. The page holds no book data: the converter's book list is
/// the model, and the rows are rebuilt from it after every change.
class InputPage : public wxPanel {
public:
    /// The items of a row's context menu.
    enum RowMenuIds { kRemoveItemId = wxID_HIGHEST + 1, kShowFileItemId, kEditTagsItemId, kChooseVoiceItemId };

    InputPage(wxWindow* parent, Converter& converter, wxWindow* frame);
    /// The list goes first: it asks the page for its rows' texts until it is gone.
    ~InputPage() override;

    /// Adds each existing path (a folder is walked, a file dispatched by its extension), then
    /// rebuilds the rows. A path that cannot be examined is skipped; the others are still added,
    /// and the folders that could not be read are told to the notice handler. A few files are
    /// read before the call returns; many are read a slice at a time afterwards, the rows
    /// catching up now and then and the notice handler told how far the reading got.
    void AddPaths(const wxArrayString& paths);
    /// The same for paths as the file system spells them, whatever their bytes.
    void AddPaths(const std::vector<std::filesystem::path>& paths);
    /// Where the page tells the user what it could not do (the frame's status line). GUI thread.
    void SetNoticeHandler(std::function<void(const wxString&)> handler) { m_notice = std::move(handler); }
    /// Tells the notice handler about the folders the book list could not read, if any.
    void TellUnlistedFolders();
    /// Tells the notice handler about the files of the last hand-overs whose text was listed
    /// already (from another file), if any.
    void TellSameTexts();
    /// Refills the rows from the book list; rows whose books are still listed stay selected.
    void RebuildList();
    /// Appends the rows of books added after those listed; refills the rows when the book list
    /// changed otherwise.
    void ListNewBooks();
    /// True while handed-over files wait to be read.
    bool IsAdding() const { return !m_toAdd.empty(); }
    /// Shows the book's progress in its row; nothing when the book has no row.
    void ShowBookProgress(uint32_t key, int done, int total);
    /// Relabels every row with the voice that speaks its book now (the settings may have
    /// changed it), keeping the progress a row shows.
    void RefreshLabels();
    /// Removes the book's row when the book has left the book list.
    void RemoveFinishedBook(uint32_t key);
    /// Shows in the book's row why it failed (the reason as the pipeline gives it, shown in the
    /// window's words); nothing when the book has no row.
    void ShowBookFailure(uint32_t key, const std::string& reason);
    /// While busy the list's keys do nothing and Clear is disabled. A batch starting ends what
    /// Undo could bring back.
    void SetBusy(bool busy);
    /// Lists again the books that the last Clear or Delete removed, at the places they had, with
    /// their tags and voices; false when there is nothing to bring back (or a batch runs).
    bool Undo();
    bool CanUndo() const { return !m_removed.empty() && !m_busy; }
    bool IsBusy() const { return m_busy; }

    /// Delete, Insert, Ctrl+V, Ctrl+A and Ctrl+Z on the list (nothing while busy), Space, which adds
    /// the focused row to the selection or takes it out, and the menu key or Shift+F10, which open
    /// the focused row's menu; false for any other key (left to the list).
    bool HandleListKey(int keyCode, bool control, bool shift = false);
    /// File names from the clipboard are added, and so is a text that is the path of an existing
    /// file or folder; another text is added under a title the user gives.
    void PasteFromClipboard();
    void OnAddFiles();
    void OnAddDir();
    void OnClear();
    /// Shows the tag editor beside the list while rows are selected, hides it otherwise.
    void OnSelectionChanged();
    /// The context menu of a row (selected alone first unless it was selected): Remove, Show
    /// file in the file manager, Edit tags, Choose voice.
    /// Opens a row's menu where the pointer is, or at the row when opened from the keyboard.
    void ShowRowMenu(int row, bool atRow = false);
    /// What the menu's item does, for the book whose row it opened on.
    void OnRowMenu(int id, uint32_t key);
    /// The existing file the book was read from (the archive for a book inside one); empty when
    /// it is not known or gone.
    wxString SourceFile(uint32_t key) const;

    /// The add-files dialog as the page shows it (for a look at its settings).
    std::unique_ptr<wxFileDialog> CreateFileDialog();
    /// The folder the add-files and add-folder dialogs open in.
    wxString DialogFolder() const;

    JobList* GetList() const { return m_list; }
    /// The key of the book a row stands for.
    uint32_t RowKey(int row) const;
    TagEditor* GetEditor() const { return m_editor; }
    wxSplitterWindow* GetSplitter() const { return m_splitter; }
    wxButton* GetClearButton() const { return m_clearButton; }
    wxButton* GetAddFilesButton() const { return m_addFilesButton; }
    wxButton* GetAddDirButton() const { return m_addDirButton; }
    /// The keys of the selected rows, in row order.
    std::vector<uint32_t> SelectedKeys() const;

protected:
    /// Asks for files to add; false when the user cancels. Tests answer it instead of a person.
    virtual bool ChooseFiles(wxArrayString& paths);
    /// Asks for a folder to add; false when the user cancels.
    virtual bool ChooseDirectory(wxString& path);

private:
    /// Reads handed-over files for a slice of time, then gives the window its turn.
    void AddSlice();
    /// Tells the notice handler how far the reading of handed-over files got.
    void TellProgress();
    void OnListKeyDown(wxKeyEvent& event);
    void OnTagsSaved(wxCommandEvent& event);
    /// Has the books' rows made anew from the books (their tags or voice changed).
    void RelabelBooks(const std::vector<uint32_t>& keys);
    /// The keys of the listed books, in the book list's order.
    std::vector<uint32_t> ListedKeys() const;
    /// The text of a book's row as the book stands now (the list asks for it when it shows the row).
    JobRowText RowText(uint32_t key, int row) const;
    int FindRow(uint32_t key) const;
    void DeleteRow(int row);
    /// Takes the books out of the book list, kept for Undo, and tells how many went.
    void RemoveBooks(const std::vector<uint32_t>& keys);

    wxWindow* m_frame;
    Converter& m_converter;
    /// The door through which added files reach the converter's book list; it keeps the folders
    /// that could not be listed until they are told.
    BookSources m_sources;
    TagEditor* m_editor = nullptr;
    JobList* m_list = nullptr;
    wxButton* m_addDirButton = nullptr;
    wxButton* m_addFilesButton = nullptr;
    wxButton* m_clearButton = nullptr;
    bool m_busy = false;
    wxSplitterWindow* m_splitter = nullptr;
    // Set while the page itself changes the selection, so the editor is refreshed once at the end.
    bool m_quietSelection = false;
    /// Where the user last chose books in a dialog; empty until then.
    wxString m_dialogFolder;
    /// Files handed over and not read yet, read a slice at a time by AddSlice.
    std::deque<std::filesystem::path> m_toAdd;
    size_t m_added = 0;      ///< files of the current hand-overs read so far
    size_t m_toAddTotal = 0; ///< and how many they hold
    bool m_addingLater = false;
    /// Files of the current hand-overs whose text was listed already, each with what the book
    /// list says about it.
    std::vector<wxString> m_sameTexts;
    wxTimer m_sliceTimer;
    std::chrono::steady_clock::time_point m_lastRebuild{};
    std::function<void(const wxString&)> m_notice;
    /// A removed book and the place it had in the book list.
    struct RemovedBook {
        size_t place;
        BookRecord book;
    };
    /// What each Clear or Delete since the last batch removed, the latest last.
    std::vector<std::vector<RemovedBook>> m_removed;
};

/// Files dropped on the job list go to the page, busy or not.
class BookDropTarget : public wxFileDropTarget {
public:
    explicit BookDropTarget(InputPage& page) : m_page(page) {}
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) override;

private:
    InputPage& m_page;
};
