#pragma once
// Lists the entries of one folder named by a pattern ("C:/Data/Maps/*.*"),
// whatever holds it: a local folder, the members of a zip archive
// ("C:/z/pack.zip!/maps/*.map"), and, once their layers serve it, the Wi-Fi
// device ("FTP1:/folder/*.*") and MTP devices ("WPD:\Device\Card\folder\*.*").
// Each step gives the full path of the next entry with its folder flag and size.
#include <cstdint>

#include "DString.h"
#include "TStringNomFitx.h"
#include "TTemps.h"
#include "platform/find.h"
#include "platform/wintypes.h"

class TMonitorProc;
class TVXRSesionFTP_B;
class TmtpDeviceIter;

// A path with the size and folder flag of a listing.
class TStringNomFitxDS : public TStringNomFitx {
 public:
  int64_t size = 0;
  bool esdir = false;
};

class TIteradorFitx {
 public:
  TStringNomFitx fitx;
  TTempsUTC fecha;
  bool es_dir;
  int32_t tamany;
  bool obtener_fecha;
  bool obtener_size;
  bool mostrar_ocultos;
  TStringNomFitx hot;
  bool iswince;
  plat::FindData FindFileData;
  HANDLE handle;
  TVXRSesionFTP_B* ftp;  // owned; set only by the FTP mode
  TStringNomFitx hot0;
  int32_t uzip_stat;
  int32_t num_fitx;
  TStringNomFitx nom_zip;
  DString hot2;
  TmtpDeviceIter* wpd;  // owned; set only by the MTP mode

  TIteradorFitx(const TStringNomFitx& _hot, TMonitorProc* mon = nullptr);
  ~TIteradorFitx();
  TIteradorFitx(const TIteradorFitx&) = delete;
  TIteradorFitx& operator=(const TIteradorFitx&) = delete;

  // The next entry the caller should see; false at the end.
  bool Siguiente();
  // Files below the folder, counted recursively; -1 for a path without text.
  static int Num_Files_Carpeta(const TStringNomFitx& carpeta);

  // How the entries are reached; fixed at construction.
  enum EModoIter : int32_t { ITER_LOCAL = 0, ITER_ZIP = 1, ITER_FTP = 2, ITER_MTP = 3 };
  EModoIter Modo() const { return modo; }


 private:
  bool Siguiente2();
  void Rellena_Fitx_Actual();

  EModoIter modo;
};

// The MTP mode, served by the MTP layer (TmtpDevices.cpp): the listing is made at
// construction (warning 75002 when the folder cannot be listed), stepped, and freed.
void TIteradorFitx_MTP_Abre(TIteradorFitx& it, const TStringNomFitx& hot);
bool TIteradorFitx_MTP_Siguiente(TIteradorFitx& it);
void TIteradorFitx_MTP_Cierra(TIteradorFitx& it);
