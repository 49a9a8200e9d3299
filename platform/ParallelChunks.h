#pragma once

#include <cstdint>
#include <functional>

namespace qv {

// Runs body(c) for every chunk c in [0, chunkCount) on up to `threads` threads (the
// calling thread is one of them). Chunks are handed out one at a time, so which thread
// runs which chunk varies; callers keep each chunk's result apart and combine them in
// chunk order afterwards, which makes the outcome independent of the thread count.
// The first exception thrown by a body is rethrown on the calling thread once every
// thread has stopped; chunks not yet started are skipped after it.
void RunChunks(std::int64_t chunkCount, int threads, const std::function<void(std::int64_t)>& body);

// The thread count to use when none is configured: the hardware's, at least 1.
int DefaultThreadCount();

}  // namespace qv
