/*
 * Checks the RTF-to-text conversion case by case, then through the book list. RtfToText takes RTF
 * bytes and returns UTF-16 text in which every paragraph ends in a carriage return, a line break
 * is a vertical tab and a table cell ends in a tab. The tables below give it input and expected
 * pairs through ExpectCases, grouped by paragraphs, hidden destinations, code pages and damaged
 * input. The fixture tests read real or written files through BookSources::AddPath or ReadRtfFile
 * and BookList::AddRead, and check the title, the text, de-duplication by visible text and
 * chapters taken from outline levels.
 */
#include "BookList.h"
#include "BookSources.h"
#include "BookListFixture.h"
#include "RtfToText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One conversion check: name appears in the failure trace, rtf is the raw input bytes and text is
// the exact UTF-16 result, trailing paragraph mark included.
struct RtfCase {
    const char* name;
    std::string rtf;
    std::u16string text;
};

void ExpectCases(const std::vector<RtfCase>& cases)
{
    for (const RtfCase& c : cases) {
        // Labels each failure with its case name, so a failing row says which of the many inputs
        // broke, and the loop still runs the rows after it.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RtfToText(c.rtf), c.text);
    }
}

TEST(RtfToText, ParagraphsBreaksAndSpecialCharacters)
{
    // Each expected text ends in \r even where no \par closes the last paragraph, and a document
    // with no visible text gives an empty string rather than a lone \r.
    ExpectCases({
        {"one paragraph ends in CR only", "{\\rtf1\\ansi Hello\\par}", u"Hello\r"},
        {"the final paragraph mark is there without \\par", "{\\rtf1\\ansi Hello}", u"Hello\r"},
        {"paragraphs and sections", "{\\rtf1 A\\par\r\nB\\sect C\\par\\par}", u"A\rB\rC\r\r"},
        {"source line ends are not text", "{\\rtf1 long\r\nline\nend}", u"longlineend\r"},
        {"line break, tab and a backslash-newline paragraph", "{\\rtf1 a\\line b\\tab c\\\nd}", u"a\vb\tc\rd\r"},
        {"delimiting space is eaten, a second one kept", "{\\rtf1\\b  bold\\b0 x}", u" boldx\r"},
        {"escaped braces and backslash", "{\\rtf1 \\{x\\}\\\\}", u"{x}\\\r"},
        {"symbols", "{\\rtf1 a\\~b\\-c\\_d}", u"a\u00a0b\u00adc\u2011d\r"},
        {"named characters",
         "{\\rtf1 \\emdash\\endash\\lquote\\rquote\\ldblquote\\rdblquote\\bullet}",
         u"\u2014\u2013\u2018\u2019\u201c\u201d\u2022\r"},
        {"table cells and rows", "{\\rtf1 \\trowd\\cellx100 A\\cell B\\cell\\row}", u"A\tB\t\r"},
        {"nothing visible", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}}", u""},
    });
}

TEST(RtfToText, InvisibleDestinationsAreLeftOut)
{
    // Groups that are never shown (font, colour and style tables, info, pictures, objects,
    // headers, starred destinations, field instructions, list numbering) give nothing, while a
    // field's \fldrslt gives its visible text. In the first \bin row the six counted bytes after
    // "\bin6 " are "}{\x\{", so the braces and backslashes among them must be skipped as data, not
    // parsed.
    ExpectCases({
        {"tables and document information",
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1{\\*\\panose 0}Times;}}"
         "{\\colortbl;\\red255\\green0\\blue0;}{\\stylesheet{\\s0 Normal;}}"
         "{\\info{\\title Secret}{\\author Someone}}{\\*\\generator Writer 1.0;}\\pard Body\\par}",
         u"Body\r"},
        {"pictures, objects, headers and footers",
         "{\\rtf1 {\\header Page head\\par}{\\footerr foot}A{\\pict\\pngblip 89504e47}"
         "{\\object\\objemb{\\*\\objdata 0102}{\\result{\\pict 00}}}B\\par}",
         u"AB\r"},
        {"unknown starred destination, known one kept",
         "{\\rtf1 A{\\*\\unknowndest hidden {nested} text}B{\\*\\bkmkstart m}C}", u"ABC\r"},
        {"hyperlink gives its visible text",
         "{\\rtf1 See {\\field{\\*\\fldinst{HYPERLINK \"http://example.org\"}}{\\fldrslt{\\ul here}}}.}",
         u"See here.\r"},
        {"field instruction without the star",
         "{\\rtf1 {\\field{\\fldinst PAGE}{\\fldrslt 7}}}", u"7\r"},
        {"list numbering text is not spoken",
         "{\\rtf1 {\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}Item\\par"
         "{\\listtext 2.\\tab}Next\\par}",
         u"Item\rNext\r"},
        {"binary data holding braces and backslashes",
         "{\\rtf1 A{\\pict\\bin6 }{\\x\\{}B}", u"AB\r"},
        {"binary data outside a picture", "{\\rtf1 A\\bin3 {{{B}", u"AB\r"},
    });
}

TEST(RtfToText, CodePagesAndUnicode)
{
    ExpectCases({
        {"windows-1252 by default", "{\\rtf1 caf\\'e9 \\'80}", u"caf\u00e9 \u20ac\r"},
        {"raw 8-bit bytes", "{\\rtf1\\ansi caf\xe9}", u"caf\u00e9\r"},
        {"document code page", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}", u"При\r"},
        {"font charset wins over the document code page",
         "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\fnil\\fcharset204 Arial CYR;}"
         "{\\f2\\fnil\\fcharset161 Greek;}}\\'e9 {\\f1 \\'e9}\\f2 \\'e1\\f0 \\'e9}",
         u"\u00e9 \u0439\u03b1\u00e9\r"},
        {"default font's charset applies before any \\f",
         "{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0 A;}{\\f1\\fcharset204 B;}}\\'e0}", u"\u0430\r"},
        {"\\cpg wins over the charset",
         "{\\rtf1{\\fonttbl{\\f0\\fcharset0\\cpg1251 A;}}\\f0\\'e0}", u"\u0430\r"},
        {"double-byte characters stay whole", "{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0\\'83\\\\}", u"\u3042\u30bd\r"},
        {"\\u skips one fallback character", "{\\rtf1 \\u1055?\\u1088?x}", u"\u041f\u0440x\r"},
        {"negative \\u and \\uc2 skipping escapes",
         "{\\rtf1\\uc2 \\u-3913\\'3f\\'3fA\\u8212\\'97\\'97B}", u"\uf0b7A\u2014B\r"},
        {"\\uc0 skips nothing; \\uc is scoped to its group",
         "{\\rtf1 {\\uc0\\u65 B}\\u67 DE}", u"ABCE\r"},
        {"a group end stops the skipping", "{\\rtf1\\uc3 {\\u65}BC}", u"ABC\r"},
        {"surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?}", u"\U0001f600\r"},
        {"\\upr keeps the Unicode form", "{\\rtf1 {\\upr{ansi text}{\\*\\ud{unicode \\u1071?}}}}", u"unicode \u042f\r"},
    });
}

TEST(RtfToText, DamagedDocumentsGiveWhatCouldBeRead)
{
    ExpectCases({
        {"not RTF at all", "Just some text\n", u""},
        {"empty", "", u""},
        {"cut short inside the text", "{\\rtf1\\ansi Hello\\par Wor", u"Hello\rWor\r"},
        {"cut short in a control word", "{\\rtf1 Hello\\pa", u"Hello\r"},
        {"cut short in an escape", "{\\rtf1 A\\'e", u"A\r"},
        {"cut short after a backslash", "{\\rtf1 A\\", u"A\r"},
        {"cut short in a skipped group", "{\\rtf1 A{\\fonttbl{\\f0 Ari", u"A\r"},
        {"missing closing braces", "{\\rtf1 {\\b A{\\i B\\par", u"AB\r"},
        {"an extra closing brace ends the document", "{\\rtf1 A}B}", u"A\r"},
        {"\\bin longer than the file", "{\\rtf1 A\\bin999999999 xyz", u"A\r"},
        {"\\uc larger than what follows", "{\\rtf1\\uc999999999 \\u65 BCD", u"A\r"},
        {"huge parameters", "{\\rtf1 \\u99999999999999999999 \\ansicpg-5 \\f-99999999999\\'41}", u"\uffffA\r"},
        {"bad hex escapes", "{\\rtf1 \\'zzA\\'4}", u"zzA\r"},
        {"unknown code page", "{\\rtf1\\ansicpg99999 \\'e9}", u"\u00e9\r"},
    });
    // Very deep nesting, then a document that never closes its groups.
    std::string deep = "{\\rtf1 ";
    deep += std::string(200000, '{') + "deep" + std::string(200000, '}') + "}";
    EXPECT_EQ(RtfToText(deep), u"deep\r");
    // Two hundred thousand groups that are never closed are treated like the cut-short cases: the
    // text read so far still gets its final paragraph mark.
    EXPECT_EQ(RtfToText("{\\rtf1 " + std::string(200000, '{') + "open"), u"open\r");
}

// Uses BookListFixture as it stands; the tests below rely on its m_list, m_root and Write.
class RtfReader : public BookListFixture {
};

TEST_F(RtfReader, AddsTheVisibleTextUnderTheFileName)
{
    // AddPath picks the RTF reader by the extension. The book is titled by the file name with its
    // extension, takes no author or genre, and gets a store copy whose storePath must be an
    // existing regular file.
    BookSources(*m_list).AddPath(fs::path(TEST_DATA_DIR) / "rtf" / "letter-1251.rtf");
    ASSERT_EQ(m_list->Count(), 1u);
    const BookRecord& book = m_list->Books().front();
    EXPECT_EQ(book.title, u"letter-1251.rtf");
    EXPECT_EQ(book.text, u"Дорогой друг,\rПишу тебе \u201cиз деревни\u201d.\r");
    EXPECT_TRUE(book.author.empty() && book.genre.empty());
    EXPECT_TRUE(fs::is_regular_file(book.storePath));
}

TEST_F(RtfReader, SameVisibleTextListedOnceAndNothingFromUnreadableFiles)
{
    // These two files differ only in fonts, sizes, bold, italic and the case of the extension;
    // they give the same visible text, so the list keeps one book.
    m_list->AddRead(ReadRtfFile(Write("plain.rtf", "{\\rtf1\\ansi Same words.\\par}")));
    m_list->AddRead(ReadRtfFile(Write("styled.RTF", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs28{\\b Same} "
                                                      "{\\i words.}\\par}")));
    EXPECT_EQ(m_list->Count(), 1u);

    // Each of these reads gives no visible text or no file at all (empty, not RTF, only an info
    // group, a missing path, a folder); AddRead must add nothing and leave the one book in place.
    m_list->AddRead(ReadRtfFile(Write("empty.rtf", "")));
    m_list->AddRead(ReadRtfFile(Write("text.rtf", "not rich text")));
    m_list->AddRead(ReadRtfFile(Write("blank.rtf", "{\\rtf1{\\info{\\title T}}}")));
    m_list->AddRead(ReadRtfFile(m_root / "missing.rtf"));
    m_list->AddRead(ReadRtfFile(m_root));
    EXPECT_EQ(m_list->Count(), 1u);
}

} // namespace

namespace {

// Chapter positions are offsets into the converted text: "Part One\r" is 9 units and "Text.\r" 6,
// so "Chapter\t1" starts at 15, "Deep" at 25 and "Inner" at 35. The level is the outline level
// plus one, taken from \outlinelevel on the paragraph or in its style, or from a style named
// "heading 2"; \outlinelevel9 and the character style give no heading, and Plain is no heading
// once the group holding \s2 has closed.
TEST(RtfToText, ParagraphsInAnOutlineLevelAreHeadings)
{
    const std::string rtf =
        "{\\rtf1\\ansi{\\stylesheet{\\s0 Normal;}{\\s1\\outlinelevel0 Title Style;}{\\s2 heading 2;}"
        "{\\*\\cs10 heading 3;}}"
        "\\pard\\s1 Part One\\par\\pard\\s0 Text.\\par\\pard\\s2 Chapter\\tab 1\\par"
        "\\pard\\outlinelevel2 Deep\\par\\pard\\outlinelevel9 Body\\par{\\pard\\s2 Inner\\par}Plain\\par}";
    std::vector<Chapter> headings;
    const WideText text = RtfToText(rtf, &headings);
    EXPECT_EQ(text, u"Part One\rText.\rChapter\t1\rDeep\rBody\rInner\rPlain\r");
    const std::vector<Chapter> expected = {
        {0, u"Part One", 1}, {15, u"Chapter\t1", 2}, {25, u"Deep", 3}, {35, u"Inner", 2}};
    EXPECT_EQ(headings, expected);
}

class RtfChapters : public BookListFixture {
};

TEST_F(RtfChapters, WithoutOutlineLevelsThePlainTextRuleApplies)
{
    // With no outline level, headings come from the plain-text rule: "Chapter 1\r", "\r",
    // "Text.\r" and "\r" add up to 18 units, where the second heading starts, the same offset as
    // for the .txt book in UnpackArchiveTest.
    m_list->AddRead(ReadRtfFile(Write("book.rtf", "{\\rtf1\\ansi Chapter 1\\par\\par Text.\\par\\par Chapter 2\\par\\par End.}")));
    ASSERT_EQ(m_list->Count(), 1u);
    const std::vector<Chapter> expected = {{0, u"Chapter 1", 1}, {18, u"Chapter 2", 1}};
    EXPECT_EQ(m_list->Books().front().chapters, expected);
}

} // namespace
