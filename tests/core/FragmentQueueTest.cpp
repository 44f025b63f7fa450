/*
 * Drives FragmentQueue over a BookList of pasted texts and records every callback, checking the
 * order of book, fragment and batch events. It also checks which books leave the list and that
 * nothing stays in progress. Each table case is a script: NextFragment hands out fragments,
 * FragmentDone retires one by its place in the hand-out order, and ClearQueue starts over. With
 * fragment size 2, each two-letter sentence is one fragment, so the expected counts follow from
 * the texts. The fixture tests check fragment contents, store-file removal, notices for fragments
 * the queue does not hold, and fragments kept past a clear.
 */
#include "FragmentQueue.h"

#include <gtest/gtest.h>

#include <ostream>

#include "BookList.h"
#include "TestFolder.h"

namespace {

// One recorded callback; comparing all three fields lets gtest diff whole event lists.
struct Event {
    int code;
    uint32_t key;
    uint32_t value;
    bool operator==(const Event& o) const { return code == o.code && key == o.key && value == o.value; }
};

// Prints an Event readably in gtest failures; names is indexed by the event code, so it assumes
// the codes are 0 to 4 in this order.
void PrintTo(const Event& e, std::ostream* os)
{
    static const char* const names[] = {"FragmentFinished", "FragmentStarted", "BookFinished", "BookStarted",
                                        "AllFinished"};
    *os << names[e.code] << "(" << e.key << ", ";
    // Fragment events pack two numbers into value: this prints the low 16 bits, then the high 16,
    // so 0x30001 reads "1 of 3". The test assumes the two fragment codes are the lowest.
    if (e.code <= FragmentStarted) {
        *os << (e.value & 0xFFFF) << " of " << (e.value >> 16) << ")";
    } else {
        *os << e.value << ")";
    }
}

// The queue's callback: userData is the event vector given to SetCallback, so events are appended
// in the order they fire.
void Record(int event, uint32_t key, uint32_t value, void* userData)
{
    static_cast<std::vector<Event>*>(userData)->push_back({event, key, value});
}

// With fragment size 2 each sentence of two letters becomes a fragment of its own.
const std::u16string kA = u"Ab.Cd.Ef.", kB = u"Gh.Ij.", kC = u"Kl.";
// Books are found by TextHash of their text, so expected events name each book by these hashes.
const uint32_t A = TextHash(kA), B = TextHash(kB), C = TextHash(kC);

// Builders for expected events: a book start carries its fragment count, fragment events pack
// count and index, and book finish and kAll carry 0.
Event BookStart(uint32_t key, uint32_t count) { return {BookStarted, key, count}; }
Event Start(uint32_t key, int32_t index, int32_t count) { return {FragmentStarted, key, PackFragmentValue(count, index)}; }
Event Finish(uint32_t key, int32_t index, int32_t count) { return {FragmentFinished, key, PackFragmentValue(count, index)}; }
Event BookDone(uint32_t key) { return {BookFinished, key, 0}; }
const Event kAll{AllFinished, 0, 0};

// Done(n) retires the n-th fragment handed out since the case began (counting from 0); Failed(n)
// retires it as one that ended without audio.
enum class Op { Next, NextNone, Done, Failed, Clear };
// One scripted action; fragment is read only by Done and Failed, as an index into handedOut.
struct Step {
    Op op;
    int fragment = -1;
};
const Step Next{Op::Next}, NextNone{Op::NextNone}, Clear{Op::Clear};
Step Done(int n) { return {Op::Done, n}; }
Step Failed(int n) { return {Op::Failed, n}; }

struct QueueCase {
    const char* name;
    std::vector<std::u16string> books; // an empty text stands for an empty book
    std::vector<Step> steps;
    std::vector<Event> events;
    // How many books the list still holds after the script: books that finish leave it, while
    // failed or unreached ones stay.
    size_t booksLeft;
};

void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.name; }


class QueueCases : public testing::TestWithParam<QueueCase> {};

TEST_P(QueueCases, SendsTheEventsInOrder)
{
    const QueueCase& c = GetParam();
    TestFolder folder;
    BookList books(folder / "store", folder / "tools");
    for (const auto& text : c.books) {
        if (text.empty()) {
            books.Books().push_back(BookRecord{}); // AddBook refuses these; store files can still hold them
        } else {
            books.AddPastedText(u"Title", text);
        }
    }
    FragmentQueue queue(books);
    // Size 2 gives kA three fragments, kB two and kC one.
    queue.SetFragmentSize(2);
    std::vector<Event> events;
    queue.SetCallback(Record, &events);

    std::vector<std::shared_ptr<Fragment>> handedOut;
    for (const Step& step : c.steps) {
        switch (step.op) {
        case Op::Next:
            handedOut.push_back(queue.NextFragment());
            ASSERT_NE(handedOut.back(), nullptr) << "step " << handedOut.size();
            break;
        case Op::NextNone:
            ASSERT_EQ(queue.NextFragment(), nullptr);
            break;
        case Op::Done:
        case Op::Failed:
            // Steps name fragments by hand-out order; at() throws if a script retires one not yet
            // handed out.
            queue.FragmentDone(handedOut.at(static_cast<size_t>(step.fragment)).get(), step.op == Op::Failed);
            break;
        case Op::Clear:
            queue.ClearQueue();
            break;
        }
    }
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(books.Count(), c.booksLeft);
    // Every script retires or clears what it took, so nothing may remain in progress.
    EXPECT_EQ(queue.InProgressCount(), 0u);
}

// In TwoBooksTwoWorkers, B is cut only when a Next finds none of A's fragments left, so
// BookStart(B) follows A's last hand-out and comes before A finishes. In OutOfOrderCompletion, C
// is never reached, so there is no kAll and one book stays. After Clear, retiring an old fragment
// emits nothing and A starts again from fragment 0.
INSTANTIATE_TEST_SUITE_P(
    FragmentQueue, QueueCases,
    testing::Values(
        QueueCase{"TwoBooksTwoWorkers",
                  {kA, kB},
                  {Next, Next, Done(0), Next, Done(1), Next, Done(2), Done(3), Next, Done(4), NextNone},
                  {BookStart(A, 3), Start(A, 0, 3), Start(A, 1, 3),
                   Finish(A, 0, 3), Start(A, 2, 3),
                   Finish(A, 1, 3), BookStart(B, 2), Start(B, 0, 2),
                   Finish(A, 2, 3), BookDone(A),
                   Finish(B, 0, 2), Start(B, 1, 2),
                   Finish(B, 1, 2), BookDone(B), kAll},
                  0},
        QueueCase{"OneWorkerStartsEachBookOnce",
                  {kA, kC},
                  {Next, Done(0), Next, Done(1), Next, Done(2), Next, Done(3), NextNone},
                  {BookStart(A, 3), Start(A, 0, 3), Finish(A, 0, 3), Start(A, 1, 3), Finish(A, 1, 3),
                   Start(A, 2, 3), Finish(A, 2, 3), BookDone(A),
                   BookStart(C, 1), Start(C, 0, 1), Finish(C, 0, 1), BookDone(C), kAll},
                  0},
        QueueCase{"OutOfOrderCompletion",
                  {kA, kC},
                  {Next, Next, Next, Done(2), Done(0), Done(1)},
                  {BookStart(A, 3), Start(A, 0, 3), Start(A, 1, 3), Start(A, 2, 3),
                   Finish(A, 2, 3), Finish(A, 0, 3), Finish(A, 1, 3), BookDone(A)},
                  1},
        QueueCase{"EmptyBookBetweenIsDroppedAndTheNextCutInTheSameCall",
                  {kC, u"", kB},
                  {Next, Next, Done(0), Done(1), Next, Done(2)},
                  {BookStart(C, 1), Start(C, 0, 1), BookStart(B, 2), Start(B, 0, 2),
                   Finish(C, 0, 1), BookDone(C), Finish(B, 0, 2), Start(B, 1, 2),
                   Finish(B, 1, 2), BookDone(B), kAll},
                  0},
        QueueCase{"OnlyBooksInProgressLeft",
                  {kC},
                  {Next, NextNone, Done(0)},
                  {BookStart(C, 1), Start(C, 0, 1), Finish(C, 0, 1), BookDone(C), kAll},
                  0},
        QueueCase{"AfterClearTheBookStartsAgainAndOldFragmentsAreIgnored",
                  {kA, kB},
                  {Next, Next, Done(0), Clear, Done(1), Next, Done(1), Done(2)},
                  {BookStart(A, 3), Start(A, 0, 3), Start(A, 1, 3), Finish(A, 0, 3),
                   BookStart(A, 3), Start(A, 0, 3), Finish(A, 0, 3)},
                  2},
        // A book with a gap stays listed and is not cut again in the batch; the batch still ends
        // once only such books are left, and after a clear the next batch cuts it again.
        QueueCase{"AFailedBookStaysAndTheBatchEndsWithoutIt",
                  {kC, kB},
                  {Next, Failed(0), Next, Next, Done(1), Done(2), NextNone, Clear, Next, Done(3)},
                  {BookStart(C, 1), Start(C, 0, 1), Finish(C, 0, 1), BookDone(C),
                   BookStart(B, 2), Start(B, 0, 2), Start(B, 1, 2), Finish(B, 0, 2), Finish(B, 1, 2), BookDone(B),
                   kAll, BookStart(C, 1), Start(C, 0, 1), Finish(C, 0, 1), BookDone(C), kAll},
                  0},
        QueueCase{"OneFailedFragmentAmongGoodOnesKeepsTheBook",
                  {kB},
                  {Next, Next, Done(0), Failed(1), NextNone},
                  {BookStart(B, 2), Start(B, 0, 2), Start(B, 1, 2), Finish(B, 0, 2), Finish(B, 1, 2), BookDone(B),
                   kAll},
                  1}),
    [](const testing::TestParamInfo<QueueCase>& info) { return std::string(info.param.name); });

class FragmentQueueTest : public testing::Test {
protected:
    // Members are initialised in declaration order, so folder exists before books, and books
    // before queue, which takes it.
    FragmentQueueTest() : books(folder / "store", folder / "tools"), queue(books)
    {
        books.AddPastedText(u"Alpha", kA);
        queue.SetFragmentSize(2);
        queue.SetCallback(Record, &events);
    }
    TestFolder folder;
    BookList books;
    FragmentQueue queue;
    std::vector<Event> events;
};

TEST_F(FragmentQueueTest, FragmentsCarryTheBookAndItsPiecesInOrder)
{
    std::u16string joined;
    for (int32_t i = 0; i < 3; ++i) {
        const auto f = queue.NextFragment();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->bookKey, A);
        EXPECT_EQ(f->index, i);
        EXPECT_EQ(f->count, 3);
        EXPECT_EQ(f->title, u"Alpha");
        joined += f->text;
    }
    EXPECT_EQ(joined, kA);
    // All three handed-out fragments count as in progress until FragmentDone retires them.
    EXPECT_EQ(queue.InProgressCount(), 3u);
}

TEST_F(FragmentQueueTest, FinishedBookLeavesTheListWithItsStoreFileAndAFailedOneKeepsBoth)
{
    const std::filesystem::path store = books.FindBook(A)->storePath;
    ASSERT_TRUE(std::filesystem::exists(store));
    // The first pass fails the last fragment, so the book and its store file stay; after
    // ClearQueue, the second pass cuts the book again, finishes it and removes both.
    for (const bool lastFails : {true, false}) {
        std::vector<std::shared_ptr<Fragment>> held;
        while (auto f = queue.NextFragment()) held.push_back(f);
        ASSERT_EQ(held.size(), 3u);
        for (const auto& f : held) queue.FragmentDone(f.get(), lastFails && f == held.back());
        EXPECT_EQ(books.ContainsKey(A), lastFails);
        EXPECT_EQ(std::filesystem::exists(store), lastFails);
        queue.ClearQueue();
    }
}

TEST_F(FragmentQueueTest, FragmentsNotHeldChangeNothing)
{
    const auto first = queue.NextFragment();
    events.clear();

    const Fragment lookalike = *first; // same book, index and count, but not the queue's
    queue.FragmentDone(&lookalike);
    queue.FragmentDone(nullptr);
    auto gone = std::make_shared<Fragment>(*first);
    const Fragment* dangling = gone.get();
    gone.reset();
    queue.FragmentDone(dangling); // compared, never read

    // None of the three is the queue's own fragment, so no event fires and the real one stays in
    // progress.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(queue.InProgressCount(), 1u);

    queue.FragmentDone(first.get());
    queue.FragmentDone(first.get()); // a second notice for the same fragment
    // Only one Finish: the repeat notice for an already retired fragment is ignored.
    EXPECT_EQ(events, (std::vector<Event>{Finish(A, 0, 3)}));
}

TEST_F(FragmentQueueTest, HeldFragmentOutlivesClearQueue)
{
    const auto held = queue.NextFragment();
    // The holder may write into its fragment; shared ownership keeps that text readable after
    // ClearQueue.
    held->text = u"rewritten once by the scheduler";
    queue.ClearQueue();
    EXPECT_EQ(held->text, u"rewritten once by the scheduler");
    EXPECT_EQ(held->index, 0);
    EXPECT_EQ(queue.InProgressCount(), 0u);
    // Clearing does not take an unfinished book off the list.
    EXPECT_TRUE(books.ContainsKey(A));
}

} // namespace
