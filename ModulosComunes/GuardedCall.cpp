#include "GuardedCall.h"

#include "VLogG.h"

void ReportEscapedException(const char* where, const char* text) {
  try {
    VLogG(where != nullptr ? where : "?", SVL_CRIT, Log_Local, 0, CRASH_TAG, "Uncaught exception: %s",
          text != nullptr ? text : "(unknown exception)");
  } catch (...) {
    // The log itself failed: nothing else can be told, and nothing may escape.
  }
}
