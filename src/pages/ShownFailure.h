#pragma once
// How the window words why a book failed. The pipeline says it in the program's own English and
// names voices by ENGINE\NAME; the window translates the sentences it knows and names a voice as
// the voice lists do.

#include <wx/string.h>

#include <string>

/// The failure in the window's language: a known sentence translated, the voice it names shown by
/// ShownVoice, the rest (a cause from the system or a library) as given. GUI thread.
wxString ShownFailure(const std::string& failure);
