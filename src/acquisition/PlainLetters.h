#pragma once
// Letters the voices can say: the compatibility forms of letters a book may be typeset in
// (small capitals, ligatures, full-width and mathematical letters) as their plain letters, and
// the private-use characters of embedded fonts, which name no letter at all, left out.

#include <string_view>

#include "Records.h"

/// The text as plain letters: each letter (or digit, or full-width form) that has a
/// compatibility mapping to plain letters becomes them (NFKC, one character at a time, so that
/// a composed letter such as "é" stays as it is), the small capitals become their lower-case
/// letters, and private-use characters are dropped. Any thread.
WideText PlainLetters(std::u16string_view text);

/// The book's text and chapter titles as plain letters, the chapters moved to where their
/// headings now start. Tags are left as the book gives them. Any thread.
void UsePlainLetters(BookRecord& book);
