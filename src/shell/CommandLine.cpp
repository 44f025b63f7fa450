/*
 * Turns a start's arguments into job-list paths. JoinArguments glues the arguments back together
 * with blanks, so a path with spaces that the shell split apart comes back whole. PathsToAdd tries
 * that joined text first and falls back to each argument alone.
 */
#include "CommandLine.h"

namespace fs = std::filesystem;

std::string JoinArguments(const std::vector<std::string>& arguments)
{
    std::string joined;
    for (const std::string& argument : arguments) joined += argument + ' ';
    // Drops the blank added after the last argument.
    if (!joined.empty()) joined.pop_back();
    return joined;
}

namespace {

std::string Absolute(const std::string& text, const fs::path& workingFolder)
{
    // An empty argument stays empty: it must not turn into the working folder itself.
    const fs::path path(text);
    return text.empty() || path.is_absolute() ? text : (workingFolder / path).string();
}

bool NamesSomething(const std::string& path)
{
    std::error_code ec;
    return fs::exists(fs::path(path), ec);
}

} // namespace

std::vector<std::string> PathsToAdd(const std::vector<std::string>& arguments, const fs::path& workingFolder)
{
    if (arguments.empty()) return {};
    const std::string joined = Absolute(JoinArguments(arguments), workingFolder);
    // A single argument is returned even when it names nothing, since splitting it further would
    // find nothing new.
    if (NamesSomething(joined) || arguments.size() == 1) return {joined};
    std::vector<std::string> single;
    for (const std::string& argument : arguments) {
        const std::string path = Absolute(argument, workingFolder);
        if (NamesSomething(path)) single.push_back(path);
    }
    // When no argument exists alone either, the joined text is still handed on.
    if (single.empty()) return {joined};
    return single;
}
