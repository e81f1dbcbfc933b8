#pragma once
// The handheld device reached over Wi-Fi: the device (or the phone or tablet app)
// runs an FTP server; the element logs in, enters the device's private folder,
// registers its session for "FTP1:" paths (so every file operation on such a path
// goes through it) and reads the device's identity and folders over FTP. The
// password is kept for the login only: it reaches no log, trace or error text.
#include "DString.h"
#include "TStorageElementSeyvan_Pocket.h"

class TInternetVXR;
class TMonitorProc;
class TStringErr;
class TVXRSesionFTP;

class TStorageElementSeyvan_byIP : public TStorageElementSeyvan_Pocket {
 public:
  TVXRSesionFTP* ftp;  // owned; null until InitDlg
  TInternetVXR* inet;  // owned; null until InitDlg

  TStorageElementSeyvan_byIP(TElementoGPS* _padre, const char* _ip, const char* _passw);
  // Unregisters the session from "FTP1:" paths, then closes it.
  ~TStorageElementSeyvan_byIP() override;

  bool IsFile() override;
  bool EsHardDrive() override;
  // True while the session is there and answers.
  bool Verifica_Conexion() override;
  bool isByFTP() override;

  // Logs in and reads the device; a second call drops the earlier session first.
  bool InitDlg(TStringErr& string_error, TMonitorProc* monitor);
  // A phone-side folder ("/var/.../Documents/Maps") becomes prefix + "/Maps"; an
  // entry without "/Documents" or "/Library" after its first character, or whose
  // rest climbs with "..", becomes empty.
  static void TransformPath_iPhone(DString& entry, const char* prefix);
  // The server folder and a name joined by exactly one '/'.
  static DString JoinServerFolder(const DString& folder, const char* name);

 private:
  void Desconecta();
};
