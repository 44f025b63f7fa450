// Reading and writing the settings file: the settings page's LoadSettings and SaveSettings.
#include "SettingsFile.h"

#include <wx/combobox.h>
#include <wx/fileconf.h>
#include <wx/filepicker.h>
#include <wx/log.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>

#include "SettingsPage.h"
#include "WxText.h"

namespace {

struct NumberKey {
    const char* key;
    SettingsPage::Slider slider;
    long fallback;
};

// Read in this order: each value goes through its control's handler before the next is read,
// so the bitrate pair settles as the handlers' coupling decides.
constexpr NumberKey kNumberKeys[] = {
    {SettingsKeys::kRate, SettingsPage::Rate, 5},
    {SettingsKeys::kPitch, SettingsPage::Pitch, -5},
    {SettingsKeys::kThreadCount, SettingsPage::ThreadCount, 2},
    {SettingsKeys::kFragmentSize, SettingsPage::FragmentSize, 10},
    {SettingsKeys::kVolume, SettingsPage::Volume, 15},
    {SettingsKeys::kMinBitrate, SettingsPage::MinBitrate, 32},
    {SettingsKeys::kMaxBitrate, SettingsPage::MaxBitrate, 256},
    {SettingsKeys::kQuality, SettingsPage::Quality, 9},
};

// Written after "Voice" and "VoiceName", in this order (not the read order).
constexpr NumberKey kWriteOrder[] = {
    {SettingsKeys::kThreadCount, SettingsPage::ThreadCount, 0},
    {SettingsKeys::kRate, SettingsPage::Rate, 0},
    {SettingsKeys::kPitch, SettingsPage::Pitch, 0},
    {SettingsKeys::kFragmentSize, SettingsPage::FragmentSize, 0},
    {SettingsKeys::kVolume, SettingsPage::Volume, 0},
    {SettingsKeys::kMinBitrate, SettingsPage::MinBitrate, 0},
    {SettingsKeys::kMaxBitrate, SettingsPage::MaxBitrate, 0},
    {SettingsKeys::kQuality, SettingsPage::Quality, 0},
};

struct TextKey {
    const char* key;
    SettingsPage::Template field;
    const char* fallbackKey; // a translation key: the default is the active catalog's text
};

constexpr TextKey kTemplateKeys[] = {
    {SettingsKeys::kBookHeader, SettingsPage::BookHeader, wxTRANSLATE("%booktitle%.")},
    {SettingsKeys::kFragmentHeader, SettingsPage::FragmentHeader, wxTRANSLATE("Fragment number %fragid%.")},
    {SettingsKeys::kFragmentFooter, SettingsPage::FragmentFooter, wxTRANSLATE(". The end of fragment.")},
    {SettingsKeys::kBookFooter, SettingsPage::BookFooter, wxTRANSLATE(". The end.")},
};

/// Local file only, encoding found from a byte-order mark (UTF-8 without one); environment
/// variables in values are expanded on reading, as the library does by default.
std::unique_ptr<wxFileConfig> OpenSettings(const wxString& path)
{
    return std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, path, wxEmptyString,
                                          wxCONFIG_USE_LOCAL_FILE);
}

} // namespace

void SettingsPage::LoadSettings(const wxString& path)
{
    const std::unique_ptr<wxFileConfig> config = OpenSettings(path);

    // A stored position past the end of the list selects nothing; a stored name still listed wins.
    const long position = config->ReadLong(SettingsKeys::kVoice, 0);
    int selection = position >= 0 && position < static_cast<long>(m_voiceList->GetCount())
                        ? static_cast<int>(position)
                        : wxNOT_FOUND;
    wxString name;
    if (config->Read(SettingsKeys::kVoiceName, &name)) {
        const int named = m_voiceList->FindString(name, true);
        if (named != wxNOT_FOUND) selection = named;
    }
    m_voiceList->SetSelection(selection);
    OnVoice();

    for (const NumberKey& entry : kNumberKeys) {
        SetSlider(entry.slider, config->ReadLong(entry.key, entry.fallback));
        RunHandler(entry.slider);
    }

    m_picker->SetPath(config->Read(SettingsKeys::kOutputDir, m_picker->GetPath()));
    OnOutputDir();

    // Setting a field's text raises its text event, whose handler hands it to the converter.
    for (const TextKey& entry : kTemplateKeys)
        m_templates[entry.field]->SetValue(config->Read(entry.key, wxGetTranslation(entry.fallbackKey)));
}

bool SettingsPage::SaveSettings(const wxString& path) const
{
    // This runs as the program ends: a message box would have nobody to read it.
    wxLogNull quiet;
    std::error_code ignored; // a folder that cannot be made shows as a failed write below
    std::filesystem::create_directories(ToFsPath(path).parent_path(), ignored);

    bool written = false;
    {
        const std::unique_ptr<wxFileConfig> config = OpenSettings(path);
        const int selection = m_voiceList->GetSelection();
        config->Write(SettingsKeys::kVoice, static_cast<long>(selection));
        config->Write(SettingsKeys::kVoiceName,
                      selection == wxNOT_FOUND ? wxString() : m_voiceList->GetString(selection));
        for (const NumberKey& entry : kWriteOrder)
            config->Write(entry.key, static_cast<long>(m_sliders[entry.slider]->GetValue()));
        config->Write(SettingsKeys::kOutputDir, m_picker->GetPath());
        for (const TextKey& entry : kTemplateKeys) config->Write(entry.key, m_templates[entry.field]->GetValue());
        written = config->Flush();
    }
    if (!written) std::cerr << "parlavox: the settings could not be saved to " << path.utf8_string() << '\n';
    return written;
}
