#include "platform/ParallelChunks.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace qv {

int DefaultThreadCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(std::min(n, 256u));
}

void RunChunks(std::int64_t chunkCount, int threads, const std::function<void(std::int64_t)>& body) {
  if (chunkCount <= 0) return;
  const std::int64_t workers = std::clamp<std::int64_t>(threads, 1, chunkCount);
  if (workers == 1) {
    for (std::int64_t c = 0; c < chunkCount; ++c) body(c);
    return;
  }
  std::atomic<std::int64_t> next{0};
  std::atomic<bool> stop{false};
  std::exception_ptr failure;
  std::mutex failureMutex;
  auto work = [&]() {
    for (;;) {
      if (stop.load(std::memory_order_acquire)) return;
      const std::int64_t c = next.fetch_add(1, std::memory_order_relaxed);
      if (c >= chunkCount) return;
      try {
        body(c);
      } catch (...) {
        std::lock_guard<std::mutex> guard(failureMutex);
        if (!failure) failure = std::current_exception();
        stop.store(true, std::memory_order_release);
        return;
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(workers - 1));
  for (std::int64_t t = 1; t < workers; ++t) {
    // A thread that cannot be started leaves its chunks to the others.
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace qv
