#include "SplitText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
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
        SplitCase{"NoStopWithinReachNoCut", u"No stop here", 6, {u"No stop here"}},
        SplitCase{"StopBeforeSizeIsIgnored", u"A. bcdefgh. ij", 6, {u"A. bcdefgh. ij"}},
        SplitCase{"TailOneLongerThanSizeStands", u"abc.defg", 3, {u"abc.", u"defg"}},
        SplitCase{"OnlyFullStopsCutWithinReach", u"Yes? No! Line\nbreak\r\nhere. End of it, and more", 13,
                  {u"Yes? No! Line\nbreak\r\nhere.", u" End of it, and more"}},
        // Units, not code points: the surrogate pair counts as two.
        SplitCase{"CountsUtf16Units", u"\U0001F600\U0001F600.ab.cde", 3,
                  {u"\U0001F600\U0001F600.", u"ab.cde"}},
        // No full stop within twice the size: the last other sentence end, else the last blank,
        // else the reach itself.
        SplitCase{"QuestionsAndExclamations", u"Hi! How are you? Fine! Bye?", 4,
                  {u"Hi! How ", u"are you?", u" Fine!", u" Bye?"}},
        SplitCase{"IdeographicFullStops", u"一二三。四五六。七八九。", 2, {u"一二三。", u"四五六。", u"七八九。"}},
        SplitCase{"LineEnds", u"abc\r\nde\r\nfghij", 3, {u"abc\r\n", u"de\r\n", u"fghij"}},
        SplitCase{"CrLfStaysTogether", u"abc!d\r\nefghij", 3, {u"abc!", u"d\r\nefghij"}},
        SplitCase{"NoSentenceEndCutsAtABlank", u"No full stop here at all", 5, {u"No full ", u"stop here ", u"at all"}},
        SplitCase{"NothingToCutAtCutsAtTheReach", u"abcdefghij", 3, {u"abcdef", u"ghij"}},
        SplitCase{"ReachKeepsASurrogatePairWhole", u"abc\U0001F600defg", 2, {u"abc\U0001F600", u"defg"}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

std::u16string Join(const std::vector<WideText>& pieces)
{
    std::u16string all;
    for (const auto& piece : pieces) all += piece;
    return all;
}

// The cuts as the text fragmenter always made them: only ever after a full stop.
std::vector<WideText> SplitAtFullStopsOnly(std::u16string_view text, size_t n)
{
    std::vector<WideText> pieces;
    if (text.empty()) return pieces;
    if (n == 0 || n >= text.size()) return {WideText(text)};
    size_t start = 0;
    while (text.size() - start > n) {
        const size_t stop = text.find(u'.', start + n);
        const size_t end = stop == std::u16string_view::npos ? text.size() : stop + 1;
        pieces.emplace_back(text.substr(start, end - start));
        start = end;
    }
    pieces.emplace_back(text.substr(start));
    if (pieces.size() >= 2 && pieces.back().size() <= n) {
        pieces[pieces.size() - 2] += pieces.back();
        pieces.pop_back();
    }
    return pieces;
}

// Random texts over a small alphabet, with the density of full stops varying from none to
// almost all, against random sizes around the text length.
TEST(SplitText, PiecesRejoinAndEndAtTheFirstFullStopWithinReach)
{
    std::mt19937 random(20240611);
    const std::u16string alphabet = u"ab .\n!\u0416";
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
        size_t start = 0;
        for (size_t i = 0; i + 1 < pieces.size(); ++i) {
            EXPECT_GE(pieces[i].size(), size + 1u);
            EXPECT_LE(pieces[i].size(), 2u * size);
            const size_t stop = text.find(u'.', start + size);
            if (stop < start + 2 * size) {
                EXPECT_EQ(pieces[i].size(), stop + 1 - start);
            }
            start += pieces[i].size();
        }
        if (size > 0 && pieces.size() > 1) {
            // The tail never stands alone: the last piece is longer than the size as well.
            EXPECT_GT(pieces.back().size(), size);
        }
        // Wherever every piece finds its full stop within reach, nothing changed.
        if (!pieces.empty() && std::all_of(pieces.begin(), pieces.end() - 1, [](const WideText& p) { return p.back() == u'.'; })) {
            EXPECT_EQ(pieces, SplitAtFullStopsOnly(text, size));
        }
    }
}

// A book with ordinary full stops is cut where it always was, so the fingerprints of MP3 files
// made before still match.
TEST(SplitText, BookWithFullStopsIsCutAsBefore)
{
    std::ifstream in(std::filesystem::path(TEST_DATA_DIR) / "corpus" / "news-from-nowhere.txt", std::ios::binary);
    ASSERT_TRUE(in) << "tests/data/corpus/news-from-nowhere.txt is missing";
    const WideText book = FromUtf8(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    for (uint32_t kilo : {1u, 2u, 4u, 16u, 64u}) {
        SCOPED_TRACE(testing::Message() << kilo << " KB");
        const std::vector<WideText> pieces = SplitText(book, kilo * 1024);
        EXPECT_GT(pieces.size(), 1u);
        EXPECT_EQ(pieces, SplitAtFullStopsOnly(book, kilo * 1024));
    }
}

// A text without any full stop, a line of megabytes, is cut in one pass into pieces of about the
// size, not spoken as one fragment.
TEST(SplitText, LongLineWithoutFullStopsIsCutNearTheSize)
{
    std::u16string line;
    while (line.size() < 8'000'000) line += u"Hello world! How are you? ";
    const std::vector<WideText> pieces = SplitText(line, 32 * 1024);
    ASSERT_GT(pieces.size(), 100u);
    EXPECT_EQ(Join(pieces), line);
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        ASSERT_LE(pieces[i].size(), 64u * 1024);
        ASSERT_TRUE(pieces[i].back() == u'!' || pieces[i].back() == u'?') << "piece " << i;
    }
}

} // namespace
