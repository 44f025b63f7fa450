#pragma once
// How every worker thread ends, rendering or joining: whatever its work threw becomes a failure,
// and the converter hears of it through one notice.

#include <cstdint>
#include <functional>
#include <optional>

#include "Failure.h"

class CancelToken;
class CompletionSink;

/// Runs the work; an exception it throws becomes a failure (its message, else whatFailed), as a
/// worker thread must not end the program. Any thread.
Result<> GuardedWork(const std::function<Result<>()>& work, const char* whatFailed);

/// Puts a failure that was not a cancel (by its value or by the token) in *failure, then posts
/// the notice workerId to target, whatever the outcome. Null failure, cancel and target are
/// allowed. Never throws. Worker threads.
void EndWorker(const Result<>& outcome, const CancelToken* cancel, std::optional<Failure>* failure,
               CompletionSink* target, uint64_t workerId);
