/*
 * Builds one line from a level letter, an optional tag, the function name and the message, and
 * sends it to the local log, to Warning_Orvela or to both, as the flags ask. VLogG and LogC first
 * compare their level with an atomic threshold and return before any formatting when it is higher.
 * ComposeAndRoute then does the work for both, with a format and arguments from VLogG or a literal
 * text from LogC.
 */
#include "VLogG.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "GuardedCall.h"
#include "TRegistra.h"
#include "Warning_Orvela.h"
#include "platform/messageloop.h"

namespace {

// What escapes a dispatch of the GUI thread's message loop is logged like every
// other escaped exception. The reporter is an atomic pointer the loop reads at
// each fault, so the order in which units start does not matter.
[[maybe_unused]] const bool g_loop_reports_to_log =
    (plat::gui::SetEscapedExceptionReporter(ReportEscapedException), true);

// Read without a lock from every thread; a relaxed atomic keeps that well defined.
std::atomic<int32_t> g_log_level{SVL_INFO};

// The tag's value is the index, so the order of the texts must follow eLogTag. A value outside the
// table gives an empty text.
const char* TagToStr(eLogTag tag) {
  static const char* const texts[] = {"BT_ANT",        "BAROMETER",     "BILLING", "BT_BLE",     "ORVEL_API",
                                      "CRASH",         "DISK",          "GPS",     "BK",         "NAVIGATION",
                                      "NETWORK",       "BT_PERIPHERAL", "ROUTING", "BT_SENSORS", "KESTO",
                                      "BT_SMARTPHONE", "TELEMETRY",     "THREAD",  "WIFI"};
  if (tag >= 0 && tag < static_cast<int32_t>(sizeof texts / sizeof texts[0])) return texts[tag];
  return "";
}

constexpr size_t kFuncPart = 128;
constexpr size_t kLine = 32768;

void ComposeAndRoute(const char* func, eLogLevel ll, ELogFlags flags, int id, eLogTag tag, const char* fmt,
                     va_list* args, const char* literal) {
  int level = ll;
  // Keeps the index into llabel between 0 and 8.
  if (level < 0 || level > 8) level = 8;

  char func_part[kFuncPart];
  std::snprintf(func_part, sizeof func_part, "%s: ", func != nullptr ? func : "");

  char line[kLine];
  int head;
  if (tag == NO_TAG) {
    head = std::snprintf(line, sizeof line, "[%c] %s", llabel[level], func_part);
  } else {
    head = std::snprintf(line, sizeof line, "[%c] [%s] %s", llabel[level], TagToStr(tag), func_part);
  }
  if (head < 0) return;
  // snprintf returns the length it wanted to write, not what fitted, so the offset is capped to
  // leave room for the terminator.
  const size_t used = static_cast<size_t>(head) < sizeof line ? static_cast<size_t>(head) : sizeof line - 1;
  if (literal != nullptr) {
    // Goes through "%s" so that percent signs in the text are not taken as conversions.
    std::snprintf(line + used, sizeof line - used, "%s", literal);
  } else if (fmt != nullptr) {
    std::vsnprintf(line + used, sizeof line - used, fmt, *args);
  }

  uint32_t f = flags;
  if (f == Log_DefaultFlag) f = Log_Local | Log_Camion;
  if (f & Log_Local) RegistraComun(line, true);
  if (f & Log_Camion) Warning_Orvela(id, line, Log_Camion);
}

}  // namespace

void VLogG(const char* func, eLogLevel ll, ELogFlags flags, int id, eLogTag tag, const char* fmt, ...) {
  if (static_cast<int32_t>(ll) > g_log_level.load(std::memory_order_relaxed)) return;
  va_list args;
  va_start(args, fmt);
  ComposeAndRoute(func, ll, flags, id, tag, fmt, &args, nullptr);
  va_end(args);
}

void LogC(const char* text, ELogFlags flags, int id) {
  if (SVL_INFO > g_log_level.load(std::memory_order_relaxed)) return;
  ComposeAndRoute("LogC", SVL_INFO, flags, id, NO_TAG, nullptr, nullptr, text != nullptr ? text : "");
}

void SetLogLevel(int log_level) {
  // The cast turns a negative level into a large number, -1 into 4294967295, so one comparison
  // rejects both ends.
  if (static_cast<unsigned>(log_level) <= 8u) {
    g_log_level.store(log_level, std::memory_order_relaxed);
    return;
  }
  const int current = g_log_level.load(std::memory_order_relaxed);
  VLogG("SetLogLevel", SVL_ERR, Log_Local, 0, NO_TAG, "Invalid log level: %i (ignored; current: %i [%c])", log_level,
        current, llabel[current]);
}

int GetLogLevel() { return g_log_level.load(std::memory_order_relaxed); }
