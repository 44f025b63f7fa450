// Store files: the header, the key and the rules for files that claim a listed key.
#include "BookList.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzFile file;
    BookList books(NoStoreFolder(), NoStoreFolder());
    books.AddPastedText(u"listed", u"A listed book.");
    const std::filesystem::path& path = file.Write(data, size);
    books.LoadStoreFile(path);
    books.LoadStoreFile(path);
    for (const BookRecord& book : books.Books()) {
        if (book.text.empty()) std::abort(); // a book without text is never listed
    }
    return 0;
}
