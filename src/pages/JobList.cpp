#include "JobList.h"

#include <algorithm>

#include "Accessibility.h"
#include <utility>

/// The rows: each book's key and its text once made. A text left empty is made by the labeler
/// when the view asks for it.
class JobList::Rows : public wxDataViewVirtualListModel {
public:
    explicit Rows(Labeler labeler) : m_labeler(std::move(labeler)) {}

    void GetValueByRow(wxVariant& value, unsigned row, unsigned) const override { value = Text(row); }
    bool SetValueByRow(const wxVariant&, unsigned, unsigned) override { return false; }

    const wxString& Text(unsigned row) const
    {
        wxString& text = m_texts[row];
        if (text.empty()) text = m_labeler(m_keys[row], static_cast<int>(row));
        return text;
    }

    std::vector<uint32_t> m_keys;
    // Made on demand, from a const query of the view.
    mutable std::vector<wxString> m_texts;

private:
    Labeler m_labeler;
};

JobList::JobList(wxWindow* parent, wxWindowID id, const wxString& columnTitle, int columnWidth, Labeler labeler)
    // Born with room for its scroll bars: until the splitter first lays it out, the list keeps
    // the size it is made with, and GTK complains of a scroll bar squeezed below its own size.
    : wxDataViewCtrl(parent, id, wxDefaultPosition, parent->FromDIP(wxSize(160, 120)), wxDV_MULTIPLE | wxDV_HORIZ_RULES)
{
    m_rows = new Rows(std::move(labeler));
    AssociateModel(m_rows);
    m_rows->DecRef();
    AppendTextColumn(columnTitle, 0, wxDATAVIEW_CELL_INERT, columnWidth, wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE);
    // The one column is as wide as the list: a row's end (its progress, why it failed) is not
    // cut where the column would end.
    Bind(wxEVT_SIZE, [this, columnWidth](wxSizeEvent& event) {
        event.Skip();
        // A little short of the full width: the toolkit adds a horizontal scroll bar otherwise.
        GetColumn(0)->SetWidth(std::max(GetClientSize().GetWidth() - FromDIP(4), FromDIP(columnWidth) / 4));
    });
}

int JobList::GetItemCount() const { return static_cast<int>(m_rows->m_keys.size()); }

wxString JobList::GetTextValue(int row, int) const { return m_rows->Text(static_cast<unsigned>(row)); }

void JobList::SetTextValue(const wxString& text, int row, int)
{
    m_rows->m_texts[static_cast<size_t>(row)] = text;
    m_rows->RowValueChanged(static_cast<unsigned>(row), 0);
    TellRowChanged(this, row);
}

wxString JobList::MadeText(int row) const { return m_rows->m_texts[static_cast<size_t>(row)]; }

void JobList::ForgetText(int row)
{
    m_rows->m_texts[static_cast<size_t>(row)].clear();
    m_rows->RowValueChanged(static_cast<unsigned>(row), 0);
    TellRowChanged(this, row);
}

uint32_t JobList::GetRowKey(int row) const { return m_rows->m_keys[static_cast<size_t>(row)]; }

int JobList::FindRow(uint32_t key) const
{
    const auto& keys = m_rows->m_keys;
    const auto found = std::find(keys.begin(), keys.end(), key);
    return found == keys.end() ? -1 : static_cast<int>(found - keys.begin());
}

bool JobList::AppendFollowing(const std::vector<uint32_t>& keys)
{
    std::vector<uint32_t>& shown = m_rows->m_keys;
    if (keys.size() < shown.size() || !std::equal(shown.begin(), shown.end(), keys.begin())) return false;
    for (size_t row = shown.size(); row < keys.size(); ++row) {
        shown.push_back(keys[row]);
        m_rows->m_texts.emplace_back();
        // Each announced on its own: the view inserts a row without looking at the others.
        m_rows->RowAppended();
    }
    return true;
}

void JobList::SetKeys(const std::vector<uint32_t>& keys)
{
    m_rows->m_keys = keys;
    m_rows->m_texts.assign(keys.size(), wxString());
    m_rows->Reset(static_cast<unsigned>(keys.size()));
}

void JobList::DeleteRow(int row)
{
    m_rows->m_keys.erase(m_rows->m_keys.begin() + row);
    m_rows->m_texts.erase(m_rows->m_texts.begin() + row);
    m_rows->RowDeleted(static_cast<unsigned>(row));
}

void JobList::DeleteAllItems()
{
    m_rows->m_keys.clear();
    m_rows->m_texts.clear();
    m_rows->Reset(0);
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
