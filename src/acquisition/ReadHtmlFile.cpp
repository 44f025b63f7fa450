#include "BookList.h"

// Not built yet: such files are ignored like any unsupported file.
void BookList::ReadHtmlFile(const std::filesystem::path&) {}
