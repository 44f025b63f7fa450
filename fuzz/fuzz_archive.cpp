// An archive from memory, unpacked and walked as the book list does: extraction, names, the size
// bound, archives inside archives and every reader met inside. The first byte picks ZIP or RAR.
#include "ArchiveExtract.h"
#include "BookList.h"
#include "BookSources.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    static FuzzFile file;
    BookList books(NoStoreFolder(), NoStoreFolder());
    BookSources sources(books);
    const ArchiveKind kind = data[0] % 2 == 0 ? ArchiveKind::Zip : ArchiveKind::Rar;
    static_cast<void>(UnpackArchive(sources, file.Write(data + 1, size - 1), kind, UnpackBound(size)));
    return 0;
}
