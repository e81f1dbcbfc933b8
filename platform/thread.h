#pragma once
// Thread and process identity.
#include "platform/wintypes.h"

namespace plat {

// Kernel id of the calling thread.
DWORD CurrentThreadId();
// Id of this process.
DWORD CurrentProcessId();
// True on the process's initial thread, which runs the GUI loop.
bool IsMainThread();
// Names the calling thread for debuggers and ps (cut to 15 bytes).
void SetCurrentThreadName(const char* name);

// A thread started by StartThread; its starter owns the handle until
// JoinThread or DetachThread.
struct ThreadHandle;
// Starts entry(arg) on a new thread with the system's default stack size. The
// thread names itself (cut to 15 bytes) before entry runs, and its kernel id is
// in *tid (may be NULL) when this returns. NULL when the system refuses.
ThreadHandle* StartThread(void (*entry)(void*), void* arg, const char* name, DWORD* tid);
// Waits for the thread to end, then frees the handle.
void JoinThread(ThreadHandle* h);
// Frees the handle; the thread runs on and cleans up after itself.
void DetachThread(ThreadHandle* h);
// True when called on the thread behind h.
bool IsCurrentThread(const ThreadHandle* h);
// Priorities in the Win32 scale (-15 idle, -2, -1, 0 normal, 1, 2 highest),
// mapped to nice values of the one thread with kernel id tid.
int GetThreadPriority(DWORD tid);
// False when the system refuses (raising a priority needs privileges).
bool SetThreadPriority(DWORD tid, int win_priority);
// Names the thread with kernel id tid of this process (cut to 15 bytes);
// false when there is no such thread.
bool SetThreadNameOf(DWORD tid, const char* name);
// Gives up the rest of the calling thread's time slice.
void YieldThread();

}  // namespace plat
