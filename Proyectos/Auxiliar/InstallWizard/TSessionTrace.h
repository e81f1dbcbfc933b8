#pragma once
// The wizard's trace log: the step of the running program, the run tag and the
// framed blocks every module writes into "orvela.log".
#include "DString.h"

// The row of 133 '=' that frames header blocks of the trace.
inline constexpr const char TRACE_LINE[] =
    "====================================================================================================="
    "================================";
static_assert(sizeof(TRACE_LINE) == 134);
// The marker before an error in a trace line: 20 blanks, 23 '@', 2 blanks and the word.
inline constexpr const char HEADER_ERROR[] = "                    @@@@@@@@@@@@@@@@@@@@@@@  xxxxx ATENCION xxxx >>> ";
static_assert(sizeof(HEADER_ERROR) == 20 + 23 + 2 + 24 + 1);

// Every member is static: trace lines come from every thread and need no session.
class TSessionTrace {
 public:
  // ---- the step of the running program ----
  // Which program runs: 1 the launcher, 2 the device wizard. Set by the
  // programs at start-up; the launcher's 1 until then.
  static void SetStep(int step);
  static int GetStep();

  // "%d.%d.%d" of downloader_version read as a whole number n:
  // n / 100, (n / 10) % 10, n % 10.
  static void Format_Version(DString& _strversion);

  // ---- trace log ----
  // One trace line: "STEP1_" or "STEP2_", header_app, two blanks and the text,
  // written unchanged (never used as a format). The flag is not used.
  static void CustomRegistraComun(const char* text, bool flag = true);
  // The same line, written only while the login test mode is on.
  static void CustomRegistraComunTestMode(const char* text, bool flag = true);
  static void PrintTraza(const char* text);
  // TRACE_LINE, text, TRACE_LINE; with the flag an empty line before and after.
  static void CustomRegistraComunHeader(const char* text, bool emptyLines);
  static void CustomRegistraComunHeaderAddText(const char* text, const char* text2, bool emptyLines);
  static void CustomRegistraComunHeaderBegin(const char* text, bool emptyLines);
  static void CustomRegistraComunHeaderEnd(const char* text, bool emptyLines);
  // Empty line, TRACE_LINE, text + extra (when extra is not empty), empty line.
  static void CustomRegistraComunSeparator(const char* text, const char* extra);
  static void CustomRegistraSeparator();
  static void CustomRegistraSeparatorCompact();
  static void CustomRegistraLanguagesList();
  static void CustomRegistraLanguagesCodes();
  // The start banner; the first thing each program does.
  static void InitTrace();
  // The version lines.
  static void ShowCompiler();

  // The three-character run tag of every trace line (header_app); fixed once
  // the trace starts, read from every thread.
  static void SetHeaderApp(const char* text);
  static DString GetHeaderApp();
};
