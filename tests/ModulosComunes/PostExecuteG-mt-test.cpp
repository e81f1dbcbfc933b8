#include "PostExecuteG.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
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

TObject* AsObject(intptr_t v) { return reinterpret_cast<TObject*>(v); }
intptr_t FromObject(TObject* o) { return reinterpret_cast<intptr_t>(o); }

tagMSG PostExecuteMessage() {
  tagMSG m{};
  m.message = WM_VXR_POSTEXECUTE;
  return m;
}

// A receiver of posted calls: records what ran, on which thread, in order.
class Recorder : public TBasePostExecute {
 public:
  void Note(TObject* o) {
    if (plat::CurrentThreadId() != gui_tid) off_gui++;
    ran.push_back(FromObject(o));
  }
  // Posts another call while it runs.
  void NoteAndPostMore(TObject* o) {
    Note(o);
    PostExecuteG(TNotifyEvent(this, &Recorder::Note), AsObject(FromObject(o) + 1000));
  }
  void Throw(TObject*) { throw std::runtime_error("posted call failed"); }

  DWORD gui_tid = plat::CurrentThreadId();
  int off_gui = 0;
  std::vector<intptr_t> ran;  // GUI thread only
};

// The wizard's main window stand-in: the queue's default target.
class PostExecuteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main_ = gui::CreateWindow("main form");
    ASSERT_TRUE(PostExecuteAttachMainWindow(main_));
    ASSERT_EQ(PostExecutePendingCount(), 0);
  }
  void TearDown() override {
    // Nothing may stay queued for the next test.
    gui::PumpUntil([] { return PostExecutePendingCount() == 0; }, 10000);
    EXPECT_EQ(PostExecutePendingCount(), 0);
    gui::DestroyWindow(main_);
    gui::ProcessPending();
  }
  HWND main_ = nullptr;
  Recorder rec_;
};

}  // namespace

TEST_F(PostExecuteTest, PostsFromSeveralThreadsRunInPostingOrderInOnePass) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 50;
  std::mutex order_mu;
  std::vector<intptr_t> posted;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; i++) {
        const intptr_t v = t * kPerThread + i + 1;
        std::lock_guard<std::mutex> g(order_mu);
        posted.push_back(v);
        // One of them posts a further call while it runs: it joins the same pass.
        if (v == 7) {
          PostExecuteG(TNotifyEvent(&rec_, &Recorder::NoteAndPostMore), AsObject(v));
        } else {
          PostExecuteG(TNotifyEvent(&rec_, &Recorder::Note), AsObject(v));
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(PostExecutePendingCount(), kThreads * kPerThread);
  ASSERT_TRUE(rec_.ran.empty());  // nothing runs before the GUI thread handles 0x5725

  // One message runs them all, in posting order, plus the one added during the pass.
  tagMSG m = PostExecuteMessage();
  DoPostExecuteMsg(m);
  std::vector<intptr_t> expected = posted;
  expected.push_back(1007);
  EXPECT_EQ(rec_.ran, expected);
  EXPECT_EQ(rec_.off_gui, 0);
  EXPECT_EQ(PostExecutePendingCount(), 0);

  // The 0x5725 messages still in the loop find nothing to do.
  gui::ProcessPending();
  EXPECT_EQ(rec_.ran.size(), expected.size());
}

TEST_F(PostExecuteTest, OtherMessagesAreIgnored) {
  PostExecuteG(TNotifyEvent(&rec_, &Recorder::Note), AsObject(1));
  tagMSG m = PostExecuteMessage();
  m.message = WM_USER;
  DoPostExecuteMsg(m);
  EXPECT_TRUE(rec_.ran.empty());
  gui::ProcessPending();
  EXPECT_EQ(rec_.ran, (std::vector<intptr_t>{1}));
}

TEST_F(PostExecuteTest, APostFromTheGuiThreadRunsAfterTheCurrentMessage) {
  PostExecuteG(TNotifyEvent(&rec_, &Recorder::Note), AsObject(5));
  EXPECT_TRUE(rec_.ran.empty());
  gui::ProcessPending();
  EXPECT_EQ(rec_.ran, (std::vector<intptr_t>{5}));
}

TEST_F(PostExecuteTest, DelayedPostsRunNoEarlierThanAsked) {
  const Clock::time_point t0 = Clock::now();
  long long at_300 = -1;
  long long at_100 = -1;
  struct Timed : TBasePostExecute {
    Clock::time_point t0;
    long long* out100;
    long long* out300;
    std::vector<intptr_t> order;
    void Mark(TObject* o) {
      *(FromObject(o) == 100 ? out100 : out300) = MsSince(t0);
      order.push_back(FromObject(o));
    }
  } timed;
  timed.t0 = t0;
  timed.out100 = &at_100;
  timed.out300 = &at_300;
  PostExecuteG(TNotifyEvent(&timed, &Timed::Mark), AsObject(300), 300);
  PostExecuteG(TNotifyEvent(&timed, &Timed::Mark), AsObject(100), 100);
  PostExecuteG(TNotifyEvent(&rec_, &Recorder::Note), AsObject(0), 0);
  PostExecuteG(TNotifyEvent(&rec_, &Recorder::Note), AsObject(-1), -50);

  // The first pass runs the undelayed ones; the delayed ones wait on timers and
  // later passes leave them alone.
  tagMSG m = PostExecuteMessage();
  DoPostExecuteMsg(m);
  EXPECT_EQ(rec_.ran, (std::vector<intptr_t>{0, -1}));
  DoPostExecuteMsg(m);
  // Unless this thread lost the processor for longer than the shorter delay.
  if (MsSince(t0) < 100) {
    EXPECT_EQ(at_100, -1);
    EXPECT_EQ(PostExecutePendingCount(), 2);
  }

  ASSERT_TRUE(gui::PumpUntil([&] { return at_100 >= 0 && at_300 >= 0; }, 5000));
  EXPECT_GE(at_100, 100);
  EXPECT_GE(at_300, 300);
  EXPECT_EQ(timed.order, (std::vector<intptr_t>{100, 300}));
}

TEST_F(PostExecuteTest, TimeAlreadyWaitedCountsAgainstTheDelay) {
  PostExecuteG(TNotifyEvent(&rec_, &Recorder::Note), AsObject(1), 100);
  // The GUI thread was busy for longer than the delay: the call runs at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  tagMSG m = PostExecuteMessage();
  DoPostExecuteMsg(m);
  EXPECT_EQ(rec_.ran, (std::vector<intptr_t>{1}));
}

TEST_F(PostExecuteTest, CancelRemovesWaitingCallsOfThatClosureOnly) {
  Recorder other;
  PostExecuteG(TNotifyEvent(&rec_, &Recorder::Note), AsObject(1));
  PostExecuteG(TNotifyEvent(&other, &Recorder::Note), AsObject(2));
  PostExecuteG(TNotifyEvent(&rec_, &Recorder::Note), AsObject(3));
  PostExecuteG(TNotifyEvent(&rec_, &Recorder::NoteAndPostMore), AsObject(4));  // other code
  PostExecuteG(TNotifyEvent(&rec_, &Recorder::Note), AsObject(5), 200);        // delayed, same closure
  std::thread t([&] { CancelPostExecute(TNotifyEvent(&rec_, &Recorder::Note), nullptr); });
  t.join();
  EXPECT_EQ(PostExecutePendingCount(), 2);
  gui::PumpUntil([] { return PostExecutePendingCount() == 0; }, 30000);
  EXPECT_EQ(rec_.ran, (std::vector<intptr_t>{4, 1004}));
  EXPECT_EQ(other.ran, (std::vector<intptr_t>{2}));
}

TEST_F(PostExecuteTest, CancelNeverFreesACallThatIsRunning) {
  // The running call has another thread cancel its own closure; the record
  // being run must survive (AddressSanitizer would catch a use after free).
  struct SelfCancel : TBasePostExecute {
    int runs = 0;
    void Run(TObject*) {
      runs++;
      std::thread t([this] { CancelPostExecute(TNotifyEvent(this, &SelfCancel::Run), nullptr); });
      t.join();
    }
  } sc;
  PostExecuteG(TNotifyEvent(&sc, &SelfCancel::Run), nullptr);
  PostExecuteG(TNotifyEvent(&sc, &SelfCancel::Run), nullptr);  // waiting: cancelled by the first
  gui::ProcessPending();
  EXPECT_EQ(sc.runs, 1);
  EXPECT_EQ(PostExecutePendingCount(), 0);
}

TEST_F(PostExecuteTest, APostWithoutWindowIsDroppedAndLogged) {
  LogCapture log(8);
  gui::SetMainWindow(nullptr);
  std::thread t([&] { PostExecuteG(TNotifyEvent(&rec_, &Recorder::Note), AsObject(1)); });
  t.join();
  EXPECT_EQ(PostExecutePendingCount(), 0);  // nothing allocated or queued
  EXPECT_FALSE(PostExecuteQueued(TNotifyEvent(&rec_, &Recorder::Note), AsObject(2)));
  EXPECT_EQ(log.Count("no main window: post dropped"), 2);
  EXPECT_TRUE(log.Contains("[D]"));
  gui::PumpFor(20);
  EXPECT_TRUE(rec_.ran.empty());
  // An explicit window still works without a main window.
  PostExecuteG(TNotifyEvent(&rec_, &Recorder::Note), AsObject(3), 0, main_);
  gui::ProcessPending();
  EXPECT_EQ(rec_.ran, (std::vector<intptr_t>{3}));
}

TEST_F(PostExecuteTest, NestedPassSkipsTheRunningCallAndRunsTheOthers) {
  struct Modal : TBasePostExecute {
    Recorder* rec;
    int entered = 0;
    void Run(TObject*) {
      entered++;
      // A modal loop inside the call: the later posts run inside it.
      gui::PumpUntil([this] { return rec->ran.size() == 2; }, 30000);
    }
  } modal;
  modal.rec = &rec_;
  PostExecuteG(TNotifyEvent(&modal, &Modal::Run), nullptr);
  PostExecuteG(TNotifyEvent(&rec_, &Recorder::Note), AsObject(1));
  PostExecuteG(TNotifyEvent(&rec_, &Recorder::Note), AsObject(2));
  gui::ProcessPending();
  EXPECT_EQ(modal.entered, 1);
  EXPECT_EQ(rec_.ran, (std::vector<intptr_t>{1, 2}));
}

TEST_F(PostExecuteTest, TimerCallsDoNotNest) {
  struct Busy : TBasePostExecute {
    bool inside = false;
    bool second_ran_inside = false;
    bool second_ran = false;
    void First(TObject*) {
      inside = true;
      // The second call's timer falls due here, but it must wait.
      gui::PumpFor(400);
      inside = false;
    }
    void Second(TObject*) {
      second_ran = true;
      if (inside) second_ran_inside = true;
    }
  } busy;
  // Far enough apart that both reach their timers even on a loaded machine.
  PostExecuteG(TNotifyEvent(&busy, &Busy::First), nullptr, 100);
  PostExecuteG(TNotifyEvent(&busy, &Busy::Second), nullptr, 200);
  ASSERT_TRUE(gui::PumpUntil([&] { return busy.second_ran; }, 30000));
  EXPECT_FALSE(busy.second_ran_inside);
}

TEST_F(PostExecuteTest, AThrowingCallIsLoggedAndTheOthersRun) {
  LogCapture log(8);
  PostExecuteG(TNotifyEvent(&rec_, &Recorder::Throw), nullptr);
  PostExecuteG(TNotifyEvent(&rec_, &Recorder::Note), AsObject(9));
  gui::ProcessPending();
  EXPECT_EQ(rec_.ran, (std::vector<intptr_t>{9}));
  EXPECT_TRUE(log.Contains("posted call failed"));
}

TEST_F(PostExecuteTest, MainFormHandlerRunsTheQueue) {
  PostExecuteG(TNotifyEvent(&rec_, &Recorder::Note), AsObject(4));
  TMessage msg{WM_VXR_POSTEXECUTE, 0, 0, 0};
  Msg_WM_VXR_POSTEXECUTE(msg);
  EXPECT_EQ(rec_.ran, (std::vector<intptr_t>{4}));
  // The application-hook route reaches the same queue.
  PostExecuteG(TNotifyEvent(&rec_, &Recorder::Note), AsObject(6));
  tagMSG m = PostExecuteMessage();
  bool handled = false;
  TAClassPostM().AppMessage(m, handled);
  EXPECT_EQ(rec_.ran, (std::vector<intptr_t>{4, 6}));
}
