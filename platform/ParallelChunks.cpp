#include "platform/ParallelChunks.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace qv {

namespace {

// 0 while nothing is set: then QV_THREADS or the hardware decides.
std::atomic<int> configuredThreads{0};

// Read at every call, which costs nothing beside a pass over the records, so that a
// value set while the program runs counts from the next loop on.
int EnvironmentThreadCount() { return ParseThreadCount(std::getenv(kThreadCountVariable)); }

}  // namespace

int ParseThreadCount(const char* text) {
  if (text == nullptr) return 0;
  const char* end = text + std::strlen(text);
  int value = 0;
  const auto [at, error] = std::from_chars(text, end, value);
  if (error != std::errc() || at != end || at == text) return 0;
  return value >= 1 && value <= kMaxThreads ? value : 0;
}

int HardwareThreadCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(std::min<unsigned>(n, kMaxThreads));
}

int DefaultThreadCount() {
  const int set = configuredThreads.load(std::memory_order_relaxed);
  if (set > 0) return set;
  const int fromEnvironment = EnvironmentThreadCount();
  return fromEnvironment > 0 ? fromEnvironment : HardwareThreadCount();
}

void SetDefaultThreadCount(int threads) {
  configuredThreads.store(threads <= 0 ? 0 : std::min(threads, kMaxThreads), std::memory_order_relaxed);
}

bool RunChunksUntil(std::int64_t chunkCount, int threads, const std::function<bool(std::int64_t)>& body) {
  if (chunkCount <= 0) return true;
  const std::int64_t workers = std::clamp<std::int64_t>(threads, 1, chunkCount);
  if (workers == 1) {
    for (std::int64_t c = 0; c < chunkCount; ++c) {
      if (!body(c)) return false;
    }
    return true;
  }
  std::atomic<std::int64_t> next{0};
  std::atomic<bool> stop{false};
  // The lowest chunk that stopped the loop, and its exception (null when it returned
  // false). Every chunk below it was handed out earlier and runs to its end, so this is
  // the same chunk whatever the thread count.
  std::int64_t stoppedAt = chunkCount;
  std::exception_ptr failure;
  std::mutex stopMutex;
  const auto stopAt = [&](std::int64_t c, std::exception_ptr error) {
    std::lock_guard<std::mutex> guard(stopMutex);
    if (c < stoppedAt) {
      stoppedAt = c;
      failure = std::move(error);
    }
    stop.store(true, std::memory_order_release);
  };
  // Runs on helper threads, where an exception that escaped would end the process: every
  // failure of a body is caught and handed back to the calling thread.
  auto work = [&]() noexcept {
    for (;;) {
      if (stop.load(std::memory_order_acquire)) return;
      const std::int64_t c = next.fetch_add(1, std::memory_order_relaxed);
      if (c >= chunkCount) return;
      bool goOn = false;
      std::exception_ptr error;
      try {
        goOn = body(c);
      } catch (...) {
        error = std::current_exception();
      }
      if (!goOn) {
        stopAt(c, std::move(error));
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
  return stoppedAt == chunkCount;
}

void RunChunks(std::int64_t chunkCount, int threads, const std::function<void(std::int64_t)>& body) {
  RunChunksUntil(chunkCount, threads, [&body](std::int64_t c) {
    body(c);
    return true;
  });
}

}  // namespace qv
