/*
 * Routes cursor loading and setting to the installed back-end or, for a function it leaves null,
 * to a model that needs no display. Each call copies the two pointers under the lock and calls
 * through the copy after releasing it, so a back-end function may itself call SetCursorBackend
 * without deadlock. The model keeps its cursor and count in atomics, outside that lock.
 */
#include "platform/cursor.h"

#include <atomic>
#include <mutex>

namespace plat::gui {

namespace {

// The model's handles are the standard ids themselves; no real cursor lies behind them.
HCURSOR ModelLoad(int standard_id) { return reinterpret_cast<HCURSOR>(static_cast<intptr_t>(standard_id)); }

std::atomic<HCURSOR> g_model_current{nullptr};
std::atomic<int> g_model_sets{0};

// The exchange stores the new cursor and fetches its predecessor in one atomic step, so no set by
// another thread falls between them.
HCURSOR ModelSet(HCURSOR cursor) {
  g_model_sets.fetch_add(1, std::memory_order_relaxed);
  return g_model_current.exchange(cursor);
}

std::mutex& BackendLock() {
  static std::mutex* m = new std::mutex;  // never destroyed: cursors may change during exit
  return *m;
}

CursorBackend& Installed() {
  static CursorBackend* b = new CursorBackend;
  return *b;
}

CursorBackend Current() {
  std::lock_guard<std::mutex> g(BackendLock());
  return Installed();
}

}  // namespace

void SetCursorBackend(const CursorBackend& backend) {
  std::lock_guard<std::mutex> g(BackendLock());
  Installed() = backend;
}

HCURSOR LoadStandardCursor(int standard_id) {
  const CursorBackend b = Current();
  return b.Load != nullptr ? b.Load(standard_id) : ModelLoad(standard_id);
}

HCURSOR SetCursor(HCURSOR cursor) {
  const CursorBackend b = Current();
  return b.Set != nullptr ? b.Set(cursor) : ModelSet(cursor);
}

HCURSOR ModelCurrentCursor() { return g_model_current.load(); }

int ModelCursorId(HCURSOR cursor) { return static_cast<int>(reinterpret_cast<intptr_t>(cursor)); }

int ModelSetCursorCount() { return g_model_sets.load(std::memory_order_relaxed); }

void ModelResetCursor() {
  g_model_current.store(nullptr);
  g_model_sets.store(0, std::memory_order_relaxed);
}

}  // namespace plat::gui
