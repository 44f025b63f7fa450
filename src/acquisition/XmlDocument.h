#pragma once
// The XML parser the FB2 and XHTML readers share: a document parsed from the file's bytes with
// everything that could reach beyond that file turned off, and elements looked up by name.

#include <filesystem>
#include <string_view>
#include <vector>

#include "WideText.h"

struct _xmlDoc;

/// One parsed document. Any thread; one object is not shared between threads.
class XmlDocument {
public:
    XmlDocument() = default;
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    /// Parses the file; false (and no document) when it cannot be read or is not well-formed XML.
    /// Nothing is printed, no network or other file is touched, no DTD is loaded, and entity
    /// references are never expanded, so an entity bomb cannot blow up.
    bool Load(const std::filesystem::path& path);
    /// The same for bytes already in memory.
    bool LoadBytes(std::string_view bytes);
    bool Loaded() const { return m_doc != nullptr; }

    /// Clears texts and fills it with the text of every element whose local name (namespace
    /// ignored) is localName, in document order. An element's text is the concatenation of the
    /// text of all its descendants; a reference to an entity the document declares itself adds
    /// nothing, an undeclared one known to HTML adds its character. False when no document is
    /// loaded or no name is given.
    bool ElementTexts(std::string_view localName, std::vector<WideText>& texts) const;

private:
    void Free();

    _xmlDoc* m_doc = nullptr;
};
