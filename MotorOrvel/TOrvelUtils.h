#pragma once
// Folder and file operations on devices and installations: listings, the search
// for installations on the PC, folder-tree copies, pattern deletes, the root path
// of a unit, the identity file "RegInfo.ini", the device tree report and the
// signatures file. Every path goes through the file layer, so drive folders, MTP
// pseudo drives ("WPD:\") and the Wi-Fi device ("FTP1:") are handled alike.
//
// No walk enters a symbolic link to a folder: a link is listed as an entry, never
// followed, so a link loop cannot make a walk endless.
#include <cstdint>

#include "DString.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "Vectores.h"

class TMonitorProc;

class TOrvelUtils {
 public:
  TOrvelUtils() = delete;

  // ---- listings and the installation search ----
  // Appends the entries of one folder (filter: a name pattern, "*.*" when empty).
  // With _add_subdirs the sub-folders are not appended but their whole trees are
  // (every file below the top level); without it a sub-folder is appended only
  // with _add_files_sys. False only for a folder without text.
  static bool Files_Carpeta(const TStringNomFitx& carpeta, VectorS<TStringNomFitx>& noms, bool _add_subdirs,
                            bool _add_files_sys, DString _filter);
  // Appends "<folder>/<_nomfile>" for every folder below _rootpath holding that
  // name (ignoring case), one per folder, descending into folders whose path holds
  // fewer '/' than _level_limit. With _only_folders a match directly in _rootpath
  // is not reported. Returns the number appended.
  static int Find_Files_Rec(const TStringNomFitx& _rootpath, const TStringNomFitx& _nomfile,
                            VectorS<TStringNomFitx>& _files, int _level_limit, bool _only_folders);
  // Installations whose data folder below _rootpathini holds _nom and whose
  // program folder of the same name lies below _rootprogramfilespath (or its
  // " (x86)" twin). Appends to both lists in step; returns the count found.
  static int Find_Files(const TStringNomFitx& _rootpathini, const TStringNomFitx& _rootprogramfilespath,
                        const TStringNomFitx& _nom, VectorS<TStringNomFitx>& _files,
                        VectorS<TStringNomFitx>& _apppathfilesfound, TMonitorProc& monitor);
  // Installations found by their program folder's "idioma.def" marker, each paired
  // with _nom beside the marker or in a data folder of the same name.
  static int Find_Files_Extended(const TStringNomFitx& _rootpathini, const TStringNomFitx& _rootprogramfilespath,
                                 const TStringNomFitx& _nom, VectorS<TStringNomFitx>& _files,
                                 VectorS<TStringNomFitx>& _apppathfilesfound, TMonitorProc& monitor);
  // The depth limit that the installation search uses below a root: the root's
  // own '/' count (with a final '/') plus one, i.e. the root's children and
  // grandchildren are read.
  static int Level_Limit_Below(const TStringNomFitx& _root);

  // ---- copies and deletes ----
  // Copies the tree of _src (files matching the pattern extension, "*.*" when
  // null) into _dest. With sync a file whose target has the same size is skipped.
  // Stops with false at the first failure, also one inside a sub-folder.
  static bool XCopy(const TStringNomFitx& _src, const TStringNomFitx& _dest, TStringErr& error, bool overwrtite,
                    TMonitorProc* monitor, const char* extension, bool sync);
  // XCopy with progress (files of the whole tree) and the monitor's cancel.
  static bool Copy_Carpeta(const TStringNomFitx& _dir_origen, const TStringNomFitx& _dir_dest, TStringErr& string_error,
                           bool overwrtite, TMonitorProc* monitor, const char* _message, const char* _message2,
                           bool sync);
  // Deletes the files of a folder whose names match the name part of _nom
  // ("abc*.log", "*.*"); folders are left alone. False when the pattern has no
  // extension or a delete failed (every match is tried).
  static bool Delete_Files_WildCards(const TStringNomFitx& _nom);
  // The root path of a drive ("E:/") or of an MTP pseudo drive ("WPD:/dev/stor/").
  static bool GetPathVolume(const char* drive, TStringNomFitx& pathVolume, TStringErr& str_error);

  // ---- the identity file ----
  // Reads "RegInfo.ini"; outputs untouched when it cannot be read. True when the
  // product is known and there is a unit type or it is a PC installation.
  static bool Read_Device_Id_From_RegInfo_ini(const TStringNomFitx& reginfo, DString& device_id, DString& soft_version,
                                              DString& os, DString& product, DString& unittype, DString& unitletter,
                                              DString& sd_cid);
  // The largest identity file read; anything larger counts as unreadable.
  static constexpr int64_t kMaxRegInfoBytes = 64 * 1024;

  // ---- further operations ----
  static bool Compara_Carpetas(const TStringNomFitx& _carpeta1, const TStringNomFitx& _carpeta2);
  static int Find_ExtFiles_Rec(const TStringNomFitx& _rootpath, const TStringNomFitx& _nomext,
                               VectorS<TStringNomFitx>& _files);
  static DString Lee_Clave(const TStringNomFitx& nom, const char* clave, const char* separador);
  static bool Sustituye_Clave(const TStringNomFitx& nom, const char* clave, const char* valor);
  static bool Add_Clave(const TStringNomFitx& nom, const char* valor);
  static int Num_Clave(const TStringNomFitx& _nom, const char* _clave, const char* _separador);
  static bool Actualiza_Count(const TStringNomFitx& _nom, const char* _clave, const char* _separador);
  static void Path_Backup_Device(const DString& deviceid, const DString& nomdevice, TStringNomFitx& dir_dest);
  static void DecodeString(DString& _param);
  static void QuitaFiles_deSymbols(VectorS<TStringNomFitx>& noms);

  // File types of the maker's desktop product in the classes root of the registry.
  static bool RegisterFileType(const char* _ext, const char* _typeId, const char* _description, const char* _icon);
  static bool CheckRegisterFileType(const char* _ext, const char* _typeId, const char* _description, const char* _icon);
  // True when every type of the product is registered as RegisterFileType does it.
  static bool Comprobar_Registrar_FileExts();
  static bool Registrar_FileExts();
  // Starts this program again with "/registerFiles" (it registers and ends).
  static bool Run_App_Registrar_FileExts_Mode();

  // ---- device tree report ----
  // Writes a directory-style listing of the folders in _dirs_tolist (';' or ','
  // separated) into _dir_temp/_nom_report_log, with totals and the free space of
  // each unit (none for the Wi-Fi device). A cancel leaves the partial report and
  // answers false with "Operation canceled".
  static bool Create_Device_DataTree_Log(TStringNomFitx& _dirs_tolist, const TStringNomFitx& _dir_temp,
                                         TStringNomFitx& _nom_report_log, TMonitorProc* monitor, DString& string_error,
                                         bool _isftpdevice, DString _txt1, DString _txt2, DString _txt3, DString _txt4,
                                         DString _txt5, DString _txt6, DString _txt7);

  // ---- signatures file ----
  static void Set_Signatures_File_Name(TStringNomFitx _path);
  static TStringNomFitx Get_Signatures_File_Name();
  static bool Crear_Signatures_File(TStringNomFitx& _path);
  // The signature code: the first 15 bytes of the file's MD5 in Cod5 (24 symbols).
  static bool Get_File_MD5(TStringNomFitx& _file, DString& _cod5str, TStringErr& _string_error);
  static bool Add_Item_Signatures_File(TStringNomFitx& _file);
  static bool Add_Item_Signatures_Folder(TStringNomFitx& _folder, const char* _extension);
  static DString Get_Signature_From_Signatures_File(TStringNomFitx& _file);
  static bool Check_File_Signature(TStringNomFitx& _read_signature_file, TStringNomFitx& _calcule_signature_file,
                                   TStringNomFitx& _signatures_folder, TStringErr& _string_error);
  // Each source file is checked against the file at the same path relative to
  // _dest_folder as it has relative to _origen_folder.
  static bool Check_Folder_Signature(TStringNomFitx& _origen_folder, TStringNomFitx& _dest_folder,
                                     TStringNomFitx& _signatures_folder, TStringErr& _string_error,
                                     const char* _extension, int _level_folders);
  static TStringNomFitx Get_Backup_Folder_Base_File();
  static void Set_Backup_Folder_Base_File(const TStringNomFitx& _path);

  // The process-wide paths; shared without a lock, as the callers are few.
  static TStringNomFitx signatures_file;
  static TStringNomFitx backup_folder_base_file;
};

// Sets the monitor's status text to _message applied to the path ("Saving file:
// %s" when null); nothing for a null monitor.
void SetStrMonitorState(TMonitorProc* monitor, DString path, const char* _message);
