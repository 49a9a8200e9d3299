#include "platform/Events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(ManualResetEvent, StaysSetForEveryWaiterUntilReset) {
  ManualResetEvent done;
  EXPECT_FALSE(done.WaitFor(1ms));
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      done.Wait();
      ++passed;
    });
  }
  done.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(passed, 4);
  EXPECT_TRUE(done.IsSet());
  EXPECT_TRUE(done.WaitFor(0ms));
  done.Reset();
  EXPECT_FALSE(done.IsSet());
  EXPECT_FALSE(done.WaitFor(1ms));
}

TEST(AutoResetEvent, OneSetReleasesOneWaiterAndIsKeptUntilTaken) {
  AutoResetEvent work;
  work.Set();                     // nobody waits yet: kept
  EXPECT_TRUE(work.WaitFor(0ms));  // taken
  EXPECT_FALSE(work.WaitFor(1ms)); // and reset

  // A ping-pong of many hand-overs between two threads loses none.
  AutoResetEvent ping, pong;
  constexpr int kRounds = 2000;
  int counter = 0;
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      ping.Wait();
      ++counter;
      pong.Set();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ping.Set();
    pong.Wait();
  }
  other.join();
  EXPECT_EQ(counter, kRounds);
}

}  // namespace
}  // namespace qv
