/*
 * Runs a bound callback on the calling thread or hands it to the GUI thread through the post
 * queue. DoFunc makes that choice. A posted call comes back through peDoFunc, which enters DoFunc
 * again with underPE set so that it runs instead of being posted once more. ExecInMainThread
 * builds on the same path and blocks until peDoFunc signals its event. A posted copy owns itself
 * and is deleted after its target has run.
 */
#include "TFuncEvent.h"

#include "TThreadVXR.h"
#include "VLogG.h"

TFuncEvent::TFuncEvent(Tydef_FuncEvent _func, void* _athis, void* _param2, void* _param3) {
  Init();
  func = _func;
  athis = _athis;
  param2 = _param2;
  param3 = _param3;
}

TFuncEvent::TFuncEvent(const TFuncEvent& otro) : TBasePostExecute() {
  Init();
  operator=(otro);
}

TFuncEvent::TFuncEvent(Tydef_FuncEventCpp _funcCpp, void* _athis) {
  Init();
  funcCpp = _funcCpp;
  athis = _athis;
}

TFuncEvent::~TFuncEvent() {
  delete next;
  next = nullptr;
}

// Overwrites next without freeing it, so it suits only new objects or ones whose chain is already
// deleted, as in Vacia. The two texts are not cleared.
void TFuncEvent::Init() {
  funcCpp = nullptr;
  func = nullptr;
  funcClo = nullptr;
  athis = nullptr;
  param2 = param3 = param4 = param5 = nullptr;
  next = nullptr;
  monitor = nullptr;
  eventFin = nullptr;
  param_ok = 1;
  do_postExecute = 0;
  autodelete = false;
  postClose = false;
  execNow = false;
  doing_postExecute.store(false);
}

void TFuncEvent::Vacia() {
  // The chained callback is owned: emptying must not leak it.
  delete next;
  next = nullptr;
  Init();
}

// Copies the target, the parameters and the whole chain, but not autodelete, eventFin or the
// posting state, which belong to one object.
TFuncEvent& TFuncEvent::operator=(const TFuncEvent& otro) {
  if (&otro == this) return *this;
  func = otro.func;
  funcCpp = otro.funcCpp;
  funcClo = otro.funcClo;
  athis = otro.athis;
  param2 = otro.param2;
  param3 = otro.param3;
  param4 = otro.param4;
  param5 = otro.param5;
  param_str_i = otro.param_str_i;
  param_str_o = otro.param_str_o;
  do_postExecute = otro.do_postExecute;
  param_ok = otro.param_ok;
  monitor = otro.monitor;
  if (otro.next != nullptr) {
    SetNext(*otro.next);
  } else {
    delete next;
    next = nullptr;
  }
  return *this;
}

void TFuncEvent::SetNext(TFuncEvent& f) {
  if (next == &f) return;
  if (next == nullptr) next = new TFuncEvent();
  *next = f;
}

void TFuncEvent::___SetCppFunc(Tydef_FuncEventCpp _funcCpp, TBasePostExecute* obj) {
  funcCpp = _funcCpp;
  athis = obj;
}

void TFuncEvent::___SetCppFunc(Tydef_FuncEventClo _funcClo, void* obj) { SetCppFunc_C(std::move(_funcClo), obj); }

void TFuncEvent::SetCppFunc_C(Tydef_FuncEventClo _funcClo, void* obj) {
  funcClo = std::move(_funcClo);
  athis = obj;
}

bool TFuncEvent::isOk() const { return funcClo != nullptr || func != nullptr || funcCpp != nullptr; }

void TFuncEvent::DoFunc(void* data, TStringErr& err) { DoFunc(data, err, false); }

void TFuncEvent::DoFunc(void* data, TStringErr& err, bool underPE) {
  // Mode 1 posts only from other threads, mode 2 from the GUI thread too.
  if (do_postExecute != 0 && !underPE && (!TThreadVXR::InMainThreadNow() || do_postExecute == 2)) {
    DoPostExecute(data, false, -1);
    return;
  }
  // Read before the target runs, so a change made by the target has no effect on the deletion.
  const bool del = autodelete;
  execNow = true;
  // With several targets set, only one runs: the member function first, then the closure, then the
  // plain function.
  TParamsFuncEvent params(athis, data, err, this);
  if (funcCpp != nullptr) {
    (static_cast<TBasePostExecute*>(athis)->*funcCpp)(params);
  } else if (funcClo) {
    funcClo(params);
  } else if (func != nullptr) {
    func(params);
  }
  if (del) delete this;
}

void TFuncEvent::DoPostExecute(void* data, bool copiate, int tout) {
  if (!isOk()) return;
  if (copiate) {
    auto* copy = new TFuncEvent();
    *copy = *this;
    copy->autodelete = true;
    copy->doing_postExecute.store(true);
    if (!PostExecuteQueued(TNotifyEvent(copy, &TFuncEvent::peDoFunc), static_cast<TObject*>(data), tout >= 0 ? tout : 0,
                           nullptr)) {
      delete copy;  // dropped for want of a window: it would never run
    }
    return;
  }
  doing_postExecute.store(true);
  PostExecuteG(TNotifyEvent(this, &TFuncEvent::peDoFunc), static_cast<TObject*>(data), tout >= 0 ? tout : 0, nullptr);
}

void TFuncEvent::peDoFunc(TObject* data) {
  TStringErr_i scratch;
  doing_postExecute.store(false);
  // Must be read now, because DoFunc may delete this object.
  const bool del = autodelete;
  DoFunc(static_cast<void*>(data), scratch, true);
  // A self-deleting copy is gone by now; only a lasting object signals.
  if (!del && eventFin != nullptr) {
    // Otherwise the object may be freed by the waiter as soon as it wakes.
    const bool handshake = execWaiting.load(std::memory_order_acquire);
    eventFin->SetEvent();
    if (handshake) execSignalled.store(true, std::memory_order_release);
  }
}

void TFuncEvent::ExecInMainThread(void* data) {
  if (TThreadVXR::InMainThreadNow()) {
    TStringErr_i scratch;
    // Passing underPE makes the target run here even in mode 2.
    DoFunc(data, scratch, true);
    return;
  }
  if (!isOk()) return;
  TEventVXR done;
  // The event lives on this stack, so the pointer must be set before posting and cleared before
  // returning.
  eventFin = &done;
  execSignalled.store(false);
  execWaiting.store(true, std::memory_order_release);
  doing_postExecute.store(true);
  // Waiting for a dropped post would never end.
  if (PostExecuteQueued(TNotifyEvent(this, &TFuncEvent::peDoFunc), static_cast<TObject*>(data), 0, nullptr)) {
    done.WaitForSingleObject(INFINITE);
    while (!execSignalled.load(std::memory_order_acquire)) TThreadVXR::SchedYield();
  } else {
    // The post was refused, so the target has not run; the caller gets no sign of it.
    doing_postExecute.store(false);
  }
  execWaiting.store(false);
  eventFin = nullptr;
}

TFuncEvent& TFuncEvent::operator()(void* data) {
  TStringErr_i scratch;
  DoFunc(data, scratch);
  return *this;
}

TFuncEvent& TFuncEvent::operator()(const char* text) { return operator()(static_cast<void*>(const_cast<char*>(text))); }

TFuncEvent& TFuncEvent::operator()(void* data, TStringErr& err) {
  DoFunc(data, err);
  return *this;
}
