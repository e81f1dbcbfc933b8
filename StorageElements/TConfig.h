#pragma once
// The settings of the storage-element layer: one configuration store over
// "StorageElements.ini" in the application-data folder, its typed settings, the
// folder settings (one folder, or a list joined by ';', both kept in the encoded
// form of the path class) and the folder macros ("$(OrvelaData)" ...) that stored
// paths may begin with. One store per process, reached through Config.
#include <cstdint>

#include "DString.h"
#include "TConfiguracion.h"
#include "TCriticalSectionVXR.h"
#include "TStringNomFitx.h"
#include "Vectores.h"

// One folder. The file holds the encoded form; reading gives the decoded folder.
class TDirConfig : public TstringConfig {
 public:
  mutable TStringNomFitx decodedDir;  // the last decoded value

  TDirConfig(bool actv, const char* _seccion, const char* _clau, TConfiguracion& _fitx, const char* val_inicial);
  // An entry of a folder list: no section, key or default, not registered, so it
  // writes nothing of its own.
  TDirConfig();
  ~TDirConfig() override;

  // The text is taken as a path, encoded and written through.
  TDirConfig& operator=(const char* text);
  TDirConfig& operator=(const DString& text);
  // Takes the other setting's stored (encoded) text.
  TDirConfig& operator=(const TDirConfig& other);

  // The decoded folder, valid until the next call on this setting; threads that
  // share the setting use GetDecodedValue.
  const char* c_str() const override;
  operator const char*() const override { return c_str(); }
  operator DString() const override { return GetDecodedValue(); }
  // A copy of the decoded folder.
  DString GetDecodedValue() const;
  // The stored text, unchanged (a copy).
  DString GetEncodedValue() const;
  // Trims the stored text.
  void Trim();

  void ResetValor() override;
  void ReInit() override;
  bool GetPrivateProfileStringA(DString& str) override;
};

// A list of folders joined by ';' (a ';' inside double quotes does not split).
class TDirsConfig : public TstringConfig {
 public:
  VectorS<TDirConfig> vec;
  mutable DString decodedValue;

  TDirsConfig(bool actv, const char* _clau, TConfiguracion& _fitx, const char* val_inicial);
  ~TDirsConfig() override;

  // Rebuilds the list from the text and writes the joined encoded list (whatever
  // guardar says).
  void SetValorStr(const char* _valor, bool guardar) override;
  void Guarda();
  // The decoded folders of the list joined by ';'; it shows what the list holds and
  // does not read the file. Valid until the next call on this setting.
  const char* c_str() const override;
  // A copy of c_str's text.
  DString GetDecodedValue() const;
  // A copy of the decoded folder i; empty when the list has no entry i.
  DString GetDecodedDir(int i) const;
  int NumDirs() const;
  // Rebuilds the list from the stored text when it is empty or when forced.
  void Init(bool force);
  // The first folder of the list that holds the path: main_folder is the path cut
  // at that folder's end.
  bool GetConfigMainFolder(const TStringNomFitx& path, TStringNomFitx& main_folder);

  using TstringConfig::operator=;
  TDirsConfig& operator=(const char* text);
  TDirsConfig& operator=(const DString& text);
};

// The Wi-Fi device's password: whatever is written is sealed for the current user
// (a plain value found in the file still reads); the value never reaches a log.
class TpasswordConfig : public TstringConfig {
 public:
  TpasswordConfig(bool actv, const char* _seccion, const char* _clau, TConfiguracion& _fitx, const char* val_inicial);

  void SetValorStr(const char* _valor, bool guardar) override;
  // Writes the current value, sealed.
  void Grava();
  using TstringConfig::operator=;
  TpasswordConfig& operator=(const char* text);
  TpasswordConfig& operator=(const DString& text);
};

class TConfig : public TConfiguracion {
 public:
  TstringConfig Conn_iPhone_IP;
  TpasswordConfig Conn_iPhone_Passw;
  TboolConfig Conn_iPhone_Bonjour;
  TintConfig selec_dir_multifolder;
  TintConfig num_idioma;
  TintConfig Level_New_Version;
  TDirConfig dir_tracks_movingmap;
  TDirsConfig dir_music;
  TDirsConfig dirs_fotos;
  TstringConfig dir_downloads;
  TDirsConfig dirs_maps;
  TDirsConfig dirs_tracks;
  TDirsConfig dirs_balizas;
  TDirsConfig dirs_rutas;
  TDirsConfig dirs_perfiles;
  TstringConfig dir_seyvan;
  TDirsConfig dirs_Seyvan_DropBox;
  TDirConfig dir_POIs;
  TDirConfig dir_SpeedCams;
  TDirsConfig dirs_data;
  TDirConfig dir_fonts_extended;
  TstringConfig dir_mapas_old;
  TDirsConfig dirs__tracks;
  TstringConfig dir_icons_balizas_tot;
  TDirConfig dir_temp;
  TDirConfig dir_go_amazon;
  TDirConfig dir_cache_webmaps;
  DString dir__icons;
  DString dir__icons_3D;
  TstringConfig dirs_mapas_inst1;
  TstringConfig dirs_mapas_inst2;
  TDirConfig dir_mapa_marcos;

  TConfigRecent Recent_Url_Maps;
  TConfigRecent Recent_Maps;
  TConfigRecent Recent_Tracks;
  TConfigRecent Recent_Wpts;
  TConfigRecent Recent_Rtes;
  TConfigRecent Recent_Dems;
  TConfigRecent Recent_Fotos;
  TConfigRecent Recent_Profiles;
  TConfigRecent Favorites_Files;
  VectorP<TConfigRecent> RecentsT;  // not owning
  TVecStringConfig MyGPSs;
  TVecStringConfig MyGPSs_GO;

  // The store on the file name given (relative: in the application-data folder).
  explicit TConfig(const char* nom_ini = "StorageElements.ini");
  ~TConfig() override;

  // The process-wide store, made on first use.
  static TConfig* Instance();
  // Where Instance keeps it; reached as "Config".
  static inline TConfig* the_store = nullptr;
  // Deletes the process-wide store (pending changes are written) and clears Config.
  static void DeleteGlobals();
  // The lock under which folder settings are read and changed, shared by every
  // thread that reaches them.
  static TCriticalSectionVXR& LockCarpetas();

  void Init() override;

  // Folder getters: copies, safe to keep. all: the whole list, else its first folder.
  DString GetDirData(bool all);
  DString GetDirTracks(bool all);
  DString GetDirWpts(bool all);
  DString GetDirRutas(bool all);
  DString GetDirDownloads(bool all);
  DString GetDirTrackRutas();
  DString GetDirMapas(bool all);
  DString GetDirMusic(bool all);
  // With user, the speed-camera setting when it names an existing folder; else the
  // temporary folder's "Radars". dir receives the result, which is also returned.
  DString GetDirRadars(DString& dir, bool user);
  // The POI setting when it names an existing folder; else "SeyvanData/POI" beside
  // the program. dir receives the result, which is also returned.
  DString GetDirPOIs(DString& dir);
  // The documents folder, '/', subfolder; true when that folder exists.
  bool GetDirMyDocs(TStringNomFitx& dir, const char* subfolder);
  bool GetDirMyDocs(DString& dir);

  // The folder a macro stands for, without a final '/'; empty for an index outside
  // the table or a macro that stands for nothing here.
  DString GetMacroRealDir(int index);
  // Replaces a leading macro by its folder; false (path unchanged) when the path
  // begins with none or its folder is empty.
  bool Decodifica_MacrosOrvela(TStringNomFitx& path);
  bool Decodifica_MacrosOrvela(DString& path);
  // The macro text of an index of the table; empty past its end.
  static const char* GetMacroText(int index);

  void Crea_Carpeta_si_Punto(TstringConfig& setting, const char* nom, int base);
  void Crea_Carpeta_si_Punto(TDirConfig& setting, const char* nom, int base);
  void Crea_Carpetas(bool reset);

 private:
  DString DirLista(TDirsConfig& lista, bool all, bool joined_when_no_first);
};

// The process-wide settings store of the storage-element layer; a reference to
// TConfig::the_store.
extern TConfig*& Config;
