#pragma once
// What a plain text e-book says about itself before its book begins: the header lines many of
// them carry ("Title:", "Author:", "Language:") and the lines that mark where the book starts
// and ends, between a distributor's header and its licence.

#include <cstddef>
#include <string>
#include <string_view>

#include "WideText.h"

struct TextHeader {
    /// As the header lines give them, each as one line; empty when a text has none.
    WideText title;
    WideText author;
    /// BCP 47; empty when the text names no language this reader knows.
    std::string language;
    /// Where the book lies in the text: after the line that marks its start, up to the line that
    /// marks its end (the text's end when only the start is marked). The whole text when the
    /// text marks no start.
    bool bounded = false;
    size_t start = 0;
    size_t end = 0;
};

/// The header of text. Marks are lines that start with asterisks and "START OF" or "END OF" and
/// name the e-book ("*** START OF THE PROJECT GUTENBERG EBOOK X ***", "***END OF THIS ..."),
/// the old "*END*THE SMALL PRINT!" line, and a closing "End of the Project Gutenberg EBook of
/// X" line. Header lines count only before the start mark, or among the text's first lines when
/// there is none. Any thread.
TextHeader ReadTextHeader(std::u16string_view text);
