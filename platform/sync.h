#pragma once
// Locks and events in the Win32 manner: a recursive lock that can live in
// storage that is still all zero (initialised explicitly, not by a constructor),
// and auto-reset events behind opaque handles.
#include <cstddef>
#include "platform/wintypes.h"

namespace plat {

// Raw room for one recursive lock. It has no constructor on purpose: the
// owner decides when RecursiveLockInit runs (static objects may be locked
// before their constructor).
struct RecursiveLockStorage {
  alignas(16) unsigned char bytes[96];
};

// Prepares the lock in storage; call exactly once before any other use.
void RecursiveLockInit(RecursiveLockStorage& s);
// Releases what the lock holds; the storage may be reused after RecursiveLockInit.
void RecursiveLockDestroy(RecursiveLockStorage& s);
// Blocks until the calling thread holds the lock (again, when it already does).
void RecursiveLockEnter(RecursiveLockStorage& s);
// Takes the lock when that needs no wait; true when held.
bool RecursiveLockTryEnter(RecursiveLockStorage& s);
// Leaves one level; false (and nothing changes) when the caller does not hold it.
bool RecursiveLockLeave(RecursiveLockStorage& s);
// True when some thread holds the lock right now.
bool RecursiveLockIsOwned(const RecursiveLockStorage& s);
// True when the calling thread holds the lock.
bool RecursiveLockHeldByCaller(const RecursiveLockStorage& s);

// A new auto-reset event, not signalled; NULL when it cannot be made.
HANDLE EventCreateAutoReset();
// Frees the event; NULL is ignored.
void EventClose(HANDLE ev);
// Signals the event: one waiter (present or next) is released. False on a NULL handle.
bool EventSet(HANDLE ev);
// Clears the signal. False on a NULL handle.
bool EventReset(HANDLE ev);
// Waits up to ms milliseconds (INFINITE: no limit). WAIT_OBJECT_0 when
// signalled (the signal is consumed), WAIT_TIMEOUT, or WAIT_FAILED for NULL.
DWORD EventWait(HANDLE ev, DWORD ms);

}  // namespace plat
