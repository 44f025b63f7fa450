#include "Translations.h"

#include <wx/log.h>
#include <wx/utils.h>

namespace {

/// The two-letter code of the locale's language. When the system lacks the locale of the user's
/// language, wx knows no canonical name; the language then comes from the environment as the
/// C library would read it.
wxString LanguageCode(const wxLocale& locale)
{
    wxString code = locale.GetCanonicalName().Left(2);
    if (!code.empty()) return code;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        wxString value;
        if (!wxGetEnv(name, &value) || value.empty()) continue;
        if (value == "C" || value.StartsWith("C.") || value == "POSIX") return wxString();
        return value.Left(2);
    }
    return wxString();
}

/// Makes a locale for the language and adds its catalog; the locale's name may be missing from
/// the system (wx then only warns, which must not become a message box).
std::unique_ptr<wxLocale> LoadCatalog(int language, const wxString& prefix, bool& loaded)
{
    wxLogNull quiet;
    auto locale = std::make_unique<wxLocale>();
    locale->Init(language, wxLOCALE_LOAD_DEFAULT);
    wxLocale::AddCatalogLookupPathPrefix(prefix);
    const wxString domain = "parlavox-" + (language == wxLANGUAGE_ENGLISH ? wxString("en") : LanguageCode(*locale));
    // The message ids are keys, not English: the English catalog must load like any other.
    loaded = locale->AddCatalog(domain, wxLANGUAGE_UNKNOWN, wxString()) && locale->IsLoaded(domain);
    return locale;
}

} // namespace

std::unique_ptr<wxLocale> SetupTranslations(const std::filesystem::path& langFolder)
{
    if (langFolder.empty()) return nullptr;
    const wxString prefix = wxString::FromUTF8(langFolder.string());
    bool loaded = false;
    std::unique_ptr<wxLocale> locale = LoadCatalog(wxLANGUAGE_DEFAULT, prefix, loaded);
    if (loaded) return locale;
    locale.reset();
    return LoadCatalog(wxLANGUAGE_ENGLISH, prefix, loaded);
}
