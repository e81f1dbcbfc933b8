#pragma once
// The per-run state of the wizard and the module's process-wide values. So far
// it holds what the usage statistics read: the version and system texts, the
// run tag and step of the trace lines, the wizard's trace line itself, the
// dotted version and the statistics switch.
#include <atomic>

#include "DString.h"

// Program version as a digit text ("208"); set at start-up.
extern DString downloader_version;
// Operating-system name, type, edition and build for the statistics; filled at
// the start of the device wizard, empty in the launcher.
extern DString downloader_os;
extern DString downloader_osType;
extern DString downloader_osEdition;
extern DString downloader_osBldVersion;
// The three-character run tag of every trace line; fixed once the trace starts.
extern DString header_app;
// The login test mode silences the ordinary trace line; nothing sets it.
extern std::atomic<bool> server_login_check_test_mode;

// The row of 133 '=' that frames header blocks of the trace.
inline constexpr const char TRACE_LINE[] =
    "====================================================================================================="
    "================================";
static_assert(sizeof(TRACE_LINE) == 134);

class TManagerUtils_base {
 public:
  // Which program runs: 1 the launcher, 2 the device wizard. Set by the
  // programs at start-up; the launcher's 1 until then.
  static void SetStep(int step);
  static int GetStep();

  // "%d.%d.%d" of downloader_version read as a whole number n:
  // n / 100, (n / 10) % 10, n % 10.
  static void Format_Version(DString& _strversion);

  // One trace line: "STEP1_" or "STEP2_", header_app, two blanks and the text,
  // written unchanged (never used as a format). The flag is not used.
  static void CustomRegistraComun(const char* text, bool flag = true);
  static void SetHeaderApp(const char* text);

  // Whether a usage-statistics event may be sent: the data hub of the root
  // viewer holds the statistics object. The event name only goes to the trace.
  static bool UseStatusInformation(const char* eventName);

 private:
  static std::atomic<int> step_;
};

// The wizard's session state with its timer of slow processes.
class TManagerUtils : public TManagerUtils_base {};
