#include "PipelineOptions.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "PluginRegistry.h"
#include "VoiceDispatch.h"

namespace fs = std::filesystem;

const char* const kTextOptionsHelp =
    "  --fragment-size KB      cut books into fragments of about KB x 1024 characters,\n"
    "                          after a full stop (0 to 20, 0: do not cut; default 10)\n"
    "  --preprocessor DIR      the pronunciation dictionaries (default: the \"preprocessor\"\n"
    "                          folder beside the program)\n"
    "  --voice ENGINE\\NAME     the voice (default: the first voice of 'parlavox-cli voices')\n"
    "  --book-header TEXT      spoken before the first fragment (default \"%booktitle%.\")\n"
    "  --fragment-header TEXT  spoken before every other fragment\n"
    "                          (default \"Fragment number %fragid%.\")\n"
    "  --fragment-footer TEXT  spoken after every fragment but the last\n"
    "                          (default \". The end of fragment.\")\n"
    "  --book-footer TEXT      spoken after the last fragment (default \". The end.\")\n"
    "                          Placeholders: %fragid% %numfrags% %booktitle% %bookauthor%\n"
    "                          %bookgenre% %bookalbum% %bookyear%\n";

const char* const kConvertOptionsHelp =
    "  --output DIR            where each book gets its folder\n"
    "                          (default: Parlavox/output in the XDG documents folder, else home)\n"
    "  --rate N                speech rate, -10 to 10 (default 5)\n"
    "  --pitch N               speech pitch, -10 to 10 (default -5)\n"
    "  --threads N             fragments spoken at the same time, 1 to 20 (default 2)\n"
    "  --volume POS            volume, 1 to 60; the samples are scaled by 4.0/59 x POS (default 15)\n"
    "  --min-bitrate KBPS      lowest MP3 bitrate, 0 to 320 (default 32)\n"
    "  --max-bitrate KBPS      highest MP3 bitrate, 0 to 320 (default 256); a minimum above the\n"
    "                          maximum raises the maximum, a maximum below the minimum lowers it\n"
    "  --quality N             MP3 encoder quality, 0 best to 9 fastest (default 9)\n";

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

std::function<bool(const std::string&)> Text(WideText& target)
{
    return [&target](const std::string& value) {
        target = FromUtf8(value);
        return true;
    };
}

// The XDG user-dirs file names the documents folder as XDG_DOCUMENTS_DIR="$HOME/...".
fs::path XdgDocuments(const fs::path& home)
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const fs::path config = configHome && *configHome ? fs::path(configHome) : home / ".config";
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=";
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) return home / value.substr(value.size() > 5 && value[5] == '/' ? 6 : 5);
        if (!value.empty() && value.front() == '/') return value;
    }
    return {};
}

} // namespace

void AddTextOptions(std::vector<CliOption>& options, PipelineOptions& values)
{
    options.push_back({"--fragment-size", true, IntInRange(values.fragmentKb, 0, 20, "--fragment-size", values.error)});
    options.push_back({"--preprocessor", true, [&values](const std::string& v) {
                           values.preprocessor = v;
                           return !v.empty();
                       }});
    options.push_back({"--voice", true, [&values](const std::string& v) {
                           VoiceDescriptor voice;
                           if (!ParseVoice(v, voice)) {
                               values.error = "--voice takes ENGINE\\NAME (see parlavox-cli voices), not '" + v + "'";
                               return false;
                           }
                           values.voice = v;
                           return true;
                       }});
    options.push_back({"--book-header", true, Text(values.bookHeader)});
    options.push_back({"--fragment-header", true, Text(values.fragmentHeader)});
    options.push_back({"--fragment-footer", true, Text(values.fragmentFooter)});
    options.push_back({"--book-footer", true, Text(values.bookFooter)});
}

void AddConvertOptions(std::vector<CliOption>& options, PipelineOptions& values)
{
    options.push_back({"--output", true, [&values](const std::string& v) {
                           values.output = v;
                           return !v.empty();
                       }});
    options.push_back({"--rate", true, IntInRange(values.rate, -10, 10, "--rate", values.error)});
    options.push_back({"--pitch", true, IntInRange(values.pitch, -10, 10, "--pitch", values.error)});
    options.push_back({"--threads", true, IntInRange(values.threads, 1, 20, "--threads", values.error)});
    options.push_back({"--volume", true, IntInRange(values.volume, 1, 60, "--volume", values.error)});
    options.push_back({"--quality", true, IntInRange(values.quality, 0, 9, "--quality", values.error)});
    options.push_back({"--min-bitrate", true, [&values](const std::string& v) {
                           if (!IntInRange(values.minBitrate, 0, 320, "--min-bitrate", values.error)(v)) return false;
                           if (values.maxBitrate < values.minBitrate) values.maxBitrate = values.minBitrate;
                           return true;
                       }});
    options.push_back({"--max-bitrate", true, [&values](const std::string& v) {
                           if (!IntInRange(values.maxBitrate, 0, 320, "--max-bitrate", values.error)(v)) return false;
                           if (values.minBitrate > values.maxBitrate) values.minBitrate = values.maxBitrate;
                           return true;
                       }});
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
    voice.engineId = FromUtf8(text.substr(0, slash));
    voice.voiceName = FromUtf8(text.substr(slash + 1));
    return true;
}

std::string VoiceName(const VoiceDescriptor& voice)
{
    return ToUtf8(voice.engineId) + "\\" + ToUtf8(voice.voiceName);
}

fs::path PreprocessorFolder(const PipelineOptions& values)
{
    return values.preprocessor.empty() ? ProgramFolder() / "preprocessor" : values.preprocessor;
}

AnnouncementTemplates TemplatesOf(const PipelineOptions& values)
{
    return {values.bookHeader, values.bookFooter, values.fragmentHeader, values.fragmentFooter};
}

uint32_t FragmentUnits(const PipelineOptions& values)
{
    return static_cast<uint32_t>(values.fragmentKb) * 1024u;
}

float VolumeScale(int position)
{
    return static_cast<float>(4.0 / 59 * position);
}

fs::path DocumentsFolder()
{
    const char* home = std::getenv("HOME");
    fs::path homeFolder = home && *home ? fs::path(home) : fs::path();
    if (homeFolder.empty()) {
        // Started without HOME (from a service, or env -i): the password database knows it.
        if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir) {
            homeFolder = entry->pw_dir;
        }
    }
    if (homeFolder.empty()) return {};
    const fs::path documents = XdgDocuments(homeFolder);
    std::error_code ec;
    // As the window finds it (GLib's special folder): the XDG documents folder, else home.
    return !documents.empty() && fs::is_directory(documents, ec) ? documents : homeFolder;
}

fs::path DefaultOutputFolder()
{
    const fs::path documents = DocumentsFolder();
    return documents.empty() ? documents : documents / "Parlavox" / "output";
}

fs::path ChosenOutputFolder(const PipelineOptions& values)
{
    const fs::path output = values.output.empty() ? DefaultOutputFolder() : values.output;
    if (output.empty()) CliError("no home folder to find the output folder in: give --output DIR");
    return output;
}

bool LoadPipelineRules(const PipelineOptions& values, std::vector<PreprocessorRule>& rules, std::string& error)
{
    PluginRegistry& registry = PluginRegistry::Global();
    registry.LoadPluginFolder(ProgramFolder() / "plugins");
    VoiceDescriptor voice;
    if (!ChooseVoice(values.voice, registry, voice, error)) return false;
    std::vector<std::string> warnings;
    LoadVoiceRules(PreprocessorFolder(values), voice, rules, &warnings);
    for (const std::string& warning : warnings) CliError("warning: " + Printable(warning));
    return true;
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
