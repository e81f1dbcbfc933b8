#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace plat {

namespace {

// Asked of the system once per thread and per process: every log line carries both.
thread_local DWORD t_tid = 0;
std::atomic<DWORD> g_pid{0};

// In a child after fork, on its only thread: both are asked again.
void ForgetIdsAfterFork() {
  t_tid = 0;
  g_pid.store(0, std::memory_order_relaxed);
}

// Called before anything is kept, so that no child inherits a kept id unseen.
void ForgetInChildren() {
  [[maybe_unused]] static const bool registered = pthread_atfork(nullptr, nullptr, ForgetIdsAfterFork) == 0;
}

}  // namespace

DWORD CurrentThreadId() {
  if (t_tid == 0) {
    ForgetInChildren();
    t_tid = static_cast<DWORD>(::syscall(SYS_gettid));
  }
  return t_tid;
}

DWORD CurrentProcessId() {
  DWORD pid = g_pid.load(std::memory_order_relaxed);
  if (pid == 0) {
    ForgetInChildren();
    pid = static_cast<DWORD>(::getpid());
    g_pid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

bool IsMainThread() { return CurrentThreadId() == CurrentProcessId(); }

void SetCurrentThreadName(const char* name) {
  if (name == nullptr) return;
  char buf[16];
  std::strncpy(buf, name, sizeof buf - 1);
  buf[sizeof buf - 1] = '\0';
  pthread_setname_np(pthread_self(), buf);
}

struct ThreadHandle {
  pthread_t thread{};
  void (*entry)(void*) = nullptr;
  void* arg = nullptr;
  std::string name;
  std::mutex mu;
  std::condition_variable cv;
  bool started = false;
  DWORD tid = 0;
};

namespace {

void* ThreadTrampoline(void* p) {
  auto* h = static_cast<ThreadHandle*>(p);
  SetCurrentThreadName(h->name.c_str());
  void (*entry)(void*) = h->entry;
  void* arg = h->arg;
  {
    // Notified under the lock: once the starter sees `started` it may free
    // the handle, so nothing of it is touched after the unlock.
    std::lock_guard<std::mutex> g(h->mu);
    h->tid = CurrentThreadId();
    h->started = true;
    h->cv.notify_all();
  }
  entry(arg);
  return nullptr;
}

// Win32 priority steps to nice values: the scheduler of Linux knows no
// thread priorities for normal threads, only a per-thread nice value.
int NiceFor(int win_priority) {
  if (win_priority <= -15) return 19;
  switch (win_priority) {
    case -2: return 10;
    case -1: return 5;
    case 0: return 0;
    case 1: return -5;
    default: return win_priority > 1 ? -10 : 0;
  }
}

int WinPriorityFor(int nice) {
  if (nice >= 15) return -15;
  if (nice >= 8) return -2;
  if (nice >= 3) return -1;
  if (nice > -3) return 0;
  if (nice > -8) return 1;
  return 2;
}

}  // namespace

ThreadHandle* StartThread(void (*entry)(void*), void* arg, const char* name, DWORD* tid) {
  if (entry == nullptr) return nullptr;
  auto* h = new ThreadHandle;
  h->entry = entry;
  h->arg = arg;
  h->name = name != nullptr ? name : "";
  if (pthread_create(&h->thread, nullptr, ThreadTrampoline, h) != 0) {
    delete h;
    return nullptr;
  }
  std::unique_lock<std::mutex> g(h->mu);
  h->cv.wait(g, [h] { return h->started; });
  if (tid != nullptr) *tid = h->tid;
  return h;
}

void JoinThread(ThreadHandle* h) {
  if (h == nullptr) return;
  pthread_join(h->thread, nullptr);
  delete h;
}

void DetachThread(ThreadHandle* h) {
  if (h == nullptr) return;
  pthread_detach(h->thread);
  delete h;
}

bool IsCurrentThread(const ThreadHandle* h) { return h != nullptr && pthread_equal(h->thread, pthread_self()) != 0; }

int GetThreadPriority(DWORD tid) {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (nice == -1 && errno != 0) return 0;
  return WinPriorityFor(nice);
}

bool SetThreadPriority(DWORD tid, int win_priority) {
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceFor(win_priority)) == 0;
}

bool SetThreadNameOf(DWORD tid, const char* name) {
  if (name == nullptr) return false;
  if (tid == CurrentThreadId()) {
    SetCurrentThreadName(name);
    return true;
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%u/comm", static_cast<unsigned>(tid));
  std::FILE* f = std::fopen(path, "w");
  if (f == nullptr) return false;
  char buf[16];
  std::strncpy(buf, name, sizeof buf - 1);
  buf[sizeof buf - 1] = '\0';
  const bool ok = std::fputs(buf, f) >= 0;
  return std::fclose(f) == 0 && ok;
}

void YieldThread() { sched_yield(); }

}  // namespace plat
