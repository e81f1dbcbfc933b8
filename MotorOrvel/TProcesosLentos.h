#pragma once
// Slow-process runner: executes one slow function so that the caller gets its
// result and error text as from a plain call. On the GUI thread the work runs
// on a TTareaProcesosLentos worker while the GUI thread waits (with a progress
// window when the GUI registered one); on any other thread the function is
// called inline.
#include <atomic>
#include <cstdint>

#include "TCriticalSectionVXR.h"
#include "TFuncEvent.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "TTareaInstalacion.h"

// What a progress-window callback is asked to do.
enum EModoProcesosLentos : int32_t {
  ProcLentos_Modal = 0,         // show modally, return when the work ends
  ProcLentos_Start = 1,         // show and return at once
  ProcLentos_Refresh = 2,       // update
  ProcLentos_Close = 3,         // close
  ProcLentos_ThreadEnding = 4,  // the worker has finished
};

// Progress window: true when the window took care of the wait; it sets
// error_no_responde when it gives up on a worker that does not respond; pForm
// is the window object it keeps between calls.
typedef bool (*TFuncWinProcesosLentos)(void* data, void*& pForm, TMonitorProc& monitor, const char* message,
                                       const char* title, bool& error_no_responde, EModoProcesosLentos mode,
                                       bool fullscreen, int timeout, bool confirmCancel);
// Final error box.
typedef int (*TFuncMessageBoxCallBack)(void* data, const char* text, const char* title, int flags, int, const char*);

// A callback record carried along a run.
class TCallbackOrvel {
 public:
  typedef void (*Tydef_FuncCallbackOrvel)(TCallbackOrvel&);

  int result;
  void* tthis;
  void* data;
  int com;
  Tydef_FuncCallbackOrvel func;

  TCallbackOrvel(Tydef_FuncCallbackOrvel _func = nullptr, void* _tthis = nullptr)
      : result(0), tthis(_tthis), data(nullptr), com(-1), func(_func) {}
};

// The monitor of one threaded run: a 1000-step child of the caller's
// monitor when there is one, else a monitor of its own.
TMonitorProc* ProcesosLentos_MonitorDeRun(TMonitorProc* monitorOther);

// Frees a run's task, then its monitor. The task may still use the monitor:
// should it outlive its delete (abandoned to its thread), the monitor goes
// with it.
template <class Tarea>
void ProcesosLentos_LiberaRun(Tarea*& tarea, TMonitorProc*& monitor) {
  if (tarea != nullptr) {
    tarea->AdoptaMonitor(monitor);
    monitor = nullptr;
    delete tarea;
    tarea = nullptr;
  }
  delete monitor;
  monitor = nullptr;
}

// The data of one threaded run.
class TDatosProcLentos {
 public:
  TTareaProcesosLentos* tarea;  // owned
  TMonitorProc* monitor;        // owned; a 1000-step child of the caller's monitor when there is one
  TEventVXR evW1;               // signalled by the worker's end callback
  bool show_string_error;
  TCallbackOrvel callbackOrvel;
  void* pForm;

  TDatosProcLentos();
  explicit TDatosProcLentos(TMonitorProc* monitorOther);
  // The task first (it may still use the monitor), then the monitor.
  ~TDatosProcLentos();
  TDatosProcLentos(const TDatosProcLentos&) = delete;
  TDatosProcLentos& operator=(const TDatosProcLentos&) = delete;
};

class TProcesosLentos {
 public:
  Tydef_FuncProcesosLentos func;
  void* params;
  TStringErr string_error;  // the function's error text after the run
  const char* mensaje;      // not copied: the caller keeps them alive
  const char* titulo;
  bool threaded;  // run on a worker when called on the GUI thread
  bool modal;
  bool mostrar_ya;             // skip the short initial wait
  TMonitorProc* monitorOther;  // the caller's monitor; the run's is a child of it
  bool show_string_error;
  int timeout_start_show;         // ms; > 0 replaces the initial wait
  TProcesosLentosDataD* paramsD;  // handed to the worker, which deletes it
  TCallbackOrvel* callback;
  bool forzar_popup;
  bool confirmCancel;
  TFuncEvent funcE;  // the slow function as a callback object

  // Called with the message before the initial wait and with NULL after it.
  static TFuncEvent OnStatusBarMsg;
  // Every run takes the windowed inline path (never set by this system);
  // reached as "ir_sin_thread".
  static inline bool sin_thread = false;

  TProcesosLentos(Tydef_FuncProcesosLentos _func, void* _params, const char* _mensaje = nullptr,
                  const char* _titulo = nullptr);
  TProcesosLentos(TFuncEvent _func, const char* _mensaje, const char* _titulo);
  TProcesosLentos(const char* _mensaje, const char* _titulo);
  ~TProcesosLentos();
  TProcesosLentos(const TProcesosLentos&) = delete;
  TProcesosLentos& operator=(const TProcesosLentos&) = delete;

  // The function's result; false on cancel ("Operacion Cancelada" when the
  // function left no text) or when the worker was abandoned.
  bool Ejecuta();

 private:
  void Defaults();
};

// A monitor for the windowed inline path: refreshes the window at most once a second.
class TMonitorProcLentosSinThread : public TMonitorProc {
 public:
  const char* descr;
  const char* tit;
  int ara;  // tick of the last window refresh
  int npasos0;

  TMonitorProcLentosSinThread(const char* _descr, const char* _tit);
  ~TMonitorProcLentosSinThread() override;
  void Actu() override;
  virtual void Incre(int n);
  virtual void SetNpasos(int n);

  void StartWindow();
  void EndWindow();

 private:
  void* pForm = nullptr;
};

bool Ejecuta_Proceso_Lento(Tydef_FuncProcesosLentos func_lenta, void* params, TStringErr& string_error_process,
                           const char* descripcion, const char* titulo, bool win_otro_thread = true,
                           TMonitorProc* monitorOther = nullptr);
bool Ejecuta_Proceso_Lento(TFuncEvent func_lenta, TStringErr& string_error_process, const char* descripcion,
                           const char* titulo, bool win_otro_thread = true, bool confirmCancel = false);
void SetCallbackProcesosLentos(TFuncWinProcesosLentos funcWin, TFuncMessageBoxCallBack funcMessageBox, void* data);
// True while a threaded run is in progress (GUI thread).
bool Procesos_Lentos_On();
void EndProcesosLentos();
void Cancel_Procesos_Lentos();
// Shows a failed run's error text through the registered error box, if any.
void MessageBox_Final_ProcesosLentos(const char* text, const char* titulo);
// The adapter that runs a runner's funcE as a slow function (params: the runner).
bool FucEvent_a_FuncProcesosLentos(void* params, TStringErr& error, TMonitorProc* monitor);
// The worker's end callback (on the worker thread; athis: the run's TDatosProcLentos).
void func_end_procesos_lentos(TParamsFuncEvent& p);

// Selects the windowed inline path (never set by this system); a reference to
// TProcesosLentos::sin_thread.
extern bool& ir_sin_thread;

// Starts a runner's worker thread. False when the system refuses a thread.
bool ProcesosLentos_ArrancaTarea(TThreadVXR& tarea);
// Tests: while set, runners behave as if the system refused their worker thread.
void ProcesosLentos_SimulaFalloThread(bool falla);
