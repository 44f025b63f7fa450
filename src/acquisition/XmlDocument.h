#pragma once
// The XML parser the FB2 and XHTML readers share: a document parsed from the file's bytes with
// everything that could reach beyond that file turned off, and elements looked up by name.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "WideText.h"

struct _xmlParserCtxt;

/// The texts of the elements with the local names given at construction, gathered in one pass
/// over the document (no tree is built: books run to tens of megabytes). Any thread; one object
/// is not shared between threads.
class XmlDocument {
public:
    explicit XmlDocument(std::vector<std::string> localNames);

    /// Parses the file; false (and no texts) when it cannot be read or is not well-formed XML.
    /// Nothing is printed, no network or other file is touched, no DTD is loaded, and entity
    /// references are never expanded, so an entity bomb cannot blow up.
    bool Load(const std::filesystem::path& path);
    /// The same for bytes already in memory.
    bool LoadBytes(std::string_view bytes);
    bool Loaded() const { return m_loaded; }

    /// Clears texts and fills it with the text of every element whose local name (namespace
    /// ignored) is localName, in document order. An element's text is the concatenation of the
    /// text of all its descendants; a reference to an entity the document declares itself adds
    /// nothing, an undeclared one known to HTML adds its character. False when no document is
    /// loaded or localName was not among the names given at construction.
    bool ElementTexts(std::string_view localName, std::vector<WideText>& texts) const;
    /// Appends each of those texts followed by separator to out, without the copies a list
    /// of texts would cost for a book of tens of megabytes. False as above.
    bool AppendElementTexts(std::string_view localName, std::u16string_view separator, WideText& out) const;

private:
    friend struct XmlGatherer;

    void Clear();
    bool Parse(_xmlParserCtxt* parser);
    void StartElement(const char* localName);
    void EndElement();
    void Characters(const unsigned char* utf8, size_t length);

    /// A text kept in pieces of about a million units: a body of tens of megabytes grown in
    /// one string would be copied again at every doubling.
    using Pieces = std::vector<WideText>;
    /// Appends the pieces to text.
    static void Join(const Pieces& pieces, WideText& text);

    std::vector<std::string> m_names;
    std::vector<std::vector<Pieces>> m_texts; // per name, in document order
    /// Per open element: whether its name is watched.
    std::vector<bool> m_elements;
    /// The (name, index) of the texts of the watched elements now open; every character goes
    /// to all of them.
    std::vector<std::pair<size_t, size_t>> m_open;
    const void* m_parser = nullptr; // while a parse runs
    bool m_loaded = false;
};
