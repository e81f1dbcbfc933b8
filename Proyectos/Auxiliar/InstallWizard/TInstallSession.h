#pragma once
// What the installer (the web-service manager's units: needs, downloads,
// verification, copies, archives, installation) asks of the session: trace
// lines, the run's error record, the usage-event status blocks and the
// download folders. The installer reaches the session only through this, so
// that the session may change behind it and a check may stand in for it.
#include <cstdint>

#include "DString.h"
#include "TInstallDevice.h"
#include "TProduct.h"
#include "TStringNomFitx.h"
#include "Vectores.h"

class TInstallSession {
 public:
  TInstallSession() = default;
  TInstallSession(const TInstallSession&) = delete;
  TInstallSession& operator=(const TInstallSession&) = delete;
  virtual ~TInstallSession() = default;

  // ---- trace lines ----
  virtual void CustomRegistraComun(const char* text, bool flag = true) = 0;
  virtual void CustomRegistraComunTestMode(const char* text, bool flag = true) = 0;
  virtual void CustomRegistraComunHeader(const char* text, bool emptyLines) = 0;
  virtual void CustomRegistraComunSeparator(const char* text, const char* extra) = 0;
  virtual void CustomRegistraSeparator() = 0;

  // ---- the run's error record ----
  virtual void ResetErrorFlags(DString& text) = 0;
  virtual void ManageError(int code, const char* file, const char* device) = 0;
  virtual bool IsError(int code) = 0;
  virtual void BackupError() = 0;
  virtual void RestoreError(const char* text) = 0;
  virtual void GetErrorRecord(int& code, DString& file, DString& device) = 0;
  virtual void SetErrorTextPrev(const char* text) = 0;
  virtual DString GetErrorTextPrev() = 0;
  virtual DString GetErrorVersion(bool _status, const char* _version) = 0;

  // ---- status blocks of the usage events ----
  virtual bool UseStatusInformation(const char* eventName) = 0;
  virtual void SizeToString(int64_t sizeKB, DString& text) = 0;
  virtual DString CheckTimeSinceStartUp(const char* text, bool flag) = 0;
  virtual void ShowDeviceInstall(bool status, int idx, const VectorS<TInstallDevice>& installdevices,
                                 const TProduct& product, const char* strErrorVersion) = 0;
  virtual void ShowProductDownload(bool status, const TProduct& product, const TProductLink& link,
                                   double time_downloading, int num_tries, const char* strErrorVersion,
                                   const char* strError) = 0;

  // ---- folders and file names ----
  virtual void UpdateTempFolder(TStringNomFitx& _tempFolder) = 0;
  virtual bool DeleteFileA(TStringNomFitx& _filedelete, const DString& _trace) = 0;
  virtual void Set_Path_AppData_Downloader(TStringNomFitx& _nomfitx) = 0;
  virtual bool FileTypeForceNoOptional(const TStringNomFitx& _file) = 0;

  // The session the installer talks to: the attached one, else the session's
  // process-wide facilities themselves (an installer used without a wizard).
  static TInstallSession& Current();
  // The session attaches itself when it is linked to the web-service manager
  // and lets go before it is destroyed; null attaches none.
  static void Attach(TInstallSession* session);
  // Lets go only when that session is the attached one.
  static void Detach(TInstallSession* session);
};

// The installer's way to its session.
inline TInstallSession& InstallSession() { return TInstallSession::Current(); }
