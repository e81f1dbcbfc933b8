/*
 * Decides which session the installer's calls reach and supplies the answers used when none is
 * attached. Current reads one atomic pointer and falls back to a single facilities object when it
 * is null. That object's methods hand their arguments unchanged to static functions of the trace,
 * error record, status and folder classes and return what those return. The pointer owns nothing,
 * so a session has to be detached before it is destroyed.
 */
#include "TInstallSession.h"

#include <atomic>

#include "TInstallSessionFacilities.h"
#include "TSessionErrorRecord.h"
#include "TSessionFolders.h"
#include "TSessionStatus.h"
#include "TSessionTrace.h"

namespace {

// Set on the GUI thread, read by the install worker.
std::atomic<TInstallSession*> g_attached{nullptr};

// Built on the first call that finds no attached session. The language makes that first
// construction thread-safe, so the GUI thread and the worker get the same object.
TInstallSession& Facilities() {
  static TInstallSessionFacilities facilities;
  return facilities;
}

}  // namespace

TInstallSession& TInstallSession::Current() {
  // Loaded once, so the null test and the dereference use the same value even if Detach runs in
  // between. The returned reference does not follow later changes: a caller that keeps it goes on
  // using the session it got.
  TInstallSession* s = g_attached.load();
  return s != nullptr ? *s : Facilities();
}

// The last call wins: a session attached earlier is replaced, not deleted.
void TInstallSession::Attach(TInstallSession* session) { g_attached.store(session); }

void TInstallSession::Detach(TInstallSession* session) {
  // A failed exchange writes the pointer it found into expected, so a local copy is used. Example:
  // A is attached, then B; a late Detach(A) finds B, changes nothing, and B stays attached.
  TInstallSession* expected = session;
  g_attached.compare_exchange_strong(expected, nullptr);
}

// The class qualifier is needed in these forwarders: the bare name would find this method again
// and recurse without end.
void TInstallSessionFacilities::CustomRegistraComun(const char* text, bool flag) {
  TSessionTrace::CustomRegistraComun(text, flag);
}
void TInstallSessionFacilities::CustomRegistraComunTestMode(const char* text, bool flag) {
  TSessionTrace::CustomRegistraComunTestMode(text, flag);
}
void TInstallSessionFacilities::CustomRegistraComunHeader(const char* text, bool emptyLines) {
  TSessionTrace::CustomRegistraComunHeader(text, emptyLines);
}
void TInstallSessionFacilities::CustomRegistraComunSeparator(const char* text, const char* extra) {
  TSessionTrace::CustomRegistraComunSeparator(text, extra);
}
void TInstallSessionFacilities::CustomRegistraSeparator() { TSessionTrace::CustomRegistraSeparator(); }

void TInstallSessionFacilities::ResetErrorFlags(DString& text) { TSessionErrorRecord::ResetErrorFlags(text); }
void TInstallSessionFacilities::ManageError(int code, const char* file, const char* device) {
  TSessionErrorRecord::ManageError(code, file, device);
}
bool TInstallSessionFacilities::IsError(int code) { return TSessionErrorRecord::IsError(code); }
void TInstallSessionFacilities::BackupError() { TSessionErrorRecord::BackupError(); }
void TInstallSessionFacilities::RestoreError(const char* text) { TSessionErrorRecord::RestoreError(text); }
// The three references go straight through, so values written by the record land in the caller's
// own variables.
void TInstallSessionFacilities::GetErrorRecord(int& code, DString& file, DString& device) {
  TSessionErrorRecord::GetErrorRecord(code, file, device);
}
void TInstallSessionFacilities::SetErrorTextPrev(const char* text) { TSessionErrorRecord::SetErrorTextPrev(text); }
DString TInstallSessionFacilities::GetErrorTextPrev() { return TSessionErrorRecord::GetErrorTextPrev(); }
DString TInstallSessionFacilities::GetErrorVersion(bool _status, const char* _version) {
  return TSessionErrorRecord::GetErrorVersion(_status, _version);
}

bool TInstallSessionFacilities::UseStatusInformation(const char* eventName) {
  return TSessionStatus::UseStatusInformation(eventName);
}
void TInstallSessionFacilities::SizeToString(int64_t sizeKB, DString& text) {
  TSessionStatus::SizeToString(sizeKB, text);
}
DString TInstallSessionFacilities::CheckTimeSinceStartUp(const char* text, bool flag) {
  return TSessionStatus::CheckTimeSinceStartUp(text, flag);
}
void TInstallSessionFacilities::ShowDeviceInstall(bool status, int idx, const VectorS<TInstallDevice>& installdevices,
                                                  const TProduct& product, const char* strErrorVersion) {
  TSessionStatus::ShowDeviceInstall(status, idx, installdevices, product, strErrorVersion);
}
void TInstallSessionFacilities::ShowProductDownload(bool status, const TProduct& product, const TProductLink& link,
                                                    double time_downloading, int num_tries, const char* strErrorVersion,
                                                    const char* strError) {
  TSessionStatus::ShowProductDownload(status, product, link, time_downloading, num_tries, strErrorVersion, strError);
}

void TInstallSessionFacilities::UpdateTempFolder(TStringNomFitx& _tempFolder) {
  TSessionFolders::UpdateTempFolder(_tempFolder);
}
bool TInstallSessionFacilities::DeleteFileA(TStringNomFitx& _filedelete, const DString& _trace) {
  return TSessionFolders::DeleteFileA(_filedelete, _trace);
}
void TInstallSessionFacilities::Set_Path_AppData_Downloader(TStringNomFitx& _nomfitx) {
  TSessionFolders::Set_Path_AppData_Downloader(_nomfitx);
}
bool TInstallSessionFacilities::FileTypeForceNoOptional(const TStringNomFitx& _file) {
  return TSessionFolders::FileTypeForceNoOptional(_file);
}
