#pragma once
// Posting threads: a TThreadPost runs one TFuncEvent (its work) with a
// parameter and a monitor off the GUI thread, then posts its end callback to
// the GUI thread. It runs on a thread of its own (Start) or waits its turn on
// the one process-wide queue thread TThreadColaPost (StartCola). Waiting posts
// can be cancelled by their parameter; the queue is torn down at exit.
#include <atomic>
#include <cstdint>

#include "DString.h"
#include "PostExecuteG.h"
#include "TCriticalSectionVXR.h"
#include "TFuncEvent.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "TThreadVXR.h"
#include "Vectores.h"

enum EnumTThreadPostStatus : int32_t {
  ePostCreated = 0,
  ePostRunning = 1,
  ePostFinished = 2,
};

class TThreadColaPost;

class TThreadPost : public TThreadVXR, public TBasePostExecute {
 public:
  TFuncEvent func;        // the work, called with param1 and strErr
  TFuncEvent func_end;    // called on the GUI thread afterwards, unless cancelled
  void* param1;           // parameter of both, and the key for cancelling
  TMonitorProc* monitor;  // given to the work; aMonitor0 by default
  TMonitorProc aMonitor0;
  TStringErr strErr;
  TThreadPost** ptrToNull_onTerminate;  // set to NULL when the post deletes itself
  std::atomic<bool> freeOnTerminate;    // delete the post after its end callback
  std::atomic<bool> ok;                 // the work's result
  std::atomic<EnumTThreadPostStatus> status2;
  DString info;

  explicit TThreadPost(const char* _info = nullptr);
  // Cancels the post and waits until its work is not running.
  ~TThreadPost() override;

  int Run() override;
  // Runs the post on a thread of its own.
  virtual bool Start();
  // Queues the post on the queue thread.
  void StartCola();
  // Stops the post: cancels its monitor, drops its end callback, waits while
  // its work runs, then cancels the waiting posts that share its parameter.
  void Cancel(TFuncEvent* _funcLogDebug = nullptr);

  // Deletes every waiting post whose param1 is m.
  static void CancelThread(void* m);
  // Describes the posts still running on their own threads; the monitor of
  // the last one, or NULL.
  static TMonitorProc* isRunning(DString& strInfo);
  static int GetCount();
  static void DeleteGlobals(DString* strDeb = nullptr, TFuncEvent* funcLogDebug = nullptr);

  // The posted end (GUI thread). The end callback may delete its post; it
  // then lives in the freed post itself, so after the delete it may use only
  // what it copied out of its own captures.
  void peFin(TObject*);

 private:
  friend class TThreadColaPost;
  // Cancels the monitor and drops the end callback, without waiting and
  // without taking critFin (the queue calls it while stopping).
  void Detiene();

  // func_end is emptied by Cancel on any thread and run by peFin on the GUI
  // thread. Lock order: critFin, then the queue's crit (an end callback may
  // queue the next post); never the other way.
  TCriticalSectionVXR critFin;
  // Set by Detiene: the end callback is not to run.
  std::atomic<bool> finDescartado{false};
  // While peFin runs the end callback: a flag the destructor raises when the
  // callback deletes the post, and the thread that runs it.
  bool* borradoEnFin = nullptr;
  std::atomic<DWORD> hiloFin{0};
  // Stops of the queue under way on this post: its destructor waits for them.
  std::atomic<int> paradas{0};
};

class TThreadColaPost : public TThreadVXR {
 public:
  VectorP<TThreadPost> vecC;  // queued, oldest first; owned
  VectorP<TThreadPost> vecS;  // started on their own threads; owned
  std::atomic<bool> started;
  std::atomic<bool> fin;
  TCriticalSectionVXR crit;  // guards vecC, vecS and threadExecAhora
  TEventVXR ev;
  std::atomic<TThreadPost*> threadExecAhora;  // the post being run, or NULL

  TThreadColaPost();
  ~TThreadColaPost() override;

  int Run() override;
  // Once: stops the queue, cancels the post being run and wakes the thread.
  void Cancel();
  // Deletes every waiting post whose param1 is m.
  void CancelThread(void* m);
  // Deletes waiting posts, cancels and deletes started ones, stops the queue
  // and waits for its thread.
  void Deletea(TFuncEvent* funcLogDebug = nullptr);

  // Starts the queue thread the first time (caller holds crit).
  void ArrancaUnaVez();

 private:
  bool arrancado = false;  // under crit
  std::atomic<bool> cancelado{false};
};

// References to their members of g_common_globals (TCommonGlobals.h).
// The queue thread, created on first use.
extern std::atomic<TThreadColaPost*>& ThreadCola;
// Posts created, alive, and created but not yet run.
extern std::atomic<int32_t>& nTThreadPost;
extern std::atomic<int32_t>& nTThreadPostA;
extern std::atomic<int32_t>& nTThreadPostB;
