#include "BookList.h"

#include <vector>

#include "XmlDocument.h"

void BookList::ReadFb2File(const std::filesystem::path& path)
{
    XmlDocument document({"first-name", "middle-name", "last-name", "book-title", "annotation", "genre", "body"},
                         XmlMarkup::FictionBook);
    if (!document.Load(path)) {
        Refuse(document.Error());
        return;
    }

    BookRecord record;
    std::vector<WideText> texts;

    // Only the first of each name counts: later ones belong to the document's own author or to
    // translators.
    for (const char* name : {"first-name", "middle-name"}) {
        if (document.ElementTexts(name, texts) && !texts.empty()) {
            record.author += texts.front() + u' ';
            record.text += texts.front() + u' ';
        }
    }
    if (document.ElementTexts("last-name", texts) && !texts.empty()) {
        record.author += texts.front();
        record.text += texts.front();
    }
    record.text += u".\r\n";

    if (document.ElementTexts("book-title", texts) && !texts.empty()) {
        record.title = texts.front();
        BlankTitleCharacters(record.title);
    }

    document.AppendElementTexts("annotation", u".\r\n", record.text);
    document.AppendElementTexts("genre", u" ", record.genre);
    document.AppendElementTexts("body", u".\r\n", record.text);

    if (record.title.empty()) record.title = FromPath(path.filename());
    AddBook(std::move(record));
}
