#include "BookReaders.h"

#include <algorithm>
#include <vector>

#include "CoverImage.h"
#include "Fb2Genres.h"
#include "FindChapters.h"
#include "PlaceNotes.h"
#include "XmlDocument.h"

namespace {

/// Each section with a title is a chapter, its depth counted in titled sections; the sections
/// of the notes body are no chapters. bodyStarts: where each body's text begins in the book.
std::vector<Chapter> SectionChapters(const XmlDocument& document, const std::vector<size_t>& bodyStarts)
{
    constexpr size_t kNone = XmlDocument::kNone;
    enum : size_t { kSection = 0, kTitle = 1 };
    const std::vector<XmlDocument::Mark>& marks = document.Marks();
    std::vector<XmlDocument::Attributes> bodies;
    std::vector<WideText> titles;
    document.ElementAttributes("body", bodies);
    document.ElementTexts("title", titles);
    const auto titleOf = [&](size_t m) -> size_t {
        const XmlDocument::Mark& mark = marks[m];
        if (mark.name != kTitle || mark.parent == kNone) return kNone;
        const XmlDocument::Mark& section = marks[mark.parent];
        return section.name == kSection && section.depth + 1 == mark.depth ? mark.parent : kNone;
    };
    std::vector<bool> titled(marks.size(), false);
    for (size_t m = 0; m < marks.size(); ++m) {
        if (const size_t section = titleOf(m); section != kNone) titled[section] = true;
    }
    std::vector<Chapter> chapters;
    for (size_t m = 0; m < marks.size(); ++m) {
        const XmlDocument::Mark& mark = marks[m];
        const size_t section = titleOf(m);
        if (section == kNone || mark.headName == kNone || document.WatchedName(mark.headName) != "body" ||
            mark.head >= bodyStarts.size() || mark.position == kNone || mark.own >= titles.size()) {
            continue;
        }
        bool notes = false;
        for (const auto& [name, value] : bodies[mark.head]) notes |= name == "name" && value == "notes";
        if (notes) continue;
        int32_t level = 1;
        for (size_t up = marks[section].parent; up != kNone; up = marks[up].parent) level += titled[up] ? 1 : 0;
        chapters.push_back({static_cast<uint32_t>(bodyStarts[mark.head] + mark.position), titles[mark.own], level});
    }
    TidyChapters(chapters);
    return chapters;
}

/// The picture the title-info's coverpage names, from its binary element; empty when there is
/// none.
std::string CoverPicture(const XmlDocument& document)
{
    enum : size_t { kCoverpage = 2, kImage = 3 };
    std::vector<XmlDocument::Attributes> images, binaries;
    document.ElementAttributes("image", images);
    document.ElementAttributes("binary", binaries);
    std::string id;
    for (const XmlDocument::Mark& mark : document.Marks()) {
        if (mark.name != kImage || mark.parent == XmlDocument::kNone || mark.own >= images.size() ||
            document.Marks()[mark.parent].name != kCoverpage) {
            continue;
        }
        for (const auto& [name, value] : images[mark.own]) {
            if (name == "href" && !value.empty() && value.front() == '#') id = value.substr(1);
        }
        if (!id.empty()) break;
    }
    if (id.empty()) return {};
    for (size_t i = 0; i < binaries.size(); ++i) {
        for (const auto& [name, value] : binaries[i]) {
            if (name != "id" || value != id) continue;
            // A picture over the bound would be dropped once decoded: its size is told first.
            WideText text;
            if (!document.ElementText("binary", i, text) || Base64DecodedSize(text) > kMaxCoverBytes) return {};
            return DecodeBase64(text);
        }
    }
    return {};
}

/// The text without blank lines and without blanks at the ends of its lines.
WideText TrimmedLines(std::u16string_view text)
{
    WideText out;
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find(u'\n', at);
        if (end == std::u16string_view::npos) end = text.size();
        const WideText line = OneLine(text.substr(at, end - at));
        if (!line.empty()) out += (out.empty() ? u"" : u"\n") + line;
        at = end + 1;
    }
    return out;
}

/// The leading digits of a date ("1999" of "1999-05-01"); empty when it starts with none.
WideText YearOfDate(std::u16string_view date)
{
    size_t digits = 0;
    while (digits < date.size() && digits < 4 && date[digits] >= u'0' && date[digits] <= u'9') ++digits;
    return digits == 4 ? WideText(date.substr(0, 4)) : WideText();
}

/// The series (the title-info's sequence, which comes first), the publisher, and the year: the
/// title-info's date (its value, else its text), else the publish-info's year.
void ReadPublication(const XmlDocument& document, BookRecord& record)
{
    std::vector<XmlDocument::Attributes> sequences, dates;
    std::vector<WideText> texts;
    if (document.ElementAttributes("sequence", sequences) && !sequences.empty()) {
        for (const auto& [name, value] : sequences.front()) {
            if (name == "name") record.series = OneLine(FromUtf8(value));
            if (name == "number") record.seriesNumber = OneLine(FromUtf8(value));
        }
        if (record.series.empty()) record.seriesNumber.clear();
    }
    if (document.ElementTexts("publisher", texts) && !texts.empty()) record.publisher = OneLine(texts.front());
    // Only the title-info's date is the book's: the document-info dates the file, a poem's its verse.
    enum : size_t { kTitleInfo = 4, kDate = 5 };
    const std::vector<XmlDocument::Mark>& marks = document.Marks();
    const auto titleDate = std::find_if(marks.begin(), marks.end(), [&marks](const XmlDocument::Mark& mark) {
        return mark.name == kDate && mark.parent != XmlDocument::kNone && marks[mark.parent].name == kTitleInfo;
    });
    document.ElementAttributes("date", dates);
    document.ElementTexts("date", texts);
    if (titleDate != marks.end() && titleDate->own < dates.size() && titleDate->own < texts.size()) {
        for (const auto& [name, value] : dates[titleDate->own]) {
            if (name == "value") record.year = YearOfDate(FromUtf8(value));
        }
        if (record.year.empty()) record.year = YearOfDate(OneLine(texts[titleDate->own]));
    }
    if (record.year.empty() && document.ElementTexts("year", texts) && !texts.empty()) {
        record.year = YearOfDate(OneLine(texts.front()));
    }
}

/// The notes and the references to them, in the book's text; without notes a notes body goes
/// whole, its heading too. bodyStarts: where each body's text begins in the book.
BookNotes Fb2Notes(const XmlDocument& document, const std::vector<size_t>& bodyStarts, bool withoutNotes)
{
    BookNotes found;
    std::vector<XmlDocument::Attributes> bodies;
    std::vector<size_t> lengths;
    document.ElementAttributes("body", bodies);
    document.ElementTextSizes("body", lengths);
    if (withoutNotes) {
        for (size_t i = 0; i < bodies.size() && i < bodyStarts.size() && i < lengths.size(); ++i) {
            for (const auto& [name, value] : bodies[i]) {
                if (name == "name" && (value == "notes" || value == "comments")) {
                    // With the ".\r\n" that closes it.
                    found.notes.push_back({bodyStarts[i], bodyStarts[i] + lengths[i] + 3, {}});
                }
            }
        }
        return found;
    }
    for (const XmlDocument::Mark& mark : document.Marks()) {
        if (mark.note == XmlDocument::Mark::Note::None || mark.head >= bodyStarts.size() ||
            mark.position == XmlDocument::kNone) {
            continue;
        }
        const size_t at = bodyStarts[mark.head] + mark.position;
        if (mark.note == XmlDocument::Mark::Note::Reference) {
            found.references.push_back({at, mark.href.substr(mark.href.rfind('#') + 1)});
        } else if (mark.end != XmlDocument::kNone && mark.end > mark.position && !mark.id.empty()) {
            found.notes.push_back({at, bodyStarts[mark.head] + mark.end, mark.id});
        }
    }
    return found;
}

} // namespace

Result<BookRecord> ReadFb2File(const std::filesystem::path& path, const ReadOptions& options)
{
    XmlDocument document({"first-name", "middle-name", "last-name", "book-title", "annotation", "genre", "body", "title",
                          "image", "binary", "lang", "sequence", "publisher", "year", "date"},
                         XmlMarkup::FictionBook);
    document.MarkElements({"section", "title", "coverpage", "image", "title-info", "date"});
    document.MarkNotes(options.notes != NotesPlacement::WhereBookPuts);
    // The pictures are kept only as far as one could be a cover.
    document.LimitTexts("binary", kMaxCoverBase64Units);
    if (Result<> loaded = document.Load(path); !loaded) return loaded.Why();

    BookRecord record;
    std::vector<WideText> texts;

    // Only the first of each name counts: later ones belong to the document's own author or to
    // translators. The spoken line keeps its blanks as they always were (the book's key and its
    // fingerprints come from the text); the tag names the author with one blank between names.
    for (const char* name : {"first-name", "middle-name", "last-name"}) {
        if (!document.ElementTexts(name, texts) || texts.empty()) continue;
        record.text += texts.front() + (std::string_view(name) == "last-name" ? u"" : u" ");
        const WideText part = OneLine(texts.front());
        if (!part.empty()) record.author += (record.author.empty() ? u"" : u" ") + part;
    }
    record.text += u".\r\n";

    if (document.ElementTexts("book-title", texts) && !texts.empty()) record.title = texts.front();

    // The title-info's language, which comes first; a src-title-info names the original's.
    if (document.ElementTexts("lang", texts) && !texts.empty()) record.language = ToUtf8(texts.front());

    // The title-info's annotation is the book's description (a later one describes the original
    // or the file).
    if (document.ElementTexts("annotation", texts) && !texts.empty()) record.description = TrimmedLines(texts.front());
    document.AppendElementTexts("annotation", u".\r\n", record.text);
    if (document.ElementTexts("genre", texts)) record.genre = Fb2GenreNames(texts, record.language);
    ReadPublication(document, record);
    std::vector<size_t> bodyStarts;
    document.ElementTextSizes("body", bodyStarts);
    for (size_t at = record.text.size(), i = 0; i < bodyStarts.size(); ++i) {
        const size_t length = bodyStarts[i];
        bodyStarts[i] = at;
        at += length + 3; // and ".\r\n"
    }
    document.AppendElementTexts("body", u".\r\n", record.text);
    record.chapters = SectionChapters(document, bodyStarts);
    // Some converters write sections without titles: the headings are then in the text alone,
    // each paragraph a line.
    if (record.chapters.empty()) record.chapters = FindTextChapters(record.text, true);
    PlaceNotes(record, Fb2Notes(document, bodyStarts, options.notes == NotesPlacement::None), options.notes);
    record.coverImage = CoverPicture(document);

    if (record.title.empty()) record.title = FromPath(path.filename());
    return record;
}
