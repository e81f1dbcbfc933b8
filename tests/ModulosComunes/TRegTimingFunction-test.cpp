// The slow-call timer and the busy cursor on the GUI thread, with a stepped clock.
#include "TRegTimingFunction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VLogG.h"
#include "common/LogCapture.h"
#include "platform/cursor.h"

namespace {

// The clock in milliseconds. It moves only when a test adds to it, so elapsed times are exact and
// no test has to wait.
double g_ms = 1000.0;
double Reloj() { return g_ms; }

class TimingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ms = 1000.0;
    // The tick source is static, so TearDown passes nullptr to remove it; the log level is put
    // back for the same reason.
    TRegTimingFunction::SetTickSource(&Reloj);
    old_level_ = GetLogLevel();
  }
  void TearDown() override {
    TRegTimingFunction::SetTickSource(nullptr);
    SetLogLevel(old_level_);
  }
  int old_level_ = 6;
};

TEST_F(TimingTest, LogsOnlyPastTheThreshold) {
  LogCapture cap(8);
  {
    TRegTimingFunction t("exact", 200, true, false, true);
    g_ms += 200.0;
    EXPECT_EQ(t.End(nullptr), 200);
  }
  EXPECT_TRUE(cap.Lines().empty()) << "exactly at the threshold is not slow";
  {
    // End is not called here, so the destructor has to close the timer and log the 512 ms as
    // 0.512.
    TRegTimingFunction t("CWMIWrapper::Initialize()", 30, true, false, true);
    g_ms += 512.0;
  }
  {
    TRegTimingFunction t("half", 200, true, false, true);
    // 200.5 passes the limit of 200 although End returns the whole number 200, so the comparison
    // has to use the fraction before it is cut off.
    g_ms += 200.5;
    EXPECT_EQ(t.End("more"), 200);
  }
  const auto lines = cap.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[D] Warning_Orvela: (MT) [I] LogC: 0.512 segs: CWMIWrapper::Initialize()");
  // Only the first digits are compared, as 0.2005 may be printed as 0.200 or 0.201.
  EXPECT_EQ(lines[1].rfind("[D] Warning_Orvela: (MT) [I] LogC: 0.20", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find(" segs: half  -> more"), std::string::npos) << lines[1];
}

TEST_F(TimingTest, WithoutWarningTheLineGoesStraightToTheLog) {
  LogCapture cap(6);
  {
    // The third argument chooses the route: with false the line is written directly as [I] and
    // passes at level 6, with true it goes through the warning channel.
    TRegTimingFunction t("f", 100, false, false, true);
    g_ms += 1234.0;
  }
  {
    // Through the warning channel the line is level 7: filtered at 6.
    TRegTimingFunction t("g", 100, true, false, true);
    g_ms += 1234.0;
  }
  EXPECT_EQ(cap.Lines(), std::vector<std::string>({"[I] LogC: 1.234 segs: f"}));
}

TEST_F(TimingTest, NothingBelowLevelSix) {
  LogCapture cap(5);
  TRegTimingFunction t("f", 10, false, false, true);
  g_ms += 100000.0;
  // At level 5 the time is still measured and returned; only the line is left out.
  EXPECT_EQ(t.End(nullptr), 100000);
  EXPECT_TRUE(cap.Lines().empty());
}

TEST_F(TimingTest, NestedGuiTimersAreIndentedAndEndOnce) {
  LogCapture cap(8);
  // indent is shared by all timers, so the test compares with its value at the start and does not
  // assume 0.
  const int32_t antes = TRegTimingFunction::indent.load();
  {
    // With a threshold of 0, even 1 ms counts as slow.
    TRegTimingFunction outer("outer", 0, false, false, true);
    {
      TRegTimingFunction inner("inner", 0, false, false, true);
      EXPECT_EQ(TRegTimingFunction::indent.load(), antes + 2);
      g_ms += 1.0;
    }
    g_ms += 1.0;
    outer.End(nullptr);
  }  // the destructor after End logs nothing more
  EXPECT_EQ(TRegTimingFunction::indent.load(), antes);
  // The inner timer ends first, so its line comes first, with two extra spaces for its depth. The
  // outer one spans both steps, 1 + 1 = 2 ms.
  EXPECT_EQ(cap.Lines(), std::vector<std::string>({"[I] LogC:   0.001 segs: inner", "[I] LogC: 0.002 segs: outer"}));
}

// ---------------------------------------------------------------- busy cursor

class BusyCursorTest : public TimingTest {
 protected:
  void SetUp() override {
    TimingTest::SetUp();
    plat::gui::ModelResetCursor();
    // A busy state left over from earlier would make the first TRelojTierra of a test behave like
    // an inner one, which leaves the cursor alone.
    TRelojTierra::CancelPrevs();
  }
  void TearDown() override {
    // Both callbacks are static and would stay in force for later tests; with the first one set,
    // the cursor would not change at all.
    TRelojTierra::SetCallbackRelojTierra(nullptr, nullptr);
    TRelojTierra::SetCallback_DebugTimeEx(nullptr, nullptr);
    TRelojTierra::CancelPrevs();
    TimingTest::TearDown();
  }
  static int Cursor() { return plat::gui::ModelCursorId(plat::gui::ModelCurrentCursor()); }
};

TEST_F(BusyCursorTest, OnlyTheOuterOneSetsAndRestores) {
  {
    TRelojTierra outer(true);
    EXPECT_TRUE(TRelojTierra::isOn());
    EXPECT_EQ(Cursor(), plat::gui::kCursorWait);
    {
      TRelojTierra inner(true);
      // Still 1, the outer object's call: the inner one found the busy state on and did not set
      // the cursor.
      EXPECT_EQ(plat::gui::ModelSetCursorCount(), 1);
    }
    EXPECT_TRUE(TRelojTierra::isOn()) << "the inner one leaves the outer busy state alone";
    EXPECT_EQ(Cursor(), plat::gui::kCursorWait);
  }
  EXPECT_EQ(plat::gui::ModelSetCursorCount(), 2);
  EXPECT_EQ(plat::gui::ModelCurrentCursor(), nullptr) << "the cursor before was none";
  // Restoring a NULL cursor still ends the busy state, so the next one acts again.
  EXPECT_FALSE(TRelojTierra::isOn());
  {
    TRelojTierra again(false);
    // Built with false, the object has not set a cursor yet. Activa(true) does so with the
    // app-starting shape, and with its restore the count goes from 2 to 4.
    again.Activa(true);
    EXPECT_EQ(Cursor(), plat::gui::kCursorAppStarting);
  }
  EXPECT_EQ(plat::gui::ModelSetCursorCount(), 4);
  EXPECT_FALSE(TRelojTierra::isOn());
}

TEST_F(BusyCursorTest, RestoresTheCursorItReplaced) {
  // An arrow is set first so that the restore has a real cursor to go back to, and not none as in
  // the test above.
  plat::gui::SetCursor(plat::gui::LoadStandardCursor(plat::gui::kCursorArrow));
  {
    TRelojTierra r(true);
    EXPECT_EQ(Cursor(), plat::gui::kCursorWait);
  }
  EXPECT_EQ(Cursor(), plat::gui::kCursorArrow);
}

TEST_F(BusyCursorTest, CancelPrevsLetsTheNextOneAct) {
  TRelojTierra first(true);
  // The shared busy state is dropped although first is still alive, so second acts as an outer
  // one: its set and its restore are calls 2 and 3.
  TRelojTierra::CancelPrevs();
  EXPECT_FALSE(TRelojTierra::isOn());
  {
    TRelojTierra second(true);
    EXPECT_EQ(plat::gui::ModelSetCursorCount(), 2);
  }
  EXPECT_EQ(plat::gui::ModelSetCursorCount(), 3);
}

// Both callbacks write to this one list, and each entry starts with the tag passed as user data,
// so a lost or mixed-up data pointer would show.
std::vector<std::string> g_eventos;
void Busy(void* d, bool on) { g_eventos.push_back(std::string(static_cast<const char*>(d)) + (on ? " on" : " off")); }
void Largo(void* d, int ms) {
  g_eventos.push_back(std::string(static_cast<const char*>(d)) + " " + std::to_string(ms));
}

TEST_F(BusyCursorTest, CallbacksReplaceTheCursorAndReportLongWaits) {
  static const char kTag[] = "app";
  g_eventos.clear();
  TRelojTierra::SetCallbackRelojTierra(&Busy, const_cast<char*>(kTag));
  {
    // With this callback set, no cursor call is made. The inner object adds no events either, so a
    // single on and off pair is left.
    TRelojTierra r(true);
    TRelojTierra inner(true);
  }
  EXPECT_EQ(g_eventos, std::vector<std::string>({"app on", "app off"}));
  EXPECT_EQ(plat::gui::ModelSetCursorCount(), 0);

  TRelojTierra::SetCallbackRelojTierra(nullptr, nullptr);
  TRelojTierra::SetCallback_DebugTimeEx(&Largo, const_cast<char*>(kTag));
  g_eventos.clear();
  LogCapture cap(8);
  {
    // 1000 ms brings neither a callback nor a log line, while the 2500 ms below bring both; the
    // callback gets the time in whole milliseconds.
    TRelojTierra r(true);
    g_ms += 1000.0;
  }
  {
    TRelojTierra r(true);
    g_ms += 2500.0;
  }
  EXPECT_EQ(g_eventos, std::vector<std::string>({"app 2500"}));
  // The busy cursor's own timer has a 2 s threshold.
  EXPECT_EQ(cap.Lines(),
            std::vector<std::string>(
                {"[D] Warning_Orvela: (MT) [I] LogC: 2.500 segs: TRelojTierra  -> TRelojTierra::Desactiva"}));
}

}  // namespace
