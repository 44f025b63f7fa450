#include "CliCommands.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <set>

#include "BatchProgress.h"
#include "BookList.h"
#include "BookSources.h"
#include "BookPlan.h"
#include "CancelToken.h"
#include "CliSupport.h"
#include "CompletionSink.h"
#include "Converter.h"
#include "CoverImage.h"
#include "FragmentStamps.h"
#include "OutputLayout.h"
#include "PipelineOptions.h"
#include "PluginRegistry.h"
#include "RunFolder.h"
#include "VoiceDispatch.h"
#include "VoiceLabel.h"

namespace fs = std::filesystem;

namespace {

const char* const kUsageLine = "Usage: parlavox-cli convert [OPTIONS] PATH...";

using Clock = BatchProgress::Clock;

/// What the progress events tell, shown on standard error: a status line redrawn in place on a
/// terminal, one line per finished book otherwise. The counts are the converter's.
struct Progress {
    std::map<uint32_t, std::string> titles; ///< for the messages
    const Converter* converter = nullptr;
    uint32_t current = 0;
    std::set<uint32_t> failed; ///< books a failure was told for: the run did not do all it should
    bool terminal = false;
    Clock::time_point start = Clock::now();
    Clock::time_point lastDraw{};

    static void Callback(int event, uint32_t key, uint32_t, void* user)
    {
        static_cast<Progress*>(user)->On(event, key);
    }

    const BatchProgress& Batch() const { return converter->Progress(); }

    void On(int event, uint32_t key)
    {
        auto it = titles.find(key);
        if (it == titles.end()) return;
        const std::string& title = it->second;
        switch (event) {
        case BookStarted:
            current = key;
            break;
        case BookFinished: {
            // The first reason once per book; the summary counts what is missing.
            if (const Failure* failure = converter->BookFailure(key)) {
                failed.insert(key);
                EndLine();
                std::cerr << "failed: " << title << ": " << Printable(failure->Line()) << std::endl;
            } else if (!terminal) {
                std::cerr << "finished: " << title << " (" << Batch().Book(key).done << " fragments)" << std::endl;
            }
            break;
        }
        default:
            break;
        }
        Draw(false);
    }

    void Draw(bool force)
    {
        if (!terminal) return;
        const Clock::time_point now = Clock::now();
        if (!force && now - lastDraw < std::chrono::milliseconds(200)) return;
        lastDraw = now;
        const BatchProgress& batch = Batch();
        const double elapsed = std::chrono::duration<double>(now - start).count();
        std::string line = "[" + std::to_string(batch.Done()) + "/" + std::to_string(batch.Total()) + "]";
        auto it = titles.find(current);
        if (it != titles.end()) {
            const BatchProgress::BookCount book = batch.Book(current);
            line += " " + it->second + " " + std::to_string(book.done) + "/" + std::to_string(book.total);
        }
        line += "  " + FormatDuration(elapsed) + " elapsed";
        const double left = batch.SecondsLeft(now);
        if (left >= 0 && batch.Done() < batch.Total()) line += ", about " + FormatDuration(left) + " left";
        if (line.size() > 100) line = line.substr(0, 97) + "...";
        std::cerr << "\r\033[K" << line << std::flush;
    }

    void EndLine()
    {
        if (terminal) std::cerr << "\r\033[K" << std::flush;
    }

    /// Fragments found done by their fingerprint, without a worker.
    uint32_t Skipped() const { return Batch().Done() - std::min(Batch().Done(), Batch().Spoken()); }
};

/// The last line: what this run spoke and what it found done. A fragment with audio now that was
/// not found done was spoken now.
void PrintFragmentCounts(uint32_t withAudio, uint32_t skipped, uint32_t withoutAudio)
{
    std::cout << "Fragments: " << (withAudio > skipped ? withAudio - skipped : 0) << " rendered, " << skipped
              << " skipped (already there), " << withoutAudio << " without audio" << std::endl;
}

void PrintConvertHelp()
{
    std::cout << kUsageLine << "\n\n"
              << "Converts every book found in the PATHs (files, archives or folders) into one M4B\n"
              << "audiobook each, or, as --output-format asks, one MP3 file or a folder of numbered MP3\n"
              << "fragments. Fragments whose file already carries the fingerprint of their text are\n"
              << "skipped, so running the same command again resumes a stopped batch.\n"
              << "Ctrl+C stops at once; what was finished stays.\n\nOptions:\n"
              << ConvertOptionsHelp() << TextOptionsHelp() << kShardOptionHelp
              << "  -v, --verbose           also name the files inside folders and archives that give no\n"
              << "                          book, with the reason\n"
              << "\nExit status: 0 every fragment has its MP3, 1 a fragment or a PATH failed,\n"
              << "2 usage error, 130 interrupted (129 hang-up, 143 terminated, 141 output closed).\n";
}

/// The voice, its dictionaries and the settings of the command line, given to the converter.
/// Failure (a usage error) when the voice named is not offered.
Result<> Configure(Converter& converter, const PipelineOptions& values, const fs::path& output)
{
    const Result<VoiceDescriptor> chosen = converter.Voicing().Choose(values.settings[Setting::Voice].text);
    if (!chosen) return chosen.Why();
    const VoiceDescriptor voice = *chosen;
    if (voice.engineId.empty()) CliError("no voice is installed: nothing can be spoken");
    converter.SetVoice(voice);
    for (const std::string& warning : converter.Voicing().RuleWarnings()) CliError("warning: " + Printable(warning));
    ConversionSettings settings = SettingsFrom(values.settings);
    settings.voice = voice;
    settings.outputFolder = output;
    // A read-along book is made of the joined book's fragments: an output without a join has none.
    if (settings.readAlong && !JoinerFor(settings.output))
        CliError("warning: a read-along book is made beside a joined audiobook; numbered fragments get none");
    converter.SetSettings(settings);
    return {};
}

/// Keeps the user's files: a store file the user named is listed with that file as its store,
/// and a finished book's store is deleted. The same for a cover beside it, which the book then
/// carries in memory.
void DetachFromUserFiles(BookList& books)
{
    for (BookRecord& book : books.Books()) {
        book.storePath.clear();
        if (book.coverPath.empty()) continue;
        book.coverImage = ReadCoverFile(book.coverPath);
        book.coverPath.clear();
    }
}

/// Each book's language and the voice that speaks it, with the warnings of that voice's
/// dictionary once.
void PrintBookVoices(Converter& converter, const std::vector<BookRecord>& books)
{
    for (const BookRecord& book : books) {
        const VoiceDescriptor bookVoice = converter.VoiceFor(book);
        converter.RulesFor(bookVoice);
        std::cout << Printable(ToUtf8(book.title)) << ": language " << book.language << ", voice "
                  << Printable(VoiceLabel(bookVoice)) << std::endl;
    }
    for (const std::string& warning : converter.Voicing().BookVoiceRuleWarnings()) CliError("warning: " + Printable(warning));
}

/// Runs the batch until it ends or the token is cancelled; true when it was cancelled.
bool RunBatch(Converter& converter, CompletionQueue& sink, Progress& progress, const CancelToken& stop)
{
    converter.StartBatch();
    while (converter.IsRunning() && !stop.IsCancelled()) {
        sink.Pump([&converter](uint64_t id) { converter.OnCompletion(id); }, 100);
        progress.Draw(false);
    }
    const bool interrupted = stop.IsCancelled();
    if (interrupted) converter.StopAll();
    // Abandoned workers delete their temporary files as they end: give them the time to.
    converter.WaitForWorkers(10000);
    converter.SetCallback(nullptr, nullptr);
    progress.EndLine();
    return interrupted;
}

/// What a stopped batch got done, book by book.
void PrintStopped(const Converter& converter, const Progress& progress, const std::vector<BookRecord>& books)
{
    std::cout << "Stopped. Run the same command again to resume." << std::endl;
    uint32_t total = 0;
    for (const BookRecord& book : books) {
        const BatchProgress::BookCount p = progress.Batch().Book(book.key);
        total += p.total;
        std::cout << progress.titles.at(book.key) << ": " << p.done << " of " << p.total << " fragments finished, in "
                  << Printable(BookOutput(converter.Settings().outputFolder, book.title, book.key,
                                          converter.Settings().output)
                                   .Folder()
                                   .string())
                  << std::endl;
    }
    // Whether the fragments spoken before the stop got their audio is not asked.
    const uint32_t finished = progress.Batch().Done();
    PrintFragmentCounts(finished, progress.Skipped(), total - std::min(total, finished));
}

/// Where each book's audio is and what it lacks, then the fragment counts; true when every book
/// is done.
bool PrintOutcome(Converter& converter, const Progress& progress, const std::vector<BookRecord>& books)
{
    // A failure told during the run counts even when another run made up for it since.
    bool complete = progress.failed.empty();
    uint32_t withAudio = 0, withoutAudio = 0;
    for (const BookRecord& book : books) {
        const VoiceDescriptor voice = converter.VoiceFor(book);
        const BookPlan plan = Plan(converter.Settings(), book, voice, converter.RulesFor(voice));
        const FragmentStamps stamps = CheckFragmentStamps(plan);
        const uint32_t missing = stamps.missing + stamps.stale + stamps.damaged;
        withAudio += stamps.right;
        withoutAudio += missing;
        // A book that failed with every fragment there (its playlist could not be written) is not
        // done either; its reason was told when it finished.
        complete = complete && !converter.BookFailure(book.key);
        std::cout << Printable(ToUtf8(book.title)) << ": ";
        if (!stamps.joined.empty()) {
            std::cout << Printable(stamps.joined.string()) << std::endl;
            continue;
        }
        // A book that was to become one file is not done until it has.
        const bool unjoined = plan.output.Joined();
        complete = complete && missing == 0 && !unjoined;
        std::cout << Printable(plan.output.Folder().string()) << " (" << missing << " of "
                  << stamps.Total() << " fragments without audio" << (unjoined ? ", not joined" : "") << ")"
                  << std::endl;
    }
    PrintFragmentCounts(withAudio, progress.Skipped(), withoutAudio);
    return complete;
}

} // namespace

int RunConvert(const CliArgs& args)
{
    const Result<ConvertCommandLine> parsed = ParseConvertCommandLine(args);
    if (!parsed) return UsageError(parsed.Why().Line(), kUsageLine);
    const ConvertCommandLine& line = *parsed;
    const PipelineOptions& values = line.values;
    if (line.help) {
        PrintConvertHelp();
        return 0;
    }
    if (line.paths.empty()) return UsageError("no PATH given", kUsageLine);

    SignalGuard signals;
    const std::shared_ptr<const RunFolder> run = AcquireRunFolder();
    if (!run) return 1;
    const fs::path output = ChosenOutputFolder(values);
    if (output.empty()) return 1;
    CompletionQueue sink;
    PluginRegistry& registry = PluginRegistry::Global();
    LoadPluginPath(registry);
    // No store folder: the books live only as long as this run, and nothing is copied to disk.
    Converter converter({}, PreprocessorFolder(values), ProgramFolder(), ProgramFolder() / "plugins", sink,
                        registry);
    const Result<> configured = Configure(converter, values, output);
    if (!configured) return UsageError(configured.Why().Line() + kSeeVoices, kUsageLine);

    BookSources sources(converter.Books());
    sources.SetCancel(&signals.Token());
    converter.Books().SetShare(line.share);
    const bool allAdded = AddUserPaths(sources, line.paths, line.verbose);
    if (signals.Token().IsCancelled()) return signals.StopStatus();
    DetachFromUserFiles(converter.Books());
    // Finished books leave the list during the batch; keep what the summary needs.
    const std::vector<BookRecord> books = converter.Books().Books();
    PrintBookVoices(converter, books);

    Progress progress;
    progress.terminal = ::isatty(STDERR_FILENO) == 1;
    for (const BookRecord& book : books) progress.titles[book.key] = Printable(ToUtf8(book.title));
    progress.converter = &converter;
    converter.SetCallback(&Progress::Callback, &progress);

    if (RunBatch(converter, sink, progress, signals.Token())) {
        PrintStopped(converter, progress, books);
        return signals.StopStatus();
    }
    const bool complete = PrintOutcome(converter, progress, books);
    return allAdded && complete ? 0 : 1;
}
