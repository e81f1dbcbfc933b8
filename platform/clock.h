#pragma once
// Monotonic counters behind the millisecond clock.
#include <cstdint>

namespace plat {

// Counts per second of the high-resolution counter; false when there is none.
bool QueryPerfFrequency(int64_t* frequency);
// The high-resolution monotonic counter now.
bool QueryPerfCounter(int64_t* counter);
// Milliseconds since the machine started, wrapping at 2^32.
uint32_t MillisSinceBoot();

}  // namespace plat
