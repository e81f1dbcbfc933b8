#pragma once
// Wall-clock time: calendar fields, 100-ns ticks since 1601 (the Win32 file-time
// scale), the current UTC and local time, the local zone, and the one place
// where the PC clock or zone would be changed (replaceable, so tests never
// touch the machine).
#include <cstdint>
#include "platform/wintypes.h"

// Calendar fields as Win32 keeps them; wDayOfWeek 0 = Sunday.
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// A zone record: UTC = local + Bias (minutes). Dates with wYear 0 are yearly
// rules (wDay-th wDayOfWeek of wMonth, 5 = last).
struct TIME_ZONE_INFORMATION {
  int32_t Bias;
  char16_t StandardName[32];
  SYSTEMTIME StandardDate;
  int32_t StandardBias;
  char16_t DaylightName[32];
  SYSTEMTIME DaylightDate;
  int32_t DaylightBias;
};

// The desktop's date value: days since 1899-12-30, the fraction being the time of day.
struct TDateTime {
  double Val = 0.0;
  TDateTime() = default;
  explicit TDateTime(double v) : Val(v) {}
  operator double() const { return Val; }
};

namespace plat {

// Fields to ticks since 1601-01-01 (proleptic Gregorian, no zone). False for
// a year outside 1601..30827, a month, day (of that month), hour, minute,
// second or millisecond out of range. wDayOfWeek is ignored.
bool SystemTimeToFileTime(const SYSTEMTIME& st, int64_t* ticks);
// Ticks back to fields (milliseconds truncated, weekday filled in); false for negative ticks.
bool FileTimeToSystemTime(int64_t ticks, SYSTEMTIME* st);

// The current UTC fields.
void GetSystemTime(SYSTEMTIME* st);
// The current local fields (the TZ rules of the process).
void GetLocalTime(SYSTEMTIME* st);
// The current UTC time as ticks since 1601, full resolution of the clock.
int64_t GetSystemTimeAsFileTime();
// The local zone: Bias from the standard offset, DaylightBias -60 when the zone
// has summer time; the names are the zone's abbreviations. Rule dates stay zero.
bool GetTimeZoneInformation(TIME_ZONE_INFORMATION* tz);

// Where the PC clock and zone are changed. Tests install their own.
struct ClockSetter {
  bool (*set_system_time)(const SYSTEMTIME& utc);
  bool (*set_local_time)(const SYSTEMTIME& local);
  bool (*set_time_zone)(const TIME_ZONE_INFORMATION& tz);
};
// Installs a setter (a NULL member restores that part of the default) and
// returns the previous one.
ClockSetter SetClockSetter(const ClockSetter& setter);
// Sets the PC clock from UTC fields (needs the right to change the time).
bool SetSystemTime(const SYSTEMTIME& utc);
// Sets the PC clock from local fields.
bool SetLocalTime(const SYSTEMTIME& local);
// Changes the PC's zone; the default refuses (error 50): a Linux process has
// no business rewriting the machine's zone.
bool SetTimeZoneInformation(const TIME_ZONE_INFORMATION& tz);

// Desktop date value to fields (milliseconds rounded to the nearest); false
// outside years 1..9999.
bool DecodeDateTime(const TDateTime& dt, SYSTEMTIME* st);
// Fields to the desktop date value (no validation of ranges beyond the month).
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms);

}  // namespace plat
