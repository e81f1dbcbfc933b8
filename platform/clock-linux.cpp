/*
 * Reads the Linux clocks: the counter from CLOCK_MONOTONIC in nanoseconds, the milliseconds from
 * CLOCK_BOOTTIME, which also advances during suspend.
 */
#include "platform/clock.h"

#include <ctime>

namespace plat {

bool QueryPerfFrequency(int64_t* frequency) {
  timespec res{};
  if (clock_getres(CLOCK_MONOTONIC, &res) != 0) return false;
  *frequency = 1000000000;  // the counter is read in nanoseconds
  return true;
}

bool QueryPerfCounter(int64_t* counter) {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
  *counter = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  return true;
}

uint32_t MillisSinceBoot() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // Keeps the low 32 bits, so 4294967296 ms, about 49.7 days, reads as 0.
  return static_cast<uint32_t>(ms);
}

}  // namespace plat
