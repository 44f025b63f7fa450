#include "CliCommands.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <map>

#include "BatchProgress.h"
#include "BookList.h"
#include "CancelToken.h"
#include "CliSupport.h"
#include "CompletionSink.h"
#include "Converter.h"
#include "Mp3Tags.h"
#include "OutputLayout.h"
#include "PipelineOptions.h"
#include "PluginRegistry.h"
#include "RunFolder.h"
#include "SplitText.h"
#include "SpokenText.h"
#include "VoiceDispatch.h"

namespace fs = std::filesystem;

namespace {

const char* const kUsageLine = "Usage: parlavox-cli convert [OPTIONS] PATH...";

using Clock = BatchProgress::Clock;

/// What the progress events tell, shown on standard error: a status line redrawn in place on a
/// terminal, one line per finished book otherwise.
struct Progress {
    struct Book {
        std::string title;
        uint32_t total = 0;
        uint32_t done = 0;
    };
    std::map<uint32_t, Book> books; ///< titles and counts for the messages
    BatchProgress batch;            ///< the whole batch, known from the start, and the time left
    const Converter* converter = nullptr;
    uint32_t current = 0;
    bool terminal = false;
    Clock::time_point start = Clock::now();
    Clock::time_point lastDraw{};

    static void Callback(int event, uint32_t key, uint32_t value, void* user)
    {
        static_cast<Progress*>(user)->On(event, key, value);
    }

    void On(int event, uint32_t key, uint32_t value)
    {
        auto it = books.find(key);
        if (it == books.end()) return;
        Book& book = it->second;
        batch.OnEvent(event, key, value);
        switch (event) {
        case BookStarted:
            // A resumed book counts again from its first fragment.
            book.done = 0;
            book.total = value;
            current = key;
            break;
        case FragmentFinished:
            ++book.done;
            break;
        case BookFinished: {
            // The first reason once per book; the summary counts what is missing.
            const std::string failure = converter ? converter->FragmentFailure(key) : std::string();
            if (!failure.empty()) {
                EndLine();
                std::cerr << "failed: " << book.title << ": " << Printable(failure) << std::endl;
            } else if (!terminal) {
                std::cerr << "finished: " << book.title << " (" << book.done << " fragments)" << std::endl;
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
        const double elapsed = std::chrono::duration<double>(now - start).count();
        std::string line = "[" + std::to_string(batch.Done()) + "/" + std::to_string(batch.Total()) + "]";
        auto it = books.find(current);
        if (it != books.end()) {
            line += " " + it->second.title + " " + std::to_string(it->second.done) + "/" + std::to_string(it->second.total);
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
};

/// How many of the book's fragments have no MP3 carrying the fingerprint of their spoken text.
size_t MissingFragments(const BookRecord& book, const fs::path& output, uint32_t fragmentSize,
                        const Converter& converter)
{
    const std::vector<WideText> spoken =
        SpokenFragmentTexts(book, fragmentSize, converter.Rules(), converter.Templates());
    size_t missing = 0;
    for (size_t i = 0; i < spoken.size(); ++i) {
        TagLib::FileRef file = OpenTagFile(FragmentOutputPath(output, book.title, book.key, static_cast<int32_t>(i)));
        if (!CommentMatchesFingerprint(GetComment(file), TextHash(spoken[i]))) ++missing;
    }
    return missing;
}

} // namespace

int RunConvert(const CliArgs& args)
{
    PipelineOptions values;
    bool help = false;
    bool verbose = false;
    std::vector<CliOption> options;
    AddTextOptions(options, values);
    AddConvertOptions(options, values);
    options.push_back({"--verbose", false, [&verbose](const std::string&) { return verbose = true; }});
    options.push_back({"-v", false, [&verbose](const std::string&) { return verbose = true; }});
    options.push_back({"--help", false, [&help](const std::string&) { return help = true; }});
    options.push_back({"-h", false, [&help](const std::string&) { return help = true; }});
    std::vector<std::string> paths;
    std::string error;
    if (!ParseCliArgs(args, options, paths, error)) return UsageError(values.error.empty() ? error : values.error, kUsageLine);
    if (help) {
        std::cout << kUsageLine << "\n\n"
                  << "Converts every book found in the PATHs (files, archives or folders) into numbered MP3\n"
                  << "files, one folder per book. Fragments whose MP3 already carries the fingerprint of\n"
                  << "their text are skipped, so running the same command again resumes a stopped batch.\n"
                  << "Ctrl+C stops at once; what was finished stays.\n\nOptions:\n"
                  << kConvertOptionsHelp << kTextOptionsHelp
                  << "  -v, --verbose           also name the files inside folders and archives that give no\n"
                  << "                          book, with the reason\n"
                  << "\nExit status: 0 every fragment has its MP3, 1 a fragment or a PATH failed,\n"
                  << "2 usage error, 130 interrupted (129 hang-up, 143 terminated, 141 output closed).\n";
        return 0;
    }
    if (paths.empty()) return UsageError("no PATH given", kUsageLine);

    SignalGuard signals;
    const std::shared_ptr<const RunFolder> run = AcquireRunFolder();
    if (!run) return 1;
    const fs::path output = values.output.empty() ? DefaultOutputFolder() : values.output;
    if (output.empty()) {
        CliError("no home folder to put the books in: give --output DIR");
        return 1;
    }
    CompletionQueue sink;
    PluginRegistry& registry = PluginRegistry::Global();
    // No store folder: the books live only as long as this run, and nothing is copied to disk.
    Converter converter({}, PreprocessorFolder(values), ProgramFolder(), ProgramFolder() / "plugins", sink,
                        registry);

    VoiceDescriptor voice = converter.Settings().voice;
    if (!values.voice.empty()) {
        if (!ChooseVoice(values.voice, registry, voice, error)) return UsageError(error, kUsageLine);
    } else if (voice.engineId.empty()) {
        CliError("no voice is installed: nothing can be spoken");
    }
    converter.SetVoice(voice);
    for (const std::string& warning : converter.RuleWarnings()) CliError("warning: " + Printable(warning));
    converter.SetRate(values.rate);
    converter.SetPitch(values.pitch);
    converter.SetThreadCount(values.threads);
    converter.SetFragmentSize(FragmentUnits(values));
    converter.SetVolumeScale(VolumeScale(values.volume));
    converter.SetMinBitrate(values.minBitrate);
    converter.SetMaxBitrate(values.maxBitrate);
    converter.SetQuality(values.quality);
    converter.SetOutputFolder(output);
    converter.SetBookHeader(values.bookHeader);
    converter.SetFragmentHeader(values.fragmentHeader);
    converter.SetFragmentFooter(values.fragmentFooter);
    converter.SetBookFooter(values.bookFooter);

    converter.Books().SetCancel(&signals.Token());
    const bool allAdded = AddUserPaths(converter.Books(), paths, verbose);
    if (signals.Token().IsCancelled()) return signals.StopStatus();
    // A store file the user named is listed with that file as its store, and a finished book's
    // store is deleted: keep the user's file.
    for (BookRecord& book : converter.Books().Books()) book.storePath.clear();
    // Finished books leave the list during the batch; keep what the summary needs.
    const std::vector<BookRecord> books = converter.Books().Books();

    Progress progress;
    progress.terminal = ::isatty(STDERR_FILENO) == 1;
    std::vector<BatchProgress::BookEstimate> counts;
    for (const BookRecord& book : books) {
        const auto count = static_cast<uint32_t>(SplitText(book.text, FragmentUnits(values)).size());
        progress.books[book.key] = {Printable(ToUtf8(book.title)), count, 0};
        counts.push_back({book.key, count});
    }
    progress.batch.Start(counts, progress.start);
    progress.converter = &converter;
    converter.SetCallback(&Progress::Callback, &progress);

    const CancelToken& stop = signals.Token();
    converter.Schedule();
    while (converter.IsRunning() && !stop.IsCancelled()) {
        sink.Pump(
            [&converter, &progress](uint64_t id) {
                progress.batch.OnSpoken();
                converter.OnCompletion(id);
            },
            100);
        progress.Draw(false);
    }
    const bool interrupted = stop.IsCancelled();
    if (interrupted) converter.StopAll();
    // Abandoned workers delete their temporary files as they end: give them the time to.
    converter.WaitForWorkers(10000);
    converter.SetCallback(nullptr, nullptr);
    progress.EndLine();

    if (interrupted) {
        std::cout << "Stopped. Run the same command again to resume." << std::endl;
        for (const BookRecord& book : books) {
            const Progress::Book& p = progress.books[book.key];
            std::cout << p.title << ": " << p.done << " of " << p.total << " fragments finished, in "
                      << Printable((output / BookFolderName(book.title, book.key)).string()) << std::endl;
        }
        return signals.StopStatus();
    }

    bool complete = allAdded;
    for (const BookRecord& book : books) {
        const size_t missing = MissingFragments(book, output, FragmentUnits(values), converter);
        complete = complete && missing == 0;
        std::cout << Printable(ToUtf8(book.title)) << ": "
                  << Printable((output / BookFolderName(book.title, book.key)).string()) << " ("
                  << missing << " of " << progress.books[book.key].total << " fragments without audio)" << std::endl;
    }
    return complete ? 0 : 1;
}
