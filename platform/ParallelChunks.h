#pragma once

#include <cstdint>
#include <functional>

namespace qv {

// Runs body(c) for every chunk c in [0, chunkCount) on up to `threads` threads (the
// calling thread is one of them). Chunks are handed out one at a time in increasing
// order, so which thread runs which chunk varies; callers keep each chunk's result
// apart and combine them in chunk order afterwards, which makes the outcome independent
// of the thread count.
//
// A body that returns false or throws stops the loop early: chunks not yet handed out
// are skipped. Every chunk before the one that stopped was handed out earlier and runs
// to its end, so the lowest-numbered chunk that stopped the loop is the same whatever
// the thread count, and it decides the outcome once every thread has stopped: its
// exception is rethrown on the calling thread, or, when it returned false, the loop
// returns false. Returns true when every chunk ran and went on.
bool RunChunksUntil(std::int64_t chunkCount, int threads, const std::function<bool(std::int64_t)>& body);

// The same for bodies that always go on.
void RunChunks(std::int64_t chunkCount, int threads, const std::function<void(std::int64_t)>& body);

// The hardware's thread count, at least 1 and at most kMaxThreads.
int HardwareThreadCount();

// The thread count every parallel loop of the engine uses unless its caller gives its
// own: the count set with SetDefaultThreadCount, else the environment variable
// QV_THREADS (a whole number from 1 to kMaxThreads), else the hardware's. Safe to read
// and set from any thread.
int DefaultThreadCount();
// Sets the count (clamped to 1 .. kMaxThreads); 0 or less returns to QV_THREADS or the
// hardware's count.
void SetDefaultThreadCount(int threads);

inline constexpr int kMaxThreads = 256;
inline constexpr const char* kThreadCountVariable = "QV_THREADS";

// The thread count a QV_THREADS value asks for: a whole number from 1 to kMaxThreads,
// with nothing else around it; 0 for anything else (empty, signs, text, out of range).
int ParseThreadCount(const char* text);

}  // namespace qv
