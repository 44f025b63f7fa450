#include "SplitText.h"

#include <gtest/gtest.h>

#include <random>

namespace {

struct SplitCase {
    const char* name;
    std::u16string text;
    uint32_t size;
    std::vector<std::u16string> pieces;
};

class SplitTextCases : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTextCases, GivesThePieces)
{
    const SplitCase& c = GetParam();
    EXPECT_EQ(SplitText(c.text, c.size), c.pieces);
}

const std::u16string kLong(5000, u'x');

INSTANTIATE_TEST_SUITE_P(
    SplitText, SplitTextCases,
    testing::Values(
        SplitCase{"EmptyTextGivesNothing", u"", 5, {}},
        SplitCase{"EmptyTextSizeZero", u"", 0, {}},
        SplitCase{"SizeZeroNeverCuts", kLong + u"." + kLong, 0, {kLong + u"." + kLong}},
        SplitCase{"SizeEqualToLength", u"Hello.", 6, {u"Hello."}},
        SplitCase{"SizeAboveLength", u"Hello.", 100, {u"Hello."}},
        SplitCase{"StopAtSizeEndsPieceAndEmptyTailMerges", u"Hello.", 5, {u"Hello."}},
        SplitCase{"SpaceAfterStopStartsNextPiece", u"One. Two. Three. Four.", 5,
                  {u"One. Two.", u" Three.", u" Four."}},
        SplitCase{"ShortTailJoinsLastPiece", u"One. Two. Three. Four.", 8,
                  {u"One. Two.", u" Three. Four."}},
        SplitCase{"EveryStopCuts", u"Ab.Cd.Ef.", 2, {u"Ab.", u"Cd.", u"Ef."}},
        SplitCase{"TailOfExactlySizeMerges", u"Ab.Cd.Ef.", 3, {u"Ab.Cd.Ef."}},
        SplitCase{"NoStopNoCut", u"No full stop here at all", 5, {u"No full stop here at all"}},
        SplitCase{"StopBeforeSizeIsIgnored", u"A. bcdefgh. ij", 4, {u"A. bcdefgh. ij"}},
        SplitCase{"TailOneLongerThanSizeStands", u"abc.defg", 3, {u"abc.", u"defg"}},
        SplitCase{"OnlyFullStopsCut", u"Yes? No! Line\nbreak\r\nhere. End of it", 3,
                  {u"Yes? No! Line\nbreak\r\nhere.", u" End of it"}},
        // Units, not code points: the surrogate pair counts as two.
        SplitCase{"CountsUtf16Units", u"\U0001F600\U0001F600.ab.cde", 3,
                  {u"\U0001F600\U0001F600.", u"ab.cde"}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

std::u16string Join(const std::vector<WideText>& pieces)
{
    std::u16string all;
    for (const auto& piece : pieces) all += piece;
    return all;
}

// Random texts over a small alphabet, with the density of full stops varying from none to
// almost all, against random sizes around the text length.
TEST(SplitText, PiecesRejoinEndWithStopAndAreLongerThanSize)
{
    std::mt19937 random(20240611);
    const std::u16string alphabet = u"ab .\n\u0416";
    for (int round = 0; round < 3000; ++round) {
        const size_t length = random() % 200;
        const double stopDensity = (random() % 101) / 100.0;
        std::bernoulli_distribution isStop(stopDensity);
        std::u16string text;
        for (size_t i = 0; i < length; ++i) {
            text += isStop(random) ? u'.' : alphabet[random() % alphabet.size()];
        }
        const uint32_t size = static_cast<uint32_t>(random() % (length + 3));

        const std::vector<WideText> pieces = SplitText(text, size);
        SCOPED_TRACE(testing::Message() << "round " << round << ", size " << size);
        ASSERT_EQ(Join(pieces), text);
        ASSERT_EQ(pieces.empty(), text.empty());
        for (size_t i = 0; i + 1 < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].back(), u'.');
            EXPECT_GE(pieces[i].size(), size + 1u);
        }
        if (size > 0 && pieces.size() > 1) {
            // The tail never stands alone: the last piece is longer than the size as well.
            EXPECT_GT(pieces.back().size(), size);
        }
    }
}

} // namespace
