#pragma once
// The few members of the progress monitor that the static file operations touch.
// The monitor's module may be built after this one: until its header exists no
// caller can hand a monitor in, and these calls do nothing.
#include <cstdint>

#include "DString.h"

#if __has_include("TMonitorProc.h")
#include "TMonitorProc.h"
#define SEYVAN_FITXUTILS_HAS_MONITOR 1
#else
class TMonitorProc;
#endif

namespace fitxmon {

#ifdef SEYVAN_FITXUTILS_HAS_MONITOR
inline void Texto(TMonitorProc* m, const char* t) {
  if (m != nullptr) m->texto_proceso = t;
}
inline int64_t Hechos(TMonitorProc* m) { return m == nullptr ? 0 : static_cast<int64_t>(m->npasos); }
inline int64_t Total(TMonitorProc* m) { return m == nullptr ? 0 : static_cast<int64_t>(m->pasostot); }
inline void Inicia(TMonitorProc* m, int64_t total) {
  if (m == nullptr) return;
  m->pasostot = total;
  m->npasos = static_cast<int64_t>(0);
}
inline bool Incre(TMonitorProc* m, int64_t n) { return m == nullptr || m->Incre(n, true); }
inline bool Parado(TMonitorProc* m) { return m != nullptr && m->HayStop(); }
// Keeps the monitor's status text for the life of the guard.
class GuardaTexto {
 public:
  explicit GuardaTexto(TMonitorProc* m) : guard_(m, nullptr, nullptr) {}

 private:
  TPushMonitorText guard_;
};
#else
inline void Texto(TMonitorProc*, const char*) {}
inline int64_t Hechos(TMonitorProc*) { return 0; }
inline int64_t Total(TMonitorProc*) { return 0; }
inline void Inicia(TMonitorProc*, int64_t) {}
inline bool Incre(TMonitorProc*, int64_t) { return true; }
inline bool Parado(TMonitorProc*) { return false; }
class GuardaTexto {
 public:
  explicit GuardaTexto(TMonitorProc*) {}
};
#endif

}  // namespace fitxmon
