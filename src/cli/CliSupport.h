#pragma once
// What the subcommands share: a private temporary folder, adding the user's paths the way a drop
// on the job list does, option parsing, and the JSON form of a book.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliCommands.h"

class BookList;
struct BookRecord;

/// A fresh folder that only this user can enter, under the system temporary folder; it goes with
/// its contents when this object goes, on every way out of the subcommand (a return or an
/// exception). Throws std::system_error when no such folder can be made.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

/// The folder this executable lies in (where plug-ins and dictionaries are found).
std::filesystem::path ProgramFolder();

/// Adds each path as a user's drop does: a folder is walked, any other file dispatched. Every
/// path that gives no book (it does not exist, cannot be read, is damaged, of no supported type,
/// or a folder or archive holding no book) gets one line on standard error with the reason, and
/// the remaining paths are still added; so does an archive that could not be unpacked whole.
/// Files found inside folders and archives are named only when verbose. Returns false when any
/// path failed so.
bool AddUserPaths(BookList& books, const std::vector<std::string>& paths, bool verbose = false);

/// One option of a subcommand: "--name", "--name VALUE" or "--name=VALUE".
struct CliOption {
    std::string name;
    bool takesValue = false;
    /// Receives the value (empty for a flag); returns false when the value is not acceptable.
    std::function<bool(const std::string& value)> apply;
};

/// Applies the options found in args in their order and collects everything else as operands;
/// "--" ends the options and "-" alone is an operand. Returns false on a usage error, with a
/// one-line reason in error.
bool ParseCliArgs(const CliArgs& args, const std::vector<CliOption>& options, std::vector<std::string>& operands,
                  std::string& error);

/// Prints the reason and the usage line on standard error; returns the usage exit status, 2.
int UsageError(const std::string& reason, const char* usageLine);

/// A book as JSON: key (number), title, author, album, year, genre, text (UTF-8 strings), in
/// that order. Callers append their own fields before printing.
nlohmann::ordered_json BookJson(const BookRecord& book);

/// The object on one line, UTF-8 unescaped.
void PrintJsonLine(std::ostream& out, const nlohmann::ordered_json& object);
