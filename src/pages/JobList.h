#pragma once
// The job list's view: one row per book, known by the book's key. The rows live in a virtual
// model, so that ten thousand of them are appended without a pass over those already shown, and
// a row's text is made only when the list first asks for it (when the row comes into view or a
// screen reader reads it). GUI thread only.

#include <wx/dataview.h>

#include <cstdint>
#include <functional>
#include <vector>

class JobList : public wxDataViewCtrl {
public:
    /// Makes the text of a book's row; the row is given as a hint where the book may be found.
    using Labeler = std::function<wxString(uint32_t key, int row)>;

    JobList(wxWindow* parent, wxWindowID id, const wxString& columnTitle, int columnWidth, Labeler labeler);

    int GetItemCount() const;
    /// The row's text, made now if the list has not asked for it yet.
    wxString GetTextValue(int row, int column = 0) const;
    /// Gives the row a text of its own (progress, a failure) until the rows are set again.
    void SetTextValue(const wxString& text, int row, int column = 0);
    /// The row's text when it was made or given, empty while it waits to be made.
    wxString MadeText(int row) const;
    /// Lets the row's text be made again the next time the list asks for it.
    void ForgetText(int row);

    uint32_t GetRowKey(int row) const;
    /// The row of the book, or -1.
    int FindRow(uint32_t key) const;

    /// The rows become these books, every text to be made anew; the selection is gone.
    void SetKeys(const std::vector<uint32_t>& keys);
    /// Appends the books that follow the rows shown, when these are the first of them; false
    /// (and nothing done) when they are not. Texts and selection of the rows shown stay.
    bool AppendFollowing(const std::vector<uint32_t>& keys);
    void DeleteRow(int row);
    void DeleteAllItems();

    wxDataViewItem RowToItem(int row) const;
    int ItemToRow(const wxDataViewItem& item) const;
    void SelectRow(int row);
    bool IsRowSelected(int row) const;

private:
    class Rows;
    Rows* m_rows = nullptr;  ///< owned by the control once associated
};
