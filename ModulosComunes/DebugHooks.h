#pragma once
// Places where a programmer with a debugger attached can stop. Without a debugger
// they change nothing, so every caller goes on with its own error path.

// With a debugger attached, reaches a statement on which a breakpoint can be set.
void DebugBreak_Adv(int param);
// DebugBreak_Adv(0) while the key with this virtual-key code is held.
void DebugBreakSiTecla(int tecla);
// Called where an internal invariant is broken; the crash switch stays off, so it
// only returns true.
bool DebugBreak_DoingCrash();
// True when a debugger is attached to the process.
bool IsDebuggerPresent_VXR();
