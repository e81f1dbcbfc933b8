#pragma once
// The few members of the progress monitor that the static file operations touch,
// each safe with a null monitor.
#include <cstdint>

#include "DString.h"

#include "TMonitorProc.h"

namespace fitxmon {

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

}  // namespace fitxmon
