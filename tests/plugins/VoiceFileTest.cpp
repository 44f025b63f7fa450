// The external voices' files: sections, command splitting, placeholders, finding programs.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TestFolder.h"
#include "VoiceFile.h"

namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

// Keeps the parser's order and any repeated names, so the tests below can check both.
std::vector<std::string> Names(const std::vector<ExternalVoice>& voices)
{
    std::vector<std::string> names;
    for (const ExternalVoice& voice : voices) names.push_back(voice.name);
    return names;
}

} // namespace

// A byte-order mark and CRLF endings are accepted, and lines before the first section are ignored.
// A section is dropped if it has no command, an unclosed quote, no {wav}, or an empty name. A
// later command line mends an earlier one that failed to split, but does not replace one that
// split.
TEST(VoiceFile, KeepsWellFormedSectionsAndSkipsBrokenOnes)
{
    const std::string text =
        "\xEF\xBB\xBF# a comment\r\n"
        "command = ignored before any section {wav}\n"
        "[ Good ]\r\n"
        "; another comment\n"
        "this line is broken\n"
        "command = prog -o {wav}\n"
        "command = second -o {wav}\n"
        "timeout = 5\n"
        "[No command]\n"
        "timeout = 9\n"
        "[Unclosed quote]\n"
        "command = prog \"-o {wav}\n"
        "[No wav]\n"
        "command = prog -o out.wav\n"
        "[Broken header\n"
        "[Quote mended]\n"
        "command = prog 'unclosed {wav}\n"
        "command = prog -o {wav}\n"
        "timeout = soon\n"
        "[]\n"
        "command = nameless {wav}\n"
        "[Good]\n"
        "command = again {wav}";
    const std::vector<ExternalVoice> voices = ParseVoiceFile(text);
    // Duplicates stay here: ReadVoices keeps the first of them.
    EXPECT_EQ(Names(voices), (Words{"Good", "Quote mended", "Good"}));
    // Asserted before indexing, so a wrong count stops the test instead of reading past the end.
    ASSERT_EQ(voices.size(), 3u);
    EXPECT_EQ(voices[0].words, (Words{"prog", "-o", "{wav}"}));
    EXPECT_EQ(voices[0].timeLimitSeconds, 5);
    EXPECT_EQ(voices[1].words, (Words{"prog", "-o", "{wav}"}));
    // "timeout = soon" is not a number, so the limit stays 0.
    EXPECT_EQ(voices[1].timeLimitSeconds, 0);
}

// Single quotes keep everything literally. Inside double quotes a backslash escapes only " and $,
// so \n stays two characters. Quoted and unquoted pieces that touch join into one word. Shell
// operators and substitutions stay plain words.
TEST(VoiceFile, SplitsCommandsAsAShellSplitsQuotedWordsAndNoMore)
{
    const struct {
        const char* command;
        Words words;
    } cases[] = {
        {"a  b\tc", {"a", "b", "c"}},
        {"say 'it''s' \"a \\\"b\\\" \\$x \\n\" c\\ d", {"say", "its", "a \"b\" $x \\n", "c d"}},
        {"x '' \"\"", {"x", "", ""}},
        {"run $(rm -rf ~) ; echo `id` | cat > /tmp/f && *", {"run", "$(rm", "-rf", "~)", ";", "echo", "`id`", "|", "cat",
                                                             ">", "/tmp/f", "&&", "*"}},
        {"--opt=\"a b\"'c d'e", {"--opt=a bc de"}},
    };
    for (const auto& c : cases) {
        Words words;
        EXPECT_TRUE(SplitCommand(c.command, words)) << c.command;
        EXPECT_EQ(words, c.words) << c.command;
    }
    // An unclosed quote fails. So does a quote whose closing mark is escaped, and a trailing
    // backslash.
    for (const char* broken : {"a 'b", "a \"b", "a \"b\\\"", "a\\"}) {
        Words words;
        EXPECT_FALSE(SplitCommand(broken, words)) << broken;
    }
}

// The cases fit a speed of 3 to the power rate/10, with length as its inverse. For rate 5 that
// gives 1.732, length 0.577 and 175 × 1.732 ≈ 303 wpm. Rate 40 and pitch -40 behave as 10 and -10.
// Unknown names and unclosed braces pass through unchanged.
TEST(VoiceFile, FillsPlaceholdersInsideWords)
{
    const Words words = {"{wav}", "--out={wav}", "{rate}/{pitch}", "{wpm}", "{speed}:{length}", "{textfile}",
                         "{unknown} {", "{wav"};
    const struct {
        int32_t rate, pitch;
        Words filled;
    } cases[] = {
        {0, 0, {"/t/s.wav", "--out=/t/s.wav", "0/0", "175", "1.000:1.000", "/t/x{rate}.txt", "{unknown} {", "{wav"}},
        {10, -10, {"/t/s.wav", "--out=/t/s.wav", "10/-10", "525", "3.000:0.333", "/t/x{rate}.txt", "{unknown} {", "{wav"}},
        {-10, 10, {"/t/s.wav", "--out=/t/s.wav", "-10/10", "80", "0.333:3.000", "/t/x{rate}.txt", "{unknown} {", "{wav"}},
        {5, 3, {"/t/s.wav", "--out=/t/s.wav", "5/3", "303", "1.732:0.577", "/t/x{rate}.txt", "{unknown} {", "{wav"}},
        {40, -40, {"/t/s.wav", "--out=/t/s.wav", "10/-10", "525", "3.000:0.333", "/t/x{rate}.txt", "{unknown} {", "{wav"}},
    };
    for (const auto& c : cases) {
        // A path holding a placeholder's name is put in as it is, never filled in itself.
        EXPECT_EQ(FillPlaceholders(words, {c.rate, c.pitch, "/t/s.wav", "/t/x{rate}.txt"}), c.filled) << c.rate;
    }
    // The match is found inside a longer word. {text} is not taken for {textfile}.
    EXPECT_TRUE(NamesPlaceholder({"a", "--in={textfile}"}, "{textfile}"));
    EXPECT_FALSE(NamesPlaceholder({"a", "{text}"}, "{textfile}"));
}

// A bare name is searched along PATH, past a folder that does not exist. A non-executable file or
// a directory does not count. A relative path containing a slash, or an empty name, gives an empty
// path.
TEST(VoiceFile, FindsProgramsOnPathOrByAbsolutePathOnly)
{
    TestFolder folder;
    WriteBytes(folder / "bin" / "speaker", "#!/bin/sh\n");
    WriteBytes(folder / "bin" / "not-executable", "#!/bin/sh\n");
    ::chmod((folder / "bin" / "speaker").c_str(), 0755);
    fs::create_directories(folder / "bin" / "folder");
    ::chmod((folder / "bin" / "folder").c_str(), 0755);

    // Saved so PATH can be put back. EXPECT rather than ASSERT below keeps the restore reachable.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ("/nonexistent:" + (folder / "bin").string()).c_str(), 1);
    EXPECT_EQ(FindProgram("speaker"), folder / "bin" / "speaker");
    EXPECT_EQ(FindProgram((folder / "bin" / "speaker").string()), folder / "bin" / "speaker");
    for (const std::string missing : {"not-executable", "folder", "nothing", "bin/speaker", "./speaker", ""}) {
        EXPECT_EQ(FindProgram(missing), fs::path()) << missing;
    }
    ::setenv("PATH", oldPath.c_str(), 1);
}

// The missing file is skipped, and user voices come before system ones. The user's Gone is dropped
// because its program is absent, so the system's Gone takes its place. The first Shared wins. Also
// system's bare "true" is found through PATH.
TEST(VoiceFile, ReadsUserThenSystemFilesAndListsOnlyVoicesWhoseProgramIsThere)
{
    TestFolder folder;
    WriteBytes(folder / "user.conf", "[Mine]\ncommand = /bin/true {wav}\n"
                                     "[Shared]\ncommand = /bin/true --user {wav}\n"
                                     "[Gone]\ncommand = /nonexistent/speaker {wav}\n");
    WriteBytes(folder / "system.conf", "[Shared]\ncommand = /bin/true --system {wav}\n"
                                       "[Gone]\ncommand = /bin/true --system {wav}\n"
                                       "[Also system]\ncommand = true {wav}\n");
    const std::vector<ExternalVoice> voices =
        ReadVoices({folder / "missing.conf", folder / "user.conf", folder / "system.conf"});
    EXPECT_EQ(Names(voices), (Words{"Mine", "Shared", "Gone", "Also system"}));
    ASSERT_EQ(voices.size(), 4u);
    EXPECT_EQ(voices[1].words[1], "--user");
    EXPECT_EQ(voices[2].words[1], "--system");
}
