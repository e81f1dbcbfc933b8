#include "DStringLeakChecker.h"

#include "DString.h"
#include "VLogG.h"

TDStringLeakChecker* TDStringLeakChecker::aThis = nullptr;

namespace {

// Set while this thread works inside the registry: the strings the registry itself
// makes (the report, the lock's warnings) are not registered, and the list is
// never re-entered half-way through a change.
thread_local bool t_dentro = false;

class Dentro {
 public:
  Dentro() : antes_(t_dentro) { t_dentro = true; }
  ~Dentro() { t_dentro = antes_; }
  Dentro(const Dentro&) = delete;
  Dentro& operator=(const Dentro&) = delete;

 private:
  bool antes_;
};

}  // namespace

TDStringLeakChecker* TDStringLeakChecker::Get() {
  // A magic static keeps the first construction safe even if two threads build
  // their first strings at once; the object is deliberately never deleted.
  static TDStringLeakChecker* instance = aThis = new TDStringLeakChecker();
  return instance;
}

// Neither member makes a DString while being built: the registry is created by the
// first string of the process and must not re-enter Get().
TDStringLeakChecker::TDStringLeakChecker() : crea_informe(false), vec(1000, -1000, false) {}

void TDStringLeakChecker::SetActivo(bool on) {
  Dentro d;
  TCriticalSectionVXREntra g(crit);
  vec.Vacia();
  crea_informe = on;
}

void TDStringLeakChecker::PushOn(DString* str) {
  if (t_dentro || str == nullptr) return;
  Dentro d;
  TCriticalSectionVXREntra g(crit);
  if (crea_informe) vec.Anyade(*str, -1);
}

void TDStringLeakChecker::PopOn(DString* str) {
  if (t_dentro || str == nullptr) return;
  Dentro d;
  TCriticalSectionVXREntra g(crit);
  // A string built before the switch was turned on is simply not there.
  vec.EliminaP(str);
}

int TDStringLeakChecker::Registrados() {
  Dentro d;
  TCriticalSectionVXREntra g(crit);
  return vec.Numero();
}

int TDStringLeakChecker::InformeLeaks(DString& informe) {
  Dentro d;
  informe = "";
#ifdef NDEBUG
  return 0;
#else
  TCriticalSectionVXREntra g(crit);
  const int n = vec.Numero();
  informe << "DStrings leaks: " << n << "\r\n";
  int linea = 0;
  for (int i = 0; i < n; i++) {
    if (!vec.Existe(i)) continue;
    const DString& s = vec[i];
    if (&s == &informe || s.is_nullnull()) continue;
    informe << linea++ << " = " << s.c_str() << "\r\n";
  }
  return n;
#endif
}

void TDStringLeakChecker::ReportLeaks() {
#ifndef NDEBUG
  if (!crea_informe) return;
  const int n = Registrados();
  Dentro d;
  VLogG("ReportLeaks", SVL_DEBUG, Log_DefaultFlag, 0, NO_TAG, "DStrings leaks: %i", n);
#endif
}

void DString::CheckForLeaks() { TDStringLeakChecker::Get()->ReportLeaks(); }
