/*
 * Builds the node of a handheld device from the folder that holds its "gps.ini": it identifies the
 * product, then fills the lists of data, map and radar folders. Both constructors run Construye,
 * which reads the identity first because the name, the capabilities and the folders all depend on
 * product, unittype and unitletter. InitProductValues picks a base folder for the product, and
 * InitFolders turns it into lists, either from fixed subfolders or from "gps.ini" entries that
 * Get_Device_Path maps to a volume. Construction is not a pure read: it can replace "RegInfo.ini"
 * with its old copy and create folders that "gps.ini" names.
 */
#include "TStorageElementSeyvan_Pocket.h"

#include "TConfiguracion.h"
#include "TFicheroVXR_wpd.h"
#include "TFitxUtils.h"
#include "TIndiceMapas.h"
#include "TOrvelUtils.h"
#include "TStorageElementUnits.h"
#include "TStorageHost.h"
#include "TStringErr.h"
#include "TmtpDevices.h"
#include "VLogG.h"

using namespace storage_units;

// ====================================================================== life

TStorageElementSeyvan_Pocket::TStorageElementSeyvan_Pocket(TElementoGPS* _padre, const TStringNomFitx& path)
    : TStorageElementBase(_padre) {
  Construye(path);
}

TStorageElementSeyvan_Pocket::TStorageElementSeyvan_Pocket(TElementoGPS* _padre) : TStorageElementBase(_padre) {
  Construye(TStringNomFitx());
}

void TStorageElementSeyvan_Pocket::Construye(const TStringNomFitx& path) {
  accepts_ecw = false;
  downloaded_file_size = 0;
  new_version_update = 0;
  is_version_updated = false;
  is_updating_from_repair = false;
  is_repairing = false;
  is_repairing_update = false;
  is_repairing_update_inside = false;
  is_repairing_call = false;
  is_formatting = false;
  is_checkeddisk = false;
  exist_update_xml = false;
  is_Only_SD_Device = false;
  is_space_SD_Device = false;
  is_space_Internal_Device = false;
  no_news_times = 0;
  unit_type_selected = 0;

  is_msg_canceled = false;
  is_corrupted_device = false;
  is_bad_device = false;
  is_Version_Updatable_from_Vessa = true;
  is_Version_Report_from_Vessa = true;
  // As this runs during construction, an override in a further subclass is not reached. The
  // assignments after it win over whatever it sets in the same fields.
  Reset_Variables(true, true);

  type_files_backup = "*.*";
  drive_selected.str.Vacia();
  updatexml_exefile.str.Vacia();
  xml_copy_from.str.Vacia();
  xml_copy_to.str.Vacia();
  exist_update_xml = false;
  is_Only_SD_Device = false;
  accepts_ecw = false;

  // Without a path the bare names "RegInfo.ini" and "update.xml" would be files of
  // the working folder: an element without a path reads and restores nothing.
  const bool con_ruta = !path.str.is_null();
  gps_ini = path;
  bool ok = false;
  if (con_ruta) {
    ok = ReadRegInfoIni();
    // Only the file name is replaced, so gps_ini stays in the folder of the given path. CarpetaIni
    // and the later reads of "gps.ini" start from there.
    gps_ini.Set_nom_fitx_ext("gps.ini");
  } else {
    product = product_None;
    is_Version_Updatable_from_Vessa = false;
    // ReadRegInfoIni reports this event itself, so only the branch without a path has to do it.
    // With no product and no files the 0 passed here is turned into 4.
    ManageCountlyEvent(0);
  }

  // This element owns its map index, unlike the desktop one. It is made for a bad device too,
  // before the early return below.
  IndiceMapas = new TIndiceMapas(this);
  // These assignments must follow ReadRegInfoIni, which fills device_id; placed earlier they would
  // not hand the nodes the id just read.
  tracks.device_id = device_id;
  wpts.device_id = device_id;
  rutas0.device_id = device_id;
  radars.device_id = device_id;
  Actividades.device_id = device_id;
  Turutas.device_id = device_id;

  nom.str = GetProductFriendlyName(product).c_str();

  // Comes before the return for a bad device, so it also runs when no product was recognised.
  if (con_ruta) Manage_Update_Xml();

  unit_type_selected = 1;
  is_space_SD_Device = true;
  is_space_Internal_Device = true;

  // ok is false without a path as well as for an unknown product. Such an element stays in the
  // tree with its folder lists unfilled and its device name unread.
  if (!ok) {
    is_bad_device = true;
    return;
  }
  new_version_update = -1;
  InitProductValues();

  // The device name fetched here is what Nom__Elemento puts after the product name: "X" with
  // device name "Y" shows as "X: Y". Outside MTP paths this step is skipped.
  if (EsPathMTP(path.nom_total())) {
    IndiceMapas->open_maps = false;
    TFicheroVXR_wpd::GetDevice_FName(path, device_fname);
  }
}

TStorageElementSeyvan_Pocket::~TStorageElementSeyvan_Pocket() {
  // The base destructor does not delete the index, so leaving this out would leak it.
  delete IndiceMapas;
  IndiceMapas = nullptr;
}

// ====================================================================== overrides

void TStorageElementSeyvan_Pocket::Nom__Elemento(DString& nome) {
  nome = nom.str;
  if (!device_fname.is_null()) nome << ": " << device_fname;
}

bool TStorageElementSeyvan_Pocket::GetPathDestino(TTipoObjetoGPS, DString&) { return false; }

bool TStorageElementSeyvan_Pocket::GetPathProgram(TTipoObjetoGPS, DString&) { return false; }

bool TStorageElementSeyvan_Pocket::SelectDriveDevice(TElementoGPS*) { return true; }

bool TStorageElementSeyvan_Pocket::SelectSubfolderDevice(TElementoGPS*, DString&) { return false; }

int TStorageElementSeyvan_Pocket::AcceptsFile(TTipoObjetoGPS, const TStringNomFitx&, DString&) { return 1; }

bool TStorageElementSeyvan_Pocket::EsHardDrive() { return true; }

void TStorageElementSeyvan_Pocket::Click_Command_Popup_Archivo_Update_Seyvan(bool) {}

int TStorageElementSeyvan_Pocket::Tipo_Programa() { return 10; }

bool TStorageElementSeyvan_Pocket::Is_Selection_Canceled() { return is_msg_canceled; }

bool TStorageElementSeyvan_Pocket::isByFTP() { return false; }

// ====================================================================== products

namespace {

// Compares by number, and the lists below are bare enumerator values. Renumbering EProduct would
// change the groups without a compile error, and a new product belongs to no group until its
// number is added.
bool Es(EProduct p, std::initializer_list<int> lista) {
  for (int v : lista)
    if (static_cast<int>(p) == v) return true;
  return false;
}

}  // namespace

bool TStorageElementSeyvan_Pocket::IsSeyvanModel1Product() const { return Es(product, {1}); }
bool TStorageElementSeyvan_Pocket::IsSeyvanModel2Product() const { return Es(product, {2}); }
bool TStorageElementSeyvan_Pocket::IsSeyvanModel2PlusProduct() const { return Es(product, {3}); }
bool TStorageElementSeyvan_Pocket::IsSeyvanModel2DosProduct() const { return Es(product, {4}); }
bool TStorageElementSeyvan_Pocket::IsSeyvanModel2DosPlusProduct() const { return Es(product, {5}); }
bool TStorageElementSeyvan_Pocket::IsSeyvanAnyModel2Product() const { return Es(product, {2, 3, 4, 5}); }
bool TStorageElementSeyvan_Pocket::IsSeyvanModel3Product() const { return Es(product, {6}); }
bool TStorageElementSeyvan_Pocket::IsSeyvanModel4Product() const { return Es(product, {7}); }
bool TStorageElementSeyvan_Pocket::IsSeyvanModel5Product() const { return Es(product, {8}); }
bool TStorageElementSeyvan_Pocket::IsSeyvanModel5PlusProduct() const { return Es(product, {9}); }
bool TStorageElementSeyvan_Pocket::IsSeyvanAnyModel5Product() const { return Es(product, {8, 9}); }
// The union covers the numbers 1 to 9. It shares no number with the Linux group or with Android,
// so the order of the branches in InitProductValues does not decide which one a product takes.
bool TStorageElementSeyvan_Pocket::IsAnySeyvanProduct() const {
  return IsSeyvanModel1Product() || IsSeyvanAnyModel2Product() || IsSeyvanModel3Product() || IsSeyvanModel4Product() ||
         IsSeyvanAnyModel5Product();
}
bool TStorageElementSeyvan_Pocket::IsModel1Product() const { return Es(product, {14, 28, 18, 19, 32}); }
bool TStorageElementSeyvan_Pocket::IsModel6Product() const { return Es(product, {13, 27, 17, 31}); }
bool TStorageElementSeyvan_Pocket::IsModel7Product() const { return Es(product, {15, 29, 20, 33}); }
bool TStorageElementSeyvan_Pocket::IsModel8Product() const { return Es(product, {16, 30, 21, 34, 22}); }
bool TStorageElementSeyvan_Pocket::IsModel9Product() const { return Es(product, {23, 24}); }
bool TStorageElementSeyvan_Pocket::IsModel10Product() const { return Es(product, {25}); }
bool TStorageElementSeyvan_Pocket::IsModel11Product() const { return Es(product, {26}); }
// The union covers the numbers 13 to 34 without a gap.
bool TStorageElementSeyvan_Pocket::IsAnyLinuxProduct() const {
  return IsModel1Product() || IsModel6Product() || IsModel7Product() || IsModel8Product() || IsModel9Product() ||
         IsModel10Product() || IsModel11Product();
}
bool TStorageElementSeyvan_Pocket::IsAndroidProduct() const { return Es(product, {10}); }
bool TStorageElementSeyvan_Pocket::IsAndroid5XOrSuperiorProduct() const {
  return IsAndroidProduct() && !soft_version.is_null() && soft_version.c_str()[0] >= '5';
}
bool TStorageElementSeyvan_Pocket::IsiPhoneProduct() const { return Es(product, {11, 39}); }
bool TStorageElementSeyvan_Pocket::IsiPadProduct() const { return Es(product, {12}); }
bool TStorageElementSeyvan_Pocket::IsiDevice() const { return Es(product, {11, 39, 12}); }
bool TStorageElementSeyvan_Pocket::IsFTPDevice() const { return Es(product, {11, 39, 12}); }
bool TStorageElementSeyvan_Pocket::IsDesktopProduct() const { return Es(product, {35, 36}); }

bool TStorageElementSeyvan_Pocket::IsMTP() const { return EsPathMTP(gps_ini.nom_total()); }

void TStorageElementSeyvan_Pocket::GetMapCapsFromOs() { accepts_ecw = !IsiDevice(); }

// ====================================================================== identity

DString TStorageElementSeyvan_Pocket::CarpetaIni() const { return gps_ini.npath(); }

bool TStorageElementSeyvan_Pocket::ReadRegInfoIni() {
  TStringNomFitx R(gps_ini);
  R.Set_nom_fitx_ext("RegInfo.ini");
  DString producto;
  TOrvelUtils::Read_Device_Id_From_RegInfo_ini(R, device_id, soft_version, os, producto, unittype, unitletter, sd_cid);
  product = GetProduct(producto.c_str());
  bool restaurado = false;
  if (product == product_None) restaurado = ReadRegInfoOld();
  // This and the next assignment depend on the product, so they follow the attempt with the old
  // copy, which may have changed it.
  GetMapCapsFromOs();
  is_Version_Updatable_from_Vessa = product != product_None;
  // 1 stands for an identity taken from the old copy and 0 for one read directly; without a
  // product ManageCountlyEvent replaces either value.
  ManageCountlyEvent(restaurado ? 1 : 0);
  return product != product_None;
}

bool TStorageElementSeyvan_Pocket::ReadRegInfoOld() {
  if (gps_ini.str.is_null()) return false;
  TStringNomFitx R(gps_ini), O(gps_ini), B(gps_ini);
  R.Set_nom_fitx_ext("RegInfo.ini");
  O.Set_nom_fitx_ext("RegInfoOld.ini");
  B.Set_nom_fitx_ext("RegInfo.ini.bak");
  if (!TFitxUtils::Verifica_Existencia_Archivo(O)) return false;

  // The old identity replaces the device's own only when it names a product: a
  // useless copy would destroy the device's file for nothing, and its ".bak"
  // would be overwritten by the next scan.
  {
    // The trial reading goes into local strings, so a rejected copy leaves the element's identity
    // fields as they were.
    DString id, ver, so, prod, ut, ul, cid;
    TOrvelUtils::Read_Device_Id_From_RegInfo_ini(O, id, ver, so, prod, ut, ul, cid);
    if (GetProduct(prod.c_str()) == product_None) {
      VLogG("ReadRegInfoOld", SVL_ERR, Log_DefaultFlag, 0, DISK_TAG,
            "Wrong RegInfo.ini. RegInfoOld.ini names no product either; nothing copied. path=%s", O.nom_total());
      return false;
    }
  }

  // The backup has to come first, because the next copy overwrites "RegInfo.ini".
  if (TFitxUtils::Verifica_Existencia_Archivo(R)) CopiaArchivo(R, B);
  const bool copiado = CopiaArchivo(O, R);
  if (copiado) {
    DString producto;
    // The identity is read from the copy now in place, not taken from the trial strings, so the
    // fields match what the device holds.
    TOrvelUtils::Read_Device_Id_From_RegInfo_ini(R, device_id, soft_version, os, producto, unittype, unitletter,
                                                 sd_cid);
    product = GetProduct(producto.c_str());
  }
  VLogG("ReadRegInfoOld", SVL_ERR, Log_DefaultFlag, 0, DISK_TAG,
        "Wrong RegInfo.ini. RegInfoOld.ini copied onto. copySuccess=%d", copiado ? 1 : 0);
  return copiado && product != product_None;
}

void TStorageElementSeyvan_Pocket::ManageCountlyEvent(int status) {
  const bool con_ruta = !gps_ini.str.is_null();
  TStringNomFitx R(gps_ini), O(gps_ini);
  R.Set_nom_fitx_ext("RegInfo.ini");
  O.Set_nom_fitx_ext("RegInfoOld.ini");
  const bool existeR = con_ruta && TFitxUtils::Verifica_Existencia_Archivo(R);
  const bool existeO = con_ruta && TFitxUtils::Verifica_Existencia_Archivo(O);
  const int64_t tamR = existeR ? TFitxUtils::FileSize(R) : 0;
  const int64_t tamO = existeO ? TFitxUtils::FileSize(O) : 0;
  // Without a product the caller's status gives way to a reason: 2 when "RegInfo.ini" exists but
  // gave no product, 3 when only the old copy exists, 4 when neither does.
  if (product == product_None) status = existeR ? 2 : (existeO ? 3 : 4);

  // Only the place on the device is reported, never the name of the user's device.
  const DString camino = SinUnidad(gps_ini.str);
  StorageHost().RegInfoIniEvent(status, GetProductName(product).c_str(), camino.c_str());

  if (GetLogLevel() >= 7) {
    VLogG("ManageCountlyEvent", SVL_DEBUG, Log_DefaultFlag, 0, NO_TAG,
          "statusLecturaRegInfoIni=%d reginfoini path=%s sizereginfo=%lld reginfoold path=%s sizereginfoold=%lld",
          status, con_ruta ? R.nom_total() : "", static_cast<long long>(tamR), con_ruta ? O.nom_total() : "",
          static_cast<long long>(tamO));
  }
}

// ====================================================================== folders

void TStorageElementSeyvan_Pocket::InitProductValues() {
  const DString carpeta = CarpetaIni();
  if (carpeta.is_null()) return;
  // From "E:/a/b" this looks for "E:/Seyvan" and otherwise settles on "E:/a/Seyvan" without
  // testing it. For the older family F is only a starting point; the existence test that counts
  // comes after the product's own step.
  DString F = Cd(Cd(Cd(carpeta, ".."), ".."), "Seyvan");
  if (!ExisteCarpeta(F)) F = Cd(Cd(carpeta, ".."), "Seyvan");

  if (IsAnySeyvanProduct()) {
    if (IsSeyvanAnyModel2Product() || IsSeyvanAnyModel5Product() || IsSeyvanModel3Product()) {
      // The data folder lies beside F: "E:/Seyvan" leads to "E:/SeyvanData".
      F = Cd(Cd(F, ".."), "SeyvanData");
    } else if (IsSeyvanModel4Product()) {
      F = Cd(carpeta, "..");
    } else if (IsSeyvanModel1Product()) {
      // The data folder may lie inside F, as in "E:/a/Seyvan/SeyvanData"; failing that, the search
      // goes two levels up, to "E:/SeyvanData".
      const DString dentro = Cd(F, "SeyvanData");
      F = ExisteCarpeta(dentro) ? dentro : Cd(Cd(Cd(F, ".."), ".."), "SeyvanData");
    }
    // A known unittype lets a missing folder through, because InitFolders can then take its
    // folders from the "gps.ini" entries. Without one, a missing F would give nothing to list.
    if (ExisteCarpeta(F) || !unittype.is_null()) InitFolders(F, DString(), DString(), false);
  } else if (IsAnyLinuxProduct()) {
    F = Cd(carpeta, "..");
    if (ExisteCarpeta(F)) InitFolders(F, DString(), DString(), false);
  } else if (IsAndroidProduct()) {
    // Android uses the folder of "gps.ini" itself as the base, with no existence test here;
    // CarpetasSinLista tests the subfolders.
    InitFolders(carpeta, DString(), DString(), false);
  }
}

namespace {

// A data folder also holds the tracks, the waypoints and the routes.
void AnyadeDatos(TStorageElementSeyvan_Pocket& se, const DString& d) {
  AnyadeLista(se.dir_data, d);
  AnyadeLista(se.tracks.nom.str, d);
  AnyadeLista(se.wpts.nom.str, d);
  AnyadeLista(se.rutas0.nom.str, d);
}

void AnyadeMapas(TStorageElementSeyvan_Pocket& se, const DString& m) {
  AnyadeLista(se.dirs_maps, m);
  // The slash is applied to the list as a whole, so it lands after the last entry.
  BarraFinal(se.dirs_maps);
}

// Without a unit list: the fixed folders below the data folder, where they exist.
void CarpetasSinLista(TStorageElementSeyvan_Pocket& se, const DString& D, const DString& S, const DString& M,
                      bool excepcion_sd) {
  // excepcion_sd withholds the data and radar folders of a card in an Android 5 device but not its
  // maps, which are added below regardless.
  if (ExisteCarpeta(D) && !excepcion_sd) AnyadeDatos(se, D);
  if (ExisteCarpeta(S) && !excepcion_sd) {
    se.radars.nom.str = S;
    se.dir_radars = S;
  }
  if (ExisteCarpeta(M)) AnyadeMapas(se, M);
}

// With a unit list: the folders the device's settings name (FD data, FM maps,
// FS speed cameras); a device that is only a card also gets its own folders.
void CarpetasDeLaLista(TStorageElementSeyvan_Pocket& se, VectorS<TStringNomFitx>& FD, VectorS<TStringNomFitx>& FM,
                       VectorS<TStringNomFitx>& FS, const DString& D, const DString& M, const DString& S,
                       bool modelo_tarjeta) {
  // A card model's entry naming the card's root ("E:/") is taken even when the
  // folder test fails.
  auto es_raiz = [modelo_tarjeta](const DString& d) {
    // With the colon in second place only lengths 2 and 3 pass: "E:" and "E:/" are roots, "E:/M"
    // is not.
    return modelo_tarjeta && d.strlen() < 4 && d.strlen() >= 2 && d.c_str()[1] == ':';
  };
  if (se.is_Only_SD_Device) FD.Anyade(TStringNomFitx(D.c_str()), -1);
  for (int i = 0; i < FD.Numero(); i++) {
    if (!FD.Existe(i)) continue;
    DString d = FD[i].str;
    if (se.is_Only_SD_Device) {
      BarraFinal(d);
      // The slash added just before matters to this test. "E:/" has no "/Data" in it and becomes
      // "E:/Data", while "E:/Data/" already has it and stays as it is.
      if (se.Add_Folder_Path(d, "Data")) d << "Data";
    }
    if (ExisteCarpetaDe(d) || es_raiz(d)) AnyadeDatos(se, d);
  }
  if (se.is_Only_SD_Device) FM.Anyade(TStringNomFitx(M.c_str()), -1);
  for (int i = 0; i < FM.Numero(); i++) {
    if (!FM.Existe(i)) continue;
    DString m = FM[i].str;
    if (se.is_Only_SD_Device) {
      BarraFinal(m);
      if (se.Add_Folder_Path(m, "Maps")) m << "Maps";
    }
    if (ExisteCarpetaDe(m) || es_raiz(m)) AnyadeMapas(se, m);
  }
  // Only the first speed camera folder is used. It needs no test here because Get_Device_Path,
  // which fills FS, adds a folder only after finding that it exists.
  if (FS.Numero() > 0 && FS.Existe(0)) {
    se.dir_radars = FS[0].str;
    se.radars.nom.str = se.dir_radars;
  }
  // InitFolders reads "gps.ini" entries only for the older family, so a Linux product arrives with
  // an empty FS, and with empty FD and FM unless it is only a card. Its folders come from D, M and
  // S here.
  if (se.IsAnyLinuxProduct()) {
    if (ExisteCarpeta(D)) {
      AnyadeLista(se.dir_data, D);
      BarraFinal(se.dir_data);
      AnyadeLista(se.tracks.nom.str, D);
      AnyadeLista(se.wpts.nom.str, D);
      AnyadeLista(se.rutas0.nom.str, D);
    }
    if (ExisteCarpeta(M)) AnyadeMapas(se, M);
    if (ExisteCarpeta(S)) {
      se.radars.nom.str = S;
      se.dir_radars = S;
      BarraFinal(se.dir_radars);
    }
  }
}

}  // namespace

void TStorageElementSeyvan_Pocket::InitFolders(const DString& dir_datos, const DString& sd_unittype,
                                               const DString& sd_unitletter, bool isSD) {
  // A card brings its own unit, and both strings are required. They replace the element's fields
  // because Get_Device_Path reads the unit from there and not from parameters, so they stay
  // changed after the call.
  if (isSD) {
    if (sd_unittype.is_null() || sd_unitletter.is_null()) return;
    unittype = sd_unittype;
    unitletter = sd_unitletter;
  }
  DString B(dir_datos);
  B.Sustituye('\\', '/');
  // U is empty for Android whatever unittype holds, which sends it to the fixed folders of
  // CarpetasSinLista.
  const DString U = IsAndroidProduct() ? DString() : unittype;
  if (B.is_null()) {
    show_folders = false;
    return;
  }
  DString M(B);
  DString D(B);
  BarraFinal(D);
  DString S(B);
  BarraFinal(S);

  const bool familia_antigua = IsAnySeyvanProduct();
  const bool modelo_tarjeta = IsSeyvanAnyModel2Product() || IsSeyvanAnyModel5Product() || IsSeyvanModel3Product();
  const bool excepcion_sd = isSD && IsAndroid5XOrSuperiorProduct();
  VectorS<TStringNomFitx> FM(2, 2), FD(2, 2), FS(2, 2);
  if (!U.is_null() && familia_antigua) {
    // One vector serves the three keys because LeePathsN_GPS_INI empties it before reading; a key
    // that is not found therefore adds no folders left over from the one before.
    VectorS<DString> entradas(5, 5);
    LeePathsN_GPS_INI(entradas, "Maps", "Mapas");
    Get_Device_Path(entradas, FM);
    LeePathsN_GPS_INI(entradas, "Data", "Data");
    Get_Device_Path(entradas, FD);
    LeePathsN_GPS_INI(entradas, "SpeedCams", "SpeedCams");
    Get_Device_Path(entradas, FS);
  }
  // From the base "E:/SeyvanData" these become "E:/SeyvanData/Data" and "E:/SeyvanData/radars". M
  // stays the base itself, as its "maps" is appended further down, after the base has passed the
  // folder test.
  if (U.is_null() && (familia_antigua || IsAndroidProduct())) {
    D << "Data";
    S << "radars";
  }
  if (IsAnyLinuxProduct()) {
    BarraFinal(M);
    BarraFinal(B);
    // On the unit of "gps.ini" the maps have a subfolder of the base. On another unit M is that
    // unit itself, so for a base "F:/x" the "x" is dropped.
    if (MismaUnidad(Unidad(B), Unidad(gps_ini.str))) {
      M << "Maps";
    } else {
      M = Unidad(B);
    }
    D << "Data";
    S << "Radars";
  }

  if (U.is_null()) {
    CarpetasSinLista(*this, D, S, M, excepcion_sd);
  } else {
    CarpetasDeLaLista(*this, FD, FM, FS, D, M, S, modelo_tarjeta);
  }
  // An empty list gets no "maps": alone it would name a folder of the working folder.
  if (U.is_null() && (familia_antigua || IsAndroidProduct()) && !excepcion_sd && !dirs_maps.is_null()) {
    BarraFinal(dirs_maps);
    dirs_maps << "maps";
  }

  prg_dir = CarpetaIni();

  // Android tells the two stores apart by asking whether the unit is removable. The other products
  // compare units: a base on the unit of "gps.ini" is the storage card folder, any other goes to
  // sd_dir.
  if (IsAndroidProduct()) {
    if (TFitxUtils::IsRemovableUnit(TStringNomFitx(B.c_str()))) {
      sd_dir << B;
    } else {
      storage_card_dir = B;
    }
  } else if (MismaUnidad(Unidad(B), Unidad(gps_ini.str))) {
    storage_card_dir = B;
  } else {
    sd_dir << B;
  }

  // Done last because the helpers above are what fill tracks.nom; copied earlier, both nodes would
  // miss the folders added in this call.
  Actividades.nom = tracks.nom;
  Turutas.nom = tracks.nom;
}

// Works on a reader the caller has opened, so several keys can share one. True means that the key
// holds text, not that the split produced words. Backslashes are turned before the split, so the
// entries come out with forward slashes.
bool TStorageElementSeyvan_Pocket::LeeValorIni(TConfiguracion* ini, const char* key, VectorS<DString>& paths) {
  TstringConfig ajuste(true, "Directorios", key, *ini, "");
  DString valor = static_cast<DString>(ajuste);
  paths.Vacia();
  if (valor.is_null()) return false;
  valor.Sustituye('\\', '/');
  valor.Separa_En_Palabras_SinEspacios(",;", paths);
  return true;
}

bool TStorageElementSeyvan_Pocket::LeePaths_GPS_INI(VectorS<DString>& paths, DString key) {
  paths.Vacia();
  if (gps_ini.str.is_null()) return false;
  TConfiguracion ini(gps_ini.nom_total(), 0);
  ini.logChanges = false;
  ini.InitSoloLectura();
  return LeeValorIni(&ini, key.c_str(), paths);
}

bool TStorageElementSeyvan_Pocket::LeePathsN_GPS_INI(VectorS<DString>& paths, DString key, DString last_key) {
  paths.Vacia();
  if (gps_ini.str.is_null()) return false;
  // One reading of the file for all the names: on an MTP device each opening
  // brings the file over from the device.
  TConfiguracion ini(gps_ini.nom_total(), 0);
  ini.logChanges = false;
  ini.InitSoloLectura();
  // Tries "Maps20" down to "Maps1" and, at 0, last_key, here "Mapas". The first key with text ends
  // the search, so the lists of several keys are not merged.
  for (int n = 20; n >= 0; n--) {
    DString k;
    if (n > 0) {
      k = key;
      k << static_cast<int32_t>(n);
    } else {
      k = last_key;
    }
    if (LeeValorIni(&ini, k.c_str(), paths)) {
      VLogG("LeePathsN_GPS_INI", SVL_DEBUGX, Log_DefaultFlag, 0, NO_TAG, "ddddd Entry Name=%s", k.c_str());
      return true;
    }
  }
  return false;
}

// Turns entries written in the device's own terms into folders on this computer: the text up to
// the end of unittype gives way to the volume of unitletter. With unittype "SD", "/SD/Maps" leaves
// "/Maps", then "Maps", which is appended to the volume. Entries that do not mention unittype are
// skipped. Results are added to folders, which is not emptied first.
void TStorageElementSeyvan_Pocket::Get_Device_Path(VectorS<DString>& entries, VectorS<TStringNomFitx>& folders) {
  if (unittype.is_null()) return;
  const int lt = unittype.strlen();
  for (int i = 0; i < entries.Numero(); i++) {
    if (!entries.Existe(i)) continue;
    const DString& E = entries[i];
    const int p = E.strstr(unittype.c_str());
    if (p < 0) continue;
    DString resto = E.SubString(p + lt);
    // Drops the one separator after the unit name. An entry that names only the unit leaves an
    // empty rest and stands for the root of the volume.
    if (!resto.is_null()) resto = resto.SubString(1);
    // The rest names a place below the unit: a ".." component or a ':' would
    // send the folders made here (and the products copied later) elsewhere.
    if (!RestoSeguro(resto)) {
      VLogG("Get_Device_Path", SVL_WARNING, Log_DefaultFlag, 0, DISK_TAG,
            "gps.ini entry refused, it leaves the unit: %s", E.c_str());
      continue;
    }
    DString P = FormaVolumen(unitletter);
    if (P.is_null()) continue;
    P << resto;
    P.Sustituye('\\', '/');
    BarraFinal(P);
    if (ExisteCarpeta(P)) {
      folders.Anyade(TStringNomFitx(P.c_str()), -1);
      continue;
    }
    // A missing folder is created only when it lies inside a unit, so reading the settings can add
    // folders to the device.
    if (DentroDeUnidad(P)) {
      TStringErr_i err;
      TFitxUtils::Crea_Carpeta(TStringNomFitx(P.c_str()), false, &err);
    }
    // The folder is looked for again instead of relying on the creation, so an entry whose folder
    // could not be made is left out.
    if (ExisteCarpeta(P)) folders.Anyade(TStringNomFitx(P.c_str()), -1);
  }
}

// True means that the name still has to be appended. The search needs a slash before the name,
// which is why callers end the path with one first. A null name searches for "/" alone, so a path
// with a slash in it answers false.
bool TStorageElementSeyvan_Pocket::Add_Folder_Path(const DString& path, const char* name) {
  DString busca("/");
  busca << (name != nullptr ? name : "");
  return path.strstr(busca.c_str()) < 0;
}
