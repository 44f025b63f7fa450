// End-to-end: parlavox-cli voices and preview.

#include <gtest/gtest.h>

#include <algorithm>

#include "RunProcess.h"
#include "TestFolder.h"

namespace {

const std::string kCli = std::string(PROGRAM_DIR) + "/parlavox-cli";

} // namespace

TEST(CliVoices, ListsEspeakThenFliteThenPluginsWithTheUsersLanguageFirst)
{
    // Each pair is a locale and the voice name the list must start with; the same checks run once
    // per locale.
    for (const auto& [lang, first] : {std::pair<std::string, std::string>{"en_US.UTF-8", "SAPI5\\English"},
                                      {"ru_RU.UTF-8", "SAPI5\\Russian"}}) {
        // LC_ALL and LC_MESSAGES are set empty so that LANG alone decides the user's language; a
        // non-empty LC_ALL would override it.
        const ProcessResult run = RunProcess({kCli, "voices"}, {}, {{"LANG", lang}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_FALSE(lines.empty());
        // rfind(first, 0) is 0 only when the first line starts with first, so "SAPI5\English
        // (America)" passes for en_US.
        EXPECT_EQ(lines.front().rfind(first, 0), 0u) << lang << ": " << lines.front();
        // Engine order: every SAPI5 voice, then every SAPI4 voice, then the plug-ins.
        std::vector<std::string> engines;
        for (const std::string& line : lines) {
            // The engine is the text before the first backslash; a line with none yields the whole
            // line, since find gives npos.
            const std::string engine = line.substr(0, line.find('\\'));
            // Only a change of engine is appended: SAPI5, SAPI5, SAPI4, External gives three, and
            // an engine met again later would make a fourth.
            if (engines.empty() || engines.back() != engine) engines.push_back(engine);
        }
        // The shipped plug-in; the example plug-ins stay out of the program folder.
        ASSERT_EQ(engines.size(), 3u) << lang;
        EXPECT_EQ(engines[0], "SAPI5") << lang;
        EXPECT_EQ(engines[1], "SAPI4") << lang;
        EXPECT_EQ(engines[2], "External") << lang;
        EXPECT_NE(std::find(lines.begin(), lines.end(), "SAPI4\\slt"), lines.end());
    }
}

TEST(CliVoices, PreviewRefusesWhatItCannotSpeak)
{
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "no --voice given"},
        {{"--voice", "No\\Body"}, "no voice 'No\\Body'"},
        {{"--voice", "SAPI4\\slt", "--rate", "11"}, "--rate"},
    };
    // Every case must exit with 2 and name its reason on stderr; the last names a listed voice, so
    // only the rate of 11 is refused.
    for (const auto& c : cases) {
        std::vector<std::string> argv{kCli, "preview"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult run = RunProcess(argv);
        EXPECT_EQ(run.status, 2) << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}
