#include "TThreadVXR.h"

#include <cstdio>

#include "DebugHooks.h"
#include "GuardedCall.h"
#include "VLogG.h"
#include "platform/sleep.h"
#include "platform/thread.h"

namespace {

// 0: the process's initial thread, which runs the GUI loop.
std::atomic<DWORD> id_thread_main{0};
std::atomic<TThreadVXR*> tarea_deleted{nullptr};

constexpr uintptr_t kDeadValue = 0x88888888u;
constexpr int kDeleteDelayMs = 5000;

// Win32 priority of each EnumThreadPriority; false for a value outside the table.
bool PriorityOf(EnumThreadPriority p, int* win) {
  static const int table[] = {-15, -2, -1, 0, 1, 2};
  if (p < Idle || p > Highest) return false;
  *win = table[p];
  return true;
}

DString DecimalText(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v));
  return DString(buf);
}

void ThreadEntry(void* p) { ThreadProcVXR(p); }

plat::ThreadHandle* PlatformHandle(HANDLE h) {
  if (h == nullptr || reinterpret_cast<uintptr_t>(h) == kDeadValue) return nullptr;
  return static_cast<plat::ThreadHandle*>(h);
}

}  // namespace

// --- TThreadVXR ---------------------------------------------------------------

TThreadVXR::TThreadVXR(const char* name)
    : nom(name), status(Null0), FreeOnTerminate(false), hThread(nullptr), threadid(0) {}

TThreadVXR::~TThreadVXR() {
  plat::ThreadHandle* h = PlatformHandle(hThread);
  const bool own_thread = h != nullptr && plat::IsCurrentThread(h);
  EnumTThreadStatus st = GetStatus();
  if (st == Created || st == Running) {
    // A usage error: the owner should wait for Finished before deleting.
    VLogG("~TThreadVXR", SVL_ERR, Log_Local, 0, NO_TAG, "============ status != Closed");
    DebugBreak_Adv(0);
  }
  if (h != nullptr && !own_thread) {
    // Never free what the running thread still uses.
    if (st != Finished) WaitForExit(-1, -1);
    plat::JoinThread(h);
  } else if (h != nullptr) {
    plat::DetachThread(h);
  }
  hThread = reinterpret_cast<HANDLE>(kDeadValue);
  threadid = static_cast<DWORD>(kDeadValue);
  tarea_deleted.store(this);
  ListaThreadsToDelete().Remove(this);
}

bool TThreadVXR::Start() {
  const EnumTThreadStatus st = GetStatus();
  if (st == Created || st == Running || st == Closing) return false;  // already started
  if (plat::ThreadHandle* old = PlatformHandle(hThread)) {
    plat::JoinThread(old);  // a finished earlier run
    hThread = nullptr;
  }
  status.store(Created, std::memory_order_release);
  startGate.store(false);
  DWORD tid = 0;
  plat::ThreadHandle* h = plat::StartThread(ThreadEntry, this, nom.c_str(), &tid);
  if (h == nullptr) return false;
  hThread = h;
  threadid = tid;
  startGate.store(true, std::memory_order_release);
  startGate.notify_all();
  return true;
}

void TThreadVXR::Execute() {
  // The platform named the thread before this runs.
  startGate.wait(false, std::memory_order_acquire);
  status.store(Running, std::memory_order_release);
  // A fault in Run or Finally must neither end the process nor leave waiters
  // waiting for a status that never comes.
  GuardedCall(nom.c_str(), [this] { Run(); });
  GuardedCall(nom.c_str(), [this] { Finally(); });
  status.store(Closing, std::memory_order_release);
  if (FreeOnTerminate.load()) ListaThreadsToDelete().Add(this);
  status.store(Finished, std::memory_order_release);
  // Nothing of the object is touched after this point: its owner may free it.
}

bool TThreadVXR::WaitForExit(int tout, int milisegsBreak) {
  EnumTThreadStatus st = GetStatus();
  if (st == Finished || st == Null0) return true;
  if (st == Closing) plat::SleepMs(100);
  const int n = tout < 0 ? 0x7FFFFFF : tout / 50;
  const int break_poll = milisegsBreak > 0 ? milisegsBreak / 50 : -1;
  int polls = 0;
  while (polls < n && GetStatus() != Finished) {
    plat::SleepMs(50);
    polls++;
    if (polls == break_poll) DebugBreak_Adv(0);
  }
  return GetStatus() == Finished;
}

void TThreadVXR::SetPriority(EnumThreadPriority p) {
  if (PlatformHandle(hThread) == nullptr) return;
  // A finished thread's id may already belong to another thread.
  if (GetStatus() == Finished) return;
  int win = 0;
  if (!PriorityOf(p, &win)) return;
  (void)plat::GetThreadPriority(threadid);
  (void)plat::SetThreadPriority(threadid, win);  // a refusal (no privilege) is ignored
}

void TThreadVXR::SetThreadName() { ::SetThreadName(threadid, nom.c_str()); }

DString TThreadVXR::ThreadIdToStr(DWORD id) { return DecimalText(id); }

bool TThreadVXR::InMainThreadNow() {
  const DWORD main = id_thread_main.load(std::memory_order_acquire);
  return main == 0 ? plat::IsMainThread() : plat::CurrentThreadId() == main;
}

void TThreadVXR::SetThisAsMainThread() { id_thread_main.store(plat::CurrentThreadId(), std::memory_order_release); }

bool TThreadVXR::VerifyInMainThreadNow(const char*) {
  const bool in_main = InMainThreadNow();
  if (!in_main) DebugBreak_Adv(0);
  return in_main;
}

bool TThreadVXR::VerifyNOTInMainThreadNow(const char*) {
  const bool in_main = InMainThreadNow();
  if (in_main) DebugBreak_Adv(0);
  return in_main;
}

int TThreadVXR::GetCurrentThreadId() { return static_cast<int>(plat::CurrentThreadId()); }

DString TThreadVXR::GetCurrentThreadIdStr() { return DecimalText(plat::CurrentThreadId()); }

DString TThreadVXR::GetCurrentThreadSpidStr() { return DString(); }

void TThreadVXR::SetPriority_s(EnumThreadPriority p) {
  int win = 0;
  if (!PriorityOf(p, &win)) return;
  (void)plat::GetThreadPriority(plat::CurrentThreadId());
  (void)plat::SetThreadPriority(plat::CurrentThreadId(), win);
}

void TThreadVXR::SchedYield() { plat::YieldThread(); }

void TThreadVXR::DeleteGlobals() {
  // The list lives for the whole process: threads may still finish and post
  // their deletion after any point at which this could run.
}

void TThreadVXR__SetThisAsMainThread() { TThreadVXR::SetThisAsMainThread(); }

void SetThreadName(DWORD dwThreadID, const char* threadName) { plat::SetThreadNameOf(dwThreadID, threadName); }

DWORD ThreadProcVXR(void* lpParameter) {
  static_cast<TThreadVXR*>(lpParameter)->Execute();
  return 1;
}

TThreadVXR* tareaDeleted() { return tarea_deleted.load(); }

// --- TListaThreadsToDelete ---------------------------------------------------------

TListaThreadsToDelete::TListaThreadsToDelete() : counter(0), threadsToDelete(10, -10, false) {}

TListaThreadsToDelete::~TListaThreadsToDelete() = default;

int TListaThreadsToDelete::IndexOf(const TThreadVXR* t) {
  // By address only: t may already be freed by its owner.
  const int end = threadsToDelete.Base() + threadsToDelete.Numero();
  for (int f = threadsToDelete.Base(); f < end; f++) {
    if (threadsToDelete.Existe(f) && &threadsToDelete[f] == t) return f;
  }
  return -1;
}

void TListaThreadsToDelete::Add(TThreadVXR* t) {
  TCriticalSectionVXREntra g(crit);
  if (IndexOf(t) >= 0) return;
  threadsToDelete.Anyade(*t, -1);
  // Posted under the list's lock; the queue's lock is always the inner one.
  PostExecuteG(TNotifyEvent(this, &TListaThreadsToDelete::DeleteNow), reinterpret_cast<TObject*>(t), kDeleteDelayMs,
               nullptr);
}

void TListaThreadsToDelete::Remove(TThreadVXR* t) {
  TCriticalSectionVXREntra g(crit);
  const int f = IndexOf(t);
  if (f >= 0) threadsToDelete.Elimina_sinDelete(f);
}

void TListaThreadsToDelete::DeleteNow(TObject* o) {
  auto* t = reinterpret_cast<TThreadVXR*>(o);
  TCriticalSectionVXREntra g(crit);
  // Its owner may have deleted it meanwhile: then it is no longer listed.
  if (IndexOf(t) < 0) return;
  delete t;  // the destructor's Remove takes it out (same thread, recursive lock)
}

bool TListaThreadsToDelete::Contains(TThreadVXR* t) {
  TCriticalSectionVXREntra g(crit);
  return IndexOf(t) >= 0;
}

TListaThreadsToDelete& ListaThreadsToDelete() {
  // Never freed: a thread may finish and list itself at any time until exit.
  static auto* list = new TListaThreadsToDelete;
  return *list;
}
