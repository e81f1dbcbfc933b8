/*
 * Connects to the device by FTP and fills the inherited fields (identity, gps ini, folders) from
 * what it reads there. InitDlg does the work in a fixed order: login, current folder, private
 * folder, session registration, ini files, then folders. Registration has to come before the ini
 * files, because those are read through "FTP1:" paths that resolve to the registered session. A
 * failed step returns false with its objects still held; Desconecta, run by the next InitDlg or by
 * the destructor, releases them.
 */
#include "TStorageElementSeyvan_byIP.h"

#include <cstring>

#include "TDeploymentSettings.h"
#include "TFicheroVXR_FTP.h"
#include "TInternetVXR.h"
#include "TMonitorProc.h"
#include "TOrvelUtils.h"
#include "TStringErr.h"
#include "TVXRSesionFTP.h"
#include "VLogG.h"
#include "Vectores.h"
#include "VersionOrvel.h"

namespace {

// It has no closing slash, so what is appended must bring its own, as in "FTP1:" plus
// "/home/priv".
constexpr const char* kPrefijoFtp = "FTP1:";

void Estado(TMonitorProc* monitor, const char* texto) {
  if (monitor != nullptr) monitor->texto_proceso = texto;
}

// True when a '/' or '\' separated component of the text is "..".
bool SubeCarpeta(const char* text) {
  const char* p = text;
  while (*p != '\0') {
    const char* fin = p;
    while (*fin != '\0' && *fin != '/' && *fin != '\\') ++fin;
    // Whole components are compared, so "a/../b" matches but "a..b" does not.
    if (fin - p == 2 && p[0] == '.' && p[1] == '.') return true;
    p = *fin != '\0' ? fin + 1 : fin;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- the Wi-Fi element

TStorageElementSeyvan_byIP::TStorageElementSeyvan_byIP(TElementoGPS* _padre, const char* _ip, const char* _passw)
    : TStorageElementSeyvan_Pocket(_padre, TStringNomFitx()), ftp(nullptr), inet(nullptr) {
  // Null arguments become empty text, so c_str() can be used on both later without a test.
  ip = _ip != nullptr ? _ip : "";
  passw = _passw != nullptr ? _passw : "";
  is_bad_device = false;
}

TStorageElementSeyvan_byIP::~TStorageElementSeyvan_byIP() { Desconecta(); }

// The session is unregistered before it is deleted, so no "FTP1:" path can reach a freed object.
// It goes before inet, which was handed to its Init. Both pointers return to null, which makes a
// repeated call harmless.
void TStorageElementSeyvan_byIP::Desconecta() {
  if (ftp != nullptr) {
    // Only our own registration goes: a newer element may have registered its session.
    DString resto;
    if (TFicheroVXR_FTP::SmellFTPPath_VXR(kPrefijoFtp, resto) == ftp) TFicheroVXR_FTP::Cancel_VXRSesionFTP(ftp);
    delete ftp;
    ftp = nullptr;
  }
  delete inet;
  inet = nullptr;
}

bool TStorageElementSeyvan_byIP::IsFile() { return false; }

bool TStorageElementSeyvan_byIP::EsHardDrive() { return false; }

bool TStorageElementSeyvan_byIP::Verifica_Conexion() { return ftp != nullptr && ftp->IsConnected(); }

bool TStorageElementSeyvan_byIP::isByFTP() { return true; }

DString TStorageElementSeyvan_byIP::JoinServerFolder(const DString& folder, const char* name) {
  DString out(folder);
  // An empty folder also gets the slash: "" and "/" both give "/priv", and "/home" gives
  // "/home/priv".
  if (out.is_null() || !out.EndsWith("/")) out << "/";
  out << name;
  return out;
}

bool TStorageElementSeyvan_byIP::InitDlg(TStringErr& string_error, TMonitorProc* monitor) {
  // 1.
  Desconecta();
  inet = new TInternetVXR("", "", nullptr);
  ftp = new TVXRSesionFTP();

  // 2. The device's plain FTP login; the port is a deployment setting.
  Estado(monitor, "FTP init...");
  if (!ftp->Init(*inet, ip.c_str(), "Seyvan", passw.c_str(), string_error, true, TDeploymentSettings::FtpPort())) {
    return false;
  }

  // 3.
  Estado(monitor, "FTP GetCurrDir");
  TStringNomFitx actual;
  TStringErr_i err_dir;
  ftp->GetCurrentDir(actual, err_dir);
  // Kept before the change to the private folder, because the fallback radar folder in step 9
  // hangs from this one.
  const DString carpeta = actual.str;

  // 4-5. The private folder opens only after the device's own site command.
  DString respuesta;
  const DString priv = JoinServerFolder(carpeta, "priv");
  bool ok = ftp->DoFtpCommand(true, "CALL PRIV", respuesta);
  // The folder change is tried only when the command succeeded, and a failure of either ends in
  // the same error text.
  if (ok) {
    TStringErr_i err_cd;
    ok = ftp->ChangeDir(priv.c_str(), err_cd, true);
  }
  if (!ok) {
    string_error = "FTP server seems not a Seyvan ";
    VLogG(__func__, SVL_ERR, Log_Local, 0, WIFI_TAG, "%s\r\n (error ChDir to: %s)\r\n", string_error.c_str(),
          priv.c_str());
    return false;
  }

  // 6.
  DString raiz(kPrefijoFtp);
  // With a login folder of "/home" this gives "FTP1:/home/priv", the root for both ini files and
  // later for prg_dir.
  raiz << priv;
  TFicheroVXR_FTP::Push_VXRSesionFTP(ftp);
  Estado(monitor, "FTP Reading config data");

  // 7.
  TStringNomFitx ini;
  ini.Set_Path_y_Fitx(raiz.c_str(), "gps.ini");
  Set_GPS_Ini(ini);
  TStringNomFitx reginfo;
  reginfo.Set_Path_y_Fitx(raiz.c_str(), "RegInfo.ini");
  DString product_text;
  DString nada_cid;
  // A failure here comes after registration, so "FTP1:" paths still lead to this session until
  // Desconecta runs.
  if (!TOrvelUtils::Read_Device_Id_From_RegInfo_ini(reginfo, device_id, soft_version, os, product_text, unittype,
                                                    unitletter, nada_cid)) {
    string_error = "RegInfo file not found in the Seyvan FTP server";
    return false;
  }
  product = GetProduct(std::string(product_text.c_str()));
  nom.str = GetProductFriendlyName(product).c_str();
  VLogG(__func__, SVL_DEBUGX, Log_Local, 0, WIFI_TAG,
        "gps_ini=%s . reginfo=%s . device_id=%s . soft_version=%s . os=%s . productName=%s . unittype=%s . "
        "unitletter=%s . nada_cid=%s",
        gps_ini.nom_total(), reginfo.nom_total(), device_id.c_str(), soft_version.c_str(), os.c_str(),
        product_text.c_str(), unittype.c_str(), unitletter.c_str(), nada_cid.c_str());

  // 8. Speed-camera folders as the phone names them, rewritten onto the server.
  VectorS<DString> radares(2, 2);
  LeePathsN_GPS_INI(radares, DString("SpeedCams"), DString("SpeedCams"));
  // Running from the last entry to the first means a removal cannot shift entries that are still
  // to be visited.
  for (int i = radares.Numero() - 1; i >= 0; --i) {
    if (!radares.Existe(i)) continue;
    TransformPath_iPhone(radares[i], kPrefijoFtp);
    if (radares[i].is_null()) radares.Elimina(i);
  }

  // 9.
  dir_data = "FTP1:/";
  dirs_maps = "FTP1:/";
  if (radares.Numero() > 0 && radares.Existe(0)) {
    dir_radars = radares[0];
  } else {
    // Used when no folder survived the rewriting: "/home" gives "FTP1:/home/Radars".
    dir_radars = kPrefijoFtp;
    dir_radars << JoinServerFolder(carpeta, "Radars");
  }
  VLogG(__func__, SVL_DEBUGX, Log_Local, 0, WIFI_TAG, "dir_data=%s . dirs_maps=%s . dir_radars=%s", dir_data.c_str(),
        dirs_maps.c_str(), dir_radars.c_str());

  // 10.
  GetMapCapsFromOs();
  // Set after GetMapCapsFromOs, so false stands whatever that call chose.
  accepts_ecw = false;
  // These names copy dir_data, and the last two copy tracks.nom, so dir_data must already be set.
  tracks.nom = dir_data.c_str();
  wpts.nom = dir_data.c_str();
  rutas0.nom = dir_data.c_str();
  Actividades.nom = tracks.nom;
  Turutas.nom = tracks.nom;
  prg_dir = raiz;

  // 11.
  Estado(monitor, "FTP End Connect");
  return true;
}

void TStorageElementSeyvan_byIP::TransformPath_iPhone(DString& entry, const char* prefix) {
  // The search starts at index 1, so a marker at the very start is not accepted.
  // "/var/x/Documents/Maps" gives position 6, and skipping 10 more characters leaves "/Maps".
  // "/Library" is tried only when "/Documents" was not found.
  int pos = entry.strstrpos("/Documents", 1);
  int largo = static_cast<int>(std::strlen("/Documents"));
  if (pos < 1) {
    pos = entry.strstrpos("/Library", 1);
    largo = static_cast<int>(std::strlen("/Library"));
  }
  if (pos < 1) {
    entry = "";
    return;
  }
  const char* resto = entry.c_str() + pos + largo;
  // The slash is dropped here because one is added again below. A path that ends at "/Documents"
  // therefore becomes the prefix plus "/".
  if (*resto == '/') ++resto;
  // The device names the folder; it must stay below the server's root.
  if (SubeCarpeta(resto)) {
    entry = "";
    return;
  }
  DString out(prefix != nullptr ? prefix : "");
  out << "/" << resto;
  // The result is built apart and assigned last, because resto points into the text of entry.
  entry = out;
}
