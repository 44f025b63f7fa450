/*
 * Helpers the subcommands share. SignalGuard routes SIGINT, SIGTERM and SIGHUP to a detached
 * thread that records the first signal and cancels a shared token. After a failed write, the exit
 * status comes from errno and that guard. AddUserPaths walks or dispatches each path through a
 * BookSources read observer, which reports failures as they arrive. ParseCliArgs applies CliOption
 * callbacks in argument order, and ShardOption's callback refuses a second use.
 */
#include "CliSupport.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <iostream>
#include <system_error>

#include "BookSources.h"
#include "BookShare.h"
#include "CancelToken.h"
#include "PluginRegistry.h"
#include "RunFolder.h"

namespace fs = std::filesystem;

// The order matters: the signals are blocked in this thread before the waiting thread starts, so
// every thread created later inherits the block and only sigwait receives them.
SignalGuard::SignalGuard()
    : m_token(std::make_shared<CancelToken>()), m_signal(std::make_shared<std::atomic<int>>(0))
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Not std::thread: it takes only what it is given, and it waits until the process ends.
    struct Shared {
        sigset_t set;
        std::shared_ptr<CancelToken> token;
        std::shared_ptr<std::atomic<int>> signal;
    };
    // The thread owns this copy; its shared pointers keep the token and the signal number alive
    // after the guard is gone.
    auto* shared = new Shared{set, m_token, m_signal};
    const auto body = [](void* argument) -> void* {
        std::unique_ptr<Shared> data(static_cast<Shared*>(argument));
        for (;;) {
            int sig = 0;
            // A failed wait is simply retried.
            if (sigwait(&data->set, &sig) != 0) continue;
            int none = 0;
            // Only a change from 0 is stored, so the first signal is kept. Every later signal
            // still cancels again.
            data->signal->compare_exchange_strong(none, sig);
            data->token->Cancel();
        }
        return nullptr;
    };
    pthread_t thread{};
    const int rc = pthread_create(&thread, nullptr, body, shared);
    // The mask is undone so that the signals end the process as before, then construction fails.
    if (rc != 0) {
        delete shared;
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        throw std::system_error(rc, std::generic_category(), "cannot start the signal thread");
    }
    pthread_detach(thread);
}

SignalGuard::~SignalGuard() = default;

int SignalGuard::Signal() const
{
    return m_signal->load();
}

int SignalGuard::StopStatus() const
{
    const int sig = Signal();
    // SIGINT (2) gives 130; with no signal recorded, SIGPIPE (13) gives 141.
    return 128 + (sig != 0 ? sig : SIGPIPE);
}

void SignalGuard::OutputClosed()
{
    m_token->Cancel();
}

std::shared_ptr<const RunFolder> AcquireRunFolder()
{
    Result<std::shared_ptr<const RunFolder>> run = RunFolder::Acquire();
    if (run) return *run;
    CliError(Printable(run.Why().Line()) + " (the temporary folder is $TMPDIR, else /tmp)");
    return nullptr;
}

void CliError(const std::string& message)
{
    std::cerr << "parlavox-cli: " << message << std::endl;
}

bool OutputIsClosed()
{
    // Meaningful only straight after the failed write, before anything else sets errno.
    return errno == EPIPE;
}

int FailedOutputStatus(SignalGuard& signals)
{
    if (OutputIsClosed()) {
        signals.OutputClosed();
        return signals.StopStatus();
    }
    CliError("cannot write to standard output");
    return 1;
}

std::string Printable(const std::string& utf8)
{
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // E.g. "a\tb" becomes "a", U+FFFD, "b". Bytes from 0x80 up pass unchanged unless they
        // start a C1 control.
        if (c < 0x20 || c == 0x7F) {
            out += kReplacement;
        } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0) {
            // C1 controls, U+0080 to U+009F: a terminal obeys some of them too.
            out += kReplacement;
            // The continuation byte is skipped, so C2 85 becomes one replacement.
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

fs::path ProgramFolder()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, the working directory is used instead.
    return ec ? fs::current_path(ec) : exe.parent_path();
}

void LoadPluginPath(PluginRegistry& registry)
{
    const char* path = ::getenv("PARLAVOX_PLUGIN_PATH");
    if (!path) return;
    const std::string folders = path;
    size_t start = 0;
    // The "<=" lets the last segment be read. Empty segments are skipped, so "a::b:" loads a and b
    // only.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        if (end > start) registry.LoadPluginFolder(folders.substr(start, end - start));
        start = end + 1;
    }
}

bool AddUserPaths(BookSources& sources, const std::vector<std::string>& paths, bool verbose)
{
    bool allAdded = true;
    for (const std::string& text : paths) {
        // After cancellation the remaining paths are neither added nor reported.
        if (sources.Cancelled()) break;
        const fs::path path(text);
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        if (!fs::exists(status)) {
            // fs::status reports a missing path without an error code, so "no such file" is
            // supplied.
            if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
            CliError("cannot access '" + Printable(text) + "': " + ec.message());
            allAdded = false;
            continue;
        }
        size_t found = 0;
        bool named = false;
        bool unlisted = false;
        // The observer captures this iteration's locals by reference. It is cleared below, after
        // either outcome, before they go out of scope.
        sources.SetReadObserver([&](const fs::path& file, const BookSources::FileRead& read) {
            const std::string& reason = read.reason;
            if (reason.empty()) {
                ++found;
                // A book listed once for several files: the user learns why fewer were listed.
                if (!read.note.empty()) CliError("'" + Printable(file.string()) + "': " + Printable(read.note));
                return;
            }
            // A folder the walk could not list is always told: what it holds is missing.
            std::error_code notFolder;
            // symlink_status, so a link to a folder is not counted as an unlisted folder.
            if (fs::is_directory(fs::symlink_status(file, notFolder))) {
                unlisted = true;
                CliError("cannot list folder '" + Printable(file.string()) + "': " + Printable(reason));
                return;
            }
            // The path the user named is told last, after everything found inside it.
            if (file == path) {
                named = true;
                CliError("cannot read '" + Printable(text) + "': " + Printable(reason));
            } else if (verbose) {
                CliError("skipped '" + Printable(file.string()) + "': " + Printable(reason));
            }
        });
        try {
            if (fs::is_directory(status)) {
                sources.WalkFolder(path);
            } else {
                sources.DispatchFile(path);
            }
            if (named || unlisted) {
                allAdded = false;
            } else if (found == 0 && !sources.Cancelled()) {
                CliError("cannot read '" + Printable(text) + "': no book found in it");
                allAdded = false;
            }
        } catch (const fs::filesystem_error& e) {
            // An error without a path is put on the path the user named.
            const fs::path folder = e.path1().empty() ? path : e.path1();
            CliError("cannot list folder '" + Printable(folder.string()) + "': " + e.code().message());
            allAdded = false;
        }
        sources.SetReadObserver(nullptr);
    }
    return allAdded;
}

Result<> ParseCliArgs(const CliArgs& args, const std::vector<CliOption>& options, std::vector<std::string>& operands)
{
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is shorter than 2 characters, so it becomes an operand; any other argument
        // starting with "-" must name an option.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const CliOption* option = nullptr;
        for (const CliOption& candidate : options) {
            // Options are matched by whole name; if the list holds a name twice, the last entry is
            // used.
            if (candidate.name == name) option = &candidate;
        }
        if (option == nullptr) return Failure("unknown option '" + name + "'");
        std::string value;
        if (option->takesValue) {
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is taken as the value even if it starts with "-": "--shard
                // --verbose" sets the shard to "--verbose".
                value = args[++i];
            } else {
                return Failure("option '" + name + "' needs a value");
            }
        } else if (equals != std::string::npos) {
            return Failure("option '" + name + "' takes no value");
        }
        const Result<> applied = option->apply(value);
        if (!applied && !applied.Why().what.empty()) return applied.Why();
        if (!applied) return Failure("invalid value '" + value + "' for option '" + name + "'");
    }
    return {};
}

const char* const kShardOptionHelp =
    "  --shard K/N             only share K of N shares (K from 0 to N-1) of the books found: each\n"
    "                          book falls in exactly one share, by its text, on every machine\n";

CliOption ShardOption(BookShare& share)
{
    // Shared, so every copy of the returned option sees the same flag and a second --shard is
    // refused.
    auto given = std::make_shared<bool>(false);
    return {"--shard", true, [&share, given](const std::string& value) -> Result<> {
                if (*given) return Failure("--shard is given twice");
                *given = true;
                const Result<BookShare> parsed = ParseBookShare(value);
                if (!parsed) return Failure("--shard " + parsed.Why().Line());
                share = *parsed;
                return {};
            }};
}

int UsageError(const std::string& reason, const char* usageLine)
{
    CliError(reason);
    std::cerr << usageLine << std::endl;
    return 2;
}

