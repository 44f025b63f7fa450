#pragma once
// Where a book's notes are read: the readers find the notes and the marks that refer to them,
// and one rule moves them for every kind of book.

#include <cstddef>
#include <string>
#include <vector>

#include "Records.h"

/// The notes of a book's text as a reader found them, in the text's units.
struct BookNotes {
    struct Note {
        size_t start = 0;
        size_t end = 0;
        std::string id;
    };
    struct Reference {
        size_t position = 0;
        std::string target; ///< the id of the note it refers to
    };
    std::vector<Note> notes;
    std::vector<Reference> references;
};

/// Moves the notes as placement says. AfterChapter: each note that is referred to leaves its
/// place for the end of the chapter of its first reference (just before the next chapter, or at
/// the text's end); notes nothing refers to stay. None: every note leaves the text.
/// WhereBookPuts: nothing changes. Chapters stay at their headings. Any thread.
void PlaceNotes(BookRecord& book, BookNotes notes, NotesPlacement placement);
