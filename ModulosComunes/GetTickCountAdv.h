#pragma once
// One process-wide monotonic millisecond clock, counted from its first reading.
// It is not a wall clock.
#include <cstdint>

// Milliseconds since the first call of either clock function in this process.
double GetTickCountAdvD();
// GetTickCountAdvD truncated to 64 bits, low 32 bits kept (wraps after ~49.7 days).
uint32_t GetTickCountAdv();
// The 32-bit form of a millisecond reading, as GetTickCountAdv gives it.
uint32_t TickMsTo32(double ms);

// The clock's state; one instance serves the process. Built from two counter
// sources so that the fallback mode can be exercised on its own.
class TTickClock {
 public:
  using FrequencyFn = bool (*)(int64_t*);
  using CounterFn = bool (*)(int64_t*);
  using MillisFn = uint32_t (*)();

  // Takes the start values at once: the construction is the first reading.
  TTickClock(FrequencyFn frequency_fn, CounterFn counter_fn, MillisFn millis_fn);
  // Milliseconds since construction.
  double ElapsedMs() const;
  // 1 = millisecond timer, 2 = performance counter.
  int Mode() const { return tipo_timer; }

 private:
  CounterFn counter_fn_;
  MillisFn millis_fn_;
  int tipo_timer = 0;
  int64_t frequency = 0;
  int64_t performance_timer_start = 0;
  float resolution = 0.0f;
  uint32_t mm_timer_start = 0;
};
