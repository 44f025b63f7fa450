#include "Accessibility.h"

#include <wx/dataview.h>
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

namespace {

void Tie(AtkObject* label, AtkObject* named, const wxString& caption)
{
    atk_object_add_relationship(named, ATK_RELATION_LABELLED_BY, label);
    atk_object_add_relationship(label, ATK_RELATION_LABEL_FOR, named);
    // A control that shows a name of its own (a choice its current entry) keeps it.
    const char* name = atk_object_get_name(named);
    if (name == nullptr || *name == '\0') atk_object_set_name(named, caption.utf8_str());
}

} // namespace

void TieCaption(wxStaticText* caption, wxWindow* control)
{
    AtkObject* label = AccessibleOf(caption);
    AtkObject* named = AccessibleOf(control);
    if (label == nullptr || named == nullptr) return;
    Tie(label, named, caption->GetLabelText());
    GtkWidget* widget = ReadWidget(control);
    if (GTK_IS_COMBO_BOX(widget) && gtk_combo_box_get_has_entry(GTK_COMBO_BOX(widget))) {
        if (GtkWidget* entry = gtk_bin_get_child(GTK_BIN(widget)))
            Tie(label, gtk_widget_get_accessible(entry), caption->GetLabelText());
    }
}

void TellRowChanged(wxDataViewCtrl* list, int row)
{
    GtkWidget* view = list != nullptr ? list->GtkGetTreeView() : nullptr;
    GtkTreeModel* model = view != nullptr ? gtk_tree_view_get_model(GTK_TREE_VIEW(view)) : nullptr;
    if (model == nullptr || row < 0) return;
    // wx only redraws a changed row; the toolkit's own notice also renews what the row's
    // accessible cells say, and announces it.
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    GtkTreeIter iter;
    if (gtk_tree_model_get_iter(model, &iter, path)) gtk_tree_model_row_changed(model, path, &iter);
    gtk_tree_path_free(path);
}

void MarkAsStatusLine(wxStaticText* label)
{
    if (AtkObject* accessible = AccessibleOf(label)) atk_object_set_role(accessible, ATK_ROLE_STATUSBAR);
}
