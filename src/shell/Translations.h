#pragma once
// The translation catalog: "parlavox-<two-letter language>.mo" in the "lang" folder.

#include <wx/intl.h>

#include <filesystem>
#include <memory>

/// Installs the catalog of the system's language from langFolder, else the English one, and
/// returns the locale that holds it (keep it while texts are shown). Null when langFolder is
/// empty: the keys themselves are shown then. Reports nothing. GUI thread.
std::unique_ptr<wxLocale> SetupTranslations(const std::filesystem::path& langFolder);
