// Events reported by two threads at once (the GUI thread and the installation
// worker) all reach the statistics sink, each exactly once.
#include "TStatusInformation.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "StatsSinkFixture.h"
#include "TManagerUtils.h"

namespace {

using statstest::g_now;
using statstest::kT0;

class StatsThreads : public statstest::StatsSink {};

TEST_F(StatsThreads, EventsFromTwoThreadsArriveExactlyOnce) {
  constexpr int kPerThread = 60;
  TManagerUtils_base::SetStep(1);
  TStatusInformation info(nullptr, nullptr, nullptr);
  // Past the interval: the first event of either thread sends what is queued then.
  g_now = kT0 + 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; t++) {
    threads.emplace_back([&info, t] {
      for (int i = 0; i < kPerThread; i++) {
        const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
        if (t == 0)
          info.DeviceInstall(true, "208", "Linux", "T", "E", "B", i, name.c_str(), "id", "v", "", 0, "", "");
        else
          info.FTPServerStarted("208", "Linux", "T", "E", "B", name.c_str(), "v", "id");
      }
    });
  }
  for (auto& th : threads) th.join();
  info.SendSessionEnd();

  std::map<std::string, int> seen;
  int total = 0;
  for (int round = 0; round < 1200 && total < 2 * kPerThread; round++) {
    seen.clear();
    total = 0;
    for (const auto& e : ws_->RequestLog("stats")) {
      if (e["record_kind"].Str() != "events") continue;
      EXPECT_EQ(e["problems"].Size(), 0u);
      const peers::Json& events = Provider(e)["events"];
      for (size_t i = 0; i < events.Size(); i++) {
        seen[events[i]["segmentation"]["DevName"].Str()]++;
        total++;
      }
    }
    if (total < 2 * kPerThread) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(total, 2 * kPerThread);
  for (int t = 0; t < 2; t++)
    for (int i = 0; i < kPerThread; i++) {
      const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
      EXPECT_EQ(seen[name], 1) << name;
    }
  EXPECT_FALSE(info.informationClient->eventsToSend);
}

}  // namespace
