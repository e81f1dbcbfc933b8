/*
 * Tests the recursive lock TCriticalSectionVXR with its scope guards, the auto-reset event
 * TEventVXR and the re-entry guard TNoReentrar. Whether a lock is held is probed from a second
 * thread, because the holder's own thread may enter again. Warnings about long waits and long
 * holds are checked by feeding the guard scripted clock readings and searching the captured log,
 * so thresholds can be hit to the millisecond without sleeping. One contention case uses the real
 * clock.
 */
#include "TCriticalSectionVXR.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <new>
#include <thread>
#include <vector>

#include "common/LogCapture.h"

namespace {

// A scripted millisecond clock: every reading returns the next value.
std::atomic<uint32_t> g_ticks[8];
// Counts readings since the last Script call; from the eighth on, the last slot is returned again.
std::atomic<int> g_tick_reads{0};
uint32_t ScriptedTicks() {
  int i = g_tick_reads.fetch_add(1);
  return g_ticks[i < 8 ? i : 7].load();
}
void Script(std::initializer_list<uint32_t> values) {
  // Needs between one and eight values. The last one fills the remaining slots, so extra readings
  // see no time pass.
  int i = 0;
  for (uint32_t v : values) g_ticks[i++].store(v);
  for (; i < 8; ++i) g_ticks[i].store(g_ticks[i - 1].load());
  g_tick_reads.store(0);
}

// The tick source is shared by all guards, so it is put back in a destructor, whatever way the
// test ends.
class ScriptedClock {
 public:
  ScriptedClock() { TCriticalSectionVXREntra::SetTickSource(&ScriptedTicks); }
  ~ScriptedClock() { TCriticalSectionVXREntra::SetTickSource(nullptr); }
};

// Tries to enter from a fresh thread and leaves at once if it got in, so the probe does not change
// the lock. The join comes before got is read.
bool HeldElsewhere(TCriticalSectionVXR& cs) {
  bool got = true;
  std::thread t([&] {
    got = cs.TryEntra();
    if (got) cs.Sale();
  });
  t.join();
  return !got;
}

const char* kWaitText = "Bloqeado esperando en TCriticalSectionVXREntra::Entra ";
const char* kHoldText = "TCriticalSectionVXREntra::Sale:  tiempo excesivo dentro";

}  // namespace

TEST(TCriticalSectionVXR, GuardInitialisesZeroStorageAndConstructorKeepsIt) {
  // What a static lock looks like before its constructor ran: zero bytes.
  alignas(TCriticalSectionVXR) unsigned char raw[sizeof(TCriticalSectionVXR)];
  std::memset(raw, 0, sizeof raw);
  auto* cs = reinterpret_cast<TCriticalSectionVXR*>(raw);
  {
    TCriticalSectionVXREntra g(*cs);
    // The guard finds zeroed storage, sets the lock up and leaves this mark. The constructor run
    // later on the same bytes sees the mark and keeps the live state.
    EXPECT_EQ(cs->constructed, 0xC0451F09u);
    EXPECT_TRUE(g.Dentro());
    // The late constructor runs while the lock is held: it must not reset it.
    TCriticalSectionVXR* same = new (raw) TCriticalSectionVXR;
    EXPECT_EQ(same, cs);
    EXPECT_TRUE(HeldElsewhere(*cs));
  }
  EXPECT_FALSE(HeldElsewhere(*cs));
  // The storage is a plain byte array, so the destructor has to be called by hand. It clears the
  // mark.
  cs->~TCriticalSectionVXR();
  EXPECT_EQ(cs->constructed, 0u);
}

TEST(TCriticalSectionVXR, RecursiveOnOneThreadExclusiveAcrossThreads) {
  TCriticalSectionVXR cs;
  {
    TCriticalSectionVXREntra a(cs);
    TCriticalSectionVXREntra b(cs);  // the same thread enters again
    EXPECT_TRUE(b.Dentro());
    EXPECT_TRUE(HeldElsewhere(cs));
    // Every entry needs its own exit: after this one the lock is still held through guard a.
    b.Sale();
    EXPECT_TRUE(HeldElsewhere(cs));  // one level still held
  }
  EXPECT_FALSE(HeldElsewhere(cs));
}

TEST(TCriticalSectionVXR, ProtectsCounterUnderContention) {
  TCriticalSectionVXR cs;
  long counter = 0;
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] {
      for (int k = 0; k < 20000; ++k) {
        TCriticalSectionVXREntra g(cs);
        ++counter;
      }
    });
  for (auto& t : ts) t.join();
  // Four threads of 20000 steps each; an increment lost to a race would leave the sum below 80000.
  EXPECT_EQ(counter, 80000);
}

TEST(TCriticalSectionVXR, TryEntraAndStraySale) {
  TCriticalSectionVXR cs;
  // With false the guard is made without entering, and TryEntra later takes the lock for it.
  TCriticalSectionVXREntra g(cs, false);
  EXPECT_FALSE(g.Dentro());
  EXPECT_TRUE(g.TryEntra());
  std::thread t([&] {
    TCriticalSectionVXREntra other(cs, false);
    EXPECT_FALSE(other.TryEntra());
    EXPECT_FALSE(other.Dentro());
    cs.Sale();  // not the holder: must not release the other thread's hold
  });
  t.join();
  EXPECT_TRUE(HeldElsewhere(cs));
  g.Sale();
  EXPECT_FALSE(HeldElsewhere(cs));
}

TEST(TCriticalSectionVXR, DebStringFollowsEntraAndSale) {
  TCriticalSectionVXR cs;
  cs.Entra("aqui");
  EXPECT_STREQ(cs.debString, "aqui");
  cs.Sale();
  EXPECT_EQ(cs.debString, nullptr);
  EXPECT_FALSE(cs.IsBlocked());
}

TEST(TCriticalSectionVXR, NullLockGuardIsInert) {
  LogCapture log(8);
  const TCriticalSectionVXR* none = nullptr;
  {
    TCriticalSectionVXREntra g(none);
    EXPECT_FALSE(g.Dentro());
    // For a null lock Entra reports false but TryEntra reports true, while Dentro stays false and
    // nothing is logged. Callers cannot take a true TryEntra as proof that a lock is held.
    EXPECT_FALSE(g.Entra());
    EXPECT_TRUE(g.TryEntra());
    EXPECT_FALSE(g.warn);
  }
  EXPECT_EQ(log.Count("83001"), 0);
  EXPECT_FALSE(log.Contains("TCriticalSectionVXREntra"));
}

TEST(TCriticalSectionVXR, HoldWarningThreshold) {
  struct Case {
    uint32_t exit_at;
    // The limit itself is still allowed: entering at 1000 and leaving at 1600 is a hold of 600 ms
    // and stays silent, 601 ms warns.
    bool warns;
  } cases[] = {{1600, false}, {1601, true}, {2000, true}};
  for (const Case& c : cases) {
    LogCapture log(8);
    ScriptedClock clock;
    TCriticalSectionVXR cs;
    Script({1000, 1000, c.exit_at});  // before the wait, after it, at release
    { TCriticalSectionVXREntra g(cs); }
    const std::string text = std::to_string(c.exit_at - 1000) + "ms " + kHoldText;
    EXPECT_EQ(log.Count(text), c.warns ? 1 : 0) << c.exit_at;
    EXPECT_EQ(log.Count(kHoldText), c.warns ? 1 : 0) << c.exit_at;
  }
}

TEST(TCriticalSectionVXR, WaitWarningThresholdAndDt) {
  struct Case {
    uint32_t entered_at;
    const char* where;
    bool warns;
    std::string text;
  } cases[] = {
      {100, "cola", false, ""},
      {101, "cola", true, std::string("101ms ") + kWaitText + "cola"},
      {350, nullptr, true, std::string("350ms ") + kWaitText},
  };
  for (const Case& c : cases) {
    LogCapture log(8);
    ScriptedClock clock;
    TCriticalSectionVXR cs;
    // The wait runs from 0 to entered_at: 100 ms is silent, 101 ms warns. The third reading
    // repeats the second, so the hold lasts 0 ms and adds no warning of its own.
    Script({0, c.entered_at, c.entered_at});
    int dt = -1;
    {
      TCriticalSectionVXREntra g(cs, true, nullptr, &dt, c.where);
      // The wait time is handed out even when it is too short for a warning.
      EXPECT_EQ(dt, static_cast<int>(c.entered_at));
    }
    EXPECT_EQ(log.Count(kWaitText), c.warns ? 1 : 0) << c.entered_at;
    if (c.warns) {
      // Only the end of the line is compared, because the log puts its own prefix before the text.
      // This also shows that a null place adds nothing after the phrase.
      bool exact = false;
      for (const std::string& line : log.Lines())
        if (line.size() >= c.text.size() && line.compare(line.size() - c.text.size(), c.text.size(), c.text) == 0)
          exact = true;
      EXPECT_TRUE(exact) << c.text;
    }
  }
}

TEST(TCriticalSectionVXR, ClearedWarnSilencesBothWarnings) {
  LogCapture log(8);
  ScriptedClock clock;
  TCriticalSectionVXR cs;
  Script({0, 500, 5000});
  {
    // A wait of 500 ms and a hold of 4500 ms would both warn. The guard starts outside the lock so
    // that warn can be cleared before the wait begins.
    TCriticalSectionVXREntra g(cs, false);
    g.warn = false;
    EXPECT_TRUE(g.Entra());
  }
  EXPECT_FALSE(log.Contains("TCriticalSectionVXREntra"));
}

TEST(TCriticalSectionVXR, RealContentionWarnsFromWaitingThread) {
  LogCapture log(8);
  TCriticalSectionVXR cs;
  TEventVXR holding;
  TEventVXR waiting;
  // The holder keeps the lock until the waiter is on its way in, and then for
  // well over the warning threshold, so the wait is real whatever the load.
  std::thread holder([&] {
    TCriticalSectionVXREntra g(cs);
    // Under load the hold could grow long enough to warn as well; this keeps the log to the
    // waiter's message.
    g.warn = false;
    holding.SetEvent();
    ASSERT_EQ(waiting.WaitForSingleObject(60000), static_cast<int>(WAIT_OBJECT_0));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  });
  // The waiter starts only once the lock is taken, or it might get in first and never wait. The
  // long limits turn a hang into a failure.
  ASSERT_EQ(holding.WaitForSingleObject(60000), static_cast<int>(WAIT_OBJECT_0));
  int dt = 0;
  std::thread waiter([&] {
    waiting.SetEvent();
    TCriticalSectionVXREntra g(cs, true, nullptr, &dt, "worker");
  });
  holder.join();
  waiter.join();
  EXPECT_GT(dt, 100);
  EXPECT_EQ(log.Count(std::string(kWaitText) + "worker"), 1);
}

TEST(TCriticalSectionVXRSale, LeavesForTheScope) {
  TCriticalSectionVXR cs;
  TCriticalSectionVXREntra g(cs);
  {
    // The reverse of a guard: it leaves the lock on construction and enters again on destruction,
    // so the caller must already hold it.
    TCriticalSectionVXRSale out(cs);
    EXPECT_FALSE(HeldElsewhere(cs));
  }
  EXPECT_TRUE(HeldElsewhere(cs));
}

TEST(TEventVXR, AutoResetReleasesOneWaitPerSignal) {
  TEventVXR ev;
  ASSERT_NE(ev.GetHandle(), nullptr);
  EXPECT_EQ(ev.WaitForSingleObject(0), static_cast<int>(WAIT_TIMEOUT));
  ev.SetEvent();
  ev.SetEvent();  // two signals before one wait count once
  EXPECT_EQ(ev.WaitForSingleObject(0), static_cast<int>(WAIT_OBJECT_0));
  // The wait before this one used up the signal, so another has to time out.
  EXPECT_EQ(ev.WaitForSingleObject(30), static_cast<int>(WAIT_TIMEOUT));
  ev.SetEvent();
  ev.ResetEvent();
  EXPECT_EQ(ev.WaitForSingleObject(0), static_cast<int>(WAIT_TIMEOUT));
}

TEST(TEventVXR, WakesAWaitingThreadExactlyOnce) {
  TEventVXR ev;
  std::atomic<int> woken{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 2; ++i)
    ts.emplace_back([&] {
      if (ev.WaitForSingleObject(2000) == static_cast<int>(WAIT_OBJECT_0)) ++woken;
    });
  // Gives both threads time to be waiting. Their limit of 2000 ms is well beyond the 250 ms of
  // pauses, so the second is still there for the second signal.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ev.SetEvent();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(woken.load(), 1);
  ev.SetEvent();
  for (auto& t : ts) t.join();
  EXPECT_EQ(woken.load(), 2);
}

TEST(TNoReentrar, SetsForTheScopeOnly) {
  static bool busy = false;
  int runs = 0;
  std::function<void(int)> f = [&](int depth) {
    if (busy) return;
    TNoReentrar guard(busy);
    ++runs;
    // The nested call finds busy set and returns before counting, so runs stays at 1 although
    // depth would allow more. Leaving the outer call clears the flag.
    if (depth < 3) f(depth + 1);
  };
  f(0);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(busy);
}
