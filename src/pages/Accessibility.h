#pragma once
// What screen readers read of a control beyond what the toolkit tells them by itself: names for
// controls without a caption, captions tied to the controls they name, the status line's role.

#include <wx/string.h>

class wxDataViewCtrl;
class wxStaticText;
class wxWindow;

/// Gives the control the name a screen reader announces for it. GUI thread.
void SetAccessibleName(wxWindow* control, const wxString& name);

/// Ties the caption to the control below or beside it: screen readers report the control as
/// labelled by it, and read it as the name of a control that shows none of its own. A combo
/// box's text part, which takes the keyboard, is tied to it too. GUI thread.
void TieCaption(wxStaticText* caption, wxWindow* control);

/// Reports the label as a status line, whose changes screen readers announce. GUI thread.
void MarkAsStatusLine(wxStaticText* label);

/// Tells screen readers that the list's row has a new text: the toolkit's list would otherwise
/// go on reading the text it first read. GUI thread.
void TellRowChanged(wxDataViewCtrl* list, int row);
