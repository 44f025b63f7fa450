#pragma once
// The conversion settings as command-line options, with the settings file's defaults, shared by
// `text` (which shows what would be spoken) and `convert` (which speaks it).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BookShare.h"
#include "CliSupport.h"

class PluginRegistry;
#include "PreprocessorRules.h"
#include "Records.h"
#include "SettingRows.h"
#include "Templates.h"
#include "VoiceDispatch.h"

struct PipelineOptions {
    /// Every setting at its command-line default, then as the options give it. The voice is
    /// ENGINE\NAME, empty for the first voice; the output folder empty for the user's.
    SettingValues settings = CommandLineValues();
    std::filesystem::path preprocessor; ///< empty: the "preprocessor" folder beside the program

    /// Set by an option whose value was refused: the reason, for the usage error.
    std::string error;
};

/// The options of the settings both subcommands take (the fragment size, the voice and the
/// templates), and --preprocessor.
void AddTextOptions(std::vector<CliOption>& options, PipelineOptions& values);
/// The options of the settings only `convert` takes. Coupled settings are coupled in the order
/// the options are given, as the settings page couples its sliders.
void AddConvertOptions(std::vector<CliOption>& options, PipelineOptions& values);

/// The command line of convert, which status takes too: the settings, the share, -v and -h, and
/// the paths.
struct ConvertCommandLine {
    PipelineOptions values;
    BookShare share;
    bool verbose = false;
    bool help = false;
    std::vector<std::string> paths;
};
/// False on a usage error, with the reason in error.
bool ParseConvertCommandLine(const CliArgs& args, ConvertCommandLine& line, std::string& error);

/// Help text lines for the two groups.
std::string TextOptionsHelp();
std::string ConvertOptionsHelp();

/// "ENGINE\NAME" as a voice; false without a backslash or without an engine.
bool ParseVoice(const std::string& text, VoiceDescriptor& voice);

std::filesystem::path PreprocessorFolder(const PipelineOptions& values);
AnnouncementTemplates TemplatesOf(const PipelineOptions& values);
uint32_t FragmentUnits(const PipelineOptions& values);
/// The settings that decide what a book becomes (fragment size, chapters, announcements, output
/// format) as the values give them, with outputFolder as the output folder; the rest as built.
ConversionSettings BookSettingsOf(const PipelineOptions& values, const std::filesystem::path& outputFolder);


/// --output, else the default output folder; empty, after saying so, without a home folder.
std::filesystem::path ChosenOutputFolder(const PipelineOptions& values);

/// The voices and dictionaries a conversion with these options uses, for the commands that show
/// what it would speak: the voice --voice names among the voices of the engines and the plug-ins
/// beside the program (see ChooseVoice), each book's voice (BookVoice) and its dictionaries from
/// the preprocessor folder. The dictionary lines that do not compile are told on standard error,
/// once each.
class PipelineVoices {
public:
    /// False with the reason in error when the voice is unknown.
    bool Load(const PipelineOptions& values, std::string& error);
    const VoiceDescriptor& BatchVoice() const { return m_voice; }
    VoiceDescriptor VoiceOf(const BookRecord& book) const;
    const std::vector<PreprocessorRule>& RulesOf(const VoiceDescriptor& voice);

private:
    VoiceDescriptor m_voice;
    bool m_matchLanguage = true;
    std::vector<ListedVoice> m_voices;
    std::unique_ptr<VoiceRuleLists> m_rules;
    size_t m_warned = 0;
};

/// The voice --voice names (it must be one of the voices listed), or the first voice when the
/// option was not given (an empty voice when there is none). False with the reason in error.
bool ChooseVoice(const std::string& option, const PluginRegistry& registry, VoiceDescriptor& voice,
                 std::string& error);
