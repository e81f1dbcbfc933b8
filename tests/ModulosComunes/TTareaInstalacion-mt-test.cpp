#include "TTareaInstalacion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "platform/thread.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

std::string Txt(const DString& s) { return std::string(s.c_str()); }

template <class Flag>
bool WaitFor(const Flag& f, int ms = 10000) {
  const auto t0 = Clock::now();
  while (!f.load()) {
    if (MsSince(t0) > ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// What the task's flags looked like when its owned data went away.
struct Observed {
  std::atomic<bool> deleted{false};
  std::atomic<bool> fin_at_delete{true};
  std::atomic<bool> monitor_fin_at_delete{false};
};

template <class Task>
class DataWatch : public TProcesosLentosDataD {
 public:
  DataWatch(Observed* o, Task* t) : o_(o), t_(t) {}
  ~DataWatch() override {
    o_->fin_at_delete = t_->fin.load();
    o_->monitor_fin_at_delete = t_->monitor != nullptr && t_->monitor->fin_.load();
    o_->deleted = true;
  }

 private:
  Observed* o_;
  Task* t_;
};

// A slow function controlled by the test.
struct Job {
  std::atomic<bool> release{false};
  std::atomic<bool> running{false};
  std::atomic<DWORD> tid{0};
  int steps = 0;
  bool result = true;
  const char* error = nullptr;
  int throw_kind = 0;  // 1 DString, 2 C text, 3 std::exception, 4 int
};

bool JobFunc(void* p, TStringErr& err, TMonitorProc* m) {
  auto* j = static_cast<Job*>(p);
  j->tid = plat::CurrentThreadId();
  j->running = true;
  if (m != nullptr && j->steps > 0) {
    m->Start(100);
    m->npasos = j->steps;
  }
  while (!j->release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (j->error != nullptr) err = j->error;
  switch (j->throw_kind) {
    case 1: throw DString("boom");
    case 2: throw "boom";
    case 3: throw std::runtime_error("boom");
    case 4: throw 42;
    default: break;
  }
  return j->result;
}

class TareaTest : public SandboxedTest {};

}  // namespace

TEST_F(TareaTest, InstalacionRunsTheFunctionAndSetsTheEndFlagsInOrder) {
  TMonitorProc mon;
  Job job;
  job.release = true;
  job.steps = 3;
  Observed obs;
  auto* t = new TTareaInstalacion(true);
  EXPECT_EQ(Txt(t->nom), "TTareaInstalacion");
  EXPECT_FALSE(t->fin.load());
  EXPECT_FALSE(t->fin2.load());
  t->func_lenta = JobFunc;
  t->params = &job;
  t->monitor = &mon;
  t->paramsD = new DataWatch<TTareaInstalacion>(&obs, t);
  TTareaInstalacion::thok = true;
  ASSERT_TRUE(t->Start());
  ASSERT_TRUE(WaitFor(t->fin));
  EXPECT_TRUE(t->ok.load());
  EXPECT_TRUE(mon.fin_.load());
  EXPECT_EQ(mon.iGetnpasos(), 3);
  EXPECT_NE(job.tid.load(), plat::CurrentThreadId());
  // The monitor's end came first, then the data went, then fin.
  EXPECT_TRUE(obs.deleted.load());
  EXPECT_TRUE(obs.monitor_fin_at_delete.load());
  EXPECT_FALSE(obs.fin_at_delete.load());
  EXPECT_EQ(t->paramsD, nullptr);
  ASSERT_TRUE(WaitFor(t->fin2));
  delete t;
}

// The end notice runs once, on the task's thread, with fin already set and
// fin2 not yet: the waiting side that it wakes finds the run over.
TEST_F(TareaTest, InstalacionTellsItsEndAfterFinAndBeforeFin2) {
  TMonitorProc mon;
  Job job;
  job.release = true;
  job.steps = 1;
  auto* t = new TTareaInstalacion(true);
  t->func_lenta = JobFunc;
  t->params = &job;
  t->monitor = &mon;
  std::atomic<int> calls{0};
  std::atomic<bool> finSeen{false};
  std::atomic<bool> monitorFinSeen{false};
  std::atomic<bool> fin2Seen{true};
  std::atomic<DWORD> tid{0};
  t->alAcabar = [&] {
    calls.fetch_add(1);
    finSeen = t->fin.load();
    monitorFinSeen = mon.fin_.load();
    fin2Seen = t->fin2.load();
    tid = plat::CurrentThreadId();
  };
  TTareaInstalacion::thok = true;
  ASSERT_TRUE(t->Start());
  ASSERT_TRUE(WaitFor(t->fin2));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(finSeen.load());
  EXPECT_TRUE(monitorFinSeen.load());
  EXPECT_FALSE(fin2Seen.load());
  EXPECT_EQ(tid.load(), job.tid.load());
  delete t;
}

TEST_F(TareaTest, InstalacionTurnsEveryExceptionIntoTheErrorText) {
  struct Caso {
    int kind;
    bool con_monitor;
    const char* esperado;
  };
  const Caso casos[] = {
      {1, true, "base - Exception TIDL::Execute boom - step:7"},
      {2, true, "base - Exception TIDL::Execute boom - step:7"},
      {3, true, "base - Exception TIDL::Execute boom - step:7"},
      {4, true, "base - Undefined error in TIDL::Execute - step:7"},
      {2, false, "base - Exception TIDL::Execute boom"},
  };
  for (const Caso& c : casos) {
    TMonitorProc mon;
    Job job;
    job.release = true;
    job.steps = 7;
    job.error = "base";
    job.throw_kind = c.kind;
    Observed obs;
    auto* t = new TTareaInstalacion(true);
    t->func_lenta = JobFunc;
    t->params = &job;
    t->monitor = c.con_monitor ? &mon : nullptr;
    t->paramsD = new DataWatch<TTareaInstalacion>(&obs, t);
    ASSERT_TRUE(t->Start());
    ASSERT_TRUE(WaitFor(t->fin));
    EXPECT_EQ(Txt(t->string_error), c.esperado) << c.kind;
    EXPECT_FALSE(t->ok.load());
    EXPECT_EQ(mon.fin_.load(), c.con_monitor);
    EXPECT_TRUE(obs.deleted.load());  // the owned data does not leak
    delete t;
  }
}

TEST_F(TareaTest, ProcesosLentosCallsTheEndCallbackAfterFinAndBeforeFin2) {
  TMonitorProc mon;
  Job job;
  job.release = true;
  job.result = false;
  job.error = "device full";
  std::atomic<bool> fin_en_callback{false};
  std::atomic<bool> fin2_en_callback{true};
  std::atomic<int> llamadas{0};
  auto* t = new TTareaProcesosLentos(true);
  EXPECT_EQ(Txt(t->nom), "TTareaProcesosLentos");
  t->func_lenta = JobFunc;
  t->params = &job;
  t->monitor = &mon;
  t->funcFin.SetCppFunc_C(
      [&](TParamsFuncEvent& p) {
        EXPECT_EQ(p.data, nullptr);
        fin_en_callback = t->fin.load();
        fin2_en_callback = t->fin2.load();
        llamadas++;
      },
      nullptr);
  ASSERT_TRUE(t->Start());
  ASSERT_TRUE(WaitFor(t->fin2));
  EXPECT_EQ(llamadas.load(), 1);
  EXPECT_TRUE(fin_en_callback.load());
  EXPECT_FALSE(fin2_en_callback.load());
  EXPECT_FALSE(t->ok.load());
  EXPECT_EQ(Txt(t->string_error), "device full");
  EXPECT_TRUE(mon.fin_.load());
  LogCapture log(8);
  delete t;
  // Finally has run: the delete waits only for the thread's last steps and
  // frees the task itself instead of leaving it to the thread.
  EXPECT_FALSE(log.Contains("The task does not end"));
}

TEST_F(TareaTest, ProcesosLentosCatchesEveryExceptionAndSkipsTheEndCallback) {
  struct Caso {
    int kind;
    const char* esperado;
  };
  for (const Caso& c : {Caso{2, "Exception TTPL::Execute boom"}, Caso{1, "Exception TTPL::Execute boom"},
                        Caso{3, "Exception TTPL::Execute boom"}, Caso{4, "Exception TTPL::Execute Undefined error"}}) {
    Job job;
    job.release = true;
    job.throw_kind = c.kind;
    std::atomic<int> llamadas{0};
    auto* t = new TTareaProcesosLentos(true);
    t->func_lenta = JobFunc;
    t->params = &job;
    t->funcFin.SetCppFunc_C([&](TParamsFuncEvent&) { llamadas++; }, nullptr);
    ASSERT_TRUE(t->Start());
    ASSERT_TRUE(WaitFor(t->fin2));  // set by Finally
    EXPECT_TRUE(t->fin.load());
    EXPECT_FALSE(t->ok.load());
    EXPECT_EQ(Txt(t->string_error), c.esperado) << c.kind;
    EXPECT_EQ(llamadas.load(), 0);
    delete t;
  }
}

// A delete whose bounded wait runs out leaves the task to its thread, which
// frees it (with the monitor it adopted) once the function returns.
TEST_F(TareaTest, DeletingARunningTaskAbandonsItInsteadOfFreeingIt) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.05");
  LogCapture log(8);
  auto* caller = new TMonitorProc();
  auto* run_monitor = new TMonitorProcHijo(caller, 1000, true);
  Job job;
  auto* t = new TTareaInstalacion(true);
  t->func_lenta = JobFunc;
  t->params = &job;
  t->monitor = run_monitor;
  t->AdoptaMonitor(run_monitor);
  ASSERT_TRUE(t->Start());
  ASSERT_TRUE(WaitFor(job.running));
  delete t;  // the function still runs: the delete gives up after its bounded wait
  EXPECT_TRUE(log.Contains("The task does not end"));
  // The caller's chain no longer reaches the abandoned run...
  EXPECT_EQ(caller->hijo, nullptr);
  delete caller;
  // ...which goes on writing its own monitor.
  run_monitor->texto_proceso = "still going";
  EXPECT_FALSE(ListaThreadsToDelete().Contains(t));
  job.release = true;
  const auto t1 = Clock::now();
  while (!ListaThreadsToDelete().Contains(t) && MsSince(t1) < 10000)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(ListaThreadsToDelete().Contains(t));
  // What the GUI thread does 5 s later.
  ListaThreadsToDelete().DeleteNow(reinterpret_cast<TObject*>(t));
  EXPECT_FALSE(ListaThreadsToDelete().Contains(t));
}

TEST_F(TareaTest, ProcesosLentosDestructorWaitsAtMostItsBound) {
  // 0 + 1 + ... + 99 ms, scaled down to a fifth.
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.2");
  Job job;
  auto* t = new TTareaProcesosLentos(true);
  t->func_lenta = JobFunc;
  t->params = &job;
  ASSERT_TRUE(t->Start());
  ASSERT_TRUE(WaitFor(job.running));
  const auto t0 = Clock::now();
  delete t;
  EXPECT_GE(MsSince(t0), 900);  // returning at all, with the job still held, shows the bound
  job.release = true;
  const auto t1 = Clock::now();
  while (!ListaThreadsToDelete().Contains(t) && MsSince(t1) < 10000)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(ListaThreadsToDelete().Contains(t));
  ListaThreadsToDelete().DeleteNow(reinterpret_cast<TObject*>(t));
}

TEST_F(TareaTest, ATaskThatNeverStartedIsFreedAtOnceWithItsData) {
  Observed obs;
  auto* t = new TTareaInstalacion(true);
  t->paramsD = new DataWatch<TTareaInstalacion>(&obs, t);
  // Stretched so that any bounded wait would last minutes: only a delete that
  // does not wait at all ends well inside the generous limit below.
  ScopedEnv scale("SEYVAN_TIME_SCALE", "100");
  const auto t0 = Clock::now();
  delete t;
  EXPECT_LT(MsSince(t0), 60000);
  EXPECT_TRUE(obs.deleted.load());
}

TEST_F(TareaTest, AbandonaOnAFinishedTaskFreesItAtOnce) {
  Job job;
  job.release = true;
  auto* mon = new TMonitorProc();
  auto* t = new TTareaProcesosLentos(true);
  t->func_lenta = JobFunc;
  t->params = &job;
  t->monitor = mon;
  t->AdoptaMonitor(mon);
  ASSERT_TRUE(t->Start());
  ASSERT_TRUE(WaitFor(t->fin2));
  t->Abandona();  // freed here, monitor included (the leak checker watches)
  EXPECT_FALSE(ListaThreadsToDelete().Contains(t));
}

namespace {

// A callback that records its own end.
class CountedEvent : public TFuncEvent {
 public:
  explicit CountedEvent(std::atomic<int>* deletes) : deletes_(deletes) {}
  ~CountedEvent() override { deletes_->fetch_add(1); }

 private:
  std::atomic<int>* deletes_;
};

}  // namespace

TEST_F(TareaTest, ThreadFuncEventLendsItsMonitorAndDeletesTheCallback) {
  std::atomic<int> deletes{0};
  std::atomic<TMonitorProc*> visto{nullptr};
  std::atomic<void*> dato{nullptr};
  std::atomic<DWORD> tid{0};
  auto* ev = new CountedEvent(&deletes);
  ev->SetCppFunc_C(
      [&](TParamsFuncEvent& p) {
        visto = p.func.monitor;
        dato = p.data;
        tid = plat::CurrentThreadId();
      },
      nullptr);
  auto* th = new TThreadFuncEvent(*ev, "FuncEventTest");
  EXPECT_EQ(th->monitorSelected.load(), &th->monitorDefault);
  ASSERT_TRUE(th->Start());
  ASSERT_TRUE(th->WaitForExit(10000));
  EXPECT_EQ(visto.load(), &th->monitorDefault);
  EXPECT_EQ(dato.load(), static_cast<void*>(th));
  EXPECT_NE(tid.load(), plat::CurrentThreadId());
  EXPECT_EQ(deletes.load(), 1);
  EXPECT_EQ(th->funcEvent.load(), nullptr);
  EXPECT_EQ(th->monitorSelected.load(), nullptr);
  delete th;
  EXPECT_EQ(deletes.load(), 1);

  // A callback with a monitor of its own keeps it; one that deletes itself is
  // not deleted twice; one posted to the GUI thread still runs here.
  TMonitorProc propio;
  auto* ev2 = new CountedEvent(&deletes);
  ev2->monitor = &propio;
  ev2->autodelete = true;
  ev2->do_postExecute = 2;
  ev2->SetCppFunc_C(
      [&](TParamsFuncEvent& p) {
        visto = p.func.monitor;
        tid = plat::CurrentThreadId();
      },
      nullptr);
  auto* th2 = new TThreadFuncEvent(*ev2, "FuncEventTest2");
  EXPECT_EQ(th2->monitorSelected.load(), &propio);
  ASSERT_TRUE(th2->Start());
  ASSERT_TRUE(th2->WaitForExit(10000));
  EXPECT_EQ(visto.load(), &propio);
  EXPECT_NE(tid.load(), plat::CurrentThreadId());
  EXPECT_EQ(deletes.load(), 2);
  delete th2;
}

TEST_F(TareaTest, DeletingAThreadFuncEventCancelsARunningCallback) {
  std::atomic<bool> dentro{false};
  std::atomic<bool> parado{false};
  std::atomic<int> deletes{0};
  auto* ev = new CountedEvent(&deletes);
  ev->SetCppFunc_C(
      [&](TParamsFuncEvent& p) {
        dentro = true;
        while (!p.func.monitor->HayStop()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        parado = true;
      },
      nullptr);
  auto* th = new TThreadFuncEvent(*ev, "FuncEventCancel");
  ASSERT_TRUE(th->Start());
  ASSERT_TRUE(WaitFor(dentro));
  delete th;
  EXPECT_TRUE(parado.load());
  EXPECT_EQ(deletes.load(), 1);

  // Never started: the callback is still freed.
  auto* ev2 = new CountedEvent(&deletes);
  delete new TThreadFuncEvent(*ev2, "NeverStarted");
  EXPECT_EQ(deletes.load(), 2);
}
