/*
 * Times a stretch of code and logs it when it took longer than its limit, and shows a busy state
 * for the length of a scope. A timer starts in its constructor and reports through End, called by
 * hand or by the destructor. The busy cursor holds such a timer and shares one process-wide flag,
 * so the first object to set the busy state on the main thread is the one that clears it.
 */
#include "TRegTimingFunction.h"

#include "DebugHooks.h"
#include "GetTickCountAdv.h"
#include "TThreadVXR.h"
#include "VLogG.h"

namespace {
std::atomic<TRegTimingFunction::TickSourceD> g_tick_source{nullptr};
constexpr int kWarningLento = 29001;
}  // namespace

// Nesting depth of the timers open on the main thread; it indents the log lines.
std::atomic<int32_t> TRegTimingFunction::indent{0};

void TRegTimingFunction::SetTickSource(TickSourceD fn) { g_tick_source.store(fn); }

double TRegTimingFunction::Now() {
  const TickSourceD fn = g_tick_source.load();
  return fn != nullptr ? fn() : GetTickCountAdvD();
}

TRegTimingFunction::TRegTimingFunction(const char* func, int _milisegs, bool _do_warning, bool _do_break, bool _activo)
    : activar(_activo),
      ended(false),
      str(func),
      milisegs(_milisegs),
      do_warning(_do_warning),
      do_break(_do_break),
      t1(Now()),
      threadP(TThreadVXR::InMainThreadNow()) {
  // threadP is kept so that End lowers indent exactly for the timers that raised it.
  if (threadP) indent.fetch_add(1);
}

TRegTimingFunction::~TRegTimingFunction() {
  if (!ended) End(nullptr);
}

// Does not test ended itself, so callers must: a second run would lower indent again.
int TRegTimingFunction::End(const char* comment2) {
  ended = true;
  // Lowered before the message is built, so an outermost timer prints with no indent and one
  // nested inside it with two spaces.
  if (threadP) indent.fetch_sub(1);
  const double elapsed = Now() - t1;
  if (elapsed > static_cast<double>(milisegs) && GetLogLevel() >= SVL_INFO) {
    DString msg;
    const int32_t pasos = indent.load();
    for (int32_t i = 0; i < pasos; ++i) msg << "  ";
    DString segs;
    segs.SetPrecision_Floats(3);
    segs << elapsed / 1000.0;
    msg << segs << " segs: " << str;
    if (comment2 != nullptr) msg << "  -> " << comment2;
    if (!threadP) {
      DString con_hilo("th->");
      con_hilo << msg;
      msg = con_hilo;
    }
    LogC(msg.c_str(), do_warning ? Log_Camion : Log_Local, kWarningLento);
    if (do_break) DebugBreak_Adv(0);
  }
  return static_cast<int>(elapsed);
}

// ---------------------------------------------------------------- busy cursor

TFuncActRelojTierra TRelojTierra::func = nullptr;
// Both setters write this pointer, so the later call decides what both callbacks receive.
void* TRelojTierra::data = nullptr;
TFuncTimeExRelojTierra TRelojTierra::func_tout = nullptr;
std::atomic<bool> TRelojTierra::tierra_on{false};

TRelojTierra::TRelojTierra(bool activar)
    : timing("TRelojTierra", 2000, true, false, activar), cur(nullptr), milisegs_start(0), puesto(false) {
  if (activar) Activa(false);
}

TRelojTierra::~TRelojTierra() { Desactiva(); }

void TRelojTierra::SetCallbackRelojTierra(TFuncActRelojTierra _func, void* _data) {
  func = _func;
  data = _data;
}

void TRelojTierra::SetCallback_DebugTimeEx(TFuncTimeExRelojTierra _func, void* _data) {
  func_tout = _func;
  data = _data;
}

// Does nothing off the main thread or when a busy state is already on; puesto then stays false and
// Desactiva leaves the state alone.
void TRelojTierra::Activa(bool app_starting) {
  if (tierra_on.load()) return;
  if (!TThreadVXR::InMainThreadNow()) return;
  if (func != nullptr) {
    func(data, true);
    puesto = true;
    tierra_on.store(true);
    return;
  }
  cur = plat::gui::SetCursor(
      plat::gui::LoadStandardCursor(app_starting ? plat::gui::kCursorAppStarting : plat::gui::kCursorWait));
  puesto = true;
  tierra_on.store(true);
  milisegs_start = TickMsTo32(TRegTimingFunction::Now());
}

void TRelojTierra::Desactiva() {
  if (!tierra_on.load()) return;
  // Ending the timer here keeps its destructor from logging the same wait again.
  if (!timing.ended) timing.End("TRelojTierra::Desactiva");
  // Only the object that set the busy state ends it: an inner or worker-thread
  // busy cursor leaves the outer one alone.
  if (!puesto) return;
  puesto = false;
  if (func != nullptr) {
    func(data, false);
    tierra_on.store(false);
    return;
  }
  plat::gui::SetCursor(cur);
  cur = nullptr;
  tierra_on.store(false);
  const int32_t waited = static_cast<int32_t>(TickMsTo32(TRegTimingFunction::Now()) - milisegs_start);
  // Only the plain cursor path gets here; a wait of 1500 ms is reported, one of exactly 1000 is
  // not.
  if (waited > 1000 && func_tout != nullptr) func_tout(data, waited);
}
