#pragma once
// The storage elements: one node of the element tree per place the program can
// install to (a handheld device, a desktop installation, the Wi-Fi device). The
// base holds the identity read from the place's "RegInfo.ini", the path of its
// "gps.ini", six per-category file nodes, and virtual operations whose defaults
// describe a plain, always-connected place. It also reads destination folders
// from the section "Directorios" of a "gps.ini", which is only ever looked at:
// the file belongs to the device or installation and is never written here.
#include <cstdint>

#include "DString.h"
#include "PostExecuteG.h"
#include "TElementoGPS.h"
#include "TStringNomFitx.h"
#include "Vectores.h"
#include "VersionOrvel.h"

class TboolConfig;
class TDatos_Orvela;
class TFileDownloaderThreaded;
class TIndiceMapas;
class TMonitorProc;
class TStringErr;

// A per-category file node hung under a storage element (tracks, routes...).
class TManagerFilesMain {
 public:
  bool show_checkbox;
  int32_t t_dir;
  TElementoGPS* pare;  // the owning storage element; not owned
  TTipoObjetoGPS tipo;
  DString name;           // display name
  TStringNomFitx nom;     // the node's folder or folder list
  TBitsElementoGPS bits;  // bit 2 is the visible flag
  DString device_id;

  TManagerFilesMain(TElementoGPS* _pare, TTipoObjetoGPS _tipo);
  virtual ~TManagerFilesMain();
  TManagerFilesMain(const TManagerFilesMain&) = delete;
  TManagerFilesMain& operator=(const TManagerFilesMain&) = delete;

  virtual bool Visible_Modificado(TStringErr& string_error);
};

class TManagerFilesMainSE : public TManagerFilesMain {
 public:
  TboolConfig* ConfigOjo;  // the visibility setting; not owned, null when the node has none

  TManagerFilesMainSE(TElementoGPS* _pare, TTipoObjetoGPS _tipo);
  ~TManagerFilesMainSE() override;

  // 1 when the node has a visibility setting, else 0.
  virtual int Visible_Modificable();
  // Without a setting: false, nothing changes. Otherwise sets or clears the
  // visible bit, writes the setting and answers Visible_Modificado.
  virtual bool Modifica_Visible(bool nuevo_visible, TStringErr& string_error);
  // The setting's value; false without a setting.
  virtual bool IsVisible();
};

class TStorageElementBase : public TBasePostExecute, public TElementoGPS {
 public:
  TIndiceMapas* IndiceMapas;  // map-index child; who deletes it is the subclass's business
  TManagerFilesMainSE Actividades;
  TManagerFilesMainSE Turutas;
  TManagerFilesMainSE tracks;
  TManagerFilesMainSE rutas0;
  TManagerFilesMainSE wpts;
  TManagerFilesMainSE radars;
  TElementoGPS* message;  // owned; null at construction
  bool show_folders;
  DString device_id;
  DString device_fname;
  DString sd_cid;
  DString soft_version;
  EProduct product;
  bool scanned;
  DString unittype;
  DString unitletter;
  DString sync_status;
  TStringNomFitx gps_ini;
  TFileDownloaderThreaded* fileDownloaderThreaded;  // owned; null at construction

  explicit TStorageElementBase(TElementoGPS* _padre);
  ~TStorageElementBase() override;

  // ---- element tree overrides ----
  // True only for this very element.
  bool Busca_Elemento_GPS(const TElementoGPS& Objeto) override;
  bool IsFile() override;

  // ---- storage-element operations (defaults of a plain, always-connected place) ----
  using TElementoGPS::TieneHijos;
  // 4 with a map index, else 3.
  virtual int TieneHijos(TObtenHijosParams* params);
  virtual bool Aceptas_Drag(TElementoGPS* elem, bool copying);
  virtual bool GetPathDestino(TTipoObjetoGPS tipo, DString& path);
  virtual bool GetPathProgram(TTipoObjetoGPS tipo, DString& path);
  virtual bool SelectDriveDevice(TElementoGPS* source);
  virtual bool SelectSubfolderDevice(TElementoGPS* source, DString& subfolder);
  // 1: the file is accepted.
  virtual int AcceptsFile(TTipoObjetoGPS tipo, const TStringNomFitx& path, DString& error);
  virtual bool EsHardDrive();
  virtual bool IsMineActivities();
  virtual bool Verifica_Conexion();
  virtual bool EsActiveSync();
  virtual bool IsDevice();
  virtual bool SincronizaDevACarpeta(TMonitorProc* monitor, TStringErr& string_error);
  virtual bool Borrar_Track(TElementoGPS* track);
  virtual bool Enviar_Track(VectorP<TElementoGPS>& tracks_to_send);
  virtual void Click_Command_Popup_Archivo_Update_Seyvan(bool from_repair);
  virtual void Reset_Variables(bool all, bool checked_disk);
  virtual int Tipo_Programa();
  // Names the file nodes: "Tracks", "Waypoints", "Routes", "Radars".
  virtual void Init_Nombres();
  virtual bool Is_Selection_Canceled();

  void Set_GPS_Ini(TStringNomFitx path);
  // A copy of the path of the place's "gps.ini".
  TStringNomFitx Get_GPS_Ini() const;
  void Scan();

  // ---- folders of a "gps.ini" (section "Directorios"; the file is only read) ----
  // The first folder listed under the key; false when the key holds no folder.
  bool GetPathIni(const char* key, const TStringNomFitx& path_ini, DString& dir);
  // The first word of a "," or ";" list (separators inside double quotes kept,
  // blanks trimmed); false for a list without words. The key takes no part.
  bool GetPathDestinoMulti(DString& dir, const char* value, const char* key);
  // The key numbered 20 down to 1, then the default key: the first that lists a folder.
  bool GetPathIniN(const char* key, const TStringNomFitx& path_ini, DString& dir, DString default_key);
  bool GetPathMapsN(DString& dir, const TStringNomFitx& path_ini);
  bool GetPathDataN(DString& dir, const TStringNomFitx& path_ini);
  bool GetPathRadarsN(DString& dir, const TStringNomFitx& path_ini);
};

// An installation of the maker's desktop program (or the plain PC).
class TStorageElementSeyvan_Orvela_PC : public TStorageElementBase {
 public:
  DString os;
  bool is_Version_Updatable_from_Vessa;

  // The element is named after the parent when the parent has a name, else
  // "VESSA"; its map index is the data hub's (not owned).
  TStorageElementSeyvan_Orvela_PC(TElementoGPS* _padre, TDatos_Orvela* datos);
  ~TStorageElementSeyvan_Orvela_PC() override;

  bool GetPathWpts(DString& dir, const TStringNomFitx& path_ini);
  bool GetPathRutas(DString& dir, const TStringNomFitx& path_ini);
  bool GetPathVuelos(DString& dir, const TStringNomFitx& path_ini);
  // Free kilobytes of the volume that holds the path (the path's nearest
  // existing folder); false when the query fails.
  bool GetUnitFreeSize(const TStringNomFitx& path, int64_t& sizeKb);

  // ---- further operations ----
  // The file nodes take the folder lists of the settings file.
  void Init_Dirs_Config();
  bool GetPathMaps(DString key, DString& dir, const TStringNomFitx& path_ini);
};
