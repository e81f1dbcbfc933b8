// The lock guard's polling entry: a caller that hands down a monitor waits for
// a lock in pauses, shows that it is blocked, and gives up when stopped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "TCriticalSectionVXR.h"
#include "TMonitorProc.h"
#include "common/Sandbox.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

std::string Txt(const TMonitorProc& m) { return std::string(DString(m.texto_proceso).c_str()); }

// Holds a lock on its own thread until told to let go.
class Holder {
 public:
  explicit Holder(TCriticalSectionVXR& crit)
      : thread_([this, &crit] {
          TCriticalSectionVXREntra g(crit);
          held_ = true;
          while (!release_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }) {
    while (!held_.load()) std::this_thread::yield();
  }
  ~Holder() {
    Release();
    thread_.join();
  }
  void Release() { release_ = true; }

 private:
  std::atomic<bool> held_{false};
  std::atomic<bool> release_{false};
  std::thread thread_;
};

bool TakenElsewhere(TCriticalSectionVXR& crit) {
  bool taken = false;
  std::thread t([&] {
    TCriticalSectionVXREntra g(crit, false);
    taken = !g.TryEntra();
  });
  t.join();
  return taken;
}

}  // namespace

TEST(TCriticalSectionVXRMonitor, AStopEndsTheWaitAfterItShowsItIsBlocked) {
  TCriticalSectionVXR crit;
  Holder holder(crit);
  TMonitorProc mon;
  const auto t0 = Clock::now();
  std::atomic<long long> ms_to_blocked{-1};
  std::thread canceller([&] {
    while (Txt(mon) != "Blocked at CriticalSection.") std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ms_to_blocked = MsSince(t0);
    mon.Cancelar();
  });
  int waited = -7;
  TCriticalSectionVXREntra g(crit, true, &mon, &waited);
  canceller.join();
  EXPECT_FALSE(g.Dentro());
  // Over a hundred tries come first, each after a pause: no busy spinning.
  EXPECT_GE(ms_to_blocked.load(), 90);
  EXPECT_GE(waited, 90);
  g.Sale();  // releases nothing
  holder.Release();
}

TEST(TCriticalSectionVXRMonitor, TheLockIsTakenOnceItsHolderLetsGo) {
  TCriticalSectionVXR crit;
  auto* holder = new Holder(crit);
  TMonitorProc mon;
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    holder->Release();
  });
  TCriticalSectionVXREntra g(crit, true, &mon);
  releaser.join();
  ASSERT_TRUE(g.Dentro());
  EXPECT_TRUE(TakenElsewhere(crit));
  g.Sale();
  delete holder;
  EXPECT_FALSE(TakenElsewhere(crit));
}

TEST(TCriticalSectionVXRMonitor, AStopAlreadySetGivesUpAtTheFirstMissOnly) {
  TCriticalSectionVXR crit;
  TMonitorProc mon;
  mon.Cancelar();
  {
    // A free lock is taken even by a stopped caller.
    TCriticalSectionVXREntra g(crit, true, &mon);
    EXPECT_TRUE(g.Dentro());
  }
  Holder holder(crit);
  // Stretched so that even one pause between tries would last minutes.
  ScopedEnv lento("SEYVAN_TIME_SCALE", "100000");
  const auto t0 = Clock::now();
  TCriticalSectionVXREntra g(crit, false);
  EXPECT_FALSE(g.Entra(&mon));
  EXPECT_LT(MsSince(t0), 60000);
  EXPECT_EQ(Txt(mon), "");  // never got as far as blocking
}

TEST(TCriticalSectionVXRMonitor, AStopOnAnAncestorEndsAChildsWait) {
  TCriticalSectionVXR crit;
  Holder holder(crit);
  TMonitorProc raiz;
  TMonitorProcHijo hijo(&raiz, 1, true);
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    raiz.stop = true;
  });
  TCriticalSectionVXREntra g(crit, true, &hijo);
  canceller.join();
  EXPECT_FALSE(g.Dentro());
}
