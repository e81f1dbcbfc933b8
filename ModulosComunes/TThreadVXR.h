#pragma once
// The base of every worker thread: a subclass supplies Run (and may override
// Finally); the base starts the thread, keeps a status that other threads poll,
// waits for the end, sets priorities and knows the main (GUI) thread.
// Threads marked FreeOnTerminate are deleted on the GUI thread 5 s after they
// finish.
#include <atomic>
#include <cstdint>

#include "DString.h"
#include "PostExecuteG.h"
#include "TCriticalSectionVXR.h"
#include "Vectores.h"
#include "platform/wintypes.h"

enum EnumTThreadStatus : int32_t {
  Null0 = 0,    // constructed, never started
  Created = 1,  // start requested
  Running = 2,
  Closing = 3,  // Run and Finally have returned
  Finished = 4,
  Suspended = 5  // declared, never set
};

// Win32 priorities set by each: -15, -2, -1, 0, 1, 2. Other values change nothing.
enum EnumThreadPriority : int32_t { Idle = 0, Lowest = 1, Lower = 2, Normal = 3, Higher = 4, Highest = 5 };

class TThreadVXR {
 public:
  DString nom;
  // Written by the thread itself (and by Start), read by any thread.
  std::atomic<EnumTThreadStatus> status;
  std::atomic<bool> FreeOnTerminate;
  HANDLE hThread;  // the platform thread; NULL until Start
  DWORD threadid;  // kernel id of the thread, known when Start returns

  explicit TThreadVXR(const char* name);
  // Deleting a thread object whose thread still runs waits for the thread to
  // end first (except when called on that very thread).
  virtual ~TThreadVXR();
  TThreadVXR(const TThreadVXR&) = delete;
  TThreadVXR& operator=(const TThreadVXR&) = delete;

  virtual int Run() = 0;
  virtual void Finally() {}

  // Starts the thread; false when the system refuses (status stays Created).
  bool Start();
  // Waits (polling every 50 ms) until Finished; tout < 0: no limit. At the
  // milisegsBreak-th millisecond the debug hook is reached. True when finished.
  bool WaitForExit(int tout = -1, int milisegsBreak = -1);
  EnumTThreadStatus GetStatus() const { return status.load(std::memory_order_acquire); }
  void SetPriority(EnumThreadPriority p);
  void Set_FreeOnTerminate(bool f) { FreeOnTerminate.store(f); }
  bool Kill() { return false; }
  void SetThreadName();
  static DString ThreadIdToStr(DWORD id);

  static bool InMainThreadNow();
  static void SetThisAsMainThread();
  static bool VerifyInMainThreadNow(const char* where);
  static bool VerifyNOTInMainThreadNow(const char* where);
  static int GetCurrentThreadId();
  static DString GetCurrentThreadIdStr();
  static DString GetCurrentThreadSpidStr();
  static void SetPriority_s(EnumThreadPriority p);
  static void SchedYield();
  static void DeleteGlobals();

  // The body of the new thread: Run, Finally and the status steps.
  void Execute();

 private:
  // Opened by Start once hThread and threadid are stored, so that the thread
  // (and whoever deletes it when it ends) sees them.
  std::atomic<bool> startGate{false};
};

// Finished free-on-terminate threads waiting for their deletion on the GUI thread.
class TListaThreadsToDelete : public TBasePostExecute {
 public:
  TListaThreadsToDelete();
  ~TListaThreadsToDelete();
  TListaThreadsToDelete(const TListaThreadsToDelete&) = delete;
  TListaThreadsToDelete& operator=(const TListaThreadsToDelete&) = delete;

  // On the finishing thread: list t and post its deletion 5 s later.
  void Add(TThreadVXR* t);
  // Takes t out of the list (its owner deletes it).
  void Remove(TThreadVXR* t);
  // The posted call: deletes t when it is still listed.
  void DeleteNow(TObject* t);
  // Whether t is listed.
  bool Contains(TThreadVXR* t);

  int counter;

 private:
  // Caller holds crit.
  int IndexOf(const TThreadVXR* t);

  VectorP<TThreadVXR> threadsToDelete;
  TCriticalSectionVXR crit;
};

// The one list, created on first use.
TListaThreadsToDelete& ListaThreadsToDelete();
// The last thread object destroyed (diagnostics).
TThreadVXR* tareaDeleted();

void TThreadVXR__SetThisAsMainThread();
// Names the thread with that id for debuggers and ps.
void SetThreadName(DWORD dwThreadID, const char* threadName);
// Entry of every thread started by TThreadVXR::Start; returns 1.
DWORD ThreadProcVXR(void* lpParameter);
