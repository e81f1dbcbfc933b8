/*
 * Runs one slow function on a TTareaInstalacion worker and holds the calling thread until the
 * worker sets fin or the progress window gives up on it. Ejecuta builds a record that owns the
 * task and its monitor, starts the thread, gives quick work a short grace time and then calls the
 * registered window. The task's result and error text are read only after fin. A task that was
 * given up on keeps its monitor and is taken out of the record before the record is deleted.
 */
#include "TProcesosLentosD.h"

#include <atomic>
#include <cstring>

#include "VLogG.h"
#include "platform/sleep.h"

namespace {

// Together with kPausaMs this gives quick work up to 3 x 100 ms = 300 ms to finish before a window
// is asked for.
constexpr int kEsperasIniciales = 3;
constexpr DWORD kPausaMs = 100;
constexpr int kMensajeLargoPantallaCompleta = 50;

TFuncWinProcesosLentosD g_funcWinD = nullptr;
TFuncMessageCallBackD g_funcMessageD = nullptr;
void* g_dataD = nullptr;

std::atomic<bool> procesos_lentos_onD{false};

// A null text counts as length 0, so a run without a message does not ask for the full-screen
// window.
int Longitud(const char* s) { return s != nullptr ? static_cast<int>(std::strlen(s)) : 0; }

}  // namespace

// ---------------------------------------------------------------- TDatosProcLentosD

TDatosProcLentosD::TDatosProcLentosD()
    : tarea(nullptr), monitor(new TMonitorProc()), show_string_error(false), form(nullptr) {}

TDatosProcLentosD::TDatosProcLentosD(TMonitorProc* monitorOther)
    : tarea(nullptr), monitor(ProcesosLentos_MonitorDeRun(monitorOther)), show_string_error(false), form(nullptr) {}

// Either pointer may be null here: Ejecuta clears both when it abandons the worker, and then
// nothing is freed.
TDatosProcLentosD::~TDatosProcLentosD() { ProcesosLentos_LiberaRun(tarea, monitor); }

// ---------------------------------------------------------------- TProcesosLentosD

TProcesosLentosD::TProcesosLentosD(Tydef_FuncProcesosLentosD _func, void* _params, const char* _mensaje,
                                   const char* _titulo)
    : func(_func),
      params(_params),
      string_error(strErr_REPORT),
      mensaje(_mensaje),
      titulo(_titulo),
      threaded(true),
      modal(true),
      mostrar_ya(false),
      monitorOther(nullptr),
      show_string_error(false),
      timeout_start_show(-1),
      paramsD(nullptr),
      callback(nullptr) {}

TProcesosLentosD::~TProcesosLentosD() = default;

bool TProcesosLentosD::Ejecuta() {
  modal = true;
  procesos_lentos_onD.store(true);
  TDatosProcLentosD* datos = new TDatosProcLentosD(monitorOther);
  TTareaInstalacion* tarea = new TTareaInstalacion(true);
  // The task is filled in completely before its thread starts, because the worker may read these
  // fields at once.
  tarea->func_lenta = func;
  tarea->params = params;
  tarea->monitor = datos->monitor;
  tarea->paramsD = paramsD;
  // Running the same runner again passes null unless the caller sets paramsD anew.
  paramsD = nullptr;  // the task owns it now
  datos->tarea = tarea;
  TTareaInstalacion::thok.store(true);
  if (!ProcesosLentos_ArrancaTarea(*tarea)) {
    VLogG("Ejecuta", SVL_ERR, Log_Local, 0, THREAD_TAG, "The thread of the slow process did not start");
    string_error = "The slow process could not start its thread";
    delete datos;
    procesos_lentos_onD.store(false);
    return false;
  }

  if (!mostrar_ya) {
    for (int i = 0; i < kEsperasIniciales && !tarea->fin.load(); i++) plat::PolicySleep(kPausaMs);
  }

  bool error_no_responde = false;
  bool ventana = false;
  // A message of 50 characters still gets the normal window; one of 51 asks for full screen.
  const bool pantallaCompleta = Longitud(mensaje) > kMensajeLargoPantallaCompleta;
  if (!tarea->fin.load() && g_funcWinD != nullptr) {
    ventana =
        g_funcWinD(g_dataD, *datos->monitor, mensaje, titulo, error_no_responde, ProcLentos_Modal, pantallaCompleta);
  }
  // Here the window declined the wait or none is registered. A registered one is called again
  // every 100 ms with its return value ignored, so only fin or error_no_responde ends the loop.
  if (!ventana) {
    // A window that gave up on the worker ends the wait.
    while (!tarea->fin.load() && !error_no_responde) {
      plat::PolicySleep(kPausaMs);
      if (g_funcWinD != nullptr) {
        g_funcWinD(g_dataD, *datos->monitor, mensaje, titulo, error_no_responde, ProcLentos_Modal, pantallaCompleta);
      }
    }
  }

  // A window that returned while the worker still runs (and did not give up
  // on it) waited too little: its results are not written yet.
  while (!tarea->fin.load() && !error_no_responde) plat::PolicySleep(kPausaMs);

  bool resultado = false;
  bool parado = false;
  if (error_no_responde) {
    // Its results are still being written: leave them and the task alone.
    tarea->AdoptaMonitor(datos->monitor);
    // The stop flag is read before Abandona, since from then on the monitor belongs to a task this
    // thread no longer controls.
    parado = datos->monitor->HayStop();
    datos->monitor = nullptr;
    datos->tarea = nullptr;
    tarea->Abandona();
  } else {
    // fin is set on this path, so the worker's result and text can be copied.
    resultado = tarea->ok.load();
    string_error = tarea->string_error;
    parado = datos->monitor->HayStop();
  }
  // The function's own error text wins over the cancel text, and a run that succeeded despite a
  // stop request gets neither.
  if (!resultado && string_error.IsEmpty() && parado) string_error = "Operacion Cancelada";

  delete datos;
  procesos_lentos_onD.store(false);
  return resultado;
}

// ---------------------------------------------------------------- free functions

bool Ejecuta_Proceso_LentoD(Tydef_FuncProcesosLentosD func_lenta, void* params, TStringErr& string_error_process,
                            const char* descripcion, const char* titulo, bool win_otro_thread) {
  TProcesosLentosD runner(func_lenta, params, descripcion, titulo);
  runner.threaded = win_otro_thread;
  const bool r = runner.Ejecuta();
  runner.string_error.Reported();
  string_error_process = runner.string_error;
  return r;
}

void SetCallbackProcesosLentosD(TFuncWinProcesosLentosD funcWin, TFuncMessageCallBackD funcMessage, void* data) {
  g_funcWinD = funcWin;
  g_funcMessageD = funcMessage;
  g_dataD = data;
}

bool Procesos_Lentos_OnD() { return procesos_lentos_onD.load(); }
