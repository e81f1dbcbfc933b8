#include "PostExecuteG.h"

#include <atomic>

#include "GetTickCountAdv.h"
#include "GuardedCall.h"
#include "TCriticalSectionVXR.h"
#include "VLogG.h"
#include "Vectores.h"
#include "platform/clock.h"

VectorP<TDataPostExecute>* NuevaListaPostExecute() { return new VectorP<TDataPostExecute>(0, -10, false); }

namespace {

// Created on first use and never freed: workers may post until the very end.
VectorP<TDataPostExecute>& vdatos() {
  static VectorP<TDataPostExecute>* v = NuevaListaPostExecute();
  return *v;
}

TCriticalSectionVXR& crit_vdatos() {
  static auto* c = new TCriticalSectionVXR;
  return *c;
}

std::atomic<int> nextAutoNumPE{1};
// The serial the GUI thread expects next; informational only.
std::atomic<int> nextPErec{1};
// Set while the timer procedure runs a call (GUI thread only).
bool reXaS = false;

TAClassPostM cPostM;

// Removes r from the list (the caller frees it). Caller holds no lock.
void Unlist(TDataPostExecute* r) {
  TCriticalSectionVXREntra g(crit_vdatos());
  vdatos().EliminaP_sinDelete(r);
}

void RunRecord(TDataPostExecute* r) {
  GuardedCall("PostExecute", [r] { r->func(r->object); });
}

// Takes one record whose status the caller already set to 1 under the lock.
void DoPostExecuteMsgD(TDataPostExecute* r) {
  nextPErec.fetch_add(1, std::memory_order_relaxed);
  if (r->dt > 0) {
    // Both ticks are truncated to whole milliseconds, so their difference may
    // overstate the wait by up to 1 ms; counting one less never runs a call early.
    int32_t elapsed = static_cast<int32_t>(GetTickCountAdv() - static_cast<uint32_t>(r->time)) - 1;
    if (elapsed < 0) elapsed = 0;
    r->dt -= elapsed;
    if (r->dt > 0) {
      const UINT_PTR id = plat::gui::SetTimer(static_cast<DWORD>(r->dt), [](UINT_PTR idEvent) {
        peTimerFunc(nullptr, WM_TIMER, idEvent, plat::MillisSinceBoot());
      });
      if (id != 0) {
        TCriticalSectionVXREntra g(crit_vdatos());
        r->idTimer = id;
        r->status = 2;
        return;
      }
      // No timer: run it now rather than never.
    }
  }
  RunRecord(r);
  Unlist(r);
  delete r;
}

}  // namespace

void PostExecuteG(TNotifyEvent func, TObject* object, int dt, HWND hWnd) { PostExecuteQueued(func, object, dt, hWnd); }

bool PostExecuteQueued(TNotifyEvent func, TObject* object, int dt, HWND hWnd) {
  HWND target = hWnd != nullptr ? hWnd : plat::gui::MainWindow();
  if (target == nullptr) {
    VLogG("PostExecuteG", SVL_DEBUG, Log_Local, 0, THREAD_TAG, "no main window: post dropped (dt=%d)", dt);
    return false;
  }
  auto* r = new TDataPostExecute;
  r->func = func;
  r->object = object;
  r->time = static_cast<int32_t>(GetTickCountAdv());
  r->dt = dt;
  r->idTimer = 0;
  r->status = 0;
  r->autoNum = nextAutoNumPE.fetch_add(1);
  {
    TCriticalSectionVXREntra g(crit_vdatos());
    vdatos().Anyade(*r, -1);
  }
  // A lost message leaves the record queued for the next 0x5725 handled.
  plat::gui::PostMessage(target, WM_VXR_POSTEXECUTE, reinterpret_cast<WPARAM>(r), 0);
  return true;
}

void DoPostExecuteMsg(tagMSG& Msg) {
  if (Msg.message != WM_VXR_POSTEXECUTE) return;
  TCriticalSectionVXREntra g(crit_vdatos());
  VectorP<TDataPostExecute>& v = vdatos();
  // Each time round, the first record still waiting to be taken: calls queued
  // by a running call join this pass, and a record removed meanwhile by
  // another thread cannot make the scan skip its neighbour.
  for (;;) {
    TDataPostExecute* next = nullptr;
    const int end = v.Base() + v.Numero();
    for (int f = v.Base(); f < end; f++) {
      if (v.Existe(f) && v[f].status == 0) {
        next = &v[f];
        break;
      }
    }
    if (next == nullptr) break;
    // Marked under the lock, so that a cancel never frees a record being run.
    next->status = 1;
    g.Sale();
    DoPostExecuteMsgD(next);
    g.Entra();
  }
}

void peTimerFunc(HWND, UINT, UINT_PTR idEvent, DWORD) {
  // A call started here is still running (a modal loop inside it): leave the
  // timer armed; it is served at a later tick.
  if (reXaS) return;
  TNoReentrar no_reentry(reXaS);
  plat::gui::KillTimer(idEvent);
  TDataPostExecute* r = nullptr;
  {
    TCriticalSectionVXREntra g(crit_vdatos());
    VectorP<TDataPostExecute>& v = vdatos();
    const int end = v.Base() + v.Numero();
    for (int f = v.Base(); f < end; f++) {
      if (v.Existe(f) && v[f].status == 2 && v[f].idTimer == idEvent) {
        r = &v[f];
        v.Elimina_sinDelete(f);
        break;
      }
    }
  }
  if (r == nullptr) return;
  RunRecord(r);
  delete r;
}

void CancelPostExecute(TNotifyEvent func, void* /*data2*/) {
  TCriticalSectionVXREntra g(crit_vdatos());
  VectorP<TDataPostExecute>& v = vdatos();
  int f = v.Base();
  while (f < v.Base() + v.Numero()) {
    if (v.Existe(f) && v[f].status != 1 && v[f].func == func) {
      TDataPostExecute* r = &v[f];
      v.Elimina_sinDelete(f);
      // A removed record with an armed timer lets the timer fire once and find nothing.
      delete r;
      continue;
    }
    f++;
  }
}

void Msg_WM_VXR_POSTEXECUTE(TMessage& Message) {
  tagMSG msg{};
  msg.hwnd = nullptr;
  msg.message = WM_VXR_POSTEXECUTE;
  msg.wParam = Message.WParam;
  msg.lParam = Message.LParam;
  msg.time = plat::MillisSinceBoot();
  DoPostExecuteMsg(msg);
}

bool PostExecuteAttachMainWindow(HWND hwnd) {
  if (!plat::gui::SetMessageHandler(hwnd, WM_VXR_POSTEXECUTE, Msg_WM_VXR_POSTEXECUTE)) return false;
  plat::gui::SetMainWindow(hwnd);
  return true;
}

void PostExecuteInit() {
  HWND main = plat::gui::MainWindow();
  if (main == nullptr) return;
  plat::gui::SetMessageHandler(main, WM_VXR_POSTEXECUTE, [](TMessage& m) {
    tagMSG msg{};
    msg.message = m.Msg;
    msg.wParam = m.WParam;
    msg.lParam = m.LParam;
    bool handled = false;
    cPostM.AppMessage(msg, handled);
  });
}

void TAClassPostM::AppMessage(tagMSG& Msg, bool& /*Handled*/) { DoPostExecuteMsg(Msg); }

int PostExecutePendingCount() {
  TCriticalSectionVXREntra g(crit_vdatos());
  return vdatos().Numero();
}
