#pragma once
// The levelled log: the one logging call of the whole system.
#include <cstdint>

enum eLogLevel : int32_t {
  SVL_EMERG = 0,
  SVL_ALERT = 1,
  SVL_CRIT = 2,
  SVL_ERR = 3,
  SVL_WARNING = 4,
  SVL_NOTICE = 5,
  SVL_INFO = 6,
  SVL_DEBUG = 7,
  SVL_DEBUGX = 8,
};

enum eLogTag : int32_t {
  ANT_TAG = 0,
  BAROMETER_TAG = 1,
  BILLING_TAG = 2,
  BLE_TAG = 3,
  ORVEL_API_TAG = 4,
  CRASH_TAG = 5,
  DISK_TAG = 6,
  GPS_TAG = 7,
  BRISKEL_TAG = 8,
  NAVIGATION_TAG = 9,
  NETWORK_TAG = 10,
  PERIPHERAL_TAG = 11,
  ROUTING_TAG = 12,
  SENSORS_TAG = 13,
  KESTO_TAG = 14,
  SMARTPHONE_TAG = 15,
  TELEMETRY_TAG = 16,
  THREAD_TAG = 17,
  WIFI_TAG = 18,
  NO_TAG = 19,
};

enum ELogFlags : uint32_t {
  Log_NoFlag = 0,
  Log_DefaultFlag = 1,
  Log_Local = 2,
  Log_Camion = 4,
  Log_Inet = 8,
  Log_DebugBreak = 16,
};

inline ELogFlags operator|(ELogFlags a, ELogFlags b) {
  return static_cast<ELogFlags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

// The level letters, indexed by level.
inline constexpr const char llabel[] = "!ACEWNIDX";

// Filters by the process-wide threshold, composes one line and routes it by flags
// to the common log and/or the warning channel.
void VLogG(const char* func, eLogLevel ll, ELogFlags flags, int id, eLogTag tag, const char* fmt, ...)
    __attribute__((format(printf, 6, 7)));
// One line of a ready text (not a format) at level SVL_INFO without tag.
void LogC(const char* text, ELogFlags flags, int id);
// Sets the threshold (0..8); anything else is refused with a logged line.
void SetLogLevel(int log_level);
// The current threshold.
int GetLogLevel();
