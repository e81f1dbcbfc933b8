#include "TThreadPost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/messageloop.h"
#include "platform/thread.h"

namespace gui = plat::gui;

namespace {

using Clock = std::chrono::steady_clock;

std::string Txt(const DString& s) { return std::string(s.c_str()); }

// What ran, where, in which order (works on their threads, ends on the GUI).
struct Journal {
  std::mutex mu;
  std::vector<std::string> events;
  std::vector<DWORD> work_tids;
  void Add(const std::string& e) {
    std::lock_guard<std::mutex> g(mu);
    events.push_back(e);
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> g(mu);
    return events;
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(mu);
    return events.size();
  }
};

// A post whose work and end write to the journal.
template <class Post = TThreadPost>
Post* NewPost(Journal* j, const std::string& name, void* param, std::atomic<bool>* gate = nullptr, bool fail = false) {
  auto* p = new Post(name.c_str());
  p->param1 = param;
  p->func.SetCppFunc_C(
      [j, name, gate, fail](TParamsFuncEvent& prm) {
        while (gate != nullptr && !gate->load() && !prm.func.monitor->HayStop()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        {
          std::lock_guard<std::mutex> g(j->mu);
          j->work_tids.push_back(plat::CurrentThreadId());
        }
        j->Add("work " + name);
        if (fail) prm.func.param_ok = 0;
      },
      nullptr);
  p->func_end.SetCppFunc_C(
      [j, name](TParamsFuncEvent& prm) {
        EXPECT_TRUE(plat::IsMainThread());
        j->Add("end " + name + (prm.func.param_ok != 0 ? " ok" : " failed"));
      },
      nullptr);
  return p;
}

class ThreadPostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main_ = gui::CreateWindow("main form");
    ASSERT_TRUE(PostExecuteAttachMainWindow(main_));
  }
  void TearDown() override {
    TThreadPost::DeleteGlobals();
    EXPECT_EQ(ThreadCola.load(), nullptr);
    gui::PumpUntil([] { return PostExecutePendingCount() == 0; }, 5000);
    gui::DestroyWindow(main_);
    gui::ProcessPending();
  }
  bool PumpUntilCount(Journal& j, size_t n) {
    return gui::PumpUntil([&] { return j.Count() >= n; }, 10000);
  }
  HWND main_ = nullptr;
};

}  // namespace

TEST_F(ThreadPostTest, APostRunsOnItsOwnThreadAndEndsOnTheGuiThread) {
  Journal j;
  int key = 0;
  TThreadPost* p = NewPost(&j, "A", &key, nullptr, true);
  const int alive = nTThreadPostA.load();
  EXPECT_EQ(Txt(p->nom), "TThreadPost");
  EXPECT_EQ(p->monitor, &p->aMonitor0);
  EXPECT_EQ(p->status2.load(), ePostCreated);
  ASSERT_TRUE(p->Start());
  EXPECT_EQ(TThreadPost::GetCount(), 1);
  ASSERT_TRUE(PumpUntilCount(j, 2));
  EXPECT_EQ(j.Events(), (std::vector<std::string>{"work A", "end A failed"}));
  EXPECT_NE(j.work_tids[0], plat::CurrentThreadId());
  EXPECT_FALSE(p->ok.load());
  ASSERT_TRUE(p->WaitForExit(5000));
  EXPECT_EQ(p->status2.load(), ePostFinished);
  EXPECT_EQ(Txt(DString(p->monitor->texto_proceso)), "TThreadPost::Run fin-2");
  delete p;
  EXPECT_EQ(TThreadPost::GetCount(), 0);
  EXPECT_EQ(nTThreadPostA.load(), alive - 1);
}

TEST_F(ThreadPostTest, QueuedPostsRunInOrderOnOneThreadEachFollowedByItsEnd) {
  Journal j;
  int key = 0;
  TThreadPost* a = NewPost(&j, "A", &key);
  TThreadPost* b = NewPost(&j, "B", &key);
  a->freeOnTerminate = true;
  b->freeOnTerminate = true;
  a->ptrToNull_onTerminate = &a;
  b->ptrToNull_onTerminate = &b;
  // The same parameter: the first one's self-deletion must not drop the second.
  a->StartCola();
  b->StartCola();
  ASSERT_TRUE(gui::PumpUntil([&] { return a == nullptr && b == nullptr; }, 10000));
  const auto ev = j.Events();
  ASSERT_EQ(ev.size(), 4u);
  // Works in posting order on the same (queue) thread; each end after its work.
  std::vector<std::string> works, ends;
  for (const auto& e : ev) (e.rfind("work", 0) == 0 ? works : ends).push_back(e);
  EXPECT_EQ(works, (std::vector<std::string>{"work A", "work B"}));
  EXPECT_EQ(ends, (std::vector<std::string>{"end A ok", "end B ok"}));
  EXPECT_LT(std::find(ev.begin(), ev.end(), "work A") - ev.begin(),
            std::find(ev.begin(), ev.end(), "end A ok") - ev.begin());
  ASSERT_EQ(j.work_tids.size(), 2u);
  EXPECT_EQ(j.work_tids[0], j.work_tids[1]);
  EXPECT_NE(j.work_tids[0], plat::CurrentThreadId());
}

TEST_F(ThreadPostTest, CancelThreadRemovesEveryWaitingPostOfTheParameter) {
  Journal j;
  int shared = 0, other = 0;
  std::atomic<bool> gate{false};
  TThreadPost* first = NewPost(&j, "first", &shared, &gate);
  first->StartCola();
  while (ThreadCola.load()->threadExecAhora.load() != first) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int i = 0; i < 3; i++) NewPost(&j, "shared" + std::to_string(i), &shared)->StartCola();
  TThreadPost* keep = NewPost(&j, "other", &other);
  keep->StartCola();
  const int alive = nTThreadPostA.load();
  EXPECT_EQ(TThreadPost::GetCount(), 4);
  TThreadPost::CancelThread(&shared);
  EXPECT_EQ(TThreadPost::GetCount(), 1);
  EXPECT_EQ(nTThreadPostA.load(), alive - 3);
  gate = true;  // the post already taken runs on
  ASSERT_TRUE(PumpUntilCount(j, 4));
  // The ends run on the GUI thread, so the second work may come before the first
  // end; each end still follows its own work, and the cancelled posts never ran.
  const auto ev = j.Events();
  std::vector<std::string> works, ends;
  for (const auto& e : ev) (e.rfind("work", 0) == 0 ? works : ends).push_back(e);
  EXPECT_EQ(works, (std::vector<std::string>{"work first", "work other"}));
  EXPECT_EQ(ends, (std::vector<std::string>{"end first ok", "end other ok"}));
  const auto at = [&](const char* e) { return std::find(ev.begin(), ev.end(), e) - ev.begin(); };
  EXPECT_LT(at("work first"), at("end first ok"));
  EXPECT_LT(at("work other"), at("end other ok"));
  delete first;
  delete keep;
}

TEST_F(ThreadPostTest, ACancelledPostsEndCallbackNeverRuns) {
  Journal j;
  std::atomic<bool> gate{false};
  TThreadPost* p = NewPost(&j, "A", nullptr, &gate);
  ASSERT_TRUE(p->Start());
  while (p->status2.load() != ePostRunning) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<std::string> log;
  TFuncEvent logger;
  logger.SetCppFunc_C([&log](TParamsFuncEvent& prm) { log.push_back(static_cast<const char*>(prm.data)); }, nullptr);
  p->monitor->texto_proceso = "downloading";
  p->Cancel(&logger);  // the work sees the stop, and Cancel waits for it
  EXPECT_EQ(p->status2.load(), ePostFinished);
  EXPECT_TRUE(p->monitor->HayStop());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "TThreadPost::Cancel downloading");
  gui::PumpFor(100);
  EXPECT_EQ(j.Events(), (std::vector<std::string>{"work A"}));
  delete p;
  gui::PumpFor(50);
  EXPECT_EQ(j.Events(), (std::vector<std::string>{"work A"}));
}

TEST_F(ThreadPostTest, IsRunningDescribesPostsStillOnTheirThreads) {
  Journal j;
  std::atomic<bool> gate{false};
  TThreadPost* p = NewPost(&j, "Upload", nullptr, &gate);
  DString info;
  EXPECT_EQ(TThreadPost::isRunning(info), nullptr);  // no queue yet
  ASSERT_TRUE(p->Start());
  while (p->status2.load() != ePostRunning) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  p->monitor->texto_proceso = "12 Kb";
  EXPECT_EQ(TThreadPost::isRunning(info), p->monitor);
  EXPECT_EQ(Txt(info), "Upload st=1 m=12 Kb");
  gate = true;
  ASSERT_TRUE(PumpUntilCount(j, 2));
  delete p;
}

TEST_F(ThreadPostTest, DeleteGlobalsTearsDownQueuedAndStartedPosts) {
  Journal j;
  std::atomic<bool> gate{false};
  int key = 0;
  TThreadPost* running = NewPost(&j, "running", &key, &gate);
  running->StartCola();
  while (ThreadCola.load()->threadExecAhora.load() != running)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  NewPost(&j, "queued", &key)->StartCola();
  TThreadPost* own = NewPost(&j, "own", nullptr, &gate);
  ASSERT_TRUE(own->Start());
  const int created = nTThreadPost.load();
  std::vector<std::string> log;
  TFuncEvent logger;
  logger.SetCppFunc_C([&log](TParamsFuncEvent& prm) { log.push_back(static_cast<const char*>(prm.data)); }, nullptr);
  DString deb;
  TThreadPost::DeleteGlobals(&deb, &logger);
  EXPECT_EQ(ThreadCola.load(), nullptr);
  EXPECT_EQ(TThreadPost::GetCount(), 0);
  const std::vector<std::string> steps = {"TThreadColaPost::Deletea-1",   "TThreadColaPost::Deletea-2",
                                          "TThreadColaPost::Deletea-2-b", "TThreadColaPost::Deletea-3",
                                          "TThreadColaPost::Deletea-4",   "TThreadColaPost::Deletea-5"};
  size_t at = 0;
  for (const auto& l : log) {
    if (at < steps.size() && l == steps[at]) at++;
  }
  EXPECT_EQ(at, steps.size());
  EXPECT_NE(std::find(log.begin(), log.end(), "TThreadColaPost::Deletea, f=0"), log.end());
  // The post taken by the queue thread was stopped, not deleted: its holder still has it.
  EXPECT_TRUE(running->monitor->HayStop());
  const std::string expected =
      "nTThreadPost  = " + std::to_string(created) + "  nTThreadPostA = " + std::to_string(nTThreadPostA.load());
  EXPECT_EQ(Txt(deb), expected);
  gui::PumpFor(50);
  const auto ev = j.Events();
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "work queued"), 0);
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "end own ok"), 0);
  delete running;
}

namespace {

// A post that the queue thread has taken but whose work has not begun yet.
class LateStart : public TThreadPost {
 public:
  explicit LateStart(const char* info) : TThreadPost(info) {}
  int Run() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return TThreadPost::Run();
  }
};

}  // namespace

TEST_F(ThreadPostTest, DeletingAPostTheQueueHasTakenWaitsForItsWork) {
#if defined(__SANITIZE_THREAD__)
  // The queue thread's virtual call of Run meets the destructor's vtable
  // change, the misuse this test stages on purpose; the AddressSanitizer
  // build checks the memory side of it.
  GTEST_SKIP() << "misuse under test; checked by the AddressSanitizer build";
#endif
  Journal j;
  int key = 0;
  LateStart* p = NewPost<LateStart>(&j, "taken", &key);
  p->StartCola();
  while (ThreadCola.load()->threadExecAhora.load() != p) std::this_thread::yield();
  // Out of the queue, not yet in its work: the delete must wait for the work
  // instead of freeing the post under it.
  delete p;
  EXPECT_EQ(j.Events(), (std::vector<std::string>{"work taken"}));
  gui::PumpFor(50);
  EXPECT_EQ(j.Events(), (std::vector<std::string>{"work taken"}));  // its end was dropped with it
  EXPECT_EQ(TThreadPost::GetCount(), 0);
}

namespace {

// A queued post that stays the queue's current one after its work, until let go.
class HeldAfterWork : public TThreadPost {
 public:
  explicit HeldAfterWork(const char* info) : TThreadPost(info) {}
  int Run() override {
    const int r = TThreadPost::Run();
    letGo.WaitForSingleObject(60000);
    return r;
  }
  TEventVXR letGo;
};

}  // namespace

// The end callback holds the post's end lock and queues another post (the
// queue's lock); a stop of the queue at that moment finds the post current.
// Both must go through: a stop that took the locks the other way round would
// leave both threads waiting for ever.
TEST_F(ThreadPostTest, AQueueStopDuringAnEndCallbackThatQueuesMoreEndsBoth) {
  Journal j;
  int key = 0;
  TEventVXR inCallback, proceed;
  auto* p = new HeldAfterWork("held");
  p->param1 = &key;
  p->func.SetCppFunc_C([&j](TParamsFuncEvent&) { j.Add("work held"); }, nullptr);
  p->func_end.SetCppFunc_C(
      [&](TParamsFuncEvent&) {
        inCallback.SetEvent();
        ASSERT_EQ(proceed.WaitForSingleObject(60000), static_cast<int>(WAIT_OBJECT_0));
        NewPost(&j, "next", &key)->StartCola();
        j.Add("end held");
      },
      nullptr);
  std::atomic<bool> stopped{false};
  std::thread stopper;
  std::thread helper([&] {
    ASSERT_EQ(inCallback.WaitForSingleObject(60000), static_cast<int>(WAIT_OBJECT_0));
    stopper = std::thread([&] {
      ThreadCola.load()->Cancel();
      stopped = true;
    });
    // Gives the stop time to reach the post while the callback still waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    proceed.SetEvent();
  });
  p->StartCola();
  ASSERT_TRUE(PumpUntilCount(j, 2));
  helper.join();
  stopper.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_EQ(j.Events(), (std::vector<std::string>{"work held", "end held"}));
  EXPECT_TRUE(p->monitor->HayStop());  // the stop reached the current post
  p->letGo.SetEvent();
  // Its Run goes on past the post's last status: the queue lets go of it first.
  while (ThreadCola.load()->threadExecAhora.load() == p) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  delete p;
}

// A post may delete itself from its own end callback, on its own thread or
// from the queue; a queued one that does so leaves the waiting posts that
// share its parameter alone.
TEST_F(ThreadPostTest, APostDeletedByItsOwnEndCallbackIsGoneSafely) {
  for (const bool queued : {false, true}) {
    SCOPED_TRACE(queued ? "queued" : "own thread");
    Journal j;
    int key = 0, other = 0;
    std::atomic<bool> gate{false};
    // The queue does not wait for an end before taking the next post: a
    // blocker holds it until the delete is over, so the sibling that shares
    // the parameter is still waiting when the post goes.
    std::atomic<bool> afterDelete{false};
    const int alive = nTThreadPostA.load();
    TThreadPost* p = NewPost(&j, "self", &key, &gate);
    p->func_end.SetCppFunc_C(
        [&j, &afterDelete, p](TParamsFuncEvent&) {
          // The callback lives in the post: what it needs after the delete
          // is copied out of its captures first.
          Journal* const journal = &j;
          std::atomic<bool>* const released = &afterDelete;
          journal->Add("end self");
          delete p;
          journal->Add("after delete");
          released->store(true);
        },
        nullptr);
    TThreadPost* sibling = nullptr;
    if (queued) {
      p->StartCola();
      TThreadPost* blocker = NewPost(&j, "blocker", &other, &afterDelete);
      blocker->freeOnTerminate = true;
      blocker->StartCola();
      sibling = NewPost(&j, "sibling", &key);
      sibling->freeOnTerminate = true;
      sibling->StartCola();
    } else {
      ASSERT_TRUE(p->Start());
    }
    gate = true;
    const size_t expected = queued ? 7u : 3u;
    ASSERT_TRUE(PumpUntilCount(j, expected));
    ASSERT_TRUE(gui::PumpUntil([&] { return nTThreadPostA.load() == alive; }, 10000));
    const auto ev = j.Events();
    ASSERT_EQ(ev.size(), expected);
    EXPECT_EQ(std::vector<std::string>(ev.begin(), ev.begin() + 3),
              (std::vector<std::string>{"work self", "end self", "after delete"}));
    if (queued) {
      EXPECT_EQ(ev[3], "work blocker");
      const auto at = [&](const char* e) { return std::find(ev.begin(), ev.end(), e) - ev.begin(); };
      EXPECT_LT(at("work blocker"), at("work sibling"));
      EXPECT_LT(at("work blocker"), at("end blocker ok"));
      EXPECT_LT(at("work sibling"), at("end sibling ok"));
      EXPECT_EQ(std::count(ev.begin(), ev.end(), "work sibling"), 1);
      EXPECT_EQ(std::count(ev.begin(), ev.end(), "end sibling ok"), 1);
    }
  }
}
