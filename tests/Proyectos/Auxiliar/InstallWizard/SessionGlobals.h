#pragma once
// The one place the tests put the wizard's process-wide settings and statistics
// values back to their start values after a test changed them.
#include "TDownloaderGlobals.h"

inline void ResetSessionGlobals() { g_downloader_globals.ResetSettings(); }
