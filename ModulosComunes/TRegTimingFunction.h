#pragma once
// Two diagnostics for the running program: a scoped timer that logs a call that
// took longer than its threshold (warning 29001), and a scoped busy cursor for the
// GUI thread that only the outermost instance shows.
#include <atomic>
#include <cstdint>

#include "DString.h"
#include "platform/cursor.h"

class TRegTimingFunction {
 public:
  bool activar;  // kept; nothing consults it
  bool ended;
  DString str;
  int32_t milisegs;
  bool do_warning;  // the line goes through the warning channel, else to the common log
  bool do_break;
  double t1;     // start, milliseconds of the process clock
  bool threadP;  // created on the GUI thread

  // Timers created on the GUI thread that have not ended yet.
  static std::atomic<int32_t> indent;

  TRegTimingFunction(const char* func, int _milisegs, bool _do_warning, bool _do_break, bool _activo);
  ~TRegTimingFunction();
  TRegTimingFunction(const TRegTimingFunction&) = delete;
  TRegTimingFunction& operator=(const TRegTimingFunction&) = delete;

  // Ends the timer, logs it when it was slow; returns the elapsed milliseconds.
  int End(const char* comment2);

  // The millisecond source of the timers and the busy cursor; null restores
  // GetTickCountAdvD. Tests use it to reach the thresholds exactly.
  using TickSourceD = double (*)();
  static void SetTickSource(TickSourceD fn);
  static double Now();
};

using TFuncActRelojTierra = void (*)(void* data, bool on);
using TFuncTimeExRelojTierra = void (*)(void* data, int ms);

class TRelojTierra {
 public:
  TRegTimingFunction timing;
  HCURSOR cur;  // the cursor to restore
  uint32_t milisegs_start;
  // This object set the busy state (cursor or callback) and must end it. The
  // cursor it replaced may well be NULL, so cur alone cannot tell.
  bool puesto;

  static TFuncActRelojTierra func;
  static void* data;
  static TFuncTimeExRelojTierra func_tout;
  static std::atomic<bool> tierra_on;

  explicit TRelojTierra(bool activar);
  ~TRelojTierra();
  TRelojTierra(const TRelojTierra&) = delete;
  TRelojTierra& operator=(const TRelojTierra&) = delete;

  void Activa(bool app_starting);
  void Desactiva();

  static void SetCallbackRelojTierra(TFuncActRelojTierra _func, void* _data);
  static void SetCallback_DebugTimeEx(TFuncTimeExRelojTierra _func, void* _data);
  static bool vaOk() { return true; }
  static bool isOn() { return tierra_on.load(); }
  static void CancelPrevs() { tierra_on.store(false); }
};
