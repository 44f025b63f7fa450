#include <gtest/gtest.h>

#include "Records.h"
#include "WideText.h"

namespace {

TEST(WideText, WellFormedTextRoundTrips)
{
    const struct {
        std::u16string wide;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"plain ASCII\n", "plain ASCII\n"},
        {u"caf\u00e9", "caf\xc3\xa9"},
        {u"\u20ac 5", "\xe2\x82\xac 5"},
        {u"\uffff", "\xef\xbf\xbf"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
        {std::u16string(1, u'\0') + u"x", std::string(1, '\0') + "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(c.wide), c.utf8);
        EXPECT_EQ(FromUtf8(c.utf8), c.wide) << c.utf8;
    }
}

TEST(WideText, LoneSurrogatesBecomeReplacementCharacter)
{
    const std::string fffd = "\xef\xbf\xbd";
    const struct {
        std::u16string wide;
        std::string utf8;
    } cases[] = {
        {std::u16string{0xD83D}, fffd},
        {std::u16string{0xDE00}, fffd},
        {std::u16string{u'a', 0xD83D, u'b'}, "a" + fffd + "b"},
        {std::u16string{0xDE00, 0xD83D}, fffd + fffd},  // reversed pair
        {std::u16string{0xD83D, 0xD83D, 0xDE00}, fffd + "\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(c.wide), c.utf8);
    }
}

// Each maximal ill-formed subpart becomes one U+FFFD and everything after it is kept.
TEST(WideText, IllFormedUtf8BecomesReplacementCharacter)
{
    const struct {
        std::string utf8;
        std::u16string wide;
    } cases[] = {
        {"\x80", u"\ufffd"},
        {"a\xffz", u"a\ufffdz"},
        {"\xc0\xaf", u"\ufffd\ufffd"},                   // overlong '/'
        {"\xe0\x80\xaf", u"\ufffd\ufffd\ufffd"},         // overlong, three bytes
        {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},         // an encoded surrogate
        {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"}, // above U+10FFFF
        {"\xe2\x82", u"\ufffd"},                         // cut short at the end
        {"\xe2\x82x", u"\ufffdx"},                       // cut short in the middle
        {"\xf0\x9f\x98", u"\ufffd"},
        {"\xf0\x9f\x98\x80\x80", u"\U0001F600\ufffd"},   // stray continuation after a character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FromUtf8(c.utf8), c.wide) << testing::PrintToString(c.utf8);
    }
}

// Long ASCII runs take a faster road eight bytes at a time: what follows a run of any length
// decodes as it does alone, well-formed or not, and the strict decoder and the check agree.
TEST(WideText, AsciiRunsOfAnyLengthLeaveTheRestAlone)
{
    const struct {
        std::string tail;
        std::u16string wide;
        bool wellFormed;
    } tails[] = {
        {"", u"", true},
        {"\xc3\xa9", u"\u00e9", true},
        {"\xf0\x9f\x98\x80z", u"\U0001F600z", true},
        {"\xe2\x82", u"\ufffd", false},
        {"\xff\x41", u"\ufffdA", false},
        {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd", false},
    };
    for (size_t run = 0; run <= 17; ++run) {
        const std::string ascii(run, 'a');
        for (const auto& t : tails) {
            const std::string utf8 = ascii + t.tail;
            const std::u16string wide = std::u16string(run, u'a') + t.wide;
            EXPECT_EQ(FromUtf8(utf8), wide) << run << testing::PrintToString(t.tail);
            EXPECT_EQ(IsValidUtf8(utf8), t.wellFormed) << run << testing::PrintToString(t.tail);
            WideText strict = u"left over";
            EXPECT_EQ(FromStrictUtf8(utf8, strict), t.wellFormed);
            EXPECT_EQ(strict, t.wellFormed ? wide : u"");
            // Pieces appended one after another make the same text as the whole.
            WideText pieces = u"<";
            AppendFromUtf8(pieces, utf8);
            AppendFromUtf8(pieces, utf8);
            EXPECT_EQ(pieces, u"<" + wide + wide);
        }
    }
}

TEST(WideText, PathsAreUtf8OnDisk)
{
    const std::u16string name = u"/tmp/\u041a\u043d\u0438\u0433\u0430 \U0001F4D6.txt";
    const std::filesystem::path path = ToPath(name);
    EXPECT_EQ(path.native(), "/tmp/\xd0\x9a\xd0\xbd\xd0\xb8\xd0\xb3\xd0\xb0 \xf0\x9f\x93\x96.txt");
    EXPECT_EQ(FromPath(path), name);
}

} // namespace

TEST(WideText, OneLineValueTurnsEveryControlCharacterAndLineSeparatorIntoABlank)
{
    const struct {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"plain text, kept", u"plain text, kept"},
        {u"a\nb\r\nc", u"a b  c"},
        {std::u16string(u"nul\0tab\tesc\x1b", 12), u"nul tab esc "},
        {u"del\x7f nel\x85 c1\x9f", u"del  nel  c1 "},
        {u"ls\u2028ps\u2029", u"ls ps "},
        {u"\u00a0\u00e9\U0001D11E", u"\u00a0\u00e9\U0001D11E"}, // no-break space, letters and pairs stay
    };
    for (const auto& c : cases) EXPECT_EQ(OneLineValue(c.in), c.out) << ToUtf8(c.in);
}

// Chapter titles are cut by characters: a pair of surrogates is one, never split, and a part
// number after the title stays whole.
TEST(WideText, TitlesAreCutAtACharacterNeverInsideASurrogatePair)
{
    const std::u16string emoji = u"\U0001F600";
    const struct {
        std::u16string in;
        size_t count;
        std::u16string out;
    } cases[] = {
        {u"abc", 2, u"ab"},
        {u"abc", 5, u"abc"},
        {u"a" + emoji + u"b", 2, u"a" + emoji},
        {u"a" + emoji + u"b", 1, u"a"},
        {u"a\xD800" u"b", 2, u"a\xD800"}, // a lone surrogate counts as one
        {std::u16string(499, u'x') + emoji + u"yz", 500, std::u16string(499, u'x') + emoji},
    };
    for (const auto& c : cases) EXPECT_EQ(FirstCharacters(c.in, c.count), c.out) << ToUtf8(c.in) << " " << c.count;

    const std::u16string longTitle = std::u16string(499, u'x') + emoji + std::u16string(70000, u'y');
    EXPECT_EQ(BoundedChapterTitle(longTitle), std::u16string(499, u'x') + emoji);
    EXPECT_EQ(BoundedChapterTitle(longTitle, u" (2/7)"), std::u16string(494, u'x') + u" (2/7)");
    EXPECT_EQ(BoundedChapterTitle(u"Short", u" (2/7)"), u"Short (2/7)");
}

// Folder and file names already on disk are made with this set: a character added or dropped
// would give a book a second folder.
TEST(WideText, ExactlyTenCharactersAreRefusedInNames)
{
    const std::u16string refused = u"\"'*/:<>?\\|";
    for (char32_t c = 0; c < 0x3000; ++c) {
        const bool expected = refused.find(static_cast<char16_t>(c)) != std::u16string::npos;
        EXPECT_EQ(IsRefusedNameCharacter(static_cast<char16_t>(c)), expected) << "U+" << std::hex << uint32_t(c);
    }
}
