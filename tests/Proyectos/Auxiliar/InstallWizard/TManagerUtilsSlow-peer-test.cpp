// The slow-process timer's statistics against the statistics sink: one session
// update for each whole minute of the session, however many 100 ms ticks fall
// in that second (the clock is moved, never waited for).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "StatsSinkFixture.h"
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TStringNomFitx.h"
#include "TraceLines.h"
#include "common/LogCapture.h"
#include "installwizard.h"
#include "platform/drives.h"

namespace {

using statstest::g_now;
using statstest::kT0;

class TimerStats : public statstest::StatsSink {
 protected:
  void SetUp() override {
    StatsSink::SetUp();
    scale_ = std::make_unique<ScopedEnv>("SEYVAN_TIME_SCALE", "0.001");
    ::mkdir(Path("config").c_str(), 0700);
    xdg_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Path("config").c_str());
    ::mkdir(Path("prog").c_str(), 0755);
    std::string exe;
    ASSERT_TRUE(plat::fromNative(Path("prog/SeyvanDownloader2").c_str(), &exe));
    TStringNomFitx::Set_this_Path_Exe(exe.c_str());
    SetInstallWizardStep(2);
    tracelines::UseTag(2);
    TManagerUtils::SetTimerClock(statstest::TestClock);
  }
  void TearDown() override {
    frame_.reset();
    TManagerUtils::SetTimerClock(nullptr);
    SetInstallWizardStep(1);
    TStringNomFitx::Set_this_Path_Exe("");
    xdg_.reset();
    scale_.reset();
    StatsSink::TearDown();
  }

  static int Count(const std::vector<peers::Json>& log, const char* kind) {
    int n = 0;
    for (const auto& e : log) n += e["record_kind"].Str() == kind ? 1 : 0;
    return n;
  }

  std::unique_ptr<MyFrame> frame_;

 private:
  std::unique_ptr<ScopedEnv> scale_;
  std::unique_ptr<ScopedEnv> xdg_;
};

TEST_F(TimerStats, OneSessionUpdatePerWholeMinute) {
  DString params;
  frame_ = std::make_unique<MyFrame>(DString(""), params, true, -1, -1, 650, 450, nullptr, 58);
  TManagerUtils& utils = *frame_->m_manager_utils;
  ASSERT_EQ(Stats(1).size(), 1u);  // the session's start

  LogCapture cap;
  const uint32_t seconds[] = {59, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 61, 119, 120, 120, 120, 121};
  for (uint32_t s : seconds) {
    g_now = kT0 + s;
    utils.Timer();
  }
  int inside = 0;
  for (const std::string& t : tracelines::Texts(cap)) {
    if (t.rfind("TManagerUtils::OnTimer() . inside ", 0) == 0) inside++;
  }
  EXPECT_EQ(inside, 2);
  EXPECT_TRUE(
      cap.Contains("TManagerUtils::OnTimer() . inside  . istimecountlyevent=1 . duration_session=60 . "
                   "sessionTime=1700000000 . currentTime=1700000060"));

  // The session's end follows the updates when the frame goes.
  g_now = kT0 + 130;
  frame_.reset();
  // The records leave from the download queue: wait until the end is there
  // and nothing is on its way.
  std::vector<peers::Json> log;
  for (int i = 0; i < 600; ++i) {
    log = Stats(0);
    if (Count(log, "end_session") == 1 && Count(log, "session_update") >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  log = Stats(0);
  EXPECT_EQ(Count(log, "begin_session"), 1);
  EXPECT_EQ(Count(log, "session_update"), 2);
  EXPECT_EQ(Count(log, "end_session"), 1);
  int minute = 1;
  for (const auto& e : log) {
    if (e["record_kind"].Str() != "session_update") continue;
    ExpectClean(e);
    EXPECT_EQ(Provider(e)["session_duration"].Int(), 60 * minute);
    minute++;
  }
}

}  // namespace
