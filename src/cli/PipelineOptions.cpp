/*
 * Turns the setting rows of SettingRows into command-line options and their help text, so an
 * option and its help come from one row. Each row with an option gives one or two CliOption
 * entries. Their callbacks check the value and write it into the PipelineOptions slot they hold by
 * reference, so those values and the rows must still exist when ParseCliArgs runs the callbacks.
 * ParseConvertCommandLine gathers the flags, both groups and the share option into one list for
 * ParseCliArgs. LoadVoicing then builds the plug-ins, the voice and the dictionaries from the
 * parsed values.
 */
#include "PipelineOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "PluginRegistry.h"
#include "UserFolders.h"
#include "VoiceLabel.h"

namespace fs = std::filesystem;

namespace {

// A number counted in 1/perUnit units, as the command line writes it ("1.5").
std::string Units(int number, int perUnit)
{
    // Other unit sizes go through %g, which drops trailing zeros: 15 with perUnit 10 prints "1.5",
    // and 20 prints "2".
    if (perUnit == 1) return std::to_string(number);
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(number) / perUnit);
    return text;
}

// Reads a whole decimal number in [low, high]; anything else is refused with the reason.
std::function<Result<>(const std::string&)> IntInRange(int& target, int low, int high, const std::string& name)
{
    return [&target, low, high, name](const std::string& value) -> Result<> {
        char* end = nullptr;
        // errno is cleared so that only this strtol's ERANGE on an out-of-range number counts.
        errno = 0;
        const long parsed = value.empty() ? 0 : std::strtol(value.c_str(), &end, 10);
        // value.empty() is tested first because end stays null when strtol is skipped. Trailing
        // characters, as in "5x", leave *end nonzero and are refused.
        if (value.empty() || *end != '\0' || errno != 0 || parsed < low || parsed > high) {
            return Failure(name + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                           ", not '" + value + "'");
        }
        // parsed lies within [low, high], both ints, so the narrowing keeps its value.
        target = static_cast<int>(parsed);
        return {};
    };
}

// Reads a decimal number of units (a point and as many decimals as perUnit allows) in [low, high]
// counted in 1/perUnit units; anything else is refused with the reason.
std::function<Result<>(const std::string&)> UnitsInRange(int& target, int low, int high, int perUnit,
                                                         const std::string& name)
{
    return [&target, low, high, perUnit, name](const std::string& value) -> Result<> {
        char* end = nullptr;
        errno = 0;
        const double parsed = value.empty() ? 0.0 : std::strtod(value.c_str(), &end);
        // With perUnit 10, "1.5" scales to 15.0 and rounds to 15. "1.55" scales to 15.5 and rounds
        // to 16, which is 0.5 off, so it is refused as falling between steps.
        const double scaled = parsed * perUnit;
        const long whole = std::lround(scaled);
        // The 1e-6 tolerance absorbs binary rounding, since a decimal such as 0.1 times 10 is not
        // exactly 1 in a double.
        const bool exact = std::fabs(scaled - static_cast<double>(whole)) < 1e-6;
        if (value.empty() || *end != '\0' || errno != 0 || !exact || whole < low || whole > high) {
            return Failure(name + " takes a number from " + Units(low, perUnit) + " to " + Units(high, perUnit) +
                           " in steps of " + Units(1, perUnit) + ", not '" + value + "'");
        }
        target = static_cast<int>(whole);
        return {};
    };
}

// Options are padded to this width, so their text starts at column 26 once the two leading blanks
// are counted. Words are wrapped so that lines end by column 92.
constexpr size_t kOptionColumn = 24; // option and value name, after two blanks
constexpr size_t kHelpWidth = 92;

/// "  --option VALUE        text", the text wrapped at word ends and indented under itself.
std::string HelpLines(const std::string& option, const std::string& text)
{
    std::string out = "  " + option;
    // A longer option keeps its own line, and its text starts on the next line in the same column.
    // An empty option, as in the placeholder line, is padded all the way.
    if (option.size() < kOptionColumn) {
        out.append(kOptionColumn - option.size(), ' ');
    } else {
        out += "\n" + std::string(kOptionColumn + 2, ' ');
    }
    size_t column = kOptionColumn + 2;
    size_t at = 0;
    bool lineStart = true;
    while (at < text.size()) {
        // find gives npos past the last blank, and min clamps it so the last word runs to the end
        // of the text.
        const size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        // Only a word that is not the first on its line moves down. A single word wider than the
        // room left stays on its line and runs past kHelpWidth.
        if (!lineStart && column + 1 + word.size() > kHelpWidth) {
            out += "\n" + std::string(kOptionColumn + 2, ' ');
            column = kOptionColumn + 2;
            lineStart = true;
        }
        if (!lineStart) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineStart = false;
        // Skips the blank; two blanks in a row give an empty word, which still adds one separating
        // blank.
        at = end + 1;
    }
    return out + "\n";
}

/// The help of a setting's option: what it does, then its range and default.
std::string RowHelp(const SettingRow& row)
{
    // The command-line default: a slider's value in 1/perUnit units, 0 or 1 for a check box, an
    // index into choices, or what DefaultText turns into the text default.
    const int number = row.defaults.onCommandLine;
    std::string option = row.option;
    std::string text = row.help;
    switch (row.kind) {
    case SettingKind::Slider:
        option += std::string(" ") + row.valueName;
        // row.option + 2 skips the C string's leading "--", so an option --x gets --no-x.
        if (row.zeroIsOff) option += std::string(", --no-") + (row.option + 2);
        text += " (" + Units(row.min, row.perUnit) + " to " + Units(row.max, row.perUnit) + ", default " +
                (row.zeroIsOff && number == 0 ? std::string("off") : Units(number, row.perUnit)) + ")";
        break;
    case SettingKind::CheckBox:
        // An option that only turns its setting off gets neither a --no- form nor a default
        // remark.
        if (row.optionTurnsOff) break;
        option += std::string(", --no-") + (row.option + 2);
        text += number != 0 ? " (default on)" : " (default off)";
        break;
    case SettingKind::Choice: {
        option += std::string(" ") + row.valueName;
        std::string choices;
        for (const char* choice : row.choices) choices += (choices.empty() ? "" : ", ") + std::string(choice);
        // choices.at throws std::out_of_range if the default index lies past the last choice.
        text += " (" + choices + "; default " + row.choices.at(number) + ")";
        break;
    }
    case SettingKind::Text:
        option += std::string(" ") + row.valueName;
        text += std::string(" (default \"") + DefaultText(row, number) + "\")";
        break;
    case SettingKind::Voice:
    // No default is shown for these: an empty voice means the first voice, and an empty folder
    // means the user's.
    case SettingKind::Folder: option += std::string(" ") + row.valueName; break;
    }
    return HelpLines(option, text);
}

std::string GroupHelp(OptionGroup group)
{
    std::string help;
    for (const SettingRow& row : SettingRows())
        if (row.group == group && row.option) help += RowHelp(row);
    return help;
}

/// The option (two for a check box) that sets a row's value, checked against the row's kind.
void AddRowOptions(std::vector<CliOption>& options, const SettingRow& row, PipelineOptions& values)
{
    // The callbacks below keep references to this slot, the row and values.
    SettingValue& value = values.settings[row.id];
    const std::string name = row.option;
    switch (row.kind) {
    case SettingKind::Slider: {
        // perUnit 1 takes whole numbers only; any other perUnit takes decimals in its steps. Both
        // write value.number.
        auto read = row.perUnit == 1 ? IntInRange(value.number, row.min, row.max, name)
                                     : UnitsInRange(value.number, row.min, row.max, row.perUnit, name);
        if (row.zeroIsOff) {
            // Like --verbose, this takes no value (false), and its callback ignores the string it
            // is handed.
            options.push_back({"--no-" + name.substr(2), false, [&value](const std::string&) {
                                   value.number = 0;
                                   return Result<>();
                               }});
        }
        // Each given option drags its coupled setting as it is parsed. So when both are given,
        // whichever comes later is the one that stands.
        options.push_back({name, true, [read, &row, &values](const std::string& v) {
                               if (Result<> valid = read(v); !valid) return valid;
                               // A coupled setting that now stands on the wrong side moves along.
                               const int number = values.settings[row.id].number;
                               if (row.coupling != Coupling::None && Drags(row, number, values.settings[row.coupled].number))
                                   values.settings[row.coupled].number = number;
                               return Result<>();
                           }});
        break;
    }
    case SettingKind::CheckBox:
        // Such an option can only set 0, and nothing on the command line sets it back to 1.
        if (row.optionTurnsOff) {
            options.push_back({name, false, [&value](const std::string&) {
                                   value.number = 0;
                                   return Result<>();
                               }});
            break;
        }
        // Both forms write the same slot, so of --x and --no-x the one given last wins.
        options.push_back({name, false, [&value](const std::string&) {
                               value.number = 1;
                               return Result<>();
                           }});
        options.push_back({"--no-" + name.substr(2), false, [&value](const std::string&) {
                               value.number = 0;
                               return Result<>();
                           }});
        break;
    case SettingKind::Choice:
        options.push_back({name, true, [&row, &value, name](const std::string& v) -> Result<> {
                               // Matching is exact and case-sensitive. The index stored is the one
                               // RowHelp reads back through choices.at.
                               for (size_t i = 0; i < row.choices.size(); ++i) {
                                   if (v != row.choices[i]) continue;
                                   value.number = static_cast<int>(i);
                                   return {};
                               }
                               std::string choices;
                               for (const char* choice : row.choices) choices += (choices.empty() ? "" : ", ") + std::string(choice);
                               return Failure(name + " takes one of " + choices + ", not '" + v + "'");
                           }});
        break;
    case SettingKind::Text:
        options.push_back({name, true, [&value](const std::string& v) {
                               // Any text is taken, empty included.
                               value.text = v;
                               return Result<>();
                           }});
        break;
    case SettingKind::Voice:
        options.push_back({name, true, [&value, name](const std::string& v) -> Result<> {
                               // Only the ENGINE\NAME form is checked here; whether such a voice
                               // exists is left to LoadVoicing's Choose.
                               if (!IsVoiceLabel(v))
                                   return Failure(name + " takes ENGINE\\NAME (see parlavox-cli voices), not '" + v + "'");
                               value.text = v;
                               return {};
                           }});
        break;
    case SettingKind::Folder:
        options.push_back({name, true, [&value](const std::string& v) -> Result<> {
                               // An empty DIR is refused by a Failure with no reason text. Other
                               // folders are taken without checking that they exist.
                               value.text = v;
                               if (v.empty()) return Failure();
                               return {};
                           }});
        break;
    }
}

void AddGroupOptions(std::vector<CliOption>& options, PipelineOptions& values, OptionGroup group)
{
    // Same filter as GroupHelp, so the options and their help cover the same rows.
    for (const SettingRow& row : SettingRows())
        if (row.group == group && row.option) AddRowOptions(options, row, values);
}

} // namespace

void AddTextOptions(std::vector<CliOption>& options, PipelineOptions& values)
{
    AddGroupOptions(options, values, OptionGroup::TextAndConvert);
    // --preprocessor is no setting row, so it is added here by hand and its help line is written
    // by hand in TextOptionsHelp.
    options.push_back({"--preprocessor", true, [&values](const std::string& v) -> Result<> {
                           values.preprocessor = v;
                           if (v.empty()) return Failure();
                           return {};
                       }});
}

void AddSettingOption(std::vector<CliOption>& options, Setting id, PipelineOptions& values)
{
    AddRowOptions(options, RowOf(id), values);
}

void AddConvertOptions(std::vector<CliOption>& options, PipelineOptions& values)
{
    AddGroupOptions(options, values, OptionGroup::Convert);
}

std::string TextOptionsHelp()
{
    // The placeholder line passes an empty option, so its text starts in the text column like the
    // others.
    return GroupHelp(OptionGroup::TextAndConvert) +
           HelpLines("", "Placeholders: %fragid% %numfrags% %booktitle% %bookauthor% %bookgenre% %bookalbum% "
                         "%bookyear%") +
           HelpLines("--preprocessor DIR", "the pronunciation dictionaries (default: the \"preprocessor\" folder "
                                           "beside the program)");
}

std::string ConvertOptionsHelp()
{
    return GroupHelp(OptionGroup::Convert);
}

Result<ConvertCommandLine> ParseConvertCommandLine(const CliArgs& args)
{
    ConvertCommandLine line;
    // -v and -h write the same flags as their long forms.
    std::vector<CliOption> options = {
        {"--verbose", false, SetsFlag(line.verbose)},
        {"-v", false, SetsFlag(line.verbose)},
        {"--help", false, SetsFlag(line.help)},
        {"-h", false, SetsFlag(line.help)},
    };
    AddTextOptions(options, line.values);
    AddConvertOptions(options, line.values);
    options.push_back(ShardOption(line.share));
    // On a parse failure its reason is returned in place of the line.
    if (const Result<> parsed = ParseCliArgs(args, options, line.paths); !parsed) return parsed.Why();
    return line;
}

fs::path PreprocessorFolder(const PipelineOptions& values)
{
    // An empty value means the "preprocessor" folder beside the program.
    return values.preprocessor.empty() ? ProgramFolder() / "preprocessor" : values.preprocessor;
}

std::string SettingHelp(Setting id)
{
    return RowHelp(RowOf(id));
}

fs::path ChosenOutputFolder(const PipelineOptions& values)
{
    // The default for this setting is empty, so any text here came from --output.
    const std::string& option = values.settings[Setting::OutputFolder].text;
    if (!option.empty()) return option;
    const fs::path documents = DocumentsFolder();
    // The error is printed here and an empty path returned, so callers test for an empty path
    // rather than a Result.
    if (documents.empty()) {
        CliError("no home folder to find the output folder in: give --output DIR");
        return {};
    }
    return UserFoldersIn(documents).defaultOutput;
}

const char* const kSeeVoices = " (see parlavox-cli voices)";

Result<std::unique_ptr<BookVoicing>> LoadVoicing(const PipelineOptions& values)
{
    PluginRegistry& registry = PluginRegistry::Global();
    // The plug-in folder beside the program is loaded first, then LoadPluginPath adds its plug-ins
    // to the same global registry.
    registry.LoadPluginFolder(ProgramFolder() / "plugins");
    LoadPluginPath(registry);
    auto voicing = std::make_unique<BookVoicing>(registry, PreprocessorFolder(values));
    // An empty --voice text leaves the choice to Choose, which the header says takes the first
    // voice.
    const Result<VoiceDescriptor> voice = voicing->Choose(values.settings[Setting::Voice].text);
    // Only the first line of the reason is kept, with kSeeVoices appended.
    if (!voice) return Failure(voice.Why().Line() + kSeeVoices);
    voicing->SetVoice(*voice);
    voicing->SetMatchLanguage(SettingsFrom(values.settings).matchLanguage);
    // The batch voice's dictionaries are told about even when no book is spoken by it.
    for (const std::string& warning : voicing->RuleWarnings()) CliError("warning: " + Printable(warning));
    return voicing;
}

void TellBookVoiceWarnings(const BookVoicing& voicing, size_t& told)
{
    const std::vector<std::string>& warnings = voicing.BookVoiceRuleWarnings();
    // told is advanced past every warning printed, so repeated calls with the same counter, which
    // starts at 0, print only the warnings added since.
    for (; told < warnings.size(); ++told) CliError("warning: " + Printable(warnings[told]));
}
