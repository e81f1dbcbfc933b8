#pragma once
// The second slow-process runner: always runs the function on a
// TTareaInstalacion worker and waits for it on the calling thread (the
// wizard uploads the support report this way from the GUI thread).
#include "TMonitorProc.h"
#include "TProcesosLentos.h"
#include "TStringErr.h"
#include "TTareaInstalacion.h"

// Progress window of this runner: true when it took care of the wait.
typedef bool (*TFuncWinProcesosLentosD)(void* data, TMonitorProc& monitor, const char* message, const char* title,
                                        bool& error_no_responde, EModoProcesosLentos mode, bool fullscreen);
// Stored, never called.
typedef int (*TFuncMessageCallBackD)(void* data, const char* text, const char* title, int flags);

// The record of one slow process; it alone owns its task and its monitor.
class TDatosProcLentosD {
 public:
  TTareaInstalacion* tarea;  // owned
  TMonitorProc* monitor;     // owned
  bool show_string_error;
  TCallbackOrvel callbackOrvel;
  void* form;  // the progress window; not used by the runner

  TDatosProcLentosD();
  explicit TDatosProcLentosD(TMonitorProc* monitorOther);
  // The task first (its thread may still use the monitor), then the monitor.
  virtual ~TDatosProcLentosD();
  TDatosProcLentosD(const TDatosProcLentosD&) = delete;
  TDatosProcLentosD& operator=(const TDatosProcLentosD&) = delete;
};

class TProcesosLentosD {
 public:
  Tydef_FuncProcesosLentosD func;
  void* params;
  TStringErr string_error;
  const char* mensaje;
  const char* titulo;
  bool threaded;  // not used by the run
  bool modal;
  bool mostrar_ya;
  TMonitorProc* monitorOther;
  bool show_string_error;  // not used by the run
  int timeout_start_show;  // not used by the run
  TProcesosLentosDataD* paramsD;
  TCallbackOrvel* callback;  // not used by the run

  TProcesosLentosD(Tydef_FuncProcesosLentosD _func, void* _params, const char* _mensaje = nullptr,
                   const char* _titulo = nullptr);
  ~TProcesosLentosD();
  TProcesosLentosD(const TProcesosLentosD&) = delete;
  TProcesosLentosD& operator=(const TProcesosLentosD&) = delete;

  bool Ejecuta();
};

// Runs func_lenta on a worker and waits; the run's error is marked reported
// and copied to string_error_process.
bool Ejecuta_Proceso_LentoD(Tydef_FuncProcesosLentosD func_lenta, void* params, TStringErr& string_error_process,
                            const char* descripcion, const char* titulo, bool win_otro_thread = true);
void SetCallbackProcesosLentosD(TFuncWinProcesosLentosD funcWin, TFuncMessageCallBackD funcMessage, void* data);
// True while a run of this runner is in progress.
bool Procesos_Lentos_OnD();
