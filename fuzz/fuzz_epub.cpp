// The EPUB reader, whole: the archive read in place, container, package document, spine, pages.
#include "BookList.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzFile file;
    BookList books(NoStoreFolder(), NoStoreFolder());
    books.AddRead(ReadEpubFile(file.Write(data, size)));
    return 0;
}
