#include "CliCommands.h"

#include <algorithm>
#include <iostream>

#include "CliSupport.h"
#include "PluginRegistry.h"
#include "SettingRows.h"
#include "VoiceDispatch.h"
#include "VoiceLabel.h"

namespace {

const char* const kVoicesUsageLine = "Usage: parlavox-cli voices";
const char* const kVoicesHelp =
    "Usage: parlavox-cli voices\n"
    "\n"
    "Prints every voice as ENGINE\\NAME, one a line, in the order the program offers them:\n"
    "the SAPI5 voices (espeak-ng, those of your locale's language first), the SAPI4 voices\n"
    "(Flite), then the voices of the plug-ins in the program's \"plugins\" folder. The first\n"
    "line is the program's default voice.\n"
    "\n"
    "Exit status: 0 success, 2 usage error.\n";

const char* const kPreviewUsageLine = "Usage: parlavox-cli preview --voice ENGINE\\NAME [--rate R] [--pitch P]";
const char* const kPreviewHelp =
    "Usage: parlavox-cli preview --voice ENGINE\\NAME [--rate R] [--pitch P]\n"
    "\n"
    "Speaks the voice's sample sentence (\"ENGINE NAME.\") on the default audio output and\n"
    "waits until it is spoken.\n"
    "\n"
    "Options:\n"
    "  --voice ENGINE\\NAME  a voice as 'parlavox-cli voices' prints it\n"
    "  --rate R            speaking rate, -10 to +10 (default 0)\n"
    "  --pitch P           pitch, -10 to +10 (default 0)\n"
    "  -h, --help          show this help\n"
    "\n"
    "Exit status: 0 spoken, 1 the voice could not speak (for instance no audio device),\n"
    "2 usage error or unknown voice.\n";

// The voices as the program offers them, plug-ins included.
std::vector<VoiceDescriptor> ProgramVoices()
{
    PluginRegistry& registry = PluginRegistry::Global();
    registry.LoadPluginFolder(ProgramFolder() / "plugins");
    return EnumerateVoices(registry);
}

/// A rate or pitch within its setting's range.
bool ReadSetting(const std::string& text, Setting setting, int32_t& value)
{
    try {
        size_t used = 0;
        const int v = std::stoi(text, &used);
        if (used != text.size() || v < RowOf(setting).min || v > RowOf(setting).max) return false;
        value = v;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

int RunVoices(const CliArgs& args)
{
    bool help = false;
    const auto setHelp = [&help](const std::string&) { return help = true; };
    std::vector<std::string> operands;
    std::string error;
    if (!ParseCliArgs(args, {{"--help", false, setHelp}, {"-h", false, setHelp}}, operands, error)) {
        return UsageError(error, kVoicesUsageLine);
    }
    if (help) {
        std::cout << kVoicesHelp;
        return 0;
    }
    if (!operands.empty()) return UsageError("unexpected argument '" + operands.front() + "'", kVoicesUsageLine);
    for (const VoiceDescriptor& voice : ProgramVoices()) std::cout << VoiceLabel(voice) << '\n';
    std::cout.flush();
    if (!std::cout) {
        CliError("cannot write to standard output");
        return 1;
    }
    return 0;
}

int RunPreview(const CliArgs& args)
{
    bool help = false;
    std::string wanted;
    int32_t rate = 0, pitch = 0;
    const auto setHelp = [&help](const std::string&) { return help = true; };
    const std::vector<CliOption> known = {
        {"--voice", true, [&wanted](const std::string& v) { wanted = v; return !v.empty(); }},
        {"--rate", true, [&rate](const std::string& v) { return ReadSetting(v, Setting::Rate, rate); }},
        {"--pitch", true, [&pitch](const std::string& v) { return ReadSetting(v, Setting::Pitch, pitch); }},
        {"--help", false, setHelp},
        {"-h", false, setHelp},
    };
    std::vector<std::string> operands;
    std::string error;
    if (!ParseCliArgs(args, known, operands, error)) return UsageError(error, kPreviewUsageLine);
    if (help) {
        std::cout << kPreviewHelp;
        return 0;
    }
    if (!operands.empty()) return UsageError("unexpected argument '" + operands.front() + "'", kPreviewUsageLine);
    if (wanted.empty()) return UsageError("no --voice given", kPreviewUsageLine);

    const std::vector<VoiceDescriptor> voices = ProgramVoices();
    const auto found = std::find_if(voices.begin(), voices.end(),
                                    [&](const VoiceDescriptor& v) { return VoiceLabel(v) == wanted; });
    if (found == voices.end()) {
        return UsageError("no voice '" + wanted + "' (see parlavox-cli voices)", kPreviewUsageLine);
    }
    const Result<> spoken = SpeakAloudWithVoice(PluginRegistry::Global(), *found, rate, pitch, PreviewSentence(*found));
    if (!spoken) {
        CliError("cannot speak '" + wanted + "': " + spoken.Why().Line());
        return 1;
    }
    return 0;
}
