#include "platform/messageloop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/LogCapture.h"
#include "platform/thread.h"

namespace gui = plat::gui;
using Clock = std::chrono::steady_clock;

namespace {

constexpr UINT kMsg = WM_USER + 1;

long long MsSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// Every test leaves the loop as it found it: nothing queued, no timers left.
class MessageLoopTest : public ::testing::Test {
 protected:
  void TearDown() override {
    gui::SetMainWindow(nullptr);
    gui::ProcessPending();
    EXPECT_EQ(gui::PumpDepth(), 0);
  }
};

}  // namespace

TEST_F(MessageLoopTest, PostToUnknownOrClosedWindowFails) {
  HWND w = gui::CreateWindow("w");
  EXPECT_TRUE(gui::IsWindow(w));
  EXPECT_TRUE(gui::PostMessage(w, kMsg, 1, 2));
  EXPECT_TRUE(gui::DestroyWindow(w));
  EXPECT_FALSE(gui::IsWindow(w));
  EXPECT_FALSE(gui::PostMessage(w, kMsg, 1, 2));
  EXPECT_FALSE(gui::PostCall(w, [] {}));
  EXPECT_FALSE(gui::PostDelayedCall(w, 10, [] {}));
  EXPECT_FALSE(gui::DestroyWindow(w));
  EXPECT_FALSE(gui::PostMessage(nullptr, kMsg, 0, 0));
  EXPECT_FALSE(gui::PostMessage(reinterpret_cast<HWND>(uintptr_t{0x7777}), kMsg, 0, 0));
  EXPECT_FALSE(gui::SetMessageHandler(w, kMsg, [](TMessage&) {}));
  // The message posted before the close is dropped with the window.
  EXPECT_EQ(gui::ProcessPending(), 0);
}

TEST_F(MessageLoopTest, HandlerGetsParametersAndUnhandledMessagesAreDropped) {
  gui::ScopedWindow w("w");
  std::vector<TMessage> got;
  ASSERT_TRUE(gui::SetMessageHandler(w.get(), kMsg, [&](TMessage& m) { got.push_back(m); }));
  EXPECT_TRUE(gui::PostMessage(w.get(), kMsg, 7, -3));
  EXPECT_TRUE(gui::PostMessage(w.get(), kMsg + 1, 8, 8));  // nobody handles it
  EXPECT_EQ(gui::ProcessPending(), 2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Msg, kMsg);
  EXPECT_EQ(got[0].WParam, 7u);
  EXPECT_EQ(got[0].LParam, -3);
  // Unbinding the handler: the message is dropped.
  ASSERT_TRUE(gui::SetMessageHandler(w.get(), kMsg, nullptr));
  EXPECT_TRUE(gui::PostMessage(w.get(), kMsg, 9, 9));
  gui::ProcessPending();
  EXPECT_EQ(got.size(), 1u);
}

TEST_F(MessageLoopTest, PostsFromSeveralThreadsRunOnTheGuiThreadInPostingOrder) {
  gui::ScopedWindow w("w");
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  std::mutex order_mu;
  std::vector<int> posted;  // global posting order (tickets)
  std::vector<int> ran;     // run order, GUI thread only
  std::atomic<int> off_thread{0};
  const DWORD gui_tid = plat::CurrentThreadId();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; i++) {
        const int ticket = t * kPerThread + i;
        // Ticket and post under one lock: the ticket order is the posting order.
        std::lock_guard<std::mutex> g(order_mu);
        posted.push_back(ticket);
        ASSERT_TRUE(gui::PostCall(w.get(), [&, ticket] {
          if (plat::CurrentThreadId() != gui_tid) off_thread++;
          ran.push_back(ticket);
        }));
      }
    });
  }
  // Pump while the threads post, until every call has run.
  const bool all = gui::PumpUntil([&] { return ran.size() == size_t{kThreads * kPerThread}; }, 10000);
  for (auto& th : threads) th.join();
  ASSERT_TRUE(all);
  EXPECT_EQ(off_thread.load(), 0);
  std::lock_guard<std::mutex> g(order_mu);
  EXPECT_EQ(ran, posted);
}

TEST_F(MessageLoopTest, TimerIsPeriodicUntilKilledAndWaitsForPostedMessages) {
  gui::ScopedWindow w("w");
  std::vector<char> events;
  int ticks = 0;
  UINT_PTR id = gui::SetTimer(10, [&](UINT_PTR) {
    events.push_back('T');
    ticks++;
  });
  ASSERT_NE(id, 0u);
  // Let the timer fall due, then queue messages: all of them go first.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  for (int i = 0; i < 3; i++) ASSERT_TRUE(gui::PostCall(w.get(), [&] { events.push_back('M'); }));
  gui::ProcessPending();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(std::string(events.begin(), events.end()), "MMMT");
  // Periodic: several more ticks come within 200 ms.
  gui::PumpFor(200);
  EXPECT_GE(ticks, 4);
  EXPECT_TRUE(gui::KillTimer(id));
  EXPECT_FALSE(gui::KillTimer(id));
  const int after_kill = ticks;
  gui::PumpFor(50);
  EXPECT_EQ(ticks, after_kill);
}

TEST_F(MessageLoopTest, TimerMayKillItselfAndGetsItsId) {
  UINT_PTR seen = 0;
  int calls = 0;
  UINT_PTR id = 0;
  id = gui::SetTimer(5, [&](UINT_PTR me) {
    seen = me;
    calls++;
    gui::KillTimer(me);
  });
  gui::PumpFor(60);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, id);
  EXPECT_EQ(gui::NextDeadlineMs(), -1);
}

// Another thread makes a timer of a long period due now: it runs at the loop's
// next turn, not a period later; a timer killed meanwhile is left alone.
TEST_F(MessageLoopTest, TimerMadeDueFromAnotherThreadRunsAtOnce) {
  std::atomic<int> fired{0};
  const UINT_PTR id = gui::SetTimer(3600 * 1000, [&](UINT_PTR) { fired.fetch_add(1); });
  EXPECT_EQ(gui::ProcessPending(), 0);
  std::thread other([id] { EXPECT_TRUE(gui::TimerDueNow(id)); });
  other.join();
  // Nothing else is due for an hour: only the call made due can end this pump.
  EXPECT_TRUE(gui::PumpUntil([&] { return fired.load() > 0; }, 60 * 1000));
  EXPECT_EQ(fired.load(), 1);
  // Due again only a period later.
  EXPECT_EQ(gui::ProcessPending(), 0);
  EXPECT_TRUE(gui::KillTimer(id));
  EXPECT_FALSE(gui::TimerDueNow(id));
  EXPECT_EQ(gui::ProcessPending(), 0);
}

TEST_F(MessageLoopTest, AConditionMadeTrueWithoutAPostEndsThePump) {
  const HWND w = gui::CreateWindow("flag");
  std::atomic<bool> done{false}, returned{false}, rescued{false};
  std::thread other([&] {
    // Once the pump waits (nothing is posted and no timer exists), only the
    // flag changes: no post, no timer wakes the loop.
    while (gui::PumpDepth() == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done.store(true);
    // A pump that never looks at its condition again would sleep for its
    // whole hour; a post wakes it then, so the test ends either way.
    const Clock::time_point t0 = Clock::now();
    while (!returned.load() && MsSince(t0) < 20 * 1000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!returned.load()) gui::PostCall(w, [&] { rescued.store(true); });
  });
  const bool finished = gui::PumpUntil([&] { return done.load(); }, 3600 * 1000);
  returned.store(true);
  other.join();
  gui::ProcessPending();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(rescued.load()) << "the pump saw its condition only when a post woke it";
  gui::DestroyWindow(w);
}

TEST_F(MessageLoopTest, AConditionThatThrowsLeavesThePumpAsItWas) {
  gui::ScopedWindow w("w");
  int asked = 0;
  bool inner_threw = false;
  // Thrown from a pump nested in a call the outer pump serves: both levels are
  // given back, and the outer pump goes on.
  ASSERT_TRUE(gui::PostCall(w.get(), [&] {
    try {
      gui::PumpUntil([&]() -> bool { throw std::runtime_error("inner condition"); }, 1000);
    } catch (const std::runtime_error&) {
      inner_threw = true;
    }
    EXPECT_EQ(gui::PumpDepth(), 1);
  }));
  EXPECT_TRUE(gui::PumpUntil([&] { return inner_threw; }, 30000));
  EXPECT_EQ(gui::PumpDepth(), 0);
  EXPECT_THROW(gui::PumpUntil(
                   [&]() -> bool {
                     if (++asked == 2) throw std::runtime_error("condition");
                     return false;
                   },
                   30000),
               std::runtime_error);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(gui::PumpDepth(), 0);
  bool later = false;
  ASSERT_TRUE(gui::PostCall(w.get(), [&] { later = true; }));
  EXPECT_TRUE(gui::PumpUntil([&] { return later; }, 30000));
  EXPECT_EQ(gui::PumpDepth(), 0);
}

TEST_F(MessageLoopTest, DelayedCallRunsNoEarlierThanAsked) {
  gui::ScopedWindow w("w");
  struct Case {
    DWORD delay;
  };
  for (Case c : {Case{0}, Case{40}, Case{120}}) {
    SCOPED_TRACE(c.delay);
    const Clock::time_point t0 = Clock::now();
    long long ran_after = -1;
    ASSERT_TRUE(gui::PostDelayedCall(w.get(), c.delay, [&] { ran_after = MsSince(t0); }));
    if (c.delay > 0) {
      const int deadline = gui::NextDeadlineMs();
      const int ran_now = gui::ProcessPending();
      // Unless this thread lost the processor for longer than the delay, it is not due yet.
      if (MsSince(t0) < static_cast<long long>(c.delay)) {
        EXPECT_GT(deadline, 0);
        EXPECT_EQ(ran_now, 0);
        EXPECT_EQ(ran_after, -1);
      }
    }
    ASSERT_TRUE(gui::PumpUntil([&] { return ran_after >= 0; }, 30000));
    EXPECT_GE(ran_after, static_cast<long long>(c.delay));
  }
  EXPECT_EQ(gui::NextDeadlineMs(), -1);
}

TEST_F(MessageLoopTest, NestedPumpServesMessagesPostedDuringAHandler) {
  gui::ScopedWindow w("w");
  std::vector<int> order;
  ASSERT_TRUE(gui::PostCall(w.get(), [&] {
    order.push_back(1);
    EXPECT_EQ(gui::PumpDepth(), 1);
    bool inner_done = false;
    gui::PostCall(w.get(), [&] {
      order.push_back(3);
      inner_done = true;
    });
    EXPECT_TRUE(gui::PumpUntil([&] { return inner_done; }, 30000));
    order.push_back(4);
  }));
  ASSERT_TRUE(gui::PostCall(w.get(), [&] { order.push_back(2); }));
  ASSERT_TRUE(gui::PostCall(w.get(), [&] { order.push_back(5); }));
  gui::PumpUntil([&] { return order.size() == 5; }, 30000);
  // The modal loop inside call 1 serves the queue in posting order (2, 5,
  // then 3 posted during 1) before call 1 goes on.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 5, 3, 4}));
}

// No sleeps decide the order here: the call is queued before Quit, and the
// loop must serve it before it honours the quit, however late the GUI thread runs.
TEST_F(MessageLoopTest, RunServesCallsPostedBeforeQuitFromAnotherThread) {
  gui::ScopedWindow w("w");
  std::atomic<bool> posted_ran{false};
  std::thread t([&] {
    gui::PostCall(w.get(), [&] { posted_ran = true; });
    gui::Quit();
  });
  t.join();  // both the post and the quit are pending before the loop starts
  gui::Run();
  EXPECT_TRUE(posted_ran.load());
}

TEST_F(MessageLoopTest, RunEndsOnQuitFromAnotherThread) {
  gui::ScopedWindow w("w");
  std::atomic<bool> posted_ran{false};
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gui::PostCall(w.get(), [&] { posted_ran = true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gui::Quit();
  });
  gui::Run();
  t.join();
  EXPECT_TRUE(posted_ran.load());
}

namespace {
// A back-end that notes every wait asked of it and ends a wait when woken.
class NotingBackend : public gui::LoopBackend {
 public:
  void WaitForWork(int ms) override {
    std::unique_lock<std::mutex> g(mu_);
    asked_.push_back(ms);
    waits.fetch_add(1);
    if (ms < 0) {
      cv_.wait(g, [this] { return woken_; });
    } else {
      cv_.wait_for(g, std::chrono::milliseconds(ms), [this] { return woken_; });
    }
    woken_ = false;
  }
  void Wake() override {
    {
      std::lock_guard<std::mutex> g(mu_);
      woken_ = true;
    }
    cv_.notify_all();
  }
  std::vector<int> Asked() {
    std::lock_guard<std::mutex> g(mu_);
    return asked_;
  }
  std::atomic<int> waits{0};

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool woken_ = false;
  std::vector<int> asked_;
};
}  // namespace

// The program's main loop with nothing to do and no timer sleeps until a post or
// Quit wakes it, rather than waking on its own again and again.
TEST_F(MessageLoopTest, AnIdleRunSleepsUntilWoken) {
  NotingBackend backend;
  gui::SetBackend(&backend);
  gui::ScopedWindow w("w");
  std::atomic<bool> ran{false};
  std::thread t([&] {
    while (backend.waits.load() < 1) std::this_thread::yield();
    gui::PostCall(w.get(), [&] { ran = true; });
    while (backend.waits.load() < 2) std::this_thread::yield();
    gui::Quit();
  });
  gui::Run();
  t.join();
  gui::SetBackend(nullptr);
  EXPECT_TRUE(ran.load());
  const std::vector<int> asked = backend.Asked();
  ASSERT_GE(asked.size(), 2u);
  for (const int ms : asked) EXPECT_EQ(ms, -1);
}

TEST_F(MessageLoopTest, MainWindowIsSettableAndClearedWhenClosed) {
  HWND w = gui::CreateWindow("main");
  gui::SetMainWindow(w);
  EXPECT_EQ(gui::MainWindow(), w);
  gui::DestroyWindow(w);
  EXPECT_EQ(gui::MainWindow(), nullptr);
  gui::SetMainWindow(w);  // a closed window cannot become the main window
  EXPECT_EQ(gui::MainWindow(), nullptr);
}

TEST_F(MessageLoopTest, AThrowingHandlerIsLoggedAndTheLoopGoesOn) {
  LogCapture log(8);
  gui::ScopedWindow w("w");
  bool second = false;
  ASSERT_TRUE(gui::PostCall(w.get(), [] { throw std::runtime_error("boom in handler"); }));
  ASSERT_TRUE(gui::PostCall(w.get(), [&] { second = true; }));
  EXPECT_EQ(gui::ProcessPending(), 2);
  EXPECT_TRUE(second);
  EXPECT_TRUE(log.Contains("boom in handler"));
}

namespace {
// A back-end as a toolkit would supply: counts wakes and waits.
class CountingBackend : public gui::LoopBackend {
 public:
  void WaitForWork(int ms) override {
    waits++;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms < 0 || ms > 5 ? 5 : ms));
  }
  void Wake() override { wakes++; }
  std::atomic<int> waits{0};
  std::atomic<int> wakes{0};
};
}  // namespace

TEST_F(MessageLoopTest, AToolkitBackEndIsWokenByPostsAndWaitsInItsOwnWay) {
  CountingBackend backend;
  gui::SetBackend(&backend);
  gui::ScopedWindow w("w");
  bool ran = false;
  std::thread t([&] { gui::PostDelayedCall(w.get(), 30, [&] { ran = true; }); });
  t.join();
  EXPECT_GE(backend.wakes.load(), 1);
  EXPECT_TRUE(gui::PumpUntil([&] { return ran; }, 30000));
  // With nothing left to do the loop must wait through the back-end. (The delayed
  // call alone does not prove it: on a loaded machine it may be due before the
  // pump starts.)
  gui::PumpFor(1000);
  EXPECT_GE(backend.waits.load(), 1);
  gui::SetBackend(nullptr);
}
