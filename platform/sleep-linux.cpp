/*
 * Sleeps through signals and stretches or shortens policy waits by an environment factor.
 */
#include "platform/sleep.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace plat {

void SleepMs(DWORD ms) {
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the unslept rest back into req, so a signal resumes the wait instead of
  // restarting it.
  while (nanosleep(&req, &req) == -1 && errno == EINTR) {
  }
}

double TimeScale() {
  const char* v = std::getenv("SEYVAN_TIME_SCALE");
  if (v == nullptr || *v == '\0') return 1.0;
  char* end = nullptr;
  const double f = std::strtod(v, &end);
  // Text without a leading number, infinities, NaN and negatives count as 1.
  if (end == v || !std::isfinite(f) || f < 0.0) return 1.0;
  return f;
}

DWORD ScaledMs(DWORD ms) {
  const double scaled = std::round(static_cast<double>(ms) * TimeScale());
  if (scaled <= 0.0) return 0;
  if (scaled >= 4294967295.0) return 0xFFFFFFFEu;
  return static_cast<DWORD>(scaled);
}

void PolicySleep(DWORD ms) { SleepMs(ScaledMs(ms)); }

}  // namespace plat
