#include "TIteradorFitx.h"

#include <cstring>

#include "Desen_Packed.h"
#include "TFicheroVXR.h"
#include "TFicheroVXR_FTP.h"
#include "TFicheroVXR_zip.h"
#include "TFitxUtils.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "platform/file.h"
#include "platform/find.h"

TIteradorFitx::TIteradorFitx(const TStringNomFitx& _hot, TMonitorProc*)
    : es_dir(false),
      tamany(0),
      obtener_fecha(false),
      obtener_size(false),
      mostrar_ocultos(false),
      iswince(false),
      handle(nullptr),
      ftp(nullptr),
      uzip_stat(0),
      num_fitx(0),
      wpd(nullptr),
      modo(ITER_LOCAL) {
  hot = _hot;
  hot.Arregla_dir_carac();
  if (TFicheroVXR_zip::Smell(hot)) {
    nom_zip = TStringNomFitx(hot.MainFile().c_str());
    hot2 = hot.SubFile();
    uzip_stat = 1;
    num_fitx = 0;
    modo = ITER_ZIP;
    return;
  }
  hot0 = hot;
  // The FTP listing goes over the registered session (none: a local pattern); the
  // MTP listing comes from the MTP layer.
  DString remota;
  if (TFicheroVXR_FTP::SmellFTPPath_VXR(hot, remota) != nullptr) {
    modo = ITER_FTP;
    TIteradorFitx_FTP_Abre(*this, hot);
  } else if (_hot.str.StartsWith("WPD:\\", 1)) {
    modo = ITER_MTP;
    TIteradorFitx_MTP_Abre(*this, _hot);
  }
}

TIteradorFitx::~TIteradorFitx() {
  TIteradorFitx_MTP_Cierra(*this);
  TIteradorFitx_FTP_Cierra(*this);
  if (handle != nullptr) plat::FindClose(handle);
  handle = nullptr;
}

void TIteradorFitx::Rellena_Fitx_Actual() {
  if (!iswince) {
    // Joined rather than placed with Set_Path_del_Fitx: a name holding ':' would
    // pass for an absolute path there.
    const DString carpeta = hot0.npath();
    fitx.Set_Path_y_Fitx(carpeta.c_str(), FindFileData.name.c_str());
    es_dir = (FindFileData.attributes & plat::FILE_ATTRIBUTE_DIRECTORY) != 0;
    tamany = es_dir ? 0 : static_cast<int32_t>(static_cast<uint32_t>(FindFileData.size & 0xFFFFFFFF));
  }
  if (obtener_fecha) TFitxUtils::Obten_Fecha(fitx, fecha);
}

bool TIteradorFitx::Siguiente2() {
  switch (modo) {
    case ITER_ZIP: {
      if (uzip_stat >= 2) return false;
      DString nom;
      bool d = false;
      while (TFicheroVXR_zip::Siguiente3(nom_zip, num_fitx, nom, d)) {
        if (Verifica_Pertenencia_Windcards(hot2.c_str(), nom.c_str())) {
          DString t(nom_zip.str);
          t << "!/";
          t << nom;
          fitx.str = t;
          es_dir = d;
          tamany = 0;
          return true;
        }
      }
      uzip_stat = 2;
      return false;
    }
    case ITER_FTP: return TIteradorFitx_FTP_Siguiente(*this);
    case ITER_MTP: tamany = 0; return TIteradorFitx_MTP_Siguiente(*this);
    case ITER_LOCAL: break;
  }
  if (handle == nullptr) {
    handle = plat::FindFirst(hot.osOutput(true).c_str(), &FindFileData);
    if (handle == nullptr) return false;
  } else if (!plat::FindNext(handle, &FindFileData)) {
    plat::FindClose(handle);
    handle = nullptr;
    return false;
  }
  Rellena_Fitx_Actual();
  return true;
}

bool TIteradorFitx::Siguiente() {
  for (;;) {
    if (!Siguiente2()) return false;
    if (mostrar_ocultos || iswince || modo == ITER_ZIP) return true;
    const char* n = fitx.nom_fitx_ext();
    if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
    // The listing already carries the attribute the hidden test would read again.
    if (modo == ITER_LOCAL && (FindFileData.attributes & plat::FILE_ATTRIBUTE_HIDDEN) != 0) continue;
    return true;
  }
}

int64_t TIteradorFitx::Tamanyo64() const {
  if (es_dir) return 0;
  switch (modo) {
    case ITER_LOCAL: return iswince ? static_cast<int64_t>(static_cast<uint32_t>(tamany)) : FindFileData.size;
    case ITER_MTP: return wpd != nullptr ? TIteradorFitx_MTP_Tamanyo(*this) : 0;
    default: return static_cast<int64_t>(static_cast<uint32_t>(tamany));
  }
}

DString TIteradorFitx::NombreEntrada() const {
  switch (modo) {
    case ITER_LOCAL: return iswince ? DString(fitx.nom_fitx_ext()) : DString(FindFileData.name.c_str());
    case ITER_MTP: return TIteradorFitx_MTP_Nombre(*this);
    default: return DString(fitx.nom_fitx_ext());
  }
}

namespace {

// A folder's own name that, joined to its parent, names that folder and no
// other: a folder named "\" or "x\..\y" would send a recursive count back
// into a folder already counted.
bool NombreRecorrible(const DString& n) {
  const char* c = n.c_str();
  if (c == nullptr || c[0] == '\0' || std::strcmp(c, ".") == 0 || std::strcmp(c, "..") == 0) return false;
  return std::strpbrk(c, "/\\:") == nullptr;
}

}  // namespace

int TIteradorFitx::Num_Files_Carpeta(const TStringNomFitx& carpeta) {
  if (carpeta.str.is_null()) return -1;
  TStringNomFitx patron(carpeta);
  patron.Set_Final_Slash();
  patron.str << "*.*";
  TIteradorFitx it(patron);
  int n = 0;
  while (it.Siguiente()) {
    if (!it.es_dir) {
      ++n;
    } else if (!plat::IsLink(it.fitx.nom_total()) && NombreRecorrible(it.NombreEntrada())) {
      const int sub = Num_Files_Carpeta(it.fitx);
      if (sub > 0) n += sub;
    }
  }
  return n;
}

// ---------------------------------------------------------------- whole listings

namespace {

TStringNomFitx PatronCarpeta(const TStringNomFitx& carpeta) {
  TStringNomFitx patron(carpeta);
  patron.Set_Final_Slash();
  patron.str << "*.*";
  return patron;
}

bool EsPuntos(const char* n) { return std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0; }

// A link to a folder is not walked into: it may lead out of the tree or back
// into it for ever.
bool EsCarpetaReal(const TIteradorFitx& it) { return it.es_dir && !plat::IsLink(it.fitx.nom_total()); }

int OrdenBytes(TStringNomFitxDS& a, TStringNomFitxDS& b, void*) {
  const int c = std::strcmp(a.nom_total(), b.nom_total());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

struct EstadoBorrado {
  TMonitorProc* monitor = nullptr;
  int64_t hechos = 0;
  TStringNomFitx ultimo;
  bool cancelado = false;
};

bool BorraRec(const TStringNomFitx& dir, TStringErr& string_error, EstadoBorrado& st, bool borraDir) {
  bool ok = true;
  {
    TIteradorFitx it(PatronCarpeta(dir));
    it.mostrar_ocultos = true;
    while (!st.cancelado && it.Siguiente()) {
      if (EsPuntos(it.fitx.nom_fitx_ext())) continue;
      if (EsCarpetaReal(it)) {
        if (!BorraRec(it.fitx, string_error, st, borraDir)) ok = false;
        continue;
      }
      // Files, and links of every kind (the link goes, never what it points to).
      TStringErr e(strErr_IGNORE);
      if (TFitxUtils::Delete_File(it.fitx, &e)) {
        ++st.hechos;
        st.ultimo = it.fitx;
      } else {
        if (ok) string_error = e.c_str();
        ok = false;
      }
    }
  }
  if (st.monitor != nullptr && !st.cancelado) {
    st.monitor->npasos = static_cast<long long>(st.hechos);
    DString t;
    t.Dsprintf("Deleting file: %s", st.ultimo.nom_total());
    st.monitor->texto_proceso = t;
    if (st.monitor->HayStop()) {
      st.cancelado = true;
      string_error = "Operation canceled";
    }
  }
  if (st.cancelado) return false;
  if (borraDir) {
    TStringErr e(strErr_IGNORE);
    if (!TFitxUtils::Remove_Directory(dir, e)) {
      if (ok) string_error = e.c_str();
      ok = false;
    }
  }
  return ok;
}

bool BuscaArchivoRec(const TStringNomFitx& dir, const char* file, TStringNomFitx& trovat) {
  TIteradorFitx it(PatronCarpeta(dir));
  while (it.Siguiente()) {
    if (EsCarpetaReal(it)) {
      if (BuscaArchivoRec(it.fitx, file, trovat)) return true;
    } else if (!it.es_dir && std::strcmp(it.fitx.nom_fitx_ext(), file) == 0) {
      const DString carpeta = it.fitx.npath();
      trovat.Set_Path_y_Fitx(carpeta.c_str(), file);
      return true;
    }
  }
  return false;
}

void BuscaArchivosRec(const TStringNomFitx& dir, VectorS<TStringNomFitx>& vec) {
  TIteradorFitx it(PatronCarpeta(dir));
  while (it.Siguiente()) {
    if (EsCarpetaReal(it)) {
      BuscaArchivosRec(it.fitx, vec);
    } else if (!it.es_dir) {
      vec.Anyade(it.fitx, -1);
    }
  }
}

}  // namespace

bool TIteradorFitx::LeeTodos(VectorP<TStringNomFitxDS>& vec, int sort, TStringErr*) {
  while (Siguiente()) {
    TStringNomFitxDS& e = vec.Anyade();
    e.str = fitx.str;
    // tamany keeps only the low 32 bits: a listing of big files needs the whole size.
    e.size = Tamanyo64();
    e.esdir = es_dir;
  }
  if (sort != 0) vec.Reordena(OrdenBytes, nullptr);
  return true;
}

bool TIteradorFitx::CopiaArchivosHot(const TStringNomFitx& _hot, const TStringNomFitx& _dir_dest,
                                     TStringErr& string_error, TMonitorProc*, bool _newer) {
  bool ok = true;
  // The whole listing first, in byte order of the paths: the copies then run in
  // the same order whatever order the file system lists the entries in.
  VectorP<TStringNomFitxDS> lista(100, 100, true);
  {
    TIteradorFitx it(_hot);
    it.LeeTodos(lista, 1, nullptr);
  }
  for (int i = lista.Base(); i < lista.Base() + lista.Numero(); i++) {
    if (!lista.Existe(i)) continue;
    const TStringNomFitxDS& src = lista[i];
    // Only files are copied; a folder of the pattern is not a copy that failed.
    if (src.esdir) continue;
    TStringNomFitx dst;
    dst.Set_Path_y_Fitx(_dir_dest.nom_total(), src.nom_fitx_ext());
    if (_newer) {
      TTempsUTC fs;
      TTempsUTC fd;
      int64_t ts = -1;
      int64_t td = -2;
      if (TFitxUtils::Obten_Fecha(dst, fd, &td) && TFitxUtils::Obten_Fecha(src, fs, &ts) && !(fs > fd && ts != td)) {
        continue;
      }
    }
    TStringErr e(strErr_IGNORE);
    if (!TFitxUtils::Copy_File(src, dst, false, e)) {
      if (ok) string_error = e.c_str();
      ok = false;
    }
  }
  return ok;
}

bool TIteradorFitx::Borra_Carpeta(const TStringNomFitx& _dir_dest, TStringErr& string_error, TMonitorProc* monitor,
                                  bool borraDir) {
  EstadoBorrado st;
  Tydef_MonitorCancelFunc cancel_previo = nullptr;
  const bool con_monitor = monitor != nullptr && monitor->VersionFuncCancel() > 0;
  if (con_monitor) {
    st.monitor = monitor;
    monitor->pasostot = Num_Files_Carpeta(_dir_dest);
    cancel_previo = monitor->CancelFunc.exchange(nullptr);
  }
  const bool ok = BorraRec(_dir_dest, string_error, st, borraDir);
  if (con_monitor) monitor->CancelFunc = cancel_previo;
  return ok;
}

bool Busca_Archivo_Carpetas(const TStringNomFitx& dir, const char* file, TStringNomFitx& trovat) {
  if (file == nullptr || file[0] == '\0') return false;
  return BuscaArchivoRec(dir, file, trovat);
}

bool Busca_Archivos_Carpetas(const TStringNomFitx& hotk, VectorS<TStringNomFitx>& vec) {
  BuscaArchivosRec(hotk, vec);
  return vec.Numero() > 0;
}

bool GetListaZip(const TStringNomFitx& nom_zipped, VectorS<DString>& lista) {
  VectorS<DString> nombres(100, 100);
  int n = 0;
  if (GetListaZipZ(nom_zipped, nombres)) {
    for (int i = 0; i < nombres.Numero(); ++i) lista.Anyade(nombres[i], -1);
    n = nombres.Numero();
  } else {
    // Listed as a local folder even when its name carries an archive extension
    // (an unpacked copy keeping the archive's name), which the iterator would
    // read as an archive.
    const TStringNomFitx patron = PatronCarpeta(nom_zipped);
    plat::FindData fd;
    HANDLE h = plat::FindFirst(patron.osOutput(true).c_str(), &fd);
    for (bool hay = h != nullptr; hay; hay = plat::FindNext(h, &fd)) {
      if (EsPuntos(fd.name.c_str()) || (fd.attributes & plat::FILE_ATTRIBUTE_HIDDEN) != 0) continue;
      lista.Anyade(DString(fd.name.c_str()), -1);
      ++n;
    }
    if (h != nullptr) plat::FindClose(h);
  }
  return n > 0;
}
