#include "DebugHooks.h"

#include <atomic>

#include "platform/debug.h"

namespace {
// Never set in this program; volatile so that a debugging session can flip it
// by hand and the optimiser keeps the test.
volatile bool cuelga = false;
// The breakpoint place: a volatile store the optimiser cannot drop.
std::atomic<int> g_break_marker{0};
}  // namespace

void DebugBreak_Adv(int) {
  if (IsDebuggerPresent_VXR()) {
    g_break_marker.fetch_add(1, std::memory_order_relaxed);  // set a breakpoint here
  }
}

void DebugBreakSiTecla(int tecla) {
  if (plat::IsKeyHeld(tecla)) DebugBreak_Adv(0);
}

bool DebugBreak_DoingCrash() {
  if (cuelga) DebugBreak_Adv(0);
  return true;
}

bool IsDebuggerPresent_VXR() { return plat::IsDebuggerAttached(); }
