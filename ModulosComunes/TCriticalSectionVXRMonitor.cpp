// The polling entry of the lock guard, for callers that hand down a progress
// monitor so that a user's cancel can end a wait for a lock.
#include "TCriticalSectionVXR.h"

#include "TMonitorProc.h"
#include "platform/sleep.h"

namespace {

constexpr int kQuickTries = 100;
constexpr DWORD kQuickPauseMs = 1;
constexpr DWORD kBlockedPauseMs = 100;

}  // namespace

bool TCriticalSectionVXREntra::EntraPolling(TMonitorProc* monitor) {
  int fallos = 0;
  for (;;) {
    if (crit->TryEntra()) return true;
    if (monitor->HayStop()) return false;
    // The monitor's own Sleep is only a hook; without a real pause this loop
    // would spin a core for as long as the other holder keeps the lock.
    if (++fallos > kQuickTries) {
      monitor->texto_proceso = "Blocked at CriticalSection.";
      monitor->Sleep(100, -1, false);
      plat::PolicySleep(kBlockedPauseMs);
    } else {
      plat::PolicySleep(kQuickPauseMs);
    }
    if (monitor->HayStop()) return false;
  }
}
