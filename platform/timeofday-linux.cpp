/*
 * Converts between calendar fields, 100-ns ticks since 1601 and fractional days since 1899-12-30,
 * with a day count relative to 1970-01-01 as the common middle step. The current time comes from
 * the real-time clock and is broken down by the C library's UTC or local rules. A change of clock
 * or zone goes through one of three atomic function pointers: a set pointer takes the call, a null
 * one lets the built-in default run. The default for local time turns its fields into UTC and
 * hands them to the default for UTC, so only that one touches the clock.
 */
#include "platform/timeofday.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/lasterror.h"

namespace plat {
namespace {

constexpr int64_t kTicksPerMs = 10000;
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerDay = kTicksPerSecond * 86400;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDays1601To1970 = 134774;
// Days from 1899-12-30 to 1970-01-01.
constexpr int64_t kDays1899To1970 = 25569;

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table. 2000 gives 29 days for February, 1900 gives 28.
int DaysInMonth(int64_t y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (valid for any year).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // The year is counted from March, so a leap day falls at its very end; January and February
  // belong to the year before.
  y -= m <= 2;
  // Integer division rounds toward zero, so negative years are shifted first to round down: -1
  // gives era -1 and year 399 of it.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // (153 * n + 2) / 5 is the number of days before the n-th month after March: 31 for April (n =
  // 1), 61 for May (n = 2).
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years hold 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01 the era is 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, with the same years starting in March and the same 400-year eras.
void CivilFromDays(int64_t z, int64_t* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Leap days are taken out before the division by 365. Day 1460 is the 29 February that ends the
  // fourth year: (1460 - 1) / 365 stays 3, where 1460 / 365 would already give 4.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March, so 10 and 11 are January and February, and the year gets its one
  // back below. Day 306 gives 1532 / 153 = 10, the first of January.
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

void FieldsFromTm(const struct tm& tm, long nsec, SYSTEMTIME* st) {
  st->wYear = static_cast<WORD>(tm.tm_year + 1900);
  st->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  st->wDay = static_cast<WORD>(tm.tm_mday);
  st->wHour = static_cast<WORD>(tm.tm_hour);
  st->wMinute = static_cast<WORD>(tm.tm_min);
  // SystemTimeToFileTime refuses a second above 59, so a 60 passed on would make these fields
  // unusable there.
  st->wSecond = static_cast<WORD>(tm.tm_sec > 59 ? 59 : tm.tm_sec);  // leap second
  st->wMilliseconds = static_cast<WORD>(nsec / 1000000);
}

// out must have room for 32 units: at most 31 are copied and a zero always follows. A null name
// gives an empty string. Each byte becomes one unit, and the unsigned cast keeps bytes above 0x7F
// from turning into 0xFFxx.
void CopyName(char16_t* out, const char* name) {
  int i = 0;
  for (; name != nullptr && name[i] != '\0' && i < 31; ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(name[i]));
  out[i] = 0;
}

bool DefaultSetSystemTime(const SYSTEMTIME& utc) {
  int64_t ticks = 0;
  if (!SystemTimeToFileTime(utc, &ticks)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Moves the ticks to the 1970 epoch. 1970-01-02 00:00:00.005 leaves 864000050000, which is 86400
  // seconds and 5000000 ns. A date before 1970 turns negative here and clock_settime refuses it.
  const int64_t unix100 = ticks - kDays1601To1970 * kTicksPerDay;
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(unix100 / kTicksPerSecond);
  ts.tv_nsec = static_cast<long>((unix100 % kTicksPerSecond) * 100);
  if (clock_settime(CLOCK_REALTIME, &ts) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool DefaultSetLocalTime(const SYSTEMTIME& local) {
  struct tm tm;
  std::memset(&tm, 0, sizeof tm);
  tm.tm_year = local.wYear - 1900;
  tm.tm_mon = local.wMonth - 1;
  tm.tm_mday = local.wDay;
  tm.tm_hour = local.wHour;
  tm.tm_min = local.wMinute;
  tm.tm_sec = local.wSecond;
  // -1 lets mktime decide from the zone's rules whether summer time holds at that date; 0 would
  // read a summer hour as standard time.
  tm.tm_isdst = -1;
  const time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  struct tm utc;
  gmtime_r(&t, &utc);
  SYSTEMTIME st;
  FieldsFromTm(utc, 0, &st);
  // struct tm has no milliseconds, so they go around the conversion.
  st.wMilliseconds = local.wMilliseconds;
  return DefaultSetSystemTime(st);
}

bool DefaultSetTimeZone(const TIME_ZONE_INFORMATION&) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

// Null means the default. Each slot is swapped atomically, but the three together are not one
// atomic step.
std::atomic<bool (*)(const SYSTEMTIME&)> g_set_system{nullptr};
std::atomic<bool (*)(const SYSTEMTIME&)> g_set_local{nullptr};
std::atomic<bool (*)(const TIME_ZONE_INFORMATION&)> g_set_zone{nullptr};

}  // namespace

bool SystemTimeToFileTime(const SYSTEMTIME& st, int64_t* ticks) {
  // The month is tested before the day because DaysInMonth indexes its table with it. On failure
  // *ticks is left alone.
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
      st.wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) + kDays1601To1970;
  *ticks = days * kTicksPerDay + ((st.wHour * 60 + st.wMinute) * 60 + st.wSecond) * kTicksPerSecond +
           st.wMilliseconds * kTicksPerMs;
  return true;
}

bool FileTimeToSystemTime(int64_t ticks, SYSTEMTIME* st) {
  if (ticks < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Negative ticks are gone by now, so quotient and remainder are both non-negative. The largest
  // int64_t falls in the year 30828, which still fits a WORD.
  const int64_t days = ticks / kTicksPerDay;
  int64_t rest = ticks % kTicksPerDay;
  int64_t y = 0;
  int m = 0, d = 0;
  CivilFromDays(days - kDays1601To1970, &y, &m, &d);
  st->wYear = static_cast<WORD>(y);
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(d);
  st->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  st->wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
  rest %= 3600 * kTicksPerSecond;
  st->wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond));
  rest %= 60 * kTicksPerSecond;
  st->wSecond = static_cast<WORD>(rest / kTicksPerSecond);
  rest %= kTicksPerSecond;
  st->wMilliseconds = static_cast<WORD>(rest / kTicksPerMs);
  return true;
}

namespace {

// The clock now, broken down by gmtime_r or localtime_r.
void NowFields(struct tm* (*breakdown)(const time_t*, struct tm*), SYSTEMTIME* st) {
  struct timespec ts;
  // One reading gives both the seconds and the milliseconds, so the two can't straddle a second
  // boundary.
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  breakdown(&ts.tv_sec, &tm);
  FieldsFromTm(tm, ts.tv_nsec, st);
}

}  // namespace

void GetSystemTime(SYSTEMTIME* st) { NowFields(gmtime_r, st); }

void GetLocalTime(SYSTEMTIME* st) { NowFields(localtime_r, st); }

int64_t GetSystemTimeAsFileTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (static_cast<int64_t>(ts.tv_sec) + kDays1601To1970 * 86400) * kTicksPerSecond + ts.tv_nsec / 100;
}

bool GetTimeZoneInformation(TIME_ZONE_INFORMATION* tz) {
  std::memset(tz, 0, sizeof *tz);
  // localtime_r need not look at TZ itself, so the zone is loaded first.
  tzset();
  // The offsets of January and July tell the standard offset and whether the
  // zone has summer time, in either hemisphere.
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm now;
  gmtime_r(&ts.tv_sec, &now);
  long offs[2];
  const char* names[2] = {nullptr, nullptr};
  int isdst[2];
  for (int i = 0; i < 2; ++i) {
    struct tm probe;
    std::memset(&probe, 0, sizeof probe);
    probe.tm_year = now.tm_year;
    probe.tm_mon = i == 0 ? 0 : 6;
    // Noon UTC on the 15th is in the intended month in every zone.
    probe.tm_mday = 15;
    probe.tm_hour = 12;
    const time_t t = timegm(&probe);
    struct tm local;
    localtime_r(&t, &local);
    offs[i] = local.tm_gmtoff;
    names[i] = local.tm_zone;
    isdst[i] = local.tm_isdst;
  }
  // January is standard time unless it is flagged as summer time, as in the southern hemisphere;
  // then July is.
  const int std_i = isdst[0] > 0 ? 1 : 0;
  const long std_off = offs[std_i];
  // tm_gmtoff counts seconds east of UTC, while Bias is what must be added to local time, hence
  // the sign: 3600 gives -60.
  tz->Bias = static_cast<int32_t>(-std_off / 60);
  CopyName(tz->StandardName, names[std_i]);
  if (offs[0] != offs[1]) {
    const long dst_off = offs[1 - std_i];
    tz->DaylightBias = static_cast<int32_t>(-(dst_off - std_off) / 60);
    CopyName(tz->DaylightName, names[1 - std_i]);
  }
  return true;
}

ClockSetter SetClockSetter(const ClockSetter& setter) {
  ClockSetter old;
  old.set_system_time = g_set_system.exchange(setter.set_system_time);
  old.set_local_time = g_set_local.exchange(setter.set_local_time);
  old.set_time_zone = g_set_zone.exchange(setter.set_time_zone);
  return old;
}

bool SetSystemTime(const SYSTEMTIME& utc) {
  // The pointer is loaded once, so the test and the call see the same function even if a setter is
  // swapped in between.
  auto fn = g_set_system.load();
  return fn != nullptr ? fn(utc) : DefaultSetSystemTime(utc);
}

bool SetLocalTime(const SYSTEMTIME& local) {
  auto fn = g_set_local.load();
  return fn != nullptr ? fn(local) : DefaultSetLocalTime(local);
}

bool SetTimeZoneInformation(const TIME_ZONE_INFORMATION& tz) {
  auto fn = g_set_zone.load();
  return fn != nullptr ? fn(tz) : DefaultSetTimeZone(tz);
}

bool DecodeDateTime(const TDateTime& dt, SYSTEMTIME* st) {
  // Rounded to the millisecond first, so 0.5 ms of float noise never shows as
  // a whole millisecond less.
  const double total_ms = std::floor(dt.Val * 86400000.0 + 0.5);
  // Rounding down makes the time of day non-negative before 1899-12-30 too: -0.25 is day -1 plus
  // 64800000 ms, so 18:00 on 1899-12-29.
  const double day = std::floor(total_ms / 86400000.0);
  int64_t ms_of_day = static_cast<int64_t>(total_ms - day * 86400000.0);
  int64_t y = 0;
  int m = 0, d = 0;
  const int64_t days = static_cast<int64_t>(day) - kDays1899To1970;
  CivilFromDays(days, &y, &m, &d);
  // st stays untouched here, and no last error is set.
  if (y < 1 || y > 9999) return false;
  st->wYear = static_cast<WORD>(y);
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(d);
  st->wDayOfWeek = static_cast<WORD>(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
  st->wHour = static_cast<WORD>(ms_of_day / 3600000);
  ms_of_day %= 3600000;
  st->wMinute = static_cast<WORD>(ms_of_day / 60000);
  ms_of_day %= 60000;
  st->wSecond = static_cast<WORD>(ms_of_day / 1000);
  st->wMilliseconds = static_cast<WORD>(ms_of_day % 1000);
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms) {
  // 0.0 is also the value of 1899-12-30 at midnight, so the result alone doesn't tell a bad month.
  // A day past the month's end simply runs on: 32 January is 1 February.
  if (month < 1 || month > 12) return TDateTime(0.0);
  const double days = static_cast<double>(DaysFromCivil(year, month, day) + kDays1899To1970);
  const double frac = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + ms) / 86400000.0;
  // Dates before 1899-12-30 keep the time as a positive fraction behind a
  // negative day number in the desktop type; this system never goes there.
  return TDateTime(days + frac);
}

}  // namespace plat
