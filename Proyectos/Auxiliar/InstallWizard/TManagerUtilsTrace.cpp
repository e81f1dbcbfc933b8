// The wizard's trace log and its error record.
#include <mutex>

#include "Rand.h"
#include "TDownloaderGlobals.h"
#include "TRegistra.h"
#include "TSessionErrorRecord.h"
#include "TSessionTrace.h"
#include "TStateTrace.h"
#include "TTemps.h"
#include "VLogG.h"

namespace {

// The error record is written by the install worker and by the GUI thread; a
// reader must never see the code of one error with the file of another, and
// "nothing recorded yet" must still hold when the record is written.
std::mutex& ErrorLock() {
  static std::mutex* m = new std::mutex();  // never destroyed: workers may record during exit
  return *m;
}

// A step other than 2 is labelled STEP1_. The line reads as step, header tag, two spaces and text,
// and a null text leaves just the prefix.
DString StepLine(const char* text) {
  DString line(TSessionTrace::GetStep() == 2 ? "STEP2_" : "STEP1_");
  line += TSessionTrace::GetHeaderApp();
  line += "  ";
  line += text ? text : "";
  return line;
}

void Line(const DString& text) { TSessionTrace::CustomRegistraComun(text.c_str(), true); }

}  // namespace

// The exact counterpart of CustomRegistraComunTestMode: the same flag silences one and opens the
// other, so ordinary traces stay out of the log during a login check test. The unnamed flag has no
// effect.
void TSessionTrace::CustomRegistraComun(const char* text, bool) {
  if (server_login_check_test_mode.load()) return;
  const DString line = StepLine(text);
  // The line is passed as an argument and not as the format, so a percent sign inside a path or an
  // error text is printed as it is.
  VLogG("CustomRegistraComun", SVL_INFO, Log_Local, 0, NO_TAG, "%s", line.c_str());
}

void TSessionTrace::CustomRegistraComunTestMode(const char* text, bool) {
  if (!server_login_check_test_mode.load()) return;
  const DString line = StepLine(text);
  VLogG("CustomRegistraComunTestMode", SVL_INFO, Log_Local, 0, NO_TAG, "%s", line.c_str());
}

void TSessionTrace::PrintTraza(const char* text) { CustomRegistraComun(text, true); }

void TSessionTrace::CustomRegistraComunHeader(const char* text, bool emptyLines) {
  if (emptyLines) CustomRegistraComun("");
  CustomRegistraComun(TRACE_LINE);
  CustomRegistraComun(text);
  CustomRegistraComun(TRACE_LINE);
  if (emptyLines) CustomRegistraComun("");
}

void TSessionTrace::CustomRegistraComunHeaderAddText(const char* text, const char* text2, bool emptyLines) {
  DString t(text ? text : "");
  t += text2 ? text2 : "";
  CustomRegistraComunHeader(t.c_str(), emptyLines);
}

void TSessionTrace::CustomRegistraComunHeaderBegin(const char* text, bool emptyLines) {
  CustomRegistraComunHeaderAddText(text, " Begin", emptyLines);
}

void TSessionTrace::CustomRegistraComunHeaderEnd(const char* text, bool emptyLines) {
  CustomRegistraComunHeaderAddText(text, " End", emptyLines);
}

// Unlike the header form, this puts a rule above the text and none below it, and the blank lines
// are not optional.
void TSessionTrace::CustomRegistraComunSeparator(const char* text, const char* extra) {
  CustomRegistraComun("");
  CustomRegistraComun(TRACE_LINE);
  DString t(text ? text : "");
  if (extra != nullptr && *extra != '\0') t += extra;
  Line(t);
  CustomRegistraComun("");
}

void TSessionTrace::CustomRegistraSeparator() {
  CustomRegistraComun("");
  CustomRegistraComun(TRACE_LINE);
  CustomRegistraComun("");
}

void TSessionTrace::CustomRegistraSeparatorCompact() { CustomRegistraComun(TRACE_LINE); }

void TSessionTrace::CustomRegistraLanguagesList() {
  CustomRegistraComun("");
  // The numbers repeat the table in CustomRegistraLanguagesCodes, so a change of language must be
  // made in both places.
  CustomRegistraComun("languages list=178=ES 58=EN 80=FR 89=GE 44=CA 100=HE 110=IT 56=NL 151=PL 152=PT");
}

void TSessionTrace::CustomRegistraLanguagesCodes() {
  static const struct {
    const char* name;
    int id;
  } kCodes[] = {
      {"wxLANGUAGE_ENGLISH=", 58},     {"wxLANGUAGE_SPANISH=", 178}, {"wxLANGUAGE_FRENCH=", 80},
      {"wxLANGUAGE_GERMAN=", 89},      {"wxLANGUAGE_CATALAN=", 44},  {"wxLANGUAGE_POLISH=", 151},
      {"wxLANGUAGE_HEBREW=", 100},     {"wxLANGUAGE_ITALIAN=", 110}, {"wxLANGUAGE_DUTCH=", 56},
      {"wxLANGUAGE_PORTUGUESE=", 152},
  };
  CustomRegistraComun("");
  CustomRegistraComun(TRACE_LINE);
  for (const auto& c : kCodes) {
    DString t(c.name);
    t << static_cast<int32_t>(c.id);
    Line(t);
  }
  CustomRegistraComun(TRACE_LINE);
  CustomRegistraComun("");
}

// Order matters here: the header tag must be set before the first line is written, because
// StepLine puts it in every line, and the random tag lets the lines of one run be told from
// another's. ResetErrorFlags clears what an earlier session recorded; the text it empties is of no
// use here.
void TSessionTrace::InitTrace() {
  DString unused;
  TSessionErrorRecord::ResetErrorFlags(unused);
  DString tag;
  Rand::RandomText(tag, 3);
  SetHeaderApp(tag.c_str());
  Calcula_Hora_Local();
  RegistraGPS.Init();
  CustomRegistraComun(TRACE_LINE);
  CustomRegistraComun("------------ BEGINNING OF APP ----------------- ");
  DString step("------------ STEP");
  step += GetStep() == 2 ? "2" : "1";
  step += " . SeyvanDownloader";
  Line(step);
  CustomRegistraComun(TRACE_LINE);
  CustomRegistraLanguagesCodes();
}

void TSessionTrace::ShowCompiler() {
  CustomRegistraComun("");
  DString t("Version App=");
  t += downloader_version;
  if (GetStep() == 2) t += " . Build Number=202301121054";
  // Major and minor are printed in hexadecimal and the patch level in decimal, so a major version
  // of 13 shows as "d".
  DString compiler;
  compiler.Dsprintf("%x.%x.%d", static_cast<unsigned>(__GNUC__), static_cast<unsigned>(__GNUC_MINOR__),
                    static_cast<int>(__GNUC_PATCHLEVEL__));
  t += " . Compiler Version=";
  t += compiler;
  Line(t);
  CustomRegistraComun("");
  CustomRegistraComun("");
}

// Appends the state's name and number to the caller's text and traces the result, so a prefix
// already in the text lands on the same line. PrintState relies on this to write its dashes and
// label.
void TStateTrace::GetState(DString& text, Estados state) const {
  text += EstadoTraceName(state);
  text << static_cast<int32_t>(state);
  Line(text);
}

void TStateTrace::PrintState(Estados state) const {
  DString t;
  for (int i = 0; i < 82; ++i) t << '-';
  t += " State_Machine = ";
  GetState(t, state);
}

// ---------------------------------------------------------------------------
// Error record.

void TSessionErrorRecord::ResetErrorFlags(DString& text) {
  {
    // The backup fields and strError_prev are left alone, so an error saved by BackupError can
    // still be restored after a reset. The caller's text is emptied after the lock is released, as
    // it is not shared.
    std::lock_guard<std::mutex> g(ErrorLock());
    downloader_errorCode = DOWNLOADER_NO_ERROR;
    downloader_errorFile = DOWNLOADER_NO_ERROR_TEXT;
    downloader_errorDevice = DOWNLOADER_NO_ERROR_TEXT;
  }
  text.Vacia();
}

// The first error wins: later ones are ignored until the code is back to DOWNLOADER_NO_ERROR, so
// the record keeps the cause and not its consequences. The test and the three writes share one
// lock, otherwise two threads could both find the record empty and mix their fields.
void TSessionErrorRecord::ManageError(int code, const char* file, const char* device) {
  std::lock_guard<std::mutex> g(ErrorLock());
  if (downloader_errorCode != DOWNLOADER_NO_ERROR) return;
  downloader_errorCode = code;
  downloader_errorFile = file ? file : "";
  downloader_errorDevice = device ? device : "";
}

// The answer holds for the moment of the call; another thread may record an error right after. To
// record one if there is none, call ManageError directly, which tests and writes in one step.
bool TSessionErrorRecord::NoHayError() {
  std::lock_guard<std::mutex> g(ErrorLock());
  return downloader_errorCode == DOWNLOADER_NO_ERROR;
}

bool TSessionErrorRecord::IsError(int code) {
  std::lock_guard<std::mutex> g(ErrorLock());
  return downloader_errorCode == code;
}

// There is one backup slot, so a second call replaces the first. The error text is not part of the
// copy; it is stored apart through SetErrorTextPrev.
void TSessionErrorRecord::BackupError() {
  std::lock_guard<std::mutex> g(ErrorLock());
  downloader_errorCode_prev = downloader_errorCode;
  downloader_errorFile_prev = downloader_errorFile;
  downloader_errorDevice_prev = downloader_errorDevice;
}

// Puts the saved error back and traces both records, the restored one first. It overwrites the
// current error without the first-wins test of ManageError, and if the saved code was
// DOWNLOADER_NO_ERROR the record is open again for a new error.
void TSessionErrorRecord::RestoreError(const char* text) {
  DString l1(text ? text : "");
  DString l2(l1);
  {
    std::lock_guard<std::mutex> g(ErrorLock());
    l1 += " . errorCode_prev=";
    l1 << static_cast<int32_t>(downloader_errorCode_prev);
    l1 += " . errorFile_prev=";
    l1 += downloader_errorFile_prev;
    l1 += " . errorDevice_prev=";
    l1 += downloader_errorDevice_prev;
    l1 += " . strError_prev=";
    l1 += strError_prev;
    l1 += "---";
    // The current record has to be copied into the text before the assignments below replace it.
    l2 += " . errorCode=";
    l2 << static_cast<int32_t>(downloader_errorCode);
    l2 += " . errorFile=";
    l2 += downloader_errorFile;
    l2 += " . errorDevice=";
    l2 += downloader_errorDevice;
    downloader_errorCode = downloader_errorCode_prev;
    downloader_errorFile = downloader_errorFile_prev;
    downloader_errorDevice = downloader_errorDevice_prev;
  }
  // Both lines are traced after the lock is released, so other threads do not wait on the log to
  // read or record an error.
  Line(l1);
  Line(l2);
}

// Returns the three fields from one locked read; separate reads could pair the code of one error
// with the file of another.
void TSessionErrorRecord::GetErrorRecord(int& code, DString& file, DString& device) {
  std::lock_guard<std::mutex> g(ErrorLock());
  code = downloader_errorCode;
  file = downloader_errorFile;
  device = downloader_errorDevice;
}

void TSessionErrorRecord::SetErrorTextPrev(const char* text) {
  std::lock_guard<std::mutex> g(ErrorLock());
  strError_prev = text ? text : "";
}

// Returns a string of its own, made while the lock is still held, so a later SetErrorTextPrev does
// not disturb the caller.
DString TSessionErrorRecord::GetErrorTextPrev() {
  std::lock_guard<std::mutex> g(ErrorLock());
  return strError_prev;
}
