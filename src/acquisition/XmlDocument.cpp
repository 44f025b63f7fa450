#include "XmlDocument.h"

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

void IgnoreGeneric(void*, const char*, ...) {}

void IgnoreStructured(void*, xmlErrorPtr) {}

xmlParserInputPtr RefuseEntity(void*, const xmlChar*, const xmlChar*)
{
    return nullptr;
}

/// libxml2 reports some errors (failed encoding conversions, for one) through its global
/// handlers rather than the parse context's; those globals are per thread, so they are silenced
/// for the length of one parse and then handed back.
class QuietGlobalErrors {
public:
    QuietGlobalErrors()
        : m_generic(xmlGenericError), m_genericContext(xmlGenericErrorContext),
          m_structured(xmlStructuredError), m_structuredContext(xmlStructuredErrorContext)
    {
        xmlSetGenericErrorFunc(nullptr, IgnoreGeneric);
        xmlSetStructuredErrorFunc(nullptr, IgnoreStructured);
    }
    ~QuietGlobalErrors()
    {
        xmlSetGenericErrorFunc(m_genericContext, m_generic);
        xmlSetStructuredErrorFunc(m_structuredContext, m_structured);
    }
    QuietGlobalErrors(const QuietGlobalErrors&) = delete;
    QuietGlobalErrors& operator=(const QuietGlobalErrors&) = delete;

private:
    xmlGenericErrorFunc m_generic;
    void* m_genericContext;
    xmlStructuredErrorFunc m_structured;
    void* m_structuredContext;
};

void InitialiseParser()
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
}

/// libxml2 hands over well-formed UTF-8 only; the checks merely keep a surprise from reading
/// past the end.
void AppendUtf8(WideText& out, const unsigned char* s, size_t n)
{
    // Decoded through a small buffer: the parser's pieces are short, the text they build long.
    char16_t buffer[1024];
    size_t used = 0;
    size_t i = 0;
    while (i < n) {
        if (used + 2 > sizeof buffer / sizeof buffer[0]) {
            out.append(buffer, used);
            used = 0;
        }
        const unsigned c = s[i];
        if (c < 0x80) {
            buffer[used++] = static_cast<char16_t>(c);
            i += 1;
        } else if (c >= 0xC0 && c < 0xE0 && i + 1 < n) {
            buffer[used++] = static_cast<char16_t>(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
            i += 2;
        } else if (c >= 0xE0 && c < 0xF0 && i + 2 < n) {
            buffer[used++] = static_cast<char16_t>(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
            i += 3;
        } else if (c >= 0xF0 && c < 0xF8 && i + 3 < n) {
            const char32_t cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
                                (s[i + 3] & 0x3F);
            buffer[used++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            buffer[used++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            i += 4;
        } else {
            buffer[used++] = 0xFFFD;
            i += 1;
        }
    }
    out.append(buffer, used);
}

} // namespace

/// The parser's callbacks, which reach the document through the parse context.
struct XmlGatherer {
    /// The document being gathered, or null for the nested parse libxml2 runs over an entity's
    /// replacement text the first time it is referenced. That parse keeps building libxml2's own
    /// nodes: with them the text is parsed once, without them once per reference, which lets a
    /// small file with one large entity referenced often keep the parser busy for hours.
    static XmlDocument* Of(void* context)
    {
        auto* parser = static_cast<xmlParserCtxtPtr>(context);
        auto* document = static_cast<XmlDocument*>(parser->_private);
        return document != nullptr && document->m_parser == parser ? document : nullptr;
    }

    static void StartElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                             int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaulted,
                             const xmlChar** attributes)
    {
        if (XmlDocument* document = Of(context)) {
            document->StartElement(reinterpret_cast<const char*>(localName));
        } else {
            xmlSAX2StartElementNs(context, localName, prefix, uri, namespaceCount, namespaces, attributeCount,
                                  defaulted, attributes);
        }
    }

    static void EndElement(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri)
    {
        if (XmlDocument* document = Of(context)) {
            document->EndElement();
        } else {
            xmlSAX2EndElementNs(context, localName, prefix, uri);
        }
    }

    static void Characters(void* context, const xmlChar* text, int length)
    {
        if (XmlDocument* document = Of(context)) {
            document->Characters(text, static_cast<size_t>(length));
        } else {
            xmlSAX2Characters(context, text, length);
        }
    }

    static void CData(void* context, const xmlChar* text, int length)
    {
        if (XmlDocument* document = Of(context)) {
            document->Characters(text, static_cast<size_t>(length));
        } else {
            xmlSAX2CDataBlock(context, text, length);
        }
    }

    /// Only references libxml2 leaves unexpanded arrive here: those to entities the document
    /// declares, which are never followed (a small file can declare gigabytes that way), and
    /// undeclared ones, which XHTML pages use for the HTML entities without loading their DTD.
    static void Reference(void* context, const xmlChar* name)
    {
        XmlDocument* document = Of(context);
        if (document == nullptr) {
            xmlSAX2Reference(context, name);
            return;
        }
        if (document->m_open.empty()) return;
        auto* parser = static_cast<xmlParserCtxtPtr>(context);
        if (parser->myDoc != nullptr && xmlGetDocEntity(parser->myDoc, name) != nullptr) return;
        const htmlEntityDesc* entity = htmlEntityLookup(name);
        if (entity == nullptr) return;
        const std::string utf8 = ToUtf8(std::u16string(1, static_cast<char16_t>(entity->value)));
        document->Characters(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size());
    }
};

XmlDocument::XmlDocument(std::vector<std::string> localNames) : m_names(std::move(localNames)) {}

void XmlDocument::Clear()
{
    m_loaded = false;
    m_texts.assign(m_names.size(), {});
    m_elements.clear();
    m_open.clear();
}

bool XmlDocument::Load(const std::filesystem::path& path)
{
    Clear();
    InitialiseParser();
    QuietGlobalErrors quiet;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    // Read in pieces as the parser asks, so a large book is never held twice.
    const auto read = [](void* context, char* buffer, int length) -> int {
        auto* in = static_cast<std::FILE*>(context);
        const size_t count = std::fread(buffer, 1, static_cast<size_t>(length), in);
        return count == 0 && std::ferror(in) ? -1 : static_cast<int>(count);
    };
    const auto close = [](void* context) -> int { return std::fclose(static_cast<std::FILE*>(context)); };
    // From here on libxml2 owns the file and closes it, on failure too.
    return Parse(xmlCreateIOParserCtxt(nullptr, nullptr, read, close, file, XML_CHAR_ENCODING_NONE));
}

bool XmlDocument::LoadBytes(std::string_view bytes)
{
    Clear();
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return false;
    InitialiseParser();
    QuietGlobalErrors quiet;
    return Parse(xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size())));
}

bool XmlDocument::Parse(_xmlParserCtxt* parser)
{
    if (parser == nullptr) return false;
    // Deliberately without XML_PARSE_NOENT, XML_PARSE_DTDLOAD and XML_PARSE_HUGE: entity bombs
    // are refused or left unexpanded and libxml2 keeps its size limits.
    xmlCtxtUseOptions(parser, XML_PARSE_NONET);

    // The SAX2 defaults stay for the prologue (they keep the entity declarations the document
    // makes); the content goes to the gatherer instead of a tree.
    xmlSAXHandler* sax = parser->sax;
    sax->serror = IgnoreStructured;
    sax->warning = nullptr;
    sax->error = nullptr;
    sax->fatalError = nullptr;
    parser->vctxt.warning = nullptr;
    parser->vctxt.error = nullptr;
    // Without DTD loading or entity substitution libxml2 loads no external entity; refusing
    // here as well keeps it so with any later libxml2.
    sax->resolveEntity = RefuseEntity;
    sax->startElementNs = XmlGatherer::StartElement;
    sax->endElementNs = XmlGatherer::EndElement;
    sax->characters = XmlGatherer::Characters;
    sax->ignorableWhitespace = XmlGatherer::Characters;
    sax->cdataBlock = XmlGatherer::CData;
    sax->reference = XmlGatherer::Reference;
    sax->comment = nullptr;
    sax->processingInstruction = nullptr;
    parser->_private = this;
    m_parser = parser;

    xmlParseDocument(parser);
    m_loaded = parser->wellFormed != 0;
    if (parser->myDoc != nullptr) xmlFreeDoc(parser->myDoc);
    parser->myDoc = nullptr;
    xmlFreeParserCtxt(parser);
    m_parser = nullptr;
    m_elements.clear();
    m_open.clear();
    if (!m_loaded) m_texts.assign(m_names.size(), {});
    return m_loaded;
}

void XmlDocument::StartElement(const char* localName)
{
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (std::strcmp(m_names[i].c_str(), localName) == 0) {
            m_texts[i].push_back(Pieces(1));
            m_open.emplace_back(i, m_texts[i].size() - 1);
            m_elements.push_back(true);
            return;
        }
    }
    m_elements.push_back(false);
}

void XmlDocument::EndElement()
{
    if (m_elements.empty()) return;
    if (m_elements.back() && !m_open.empty()) m_open.pop_back();
    m_elements.pop_back();
}

void XmlDocument::Characters(const unsigned char* utf8, size_t length)
{
    constexpr size_t kPiece = 1u << 20;
    if (m_open.empty()) return;
    WideText& first = m_texts[m_open.front().first][m_open.front().second].back();
    const size_t start = first.size();
    AppendUtf8(first, utf8, length);
    for (size_t i = 1; i < m_open.size(); ++i) {
        m_texts[m_open[i].first][m_open[i].second].back().append(first, start, WideText::npos);
    }
    for (const auto& [name, index] : m_open) {
        Pieces& pieces = m_texts[name][index];
        if (pieces.back().size() < kPiece) continue;
        pieces.emplace_back();
        pieces.back().reserve(kPiece + 4096);
    }
}

void XmlDocument::Join(const Pieces& pieces, WideText& text)
{
    size_t length = text.size();
    for (const WideText& piece : pieces) length += piece.size();
    text.reserve(length);
    for (const WideText& piece : pieces) text += piece;
}

bool XmlDocument::ElementTexts(std::string_view localName, std::vector<WideText>& texts) const
{
    texts.clear();
    if (!m_loaded) return false;
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i] != localName) continue;
        texts.resize(m_texts[i].size());
        for (size_t t = 0; t < texts.size(); ++t) Join(m_texts[i][t], texts[t]);
        return true;
    }
    return false;
}

bool XmlDocument::AppendElementTexts(std::string_view localName, std::u16string_view separator, WideText& out) const
{
    if (!m_loaded) return false;
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i] != localName) continue;
        size_t length = out.size();
        for (const Pieces& text : m_texts[i]) {
            for (const WideText& piece : text) length += piece.size();
            length += separator.size();
        }
        out.reserve(length);
        for (const Pieces& text : m_texts[i]) {
            for (const WideText& piece : text) out += piece;
            out += separator;
        }
        return true;
    }
    return false;
}
