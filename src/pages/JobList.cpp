#include "JobList.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <numeric>
#include <unordered_set>
#include <utility>

#include "Accessibility.h"

namespace {

/// The widths the columns are made with; the title's grows with the list.
constexpr int kColumnWidths[JobList::kColumnCount] = {240, 150, 100, 220, 110};
constexpr const char* kProgressFormat = "%d/%d";

} // namespace

/// The rows, in the order shown: each book's key, its texts once made, and its progress.
class JobList::Rows : public wxDataViewVirtualListModel {
public:
    struct Row {
        uint32_t key = 0;
        /// Where the row stood in the order given: a sort keeps that order among equal rows.
        size_t given = 0;
        bool made = false;
        JobRowText text;
        int done = 0;
        int total = -1;
    };

    explicit Rows(Describer describer) : m_describer(std::move(describer)) {}

    unsigned GetColumnCount() const override { return kColumnCount; }
    wxString GetColumnType(unsigned) const override { return "string"; }
    void GetValueByRow(wxVariant& value, unsigned row, unsigned column) const override
    {
        value = Text(row, column);
    }
    bool SetValueByRow(const wxVariant&, unsigned, unsigned) override { return false; }

    /// The row's texts, made now when they were not yet.
    const JobRowText& Made(unsigned row) const
    {
        Row& shown = m_rows[row];
        if (!shown.made) {
            shown.text = m_describer(shown.key, static_cast<int>(row));
            shown.made = true;
        }
        return shown.text;
    }

    wxString Text(unsigned row, unsigned column) const
    {
        const JobRowText& text = Made(row);
        switch (column) {
        case kTitle: return text.title;
        case kAuthor: return text.author;
        case kLanguage: return text.language;
        case kVoice: return text.voice;
        default: break;
        }
        if (!text.failure.empty()) return text.failure;
        const Row& shown = m_rows[row];
        return shown.total >= 0 ? wxString::Format(kProgressFormat, shown.done, shown.total) : wxString();
    }

    /// Negative, zero or positive as row a goes before, with or after row b in the column.
    int Compare(const Row& a, const Row& b, unsigned column) const
    {
        if (column != kProgress) {
            const auto text = [column](const JobRowText& t) -> const wxString& {
                return column == kTitle ? t.title : column == kAuthor ? t.author : column == kLanguage ? t.language : t.voice;
            };
            return wxCmpNatural(text(a.text), text(b.text));
        }
        // Not started, then by the share done, failed books last.
        const auto rank = [](const Row& r) {
            if (!r.text.failure.empty()) return 2.0;
            return r.total <= 0 ? (r.total == 0 ? 1.0 : -1.0) : static_cast<double>(r.done) / r.total;
        };
        const double ra = rank(a), rb = rank(b);
        return ra < rb ? -1 : ra > rb ? 1 : 0;
    }

    // Texts are made on demand, from a const query of the view.
    mutable std::vector<Row> m_rows;

private:
    Describer m_describer;
};

JobList::JobList(wxWindow* parent, wxWindowID id, const wxString (&titles)[kColumnCount], Describer describer)
    // Born with room for its scroll bars: until the splitter first lays it out, the list keeps
    // the size it is made with, and GTK complains of a scroll bar squeezed below its own size.
    : wxDataViewCtrl(parent, id, wxDefaultPosition, parent->FromDIP(wxSize(160, 120)), wxDV_MULTIPLE | wxDV_HORIZ_RULES)
{
    m_rows = new Rows(std::move(describer));
    AssociateModel(m_rows);
    m_rows->DecRef();
    for (unsigned column = 0; column < kColumnCount; ++column) {
        wxDataViewColumn* shown = AppendTextColumn(titles[column], column, wxDATAVIEW_CELL_INERT,
                                                   FromDIP(kColumnWidths[column]), wxALIGN_LEFT,
                                                   wxDATAVIEW_COL_RESIZABLE);
        // The list sorts its rows itself (the toolkit does not sort a virtual model): the header
        // is made a button that tells it so, and shows the order as the toolkit's lists do.
        auto* native = GTK_TREE_VIEW_COLUMN(shown->GetGtkHandle());
        // The title takes what the other columns leave: a long title is not cut where the list
        // has room for it.
        gtk_tree_view_column_set_expand(native, column == kTitle);
        gtk_tree_view_column_set_clickable(native, TRUE);
        g_object_set_data(G_OBJECT(native), "parlavox-column", GUINT_TO_POINTER(column));
        g_signal_connect(native, "clicked", G_CALLBACK(+[](GtkTreeViewColumn* clicked, gpointer list) {
                             const unsigned which =
                                 GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(clicked), "parlavox-column"));
                             static_cast<JobList*>(list)->OnHeaderClicked(which);
                         }),
                         this);
    }
}

int JobList::GetItemCount() const { return static_cast<int>(m_rows->m_rows.size()); }

wxString JobList::GetTextValue(int row, unsigned column) const
{
    return m_rows->Text(static_cast<unsigned>(row), column);
}

void JobList::SetProgress(int row, int done, int total)
{
    Rows::Row& shown = m_rows->m_rows[static_cast<size_t>(row)];
    m_rows->Made(static_cast<unsigned>(row));
    if (shown.done == done && shown.total == total && shown.text.failure.empty()) return;
    shown.done = done;
    shown.total = total;
    shown.text.failure.clear();
    RowChanged(row);
}

void JobList::SetFailure(int row, const wxString& failure)
{
    m_rows->Made(static_cast<unsigned>(row));
    m_rows->m_rows[static_cast<size_t>(row)].text.failure = failure;
    RowChanged(row);
}

void JobList::ForgetText(int row)
{
    m_rows->m_rows[static_cast<size_t>(row)].made = false;
    RowChanged(row);
}

void JobList::RenewMadeTexts()
{
    for (size_t row = 0; row < m_rows->m_rows.size(); ++row) {
        Rows::Row& shown = m_rows->m_rows[row];
        if (!shown.made) continue;
        const JobRowText before = shown.text;
        shown.made = false;
        if (!(m_rows->Made(static_cast<unsigned>(row)) == before)) RowChanged(static_cast<int>(row));
    }
}

void JobList::RowChanged(int row)
{
    for (unsigned column = 0; column < kColumnCount; ++column) m_rows->RowValueChanged(static_cast<unsigned>(row), column);
    TellRowChanged(this, row);
}

uint32_t JobList::GetRowKey(int row) const { return m_rows->m_rows[static_cast<size_t>(row)].key; }

int JobList::FindRow(uint32_t key) const
{
    const auto& rows = m_rows->m_rows;
    const auto found = std::find_if(rows.begin(), rows.end(), [key](const Rows::Row& r) { return r.key == key; });
    return found == rows.end() ? -1 : static_cast<int>(found - rows.begin());
}

bool JobList::AppendFollowing(const std::vector<uint32_t>& keys)
{
    std::vector<Rows::Row>& shown = m_rows->m_rows;
    if (m_sortColumn >= 0 || keys.size() < shown.size()) return false;
    for (size_t row = 0; row < shown.size(); ++row) {
        if (shown[row].key != keys[row]) return false;
    }
    for (size_t row = shown.size(); row < keys.size(); ++row) {
        Rows::Row added;
        added.key = keys[row];
        added.given = row;
        shown.push_back(std::move(added));
        // Each announced on its own: the view inserts a row without looking at the others.
        m_rows->RowAppended();
    }
    return true;
}

void JobList::SetKeys(const std::vector<uint32_t>& keys)
{
    std::vector<Rows::Row>& shown = m_rows->m_rows;
    shown.assign(keys.size(), Rows::Row());
    for (size_t row = 0; row < keys.size(); ++row) {
        shown[row].key = keys[row];
        shown[row].given = row;
    }
    if (m_sortColumn >= 0) {
        for (unsigned row = 0; row < shown.size(); ++row) m_rows->Made(row);
        std::stable_sort(shown.begin(), shown.end(), [this](const Rows::Row& a, const Rows::Row& b) {
            const int order = m_rows->Compare(a, b, static_cast<unsigned>(m_sortColumn));
            return m_ascending ? order < 0 : order > 0;
        });
    }
    m_rows->Reset(static_cast<unsigned>(keys.size()));
}

void JobList::DeleteRow(int row)
{
    m_rows->m_rows.erase(m_rows->m_rows.begin() + row);
    m_rows->RowDeleted(static_cast<unsigned>(row));
}

void JobList::DeleteAllItems()
{
    m_rows->m_rows.clear();
    m_rows->Reset(0);
}

void JobList::OnHeaderClicked(unsigned column)
{
    // A first click sorts from A, the next ones turn the order round.
    const bool ascending = static_cast<int>(column) == m_sortColumn ? !m_ascending : true;
    SortBy(static_cast<int>(column), ascending);
}

void JobList::SortBy(int column, bool ascending)
{
    m_sortColumn = column >= 0 && column < static_cast<int>(kColumnCount) ? column : -1;
    m_ascending = ascending;
    ApplySort();
}

void JobList::ApplySort()
{
    for (unsigned column = 0; column < kColumnCount; ++column) {
        auto* native = GTK_TREE_VIEW_COLUMN(GetColumn(column)->GetGtkHandle());
        gtk_tree_view_column_set_sort_indicator(native, static_cast<int>(column) == m_sortColumn);
        gtk_tree_view_column_set_sort_order(native, m_ascending ? GTK_SORT_ASCENDING : GTK_SORT_DESCENDING);
    }
    // The same books, progress and selection, in the new order.
    wxDataViewItemArray items;
    GetSelections(items);
    std::unordered_set<uint32_t> selected;
    for (const wxDataViewItem& item : items) selected.insert(GetRowKey(ItemToRow(item)));
    const int current = ItemToRow(GetCurrentItem());
    const uint32_t currentKey = current >= 0 ? GetRowKey(current) : 0;

    std::vector<Rows::Row>& shown = m_rows->m_rows;
    for (unsigned row = 0; row < shown.size(); ++row) m_rows->Made(row);
    std::stable_sort(shown.begin(), shown.end(), [this](const Rows::Row& a, const Rows::Row& b) {
        if (m_sortColumn < 0) return a.given < b.given;
        const int order = m_rows->Compare(a, b, static_cast<unsigned>(m_sortColumn));
        return m_ascending ? order < 0 : order > 0;
    });
    m_rows->Reset(static_cast<unsigned>(shown.size()));

    wxDataViewItemArray keep;
    for (size_t row = 0; row < shown.size(); ++row) {
        if (selected.count(shown[row].key) != 0) keep.push_back(RowToItem(static_cast<int>(row)));
    }
    SetSelections(keep);
    if (current >= 0) {
        const int now = FindRow(currentKey);
        SetCurrentItem(RowToItem(now));
        EnsureVisible(RowToItem(now));
    }
}

wxDataViewItem JobList::RowToItem(int row) const
{
    return row >= 0 && row < GetItemCount() ? m_rows->GetItem(static_cast<unsigned>(row)) : wxDataViewItem();
}

int JobList::ItemToRow(const wxDataViewItem& item) const
{
    return item.IsOk() ? static_cast<int>(m_rows->GetRow(item)) : -1;
}

void JobList::SelectRow(int row) { Select(RowToItem(row)); }

bool JobList::IsRowSelected(int row) const { return IsSelected(RowToItem(row)); }
