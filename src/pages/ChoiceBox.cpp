#include "ChoiceBox.h"

#include <wx/combobox.h>
#include <wx/time.h>

#include <gtk/gtk.h>

#include <memory>

namespace {

/// Letters typed closer together than this make one search; after a pause a new one begins.
constexpr long kTypingPauseMs = 1000;

/// True when typed starts a word of text: at its start or after a character that is neither a
/// letter nor a digit. Both lower case.
bool StartsAWord(const wxString& text, const wxString& typed)
{
    for (size_t at = text.find(typed); at != wxString::npos; at = text.find(typed, at + 1)) {
        if (at == 0 || !wxIsalnum(text[at - 1])) return true;
    }
    return false;
}

void HideTextCursor(wxComboBox* box)
{
    GtkWidget* widget = static_cast<GtkWidget*>(box->GetHandle());
    if (widget == nullptr || !GTK_IS_COMBO_BOX(widget) || !gtk_combo_box_get_has_entry(GTK_COMBO_BOX(widget))) return;
    GtkWidget* entry = gtk_bin_get_child(GTK_BIN(widget));
    if (entry == nullptr) return;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "entry { caret-color: transparent; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(entry), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

} // namespace

int FindTypedEntry(const wxComboBox* box, const wxString& typed, int from, bool stay)
{
    const int count = static_cast<int>(box->GetCount());
    if (count == 0 || typed.empty()) return wxNOT_FOUND;
    const wxString wanted = typed.Lower();
    const int start = from < 0 ? 0 : (stay ? from : from + 1);
    for (int step = 0; step < count; ++step) {
        const int entry = (start + step) % count;
        if (StartsAWord(box->GetString(static_cast<unsigned>(entry)).Lower(), wanted)) return entry;
    }
    return wxNOT_FOUND;
}

void MakeChoiceBox(wxComboBox* box)
{
    HideTextCursor(box);
    struct Typed {
        wxString text;
        wxLongLong last = 0;
    };
    auto typed = std::make_shared<Typed>();
    // The key-down event: the text part, not being editable, makes no character events.
    box->Bind(wxEVT_KEY_DOWN, [box, typed](wxKeyEvent& event) {
        const wxChar c = event.GetUnicodeKey();
        if (c == WXK_NONE || c <= ' ' || c == WXK_DELETE || event.ControlDown() || event.AltDown()) {
            event.Skip();
            return;
        }
        const wxLongLong now = wxGetLocalTimeMillis();
        if (now - typed->last > kTypingPauseMs) typed->text.clear();
        typed->last = now;
        // The same letter again goes on to the next entry it starts; more letters narrow the search.
        const bool repeated = typed->text.length() == 1 && typed->text == wxString(c).Lower();
        if (!repeated) typed->text += wxString(c).Lower();
        const int found = FindTypedEntry(box, typed->text, box->GetSelection(), typed->text.length() > 1);
        if (found == wxNOT_FOUND || found == box->GetSelection()) return;
        box->SetSelection(found);
        wxCommandEvent chosen(wxEVT_COMBOBOX, box->GetId());
        chosen.SetEventObject(box);
        chosen.SetInt(found);
        chosen.SetString(box->GetString(static_cast<unsigned>(found)));
        box->ProcessWindowEvent(chosen);
    });
}
