/*
 * Turns voice files into a list of speech-program voices and fills a voice's command in for one
 * run. ReadVoices reads each file whole and hands its text to ParseVoiceFile, which gathers each
 * section's keys into a Section and lets Close keep or drop it; a "command" value goes through
 * SplitCommand. ReadVoices then looks up each voice's first word with FindProgram and keeps the
 * first voice of each name. FillPlaceholders is separate: it takes a kept voice's words and puts
 * one run's values into them.
 */
#include "VoiceFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char* const kBlanks = " \t";

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    // With "  ab " first is 2 and the last non-blank is at 3, so substr(2, 2) gives "ab"; an
    // all-blank line gives the empty string.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool ReadSeconds(const std::string& text, int& seconds)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no sign or trailing text, so "+5", "10s", "0" and values too large for an
    // int all fail, and seconds keeps its old value.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) return false;
    seconds = value;
    return true;
}

std::string Fixed3(double value)
{
    char buffer[32];
    // to_chars ignores the locale, so 1.5 always becomes "1.500" with a '.'.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    return std::string(buffer, result.ptr);
}

bool IsExecutableFile(const fs::path& path)
{
    std::error_code ec;
    // The error_code overload does not throw on a missing path, and access tests execute
    // permission for the real user.
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// A section as it is read, before it is judged.
struct Section {
    std::string name;
    bool haveCommand = false;
    bool commandBroken = false;
    ExternalVoice voice;
    bool haveTimeout = false;
};

void Close(Section& section, std::vector<ExternalVoice>& voices)
{
    // Lines before the first header build a section with an empty name, so they never make a
    // voice; neither does "[]".
    if (section.name.empty() || !section.haveCommand || section.commandBroken) return;
    // A command of only blanks splits into no words, so it is dropped here; this also makes
    // ReadVoices' words.front() valid.
    if (section.voice.words.empty() || !NamesPlaceholder(section.voice.words, "{wav}")) return;
    section.voice.name = section.name;
    voices.push_back(std::move(section.voice));
}

} // namespace

std::vector<ExternalVoice> ParseVoiceFile(const std::string& text)
{
    std::vector<ExternalVoice> voices;
    Section section;
    std::istringstream in(text);
    bool firstLine = true;
    for (std::string line; std::getline(in, line); firstLine = false) {
        if (firstLine && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        // CRLF files leave a '\r' at the end of each line that getline does not remove.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = Trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[') {
            if (line.back() != ']') continue; // a broken header: its lines still belong to the last section
            Close(section, voices);
            // A fresh Section, so a command or timeout never carries over into the next voice.
            section = Section{};
            section.name = Trim(line.substr(1, line.size() - 2));
            continue;
        }
        // Only the first '=' splits, so "command = a=b" gives the key "command" and the value
        // "a=b".
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = Trim(line.substr(0, equals));
        const std::string value = Trim(line.substr(equals + 1));
        // A broken command leaves haveCommand false, so a later "command" line in the same section
        // can still count.
        if (key == "command" && !section.haveCommand) {
            std::vector<std::string> words;
            if (!SplitCommand(value, words)) continue; // broken: as if the line were not there
            section.haveCommand = true;
            section.voice.words = std::move(words);
        } else if (key == "timeout" && !section.haveTimeout) {
            // Likewise, an unreadable timeout leaves haveTimeout false and lets a later "timeout"
            // line be tried.
            section.haveTimeout = ReadSeconds(value, section.voice.timeLimitSeconds);
        }
    }
    // The last section has no following header to close it.
    Close(section, voices);
    return voices;
}

bool SplitCommand(const std::string& command, std::vector<std::string>& words)
{
    words.clear();
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else if (c == '\'') {
            // Nothing is special inside single quotes: "'a b'c" gives the one word "a bc".
            const size_t end = command.find('\'', i + 1);
            if (end == std::string::npos) return false;
            word.append(command, i + 1, end - i - 1);
            i = end;
            // Setting inWord even for an empty pair means "''" yields an empty word rather than
            // nothing.
            inWord = true;
        } else if (c == '"') {
            size_t j = i + 1;
            for (; j < command.size() && command[j] != '"'; ++j) {
                // Any other backslash inside double quotes stays, so "a\nb" keeps both the
                // backslash and the n.
                if (command[j] == '\\' && j + 1 < command.size() &&
                    std::string_view("\"\\$`").find(command[j + 1]) != std::string_view::npos) {
                    ++j;
                }
                word += command[j];
            }
            if (j >= command.size()) return false;
            i = j;
            inWord = true;
        } else if (c == '\\') {
            if (i + 1 >= command.size()) return false;
            word += command[++i];
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return true;
}

std::vector<std::string> FillPlaceholders(const std::vector<std::string>& words, const PlaceholderValues& values)
{
    // With rate 10 speed is 3, wpm 525 and length "0.333"; with rate -10 175 x 0.333 gives 58,
    // which is raised to 80; rate 0 gives 175 and "1.000".
    const int32_t rate = std::clamp(values.rate, -10, 10);
    const int32_t pitch = std::clamp(values.pitch, -10, 10);
    const double speed = std::pow(3.0, rate / 10.0);
    const long wpm = std::max(80L, std::lround(175.0 * speed));
    // {textfile} and {wav} last: their values are paths, which may themselves hold braces.
    const std::pair<std::string, std::string> replacements[] = {
        {"{rate}", std::to_string(rate)}, {"{pitch}", std::to_string(pitch)}, {"{wpm}", std::to_string(wpm)},
        {"{speed}", Fixed3(speed)},       {"{length}", Fixed3(1.0 / speed)},  {"{textfile}", values.textFile},
        {"{wav}", values.wav},
    };
    std::vector<std::string> filled;
    for (const std::string& word : words) {
        // One pass per placeholder, left to right, never looking into what was put in.
        std::string out;
        for (size_t i = 0; i < word.size();) {
            bool replaced = false;
            if (word[i] == '{') {
                for (const auto& [from, to] : replacements) {
                    if (word.compare(i, from.size(), from) == 0) {
                        out += to;
                        i += from.size();
                        replaced = true;
                        break;
                    }
                }
            }
            // An unknown or unclosed brace is copied and the scan moves on one character, so
            // "{{wav}" becomes "{" followed by the wav path.
            if (!replaced) out += word[i++];
        }
        filled.push_back(std::move(out));
    }
    return filled;
}

bool NamesPlaceholder(const std::vector<std::string>& words, const std::string& placeholder)
{
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& w) { return w.find(placeholder) != std::string::npos; });
}

fs::path FindProgram(const std::string& word)
{
    if (word.empty()) return {};
    // A word with a slash is not looked up; "./say" is refused because it is relative.
    if (word.find('/') != std::string::npos) {
        const fs::path path(word);
        return path.is_absolute() && IsExecutableFile(path) ? path : fs::path();
    }
    const char* pathVariable = std::getenv("PATH");
    const std::string search = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        // A missing ':' gives npos, which min turns into the end of the string, making the last
        // entry the rest of PATH.
        const size_t end = std::min(search.find(':', start), search.size());
        const std::string folder = search.substr(start, end - start);
        // "a::b" and a trailing ':' both give an empty entry, which means the current folder.
        const fs::path candidate = (folder.empty() ? fs::path(".") : fs::path(folder)) / word;
        if (IsExecutableFile(candidate)) {
            std::error_code ec;
            const fs::path absolute = fs::absolute(candidate, ec);
            // An absolute path keeps naming the same file when the program later runs in another
            // working folder.
            return ec ? fs::path() : absolute;
        }
        if (end >= search.size()) return {};
        start = end + 1;
    }
}

std::vector<ExternalVoice> ReadVoices(const std::vector<fs::path>& files)
{
    std::vector<ExternalVoice> voices;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) continue;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (ExternalVoice& voice : ParseVoiceFile(text)) {
            // The name check comes before the program check, so a voice whose program is missing
            // does not block a later voice of the same name.
            const bool taken = std::any_of(voices.begin(), voices.end(),
                                           [&](const ExternalVoice& v) { return v.name == voice.name; });
            if (taken || FindProgram(voice.words.front()).empty()) continue;
            voices.push_back(std::move(voice));
        }
    }
    return voices;
}
