#include "CliCommands.h"

#include <algorithm>
#include <iostream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "BookList.h"
#include "BookSources.h"
#include "BookPlan.h"
#include "BookShare.h"
#include "CancelToken.h"
#include "CliSupport.h"
#include "PipelineOptions.h"
#include "PreprocessorRules.h"
#include "RunFolder.h"
#include "Templates.h"
#include "VoiceLabel.h"

namespace {

const char* const kUsageLine = "Usage: parlavox-cli text [--json] [OPTIONS] PATH...";

const char* const kHelp =
    "Usage: parlavox-cli text [--json] [OPTIONS] PATH...\n"
    "\n"
    "Adds each PATH (a book file, an archive or a folder, walked as a drop on the job list is)\n"
    "to a book list of its own, which never touches the program's store, and prints every book\n"
    "found, in list order: its key, tags and extracted text.\n"
    "\n"
    "Options:\n"
    "  -v, --verbose           also name the files inside folders and archives that give no\n"
    "                          book, with the reason\n"
    "  --json                  one JSON object per line and book, with the fields key, title,\n"
    "                          author, album, year, genre, language (BCP 47, or \"unknown\"),\n"
    "                          voice (ENGINE\\NAME, the one that speaks the book), text,\n"
    "                          fragments (the texts as they will be spoken: dictionaries\n"
    "                          applied, announcements added), fingerprints (the fingerprint\n"
    "                          each fragment's MP3 will carry) and chapters (position in\n"
    "                          UTF-16 units, title and level of each)\n"
    "  -h, --help              show this help\n"
    "The options of 'convert' that shape the spoken text:\n";

const char* const kHelpTail =
    "\n"
    "Exit status: 0 success, 1 a PATH gave no book (the reason is printed), 2 usage error.\n";

struct TextOptions {
    PipelineOptions pipeline;
    BookShare share;
    bool json = false;
    bool verbose = false;
    bool help = false;
    std::vector<std::string> paths;
};

// Lines of the text indented under its label; CR LF and lone CR (RTF paragraph ends) show as
// line ends, so a terminal does not overwrite one line with the next.
void PrintIndented(std::ostream& out, const std::string& text)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out << "    " << Printable(text.substr(start, end - start));
        out << '\n';
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
}

void PrintBook(std::ostream& out, const BookRecord& book, const VoiceDescriptor& voice, size_t number)
{
    out << "Book " << number << " (key " << book.key << ")\n";
    const std::pair<const char*, const WideText*> tags[] = {
        {"Title", &book.title}, {"Author", &book.author}, {"Album", &book.album},
        {"Year", &book.year},   {"Genre", &book.genre},
    };
    for (const auto& [label, value] : tags) {
        out << "  " << label << ':';
        if (!value->empty()) {
            out << std::string(7 - std::char_traits<char>::length(label), ' ') << Printable(ToUtf8(*value));
        }
        out << '\n';
    }
    out << "  Language: " << Printable(book.language) << '\n';
    out << "  Voice:  " << Printable(VoiceLabel(voice)) << '\n';
    out << "  Text:\n";
    PrintIndented(out, ToUtf8(book.text));
    out << '\n';
}

// A JSON string written a slice at a time: a book of a hundred million characters is not held
// again as UTF-8, nor once more escaped. The same bytes as the whole string dumped at once.
void PrintJsonString(std::ostream& out, std::u16string_view text)
{
    constexpr size_t kSlice = 1 << 16;
    out << '"';
    for (size_t at = 0; at < text.size();) {
        size_t end = std::min(text.size(), at + kSlice);
        // A surrogate pair stays in one slice, or each half would turn into U+FFFD.
        if (end < text.size() && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) ++end;
        const std::string quoted = nlohmann::json(ToUtf8(text.substr(at, end - at)))
                                       .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        out.write(quoted.data() + 1, static_cast<std::streamsize>(quoted.size() - 2));
        at = end;
    }
    out << '"';
}

// One line of JSON for the book, written as it is made: key and tags, text, the fragments as
// they will be spoken and their fingerprints.
void PrintBookJson(std::ostream& out, const BookRecord& book, const BookPlan& plan)
{
    const std::vector<WideText>& spoken = plan.spoken;
    nlohmann::ordered_json head;
    head["key"] = book.key;
    head["title"] = ToUtf8(book.title);
    head["author"] = ToUtf8(book.author);
    head["album"] = ToUtf8(book.album);
    head["year"] = ToUtf8(book.year);
    head["genre"] = ToUtf8(book.genre);
    head["language"] = book.language;
    head["voice"] = VoiceLabel(plan.voice);
    std::string opening = head.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    opening.pop_back(); // its closing brace
    out << opening << ",\"text\":";
    PrintJsonString(out, book.text);
    out << ",\"fragments\":[";
    for (size_t i = 0; i < spoken.size(); ++i) {
        if (i > 0) out << ',';
        PrintJsonString(out, spoken[i]);
    }
    out << "],\"fingerprints\":[";
    for (size_t i = 0; i < plan.fingerprints.size(); ++i) {
        if (i > 0) out << ',';
        out << plan.fingerprints[i];
    }
    nlohmann::ordered_json chapters = nlohmann::ordered_json::array();
    for (const Chapter& chapter : book.chapters) {
        chapters.push_back({{"position", chapter.position}, {"title", ToUtf8(chapter.title)}, {"level", chapter.level}});
    }
    out << "],\"chapters\":" << chapters.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "}\n";
}

} // namespace

int RunText(const CliArgs& args)
{
    TextOptions options;
    std::vector<CliOption> known = {
        {"--json", false, SetsFlag(options.json)},
        {"--verbose", false, SetsFlag(options.verbose)},
        {"-v", false, SetsFlag(options.verbose)},
        {"--help", false, SetsFlag(options.help)},
        {"-h", false, SetsFlag(options.help)},
    };
    AddTextOptions(known, options.pipeline);
    known.push_back(ShardOption(options.share));
    const Result<> parsed = ParseCliArgs(args, known, options.paths);
    if (!parsed) return UsageError(parsed.Why().Line(), kUsageLine);
    if (options.help) {
        std::cout << kHelp << TextOptionsHelp() << kShardOptionHelp << kHelpTail;
        return 0;
    }
    if (options.paths.empty()) return UsageError("no PATH given", kUsageLine);

    SignalGuard signals;
    const std::shared_ptr<const RunFolder> run = AcquireRunFolder();
    if (!run) return 1;
    // No store folder: the books live only as long as this run, and nothing is copied to disk.
    BookList books({}, ProgramFolder());
    BookSources sources(books);
    sources.SetCancel(&signals.Token());
    books.SetShare(options.share);
    // Read as a conversion with these options would read them.
    books.SetReadOptions(SettingsFrom(options.pipeline.settings).reading);
    const bool allAdded = AddUserPaths(sources, options.paths, options.verbose);
    if (signals.Token().IsCancelled()) return signals.StopStatus();

    // The same voice and dictionaries a conversion with these options would use.
    Result<std::unique_ptr<BookVoicing>> loaded = LoadVoicing(options.pipeline);
    if (!loaded) return UsageError(loaded.Why().Line(), kUsageLine);
    const std::unique_ptr<BookVoicing> voicing = std::move(*loaded);
    size_t told = 0;
    const ConversionSettings settings = SettingsFrom(options.pipeline.settings);

    for (size_t i = 0; i < books.Books().size(); ++i) {
        if (signals.Token().IsCancelled()) return signals.StopStatus();
        const BookRecord& book = books.Books()[i];
        const VoiceDescriptor bookVoice = voicing->VoiceFor(book);
        const std::vector<PreprocessorRule>& bookRules = voicing->RulesFor(bookVoice);
        TellBookVoiceWarnings(*voicing, told);
        if (options.json) {
            PrintBookJson(std::cout, book, Plan(settings, book, bookVoice, bookRules));
        } else {
            PrintBook(std::cout, book, bookVoice, i + 1);
        }
        // Book by book, so that a reader that goes away (head) ends the run at once.
        if (!std::cout.flush()) break;
    }
    std::cout.flush();
    if (!std::cout) return FailedOutputStatus(signals);
    return allAdded ? 0 : 1;
}
