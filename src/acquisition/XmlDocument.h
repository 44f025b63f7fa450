#pragma once
// The XML parser the FB2, XHTML and EPUB readers share: a document parsed from the file's bytes
// with everything that could reach beyond that file turned off, and elements looked up by name.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Failure.h"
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
    /// style, elements marked hidden, page-break markers and note references are left out.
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

    static constexpr size_t kNone = SIZE_MAX;
    /// Where an element of a marked name (or one whose id is wanted) starts. Marks let a reader
    /// find headings and link targets in the text it gathers, in the same single pass.
    struct Mark {
        size_t name = kNone;     ///< index among the marked names; kNone when marked by its id alone
        size_t parent = kNone;   ///< the innermost mark still open where this one started
        size_t depth = 0;        ///< the elements open around it
        size_t headName = kNone; ///< index among the watched names of the outermost watched element
                                 ///< open around it (or the element itself); kNone when there is none
        size_t head = kNone;     ///< index of that element's text among its name's texts
        size_t position = kNone; ///< where the mark's own text starts in that text: its first unit
                                 ///< that is not white space, or the text's end when it has none
        size_t own = kNone;      ///< index among the texts of its own name when that is watched
        std::string id;          ///< its id attribute
        /// With MarkNotes: a note reference (its text is never read) or a note, and where the
        /// element ends in its head's text; a reference's href as written.
        enum class Note : unsigned char { None, Reference, Note } note = Note::None;
        size_t end = kNone;
        std::string href;
    };
    /// Elements with these local names are marked in the next loads.
    void MarkElements(std::vector<std::string> localNames) { m_markNames = std::move(localNames); }
    /// Texts of this watched name that grow past units units are gathered as empty texts in the
    /// next loads, so that one a reader would drop anyway (an FB2's picture of hundreds of
    /// megabytes) is never held whole.
    void LimitTexts(std::string_view localName, size_t units);
    /// Elements whose id attribute is one of these are marked in the next loads.
    void MarkIds(std::set<std::string, std::less<>> ids) { m_markIds = std::move(ids); }
    /// In the next loads, note references and notes are marked too (Mark::note). References are
    /// FB2's <a type="note"> and XHTML's noteref; notes are FB2's sections in a body named
    /// "notes" or "comments", and XHTML's footnotes, endnotes and rear notes.
    void MarkNotes(bool on) { m_markNotes = on; }
    /// The marks of the last load, in document order; empty after a failed one.
    const std::vector<Mark>& Marks() const { return m_marks; }
    /// The marked name at this index (a mark's name).
    const std::string& MarkedName(size_t index) const { return m_markNames.at(index); }
    /// The watched name at this index (a mark's headName).
    const std::string& WatchedName(size_t index) const { return m_names.at(index); }

    /// Parses the file; the Failure saying why (and no texts) when it cannot be read or is not
    /// well-formed XML, in one line ("not well-formed XML (line 3: ...)", "No such file or
    /// directory"). Nothing is printed, no network or other file is touched, no DTD is loaded, and
    /// entity references are never expanded, so an entity bomb cannot blow up.
    Result<> Load(const std::filesystem::path& path);
    /// The same for bytes already in memory.
    Result<> LoadBytes(std::string_view bytes);
    /// The same for bytes read piece by piece (an entry of an archive).
    Result<> Load(const Reader& read);
    /// Parses the file with the forgiving HTML parser, for pages that are not XML: missing end
    /// tags are implied, HTML entities known. The same rules otherwise; fails only when the file
    /// cannot be read.
    Result<> LoadHtml(const std::filesystem::path& path);
    Result<> LoadHtml(const Reader& read);
    bool Loaded() const { return m_loaded; }

    /// Clears texts and fills it with the text of every element whose local name (namespace
    /// ignored) is localName, in document order. An element's text is the text of all its
    /// descendants, where the markup's block elements end lines: where a block ends and the text
    /// before it ends in no white space, the next text that does not begin with white space
    /// gets a line feed before it (a tab after a table cell). A reference to an entity the
    /// document declares itself adds nothing, an undeclared one known to HTML adds its
    /// character. False when no document is loaded or localName was not among the names given
    /// at construction.
    bool ElementTexts(std::string_view localName, std::vector<WideText>& texts) const;
    /// Sets text to the text of the index-th element named localName, without copying the
    /// others. False as above, or when there is no such element.
    bool ElementText(std::string_view localName, size_t index, WideText& text) const;
    /// Appends each of those texts followed by separator to out, without the copies a list
    /// of texts would cost for a book of tens of megabytes. False as above.
    bool AppendElementTexts(std::string_view localName, std::u16string_view separator, WideText& out) const;
    /// The length of each of those texts, without copying them. False as above.
    bool ElementTextSizes(std::string_view localName, std::vector<size_t>& sizes) const;
    /// The attributes of every element named localName, in document order (one entry per
    /// element, as ElementTexts). False as above.
    bool ElementAttributes(std::string_view localName, std::vector<Attributes>& attributes) const;
    /// The attributes of the document's root element, whatever its name; empty when no
    /// document is loaded.
    const Attributes& RootAttributes() const { return m_rootAttributes; }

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
        bool dropped; // grew past its name's limit
    };
    struct OpenElement {
        bool watched;
        bool skipped;
        bool marked;
        bool notesBody;
        Break ends;
    };

    void Clear();
    Result<> Parse(_xmlParserCtxt* parser);
    Result<> ParseHtml(const Reader& read);
    void Finish();
    void StartElement(const char* localName, const XmlRawAttributes& attributes);
    void EndElement();
    void Characters(const unsigned char* utf8, size_t length);
    void StartMark(const char* localName, const XmlRawAttributes& attributes, size_t own, OpenElement& element);
    /// What the element is to the notes.
    Mark::Note NoteRoleOf(const char* localName, const XmlRawAttributes& attributes) const;
    /// Places the marks waiting for the head text's next visible unit; text is the head's last
    /// piece, from is where the new text begins in it.
    void PlaceMarks(const WideText& text, size_t from);
    /// Places the waiting marks of a head text that ends.
    void PlaceMarksAtEnd(size_t name, size_t index);
    static void Join(const Pieces& pieces, WideText& text);
    const std::vector<Pieces>* TextsOf(std::string_view localName) const;

    std::vector<std::string> m_names;
    std::vector<size_t> m_limits; // per name; kNone: none
    XmlMarkup m_markup;
    std::vector<std::string> m_markNames;
    std::set<std::string, std::less<>> m_markIds;
    bool m_markNotes = false;
    /// How many bodies named "notes" or "comments" are open (FB2).
    size_t m_notesBodies = 0;
    std::vector<Mark> m_marks;
    std::vector<size_t> m_openMarks; // indexes into m_marks
    std::vector<size_t> m_unplaced;  // marks waiting for their position
    std::vector<std::vector<Pieces>> m_texts; // per name, in document order
    std::vector<std::vector<Attributes>> m_attributes; // the same
    Attributes m_rootAttributes;
    bool m_rootSeen = false;
    std::vector<OpenElement> m_elements;
    /// The texts of the watched elements now open; every character goes to all of them.
    std::vector<OpenText> m_open;
    /// How many open elements hold nothing to read.
    size_t m_skipped = 0;
    const void* m_parser = nullptr; // while a parse runs
    bool m_loaded = false;
};
