#include "PreprocessorRules.h"

#include <boost/regex/icu.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <ostream>
#include <random>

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
        // A set cut short by a lone backslash made the regex parser read past the pattern.
        RuleCase{"PatternEndingInALoneBackslashSkipped", {u"[^\\=x", u"[a\\s\\=y", u"c\\\\=d", u"a\\=z"},
                 u"abc\\", u"abd"},
        // So did "(?-", "(?+" and "(?1" at a pattern's end: the recursion's number was read past it.
        RuleCase{"PatternEndingInACutShortRecursionSkipped", {u"(?-=x", u"a(?+=y", u"(?1=z", u"c=d"}, u"abc",
                 u"abd"},
        // \b as Boost's ICU traits see it: letters, digits, the underscore and combining marks are
        // word characters, in any script.
        RuleCase{"WordBoundaryInCyrillic", {u"\\bдом\\b=ДОМ"}, u"дом домик (дом) дом_ 2дом дом\u0301 дом-",
                 u"ДОМ домик (ДОМ) дом_ 2дом дом\u0301 ДОМ-"},
        // The first rule puts spaces after "аб" and before "вг": the whole-word rules now match.
        RuleCase{"WordBoundaryMadeByAnEarlierRule", {u"ц= ", u"\\bаб\\b=Я", u"\\bвг\\b=Ю", u"зз=к"}, u"абц цвг",
                 u"Я   Ю"},
        RuleCase{"AstralCharacterIsOneCodePoint", {u"^.$=one"}, u"\U0001F600", u"one"},
        RuleCase{"LoneSurrogateSurvives", {u"y=Y"}, kLone, u"x\xD800Y"}),
    [](const testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// Rules that each put four characters for one would multiply a text beyond any memory: a rule
// whose result would pass the limit leaves the text as it was. Regex rules and a run of literal
// rules alike.
TEST(ApplyRules, ARuleThatWouldGrowTheTextPastTheLimitLeavesItAsItWas)
{
    size_t longest = 1;
    while (longest * 4 <= kRewriteBound) longest *= 4;
    const std::u16string rules[] = {u"(a+)=$1$1$1$1", u"a=aaaa"};
    for (const std::u16string& rule : rules) {
        SCOPED_TRACE(std::string(rule.begin(), rule.end()));
        const std::u16string text = Rewrite(Dictionary(std::vector<std::u16string>(30, rule)), u"a");
        EXPECT_EQ(text, std::u16string(longest, u'a'));
    }
}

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

TEST(LoadRules, LinesThatDoNotCompileAreNamedWithTheirLineNumber)
{
    TestFolder folder;
    // Line 2 is 600 units long: it arrives as two pieces, but it is still one line of the file.
    WriteBytes(folder / "dict", Dictionary({u"a=b", u"x=" + std::u16string(598, u'y'), u"; comment",
                                            u"(unclosed=x", u"[z-a]=q", u"c=d"}));
    std::vector<PreprocessorRule> rules;
    std::vector<std::string> warnings;
    ASSERT_TRUE(LoadRules(folder / "dict", rules, &warnings));
    ASSERT_EQ(warnings.size(), 2u);
    const std::string path = (folder / "dict").string();
    EXPECT_EQ(warnings[0].rfind(path + ":4: invalid regular expression skipped (", 0), 0u) << warnings[0];
    EXPECT_EQ(warnings[1].rfind(path + ":5: invalid regular expression skipped (", 0), 0u) << warnings[1];
    std::u16string text = u"ac";
    ApplyRules(rules, text);
    EXPECT_EQ(text, u"bd");
}

TEST(LoadRules, OnlyRegularFilesAreRead)
{
    // A FIFO without a writer would block the open, a device would never end.
    TestFolder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    auto loading = std::async(std::launch::async, [&] {
        std::vector<PreprocessorRule> rules;
        return LoadRules(folder / "fifo", rules);
    });
    if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Let the blocked reader go before failing, so the test ends.
        const int writer = ::open((folder / "fifo").c_str(), O_WRONLY);
        ::close(writer);
        FAIL() << "loading a FIFO blocked";
    }
    EXPECT_FALSE(loading.get());
    std::vector<PreprocessorRule> rules;
    EXPECT_FALSE(LoadRules("/dev/zero", rules));
    EXPECT_TRUE(rules.empty());
}

TEST(ApplyRules, PathologicalPatternLeavesTextAndLaterRulesRun)
{
    std::u16string text(20000, u'a');
    // Nested quantifiers that can never match: Boost gives up on its complexity limit.
    text = Rewrite(Dictionary({u"(a+)+b=x", u"^a=c"}), text);
    EXPECT_EQ(text, u"c" + std::u16string(19999, u'a'));
}

TEST(ApplyRules, RegexRulesBeyondThoseKeptCompiledStillApply)
{
    // A file keeps a limited number of compiled regexes; the rest are compiled when applied.
    std::vector<std::u16string> lines;
    for (int i = 0; i < 16500; ++i) lines.push_back(u"q" + ToWide(i) + u"(?!\\d)=r" + ToWide(i));
    EXPECT_EQ(Rewrite(Dictionary(lines), u"q0 q16383 q16384 q16499 q16500"), u"r0 r16383 r16384 r16499 q16500");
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

// ---------------------------------------------------------------------------------------------
// Literal rules skip the regex engine and consecutive ones are looked up together; whatever the
// mix, the result must be the one Boost gives running every line, in order, on its own.

namespace {

std::u32string ToCodePoints(std::u16string_view text)
{
    std::u32string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out += static_cast<char32_t>(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::u16string FromCodePoints(const std::u32string& text)
{
    std::u16string out;
    for (char32_t c : text) {
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

/// The lines (no line ends, shorter than a line chunk) run one after another through Boost's
/// u32regex_replace. Empty when the text grows past a size worth comparing.
std::optional<std::u16string> OneByOne(const std::vector<std::u16string>& lines, const std::u16string& text)
{
    std::u32string work = ToCodePoints(text);
    for (const std::u16string& line : lines) {
        const size_t eq = line.find(u'=');
        if (line.empty() || line[0] == u';' || eq == std::u16string::npos) continue;
        const std::u32string pattern = ToCodePoints(std::u16string_view(line).substr(0, eq));
        boost::u32regex re;
        try {
            re = boost::make_u32regex(pattern.begin(), pattern.end(), boost::regex::perl);
        } catch (const std::exception&) {
            continue;
        }
        try {
            work = boost::u32regex_replace(work, re, ToCodePoints(std::u16string_view(line).substr(eq + 1)));
        } catch (const std::exception&) {
        }
        if (work.size() > 20000) return std::nullopt;
    }
    return FromCodePoints(work);
}

std::string Show(const std::vector<std::u16string>& lines, const std::u16string& text)
{
    std::string out = "text \"" + ToUtf8(text) + "\" through:";
    for (const auto& line : lines) out += "\n  " + ToUtf8(line);
    return out;
}

/// Random dictionaries over a few characters, so that matches overlap, share prefixes, chain and
/// meet at word boundaries: Latin and Cyrillic letters, a digit, the underscore and the combining
/// acute (word characters to \b), space, hyphen and plus (not), and characters that need escaping.
class RandomDictionary {
public:
    explicit RandomDictionary(unsigned seed) : m_random(seed) {}

    std::u16string Text(size_t maxLength)
    {
        std::u16string text;
        const size_t length = Pick(maxLength + 1);
        for (size_t i = 0; i < length; ++i) {
            const size_t roll = Pick(100);
            if (roll == 0) {
                text += u"\U0001D400"; // a letter outside the BMP
            } else if (roll == 1) {
                text += u'\xD800'; // a lone surrogate
            } else {
                text += Char();
            }
        }
        return text;
    }

    std::vector<std::u16string> Lines(size_t count)
    {
        std::vector<std::u16string> lines;
        std::vector<std::u16string> literals, formats;
        for (size_t i = 0; i < count; ++i) {
            std::u16string literal;
            const size_t roll = Pick(100);
            if (roll < 12 && !literals.empty()) {
                // Shares a prefix with an earlier rule, or repeats it.
                literal = literals[Pick(literals.size())];
                literal = literal.substr(0, 1 + Pick(literal.size())) + (Pick(2) ? Word(2) : u"");
            } else if (roll < 20 && !formats.empty() && !formats.back().empty()) {
                literal = formats[Pick(formats.size())]; // chains: a=b then b=c
            } else if (roll < 32) {
                lines.push_back(kRegexLines[Pick(std::size(kRegexLines))]);
                continue;
            } else {
                literal = Word(4);
            }
            if (literal.empty()) literal = Word(1);
            literals.push_back(literal);
            std::u16string pattern = Escape(literal);
            const size_t bounds = Pick(10);
            if (bounds < 4) pattern = u"\\b" + pattern + u"\\b";
            else if (bounds == 4) pattern = u"\\b" + pattern;
            else if (bounds == 5) pattern += u"\\b";
            std::u16string format = Pick(8) ? Word(3) : kFormats[Pick(std::size(kFormats))];
            formats.push_back(format);
            lines.push_back(pattern + u"=" + format);
        }
        return lines;
    }

private:
    static constexpr char16_t kChars[] = u"aabbаабб ---+_1\u0301.$(?\\,#~ё";
    static constexpr const char16_t* kRegexLines[] = {
        u"[аб]+=<$&>", u"(a)(b)=$2$1", u"\\w+-=", u"a|б=ab", u"\\s=", u"(?i)А=я", u"[[:upper:]]=U",
        u"б*=.", u"\\Ba=A", u"\\<а=Б", u"a\\>=b", u"\\x61=b", u"\\Qa.b\\E=c", u"a{2}=a", u"]=[", u"}={",
        u"a\\b\\b=c", u"\\`a=b", u"a\\'=c", u"\\Bб\\B=в", u"(а=а", u"[б=б", u"a\\=b", u"=_", u"\\b=|",
        u"\\b\\b=|", u"\\ba\\B=q", u"\\ba\\\\b=q", u"a\\n=b", u"\\-+=~"};
    static constexpr const char16_t* kFormats[] = {u"", u"$&$&", u"[$&]", u"\\n", u"=x=", u"a\\", u"$1"};

    size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(m_random); }
    char16_t Char() { return kChars[Pick(std::size(kChars) - 1)]; }
    std::u16string Word(size_t maxLength)
    {
        std::u16string word;
        for (size_t i = 1 + Pick(maxLength); i > 0; --i) word += Char();
        return word;
    }
    std::u16string Escape(const std::u16string& literal)
    {
        static const std::u16string kMeta = u".[]{}()\\*+?|^$";
        std::u16string out;
        for (char16_t c : literal) {
            if (kMeta.find(c) != std::u16string::npos || ((c == u'-' || c == u',' || c == u'#') && Pick(2)))
                out += u'\\';
            out += c;
        }
        return out;
    }

    std::mt19937 m_random;
};

TEST(ApplyRules, SameAsBoostRuleByRule)
{
    struct Size {
        size_t dictionaries;
        size_t rules;
        size_t textLength;
    };
    // Many small dictionaries, where every kind of rule meets every other, and fewer large ones,
    // whose literal runs are long.
    for (const Size size : {Size{1500, 24, 40}, Size{60, 400, 300}}) {
        for (unsigned seed = 1; seed <= size.dictionaries; ++seed) {
            RandomDictionary random(seed);
            const std::vector<std::u16string> lines = random.Lines(1 + seed % size.rules);
            TestFolder folder;
            WriteBytes(folder / "dict", Dictionary(lines));
            std::vector<PreprocessorRule> rules;
            ASSERT_TRUE(LoadRules(folder / "dict", rules));
            for (int t = 0; t < 4; ++t) {
                const std::u16string text = random.Text(size.textLength);
                const std::optional<std::u16string> expected = OneByOne(lines, text);
                if (!expected) continue;
                std::u16string actual = text;
                ApplyRules(rules, actual);
                ASSERT_EQ(ToUtf8(actual), ToUtf8(*expected)) << Show(lines, text);
            }
        }
    }
}

TEST(ApplyRules, RulesTakenOutOrReorderedStillRunAsListed)
{
    RandomDictionary random(7);
    std::vector<std::u16string> lines = random.Lines(60);
    TestFolder folder;
    WriteBytes(folder / "dict", Dictionary(lines));
    std::vector<PreprocessorRule> loaded;
    ASSERT_TRUE(LoadRules(folder / "dict", loaded));
    ASSERT_EQ(loaded.size(), lines.size()); // no invalid line among these

    std::vector<PreprocessorRule> rules = loaded;
    rules.erase(rules.begin() + 20);
    lines.erase(lines.begin() + 20);
    std::reverse(rules.begin() + 30, rules.end());
    std::reverse(lines.begin() + 30, lines.end());
    for (int t = 0; t < 50; ++t) {
        const std::u16string text = random.Text(200);
        const std::optional<std::u16string> expected = OneByOne(lines, text);
        if (!expected) continue;
        std::u16string actual = text;
        ApplyRules(rules, actual);
        ASSERT_EQ(ToUtf8(actual), ToUtf8(*expected)) << Show(lines, text);
    }
}

} // namespace
