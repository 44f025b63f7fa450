/*
 * Turns built-in .po texts into per-language maps of msgid to msgstr, parsed once on first use,
 * and looks a key up in the catalog named by a language tag's primary subtag. ReadPo walks the
 * text line by line, collecting an entry's msgid and msgstr (with continuation lines) and storing
 * it when the entry ends.
 */
#include "Catalogs.h"

#include <cctype>
#include <map>
#include <string_view>
#include <vector>

namespace {

struct EmbeddedCatalog {
    const char* language;
    std::string_view text;
};

#include "EmbeddedCatalogs.inc"

/// The string of a "..." line, its escapes resolved; appended to out.
void AppendQuoted(std::string_view line, std::string& out)
{
    const size_t open = line.find('"');
    const size_t close = line.rfind('"');
    // One quote (close == open) or none adds nothing.
    if (open == std::string_view::npos || close <= open) return;
    for (size_t i = open + 1; i < close; ++i) {
        char c = line[i];
        // Only \n and \t are translated; any other escaped character, such as \" or \\, is kept as
        // itself.
        if (c == '\\' && i + 1 < close) {
            c = line[++i];
            if (c == 'n') c = '\n';
            else if (c == 't') c = '\t';
        }
        out += c;
    }
}

/// msgid to msgstr of a .po text; the header entry and fuzzy entries are left out.
std::map<std::string, std::string> ReadPo(std::string_view text)
{
    std::map<std::string, std::string> entries;
    std::string id, str;
    std::string* current = nullptr;
    bool fuzzy = false;
    // The header's msgid is empty, so it is dropped; a repeated msgid keeps the later msgstr.
    const auto finish = [&] {
        if (!id.empty() && !fuzzy) entries[id] = str;
        id.clear();
        str.clear();
        current = nullptr;
        fuzzy = false;
    };
    size_t at = 0;
    // <= so a last line without a newline is still read; after it, at is size + 1 and the loop
    // ends.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.rfind("msgid ", 0) == 0) {
            // A msgid after a msgstr with no blank line between closes the earlier entry.
            if (current == &str) finish();
            current = &id;
            AppendQuoted(line, id);
        } else if (line.rfind("msgstr ", 0) == 0) {
            current = &str;
            AppendQuoted(line, str);
        } else if (!line.empty() && line.front() == '"' && current) {
            AppendQuoted(line, *current);
        } else if (line.rfind("#,", 0) == 0 && line.find("fuzzy") != std::string_view::npos) {
            if (current == &str) finish();
            // The flag marks the entry that follows, so a pending entry is stored first.
            fuzzy = true;
        } else if (line.empty() && current == &str) {
            finish();
        }
    }
    if (current == &str) finish();
    return entries;
}

const std::map<std::string, std::map<std::string, std::string>>& Catalogs()
{
    static const auto catalogs = [] {
        std::map<std::string, std::map<std::string, std::string>> all;
        // A language listed twice keeps its later catalog.
        for (const EmbeddedCatalog& catalog : kCatalogs) all[catalog.language] = ReadPo(catalog.text);
        return all;
    }();
    return catalogs;
}

// "pt-BR" gives "pt", "EN_us" gives "en".
std::string PrimarySubtag(const std::string& language)
{
    std::string code;
    for (char c : language) {
        if (c == '-' || c == '_') break;
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return code;
}

} // namespace

std::optional<std::string> CatalogText(const std::string& key, const std::string& language)
{
    const auto catalog = Catalogs().find(PrimarySubtag(language));
    if (catalog == Catalogs().end()) return std::nullopt;
    const auto entry = catalog->second.find(key);
    // A key missing or left with an empty msgstr comes back untranslated.
    if (entry == catalog->second.end() || entry->second.empty()) return key;
    return entry->second;
}
