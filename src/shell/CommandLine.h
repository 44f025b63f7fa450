#pragma once
// What a start's command line adds to the job list.

#include <filesystem>
#include <string>
#include <vector>

/// The arguments after the program name joined by single blanks, with no quoting added or
/// removed: the two arguments "/my" and "books/a.txt" become "/my books/a.txt".
std::string JoinArguments(const std::vector<std::string>& arguments);

/// The paths a start with these arguments hands to the job list, absolute against the folder the
/// arguments were typed in (the running instance has a working folder of its own). The joined
/// text when it names something; otherwise each argument that names something on its own, so
/// several files opened at once from a file manager all arrive; otherwise the joined text still,
/// which the job list skips. Empty for no arguments.
std::vector<std::string> PathsToAdd(const std::vector<std::string>& arguments,
                                    const std::filesystem::path& workingFolder);
