#pragma once
// The XML parser the FB2, XHTML and EPUB readers share: a document parsed from the file's bytes
// with everything that could reach beyond that file turned off, and elements looked up by name.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "WideText.h"

struct _xmlParserCtxt;
struct XmlRawAttributes;

/// The vocabulary a document is written in. It decides which elements end a line of text (so
/// that paragraphs written without white space between them do not run together), which end a
/// table cell, and which hold nothing a reader would hear.
enum class XmlMarkup {
    /// No element is special: the text is the plain concatenation of the descendants' text.
    Plain,
    /// FictionBook: p, v, title, stanza and the other blocks end lines.
    FictionBook,
    /// XHTML, HTML and DTBook: p, div, h1, li, br and the other blocks end lines; head, script,
    /// style and elements marked hidden are left out.
    Html,
};

/// The texts of the elements with the local names given at construction, gathered in one pass
/// over the document (no tree is built: books run to tens of megabytes). Any thread; one object
/// is not shared between threads.
class XmlDocument {
public:
    /// Fills buffer with up to length bytes of the document; the count, 0 at its end, -1 when
    /// it cannot be read.
    using Reader = std::function<int(char* buffer, int length)>;
    /// An element's attributes as (local name, UTF-8 value), namespace prefixes dropped.
    using Attributes = std::vector<std::pair<std::string, std::string>>;

    explicit XmlDocument(std::vector<std::string> localNames, XmlMarkup markup = XmlMarkup::Plain);

    /// Parses the file; false (and no texts) when it cannot be read or is not well-formed XML.
    /// Nothing is printed, no network or other file is touched, no DTD is loaded, and entity
    /// references are never expanded, so an entity bomb cannot blow up.
    bool Load(const std::filesystem::path& path);
    /// The same for bytes already in memory.
    bool LoadBytes(std::string_view bytes);
    /// The same for bytes read piece by piece (an entry of an archive).
    bool Load(const Reader& read);
    /// Parses the file with the forgiving HTML parser, for pages that are not XML: missing end
    /// tags are implied, HTML entities known. The same rules otherwise; false only when the file
    /// cannot be read.
    bool LoadHtml(const std::filesystem::path& path);
    bool LoadHtml(const Reader& read);
    bool Loaded() const { return m_loaded; }
    /// Why the last Load, LoadBytes or LoadHtml failed, in one line ("not well-formed XML (line
    /// 3: ...)", "No such file or directory"); empty after a success.
    const std::string& Error() const { return m_error; }

    /// Clears texts and fills it with the text of every element whose local name (namespace
    /// ignored) is localName, in document order. An element's text is the text of all its
    /// descendants, where the markup's block elements end lines: where a block ends and the text
    /// before it ends in no white space, the next text that does not begin with white space
    /// gets a line feed before it (a tab after a table cell). A reference to an entity the
    /// document declares itself adds nothing, an undeclared one known to HTML adds its
    /// character. False when no document is loaded or localName was not among the names given
    /// at construction.
    bool ElementTexts(std::string_view localName, std::vector<WideText>& texts) const;
    /// Appends each of those texts followed by separator to out, without the copies a list
    /// of texts would cost for a book of tens of megabytes. False as above.
    bool AppendElementTexts(std::string_view localName, std::u16string_view separator, WideText& out) const;
    /// The attributes of every element named localName, in document order (one entry per
    /// element, as ElementTexts). False as above.
    bool ElementAttributes(std::string_view localName, std::vector<Attributes>& attributes) const;

private:
    friend struct XmlGatherer;

    /// What ends where an element ends.
    enum class Break : unsigned char { None, Tab, Line };

    /// One text being gathered: kept in pieces of about a million units, because a body of tens
    /// of megabytes grown in one string would be copied again at every doubling.
    using Pieces = std::vector<WideText>;
    struct OpenText {
        size_t name;
        size_t index;
        Break pending;
    };
    struct OpenElement {
        bool watched;
        bool skipped;
        Break ends;
    };

    void Clear();
    bool Parse(_xmlParserCtxt* parser);
    bool ParseHtml(const Reader& read);
    void Finish();
    void StartElement(const char* localName, const XmlRawAttributes& attributes);
    void EndElement();
    void Characters(const unsigned char* utf8, size_t length);
    static void Join(const Pieces& pieces, WideText& text);
    const std::vector<Pieces>* TextsOf(std::string_view localName) const;

    std::vector<std::string> m_names;
    XmlMarkup m_markup;
    std::vector<std::vector<Pieces>> m_texts; // per name, in document order
    std::vector<std::vector<Attributes>> m_attributes; // the same
    std::vector<OpenElement> m_elements;
    /// The texts of the watched elements now open; every character goes to all of them.
    std::vector<OpenText> m_open;
    /// How many open elements hold nothing to read.
    size_t m_skipped = 0;
    const void* m_parser = nullptr; // while a parse runs
    bool m_loaded = false;
    std::string m_error;
};
