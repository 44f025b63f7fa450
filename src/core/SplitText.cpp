#include "SplitText.h"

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
        const size_t stop = text.find(u'.', start + n);
        const size_t end = (stop == std::u16string_view::npos) ? length : stop + 1;
        if (length - end <= n) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, end - start));
        start = end;
    }
}
