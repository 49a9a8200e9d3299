#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "estimation/run/StatModel.h"
#include "platform/ParallelChunks.h"

namespace qv {

// The rows of a pass are cut into chunks of this many rows whatever the thread count,
// each chunk is summed on its own from zero, and the chunk sums are combined in chunk
// order: a pass gives the same numbers on one thread or many. The chunks are the run
// loop's own, so a procedure's passes and the base's cut the rows alike.
inline constexpr std::int64_t kRowsPerChunk = StatModel::kRecordsPerChunk;

inline std::int64_t ChunkCount(std::int64_t rows) { return (rows + kRowsPerChunk - 1) / kRowsPerChunk; }

// Calls body(c, first, last) for chunks [firstChunk, firstChunk + count) of `rows` rows,
// c counted from 0 within the call, on up to `threads` threads. The first exception a
// body throws reaches the caller.
template <class Body>
void ForEachChunk(std::int64_t rows, std::int64_t firstChunk, std::int64_t count, int threads, Body&& body) {
  auto one = [&](std::int64_t c) {
    const std::int64_t first = (firstChunk + c) * kRowsPerChunk;
    body(c, first, std::min(rows, first + kRowsPerChunk));
  };
  if (threads <= 1 || count <= 1) {
    for (std::int64_t c = 0; c < count; ++c) one(c);
    return;
  }
  RunChunks(count, threads, one);
}

}  // namespace qv
