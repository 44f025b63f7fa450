#include "BookList.h"

// Not built yet: such files are ignored like any unsupported file.
void BookList::ReadFb2File(const std::filesystem::path&) {}
