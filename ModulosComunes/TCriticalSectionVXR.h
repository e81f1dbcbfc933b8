#pragma once
// Locks, scoped guards, auto-reset events and the re-entry flag.
#include <cstdint>
#include "platform/sync.h"
#include "platform/wintypes.h"

class DString;
class TMonitorProc;

// A recursive lock. A static instance may be locked through a guard before
// its own constructor has run (construction order across files is unknown):
// its storage is still zero then, so the guard initialises it, and the
// constructor, finding the marker, leaves it alone.
class TCriticalSectionVXR {
 public:
  static constexpr uint32_t kMarker = 0xC0451F09u;

  // Deliberately no member initialisers: the constructor must not overwrite
  // a section that a guard has already initialised.
  uint32_t constructed;
  plat::RecursiveLockStorage cs;
  const char* debString;

  TCriticalSectionVXR();
  ~TCriticalSectionVXR();
  TCriticalSectionVXR(const TCriticalSectionVXR&) = delete;
  TCriticalSectionVXR& operator=(const TCriticalSectionVXR&) = delete;

  void Init();
  void Entra(const char* _debString);
  void Sale();
  bool TryEntra();
  bool IsBlocked() { return false; }
  void DebugInfo(DString& str) const;
};

// The guard through which every lock is taken. It warns (83001) about a wait
// above 100 ms or a hold above 600 ms.
class TCriticalSectionVXREntra {
 public:
  bool warn;

  TCriticalSectionVXREntra(const TCriticalSectionVXR& crit, bool entrar = true, TMonitorProc* monitor = NULL,
                           int* dt = NULL, const char* debugString = NULL);
  // A NULL lock gives an inert guard.
  TCriticalSectionVXREntra(const TCriticalSectionVXR* crit, bool entrar = true, TMonitorProc* monitor = NULL,
                           int* dt = NULL, const char* debugString = NULL);
  ~TCriticalSectionVXREntra();
  TCriticalSectionVXREntra(const TCriticalSectionVXREntra&) = delete;
  TCriticalSectionVXREntra& operator=(const TCriticalSectionVXREntra&) = delete;

  bool Entra(TMonitorProc* monitor = NULL, const char* debStr = NULL);
  bool TryEntra();
  void Sale();

  bool Dentro() const { return dentro; }
  const TCriticalSectionVXR* Crit() const { return crit; }

  // The millisecond source of the two warnings; NULL restores GetTickCountAdv.
  // Tests use it to reach the thresholds exactly.
  using TickSource = uint32_t (*)();
  static void SetTickSource(TickSource fn);

 private:
  void Bind(const TCriticalSectionVXR* c, bool entrar, TMonitorProc* monitor, int* dt, const char* debugString);
  bool EntraMidiendo(TMonitorProc* monitor, const char* debStr, int32_t* waited);
  // Tries until the lock is taken or the monitor asks to stop; true when held.
  bool EntraPolling(TMonitorProc* monitor);

  bool dentro;
  int32_t t2;
  TCriticalSectionVXR* crit;
};

// Leaves a held lock for the scope and takes it again afterwards.
class TCriticalSectionVXRSale {
 public:
  explicit TCriticalSectionVXRSale(const TCriticalSectionVXR& crit);
  ~TCriticalSectionVXRSale();
  TCriticalSectionVXRSale(const TCriticalSectionVXRSale&) = delete;
  TCriticalSectionVXRSale& operator=(const TCriticalSectionVXRSale&) = delete;

 private:
  TCriticalSectionVXR* crit;
};

// An auto-reset event: one SetEvent releases exactly one wait; a SetEvent with
// nobody waiting stays signalled for the next wait.
class TEventVXR {
 public:
  TEventVXR();
  ~TEventVXR();
  TEventVXR(const TEventVXR&) = delete;
  TEventVXR& operator=(const TEventVXR&) = delete;

  void SetEvent();
  void ResetEvent();
  // WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (no event).
  int WaitForSingleObject(unsigned milisegs);
  HANDLE GetHandle() const { return hEvent; }

 private:
  HANDLE hEvent;
};

// Keeps a function from running inside itself on one thread: the caller tests
// the flag first and returns when it is set.
class TNoReentrar {
 public:
  explicit TNoReentrar(bool& _re) : re(&_re) { *re = true; }
  ~TNoReentrar() { *re = false; }
  TNoReentrar(const TNoReentrar&) = delete;
  TNoReentrar& operator=(const TNoReentrar&) = delete;

 private:
  bool* re;
};
