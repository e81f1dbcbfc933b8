/*
 * Turns ini text into typed settings, folder paths and folder lists, and settles which folders a
 * run uses. The store is made during static initialisation; Crea_Carpetas is the later set-up step
 * that creates default folders, merges the extra map settings and fills folder lists that are
 * still empty. Folder text is encoded when assigned and decoded when read, and a list works from
 * its entries in vec while the ini holds them joined. Folder settings are guarded by the
 * LockCarpetas lock, and creating or deleting the store by a separate mutex. The macro functions
 * build on the folder getters.
 */
#include "TConfig.h"

#include <cstring>
#include <mutex>
#include <string>

#include "TFitxUtils.h"
#include "VLogG.h"
#include "Warning_Orvela.h"
#include "platform/protect.h"

namespace {

// A null would be undefined behaviour in strcmp or as a %s argument, so text that may be null
// passes through here first and counts as empty.
inline const char* NoNulo(const char* s) { return s != nullptr ? s : ""; }

constexpr const char* kSeccionSE = "StorageElements";
constexpr const char* kSeccionDirs = "Directorios";
constexpr const char* kSeccionGeneral = "General";

// The macro table; the first macro a path begins with wins (exact, case-sensitive).
// Index 14 repeats index 2 and is never reached. An empty entry ends the table.
const char* const kMacros[] = {
    "$(OrvelaSymbols)", "$(Orvela)",          "$(OrvelaData)",           "$(OrvelaTracks)",
    "$(OrvelaWpts)",    "$(OrvelaRoutes)",    "$(OrvelaMaps)",           "$(OrvelaDownloads)",
    "$(OrvelaRadars)",  "$(OrvelaPOIs)",      "$(OrvelaRadarsDownload)", "$(OrvelaMyDocs)",
    "$(OrvelaAppMain)", "$(SystemDownloads)", "$(OrvelaData)",           ""};
// Counts the entries before the empty one that ends the table. An index here is also a case number
// in GetMacroRealDir, so inserting or moving a macro means changing the table, this count and that
// switch together. Their order does not affect matching: the closing ')' keeps "$(Orvela)" from
// being a prefix of "$(OrvelaData)".
constexpr int kNumMacros = 15;

// A folder of the process ("dir/" from a placing with no file name), without its final '/'.
DString SinBarraFinal(TStringNomFitx p) {
  p.Quita_Final_Slash();
  return p.str;
}

// Returned without the final '/', so callers add their own separator, as GetMacroRealDir does with
// "/symbols".
DString CarpetaExe() {
  TStringNomFitx p;
  p.Set_Path_Exe();
  return SinBarraFinal(p);
}

DString CarpetaAppData() {
  TStringNomFitx p;
  p.Set_Path_AppData();
  return SinBarraFinal(p);
}

// Only joins the text; the folder is not created or checked, so a caller may receive a path that
// does not exist yet.
DString CarpetaTempCon(const char* nombre) {
  TStringNomFitx p(TStringNomFitx::Ret_Path_Temp().c_str());
  p.Set_Final_Slash();
  p.str << nombre;
  return p.str;
}

// The "." a folder setting holds by default means "the default folder", never the
// process's working folder.
bool ExisteCarpeta(const DString& carpeta) {
  if (carpeta.is_null() || carpeta.c_str()[0] == '.') return false;
  return TFitxUtils::Verifica_Existencia_Carpeta(TStringNomFitx(carpeta.c_str()), false);
}

// The folder, or its parent first and then the folder.
bool CreaCarpeta(const DString& carpeta) {
  TStringNomFitx c(carpeta.c_str());
  if (TFitxUtils::Verifica_Existencia_Carpeta(c, false)) return true;
  if (TFitxUtils::Crea_Carpeta(c, false, nullptr)) return true;
  // One missing level above the folder is covered. For ".../temp/cache/" the final '/' goes first,
  // so that npath gives the ".../temp" level and not the folder itself; that parent is created and
  // then the folder is tried again. With two or more missing levels the parent cannot be relied on
  // to appear, and the result may be false.
  TStringNomFitx padre(c);
  padre.Quita_Final_Slash();
  const DString p = padre.npath();
  if (p.is_null()) return false;
  TFitxUtils::Crea_Carpeta(TStringNomFitx(p.c_str()), false, nullptr);
  // The last check makes the result true as well when the folder has come into being by other
  // means between the first test and this attempt.
  return TFitxUtils::Crea_Carpeta(c, false, nullptr) || TFitxUtils::Verifica_Existencia_Carpeta(c, false);
}

// A static inside a function is built on its first call, so the lock is ready even when Instance
// runs during static initialisation, whatever the order of the source files.
std::mutex& InstanciaLock() {
  static std::mutex* m = new std::mutex();  // never destroyed: used at exit too
  return *m;
}

}  // namespace

// A reference, not a second pointer: clearing or setting either name changes both. the_store
// starts as a constant null before dynamic initialisation runs, so Instance can test it at that
// early stage.
TConfig*& Config = TConfig::the_store;

namespace {
// The store is made during static initialisation, as the design has it.
[[maybe_unused]] const bool g_store_made = TConfig::Instance() != nullptr;
}  // namespace

// ====================================================================== one folder

TDirConfig::TDirConfig(bool actv, const char* _seccion, const char* _clau, TConfiguracion& _fitx,
                       const char* val_inicial)
    : TstringConfig(actv, _seccion, _clau, _fitx, val_inicial, false, 0) {}

TDirConfig::TDirConfig() : TstringConfig("") { valorC0 = ""; }

TDirConfig::~TDirConfig() {}

// The encoding happens here and not in SetValorStr, which receives text already in stored form.
// Plain paths therefore go through this operator, while code that already holds encoded text calls
// SetValorStr directly, as Trim and the copy assignment do.
TDirConfig& TDirConfig::operator=(const char* text) {
  TCriticalSectionVXREntra guard(TConfig::LockCarpetas());
  TStringNomFitx p(NoNulo(text));
  p.CodificaNomFitx();
  SetValorStr(p.str.c_str(), true);
  return *this;
}

TDirConfig& TDirConfig::operator=(const DString& text) { return operator=(text.c_str()); }

// The encoded text moves across as it is, with no decoding and encoding again. Both settings are
// under the same shared lock, so two threads assigning in opposite directions cannot block each
// other.
TDirConfig& TDirConfig::operator=(const TDirConfig& other) {
  if (this == &other) return *this;
  TCriticalSectionVXREntra guard(TConfig::LockCarpetas());
  const DString enc = other.GetEncodedValue();
  SetValorStr(enc.c_str(), true);
  return *this;
}

// The pointer leads into decodedDir, which outlives the lock taken here but is rewritten by the
// next call. GetDecodedValue also comes through this method, so it too ends the life of a pointer
// obtained earlier.
const char* TDirConfig::c_str() const {
  TCriticalSectionVXREntra guard(TConfig::LockCarpetas());
  decodedDir.str = cc_str();
  decodedDir.DescodificaNomFitx();
  return decodedDir.str.c_str();
}

// The lock is held across both the decoding and the copy; otherwise another thread could rewrite
// decodedDir between them. c_str takes the same lock again, so this relies on the lock being
// re-entrant.
DString TDirConfig::GetDecodedValue() const {
  TCriticalSectionVXREntra guard(TConfig::LockCarpetas());
  return DString(c_str());
}

// Reads cc_str and not c_str, because c_str is overridden here to give the decoded folder.
DString TDirConfig::GetEncodedValue() const {
  TCriticalSectionVXREntra guard(TConfig::LockCarpetas());
  return DString(cc_str());
}

// Works on the encoded text and puts it back without passing through operator=, so the text is not
// encoded a second time.
void TDirConfig::Trim() {
  TCriticalSectionVXREntra guard(TConfig::LockCarpetas());
  DString t(cc_str());
  t.Trim();
  SetValorStr(t.c_str(), true);
}

void TDirConfig::ResetValor() { TstringConfig::ResetValor(); }

void TDirConfig::ReInit() { TstringConfig::ReInit(); }

bool TDirConfig::GetPrivateProfileStringA(DString& str) { return TstringConfig::GetPrivateProfileStringA(str); }

// ====================================================================== folder list

TDirsConfig::TDirsConfig(bool actv, const char* _clau, TConfiguracion& _fitx, const char* val_inicial)
    : TstringConfig(actv, kSeccionDirs, _clau, _fitx, val_inicial, false, 0), vec(10, 10) {}

TDirsConfig::~TDirsConfig() {}

// The list is replaced as a whole: the text is split, each piece becomes an entry that encodes
// itself on assignment, and Guarda writes the result. Assigning "A;B" gives two entries in vec and
// one stored text with the encoded A, a ';' and the encoded B.
void TDirsConfig::SetValorStr(const char* _valor, bool) {
  TCriticalSectionVXREntra guard(TConfig::LockCarpetas());
  // The text may point into one of the entries about to go (keeping one folder of
  // the list): it is taken first.
  const DString texto(NoNulo(_valor));
  vec.Vacia();
  VectorS<DString> entradas(10, 10);
  texto.Separa_En_Palabras(";", entradas, -1, false, true);
  for (int i = 0; i < entradas.Numero(); i++) {
    if (!entradas.Existe(i)) continue;
    // Adds a blank entry and fills it in place. Entries have no section or key, so this assignment
    // changes only memory; the ini is written by Guarda for the list as a whole.
    TDirConfig& d = vec.Anyade(-1);
    d = entradas[i];
  }
  Guarda();
}

// Joins the entries in their encoded form, with a ';' placed only once some text has gone before,
// so the result does not begin with a separator.
void TDirsConfig::Guarda() {
  TCriticalSectionVXREntra guard(TConfig::LockCarpetas());
  DString t;
  for (int i = 0; i < vec.Numero(); i++) {
    if (!vec.Existe(i)) continue;
    if (!t.is_null()) t << ";";
    t << vec[i].GetEncodedValue();
  }
  // The base version is named explicitly. A plain SetValorStr would reach this class's override,
  // which rebuilds the list and calls Guarda again without end.
  TstringConfig::SetValorStr(t.c_str(), true);
}

// Mirrors Guarda's joining but with decoded folders, so this text is for reading and is not what
// the ini holds. The pointer leads into decodedValue, which each call replaces.
const char* TDirsConfig::c_str() const {
  TCriticalSectionVXREntra guard(TConfig::LockCarpetas());
  DString t;
  for (int i = 0; i < vec.Numero(); i++) {
    if (!vec.Existe(i)) continue;
    if (!t.is_null()) t << ";";
    t << vec[i].GetDecodedValue();
  }
  decodedValue = t;
  return decodedValue.c_str();
}

DString TDirsConfig::GetDecodedValue() const {
  TCriticalSectionVXREntra guard(TConfig::LockCarpetas());
  return DString(c_str());
}

DString TDirsConfig::GetDecodedDir(int i) const {
  TCriticalSectionVXREntra guard(TConfig::LockCarpetas());
  // Covers an index outside the list as well as a gap in it; both give an empty text.
  if (!vec.Existe(i)) return DString();
  return vec[i].GetDecodedValue();
}

int TDirsConfig::NumDirs() const {
  TCriticalSectionVXREntra guard(TConfig::LockCarpetas());
  return vec.Numero();
}

// Fills vec from the stored text without writing anything back. Without force a list that already
// has entries is left alone, so stored text changed behind the list shows up only after a forced
// call.
void TDirsConfig::Init(bool force) {
  TCriticalSectionVXREntra guard(TConfig::LockCarpetas());
  if (vec.Numero() > 0 && !force) return;
  const DString texto(TstringConfig::cc_str());
  vec.Vacia();
  VectorS<DString> entradas(10, 10);
  texto.Separa_En_Palabras_SinEspacios(";", entradas, -1);
  for (int i = 0; i < entradas.Numero(); i++) {
    // Empty pieces are dropped, so "A;;B" does not leave a blank folder between the two entries.
    if (!entradas.Existe(i) || entradas[i].is_null()) continue;
    TDirConfig& d = vec.Anyade(-1);
    d = entradas[i];
  }
}

// List order decides, not depth: if "C:/maps" stands before "C:/maps/spain", a file under the
// second is credited to the first. When no entry holds the path, main_folder is left as the caller
// passed it.
bool TDirsConfig::GetConfigMainFolder(const TStringNomFitx& path, TStringNomFitx& main_folder) {
  TCriticalSectionVXREntra guard(TConfig::LockCarpetas());
  for (int i = 0; i < vec.Numero(); i++) {
    if (!vec.Existe(i)) continue;
    const TStringNomFitx carpeta(vec[i].GetDecodedValue().c_str());
    int len = 0;
    if (carpeta.Es_Archivo_Hijo(path.str.c_str(), len)) {
      // The result is cut from the path, so it keeps the path's own spelling and not that of the
      // setting. For "C:/maps/a.map" and a len of 7, it is "C:/maps".
      main_folder.str = path.str.Mid(0, len);
      return true;
    }
  }
  return false;
}

TDirsConfig& TDirsConfig::operator=(const char* text) {
  SetValorStr(text, true);
  return *this;
}

TDirsConfig& TDirsConfig::operator=(const DString& text) {
  SetValorStr(text.c_str(), true);
  return *this;
}

// ====================================================================== password

namespace {

// Why the user's key was not available (a refused key file), for the log line.
std::string MotivoSinClave() {
  const std::string& motivo = plat::ProtectLastError();
  return motivo.empty() ? std::string() : " (" + motivo + ")";
}

}  // namespace

TpasswordConfig::TpasswordConfig(bool actv, const char* _seccion, const char* _clau, TConfiguracion& _fitx,
                                 const char* val_inicial)
    : TstringConfig(actv, _seccion, _clau, _fitx, val_inicial, false, 0) {}

// guardar tells two callers apart. False means text arriving from the file, which is unsealed if
// needed and kept in memory; true means a new plain value from the program, which is sealed and
// written by Grava. In both cases the value held in memory is the plain one.
void TpasswordConfig::SetValorStr(const char* _valor, bool guardar) {
  const char* v = NoNulo(_valor);
  if (!guardar) {
    // The store hands over the text of the file: sealed, or plain from before.
    std::string plano;
    if (plat::IsProtectedText(v)) {
      if (!plat::UnprotectForUser(v, &plano)) {
        // Drops whatever the failed call may have left in the output, so the setting reads as
        // empty. The log line names the section and key but not the value.
        plano.clear();
        VLogG("TpasswordConfig::SetValorStr", SVL_ERR, Log_DefaultFlag, 0, NO_TAG,
              "the sealed value of [%s].%s does not open for this user; read as empty%s", NoNulo(seccion), NoNulo(clau),
              MotivoSinClave().c_str());
      }
    } else {
      plano = v;
    }
    // Passing false keeps the plain text in memory; true would ask the base class to write it
    // through.
    TstringConfig::SetValorStr(plano.c_str(), false);
    return;
  }
  // Loads the current value before comparing. An unchanged password returns at the next line,
  // without being sealed and written again.
  ReadVal();
  if (std::strcmp(NoNulo(cc_str()), v) == 0) return;
  valorS = v;
  valorC = nullptr;
  Grava();
}

// Seals valorS into a separate string and hands only that to the ini writer, so valorS stays
// readable for the running program. A setting with no section has nowhere to be written and
// returns at once.
void TpasswordConfig::Grava() {
  if (fitx == nullptr || seccion == nullptr || *seccion == '\0') return;
  std::string sellado;
  if (!plat::ProtectForUser(NoNulo(valorS.c_str()), &sellado)) {
    // Never stored in the clear: the change lives for this run only.
    VLogG("TpasswordConfig::Grava", SVL_ERR, Log_DefaultFlag, 0, NO_TAG,
          "no key to seal [%s].%s for this user; the value is not stored%s", NoNulo(seccion), NoNulo(clau),
          MotivoSinClave().c_str());
    return;
  }
  WritePrivateProfileStringA(sellado.c_str());
}

TpasswordConfig& TpasswordConfig::operator=(const char* text) {
  SetValorStr(text, true);
  return *this;
}

TpasswordConfig& TpasswordConfig::operator=(const DString& text) {
  SetValorStr(text.c_str(), true);
  return *this;
}

// ====================================================================== the store

TConfig::TConfig(const char* nom_ini)
    : TConfiguracion(nom_ini, 0),
      Conn_iPhone_IP(true, kSeccionSE, "Conn_iPhone_IP", *this, ""),
      Conn_iPhone_Passw(true, kSeccionSE, "Conn_iPhone_Password", *this, ""),
      Conn_iPhone_Bonjour(true, kSeccionSE, "Conn_iPhone_Bonjour", *this, false),
      selec_dir_multifolder(true, kSeccionSE, "selec_dir_multifolder", *this, 0),
      num_idioma(true, kSeccionSE, "num_idioma", *this, 0),
      Level_New_Version(true, kSeccionSE, "Level_New_Version", *this, 2),
      dir_tracks_movingmap(true, kSeccionDirs, "Recorded_Tracks4", *this, "."),
      dir_music(true, "Music", *this, "."),
      dirs_fotos(true, "Fotos", *this, "."),
      dir_downloads(true, kSeccionDirs, "dir_downloads", *this, "."),
      dirs_maps(true, "Maps6", *this, ""),
      dirs_tracks(true, "Vuelos", *this, "."),
      dirs_balizas(true, "Balizas", *this, "."),
      dirs_rutas(true, "Rutas", *this, "."),
      dirs_perfiles(true, "Perfiles", *this, "."),
      dir_seyvan(true, kSeccionSE, "Seyvan", *this, ""),
      dirs_Seyvan_DropBox(true, "Seyvan_Cloud", *this, ""),
      dir_POIs(true, kSeccionDirs, "POIs", *this, ""),
      dir_SpeedCams(true, kSeccionDirs, "SpeedCams2", *this, "."),
      dirs_data(true, "Data4", *this, "."),
      dir_fonts_extended(true, kSeccionDirs, "dir_fonts_extended2", *this, "$(OrvelaMyDocs)\\AppData"),
      dir_mapas_old(true, kSeccionDirs, "Mapas", *this, "."),
      dirs__tracks(true, "Vuelos", *this, "."),
      dir_icons_balizas_tot(true, kSeccionDirs, "IconosBalizas_Tot_2", *this, "."),
      dir_temp(true, kSeccionDirs, "Temporal", *this, "."),
      dir_go_amazon(true, kSeccionGeneral, "dir_go_amazon", *this, "."),
      dir_cache_webmaps(true, kSeccionDirs, "CacheWebMaps", *this, "."),
      dirs_mapas_inst1(true, kSeccionDirs, "dir_maps_inst1", *this, ""),
      dirs_mapas_inst2(true, kSeccionDirs, "dir_maps_inst2", *this, ""),
      dir_mapa_marcos(true, kSeccionDirs, "Dir_Mapas_Marcos", *this, ""),
      Recent_Url_Maps(true, "Recent_Url_Maps", *this, nullptr, 0),
      Recent_Maps(true, "Recent_Maps", *this, nullptr, 'M'),
      Recent_Tracks(true, "Recent_Tracks", *this, nullptr, 'T'),
      Recent_Wpts(true, "Recent_Wpts", *this, nullptr, 'W'),
      Recent_Rtes(true, "Recent_Rtes", *this, nullptr, 'R'),
      Recent_Dems(true, "Recent_Dems", *this, nullptr, 'D'),
      Recent_Fotos(true, "Recent_Fotos", *this, nullptr, 'F'),
      Recent_Profiles(true, "Recent_Profiles", *this, nullptr, 'P'),
      Favorites_Files(true, "Favorites_Files", *this, "", 0),
      RecentsT(15, 10, false),
      MyGPSs(true, kSeccionGeneral, "MyGPSs", *this, 10, ""),
      MyGPSs_GO(true, kSeccionGeneral, "MyGPSs_GO", *this, 10, "") {}

TConfig::~TConfig() {}

// The test and the creation share one lock, so two threads arriving together get the same store.
// The mutex is not recursive and is held while the constructor runs, so nothing the constructor
// calls may come back to Instance.
TConfig* TConfig::Instance() {
  std::lock_guard<std::mutex> g(InstanciaLock());
  if (Config == nullptr) Config = new TConfig();
  return Config;
}

// Config is cleared under the lock, but the delete comes after its release, so the write-back does
// not hold up Instance. Pointers to the old store that callers kept become invalid here, and a
// later Instance call makes a new store.
void TConfig::DeleteGlobals() {
  TConfig* c;
  {
    std::lock_guard<std::mutex> g(InstanciaLock());
    c = Config;
    Config = nullptr;
  }
  // The ini manager writes pending changes back when the store goes.
  delete c;
}

// Must be re-entrant: folder methods call one another while holding it, for example SetValorStr,
// then Guarda, then GetEncodedValue. One lock serves every folder setting, so there is no locking
// order to respect between settings.
TCriticalSectionVXR& TConfig::LockCarpetas() {
  static TCriticalSectionVXR* crit = new TCriticalSectionVXR();  // never destroyed: used at exit too
  return *crit;
}

void TConfig::Init() { TConfiguracion::Init(); }

// ---------------------------------------------------------------------- folders

DString TConfig::DirLista(TDirsConfig& lista, bool all, bool joined_when_no_first) {
  TCriticalSectionVXREntra guard(LockCarpetas());
  // With no first entry, joined_when_no_first decides: true gives the joined text of the list,
  // false an empty text. GetDirData passes true; the map and music getters pass false.
  const bool hay_primera = lista.vec.Existe(0);
  if (all || (!hay_primera && joined_when_no_first)) return lista.GetDecodedValue();
  if (!hay_primera) return DString();
  return lista.vec[0].GetDecodedValue();
}

DString TConfig::GetDirData(bool all) { return DirLista(dirs_data, all, true); }
// Tracks, waypoints, routes and downloads all resolve to the data folders, so changing dirs_data
// moves these getters together, along with macros 3, 4, 5 and 7, which call them.
DString TConfig::GetDirTracks(bool all) { return GetDirData(all); }
DString TConfig::GetDirWpts(bool all) { return GetDirData(all); }
DString TConfig::GetDirRutas(bool all) { return GetDirData(all); }
DString TConfig::GetDirDownloads(bool all) { return GetDirData(all); }
DString TConfig::GetDirTrackRutas() { return GetDirData(true); }
DString TConfig::GetDirMapas(bool all) { return DirLista(dirs_maps, all, false); }
DString TConfig::GetDirMusic(bool all) { return DirLista(dir_music, all, false); }

DString TConfig::GetDirRadars(DString& dir, bool user) {
  DString r;
  if (user) r = dir_SpeedCams.GetDecodedValue();
  // A setting still at "." fails ExisteCarpeta and falls back to the temporary folder. The
  // fallback itself is not checked or created here.
  if (!user || !ExisteCarpeta(r)) r = CarpetaTempCon("Radars");
  dir = r;
  return r;
}

DString TConfig::GetDirPOIs(DString& dir) {
  DString r = dir_POIs.GetDecodedValue();
  if (!ExisteCarpeta(r)) {
    TStringNomFitx p;
    p.Set_Path_Exe();
    p.str << "SeyvanData/POI";
    r = p.str;
  }
  dir = r;
  return r;
}

// False has two meanings. If the documents folder is unknown, dir comes back empty; if only the
// subfolder is missing, dir still holds the full path, so a caller can create it.
bool TConfig::GetDirMyDocs(TStringNomFitx& dir, const char* subfolder) {
  DString docs;
  DString nombre;
  if (!TStringNomFitx::GetMyDocsPath(docs, nombre) || docs.is_null()) {
    dir.str.Vacia();
    return false;
  }
  dir.str = docs;
  dir.Set_Final_Slash();
  dir.str << NoNulo(subfolder);
  return TFitxUtils::Verifica_Existencia_Carpeta(dir, false);
}

bool TConfig::GetDirMyDocs(DString& dir) {
  TStringNomFitx p;
  const bool ok = GetDirMyDocs(p, "Orvela");
  dir = p.str;
  return ok;
}

// ---------------------------------------------------------------------- macros

const char* TConfig::GetMacroText(int index) {
  if (index < 0 || index >= kNumMacros) return "";
  return kMacros[index];
}

// Cases follow the order of kMacros. The getters' success flags are ignored for radars, POIs and
// documents, so a macro can stand for a folder that has yet to be created; Crea_Carpetas depends
// on this for the fonts folder.
DString TConfig::GetMacroRealDir(int index) {
  TStringNomFitx carpeta;
  DString aux;
  switch (index) {
    case 0:
      carpeta.str = CarpetaExe();
      carpeta.str << "/symbols";
      break;
    case 1: carpeta.str = CarpetaExe(); break;
    case 2: carpeta.str = CarpetaAppData(); break;
    case 3: carpeta.str = GetDirTracks(false); break;
    case 4: carpeta.str = GetDirWpts(false); break;
    case 5: carpeta.str = GetDirRutas(false); break;
    case 6: carpeta.str = GetDirMapas(false); break;
    case 7: carpeta.str = GetDirDownloads(false); break;
    case 8:
      GetDirRadars(aux, true);
      carpeta.str = aux;
      break;
    case 9:
      GetDirPOIs(aux);
      carpeta.str = aux;
      break;
    case 10:
      GetDirRadars(aux, false);
      carpeta.str = aux;
      break;
    case 11:
      GetDirMyDocs(aux);
      carpeta.str = aux;
      break;
    case 12: carpeta.str = TStringNomFitx::Ret_Path_AppMain(); break;
    case 13:
      if (!TStringNomFitx::GetSystemDownloadsPath(aux)) aux.Vacia();
      carpeta.str = aux;
      break;
    case 14: {
      TStringNomFitx a("a");
      a.Set_Path_AppData();
      carpeta.str = a.npath();
      break;
    }
    default: return DString();
  }
  // The text after a macro normally brings its own separator. With "/data" for "$(OrvelaData)",
  // the path "$(OrvelaData)/x.db" becomes "/data/x.db"; a final '/' left here would double it.
  carpeta.Quita_Final_Slash();
  return carpeta.str;
}

bool TConfig::Decodifica_MacrosOrvela(TStringNomFitx& path) {
  int encontrada = -1;
  for (int i = 0; i < kNumMacros && *kMacros[i] != '\0'; i++) {
    if (path.str.StartsWith(kMacros[i], 1)) {
      encontrada = i;
      break;
    }
  }
  if (encontrada < 0) return false;
  const DString carpeta = GetMacroRealDir(encontrada);
  if (carpeta.is_null()) return false;
  if (path.str.Sustituye(kMacros[encontrada], carpeta.c_str()) <= 0) return false;
  // Runs after the replacement because the folder and the rest of the path may use different
  // separators, as with the fonts default, whose macro is followed by a backslash.
  path.Arregla_dir_carac();
  return true;
}

// Works on a copy and assigns only on success, so a false result leaves the caller's text
// untouched.
bool TConfig::Decodifica_MacrosOrvela(DString& path) {
  TStringNomFitx p(path.c_str());
  if (!Decodifica_MacrosOrvela(p)) return false;
  path = p.str;
  return true;
}

// ---------------------------------------------------------------------- default folders

namespace {

// base picks the parent: 0 the program's folder, 2 "Orvela" in the documents folder, 3 application
// data, 4 the temporary folder; other values take nom as the whole path. With documents at
// "/docs", "tracks" and base 2 give "/docs/Orvela/tracks/". Case 2 adds a '/' before nom because
// GetDirMyDocs returns its folder without one.
DString CarpetaPorDefecto(TConfig& cfg, const char* nom, int base) {
  DString d;
  switch (base) {
    case 0: {
      TStringNomFitx p;
      p.Set_Path_Exe();
      d = p.str;
      d << NoNulo(nom) << "/";
      break;
    }
    case 2: {
      DString docs;
      cfg.GetDirMyDocs(docs);
      d = docs;
      d << "/" << NoNulo(nom) << "/";
      break;
    }
    case 3: {
      TStringNomFitx p;
      p.Set_Path_AppData();
      d = p.str;
      d << NoNulo(nom) << "/";
      break;
    }
    case 4: {
      TStringNomFitx p(TStringNomFitx::Ret_Path_Temp().c_str());
      p.Set_Final_Slash();
      d = p.str;
      d << NoNulo(nom) << "/";
      break;
    }
    default: d = NoNulo(nom); break;
  }
  return d;
}

// Only the first character is tested, so a relative path such as "./maps" also counts as no folder
// chosen.
bool EsPuntoOVacio(const char* v) { return v == nullptr || *v == '\0' || *v == '.'; }

}  // namespace

// A setting that already names a folder is left as it is, without checking that the folder exists.
// If the default cannot be created the setting becomes empty, which counts as unset too, so the
// next call tries again.
void TConfig::Crea_Carpeta_si_Punto(TstringConfig& setting, const char* nom, int base) {
  const DString actual(setting.TstringConfig::cc_str());
  if (!EsPuntoOVacio(actual.c_str())) return;
  const DString carpeta = CarpetaPorDefecto(*this, nom, base);
  if (CreaCarpeta(carpeta)) {
    setting = carpeta;
  } else {
    setting = "";
  }
}

void TConfig::Crea_Carpeta_si_Punto(TDirConfig& setting, const char* nom, int base) {
  const DString actual = setting.GetDecodedValue();
  if (!EsPuntoOVacio(actual.c_str())) return;
  CreaCarpeta(CarpetaPorDefecto(*this, nom, base));
}

void TConfig::Crea_Carpetas(bool reset) {
  TCriticalSectionVXREntra guard(LockCarpetas());
  {
    // The macro is expanded in a local copy, so the setting keeps its text and follows the
    // documents folder if that moves. The default ends up as "AppData" inside the "Orvela"
    // documents folder.
    TStringNomFitx fuentes(dir_fonts_extended.GetDecodedValue().c_str());
    Decodifica_MacrosOrvela(fuentes);
    CreaCarpeta(fuentes.str);
  }
  // Read before the reset below, which writes "." over this setting.
  const DString mapas_antes(dir_mapas_old.TstringConfig::cc_str());
  if (reset) {
    TstringConfig* todas[] = {&dir_tracks_movingmap,
                              &dir_music,
                              &dirs_fotos,
                              &dir_downloads,
                              &dirs_maps,
                              &dirs_tracks,
                              &dirs_balizas,
                              &dirs_rutas,
                              &dirs_perfiles,
                              &dir_POIs,
                              &dir_SpeedCams,
                              &dirs_data,
                              &dir_mapas_old,
                              &dirs__tracks,
                              &dir_icons_balizas_tot,
                              &dir_temp,
                              &dir_go_amazon,
                              &dir_cache_webmaps};
    // SetValorStr is virtual, so a folder list reached through the base pointer also rebuilds its
    // entries. Settings absent from the array, such as dir_fonts_extended and dir_seyvan, survive
    // a reset.
    for (TstringConfig* s : todas) s->SetValorStr(".", true);
  }
  Crea_Carpeta_si_Punto(dir_mapas_old, "maps", 2);
  Crea_Carpeta_si_Punto(static_cast<TstringConfig&>(dirs__tracks), "tracks", 2);
  // Waypoints, routes, photos and profiles share one folder. That works because CreaCarpeta
  // reports success for a folder that already exists, so the second to fourth calls still store
  // the path.
  Crea_Carpeta_si_Punto(static_cast<TstringConfig&>(dirs_balizas), "waypoints", 2);
  Crea_Carpeta_si_Punto(static_cast<TstringConfig&>(dirs_rutas), "waypoints", 2);
  Crea_Carpeta_si_Punto(static_cast<TstringConfig&>(dirs_fotos), "waypoints", 2);
  Crea_Carpeta_si_Punto(static_cast<TstringConfig&>(dirs_perfiles), "waypoints", 2);
  Crea_Carpeta_si_Punto(dir_tracks_movingmap, "tracks", 2);
  Crea_Carpeta_si_Punto(dir_downloads, "downloads", 2);
  Crea_Carpeta_si_Punto(static_cast<TstringConfig&>(dirs_data), "data", 2);
  Crea_Carpeta_si_Punto(dir_go_amazon, "data", 2);
  Crea_Carpeta_si_Punto(dir_temp, "temp", 2);
  Crea_Carpeta_si_Punto(dir_icons_balizas_tot, "symbols", 0);
  Crea_Carpeta_si_Punto(dir_SpeedCams, "Radars", 2);
  Crea_Carpeta_si_Punto(dir_cache_webmaps, "temp/cache", 3);
  {
    TStringNomFitx p;
    p.Set_Path_Exe();
    // These two are plain strings, not settings: they are worked out again on each call and are
    // not stored in the ini.
    dir__icons = p.str;
    dir__icons << "symbols/IconsPlay";
    dir__icons_3D = p.str;
    dir__icons_3D << "symbols/3D";
  }

  if (dirs_maps.NumDirs() == 0) {
    DString lista(dir_mapas_old.TstringConfig::cc_str());
    if (reset && !mapas_antes.is_null() && !EsPuntoOVacio(mapas_antes.c_str()) && mapas_antes != lista) {
      lista << ";" << mapas_antes;
    }
    dirs_maps = lista;
  }
  // A one-time merge: with "A" in dirs_maps and "B" here, the list becomes "A;B". The setting is
  // then emptied; otherwise each run would append the same folder again.
  const DString inst1(dirs_mapas_inst1.TstringConfig::cc_str());
  if (!inst1.is_null()) {
    DString lista(dirs_maps.TstringConfig::cc_str());
    if (!lista.is_null()) lista << ";";
    lista << inst1;
    dirs_maps = lista;
    dirs_mapas_inst1 = "";
  }
  const DString inst2(dirs_mapas_inst2.TstringConfig::cc_str());
  if (!inst2.is_null()) {
    DString lista(dirs_maps.TstringConfig::cc_str());
    if (!lista.is_null()) lista << ";";
    // Only the first two characters, a drive such as "D:", are kept, so "D:/old/place" adds
    // "D:/maps" to the list.
    lista << inst2.Mid(0, 2) << "/maps";
    dirs_maps = lista;
    dirs_mapas_inst2 = "";
  }

  TstringConfig* textos[] = {&dir_downloads, &dir_mapas_old, &dir_icons_balizas_tot};
  for (TstringConfig* s : textos) s->Trim();
  TDirConfig* carpetas[] = {&dir_tracks_movingmap, &dir_POIs,          &dir_SpeedCams,  &dir_fonts_extended, &dir_temp,
                            &dir_go_amazon,        &dir_cache_webmaps, &dir_mapa_marcos};
  for (TDirConfig* s : carpetas) s->Trim();
  TDirsConfig* listas[] = {&dir_music,  &dirs_fotos,    &dirs_maps,           &dirs_tracks, &dirs_balizas,
                           &dirs_rutas, &dirs_perfiles, &dirs_Seyvan_DropBox, &dirs_data,   &dirs__tracks};
  // Comes after the defaults and merges above, so lists that are still empty pick up the final
  // stored text. The folder getters read vec, not the ini.
  for (TDirsConfig* l : listas) l->Init(false);

  // Emptied first so that a second call does not register the same lists twice. It holds pointers
  // to members of this store, so it must not delete them; Favorites_Files is not among them.
  RecentsT.Vacia();
  TConfigRecent* recientes[] = {&Recent_Url_Maps, &Recent_Maps, &Recent_Tracks, &Recent_Wpts,
                                &Recent_Rtes,     &Recent_Dems, &Recent_Fotos,  &Recent_Profiles};
  for (TConfigRecent* r : recientes) RecentsT.Anyade(*r, -1);

  if (DString(dir_tracks_movingmap.TstringConfig::cc_str()).StartsWith(".", 1)) {
    Warning_Orvela(63002, "Crea_Carpetas: the moving-map tracks folder is still the default", 2);
  }
}
