#include "GetTickCountAdv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/sleep.h"

// Checked against the standard library's monotonic clock read around each
// reading, so that a loaded machine only widens the brackets.
TEST(GetTickCountAdv, StartsAtZeroAndFollowsRealTime) {
  using Reloj = std::chrono::steady_clock;
  auto ms = [](Reloj::time_point a, Reloj::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  const auto before_start = Reloj::now();
  const TTickClock clock(plat::QueryPerfFrequency, plat::QueryPerfCounter, plat::MillisSinceBoot);
  EXPECT_EQ(clock.Mode(), 2);
  const auto before_first = Reloj::now();
  const double first = clock.ElapsedMs();
  const auto after_first = Reloj::now();
  EXPECT_GE(first, 0.0);
  EXPECT_LE(first, ms(before_start, after_first) + 0.01);
  plat::SleepMs(250);
  const auto before_later = Reloj::now();
  const double later = clock.ElapsedMs();
  const auto after_later = Reloj::now();
  EXPECT_GE(later - first, ms(after_first, before_later) - 0.01);
  EXPECT_LE(later - first, ms(before_first, after_later) + 0.01);
  EXPECT_GE(later, 249.0);
}

TEST(GetTickCountAdv, TruncatesToLow32Bits) {
  struct Case {
    double ms;
    uint32_t expected;
  };
  const Case cases[] = {
      {0.0, 0u},          {0.9, 0u},
      {1234.99, 1234u},   {4294967295.9, 4294967295u},
      {4294967296.7, 0u}, {4294967296.0 + 17.2, 17u},
  };
  for (const Case& c : cases) EXPECT_EQ(TickMsTo32(c.ms), c.expected) << c.ms;
}

namespace {
std::atomic<uint32_t> g_fake_millis{5000};
bool NoCounter(int64_t*) { return false; }
uint32_t FakeMillis() { return g_fake_millis.load(); }
}  // namespace

TEST(GetTickCountAdv, FallsBackToTheMillisecondTimer) {
  g_fake_millis = 0xFFFFFF00u;  // close to the wrap: the unsigned difference still counts up
  const TTickClock clock(NoCounter, plat::QueryPerfCounter, FakeMillis);
  EXPECT_EQ(clock.Mode(), 1);
  EXPECT_EQ(clock.ElapsedMs(), 0.0);
  g_fake_millis = 0xFFFFFF00u + 250u;
  EXPECT_NEAR(clock.ElapsedMs(), 250.0, 0.01);
  g_fake_millis = 0xFFFFFF00u + 0x200u;  // wrapped past 2^32
  EXPECT_NEAR(clock.ElapsedMs(), 512.0, 0.01);
}

TEST(GetTickCountAdv, ProcessClockIsMonotonicAcrossThreads) {
  std::atomic<bool> go{false};
  std::atomic<int> backwards{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      while (!go.load()) {
      }
      double last = GetTickCountAdvD();  // several threads make their first reading at once
      for (int i = 0; i < 20000; ++i) {
        const double now = GetTickCountAdvD();
        if (now < last) backwards.fetch_add(1);
        last = now;
      }
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(backwards.load(), 0);
  const uint32_t a = GetTickCountAdv();
  plat::SleepMs(20);
  EXPECT_GE(GetTickCountAdv() - a, 19u);
}
