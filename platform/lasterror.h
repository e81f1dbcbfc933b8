#pragma once
// Thread-local Win32-style last error, set by every platform call.
#include "platform/wintypes.h"

namespace plat {

// Sets the calling thread's last error.
void SetLastError(DWORD code);
// The calling thread's last error (0 when nothing failed since it was cleared).
DWORD GetLastError();
// Maps an errno value to the matching Win32-style code, stores it and returns it.
DWORD SetLastErrorFromErrno(int err);
// The Win32-style code that an errno value stands for.
DWORD ErrnoToError(int err);
// A short English message for a code ("The system cannot find the file specified.").
const char* LastErrorText(DWORD code);

}  // namespace plat
