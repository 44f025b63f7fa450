// The XHTML reader, whole.
#include "BookList.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzFile file;
    // The store folder lies below a file, so books stay in memory.
    BookList books(NoStoreFolder(), NoStoreFolder());
    books.AddRead(ReadHtmlFile(file.Write(data, size)));
    return 0;
}
