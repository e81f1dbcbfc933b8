#pragma once
// The common modules' process-wide values, gathered in one object that is
// ready before any code of the program runs (it needs no constructor call, so
// another unit's static initialisation may already use it). Each value keeps
// its name as a reference to its member, declared by the module that uses it
// (TTemps.h, TInternetVXR.h, TThreadPost.h, TRegistra.h, TCodePageHelper.h).
#include <atomic>
#include <cstdint>

#include "TTemps.h"

class TCodePageHelper;
class TRegistra;
class TThreadColaPost;
class TThreadInetAvailable;

struct TCommonGlobals {
  // ---- the local time (TTemps) ----
  // UTC minus local time, in seconds; written during start-up and by the
  // clock operations, before and outside the worker threads.
  TDifTemps hora_local_global;
  // The chosen zone's position in the zone list and its automatic summer time,
  // as the last clock operation set them.
  int globalPosTimezone = 0;
  bool globalDaylightAuto = false;

  // ---- the reachability record (TInternetVXR) ----
  // Last known outcome and the process clock (ms) when it was recorded (0:
  // never); every GET and the probe thread write it, any thread reads it.
  std::atomic<bool> tLastInetState{true};
  std::atomic<uint32_t> tLastInet{0};
  // The probe thread, owned by the reachability check; null until its first
  // stale read.
  std::atomic<TThreadInetAvailable*> threadInetAvailable{nullptr};

  // ---- the post queue (TThreadPost), owned by it ----
  // The queue thread, created on first use and ended by DeleteGlobals.
  std::atomic<TThreadColaPost*> ThreadCola{nullptr};
  // Posts created, alive, and created but not yet run.
  std::atomic<int32_t> nTThreadPost{0};
  std::atomic<int32_t> nTThreadPostA{0};
  std::atomic<int32_t> nTThreadPostB{0};

  // ---- the services (TRegistra, TCodePageHelper) ----
  // The writer every common log line goes to; the program's writer takes it
  // when it is built. Read by every logging thread.
  std::atomic<TRegistra*> _RegistraComun{nullptr};
  // The code-page helper, built during static initialisation and deleted by
  // its DeleteGlobals.
  TCodePageHelper* _CodePageHelper = nullptr;

  // The settings and records back to their start values: the local time, the
  // reachability record (reachable, never recorded), the common log back to
  // the program's writer, and the code-page helper without loaded tables and
  // with its shaping on. The threads, the post counters and the helper itself
  // belong to their owners and are left alone.
  void ResetSettings();
};

// The one object.
extern constinit TCommonGlobals g_common_globals;
