#pragma once
// A read-only combo box that behaves as the choice it is: its text part shows no text cursor,
// and typing picks an entry, as type-ahead does in a list.

#include <wx/string.h>

class wxComboBox;

/// Typing into the box (with the keyboard on it) selects the next entry that has a word starting
/// with the letters typed since the last pause, and raises the box's own selection event; its
/// text part shows no cursor. GUI thread.
void MakeChoiceBox(wxComboBox* box);

/// The entry that has a word starting with typed (in any letter case), looking from the entry
/// after from (or from itself when stay is true) round to it; wxNOT_FOUND when none has.
int FindTypedEntry(const wxComboBox* box, const wxString& typed, int from, bool stay);
