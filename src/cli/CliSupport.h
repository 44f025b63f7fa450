#pragma once
// What the subcommands share: signals, a private temporary folder, adding the user's paths the
// way a drop on the job list does, option parsing, and printing.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CliCommands.h"
#include "Failure.h"

class BookSources;
struct BookShare;
class CancelToken;
class RunFolder;

/// From construction on, SIGINT, SIGTERM and SIGHUP no longer end the process: a thread of its
/// own takes them, remembers the first and marks the token, so that the run stops at its next
/// check and removes its temporary files before it exits. SIGPIPE is ignored, so that a closed
/// standard output shows as a failed write (EPIPE). Build it first, before any other thread
/// starts: threads inherit the blocked signals. One per process.
class SignalGuard {
public:
    SignalGuard();
    ~SignalGuard();
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

    /// Marked by the first signal. Also for the caller to mark when standard output is closed.
    CancelToken& Token() { return *m_token; }
    /// The first signal taken, or 0.
    int Signal() const;
    /// The exit status for a stop: 128 + the signal (130 SIGINT, 129 SIGHUP, 143 SIGTERM), or
    /// 141 when standard output was closed.
    int StopStatus() const;
    /// Records that standard output is closed (a reader such as head went away) and marks the token.
    void OutputClosed();

private:
    std::shared_ptr<CancelToken> m_token;
    std::shared_ptr<std::atomic<int>> m_signal;
};

/// A share in the run folder for the whole subcommand, so that a missing or full temporary
/// folder is told once, at the start: null after printing the reason.
std::shared_ptr<const RunFolder> AcquireRunFolder();

/// Prints "parlavox-cli: message" on standard error.
void CliError(const std::string& message);

/// Whether the last failed write to standard output failed because nobody reads it any more.
bool OutputIsClosed();
/// The exit status after a write to standard output failed: the stop status when nobody reads
/// any more (see SignalGuard::OutputClosed), else 1 after saying so.
int FailedOutputStatus(SignalGuard& signals);

/// Text for a terminal or a log: control characters (an archive entry's name can carry escape
/// sequences) become U+FFFD, newlines and tabs included.
std::string Printable(const std::string& utf8);

/// The folder this executable lies in (where plug-ins and dictionaries are found).
std::filesystem::path ProgramFolder();

class PluginRegistry;
/// Loads the voice plug-ins of the folders PARLAVOX_PLUGIN_PATH names (separated by colons), for
/// plug-ins kept outside the program folder (a user's own, or the example plug-in, which is not
/// installed). The program folder's "plugins" are loaded where the command builds its voices.
void LoadPluginPath(PluginRegistry& registry);

/// Adds each path as a user's drop does: a folder is walked, any other file dispatched. Every
/// path that gives no book (it does not exist, cannot be read, is damaged, of no supported type,
/// or a folder or archive holding no book) gets one line on standard error with the reason, and
/// the remaining paths are still added; so does an archive that could not be unpacked whole.
/// Files found inside folders and archives are named only when verbose. A file whose text was
/// listed already, from another file, gets one line saying so whatever the verbosity; it counts
/// as added. Returns false when any path failed so.
bool AddUserPaths(BookSources& sources, const std::vector<std::string>& paths, bool verbose = false);

/// One option of a subcommand: "--name", "--name VALUE" or "--name=VALUE".
struct CliOption {
    std::string name;
    bool takesValue = false;
    /// Receives the value (empty for a flag); a failure when the value is not acceptable, saying
    /// why (one without words gets the general reason).
    std::function<Result<>(const std::string& value)> apply;
};

/// An option that sets the flag.
inline std::function<Result<>(const std::string&)> SetsFlag(bool& target)
{
    return [&target](const std::string&) {
        target = true;
        return Result<>();
    };
}

/// Applies the options found in args in their order and collects everything else as operands;
/// "--" ends the options and "-" alone is an operand. A usage error's one-line reason.
Result<> ParseCliArgs(const CliArgs& args, const std::vector<CliOption>& options, std::vector<std::string>& operands);

/// "--shard K/N": only the books of share K of N (see BookShare). A second --shard is refused, so
/// that a share given by a wrapper cannot be overridden by mistake.
CliOption ShardOption(BookShare& share);
/// Its help lines.
extern const char* const kShardOptionHelp;

/// Prints the reason and the usage line on standard error; returns the usage exit status, 2.
int UsageError(const std::string& reason, const char* usageLine);

