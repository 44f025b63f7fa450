/*
 * Checks that ParseBookShare accepts only "index/count" made of two unsigned decimal numbers that
 * fit in 32 bits, with the index below the count (so "3/3" and "0/0" are refused). Leading zeros
 * are accepted; signs, blanks, a third part or an empty side are refused.
 */
#include <gtest/gtest.h>

#include "BookShare.h"

namespace {

TEST(BookShare, ReadsKOfNAndRefusesEverythingElse)
{
    const struct {
        const char* text;
        bool ok;
        uint32_t index, count;
    } cases[] = {
        {"0/1", true, 0, 1},
        {"2/3", true, 2, 3},
        {"07/10", true, 7, 10},
        {"4294967294/4294967295", true, 4294967294u, 4294967295u},
        {"3/3", false, 0, 0},
        {"0/0", false, 0, 0},
        {"-1/3", false, 0, 0},
        {"+1/3", false, 0, 0},
        {"1/3 ", false, 0, 0},
        {" 1/3", false, 0, 0},
        {"1/3/5", false, 0, 0},
        {"1", false, 0, 0},
        {"/3", false, 0, 0},
        {"1/", false, 0, 0},
        {"1/4294967296", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        const Result<BookShare> share = ParseBookShare(c.text);
        EXPECT_EQ(static_cast<bool>(share), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(share->index, c.index) << c.text;
            EXPECT_EQ(share->count, c.count) << c.text;
        } else {
            // A refusal's message must quote the whole input between single quotes, so the user
            // sees exactly what was refused.
            EXPECT_NE(share.Why().Line().find(std::string("'") + c.text + "'"), std::string::npos) << share.Why().Line();
        }
    }
}

} // namespace
