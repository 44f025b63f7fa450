#include "BookList.h"

#include <vector>

#include "XmlDocument.h"

void BookList::ReadHtmlFile(const std::filesystem::path& path)
{
    // Only well-formed XHTML is read: a page a browser would mend is not guessed at.
    XmlDocument document({"body"});
    if (!document.Load(path)) return;
    std::vector<WideText> bodies;
    if (!document.ElementTexts("body", bodies) || bodies.empty() || bodies.front().empty()) return;

    BookRecord record;
    // The page's own title element is ignored on purpose: the file name names the book.
    record.title = FromPath(path.filename());
    record.text = std::move(bodies.front());
    AddBook(std::move(record));
}
