/*
 * Turns whatever a worker throws into a failure, then ends the worker: a failure that was not a
 * cancel is recorded, and the completion is always posted.
 */
#include "WorkerEnd.h"

#include <exception>

#include "CancelToken.h"
#include "CompletionSink.h"

Result<> GuardedWork(const std::function<Result<>()>& work, const char* whatFailed)
{
    try {
        return work();
    } catch (const std::exception& e) {
        return Failure{e.what()};
    } catch (...) {
        return Failure{whatFailed};
    }
}

void EndWorker(const Result<>& outcome, const CancelToken* cancel, std::optional<Failure>* failure,
               CompletionSink* target, uint64_t workerId)
{
    // A failure that comes after the token was cancelled counts as a cancel and is not recorded.
    const bool cancelled = outcome.Why().cancelled || (cancel && cancel->IsCancelled());
    if (failure && !outcome && !cancelled) *failure = outcome.Why();
    if (target) target->PostCompletion(workerId);
}
