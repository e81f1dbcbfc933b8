/*
 * Exercises the runner of slow functions, which either calls the function inline or gives it to a
 * worker while the GUI thread waits. JobFunc plays the slow function: a Job tells it how long to
 * work and how to end, and carries back the thread and monitor it was given. Error texts return
 * through string_error or the caller's TStringErr, and cancelling travels down from the caller's
 * monitor to the run's own. The progress window and the message box are process-wide callbacks, so
 * the fixture removes them after each test.
 */
#include "TProcesosLentos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "PostExecuteG.h"
#include "TThreadVXR.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "platform/messageloop.h"
#include "platform/thread.h"

namespace gui = plat::gui;

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is not moved by changes of the system time. Fractions are cut off, so 49.9 ms
// counts as 49 and a lower bound is met only by full milliseconds.
long long MsSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

std::string Txt(const DString& s) { return std::string(s.c_str()); }

// A slow function whose behaviour each test sets.
struct Job {
  int ms = 0;               // how long it works
  bool until_stop = false;  // works until its monitor is stopped
  bool result = true;
  const char* error = nullptr;
  bool throws = false;
  // These fields are written by the worker while test threads may read them, hence atomic. The
  // plain ones above are set before the run starts and not changed during it.
  std::atomic<bool> running{false};
  std::atomic<DWORD> tid{0};
  std::atomic<TMonitorProc*> monitor{nullptr};
  std::atomic<TMonitorProc*> padre{nullptr};
};

bool JobFunc(void* p, TStringErr& err, TMonitorProc* m) {
  auto* j = static_cast<Job*>(p);
  j->tid = plat::CurrentThreadId();
  j->monitor = m;
  {
    // The link to the parent may be cut by another thread while the function runs, so it is read
    // under the chain lock.
    TCriticalSectionVXREntra g(m->ChainLock());
    j->padre = m->padre;
  }
  // Set after tid, monitor and padre, so a thread that sees running as true can already rely on
  // those three.
  j->running = true;
  const auto t0 = Clock::now();
  while (MsSince(t0) < j->ms) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  while (j->until_stop && !m->HayStop()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Throws a plain C string, not a std::exception; the runner has to catch that type too and put
  // its text in the error.
  if (j->throws) throw "broken archive";
  // The text does not depend on result: a job may succeed and still leave an error text.
  if (j->error != nullptr) err = j->error;
  return j->result;
}

class ProcesosLentosTest : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    // Whether Ejecuta starts a worker depends on the calling thread, so the tests must really run
    // on the main one.
    ASSERT_TRUE(TThreadVXR::InMainThreadNow());
  }
  void TearDown() override {
    // The registered data pointers lead to locals of the test that has just ended, so they must
    // not stay behind.
    SetCallbackProcesosLentos(nullptr, nullptr, nullptr);
    ProcesosLentos_SimulaFalloThread(false);
    SandboxedTest::TearDown();
  }
};

}  // namespace

TEST_F(ProcesosLentosTest, OnAWorkerTheFunctionRunsInlineWithTheCallersMonitor) {
  Job job;
  job.error = "no room";
  job.result = false;
  TMonitorProc mon;
  bool r = true;
  DString err;
  DWORD worker_tid = 0;
  std::thread th([&] {
    worker_tid = plat::CurrentThreadId();
    TProcesosLentos pl(JobFunc, &job, "Scanning", "Devices");
    pl.monitorOther = &mon;
    // Away from the GUI thread Ejecuta turns threaded off by itself, calls the function in place
    // and does not count as a slow process in progress.
    EXPECT_TRUE(pl.threaded);
    r = pl.Ejecuta();
    EXPECT_FALSE(pl.threaded);
    EXPECT_FALSE(Procesos_Lentos_On());
    err = pl.string_error;
    pl.string_error.Reported();
  });
  th.join();
  EXPECT_FALSE(r);
  EXPECT_EQ(Txt(err), "no room");
  EXPECT_EQ(job.tid.load(), worker_tid);
  // Inline on a worker, the function gets the caller's monitor itself, not a child of it as in the
  // threaded runs.
  EXPECT_EQ(job.monitor.load(), &mon);

  // Without a monitor of the caller's, a local one.
  Job job2;
  std::thread th2([&] {
    TStringErr e;
    EXPECT_TRUE(Ejecuta_Proceso_Lento(JobFunc, &job2, e, "Scanning", "Devices", true, nullptr));
  });
  th2.join();
  EXPECT_NE(job2.monitor.load(), nullptr);
}

TEST_F(ProcesosLentosTest, NotThreadedOnTheGuiThreadRunsInline) {
  Job job;
  TProcesosLentos pl(JobFunc, &job, "m", "t");
  // Asks for the inline call by hand, even though this is the GUI thread; the equal thread ids
  // prove it.
  pl.threaded = false;
  EXPECT_TRUE(pl.Ejecuta());
  EXPECT_EQ(job.tid.load(), plat::CurrentThreadId());
}

TEST_F(ProcesosLentosTest, OnTheGuiThreadAShortRunEndsTheInitialWaitEarly) {
  LogCapture log(8);
  Job job;
  job.ms = 50;
  TMonitorProc caller;
  // Start sets the count to zero, so the share of the child run can be read as exactly 1000 of the
  // 5000 steps.
  caller.Start(5000);
  TProcesosLentos pl(JobFunc, &job, "Scanning drives", "Devices");
  pl.monitorOther = &caller;
  // An initial wait far beyond any slowness of a loaded machine: only the end
  // callback cutting it short lets the run return well inside it.
  pl.timeout_start_show = 120000;
  const auto t0 = Clock::now();
  EXPECT_TRUE(pl.Ejecuta());
  const long long ms = MsSince(t0);
  EXPECT_GE(ms, 50);
  EXPECT_LT(ms, 60000);
  EXPECT_NE(job.tid.load(), plat::CurrentThreadId());
  // The run's monitor was a 1000-step child of the caller's, paid on its end.
  EXPECT_EQ(job.padre.load(), &caller);
  EXPECT_EQ(caller.iGetnpasos(), 1000);
  // The finished run has unhooked its monitor, so the caller's does not point to one that is gone.
  EXPECT_EQ(caller.hijo, nullptr);
  EXPECT_FALSE(Procesos_Lentos_On());
  EXPECT_FALSE(log.Contains("Procesos lentos"));
}

TEST_F(ProcesosLentosTest, ALongRunOnTheGuiThreadIsReported) {
  LogCapture log(8);
  Job job;
  // Long enough for the run to be logged as slow; the 50 ms run of the earlier test leaves no such
  // line.
  job.ms = 1100;
  std::atomic<bool> on_during_run{false};
  // The GUI thread is held inside Ejecuta, so another thread has to look at the flag, and only
  // after running shows that the function has begun.
  std::thread watcher([&] {
    while (!job.running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    on_during_run = Procesos_Lentos_On();
  });
  TProcesosLentos pl(JobFunc, &job, "Installing products", "Install");
  const auto t0 = Clock::now();
  EXPECT_TRUE(pl.Ejecuta());
  watcher.join();
  EXPECT_GE(MsSince(t0), 1100);
  EXPECT_TRUE(on_during_run.load());
  EXPECT_FALSE(Procesos_Lentos_On());
  bool found = false;
  for (const std::string& l : log.Lines()) {
    const size_t a = l.find("Procesos lentos, ms= ");
    if (a == std::string::npos) continue;
    found = true;
    // atoi stops at the first character that is not a digit, so it reads just the milliseconds out
    // of the rest of the line.
    const int ms = std::atoi(l.c_str() + a + std::strlen("Procesos lentos, ms= "));
    EXPECT_GE(ms, 1100);
    EXPECT_LT(ms, 100000);
    EXPECT_NE(l.find(" msg=Installing products"), std::string::npos) << l;
    EXPECT_EQ(l.find(" time= "), std::string::npos) << l;
  }
  EXPECT_TRUE(found);
}

TEST_F(ProcesosLentosTest, ALongerInitialWaitStillEndsWithTheFunction) {
  Job job;
  job.ms = 400;
  TProcesosLentos pl(JobFunc, &job, "m", "t");
  // The wait allows 120 s and the function takes 0.4 s, so returning under 60 s shows that the end
  // of the function stops the wait.
  pl.timeout_start_show = 120000;
  const auto t0 = Clock::now();
  EXPECT_TRUE(pl.Ejecuta());
  const long long ms = MsSince(t0);
  EXPECT_GE(ms, 400);
  EXPECT_LT(ms, 60000);
}

TEST_F(ProcesosLentosTest, ACancelOnTheCallersMonitorGivesOperacionCancelada) {
  Job job;
  job.until_stop = true;
  job.result = false;
  TMonitorProc caller;
  // Waits for running so that the cancel falls in the middle of the run. It goes to the caller's
  // monitor while the function watches the run's own, so it has to pass from parent to child.
  std::thread canceller([&] {
    while (!job.running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    caller.Cancelar();
  });
  TStringErr err;
  const bool r = Ejecuta_Proceso_Lento(JobFunc, &job, err, "m", "t", true, &caller);
  canceller.join();
  EXPECT_FALSE(r);
  // The function left no text of its own, so the runner supplies this one.
  EXPECT_EQ(Txt(err), "Operacion Cancelada");
  err.Reported();

  // The function's own text wins over the cancel text.
  Job job2;
  job2.until_stop = true;
  job2.result = false;
  job2.error = "Download stopped";
  TMonitorProc caller2;
  // Cancelled before the start: the function is still called, finds its monitor stopped and leaves
  // its loop at once.
  caller2.Cancelar();
  TStringErr err2;
  EXPECT_FALSE(Ejecuta_Proceso_Lento(JobFunc, &job2, err2, "m", "t", true, &caller2));
  EXPECT_EQ(Txt(err2), "Download stopped");
  err2.Reported();
}

TEST_F(ProcesosLentosTest, FailuresAndExceptionsComeBackAsTheErrorText) {
  Job job;
  job.throws = true;
  TProcesosLentos pl(JobFunc, &job, "m", "t");
  // The job's result is still true, so the false comes from the exception alone.
  EXPECT_FALSE(pl.Ejecuta());
  EXPECT_EQ(Txt(pl.string_error), "Exception TTPL::Execute broken archive");
  pl.string_error.Reported();
}

TEST_F(ProcesosLentosTest, AWorkerThatCannotStartFailsInsteadOfWaitingForever) {
  ProcesosLentos_SimulaFalloThread(true);
  Job job;
  TProcesosLentos pl(JobFunc, &job, "m", "t");
  EXPECT_FALSE(pl.Ejecuta());  // returning at all is the point: a wait for the run would never end
  // The function was not called at all, neither on a worker nor inline as a fallback.
  EXPECT_FALSE(job.running.load());
  EXPECT_EQ(Txt(pl.string_error), "The slow process could not start its thread");
  EXPECT_FALSE(Procesos_Lentos_On());
  pl.string_error.Reported();
}

TEST_F(ProcesosLentosTest, TheGuiThreadHandlesNoMessagesWhileItWaits) {
  gui::ScopedWindow main("main form");
  // Posted calls are delivered through the main window, so it has to be attached before anything
  // is posted.
  ASSERT_TRUE(PostExecuteAttachMainWindow(main.get()));
  struct Receiver : TBasePostExecute {
    void Run(TObject*) { ran++; }
    int ran = 0;
  } receiver;
  Job job;
  job.ms = 150;
  // Posted while the GUI thread already waits inside the runner.
  std::thread poster([&] {
    while (!job.running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    PostExecuteG(TNotifyEvent(&receiver, &Receiver::Run), nullptr);
  });
  TProcesosLentos pl(JobFunc, &job, "m", "t");
  EXPECT_TRUE(pl.Ejecuta());
  poster.join();
  // The join guarantees that the call was already posted. It stays in the queue until messages are
  // pumped below: delayed, but not lost.
  EXPECT_EQ(receiver.ran, 0);
  EXPECT_TRUE(gui::PumpUntil([&] { return receiver.ran == 1; }, 5000));
}

TEST_F(ProcesosLentosTest, TheCallbackObjectFormRunsThroughTheAdapter) {
  std::atomic<TMonitorProc*> visto{nullptr};
  std::atomic<DWORD> tid{0};
  TFuncEvent f;
  f.SetCppFunc_C(
      [&](TParamsFuncEvent& p) {
        visto = p.func.monitor;
        tid = plat::CurrentThreadId();
        p.strErr = "quota exceeded";
        // The callback has no return value; a zero in param_ok is what makes the run return false.
        p.func.param_ok = 0;
      },
      nullptr);
  TMonitorProc caller;
  // In this form the caller's monitor travels inside the event and not as an argument. It was not
  // started, so its count begins at -1 and ends at 999, against 1000 in the test that calls Start.
  f.monitor = &caller;
  TStringErr err;
  EXPECT_FALSE(Ejecuta_Proceso_Lento(f, err, "m", "t", true, true));
  EXPECT_EQ(Txt(err), "quota exceeded");
  EXPECT_NE(tid.load(), plat::CurrentThreadId());
  ASSERT_NE(visto.load(), nullptr);
  EXPECT_NE(visto.load(), &caller);          // the run's own child monitor
  EXPECT_EQ(caller.iGetnpasos(), 1000 - 1);  // -1 + the child's slice
  err.Reported();
}

namespace {

struct Box {
  int calls = 0;
  std::string text, title;
  int flags = 0;
};

int BoxFunc(void* data, const char* text, const char* title, int flags, int, const char*) {
  auto* b = static_cast<Box*>(data);
  b->calls++;
  // Copies the texts, so the test can read them after the box has returned. A null title becomes
  // "", since a std::string must not be built from null.
  b->text = text;
  b->title = title != nullptr ? title : "";
  b->flags = flags;
  return 0;
}

}  // namespace

TEST_F(ProcesosLentosTest, ShowStringErrorClearsTheOldTextAndUsesOnlyARegisteredBox) {
  Job job;
  job.result = false;
  job.error = "Connection lost";
  TProcesosLentos pl(JobFunc, &job, "m", "Report");
  pl.show_string_error = true;
  // The old text must be replaced, not extended. show_string_error works for one run: Ejecuta
  // resets it even when no box is registered.
  pl.string_error = "old text";
  EXPECT_FALSE(pl.Ejecuta());  // no box registered: nothing shown
  EXPECT_EQ(Txt(pl.string_error), "Connection lost");
  EXPECT_FALSE(pl.show_string_error);

  Box box;
  SetCallbackProcesosLentos(nullptr, BoxFunc, &box);
  Job job2;
  job2.result = false;
  job2.error = "Connection lost";
  TProcesosLentos pl2(JobFunc, &job2, "m", "Report");
  pl2.show_string_error = true;
  EXPECT_FALSE(pl2.Ejecuta());
  EXPECT_EQ(box.calls, 1);
  EXPECT_EQ(box.text, "Connection lost");
  EXPECT_EQ(box.title, "Report");
  EXPECT_EQ(box.flags, 16);
  pl.string_error.Reported();
  pl2.string_error.Reported();
}

namespace {

// A progress window that gives up on the worker.
bool WindowGivesUp(void* data, void*&, TMonitorProc&, const char*, const char*, bool& error_no_responde,
                   EModoProcesosLentos mode, bool, int, bool) {
  // The callback is asked in other modes as well; only the modal call counts as the window and
  // gives up.
  if (mode != ProcLentos_Modal) return false;
  static_cast<std::atomic<int>*>(data)->fetch_add(1);
  // This flag, and not the return value, tells the runner that the worker is to be abandoned.
  error_no_responde = true;
  return true;
}

}  // namespace

TEST_F(ProcesosLentosTest, AWorkerTheWindowGaveUpOnIsAbandonedNotFreed) {
  gui::ScopedWindow main("main form");
  ASSERT_TRUE(PostExecuteAttachMainWindow(main.get()));
  LogCapture log(8);
  std::atomic<int> window_calls{0};
  SetCallbackProcesosLentos(WindowGivesUp, nullptr, &window_calls);
  Job job;
  // The worker cannot end by itself, so it is sure to be still running when the window gives up.
  job.until_stop = true;
  // On the heap, so that it can be deleted while the worker runs; any later use of it by the run
  // would be a use after free.
  auto* caller = new TMonitorProc();
  TProcesosLentos pl(JobFunc, &job, "m", "t");
  pl.monitorOther = caller;
  EXPECT_FALSE(pl.Ejecuta());
  EXPECT_EQ(window_calls.load(), 1);
  EXPECT_TRUE(log.Contains("The thread does not respond"));
  EXPECT_FALSE(Procesos_Lentos_On());
  // The caller may let its monitor go: the abandoned run is cut loose from it.
  ASSERT_TRUE(job.running.load());
  TMonitorProc* run_monitor = job.monitor.load();
  // Has to be unhooked before the delete, or the two monitors would still be linked when the
  // caller's goes.
  EXPECT_EQ(caller->hijo, nullptr);
  delete caller;
  // The run's monitor and data live on with the worker; once stopped, the
  // task ends, calls its end callback on that data and is freed on the GUI
  // thread afterwards (the sanitizer watches every step).
  TThreadVXR* antes = tareaDeleted();
  // The last freed task was noted before this cancel, so its release cannot slip by unseen. Only
  // now does the function leave its loop.
  run_monitor->Cancelar();
  // The task is freed by the GUI thread, so messages must be pumped for it to happen. The wait
  // also keeps job, a local of this test, alive until the worker has finished with it.
  EXPECT_TRUE(gui::PumpUntil([&] { return tareaDeleted() != antes; }, 15000));
  pl.string_error.Reported();
}

namespace {

// A progress window that returns at once, although the worker still runs.
bool WindowReturnsEarly(void* data, void*&, TMonitorProc&, const char*, const char*, bool&, EModoProcesosLentos mode,
                        bool, int, bool) {
  // The error flag is left alone, so returning true only means that the window has closed, not
  // that the worker is given up.
  if (mode == ProcLentos_Modal) static_cast<std::atomic<int>*>(data)->fetch_add(1);
  return true;
}

}  // namespace

TEST_F(ProcesosLentosTest, AWindowThatReturnsEarlyDoesNotCutTheRunShort) {
  std::atomic<int> window_calls{0};
  SetCallbackProcesosLentos(WindowReturnsEarly, nullptr, &window_calls);
  Job job;
  job.ms = 600;  // outlasts the initial wait, so the window is asked
  // Together with the default result of true, this shows that a text set by a successful function
  // is not cleared.
  job.error = "kept";
  TProcesosLentos pl(JobFunc, &job, "m", "t");
  const auto t0 = Clock::now();
  // The result is the function's, read only once it has returned.
  EXPECT_TRUE(pl.Ejecuta());
  // The window returned at once, so the rest of the 600 ms was spent waiting for the function
  // itself.
  EXPECT_GE(MsSince(t0), 600);
  EXPECT_EQ(window_calls.load(), 1);
  EXPECT_EQ(Txt(pl.string_error), "kept");
  pl.string_error.Reported();
}
