#include "TIteradorFitx.h"

#include <cstring>

#include "TFicheroVXR.h"
#include "TFicheroVXR_zip.h"
#include "TFitxUtils.h"
#include "platform/file.h"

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
  // The FTP listing (over the registered session) and the MTP listing come with
  // their layers; until then their patterns list nothing.
  if (hot.str.StartsWith("FTP1:", 1) && BackEndVXR(BACKEND_VXR_FTP).Crea != nullptr) {
    modo = ITER_FTP;
  } else if (_hot.str.StartsWith("WPD:\\", 1)) {
    modo = ITER_MTP;
    TIteradorFitx_MTP_Abre(*this, _hot);
  }
}

TIteradorFitx::~TIteradorFitx() {
  TIteradorFitx_MTP_Cierra(*this);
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
    case ITER_FTP:
      tamany = 0;
      return false;
    case ITER_MTP:
      tamany = 0;
      return TIteradorFitx_MTP_Siguiente(*this);
    case ITER_LOCAL:
      break;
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
    } else {
      const int sub = Num_Files_Carpeta(it.fitx);
      if (sub > 0) n += sub;
    }
  }
  return n;
}
