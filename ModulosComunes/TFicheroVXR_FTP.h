#pragma once
// Files on the Wi-Fi device: once an FTP session is registered, every path that
// begins "FTP1:" names a file there. A file read is downloaded whole into a local
// temporary file first; a file written goes into a local temporary file that is
// uploaded when the file is closed. Each open has a temporary file of its own, so
// several device files may be open at once.
#include <cstdint>

#include "DString.h"
#include "TFicheroVXR.h"
#include "TStringNomFitx.h"

class TVXRSesionFTP;
class TStringErr;
class TMonitorProc;

class TFicheroVXR_FTP : public TFicheroVXR_Base {
 public:
  // The session to upload to at close (an open that writes); null otherwise.
  TVXRSesionFTP* ftp;
  // The stdio back-end on the local temporary file, owned; null when closed.
  TFicheroVXR_Base* _Stdio;
  int64_t pointer;
  // Size of the remote file as the session reported it.
  int64_t size;
  DString path;  // the remote folder
  DString nomf;  // the remote file name
  TStringNomFitx temp;
  int modo;

  TFicheroVXR_FTP();
  ~TFicheroVXR_FTP() override;
  bool Abre(const TStringNomFitx& nom, int& modo, TStringErr* pstr_error, TMonitorProc* monitor) override;
  bool Cierra(TStringErr* pstr_error) override;
  bool Abierto() override;
  bool LeeBytes(void* ptr, int n, int& leidos) override;
  bool GuardaBytes(const void* ptr, int n) override;
  bool Posicionate64(int64_t pos) override;
  bool eof() override;
  int64_t PosActual64() override;
  int64_t FileSize64() override;
  // The local copy is not taken to the device at close.
  void DescartaEscrito() override;

  // Registers the session for "FTP1:" paths (replacing any); returns 1.
  static int Push_VXRSesionFTP(TVXRSesionFTP* session);
  // Clears the registration: "FTP1:" paths are plain names again.
  static void Cancel_VXRSesionFTP(TVXRSesionFTP* session);
  // The registered session when the path begins "FTP1:" (remote gets the rest); else null.
  static TVXRSesionFTP* SmellFTPPath_VXR(const TStringNomFitx& nom, DString& remote);
  static TVXRSesionFTP* SmellFTPPath_VXR(const char* nom, DString& remote);

 private:
  // The remote folder and name joined.
  DString RutaRemota() const;
  // A write to the local copy failed: the close does not upload it.
  bool escritura_fallida;
  // The file object dropped what was written: the close does not upload it either.
  bool descartado;
};

// The FTP mode of the folder iterator (TIteradorFitx.cpp): the listing is made at
// construction (warning 75001 when the folder cannot be listed), stepped, and freed.
class TIteradorFitx;
void TIteradorFitx_FTP_Abre(TIteradorFitx& it, const TStringNomFitx& hot);
bool TIteradorFitx_FTP_Siguiente(TIteradorFitx& it);
void TIteradorFitx_FTP_Cierra(TIteradorFitx& it);
