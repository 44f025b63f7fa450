#include "XmlDocument.h"

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>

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

bool IsSpace(char16_t c)
{
    switch (c) {
    case u' ': case u'\t': case u'\n': case u'\r': case u'\f': case u'\v':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

enum class Kind : unsigned char { Inline, Block, Cell, Skipped };

using KindTable = std::unordered_map<std::string_view, Kind>;

KindTable MakeTable(std::initializer_list<std::string_view> blocks, std::initializer_list<std::string_view> skipped)
{
    KindTable table;
    for (std::string_view name : blocks) table.emplace(name, Kind::Block);
    for (std::string_view name : {"td", "th"}) table.emplace(name, Kind::Cell);
    for (std::string_view name : skipped) table.emplace(name, Kind::Skipped);
    return table;
}

Kind KindOf(XmlMarkup markup, std::string_view name)
{
    // Everything not listed is inline: emphasis, strong, a, span, style (FB2's), sup, sub, ...
    static const KindTable fictionBook = MakeTable(
        {"annotation", "body", "cite", "date", "empty-line", "epigraph", "p", "poem", "section", "stanza",
         "subtitle", "table", "text-author", "title", "tr", "v"},
        {});
    // XHTML and HTML, and the DTBook elements an EPUB may hold.
    static const KindTable html = MakeTable(
        {"address", "article", "aside", "blockquote", "body", "br", "caption", "center", "dd", "details",
         "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2",
         "h3", "h4", "h5", "h6", "header", "hgroup", "hr", "legend", "li", "main", "menu", "nav", "ol",
         "option", "p", "pre", "section", "summary", "table", "tbody", "tfoot", "thead", "tr", "ul",
         "annotation", "author", "bodymatter", "book", "bridgehead", "byline", "covertitle", "dateline",
         "docauthor", "doctitle", "epigraph", "frontmatter", "hd", "imggroup", "level", "level1", "level2",
         "level3", "level4", "level5", "level6", "line", "linegroup", "list", "note", "pagenum", "poem",
         "prodnote", "rearmatter", "sidebar", "title",
         // SVG's lines of text (fixed-layout pages); tspan, a run inside one, stays inline.
         "text"},
        {"head", "script", "style", "template"});
    const KindTable* table = markup == XmlMarkup::FictionBook ? &fictionBook
                             : markup == XmlMarkup::Html      ? &html
                                                              : nullptr;
    if (table == nullptr) return Kind::Inline;
    const auto found = table->find(name);
    return found == table->end() ? Kind::Inline : found->second;
}

std::string LowerWithoutBlanks(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

/// Without entity substitution libxml2 hands attribute values over with their references still
/// in them ("&#38;" for "&amp;"); the predefined entities and character references are
/// resolved here, and a reference to an entity of the document's own is left as written.
std::string DecodeAttribute(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    size_t i = 0;
    while (i < value.size()) {
        const size_t end = value[i] == '&' ? value.find(';', i) : std::string_view::npos;
        if (end == std::string_view::npos) {
            out += value[i++];
            continue;
        }
        const std::string_view name = value.substr(i + 1, end - i - 1);
        static const std::pair<std::string_view, char> kPredefined[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        const auto predefined = std::find_if(std::begin(kPredefined), std::end(kPredefined),
                                             [name](const auto& p) { return p.first == name; });
        if (predefined != std::end(kPredefined)) {
            out += predefined->second;
        } else if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string digits(name.substr(hex ? 2 : 1));
            char* stop = nullptr;
            const unsigned long code = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
            if (digits.empty() || *stop != '\0' || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
                out.append(value.substr(i, end - i + 1));
            } else if (code < 0x10000) {
                out += ToUtf8(std::u16string(1, static_cast<char16_t>(code)));
            } else {
                const char16_t pair[2] = {static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)),
                                          static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF))};
                out += ToUtf8(std::u16string_view(pair, 2));
            }
        } else {
            out.append(value.substr(i, end - i + 1));
        }
        i = end + 1;
    }
    return out;
}

/// The HTML entities as libxml2 entities of the predefined kind, whose text the parser puts in
/// place itself. Made on first use and kept for the life of the process; any thread.
xmlEntityPtr HtmlEntity(const xmlChar* name)
{
    struct Kept {
        std::string name;
        std::string text;
        xmlEntity entity{};
    };
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<Kept>, std::less<>> kept;
    const htmlEntityDesc* known = htmlEntityLookup(name);
    if (known == nullptr) return nullptr;
    const std::lock_guard<std::mutex> guard(lock);
    std::unique_ptr<Kept>& entry = kept[reinterpret_cast<const char*>(name)];
    if (!entry) {
        entry = std::make_unique<Kept>();
        entry->name = reinterpret_cast<const char*>(name);
        entry->text = ToUtf8(std::u16string(1, static_cast<char16_t>(known->value)));
        xmlEntity& e = entry->entity;
        e.type = XML_ENTITY_DECL;
        e.etype = XML_INTERNAL_PREDEFINED_ENTITY;
        e.name = reinterpret_cast<const xmlChar*>(entry->name.c_str());
        e.content = reinterpret_cast<xmlChar*>(entry->text.data());
        e.orig = e.content;
        e.length = static_cast<int>(entry->text.size());
    }
    return &entry->entity;
}

int ReadThrough(void* context, char* buffer, int length)
{
    return (*static_cast<const XmlDocument::Reader*>(context))(buffer, length);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

XmlDocument::Reader FileReader(std::FILE* file)
{
    return [file](char* buffer, int length) -> int {
        const size_t count = std::fread(buffer, 1, static_cast<size_t>(length), file);
        return count == 0 && std::ferror(file) ? -1 : static_cast<int>(count);
    };
}


/// libxml2's last error as one line: "not well-formed XML (line 3: Opening and ending tag
/// mismatch: p and body)".
std::string ParseError(xmlParserCtxtPtr parser)
{
    const xmlError* error = xmlCtxtGetLastError(parser);
    if (error == nullptr || error->message == nullptr) return "not well-formed XML";
    std::string message = error->message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    if (error->code == XML_ERR_DOCUMENT_EMPTY) return "empty file";
    return "not well-formed XML (line " + std::to_string(error->line) + ": " + message + ")";
}
} // namespace

/// The attributes of an element as one of libxml2's two parsers hands them over.
struct XmlRawAttributes {
    /// XML: five pointers per attribute (local name, prefix, URI, value, value end).
    const xmlChar** xml = nullptr;
    int xmlCount = 0;
    /// HTML: name and value pairs ending in a null name; a value may be null.
    const xmlChar** html = nullptr;

    template <typename F>
    void ForEach(F&& f) const
    {
        for (int i = 0; xml != nullptr && i < xmlCount; ++i) {
            const xmlChar** a = xml + 5 * i;
            f(std::string_view(reinterpret_cast<const char*>(a[0])),
              std::string_view(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3])));
        }
        for (int i = 0; html != nullptr && html[i] != nullptr; i += 2) {
            const char* value = reinterpret_cast<const char*>(html[i + 1]);
            f(std::string_view(reinterpret_cast<const char*>(html[i])),
              value != nullptr ? std::string_view(value) : std::string_view());
        }
    }

    /// Hidden from a reader: the hidden attribute, aria-hidden="true" or an inline display:none.
    bool Hidden() const
    {
        bool hidden = false;
        ForEach([&hidden](std::string_view name, std::string_view value) {
            if (name == "hidden") hidden = true;
            if (name == "aria-hidden" && LowerWithoutBlanks(value) == "true") hidden = true;
            if (name == "style" && LowerWithoutBlanks(value).find("display:none") != std::string::npos) hidden = true;
        });
        return hidden;
    }

    /// Whether a word of the epub:type or role attributes is one of words ("pagebreak" in
    /// epub:type="pagebreak", role="doc-pagebreak").
    bool Typed(std::initializer_list<std::string_view> words) const
    {
        bool typed = false;
        ForEach([&](std::string_view name, std::string_view value) {
            if (name != "type" && name != "role") return;
            for (size_t start = 0; start < value.size();) {
                size_t end = value.find(' ', start);
                if (end == std::string_view::npos) end = value.size();
                std::string_view word = value.substr(start, end - start);
                if (name == "role" && word.substr(0, 4) == "doc-") word.remove_prefix(4);
                for (std::string_view wanted : words) typed |= word == wanted;
                start = end + 1;
            }
        });
        return typed;
    }

    /// The value of the attribute of this local name; empty when there is none.
    std::string_view AttributeValue(std::string_view wanted) const
    {
        std::string_view found;
        ForEach([&](std::string_view name, std::string_view value) {
            if (name == wanted) found = value;
        });
        return found;
    }

    /// Not read in the markup: a page number where a printed page broke, or the mark of a note.
    bool Unspoken(XmlMarkup markup, std::string_view localName) const
    {
        if (markup == XmlMarkup::FictionBook) return localName == "a" && AttributeValue("type") == "note";
        return markup == XmlMarkup::Html && Typed({"pagebreak", "noteref"});
    }
};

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
            XmlRawAttributes raw;
            raw.xml = attributes;
            raw.xmlCount = attributeCount;
            document->StartElement(reinterpret_cast<const char*>(localName), raw);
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

    static void HtmlStartElement(void* context, const xmlChar* name, const xmlChar** attributes)
    {
        if (XmlDocument* document = Of(context)) {
            XmlRawAttributes raw;
            raw.html = attributes;
            document->StartElement(reinterpret_cast<const char*>(name), raw);
        }
    }

    static void HtmlEndElement(void* context, const xmlChar*)
    {
        if (XmlDocument* document = Of(context)) document->EndElement();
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

    /// XHTML pages use the HTML entities without declaring them (an EPUB page with
    /// "<!DOCTYPE html>" has no DTD at all): the document's own entities first, then HTML's.
    static xmlEntityPtr GetEntity(void* context, const xmlChar* name)
    {
        if (xmlEntityPtr declared = xmlSAX2GetEntity(context, name)) return declared;
        return HtmlEntity(name);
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

XmlDocument::XmlDocument(std::vector<std::string> localNames, XmlMarkup markup)
    : m_names(std::move(localNames)), m_limits(m_names.size(), kNone), m_markup(markup)
{
}

void XmlDocument::LimitTexts(std::string_view localName, size_t units)
{
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i] == localName) m_limits[i] = units;
    }
}

void XmlDocument::Clear()
{
    m_loaded = false;
    m_texts.assign(m_names.size(), {});
    m_attributes.assign(m_names.size(), {});
    m_rootAttributes.clear();
    m_rootSeen = false;
    m_elements.clear();
    m_open.clear();
    m_skipped = 0;
    m_notesBodies = 0;
    m_marks.clear();
    m_openMarks.clear();
    m_unplaced.clear();
}

Result<> XmlDocument::Load(const std::filesystem::path& path)
{
    Clear();
    // Read in pieces as the parser asks, so a large book is never held twice.
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) return Failure(std::generic_category().message(errno));
    return Load(FileReader(file.get()));
}

Result<> XmlDocument::Load(const Reader& read)
{
    Clear();
    InitialiseParser();
    QuietGlobalErrors quiet;
    return Parse(xmlCreateIOParserCtxt(nullptr, nullptr, ReadThrough, nullptr, const_cast<Reader*>(&read),
                                       XML_CHAR_ENCODING_NONE));
}

Result<> XmlDocument::LoadBytes(std::string_view bytes)
{
    Clear();
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) {
        return Failure(bytes.empty() ? "empty document" : "document too large");
    }
    InitialiseParser();
    QuietGlobalErrors quiet;
    return Parse(xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size())));
}

Result<> XmlDocument::Parse(_xmlParserCtxt* parser)
{
    if (parser == nullptr) return Failure("the XML parser cannot start");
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
    if (m_markup == XmlMarkup::Html) sax->getEntity = XmlGatherer::GetEntity;
    sax->comment = nullptr;
    sax->processingInstruction = nullptr;
    parser->_private = this;
    m_parser = parser;

    xmlParseDocument(parser);
    m_loaded = parser->wellFormed != 0;
    Result<> parsed = m_loaded ? Result<>() : Result<>(Failure(ParseError(parser)));
    if (parser->myDoc != nullptr) xmlFreeDoc(parser->myDoc);
    parser->myDoc = nullptr;
    xmlFreeParserCtxt(parser);
    Finish();
    return parsed;
}

Result<> XmlDocument::LoadHtml(const std::filesystem::path& path)
{
    Clear();
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) return Failure(std::generic_category().message(errno));
    return LoadHtml(FileReader(file.get()));
}

Result<> XmlDocument::LoadHtml(const Reader& read)
{
    Clear();
    InitialiseParser();
    QuietGlobalErrors quiet;
    return ParseHtml(read);
}

Result<> XmlDocument::ParseHtml(const Reader& read)
{
    std::vector<char> buffer(64 * 1024);
    int got = read(buffer.data(), static_cast<int>(buffer.size()));
    if (got < 0) return Failure("cannot be read");
    // The first piece goes in with the context, so that the encoding is told from its start.
    htmlParserCtxtPtr parser =
        htmlCreatePushParserCtxt(nullptr, nullptr, buffer.data(), got, nullptr, XML_CHAR_ENCODING_NONE);
    // Nothing to add to the general reason.
    if (parser == nullptr) return Failure();
    // No HTML_PARSE_NOBLANKS: blanks between elements are part of the text. The HTML parser has
    // no entities of its own declaring and loads nothing from outside.
    htmlCtxtUseOptions(parser, HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NODEFDTD);
    htmlSAXHandler* sax = parser->sax;
    sax->serror = IgnoreStructured;
    sax->warning = nullptr;
    sax->error = nullptr;
    sax->fatalError = nullptr;
    sax->startElement = XmlGatherer::HtmlStartElement;
    sax->endElement = XmlGatherer::HtmlEndElement;
    sax->characters = XmlGatherer::Characters;
    sax->ignorableWhitespace = XmlGatherer::Characters;
    sax->cdataBlock = XmlGatherer::CData;
    sax->comment = nullptr;
    sax->processingInstruction = nullptr;
    parser->_private = this;
    m_parser = parser;

    bool whole = true;
    for (;;) {
        got = read(buffer.data(), static_cast<int>(buffer.size()));
        if (got < 0) whole = false;
        if (got <= 0) break;
        htmlParseChunk(parser, buffer.data(), got, 0);
    }
    htmlParseChunk(parser, nullptr, 0, 1);
    m_loaded = whole;
    if (parser->myDoc != nullptr) xmlFreeDoc(parser->myDoc);
    parser->myDoc = nullptr;
    htmlFreeParserCtxt(parser);
    Finish();
    if (!m_loaded) return Failure("cannot be read");
    return {};
}

void XmlDocument::Finish()
{
    m_parser = nullptr;
    m_elements.clear();
    m_open.clear();
    m_skipped = 0;
    m_notesBodies = 0;
    m_openMarks.clear();
    m_unplaced.clear();
    if (!m_loaded) {
        m_texts.assign(m_names.size(), {});
        m_attributes.assign(m_names.size(), {});
        m_marks.clear();
        m_rootAttributes.clear();
    }
}

void XmlDocument::StartElement(const char* localName, const XmlRawAttributes& attributes)
{
    const Kind kind = KindOf(m_markup, localName);
    OpenElement element{false, kind == Kind::Skipped, false, false,
                        kind == Kind::Block  ? Break::Line
                        : kind == Kind::Cell ? Break::Tab
                                             : Break::None};
    if (!element.skipped && m_markup == XmlMarkup::Html && attributes.Hidden()) element.skipped = true;
    if (!element.skipped && attributes.Unspoken(m_markup, localName)) element.skipped = true;
    // A run of SVG text placed on a line of its own is a line of its own.
    if (m_markup == XmlMarkup::Html && std::strcmp(localName, "tspan") == 0 && !attributes.AttributeValue("y").empty()) {
        element.ends = Break::Line;
    }
    if (element.skipped) ++m_skipped;
    if (m_markup == XmlMarkup::FictionBook && std::strcmp(localName, "body") == 0) {
        const std::string_view name = attributes.AttributeValue("name");
        element.notesBody = name == "notes" || name == "comments";
        if (element.notesBody) ++m_notesBodies;
    }
    const auto keep = [&attributes](Attributes& kept) {
        const bool xml = attributes.xml != nullptr;
        attributes.ForEach([&kept, xml](std::string_view name, std::string_view value) {
            kept.emplace_back(std::string(name), xml ? DecodeAttribute(value) : std::string(value));
        });
    };
    if (!m_rootSeen) {
        m_rootSeen = true;
        keep(m_rootAttributes);
    }
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (std::strcmp(m_names[i].c_str(), localName) != 0) continue;
        m_texts[i].push_back(Pieces(1));
        keep(m_attributes[i].emplace_back());
        m_open.push_back({i, m_texts[i].size() - 1, Break::None, false});
        element.watched = true;
        break;
    }
    if (!m_markNames.empty() || !m_markIds.empty() || m_markNotes) {
        StartMark(localName, attributes, element.watched ? m_open.back().index : kNone, element);
    }
    m_elements.push_back(element);
}

void XmlDocument::StartMark(const char* localName, const XmlRawAttributes& attributes, size_t own,
                            OpenElement& element)
{
    size_t name = kNone;
    for (size_t i = 0; i < m_markNames.size(); ++i) {
        if (std::strcmp(m_markNames[i].c_str(), localName) == 0) {
            name = i;
            break;
        }
    }
    const Mark::Note note = m_markNotes ? NoteRoleOf(localName, attributes) : Mark::Note::None;
    if (name == kNone && m_markIds.empty() && note == Mark::Note::None) return;
    std::string_view id;
    attributes.ForEach([&id](std::string_view attribute, std::string_view value) {
        if (attribute == "id") id = value;
    });
    if (name == kNone && note == Mark::Note::None && (id.empty() || m_markIds.find(id) == m_markIds.end())) return;
    Mark mark;
    mark.note = note;
    if (note == Mark::Note::Reference) {
        const std::string_view href = attributes.AttributeValue("href");
        mark.href = attributes.xml != nullptr ? DecodeAttribute(href) : std::string(href);
    }
    mark.name = name;
    mark.parent = m_openMarks.empty() ? kNone : m_openMarks.back();
    mark.depth = m_elements.size();
    if (!m_open.empty()) {
        mark.headName = m_open.front().name;
        mark.head = m_open.front().index;
        m_unplaced.push_back(m_marks.size());
    }
    mark.own = own;
    mark.id = std::string(id);
    m_openMarks.push_back(m_marks.size());
    m_marks.push_back(std::move(mark));
    element.marked = true;
}

XmlDocument::Mark::Note XmlDocument::NoteRoleOf(const char* localName, const XmlRawAttributes& attributes) const
{
    if (m_markup == XmlMarkup::FictionBook) {
        if (std::strcmp(localName, "a") == 0 && attributes.AttributeValue("type") == "note") return Mark::Note::Reference;
        // A note is a section of a notes body, not one nested in another.
        const bool inNotes = m_notesBodies != 0 && !m_elements.empty() && m_elements.back().notesBody;
        return inNotes && std::strcmp(localName, "section") == 0 ? Mark::Note::Note : Mark::Note::None;
    }
    if (m_markup != XmlMarkup::Html) return Mark::Note::None;
    if (attributes.Typed({"noteref"})) return Mark::Note::Reference;
    return attributes.Typed({"footnote", "endnote", "rearnote"}) ? Mark::Note::Note : Mark::Note::None;
}

void XmlDocument::PlaceMarks(const WideText& text, size_t from)
{
    size_t visible = from;
    while (visible < text.size() && IsSpace(text[visible])) ++visible;
    if (visible == text.size()) return;
    const OpenText& head = m_open.front();
    const Pieces& pieces = m_texts[head.name][head.index];
    size_t before = 0;
    for (size_t p = 0; p + 1 < pieces.size(); ++p) before += pieces[p].size();
    for (const size_t m : m_unplaced) m_marks[m].position = before + visible;
    m_unplaced.clear();
}

void XmlDocument::PlaceMarksAtEnd(size_t name, size_t index)
{
    size_t length = 0;
    for (const WideText& piece : m_texts[name][index]) length += piece.size();
    for (const size_t m : m_unplaced) m_marks[m].position = length;
    m_unplaced.clear();
}

void XmlDocument::EndElement()
{
    if (m_elements.empty()) return;
    const OpenElement element = m_elements.back();
    m_elements.pop_back();
    if (element.marked && !m_openMarks.empty()) {
        Mark& mark = m_marks[m_openMarks.back()];
        if (mark.note == Mark::Note::Note && !m_open.empty()) {
            size_t length = 0;
            for (const WideText& piece : m_texts[m_open.front().name][m_open.front().index]) length += piece.size();
            mark.end = length;
        }
        m_openMarks.pop_back();
    }
    if (element.notesBody) --m_notesBodies;
    if (element.watched && !m_open.empty()) {
        if (m_open.size() == 1 && !m_unplaced.empty()) PlaceMarksAtEnd(m_open.front().name, m_open.front().index);
        m_open.pop_back();
    }
    if (element.skipped) {
        --m_skipped;
        return;
    }
    // What a hidden element holds ends no line either: it is not there for the reader.
    if (element.ends == Break::None || m_skipped != 0) return;
    for (OpenText& open : m_open) open.pending = std::max(open.pending, element.ends);
}

void XmlDocument::Characters(const unsigned char* utf8, size_t length)
{
    constexpr size_t kPiece = 1u << 20;
    if (m_open.empty() || m_skipped != 0 || length == 0) return;

    // The break a block's end left pending, when the text before it ends in no white space.
    const auto pendingBreak = [](const OpenText& open, const Pieces& pieces) -> char16_t {
        if (open.pending == Break::None) return 0;
        for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
            if (piece->empty()) continue;
            if (IsSpace(piece->back())) return 0;
            return open.pending == Break::Tab ? u'\t' : u'\n';
        }
        return 0; // nothing before it to keep apart
    };

    OpenText& head = m_open.front();
    Pieces& headPieces = m_texts[head.name][head.index];
    const char16_t headBreak = pendingBreak(head, headPieces);
    WideText& first = headPieces.back();
    size_t start = first.size();
    AppendFromUtf8(first, std::string_view(reinterpret_cast<const char*>(utf8), length));
    // White space of the document's own keeps its text exactly as written.
    const bool leadingSpace = first.size() > start && IsSpace(first[start]);
    if (headBreak != 0 && !leadingSpace) {
        first.insert(first.begin() + static_cast<std::ptrdiff_t>(start), headBreak);
        ++start;
    }
    head.pending = Break::None;
    if (!m_unplaced.empty()) PlaceMarks(first, start);
    for (size_t i = 1; i < m_open.size(); ++i) {
        OpenText& open = m_open[i];
        Pieces& pieces = m_texts[open.name][open.index];
        const char16_t brk = pendingBreak(open, pieces);
        if (brk != 0 && !leadingSpace) pieces.back() += brk;
        pieces.back().append(first, start, WideText::npos);
        open.pending = Break::None;
    }
    for (OpenText& open : m_open) {
        Pieces& pieces = m_texts[open.name][open.index];
        if (m_limits[open.name] != kNone) {
            size_t length = 0;
            for (const WideText& piece : pieces) length += piece.size();
            // Emptied after the other open texts had their copy of what arrived.
            open.dropped = open.dropped || length > m_limits[open.name];
            if (open.dropped) {
                Pieces(1).swap(pieces);
                continue;
            }
        }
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

const std::vector<XmlDocument::Pieces>* XmlDocument::TextsOf(std::string_view localName) const
{
    if (!m_loaded) return nullptr;
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i] == localName) return &m_texts[i];
    }
    return nullptr;
}

bool XmlDocument::ElementTexts(std::string_view localName, std::vector<WideText>& texts) const
{
    texts.clear();
    const std::vector<Pieces>* found = TextsOf(localName);
    if (found == nullptr) return false;
    texts.resize(found->size());
    for (size_t t = 0; t < texts.size(); ++t) Join((*found)[t], texts[t]);
    return true;
}

bool XmlDocument::ElementText(std::string_view localName, size_t index, WideText& text) const
{
    text.clear();
    const std::vector<Pieces>* found = TextsOf(localName);
    if (found == nullptr || index >= found->size()) return false;
    Join((*found)[index], text);
    return true;
}

bool XmlDocument::AppendElementTexts(std::string_view localName, std::u16string_view separator, WideText& out) const
{
    const std::vector<Pieces>* found = TextsOf(localName);
    if (found == nullptr) return false;
    size_t length = out.size();
    for (const Pieces& text : *found) {
        for (const WideText& piece : text) length += piece.size();
        length += separator.size();
    }
    out.reserve(length);
    for (const Pieces& text : *found) {
        for (const WideText& piece : text) out += piece;
        out += separator;
    }
    return true;
}

bool XmlDocument::ElementTextSizes(std::string_view localName, std::vector<size_t>& sizes) const
{
    sizes.clear();
    const std::vector<Pieces>* found = TextsOf(localName);
    if (found == nullptr) return false;
    for (const Pieces& text : *found) {
        size_t length = 0;
        for (const WideText& piece : text) length += piece.size();
        sizes.push_back(length);
    }
    return true;
}

bool XmlDocument::ElementAttributes(std::string_view localName, std::vector<Attributes>& attributes) const
{
    attributes.clear();
    const std::vector<Pieces>* found = TextsOf(localName);
    if (found == nullptr) return false;
    attributes = m_attributes[static_cast<size_t>(found - m_texts.data())];
    return true;
}
