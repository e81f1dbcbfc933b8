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

}  // namespace plat
