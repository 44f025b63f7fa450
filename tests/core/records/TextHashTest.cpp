/*
 * Pins TextHash's output for three strings, the empty one giving zero.
 */
#include <gtest/gtest.h>

#include "Records.h"

TEST(TextHash, KnownValues)
{
    EXPECT_EQ(TextHash(u""), 0u);
    EXPECT_EQ(TextHash(u"a"), 2654435866u);
    EXPECT_EQ(TextHash(u"abc"), 4216411921u);
}
