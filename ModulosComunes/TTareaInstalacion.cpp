#include "TTareaInstalacion.h"

#include <exception>

#include "VLogG.h"
#include "platform/sleep.h"

std::atomic<bool> TTareaInstalacion::thok{false};

namespace {

constexpr int kEsperasInstalacion = 10;
constexpr DWORD kPausaInstalacionMs = 100;
constexpr int kEsperasLentos = 100;  // sleeps of 0, 1, ... 99 ms

// A task whose thread never started has nobody to wait for.
bool Arrancada(const TThreadVXR& t) { return t.hThread != nullptr && t.GetStatus() != Null0; }

// Once fin2 is set the thread only has its last steps left.
void EsperaFinished(const TThreadVXR& t) {
  while (t.GetStatus() != Finished) plat::SleepMs(1);
}

bool EsperaFin2Instalacion(const TTareaInstalacion& t) {
  for (int i = 0; i < kEsperasInstalacion && !t.fin2.load(); i++) plat::PolicySleep(kPausaInstalacionMs);
  return t.fin2.load();
}

bool EsperaFin2Lentos(const TTareaProcesosLentos& t) {
  for (int i = 0; i < kEsperasLentos && !t.fin2.load(); i++) plat::PolicySleep(static_cast<DWORD>(i));
  return t.fin2.load();
}

// Decides, for a delete, whether the task may be freed now (true) or must be
// left to its still-running thread (false): then the thread frees it when it
// ends (FreeOnTerminate). The store of FreeOnTerminate and the thread's store
// of fin2 are each followed by a read of the other, so at least one side sees
// the other's: either the thread lists itself, or we see fin2 and free it.
template <class T>
bool DejaCorriendo(T* t, TMonitorProc* adoptado, const char* where) {
  t->Set_FreeOnTerminate(true);
  if (t->fin2.load()) {
    EsperaFinished(*t);
    return false;
  }
  // The caller's chain may be gone before the task ends.
  if (adoptado != nullptr) adoptado->Desengancha();
  VLogG(where, SVL_ERR, Log_Local, 0, THREAD_TAG, "The task does not end: left to finish on its own");
  return true;
}

template <class T, class Espera>
bool LiberableAhora(T* t, Espera espera, TMonitorProc* adoptado, const char* where) {
  if (!Arrancada(*t)) return true;
  if (espera(*t)) {
    EsperaFinished(*t);
    return true;
  }
  return !DejaCorriendo(t, adoptado, where);
}

// A delete of a task whose thread still runs (a task on the stack, or one
// already abandoned once) can only wait.
template <class T, class Espera>
void EsperaAntesDeDestruir(T* t, Espera espera, const char* where) {
  if (!Arrancada(*t)) return;
  if (!espera(*t)) {
    VLogG(where, SVL_ERR, Log_Local, 0, THREAD_TAG, "The task does not end: waiting for it");
    while (!t->fin2.load()) plat::SleepMs(10);
  }
  EsperaFinished(*t);
}

// delete of a task: frees it now when its thread lets go in time, else
// leaves it to the thread, which frees it when it ends.
template <class T, class Espera>
void BorraTarea(T* p, Espera espera, TMonitorProc* adoptado, const char* where) {
  if (!LiberableAhora(p, espera, adoptado, where)) return;
  p->~T();
  ::operator delete(p);
}

// What a task's destructor frees once its thread is done with it.
template <class T, class Espera>
void LiberaTarea(T* t, Espera espera, TMonitorProc*& adoptado, const char* where) {
  EsperaAntesDeDestruir(t, espera, where);
  t->string_error.Reported();
  delete t->paramsD;
  t->paramsD = nullptr;
  delete adoptado;
  adoptado = nullptr;
}

// The end of a task's function, returned or thrown: the result, the
// monitor's end, the owned data, and `fin` last (a reader that sees it sees
// the rest).
template <class T>
void TerminaFuncion(T* t, bool resultado) {
  t->ok.store(resultado);
  if (t->monitor != nullptr) t->monitor->fin_.store(true);
  delete t->paramsD;
  t->paramsD = nullptr;
  t->fin.store(true);
}

// The text of what was thrown; false when it is of no known kind.
bool TextoExcepcion(std::exception_ptr e, DString& texto) {
  try {
    std::rethrow_exception(e);
  } catch (const DString& t) {
    texto = t;
  } catch (const char* t) {
    texto = t;
  } catch (const std::exception& ex) {
    texto = ex.what();
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- TTareaInstalacion

TTareaInstalacion::TTareaInstalacion(bool)
    : TThreadVXR("TTareaInstalacion"),
      func_lenta(nullptr),
      params(nullptr),
      fin(false),
      fin2(false),
      ok(false),
      string_error(strErr_REPORT),
      monitor(nullptr),
      paramsD(nullptr) {}

void TTareaInstalacion::operator delete(TTareaInstalacion* p, std::destroying_delete_t) {
  BorraTarea(p, EsperaFin2Instalacion, p->monitorAdoptado, "~TTareaInstalacion");
}

TTareaInstalacion::~TTareaInstalacion() {
  LiberaTarea(this, EsperaFin2Instalacion, monitorAdoptado, "~TTareaInstalacion");
}

int TTareaInstalacion::Run() {
  bool resultado = false;
  std::exception_ptr excepcion;
  try {
    resultado = func_lenta != nullptr && func_lenta(params, string_error, monitor);
  } catch (...) {
    excepcion = std::current_exception();
  }
  if (excepcion) {
    DString texto;
    if (TextoExcepcion(excepcion, texto)) {
      string_error << " - Exception TIDL::Execute " << texto;
    } else {
      string_error << " - Undefined error in TIDL::Execute";
    }
    if (monitor != nullptr) string_error << " - step:" << monitor->iGetnpasos();
    resultado = false;
  }
  // Owned data goes with the function, whether it returned or threw.
  TerminaFuncion(this, resultado);
  if (alAcabar) alAcabar();
  return 0;
}

void TTareaInstalacion::Finally() { fin2.store(true); }

void TTareaInstalacion::Abandona() {
  if (Arrancada(*this) && DejaCorriendo(this, monitorAdoptado, "TTareaInstalacion::Abandona")) return;
  delete this;
}

// ---------------------------------------------------------------- TTareaProcesosLentos

TTareaProcesosLentos::TTareaProcesosLentos(bool)
    : TThreadVXR("TTareaProcesosLentos"),
      func_lenta(nullptr),
      params(nullptr),
      fin(false),
      fin2(false),
      ok(false),
      string_error(strErr_REPORT),
      monitor(nullptr),
      paramsD(nullptr) {}

void TTareaProcesosLentos::operator delete(TTareaProcesosLentos* p, std::destroying_delete_t) {
  BorraTarea(p, EsperaFin2Lentos, p->monitorAdoptado, "~TTareaProcesosLentos");
}

TTareaProcesosLentos::~TTareaProcesosLentos() {
  LiberaTarea(this, EsperaFin2Lentos, monitorAdoptado, "~TTareaProcesosLentos");
  datosAdoptados.reset();
}

int TTareaProcesosLentos::Run() {
  TThreadVXR::SetPriority_s(Lower);
  bool resultado = false;
  std::exception_ptr excepcion;
  try {
    resultado = func_lenta != nullptr && func_lenta(params, string_error, monitor);
  } catch (...) {
    excepcion = std::current_exception();
  }
  if (excepcion) {
    DString texto;
    if (!TextoExcepcion(excepcion, texto)) texto = "Undefined error";
    string_error = "Exception TTPL::Execute ";
    string_error << texto;
    TerminaFuncion(this, false);
    return 0;  // no end callback after a failure of this kind
  }
  TerminaFuncion(this, resultado);
  funcFin(nullptr);
  fin2.store(true);
  return 0;
}

void TTareaProcesosLentos::Finally() { fin2.store(true); }

void TTareaProcesosLentos::Abandona() {
  if (Arrancada(*this) && DejaCorriendo(this, monitorAdoptado, "TTareaProcesosLentos::Abandona")) return;
  delete this;
}

// ---------------------------------------------------------------- TThreadFuncEvent

TThreadFuncEvent::TThreadFuncEvent(TFuncEvent& eventToExecute, DString threadName)
    : TThreadVXR(threadName.c_str()), funcEvent(&eventToExecute), monitorSelected(nullptr) {
  if (eventToExecute.monitor == nullptr) eventToExecute.monitor = &monitorDefault;
  monitorSelected.store(eventToExecute.monitor);
}

TThreadFuncEvent::~TThreadFuncEvent() {
  TMonitorProc* m = monitorSelected.load();
  if (m != nullptr) m->Cancelar();
  WaitForExit(-1, -1);
  // A callback whose thread never ran is still ours.
  TFuncEvent* f = funcEvent.exchange(nullptr);
  if (f != nullptr) {
    if (f->monitor == &monitorDefault) f->monitor = nullptr;
    delete f;
  }
}

int TThreadFuncEvent::Run() {
  TStringErr error(strErr_REPORT);
  TFuncEvent* f = funcEvent.load();
  if (f == nullptr) return 0;
  const bool seBorraSola = f->autodelete;
  // Always on this thread: the callback is deleted right after, so a posted
  // run would find it gone.
  f->DoFunc(this, error, true);
  if (!seBorraSola) delete f;
  funcEvent.store(nullptr);
  monitorSelected.store(nullptr);
  return 0;
}
