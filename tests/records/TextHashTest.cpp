#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "Records.h"

namespace {

struct HashCase {
    std::u16string text;
    uint32_t hash;
};

// Values are fixed on disk (book keys, fingerprints), so they are written out, not recomputed.
TEST(TextHash, KnownValues)
{
    const HashCase cases[] = {
        {u"", 0u},
        {u"a", 2654435866u},
        {u"abc", 4216411921u},
        {u"Привет, мир", 1908684374u},
        {u"The quick brown fox jumps over the lazy dog", 1485109691u},
        // Outside the BMP: the two surrogates are hashed as two units, not as one code point.
        {u"\U0001F600", 3454187584u},
        {u"x\U0001F600y", 1597119269u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextHash(c.text), c.hash) << ToUtf8(c.text);
    }
}

TEST(TextHash, KeyIsWrittenAsUnsignedDecimal)
{
    EXPECT_EQ(ToWide(TextHash(u"abc")), u"4216411921");
    EXPECT_EQ(ToWide(0), u"0");
}

TEST(ReadDecimal, LeadingInteger)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    const struct {
        std::u16string text;
        int64_t value;
    } cases[] = {
        {u"1999", 1999},
        {u"1999 the year of the comet", 1999},
        {u"0042", 42},
        {u"  \t-17abc", -17},
        {u"+8", 8},
        {u"Spring 1999", 0},
        {u"", 0},
        {u"-", 0},
        {u"- 5", 0},
        {u"12 34", 12},
        {u"4216411921", 4216411921},
        {u"9223372036854775807", kMax},
        {u"-9223372036854775808", kMin},
        {u"99999999999999999999", kMax},
        {u"-99999999999999999999", kMin},
        {u"\u0661\u0662", 0},  // Arabic-Indic digits are not decimal digits here
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadDecimal(c.text), c.value) << '"' << ToUtf8(c.text) << '"';
    }
}

} // namespace
