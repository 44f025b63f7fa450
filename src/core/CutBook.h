#pragma once
// How a book becomes its fragments: its text cut by size, or, with chapters cut apart, each
// chapter cut on its own so that no fragment spans two chapters.

#include <cstdint>
#include <vector>

#include "Records.h"

/// A chapter shorter than this (a heading alone, a dedication) is joined to the next one, so
/// that it never becomes a file of a few seconds.
constexpr uint32_t kShortSectionUnits = 400;

/// The book's fragments in order, with book key, index, count, title (the book's), text, start,
/// the chapter fields and where its chapter headings start filled. Without byChapters the text is cut by SplitText alone, exactly
/// as it always was, and each fragment names the chapter it starts in. With byChapters every
/// chapter (a short one joined to the next; the text before the first chapter is one more) is
/// cut by SplitText on its own, and each fragment names the chapter it belongs to with its part
/// of it. An empty text gives no fragments. Any thread.
std::vector<Fragment> CutBook(const BookRecord& book, uint32_t size, bool byChapters);

/// The MP3 title tag of a fragment: its chapter's title, with "(part/parts)" when the chapter
/// has more than one fragment; the book's title when chapters are not cut apart or the fragment
/// lies before the first chapter. Any thread.
WideText FragmentTitleTag(const Fragment& fragment);
