#pragma once
// The one place the tests put the common modules' process-wide settings and
// records (local time, reachability record, common log, code-page tables) back
// to their start values after a test changed them.
#include "TCommonGlobals.h"

inline void ResetCommonGlobals() { g_common_globals.ResetSettings(); }
