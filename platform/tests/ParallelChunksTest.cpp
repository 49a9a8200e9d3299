#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/ParallelChunks.h"

namespace qv {
namespace {

TEST(ParallelChunks, EveryChunkRunsOnceWhateverTheThreadCount) {
  for (std::int64_t chunks : {0, 1, 5, 300}) {
    for (int threads : {1, 2, 3, 8, 0, -4}) {
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(chunks));
      RunChunks(chunks, threads, [&](std::int64_t c) { runs[static_cast<std::size_t>(c)].fetch_add(1); });
      for (std::int64_t c = 0; c < chunks; ++c) {
        EXPECT_EQ(runs[static_cast<std::size_t>(c)].load(), 1) << chunks << " chunks, " << threads << " threads, chunk " << c;
      }
    }
  }
}

// A body that returns false stops the loop: the chunks before it have all run, none runs
// twice, and the chunks not yet handed out are skipped. On one thread that is every chunk
// after it; on several, the chunks other threads took while it ran still run, so the
// later chunks take a little time here to leave most of them untaken.
TEST(ParallelChunks, ABodyThatReturnsFalseStopsTheLoop) {
  constexpr std::int64_t kChunks = 2000;
  constexpr std::int64_t kStopAt = 37;
  for (int threads : {1, 2, 3, 8}) {
    for (int repeat = 0; repeat < 5; ++repeat) {
      std::vector<std::atomic<int>> runs(kChunks);
      const bool completed = RunChunksUntil(kChunks, threads, [&](std::int64_t c) {
        runs[static_cast<std::size_t>(c)].fetch_add(1);
        if (c > kStopAt) std::this_thread::sleep_for(std::chrono::microseconds(200));
        return c != kStopAt;
      });
      EXPECT_FALSE(completed);
      int ran = 0;
      for (std::int64_t c = 0; c < kChunks; ++c) {
        const int n = runs[static_cast<std::size_t>(c)].load();
        EXPECT_LE(n, 1);
        if (c <= kStopAt) {
          EXPECT_EQ(n, 1) << threads << " threads, chunk " << c;
        }
        ran += n;
      }
      if (threads == 1) {
        EXPECT_EQ(ran, kStopAt + 1);
      } else {
        EXPECT_LT(ran, kChunks / 2) << threads << " threads";
      }
    }
  }
  EXPECT_TRUE(RunChunksUntil(10, 4, [](std::int64_t) { return true; }));
  EXPECT_TRUE(RunChunksUntil(0, 4, [](std::int64_t) { return false; }));
}

// Two chunks throw: the exception that comes back is always the one of the lower chunk,
// whichever thread met its failure first, and no chunk runs twice.
TEST(ParallelChunks, TheLowestChunkThatThrowsIsReported) {
  constexpr std::int64_t kChunks = 500;
  for (int threads : {1, 2, 3, 8}) {
    for (int repeat = 0; repeat < 20; ++repeat) {
      std::vector<std::atomic<int>> runs(kChunks);
      try {
        RunChunks(kChunks, threads, [&](std::int64_t c) {
          runs[static_cast<std::size_t>(c)].fetch_add(1);
          // The higher chunk fails at once, the lower one only after a little work, so
          // that with several threads the higher failure usually comes first in time.
          if (c == 60) throw std::runtime_error("chunk 60");
          if (c == 40) {
            volatile double x = 0.0;
            for (int i = 0; i < 20000; ++i) x = x + 1.0;
            throw std::runtime_error("chunk 40");
          }
        });
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "chunk 40") << threads << " threads";
      }
      for (std::int64_t c = 0; c < kChunks; ++c) {
        const int n = runs[static_cast<std::size_t>(c)].load();
        EXPECT_LE(n, 1);
        if (c <= 40) {
          EXPECT_EQ(n, 1) << threads << " threads, chunk " << c;
        }
      }
    }
  }
}

// A chunk that returns false and one that throws: the lower of the two decides, however
// the threads met them.
TEST(ParallelChunks, TheLowestStoppingChunkDecidesBetweenFalseAndAnException) {
  auto spin = [] {
    volatile double x = 0.0;
    for (int i = 0; i < 20000; ++i) x = x + 1.0;
  };
  for (int threads : {1, 2, 3, 8}) {
    for (int repeat = 0; repeat < 20; ++repeat) {
      bool completed = true;
      EXPECT_NO_THROW(completed = RunChunksUntil(300, threads, [&](std::int64_t c) {
                        if (c == 60) throw std::runtime_error("chunk 60");
                        if (c == 40) spin();
                        return c != 40;
                      })) << threads << " threads";
      EXPECT_FALSE(completed);
      try {
        RunChunksUntil(300, threads, [&](std::int64_t c) {
          if (c == 60) return false;
          if (c == 40) {
            spin();
            throw std::runtime_error("chunk 40");
          }
          return true;
        });
        ADD_FAILURE() << "no exception, " << threads << " threads";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "chunk 40");
      }
    }
  }
}

TEST(ParallelChunks, ThreadCountSettingAndEnvironment) {
  struct Case {
    const char* text;
    int expected;
  };
  const Case cases[] = {{"1", 1},  {"4", 4},   {"256", 256}, {"0", 0},  {"257", 0}, {"-2", 0}, {"+3", 0},
                        {" 4", 0}, {"4 ", 0}, {"4x", 0},    {"", 0},   {"two", 0}, {"99999999999999999999", 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseThreadCount(c.text), c.expected) << '"' << c.text << '"';
  EXPECT_EQ(ParseThreadCount(nullptr), 0);

  const char* saved = std::getenv(kThreadCountVariable);
  const std::string savedValue = saved != nullptr ? saved : "";
  ::unsetenv(kThreadCountVariable);
  SetDefaultThreadCount(0);
  EXPECT_EQ(DefaultThreadCount(), HardwareThreadCount());
  ::setenv(kThreadCountVariable, "5", 1);
  EXPECT_EQ(DefaultThreadCount(), 5);
  ::setenv(kThreadCountVariable, "many", 1);  // not a count: the hardware's
  EXPECT_EQ(DefaultThreadCount(), HardwareThreadCount());
  ::setenv(kThreadCountVariable, "5", 1);
  // A count set in the program wins over the environment, and 0 gives it back.
  SetDefaultThreadCount(3);
  EXPECT_EQ(DefaultThreadCount(), 3);
  SetDefaultThreadCount(100000);
  EXPECT_EQ(DefaultThreadCount(), kMaxThreads);
  SetDefaultThreadCount(0);
  EXPECT_EQ(DefaultThreadCount(), 5);
  if (saved != nullptr) {
    ::setenv(kThreadCountVariable, savedValue.c_str(), 1);
  } else {
    ::unsetenv(kThreadCountVariable);
  }
}

}  // namespace
}  // namespace qv
