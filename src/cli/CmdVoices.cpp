/*
 * Implements two commands: voices, which lists every offered voice as ENGINE\NAME, and preview,
 * which speaks one voice's sample sentence aloud. Both build their voice list through
 * ProgramVoicing, which loads plug-ins into the process-wide registry and reads no dictionary.
 * Preview parses a voice plus rate and pitch as convert does, then resolves the voice against that
 * list. It speaks the sentence through the same global registry, so the plug-ins loaded for the
 * list also serve the speech.
 */
#include "CliCommands.h"

#include <iostream>

#include "CliSupport.h"
#include "PluginRegistry.h"
#include "PipelineOptions.h"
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

const char* const kPreviewUsageLine = "Usage: parlavox-cli preview --voice ENGINE\\NAME [--rate N] [--pitch N]";
const char* const kPreviewHelp =
    "Usage: parlavox-cli preview --voice ENGINE\\NAME [--rate N] [--pitch N]\n"
    "\n"
    "Speaks the voice's sample sentence (\"ENGINE NAME.\") on the default audio output and\n"
    "waits until it is spoken, at the rate and pitch a conversion would use.\n"
    "\n"
    "Options:\n"
    "  --voice ENGINE\\NAME     a voice as 'parlavox-cli voices' prints it\n";
const char* const kPreviewHelpTail =
    "  -h, --help              show this help\n"
    "\n"
    "Exit status: 0 spoken, 1 the voice could not speak (for instance no audio device),\n"
    "2 usage error or unknown voice.\n";

/// The settings preview takes besides the voice, as convert takes them.
constexpr Setting kPreviewSettings[] = {Setting::Rate, Setting::Pitch};

// The voices as the program offers them, plug-ins included; no dictionary is read.
BookVoicing ProgramVoicing()
{
    // The registry is process-wide; RunPreview later passes this same registry to
    // SpeakAloudWithVoice, relying on the plug-ins loaded here.
    PluginRegistry& registry = PluginRegistry::Global();
    registry.LoadPluginFolder(ProgramFolder() / "plugins");
    LoadPluginPath(registry);
    return BookVoicing(registry, {});
}

} // namespace

int RunVoices(const CliArgs& args)
{
    bool help = false;
    std::vector<std::string> operands;
    // Only the help flags are known, so any other option is a usage error and any plain word lands
    // in operands.
    const Result<> parsed = ParseCliArgs(args, {{"--help", false, SetsFlag(help)}, {"-h", false, SetsFlag(help)}}, operands);
    if (!parsed) return UsageError(parsed.Why().Line(), kVoicesUsageLine);
    if (help) {
        std::cout << kVoicesHelp;
        return 0;
    }
    // The command takes no operands; the first one is named in the usage error.
    if (!operands.empty()) return UsageError("unexpected argument '" + operands.front() + "'", kVoicesUsageLine);
    const BookVoicing voicing = ProgramVoicing();
    // Printed in the order BookVoicing offers them; the help text promises the default voice
    // first.
    for (const ListedVoice& listed : voicing.Voices()) std::cout << VoiceLabel(listed.voice) << '\n';
    std::cout.flush();
    // The flush makes a write failure visible here, which gives status 1.
    if (!std::cout) {
        CliError("cannot write to standard output");
        return 1;
    }
    return 0;
}

int RunPreview(const CliArgs& args)
{
    bool help = false;
    PipelineOptions values;
    std::vector<CliOption> known = {{"--help", false, SetsFlag(help)}, {"-h", false, SetsFlag(help)}};
    AddSettingOption(known, Setting::Voice, values);
    // The same array drives the help output, so parsing and help always name the same settings.
    for (Setting id : kPreviewSettings) AddSettingOption(known, id, values);
    std::vector<std::string> operands;
    const Result<> parsed = ParseCliArgs(args, known, operands);
    if (!parsed) return UsageError(parsed.Why().Line(), kPreviewUsageLine);
    if (help) {
        std::cout << kPreviewHelp;
        for (Setting id : kPreviewSettings) std::cout << SettingHelp(id);
        std::cout << kPreviewHelpTail;
        return 0;
    }
    if (!operands.empty()) return UsageError("unexpected argument '" + operands.front() + "'", kPreviewUsageLine);
    const std::string& wanted = values.settings[Setting::Voice].text;
    // An empty voice is a usage error, raised before any plug-in is loaded.
    if (wanted.empty()) return UsageError("no --voice given", kPreviewUsageLine);
    // Derived as convert derives them, so the preview uses a conversion's rate and pitch.
    const ConversionSettings settings = SettingsFrom(values.settings);

    const Result<VoiceDescriptor> chosen = ProgramVoicing().Choose(wanted);
    // An unknown voice is a usage error (status 2), with kSeeVoices added to the reason.
    if (!chosen) return UsageError(chosen.Why().Line() + kSeeVoices, kPreviewUsageLine);
    const VoiceDescriptor& voice = *chosen;
    const Result<> spoken = SpeakAloudWithVoice(PluginRegistry::Global(), voice, settings.rate, settings.pitch,
                                                PreviewSentence(voice));
    // A voice that was found but could not speak gives status 1, unlike an unknown voice.
    if (!spoken) {
        CliError("cannot speak '" + wanted + "': " + spoken.Why().Line());
        return 1;
    }
    return 0;
}
