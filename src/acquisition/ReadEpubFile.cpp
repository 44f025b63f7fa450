#include "BookReaders.h"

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
#include <utility>
#include <vector>

#include "ArchiveExtract.h"
#include "CoverImage.h"
#include "FindChapters.h"
#include "PlaceNotes.h"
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

/// Appends text, with a line feed between the two where neither side has white space already;
/// gives where text starts in out.
size_t AppendBlock(WideText& out, const WideText& text)
{
    if (text.empty()) return out.size();
    if (!out.empty() && !IsSpaceUnit(out.back()) && !IsSpaceUnit(text.front())) out += u'\n';
    const size_t start = out.size();
    out += text;
    return start;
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
    std::string coverName;          // the cover picture's entry name; empty when it names none
};

/// The elements that make a document without a table of contents a chapter when it opens with one.
const std::vector<std::string> kHeadingNames = {"h1", "h2", "h3", "h4", "h5", "h6"};

/// One entry of the book's table of contents.
struct TocEntry {
    std::string name;     // the content document's entry name
    std::string fragment; // the id it points at inside it; empty for its start
    WideText title;
    int32_t level = 1;
};

/// The table of contents: the EPUB 3 navigation document, else the EPUB 2 NCX the spine names
/// (or any NCX); empty when there is neither. nav tells which of the two.
std::string TocName(const XmlDocument& opf, const std::string& folder, bool& nav)
{
    std::vector<XmlDocument::Attributes> items, spines;
    opf.ElementAttributes("item", items);
    opf.ElementAttributes("spine", spines);
    nav = true;
    for (const XmlDocument::Attributes& item : items) {
        if (HasWord(Attribute(item, "properties"), "nav")) return ResolveHref(folder, Attribute(item, "href"));
    }
    nav = false;
    const std::string ncxId = spines.empty() ? std::string() : Attribute(spines.front(), "toc");
    for (const XmlDocument::Attributes& item : items) {
        if (!ncxId.empty() && Attribute(item, "id") == ncxId) return ResolveHref(folder, Attribute(item, "href"));
    }
    for (const XmlDocument::Attributes& item : items) {
        if (Attribute(item, "media-type") == "application/x-dtbncx+xml") return ResolveHref(folder, Attribute(item, "href"));
    }
    return {};
}

/// A TOC link as entry name and fragment, relative to the TOC's own folder.
TocEntry LinkTarget(const std::string& folder, std::string_view href)
{
    TocEntry entry;
    entry.name = ResolveHref(folder, href);
    const size_t hash = href.find('#');
    if (hash != std::string_view::npos) entry.fragment = PercentDecoded(href.substr(hash + 1));
    return entry;
}

/// The count of marks named name on the way up from mark m (m itself not counted).
size_t AncestorsNamed(const std::vector<XmlDocument::Mark>& marks, size_t m, size_t name, size_t* outermost = nullptr)
{
    size_t count = 0;
    for (size_t up = marks[m].parent; up != XmlDocument::kNone; up = marks[up].parent) {
        if (marks[up].name != name) continue;
        ++count;
        if (outermost) *outermost = up;
    }
    return count;
}

/// The entries of an EPUB 3 navigation document: the links of its "toc" nav (or of its first
/// nav), each as deep as the list items around it.
std::vector<TocEntry> NavEntries(const XmlDocument& nav, const std::string& folder)
{
    enum : size_t { kNav = 0, kItem = 1, kLink = 2 };
    const std::vector<XmlDocument::Mark>& marks = nav.Marks();
    std::vector<XmlDocument::Attributes> navs, links;
    std::vector<WideText> texts;
    nav.ElementAttributes("nav", navs);
    nav.ElementAttributes("a", links);
    nav.ElementTexts("a", texts);
    size_t chosen = XmlDocument::kNone;
    for (size_t m = 0; m < marks.size(); ++m) {
        if (marks[m].name != kNav || marks[m].own >= navs.size()) continue;
        if (chosen == XmlDocument::kNone) chosen = m;
        if (HasWord(Attribute(navs[marks[m].own], "type"), "toc")) {
            chosen = m;
            break;
        }
    }
    std::vector<TocEntry> entries;
    for (size_t m = 0; m < marks.size(); ++m) {
        if (marks[m].name != kLink || marks[m].own >= links.size() || marks[m].own >= texts.size()) continue;
        size_t inNav = XmlDocument::kNone;
        AncestorsNamed(marks, m, kNav, &inNav);
        if (inNav != chosen || chosen == XmlDocument::kNone) continue;
        TocEntry entry = LinkTarget(folder, Attribute(links[marks[m].own], "href"));
        entry.title = texts[marks[m].own];
        entry.level = static_cast<int32_t>(std::max<size_t>(1, AncestorsNamed(marks, m, kItem)));
        if (!entry.name.empty()) entries.push_back(std::move(entry));
    }
    return entries;
}

/// The entries of an EPUB 2 NCX: its navMap's navPoints, each as deep as it is nested.
std::vector<TocEntry> NcxEntries(const XmlDocument& ncx, const std::string& folder)
{
    enum : size_t { kPoint = 0, kText = 1, kContent = 2 };
    const std::vector<XmlDocument::Mark>& marks = ncx.Marks();
    std::vector<XmlDocument::Attributes> contents;
    std::vector<WideText> texts;
    ncx.ElementAttributes("content", contents);
    ncx.ElementTexts("text", texts);
    std::vector<TocEntry> entries;
    for (size_t m = 0; m < marks.size(); ++m) {
        if (marks[m].name != kPoint || marks[m].headName == XmlDocument::kNone) continue;
        size_t text = XmlDocument::kNone, content = XmlDocument::kNone;
        for (size_t k = m + 1; k < marks.size() && marks[k].depth > marks[m].depth; ++k) {
            if (marks[k].parent != m) continue;
            if (marks[k].name == kText && text == XmlDocument::kNone) text = marks[k].own;
            if (marks[k].name == kContent && content == XmlDocument::kNone) content = marks[k].own;
        }
        if (text >= texts.size() || content >= contents.size()) continue;
        TocEntry entry = LinkTarget(folder, Attribute(contents[content], "src"));
        entry.title = texts[text];
        entry.level = static_cast<int32_t>(1 + AncestorsNamed(marks, m, kPoint));
        if (!entry.name.empty()) entries.push_back(std::move(entry));
    }
    return entries;
}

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

/// A series index as a listener reads it: "2" for calibre's "2.0".
WideText SeriesIndex(WideText index)
{
    if (index.size() > 2 && index.compare(index.size() - 2, 2, u".0") == 0) index.resize(index.size() - 2);
    return index;
}

/// A description as text: its markup (many packages hold it as escaped XHTML) dropped, a block's
/// end kept as a line break, blank lines and the blanks at the ends of lines dropped.
WideText PlainDescription(std::u16string_view text)
{
    WideText plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'<') {
            plain += text[i];
            continue;
        }
        const size_t close = text.find(u'>', i);
        if (close == std::u16string_view::npos) break;
        const std::u16string_view tag = text.substr(i + 1, close - i - 1);
        const bool lineEnd = tag.substr(0, 2) == u"br" || tag.substr(0, 2) == u"/p" || tag.substr(0, 4) == u"/div" ||
                             tag.substr(0, 3) == u"/li" || (tag.size() >= 3 && tag[0] == u'/' && tag[1] == u'h');
        if (lineEnd) plain += u'\n';
        i = close;
    }
    WideText out;
    for (size_t at = 0; at <= plain.size();) {
        size_t end = plain.find(u'\n', at);
        if (end == WideText::npos) end = plain.size();
        const WideText line = OneLine(std::u16string_view(plain).substr(at, end - at));
        if (!line.empty()) out += (out.empty() ? u"" : u"\n") + line;
        at = end + 1;
    }
    return out;
}

/// The spine's items in reading order, each once, the non-linear ones after the rest; the
/// navigation document is the reader's table of contents, not the book's text.
void ReadSpine(const std::vector<XmlDocument::Attributes>& items, const std::vector<XmlDocument::Attributes>& itemrefs,
               const std::string& folder, Package& package)
{
    std::map<std::string, const XmlDocument::Attributes*> byId;
    for (const XmlDocument::Attributes& item : items) byId.emplace(Attribute(item, "id"), &item);
    std::vector<Package::Item> nonLinear;
    std::set<std::string> taken;
    for (const XmlDocument::Attributes& itemref : itemrefs) {
        const auto found = byId.find(Attribute(itemref, "idref"));
        if (found == byId.end()) continue;
        const XmlDocument::Attributes& item = *found->second;
        if (HasWord(Attribute(item, "properties"), "nav")) continue;
        const std::string name = ResolveHref(folder, Attribute(item, "href"));
        const ItemKind kind = KindOfItem(Attribute(item, "media-type"), name);
        // An item listed twice is read once: a spine repeating one large item would multiply it.
        if (name.empty() || kind == ItemKind::None || !taken.insert(name).second) continue;
        (Attribute(itemref, "linear") == "no" ? nonLinear : package.readingOrder).push_back({name, kind});
    }
    package.readingOrder.insert(package.readingOrder.end(), nonLinear.begin(), nonLinear.end());
}

/// The book's series and its place: an EPUB 3 collection (which also names the album), its place
/// given by a meta that refines it; else calibre's series and index.
void ReadSeries(const std::vector<WideText>& texts, const std::vector<XmlDocument::Attributes>& metas, BookRecord& record)
{
    WideText calibreSeries, calibreIndex;
    std::string collectionId;
    for (size_t i = 0; i < texts.size() && i < metas.size(); ++i) {
        if (Attribute(metas[i], "property") == "belongs-to-collection" && record.album.empty()) {
            record.album = OneLine(texts[i]);
            collectionId = Attribute(metas[i], "id");
        }
        if (Attribute(metas[i], "name") == "calibre:series" && calibreSeries.empty()) {
            calibreSeries = OneLine(FromUtf8(Attribute(metas[i], "content")));
        }
        if (Attribute(metas[i], "name") == "calibre:series_index" && calibreIndex.empty()) {
            calibreIndex = SeriesIndex(OneLine(FromUtf8(Attribute(metas[i], "content"))));
        }
    }
    if (record.album.empty()) record.album = calibreSeries;
    if (!collectionId.empty()) {
        for (size_t i = 0; i < texts.size() && i < metas.size(); ++i) {
            if (Attribute(metas[i], "refines") == "#" + collectionId &&
                Attribute(metas[i], "property") == "group-position" && record.seriesNumber.empty()) {
                record.seriesNumber = SeriesIndex(OneLine(texts[i]));
            }
        }
        record.series = record.album;
    } else if (!calibreSeries.empty()) {
        record.series = calibreSeries;
        record.seriesNumber = calibreIndex;
    }
    if (record.series.empty()) record.seriesNumber.clear();
}

/// The cover: the item marked as its picture (EPUB 3), else the one the "cover" meta names.
std::string CoverName(const std::vector<XmlDocument::Attributes>& items, const std::vector<XmlDocument::Attributes>& metas,
                      const std::string& folder)
{
    std::string coverId;
    for (const XmlDocument::Attributes& meta : metas) {
        if (Attribute(meta, "name") == "cover" && coverId.empty()) coverId = Attribute(meta, "content");
    }
    for (const bool marked : {true, false}) {
        for (const XmlDocument::Attributes& item : items) {
            const bool found = marked ? HasWord(Attribute(item, "properties"), "cover-image")
                                      : !coverId.empty() && Attribute(item, "id") == coverId;
            if (found) return ResolveHref(folder, Attribute(item, "href"));
        }
    }
    return {};
}

bool ReadPackage(const XmlDocument& opf, const std::string& folder, Package& package)
{
    std::vector<XmlDocument::Attributes> items, itemrefs;
    if (!opf.ElementAttributes("item", items) || !opf.ElementAttributes("itemref", itemrefs)) return false;
    ReadSpine(items, itemrefs, folder, package);

    BookRecord& record = package.record;
    record.title = FirstText(opf, "title");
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
    // The first dc:language is the book's own; further ones name languages it also holds.
    record.language = ToUtf8(FirstText(opf, "language"));

    std::vector<XmlDocument::Attributes> metas;
    opf.ElementTexts("meta", texts);
    opf.ElementAttributes("meta", metas);
    ReadSeries(texts, metas, record);
    record.publisher = FirstText(opf, "publisher");
    opf.ElementTexts("description", texts);
    if (!texts.empty()) record.description = PlainDescription(texts.front());
    package.coverName = CoverName(items, metas, folder);
    return true;
}

/// What the passes before the text find: the package document, the table of contents and the
/// entries whose text is encrypted.
struct EpubOutline {
    Package package;
    std::vector<TocEntry> toc;
    std::set<std::string> encrypted;
};

/// The container file, the list of encrypted entries, the package document and its table of
/// contents: in one pass where they come after the container file, as they nearly always do.
Result<EpubOutline> ReadOutline(EpubContainer& container)
{
    XmlDocument rootfiles({"rootfile"});
    XmlDocument encryption({"CipherReference"});
    XmlDocument opf({"item", "itemref", "title", "creator", "date", "subject", "meta", "spine", "language",
                     "description", "publisher"});
    std::string packageName, tocName;
    bool haveRootfiles = false, havePackage = false, tocIsNav = false, haveToc = false;
    XmlDocument nav({"nav", "a"}, XmlMarkup::Html);
    nav.MarkElements({"nav", "li", "a"});
    XmlDocument ncx({"navMap", "text", "content"});
    ncx.MarkElements({"navPoint", "text", "content"});
    const auto readPackageNamed = [&](const std::string& name, const XmlDocument::Reader& read) {
        if (name != packageName) return;
        havePackage = static_cast<bool>(opf.Load(read));
        if (havePackage) tocName = TocName(opf, packageName.substr(0, packageName.rfind('/') + 1), tocIsNav);
    };
    const auto readTocNamed = [&](const std::string& name, const XmlDocument::Reader& read) {
        if (haveToc || tocName.empty() || name != tocName) return;
        haveToc = static_cast<bool>(tocIsNav ? nav.Load(read) : ncx.Load(read));
    };
    const bool passed = container.Pass([&](const std::string& name, const XmlDocument::Reader& read) {
        if (name == "META-INF/container.xml" && !haveRootfiles) {
            haveRootfiles = static_cast<bool>(rootfiles.Load(read));
            std::vector<XmlDocument::Attributes> found;
            rootfiles.ElementAttributes("rootfile", found);
            for (const XmlDocument::Attributes& rootfile : found) {
                if (Attribute(rootfile, "media-type") != "application/oebps-package+xml") continue;
                // Paths in the container file are relative to the container's root.
                packageName = ResolveHref("", Attribute(rootfile, "full-path"));
                break;
            }
        } else if (name == "META-INF/encryption.xml") {
            // An unreadable list of encrypted entries reads as none.
            static_cast<void>(encryption.Load(read));
        } else if (!packageName.empty() && !havePackage) {
            readPackageNamed(name, read);
        } else if (havePackage) {
            readTocNamed(name, read);
        }
        return true;
    });
    if (!passed) return Failure(container.Problem());
    if (packageName.empty()) return Failure("not an EPUB (META-INF/container.xml names no package document)");
    if (!havePackage && !container.Pass([&](const std::string& name, const XmlDocument::Reader& read) {
            readPackageNamed(name, read);
            return !havePackage;
        })) {
        return Failure(container.Problem());
    }
    EpubOutline outline;
    const std::string folder = packageName.substr(0, packageName.rfind('/') + 1);
    if (!havePackage || !ReadPackage(opf, folder, outline.package)) {
        return Failure("damaged EPUB (its package document '" + packageName + "' is missing or not well-formed)");
    }
    // A table of contents stored before the package document takes a pass of its own.
    if (!haveToc && !tocName.empty() && !container.Pass([&](const std::string& name, const XmlDocument::Reader& read) {
            readTocNamed(name, read);
            return !haveToc;
        })) {
        return Failure(container.Problem());
    }
    const std::string tocFolder = tocName.substr(0, tocName.rfind('/') + 1);
    if (haveToc) outline.toc = tocIsNav ? NavEntries(nav, tocFolder) : NcxEntries(ncx, tocFolder);

    std::vector<XmlDocument::Attributes> references;
    encryption.ElementAttributes("CipherReference", references);
    for (const XmlDocument::Attributes& reference : references) {
        outline.encrypted.insert(ResolveHref("", Attribute(reference, "URI")));
    }
    return outline;
}

/// Where a content document's places lie: first in its own text, then, once it is in the book,
/// in the book's. A document's start is its first unit that is not white space.
struct Places {
    size_t start = XmlDocument::kNone;
    std::map<std::string, size_t, std::less<>> ids;
    size_t heading = XmlDocument::kNone; // where its first heading starts
    WideText headingTitle;
    /// Its notes and the references to them; ids as "entry name#id", so that a reference to a
    /// note in another document finds it.
    BookNotes notes;
};

/// The marked ids, the first heading and the notes of the content document just loaded (the
/// entry name), in its own text.
void FindPlaces(const XmlDocument& content, const std::string& name, Places& places)
{
    const std::string folder = name.substr(0, name.rfind('/') + 1);
    // Marks count in the text of their body (or DTBook book); the document's text is its bodies,
    // then its books. Where each body (then each book) starts in the document's text:
    std::vector<size_t> bodyStarts, bookStarts;
    content.ElementTextSizes("body", bodyStarts);
    content.ElementTextSizes("book", bookStarts);
    size_t length = 0;
    for (std::vector<size_t>* starts : {&bodyStarts, &bookStarts}) {
        for (size_t& start : *starts) length += std::exchange(start, length);
    }
    const auto local = [&](const XmlDocument::Mark& mark) -> size_t {
        if (mark.headName == XmlDocument::kNone || mark.position == XmlDocument::kNone) return XmlDocument::kNone;
        const bool book = content.WatchedName(mark.headName) == "book";
        if (!book && content.WatchedName(mark.headName) != "body") return XmlDocument::kNone;
        const std::vector<size_t>& starts = book ? bookStarts : bodyStarts;
        return mark.head < starts.size() ? starts[mark.head] + mark.position : XmlDocument::kNone;
    };
    // Each heading name's texts are fetched once per document: a document of many empty headings
    // would otherwise copy them all again for every one.
    std::vector<std::vector<WideText>> headingTexts(kHeadingNames.size());
    std::vector<bool> fetched(kHeadingNames.size(), false);
    for (const XmlDocument::Mark& mark : content.Marks()) {
        const size_t position = local(mark);
        if (position == XmlDocument::kNone) continue;
        if (!mark.id.empty()) places.ids.emplace(mark.id, position);
        if (mark.note == XmlDocument::Mark::Note::Reference) {
            const TocEntry target = LinkTarget(folder, mark.href);
            const bool here = mark.href.empty() || mark.href.front() == '#';
            places.notes.references.push_back({position, (here ? name : target.name) + "#" + target.fragment});
        } else if (mark.note == XmlDocument::Mark::Note::Note && mark.end != XmlDocument::kNone &&
                   mark.end > mark.position && !mark.id.empty()) {
            places.notes.notes.push_back({position, position + (mark.end - mark.position), name + "#" + mark.id});
        }
        if (mark.name != XmlDocument::kNone && mark.name < headingTexts.size() && places.heading == XmlDocument::kNone) {
            std::vector<WideText>& texts = headingTexts[mark.name];
            if (!fetched[mark.name]) {
                content.ElementTexts(content.MarkedName(mark.name), texts);
                fetched[mark.name] = true;
            }
            if (mark.own < texts.size() && !OneLine(texts[mark.own]).empty()) {
                places.heading = position;
                places.headingTitle = texts[mark.own];
            }
        }
    }
}

/// The book's text from the content documents in reading order, the cover picture, and where
/// each document's places came to lie in the book (by reading order slot). slotOf names the
/// documents to read.
class EpubText {
public:
    EpubText(const EpubOutline& outline, const std::map<std::string, size_t>& slotOf, BookRecord& record,
             const ReadOptions& options)
        : m_order(outline.package.readingOrder), m_slotOf(slotOf), m_record(record), m_waiting(m_order.size()),
          m_done(m_order.size(), false), m_places(m_order.size()), m_options(options)
    {
    }

    /// The second pass: the content documents, in the order they are stored. Each one's text goes
    /// straight into the book when it is the next in reading order (the usual case) and waits in
    /// its slot otherwise. False when the container could not be read to its end.
    bool Read(EpubContainer& container, const EpubOutline& outline)
    {
        std::map<std::string, std::set<std::string, std::less<>>> wantedIds; // per document
        for (const TocEntry& entry : outline.toc) {
            if (!entry.fragment.empty()) wantedIds[entry.name].insert(entry.fragment);
        }
        // Without a table of contents, documents that open with a heading are the chapters.
        std::vector<std::string> contentNames = {"body", "book"};
        if (outline.toc.empty()) contentNames.insert(contentNames.end(), kHeadingNames.begin(), kHeadingNames.end());
        XmlDocument content(contentNames, XmlMarkup::Html);
        if (outline.toc.empty()) content.MarkElements(kHeadingNames);
        content.MarkNotes(m_options.notes != NotesPlacement::WhereBookPuts);
        const std::string& coverName = outline.package.coverName;
        bool coverRead = coverName.empty() || outline.encrypted.count(coverName) != 0;
        size_t remaining = m_slotOf.size() + (coverRead ? 0 : 1);
        const bool whole = container.Pass([&](const std::string& name, const XmlDocument::Reader& read) {
            if (!coverRead && name == coverName) {
                coverRead = true;
                ReadCover(read);
                return --remaining > 0;
            }
            const auto slot = m_slotOf.find(name);
            if (slot == m_slotOf.end() || m_done[slot->second]) return true;
            const size_t at = slot->second;
            const auto wanted = wantedIds.find(name);
            content.MarkIds(wanted == wantedIds.end() ? std::set<std::string, std::less<>>() : wanted->second);
            // An item that is not well-formed adds nothing; the others still do.
            const bool loaded =
                static_cast<bool>(m_order[at].kind == ItemKind::Html ? content.LoadHtml(read) : content.Load(read));
            if (loaded) {
                FindPlaces(content, name, m_places[at]);
                content.AppendElementTexts("body", u"", m_waiting[at]);
                content.AppendElementTexts("book", u"", m_waiting[at]);
            }
            m_done[at] = true;
            Flush();
            return --remaining > 0;
        });
        if (!whole) return false;
        // Items missing from the container leave their slots empty.
        std::fill(m_done.begin(), m_done.end(), true);
        Flush();
        return true;
    }

    const std::vector<Places>& PlacesBySlot() const { return m_places; }

private:
    void ReadCover(const XmlDocument::Reader& read)
    {
        char buffer[64 * 1024];
        for (int got; (got = read(buffer, sizeof buffer)) > 0 && m_record.coverImage.size() <= kMaxCoverBytes;) {
            m_record.coverImage.append(buffer, static_cast<size_t>(got));
        }
    }

    // Moves the documents that are next in reading order into the book.
    void Flush()
    {
        for (; m_next < m_done.size(); ++m_next) {
            const bool skipped = m_slotOf.count(m_order[m_next].name) == 0;
            if (!m_done[m_next] && !skipped) break;
            const WideText& text = m_waiting[m_next];
            size_t visible = 0;
            while (visible < text.size() && IsSpaceUnit(text[visible])) ++visible;
            const size_t base = AppendBlock(m_record.text, text);
            Places& at = m_places[m_next];
            at.start = base + visible;
            for (auto& id : at.ids) id.second += base;
            if (at.heading != XmlDocument::kNone) at.heading += base;
            for (BookNotes::Note& note : at.notes.notes) {
                note.start += base;
                note.end += base;
            }
            for (BookNotes::Reference& reference : at.notes.references) reference.position += base;
            WideText().swap(m_waiting[m_next]);
        }
    }

    const std::vector<Package::Item>& m_order;
    const std::map<std::string, size_t>& m_slotOf;
    BookRecord& m_record;
    std::vector<WideText> m_waiting;
    std::vector<bool> m_done;
    std::vector<Places> m_places;
    const ReadOptions& m_options;
    size_t m_next = 0;
};

/// The chapters: the table of contents' entries, or without one the documents that open with a
/// heading.
void AddChapters(const EpubOutline& outline, const std::map<std::string, size_t>& slotOf,
                 const std::vector<Places>& places, BookRecord& record)
{
    for (const TocEntry& entry : outline.toc) {
        const auto slot = slotOf.find(entry.name);
        if (slot == slotOf.end()) continue;
        const Places& at = places[slot->second];
        const auto id = at.ids.find(entry.fragment);
        const size_t position = id != at.ids.end() ? id->second : at.start;
        if (position < record.text.size()) record.chapters.push_back({static_cast<uint32_t>(position), entry.title, entry.level});
    }
    if (outline.toc.empty()) {
        for (const Places& at : places) {
            if (at.heading != XmlDocument::kNone && at.heading == at.start && at.start < record.text.size()) {
                record.chapters.push_back({static_cast<uint32_t>(at.start), at.headingTitle, 1});
            }
        }
    }
    TidyChapters(record.chapters);
}

} // namespace

Result<BookRecord> ReadEpubFile(const fs::path& path, const ReadOptions& options)
{
    // An EPUB is an archive: it draws on the bound of the archive it came from, if any, or has
    // one of its own.
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    uint64_t ownBudget = UnpackBound(ec ? 0 : size);
    uint64_t* outer = UnpackBudgetInProgress();
    EpubContainer container(path, outer != nullptr ? *outer : ownBudget);

    Result<EpubOutline> outline = ReadOutline(container);
    if (!outline) return outline.Why();
    const std::vector<Package::Item>& order = outline->package.readingOrder;
    std::map<std::string, size_t> slotOf;
    for (size_t i = 0; i < order.size(); ++i) {
        if (outline->encrypted.count(order[i].name) == 0) slotOf.emplace(order[i].name, i);
    }
    if (slotOf.empty()) {
        return Failure(order.empty() ? "no text in it (the reading order is empty)"
                                     : "encrypted EPUB (all of its text is protected)");
    }
    BookRecord record = std::move(outline->package.record);
    EpubText text(*outline, slotOf, record, options);
    // Part of a book would be listed as a book of its own, under a key no whole copy matches.
    if (!text.Read(container, *outline)) return Failure(container.Problem());
    AddChapters(*outline, slotOf, text.PlacesBySlot(), record);
    BookNotes notes;
    for (const Places& at : text.PlacesBySlot()) {
        notes.notes.insert(notes.notes.end(), at.notes.notes.begin(), at.notes.notes.end());
        notes.references.insert(notes.references.end(), at.notes.references.begin(), at.notes.references.end());
    }
    PlaceNotes(record, std::move(notes), options.notes);
    if (record.title.empty()) record.title = FromPath(path.filename());
    return record;
}
