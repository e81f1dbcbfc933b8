#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TTemps.h"
#include "common/LogCapture.h"

// Every thread keeps getting right values while other threads pass the
// counter's warning points; the warnings themselves still appear.
TEST(TTempsThreads, CounterWarningNeverZeroesAnotherThread) {
  LogCapture log(8);
  TTemps t(2024, 2, 29, 12, 0, 0);
  t.seg = 0.25f;
  std::atomic<int> wrong{0};
  const uint64_t start = TTemps::contador.load();
  std::vector<std::thread> ts;
  for (int k = 0; k < 4; ++k)
    ts.emplace_back([&] {
      for (int i = 0; i < 60000; ++i)
        if (t.Segs1970(true) != 1709208000.25) ++wrong;
    });
  for (auto& th : ts) th.join();
  const uint64_t end = TTemps::contador.load();
  EXPECT_EQ(wrong.load(), 0);
  const uint64_t expected = (end - 1) / TTemps::warnEach - (start - 1) / TTemps::warnEach;
  EXPECT_GE(expected, 2u);
  EXPECT_EQ(static_cast<uint64_t>(log.Count("TTemps::Segs1970 ************ Contador=")), expected);
}
