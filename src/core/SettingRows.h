#pragma once
// Every setting the user can change, described once. The settings page builds its controls from
// these rows, the settings file reads and writes their keys, and the command line makes its
// options and help from them.
//
// To add a setting: name it in Setting, then add its row to the table in SettingRows.cpp where it
// belongs on the settings page (the table runs top to bottom as the page does): its config.cfg
// key, caption and tooltip, kind, range, the three defaults, its command-line option and help, and
// an Applies that writes the value into the ConversionSettings the converter takes. Nothing else
// needs to change: the page, the file and the command line read the row. The page shows the row
// in the section of the row above it, unless the row starts another one (.In(...)).
//
//     Row(Setting::Chapters, "Chapters", SettingKind::CheckBox, {0, 1, 1})
//         .Shown(TranslationKey("Chapters"), TranslationKey("One MP3 chapter per chapter of the book"))
//         .Option("--chapters", "", "mark the book's chapters", OptionGroup::Convert)
//         .Applies([](ConversionSettings& s, const SettingValue& v) { s.chapters = v.number != 0; }),

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ConversionSettings;

/// The settings, by name. The order here means nothing; the table's order is the page's.
enum class Setting {
    ThreadCount,
    FragmentSize,
    Chapters,
    Voice,
    Rate,
    Pitch,
    Volume,
    MinBitrate,
    MaxBitrate,
    Quality,
    OutputFolder,
    OutputFormat,
    KeepFragments,
    BookHeader,
    FragmentHeader,
    FragmentFooter,
    BookFooter,
    MatchLanguage,
    Loudness,
    ChapterPause,
    HeadingPause,
    ParagraphPause,
    TimedText,
    ReadAlong,
    SkipFrontMatter,
    Notes,
    Count
};
constexpr size_t kSettingCount = static_cast<size_t>(Setting::Count);

enum class SettingKind {
    Slider,   ///< a whole number from min to max, shown with a value label
    CheckBox, ///< 0 or 1; on the command line --option and --no-option
    Choice,   ///< a position in choices; the file and the command line hold the choice's text
    Text,     ///< free text (the announcement templates); its default is a translation key
    Voice,    ///< ENGINE\NAME; the file keeps its position in the voice list and its label
    Folder,   ///< a folder's path; its default is the user's output folder
};

/// The number a setting takes when nothing gives one (a slider's position, 0/1 for a check box,
/// a position among the choices, a position in the voice list).
struct SettingDefaults {
    int whenKeyAbsent; ///< config.cfg exists but lacks the key (a key added after it was written)
    int forNewUser;    ///< there is no config.cfg yet
    int onCommandLine; ///< the option is not given
};

/// The settings page's sections, in the page's order.
enum class SettingSection { Speech, Sound, Output, Announcements, Count };

/// Which subcommands take a setting's option: `text` shows what would be spoken, `convert` speaks.
enum class OptionGroup { None, TextAndConvert, Convert };

/// Two settings kept in order: a change that would pass the other drags it along.
enum class Coupling { None, AtOrBelow, AtOrAbove };

/// A setting's value as the front ends hold it: the number of the kinds that have one, else
/// the text (UTF-8). A voice has both: its position in the voice list and its label.
struct SettingValue {
    int number = 0;
    std::string text;
};

/// One value per setting.
class SettingValues {
public:
    SettingValue& operator[](Setting id) { return m_values[static_cast<size_t>(id)]; }
    const SettingValue& operator[](Setting id) const { return m_values[static_cast<size_t>(id)]; }

private:
    std::array<SettingValue, kSettingCount> m_values{};
};

struct SettingRow {
    Setting id = Setting::Count;
    const char* key = nullptr; ///< in config.cfg
    SettingKind kind = SettingKind::Slider;
    int min = 0; ///< a slider's range; a check box's is 0 to 1, a choice's 0 to its last choice
    int max = 0;
    SettingDefaults defaults{};
    const char* text = nullptr;        ///< a text's default: English, and its translation key
    /// A text's default where its default number is 1 (a new user's): a key spoken in each book's
    /// own language (BookTemplates), kept as the key wherever it is stored. Null: text alone.
    const char* newText = nullptr;
    std::vector<const char*> choices;  ///< a choice's values as stored; also their translation keys

    // The settings page.
    const char* caption = nullptr;  ///< translation key
    const char* tooltip = nullptr;  ///< translation key; a text's tooltip is its caption, ":\n" and this
    int windowId = 0;               ///< the control's identifier; 0: any
    int labelWindowId = 0;          ///< a slider's value label's identifier; 0: any
    bool spaceAbove = true;         ///< a spacer above the row; rows of one group go without
    bool previews = false;          ///< a change lets the voice speak its sample
    /// The page's section; a row that names none is in the section of the row above it.
    SettingSection section = SettingSection::Count;
    bool counts = false;            ///< a slider's number is a count: a spin button shows it
    std::string (*label)(int number) = nullptr; ///< a slider's value label
    const char* unit = nullptr; ///< translation key of the unit shown after the value label
    /// A slider at 0 is off: the label says so and the command line has --no-NAME for it.
    bool zeroIsOff = false;
    /// A slider's number per unit of its command-line value, which may have as many decimals:
    /// 10 for a pause kept in tenths and given in seconds.
    int perUnit = 1;

    // The command line.
    const char* option = nullptr; ///< "--name"; null: none
    const char* valueName = "";   ///< "N", "TEXT"; a check box takes none
    const char* help = "";        ///< what the option does; range and default are added
    bool optionTurnsOff = false;  ///< a check box whose one option turns it off ("--keep-...")
    OptionGroup group = OptionGroup::None;

    /// The setting this one stays in order with, and how.
    Setting coupled = Setting::Count;
    Coupling coupling = Coupling::None;

    /// Writes the value into the settings; null for the voice and the folder, which each front end
    /// finds in its own way (the voice list, the user's output folder).
    void (*apply)(ConversionSettings& settings, const SettingValue& value) = nullptr;
};

/// Every row, in the table's order: the order values are loaded in and the command line's.
const std::vector<SettingRow>& SettingRows();
/// The rows as the settings page shows them: section by section, in the table's order within each.
std::vector<const SettingRow*> PageOrder();
/// The heading of a section on the settings page (a translation key).
const char* SectionCaption(SettingSection section);
const SettingRow& RowOf(Setting id);

/// The default of a row kept as a number, for a settings file that exists or not.
int DefaultNumber(const SettingRow& row, bool fileExists);
/// The text a Text row starts from, as a key: its new user's default where its default number is 1.
const char* DefaultText(const SettingRow& row, int number);
/// Every setting at its command-line default (voice and folder empty: the front end's choice).
SettingValues CommandLineValues();
/// Every setting as a new user of the window finds it (no settings file yet; voice and folder
/// empty: the front end's choice).
SettingValues NewUserValues();

/// Whether setting row's value to number, while its coupled setting stands at other, drags the
/// coupled setting along to number.
bool Drags(const SettingRow& row, int number, int other);

/// The converter's settings of these values: every row's Applies; the voice and the output folder
/// stay empty, for the front end to fill. Any thread.
ConversionSettings SettingsFrom(const SettingValues& values);

/// The converter's fragment size (UTF-16 units) of the fragment size setting (kilo-units).
uint32_t FragmentUnits(int kiloUnits);
/// The volume scale of a volume position: 4.0 spread over the slider's span, times the position.
float VolumeScale(int position);
