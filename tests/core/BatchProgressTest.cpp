// The overall progress of a batch: estimates replaced by the real counts as books start, restarts
// counted from zero, and the time left from the fragments actually spoken.
#include <gtest/gtest.h>

#include <utility>

#include "BatchProgress.h"
#include "Records.h"

TEST(BatchProgress, CountsFragmentsAndBooksOfTheBatch)
{
    BatchProgress progress;
    const auto start = BatchProgress::Clock::now();
    progress.Start({{1, 10}, {2, 5}}, start);
    EXPECT_EQ(progress.Total(), 15u);
    EXPECT_EQ(progress.BooksLeft(), 2u);
    EXPECT_LT(progress.SecondsLeft(start), 0) << "nothing done: no estimate";

    using Count = std::pair<uint32_t, uint32_t>;
    const auto book = [&progress](uint32_t key) {
        const BatchProgress::BookCount count = progress.Book(key);
        return Count{count.done, count.total};
    };
    EXPECT_EQ(book(1), Count(0, 10)) << "the estimate until the book starts";
    progress.OnEvent(BookStarted, 1, 8); // the estimate was 10
    EXPECT_EQ(progress.Total(), 13u);
    // Two fragments a resumed batch finds finished: done, but they tell nothing of the time.
    progress.OnEvent(FragmentFinished, 1, PackFragmentValue(8, 0));
    progress.OnEvent(FragmentFinished, 1, PackFragmentValue(8, 1));
    EXPECT_EQ(progress.Done(), 2u);
    EXPECT_LT(progress.SecondsLeft(start + std::chrono::seconds(4)), 0);
    // One spoken in 4 s: 10 left take 40 s.
    progress.OnSpoken();
    progress.OnEvent(FragmentFinished, 1, PackFragmentValue(8, 2));
    EXPECT_DOUBLE_EQ(progress.SecondsLeft(start + std::chrono::seconds(4)), 4.0 / 1 * 10);
    EXPECT_EQ(book(1), Count(3, 8));

    // A book started again counts from its first fragment.
    progress.OnEvent(BookStarted, 1, 8);
    EXPECT_EQ(progress.Done(), 0u);
    EXPECT_EQ(progress.Total(), 13u);
    EXPECT_EQ(book(1), Count(0, 8));

    // A book added during the batch joins it with its start event.
    progress.OnEvent(BookStarted, 3, 2);
    EXPECT_EQ(progress.Total(), 15u);
    EXPECT_EQ(progress.BooksLeft(), 3u);
    progress.OnEvent(BookFinished, 2, 0);
    EXPECT_EQ(progress.BooksLeft(), 2u);
    // A finish of a book unknown to the batch changes nothing.
    progress.OnEvent(FragmentFinished, 99, PackFragmentValue(4, 0));
    EXPECT_EQ(progress.Done(), 0u);
    EXPECT_EQ(book(99), Count(0, 0));

    progress.Clear();
    EXPECT_FALSE(progress.Active());
    progress.OnEvent(BookStarted, 1, 8);
    progress.OnEvent(FragmentFinished, 1, PackFragmentValue(8, 0));
    EXPECT_EQ(progress.Total(), 0u) << "no batch: the batch's sums stay empty";
    EXPECT_EQ(progress.Done(), 0u);
    EXPECT_EQ(book(1), Count(1, 8)) << "but the book is counted";
}

TEST(BatchProgress, FormatDuration)
{
    EXPECT_EQ(FormatDuration(0), "00:00");
    EXPECT_EQ(FormatDuration(59.6), "01:00");
    EXPECT_EQ(FormatDuration(3599), "59:59");
    EXPECT_EQ(FormatDuration(3600 + 62), "1:01:02");
}
