#include "platform/thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace plat {

DWORD CurrentThreadId() {
  thread_local const DWORD tid = static_cast<DWORD>(::syscall(SYS_gettid));
  return tid;
}

DWORD CurrentProcessId() { return static_cast<DWORD>(::getpid()); }

bool IsMainThread() { return CurrentThreadId() == CurrentProcessId(); }

void SetCurrentThreadName(const char* name) {
  if (name == nullptr) return;
  char buf[16];
  std::strncpy(buf, name, sizeof buf - 1);
  buf[sizeof buf - 1] = '\0';
  pthread_setname_np(pthread_self(), buf);
}

}  // namespace plat
