#pragma once
// The job list's view: one row per book, known by the book's key, in columns (title, author,
// language, voice, progress). The rows live in a virtual model, so that ten thousand of them are
// appended without a pass over those already shown, and a row's texts are made only when the
// list first asks for them (when the row comes into view or a screen reader reads it). A click on
// a column's header sorts the rows by it; the rows otherwise keep the order they are given. GUI
// thread only.

#include <wx/dataview.h>

#include <cstdint>
#include <functional>
#include <vector>

/// What a row shows of its book, apart from the progress the list keeps itself.
struct JobRowText {
    wxString title;
    wxString author;
    wxString language;
    wxString voice;
    /// Why the book's last conversion failed, in the window's words; empty when it did not.
    wxString failure;

    bool operator==(const JobRowText& o) const
    {
        return title == o.title && author == o.author && language == o.language && voice == o.voice &&
               failure == o.failure;
    }
};

class JobList : public wxDataViewCtrl {
public:
    enum Column : unsigned { kTitle, kAuthor, kLanguage, kVoice, kProgress, kColumnCount };
    /// Makes the texts of a book's row; the row is given as a hint where the book may be found.
    using Describer = std::function<JobRowText(uint32_t key, int row)>;

    /// titles: the columns' titles in the order of Column.
    JobList(wxWindow* parent, wxWindowID id, const wxString (&titles)[kColumnCount], Describer describer);

    int GetItemCount() const;
    /// The text a column of the row shows, made now if the list has not asked for it yet.
    wxString GetTextValue(int row, unsigned column) const;
    /// Shows the book's progress in the row (fragments done of total) until the rows are set
    /// again; a total below 0 shows none. A failure shown goes.
    void SetProgress(int row, int done, int total);
    /// Shows why the book failed in the row's progress column.
    void SetFailure(int row, const wxString& failure);
    /// Has the row's texts made anew (its book's tags or voice changed); its progress stays.
    void ForgetText(int row);
    /// Makes anew the texts of the rows made so far, telling screen readers of each that changed;
    /// rows not made yet are made as they come into view.
    void RenewMadeTexts();

    uint32_t GetRowKey(int row) const;
    /// The row of the book, or -1.
    int FindRow(uint32_t key) const;

    /// The rows become these books, in this order unless the rows are sorted, every text to be
    /// made anew and no progress shown; the selection is gone.
    void SetKeys(const std::vector<uint32_t>& keys);
    /// Appends the books that follow the rows shown, when these are the first of them and the
    /// rows are not sorted; false (and nothing done) otherwise. Texts and selection stay.
    bool AppendFollowing(const std::vector<uint32_t>& keys);
    void DeleteRow(int row);
    void DeleteAllItems();

    /// Sorts the rows by the column, as a click on its header does (-1: the order given). The
    /// selection stays with its books.
    void SortBy(int column, bool ascending);
    int SortColumn() const { return m_sortColumn; }
    bool SortAscending() const { return m_ascending; }

    wxDataViewItem RowToItem(int row) const;
    int ItemToRow(const wxDataViewItem& item) const;
    void SelectRow(int row);
    bool IsRowSelected(int row) const;

private:
    class Rows;
    void OnHeaderClicked(unsigned column);
    /// Puts the rows in the order the sort asks for and shows it on the headers.
    void ApplySort();
    /// Tells the view and screen readers that the row shows something new.
    void RowChanged(int row);

    Rows* m_rows = nullptr;  ///< owned by the control once associated
    int m_sortColumn = -1;
    bool m_ascending = true;
};
