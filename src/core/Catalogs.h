#pragma once
// The translation catalogs below the window: the program's own catalogs, built in, read for the
// words a book's announcements speak in the book's language.

#include <optional>
#include <string>

/// The translation of key in the catalog of language (BCP 47; its primary subtag picks the
/// catalog): its msgstr, or the key itself where the catalog leaves it untranslated. Nothing when
/// no catalog is of that language. Any thread.
std::optional<std::string> CatalogText(const std::string& key, const std::string& language);
