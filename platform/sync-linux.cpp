#include "platform/sync.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace plat {
namespace {

// What lives inside RecursiveLockStorage. The owner and depth are kept
// beside the mutex because POSIX has no portable "who holds it" query.
struct RecursiveLock {
  pthread_mutex_t mutex;
  std::atomic<pthread_t> owner;
  std::atomic<bool> owned;
  int depth;  // only touched by the owner
};
static_assert(sizeof(RecursiveLock) <= sizeof(RecursiveLockStorage), "lock storage too small");
static_assert(alignof(RecursiveLock) <= 16, "lock storage under-aligned");

RecursiveLock* L(RecursiveLockStorage& s) { return std::launder(reinterpret_cast<RecursiveLock*>(s.bytes)); }
const RecursiveLock* L(const RecursiveLockStorage& s) {
  return std::launder(reinterpret_cast<const RecursiveLock*>(s.bytes));
}

void TakeOwnership(RecursiveLock* l) {
  if (l->depth++ == 0) {
    l->owner.store(pthread_self(), std::memory_order_relaxed);
    l->owned.store(true, std::memory_order_release);
  }
}

struct Event {
  std::mutex m;
  std::condition_variable cv;
  bool signalled = false;
};

}  // namespace

void RecursiveLockInit(RecursiveLockStorage& s) {
  RecursiveLock* l = new (s.bytes) RecursiveLock;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&l->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  l->owner.store(pthread_t(), std::memory_order_relaxed);
  l->owned.store(false, std::memory_order_relaxed);
  l->depth = 0;
}

void RecursiveLockDestroy(RecursiveLockStorage& s) {
  RecursiveLock* l = L(s);
  pthread_mutex_destroy(&l->mutex);
  l->~RecursiveLock();
}

void RecursiveLockEnter(RecursiveLockStorage& s) {
  RecursiveLock* l = L(s);
  pthread_mutex_lock(&l->mutex);
  TakeOwnership(l);
}

bool RecursiveLockTryEnter(RecursiveLockStorage& s) {
  RecursiveLock* l = L(s);
  if (pthread_mutex_trylock(&l->mutex) != 0) return false;
  TakeOwnership(l);
  return true;
}

bool RecursiveLockLeave(RecursiveLockStorage& s) {
  RecursiveLock* l = L(s);
  if (!RecursiveLockHeldByCaller(s)) return false;
  if (--l->depth == 0) l->owned.store(false, std::memory_order_release);
  pthread_mutex_unlock(&l->mutex);
  return true;
}

bool RecursiveLockIsOwned(const RecursiveLockStorage& s) { return L(s)->owned.load(std::memory_order_acquire); }

bool RecursiveLockHeldByCaller(const RecursiveLockStorage& s) {
  const RecursiveLock* l = L(s);
  // Only the owner itself can see its own id stored with owned set, so this
  // read cannot mistake another thread's hold for ours.
  return l->owned.load(std::memory_order_acquire) &&
         pthread_equal(l->owner.load(std::memory_order_relaxed), pthread_self());
}

HANDLE EventCreateAutoReset() { return new (std::nothrow) Event; }

void EventClose(HANDLE ev) { delete static_cast<Event*>(ev); }

bool EventSet(HANDLE ev) {
  if (ev == nullptr) return false;
  Event* e = static_cast<Event*>(ev);
  // Notify while holding the lock: a waiter that wakes may destroy the event at
  // once, so nothing of it may be touched after the unlock.
  std::lock_guard<std::mutex> g(e->m);
  e->signalled = true;
  e->cv.notify_one();
  return true;
}

bool EventReset(HANDLE ev) {
  if (ev == nullptr) return false;
  Event* e = static_cast<Event*>(ev);
  std::lock_guard<std::mutex> g(e->m);
  e->signalled = false;
  return true;
}

DWORD EventWait(HANDLE ev, DWORD ms) {
  if (ev == nullptr) return WAIT_FAILED;
  Event* e = static_cast<Event*>(ev);
  std::unique_lock<std::mutex> g(e->m);
  if (ms == INFINITE) {
    e->cv.wait(g, [e] { return e->signalled; });
  } else if (!e->cv.wait_for(g, std::chrono::milliseconds(ms), [e] { return e->signalled; })) {
    return WAIT_TIMEOUT;
  }
  e->signalled = false;  // auto-reset: this wait consumes the signal
  return WAIT_OBJECT_0;
}

}  // namespace plat
