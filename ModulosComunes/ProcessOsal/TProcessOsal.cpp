/*
 * Takes the process id from the platform layer; both CPU queries return fixed answers whatever
 * their arguments.
 */
#include "TProcessOsal.h"

#include "platform/thread.h"

int TProcessOsalLinux::GetId() const { return static_cast<int>(plat::CurrentProcessId()); }

bool TProcessOsalLinux::CheckCPUProcesses(const char*, bool, bool, bool) const { return false; }

int TProcessOsalLinux::GetCPUUsage(HANDLE, DWORD, bool) const { return 0; }

TProcessOsal* TProcessOsalBuilder::Build() { return new TProcessOsalLinux; }
