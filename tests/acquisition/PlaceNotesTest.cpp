#include "PlaceNotes.h"

#include <gtest/gtest.h>

namespace {

// "One[1] two. NOTES 1. First note. Chapter 2 Three[2]. 2. Second note. 3. Unreferred."
// laid out as a reader hands it over: the references already silent, the notes where the book
// puts them.
BookRecord Book()
{
    BookRecord book;
    book.text = u"Chapter 1\nOne two.\nChapter 2\nThree.\nNotes\n1. First note.\n2. Second note.\n3. Unreferred.\n";
    book.chapters = {{0, u"Chapter 1", 1}, {19, u"Chapter 2", 1}, {36, u"Notes", 1}};
    return book;
}

BookNotes Notes(const BookRecord& book)
{
    const auto at = [&book](std::u16string_view text) { return book.text.find(text); };
    BookNotes notes;
    notes.notes = {{at(u"1. First"), at(u"2. Second"), "n1"},
                   {at(u"2. Second"), at(u"3. Unref"), "n2"},
                   {at(u"3. Unref"), book.text.size(), "n3"}};
    // The second note is referred to twice: it is read after its first reference's chapter.
    notes.references = {{at(u" two"), "n1"}, {at(u"."), "n2"}, {at(u"Three") + 5, "n2"}, {at(u" two"), "missing"}};
    return notes;
}

TEST(PlaceNotes, NotesGoWhereTheSettingSays)
{
    const struct {
        NotesPlacement placement;
        std::u16string text;
    } cases[] = {
        {NotesPlacement::WhereBookPuts, Book().text},
        {NotesPlacement::AfterChapter,
         u"Chapter 1\nOne two.\n1. First note.\n2. Second note.\nChapter 2\nThree.\nNotes\n3. Unreferred.\n"},
        {NotesPlacement::None, u"Chapter 1\nOne two.\nChapter 2\nThree.\nNotes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.placement));
        BookRecord book = Book();
        PlaceNotes(book, Notes(book), c.placement);
        EXPECT_EQ(book.text, c.text);
        ASSERT_EQ(book.chapters.size(), 3u);
        for (const Chapter& chapter : book.chapters) {
            EXPECT_EQ(book.text.substr(chapter.position, chapter.title.size()), chapter.title);
        }
    }
}

} // namespace
