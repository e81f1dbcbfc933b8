// Events reported by two threads at once (the GUI thread and the installation
// worker) all reach the statistics sink, each exactly once; offline saves of two
// threads, and saves during a replay, each arrive exactly once and whole; the
// trace tag and the session start are read while they are written.
#include "TStatusInformation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "StatsSinkFixture.h"
#include "TSessionTrace.h"
#include "common/LogCapture.h"

namespace {

using statstest::g_now;
using statstest::kT0;

class StatsThreads : public statstest::StatsSink {};

TEST_F(StatsThreads, EventsFromTwoThreadsArriveExactlyOnce) {
  constexpr int kPerThread = 60;
  TSessionTrace::SetStep(1);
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

// A client whose requests are only recorded: what a replay queues, without a network.
class RecordingClient : public TOrvelStatusInformationClient {
 public:
  explicit RecordingClient(const char* url) : TOrvelStatusInformationClient(url) {}
  void CreateUrl(DString& url, DString& params) override {
    std::lock_guard<std::mutex> g(m_);
    sent_.push_back(params.c_str());
    url = "";
  }
  std::vector<std::string> Sent() {
    std::lock_guard<std::mutex> g(m_);
    return sent_;
  }

 private:
  std::mutex m_;
  std::vector<std::string> sent_;
};

class OfflineThreads : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    std::filesystem::create_directory(Path("appdata"));
    data_.os = "Linux";
    data_.filePath = Path("appdata").c_str();
  }
  std::vector<std::string> OfflineFiles() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Path("appdata")))
      if (e.path().filename().string().rfind("vsic", 0) == 0) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  TStatusInformationClientBase::TInstanceData data_;
};

TEST_F(OfflineThreads, SavesOfTwoThreadsNeverMixInsideALine) {
  constexpr int kLines = 80;
  constexpr size_t kLength = 20000;  // far more than one buffer of a stream
  TOrvelStatusInformationClient a(data_, "http://127.0.0.1:9/x?par=");
  TOrvelStatusInformationClient b(data_, "http://127.0.0.1:9/x?par=");
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; t++) {
    threads.emplace_back([&, t] {
      const DString line(std::string(kLength, t == 0 ? 'A' : 'B').c_str());
      for (int i = 0; i < kLines; i++)
        if (!(t == 0 ? a : b).SaveData(line)) failed++;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failed.load(), 0);
  const std::string file = sandbox::ReadFile(Path("appdata/vsic.si.dat"));
  // Lines by their kind: "A" or "B" when whole, "mixed" otherwise.
  std::map<std::string, int> seen;
  size_t pos = 0;
  while (pos < file.size()) {
    size_t end = file.find("\r\n", pos);
    if (end == std::string::npos) end = file.size();
    const std::string line = file.substr(pos, end - pos);
    const bool whole = line.size() == kLength && line.find_first_not_of(line[0]) == std::string::npos;
    seen[whole ? line.substr(0, 1) : "mixed"]++;
    pos = end + 2;
  }
  EXPECT_EQ(seen, (std::map<std::string, int>{{"A", kLines}, {"B", kLines}}));
}

TEST_F(OfflineThreads, ARequestSavedDuringAReplayIsNeverLost) {
  constexpr int kSaves = 2000;
  TOrvelStatusInformationClient saver(data_, "http://127.0.0.1:9/x?par=");
  RecordingClient replay("http://127.0.0.1:9/x?par=");
  std::atomic<bool> done{false};
  std::thread saving([&] {
    for (int i = 0; i < kSaves; i++) {
      saver.SaveData(DString(("S" + std::to_string(i)).c_str()));
      std::this_thread::yield();
    }
    done = true;
  });
  // Replays as often as it can while the saves go on, then takes what is left.
  bool last = false;
  while (!last) {
    last = done.load();
    for (const std::string& f : OfflineFiles()) replay.ProcessEventFile(TStringNomFitx(f.c_str()));
  }
  saving.join();
  // A replay queues a bounded share: what it keeps goes with the next ones.
  for (int round = 0; round < 100 && !OfflineFiles().empty(); round++)
    for (const std::string& f : OfflineFiles()) EXPECT_TRUE(replay.ProcessEventFile(TStringNomFitx(f.c_str())));
  EXPECT_TRUE(OfflineFiles().empty());
  std::multiset<std::string> sent;
  for (const std::string& s : replay.Sent()) sent.insert(s);
  std::multiset<std::string> saved;
  for (int i = 0; i < kSaves; i++) saved.insert("S" + std::to_string(i));
  EXPECT_EQ(sent, saved);
}

TEST(TraceThreads, TheRunTagIsReadWhileItIsSet) {
  LogCapture log(6);
  std::thread setter([] {
    for (int i = 0; i < 300; i++) TSessionTrace::SetHeaderApp(i % 2 ? "ABC" : "XYZ");
  });
  for (int i = 0; i < 300; i++) TSessionTrace::CustomRegistraComun("tagged");
  setter.join();
  EXPECT_EQ(log.Count("_ABC  tagged") + log.Count("_XYZ  tagged") + log.Count("STEP1_  tagged"), 300);
  TSessionTrace::SetHeaderApp("");
}

TEST_F(StatsThreads, TheSessionStartIsReadWhileItIsSet) {
  TSessionTrace::SetStep(1);
  TStatusInformation info(nullptr, nullptr, nullptr);
  std::atomic<int> odd{0};
  std::thread reader([&] {
    for (int i = 0; i < 2000; i++) {
      const uint32_t t = info.SessionTime();
      if (t != 0 && t != kT0) odd++;
    }
  });
  for (int i = 0; i < 3; i++) info.SendSessionStart();
  reader.join();
  EXPECT_EQ(odd.load(), 0);
  EXPECT_EQ(info.SessionTime(), kT0);
}

}  // namespace
