#pragma once
// The path value: one UTF-8 text naming a file or folder anywhere the system
// reaches (a drive, the Wi-Fi device "FTP1:", an MTP device "WPD:\", a zip member
// "<archive>!/<member>", a stream "ISTREAM:", a URL). Inside the program the
// separator is '/'; text from outside may bring '\', which only some operations
// normalise (the MTP form lives on its backslashes). Nothing is cached: every
// query re-reads the one text.
#include "DString.h"

class DUString;

class TStringNomFitx {
 public:
  DString str;

  // ---- construction and assignment ----
  TStringNomFitx() = default;
  TStringNomFitx(const char* text) : str(text) {}
  TStringNomFitx(bool, const char* text) : str(text) {}
  TStringNomFitx(const TStringNomFitx& other) = default;
  TStringNomFitx& operator=(const TStringNomFitx& other) = default;
  // The text with every '\' turned into '/'.
  TStringNomFitx& operator=(const char* text);
  void Set_nom_total(const char* text);
  const char* nom_total() const { return str.c_str(); }

  static char DirCarac() { return '/'; }

  // ---- separators ----
  // Every '\' becomes '/', except in http and https URLs.
  void Arregla_dir_carac();
  // A copy, with '/' turned into '\' when force is true.
  DString osOutput(bool force) const;
  // osOutput(true) as UTF-16.
  DUString osOutputW() const;

  // ---- taking a path apart (both separators count) ----
  const char* nom_fitx_ext() const;
  DString npath() const;
  DString Obten_Carpeta() const;
  DString nom_fitx_sinext() const;
  const char* extension() const;
  void Separa_Path_Fitx(DString& path1, DString& fitx1) const;
  bool Separa_Carpeta_Padre_y_Esta(DString& padre, DString& esta);
  DString MainFile() const;
  const char* SubFile() const;
  int Obten_Num_Carpetas() const;

  // ---- putting a path together ----
  void Set_Path_y_Fitx(const char* _dir, const char* _nom);
  void Set_Path(const char* path);
  void Set_nom_fitx_ext(const char* nom);
  void Set_nom_fitx_sinext(const char* _nom);
  void Cambia_Ext(const char* _ext);
  void Elimina_Ultima_Extension();
  void Set_Final_Slash();
  void Quita_Final_Slash();
  TStringNomFitx& operator<<(char c);
  TStringNomFitx& operator<<(const char* text);
  void Set_Path_Volume(const char* _unittype);
  void Set_Path_del_Fitx(const TStringNomFitx& otro_fitx_con_path);
  bool Resta_Path(const char* carpeta_madre);
  bool Quita_Solo_Lectura() const;
  bool Verifica_Existencia_Carpeta(bool esfile) const;
  bool Descodifica_file_url();
  // Shell-like change of folder; with esfile the name stays at the end.
  void cd(const char* _dirs, bool esfile = true);
  // Removes "\..\" pairs from a path in the operating system's backslash form.
  void Simplifica_Path_DirsDoblePuntos();

  // ---- tests and comparisons ----
  bool Path_Absoluto() const;
  bool Es_URL_http() const;
  bool operator==(const TStringNomFitx& other) const;
  bool operator!=(const TStringNomFitx& other) const { return !(*this == other); }
  bool Es_Archivo_Hijo(const char* fitx, int& len) const;
  bool Es_Archivo_Hijo(const char* fitx) const;
  bool es_extension(const char* ext2) const;
  bool TieneHotkeys() const;

  // ---- units ----
  DString Obten_Unidad() const;
  DString Obten_Unidad_Formateada(bool _isFTP = false) const;
  void Quita_Unidad_Formateada();
  DString Obten_Unidad_Typo() const;

  // ---- further operations ----
  DString nom_total_sinext() const;
  bool Quita_Extension();
  DString ExtensionInet() const;
  DString extension_intermedia() const;
  bool es_extension_intermedia(const char* ext2) const;
  bool es_extensiones(const char* _ext2) const;
  bool es_extension_Imagen() const;
  bool es_extension_Video() const;
  bool es_extension_Mapa() const;
  static const char* GetExtensionesVideo();
  bool operator<(const TStringNomFitx& other) const;
  bool Igual_A(const TStringNomFitx& otro, bool esfile) const;
  bool Es_Archivo(const char* nom) const;
  bool FileStartsWith(const char* strb) const;
  int GetDepthLevel() const;
  void SetAsFolder() { Set_Final_Slash(); }
  void StrcatNom(const char* text);
  void Anyade_Ext_sinohay(const char* ext);
  void Anyade_dir_sinotiene(const char* dir);
  void Anyade_ConPathFitx(const TStringNomFitx& otro);
  void Anyade_Dir_Hija() {}
  bool Quita_Path_ifposible(const TStringNomFitx& otro_fitx_con_path);
  bool Es_Path_Local_Windows() const;
  bool Es_Path_Local() const;
  bool es_dir_raiz() const;
  // An absolute path on a drive other than C: whose volume is an optical disc.
  bool Es_CDROM() const;
  char Obten_Unidad_c() const;
  int Len_Unidad_Formateada() const;
  void Separa_Parametros(DString& param);
  void Codifica_file_url();
  // Puts this path, as a list of one copied file, on the process clipboard (the
  // form a file manager's paste reads). False for an empty path or a busy clipboard.
  bool CopyAsHDrop() const;
  void Set_dir_carac_win() {}
  void Set_dir_carac_linux() {}
  void Filtra_Path_Special_Chars(int _pos);
  void Normalize();
  bool ContainsInvalidCharacters() const;

  // ---- process-wide folders (TStringNomFitxFolders.cpp) ----
  // Each is worked out once, on first use, and then kept for the whole run.
  static DString dir_exe;
  static DString app_path;
  static DString global_path_app_data;
  static DString dir_temp;
  static DString main_app_path;
  static DString dir_mydocs;
  static DString lib_path;
  static DString dir_caches;
  static DString root_dir_data;
  static DString dir_sdcard;
  static DString dir_seyvan_files_sdcard;
  static DString nom_exe;

  static void Set_this_Path_Exe(const char* path);
  static void Set_this_Path_de_AppData(const char* path, bool crea_temp);
  static void Set_this_Path_Main_App(const char* path);
  static void Set_this_Path_AppLib(const char* path);
  static void Set_this_Path_Root_Data(const char* path);
  static void Set_this_Path_Temp(const char* path);
  static void Set_this_Path_Caches(const char* path);
  static void Set_this_Path_MyDocuments(const char* path);
  static void Set_this_Path_SD(const char* path);
  static void Set_this_Path_Seyvan_Files_SD(const char* path);
  // Works the application-data folder out (once; a folder that cannot be made
  // sends every later placement to the program folder).
  static void Config_Path_AppData_win32();
  static void Calcula_DirTemp_System();

  // Placing this path's file name into one of the folders.
  bool Set_Path_Exe();
  TStringNomFitx& Set_Path_ExeD(const char* subdir);
  bool Set_Path_ExeF();
  bool Set_Path_AppData();
  bool Set_Path_AppDataD(const char* subdir);
  bool Set_Path_AppLog();
  bool Set_Path_AppLib();
  bool Set_Path_Exe_o_AppData();
  bool Set_Path_Temp();
  bool Set_Path_Docs();
  void SetTempFile(bool ponRandName);
  void SetTempFile_RandName();

  static DString Ret_Path_Exe();
  static DString Ret_Path_AppData();
  static DString Ret_Path_AppMain();
  static DString Ret_Path_MyDocs();
  static DString Ret_Path_Caches();
  static const char* RetPathExe();
  static DString Ret_Path_Temp();
  static bool GetPathTemp(DString& path, DString& display_name);
  static bool GetAppDataPath(DString& path, DString& display_name);
  static bool GetMyDocsPath(DString& mydocs, DString& display_name);
  static bool GetDesktopFolderPath(DString& path, DString& display_name);
  // Shell folder ids: 5 documents, 16 desktop, 26/28/35 application data, 38 programs.
  static bool GetStandardFolderPath(int id_standard_folder, DString& folderpath, DString& display_name);
  static bool GetSystemDownloadsPath(DString& path);
  static bool GetPathSD(DString& path, DString& display_name);
  static bool GetPathSeyvanFilesSD(DString& path);
  static bool HasPathSeyvanFilesSD();
  static bool GetPathRootData(DString& path);
  static bool GetDrives() { return false; }
  static bool IsInTemporalFolder() { return false; }
  static void DeleteGlobals();

  // "$(OrvelaApp)" stands for the main application folder in stored paths.
  void CodificaNomFitx();
  void DescodificaNomFitx();
  bool ReducePathMyDocs();
  bool ReducePathMyDocs_Ext();
  bool ReducePath(const char* carpeta, const char* etiqueta);
  bool ReducePathUser();
  bool ExpandePathMyDocs();
  bool ExpandePathMyDocs_Ext();
  bool ExpandePathUser();
};

// Where the process stood when it started: "X:\" with the drive that holds the
// working directory, then that directory's path on the drive. Kept for post-mortem
// inspection only.
class TCurrentDir {
 public:
  // The drive and directory; empty when the working directory is on no drive.
  char dir[256];
  TCurrentDir();
  // Taken while the program's statics are built.
  static TCurrentDir al_arrancar;
};

// Folder parts of two paths are equal ignoring case.
bool MismoPath(const TStringNomFitx& a, const TStringNomFitx& b);

// The name matches the pattern: base and extension each by the single-star rule.
bool Verifica_Pertenencia_Windcards(const char* nomwild, const char* nomfitx);
// The single-star rule: no star means equal ignoring case; a star never spans folders.
bool Verifica_Pertenencia_Windcards_2(const char* nomwild, const char* nomfitx);
