#pragma once
// A run's temporary files (speech WAVs, unpacked archives) live in one private folder of the
// run, "parlavox-run-<pid>-<random>" in the system temporary folder, which the run keeps locked
// while it lives. A run that is killed leaves its folder behind; the next run to make one
// removes the folders of runs that are over (process gone and lock free), and nothing else.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "Failure.h"

class RunFolder {
public:
    /// A share in this process's run folder under the current system temporary folder ($TMPDIR,
    /// else /tmp), made (mode 0700, a path without links) when no share is held; the folder goes,
    /// with its contents, when the last share does. When it cannot be made, the failure names
    /// the temporary folder ("cannot make a temporary folder in '/tmp'"). Any thread.
    static Result<std::shared_ptr<const RunFolder>> Acquire();

    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    /// A fresh empty file in the run folder (mode 0600), named after pattern ("speech-XXXXXX.wav":
    /// the six X become random characters, what follows them stays). Any thread.
    Result<std::filesystem::path> MakeFile(std::string_view pattern) const;
    /// A fresh empty folder in the run folder (mode 0700), named after pattern ("unpack-XXXXXX").
    /// Any thread.
    Result<std::filesystem::path> MakeFolder(std::string_view pattern) const;
    /// "<pid>-<random>": names this run in private files kept elsewhere (hidden MP3s in a book
    /// folder), so that a later run can tell whether their owner is over.
    const std::string& Tag() const { return m_tag; }

    /// This machine in private files kept in folders that other machines may share (an output
    /// folder on NFS): 16 hex digits from its machine id and its host name, the same for every
    /// run here until either changes, and another on a machine where either differs. Any thread.
    static const std::string& HostId();

    /// Whether the run named by tag, a run on this machine, is over: its process is gone and,
    /// when its run folder is in the current temporary folder, nobody holds its lock. False when
    /// it cannot be told. Any thread.
    static bool RunIsOver(std::string_view tag);

private:
    RunFolder(std::filesystem::path path, std::string tag, int lockFd);

    std::filesystem::path m_path;
    std::string m_tag;
    int m_lockFd;
};
