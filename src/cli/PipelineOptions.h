#pragma once
// The conversion settings as command-line options, with the rows' command-line defaults, shared by
// `text` (which shows what would be spoken), `status` (which checks what was) and `convert` (which
// speaks it); `preview` takes a few of them.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BookShare.h"
#include "BookVoicing.h"
#include "CliSupport.h"
#include "Records.h"
#include "SettingRows.h"

struct PipelineOptions {
    /// Every setting at its command-line default, then as the options give it. The voice is
    /// ENGINE\NAME, empty for the first voice; the output folder empty for the user's.
    SettingValues settings = CommandLineValues();
    std::filesystem::path preprocessor; ///< empty: the "preprocessor" folder beside the program
};

/// The options of the settings both subcommands take (the fragment size, the voice and the
/// templates), and --preprocessor.
void AddTextOptions(std::vector<CliOption>& options, PipelineOptions& values);
/// The option of one setting, as convert takes it (for a command that takes only a few).
void AddSettingOption(std::vector<CliOption>& options, Setting id, PipelineOptions& values);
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
/// The command line, or the usage error's reason.
Result<ConvertCommandLine> ParseConvertCommandLine(const CliArgs& args);

/// Help text lines for the two groups.
std::string TextOptionsHelp();
std::string ConvertOptionsHelp();

std::filesystem::path PreprocessorFolder(const PipelineOptions& values);
/// The help of the setting's option: what it does, its range and its default.
std::string SettingHelp(Setting id);


/// --output, else the default output folder; empty, after saying so, without a home folder.
std::filesystem::path ChosenOutputFolder(const PipelineOptions& values);

/// " (see parlavox-cli voices)": what a message about an unknown voice ends with.
extern const char* const kSeeVoices;

/// The voices and dictionaries a conversion with these options uses, for the commands that show
/// what it would speak: the voices of the engines and the plug-ins beside the program, the voice
/// --voice names (else the first) as the batch's, --match-language, and the dictionaries of the
/// preprocessor folder. The batch voice's dictionary lines that do not compile are told on
/// standard error. A failure (a usage error) when the voice is unknown.
Result<std::unique_ptr<BookVoicing>> LoadVoicing(const PipelineOptions& values);
/// Tells on standard error the books' voices' dictionary lines that did not compile and were not
/// told yet (told counts those that were).
void TellBookVoiceWarnings(const BookVoicing& voicing, size_t& told);
