/*
 * Keeps the step counts, status texts and stop flags of a chain of linked monitors. Counters and
 * flags are atomics, while the texts and the parent/child links are handled under the one lock
 * that the chain shares. Progress and texts are gathered downwards, from a monitor through its
 * linked child; a stop is looked for upwards, through the parents. A child credits its slice to
 * the parent when it is destroyed. Methods here call one another with the lock already held, so
 * that lock has to be re-entrant.
 */
#include "TMonitorProc.h"

#include "TFuncEvent.h"
#include "Vectores.h"

// One lock per chain: a root makes it, its children (and theirs) share it, so
// a walk along the chain takes a single lock and cannot deadlock.
struct TMonitorProcChain {
  // Reached through a shared_ptr in each monitor, so the lock outlives whichever monitor of the
  // chain is destroyed first.
  TCriticalSectionVXR crit;
};

// ---------------------------------------------------------------- TPropertynpasos

TPropertynpasos& TPropertynpasos::operator=(long long value) {
  owner_->iSetnpasos(value);
  return *this;
}

// Copies the count and not the owner, so both monitors go on counting for themselves.
TPropertynpasos& TPropertynpasos::operator=(const TPropertynpasos& other) {
  owner_->iSetnpasos(other.owner_->iGetnpasos());
  return *this;
}

// Adds straight to the atomic, so threads adding at the same time lose no steps. Unlike Incre, it
// neither raises pasostot nor looks for a stop.
TPropertynpasos& TPropertynpasos::operator+=(long long steps) {
  owner_->npasosDEB.fetch_add(steps);
  return *this;
}

TPropertynpasos::operator long long() const { return owner_->iGetnpasos(); }

// ---------------------------------------------------------------- DStringMPcs

TCriticalSectionVXR* DStringMPcs::Lock() const { return owner_ != nullptr ? &owner_->ChainLock() : nullptr; }

DStringMPcs& DStringMPcs::operator=(const char* text) {
  TCriticalSectionVXREntra g(Lock());
  str = text;
  return *this;
}

DStringMPcs& DStringMPcs::operator=(const DString& text) {
  TCriticalSectionVXREntra g(Lock());
  str = text;
  return *this;
}

// The text is copied out and the other lock released before this one is taken; holding both could
// deadlock two threads that assign in opposite directions.
DStringMPcs& DStringMPcs::operator=(const DStringMPcs& other) {
  if (&other == this) return *this;
  const DString copy = other;  // under the other chain's lock
  TCriticalSectionVXREntra g(Lock());
  str = copy;
  return *this;
}

DStringMPcs& DStringMPcs::operator<<(const char* text) {
  TCriticalSectionVXREntra g(Lock());
  str << text;
  return *this;
}

DStringMPcs& DStringMPcs::operator<<(int value) {
  TCriticalSectionVXREntra g(Lock());
  str << static_cast<int32_t>(value);
  return *this;
}

void DStringMPcs::Vacia() {
  TCriticalSectionVXREntra g(Lock());
  str.Vacia();
}

char DStringMPcs::operator[](int n) const {
  TCriticalSectionVXREntra g(Lock());
  return str[n];
}

DStringMPcs::operator DString() const {
  TCriticalSectionVXREntra g(Lock());
  return DString(str);
}

// ---------------------------------------------------------------- TMonitorProc

TMonitorProc::TMonitorProc() : TMonitorProc(nullptr) {}

// chain_ is the last member to be initialised and ChainLock needs it, so nothing that locks may
// run before the body.
TMonitorProc::TMonitorProc(TMonitorProc* chainOf)
    : npasos(this),
      npasosDEB(-1),
      pasostot(10),
      stop(false),
      visible(true),
      texto_proceso(this),
      funcPushStdOut(nullptr),
      funcSetStdInput(nullptr),
      funcAsk(nullptr),
      fin_(false),
      padre(nullptr),
      hijo(nullptr),
      incre_padre(0),
      version_funcs(kVersionFuncs),
      CancelParams(nullptr),
      CancelFunc(nullptr),
      avoidImgLoading(false),
      pilaTextos(nullptr),
      chain_(chainOf != nullptr ? chainOf->chain_ : std::make_shared<TMonitorProcChain>()) {
  Reset();
}

TMonitorProc::~TMonitorProc() {
  // The guard ends with the destructor's body, before chain_ is released, so the lock still exists
  // when it is unlocked.
  TCriticalSectionVXREntra g(ChainLock());
  DeleteStr();
  // A child still alive must not report to a parent that is gone.
  if (hijo != nullptr) {
    hijo->padre = nullptr;
    hijo = nullptr;
  }
  if (padre != nullptr) {
    // The slice is done: the parent advances by it without growing its total.
    padre->Incre(incre_padre, true);
    // A newer child may have taken over the link, and then it must keep it.
    if (padre->hijo == this) padre->hijo = nullptr;
    // A stop is handed up, never taken back: a child that was not stopped
    // must not clear a stop that reached the parent another way.
    if (stop.load()) padre->stop.store(true);
    padre = nullptr;
  }
}

TCriticalSectionVXR& TMonitorProc::ChainLock() const { return chain_->crit; }

void TMonitorProc::Reset() {
  TCriticalSectionVXREntra g(ChainLock());
  ResetLocked();
}

// Cuts the links on both sides without crediting the parent, so a child reset halfway adds nothing
// to it later. Saved texts, visible and the cancel callback stay as they are.
void TMonitorProc::ResetLocked() {
  pasostot.store(10);
  npasosDEB.store(-1);
  stop.store(false);
  fin_.store(false);
  if (padre != nullptr && padre->hijo == this) padre->hijo = nullptr;
  padre = nullptr;
  if (hijo != nullptr) hijo->padre = nullptr;
  hijo = nullptr;
  texto_proceso.str.Vacia();
}

// With padre null the destructor neither adds incre_padre nor hands up a stop. The monitor goes on
// using the old chain's lock, which its own chain_ reference keeps alive.
void TMonitorProc::Desengancha() {
  TCriticalSectionVXREntra g(ChainLock());
  if (padre != nullptr && padre->hijo == this) padre->hijo = nullptr;
  padre = nullptr;
}

void TMonitorProc::Start(long long total) {
  TCriticalSectionVXREntra g(ChainLock());
  pasostot.store(total);
  npasosDEB.store(0);
  // Clears only this monitor's flag; HayStop still reports a stop pending on a parent.
  stop.store(false);
  tiempo_primer_paq.Set_Ahora();
}

bool TMonitorProc::Incre(long long steps, bool warnDebug) {
  const int64_t hechos = npasosDEB.fetch_add(steps) + steps;
  if (!warnDebug) {
    // Raises the total without a lock: a failed exchange reloads total, and the loop ends once the
    // total covers the count. With 9 of 10 done, Incre(3) gives 12 of 12; with warnDebug it gives
    // 12 of 10, which the percentage caps at 100.
    int64_t total = pasostot.load();
    while (hechos > total && !pasostot.compare_exchange_weak(total, hechos)) {
    }
  }
  return !HayStop();
}

bool TMonitorProc::iSetnpasos(long long value) {
  npasosDEB.store(value);
  return !HayStop();
}

long long TMonitorProc::iGetnpasos() const { return npasosDEB.load(); }

float TMonitorProc::Porcentaje() {
  TCriticalSectionVXREntra g(ChainLock());
  return PorcentajeLocked();
}

// Counts the child's slice by the child's own progress. With 40 of 100 steps done and a child
// worth 20 at 50 %, the result is (40 + 10) / 100, that is 50 %.
float TMonitorProc::PorcentajeLocked() {
  const int64_t total = pasostot.load();
  if (total < 1) return 0.0f;
  float parteHijo = 0.0f;
  if (hijo != nullptr) {
    float p = hijo->PorcentajeLocked();
    if (p < 0.0f) p = 0.0f;
    parteHijo = static_cast<float>(hijo->incre_padre) * p / 100.0f;
  }
  float f = (static_cast<float>(npasosDEB.load()) + parteHijo) / static_cast<float>(total);
  // A monitor that has not been started holds -1 steps, which would give a negative share.
  if (f < 0.0f) f = 0.0f;
  if (f > 1.0f) f = 1.0f;
  return 100.0f * f;
}

void TMonitorProc::Cancelar() {
  stop.store(true);
  // CancelFunc is read before CancelParams, so code that installs a callback has to store the
  // params first.
  const Tydef_MonitorCancelFunc f = CancelFunc.load();
  if (f != nullptr) f(CancelParams.load());
  // Under the chain lock the child cannot go away while it is being stopped.
  TCriticalSectionVXREntra g(ChainLock());
  if (hijo != nullptr) hijo->Cancelar();
}

bool TMonitorProc::HayStop() const {
  if (stop.load()) return true;
  TCriticalSectionVXREntra g(ChainLock());
  for (const TMonitorProc* p = padre; p != nullptr; p = p->padre) {
    if (p->stop.load()) return true;
  }
  return false;
}

DString TMonitorProc::Texto_Proceso(bool inc_hijos, int param) {
  TCriticalSectionVXREntra g(ChainLock());
  return TextoLocked(inc_hijos, param);
}

// Collects the saved texts from oldest to newest, then the current text, then the child's lines
// joined as one entry. A saved text that starts with '@' loses that mark, and the last such text
// is the fixed one for param 3.
DString TMonitorProc::TextoLocked(bool inc_hijos, int param) {
  VectorS<DString> lista(10, 10);
  DString fijo;
  if (pilaTextos != nullptr) {
    for (int f = 0; f < pilaTextos->Numero(); f++) {
      if (!pilaTextos->Existe(f)) continue;
      const DString& guardado = (*pilaTextos)[f];
      DString t;
      if (guardado[0] == '@') {
        t = guardado.c_str() + 1;
        fijo = t;
      } else {
        t = guardado;
      }
      if (!t.IsEmpty()) lista.Anyade(t, -1);
    }
  }
  // Added even when empty, so lista has an entry and the indexes 0 and Numero() - 1 below exist.
  lista.Anyade(texto_proceso.str, -1);
  if (inc_hijos && hijo != nullptr) {
    const DString t = hijo->TextoLocked(true, 1);
    if (!t.IsEmpty()) lista.Anyade(t, -1);
  }
  if (param == 3) {
    if (!fijo.IsEmpty()) return fijo;
    param = 2;
  }
  if (param == 0) return lista[0];
  if (param == 2) return lista[lista.Numero() - 1];
  DString todo;
  for (int f = 0; f < lista.Numero(); f++) {
    if (f > 0) todo << "\r\n";
    todo << lista[f];
  }
  return todo;
}

void TMonitorProc::PushTextos() {
  TCriticalSectionVXREntra g(ChainLock());
  if (pilaTextos == nullptr) pilaTextos = new VectorS<DString>(10, 10);
  pilaTextos->Anyade(texto_proceso.str, -1);
  texto_proceso.str.Vacia();
}

// Undoes the latest PushTextos and drops what was written since; with nothing saved, the current
// text stays.
void TMonitorProc::PopTextos() {
  TCriticalSectionVXREntra g(ChainLock());
  if (pilaTextos == nullptr) return;
  const int n = pilaTextos->Numero();
  if (n > 0) {
    texto_proceso.str = (*pilaTextos)[n - 1];
    pilaTextos->Elimina(n - 1);
  }
  if (pilaTextos->Numero() == 0) {
    delete pilaTextos;
    pilaTextos = nullptr;
  }
}

void TMonitorProc::DeleteStr() {
  TCriticalSectionVXREntra g(ChainLock());
  texto_proceso.str.Deletea();
  delete pilaTextos;
  pilaTextos = nullptr;
}

int TMonitorProc::VersionFuncCancel() { return version_funcs == kVersionFuncs ? 1 : 0; }

void TMonitorProc::setStdInput(const char* _str) {
  if (funcSetStdInput != nullptr) (*funcSetStdInput)(_str);
}

void TMonitorProc::Sleep(int, int, bool) {
  // A hook for monitors that animate a wait; the base one returns at once.
}

// ---------------------------------------------------------------- TMonitorProcHijo

TMonitorProcHijo::TMonitorProcHijo(TMonitorProc* _padre, long long _incre_padre, bool _visible) : TMonitorProc(_padre) {
  TCriticalSectionVXREntra g(ChainLock());
  padre = _padre;
  incre_padre = _incre_padre;
  visible.store(_visible);
  if (_padre != nullptr) {
    stop.store(_padre->stop.load());
    // An earlier child loses this link but keeps its padre: it still sees the parent's stop and
    // credits its slice, while Cancelar and Porcentaje no longer reach it.
    _padre->hijo = this;
  }
}

TMonitorProcHijo::~TMonitorProcHijo() = default;

void TMonitorProcHijo::Actu() {
  TCriticalSectionVXREntra g(ChainLock());
  if (padre != nullptr) padre->Actu();
}

// ---------------------------------------------------------------- TPushMonitorText

TPushMonitorText::TPushMonitorText(TMonitorProc* _m, const char* a, const char* b) : pp(1), m(_m) {
  if (m == nullptr) return;
  DString s(a);
  const bool conA = a != nullptr && a[0] != '\0';
  const bool conB = b != nullptr && b[0] != '\0';
  if (conA && conB) s << " ";
  if (conB) s << b;
  TCriticalSectionVXREntra g(m->ChainLock());
  // With "X" showing, a = "Copy" and b = "f", the first push saves "X" and the second saves "Copy
  // f", leaving the current text empty for the scoped code. Without a text there is one push, and
  // pp stays 1.
  if (!s.IsEmpty()) {
    pp = 2;
    m->PushTextos();
    m->texto_proceso = s;
  }
  m->PushTextos();
}

TPushMonitorText::~TPushMonitorText() {
  if (m == nullptr) return;
  TCriticalSectionVXREntra g(m->ChainLock());
  m->PopTextos();
  if (pp == 2) m->PopTextos();
}
