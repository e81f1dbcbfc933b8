// The process-wide folders of the path class: program, application data, temp,
// documents, and the "$(OrvelaApp)" macro. Every value is worked out under one
// lock, so a first use from several threads at once works it out once.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "DString.h"
#include "Rand.h"
#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "platform/curdir.h"
#include "platform/drives.h"
#include "platform/folders.h"

// Keeps the folder values that path objects use to place a file name in a known folder, and works
// out the program, application-data and temp folders on first use. Host code can store a folder
// beforehand through the Set_this_Path setters; a value already stored is used instead of being
// worked out. The Set_Path methods copy the folder under the lock and then rebuild the object's
// own path around its file name. A missing library folder falls back to application data, and that
// in turn to the program folder. The Reduce and Expande methods swap a leading folder for a short
// label and back.
DString TStringNomFitx::dir_exe;
DString TStringNomFitx::app_path;
// Set_Path_AppData and GetAppDataPath read this copy, while Ret_Path_AppData reads app_path. The
// setter and Config_Path_AppData_win32 write both, which keeps the two in agreement.
DString TStringNomFitx::global_path_app_data;
DString TStringNomFitx::dir_temp;
DString TStringNomFitx::main_app_path;
DString TStringNomFitx::dir_mydocs;
DString TStringNomFitx::lib_path;
DString TStringNomFitx::dir_caches;
DString TStringNomFitx::root_dir_data;
DString TStringNomFitx::dir_sdcard;
DString TStringNomFitx::dir_seyvan_files_sdcard;
DString TStringNomFitx::nom_exe;

namespace {

const char* const kMacroApp = "$(OrvelaApp)";

// The mutex is recursive because locked methods call each other: Calcula_DirTemp_System holds it
// while Set_Path_AppData takes it again, and that one calls Config_Path_AppData_win32, which takes
// it a third time. A plain mutex would deadlock there.
std::recursive_mutex& Lock() {
  static std::recursive_mutex* m = new std::recursive_mutex();  // never destroyed: used at exit too
  return *m;
}

// 2: the application-data folder is in use; 1: given up, the program folder serves.
int g_mode = 2;
// Goes up before the first attempt to create the temp folder in Calcula_DirTemp_System, so that
// method tries at most once per process.
int g_temp_creado = 0;

// A native folder in our syntax ("C:/..."); the native text when no drive holds it.
DString DeNativo(const std::string& native) {
  std::string nuestro;
  DString out;
  // Both branches yield a C string, which is copied into out before nuestro goes away.
  out = plat::fromNative(native.c_str(), &nuestro) ? nuestro.c_str() : native.c_str();
  return out;
}

// The last component of a folder text (either separator).
std::string UltimoNombre(const char* carpeta) {
  // A null folder counts as empty text, and the result is then empty too.
  std::string s = carpeta != nullptr ? carpeta : "";
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  const size_t b = s.find_last_of("/\\");
  // For "C:/Apps/Orvela/" the loop drops the final slash, the last separator is at index 7, and
  // the text from index 8 is "Orvela".
  return b == std::string::npos ? s : s.substr(b + 1);
}

// Stores a folder without its final slash, so that replacing it with a label leaves the separator
// in the rest of the path: "C:/Docs/a.txt" becomes "Docs/a.txt", not "Docsa.txt".
void SetCarpetaSinBarra(DString& destino, const char* path) {
  DString v(path);
  // The length test keeps the slash of a bare root: "C:/" has 3 characters and stays whole, while
  // "C:/a/" has 5 and becomes "C:/a".
  if (v.strlen() > 4 && (v.Ultimo_Caracter() == '/')) v[v.strlen() - 1] = 0;
  if (v.is_null()) {
    destino = static_cast<const char*>(nullptr);
    return;
  }
  // Assigning from the C text makes the stored copy end at the zero written above.
  destino = v.c_str();
}

// The caller must hold the lock, since this reads and writes dir_exe without taking it.
void CalculaDirExe() {
  // A folder given through Set_this_Path_Exe, or worked out earlier, is kept.
  if (!TStringNomFitx::dir_exe.is_null()) return;
  std::string exe;
  if (!plat::ProgramFile(&exe)) exe = "/";
  TStringNomFitx p;
  p.str = DeNativo(exe);
  p.Simplifica_Path_DirsDoblePuntos();
  p.Arregla_dir_carac();
  DString carpeta = p.npath();
  // Removes a trailing "/." component: "C:/Orvela/." has 11 characters, and the first 9 are
  // "C:/Orvela".
  if (carpeta.strlen() > 2 && carpeta.Ultimo_Caracter() == '.') carpeta = carpeta.Mid(0, carpeta.strlen() - 2);
  TStringNomFitx::dir_exe = carpeta;
}

// With folder "C:/Docs" and label "Docs", n is 7, so "C:/Docs/a.txt" keeps "/a.txt" and becomes
// "Docs/a.txt". When nothing matches, the path is left as it was and the result is false, which
// lets callers try one folder after another.
bool ReemplazaPrincipio(TStringNomFitx& p, const DString& carpeta, const char* etiqueta) {
  if (carpeta.is_null()) return false;
  const int n = carpeta.strlen();
  if (Dstrncmpi(p.str.c_str(), carpeta.c_str(), n) != 0) return false;
  // The new text is built in a separate string because the part still to be appended lies inside
  // p.str.
  DString nuevo(etiqueta);
  nuevo << (p.str.c_str() + n);
  p.str = nuevo;
  return true;
}

// The inverse of ReemplazaPrincipio: here the length comes from the label. "Docs/a.txt" with label
// "Docs" skips 4 characters and becomes "C:/Docs/a.txt".
bool ExpandePrincipio(TStringNomFitx& p, const char* etiqueta, const DString& carpeta) {
  if (carpeta.is_null()) return false;
  const int n = static_cast<int>(std::char_traits<char>::length(etiqueta));
  if (Dstrncmpi(p.str.c_str(), etiqueta, n) != 0) return false;
  DString nuevo(carpeta);
  nuevo << (p.str.c_str() + n);
  p.str = nuevo;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- setters

void TStringNomFitx::Set_this_Path_Exe(const char* path) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  TStringNomFitx p;
  p.str = path;
  p.Simplifica_Path_DirsDoblePuntos();
  dir_exe = p.npath();
}

void TStringNomFitx::Set_this_Path_de_AppData(const char* path, bool crea_temp) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  app_path = path;
  global_path_app_data = path;
  // Creates the same "temp" subfolder that Calcula_DirTemp_System later points to. A dir_temp
  // already worked out is not changed here, so call this setter before the first use of the temp
  // folder.
  if (crea_temp) {
    TStringNomFitx temp;
    temp.str = path;
    temp.str << "/temp";
    TFitxUtils::Crea_Carpeta(temp, false, nullptr);
  }
}

// The path is stored exactly as given; it is the text that "$(OrvelaApp)" stands for and the
// folder behind the "App" label.
void TStringNomFitx::Set_this_Path_Main_App(const char* path) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  main_app_path = path;
}

void TStringNomFitx::Set_this_Path_AppLib(const char* path) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  lib_path = path;
}

void TStringNomFitx::Set_this_Path_Root_Data(const char* path) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  root_dir_data = path;
}

// A folder stored here stops Calcula_DirTemp_System from being called on first use; storing null
// makes the next use work it out again.
void TStringNomFitx::Set_this_Path_Temp(const char* path) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  dir_temp = path;
}

void TStringNomFitx::Set_this_Path_Caches(const char* path) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  dir_caches = path;
}

void TStringNomFitx::Set_this_Path_MyDocuments(const char* path) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  SetCarpetaSinBarra(dir_mydocs, path);
}

void TStringNomFitx::Set_this_Path_SD(const char* path) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  SetCarpetaSinBarra(dir_sdcard, path);
}

void TStringNomFitx::Set_this_Path_Seyvan_Files_SD(const char* path) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  SetCarpetaSinBarra(dir_seyvan_files_sdcard, path);
}

// ---------------------------------------------------------------- working the folders out

void TStringNomFitx::Config_Path_AppData_win32() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  // After giving up once, later calls return here with the folder still null, and Set_Path_AppData
  // then uses the program folder.
  if (g_mode != 2) return;
  if (app_path.is_null()) {
    DString comun;
    DString nombre;
    // When the system gives no folder, g_mode stays 2, so a later call tries again.
    if (GetStandardFolderPath(35, comun, nombre) && !comun.is_null()) {
      CalculaDirExe();
      DString ap(comun);
      // The subfolder takes the name of the program's own folder: a program in "C:/Apps/Orvela"
      // gets "Orvela" under the data folder.
      ap << "/" << UltimoNombre(dir_exe.c_str()).c_str();
      app_path = ap;
      TStringNomFitx carpeta;
      carpeta.str = app_path;
      if (!TFitxUtils::Verifica_Existencia_Carpeta(carpeta, false)) {
        TFitxUtils::Crea_Carpeta(carpeta, false, nullptr);
        // Success is judged by looking for the folder again, not by the result of the creation
        // call.
        if (!carpeta.Verifica_Existencia_Carpeta(false)) {
          app_path = static_cast<const char*>(nullptr);
          g_mode = 1;
        }
      }
    }
  }
  // Also runs when app_path was already set, so this copy catches up with it.
  global_path_app_data = app_path;
}

void TStringNomFitx::Calcula_DirTemp_System() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  TStringNomFitx p;
  // p starts with no file name, so what remains after the cd is the folder alone. The order
  // matters: the base folder first, then the subfolder, then the closing slash.
  p.Set_Path_AppData();
  p.cd("temp", true);
  p.Set_Final_Slash();
  if (!TFitxUtils::Verifica_Existencia_Carpeta(p, false) && g_temp_creado == 0) {
    ++g_temp_creado;
    TFitxUtils::Crea_Carpeta(p, false, nullptr);
  }
  dir_temp = p.str;
}

// ---------------------------------------------------------------- placing a path

bool TStringNomFitx::Set_Path_Exe() {
  // The shared value is copied inside the inner block so that the lock is released before the
  // object's own path is rebuilt.
  DString carpeta;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    CalculaDirExe();
    carpeta = dir_exe;
  }
  // The file name is saved before Set_Path_y_Fitx replaces the path it is taken from.
  const std::string nombre = nom_fitx_ext();
  Set_Path_y_Fitx(carpeta.c_str(), nombre.c_str());
  return true;
}

TStringNomFitx& TStringNomFitx::Set_Path_ExeD(const char* subdir) {
  Set_Path_Exe();
  if (subdir != nullptr && *subdir != '\0') cd(subdir, true);
  return *this;
}

// Asks the platform for the program file on each call and does not look at dir_exe, so a folder
// set by Set_this_Path_Exe has no effect here. On failure the path is unchanged.
bool TStringNomFitx::Set_Path_ExeF() {
  std::string exe;
  if (!plat::ProgramFile(&exe)) return false;
  TStringNomFitx p;
  p.str = DeNativo(exe);
  const DString carpeta = p.npath();
  const std::string nombre = nom_fitx_ext();
  Set_Path_y_Fitx(carpeta.c_str(), nombre.c_str());
  return true;
}

bool TStringNomFitx::Set_Path_AppData() {
  DString carpeta;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    if (global_path_app_data.is_null()) Config_Path_AppData_win32();
    carpeta = global_path_app_data;
  }
  // No data folder could be had, so the program folder serves.
  if (carpeta.is_null()) return Set_Path_Exe();
  const std::string nombre = nom_fitx_ext();
  Set_Path_y_Fitx(carpeta.c_str(), nombre.c_str());
  return true;
}

bool TStringNomFitx::Set_Path_AppDataD(const char* subdir) {
  const bool ok = Set_Path_AppData();
  if (subdir != nullptr && *subdir != '\0') cd(subdir, true);
  return ok;
}

bool TStringNomFitx::Set_Path_AppLog() { return Set_Path_AppData(); }

bool TStringNomFitx::Set_Path_AppLib() {
  DString carpeta;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    carpeta = lib_path;
  }
  if (carpeta.is_null()) return Set_Path_AppData();
  const std::string nombre = nom_fitx_ext();
  Set_Path_y_Fitx(carpeta.c_str(), nombre.c_str());
  return true;
}

// Prefers application data only if that folder is already known; it does not work it out just to
// decide. Otherwise the file stays beside the program, unless it exists there and cannot be opened
// for writing.
bool TStringNomFitx::Set_Path_Exe_o_AppData() {
  bool hay_app;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    hay_app = !global_path_app_data.is_null();
  }
  if (hay_app) return Set_Path_AppData();
  Set_Path_Exe();
  // A file that does not exist yet is not tested, and its path stays in the program folder.
  if (TFitxUtils::Verifica_Existencia_Archivo(*this, 0)) {
    TFicheroVXR f;
    TStringErr_i err;
    // Opening for both reading and writing is the test itself. Set_Path_AppData then moves the
    // same file name to the data folder.
    if (!f.Abre(*this, FITX_VXR_LEERESCRIBIR | FITX_VXR_BINARIO | FITX_VXR_64BITS | FITX_VXR_NO_EVENT, &err)) {
      return Set_Path_AppData();
    }
  }
  return true;
}

bool TStringNomFitx::Set_Path_Temp() {
  DString carpeta;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    if (dir_temp.is_null()) Calcula_DirTemp_System();
    carpeta = dir_temp;
  }
  const std::string nombre = nom_fitx_ext();
  Set_Path_y_Fitx(carpeta.c_str(), nombre.c_str());
  return true;
}

bool TStringNomFitx::Set_Path_Docs() {
  DString docs;
  DString nombre_docs;
  // When there is no documents folder the path is left untouched.
  if (!GetMyDocsPath(docs, nombre_docs)) return false;
  const std::string nombre = nom_fitx_ext();
  Set_Path_y_Fitx(docs.c_str(), nombre.c_str());
  return true;
}

void TStringNomFitx::SetTempFile(bool ponRandName) {
  // A path with no text has no name to keep, so it gets a random one even when the caller did not
  // ask for it.
  if (ponRandName || str.is_null()) {
    SetTempFile_RandName();
  } else {
    Set_Path_Temp();
  }
}

void TStringNomFitx::SetTempFile_RandName() {
  DString nombre;
  Rand::RandomText(nombre, 10);
  // The name must be in place first, because Set_Path_Temp keeps whatever file name the path holds
  // and changes only the folder.
  str = nombre;
  Set_Path_Temp();
}

// ---------------------------------------------------------------- queries

DString TStringNomFitx::Ret_Path_Exe() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return DString(dir_exe);
}

DString TStringNomFitx::Ret_Path_AppData() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return DString(app_path);
}

DString TStringNomFitx::Ret_Path_AppMain() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return DString(main_app_path);
}

DString TStringNomFitx::Ret_Path_MyDocs() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return DString(dir_mydocs);
}

DString TStringNomFitx::Ret_Path_Caches() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return DString(dir_caches);
}

const char* TStringNomFitx::RetPathExe() { return dir_exe.c_str(); }

DString TStringNomFitx::Ret_Path_Temp() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (dir_temp.is_null()) Calcula_DirTemp_System();
  return DString(dir_temp);
}

bool TStringNomFitx::GetPathTemp(DString& path, DString& display_name) {
  path = Ret_Path_Temp();
  display_name = path;
  return true;
}

bool TStringNomFitx::GetAppDataPath(DString& path, DString& display_name) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  path = global_path_app_data;
  display_name = global_path_app_data;
  return true;
}

bool TStringNomFitx::GetMyDocsPath(DString& mydocs, DString& display_name) {
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    if (!dir_mydocs.is_null()) {
      mydocs = dir_mydocs;
      // A folder set by the host goes by this fixed name, while one from the system goes by its
      // last component. Reducing and expanding both take their label from here, so a label is
      // undone correctly only while the same source is in use.
      display_name = "Docs";
      return true;
    }
  }
  return GetStandardFolderPath(5, mydocs, display_name);
}

bool TStringNomFitx::GetDesktopFolderPath(DString& path, DString& display_name) {
  return GetStandardFolderPath(16, path, display_name);
}

// Turns a numeric folder id into a path with forward slashes and a short name. An unknown id or a
// failed platform call returns false, with display_name empty and folderpath unchanged.
bool TStringNomFitx::GetStandardFolderPath(int id_standard_folder, DString& folderpath, DString& display_name) {
  display_name = "";
  std::string native;
  bool ok = false;
  switch (id_standard_folder) {
    case 5:  // documents
      ok = plat::DocumentsFolder(&native);
      break;
    case 0:   // desktop
    case 16:  // desktop folder
      ok = plat::DesktopFolder(&native);
      break;
    case 26:  // application data of the user
    case 28:  // local application data
    case 35:  // common application data
      ok = plat::UserDataFolder(&native);
      break;
    case 38:  // program files
    case 42: ok = plat::ProgramFilesFolder(&native); break;
    default: break;
  }
  if (!ok) return false;
  display_name = UltimoNombre(native.c_str()).c_str();
  folderpath = DeNativo(native);
  // DeNativo hands back the native text when it cannot convert it, so backslashes may still be
  // present.
  folderpath.Sustituye('\\', '/');
  return true;
}

bool TStringNomFitx::GetSystemDownloadsPath(DString&) { return false; }

// Without a stored folder both outputs keep their previous contents, so callers must test the
// result.
bool TStringNomFitx::GetPathSD(DString& path, DString& display_name) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (dir_sdcard.is_null()) return false;
  path = dir_sdcard;
  display_name = "SDCard";
  return true;
}

bool TStringNomFitx::GetPathSeyvanFilesSD(DString& path) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (dir_seyvan_files_sdcard.is_null()) return false;
  path = dir_seyvan_files_sdcard;
  return true;
}

bool TStringNomFitx::HasPathSeyvanFilesSD() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return !dir_seyvan_files_sdcard.is_null();
}

bool TStringNomFitx::GetPathRootData(DString& path) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (root_dir_data.is_null()) return false;
  path = root_dir_data;
  return true;
}

void TStringNomFitx::DeleteGlobals() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  // Null marks a folder as not yet known, so a later Set_Path_Exe or Set_Path_Temp works its value
  // out afresh. g_mode and g_temp_creado keep their values across this.
  for (DString* d : {&dir_exe, &nom_exe, &app_path, &lib_path, &dir_mydocs, &dir_sdcard, &dir_seyvan_files_sdcard,
                     &global_path_app_data, &main_app_path, &dir_temp}) {
    *d = static_cast<const char*>(nullptr);
  }
}

// ---------------------------------------------------------------- macros and short labels

void TStringNomFitx::CodificaNomFitx() {
  const DString app = Ret_Path_AppMain();
  if (app.is_null()) return;
  // With main folder "C:/Orvela", "C:/Orvela/img/a.bmp" becomes "$(OrvelaApp)/img/a.bmp".
  // DescodificaNomFitx puts in the folder current at that time, so an encoded path still resolves
  // after the main folder changes.
  str.Sustituye(app.c_str(), kMacroApp);
}

void TStringNomFitx::DescodificaNomFitx() {
  const DString app = Ret_Path_AppMain();
  if (app.is_null()) return;
  str.Sustituye(kMacroApp, app.c_str());
}

bool TStringNomFitx::ReducePathMyDocs() {
  DString docs;
  DString nombre;
  if (!GetMyDocsPath(docs, nombre)) return false;
  return ReemplazaPrincipio(*this, docs, nombre.c_str());
}

bool TStringNomFitx::ReducePathMyDocs_Ext() {
  if (ReducePathMyDocs()) return true;
  // The temporary string lives until the end of the full expression, so its pointer stays valid
  // during the call.
  return ReducePath(Ret_Path_Temp().c_str(), "Temp");
}

bool TStringNomFitx::ReducePath(const char* carpeta, const char* etiqueta) {
  return ReemplazaPrincipio(*this, DString(carpeta), etiqueta);
}

// The first folder that matches wins and the rest are not tried. Order therefore decides nested
// cases: for a program folder inside the main folder, the path is labelled "App" and not "Exe".
// Asking for the temp folder may work it out and create it.
bool TStringNomFitx::ReducePathUser() {
  if (ReducePathMyDocs_Ext()) return true;
  if (ReducePath(Ret_Path_AppMain().c_str(), "App")) return true;
  if (ReducePath(Ret_Path_Exe().c_str(), "Exe")) return true;
  DString sd;
  DString nombre;
  return GetPathSD(sd, nombre) && ReducePath(sd.c_str(), "SDCard");
}

bool TStringNomFitx::ExpandePathMyDocs() {
  DString docs;
  DString nombre;
  // A label without text would have length 0 and could match any path, putting the documents
  // folder in front of it.
  if (!GetMyDocsPath(docs, nombre) || nombre.is_null()) return false;
  return ExpandePrincipio(*this, nombre.c_str(), docs);
}

bool TStringNomFitx::ExpandePathMyDocs_Ext() {
  if (ExpandePathMyDocs()) return true;
  return ExpandePrincipio(*this, "Temp", Ret_Path_Temp());
}

// Tries the labels in the same order as ReducePathUser and with the same texts; a label changed in
// one must be changed in the other, or reduced paths no longer expand.
bool TStringNomFitx::ExpandePathUser() {
  if (ExpandePathMyDocs_Ext()) return true;
  if (ExpandePrincipio(*this, "App", Ret_Path_AppMain())) return true;
  if (ExpandePrincipio(*this, "Exe", Ret_Path_Exe())) return true;
  DString sd;
  DString nombre;
  return GetPathSD(sd, nombre) && ExpandePrincipio(*this, "SDCard", sd);
}

// ---------------------------------------------------------------- start-up directory

TCurrentDir TCurrentDir::al_arrancar;

TCurrentDir::TCurrentDir() {
  // Zeroing first leaves an empty text when the constructor returns early, and supplies the
  // terminator for the copy below.
  std::memset(dir, 0, sizeof(dir));
  std::string nativo;
  std::string ruta;
  // Built before main: the mount table is read only when the directory may lie on
  // a volume with a letter of its own, so a start-up pays for it only then.
  if (!plat::CurrentDirectory(&nativo) || !plat::fromNativeExisting(nativo.c_str(), &ruta) || ruta.size() < 3) return;
  // "X:/rest" becomes "X:\rest", the drive-rooted form of the record.
  std::replace(ruta.begin(), ruta.end(), '/', '\\');
  // A directory longer than the buffer is cut, leaving at least one zero byte at the end.
  const size_t n = std::min(ruta.size(), sizeof(dir) - 1);
  std::memcpy(dir, ruta.data(), n);
}
