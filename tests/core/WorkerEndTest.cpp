// Every worker thread ends alike: whatever its work threw becomes its failure, a cancelled one
// tells nothing, and the notice goes whatever happened.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "CancelToken.h"
#include "CompletionSink.h"
#include "WorkerEnd.h"

namespace {

// Records every worker id it is told of, so the test can count the notices and check their ids.
struct Notices : CompletionSink {
    void PostCompletion(uint64_t workerId) override { ids.push_back(workerId); }
    std::vector<uint64_t> ids;
};

} // namespace

TEST(WorkerEnd, AnyOutcomeEndsInOneNoticeAndOnlyARealFailureIsKept)
{
    // Failure::Line joins the failure's two texts with ": ". A thrown std::exception keeps its
    // message, and any other thrown value gets the fallback text given to GuardedWork.
    const struct {
        const char* name;
        std::function<Result<>()> work;
        bool cancelToken;
        const char* kept; // null: no failure kept
    } cases[] = {
        {"done", [] { return Result<>(); }, false, nullptr},
        {"failed", [] { return Result<>(Failure("cannot write 'a.mp3'", "No space left on device")); }, false,
         "cannot write 'a.mp3': No space left on device"},
        {"threw", []() -> Result<> { throw std::runtime_error("bad_alloc somewhere"); }, false, "bad_alloc somewhere"},
        {"threw nothing known", []() -> Result<> { throw 42; }, false, "the work failed"},
        {"cancelled by its value", [] { return Result<>(Failure::Cancelled()); }, false, nullptr},
        {"failed after its token was cancelled", [] { return Result<>(Failure("cannot read")); }, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CancelToken cancel;
        // With the token cancelled before the work ends, even a real failure is not kept, as the
        // last case shows.
        if (c.cancelToken) cancel.Cancel();
        Notices notices;
        std::optional<Failure> failure;
        EndWorker(GuardedWork(c.work, "the work failed"), &cancel, &failure, &notices, 7);
        // Each case, success, failure, throw or cancel, posts exactly one notice, carrying the id
        // 7 passed to EndWorker.
        EXPECT_EQ(notices.ids, std::vector<uint64_t>{7});
        ASSERT_EQ(failure.has_value(), c.kept != nullptr);
        if (c.kept) {
            EXPECT_EQ(failure->Line(), c.kept);
        }
    }
}
