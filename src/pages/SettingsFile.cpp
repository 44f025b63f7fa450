#include "SettingsFile.h"

#include <wx/display.h>
#include <wx/fileconf.h>
#include <wx/toplevel.h>
#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "WxText.h"

namespace {

/// Our own addition, written after "Voice": the voice's label (ENGINE\NAME). "Voice" holds a
/// position, which names another voice once a voice is installed or removed; this label wins
/// when the list still has it. Other versions keep it as an unknown line.
constexpr const char* kVoiceNameKey = "VoiceName";

/// A new file gets the fourteen keys every version knows first, in the order earlier versions
/// wrote them; the keys added since follow in the table's order, after them.
constexpr Setting kWrittenFirst[] = {
    Setting::Voice,      Setting::ThreadCount, Setting::Rate,           Setting::Pitch,
    Setting::FragmentSize, Setting::Volume,    Setting::MinBitrate,     Setting::MaxBitrate,
    Setting::Quality,    Setting::OutputFolder, Setting::BookHeader,    Setting::FragmentHeader,
    Setting::FragmentFooter, Setting::BookFooter};

std::vector<const SettingRow*> WriteOrder()
{
    std::vector<const SettingRow*> order;
    for (Setting id : kWrittenFirst) order.push_back(&RowOf(id));
    for (const SettingRow& row : SettingRows())
        if (std::find(std::begin(kWrittenFirst), std::end(kWrittenFirst), row.id) == std::end(kWrittenFirst))
            order.push_back(&row);
    return order;
}

/// Local file only, encoding found from a byte-order mark (UTF-8 without one); environment
/// variables in values are expanded on reading, as the library does by default.
std::unique_ptr<wxFileConfig> OpenSettings(const wxString& path)
{
    return std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, path, wxEmptyString,
                                          wxCONFIG_USE_LOCAL_FILE);
}

SettingValue ReadValue(const wxFileConfig& config, const SettingRow& row, bool fileExists,
                       const wxString& defaultFolder)
{
    SettingValue value;
    value.number = DefaultNumber(row, fileExists);
    switch (row.kind) {
    case SettingKind::Slider:
    case SettingKind::CheckBox:
    case SettingKind::Voice: value.number = static_cast<int>(config.ReadLong(row.key, value.number)); break;
    case SettingKind::Choice: {
        const std::string stored = config.Read(row.key, wxString()).utf8_string();
        for (size_t i = 0; i < row.choices.size(); ++i)
            if (stored == row.choices[i]) value.number = static_cast<int>(i);
        break;
    }
    case SettingKind::Text: {
        // A new user's default is a key spoken in each book's language, so it stays the key.
        const char* text = DefaultText(row, value.number);
        value.text = config.Read(row.key, text == row.text ? wxGetTranslation(text) : wxString::FromUTF8(text))
                         .utf8_string();
        break;
    }
    case SettingKind::Folder: {
        // An empty or relative folder would be the working folder of whoever starts the program.
        const wxString folder = config.Read(row.key, defaultFolder);
        value.text = (ToFsPath(folder).is_absolute() ? folder : defaultFolder).utf8_string();
        break;
    }
    }
    if (row.kind == SettingKind::Voice) value.text = config.Read(kVoiceNameKey, wxString()).utf8_string();
    return value;
}

void WriteValue(wxFileConfig& config, const SettingRow& row, const SettingValue& value)
{
    switch (row.kind) {
    case SettingKind::Slider:
    case SettingKind::CheckBox: config.Write(row.key, static_cast<long>(value.number)); break;
    case SettingKind::Choice: config.Write(row.key, wxString::FromUTF8(row.choices.at(value.number))); break;
    case SettingKind::Text:
    case SettingKind::Folder: config.Write(row.key, wxString::FromUTF8(value.text)); break;
    case SettingKind::Voice:
        config.Write(row.key, static_cast<long>(value.number));
        config.Write(kVoiceNameKey, wxString::FromUTF8(value.text));
        break;
    }
}

/// Our own addition too, after the settings: the window's placement under keys that start with
/// "Window" ("Windowx", "Windoww", "WindowMaximized"...), as the toolkit names its fields.
constexpr const char* kWindowPrefix = "Window";

/// The window's fields in the settings file, for the toolkit's own saving and restoring, which
/// knows the size a maximized window returns to.
class PlacementFields : public wxTopLevelWindow::GeometrySerializer {
public:
    explicit PlacementFields(wxFileConfig& config) : m_config(config) {}
    bool SaveField(const wxString& name, int value) const override
    {
        return m_config.Write(kWindowPrefix + name, static_cast<long>(value));
    }
    bool RestoreField(const wxString& name, int* value) override
    {
        long stored = 0;
        if (!m_config.Read(kWindowPrefix + name, &stored)) return false;
        *value = static_cast<int>(stored);
        return true;
    }

private:
    wxFileConfig& m_config;
};

} // namespace

bool SaveWindowPlacement(const wxString& path, const wxTopLevelWindow& window)
{
    if (!SettingsFileProblem(path).empty()) return false;
    wxLogNull quiet;
    std::error_code ignored;
    std::filesystem::create_directories(ToFsPath(path).parent_path(), ignored);
    const std::unique_ptr<wxFileConfig> config = OpenSettings(path);
    PlacementFields fields(*config);
    return window.SaveGeometry(fields) && config->Flush();
}

bool RestoreWindowPlacement(const wxString& path, wxTopLevelWindow& window)
{
    if (!wxFileExists(path)) return false;
    wxLogNull quiet;
    const std::unique_ptr<wxFileConfig> config = OpenSettings(path);
    PlacementFields fields(*config);
    int x = 0, y = 0, width = 0, height = 0, maximized = 0;
    if (!fields.RestoreField("x", &x) || !fields.RestoreField("y", &y) || !fields.RestoreField("w", &width) ||
        !fields.RestoreField("h", &height) || width <= 0 || height <= 0)
        return false;
    // A screen that was unplugged since must not keep the window out of sight.
    const wxRect rect(x, y, width, height);
    bool seen = false;
    for (unsigned display = 0; display < wxDisplay::GetCount() && !seen; ++display)
        seen = wxDisplay(display).GetGeometry().Intersects(rect);
    if (!seen) return false;
    // Not the toolkit's own restoring: it grows the window to the pages' best size, which is the
    // whole settings page, so a window made smaller came back large.
    window.SetSize(rect);
    if (fields.RestoreField("Maximized", &maximized) && maximized != 0) window.Maximize();
    return true;
}

bool SaveListSort(const wxString& path, const wxString& key, int column, bool ascending)
{
    if (!SettingsFileProblem(path).empty()) return false;
    wxLogNull quiet;
    const std::unique_ptr<wxFileConfig> config = OpenSettings(path);
    if (column < 0 && !config->HasEntry(key)) return true;
    // One number: the column counted from 1, negative for the other way round, 0 for none.
    const long stored = column < 0 ? 0 : (column + 1) * (ascending ? 1 : -1);
    return config->Write(key, stored) && config->Flush();
}

bool ReadListSort(const wxString& path, const wxString& key, int& column, bool& ascending)
{
    column = -1;
    ascending = true;
    if (!wxFileExists(path)) return false;
    wxLogNull quiet;
    const std::unique_ptr<wxFileConfig> config = OpenSettings(path);
    long stored = 0;
    if (!config->Read(key, &stored) || stored == 0) return false;
    column = static_cast<int>(std::labs(stored)) - 1;
    ascending = stored > 0;
    return true;
}

SettingValues ReadSettingsFile(const wxString& path, const wxString& defaultFolder)
{
    // Asked before opening: a missing file gives an empty configuration, nothing is reported.
    const bool fileExists = wxFileExists(path);
    const std::unique_ptr<wxFileConfig> config = OpenSettings(path);
    SettingValues values;
    for (const SettingRow& row : SettingRows()) values[row.id] = ReadValue(*config, row, fileExists, defaultFolder);
    return values;
}

std::string SettingsFileProblem(const wxString& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(ToFsPath(path), ec);
    // Nothing there yet, or a file (a link to one is written through, as the library does).
    if (!fs::exists(status) || fs::is_regular_file(status)) return std::string();
    return fs::is_directory(status) ? "it is a folder" : "it is not a file";
}

bool WriteSettingsFile(const wxString& path, const SettingValues& values)
{
    // The library would leave a temporary file beside a folder at each try, and fail.
    const std::string problem = SettingsFileProblem(path);
    if (!problem.empty()) {
        std::cerr << "parlavox: the settings cannot be saved to " << path.utf8_string() << ": " << problem << '\n';
        return false;
    }
    // This runs as the program ends: a message box would have nobody to read it.
    wxLogNull quiet;
    std::error_code ignored; // a folder that cannot be made shows as a failed write below
    std::filesystem::create_directories(ToFsPath(path).parent_path(), ignored);

    bool written = false;
    {
        const std::unique_ptr<wxFileConfig> config = OpenSettings(path);
        for (const SettingRow* row : WriteOrder()) WriteValue(*config, *row, values[row->id]);
        written = config->Flush();
    }
    if (!written) std::cerr << "parlavox: the settings could not be saved to " << path.utf8_string() << '\n';
    return written;
}
