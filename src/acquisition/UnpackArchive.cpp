#include "BookList.h"

// Not built yet: archives are ignored like any unsupported file.
void BookList::UnpackZip(const std::filesystem::path&) {}
void BookList::UnpackRar(const std::filesystem::path&) {}
