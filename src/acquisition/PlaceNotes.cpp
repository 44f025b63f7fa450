/*
 * Moves a book's note passages as the placement asks, rebuilding the text and its chapter
 * positions. The notes are first made sorted and disjoint. Under AfterChapter, each note that is
 * referred to is assigned to the first chapter start after its earliest reference. A sorted set of
 * cuts then splits the text into pieces. Each piece is copied, or dropped when it lies inside a
 * moved note, and the notes read at a cut are written before it. Chapter positions are rewritten
 * to output offsets as the cuts pass them.
 */
#include "PlaceNotes.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

bool IsSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0xA0;
}

std::u16string_view Trimmed(std::u16string_view text)
{
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

} // namespace

void PlaceNotes(BookRecord& book, BookNotes found, NotesPlacement placement)
{
    // With nothing to move, the text and chapters are left exactly as given.
    if (placement == NotesPlacement::WhereBookPuts || found.notes.empty()) return;
    const std::u16string_view text(book.text);
    // The notes in order, each apart from the others: a note inside a note goes with the outer.
    std::sort(found.notes.begin(), found.notes.end(),
              [](const BookNotes::Note& a, const BookNotes::Note& b) { return a.start < b.start; });
    std::vector<BookNotes::Note> notes;
    for (BookNotes::Note& note : found.notes) {
        note.end = std::min(note.end, text.size());
        // Keeps the notes disjoint and in start order, which noteAt's binary search relies on. For
        // example, with [10,50) and [20,30), the second note is skipped because 20 < 50.
        if (note.start >= note.end || (!notes.empty() && note.start < notes.back().end)) continue;
        notes.push_back(std::move(note));
    }
    // Gives the index of the note holding position, or notes.size() when none does. With [10,50)
    // and [60,70), position 55 finds [10,50), but 55 >= 50, so the result is none.
    const auto noteAt = [&notes](size_t position) -> size_t {
        const auto after = std::upper_bound(notes.begin(), notes.end(), position,
                                            [](size_t at, const BookNotes::Note& n) { return at < n.start; });
        if (after == notes.begin() || position >= std::prev(after)->end) return notes.size();
        return static_cast<size_t>(std::prev(after) - notes.begin());
    };

    // Under None every note counts as moved, so each is cut out and none is read anywhere.
    std::vector<bool> moved(notes.size(), placement == NotesPlacement::None);
    // The notes read at each place: the end of a chapter, the place of the next one.
    std::map<size_t, std::vector<size_t>> readAt;
    if (placement == NotesPlacement::AfterChapter) {
        std::map<std::string, size_t> byId;
        for (size_t i = 0; i < notes.size(); ++i) byId.emplace(notes[i].id, i);
        std::sort(found.references.begin(), found.references.end(),
                  [](const BookNotes::Reference& a, const BookNotes::Reference& b) { return a.position < b.position; });
        for (const BookNotes::Reference& reference : found.references) {
            const auto note = byId.find(reference.target);
            // A reference inside a note stays with that note's text.
            if (note == byId.end() || moved[note->second] || noteAt(reference.position) != notes.size()) continue;
            size_t place = text.size();
            for (const Chapter& chapter : book.chapters) {
                // A chapter start that falls inside a note is not a place; with no such chapter,
                // the note goes to the text's end.
                if (chapter.position > reference.position && noteAt(chapter.position) == notes.size()) {
                    place = chapter.position;
                    break;
                }
            }
            moved[note->second] = true;
            readAt[place].push_back(note->second);
        }
    }

    std::set<size_t> cuts = {0, text.size()};
    for (size_t i = 0; i < notes.size(); ++i) {
        if (!moved[i]) continue;
        cuts.insert(notes[i].start);
        cuts.insert(notes[i].end);
    }
    for (const auto& place : readAt) cuts.insert(place.first);
    for (const Chapter& chapter : book.chapters) cuts.insert(std::min<size_t>(chapter.position, text.size()));

    WideText out;
    out.reserve(text.size());
    size_t chapter = 0;
    for (auto cut = cuts.begin(); cut != cuts.end(); ++cut) {
        const size_t at = *cut;
        if (const auto place = readAt.find(at); place != readAt.end()) {
            for (const size_t i : place->second) {
                // Each moved note is trimmed and set on its own line.
                if (!out.empty() && !IsSpace(out.back())) out += u'\n';
                out += Trimmed(text.substr(notes[i].start, notes[i].end - notes[i].start));
                out += u'\n';
            }
        }
        // Chapters at or before this cut land after the notes read here, so a heading still opens
        // its chapter.
        for (; chapter < book.chapters.size() && book.chapters[chapter].position <= at; ++chapter) {
            book.chapters[chapter].position = static_cast<uint32_t>(out.size());
        }
        const auto next = std::next(cut);
        if (next == cuts.end()) break;
        const size_t note = noteAt(at);
        // Since every moved note's start and end are cuts, each piece lies wholly inside one note
        // or wholly outside all of them.
        if (note == notes.size() || !moved[note]) out.append(text.substr(at, *next - at));
    }
    book.text = std::move(out);
}
