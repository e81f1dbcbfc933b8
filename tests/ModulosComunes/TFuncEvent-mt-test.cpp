/*
 * Runs TFuncEvent callbacks directly, through the message loop and from worker threads, and checks
 * on which thread the target ran, what it received and who deletes the object. The test thread
 * plays the GUI thread: the fixture creates and attaches the main window there, and a posted
 * callback runs only when the test pumps the loop. Plain-function targets report through a Seen
 * record passed as athis, which the tests read after a join or on the thread that wrote it.
 */
#include "TFuncEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/messageloop.h"
#include "platform/thread.h"

namespace gui = plat::gui;

namespace {

// What one call of a target saw.
struct Seen {
  int calls = 0;
  DWORD tid = 0;
  void* athis = nullptr;
  void* data = nullptr;
  void* p2 = nullptr;
  void* p3 = nullptr;
  void* p4 = nullptr;
  void* p5 = nullptr;
  std::string in;
  TFuncEvent* func = nullptr;
};

// Plain-function target: athis points to the Seen record.
void PlainTarget(TParamsFuncEvent& p) {
  auto* s = static_cast<Seen*>(p.athis);
  s->calls++;
  s->tid = plat::CurrentThreadId();
  s->athis = p.athis;
  s->data = p.data;
  s->p2 = p.func.param2;
  s->p3 = p.func.param3;
  s->p4 = p.func.param4;
  s->p5 = p.func.param5;
  s->in = p.func.param_str_i.c_str();
  // The address lets a test tell whether the target was handed the caller's own object or a copy.
  s->func = &p.func;
  // Assigning before appending resets the output, so a second call gives "out:" plus the new input
  // and not a growing text.
  p.func.param_str_o = "out:";
  p.func.param_str_o << p.func.param_str_i;
  p.func.param_ok = 0;
  p.strErr.Set("target failed");
}

class Target : public TBasePostExecute {
 public:
  virtual ~Target() = default;
  virtual void Handle(TParamsFuncEvent& p) {
    base_calls++;
    last_data = p.data;
  }
  int base_calls = 0;
  void* last_data = nullptr;
};

class DerivedTarget : public Target {
 public:
  void Handle(TParamsFuncEvent& p) override {
    derived_calls++;
    last_data = p.data;
  }
  void Other(TParamsFuncEvent&) { other_calls++; }
  int derived_calls = 0;
  int other_calls = 0;
};

// Makes a recognisable pointer value from a small number. Such values are only stored and
// compared, never dereferenced.
void* P(intptr_t v) { return reinterpret_cast<void*>(v); }

class TFuncEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main_ = gui::CreateWindow("main form");
    ASSERT_TRUE(PostExecuteAttachMainWindow(main_));
  }
  void TearDown() override {
    // Posted callbacks are delivered through the main window, so the queue is drained, for a
    // bounded time, before that window is destroyed.
    gui::PumpUntil([] { return PostExecutePendingCount() == 0; }, 5000);
    gui::DestroyWindow(main_);
  }
  HWND main_ = nullptr;
};

}  // namespace

TEST_F(TFuncEventTest, Mode0RunsOnTheCallingThreadWithParametersAndTexts) {
  Seen seen;
  TFuncEvent f(PlainTarget, &seen, P(2), P(3));
  f.param4 = P(4);
  f.param5 = P(5);
  f.param_str_i = "hello";
  ASSERT_TRUE(f.isOk());
  DWORD worker_tid = 0;
  bool err_set = false;
  std::thread t([&] {
    worker_tid = plat::CurrentThreadId();
    TStringErr err;
    f.DoFunc(P(77), err);
    // The text is compared inside the thread, before Reported() is called, because err is local to
    // the lambda; only the result leaves through err_set.
    err_set = std::strcmp(err.c_str(), "target failed") == 0;
    err.Reported();
  });
  // The target wrote plain, unsynchronised fields on the worker; the join is what makes reading
  // them here valid.
  t.join();
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.tid, worker_tid);
  EXPECT_EQ(seen.athis, &seen);
  EXPECT_EQ(seen.data, P(77));
  EXPECT_EQ(seen.p2, P(2));
  EXPECT_EQ(seen.p3, P(3));
  EXPECT_EQ(seen.p4, P(4));
  EXPECT_EQ(seen.p5, P(5));
  EXPECT_EQ(seen.in, "hello");
  EXPECT_EQ(seen.func, &f);
  EXPECT_STREQ(f.param_str_o.c_str(), "out:hello");
  EXPECT_EQ(f.param_ok, 0);
  EXPECT_TRUE(err_set);
  EXPECT_TRUE(f.execNow);
}

TEST_F(TFuncEventTest, Mode1RunsAtOnceOnTheGuiThreadAndIsPostedFromAWorker) {
  Seen seen;
  TFuncEvent f(PlainTarget, &seen);
  f.do_postExecute = 1;
  f(P(1));  // GUI thread: at once
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.tid, plat::CurrentThreadId());

  TEventVXR fin;
  // Set only after the first, direct call, so a signal found at the end can come only from the
  // posted one.
  f.eventFin = &fin;
  std::atomic<bool> worker_returned{false};
  std::thread t([&] {
    f(P(42));  // posted: returns before the target runs
    worker_returned = true;
  });
  t.join();
  EXPECT_TRUE(worker_returned.load());
  // Still 1 although the worker has finished: the post waits in the queue until this thread pumps,
  // so the check does not depend on timing.
  EXPECT_EQ(seen.calls, 1);
  EXPECT_TRUE(f.doing_postExecute.load());
  ASSERT_TRUE(gui::PumpUntil([&] { return seen.calls == 2; }, 5000));
  EXPECT_EQ(seen.tid, plat::CurrentThreadId());
  EXPECT_EQ(seen.data, P(42));
  EXPECT_FALSE(f.doing_postExecute.load());
  // A timeout of 0 only polls, so this passes only if the event was already signalled when the
  // pump ended.
  EXPECT_EQ(fin.WaitForSingleObject(0), static_cast<int>(WAIT_OBJECT_0));
}

TEST_F(TFuncEventTest, Mode2OnTheGuiThreadRunsAfterTheCurrentMessage) {
  Seen seen;
  TFuncEvent f(PlainTarget, &seen);
  f.do_postExecute = 2;
  f("text data");
  EXPECT_EQ(seen.calls, 0);
  gui::ProcessPending();
  EXPECT_EQ(seen.calls, 1);
  EXPECT_STREQ(static_cast<const char*>(seen.data), "text data");
}

TEST_F(TFuncEventTest, MemberFunctionTargetsDispatchVirtuallyAndClosuresRun) {
  DerivedTarget d;
  TFuncEvent virt(&Target::Handle, static_cast<Target*>(&d));
  virt(P(9));
  EXPECT_EQ(d.derived_calls, 1);
  EXPECT_EQ(d.base_calls, 0);
  EXPECT_EQ(d.last_data, P(9));

  TFuncEvent other(&DerivedTarget::Other, &d);
  other(nullptr);
  // The object pointer is converted to TBasePostExecute* before it becomes void*. The order
  // matters because a base subobject may lie at another address than the whole object, and void*
  // no longer knows the type.
  EXPECT_EQ(other.athis, static_cast<void*>(static_cast<TBasePostExecute*>(&d)));
  EXPECT_EQ(d.other_calls, 1);

  int closure_calls = 0;
  void* closure_athis = nullptr;
  TFuncEvent clo;
  EXPECT_FALSE(clo.isOk());
  // The second argument becomes athis. The closure captures locals by reference, so it has to run
  // while they are alive, as the direct call below does.
  clo.SetCppFunc_C(
      [&](TParamsFuncEvent& p) {
        closure_calls++;
        closure_athis = p.athis;
      },
      P(5));
  EXPECT_TRUE(clo.isOk());
  clo(nullptr);
  EXPECT_EQ(closure_calls, 1);
  EXPECT_EQ(closure_athis, P(5));
}

TEST_F(TFuncEventTest, EmptyCallbackDoesAndPostsNothing) {
  TFuncEvent empty(nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(empty.isOk());
  empty(P(1));
  // Mode 2 would queue a call and the explicit post below would queue a copy; with no target
  // neither leaves anything pending.
  empty.do_postExecute = 2;
  empty(P(1));
  empty.DoPostExecute(P(1), true, 0);
  EXPECT_EQ(PostExecutePendingCount(), 0);
}

TEST_F(TFuncEventTest, CopiedPostDeletesItselfAndLeavesTheSource) {
  Seen seen;
  TEventVXR fin;
  auto* src = new TFuncEvent(PlainTarget, &seen);
  src->eventFin = &fin;
  src->param_str_i = "copied";
  src->DoPostExecute(P(3), true, -1);
  // The source may change or die before the copy runs.
  src->param_str_i = "changed";
  delete src;
  gui::ProcessPending();
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.in, "copied");
  EXPECT_EQ(seen.data, P(3));
  // The copy does not signal the source's end event (it has none of its own).
  EXPECT_EQ(fin.WaitForSingleObject(0), static_cast<int>(WAIT_TIMEOUT));
}

TEST_F(TFuncEventTest, DroppedCopyWithoutWindowIsFreed) {
  Seen seen;
  gui::SetMainWindow(nullptr);
  TFuncEvent f(PlainTarget, &seen);
  f.DoPostExecute(nullptr, true, 0);  // LeakSanitizer would see a lost copy
  gui::PumpFor(20);
  EXPECT_EQ(seen.calls, 0);
}

TEST_F(TFuncEventTest, AutodeleteDeletesAfterADirectCall) {
  Seen seen;
  // DoFunc deletes the object, so f dangles afterwards and only seen may be read.
  auto* f = new TFuncEvent(PlainTarget, &seen);
  f->autodelete = true;
  TStringErr_i err;
  f->DoFunc(nullptr, err);  // LeakSanitizer checks that it went
  EXPECT_EQ(seen.calls, 1);
}

TEST_F(TFuncEventTest, AssignmentCopiesNextDeeplyAndDropsItWhenTheSourceHasNone) {
  Seen seen1, seen2;
  TFuncEvent a(PlainTarget, &seen1, P(2));
  TFuncEvent chained(PlainTarget, &seen2);
  chained.param_str_i = "second";
  a.SetNext(chained);
  a.do_postExecute = 1;
  // a lives on the stack and is only copied from, never run: with this flag set, a direct call
  // would delete it.
  a.autodelete = true;
  a.param_ok = 5;

  TFuncEvent b;
  b = a;
  ASSERT_NE(b.next, nullptr);
  // A different address with the same text shows that b owns its own copy of the chained callback.
  EXPECT_NE(b.next, a.next);
  EXPECT_STREQ(b.next->param_str_i.c_str(), "second");
  EXPECT_EQ(b.param2, P(2));
  EXPECT_EQ(b.do_postExecute, 1);
  EXPECT_EQ(b.param_ok, 5);
  // If the flag were copied, the direct call of b below would delete a stack object.
  EXPECT_FALSE(b.autodelete);  // not copied
  // DoFunc never runs the chained callback.
  b.do_postExecute = 0;
  b(nullptr);
  EXPECT_EQ(seen1.calls, 1);
  EXPECT_EQ(seen2.calls, 0);

  TFuncEvent plain(PlainTarget, &seen1);
  b = plain;
  EXPECT_EQ(b.next, nullptr);
  TFuncEvent c(a);
  ASSERT_NE(c.next, nullptr);
  c.Vacia();
  EXPECT_EQ(c.next, nullptr);
  EXPECT_FALSE(c.isOk());
}

TEST_F(TFuncEventTest, ExecInMainThreadRunsOnTheGuiThreadAndWaits) {
  Seen seen;
  TFuncEvent f(PlainTarget, &seen);
  std::atomic<bool> done{false};
  std::thread t([&] {
    f.ExecInMainThread(P(11));
    done = true;
  });
  // The worker blocks in ExecInMainThread until this thread has run the target, so the loop is
  // pumped before the join; joining first would leave both threads waiting for each other.
  ASSERT_TRUE(gui::PumpUntil([&] { return done.load(); }, 5000));
  t.join();
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.tid, plat::CurrentThreadId());
  EXPECT_EQ(seen.data, P(11));
  // The event pointer was null before the waiting call and is null again after it.
  EXPECT_EQ(f.eventFin, nullptr);

  f.ExecInMainThread(P(12));  // on the GUI thread: at once
  EXPECT_EQ(seen.calls, 2);
}
