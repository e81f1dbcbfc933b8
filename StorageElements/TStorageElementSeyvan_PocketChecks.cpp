// Device checks (SD cards, recovery of a damaged installation, the software
// version, "update.xml"), the maintenance operations and the ActiveSync element.
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Desen_Packed.h"
#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TInternetVXR.h"
#include "TIteradorFitx.h"
#include "TMonitorProc.h"
#include "TOrvelUtils.h"
#include "TStorageElementSeyvan_Pocket.h"
#include "TStorageElementUnits.h"
#include "TStringErr.h"
#include "TTemps.h"
#include "VLogG.h"
#include "platform/find.h"

using namespace storage_units;

namespace {

// "update.xml" is a small text; anything longer is not read past this.
constexpr int64_t kMaxUpdateXml = 64 * 1024;

// Gives false only when the file cannot be opened; an empty file gives true and an empty text. The
// text is taken from a zero-terminated buffer, so it ends at the first zero byte the file holds.
bool LeeTexto(const TStringNomFitx& nom, DString& texto, int64_t maximo) {
  TFicheroVXR f;
  TStringErr_i err;
  if (!f.Abre(nom, FITX_VXR_LEER, &err)) return false;
  const int64_t tam = TFitxUtils::FileSize(nom);
  // The size is clamped before it becomes an int: with a limit of 65536, a file of 70000 bytes
  // reads 65536 and a negative size reads 0.
  const int n = static_cast<int>(tam < 0 ? 0 : (tam > maximo ? maximo : tam));
  std::vector<char> buf(static_cast<size_t>(n) + 1, '\0');
  int leidos = 0;
  // For a size of 0 the read is skipped and leidos keeps its 0, so the terminator below lands on
  // buf[0].
  if (n > 0) f.LeeTokenBin(buf.data(), n, nullptr, -1, &leidos);
  f.Cierra();
  // The count is used as an index into a buffer of n + 1 bytes, so it is forced into 0..n whatever
  // the read reported.
  if (leidos < 0) leidos = 0;
  if (leidos > n) leidos = n;
  buf[static_cast<size_t>(leidos)] = '\0';
  texto = buf.data();
  return true;
}

// Copies the files of a folder matching a pattern; a file already at the
// destination is left as it is and logged.
bool CopiaArchivos(const TStringNomFitx& from, const TStringNomFitx& to, const char* pattern) {
  // One file that fails does not stop the others: the loop goes on and the result turns false. A
  // pattern that matches nothing gives true.
  if (from.str.is_null() || to.str.is_null()) return false;
  TStringNomFitx hot(from);
  hot.Set_Final_Slash();
  hot.str << ((pattern != nullptr && *pattern != '\0') ? pattern : "*.*");
  bool ok = true;
  TIteradorFitx it(hot);
  while (it.Siguiente()) {
    // Subfolders are passed over, so only the top level of the folder is copied.
    if (it.es_dir) continue;
    const DString nombre = it.NombreEntrada();
    // A name holding a separator, a colon or ".." could lead out of the destination folder once
    // appended to it. Such entries are skipped without turning the result false.
    if (nombre.is_null() || nombre.strchrs(0, "/\\:") >= 0 || nombre == "..") continue;
    // A link among the files to copy would be read as the file it names, which
    // may be any file of the PC.
    if (plat::IsLink(it.fitx.nom_total())) {
      VLogG("Copy_Files", SVL_ERR, Log_DefaultFlag, 0, DISK_TAG, "Not copied, a link: %s", it.fitx.nom_total());
      ok = false;
      continue;
    }
    // Built anew from the destination folder for each file, because the name is appended to it.
    // The copy is the last of the three tests below, so it runs only when the name is free and the
    // destination lies inside the unit.
    TStringNomFitx destino(to);
    destino.Set_Final_Slash();
    destino.str << nombre;
    TStringErr_i err;
    // A link at the destination name is there already too, dangling or not:
    // writing a new file would create its target wherever it points.
    if (TFitxUtils::Verifica_Existencia_Archivo(destino) || !DentroDeUnidad(destino.str) ||
        !TFitxUtils::Copy_File(it.fitx, destino, true, err)) {
      VLogG("Copy_Files", SVL_ERR, Log_DefaultFlag, 0, DISK_TAG, "Error writing %s file.", destino.nom_total());
      ok = false;
    }
  }
  return ok;
}

}  // namespace

// ====================================================================== SD cards

bool TStorageElementSeyvan_Pocket::Requires_SD_extra(VectorS<TStringNomFitx>& cards) {
  // The Model2 family is asked through the cards, the other products by the device alone. Each of
  // the four card tests reads the cards' identity files again, and a Model2 device without a card
  // of the same product gets no yes from them.
  if (IsSeyvanModel1Product()) return true;
  if (IsModel2(cards)) return true;
  if (IsModel2Plus(cards)) return true;
  if (IsModel2Dos(cards)) return true;
  if (IsModel2DosPlus(cards)) return true;
  if (IsSeyvanModel3Product()) return true;
  if (IsAndroidProduct()) return true;
  if (IsSeyvanModel5Product()) return true;
  if (IsSeyvanModel5PlusProduct()) return true;
  if (IsModel7Product()) return true;
  if (IsModel1Product()) return true;
  return false;
}

bool TStorageElementSeyvan_Pocket::IsModel2Type(VectorS<TStringNomFitx>& cards, EProduct p) {
  // Start value for a list without cards: it matches none of the four products the callers pass,
  // so an empty list gives false.
  EProduct ultimo = product_None;
  for (int i = 0; i < cards.Numero(); i++) {
    if (!cards.Existe(i)) continue;
    // Declared inside the loop so that nothing read from one card is carried to the next. The
    // arguments unittype and unitletter are not locals, so whatever the reader stores in them
    // outlasts the loop.
    DString id, ver, so, prod, cid;
    TOrvelUtils::Read_Device_Id_From_RegInfo_ini(cards[i], id, ver, so, prod, unittype, unitletter, cid);
    ultimo = GetProduct(prod.c_str());
    // Stopping here keeps the match: with cards Model2 then Model3 and p Model2, going on would
    // leave Model3 in ultimo and lose it.
    if (ultimo == p) break;
  }
  // Both must agree: one of the cards and the device itself have to be product p.
  return ultimo == p && product == p;
}

bool TStorageElementSeyvan_Pocket::IsModel2(VectorS<TStringNomFitx>& cards) {
  return IsModel2Type(cards, product_Model2);
}
bool TStorageElementSeyvan_Pocket::IsModel2Plus(VectorS<TStringNomFitx>& cards) {
  return IsModel2Type(cards, product_Model2Plus);
}
bool TStorageElementSeyvan_Pocket::IsModel2Dos(VectorS<TStringNomFitx>& cards) {
  return IsModel2Type(cards, product_Model2Dos);
}
bool TStorageElementSeyvan_Pocket::IsModel2DosPlus(VectorS<TStringNomFitx>& cards) {
  return IsModel2Type(cards, product_Model2DosPlus);
}

// ====================================================================== recovery

bool TStorageElementSeyvan_Pocket::BasicRecover(const DString& unit) {
  // The names are appended directly, so the unit must end in its separator: "E:/" gives
  // "E:/SeyvanData/AppData/temp/" as source and "E:/Seyvan/" as destination.
  DString origen(unit);
  origen << "SeyvanData\\AppData\\temp\\";
  origen.Sustituye('\\', '/');
  if (!ExisteCarpeta(origen)) return false;
  DString destino(unit);
  destino << "Seyvan\\";
  destino.Sustituye('\\', '/');
  // Tested before the folder is created, so that nothing is made outside the unit.
  if (!DentroDeUnidad(destino)) return false;
  const TStringNomFitx d(destino.c_str());
  // After the first creation the folder is looked for again instead of relying on the call's
  // result; if it is still not there, a second attempt is made and its own result decides.
  bool hay = TFitxUtils::Verifica_Existencia_Carpeta(d, false);
  if (!hay) {
    TStringErr_i err;
    TFitxUtils::Crea_Carpeta(d, false, &err);
    hay = TFitxUtils::Verifica_Existencia_Carpeta(d, false);
    if (!hay) hay = TFitxUtils::Crea_Carpeta(d, false, &err);
  }
  if (!hay) return false;
  // A link planted where a restored file goes would take the copy off the unit.
  if (!DestinoSinEnlaces(origen, destino)) {
    VLogG("BasicRecover", SVL_WARNING, Log_DefaultFlag, 0, DISK_TAG,
          "Not restored, a link lies in the program folder: %s", destino.c_str());
    return false;
  }
  // The three objects belong to this method. The copy has finished when the call returns, so they
  // can be deleted at once, and the error text is dropped with them.
  TDataPostExecuteCopyFolder* par = new TDataPostExecuteCopyFolder(TStringNomFitx(origen.c_str()), d);
  TStringErr* err = new TStringErr();
  TMonitorProc* monitor = new TMonitorProc();
  const bool ok = func_copy_folder2(par, *err, monitor);
  delete monitor;
  delete err;
  delete par;
  return ok;
}

bool TStorageElementSeyvan_Pocket::func_copy_folder2(void* pair, TStringErr& string_error, TMonitorProc* monitor) {
  // The untyped pointer must be a TDataPostExecuteCopyFolder, since the cast cannot check it; null
  // gives false. The pair stays the caller's.
  const auto* par = static_cast<const TDataPostExecuteCopyFolder*>(pair);
  if (par == nullptr) return false;
  return TOrvelUtils::Copy_Carpeta(par->from, par->to, string_error, true, monitor, "Saving file: %s", nullptr, false);
}

// ====================================================================== version and "update.xml"

int TStorageElementSeyvan_Pocket::Version_Programa_100() {
  // Works on a copy, so soft_version keeps its dots and letters for other readers.
  DString v(soft_version);
  v.Elimina_Caracter_Todos('.');
  // Only lower-case letters are dropped: "3.21b" becomes "321", while a capital or a space stays
  // and makes the result 0 in the loop below.
  for (char c = 'a'; c <= 'z'; c++) v.Elimina_Caracter_Todos(c);
  if (v.is_null()) return 0;
  const char* t = v.c_str();
  // A digit run beyond int range is no version.
  long long valor = 0;
  // The range is tested after each digit, so the long long never grows far beyond the int limit,
  // however long the text is.
  for (const char* q = t; *q != '\0'; ++q) {
    if (*q < '0' || *q > '9') return 0;
    valor = valor * 10 + (*q - '0');
    if (valor > INT_MAX) return 0;
  }
  // Two characters mean one decimal, which is scaled to hundredths: "2.5" is "25" here and gives
  // 250. Three, as in "321", already are hundredths. The length of the text is used, not the
  // value, so "05" gives 50.
  if (v.strlen() == 2) valor *= 10;
  return valor > INT_MAX ? 0 : static_cast<int>(valor);
}

void TStorageElementSeyvan_Pocket::Manage_Update_Xml() {
  const DString carpeta = CarpetaIni();
  // Without a folder the path below would become "/update.xml", a file at the root.
  if (carpeta.is_null()) return;
  TStringNomFitx U;
  U.str = carpeta;
  U.str << "/update.xml";
  U.cd("..", true);
  if (!TFitxUtils::Verifica_Existencia_Archivo(U)) return;
  // Set as soon as the file is found, so it is true even when the text cannot be read afterwards.
  exist_update_xml = true;
  DString texto;
  if (!LeeTexto(U, texto, kMaxUpdateXml)) return;

  // The order of the two tests does not matter: ".exe" follows the name directly, so the first
  // text is not contained in the second. When neither appears, updatexml_exefile keeps its value.
  if (texto.strstr("Seyvan_Kovar.exe") >= 0) {
    updatexml_exefile = "Seyvan_Kovar";
  } else if (texto.strstr("Seyvan_KovarPlus.exe") >= 0) {
    updatexml_exefile = "Seyvan_KovarPlus";
  }
  const char* abre = "<copy from=\"";
  const char* medio = "\" to=\"";
  // The end marker includes the line ending and tab before the closing tag, so a text with other
  // line breaks does not match it and xml_copy_to is left as it was.
  const char* cierra = "\"/>\r\n\t</update>";
  const int pa = texto.strstr(abre);
  const int pm = texto.strstr(medio);
  const int pc = texto.strstr(cierra);
  // The two paths are taken independently: the source needs the first two markers, the destination
  // the last two, so one may be set without the other.
  if (pa >= 0 && pm >= 0) {
    // The path starts after the marker's 12 characters: with pa 10 it begins at 22, and with pm 30
    // it ends just before 30.
    const int desde = pa + static_cast<int>(std::strlen(abre));
    // Markers out of order name nothing: the path is empty.
    xml_copy_from = pm >= desde ? texto.SubString(desde, pm).c_str() : "";
  }
  if (pm >= 0 && pc >= 0) {
    // This marker has 6 characters, so pm 30 starts the second path at 36.
    const int desde = pm + static_cast<int>(std::strlen(medio));
    xml_copy_to = pc >= desde ? texto.SubString(desde, pc).c_str() : "";
  }
}

void TStorageElementSeyvan_Pocket::Reset_Variables(bool all, bool checked_disk) {
  is_repairing_update_inside = false;
  is_updating_from_repair = false;
  is_version_updated = false;
  is_repairing = false;
  is_repairing_update = false;
  is_repairing_call = false;
  // The parameters govern one field each, no_news_times and is_checkeddisk; the rest is cleared on
  // every call.
  if (all) no_news_times = 0;
  is_formatting = false;
  if (checked_disk) is_checkeddisk = false;
  // Only the path is forgotten, the folder stays on disk. dir_cfg_files_backup is not cleared, so
  // Post_Repair can still copy the saved files back.
  current_backup_folder.Vacia();
}

// ====================================================================== maintenance

void TStorageElementSeyvan_Pocket::Click_Command_Popup_Archivo_Repair_Seyvan(bool) {}
void TStorageElementSeyvan_Pocket::Click_Command_Popup_Archivo_Format_Seyvan() {}
void TStorageElementSeyvan_Pocket::Click_Command_Popup_Install_Chinese_Fonts() {}
void TStorageElementSeyvan_Pocket::Click_Command_Download_Remote_Radars() {}
void TStorageElementSeyvan_Pocket::Download_Remote_Radars() {}

bool TStorageElementSeyvan_Pocket::Click_Command_Popup_Archivo_Update_Speedcams_Seyvan() {
  // Without a folder the pattern would be "*.*" of the working folder; a unit's
  // root (in any spelling) would lose every file of the device's top folder.
  if (!BajoUnidad(dir_radars)) return false;
  // The separator must stand before the pattern: "E:/Seyvan/Radars" without it would give
  // "Radars*.*" and match files beside the folder. The copy keeps dir_radars itself unchanged.
  DString patron(dir_radars);
  BarraFinal(patron);
  patron << "*.*";
  return TOrvelUtils::Delete_Files_WildCards(TStringNomFitx(patron.c_str()));
}

bool TStorageElementSeyvan_Pocket::Pre_Repair() {
  // True here means that there is nothing to save, not that a backup was made.
  if (is_Only_SD_Device || is_corrupted_device) return true;
  const int respuesta = ShowMessage2("Keep the personal configuration?", "Repair");
  // An answer of 0 means keep. ShowMessage2 gives 0 without asking, so the backup is made.
  if (respuesta != 0) return true;
  // The program folder is tested first, so no empty backup folder is created when there is nothing
  // to copy from.
  if (prg_dir.is_null() || !Init_Backup_Folder(false)) return false;
  const TStringNomFitx desde(prg_dir.c_str());
  const TStringNomFitx hacia(current_backup_folder.c_str());
  bool ok = Copy_Files(desde, hacia, "gps*.ini");
  // The copy stands left of the && so that it runs even when the first one failed.
  ok = Copy_Files(desde, hacia, "gps*.default") && ok;
  // Recorded even after a partial failure, so that Post_Repair can bring back what was saved.
  dir_cfg_files_backup = hacia;
  return ok;
}

bool TStorageElementSeyvan_Pocket::Post_Repair() {
  // Without a recorded backup this succeeds and copies nothing. Copy_Files does not overwrite, so
  // a file the program folder already has stays as it is and makes the result false.
  bool ok = true;
  if (!dir_cfg_files_backup.str.is_null() && !prg_dir.is_null())
    ok = Copy_Files(dir_cfg_files_backup, TStringNomFitx(prg_dir.c_str()), "*.*");
  // The repair counts as ended whether or not the files came back.
  is_repairing = false;
  return ok;
}

bool TStorageElementSeyvan_Pocket::Get_Create_Folder_Backups_Seyvan(TStringNomFitx& folder) {
  DString base = TStringNomFitx::Ret_Path_MyDocs();
  // Without a documents folder the backup path would start at the root or in the working folder.
  if (base.is_null()) return false;
  BarraFinal(base);
  base << "Orvela_Backup/" << NombreCarpeta(nom.str) << "/" << NombreCarpeta(device_id) << "/";
  folder.str = base;
  TStringErr_i err;
  // An existing folder is a success, so repeated calls for the same device lead to the same place.
  // The path is already in folder when creation fails.
  if (!TFitxUtils::Verifica_Existencia_Carpeta(folder, false) && !TFitxUtils::Crea_Carpeta(folder, false, &err)) {
    VLogG("Get_Create_Folder_Backups_Seyvan", SVL_ERR, Log_DefaultFlag, 0, DISK_TAG, "Error Create Folder=%s",
          folder.nom_total());
    return false;
  }
  return true;
}

bool TStorageElementSeyvan_Pocket::Get_New_Folder_Backups_Seyvan(TStringNomFitx& folder, bool all) {
  if (!Get_Create_Folder_Backups_Seyvan(folder)) return false;
  // The stamp goes down to the minute, with each part padded by zeros, so the names sort by time
  // within a version.
  TTempsLocal ahora;
  ahora.Set_Ahora();
  char sello[32];
  std::snprintf(sello, sizeof sello, "%04d%02d%02d%02d%02d", static_cast<int>(ahora.any), static_cast<int>(ahora.mes),
                static_cast<int>(ahora.dia), static_cast<int>(ahora.hora), static_cast<int>(ahora.min));
  // Version 2.5 goes below "250/"; a version that is no number goes below "0/".
  folder.str << static_cast<int32_t>(Version_Programa_100()) << "/" << sello;
  if (all) folder.str << "_all";
  folder.str << "/";
  TStringErr_i err;
  // Creation comes first and existence is the fallback, so a second backup within the same minute
  // shares the folder of the first.
  if (!TFitxUtils::Crea_Carpeta(folder, false, &err) && !TFitxUtils::Verifica_Existencia_Carpeta(folder, false)) {
    VLogG("Get_New_Folder_Backups_Seyvan", SVL_ERR, Log_DefaultFlag, 0, DISK_TAG, "Error Create Folder=%s",
          folder.nom_total());
    return false;
  }
  return true;
}

void TStorageElementSeyvan_Pocket::Get_Old_Folder_Backups_Seyvan(TStringNomFitx& folder) {
  TOrvelUtils::Path_Backup_Device(device_id, nom.str, folder);
}

bool TStorageElementSeyvan_Pocket::Init_Backup_Folder(bool all) {
  // A local path is filled first, so both members keep their earlier value when the new folder
  // cannot be made.
  TStringNomFitx f;
  if (!Get_New_Folder_Backups_Seyvan(f, all)) return false;
  current_backup_folder = f.str;
  dir_backup = f;
  return true;
}

bool TStorageElementSeyvan_Pocket::CheckAndMoveDeviceBackupsPlace() {
  TStringNomFitx viejo;
  Get_Old_Folder_Backups_Seyvan(viejo);
  // No old folder means nothing to move, which counts as success.
  if (!TFitxUtils::Verifica_Existencia_Carpeta(viejo, false)) return true;
  TStringNomFitx nuevo;
  if (!Get_Create_Folder_Backups_Seyvan(nuevo)) return false;
  TStringErr_i err;
  TMonitorProc monitor;
  // The move is a copy followed by a removal: the old folder is deleted only after the whole copy
  // succeeded.
  if (!TOrvelUtils::Copy_Carpeta(viejo, nuevo, err, false, &monitor, nullptr, nullptr, false)) {
    VLogG("CheckAndMoveDeviceBackupsPlace", SVL_ERR, Log_DefaultFlag, 0, DISK_TAG, "Error Moving Folder from=%s to=%s",
          viejo.nom_total(), nuevo.nom_total());
    return false;
  }
  VLogG("CheckAndMoveDeviceBackupsPlace", SVL_INFO, Log_DefaultFlag, 0, DISK_TAG, "Moved from=%s to=%s",
        viejo.nom_total(), nuevo.nom_total());
  TStringErr_i err2;
  // A removal that fails is not an error, since the backups are already in the new place. The old
  // folder is then found and copied again on the next call.
  if (TIteradorFitx::Borra_Carpeta(viejo, err2, nullptr, true)) {
    VLogG("CheckAndMoveDeviceBackupsPlace", SVL_INFO, Log_DefaultFlag, 0, DISK_TAG, "Folder removed=%s",
          viejo.nom_total());
  }
  return true;
}

bool TStorageElementSeyvan_Pocket::Copy_Files(const TStringNomFitx& from, const TStringNomFitx& to,
                                              const char* pattern) {
  return CopiaArchivos(from, to, pattern);
}

bool TStorageElementSeyvan_Pocket::Update_SD_Version(const TStringNomFitx& source_folder) {
  // xml_copy_from is filled by Manage_Update_Xml, which must have run before; until then this
  // refuses.
  if (!is_Only_SD_Device || xml_copy_from.str.is_null() || source_folder.str.is_null()) return false;
  VectorS<DString> entradas(2, 2);
  entradas.Anyade(xml_copy_from.str, -1);
  VectorS<TStringNomFitx> carpetas(2, 2);
  // Turns the device-side path from "update.xml" into a folder of the connected unit. An entry
  // that cannot be placed there leaves the list empty and ends the update below.
  Get_Device_Path(entradas, carpetas);
  // A folder that names nothing (or the unit itself) is never emptied.
  if (carpetas.Numero() == 0 || !carpetas.Existe(0) || !BajoUnidad(carpetas[0].str)) return false;
  const TStringNomFitx destino = carpetas[0];
  TStringErr_i err;
  // The folder is emptied first so that files the new version no longer has do not stay among the
  // new ones. The results of removal and creation are not looked at; the copy decides.
  TIteradorFitx::Borra_Carpeta(destino, err, nullptr, true);
  TFitxUtils::Crea_Carpeta(destino, false, &err);
  TMonitorProc monitor;
  if (!TOrvelUtils::Copy_Carpeta(source_folder, destino, err, true, &monitor, "Saving file: %s", nullptr, false))
    return false;
  if (BajoUnidad(dir_delete.str)) {
    TStringErr_i err2;
    TIteradorFitx::Borra_Carpeta(dir_delete, err2, nullptr, true);
  }
  // Reached only after a complete copy; the optional removal of dir_delete does not affect it.
  is_version_updated = true;
  return true;
}

bool TStorageElementSeyvan_Pocket::Borra_Datos_Auxiliares() {
  bool ok = true;
  // A file that is not there counts as already deleted.
  if (!nom_file_zip.str.is_null() && TFitxUtils::Verifica_Existencia_Archivo(nom_file_zip)) {
    TStringErr_i err;
    ok = TFitxUtils::Delete_File(nom_file_zip, &err);
  }
  if (BajoUnidad(dir_dest_zip.str) && TFitxUtils::Verifica_Existencia_Carpeta(dir_dest_zip, false)) {
    TStringErr_i err;
    // The removal stands left of the && so that the folder goes even when the zip file could not
    // be deleted.
    ok = TIteradorFitx::Borra_Carpeta(dir_dest_zip, err, nullptr, true) && ok;
  }
  return ok;
}

void TStorageElementSeyvan_Pocket::Read_Datos_Create_Status_Report_Seyvan() {
  // Only names and paths are prepared here; no file is opened. Each path is assigned before it is
  // extended, so a repeated call does not lengthen it.
  const bool telefono = IsiDevice();
  nom_app_log = telefono ? "orvela.log" : "orvela_log.txt";
  nom_app_log_old = telefono ? "orvela.OLD" : "orvela_log.OLD";
  nom_app_log_path.str = prg_dir;
  nom_app_log_path.str << "/" << nom_app_log.str;
  nom_app_log_old_path.str = prg_dir;
  nom_app_log_old_path.str << "/" << nom_app_log_old.str;
  dirs_tolist.str = dirs_maps;
  if (!dir_data.is_null()) {
    // The comma is added only between two non-empty lists: maps "A,B" and data "C" give "A,B,C",
    // while data alone gives "C".
    if (!dirs_tolist.str.is_null()) dirs_tolist.str << ",";
    dirs_tolist.str << dir_data;
  }
  report_seyvanloader = "Report_SeyvanLoader.txt";
  report_seyvanloader_path.str = prg_dir;
  report_seyvanloader_path.str << "/" << report_seyvanloader.str;
  default_cjt = "default.cjt";
  default_cjt_path.str = prg_dir;
  default_cjt_path.str << "/" << default_cjt.str;
}

bool TStorageElementSeyvan_Pocket::Manage_Path_Xml() {
  const DString unidad = Unidad(gps_ini.str);
  if (unidad.is_null()) return false;
  TStringNomFitx nom_xml;
  nom_xml.str = unidad;
  BarraFinal(nom_xml.str);
  nom_xml.str << "Install_2/path.xml";
  // A link on the way would have a file of the PC read and rewritten.
  if (!DentroDeUnidad(nom_xml.str)) return false;
  DString texto;
  if (!LeeTexto(nom_xml, texto, kMaxUpdateXml)) return false;
  // Nothing is written unless the text was changed. A file that already has the value 1, or spells
  // the element in another way, gives false and is left alone.
  if (texto.Sustituye("<ISDELFLASH VAL=\"0\"/>", "<ISDELFLASH VAL=\"1\"/>") <= 0) return false;
  TFicheroVXR f;
  TStringErr_i err;
  if (!f.Abre(nom_xml, FITX_VXR_GUARDAR | FITX_VXR_TEMPINTERMEDIO, &err)) return false;
  f.separador = 0;
  const bool ok = f.GuardaBytes(texto.c_str(), texto.strlen());
  // The failed write must be marked before the close, so that CierraEx can take it into account.
  if (!ok) f.escritura_fallida = true;
  // CierraEx stands first in the condition, so the file is closed even when the write failed.
  return f.CierraEx(true, &err) && ok;
}

void TStorageElementSeyvan_Pocket::Busca_Exe(const DString& name, bool& found, const TStringNomFitx& folder) {
  TStringNomFitx f(folder);
  f.Set_Final_Slash();
  f.str << name;
  // found is written on every call, and only this folder is searched, not those below it. An empty
  // name would test the folder path itself, so it counts as not found.
  found = !name.is_null() && TFitxUtils::Verifica_Existencia_Archivo(f);
}

bool TStorageElementSeyvan_Pocket::func_zip(void* pair, TStringErr& string_error, TMonitorProc* monitor) {
  const auto* par = static_cast<const TDataPostExecuteCopyFolder*>(pair);
  if (par == nullptr) return false;
  // The unpacker reports into a DString, so the text is carried over to string_error, and only on
  // failure.
  DString err;
  const bool ok = Desen_Packed_Monitor(par->from, par->to, err, monitor);
  if (!ok) string_error = err.c_str();
  return ok;
}

bool TStorageElementSeyvan_Pocket::func_copy(void* pair, TStringErr& string_error, TMonitorProc* monitor) {
  auto* par = static_cast<TDataPostExecuteCopyFolder*>(pair);
  if (par == nullptr) return false;
  if (!TOrvelUtils::Copy_Carpeta(par->from, par->to, string_error, true, monitor, "Saving file: %s", nullptr, false))
    return false;
  TStringNomFitx firmas = TOrvelUtils::Get_Signatures_File_Name();
  // Without the name of a signatures file the finished copy is the whole result; otherwise the
  // copied folder must also pass the signature check.
  if (firmas.str.is_null()) return true;
  return TOrvelUtils::Check_Folder_Signature(par->from, par->to, firmas, string_error, nullptr, 0);
}

bool TStorageElementSeyvan_Pocket::func_copy_user_files(void* pair, TStringErr& string_error, TMonitorProc* monitor) {
  return copy_user_files_monitor(pair, string_error, monitor);
}

bool TStorageElementSeyvan_Pocket::copy_user_files_monitor(void* pair, TStringErr& string_error, TMonitorProc*) {
  // The monitor is not used, so this copy shows no progress and cannot be cancelled through it.
  const auto* par = static_cast<const TDataPostExecuteCopyFolder*>(pair);
  if (par == nullptr) return false;
  bool ok = CopiaArchivos(par->from, par->to, "gps*.ini");
  ok = CopiaArchivos(par->from, par->to, "gps*.default") && ok;
  // One general text stands for any failed file; the names are in the log written by
  // CopiaArchivos.
  if (!ok) string_error = "Error copying the user files";
  return ok;
}

bool TStorageElementSeyvan_Pocket::func_copy_folder(void* pair, TStringErr& string_error, TMonitorProc* monitor) {
  // Unlike func_copy, this road makes no signature check after the copy.
  return func_copy_folder2(pair, string_error, monitor);
}

bool TStorageElementSeyvan_Pocket::func_delete(void* pair, TStringErr& string_error, TMonitorProc* monitor) {
  // Only the pair's from is used. A path that is not below a unit is refused, because the whole
  // folder tree is removed.
  const auto* par = static_cast<const TDataPostExecuteCopyFolder*>(pair);
  if (par == nullptr || !BajoUnidad(par->from.str)) return false;
  return TIteradorFitx::Borra_Carpeta(par->from, string_error, monitor, true);
}

bool TStorageElementSeyvan_Pocket::func_leer_url_t(void* data, TStringErr& string_error, TMonitorProc* monitor) {
  auto* d = static_cast<TDataPostExecuteLeerUrl*>(data);
  if (d == nullptr || d->url.is_null()) return false;
  TInternetVXR inet("", "", nullptr);
  // Emptied before the fetch so that a failed one does not leave the text of an earlier URL.
  d->text.Vacia();
  return inet.DescargaHTTP_VXR_Str(d->url.c_str(), d->text, string_error, monitor);
}

bool TStorageElementSeyvan_Pocket::func_downloadFonts(void*, TStringErr&, TMonitorProc*) { return true; }

void TStorageElementSeyvan_Pocket::CancelCopy_S(void*) {}

// The call inside needs its leading "::" to reach the free function of the same name; without it
// the method would call itself without end.
void TStorageElementSeyvan_Pocket::SetStrMonitorState(TMonitorProc* monitor, DString path, const char* message) {
  ::SetStrMonitorState(monitor, path, message);
}

void TStorageElementSeyvan_Pocket::ShowMessage(const char*) {}

// The 0 is what Pre_Repair reads as "keep the configuration".
int TStorageElementSeyvan_Pocket::ShowMessage2(const char*, const char*) { return 0; }

// ====================================================================== ActiveSync element

const char* const TStorageElementSeyvan_Pocket_ActiveSync::kPrgDir = "\\Seyvan";
const char* const TStorageElementSeyvan_Pocket_ActiveSync::kDataDir = "\\SeyvanData";
const char* const TStorageElementSeyvan_Pocket_ActiveSync::kStorageCard = "\\Storage Card";

// Not to be applied twice: "\Seyvan\gps.ini" becomes "WCE:\Seyvan\gps.ini", and a second call
// would add another "WCE:".
void TStorageElementSeyvan_Pocket_ActiveSync::SetPathActiveSync(TStringNomFitx& path) {
  DString t("WCE:");
  t << path.str;
  path.str = t;
}

// The base gets an empty path, so it reads nothing and leaves the element a bad device. The fixed
// paths are set up here and the identity is read afterwards.
TStorageElementSeyvan_Pocket_ActiveSync::TStorageElementSeyvan_Pocket_ActiveSync(TElementoGPS* _padre)
    : TStorageElementSeyvan_Pocket(_padre, TStringNomFitx()) {
  TStringNomFitx ini(true, kPrgDir);
  ini.str << "\\gps.ini";
  SetPathActiveSync(ini);
  // Must be set before ReadRegInfoIni, which looks for the identity beside this file.
  gps_ini.Set_nom_total(ini.nom_total());
  if (ReadRegInfoIni()) is_bad_device = false;
  // Comes after the identity is read, because the name is derived from the product.
  nom.str = GetProductFriendlyName(product).c_str();
  TStringNomFitx datos(true, kDataDir);
  SetPathActiveSync(datos);
  TStringNomFitx tarjeta(true, kStorageCard);
  // Gives "\Storage Card\SeyvanData", the card's counterpart of the internal data folder.
  tarjeta.str << kDataDir;
  SetPathActiveSync(tarjeta);
  // Internal memory comes before the card, so its folders stand first in both lists.
  for (const TStringNomFitx* c : {&datos, &tarjeta}) {
    if (!TFitxUtils::Verifica_Existencia_Carpeta(*c, false)) continue;
    DString d(c->str);
    d.Sustituye('\\', '/');
    AnyadeLista(dir_data, d + "/Data");
    AnyadeLista(dirs_maps, d + "/Maps/");
    // There is one speed-camera folder, not a list: the first data folder that exists gives it, so
    // internal memory wins over the card.
    if (dir_radars.is_null()) dir_radars = d + "/Radars";
  }
}

TStorageElementSeyvan_Pocket_ActiveSync::~TStorageElementSeyvan_Pocket_ActiveSync() {}

bool TStorageElementSeyvan_Pocket_ActiveSync::EsHardDrive() { return false; }

bool TStorageElementSeyvan_Pocket_ActiveSync::EsActiveSync() { return true; }

// The unit is ignored, since both places share "WCE:" and only the folder name tells them apart.
// With "WCE:/SeyvanData/Maps/" and "WCE:/Storage Card/SeyvanData/Maps/", isSD true gives the
// second and false the first. out is untouched when nothing fits.
bool TStorageElementSeyvan_Pocket_ActiveSync::GetPathDestinoMulti(DString& out, const VectorS<DString>& entries,
                                                                  const TStringNomFitx&, bool isSD) {
  for (int i = 0; i < entries.Numero(); i++) {
    if (!entries.Existe(i)) continue;
    const bool en_tarjeta = entries[i].strstr("Storage Card") >= 0;
    if (en_tarjeta == isSD) {
      out = entries[i];
      return true;
    }
  }
  return false;
}
