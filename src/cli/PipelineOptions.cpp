#include "PipelineOptions.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "BookVoice.h"
#include "PluginRegistry.h"
#include "UserFolders.h"
#include "VoiceDispatch.h"
#include "VoiceLabel.h"

namespace fs = std::filesystem;

namespace {

// Reads a whole decimal number in [low, high]; anything else records the reason.
std::function<bool(const std::string&)> IntInRange(int& target, int low, int high, const std::string& name,
                                                   std::string& error)
{
    return [&target, low, high, name, &error](const std::string& value) {
        char* end = nullptr;
        errno = 0;
        const long parsed = value.empty() ? 0 : std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || errno != 0 || parsed < low || parsed > high) {
            error = name + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                    ", not '" + value + "'";
            return false;
        }
        target = static_cast<int>(parsed);
        return true;
    };
}

constexpr size_t kOptionColumn = 24; // option and value name, after two blanks
constexpr size_t kHelpWidth = 92;

/// "  --option VALUE        text", the text wrapped at word ends and indented under itself.
std::string HelpLines(const std::string& option, const std::string& text)
{
    std::string out = "  " + option;
    if (option.size() < kOptionColumn) {
        out.append(kOptionColumn - option.size(), ' ');
    } else {
        out += "\n" + std::string(kOptionColumn + 2, ' ');
    }
    size_t column = kOptionColumn + 2;
    size_t at = 0;
    bool lineStart = true;
    while (at < text.size()) {
        const size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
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
        at = end + 1;
    }
    return out + "\n";
}

/// The help of a setting's option: what it does, then its range and default.
std::string RowHelp(const SettingRow& row)
{
    const int number = row.defaults.onCommandLine;
    std::string option = row.option;
    std::string text = row.help;
    switch (row.kind) {
    case SettingKind::Slider:
        option += std::string(" ") + row.valueName;
        text += " (" + std::to_string(row.min) + " to " + std::to_string(row.max) + ", default " +
                std::to_string(number) + ")";
        break;
    case SettingKind::CheckBox:
        option += std::string(", --no-") + (row.option + 2);
        text += number != 0 ? " (default on)" : " (default off)";
        break;
    case SettingKind::Choice: {
        option += std::string(" ") + row.valueName;
        std::string choices;
        for (const char* choice : row.choices) choices += (choices.empty() ? "" : ", ") + std::string(choice);
        text += " (" + choices + "; default " + row.choices.at(number) + ")";
        break;
    }
    case SettingKind::Text:
        option += std::string(" ") + row.valueName;
        text += std::string(" (default \"") + row.text + "\")";
        break;
    case SettingKind::Voice:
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
    SettingValue& value = values.settings[row.id];
    std::string& error = values.error;
    const std::string name = row.option;
    switch (row.kind) {
    case SettingKind::Slider: {
        auto read = IntInRange(value.number, row.min, row.max, name, error);
        options.push_back({name, true, [read, &row, &values](const std::string& v) {
                               if (!read(v)) return false;
                               // A coupled setting that now stands on the wrong side moves along.
                               const int number = values.settings[row.id].number;
                               if (row.coupling != Coupling::None && Drags(row, number, values.settings[row.coupled].number))
                                   values.settings[row.coupled].number = number;
                               return true;
                           }});
        break;
    }
    case SettingKind::CheckBox:
        options.push_back({name, false, [&value](const std::string&) { return value.number = 1; }});
        options.push_back({"--no-" + name.substr(2), false, [&value](const std::string&) {
                               value.number = 0;
                               return true;
                           }});
        break;
    case SettingKind::Choice:
        options.push_back({name, true, [&row, &value, &error, name](const std::string& v) {
                               for (size_t i = 0; i < row.choices.size(); ++i) {
                                   if (v != row.choices[i]) continue;
                                   value.number = static_cast<int>(i);
                                   return true;
                               }
                               std::string choices;
                               for (const char* choice : row.choices) choices += (choices.empty() ? "" : ", ") + std::string(choice);
                               error = name + " takes one of " + choices + ", not '" + v + "'";
                               return false;
                           }});
        break;
    case SettingKind::Text:
        options.push_back({name, true, [&value](const std::string& v) {
                               value.text = v;
                               return true;
                           }});
        break;
    case SettingKind::Voice:
        options.push_back({name, true, [&value, &error, name](const std::string& v) {
                               VoiceDescriptor voice;
                               if (!ParseVoice(v, voice)) {
                                   error = name + " takes ENGINE\\NAME (see parlavox-cli voices), not '" + v + "'";
                                   return false;
                               }
                               value.text = v;
                               return true;
                           }});
        break;
    case SettingKind::Folder:
        options.push_back({name, true, [&value](const std::string& v) {
                               value.text = v;
                               return !v.empty();
                           }});
        break;
    }
}

void AddGroupOptions(std::vector<CliOption>& options, PipelineOptions& values, OptionGroup group)
{
    for (const SettingRow& row : SettingRows())
        if (row.group == group && row.option) AddRowOptions(options, row, values);
}

} // namespace

void AddTextOptions(std::vector<CliOption>& options, PipelineOptions& values)
{
    AddGroupOptions(options, values, OptionGroup::TextAndConvert);
    options.push_back({"--preprocessor", true, [&values](const std::string& v) {
                           values.preprocessor = v;
                           return !v.empty();
                       }});
}

void AddConvertOptions(std::vector<CliOption>& options, PipelineOptions& values)
{
    AddGroupOptions(options, values, OptionGroup::Convert);
}

std::string TextOptionsHelp()
{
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

bool ParseConvertCommandLine(const CliArgs& args, ConvertCommandLine& line, std::string& error)
{
    const auto flag = [](bool& target) { return [&target](const std::string&) { return target = true; }; };
    std::vector<CliOption> options = {
        {"--verbose", false, flag(line.verbose)},
        {"-v", false, flag(line.verbose)},
        {"--help", false, flag(line.help)},
        {"-h", false, flag(line.help)},
    };
    AddTextOptions(options, line.values);
    AddConvertOptions(options, line.values);
    options.push_back(ShardOption(line.share, line.values.error));
    if (ParseCliArgs(args, options, line.paths, error)) return true;
    if (!line.values.error.empty()) error = line.values.error;
    return false;
}

bool ParseVoice(const std::string& text, VoiceDescriptor& voice)
{
    const size_t slash = text.find('\\');
    if (slash == std::string::npos || slash == 0) return false;
    voice = VoiceOfLabel(text);
    return true;
}

fs::path PreprocessorFolder(const PipelineOptions& values)
{
    return values.preprocessor.empty() ? ProgramFolder() / "preprocessor" : values.preprocessor;
}

AnnouncementTemplates TemplatesOf(const PipelineOptions& values)
{
    const auto text = [&values](Setting id) { return FromUtf8(values.settings[id].text); };
    return {text(Setting::BookHeader), text(Setting::BookFooter), text(Setting::FragmentHeader),
            text(Setting::FragmentFooter)};
}

uint32_t FragmentUnits(const PipelineOptions& values)
{
    return FragmentUnits(values.settings[Setting::FragmentSize].number);
}

ConversionSettings BookSettingsOf(const PipelineOptions& values, const fs::path& outputFolder)
{
    ConversionSettings settings;
    settings.outputFolder = outputFolder;
    settings.fragmentSize = FragmentUnits(values);
    settings.chapters = values.settings[Setting::Chapters].number != 0;
    const AnnouncementTemplates templates = TemplatesOf(values);
    settings.bookHeader = templates.bookHeader;
    settings.bookFooter = templates.bookFooter;
    settings.fragmentHeader = templates.fragmentHeader;
    settings.fragmentFooter = templates.fragmentFooter;
    settings.output = static_cast<OutputFormat>(values.settings[Setting::OutputFormat].number);
    return settings;
}

fs::path ChosenOutputFolder(const PipelineOptions& values)
{
    const std::string& option = values.settings[Setting::OutputFolder].text;
    if (!option.empty()) return option;
    const fs::path documents = DocumentsFolder();
    if (documents.empty()) {
        CliError("no home folder to find the output folder in: give --output DIR");
        return {};
    }
    return UserFoldersIn(documents).defaultOutput;
}

bool PipelineVoices::Load(const PipelineOptions& values, std::string& error)
{
    PluginRegistry& registry = PluginRegistry::Global();
    registry.LoadPluginFolder(ProgramFolder() / "plugins");
    if (!ChooseVoice(values.settings[Setting::Voice].text, registry, m_voice, error)) return false;
    m_matchLanguage = values.settings[Setting::MatchLanguage].number != 0;
    m_voices = EnumerateVoicesWithLanguages(registry);
    m_rules = std::make_unique<VoiceRuleLists>(PreprocessorFolder(values));
    // The batch voice's dictionaries are told about even when no book is spoken by it.
    RulesOf(m_voice);
    return true;
}

VoiceDescriptor PipelineVoices::VoiceOf(const BookRecord& book) const
{
    return BookVoice(book, m_voice, m_matchLanguage, m_voices);
}

const std::vector<PreprocessorRule>& PipelineVoices::RulesOf(const VoiceDescriptor& voice)
{
    const std::vector<PreprocessorRule>& rules = m_rules->RulesFor(voice);
    for (; m_warned < m_rules->Warnings().size(); ++m_warned) CliError("warning: " + Printable(m_rules->Warnings()[m_warned]));
    return rules;
}

bool ChooseVoice(const std::string& option, const PluginRegistry& registry, VoiceDescriptor& voice,
                 std::string& error)
{
    const std::vector<VoiceDescriptor> voices = EnumerateVoices(registry);
    if (option.empty()) {
        voice = voices.empty() ? VoiceDescriptor{} : voices.front();
        return true;
    }
    ParseVoice(option, voice);
    if (std::find(voices.begin(), voices.end(), voice) != voices.end()) return true;
    error = "no voice '" + option + "' (see parlavox-cli voices)";
    return false;
}
