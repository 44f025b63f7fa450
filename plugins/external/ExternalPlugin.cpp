// The external-voices plug-in: every speech program that can write a WAV file becomes a voice
// (engine id "External"). The voices are the sections of two voice files, read each time the
// voices are listed and each time one speaks: the user's $XDG_CONFIG_HOME/parlavox/voices.conf
// (~/.config/parlavox/voices.conf), then external-voices.conf beside this plug-in.
//
// One speech run: a private folder in the system temporary folder holds the text (text.txt, UTF-8)
// and receives the program's WAV (speech.wav); the program runs with the text as its standard
// input (or /dev/null when its command names {textfile}), its working folder there, its output
// thrown away and a time limit; its WAV is converted into the form the encoder reads at the path
// the program asked for; the folder goes.

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>

#include "Finally.h"
#include "RunFolder.h"
#include "RunProgram.h"
#include "VoiceFile.h"
#include "VoicePlugin.h"
#include "WavConvert.h"

namespace fs = std::filesystem;

namespace {

const WideText kEngineId = u"External";

// Unless a voice sets its own "timeout": ten minutes, and a second more for every ten characters,
// which leaves room for neural voices that speak slower than real time on a small machine.
std::chrono::milliseconds DefaultTimeLimit(size_t characters)
{
    return std::chrono::seconds(600) + std::chrono::milliseconds(100) * characters;
}

fs::path PluginFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&PluginFolder), &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    const fs::path self = fs::canonical(info.dli_fname, ec);
    return ec ? fs::path() : self.parent_path();
}

std::vector<fs::path> VoiceFiles()
{
    std::vector<fs::path> files;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_CONFIG_HOME is to be ignored, as the XDG rules say.
    if (config && fs::path(config).is_absolute()) files.push_back(fs::path(config) / "parlavox" / "voices.conf");
    else if (home && *home) files.push_back(fs::path(home) / ".config" / "parlavox" / "voices.conf");
    files.push_back(PluginFolder() / "external-voices.conf");
    return files;
}

// The private folders of the runs in progress. A front end that exits while a worker still waits
// for its program (Ctrl+C on a hung one) takes the worker down with it, before the worker could
// clean up; these go at exit instead. Never destroyed, so a worker still running at exit finds
// the lock intact.
struct LiveFolders {
    std::mutex mutex;
    std::set<fs::path> paths;
};

LiveFolders& Live();

void RemoveLiveFolders()
{
    LiveFolders& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    for (const fs::path& path : live.paths) {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    live.paths.clear();
}

LiveFolders& Live()
{
    static LiveFolders* live = [] {
        auto* folders = new LiveFolders;
        std::atexit(RemoveLiveFolders);
        return folders;
    }();
    return *live;
}

// A fresh folder of our own (mode 0700) in the run's private folder, listed among the live
// folders until RemovePrivateFolder removes it; empty when none can be made. Left behind by a
// killed run, it goes with that run's folder when the next run starts.
fs::path MakePrivateFolder(const RunFolder& run)
{
    const Result<fs::path> made = run.MakeFolder("external-XXXXXX");
    if (!made) return {};
    LiveFolders& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.paths.insert(*made);
    return *made;
}

void RemovePrivateFolder(const fs::path& folder)
{
    LiveFolders& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    std::error_code ec;
    fs::remove_all(folder, ec);
    live.paths.erase(folder);
}

bool WriteText(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return static_cast<bool>(out);
}

class ExternalPlugin : public VoicePlugin {
public:
    std::vector<VoiceDescriptor> ListVoices() override
    {
        std::vector<VoiceDescriptor> voices;
        // Without its launcher the plug-in could not keep its promise that no program outlives us.
        if (Launcher().empty()) return voices;
        for (const ExternalVoice& voice : ReadVoices(VoiceFiles())) voices.push_back({kEngineId, FromUtf8(voice.name)});
        return voices;
    }

    bool SpeakToFile(const WideText& voiceName, int32_t rate, int32_t pitch, const WideText& text,
                     const WideText& wavPath) override
    {
        const std::string name = ToUtf8(voiceName);
        const std::vector<ExternalVoice> voices = ReadVoices(VoiceFiles());
        const auto voice =
            std::find_if(voices.begin(), voices.end(), [&](const ExternalVoice& v) { return v.name == name; });
        if (voice == voices.end()) return false;

        ProgramRun run;
        run.launcher = Launcher();
        run.program = FindProgram(voice->words.front());
        if (run.launcher.empty() || run.program.empty()) return false;
        const Result<std::shared_ptr<const RunFolder>> runFolder = RunFolder::Acquire();
        if (!runFolder) return false;
        const fs::path folder = MakePrivateFolder(**runFolder);
        if (folder.empty()) return false;
        const Finally removeFolder([&folder] { RemovePrivateFolder(folder); });
        const fs::path textFile = folder / "text.txt", speech = folder / "speech.wav";
        if (!WriteText(textFile, ToUtf8(text))) return false;

        run.arguments = FillPlaceholders(voice->words, {rate, pitch, speech.string(), textFile.string()});
        run.input = NamesPlaceholder(voice->words, "{textfile}") ? fs::path("/dev/null") : textFile;
        run.folder = folder;
        run.timeLimit = voice->timeLimitSeconds > 0 ? std::chrono::seconds(voice->timeLimitSeconds)
                                                    : DefaultTimeLimit(text.size());
        return RunProgram(run) == RunResult::Succeeded && ConvertWav(speech, ToPath(wavPath));
    }

private:
    static fs::path Launcher()
    {
        const fs::path launcher = PluginFolder() / "external-launch";
        return ::access(launcher.c_str(), X_OK) == 0 ? launcher : fs::path();
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) VoicePlugin* ParlavoxCreateVoicePlugin()
{
    static ExternalPlugin plugin;
    return &plugin;
}
