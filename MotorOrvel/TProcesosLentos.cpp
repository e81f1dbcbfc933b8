#include "TProcesosLentos.h"

#include <cstring>
#include <memory>

#include "DebugHooks.h"
#include "GetTickCountAdv.h"
#include "TRegTimingFunction.h"
#include "TTemps.h"
#include "TThreadVXR.h"
#include "VLogG.h"
#include "Warning_Orvela.h"
#include "platform/sleep.h"

bool& ir_sin_thread = TProcesosLentos::sin_thread;
TFuncEvent TProcesosLentos::OnStatusBarMsg;

namespace {

constexpr int kPasosHijo = 1000;         // the run's slice of the caller's monitor
constexpr DWORD kEsperaInicialMs = 300;  // before a window would show
constexpr DWORD kEsperaInicialSinRelojMs = 100;
constexpr int kUmbralVentanaMs = 500;     // the window part of a run is timed against this
constexpr DWORD kPausaMs = 100;           // between looks at the worker's end flag
constexpr uint32_t kAvisoLentoMs = 1000;  // a run this long on the GUI thread is reported
constexpr uint32_t kConHoraMs = 100000;   // from here the report also spells the duration
constexpr int kMensajeLargoPantallaCompleta = 150;
constexpr int kRefrescoVentanaMs = 1000;
constexpr int kIconoError = 16;

// Registered by the GUI; none in this system. Set and read on the GUI thread.
TFuncWinProcesosLentos g_funcWin = nullptr;
TFuncMessageBoxCallBack g_funcMessageBox = nullptr;
void* g_data = nullptr;

std::atomic<bool> procesos_lentos_on{false};
std::atomic<bool> simula_fallo_thread{false};

int Longitud(const char* s) { return s != nullptr ? static_cast<int>(std::strlen(s)) : 0; }

// The warning for a run that held the GUI thread too long.
void AvisaLento(uint32_t dt, const char* mensaje) {
  if (dt <= kAvisoLentoMs) return;
  DString texto("Procesos lentos, ms= ");
  texto << dt;
  if (dt > kConHoraMs) {
    DString hora;
    TDifTemps(static_cast<double>(dt / 1000)).A_str_Hora(hora, true, true, true, true, false);
    texto << " time= " << hora;
  }
  texto << " msg=" << (mensaje != nullptr ? mensaje : "");
  Warning_Orvela(0, texto.c_str(), 2);
}

}  // namespace

bool ProcesosLentos_ArrancaTarea(TThreadVXR& tarea) {
  if (simula_fallo_thread.load()) return false;
  return tarea.Start();
}

void ProcesosLentos_SimulaFalloThread(bool falla) { simula_fallo_thread.store(falla); }

TMonitorProc* ProcesosLentos_MonitorDeRun(TMonitorProc* monitorOther) {
  if (monitorOther != nullptr) return new TMonitorProcHijo(monitorOther, kPasosHijo, true);
  return new TMonitorProc();
}

// ---------------------------------------------------------------- TDatosProcLentos

TDatosProcLentos::TDatosProcLentos()
    : tarea(nullptr), monitor(new TMonitorProc()), show_string_error(false), pForm(nullptr) {}

TDatosProcLentos::TDatosProcLentos(TMonitorProc* monitorOther)
    : tarea(nullptr), monitor(ProcesosLentos_MonitorDeRun(monitorOther)), show_string_error(false), pForm(nullptr) {}

TDatosProcLentos::~TDatosProcLentos() { ProcesosLentos_LiberaRun(tarea, monitor); }

// ---------------------------------------------------------------- TProcesosLentos

void TProcesosLentos::Defaults() {
  func = nullptr;
  params = nullptr;
  mensaje = nullptr;
  titulo = nullptr;
  threaded = true;
  modal = true;
  mostrar_ya = false;
  monitorOther = nullptr;
  show_string_error = false;
  timeout_start_show = -1;
  paramsD = nullptr;
  callback = nullptr;
  forzar_popup = false;
  confirmCancel = false;
}

TProcesosLentos::TProcesosLentos(Tydef_FuncProcesosLentos _func, void* _params, const char* _mensaje,
                                 const char* _titulo)
    : string_error(strErr_REPORT) {
  Defaults();
  mensaje = _mensaje;
  titulo = _titulo;
  func = _func;
  params = _params;
}

TProcesosLentos::TProcesosLentos(TFuncEvent _func, const char* _mensaje, const char* _titulo)
    : string_error(strErr_REPORT) {
  Defaults();
  mensaje = _mensaje;
  titulo = _titulo;
  funcE = _func;
  params = this;
}

TProcesosLentos::TProcesosLentos(const char* _mensaje, const char* _titulo) : string_error(strErr_REPORT) {
  Defaults();
  mensaje = _mensaje;
  titulo = _titulo;
}

TProcesosLentos::~TProcesosLentos() { string_error.LogReport(); }

bool TProcesosLentos::Ejecuta() {
  // 1. The error box comes after the whole run.
  if (show_string_error && modal) {
    string_error.Vacia();
    show_string_error = false;
    const bool r = Ejecuta();
    if (!r) MessageBox_Final_ProcesosLentos(string_error.c_str(), titulo);
    return r;
  }
  // 2. The callback-object form.
  if (func == nullptr && funcE.isOk()) func = FucEvent_a_FuncProcesosLentos;
  if (func == nullptr) {
    string_error = "No slow function to run";
    return false;
  }
  // 3. Windowed inline path.
  if (ir_sin_thread) {
    TMonitorProcLentosSinThread mon(mensaje, titulo);
    mon.StartWindow();
    const bool r = func(params, string_error, &mon);
    mon.EndWindow();
    return r;
  }
  // 4, 5. Only the GUI thread hands the work to a worker.
  if (threaded && !TThreadVXR::InMainThreadNow()) threaded = false;
  if (!threaded) {
    TMonitorProc local;
    return func(params, string_error, monitorOther != nullptr ? monitorOther : &local);
  }

  // 6. Threaded, on the GUI thread.
  modal = true;
  procesos_lentos_on.store(true);
  TDatosProcLentos* datos = new TDatosProcLentos(monitorOther);
  TTareaProcesosLentos* tarea = new TTareaProcesosLentos(true);
  tarea->func_lenta = func;
  tarea->params = params;
  tarea->monitor = datos->monitor;
  tarea->paramsD = paramsD;
  paramsD = nullptr;  // the task owns it now
  tarea->funcFin = TFuncEvent(func_end_procesos_lentos, datos);
  datos->tarea = tarea;
  if (callback != nullptr) datos->callbackOrvel = *callback;

  if (!ProcesosLentos_ArrancaTarea(*tarea)) {
    // The end flag would never come.
    VLogG("Ejecuta", SVL_ERR, Log_Local, 0, THREAD_TAG, "The thread of the slow process did not start");
    string_error = "The slow process could not start its thread";
    delete datos;
    procesos_lentos_on.store(false);
    return false;
  }
  const uint32_t t1 = GetTickCountAdv();

  if (!mostrar_ya) {
    DWORD espera = TRelojTierra::vaOk() ? kEsperaInicialMs : kEsperaInicialSinRelojMs;
    if (timeout_start_show > 0) espera = static_cast<DWORD>(timeout_start_show);
    TRelojTierra reloj(true);
    OnStatusBarMsg(mensaje);
    datos->evW1.WaitForSingleObject(espera);
    OnStatusBarMsg(static_cast<const char*>(nullptr));
  }

  bool error_no_responde = false;
  bool ventana = false;
  if (!tarea->fin.load()) {
    DString nombre("TProcesosLentos::Ejecuta Form ");
    nombre << (mensaje != nullptr ? mensaje : "");
    TRegTimingFunction timing(nombre.c_str(), kUmbralVentanaMs, true, false, true);
    TRelojTierra::CancelPrevs();
    if (g_funcWin != nullptr) {
      const bool pantallaCompleta = Longitud(mensaje) > kMensajeLargoPantallaCompleta && !forzar_popup;
      ventana = g_funcWin(g_data, datos->pForm, *datos->monitor, mensaje, titulo, error_no_responde, ProcLentos_Modal,
                          pantallaCompleta, timeout_start_show, confirmCancel);
      if (ventana && !error_no_responde && !tarea->fin.load()) DebugBreak_Adv(0);
    }
  }

  // 7. Nobody else waits: the GUI thread does, handling no messages meanwhile.
  // A window that returned while the worker still runs (and did not give up
  // on it) waited too little: the results are not written yet, and freeing
  // the run's data now would pull the end callback's event from under the
  // worker. It is waited for in the same way.
  if (!error_no_responde && !tarea->fin.load()) {
    TRelojTierra reloj(true);
    while (!tarea->fin.load()) plat::PolicySleep(kPausaMs);
  }

  bool resultado = false;
  if (error_no_responde) {
    // 9. Its results are still being written: leave them and the task alone.
    // The task still reaches this run's data (its monitor, the end
    // callback's event), so the data goes with the task, cut loose from the
    // caller's monitor.
    const bool parado = datos->monitor->HayStop();
    datos->monitor->Desengancha();
    datos->tarea = nullptr;
    tarea->AdoptaDatos(std::shared_ptr<void>(datos, [](void* d) { delete static_cast<TDatosProcLentos*>(d); }));
    datos = nullptr;
    tarea->Abandona();
    VLogG("Ejecuta", SVL_ERR, Log_Local, 0, THREAD_TAG, "The thread does not respond");
    procesos_lentos_on.store(false);
    if (string_error.IsEmpty() && parado) string_error = "Operacion Cancelada";
  } else {
    // 8.
    resultado = tarea->ok.load();
    string_error = tarea->string_error;
    // 10.
    if (!resultado && string_error.IsEmpty() && datos->monitor->HayStop()) string_error = "Operacion Cancelada";
  }

  // 11.
  delete datos;
  procesos_lentos_on.store(false);

  // 12.
  AvisaLento(GetTickCountAdv() - t1, mensaje);
  return resultado;
}

// ---------------------------------------------------------------- the windowed inline path

TMonitorProcLentosSinThread::TMonitorProcLentosSinThread(const char* _descr, const char* _tit)
    : descr(_descr), tit(_tit), ara(static_cast<int>(GetTickCountAdv())), npasos0(0) {}

TMonitorProcLentosSinThread::~TMonitorProcLentosSinThread() = default;

void TMonitorProcLentosSinThread::Actu() {
  const int ahora = static_cast<int>(GetTickCountAdv());
  if (ahora - ara <= kRefrescoVentanaMs) return;
  ara = ahora;
  if (g_funcWin == nullptr) return;
  bool noResponde = false;
  g_funcWin(g_data, pForm, *this, descr, tit, noResponde, ProcLentos_Refresh, false, -1, false);
}

void TMonitorProcLentosSinThread::Incre(int n) {
  TMonitorProc::Incre(n, true);
  Actu();
}

void TMonitorProcLentosSinThread::SetNpasos(int n) {
  iSetnpasos(n);
  Actu();
}

void TMonitorProcLentosSinThread::StartWindow() {
  if (g_funcWin == nullptr) return;
  bool noResponde = false;
  g_funcWin(g_data, pForm, *this, descr, tit, noResponde, ProcLentos_Start, false, -1, false);
}

void TMonitorProcLentosSinThread::EndWindow() {
  if (g_funcWin == nullptr) return;
  bool noResponde = false;
  g_funcWin(g_data, pForm, *this, descr, tit, noResponde, ProcLentos_Close, false, 1, false);
}

// ---------------------------------------------------------------- free functions

bool FucEvent_a_FuncProcesosLentos(void* params, TStringErr& error, TMonitorProc* monitor) {
  auto* runner = static_cast<TProcesosLentos*>(params);
  runner->funcE.monitor = monitor;
  runner->funcE.DoFunc(nullptr, error);
  return runner->funcE.param_ok != 0;
}

void func_end_procesos_lentos(TParamsFuncEvent& p) {
  auto* datos = static_cast<TDatosProcLentos*>(p.athis);
  datos->evW1.SetEvent();
  if (g_funcWin == nullptr) return;
  TMonitorProc scratch;
  bool noResponde = false;
  g_funcWin(g_data, datos->pForm, scratch, nullptr, nullptr, noResponde, ProcLentos_ThreadEnding, false, -1, false);
}

bool Ejecuta_Proceso_Lento(Tydef_FuncProcesosLentos func_lenta, void* params, TStringErr& string_error_process,
                           const char* descripcion, const char* titulo, bool win_otro_thread,
                           TMonitorProc* monitorOther) {
  TProcesosLentos runner(func_lenta, params, descripcion, titulo);
  runner.threaded = win_otro_thread;
  runner.monitorOther = monitorOther;
  const bool r = runner.Ejecuta();
  string_error_process = runner.string_error;
  return r;
}

bool Ejecuta_Proceso_Lento(TFuncEvent func_lenta, TStringErr& string_error_process, const char* descripcion,
                           const char* titulo, bool win_otro_thread, bool confirmCancel) {
  TProcesosLentos runner(func_lenta, descripcion, titulo);
  runner.threaded = win_otro_thread;
  runner.monitorOther = func_lenta.monitor;
  runner.confirmCancel = confirmCancel;
  const bool r = runner.Ejecuta();
  string_error_process = runner.string_error;
  return r;
}

void SetCallbackProcesosLentos(TFuncWinProcesosLentos funcWin, TFuncMessageBoxCallBack funcMessageBox, void* data) {
  g_funcWin = funcWin;
  g_funcMessageBox = funcMessageBox;
  g_data = data;
}

bool Procesos_Lentos_On() { return procesos_lentos_on.load(); }

void EndProcesosLentos() {}

void Cancel_Procesos_Lentos() {}

void MessageBox_Final_ProcesosLentos(const char* text, const char* titulo) {
  if (g_funcMessageBox == nullptr || text == nullptr || text[0] == '\0') return;
  g_funcMessageBox(g_data, text, titulo, kIconoError, 0, nullptr);
}
