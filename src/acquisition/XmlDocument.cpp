#include "XmlDocument.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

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

bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size < (1ull << 32)) bytes.reserve(static_cast<size_t>(size));
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<size_t>(in.gcount()));
    }
    return !in.bad();
}

bool HasName(const xmlNode* node, std::string_view name)
{
    return node->name != nullptr && std::string_view(reinterpret_cast<const char*>(node->name)) == name;
}

/// The node after this one in document order within root, not entering this node's children.
const xmlNode* NextSkippingChildren(const xmlNode* node, const xmlNode* root)
{
    while (node != root && node->next == nullptr) node = node->parent;
    return node == root ? nullptr : node->next;
}

/// Entity references are never followed into their replacement: a small document can declare
/// entities whose expansion runs to gigabytes, and libxml2 refuses only the nested kind.
void AppendEntityText(const xmlNode* ref, std::string& out)
{
    if (xmlGetDocEntity(ref->doc, ref->name) != nullptr) return;
    // XHTML pages name the HTML entities without loading the DTD that declares them.
    const htmlEntityDesc* entity = htmlEntityLookup(ref->name);
    if (entity != nullptr) out += ToUtf8(std::u16string(1, static_cast<char16_t>(entity->value)));
}

void AppendElementText(const xmlNode* element, std::string& out)
{
    const xmlNode* node = element->children;
    while (node != nullptr) {
        switch (node->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (node->content != nullptr) out += reinterpret_cast<const char*>(node->content);
            break;
        case XML_ENTITY_REF_NODE:
            AppendEntityText(node, out);
            break;
        case XML_ELEMENT_NODE:
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
            break;
        default:
            break;
        }
        node = NextSkippingChildren(node, element);
    }
}

} // namespace

XmlDocument::~XmlDocument()
{
    Free();
}

void XmlDocument::Free()
{
    if (m_doc != nullptr) xmlFreeDoc(m_doc);
    m_doc = nullptr;
}

bool XmlDocument::Load(const std::filesystem::path& path)
{
    Free();
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return false;
    return LoadBytes(bytes);
}

bool XmlDocument::LoadBytes(std::string_view bytes)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });

    Free();
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return false;

    QuietGlobalErrors quiet;
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (context == nullptr) return false;
    context->sax->serror = IgnoreStructured;
    context->sax->warning = nullptr;
    context->sax->error = nullptr;
    context->vctxt.warning = nullptr;
    context->vctxt.error = nullptr;
    // Without DTD loading or entity substitution libxml2 loads no external entity; refusing
    // here too keeps that so whatever a later libxml2 decides.
    context->sax->resolveEntity = RefuseEntity;

    // Deliberately without XML_PARSE_NOENT, XML_PARSE_DTDLOAD and XML_PARSE_HUGE: entity bombs
    // are refused or left unexpanded and libxml2 keeps its size limits.
    const int options = XML_PARSE_NONET | XML_PARSE_COMPACT;
    m_doc = xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options);
    xmlFreeParserCtxt(context);
    return m_doc != nullptr;
}

bool XmlDocument::ElementTexts(std::string_view localName, std::vector<WideText>& texts) const
{
    texts.clear();
    if (m_doc == nullptr || localName.empty()) return false;
    const xmlNode* root = reinterpret_cast<const xmlNode*>(m_doc);
    const xmlNode* node = m_doc->children;
    std::string text;
    while (node != nullptr) {
        if (node->type == XML_ELEMENT_NODE) {
            if (HasName(node, localName)) {
                text.clear();
                AppendElementText(node, text);
                texts.push_back(FromUtf8(text));
            }
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
        }
        node = NextSkippingChildren(node, root);
    }
    return true;
}
