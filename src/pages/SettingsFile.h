#pragma once
// The settings file "config.cfg": wxFileConfig's INI form, every entry in the root group, one key
// per setting row (SettingRows.h). The settings page reads it when it is built and writes it when
// it goes; nothing else touches it. Other versions of the program read the same file.

#include <wx/string.h>

class wxTopLevelWindow;

#include <string>

#include "SettingRows.h"

/// Every setting from the file at path. A key the file lacks, or whose value cannot be read as
/// its kind, takes its row's default: for a new user when there is no file, else for a missing
/// key; a text's default is the active catalog's text, a folder's is defaultFolder, which also
/// stands in for a stored folder that is empty or relative (it would follow the working folder). The voice
/// holds the stored position and the stored ENGINE\NAME label (empty when there is none).
SettingValues ReadSettingsFile(const wxString& path, const wxString& defaultFolder);

/// Writes every setting to the file at path, making its folder, keeping the lines it does not
/// know and the order of the lines it has. False when the folder or file cannot be written
/// (said once on standard error: this runs as the program ends, when no window is left to say
/// it); nothing is written, and no temporary file made, where SettingsFileProblem finds one.
bool WriteSettingsFile(const wxString& path, const SettingValues& values);

/// Why no settings can be written at path (something other than a file stands there, such as a
/// folder); empty when they can be tried. GUI thread.
std::string SettingsFileProblem(const wxString& path);

/// Writes where the window stands (position, size, whether maximized; the size it has when not
/// maximized) to the settings file at path, beside the settings, keeping every other line.
/// False when it cannot be written. GUI thread.
bool SaveWindowPlacement(const wxString& path, const wxTopLevelWindow& window);
/// Puts the window where SaveWindowPlacement found it; false (the window left as it is) when the
/// file holds no placement, or one that no screen shows. GUI thread.
bool RestoreWindowPlacement(const wxString& path, wxTopLevelWindow& window);

/// Writes the order a list's rows are sorted in (the column, -1 for none, and which way) under
/// the key, keeping every other line; a list never sorted writes nothing. False when it cannot
/// be written. GUI thread.
bool SaveListSort(const wxString& path, const wxString& key, int column, bool ascending);
/// The order SaveListSort wrote under the key; false (column -1) when the file holds none.
bool ReadListSort(const wxString& path, const wxString& key, int& column, bool& ascending);
