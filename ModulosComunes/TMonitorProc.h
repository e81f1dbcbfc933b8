#pragma once
// The progress, status-text and cancel monitor handed down every long
// operation. The operation counts steps and writes status texts on it and
// polls it for a stop; the GUI thread reads texts and progress and may cancel.
// A sub-operation gets a child monitor (TMonitorProcHijo) that counts as a
// slice of its parent's steps; a stop travels down by Cancelar and up by
// reading (HayStop looks at every ancestor).
//
// A worker writes a monitor while the GUI thread reads it: flags and counters
// are atomics, and the texts and the parent/child links of one chain share one
// small lock, so a text is never read while it is being replaced and a child
// is never read while it is going away.
//
// Callers hold a monitor as a pointer that may be NULL and test it before use.
#include <atomic>
#include <cstdint>
#include <memory>

#include "DString.h"
#include "TCriticalSectionVXR.h"
#include "TTemps.h"

class TFuncEvent;
class TMonitorProc;
struct TMonitorProcChain;

// The steps-done count of a monitor seen as a value: assigning stores it,
// converting reads it.
class TPropertynpasos {
 public:
  explicit TPropertynpasos(TMonitorProc* owner) : owner_(owner) {}
  TPropertynpasos(const TPropertynpasos&) = delete;

  TPropertynpasos& operator=(long long value);
  // Copies the other monitor's count.
  TPropertynpasos& operator=(const TPropertynpasos& other);
  TPropertynpasos& operator+=(long long steps);
  operator long long() const;
  TMonitorProc* gt() const { return owner_; }

 private:
  TMonitorProc* owner_;
};

// The status text of a monitor. Every access goes through the monitor chain's
// lock; `str` itself is for the chain's own code.
class DStringMPcs {
 public:
  DString str;

  DStringMPcs() : owner_(nullptr) {}
  explicit DStringMPcs(TMonitorProc* owner) : owner_(owner) {}
  DStringMPcs(const DStringMPcs&) = delete;

  DStringMPcs& operator=(const char* text);
  DStringMPcs& operator=(const DString& text);
  DStringMPcs& operator=(const DStringMPcs& other);
  DStringMPcs& operator<<(const char* text);
  DStringMPcs& operator<<(int value);
  void Vacia();
  char operator[](int n) const;
  operator DString() const;

 private:
  TCriticalSectionVXR* Lock() const;
  TMonitorProc* owner_;
};

typedef void (*Tydef_MonitorCancelFunc)(void* params);

class TMonitorProc {
 public:
  static constexpr int32_t kVersionFuncs = 43982;

  TPropertynpasos npasos;
  std::atomic<int64_t> npasosDEB;  // steps done (the storage behind npasos)
  std::atomic<int64_t> pasostot;   // total steps
  std::atomic<bool> stop;          // stop requested on this monitor
  std::atomic<bool> visible;
  DStringMPcs texto_proceso;
  TFuncEvent* funcPushStdOut;      // not owned
  TFuncEvent* funcSetStdInput;     // not owned
  TFuncEvent* funcAsk;             // not owned; never called
  TTemps64_UTC tiempo_primer_paq;  // written under the chain lock by Start
  std::atomic<bool> fin_;          // the worker running the operation has finished
  // Links of the chain; read and written under the chain lock only.
  TMonitorProc* padre;
  TMonitorProc* hijo;
  int64_t incre_padre;    // parent steps that this child's whole run is worth
  int32_t version_funcs;  // kVersionFuncs: the cancel callback fields exist
  std::atomic<void*> CancelParams;
  std::atomic<Tydef_MonitorCancelFunc> CancelFunc;
  std::atomic<bool> avoidImgLoading;
  VectorS<DString>* pilaTextos;  // saved status texts, owned; under the chain lock

  TMonitorProc();
  virtual ~TMonitorProc();
  TMonitorProc(const TMonitorProc&) = delete;
  TMonitorProc& operator=(const TMonitorProc&) = delete;

  void Reset();
  void Start(long long total);
  // Adds steps; unless warnDebug, a count past the total raises the total.
  // False when a stop was requested.
  bool Incre(long long steps = 1, bool warnDebug = false);
  bool iSetnpasos(long long value);
  long long iGetnpasos() const;
  float Porcentaje();
  void Cancelar();
  bool HayStop() const;
  // inc_hijos: add the child's texts. param 0: first line, 2: last line,
  // 3: the fixed ('@') text or else the last line, otherwise all lines joined
  // by CR LF.
  DString Texto_Proceso(bool inc_hijos = true, int param = 1);
  void PushTextos();
  void PopTextos();
  void DeleteStr();
  int VersionFuncCancel();
  void setStdInput(const char* _str);
  void pushStdOut(const char*) {}
  void Sleep(int miliseg, int steps = -1, bool info = false);
  virtual void Actu() {}

  // Cuts this monitor loose from its parent (the parent forgets it as its
  // child and gets nothing when it ends). For a monitor that must outlive the
  // caller's chain, such as the one of an abandoned worker.
  void Desengancha();

  // The lock of this monitor's chain (shared by a parent and its children).
  TCriticalSectionVXR& ChainLock() const;

 protected:
  // A monitor that joins parent's chain (its own chain when NULL).
  explicit TMonitorProc(TMonitorProc* chainOf);

 private:
  // Caller holds the chain lock.
  void ResetLocked();
  DString TextoLocked(bool inc_hijos, int param);
  float PorcentajeLocked();

  std::shared_ptr<TMonitorProcChain> chain_;
};

// A monitor for a sub-operation: a slice worth _incre_padre of the parent's
// steps. It starts stopped when the parent is, and becomes the parent's child
// (a parent links one child at a time; a newer child replaces the link).
class TMonitorProcHijo : public TMonitorProc {
 public:
  TMonitorProcHijo(TMonitorProc* _padre, long long _incre_padre, bool _visible = true);
  ~TMonitorProcHijo() override;
  void Actu() override;
};

// Shows a status text for the length of a scope: "a b" (or the one that is
// not empty) as a saved line above what the scoped code writes.
class TPushMonitorText {
 public:
  TPushMonitorText(TMonitorProc* _m, const char* a, const char* b = nullptr);
  ~TPushMonitorText();
  TPushMonitorText(const TPushMonitorText&) = delete;
  TPushMonitorText& operator=(const TPushMonitorText&) = delete;

  int pp;
  TMonitorProc* m;
};
