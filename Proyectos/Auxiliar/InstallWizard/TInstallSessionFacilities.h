/*
 * Declares the fallback implementation of the session interface, with an override for each of its
 * pure virtual methods. It has no data members, so whatever state the answers depend on lives
 * behind the static functions the methods call.
 */
#pragma once
// The installer's session interface answered by the session's process-wide
// facilities (trace, error record, status blocks, folders): what the session
// answers too, and what an installer without a wizard talks to.
#include "TInstallSession.h"

// A new pure virtual method in the base needs an override here too; otherwise this class turns
// abstract and the static object behind TInstallSession::Current no longer compiles.
class TInstallSessionFacilities : public TInstallSession {
 public:
  // Default arguments follow the static type of the call, not the override that runs, so this true
  // has to stay equal to the base's.
  void CustomRegistraComun(const char* text, bool flag = true) override;
  void CustomRegistraComunTestMode(const char* text, bool flag = true) override;
  void CustomRegistraComunHeader(const char* text, bool emptyLines) override;
  void CustomRegistraComunSeparator(const char* text, const char* extra) override;
  void CustomRegistraSeparator() override;

  void ResetErrorFlags(DString& text) override;
  void ManageError(int code, const char* file, const char* device) override;
  bool IsError(int code) override;
  void BackupError() override;
  void RestoreError(const char* text) override;
  void GetErrorRecord(int& code, DString& file, DString& device) override;
  void SetErrorTextPrev(const char* text) override;
  DString GetErrorTextPrev() override;
  DString GetErrorVersion(bool _status, const char* _version) override;

  bool UseStatusInformation(const char* eventName) override;
  void SizeToString(int64_t sizeKB, DString& text) override;
  DString CheckTimeSinceStartUp(const char* text, bool flag) override;
  void ShowDeviceInstall(bool status, int idx, const VectorS<TInstallDevice>& installdevices, const TProduct& product,
                         const char* strErrorVersion) override;
  void ShowProductDownload(bool status, const TProduct& product, const TProductLink& link, double time_downloading,
                           int num_tries, const char* strErrorVersion, const char* strError) override;

  // The path is a non-const reference here and in the next two methods, so the call may change the
  // caller's object.
  void UpdateTempFolder(TStringNomFitx& _tempFolder) override;
  bool DeleteFileA(TStringNomFitx& _filedelete, const DString& _trace) override;
  void Set_Path_AppData_Downloader(TStringNomFitx& _nomfitx) override;
  bool FileTypeForceNoOptional(const TStringNomFitx& _file) override;
};
