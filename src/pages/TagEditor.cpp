#include "TagEditor.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <array>

#include "Accessibility.h"
#include "ChoiceBox.h"
#include "Converter.h"
#include "ShownFailure.h"
#include "ShownVoice.h"
#include "WxText.h"

wxDEFINE_EVENT(EVT_TAGS_SAVED, wxCommandEvent);

namespace {

constexpr const char* kHeadingKey = wxTRANSLATE("TagEditorHeading");
constexpr const char* kSaveKey = wxTRANSLATE("SaveTags");
// Labels in field order.
constexpr const char* kLabelKeys[TagEditor::FieldCount] = {
    wxTRANSLATE("TitleTag"),    wxTRANSLATE("ArtistTag"), wxTRANSLATE("AlbumTag"),
    wxTRANSLATE("GenreTag"),    wxTRANSLATE("YearTag"),   wxTRANSLATE("NarratorTag"),
    wxTRANSLATE("SeriesTag"),   wxTRANSLATE("SeriesNumberTag"), wxTRANSLATE("DescriptionTag"),
};
/// The description's field shows this many lines.
constexpr int kDescriptionLines = 3;
constexpr const char* kVoiceKey = wxTRANSLATE("VoiceTag");
constexpr const char* kAutomaticKey = wxTRANSLATE("Automatic");
constexpr const char* kPreviewKey = wxTRANSLATE("Preview");
constexpr const char* kPreviewTipKey = wxTRANSLATE("PreviewTip");
constexpr const char* kFailedKey = wxTRANSLATE("Failed %s");
constexpr const char* kPanelName = "panel";
constexpr const char* kComboBoxName = "comboBox";
constexpr const char* kFieldName = "text";
constexpr const char* kLabelName = "staticText";
constexpr const char* kButtonName = "button";
constexpr size_t kYearLength = 4;
constexpr int kMargin = 6;

template <class Book>
auto& TagOf(Book& book, TagEditor::Field field)
{
    switch (field) {
    case TagEditor::Author: return book.author;
    case TagEditor::Album: return book.album;
    case TagEditor::Genre: return book.genre;
    case TagEditor::Year: return book.year;
    case TagEditor::Narrator: return book.narrator;
    case TagEditor::Series: return book.series;
    case TagEditor::SeriesNumber: return book.seriesNumber;
    case TagEditor::Description: return book.description;
    default: return book.title;
    }
}

/// The values of the first listed book with this key; all empty when none has it.
std::array<WideText, TagEditor::FieldCount> ValuesOf(const Converter& converter, uint32_t key)
{
    std::array<WideText, TagEditor::FieldCount> values;
    const BookRecord* book = converter.Books().FindBook(key);
    if (book == nullptr) return values;
    for (int f = 0; f < TagEditor::FieldCount; ++f) values[f] = TagOf(*book, TagEditor::Field(f));
    return values;
}

BookRecord* FindListed(Converter& converter, uint32_t key)
{
    for (BookRecord& book : converter.Books().Books()) {
        if (book.key == key) return &book;
    }
    return nullptr;
}

}  // namespace

TagEditor::TagEditor(wxWindow* parent, Converter& converter)
    : wxScrolled<wxPanel>(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER | wxVSCROLL,
                          kPanelName),
      m_converter(converter)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(4, 4);
    auto* heading = new wxStaticText(this, wxID_ANY, wxGetTranslation(kHeadingKey), wxDefaultPosition, wxDefaultSize,
                                     0, kLabelName);
    heading->SetFont(heading->GetFont().Bold());
    // Measured again in its bold face: the size it was made with cuts the last letter.
    heading->InvalidateBestSize();
    heading->SetInitialSize();
    sizer->Add(heading, 0, wxLEFT | wxRIGHT, kMargin);
    sizer->Add(8, 8);
    // Screen readers name each field and the voice list by the caption above it.
    for (int f = 0; f < FieldCount; ++f) {
        auto* caption = new wxStaticText(this, wxID_ANY, wxGetTranslation(kLabelKeys[f]), wxDefaultPosition,
                                         wxDefaultSize, 0, kLabelName);
        sizer->Add(caption, 0, wxLEFT | wxRIGHT, kMargin);
        // The description keeps its paragraphs: Enter there starts a line instead of saving. It
        // scrolls with the caret, not with a bar, which a squeezed editor could not fit.
        const bool lines = f == Description;
        m_fields[f] = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                     lines ? wxTE_MULTILINE | wxTE_NO_VSCROLL : wxTE_PROCESS_ENTER, wxDefaultValidator,
                                     kFieldName);
        TieCaption(caption, m_fields[f]);
        if (lines) {
            m_fields[f]->SetMinSize(wxSize(-1, m_fields[f]->GetCharHeight() * kDescriptionLines + FromDIP(8)));
        } else {
            m_fields[f]->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { OnSaveTags(); });
        }
        // Leaving a field keeps what was typed there, wherever the keyboard goes.
        m_fields[f]->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
            event.Skip();
            ApplyQuietly();
        });
        sizer->Add(m_fields[f], 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kMargin);
    }
    // Only typing is limited: a year that came longer from a store file is still shown whole,
    // which the toolkit's own length limit would cut.
    m_fields[Year]->Bind(wxEVT_CHAR, &TagEditor::OnYearChar, this);
    auto* voiceCaption = new wxStaticText(this, wxID_ANY, wxGetTranslation(kVoiceKey), wxDefaultPosition,
                                          wxDefaultSize, 0, kLabelName);
    sizer->Add(voiceCaption, 0, wxLEFT | wxRIGHT, kMargin);
    m_voice = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                             wxCB_READONLY, wxDefaultValidator, kComboBoxName);
    TieCaption(voiceCaption, m_voice);
    MakeChoiceBox(m_voice);
    // As wide as the editor, not as the longest voice name.
    m_voice->SetMinSize(wxSize(FromDIP(120), -1));
    // A voice chosen is a voice given: it applies at once, as a typed tag does when left.
    m_voice->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) {
        m_voiceChosen = true;
        ApplyQuietly();
    });
    m_voice->Append(wxGetTranslation(kAutomaticKey));
    m_voices.emplace_back();
    // By the names shown, as the settings page lists them.
    std::vector<VoiceDescriptor> listed;
    for (const ListedVoice& voice : m_converter.ListedVoices()) listed.push_back(voice.voice);
    std::stable_sort(listed.begin(), listed.end(), [](const VoiceDescriptor& a, const VoiceDescriptor& b) {
        return ShownVoice(a).CmpNoCase(ShownVoice(b)) < 0;
    });
    for (const VoiceDescriptor& voice : listed) VoicePosition(voice);
    // Beside the voice, a button that lets it speak its sample.
    m_previewButton = new wxButton(this, wxID_ANY, wxGetTranslation(kPreviewKey), wxDefaultPosition, wxDefaultSize,
                                   0, wxDefaultValidator, kButtonName);
    m_previewButton->SetToolTip(wxGetTranslation(kPreviewTipKey));
    m_previewButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        const VoiceDescriptor voice = PreviewVoice();
        if (m_previewAction) m_previewAction(voice);
        else m_converter.StartPreview(voice);
    });
    auto* voiceRow = new wxBoxSizer(wxHORIZONTAL);
    voiceRow->Add(m_voice, 1, wxALIGN_CENTER_VERTICAL);
    voiceRow->Add(m_previewButton, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, kMargin);
    sizer->Add(voiceRow, 0, wxEXPAND | wxLEFT | wxRIGHT, kMargin);
    sizer->Add(8, 8);
    m_saveButton = new wxButton(this, wxID_ANY, wxGetTranslation(kSaveKey), wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, kButtonName);
    m_saveButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSaveTags(); });
    sizer->Add(m_saveButton, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT, kMargin);
    // Why the book failed, whole and wrapped: its row may be too narrow for it.
    m_failure = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, kLabelName);
    sizer->Add(m_failure, 0, wxEXPAND | wxALL, kMargin);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        ShowFailure();
    });
    SetSizer(sizer);
    // Down only: across, the editor takes the width the sash leaves it.
    SetScrollRate(0, FromDIP(10));

    m_normalBackground = m_fields[Title]->GetBackgroundColour();
    m_normalForeground = m_fields[Title]->GetForegroundColour();
    Hide();
}

VoiceDescriptor TagEditor::PreviewVoice() const
{
    // The voice chosen; for "Automatic" or voices that differ, the one the first book gets.
    const int position = m_voice->GetSelection();
    if (position > 0) return m_voices.at(static_cast<size_t>(position));
    const BookRecord* book = m_selection.empty() ? nullptr : m_converter.Books().FindBook(m_selection.front());
    return book != nullptr ? m_converter.VoiceFor(*book) : m_converter.Settings().voice;
}

void TagEditor::SetBooks(const std::vector<uint32_t>& keys)
{
    m_selection = keys;
    bool mixed[FieldCount] = {};
    std::array<WideText, FieldCount> shown;
    if (!m_selection.empty()) {
        // Neighbouring pairs: a field differs somewhere exactly when some neighbours differ.
        std::array<WideText, FieldCount> previous = ValuesOf(m_converter, m_selection.front());
        for (size_t i = 1; i < m_selection.size(); ++i) {
            std::array<WideText, FieldCount> current = ValuesOf(m_converter, m_selection[i]);
            for (int f = 0; f < FieldCount; ++f) mixed[f] = mixed[f] || current[f] != previous[f];
            previous = std::move(current);
        }
        shown = ValuesOf(m_converter, m_selection.front());
    }
    for (int f = 0; f < FieldCount; ++f) {
        wxTextCtrl* field = m_fields[f];
        field->SetBackgroundColour(mixed[f] ? MixedBackground() : m_normalBackground);
        field->SetForegroundColour(mixed[f] ? MixedForeground() : m_normalForeground);
        field->ChangeValue(mixed[f] ? wxString() : ToWx(shown[f]));
        field->DiscardEdits();
    }

    bool voicesDiffer = false;
    const BookRecord* first = m_selection.empty() ? nullptr : m_converter.Books().FindBook(m_selection.front());
    const VoiceDescriptor shownVoice = first != nullptr ? first->voice : VoiceDescriptor();
    for (size_t i = 1; i < m_selection.size() && !voicesDiffer; ++i) {
        const BookRecord* book = m_converter.Books().FindBook(m_selection[i]);
        voicesDiffer = (book != nullptr ? book->voice : VoiceDescriptor()) != shownVoice;
    }
    m_voice->SetSelection(voicesDiffer ? wxNOT_FOUND : VoicePosition(shownVoice));
    m_voice->SetBackgroundColour(voicesDiffer ? MixedBackground() : m_normalBackground);
    m_voice->SetForegroundColour(voicesDiffer ? MixedForeground() : m_normalForeground);
    m_voiceChosen = false;
    ShowFailure();
    Refresh();
}

void TagEditor::ShowFailure()
{
    const BookRecord* book = m_selection.size() == 1 ? m_converter.Books().FindBook(m_selection.front()) : nullptr;
    const Failure* failure = book != nullptr ? m_converter.BookFailure(book->key) : nullptr;
    const wxString text =
        failure ? wxString::Format(wxGetTranslation(kFailedKey), ShownFailure(failure->Line())) : wxString();
    const int width = GetClientSize().GetWidth() - 2 * kMargin;
    if (m_failure->GetLabel() == text && m_failureWidth == width) return;
    m_failureWidth = width;
    m_failure->SetLabel(text);
    if (width > 0) m_failure->Wrap(width);
    m_failure->Show(!text.empty());
    Layout();
}

int TagEditor::VoicePosition(const VoiceDescriptor& voice)
{
    const auto found = std::find(m_voices.begin(), m_voices.end(), voice);
    if (found != m_voices.end()) return static_cast<int>(found - m_voices.begin());
    m_voices.push_back(voice);
    return m_voice->Append(ShownVoice(voice));
}

bool TagEditor::ApplyEdits()
{
    bool edited = m_voiceChosen && m_voice->GetSelection() != wxNOT_FOUND;
    for (wxTextCtrl* field : m_fields) edited = edited || field->IsModified();
    if (!edited) return false;
    for (uint32_t key : m_selection) {
        for (int f = 0; f < FieldCount; ++f) {
            wxTextCtrl* field = m_fields[f];
            if (!field->IsModified()) continue;
            WideText value = ToWideText(field->GetValue());
            if (f == Title && value.empty()) continue;
            // Looked up again for every field: saving never moves a book, but a key that left
            // the list meanwhile must simply be skipped.
            BookRecord* book = FindListed(m_converter, key);
            if (book == nullptr) break;
            TagOf(*book, Field(f)) = std::move(value);
            m_converter.Books().SaveBook(*book);
        }
        const int voice = m_voice->GetSelection();
        BookRecord* book = FindListed(m_converter, key);
        if (m_voiceChosen && voice != wxNOT_FOUND && book != nullptr) {
            book->voice = VoiceAt(voice);
            m_converter.Books().SaveBook(*book);
        }
    }
    for (wxTextCtrl* field : m_fields) field->DiscardEdits();
    m_voiceChosen = false;
    return true;
}

void TagEditor::ApplyQuietly()
{
    // The keyboard also leaves a field as the window goes: its controls may be half gone then
    // (the frame applies the edits before it closes).
    if (IsBeingDeleted() || !ApplyEdits()) return;
    if (wxWindow* parent = GetParent()) {
        auto* saved = new wxCommandEvent(EVT_TAGS_SAVED, GetId());
        saved->SetInt(0);
        wxQueueEvent(parent, saved);
    }
}

void TagEditor::OnSaveTags()
{
    ApplyEdits();
    if (wxWindow* parent = GetParent()) {
        auto* saved = new wxCommandEvent(EVT_TAGS_SAVED, GetId());
        saved->SetInt(1);
        wxQueueEvent(parent, saved);
    }
}

void TagEditor::OnYearChar(wxKeyEvent& event)
{
    const wxChar c = event.GetUnicodeKey();
    const bool printable = c != WXK_NONE && c >= 32 && c != WXK_DELETE && !event.ControlDown() && !event.AltDown();
    if (printable) {
        long from = 0;
        long to = 0;
        m_fields[Year]->GetSelection(&from, &to);
        const size_t kept = m_fields[Year]->GetValue().length() - static_cast<size_t>(to - from);
        if (kept >= kYearLength) return;  // refused: not skipped, so the character is not inserted
    }
    event.Skip();
}
