// The FB2 reader, whole: XML parsing, the name and title rules, the book it adds.
#include "BookList.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzFile file;
    BookList books(NoStoreFolder(), NoStoreFolder());
    books.AddRead(ReadFb2File(file.Write(data, size)));
    return 0;
}
