#include "TSlowProcessControl.h"

#include <atomic>

#include "DString.h"
#include "TMonitorProc.h"
#include "TProcesosLentosD.h"
#include "TTareaInstalacion.h"
#include "WizardTrace.h"

namespace {
using wizard_trace::Trace;
std::atomic<int> g_workerEndWaitMs{30000};
}  // namespace

void TSlowProcessControl::MonitorCancel() {
  if (monitor != nullptr) monitor->Cancelar();
}

bool TSlowProcessControl::SlowProcessRunning() const {
  if (datosProcLentos == nullptr || datosProcLentos->tarea == nullptr) return false;
  const TTareaInstalacion* task = datosProcLentos->tarea;
  return task->GetStatus() != EnumTThreadStatus::Null0 && !task->fin2.load();
}

int TSlowProcessControl::WorkerEndWaitMs() { return g_workerEndWaitMs.load(); }

void TSlowProcessControl::SetWorkerEndWaitMs(int wait_ms) { g_workerEndWaitMs.store(wait_ms); }

bool TSlowProcessControl::WaitSlowProcessEnd(int wait_ms) {
  if (datosProcLentos == nullptr || datosProcLentos->tarea == nullptr) return true;
  TTareaInstalacion* task = datosProcLentos->tarea;
  if (!SlowProcessRunning()) return true;
  if (task->WaitForExit(wait_ms)) return true;
  // The worker did not let go. The record hands the task and the monitor it
  // uses to the task itself, which frees them when its thread ends: the
  // session's monitor moves into the record so that it goes that way too.
  DString t("TManagerUtils_base::WaitSlowProcessEnd . the worker did not end within ");
  t << wait_ms << " ms: left to end on its own";
  Trace(t.c_str());
  if (monitor != nullptr && task->monitor == monitor && datosProcLentos->monitor != monitor) {
    delete datosProcLentos->monitor;
    datosProcLentos->monitor = monitor;
    monitor = nullptr;
  }
  return false;
}

void TSlowProcessControl::ReleaseSlowProcess() {
  const bool recordHeldMonitor = datosProcLentos != nullptr && datosProcLentos->monitor == monitor;
  delete datosProcLentos;
  datosProcLentos = nullptr;
  if (!recordHeldMonitor) delete monitor;
  monitor = nullptr;
}
