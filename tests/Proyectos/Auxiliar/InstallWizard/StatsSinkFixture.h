#pragma once
// The statistics tests against the web-service stand-in's statistics sink: the
// sink opens every record and lists what deviates. The fixture points the
// deployment settings at the sink, the offline folder and the debug copies at
// the sandbox, and puts an injected clock and reachability in place.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SessionGlobals.h"
#include "TDeploymentSettings.h"
#include "TDownloaderGlobals.h"
#include "TSessionTrace.h"
#include "TStatusInformationClient.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "common/Sandbox.h"
#include "peers/PeerProcess.h"
#include "peers/WebServiceSuite.h"

namespace statstest {

inline const char* const kKey = "stats peer key 0123456789abcdXY";
inline constexpr uint32_t kT0 = 1700000000u;

inline std::atomic<uint32_t> g_now{kT0};
inline std::atomic<bool> g_online{true};
inline uint32_t TestClock() { return g_now.load(); }
inline bool TestOnline(TStringErr&) { return g_online.load(); }

class StatsSink : public SandboxedTest {
 protected:
  static void SetUpTestSuite() { peers::StartWebServiceForSuite(ws_, kKey); }
  static void TearDownTestSuite() { peers::StopForSuite(ws_); }

  void SetUp() override {
    SandboxedTest::SetUp();
    ASSERT_NE(ws_, nullptr);
    mkdir(Path("appdata").c_str(), 0700);
    mkdir(Path("docs").c_str(), 0700);
    TStringNomFitx::Set_this_Path_de_AppData(Path("appdata").c_str(), false);
    TStringNomFitx::Set_this_Path_MyDocuments(Path("docs").c_str());
    WriteDeployment("");
    g_now = kT0;
    g_online = true;
    TStatusInformationClientBase::SetClock(TestClock);
    TStatusInformationClientBase::SetInternetCheck(TestOnline);
    downloader_version = "208";
    std::string error;
    ASSERT_TRUE(ws_->SetScript("{}", &error)) << error;
    ws_->ResetLog();
  }
  void TearDown() override {
    TStatusInformationClientBase::SetClock(nullptr);
    TStatusInformationClientBase::SetInternetCheck(nullptr);
    TStringNomFitx::Set_this_Path_MyDocuments("");
    TSessionTrace::SetStep(1);
    ResetSessionGlobals();
    env_.reset();
    TDeploymentSettings::Reload();
    SandboxedTest::TearDown();
  }

  void WriteDeployment(const std::string& extra) {
    const std::string cfg = Path("deployment.cfg");
    ASSERT_TRUE(sandbox::WriteFile(
        cfg, std::string("SealKey=") + kKey + "\nStatsHost=" + ws_->Text("stats_host") + "\n" + extra));
    env_.reset();
    env_ = std::make_unique<ScopedEnv>("SEYVAN_DEPLOYMENT", cfg.c_str());
    TDeploymentSettings::Reload();
  }

  // The sink's statistics entries once n of them are there (it logs a request
  // after answering it); whatever is there when it gives up.
  static std::vector<peers::Json> Stats(size_t n) {
    std::vector<peers::Json> got;
    for (int i = 0; i < 1200; i++) {
      got = ws_->RequestLog("stats");
      if (got.size() >= n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return got;
  }

  // A record the sink opened without a problem.
  static void ExpectClean(const peers::Json& e) {
    EXPECT_EQ(e["problems"].Size(), 0u) << (e["problems"].Size() ? e["problems"][0].Str() : "");
    EXPECT_TRUE(e["record"].IsObject());
  }
  static const peers::Json& Provider(const peers::Json& e) {
    return e["record"]["orvel_StatusInformation"]["provider_data"];
  }

  static peers::PeerProcess* ws_;
  std::unique_ptr<ScopedEnv> env_;
};

inline peers::PeerProcess* StatsSink::ws_ = nullptr;

}  // namespace statstest
