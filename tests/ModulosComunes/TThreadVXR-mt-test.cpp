#include "TThreadVXR.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/LogCapture.h"
#include "platform/messageloop.h"
#include "platform/thread.h"

namespace gui = plat::gui;
using Clock = std::chrono::steady_clock;

namespace {

long long MsSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// A worker that blocks in Run until released and records what it saw.
class Gate : public TThreadVXR {
 public:
  explicit Gate(const char* name = "GateThread") : TThreadVXR(name) {}
  ~Gate() override {
    Open();
    WaitForExit(-1, -1);
  }
  int Run() override {
    status_in_run = GetStatus();
    in_main_in_run = InMainThreadNow();
    tid_in_run = plat::CurrentThreadId();
    entered.SetEvent();
    release.WaitForSingleObject(INFINITE);
    return 0;
  }
  void Finally() override { status_in_finally = GetStatus(); }
  void Open() { release.SetEvent(); }

  TEventVXR entered;
  TEventVXR release;
  std::atomic<EnumTThreadStatus> status_in_run{Null0};
  std::atomic<EnumTThreadStatus> status_in_finally{Null0};
  std::atomic<bool> in_main_in_run{true};
  std::atomic<DWORD> tid_in_run{0};
};

std::string CommOf(DWORD tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string s;
  std::getline(f, s);
  return s;
}

}  // namespace

TEST(TThreadVXR, StatesFollowEachOtherInOrder) {
  Gate g;
  EXPECT_EQ(g.GetStatus(), Null0);
  EXPECT_EQ(g.hThread, nullptr);
  ASSERT_TRUE(g.Start());
  ASSERT_EQ(g.entered.WaitForSingleObject(5000), static_cast<int>(WAIT_OBJECT_0));
  EXPECT_EQ(g.GetStatus(), Running);
  EXPECT_EQ(g.status_in_run.load(), Running);
  EXPECT_FALSE(g.Start());  // already running
  g.Open();
  EXPECT_TRUE(g.WaitForExit(5000, -1));
  EXPECT_EQ(g.GetStatus(), Finished);
  EXPECT_EQ(g.status_in_finally.load(), Running);  // Closing comes after Finally
}

TEST(TThreadVXR, ThreadIdNameAndMainThread) {
  EXPECT_TRUE(TThreadVXR::InMainThreadNow());
  Gate g("NamedWorkerThreadLong");
  ASSERT_TRUE(g.Start());
  ASSERT_EQ(g.entered.WaitForSingleObject(5000), static_cast<int>(WAIT_OBJECT_0));
  EXPECT_FALSE(g.in_main_in_run.load());
  EXPECT_EQ(g.threadid, g.tid_in_run.load());        // known as soon as Start returns
  EXPECT_EQ(CommOf(g.threadid), "NamedWorkerThre");  // cut to 15 bytes
  SetThreadName(g.threadid, "renamed");
  EXPECT_EQ(CommOf(g.threadid), "renamed");
  g.Open();
  EXPECT_TRUE(g.WaitForExit(5000, -1));
  EXPECT_EQ(TThreadVXR::ThreadIdToStr(1234), "1234");
  EXPECT_EQ(TThreadVXR::GetCurrentThreadIdStr(), TThreadVXR::ThreadIdToStr(plat::CurrentThreadId()));
  EXPECT_EQ(TThreadVXR::GetCurrentThreadSpidStr(), "");
}

TEST(TThreadVXR, WaitForExitWithAndWithoutLimit) {
  Gate never("never");
  const Clock::time_point t0 = Clock::now();
  // Never started: at once. The limit is far beyond any slowness of a loaded
  // machine, so only a wait that honoured it could come near it.
  EXPECT_TRUE(never.WaitForExit(120000, -1));
  EXPECT_LT(MsSince(t0), 60000);

  Gate g;
  ASSERT_TRUE(g.Start());
  ASSERT_EQ(g.entered.WaitForSingleObject(5000), static_cast<int>(WAIT_OBJECT_0));
  // 120 ms: two polls of 50 ms, then false.
  const Clock::time_point t1 = Clock::now();
  EXPECT_FALSE(g.WaitForExit(120, -1));
  EXPECT_GE(MsSince(t1), 100);
  EXPECT_EQ(g.GetStatus(), Running);

  // Without limit: ends when the thread does.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    g.Open();
  });
  EXPECT_TRUE(g.WaitForExit(-1, -1));
  EXPECT_EQ(g.GetStatus(), Finished);
  opener.join();
}

namespace {
// Outside the object: a derived part is gone once the base destructor runs.
TEventVXR g_slow_entered;
TEventVXR g_slow_release;

class Slow : public TThreadVXR {
 public:
  Slow() : TThreadVXR("Slow") {}
  int Run() override {
    g_slow_entered.SetEvent();
    g_slow_release.WaitForSingleObject(INFINITE);
    return 0;
  }
};
}  // namespace

TEST(TThreadVXR, DeletingARunningThreadWaitsForIt) {
#if defined(__SANITIZE_THREAD__)
  // Deleting a polymorphic object while its thread still runs is reported by
  // ThreadSanitizer as a race on the vtable pointer (the thread's virtual call
  // of Finally against the destructor), which is exactly the misuse the wait
  // defuses; AddressSanitizer checks the memory side of it.
  GTEST_SKIP() << "misuse under test; checked by the AddressSanitizer build";
#endif
  LogCapture log(8);
  auto* s = new Slow;
  ASSERT_TRUE(s->Start());
  ASSERT_EQ(g_slow_entered.WaitForSingleObject(5000), static_cast<int>(WAIT_OBJECT_0));
  std::atomic<bool> released{false};
  std::thread releaser([&released] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    released = true;
    g_slow_release.SetEvent();
  });
  // Only the address is compared once the object is gone.
  const auto address = reinterpret_cast<std::uintptr_t>(s);
  // The thread still has to set its status after Run: freeing the object now
  // would let it write into freed memory, so the delete waits for the thread.
  delete s;
  EXPECT_TRUE(released.load());
  releaser.join();
  EXPECT_TRUE(log.Contains("============ status != Closed"));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tareaDeleted()), address);
}

TEST(TThreadVXR, AnExceptionInRunIsLoggedAndTheThreadStillFinishes) {
  LogCapture log(8);
  struct Thrower : TThreadVXR {
    Thrower() : TThreadVXR("Thrower") {}
    int Run() override { throw std::runtime_error("worker blew up"); }
    void Finally() override { finally_ran = true; }
    std::atomic<bool> finally_ran{false};
  } t;
  ASSERT_TRUE(t.Start());
  EXPECT_TRUE(t.WaitForExit(5000, -1));
  EXPECT_TRUE(t.finally_ran.load());
  EXPECT_TRUE(log.Contains("worker blew up"));
}

TEST(TThreadVXR, PriorityFollowsTheTableAndIgnoresOtherValues) {
  Gate g;
  ASSERT_TRUE(g.Start());
  ASSERT_EQ(g.entered.WaitForSingleObject(5000), static_cast<int>(WAIT_OBJECT_0));
  EXPECT_EQ(plat::GetThreadPriority(g.threadid), 0);
  g.SetPriority(Lower);
  EXPECT_EQ(plat::GetThreadPriority(g.threadid), -1);
  g.SetPriority(static_cast<EnumThreadPriority>(7));
  EXPECT_EQ(plat::GetThreadPriority(g.threadid), -1);
  g.SetPriority(Idle);
  EXPECT_EQ(plat::GetThreadPriority(g.threadid), -15);
  g.Open();
  EXPECT_TRUE(g.WaitForExit(5000, -1));
  g.SetPriority(Normal);  // finished: nothing happens, nothing breaks

  // The calling thread's own priority.
  std::thread t([] {
    TThreadVXR::SetPriority_s(Lowest);
    EXPECT_EQ(plat::GetThreadPriority(plat::CurrentThreadId()), -2);
  });
  t.join();
}

namespace {
std::atomic<int> g_destroyed{0};

class Detached : public TThreadVXR {
 public:
  explicit Detached(std::atomic<bool>* gone) : TThreadVXR("Detached"), gone_(gone) { Set_FreeOnTerminate(true); }
  ~Detached() override {
    gone_->store(true);
    g_destroyed++;
  }
  int Run() override { return 0; }

 private:
  std::atomic<bool>* gone_;
};
}  // namespace

TEST(TThreadVXR, FreeOnTerminateThreadsAreDeletedOnTheGuiThreadAfterFiveSeconds) {
  gui::ScopedWindow main("main form");
  ASSERT_TRUE(PostExecuteAttachMainWindow(main.get()));
  std::atomic<bool> a_gone{false}, b_gone{false}, c_gone{false};
  auto* a = new Detached(&a_gone);
  auto* b = new Detached(&b_gone);
  auto* c = new Detached(&c_gone);
  const Clock::time_point t0 = Clock::now();
  ASSERT_TRUE(a->Start());
  ASSERT_TRUE(b->Start());
  ASSERT_TRUE(c->Start());
  ASSERT_TRUE(a->WaitForExit(5000, -1));
  ASSERT_TRUE(b->WaitForExit(5000, -1));
  ASSERT_TRUE(c->WaitForExit(5000, -1));
  EXPECT_TRUE(ListaThreadsToDelete().Contains(a));
  EXPECT_TRUE(ListaThreadsToDelete().Contains(b));
  // c's owner deletes it first: its later DeleteNow must find it gone.
  delete c;
  EXPECT_TRUE(c_gone.load());
  EXPECT_TRUE(ListaThreadsToDelete().Contains(a));

  gui::PumpFor(1000);
  EXPECT_FALSE(a_gone.load());  // not before 5 s
  ASSERT_TRUE(gui::PumpUntil([&] { return a_gone.load() && b_gone.load(); }, 10000));
  EXPECT_GE(MsSince(t0), 4900);
  EXPECT_EQ(g_destroyed.load(), 3);
  gui::PumpFor(200);
  EXPECT_EQ(g_destroyed.load(), 3);
  gui::SetMainWindow(nullptr);
}

TEST(TThreadVXR, DeleteNowLeavesOtherEntriesListed) {
  std::atomic<bool> a_gone{false}, b_gone{false};
  auto* a = new Detached(&a_gone);
  auto* b = new Detached(&b_gone);
  // No main window: the deletion posts are dropped and both stay listed.
  gui::SetMainWindow(nullptr);
  ASSERT_TRUE(a->Start());
  ASSERT_TRUE(b->Start());
  ASSERT_TRUE(a->WaitForExit(5000, -1));
  ASSERT_TRUE(b->WaitForExit(5000, -1));
  ASSERT_TRUE(ListaThreadsToDelete().Contains(a));
  ASSERT_TRUE(ListaThreadsToDelete().Contains(b));
  ListaThreadsToDelete().DeleteNow(reinterpret_cast<TObject*>(a));
  EXPECT_TRUE(a_gone.load());
  EXPECT_FALSE(ListaThreadsToDelete().Contains(a));
  EXPECT_TRUE(ListaThreadsToDelete().Contains(b));
  EXPECT_FALSE(b_gone.load());
  ListaThreadsToDelete().DeleteNow(reinterpret_cast<TObject*>(b));
  EXPECT_TRUE(b_gone.load());
}
