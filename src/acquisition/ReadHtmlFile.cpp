#include "BookReaders.h"

#include <vector>

#include "FindChapters.h"
#include "XmlDocument.h"

namespace {

/// The lang attribute, or xml:lang, which XHTML lets win where both are given; empty when none.
std::string LanguageAttribute(const XmlDocument::Attributes& attributes)
{
    std::string language;
    for (const auto& [name, value] : attributes) {
        if (name == "xml:lang" || (name == "lang" && language.empty())) language = value;
    }
    return language;
}

} // namespace

Result<BookRecord> ReadHtmlFile(const std::filesystem::path& path)
{
    // XHTML first, so that a page written as XML reads as its author wrote it; then the HTML
    // parser for pages saved from the web, which are seldom XML.
    XmlDocument document({"body", "h1", "h2", "h3"}, XmlMarkup::Html);
    document.MarkElements({"h1", "h2", "h3"});
    Result<> loaded = document.Load(path);
    if (!loaded) loaded = document.LoadHtml(path);
    if (!loaded) return loaded.Why();
    std::vector<WideText> bodies;
    if (!document.ElementTexts("body", bodies) || bodies.empty() || bodies.front().empty()) {
        return Failure(bodies.empty() ? "no body element in it" : "its body holds no text");
    }

    BookRecord record;
    // The page's own title element is ignored on purpose: the file name names the book.
    record.title = FromPath(path.filename());
    record.text = std::move(bodies.front());
    record.chapters = HeadingChapters(document, "body", 0);
    TidyChapters(record.chapters);
    // The body's own language, else the page's.
    std::vector<XmlDocument::Attributes> bodyAttributes;
    document.ElementAttributes("body", bodyAttributes);
    if (!bodyAttributes.empty()) record.language = LanguageAttribute(bodyAttributes.front());
    if (record.language.empty()) record.language = LanguageAttribute(document.RootAttributes());
    return record;
}
