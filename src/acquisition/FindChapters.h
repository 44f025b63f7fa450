#pragma once
// Chapters of books whose source marks none: headings told from the text itself, and the
// helpers every reader uses to hand its chapters over in one shape.

#include <string_view>
#include <vector>

#include "Records.h"

class XmlDocument;

/// The headings of a plain text: lines that stand alone between blank lines (or the text's
/// start or end) and read as headings: a keyword and a number ("Chapter 12", "CHAPTER XII:
/// A TITLE", "Глава пятая", "Part One", "BOOK II"), "Prologue" or "Epilogue", or a Roman numeral
/// alone when such numerals count up from I through the book. Lines packed closely one after
/// another (a table of contents) are no chapters. Parts and books are level 1 above chapters
/// when a text has both. No chapters rather than false ones. With paragraphLines, every line is
/// a paragraph of its own (a book whose markup ends each one), so no blank lines need stand
/// around a heading. Any thread.
std::vector<Chapter> FindTextChapters(std::u16string_view text, bool paragraphLines = false);

/// A heading or tag value as one line: runs of white space and control characters become one
/// blank, none at either end. Any thread.
WideText OneLine(std::u16string_view text);

/// Chapters made ready for the book: empty titles dropped, sorted by position (stable), and
/// levels shifted so that the outermost present is 1. Any thread.
void TidyChapters(std::vector<Chapter>& chapters);

/// The headings of a web page: the marked elements named "h1", "h2", ... (watched as well),
/// found in the text of the watched element headName number head, as chapters of levels 1, 2,
/// ... at their places in that text (not yet tidied). Any thread.
std::vector<Chapter> HeadingChapters(const XmlDocument& document, std::string_view headName, size_t head);
