#pragma once
// The GUI thread's message loop: windows with a message map, messages and calls
// posted from any thread, delayed calls, periodic timers and nested pumps.
//
// The queue is toolkit-free. A toolkit drives it through LoopBackend: the loop
// asks the back-end to wait (and dispatch the toolkit's own events meanwhile),
// and posts wake the back-end. Without a back-end the model one waits on a
// condition variable, so tests pump the loop themselves without a display.
//
// Only the GUI thread pumps (ProcessPending, PumpFor, PumpUntil, Run) and
// only it runs handlers, calls and timers. Everything else may be called from
// any thread.
#include <cstdint>
#include <functional>

#include "platform/wintypes.h"

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using UINT_PTR = uintptr_t;

// A message as the loop hands it around.
struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
};
using MSG = tagMSG;

// The record a window's handler receives for one message.
struct TMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  LRESULT Result;
};

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

namespace plat::gui {

using MessageHandler = std::function<void(TMessage&)>;
using LoopCall = std::function<void()>;
using TimerCall = std::function<void(UINT_PTR id)>;

// What a toolkit supplies so that the loop waits in the toolkit's own way.
class LoopBackend {
 public:
  virtual ~LoopBackend() = default;
  // GUI thread: wait up to ms milliseconds (-1: no limit) for Wake, dispatching
  // the toolkit's own events meanwhile. May return early.
  virtual void WaitForWork(int ms) = 0;
  // Any thread: something was posted or a timer changed; end WaitForWork soon.
  virtual void Wake() = 0;
};

// Installs a toolkit back-end (NULL: back to the model back-end). The back-end
// must outlive its installation.
void SetBackend(LoopBackend* backend);

// --- faults ------------------------------------------------------------------
// A handler, call or timer that throws never ends the loop: what escaped is
// handed to the reporter with where it escaped ("posted call", "message
// handler", "timer") and its text (NULL for an unknown kind). The program's log
// installs its own reporter; until then a report goes to standard error.
using EscapedExceptionReporter = void (*)(const char* where, const char* text);
// Installs the reporter (NULL: back to standard error). Any thread.
void SetEscapedExceptionReporter(EscapedExceptionReporter reporter);

// --- windows ---------------------------------------------------------------
// A new window known to the loop; never NULL.
HWND CreateWindow(const char* name);
// Closes the window: its waiting messages are dropped and later posts to it
// fail. A closed main window stops being the main window. False when unknown.
bool DestroyWindow(HWND hwnd);
// True while hwnd names an open window.
bool IsWindow(HWND hwnd);
// Binds (or, with an empty handler, unbinds) the window's handler of one
// message number. Messages without a handler are dropped when dispatched.
bool SetMessageHandler(HWND hwnd, UINT message, MessageHandler handler);
// The window that receives posts made without an explicit window; NULL: none.
void SetMainWindow(HWND hwnd);
HWND MainWindow();

// --- posting (any thread) ----------------------------------------------------
// Queues a message for the window; false for an unknown or closed window.
bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a call that runs on the GUI thread in posting order with the window's
// messages; false (nothing queued) for an unknown or closed window.
bool PostCall(HWND hwnd, LoopCall call);
// Like PostCall, but the call joins the queue no earlier than delay_ms from now.
bool PostDelayedCall(HWND hwnd, DWORD delay_ms, LoopCall call);

// --- timers ------------------------------------------------------------------
// A timer that fires every period_ms (at least 1) until killed. It is served
// only when no posted message waits. Returns its id (never 0).
UINT_PTR SetTimer(DWORD period_ms, TimerCall call);
// Stops the timer; false when unknown. Safe from inside its own call.
bool KillTimer(UINT_PTR id);
// Makes the timer due now, from any thread: its call runs at the loop's next
// turn, then every period again. False when unknown (killed meanwhile).
bool TimerDueNow(UINT_PTR id);

// --- pumping (GUI thread) ----------------------------------------------------
// Dispatches what is ready now: every posted message (including those posted
// meanwhile), then each due timer once. Never waits. Returns how many ran.
int ProcessPending();
// Milliseconds until a delayed call or timer is due: 0 when something is
// ready now, -1 when nothing waits at all.
int NextDeadlineMs();
// Pumps (waiting as needed) until done() is true or timeout_ms passed
// (-1: no limit). done() is asked after every dispatch and, while nothing is
// posted, at least every 20 ms, so a condition another thread makes true
// without posting is seen too. Nests: a call may pump again, e.g. for a modal
// dialog. Returns done()'s last value.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms);
// Pumps for ms milliseconds.
void PumpFor(int ms);
// Pumps until Quit; nests like PumpUntil.
void Run();
// Ends the innermost Run after the current dispatch. Any thread.
void Quit();
// Depth of the pumps now running on the GUI thread (0: none).
int PumpDepth();

// A window closed with its scope.
class ScopedWindow {
 public:
  explicit ScopedWindow(const char* name) : hwnd_(CreateWindow(name)) {}
  ~ScopedWindow() { DestroyWindow(hwnd_); }
  ScopedWindow(const ScopedWindow&) = delete;
  ScopedWindow& operator=(const ScopedWindow&) = delete;
  HWND get() const { return hwnd_; }

 private:
  HWND hwnd_;
};

}  // namespace plat::gui
