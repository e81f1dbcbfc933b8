#pragma once
// Debugger presence and key state, for the debug hooks.

namespace plat {

// True when a tracer (a debugger) is attached to this process.
bool IsDebuggerAttached();
// True while the key with this virtual-key code is held; no keyboard is read here,
// so it is always false outside a GUI back-end that reports keys.
bool IsKeyHeld(int virtual_key);

}  // namespace plat
