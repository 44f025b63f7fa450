/*
 * Reports, for each book found in the given paths, how far its conversion stands, without speaking
 * anything. It parses the same command line as convert and reads the books into a list that has no
 * store. It then loads the voicing, because each fragment's fingerprint depends on the voice's
 * dictionaries. Each book is planned and its fragment stamps checked, which gives one line per
 * book and a summary line. The exit status is 0 only when every path gave a book and every book is
 * complete.
 */
#include "CliCommands.h"

#include <iostream>

#include "BookList.h"
#include "BookSources.h"
#include "BookPlan.h"
#include "CancelToken.h"
#include "CliSupport.h"
#include "FragmentStamps.h"
#include "PipelineOptions.h"
#include "RunFolder.h"
#include "Templates.h"

namespace fs = std::filesystem;

namespace {

const char* const kUsageLine = "Usage: parlavox-cli status [OPTIONS] PATH...";

const char* const kHelp =
    "Usage: parlavox-cli status [OPTIONS] PATH...\n"
    "\n"
    "Tells, for every book found in the PATHs, how far its conversion into the output folder\n"
    "stands, without speaking anything: how many of its fragments have an MP3 stamped with the\n"
    "fingerprint of their text (right), have none (missing), have one with another\n"
    "fingerprint or none (stale: a text, template or dictionary changed, or the file is not one\n"
    "of ours), or have one stamped right whose audio cannot be read to its end (damaged; convert\n"
    "speaks it again). A book to become one file is complete only when that file is there,\n"
    "stamped and readable; until then its line says \"not joined yet\". It takes the options\n"
    "of 'convert', so a convert command line can be checked as it is; those that shape the\n"
    "spoken text count (output, fragment size, voice, dictionaries, announcements, shard), the\n"
    "others are ignored.\n"
    "\n"
    "Options:\n"
    "  -v, --verbose           also name the files inside folders and archives that give no\n"
    "                          book, with the reason\n"
    "  -h, --help              show this help\n";

// Printed after the option help, so the exit statuses come last.
const char* const kHelpTail =
    "\n"
    "Exit status: 0 every book is complete, 1 something is missing, stale, damaged or not\n"
    "joined, or a PATH gave no book, 2 usage error.\n";

} // namespace

int RunStatus(const CliArgs& args)
{
    const Result<ConvertCommandLine> parsed = ParseConvertCommandLine(args);
    if (!parsed) return UsageError(parsed.Why().Line(), kUsageLine);
    const ConvertCommandLine& line = *parsed;
    const PipelineOptions& values = line.values;
    if (line.help) {
        // Only the options that change fingerprints or output paths are listed, though every
        // convert option parses.
        std::cout << kHelp << "The options of 'convert' that count:\n"
                  << SettingHelp(Setting::OutputFolder) << SettingHelp(Setting::OutputFormat) << TextOptionsHelp()
                  << kShardOptionHelp << kHelpTail;
        return 0;
    }
    if (line.paths.empty()) return UsageError("no PATH given", kUsageLine);
    // An empty folder ends the run with status 1 before any book is read.
    const fs::path output = ChosenOutputFolder(values);
    if (output.empty()) return 1;

    SignalGuard signals;
    // A null run folder ends the run with status 1 before anything is read.
    const std::shared_ptr<const RunFolder> run = AcquireRunFolder();
    if (!run) return 1;
    // No store folder: the books live only as long as this run, and nothing is copied to disk.
    BookList books({}, ProgramFolder());
    BookSources sources(books);
    sources.SetCancel(&signals.Token());
    books.SetShare(line.share);
    // Read as the conversion read them, or the keys would not be theirs.
    books.SetReadOptions(SettingsFrom(values.settings).reading);
    const bool allAdded = AddUserPaths(sources, line.paths, line.verbose);
    if (signals.Token().IsCancelled()) return signals.StopStatus();

    // The fingerprints depend on the dictionaries, which depend on the voice.
    Result<std::unique_ptr<BookVoicing>> loaded = LoadVoicing(values);
    if (!loaded) return UsageError(loaded.Why().Line(), kUsageLine);
    const std::unique_ptr<BookVoicing> voicing = std::move(*loaded);
    // Starts at zero and is handed to TellBookVoiceWarnings for every book, so it carries the
    // count across the whole loop.
    size_t told = 0;
    ConversionSettings settings = SettingsFrom(values.settings);
    settings.outputFolder = output;

    // Sums the four counts of every book for the summary line, whose total comes from its Total().
    FragmentStamps all;
    size_t complete = 0;
    for (const BookRecord& book : books.Books()) {
        // A stop before a book returns the signal's status at once, and no summary line is
        // printed.
        if (signals.Token().IsCancelled()) return signals.StopStatus();
        const VoiceDescriptor voice = voicing->VoiceFor(book);
        const BookPlan plan = Plan(settings, book, voice, voicing->RulesFor(voice));
        TellBookVoiceWarnings(*voicing, told);
        const FragmentStamps stamps = CheckFragmentStamps(plan);
        all.right += stamps.right;
        all.missing += stamps.missing;
        all.stale += stamps.stale;
        all.damaged += stamps.damaged;
        // Per-book completeness. The exit test compares this count with books.Count(): for
        // example, three books with two complete gives status 1.
        if (stamps.Complete()) ++complete;
        // The "not joined yet" text appears only for an incomplete book meant to become one file.
        // The path shown is the joined file when one exists, otherwise the book's fragment folder.
        std::cout << Printable(ToUtf8(book.title)) << ": " << stamps.right << " of " << stamps.Total()
                  << " fragments stamped right, " << stamps.missing << " missing, " << stamps.stale << " stale, "
                  << stamps.damaged << " damaged, " << (stamps.Complete() ? "" : stamps.joinedOutput ? "not joined yet, " : "")
                  << "in " << Printable((stamps.joined.empty() ? plan.output.Folder() : stamps.joined).string())
                  << '\n';
        // Book by book, so that a reader that goes away (head) ends the run at once.
        if (!std::cout.flush()) break;
    }
    std::cout << books.Count() << " books, " << complete << " complete: " << all.right << " of " << all.Total()
              << " fragments stamped right, " << all.missing << " missing, " << all.stale << " stale, " << all.damaged
              << " damaged" << std::endl;
    // After the loop breaks on a failed flush, the summary write fails too, so the run ends here
    // with FailedOutputStatus.
    if (!std::cout) return FailedOutputStatus(signals);
    // A path that gave no book makes this 1 even when every listed book is complete.
    return allAdded && complete == books.Count() ? 0 : 1;
}
