#include "SpokenText.h"

#include <gtest/gtest.h>

#include <ostream>

#include "Records.h"
#include "SettingRows.h"

namespace {

const PauseLengths kPauses{1500, 800, 400};

struct BreakCase {
    const char* name;
    std::u16string text;
    std::vector<uint32_t> headings;
    int32_t index;
    int32_t count;
    std::u16string header; ///< the book header's template (fragment 0) or the fragment header's
    std::u16string footer;
    std::u16string spoken;
    std::vector<SpokenBreak> breaks;
};

void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

class BreakCases : public testing::TestWithParam<BreakCase> {};

// The spoken text (and so the fingerprint) stays the announcements and the text joined as they
// always were; only the breaks tell the voice where to stop and for how long.
TEST_P(BreakCases, SpokenTextStaysJoinedAndTheBreaksFallBetween)
{
    const BreakCase& c = GetParam();
    Fragment fragment;
    fragment.index = c.index;
    fragment.count = c.count;
    fragment.text = c.text;
    fragment.headings = c.headings;
    AnnouncementTemplates templates;
    templates.bookHeader = templates.fragmentHeader = c.header;
    templates.bookFooter = templates.fragmentFooter = c.footer;
    templates.pauses = kPauses;
    ComposeSpokenText(fragment, TagSet{u"Tale", u"Ann", {}, {}, {}}, {}, templates);
    EXPECT_EQ(fragment.text, c.spoken);
    EXPECT_EQ(fragment.breaks, c.breaks);
}

INSTANTIATE_TEST_SUITE_P(
    ComposeSpokenText, BreakCases,
    testing::Values(
        BreakCase{"AnnouncementsStandApart", u"CHAPTER I.", {}, 1, 3, u"Fragment number 2.", u". The end of fragment.",
                  u"Fragment number 2.CHAPTER I.. The end of fragment.", {{18, 400}, {28, 400}}},
        BreakCase{"ChapterPauseBeforeTheHeadingAndHeadingPauseAfter",
                  u"CHAPTER I.\nIt was night.\nThe wind blew.", {0}, 0, 1, u"%booktitle%.", u"",
                  u"Tale.CHAPTER I.\nIt was night.\nThe wind blew.", {{5, 1500}, {16, 800}, {30, 400}}},
        BreakCase{"AChapterStartingTheFragmentOpensWithItsPause", u"CHAPTER II.\nText.", {0}, 1, 2, u"", u"",
                  u"CHAPTER II.\nText.", {{0, 1500}, {12, 800}}},
        BreakCase{"AHeadingInsideTheFragment", u"End of one.\n\nCHAPTER II.\n\nText.", {13}, 1, 3, u"", u"",
                  u"End of one.\n\nCHAPTER II.\n\nText.", {{13, 1500}, {26, 800}}},
        // A plain text wrapped at a fixed width: its lines end mid-sentence, its paragraphs at a
        // blank line.
        BreakCase{"WrappedLinesAreNoParagraphs", u"One line\r\nwrapped.\r\n\r\nNext paragraph\r\nwrapped.", {}, 0, 1,
                  u"", u"", u"One line\r\nwrapped.\r\n\r\nNext paragraph\r\nwrapped.", {{22, 400}}},
        BreakCase{"NoBreakAtTheEnd", u"Text.\n", {}, 0, 1, u"", u"", u"Text.\n", {}}),
    [](const testing::TestParamInfo<BreakCase>& info) { return info.param.name; });

// A new user's defaults are keys: each book hears them in its own language, or not at all when
// no catalog speaks it; a typed text is spoken as typed.
TEST(BookTemplates, DefaultsSpeakTheBooksLanguageAndTypedTextsStayAsTyped)
{
    ConversionSettings settings = SettingsFrom(CommandLineValues());
    settings.chapters = false;
    settings.output = OutputFormat::Fragments;
    const AnnouncementTemplates defaults = TemplatesOf(settings);

    const AnnouncementTemplates english = BookTemplates(defaults, "en");
    EXPECT_EQ(english.bookHeader, u"%booktitle%, %bookauthor%.");
    EXPECT_EQ(english.fragmentHeader, u"Fragment %fragid%.");
    EXPECT_EQ(english.bookFooter, u"The end.");
    const AnnouncementTemplates russian = BookTemplates(defaults, "ru-RU");
    EXPECT_EQ(russian.fragmentHeader, u"Фрагмент %fragid%.");
    EXPECT_EQ(russian.bookFooter, u"Конец.");
    for (const char* language : {"fr", "unknown", ""}) {
        const AnnouncementTemplates none = BookTemplates(defaults, language);
        EXPECT_EQ(none.bookHeader + none.bookFooter + none.fragmentHeader + none.fragmentFooter, u"") << language;
    }

    settings.bookFooter = u"The end.  ";
    settings.bookHeader = u"Fragment number %fragid%.";
    const AnnouncementTemplates typed = BookTemplates(TemplatesOf(settings), "ru");
    EXPECT_EQ(typed.bookFooter, u"The end.  ");
    EXPECT_EQ(typed.bookHeader, u"Fragment number %fragid%.");
}

TEST(BookTemplates, NoDefaultFragmentAnnouncementsWhereChaptersOrOneFileSayWhereAPartStarts)
{
    for (const auto& [chapters, output] : {std::pair{true, OutputFormat::Fragments}, std::pair{false, OutputFormat::M4b},
                                           std::pair{false, OutputFormat::Mp3}}) {
        ConversionSettings settings = SettingsFrom(CommandLineValues());
        settings.chapters = chapters;
        settings.output = output;
        const AnnouncementTemplates templates = BookTemplates(TemplatesOf(settings), "en");
        EXPECT_EQ(templates.fragmentHeader, u"");
        EXPECT_EQ(templates.fragmentFooter, u"");
        EXPECT_EQ(templates.bookHeader, u"%booktitle%, %bookauthor%.");
        // A typed fragment header is the user's wish, chapters or not.
        settings.fragmentHeader = u"Part %fragid%.";
        EXPECT_EQ(TemplatesOf(settings).fragmentHeader, u"Part %fragid%.");
    }
}

} // namespace
