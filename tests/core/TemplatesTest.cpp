/*
 * Checks how announcement templates are filled and framed around a fragment's text.
 * ExpandTemplate's cases cover replacing placeholders, leaving unknown or differently cased ones
 * alone, and dropping the comma beside an empty title or author. FrameText's cases cover which
 * header and footer each fragment position gets. Both take fragments from MakeFragment and book
 * tags from a TagSet.
 */
#include "Templates.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Builds a fragment whose own title and chapter title are set, so the cases can show which
// placeholders read the fragment and which read the tags. For example %fragid% is index + 1, so
// index 41 gives "42", while %numfrags% is the count as given.
Fragment MakeFragment(int32_t index, int32_t count)
{
    Fragment f;
    f.bookKey = 7;
    f.index = index;
    f.count = count;
    f.title = u"Alpha";
    f.chapterTitle = u"Chapter 3";
    return f;
}

// The expected strings show the field order of TagSet: title, author, album, year, genre; "Tale"
// comes out for %bookgenre% and "Collected" for %bookalbum%.
const TagSet kTags{u"Alpha", u"Ann Author", u"Collected", u"1999 or so", u"Tale"};

struct ExpandCase {
    const char* name;
    std::u16string tmpl;
    int32_t index;
    int32_t count;
    TagSet tags;
    std::u16string expected;
};

// Googletest finds this overload to print a failing parameter, so a failure names its case instead
// of dumping the struct's bytes.
void PrintTo(const ExpandCase& c, std::ostream* os) { *os << c.name; }


class ExpandTemplateCases : public testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandTemplateCases, ReplacesPlaceholders)
{
    const ExpandCase& c = GetParam();
    EXPECT_EQ(ExpandTemplate(c.tmpl, MakeFragment(c.index, c.count), c.tags), c.expected);
}

// In "PercentBeforePlaceholder" the scan skips the lone first '%' and matches at the second, so
// "%%fragid%%" becomes "%1%". "MissingBookGivesEmptyTags" gives "||5 of 9" although the fragment's
// title is "Alpha": %booktitle% reads only the tags.
INSTANTIATE_TEST_SUITE_P(
    ExpandTemplate, ExpandTemplateCases,
    testing::Values(
        ExpandCase{"AllSeven", u"%fragid%/%numfrags% %booktitle% %bookauthor% %bookgenre% %bookalbum% %bookyear%",
                   41, 120, kTags, u"42/120 Alpha Ann Author Tale Collected 1999 or so"},
        ExpandCase{"Empty", u"", 0, 1, kTags, u""},
        ExpandCase{"Twice", u"%fragid% and %fragid%", 2, 3, kTags, u"3 and 3"},
        ExpandCase{"OtherCaseStays", u"%FragId% %BOOKTITLE%", 0, 1, kTags, u"%FragId% %BOOKTITLE%"},
        ExpandCase{"UnknownStays", u"100% %title% %booktitle%%", 0, 1, kTags, u"100% %title% Alpha%"},
        ExpandCase{"PercentBeforePlaceholder", u"%%fragid%%", 0, 1, kTags, u"%1%"},
        ExpandCase{"ValueNotExpandedAgain", u"[%booktitle%]", 0, 1,
                   TagSet{u"%booktitle%%fragid%", u"", u"", u"", u""}, u"[%booktitle%%fragid%]"},
        ExpandCase{"MissingBookGivesEmptyTags", u"%booktitle%|%bookauthor%|%fragid% of %numfrags%", 4, 9, TagSet{},
                   u"||5 of 9"},
        ExpandCase{"EmptyAuthorTakesItsComma", u"%booktitle%, %bookauthor%.", 0, 1,
                   TagSet{u"Tale", u"", u"", u"", u""}, u"Tale."},
        ExpandCase{"EmptyTitleTakesTheCommaAfter", u"%booktitle%, %bookauthor%.", 0, 1,
                   TagSet{u"", u"Ann", u"", u"", u""}, u"Ann."},
        ExpandCase{"ChapterTitle", u"%chaptertitle%. %ChapterTitle%", 0, 1, kTags, u"Chapter 3. %ChapterTitle%"},
        ExpandCase{"NonAsciiKept", u"Глава %fragid%: %booktitle%", 0, 2, TagSet{u"Сказка", u"", u"", u"", u""},
                   u"Глава 1: Сказка"}),
    [](const testing::TestParamInfo<ExpandCase>& info) { return std::string(info.param.name); });

// Fields in order: book header, book footer, fragment header, fragment footer.
const AnnouncementTemplates kDefaults{u"%booktitle%.", u". The end.", u"Fragment number %fragid%.",
                                      u". The end of fragment."};

struct FrameCase {
    const char* name;
    int32_t index;
    int32_t count;
    std::u16string text;
    std::u16string expected;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }


class FrameTextCases : public testing::TestWithParam<FrameCase> {};

TEST_P(FrameTextCases, JoinsTheAnnouncementsThatApply)
{
    const FrameCase& c = GetParam();
    EXPECT_EQ(FrameText(c.text, MakeFragment(c.index, c.count), kTags, kDefaults), c.expected);
}

// The first fragment opens with the book header and the last closes with the book footer; any
// other side gets the fragment template. A single fragment, being both first and last, gets the
// two book templates and no fragment ones.
INSTANTIATE_TEST_SUITE_P(
    FrameText, FrameTextCases,
    testing::Values(FrameCase{"FirstOfThree", 0, 3, u"A", u"Alpha.A. The end of fragment."},
                    FrameCase{"MiddleOfThree", 1, 3, u"B", u"Fragment number 2.B. The end of fragment."},
                    FrameCase{"LastOfThree", 2, 3, u"C", u"Fragment number 3.C. The end."},
                    FrameCase{"OnlyFragment", 0, 1, u"Whole.", u"Alpha.Whole.. The end."}),
    [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// Every template empty: the text comes back unchanged, with nothing joined around it.
TEST(FrameText, EmptyTemplatesAddNothing)
{
    EXPECT_EQ(FrameText(u"text", MakeFragment(1, 3), kTags, AnnouncementTemplates{}), u"text");
}

} // namespace
