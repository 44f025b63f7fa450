#include "Accessibility.h"

#include <wx/stattext.h>
#include <wx/window.h>

#include <gtk/gtk.h>

namespace {

/// The widget screen readers meet for the control: a scrolled control (the lists) is read
/// through the widget it scrolls.
GtkWidget* ReadWidget(wxWindow* control)
{
    GtkWidget* widget = control ? static_cast<GtkWidget*>(control->GetHandle()) : nullptr;
    if (widget != nullptr && GTK_IS_SCROLLED_WINDOW(widget)) {
        if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget))) widget = child;
    }
    return widget;
}

AtkObject* AccessibleOf(wxWindow* control)
{
    GtkWidget* widget = ReadWidget(control);
    return widget ? gtk_widget_get_accessible(widget) : nullptr;
}

} // namespace

void SetAccessibleName(wxWindow* control, const wxString& name)
{
    if (AtkObject* accessible = AccessibleOf(control)) atk_object_set_name(accessible, name.utf8_str());
}

void TieCaption(wxStaticText* caption, wxWindow* control)
{
    AtkObject* label = AccessibleOf(caption);
    AtkObject* named = AccessibleOf(control);
    if (label == nullptr || named == nullptr) return;
    atk_object_add_relationship(named, ATK_RELATION_LABELLED_BY, label);
    atk_object_add_relationship(label, ATK_RELATION_LABEL_FOR, named);
    // A control that shows a name of its own (a choice its current entry) keeps it.
    const char* name = atk_object_get_name(named);
    if (name == nullptr || *name == '\0') atk_object_set_name(named, caption->GetLabelText().utf8_str());
}

void MarkAsStatusLine(wxStaticText* label)
{
    if (AtkObject* accessible = AccessibleOf(label)) atk_object_set_role(accessible, ATK_ROLE_STATUSBAR);
}
