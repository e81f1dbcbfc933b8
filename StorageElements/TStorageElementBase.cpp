/*
 * Supplies the default answers of a storage element, the visibility switch of its file nodes and
 * the lookup of destination folders in a "gps.ini". A lookup starts at GetPathMapsN or one of its
 * siblings, tries a series of keys through GetPathIniN, fetches the text of one key in GetPathIni
 * and cuts out its first folder in GetPathDestinoMulti. The desktop element reuses that chain for
 * its own keys, adds a free-space query and borrows its map index from the storage host. The base
 * destructor leaves the map index alone, so a subclass that owns one must delete it itself.
 */
#include "TStorageElementBase.h"

#include <cstring>

#include "TConfig.h"
#include "TConfiguracion.h"
#include "TFileDownloader.h"
#include "TFitxUtils.h"
#include "TIndiceMapas.h"
#include "TStorageHost.h"
#include "TStringErr.h"
#include "VLogG.h"

namespace {

inline const char* NoNulo(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

// ====================================================================== file nodes

TManagerFilesMain::TManagerFilesMain(TElementoGPS* _pare, TTipoObjetoGPS _tipo)
    : show_checkbox(false), t_dir(0), pare(_pare), tipo(_tipo) {
  std::memset(&bits, 0, sizeof bits);
  // The cast through uint8_t keeps only the low eight bits of the type, so an enumerator of -1
  // would be stored from 255 and not from a sign-extended 32-bit number.
  bits.tipo_obj = static_cast<uint32_t>(static_cast<uint8_t>(_tipo));
}

TManagerFilesMain::~TManagerFilesMain() {}

bool TManagerFilesMain::Visible_Modificado(TStringErr&) { return false; }

TManagerFilesMainSE::TManagerFilesMainSE(TElementoGPS* _pare, TTipoObjetoGPS _tipo)
    : TManagerFilesMain(_pare, _tipo), ConfigOjo(nullptr) {
  t_dir = 1;
}

TManagerFilesMainSE::~TManagerFilesMainSE() {}

int TManagerFilesMainSE::Visible_Modificable() { return ConfigOjo != nullptr ? 1 : 0; }

bool TManagerFilesMainSE::Modifica_Visible(bool nuevo_visible, TStringErr& string_error) {
  if (ConfigOjo == nullptr) return false;
  bits.visible = nuevo_visible ? 1 : 0;
  *ConfigOjo = nuevo_visible;
  // The result is the hook's answer, and the hook of TManagerFilesMain returns false. A false from
  // here therefore does not mean that the setting stayed as it was; only a null ConfigOjo means
  // that.
  return Visible_Modificado(string_error);
}

// Reads the setting and not bits.visible, so a change made directly to the setting shows here even
// though the bit still holds the value of the last Modifica_Visible.
bool TManagerFilesMainSE::IsVisible() {
  if (ConfigOjo == nullptr) return false;
  return static_cast<bool>(*ConfigOjo);
}

// ====================================================================== base element

TStorageElementBase::TStorageElementBase(TElementoGPS* _padre)
    : TElementoGPS(OBJETO_GPS_GPS_CONECTADO, _padre),
      IndiceMapas(nullptr),
      Actividades(this, OBJETO_GPS_ACTIVIDAD),
      Turutas(this, OBJETO_GPS_TURUTA),
      tracks(this, OBJETO_GPS_TRACK),
      rutas0(this, OBJETO_GPS_RUTA),
      wpts(this, OBJETO_GPS_BALIZAS),
      radars(this, OBJETO_GPS_BALIZAS),
      message(nullptr),
      show_folders(true),
      product(product_None),
      scanned(false),
      fileDownloaderThreaded(nullptr) {
  // A virtual call made in a constructor runs this class's version. A subclass that overrides
  // Init_Nombres has to call it again from its own constructor.
  Init_Nombres();
}

TStorageElementBase::~TStorageElementBase() {
  delete message;
  message = nullptr;
  delete fileDownloaderThreaded;
  fileDownloaderThreaded = nullptr;
}

bool TStorageElementBase::Busca_Elemento_GPS(const TElementoGPS& Objeto) { return &Objeto == this; }

bool TStorageElementBase::IsFile() { return true; }

int TStorageElementBase::TieneHijos(TObtenHijosParams*) { return IndiceMapas != nullptr ? 4 : 3; }

bool TStorageElementBase::Aceptas_Drag(TElementoGPS*, bool copying) { return copying; }

bool TStorageElementBase::GetPathDestino(TTipoObjetoGPS, DString&) { return false; }

bool TStorageElementBase::GetPathProgram(TTipoObjetoGPS, DString&) { return false; }

bool TStorageElementBase::SelectDriveDevice(TElementoGPS*) { return false; }

bool TStorageElementBase::SelectSubfolderDevice(TElementoGPS*, DString&) { return false; }

int TStorageElementBase::AcceptsFile(TTipoObjetoGPS, const TStringNomFitx&, DString&) { return 1; }

bool TStorageElementBase::EsHardDrive() { return false; }

bool TStorageElementBase::IsMineActivities() { return false; }

bool TStorageElementBase::Verifica_Conexion() { return true; }

bool TStorageElementBase::EsActiveSync() { return false; }

bool TStorageElementBase::IsDevice() { return true; }

bool TStorageElementBase::SincronizaDevACarpeta(TMonitorProc*, TStringErr&) { return false; }

bool TStorageElementBase::Borrar_Track(TElementoGPS*) { return false; }

bool TStorageElementBase::Enviar_Track(VectorP<TElementoGPS>&) { return false; }

void TStorageElementBase::Click_Command_Popup_Archivo_Update_Seyvan(bool) {}

void TStorageElementBase::Reset_Variables(bool, bool) {}

int TStorageElementBase::Tipo_Programa() { return -1; }

// Actividades and Turutas get no display name here.
void TStorageElementBase::Init_Nombres() {
  DString t("tracks");
  t.Primera_Letra_Mayusculas();
  tracks.name = t;
  wpts.name = "Waypoints";
  rutas0.name = "Routes";
  radars.name = "Radars";
}

bool TStorageElementBase::Is_Selection_Canceled() { return false; }

void TStorageElementBase::Set_GPS_Ini(TStringNomFitx path) { gps_ini = path; }

TStringNomFitx TStorageElementBase::Get_GPS_Ini() const { return gps_ini; }

void TStorageElementBase::Scan() {}

// ---------------------------------------------------------------- "gps.ini" folders

bool TStorageElementBase::GetPathIni(const char* key, const TStringNomFitx& path_ini, DString& dir) {
  // Declared outside the block so that the text outlives the configuration objects, which are
  // destroyed before the parsing starts.
  DString valor;
  {
    // The file is the device's or the installation's: opened read-only, so a
    // missing one is not created and the text is never written back.
    TConfiguracion ini(path_ini.nom_total(), 0);
    ini.logChanges = false;
    ini.InitSoloLectura();
    TstringConfig ajuste(true, "Directorios", NoNulo(key), ini, "");
    valor = static_cast<DString>(ajuste);
  }
  // Emptied first, so a failed lookup does not leave the caller's former folder in dir.
  dir.Vacia();
  return GetPathDestinoMulti(dir, valor.c_str(), key);
}

bool TStorageElementBase::GetPathDestinoMulti(DString& dir, const char* value, const char*) {
  VectorS<DString> palabras(5, 5);
  DString(NoNulo(value)).Separa_En_Palabras_SinEspacios(",;", palabras);
  if (palabras.Numero() == 0 || !palabras.Existe(0)) {
    dir.Vacia();
    return false;
  }
  // Only the first folder counts: "E:/Maps; F:/Maps" gives "E:/Maps" and the rest of the list is
  // dropped.
  dir = palabras[0];
  return true;
}

// Counting down makes the highest number win: with folders under both "Maps1" and "Maps3", the one
// of "Maps3" is returned. A key whose value holds no folder counts as absent and the search goes
// on. Each attempt builds its own reader of the file, so a search that finds nothing builds 21 of
// them, and it leaves dir empty.
bool TStorageElementBase::GetPathIniN(const char* key, const TStringNomFitx& path_ini, DString& dir,
                                      DString default_key) {
  for (int n = 20; n >= 1; n--) {
    DString k(NoNulo(key));
    k << static_cast<int32_t>(n);
    if (GetPathIni(k.c_str(), path_ini, dir)) {
      VLogG("GetPathIniN", SVL_DEBUGX, Log_DefaultFlag, 0, NO_TAG, "ddddd Entry Name=%s", k.c_str());
      return true;
    }
  }
  if (GetPathIni(default_key.c_str(), path_ini, dir)) {
    VLogG("GetPathIniN", SVL_DEBUGX, Log_DefaultFlag, 0, NO_TAG, "ddddd Entry Name=%s", default_key.c_str());
    return true;
  }
  return false;
}

// Maps fall back to a different word, while the two lookups below fall back to their own key
// without a number. A plain "Maps" entry is therefore not read here.
bool TStorageElementBase::GetPathMapsN(DString& dir, const TStringNomFitx& path_ini) {
  return GetPathIniN("Maps", path_ini, dir, "Mapas");
}

bool TStorageElementBase::GetPathDataN(DString& dir, const TStringNomFitx& path_ini) {
  return GetPathIniN("Data", path_ini, dir, "Data");
}

bool TStorageElementBase::GetPathRadarsN(DString& dir, const TStringNomFitx& path_ini) {
  return GetPathIniN("SpeedCams", path_ini, dir, "SpeedCams");
}

// ====================================================================== desktop installation

TStorageElementSeyvan_Orvela_PC::TStorageElementSeyvan_Orvela_PC(TElementoGPS* _padre, TDatos_Orvela* datos)
    : TStorageElementBase(_padre), is_Version_Updatable_from_Vessa(false) {
  if (_padre != nullptr && !_padre->nom.str.is_null()) {
    nom = _padre->nom;
  } else {
    nom.str = "VESSA";
  }
  // Without datos the element has no map index, and TieneHijos then answers 3.
  IndiceMapas = datos != nullptr ? StorageHost().DataMapIndex(datos) : nullptr;
  Init_Nombres();
}

TStorageElementSeyvan_Orvela_PC::~TStorageElementSeyvan_Orvela_PC() {
  // The map index is the data hub's.
  IndiceMapas = nullptr;
}

bool TStorageElementSeyvan_Orvela_PC::GetPathWpts(DString& dir, const TStringNomFitx& path_ini) {
  return GetPathIni("Balizas", path_ini, dir);
}

bool TStorageElementSeyvan_Orvela_PC::GetPathRutas(DString& dir, const TStringNomFitx& path_ini) {
  return GetPathIni("Rutas", path_ini, dir);
}

bool TStorageElementSeyvan_Orvela_PC::GetPathVuelos(DString& dir, const TStringNomFitx& path_ini) {
  return GetPathIni("Vuelos", path_ini, dir);
}

bool TStorageElementSeyvan_Orvela_PC::GetUnitFreeSize(const TStringNomFitx& path, int64_t& sizeKb) {
  sizeKb = 0;
  // The volume that holds the path itself: the unit "C:" is "/", and an
  // installation may lie on another mount. A path not made yet is measured
  // at its nearest existing folder.
  TStringNomFitx donde(path);
  donde.Arregla_dir_carac();
  bool ok = false;
  // The limit of 256 rounds bounds the climb, which also ends at a root, where the parent is empty
  // or equal to the path itself. If only "C:/a" exists of "C:/a/b/c", the third round is the one
  // that measures.
  for (int vueltas = 0; vueltas < 256 && !donde.str.is_null(); vueltas++) {
    if (TFitxUtils::Verifica_Existencia(donde)) {
      ok = TFitxUtils::Disk_Free(donde, sizeKb);
      // The first existing place ends the climb even when its query fails; the parents above it
      // are not tried, only the unit below.
      break;
    }
    const DString padre = donde.npath();
    if (padre.is_null() || padre == donde.str) break;
    donde.str = padre;
  }
  // Last resort when nothing on the way up existed or the query failed: the unit named in the
  // original path. A path without a unit leaves the answer false.
  if (!ok) {
    const DString unidad = path.Obten_Unidad_Formateada(false);
    if (!unidad.is_null()) ok = TFitxUtils::Disk_Free(TStringNomFitx(unidad.c_str()), sizeKb);
  }
  // Only the log divides by 1000, so 2500999 is shown as 2500; the caller receives the undivided
  // figure.
  VLogG("GetUnitFreeSize", SVL_INFO, Log_DefaultFlag, 0, NO_TAG, "UnitFreeSizeMB=%lld path=%s <<<<<<<<<<",
        static_cast<long long>(sizeKb / 1000), path.nom_total());
  return ok;
}

// The three kinds of track node share one data folder list, and radars is not touched. Without a
// TConfig instance the nodes keep the folders they had.
void TStorageElementSeyvan_Orvela_PC::Init_Dirs_Config() {
  TConfig* cfg = TConfig::Instance();
  if (cfg == nullptr) return;
  const DString datos = cfg->GetDirData(true);
  tracks.nom.str = datos;
  Turutas.nom.str = datos;
  Actividades.nom.str = datos;
  wpts.nom.str = cfg->GetDirWpts(true);
  rutas0.nom.str = cfg->GetDirRutas(true);
}

bool TStorageElementSeyvan_Orvela_PC::GetPathMaps(DString key, DString& dir, const TStringNomFitx& path_ini) {
  return GetPathIni(key.c_str(), path_ini, dir);
}
