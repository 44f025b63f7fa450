#pragma once
// The external voices' files: a small INI file, one section per voice, whose "command" names a
// speech program and its arguments. The command is split into words as a shell splits quoted
// words, but no shell ever runs it, and the placeholders ({wav}, {rate}, ...) are filled in word by
// word, so no value can ever become a second argument or a piece of shell syntax.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct ExternalVoice {
    std::string name;               ///< the section name, UTF-8
    std::vector<std::string> words; ///< the command split into words, placeholders still in them
    int timeLimitSeconds = 0;       ///< the "timeout" key; 0 when not given
};

/// The voices of a voice file's text in file order. Skipped: lines that are neither blank, a
/// comment ('#' or ';' first), a "[name]" header nor "key = value"; a "command" whose quotes do
/// not close; sections without a usable command or whose command never names {wav}. Within a
/// section the first "command" and "timeout" count. Names may repeat here (see ReadVoices).
std::vector<ExternalVoice> ParseVoiceFile(const std::string& text);

/// Splits a command into words like a POSIX shell splits quoted words, and nothing more: blanks
/// separate words; '...' keeps everything literally; "..." keeps everything but \" \\ \$ \`; a
/// backslash outside quotes keeps the next character. $, ~, *, ;, |, < and > are ordinary
/// characters. False when a quote is not closed or the command ends in a lone backslash.
bool SplitCommand(const std::string& command, std::vector<std::string>& words);

/// The values the placeholders of one speech run stand for.
struct PlaceholderValues {
    int32_t rate = 0;  ///< -10..10; outside values are clamped
    int32_t pitch = 0; ///< -10..10; outside values are clamped
    std::string wav;
    std::string textFile;
};

/// Each word with {wav}, {textfile}, {rate}, {pitch}, {wpm}, {speed} and {length} replaced
/// wherever they stand in it; any other braces stay as they are. {wpm} is 175 x 3^(rate/10) and
/// at least 80 (espeak-ng's mapping of the program's rate), {speed} is 3^(rate/10) and {length}
/// its inverse, both with three decimals and a '.' whatever the locale.
std::vector<std::string> FillPlaceholders(const std::vector<std::string>& words, const PlaceholderValues& values);

/// True when some word holds the placeholder (for instance "{textfile}").
bool NamesPlaceholder(const std::vector<std::string>& words, const std::string& placeholder);

/// The program a command's first word names: a bare name is looked up on PATH (an empty entry is
/// the current folder), anything else must be an absolute path. Empty when no executable regular
/// file is there.
std::filesystem::path FindProgram(const std::string& word);

/// The voices of the files in order, each read whole when it exists; a voice whose program
/// cannot be found is left out, and of several voices with one name the first kept counts.
std::vector<ExternalVoice> ReadVoices(const std::vector<std::filesystem::path>& files);
