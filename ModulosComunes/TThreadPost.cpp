#include "TThreadPost.h"

#include "DebugHooks.h"
#include "TCommonGlobals.h"
#include "platform/sleep.h"
#include "platform/thread.h"

std::atomic<TThreadColaPost*>& ThreadCola = g_common_globals.ThreadCola;
std::atomic<int32_t>& nTThreadPost = g_common_globals.nTThreadPost;
std::atomic<int32_t>& nTThreadPostA = g_common_globals.nTThreadPostA;
std::atomic<int32_t>& nTThreadPostB = g_common_globals.nTThreadPostB;

namespace {

constexpr DWORD kPausaCancelMs = 100;
constexpr int kLogCadaEsperas = 10;
constexpr int kEsperasHastaDepurador = 100;

// Creation of the queue; a static lock works before its constructor ran.
TCriticalSectionVXR g_critCola;

TThreadColaPost* Cola() {
  TThreadColaPost* c = ThreadCola.load();
  if (c != nullptr) return c;
  TCriticalSectionVXREntra g(g_critCola);
  c = ThreadCola.load();
  if (c == nullptr) {
    c = new TThreadColaPost();
    ThreadCola.store(c);
  }
  return c;
}

void LogDebug(TFuncEvent* f, const char* text) {
  if (f != nullptr) (*f)(text);
}

// Takes p out of both lists without deleting it (caller holds crit).
void SacaDeListas(TThreadColaPost* c, TThreadPost* p) {
  c->vecC.EliminaP_sinDelete(p);
  c->vecS.EliminaP_sinDelete(p);
}

bool Contiene(VectorP<TThreadPost>& v, const TThreadPost* p) {
  for (int f = 0; f < v.Numero(); f++) {
    if (v.Existe(f) && &v[f] == p) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- TThreadPost

TThreadPost::TThreadPost(const char* _info)
    : TThreadVXR("TThreadPost"),
      param1(nullptr),
      monitor(&aMonitor0),
      strErr(strErr_REPORT),
      ptrToNull_onTerminate(nullptr),
      freeOnTerminate(false),
      ok(true),
      status2(ePostCreated),
      info(_info) {
  nTThreadPost.fetch_add(1);
  nTThreadPostA.fetch_add(1);
  nTThreadPostB.fetch_add(1);
}

TThreadPost::~TThreadPost() {
  freeOnTerminate.store(false);
  // The thread is compared first: only the thread running the callback may
  // read the flag's address.
  const bool desdeSuFin = hiloFin.load() == plat::CurrentThreadId() && borradoEnFin != nullptr;
  if (desdeSuFin) {
    // Deleted by its own end callback: peFin touches nothing of the post
    // after the callback returns, and its hold of critFin ends here.
    *borradoEnFin = true;
    borradoEnFin = nullptr;
    critFin.Sale();
  }
  TThreadColaPost* c = ThreadCola.load();
  if (c != nullptr) {
    // Out of the lists first, so that no teardown or cancel deletes it again.
    TCriticalSectionVXREntra g(c->crit);
    SacaDeListas(c, this);
    if (c->threadExecAhora.load() == this) c->threadExecAhora.store(nullptr);
  }
  // A stop of the queue that found this post before it left the lists.
  while (paradas.load() > 0) plat::SleepMs(1);
  // A post that ended normally (and deletes itself after its end callback)
  // has nothing to stop: cancelling would drop the waiting posts that share
  // its parameter.
  if (desdeSuFin) {
    // It has ended: only the last step of its Run may be left.
    while (status2.load() == ePostRunning) plat::SleepMs(1);
  } else if (status2.load() != ePostFinished) {
    Cancel(nullptr);
  }
  // Its own thread, even one that has not reached Run yet, must be over
  // before this object stops being a post.
  WaitForExit(-1, -1);
  // Its end may already be posted: it must not run on a freed post.
  CancelPostExecute(TNotifyEvent(this, &TThreadPost::peFin), nullptr);
  nTThreadPostA.fetch_sub(1);
}

int TThreadPost::Run() {
  status2.store(ePostRunning);
  func.monitor = monitor;
  func.param_ok = 1;
  func(param1, strErr);
  nTThreadPostB.fetch_sub(1);
  monitor->texto_proceso = "TThreadPost::Run fin-1";
  ok.store(func.param_ok != 0);
  {
    TCriticalSectionVXREntra g(critFin);
    func_end.param_ok = ok.load() ? 1 : 0;
  }
  PostExecuteG(TNotifyEvent(this, &TThreadPost::peFin), nullptr, 0);
  // The last touch of the post by this thread.
  status2.store(ePostFinished);
  return 0;
}

void TThreadPost::peFin(TObject*) {
  monitor->texto_proceso = "TThreadPost::Run fin-2";
  // Held by hand, not by a guard: when the callback deletes the post, the
  // destructor releases it and nothing of the post may be touched here.
  bool borrado = false;
  critFin.Entra("TThreadPost::peFin");
  if (!finDescartado.load()) {
    func_end.param_ok = ok.load() ? 1 : 0;
    hiloFin.store(plat::CurrentThreadId());
    borradoEnFin = &borrado;
    func_end(param1, strErr);
    if (borrado) return;
    borradoEnFin = nullptr;
    hiloFin.store(0);
  }
  critFin.Sale();
  if (!freeOnTerminate.load()) return;
  WaitForExit(-1, -1);
  // On the queue thread the post has no thread of its own: its Run ends
  // with the status.
  while (status2.load() == ePostRunning) plat::SleepMs(1);
  if (ptrToNull_onTerminate != nullptr) *ptrToNull_onTerminate = nullptr;
  delete this;
}

bool TThreadPost::Start() {
  TThreadColaPost* c = Cola();
  {
    TCriticalSectionVXREntra g(c->crit);
    if (!Contiene(c->vecS, this)) c->vecS.Anyade(*this, -1);
  }
  const EnumTThreadStatus st = GetStatus();
  if (st == Created || st == Running) return true;
  return TThreadVXR::Start();
}

void TThreadPost::StartCola() {
  TThreadColaPost* c = Cola();
  {
    TCriticalSectionVXREntra g(c->crit);
    c->vecC.Anyade(*this, -1);
    c->ArrancaUnaVez();
  }
  c->ev.SetEvent();
  c->SetPriority(Lower);
}

void TThreadPost::Cancel(TFuncEvent* _funcLogDebug) {
  monitor->Cancelar();
  const DString texto = monitor->texto_proceso;
  if (_funcLogDebug != nullptr) {
    DString s("TThreadPost::Cancel ");
    s << texto;
    LogDebug(_funcLogDebug, s.c_str());
  }
  {
    TCriticalSectionVXREntra g(critFin);
    func_end.Vacia();
  }
  int esperas = 0;
  while (status2.load() == ePostRunning) {
    plat::PolicySleep(kPausaCancelMs);
    esperas++;
    if (esperas % kLogCadaEsperas == 0 && _funcLogDebug != nullptr) {
      DString s("TThreadPost::Cancel ");
      s << texto << "   >>" << static_cast<int32_t>(esperas);
      LogDebug(_funcLogDebug, s.c_str());
    }
    if (esperas == kEsperasHastaDepurador) DebugBreak_Adv(0);
  }
  TThreadColaPost* c = ThreadCola.load();
  if (c != nullptr) {
    {
      // A waiting post that is cancelled stays with whoever holds it; only
      // the others that share its parameter are deleted.
      TCriticalSectionVXREntra g(c->crit);
      c->vecC.EliminaP_sinDelete(this);
    }
    c->CancelThread(param1);
  }
}

void TThreadPost::Detiene() {
  finDescartado.store(true);
  monitor->Cancelar();
}

void TThreadPost::CancelThread(void* m) {
  TThreadColaPost* c = ThreadCola.load();
  if (c != nullptr) c->CancelThread(m);
}

TMonitorProc* TThreadPost::isRunning(DString& strInfo) {
  TThreadColaPost* c = ThreadCola.load();
  if (c == nullptr) return nullptr;
  TMonitorProc* ultimo = nullptr;
  TCriticalSectionVXREntra g(c->crit);
  for (int f = 0; f < c->vecS.Numero(); f++) {
    if (!c->vecS.Existe(f)) continue;
    TThreadPost& p = c->vecS[f];
    if (p.GetStatus() == Finished) continue;
    strInfo << p.info << " st=" << static_cast<int32_t>(p.status2.load()) << " m=" << DString(p.monitor->texto_proceso);
    ultimo = p.monitor;
  }
  return ultimo;
}

int TThreadPost::GetCount() {
  TThreadColaPost* c = ThreadCola.load();
  if (c == nullptr) return 0;
  TCriticalSectionVXREntra g(c->crit);
  return c->vecC.Numero() + c->vecS.Numero();
}

void TThreadPost::DeleteGlobals(DString* strDeb, TFuncEvent* funcLogDebug) {
  TThreadColaPost* c = nullptr;
  {
    TCriticalSectionVXREntra g(g_critCola);
    c = ThreadCola.load();
  }
  if (c != nullptr) {
    // The posts it deletes still look the queue up to leave its lists.
    c->Deletea(funcLogDebug);
    ThreadCola.store(nullptr);
    delete c;
  }
  const int32_t vivos = nTThreadPostA.load();
  if (strDeb != nullptr && vivos > 0) {
    *strDeb << "nTThreadPost  = " << nTThreadPost.load() << "  "
            << "nTThreadPostA = " << vivos;
  }
}

// ---------------------------------------------------------------- TThreadColaPost

TThreadColaPost::TThreadColaPost()
    : TThreadVXR("TThreadColaPost"),
      vecC(0, 100, true),
      vecS(0, 10, true),
      started(false),
      fin(false),
      threadExecAhora(nullptr) {}

TThreadColaPost::~TThreadColaPost() {
  if (!cancelado.load()) Deletea(nullptr);
}

void TThreadColaPost::ArrancaUnaVez() {
  if (arrancado) return;
  arrancado = true;
  TThreadVXR::Start();
}

int TThreadColaPost::Run() {
  started.store(true);
  while (!fin.load()) {
    TThreadPost* p = nullptr;
    {
      TCriticalSectionVXREntra g(crit);
      if (!fin.load() && vecC.Numero() > 0) {
        p = &vecC[0];
        vecC.Elimina_sinDelete(0);
        threadExecAhora.store(p);
        // Running from the moment it leaves the queue: a delete of the post
        // on another thread then waits for its work instead of freeing it
        // between here and Run.
        p->status2.store(ePostRunning);
      }
    }
    if (p == nullptr) {
      ev.WaitForSingleObject(INFINITE);
      continue;
    }
    p->Run();
    plat::SleepMs(1);
    TCriticalSectionVXREntra g(crit);
    // Compared by address only: the post may already be gone.
    if (threadExecAhora.load() == p) threadExecAhora.store(nullptr);
  }
  return 0;
}

void TThreadColaPost::Cancel() {
  if (cancelado.exchange(true)) return;
  fin.store(true);
  // Stopped without waiting here and outside the lock: its work may need the
  // lock to end, and the monitor's cancel runs the caller's code. The post is
  // held alive by its count of stops, taken while the lock still shows it.
  TThreadPost* p = nullptr;
  {
    TCriticalSectionVXREntra g(crit);
    p = threadExecAhora.load();
    if (p != nullptr) p->paradas.fetch_add(1);
  }
  if (p != nullptr) {
    p->Detiene();
    p->paradas.fetch_sub(1);
  }
  ev.SetEvent();
}

void TThreadColaPost::CancelThread(void* m) {
  // Out of the queue first, then deleted: a post's own teardown cancels by
  // the same parameter and must not find them again.
  VectorP<TThreadPost> quitar(0, 10, false);
  {
    TCriticalSectionVXREntra g(crit);
    for (int f = vecC.Numero() - 1; f >= 0; f--) {
      if (!vecC.Existe(f) || vecC[f].param1 != m) continue;
      quitar.Anyade(vecC[f], -1);
      vecC.Elimina_sinDelete(f);
    }
  }
  for (int f = 0; f < quitar.Numero(); f++) delete &quitar[f];
}

void TThreadColaPost::Deletea(TFuncEvent* funcLogDebug) {
  LogDebug(funcLogDebug, "TThreadColaPost::Deletea-1");
  // Taken out under the lock, cancelled and deleted outside it: a running
  // work may need the lock (to queue another post) before it can end.
  VectorP<TThreadPost> esperando(0, 100, false);
  VectorP<TThreadPost> arrancados(0, 10, false);
  {
    TCriticalSectionVXREntra g(crit);
    for (int f = 0; f < vecC.Numero(); f++) {
      if (vecC.Existe(f)) esperando.Anyade(vecC[f], -1);
    }
    while (vecC.Numero() > 0) vecC.Elimina_sinDelete(vecC.Numero() - 1);
    for (int f = 0; f < vecS.Numero(); f++) {
      if (vecS.Existe(f)) arrancados.Anyade(vecS[f], -1);
    }
    while (vecS.Numero() > 0) vecS.Elimina_sinDelete(vecS.Numero() - 1);
  }
  LogDebug(funcLogDebug, "TThreadColaPost::Deletea-2");
  for (int f = esperando.Numero() - 1; f >= 0; f--) delete &esperando[f];
  for (int f = 0; f < arrancados.Numero(); f++) {
    DString s("TThreadColaPost::Deletea, f=");
    s << static_cast<int32_t>(f);
    LogDebug(funcLogDebug, s.c_str());
    arrancados[f].Cancel(funcLogDebug);
  }
  LogDebug(funcLogDebug, "TThreadColaPost::Deletea-2-b");
  for (int f = arrancados.Numero() - 1; f >= 0; f--) delete &arrancados[f];
  LogDebug(funcLogDebug, "TThreadColaPost::Deletea-3");
  Cancel();
  LogDebug(funcLogDebug, "TThreadColaPost::Deletea-4");
  WaitForExit(-1, -1);
  LogDebug(funcLogDebug, "TThreadColaPost::Deletea-5");
}
