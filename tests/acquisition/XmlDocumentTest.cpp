/*
 * Exercises XmlDocument, which is built with the element names whose texts and attributes it
 * gathers and a markup kind, is loaded from bytes, a path or a read callback, and is queried only
 * after a successful load. Table-driven cases check how each markup kind turns block ends, table
 * cells and line breaks into white space, and what it skips (scripts, styles, hidden elements, the
 * head). Other tests cover UTF-8 decoding around ASCII runs of every length, HTML pages that are
 * not well-formed XML and arrive in small pieces, attribute decoding, and per-element text limits.
 */
#include "XmlDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One table row: the markup rules to apply, the element whose texts are gathered, the source
// bytes, and the expected texts.
struct TextCase {
    const char* name;
    XmlMarkup markup;
    const char* element;
    std::string document;
    std::u16string text; // the element texts, joined by '|'
};

TEST(XmlDocument, BlockElementsEndLinesWhereTheDocumentLeftNoWhiteSpace)
{
    // Short aliases keep each table row on few lines.
    const XmlMarkup fb2 = XmlMarkup::FictionBook, html = XmlMarkup::Html;
    const std::vector<TextCase> cases = {
        {"FB2 section written on one line", fb2, "section",
         "<section><title><p>Chapter One</p></title><p>First para</p><p>Second para</p>"
         "<poem><stanza><v>Line one</v><v>Line two</v></stanza></poem></section>",
         u"Chapter One\nFirst para\nSecond para\nLine one\nLine two"},
        {"a block's own text gets no break at its end", fb2, "p",
         "<section><title><p>Chapter One</p></title><p>First <emphasis>para</emphasis></p></section>",
         u"Chapter One|First para"},
        {"FB2 inline elements add nothing", fb2, "section",
         "<section><p>One <emphasis>two</emphasis><strong>three</strong><style name=\"s\">four</style>"
         "<a href=\"#n\">5</a><sup>6</sup><sub>7</sub></p></section>",
         u"One twothreefour567"},
        {"text that ends in white space keeps it and gets nothing more", fb2, "section",
         "<section><p>One </p><p>Two\n</p><p>Three&#160;</p><p>Four</p></section>", u"One Two\nThree\u00a0Four"},
        {"white space between elements comes out as written", fb2, "section",
         "<section><p>One</p>\n  <p>Two</p> <p>Three</p></section>", u"One\n  Two Three"},
        {"several block ends give one break", fb2, "body",
         "<body><section><cite><p>a</p></cite><empty-line/></section><section><p>b</p></section></body>",
         u"a\nb"},
        {"table cells end in a tab, rows in a line", fb2, "table",
         "<table><tr><th>Name</th><th>Age</th></tr><tr><td>Ivan</td><td>30</td></tr></table>",
         u"Name\tAge\nIvan\t30"},
        {"XHTML body written on one line", html, "body",
         "<body><h1>Title</h1><p>First para.</p><p>Second<br/>line</p><ul><li>one</li><li>two</li></ul></body>",
         u"Title\nFirst para.\nSecond\nline\none\ntwo"},
        {"nested blocks", html, "body",
         "<body><div><section><div><p>a</p></div></section></div><div><blockquote>b</blockquote></div>"
         "<dl><dt>c</dt><dd>d</dd></dl><pre>e</pre><hr/>f</body>",
         u"a\nb\nc\nd\ne\nf"},
        {"HTML inline elements add nothing", html, "body",
         "<body><p>One <em>two</em><i>three</i><b>four</b><span>five</span><a href=\"x\">six</a>"
         "<sup>7</sup></p></body>",
         u"One twothreefourfivesix7"},
        {"line breaks at a paragraph's edges", html, "body", "<body><p><br/>a<br/><br/>b<br/></p><p>c</p></body>",
         u"a\nb\nc"},
        {"table rows and cells", html, "body",
         "<body><table><tr><th>Name</th><th>Age</th></tr><tr><td>Ivan</td><td>30</td></tr></table>After</body>",
         u"Name\tAge\nIvan\t30\nAfter"},
        {"scripts, styles and hidden elements are not read", html, "body",
         "<body><p>a</p><script>var x;</script><style>p {}</style><p hidden=\"\">b</p>"
         "<div aria-hidden=\"true\"><p>c</p></div><span style=\"color: red; Display : None\">d</span>"
         "<span>e</span><span hidden=\"\"><p>f</p></span>g</body>",
         u"a\neg"},
        {"HTML entities in a page without a DTD", html, "body",
         "<!DOCTYPE html><html><body><p title=\"&copy;\">a&nbsp;b&eacute;&amp;&lt;</p></body></html>",
         u"a\u00a0b\u00e9&<"},
        {"the head is not read", html, "html",
         "<html><head><title>Page</title><style>p {}</style></head><body><p>Text</p></body></html>", u"Text"},
        {"plain markup joins the text as it stands", XmlMarkup::Plain, "a", "<a><p>one</p><br/><p>two</p></a>",
         u"onetwo"},
    };
    for (const TextCase& c : cases) {
        // Labels any failing assertion with the case name, since all cases share one loop.
        SCOPED_TRACE(c.name);
        // The queried element is also the one named to the constructor, because querying an
        // unnamed element fails, as AttributesOfTheNamedElements checks.
        XmlDocument document({c.element}, c.markup);
        ASSERT_TRUE(document.LoadBytes(c.document));
        std::vector<WideText> texts;
        ASSERT_TRUE(document.ElementTexts(c.element, texts));
        WideText joined;
        // The separator goes only between texts, so {"Chapter One", "First para"} gives "Chapter
        // One|First para", a single text comes out unchanged, and no texts give an empty string.
        for (const WideText& text : texts) joined += (joined.empty() ? u"" : u"|") + text;
        EXPECT_EQ(joined, c.text);
    }
}

TEST(XmlDocument, TextDecodesExactlyWhereverAsciiRunsEnd)
{
    // ASCII runs of every length from 0 to 40 between one- to four-byte characters, long enough
    // to cross the decoder's internal buffer many times.
    const char* const others[] = {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "&amp;"};
    // Each entry here is the decoding of the entry at the same index in others.
    const char16_t* const decoded[] = {u"\u00e9", u"\u4e2d", u"\U0001F600", u"&"};
    std::string text;
    WideText expected;
    // 60 rounds of 41 runs, with (round + run) % 4 rotating which character follows each run
    // length, so every length meets every character. Run 0 puts two non-ASCII characters next to
    // each other, and run 27, for example, is 27 'b's.
    for (int round = 0; round < 60; ++round) {
        for (int run = 0; run <= 40; ++run) {
            const std::string ascii(static_cast<size_t>(run), static_cast<char>('a' + run % 26));
            text += ascii + others[(round + run) % 4];
            // Widening byte by byte is exact here because every run character is below 0x80.
            // U+1F600 takes two UTF-16 code units.
            expected += std::u16string(ascii.begin(), ascii.end()) + decoded[(round + run) % 4];
        }
    }
    // Plain markup adds no breaks, so the gathered text must equal the concatenation exactly.
    XmlDocument document({"p"}, XmlMarkup::Plain);
    ASSERT_TRUE(document.LoadBytes("<p>" + text + "</p>"));
    std::vector<WideText> texts;
    ASSERT_TRUE(document.ElementTexts("p", texts));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], expected);
}

TEST(XmlDocument, HtmlParserReadsPagesThatAreNotXml)
{
    struct Case {
        const char* name;
        std::string page;
        std::u16string text;
    };
    const std::vector<Case> cases = {
        {"HTML5 with unclosed paragraphs and void elements",
         "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>T</title></head>"
         "<body><p>One<p>Two<br>three<img src=x.png></body></html>",
         u"One\nTwo\nthree"},
        {"no html or body tags", "<title>T</title><p>Only&nbsp;text &eacute;t&eacute;", u"Only\u00a0text \u00e9t\u00e9"},
        {"scripts and hidden elements", "<body><script>if (a < b) document.write('x');</script><p>Read<p hidden>Not",
         u"Read"},
        {"the charset a meta element names",
         "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\"></head>"
         "<body><p>\xcf\xf0\xe8\xe2\xe5\xf2</p></body></html>",
         u"\u041f\u0440\u0438\u0432\u0435\u0442"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XmlDocument document({"body"}, XmlMarkup::Html);
        // Stderr is captured so that any diagnostic the HTML parser prints fails the check after
        // loading.
        testing::internal::CaptureStderr();
        size_t at = 0;
        // Read in small pieces, as an archive entry is.
        const Result<> loaded = document.LoadHtml([&](char* buffer, int length) {
            // Hands out at most 7 bytes per call and never more than remain, so the subtraction
            // cannot underflow. Once the page is used up the callback returns 0.
            const size_t count = std::min<size_t>(static_cast<size_t>(length), std::min<size_t>(7, c.page.size() - at));
            c.page.copy(buffer, count, at);
            at += count;
            return static_cast<int>(count);
        });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(loaded);
        std::vector<WideText> texts;
        ASSERT_TRUE(document.ElementTexts("body", texts));
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], c.text);
    }
    XmlDocument document({"body"}, XmlMarkup::Html);
    // A callback that returns -1 must make the load fail, and so must a path to a file that does
    // not exist.
    EXPECT_FALSE(document.LoadHtml([](char*, int) { return -1; }));
    EXPECT_FALSE(document.LoadHtml(std::filesystem::path("/no/such/page.html")));
}

TEST(XmlDocument, AttributesOfTheNamedElements)
{
    // Only the markup is defaulted here. "missing" is named but never occurs in the document.
    XmlDocument document({"item", "missing"});
    ASSERT_TRUE(document.LoadBytes("<manifest xmlns:opf=\"urn:o\"><item id=\"a\" href=\"x%20y.xhtml\"/>"
                                   "<item opf:role=\"aut\" href=\"a&amp;b&lt;&#233;&#x10000;\">text</item></manifest>"));
    std::vector<XmlDocument::Attributes> attributes;
    ASSERT_TRUE(document.ElementAttributes("item", attributes));
    // Attributes keep document order and source spelling, except that entities become UTF-8. For
    // example, &#233; becomes C3 A9 and &#x10000; becomes F0 90 80 80, the percent escape stays as
    // written, and the opf: prefix is dropped from the name.
    const std::vector<XmlDocument::Attributes> expected = {
        {{"id", "a"}, {"href", "x%20y.xhtml"}}, {{"role", "aut"}, {"href", "a&b<\xc3\xa9\xf0\x90\x80\x80"}}};
    EXPECT_EQ(attributes, expected);
    // A named element that never occurs succeeds and leaves the vector empty, replacing the two
    // items gathered before.
    ASSERT_TRUE(document.ElementAttributes("missing", attributes));
    EXPECT_TRUE(attributes.empty());
    // "manifest" was not named to the constructor, so it has no attributes to return.
    EXPECT_FALSE(document.ElementAttributes("manifest", attributes));
}

TEST(XmlDocument, TextsOverTheirLimitAreGatheredEmpty)
{
    XmlDocument document({"a", "b", "c"});
    // The limit counts nested text too. The first b has exactly 5 characters and is kept. The
    // second has "12" plus "3456", 6 characters, and the third has 7, so both are gathered empty.
    document.LimitTexts("b", 5);
    ASSERT_TRUE(document.LoadBytes("<a><b>12345</b><b>12<c>3456</c></b><b>123456<c>7</c></b></a>"));
    std::vector<WideText> texts;
    ASSERT_TRUE(document.ElementTexts("b", texts));
    EXPECT_EQ(texts, (std::vector<WideText>{u"12345", u"", u""}));
    // The texts around and inside one that is dropped keep every character.
    ASSERT_TRUE(document.ElementTexts("a", texts));
    EXPECT_EQ(texts, (std::vector<WideText>{u"123451234561234567"}));
    // A limit on b does not shorten the texts of c elements inside it.
    ASSERT_TRUE(document.ElementTexts("c", texts));
    EXPECT_EQ(texts, (std::vector<WideText>{u"3456", u"7"}));
    WideText one;
    // The index is zero-based, so 1 selects the second c. Index 2 is past the two c elements and
    // fails.
    EXPECT_TRUE(document.ElementText("c", 1, one));
    EXPECT_EQ(one, u"7");
    EXPECT_FALSE(document.ElementText("c", 2, one));
}

} // namespace
