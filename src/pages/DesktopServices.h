#pragma once
// What the desktop does for the window beyond the toolkit: whether a session bus is there to
// carry notices, and showing a file in the file manager.

#include <wx/string.h>

/// True when the user's session has a message bus; without one no notice can be shown, and
/// asking the bus would start one of its own. Any thread.
bool HasSessionBus();

/// Shows the file selected in the file manager (its ShowItems call on the session bus); where no
/// file manager answers, opens the folder that holds it. False when neither worked. GUI thread.
bool ShowInFileManager(const wxString& path);
