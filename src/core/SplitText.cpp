#include "SplitText.h"

namespace {

/// Ends a sentence where a text has no full stops: CJK texts, texts of questions and
/// exclamations, verse with one line per sentence.
bool IsOtherSentenceEnd(char16_t c)
{
    switch (c) {
    case u'!': case u'?': case u'\n': case u'\r':
    case u'\u2026': // horizontal ellipsis
    case u'\u3002': // ideographic full stop
    case u'\uFF01': // fullwidth exclamation mark
    case u'\uFF1F': // fullwidth question mark
        return true;
    default:
        return false;
    }
}

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\u3000';
}

/// The end of a piece that has no full stop within reach: just after the last other sentence
/// end in [from, to), else after the last blank there, else at to (moved past a low surrogate so
/// that a pair stays whole).
size_t FallbackEnd(std::u16string_view text, size_t from, size_t to)
{
    for (size_t p = to; p > from; --p) {
        const char16_t c = text[p - 1];
        // A CR whose LF follows is no end: the pair stays in one piece.
        if (c == u'\r' && p < text.size() && text[p] == u'\n') continue;
        if (IsOtherSentenceEnd(c)) return p;
    }
    for (size_t p = to; p > from; --p) {
        if (IsBlank(text[p - 1])) return p;
    }
    const bool splitsPair = to < text.size() && text[to - 1] >= 0xD800 && text[to - 1] <= 0xDBFF &&
                            text[to] >= 0xDC00 && text[to] <= 0xDFFF;
    return splitsPair ? to + 1 : to;
}

} // namespace

std::vector<WideText> SplitText(std::u16string_view text, uint32_t size)
{
    std::vector<WideText> pieces;
    const size_t length = text.size();
    if (length == 0) return pieces;
    const size_t n = size;
    if (n == 0 || n >= length) {
        pieces.emplace_back(text);
        return pieces;
    }

    // Every cut leaves more than n units behind it until the last one, so the short tail (at
    // most n units, possibly none) always joins the piece before it. Deciding that at the cut,
    // rather than merging afterwards, copies every unit exactly once.
    size_t start = 0;
    for (;;) {
        // A piece ends just after the first full stop at or beyond start + n. A text without
        // one within twice the size (a 50 MB line, Chinese with "。", "Hi! How are you?" over
        // and over) would otherwise become one fragment, and one WAV, of the whole book: its
        // piece ends at another sentence end, a blank, or at the reach instead. Only the reach
        // is searched, so a book without full stops is still cut in one pass.
        const size_t reach = length - start > 2 * n ? start + 2 * n : length;
        const size_t stop = text.substr(0, reach).find(u'.', start + n);
        size_t end;
        if (stop != std::u16string_view::npos) {
            end = stop + 1;
        } else if (reach == length) {
            end = length;
        } else {
            end = FallbackEnd(text, start + n, reach);
        }
        if (length - end <= n) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, end - start));
        start = end;
    }
}
