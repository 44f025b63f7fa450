#pragma once
// The program's own icon, built into the executable in every size it ships.

#include <wx/iconbndl.h>

/// The icon in all its sizes, for a window's title bar and task switcher. GUI thread.
wxIconBundle AppIconBundle();
