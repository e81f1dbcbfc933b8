#pragma once
// Worker tasks: threads that run one slow job and tell the waiting side when
// it is over.
//   TTareaInstalacion     runs a slow function; sets the end flags and the monitor's fin_.
//   TTareaProcesosLentos  the same at lowered priority, then calls an end callback.
//   TThreadFuncEvent      runs one TFuncEvent and deletes it.
//
// The end flags are the contract with the waiting side: it polls `fin` (or the
// monitor's fin_) and reads `ok` and `string_error` only afterwards; `fin2`
// says the thread no longer touches the task.
//
// Deleting a task whose thread does not let go within the destructor's bound
// does not free it under the running thread: the task is abandoned and frees
// itself (on the GUI thread) once its thread ends.
#include <atomic>
#include <functional>
#include <memory>
#include <new>

#include "DString.h"
#include "TFuncEvent.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "TThreadVXR.h"

// A slow function: true on success; errors go to `error`, progress and cancel
// through `monitor` (may be NULL).
typedef bool (*Tydef_FuncProcesosLentosD)(void* params, TStringErr& error, TMonitorProc* monitor);
typedef bool (*Tydef_FuncProcesosLentos)(void* params, TStringErr& error, TMonitorProc* monitor);

// Extra data of a slow function; the task that is given one deletes it once
// the function is over.
class TProcesosLentosDataD {
 public:
  virtual ~TProcesosLentosDataD() {}
};

class TTareaInstalacion : public TThreadVXR {
 public:
  Tydef_FuncProcesosLentosD func_lenta;
  void* params;
  std::atomic<bool> fin;    // the function has returned (or thrown)
  std::atomic<bool> fin2;   // Finally has run: the thread is done with the task
  std::atomic<bool> ok;     // the function's result; false after an exception
  TStringErr string_error;  // read only after fin
  DString descripcion;
  TMonitorProc* monitor;          // not owned; may be NULL
  TProcesosLentosDataD* paramsD;  // owned
  // Called on the task's thread right after `fin` is set, so that the waiting
  // side need not poll for it; set before the start. It must not use the task.
  std::function<void()> alAcabar;

  // Set to true by the starters before each start.
  static std::atomic<bool> thok;

  explicit TTareaInstalacion(bool CreateSuspended = true);
  ~TTareaInstalacion() override;

  int Run() override;
  void Finally() override;

  // The task deletes m once its thread is done with it (at once when the task
  // is deleted normally, later when it is abandoned): a monitor that the
  // running function uses must live as long as the task.
  void AdoptaMonitor(TMonitorProc* m) { monitorAdoptado = m; }
  // Lets go of the task without waiting: freed at once when its thread is
  // done (or never started), else by the thread's end. The caller must not use
  // the task afterwards.
  void Abandona();

  // delete: when the thread does not let go in time, abandons the task instead.
  void operator delete(TTareaInstalacion* p, std::destroying_delete_t);

 private:
  TMonitorProc* monitorAdoptado = nullptr;
};

class TTareaProcesosLentos : public TThreadVXR {
 public:
  Tydef_FuncProcesosLentos func_lenta;
  void* params;
  std::atomic<bool> fin;
  std::atomic<bool> fin2;
  std::atomic<bool> ok;
  TStringErr string_error;
  DString descripcion;
  TMonitorProc* monitor;
  TProcesosLentosDataD* paramsD;
  TFuncEvent funcFin;  // called (on the worker, data NULL) after a normal return

  explicit TTareaProcesosLentos(bool CreateSuspended = true);
  ~TTareaProcesosLentos() override;

  int Run() override;
  void Finally() override;

  void AdoptaMonitor(TMonitorProc* m) { monitorAdoptado = m; }
  // Anything else the running task still reaches (its end callback's data)
  // lives until the task is freed.
  void AdoptaDatos(std::shared_ptr<void> d) { datosAdoptados = std::move(d); }
  void Abandona();
  void operator delete(TTareaProcesosLentos* p, std::destroying_delete_t);

 private:
  TMonitorProc* monitorAdoptado = nullptr;
  std::shared_ptr<void> datosAdoptados;
};

class TThreadFuncEvent : public TThreadVXR {
 public:
  std::atomic<TFuncEvent*> funcEvent;  // owned until it has run
  TMonitorProc monitorDefault;
  std::atomic<TMonitorProc*> monitorSelected;  // NULL once the callback has run

  // Takes ownership of eventToExecute (a heap object); a callback without a
  // monitor gets monitorDefault.
  TThreadFuncEvent(TFuncEvent& eventToExecute, DString threadName);
  // Cancels a callback that has not finished and waits for the thread.
  ~TThreadFuncEvent() override;

  int Run() override;
};
