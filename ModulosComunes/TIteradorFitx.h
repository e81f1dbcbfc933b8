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
#include "Vectores.h"
#include "platform/find.h"
#include "platform/wintypes.h"

class TMonitorProc;
class TStringErr;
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
  // The current entry's size in bytes, whole (tamany keeps only the low 32 bits).
  int64_t Tamanyo64() const;
  // The current entry's name exactly as its folder gives it; a name holding a
  // separator reads differently from the last component of fitx.
  DString NombreEntrada() const;
  // Files below the folder, counted recursively without entering links to
  // folders; -1 for a path without text.
  static int Num_Files_Carpeta(const TStringNomFitx& carpeta);

  // Appends every remaining visible entry (path, size, folder flag) to vec; with
  // sort non-zero the list is put in the byte order of the paths. Always true.
  bool LeeTodos(VectorP<TStringNomFitxDS>& vec, int sort, TStringErr* err = nullptr);
  // Copies every visible file of the pattern into the folder; with _newer only
  // files later than the copy there and not of the same size. True when every
  // copy succeeded.
  static bool CopiaArchivosHot(const TStringNomFitx& _hot, const TStringNomFitx& _dir_dest, TStringErr& string_error,
                               TMonitorProc* monitor = nullptr, bool _newer = false);
  // Deletes every file below the folder (hidden ones too) and, with borraDir, the
  // folder itself. A failed deletion makes the result false; the walk goes on.
  // Links met are removed, never followed.
  static bool Borra_Carpeta(const TStringNomFitx& _dir_dest, TStringErr& string_error, TMonitorProc* monitor = nullptr,
                            bool borraDir = false);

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
// Bytes of the entry the MTP mode gave last.
int64_t TIteradorFitx_MTP_Tamanyo(const TIteradorFitx& it);
// The device's own name of the entry the MTP mode gave last.
DString TIteradorFitx_MTP_Nombre(const TIteradorFitx& it);

// Depth first, in listing order, for a file named exactly `file` below dir;
// trovat = its folder + '/' + the name.
bool Busca_Archivo_Carpetas(const TStringNomFitx& dir, const char* file, TStringNomFitx& trovat);
// Appends the path of every file below the folder; true when the list is not empty.
bool Busca_Archivos_Carpetas(const TStringNomFitx& hotk, VectorS<TStringNomFitx>& vec);
// The entry names of the archive; when it cannot be listed, the names in the
// folder of that name. True when something was listed.
bool GetListaZip(const TStringNomFitx& nom_zipped, VectorS<DString>& lista);
