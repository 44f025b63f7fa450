/*
 * Small text helpers for the records: a quick hash over UTF-16 units, a saturating decimal reader,
 * and chapter titles cut to a fixed length with a suffix kept whole.
 */
#include "Records.h"

#include <algorithm>
#include <limits>

uint32_t TextHash(std::u16string_view text)
{
    uint32_t h = 0;
    for (char16_t c : text) {
        // Each unit is mixed with the golden-ratio constant and shifted copies of the running
        // hash, so the result depends on the order of the units; the empty text hashes to 0.
        h ^= static_cast<uint32_t>(c) + 0x9E3779B9u + (h << 6) + (h >> 2);
    }
    return h;
}

int64_t ReadDecimal(std::u16string_view text)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Accumulate as a negative number so that INT64_MIN is reachable without overflow.
    int64_t value = 0;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i] - u'0';
        // Overflow test without overflowing: value*10-digit stays at or above kMin exactly when
        // value is at least (kMin+digit)/10, since that division rounds toward zero. With value
        // -922337203685477580, digit 8 fits and gives kMin; digit 9 saturates.
        if (value < (kMin + digit) / 10) {
            return negative ? kMin : std::numeric_limits<int64_t>::max();
        }
        value = value * 10 - digit;
    }
    if (negative) return value;
    // No digits gives 0, and anything after the digits is ignored. "9223372036854775808" reaches
    // kMin, which has no positive twin, so it saturates to the maximum.
    return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

WideText BoundedChapterTitle(std::u16string_view title, std::u16string_view suffix)
{
    // A suffix as long as the limit or longer leaves no room, so only the suffix remains; the
    // suffix is never shortened.
    const size_t room = kChapterTitleCharacters - std::min(suffix.size(), kChapterTitleCharacters);
    return FirstCharacters(title, room) + WideText(suffix);
}
