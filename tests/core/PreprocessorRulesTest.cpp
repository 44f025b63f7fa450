#include "PreprocessorRules.h"

#include <gtest/gtest.h>

#include <ostream>

#include "TestFolder.h"

namespace {

const std::filesystem::path kData = std::filesystem::path(TEST_DATA_DIR) / "preprocessor";

/// A dictionary file as the program's users write them: byte-order mark, CR LF line ends.
std::string Dictionary(const std::vector<std::u16string>& lines)
{
    std::u16string text;
    for (const auto& line : lines) text += line + u"\r\n";
    return "\xFF\xFE" + Utf16LeBytes(text);
}

std::u16string Rewrite(const std::string& fileBytes, std::u16string text)
{
    TestFolder folder;
    WriteBytes(folder / "dict", fileBytes);
    std::vector<PreprocessorRule> rules;
    EXPECT_TRUE(LoadRules(folder / "dict", rules));
    ApplyRules(rules, text);
    return text;
}

struct RuleCase {
    const char* name;
    std::vector<std::u16string> lines;
    std::u16string input;
    std::u16string expected;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }


class RuleCases : public testing::TestWithParam<RuleCase> {};

TEST_P(RuleCases, RewriteTheText)
{
    const RuleCase& c = GetParam();
    EXPECT_EQ(Rewrite(Dictionary(c.lines), c.input), c.expected);
}

const std::u16string kLone = u"x\xD800y";

INSTANTIATE_TEST_SUITE_P(
    ApplyRules, RuleCases,
    testing::Values(
        RuleCase{"Abbreviations", {u"Mr\\.=Mister", u"Dr\\.=Doctor"}, u"Mr. Smith met Dr. Brown.",
                 u"Mister Smith met Doctor Brown."},
        RuleCase{"LaterRulesSeeEarlierOutput", {u"a=b", u"b=c"}, u"a", u"c"},
        RuleCase{"CommentLine", {u";Mr\\.=Mister"}, u"Mr. X", u"Mr. X"},
        RuleCase{"EmptyFormatDeletes", {u"x="}, u"xaxbx", u"ab"},
        RuleCase{"FormatMayHoldEquals", {u"a=b=c"}, u"a+a", u"b=c+b=c"},
        RuleCase{"SpacesAreKept", {u" a = b "}, u"x a y a", u"x b y a"},
        RuleCase{"NoEqualsOrEmptyIgnored", {u"just words", u"", u"q=r"}, u"just words q", u"just words r"},
        RuleCase{"CaseSensitive", {u"mr=Mister"}, u"Mr mr", u"Mr Mister"},
        RuleCase{"GroupsAndWholeMatch", {u"(\\d+)-(\\d+)=${2} to $1", u"cat=[$&]\\n"}, u"1-2 cat", u"2 to 1 [cat]\n"},
        RuleCase{"RussianPatternAndFormat", {u"\\bг\\.=год", u"(\\w+)ов\\b=$1ова"}, u"В 1999 г. у Петров",
                 u"В 1999 год у Петрова"},
        RuleCase{"CyrillicClassesAndCase", {u"(?i)привет=здравствуйте", u"[[:upper:]]{2,}=<$&>"},
                 u"ПРИВЕТ, СССР и мир", u"здравствуйте, <СССР> и мир"},
        RuleCase{"InvalidPatternSkippedNextLoaded", {u"(ab=x", u"[z=y", u"c=d"}, u"(abc[z", u"(abd[z"},
        RuleCase{"AstralCharacterIsOneCodePoint", {u"^.$=one"}, u"\U0001F600", u"one"},
        RuleCase{"LoneSurrogateSurvives", {u"y=Y"}, kLone, u"x\xD800Y"}),
    [](const testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

TEST(LoadRules, ReadsAUserDictionaryFile)
{
    // Comment, an unclosed bracket on the line before valid ones, Russian in patterns and formats.
    std::vector<PreprocessorRule> rules;
    ASSERT_TRUE(LoadRules(kData / "russian", rules));
    EXPECT_EQ(rules.size(), 3u);
    std::u16string text = u"т. е. УЛ. Мира, сине-зелёный";
    ApplyRules(rules, text);
    EXPECT_EQ(text, u"то есть улица Мира, зелёный сине");
}

TEST(LoadRules, FileFormat)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string input;
        std::u16string expected;
    };
    // 511 units, then 89: two lines, each a rule of its own.
    const std::u16string longLine = u"a=" + std::u16string(509, u'A') + u"b=B" + std::u16string(86, u'B');
    const Case cases[] = {
        // The first two bytes go whatever they are: without a mark the first character is lost.
        {"FirstTwoBytesSkipped", Utf16LeBytes(u"ab=c\r\n"), u"ab", u"ac"},
        {"LongLineCutEvery511Units", Dictionary({longLine}), u"ab",
         std::u16string(509, u'A') + u"B" + std::u16string(86, u'B')},
        {"CarriageReturnRemovedAnywhere", "\xFF\xFE" + Utf16LeBytes(u"a\r=b\rc=d\n"), u"a c", u"bc=d c"},
        {"LineFeedAloneEndsALine", "\xFF\xFE" + Utf16LeBytes(u"a=b\nc=d"), u"ac", u"bd"},
        {"OddLastByteIgnored", Dictionary({u"a=b"}) + "\x63", u"a", u"b"},
        {"ShorterThanTheMark", "\xFF", u"a", u"a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rewrite(c.bytes, c.input), c.expected);
    }
}

TEST(LoadRules, MissingFileAddsNothing)
{
    TestFolder folder;
    std::vector<PreprocessorRule> rules;
    ASSERT_TRUE(LoadRules(kData / "russian", rules));
    EXPECT_FALSE(LoadRules(folder / "absent", rules));
    EXPECT_EQ(rules.size(), 3u);
}

TEST(ApplyRules, PathologicalPatternLeavesTextAndLaterRulesRun)
{
    std::u16string text(20000, u'a');
    // Nested quantifiers that can never match: Boost gives up on its complexity limit.
    text = Rewrite(Dictionary({u"(a+)+b=x", u"^a=c"}), text);
    EXPECT_EQ(text, u"c" + std::u16string(19999, u'a'));
}

TEST(LoadVoiceRules, AllRulesFirstAndAnotherVoiceReplacesTheVoiceRules)
{
    TestFolder folder;
    WriteBytes(folder / "all", Dictionary({u"a=b"}));
    WriteBytes(folder / "SAPI5" / "Alpha", Dictionary({u"b=c"}));
    WriteBytes(folder / "SAPI5" / "Beta", Dictionary({u"b=d"}));
    WriteBytes(folder / "SAPI4" / "Alpha", Dictionary({u"b=e"}));

    struct Case {
        VoiceDescriptor voice;
        std::u16string expected;
    };
    const Case cases[] = {
        {{u"SAPI5", u"Alpha"}, u"c"},
        {{u"SAPI5", u"Beta"}, u"d"},
        {{u"SAPI4", u"Alpha"}, u"e"},
        {{u"SAPI5", u"Gamma"}, u"b"},
        {{u"SAPI5", u"alpha"}, u"b"},
    };
    std::vector<PreprocessorRule> rules; // reused, as the converter reuses its list
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.voice.engineId + u"\\" + c.voice.voiceName));
        LoadVoiceRules(folder.Path(), c.voice, rules);
        std::u16string text = u"a";
        ApplyRules(rules, text);
        EXPECT_EQ(text, c.expected);
    }
}

} // namespace
