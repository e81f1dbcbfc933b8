/*
 * Finds a tracer by scanning /proc/self/status for its TracerPid line, where 0 means none; a file
 * that cannot be opened counts as not traced.
 */
#include "platform/debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {

bool IsDebuggerAttached() {
  FILE* f = std::fopen("/proc/self/status", "re");
  if (f == nullptr) return false;
  char line[256];
  bool traced = false;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      traced = std::atoi(line + 10) != 0;
      break;
    }
  }
  std::fclose(f);
  return traced;
}

bool IsKeyHeld(int) { return false; }

}  // namespace plat
