/*
 * Runs worker functions on a second thread through the slow-process runner and checks what comes
 * back to the caller: result, error text, duration and cancellation. A test fills a Job and passes
 * its address as the opaque parameter; JobFunc follows that script, waiting for a time, a stop or
 * a release before it writes its monitor and returns. The Job lives on the test's stack, so the
 * run must be over before the test returns. Two tests build the task record by hand to check how
 * long the task and its monitor live.
 */
#include "TProcesosLentosD.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "TThreadVXR.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "platform/thread.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

std::string Txt(const DString& s) { return std::string(s.c_str()); }

// The plain fields are set before the worker starts and only read afterwards; the atomics are what
// both threads touch during the run.
struct Job {
  int ms = 0;
  bool until_stop = false;
  bool until_release = false;
  bool result = true;
  const char* error = nullptr;
  std::atomic<bool> release{false};
  std::atomic<bool> running{false};
  std::atomic<bool> done{false};
  std::atomic<DWORD> tid{0};
  std::atomic<TMonitorProc*> monitor{nullptr};
};

bool JobFunc(void* p, TStringErr& err, TMonitorProc* m) {
  auto* j = static_cast<Job*>(p);
  j->tid = plat::CurrentThreadId();
  j->monitor = m;
  // Set after tid and monitor, so whoever sees it true may read both.
  j->running = true;
  const auto t0 = Clock::now();
  while (MsSince(t0) < j->ms) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  while (j->until_stop && !m->HayStop()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  while (j->until_release && !j->release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Still writing its monitor after a long wait: it must be alive.
  m->texto_proceso = "Uploading report";
  if (j->error != nullptr) err = j->error;
  j->done = true;
  return j->result;
}

class ProcesosLentosDTest : public SandboxedTest {
 protected:
  void TearDown() override {
    // The simulated failure is a switch outside the test object; clearing it here, even after a
    // failed assertion, lets later tests start their workers.
    ProcesosLentos_SimulaFalloThread(false);
    SandboxedTest::TearDown();
  }
};

}  // namespace

TEST_F(ProcesosLentosDTest, AShortRunEndsAfterTheSecondPause) {
  Job job;
  job.ms = 150;
  TProcesosLentosD pl(JobFunc, &job, "Sending report", "Support");
  // Shared static flag: cleared first, so that the true checked below comes from this run.
  TTareaInstalacion::thok = false;
  const auto t0 = Clock::now();
  EXPECT_TRUE(pl.Ejecuta());
  const long long ms = MsSince(t0);
  // At the end of the first pause (100 ms) the 150 ms job still runs, at the end of the second
  // (200 ms) it is over; the bound leaves 5 ms of slack.
  EXPECT_GE(ms, 195);  // two pauses of 100 ms
  EXPECT_TRUE(TTareaInstalacion::thok.load());
  EXPECT_NE(job.tid.load(), plat::CurrentThreadId());
  EXPECT_FALSE(Procesos_Lentos_OnD());
}

TEST_F(ProcesosLentosDTest, ALongRunIsPolledUntilItsEnd) {
  LogCapture log(8);
  Job job;
  job.ms = 700;
  std::atomic<bool> on_during_run{false};
  // Ejecuta_Proceso_LentoD blocks this thread, so a second one samples the flag once the job has
  // signalled that it runs.
  std::thread watcher([&] {
    while (!job.running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    on_during_run = Procesos_Lentos_OnD();
  });
  TStringErr err;
  const auto t0 = Clock::now();
  EXPECT_TRUE(Ejecuta_Proceso_LentoD(JobFunc, &job, err, "Sending report", "Support", true));
  watcher.join();
  EXPECT_GE(MsSince(t0), 700);
  EXPECT_TRUE(on_during_run.load());
  EXPECT_FALSE(log.Contains("Procesos lentos"));  // this runner does not time itself
}

TEST_F(ProcesosLentosDTest, TheErrorComesBackMarkedReported) {
  LogCapture log(8);
  Job job;
  job.result = false;
  job.error = "Error uploading the file.";
  {
    // The inner scope ends err's life before the log is searched, so a complaint written at its
    // destruction is caught too.
    TStringErr err;
    EXPECT_FALSE(Ejecuta_Proceso_LentoD(JobFunc, &job, err, "m", "t"));
    EXPECT_EQ(Txt(err), "Error uploading the file.");
    EXPECT_EQ(err.repMode, strErr_IGNORE);
  }
  EXPECT_FALSE(log.Contains("ERROR SIN REPORTAR"));
}

TEST_F(ProcesosLentosDTest, ACancelGivesOperacionCancelada) {
  Job job;
  job.until_stop = true;
  job.result = false;
  TMonitorProc caller;
  std::thread canceller([&] {
    while (!job.running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    caller.Cancelar();
  });
  TProcesosLentosD pl(JobFunc, &job, "m", "t");
  // Through this link the Cancelar on the caller's monitor reaches the HayStop that the job polls;
  // without it the until_stop wait would not end.
  pl.monitorOther = &caller;
  EXPECT_FALSE(pl.Ejecuta());
  canceller.join();
  EXPECT_EQ(Txt(pl.string_error), "Operacion Cancelada");
  EXPECT_EQ(caller.iGetnpasos(), -1 + 1000);
  pl.string_error.Reported();
}

TEST_F(ProcesosLentosDTest, AWorkerThatCannotStartFailsInsteadOfWaitingForever) {
  ProcesosLentos_SimulaFalloThread(true);
  Job job;
  TStringErr err;
  EXPECT_FALSE(Ejecuta_Proceso_LentoD(JobFunc, &job, err, "m", "t"));  // a wait for the run would never end
  // Still false: the function was never entered, as opposed to entered and failed.
  EXPECT_FALSE(job.running.load());
  EXPECT_EQ(Txt(err), "The slow process could not start its thread");
}

// The wizard's way: the record alone owns its worker and deletes it.
TEST_F(ProcesosLentosDTest, TheRecordOwnsItsTaskAndMonitor) {
  Job job;
  auto* rec = new TDatosProcLentosD();
  ASSERT_NE(rec->monitor, nullptr);
  rec->tarea = new TTareaInstalacion(true);
  rec->tarea->func_lenta = JobFunc;
  rec->tarea->params = &job;
  rec->tarea->monitor = rec->monitor;
  ASSERT_TRUE(rec->tarea->Start());
  while (!rec->monitor->fin_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The loop waits for fin_ and not for job.done, because done is set inside the function, before
  // its result has been returned.
  EXPECT_TRUE(rec->tarea->ok.load());
  delete rec;  // task, then monitor: nothing left over, nothing freed twice
}

TEST_F(ProcesosLentosDTest, DeletingTheRecordOfARunningTaskKeepsItsMonitorAlive) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.05");
  LogCapture log(8);
  Job job;
  job.until_release = true;
  auto* caller = new TMonitorProc();
  auto* rec = new TDatosProcLentosD(caller);
  // Kept apart from rec, because the task is still looked up after the record is gone.
  TTareaInstalacion* t = new TTareaInstalacion(true);
  rec->tarea = t;
  t->func_lenta = JobFunc;
  t->params = &job;
  t->monitor = rec->monitor;
  ASSERT_TRUE(t->Start());
  while (!job.running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  delete rec;  // the bounded wait runs out: the task is abandoned with the monitor
  EXPECT_TRUE(log.Contains("The task does not end"));
  // The caller's monitor goes before the release, so the job's late write cannot lean on it.
  delete caller;
  job.release = true;  // the function now writes its (still living) monitor
  const auto t0 = Clock::now();
  // The limit of 10 s turns a task that never reaches the list into a failed assertion instead of
  // a hang.
  while (!ListaThreadsToDelete().Contains(t) && MsSince(t0) < 10000)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(job.done.load());
  ASSERT_TRUE(ListaThreadsToDelete().Contains(t));
  ListaThreadsToDelete().DeleteNow(reinterpret_cast<TObject*>(t));
}

namespace {

// A progress window that returns at once, although the worker still runs.
bool WindowReturnsEarlyD(void* data, TMonitorProc&, const char*, const char*, bool&, EModoProcesosLentos mode, bool) {
  if (mode == ProcLentos_Modal) static_cast<std::atomic<int>*>(data)->fetch_add(1);
  return true;
}

}  // namespace

TEST_F(ProcesosLentosDTest, AWindowThatReturnsEarlyDoesNotCutTheRunShort) {
  std::atomic<int> window_calls{0};
  SetCallbackProcesosLentosD(WindowReturnsEarlyD, nullptr, &window_calls);
  Job job;
  job.ms = 600;  // outlasts the three first pauses, so the window is asked
  job.error = "kept";
  TProcesosLentosD pl(JobFunc, &job, "m", "t");
  const auto t0 = Clock::now();
  const bool r = pl.Ejecuta();
  // The callback holds the address of a local counter, so it is withdrawn before this function can
  // return.
  SetCallbackProcesosLentosD(nullptr, nullptr, nullptr);
  // The result is the function's, read only once it has returned.
  EXPECT_TRUE(r);
  EXPECT_TRUE(job.done.load());
  EXPECT_GE(MsSince(t0), 600);
  EXPECT_EQ(window_calls.load(), 1);
  EXPECT_EQ(Txt(pl.string_error), "kept");
  pl.string_error.Reported();
}
