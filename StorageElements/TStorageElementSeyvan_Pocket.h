#pragma once
// The storage element of one handheld device or app installation: a USB drive, an
// MTP device, an SD card on its own or a cloud folder (the Wi-Fi device derives
// from it). It is built from the path of the device's "gps.ini" (any file in the
// folder that holds "gps.ini" and "RegInfo.ini"), reads the identity beside it,
// finds the device's data folder and reads its folder lists from "gps.ini"; the
// install planner then asks it for the maps, data and speed-camera folder of the
// unit the user chose (1 internal memory, 2 SD card). Every file is reached
// through the file layer, so drives, MTP storages and "FTP1:" paths take one road.
// The device's own files ("gps.ini", "RegInfo.ini") are read, never written; only
// a damaged identity is restored from the device's own "RegInfoOld.ini".
#include <cstdint>

#include "DString.h"
#include "TStorageElementBase.h"
#include "TStringNomFitx.h"
#include "Vectores.h"
#include "VersionOrvel.h"

class TConfiguracion;
class TMonitorProc;
class TStringErr;

// The pair of folders handed to a folder copy of the maintenance operations.
class TDataPostExecuteCopyFolder {
 public:
  TStringNomFitx from;
  TStringNomFitx to;

  TDataPostExecuteCopyFolder() {}
  TDataPostExecuteCopyFolder(const TStringNomFitx& _from, const TStringNomFitx& _to) : from(_from), to(_to) {}
};

// A URL to fetch and the text it gave (the maintenance operations' web reads).
class TDataPostExecuteLeerUrl {
 public:
  DString url;
  DString text;
};

class TStorageElementSeyvan_Pocket : public TStorageElementBase {
 public:
  DString sd_dir;            // data folder(s) on another unit than "gps.ini" (the SD card)
  DString storage_card_dir;  // data folder on the unit of "gps.ini" (internal memory)
  DString dir_data;          // list of data folders
  DString dirs_maps;         // list of map folders
  DString dir_radars;        // speed-camera folder
  DString prg_dir;           // folder of "gps.ini"
  DString os;
  TStringNomFitx nom_file_zip;
  TStringNomFitx dir_dest_zip;
  TStringNomFitx dir_origen;
  TStringNomFitx dir_dest;
  DString name_device;
  TStringNomFitx nom_app_log;
  TStringNomFitx nom_app_log_path;
  TStringNomFitx nom_app_log_old;
  TStringNomFitx nom_app_log_old_path;
  TStringNomFitx dirs_tolist;
  TStringNomFitx gps_ini_aux;
  TStringNomFitx prg_dir_aux;
  TStringNomFitx reg_info_path;
  TStringNomFitx report_seyvanloader;
  TStringNomFitx report_seyvanloader_path;
  TStringNomFitx default_cjt;
  TStringNomFitx default_cjt_path;
  TStringNomFitx drive_selected;  // unit chosen for installing; empty when none
  DString ip;
  DString passw;  // never logged
  bool accepts_ecw;
  int64_t downloaded_file_size;
  TStringNomFitx dirSeyvan;
  TStringNomFitx dirSeyvanold;
  TStringNomFitx dir_delete;
  TStringNomFitx dir_delete2;
  TStringNomFitx dir_aux;
  TStringNomFitx dir_backup;
  DString type_files_backup;
  int32_t new_version_update;
  bool is_Version_Updatable_from_Vessa;
  bool is_Version_Report_from_Vessa;
  bool is_version_updated;
  bool is_updating_from_repair;
  bool is_repairing;
  bool is_repairing_update;
  bool is_repairing_update_inside;
  bool is_repairing_call;
  bool is_formatting;
  bool is_checkeddisk;
  bool is_corrupted_device;
  bool is_bad_device;
  bool exist_update_xml;
  TStringNomFitx updatexml_exefile;
  bool is_Only_SD_Device;
  TStringNomFitx xml_copy_from;
  TStringNomFitx xml_copy_to;
  TStringNomFitx dir_cfg_files_backup;
  bool is_space_SD_Device;
  bool is_space_Internal_Device;
  DString current_backup_folder;
  int32_t no_news_times;
  int32_t unit_type_selected;  // 1 internal memory, 2 SD card
  bool is_msg_canceled;

  // path: any file in the folder that holds the device's "gps.ini" and
  // "RegInfo.ini". An empty path makes an element that touches no file (the
  // Wi-Fi device reads its identity later): a bad device until then.
  TStorageElementSeyvan_Pocket(TElementoGPS* _padre, const TStringNomFitx& path);
  explicit TStorageElementSeyvan_Pocket(TElementoGPS* _padre);
  ~TStorageElementSeyvan_Pocket() override;

  // ---- element overrides ----
  // nom, then ": " and the MTP device's name when there is one.
  void Nom__Elemento(DString& nome) override;
  bool GetPathDestino(TTipoObjetoGPS tipo, DString& path) override;
  bool GetPathProgram(TTipoObjetoGPS tipo, DString& path) override;
  bool SelectDriveDevice(TElementoGPS* source) override;
  bool SelectSubfolderDevice(TElementoGPS* source, DString& subfolder) override;
  int AcceptsFile(TTipoObjetoGPS tipo, const TStringNomFitx& path, DString& error) override;
  bool EsHardDrive() override;
  void Click_Command_Popup_Archivo_Update_Seyvan(bool from_repair) override;
  void Reset_Variables(bool all, bool checked_disk) override;
  int Tipo_Programa() override;
  bool Is_Selection_Canceled() override;
  virtual bool isByFTP();
  using TStorageElementBase::GetPathDestinoMulti;
  // The first entry whose unit is the given unit; false (out untouched) when none.
  virtual bool GetPathDestinoMulti(DString& out, const VectorS<DString>& entries, const TStringNomFitx& unidad,
                                   bool isSD);

  // ---- product predicates ----
  bool IsSeyvanModel1Product() const;
  bool IsSeyvanModel2Product() const;
  bool IsSeyvanModel2PlusProduct() const;
  bool IsSeyvanModel2DosProduct() const;
  bool IsSeyvanModel2DosPlusProduct() const;
  bool IsSeyvanAnyModel2Product() const;
  bool IsSeyvanModel3Product() const;
  bool IsSeyvanModel4Product() const;
  bool IsSeyvanModel5Product() const;
  bool IsSeyvanModel5PlusProduct() const;
  bool IsSeyvanAnyModel5Product() const;
  bool IsAnySeyvanProduct() const;
  bool IsModel1Product() const;
  bool IsModel6Product() const;
  bool IsModel7Product() const;
  bool IsModel8Product() const;
  bool IsModel9Product() const;
  bool IsModel10Product() const;
  bool IsModel11Product() const;
  bool IsAnyLinuxProduct() const;
  bool IsAndroidProduct() const;
  bool IsAndroid5XOrSuperiorProduct() const;
  bool IsiPhoneProduct() const;
  bool IsiPadProduct() const;
  bool IsiDevice() const;
  bool IsFTPDevice() const;
  bool IsDesktopProduct() const;
  // The device is reached over MTP ("WPD:" and either separator).
  bool IsMTP() const;

  // ---- identity ----
  bool ReadRegInfoIni();
  // Restores "RegInfo.ini" from the device's "RegInfoOld.ini" when that names a
  // known product (the replaced file is kept as "RegInfo.ini.bak").
  bool ReadRegInfoOld();
  void ManageCountlyEvent(int status);

  // ---- folders ----
  void InitProductValues();
  void InitFolders(const DString& dir_datos, const DString& sd_unittype, const DString& sd_unitletter, bool isSD);
  // The entries of the first of key20 .. key1, last_key that lists any.
  bool LeePathsN_GPS_INI(VectorS<DString>& paths, DString key, DString last_key);
  bool LeePaths_GPS_INI(VectorS<DString>& paths, DString key);
  // Device-side entries ("\CARD\Seyvan\Maps") to folders of the unit, made when
  // missing; entries without the unit type, or naming a place outside the unit,
  // give nothing.
  void Get_Device_Path(VectorS<DString>& entries, VectorS<TStringNomFitx>& folders);
  // True when the path does not yet contain "/" followed by the name.
  bool Add_Folder_Path(const DString& path, const char* name);
  void GetMapCapsFromOs();

  // ---- accessors ----
  void Set_Only_SD_Device(bool v) { is_Only_SD_Device = v; }
  bool Is_Only_SD_Device() const { return is_Only_SD_Device; }
  void Set_Bad_Device(bool v) { is_bad_device = v; }
  bool Is_Bad_Device() const { return is_bad_device; }
  void Set_Corrupted_Device(bool v) { is_corrupted_device = v; }
  bool Is_Corrupted_Device() const { return is_corrupted_device; }
  DString Get_SD_Dir() const { return sd_dir; }
  DString Get_Storage_Card_Dir() const { return storage_card_dir; }
  void Set_Repairing(bool v) { is_repairing = v; }
  bool Is_Repairing() const { return is_repairing; }
  void Set_Formatting(bool v) { is_formatting = v; }
  bool Is_Formatting() const { return is_formatting; }
  void Set_Repairing_Update(bool v) { is_repairing_update = v; }
  void Set_Repairing_Update_Inside(bool v) { is_repairing_update_inside = v; }
  void Set_Updating_From_Repair(bool v) { is_updating_from_repair = v; }
  void Set_Version_Updated(bool v) { is_version_updated = v; }
  void Set_Repairing_Call(bool v) { is_repairing_call = v; }
  void Set_CheckedDisk(bool v) { is_checkeddisk = v; }
  void Reset_No_News_Times() { no_news_times = 0; }

  // ---- install destinations ----
  void Set_Unit_Type(int unit) { unit_type_selected = unit; }
  int Get_Unit_Type() const { return unit_type_selected; }
  void Set_Space_SD_Device(bool v) { is_space_SD_Device = v; }
  bool Is_Space_SD_Device() const { return is_space_SD_Device; }
  void Set_Space_Internal_Device(bool v) { is_space_Internal_Device = v; }
  bool Is_Space_Internal_Device() const { return is_space_Internal_Device; }
  void Set_Selection_Canceled(bool v) { is_msg_canceled = v; }
  // Fixes the unit by product; true when the device offers a choice of units.
  bool AskUserToSelectPath(int& unit);
  // Two entries of the list on different units (compared as text).
  bool MultipleUnitsAvailable(const DString& lista);
  // The install folder on the unit; out untouched when no folder fits.
  void GetPathMaps(DString& out, int unit);
  void GetPathData(DString& out, int unit);
  void GetPathRadars(DString& out, int unit);
  // Chooses drive_selected for a list and a unit.
  bool GetPathDestinoMulti3(const DString& lista, int unit);
  // The folder of the list on drive_selected.
  bool GetPathDestinoMulti2(DString& out, const DString& lista);

  // ---- device checks ----
  // Whether the SD cards (paths of their "RegInfo.ini") must be scanned for more folders.
  bool Requires_SD_extra(VectorS<TStringNomFitx>& cards);
  bool IsModel2Type(VectorS<TStringNomFitx>& cards, EProduct p);
  bool IsModel2(VectorS<TStringNomFitx>& cards);
  bool IsModel2Plus(VectorS<TStringNomFitx>& cards);
  bool IsModel2Dos(VectorS<TStringNomFitx>& cards);
  bool IsModel2DosPlus(VectorS<TStringNomFitx>& cards);
  // Restores a damaged installation of the unit ("E:/") from its
  // "SeyvanData/AppData/temp/"; false when there is nothing to restore.
  static bool BasicRecover(const DString& unit);
  static bool func_copy_folder2(void* pair, TStringErr& string_error, TMonitorProc* monitor);
  // The software version as a number: 2.5 gives 250, 3.21 gives 321; 0 when not a number.
  int Version_Programa_100();
  void Manage_Update_Xml();

  // ---- maintenance operations (nothing in this program calls them) ----
  void Click_Command_Popup_Archivo_Repair_Seyvan(bool from_update);
  void Click_Command_Popup_Archivo_Format_Seyvan();
  void Click_Command_Popup_Install_Chinese_Fonts();
  void Click_Command_Download_Remote_Radars();
  void Download_Remote_Radars();
  // Deletes the files of the speed-camera folder (nothing without one).
  bool Click_Command_Popup_Archivo_Update_Speedcams_Seyvan();
  bool Pre_Repair();
  bool Post_Repair();
  // "Orvela_Backup/<element>/<device id>/" in the documents folder, made when missing.
  bool Get_Create_Folder_Backups_Seyvan(TStringNomFitx& folder);
  // A new backup folder below it: "<version>/<yyyymmddhhmm>" ("_all" for a full backup).
  bool Get_New_Folder_Backups_Seyvan(TStringNomFitx& folder, bool all);
  // Where backups were kept before ("backups" in the application-data folder).
  void Get_Old_Folder_Backups_Seyvan(TStringNomFitx& folder);
  bool Init_Backup_Folder(bool all);
  bool CheckAndMoveDeviceBackupsPlace();
  // Copies the files of a folder matching the pattern ("*.*" when empty); a file
  // already at the destination is left and logged.
  bool Copy_Files(const TStringNomFitx& from, const TStringNomFitx& to, const char* pattern);
  bool Update_SD_Version(const TStringNomFitx& source_folder);
  bool Borra_Datos_Auxiliares();
  void Read_Datos_Create_Status_Report_Seyvan();
  bool Manage_Path_Xml();
  void Busca_Exe(const DString& name, bool& found, const TStringNomFitx& folder);
  static bool func_zip(void* pair, TStringErr& string_error, TMonitorProc* monitor);
  static bool func_copy(void* pair, TStringErr& string_error, TMonitorProc* monitor);
  static bool func_copy_user_files(void* pair, TStringErr& string_error, TMonitorProc* monitor);
  static bool copy_user_files_monitor(void* pair, TStringErr& string_error, TMonitorProc* monitor);
  static bool func_copy_folder(void* pair, TStringErr& string_error, TMonitorProc* monitor);
  static bool func_delete(void* pair, TStringErr& string_error, TMonitorProc* monitor);
  // Fetches the URL of a TDataPostExecuteLeerUrl into its text.
  static bool func_leer_url_t(void* data, TStringErr& string_error, TMonitorProc* monitor);
  static bool func_downloadFonts(void* data, TStringErr& string_error, TMonitorProc* monitor);
  static void CancelCopy_S(void* data);
  static void SetStrMonitorState(TMonitorProc* monitor, DString path, const char* message);
  // Message boxes of the maintenance operations: nothing is shown here.
  static void ShowMessage(const char* text);
  static int ShowMessage2(const char* text, const char* caption);

 private:
  void Construye(const TStringNomFitx& path);
  // The folder of gps_ini (text before its last '/'); empty for an element without a path.
  DString CarpetaIni() const;
  bool LeeValorIni(TConfiguracion* ini, const char* key, VectorS<DString>& paths);
};

// An element for devices synchronised through ActiveSync. Nothing in this
// program builds one; its fixed device-side paths carry the unit "WCE:", which
// the file layer does not serve, so it finds nothing.
class TStorageElementSeyvan_Pocket_ActiveSync : public TStorageElementSeyvan_Pocket {
 public:
  explicit TStorageElementSeyvan_Pocket_ActiveSync(TElementoGPS* _padre);
  ~TStorageElementSeyvan_Pocket_ActiveSync() override;

  bool EsHardDrive() override;
  bool EsActiveSync() override;
  // The first entry holding "Storage Card" for the SD card, else the first without it.
  bool GetPathDestinoMulti(DString& out, const VectorS<DString>& entries, const TStringNomFitx& unidad,
                           bool isSD) override;
  using TStorageElementSeyvan_Pocket::GetPathDestinoMulti;

  // "WCE:" in front of a device-side path.
  static void SetPathActiveSync(TStringNomFitx& path);

  // The fixed device-side folders (program, data, card).
  static const char* const kPrgDir;
  static const char* const kDataDir;
  static const char* const kStorageCard;
};
