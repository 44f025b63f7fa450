#include "BookList.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ArchiveExtract.h"
#include "XmlDocument.h"

namespace fs = std::filesystem;

namespace {

/// An EPUB container read in place, without unpacking it to disk: each pass visits its entries
/// in the order they are stored. Every byte read is taken off the budget.
class EpubContainer {
public:
    /// Gets the entry's name (UTF-8, as stored) and the means to read its bytes; true to go on.
    using Visit = std::function<bool(const std::string& name, const XmlDocument::Reader& read)>;

    EpubContainer(const fs::path& path, uint64_t& budget) : m_path(path), m_budget(budget) {}

    /// False when the container cannot be opened or the budget ran out during the pass; Problem()
    /// then says which.
    bool Pass(const Visit& visit)
    {
        // Names are UTF-8 in an EPUB; libarchive hands them over in the thread's locale.
        const ArchiveUtf8Names utf8Names;
        const std::unique_ptr<archive, decltype(&archive_read_free)> in(archive_read_new(), archive_read_free);
        if (!in) {
            m_problem = "cannot be read";
            return false;
        }
        archive_read_support_format_zip(in.get());
        if (archive_read_open_filename(in.get(), m_path.c_str(), 64 * 1024) != ARCHIVE_OK) {
            const char* why = archive_error_string(in.get());
            m_problem = std::string("not a readable EPUB (") + (why ? why : "not a ZIP archive") + ")";
            return false;
        }
        bool overBudget = false;
        const XmlDocument::Reader read = [&](char* buffer, int length) -> int {
            if (overBudget) return -1;
            const la_ssize_t got = archive_read_data(in.get(), buffer, static_cast<size_t>(length));
            if (got < 0) return -1;
            if (static_cast<uint64_t>(got) > m_budget) {
                overBudget = true;
                return -1;
            }
            m_budget -= static_cast<uint64_t>(got);
            return static_cast<int>(got);
        };
        for (;;) {
            archive_entry* entry = nullptr;
            const int status = archive_read_next_header(in.get(), &entry);
            if (status != ARCHIVE_OK && status != ARCHIVE_WARN) break;
            if (archive_entry_filetype(entry) != AE_IFREG) continue;
            const char* name = archive_entry_pathname(entry);
            if (name == nullptr) continue;
            if (!visit(name, read) || overBudget) break;
        }
        if (overBudget) m_problem = "unpacks to more than the bound of 100 times the archive's size (at most 4 GiB)";
        return !overBudget;
    }

    const std::string& Problem() const { return m_problem; }

private:
    fs::path m_path;
    uint64_t& m_budget;
    std::string m_problem;
};

/// Percent escapes decoded; a malformed escape stays as written.
std::string PercentDecoded(std::string_view text)
{
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

/// The entry name an href names, relative to the folder of the document holding it ("" for the
/// container's root): fragment dropped, percent-decoded, "." and ".." resolved. Empty when it
/// leaves the container or names another resource (a scheme such as "http:").
std::string ResolveHref(const std::string& folder, std::string_view href)
{
    href = href.substr(0, href.find('#'));
    const size_t colon = href.find(':');
    if (colon != std::string_view::npos && href.substr(0, colon).find('/') == std::string_view::npos) return {};
    const std::string decoded = PercentDecoded(href);
    std::vector<std::string> parts;
    const std::string whole = decoded.empty() || decoded.front() != '/' ? folder + decoded : decoded.substr(1);
    size_t start = 0;
    while (start <= whole.size()) {
        size_t end = whole.find('/', start);
        if (end == std::string::npos) end = whole.size();
        const std::string part = whole.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return {};
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string name;
    for (const std::string& part : parts) name += (name.empty() ? "" : "/") + part;
    return name;
}

std::string Attribute(const XmlDocument::Attributes& attributes, std::string_view name)
{
    for (const auto& [key, value] : attributes) {
        if (key == name) return value;
    }
    return {};
}

bool HasWord(std::string_view list, std::string_view word)
{
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(' ', start);
        if (end == std::string_view::npos) end = list.size();
        if (list.substr(start, end - start) == word) return true;
        start = end + 1;
    }
    return false;
}

bool IsSpaceUnit(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == 0xA0;
}

/// A metadata value as one line: runs of white space become one blank, none at either end
/// (a line feed would split the store file's header line).
WideText OneLine(std::u16string_view text)
{
    WideText out;
    bool blank = false;
    for (const char16_t c : text) {
        if (IsSpaceUnit(c) || c == u'\v') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += u' ';
        blank = false;
        out += c;
    }
    return out;
}

/// Appends text, with a line feed between the two where neither side has white space already.
void AppendBlock(WideText& out, const WideText& text)
{
    if (text.empty()) return;
    if (!out.empty() && !IsSpaceUnit(out.back()) && !IsSpaceUnit(text.front())) out += u'\n';
    out += text;
}

enum class ItemKind { None, Xhtml, Html };

ItemKind KindOfItem(std::string_view mediaType, std::string_view name)
{
    if (mediaType == "application/xhtml+xml" || mediaType == "application/x-dtbook+xml" ||
        mediaType == "text/x-oeb1-document") {
        return ItemKind::Xhtml;
    }
    if (mediaType == "text/html") return ItemKind::Html;
    if (!mediaType.empty()) return ItemKind::None;
    const size_t dot = name.rfind('.');
    const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    return ext == ".xhtml" || ext == ".xml" ? ItemKind::Xhtml : ext == ".html" || ext == ".htm" ? ItemKind::Html
                                                                                               : ItemKind::None;
}

/// What the package document says.
struct Package {
    struct Item {
        std::string name; // entry name in the container
        ItemKind kind;
    };
    std::vector<Item> readingOrder; // linear items in spine order, then the others
    BookRecord record;              // tags only
};

/// The first element text, as one line; empty when there is none.
WideText FirstText(const XmlDocument& document, const char* name)
{
    std::vector<WideText> texts;
    document.ElementTexts(name, texts);
    return texts.empty() ? WideText() : OneLine(texts.front());
}

/// The first run of four digits.
WideText YearOf(const WideText& date)
{
    for (size_t i = 0; i + 4 <= date.size(); ++i) {
        if (std::all_of(date.begin() + static_cast<std::ptrdiff_t>(i), date.begin() + static_cast<std::ptrdiff_t>(i + 4),
                        [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
            return date.substr(i, 4);
        }
    }
    return {};
}

bool ReadPackage(const XmlDocument& opf, const std::string& folder, Package& package)
{
    std::vector<XmlDocument::Attributes> items, itemrefs;
    if (!opf.ElementAttributes("item", items) || !opf.ElementAttributes("itemref", itemrefs)) return false;

    std::map<std::string, const XmlDocument::Attributes*> byId;
    for (const XmlDocument::Attributes& item : items) byId.emplace(Attribute(item, "id"), &item);
    std::vector<Package::Item> nonLinear;
    std::set<std::string> taken;
    for (const XmlDocument::Attributes& itemref : itemrefs) {
        const auto found = byId.find(Attribute(itemref, "idref"));
        if (found == byId.end()) continue;
        const XmlDocument::Attributes& item = *found->second;
        // The navigation document is the reader's table of contents, not the book's text.
        if (HasWord(Attribute(item, "properties"), "nav")) continue;
        const std::string name = ResolveHref(folder, Attribute(item, "href"));
        const ItemKind kind = KindOfItem(Attribute(item, "media-type"), name);
        // An item listed twice is read once: a spine repeating one large item would multiply it.
        if (name.empty() || kind == ItemKind::None || !taken.insert(name).second) continue;
        (Attribute(itemref, "linear") == "no" ? nonLinear : package.readingOrder).push_back({name, kind});
    }
    package.readingOrder.insert(package.readingOrder.end(), nonLinear.begin(), nonLinear.end());

    BookRecord& record = package.record;
    record.title = FirstText(opf, "title");
    BlankTitleCharacters(record.title);
    std::vector<WideText> texts;
    opf.ElementTexts("creator", texts);
    for (const WideText& creator : texts) {
        const WideText name = OneLine(creator);
        if (name.empty()) continue;
        if (!record.author.empty()) record.author += u", ";
        record.author += name;
    }
    // EPUB 2 may date several events; the publication is the book's year.
    std::vector<XmlDocument::Attributes> dates;
    opf.ElementTexts("date", texts);
    opf.ElementAttributes("date", dates);
    for (size_t i = 0; i < texts.size() && i < dates.size(); ++i) {
        if (record.year.empty() || Attribute(dates[i], "event") == "publication") {
            const WideText year = YearOf(texts[i]);
            if (!year.empty()) record.year = year;
        }
    }
    record.genre = FirstText(opf, "subject");

    std::vector<XmlDocument::Attributes> metas;
    opf.ElementTexts("meta", texts);
    opf.ElementAttributes("meta", metas);
    WideText calibreSeries;
    for (size_t i = 0; i < texts.size() && i < metas.size(); ++i) {
        if (Attribute(metas[i], "property") == "belongs-to-collection" && record.album.empty()) {
            record.album = OneLine(texts[i]);
        }
        if (Attribute(metas[i], "name") == "calibre:series" && calibreSeries.empty()) {
            calibreSeries = OneLine(FromUtf8(Attribute(metas[i], "content")));
        }
    }
    if (record.album.empty()) record.album = calibreSeries;
    return true;
}

} // namespace

void BookList::ReadEpubFile(const fs::path& path)
{
    // An EPUB is an archive: it draws on the bound of the archive it came from, if any, or has
    // one of its own.
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    uint64_t ownBudget = UnpackBound(ec ? 0 : size);
    uint64_t* outer = UnpackBudgetInProgress();
    EpubContainer container(path, outer != nullptr ? *outer : ownBudget);

    // First pass: the container file, the list of encrypted entries and (where it comes after
    // the container file, as it nearly always does) the package document.
    XmlDocument rootfiles({"rootfile"});
    XmlDocument encryption({"CipherReference"});
    XmlDocument opf({"item", "itemref", "title", "creator", "date", "subject", "meta"});
    std::string packageName;
    bool haveRootfiles = false, havePackage = false;
    const auto readPackageNamed = [&](const std::string& name, const XmlDocument::Reader& read) {
        if (name != packageName) return;
        havePackage = opf.Load(read);
    };
    const bool passed = container.Pass([&](const std::string& name, const XmlDocument::Reader& read) {
        if (name == "META-INF/container.xml" && !haveRootfiles) {
            haveRootfiles = rootfiles.Load(read);
            std::vector<XmlDocument::Attributes> found;
            rootfiles.ElementAttributes("rootfile", found);
            for (const XmlDocument::Attributes& rootfile : found) {
                if (Attribute(rootfile, "media-type") != "application/oebps-package+xml") continue;
                // Paths in the container file are relative to the container's root.
                packageName = ResolveHref("", Attribute(rootfile, "full-path"));
                break;
            }
        } else if (name == "META-INF/encryption.xml") {
            encryption.Load(read);
        } else if (!packageName.empty() && !havePackage) {
            readPackageNamed(name, read);
        }
        return true;
    });
    if (!passed) {
        Refuse(container.Problem());
        return;
    }
    if (packageName.empty()) {
        Refuse("not an EPUB (META-INF/container.xml names no package document)");
        return;
    }
    if (!havePackage && !container.Pass([&](const std::string& name, const XmlDocument::Reader& read) {
            readPackageNamed(name, read);
            return !havePackage;
        })) {
        Refuse(container.Problem());
        return;
    }
    const std::string folder = packageName.substr(0, packageName.rfind('/') + 1);
    Package package;
    if (!havePackage || !ReadPackage(opf, folder, package)) {
        Refuse("damaged EPUB (its package document '" + packageName + "' is missing or not well-formed)");
        return;
    }

    std::set<std::string> encrypted;
    std::vector<XmlDocument::Attributes> references;
    encryption.ElementAttributes("CipherReference", references);
    for (const XmlDocument::Attributes& reference : references) {
        encrypted.insert(ResolveHref("", Attribute(reference, "URI")));
    }

    // Second pass: the content documents, in the order they are stored. Each one's text goes
    // straight into the book when it is the next in reading order (the usual case) and waits
    // in its slot otherwise.
    std::map<std::string, size_t> slotOf;
    for (size_t i = 0; i < package.readingOrder.size(); ++i) {
        if (encrypted.count(package.readingOrder[i].name) == 0) slotOf.emplace(package.readingOrder[i].name, i);
    }
    if (slotOf.empty()) {
        Refuse(package.readingOrder.empty() ? "no text in it (the reading order is empty)"
                                            : "encrypted EPUB (all of its text is protected)");
        return;
    }
    std::vector<WideText> waiting(package.readingOrder.size());
    std::vector<bool> done(package.readingOrder.size(), false);
    size_t next = 0;
    BookRecord record = std::move(package.record);
    const auto flush = [&] {
        for (; next < done.size(); ++next) {
            const bool skipped = slotOf.count(package.readingOrder[next].name) == 0;
            if (!done[next] && !skipped) break;
            AppendBlock(record.text, waiting[next]);
            WideText().swap(waiting[next]);
        }
    };
    XmlDocument content({"body", "book"}, XmlMarkup::Html);
    size_t remaining = slotOf.size();
    const bool whole = container.Pass([&](const std::string& name, const XmlDocument::Reader& read) {
        const auto slot = slotOf.find(name);
        if (slot == slotOf.end() || done[slot->second]) return true;
        const size_t at = slot->second;
        // An item that is not well-formed adds nothing; the others still do.
        const bool loaded = package.readingOrder[at].kind == ItemKind::Html ? content.LoadHtml(read)
                                                                            : content.Load(read);
        if (loaded) {
            content.AppendElementTexts("body", u"", waiting[at]);
            content.AppendElementTexts("book", u"", waiting[at]);
        }
        done[at] = true;
        flush();
        return --remaining > 0;
    });
    // Part of a book would be listed as a book of its own, under a key no whole copy matches.
    if (!whole) {
        Refuse(container.Problem());
        return;
    }
    // Items missing from the container leave their slots empty.
    std::fill(done.begin(), done.end(), true);
    flush();

    if (record.title.empty()) record.title = FromPath(path.filename());
    AddBook(std::move(record));
}
