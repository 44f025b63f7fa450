#pragma once
// The tag editor: title, author, album, genre, year, narrator, series and description of the
// books selected on the input page,
// with fields whose values differ among them marked. An edit takes effect on Enter, on Save, when
// the keyboard leaves the field and when the selection changes: typing is never lost.

#include <wx/colour.h>
#include <wx/event.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "Records.h"

class Converter;
class wxButton;
class wxComboBox;
class wxStaticText;
class wxTextCtrl;

/// Posted (queued) to the editor's parent after the tags were saved, with the editor's
/// identifier; it travels up to the input page, which relabels its rows. Its int is 1 when the
/// user asked for the save (Save, Enter): the keyboard then goes back to the list.
wxDECLARE_EVENT(EVT_TAGS_SAVED, wxCommandEvent);

/// Scrolls up and down where the window is too low for all its fields.
class TagEditor : public wxScrolled<wxPanel> {
public:
    enum Field { Title, Author, Album, Genre, Year, Narrator, Series, SeriesNumber, Description, FieldCount };

    /// Created hidden; the input page shows it while rows are selected. GUI thread only.
    TagEditor(wxWindow* parent, Converter& converter);

    /// Loads the fields from the books with these keys (row order): a value the books share is
    /// shown, a field whose values differ is empty and orange. Edits not applied before are dropped.
    void SetBooks(const std::vector<uint32_t>& keys);
    /// Writes every field the user edited since the last SetBooks or apply, and the voice when
    /// the user chose one, into each selected book and saves its store file; the edits count as
    /// written then. True when anything was written.
    bool ApplyEdits();
    /// ApplyEdits, then posts EVT_TAGS_SAVED (asked for) to the parent.
    void OnSaveTags();

    const std::vector<uint32_t>& Selection() const { return m_selection; }
    wxTextCtrl* FieldControl(Field field) const { return m_fields[field]; }
    /// The voice for the selected books: "Automatic" (position 0: no voice of their own, the
    /// batch decides), then every listed voice; no choice when the books' voices differ.
    wxComboBox* VoiceControl() const { return m_voice; }
    /// The voice at a position of the voice choice; an empty voice for "Automatic".
    const VoiceDescriptor& VoiceAt(int position) const { return m_voices.at(static_cast<size_t>(position)); }
    wxButton* SaveButton() const { return m_saveButton; }
    /// The button beside the voice that speaks the sample with PreviewVoice.
    wxButton* PreviewButton() const { return m_previewButton; }
    /// The voice chosen; for "Automatic" or voices that differ, the voice the first selected book
    /// gets.
    VoiceDescriptor PreviewVoice() const;
    /// Replaces what Preview calls (the converter's StartPreview with the voice): for tests.
    void SetPreviewAction(std::function<void(const VoiceDescriptor&)> action) { m_previewAction = std::move(action); }
    /// Why the one selected book failed; hidden when it did not (or several are selected).
    wxStaticText* FailureText() const { return m_failure; }
    /// Background and text colour of a field whose values differ among the selected books.
    static wxColour MixedBackground() { return wxColour(255, 125, 0); }
    static wxColour MixedForeground() { return *wxBLACK; }

private:
    void OnYearChar(wxKeyEvent& event);
    /// ApplyEdits, and when that wrote anything, posts EVT_TAGS_SAVED (not asked for).
    void ApplyQuietly();
    /// Shows why the one selected book failed, wrapped to the editor's width; nothing otherwise.
    void ShowFailure();
    /// The position of the voice in the choice, added at its end when it is not listed (a voice
    /// whose plug-in is gone still shows what the book holds).
    int VoicePosition(const VoiceDescriptor& voice);

    Converter& m_converter;
    std::vector<uint32_t> m_selection;
    wxTextCtrl* m_fields[FieldCount] = {};
    wxComboBox* m_voice = nullptr;
    std::vector<VoiceDescriptor> m_voices; // per position of the choice
    bool m_voiceChosen = false;            // by the user since the last SetBooks
    wxButton* m_saveButton = nullptr;
    wxButton* m_previewButton = nullptr;
    std::function<void(const VoiceDescriptor&)> m_previewAction;
    wxStaticText* m_failure = nullptr;
    int m_failureWidth = 0; ///< the width the failure was wrapped to
    wxColour m_normalBackground;
    wxColour m_normalForeground;
};
