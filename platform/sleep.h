#pragma once
// Waiting. Policy waits (retries, back-offs, waits between tries) go through
// PolicySleep so that SEYVAN_TIME_SCALE can shorten them; time-outs do not scale.
#include "platform/wintypes.h"

namespace plat {

// Sleeps the calling thread for ms milliseconds, unscaled.
void SleepMs(DWORD ms);
// Sleeps ms milliseconds times the factor of SEYVAN_TIME_SCALE (default 1).
void PolicySleep(DWORD ms);
// The factor read from SEYVAN_TIME_SCALE; re-read at each call so tests may set it.
double TimeScale();
// ms scaled by TimeScale(), rounded, never below 0.
DWORD ScaledMs(DWORD ms);

}  // namespace plat
