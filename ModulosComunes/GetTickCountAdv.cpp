#include "GetTickCountAdv.h"

#include "platform/clock.h"

TTickClock::TTickClock(FrequencyFn frequency_fn, CounterFn counter_fn, MillisFn millis_fn)
    : counter_fn_(counter_fn), millis_fn_(millis_fn) {
  int64_t f = 0;
  if (frequency_fn != nullptr && frequency_fn(&f) && f > 0) {
    frequency = f;
    counter_fn_(&performance_timer_start);
    resolution = static_cast<float>(1.0 / static_cast<double>(frequency));
    tipo_timer = 2;
  } else {
    mm_timer_start = millis_fn_();
    resolution = 0.001f;
    frequency = 1000;
    tipo_timer = 1;
  }
}

double TTickClock::ElapsedMs() const {
  if (tipo_timer == 2) {
    int64_t now = 0;
    counter_fn_(&now);
    return static_cast<double>(now - performance_timer_start) * static_cast<double>(resolution) * 1000.0;
  }
  const uint32_t diff = millis_fn_() - mm_timer_start;
  const float scaled = static_cast<float>(diff) * resolution;
  return static_cast<double>(scaled) * 1000.0;
}

namespace {
const TTickClock& ProcessClock() {
  // A function-local static: its construction runs exactly once even when several
  // threads make their first reading together, and nobody sees it half-built.
  static const TTickClock clock(plat::QueryPerfFrequency, plat::QueryPerfCounter, plat::MillisSinceBoot);
  return clock;
}
}  // namespace

double GetTickCountAdvD() { return ProcessClock().ElapsedMs(); }

uint32_t TickMsTo32(double ms) { return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(ms))); }

uint32_t GetTickCountAdv() { return TickMsTo32(GetTickCountAdvD()); }
