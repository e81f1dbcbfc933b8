#pragma once
// The device list: the node of the element tree that holds every storage element
// the program can install to (handheld devices on drives and MTP storages, SD
// cards whose device is absent, installations on this PC, the Wi-Fi device), and
// the detection scan that fills it. A device is recognised by its identity file
// "RegInfo.ini" and its "gps.ini" at a fixed set of relative paths.
//
// One scan at a time: the list takes no lock, so callers never run two scans at
// once nor change `devices` while one runs. Only `scanned`, which the GUI thread
// reads while a scan runs on the slow-process worker, is atomic.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "DString.h"
#include "PostExecuteG.h"
#include "TElementoGPS.h"
#include "TFuncEvent.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "Vectores.h"

class TMonitorProc;
class TStorageElementBase;
class TStorageElementSeyvan_byIP;
class TStorageElementSeyvan_Orvela_PC;
class TVisor_Orvela;

class TListStorageElements : public TBasePostExecute, public TElementoGPS {
 public:
  // Result codes of SmellDriveGPS.
  static constexpr int kNoDevice = 0;
  static constexpr int kDeviceProgram = 1;
  static constexpr int kSdCard = 2;
  static constexpr int kOldModel = 8;
  static constexpr int kAndroidRemovable = 9;
  static constexpr int kAppData = 10;
  static constexpr int kCorrupted = 101;

  VectorP<TStorageElementBase> devices;  // owned
  int32_t Bonjour_flag;
  int32_t active_sync_flag;
  TFuncEvent OnEnScan;
  TFuncEvent OnNewGPSconected;
  TVisor_Orvela* Visor;
  std::atomic<bool> scanned;
  DString old_sdrives;
  DString sdrives;
  bool isinstaller;
  std::atomic<int32_t> processing2;
  // One element per scanned drive that shows no device; owned, emptied at every drive scan.
  VectorP<TStorageElementBase> devices_no_orvel;
  // Elements the removal pass of a rescan took out of `devices`: install records may
  // still point at them, so they live as long as the list does. Owned.
  VectorP<TStorageElementBase> devices_retired;

  // Installer-mode passes of the whole run; starts at -1.
  static std::atomic<int32_t> devices_refresh_times;

  explicit TListStorageElements(TVisor_Orvela* _Visor);
  ~TListStorageElements() override;
  TListStorageElements(const TListStorageElements&) = delete;
  TListStorageElements& operator=(const TListStorageElements&) = delete;

  void Nom__Elemento(DString& nome) override;
  bool Busca_Elemento_GPS(const TElementoGPS& Objeto) override;

  // ---- the scan ----
  // Runs a scan with that monitor; the last element when the list holds two or
  // more, else the list itself.
  TElementoGPS* Click_Command_Comm_Actualizar_Lista_GPS(TMonitorProc* monitor);
  // With a monitor the scan runs here; without one it goes through the
  // slow-process runner (on a worker when called on the GUI thread).
  void Scan_Pl(TObtenHijosParams* params);
  void Scan_Th(TMonitorProc& monitor);
  // True once a scan has finished; any thread may ask.
  bool IsScanned() const { return scanned.load(); }

  // ---- installations on this PC ----
  void Manage_Orvela_PC(TMonitorProc& monitor);
  void Add_Device_Manage_Orvela_PC(TStringNomFitx nom, VectorS<TStringNomFitx>& dirs, TMonitorProc& monitor);

  // ---- drives ----
  bool Scan_Disk_Devices(TMonitorProc& monitor);
  // Probes one drive ("E:\" or an MTP pseudo drive); nom gets the found, or the
  // last probed, path.
  int SmellDriveGPS(const char* drive, TStringNomFitx& nom);
  bool SmellDriveGPSTypeAndroid(const TStringNomFitx& base, const char* rel, TStringNomFitx& nom, bool& removableUnit,
                                char majorVersion);
  bool SmellDriveGPSTypeOldModel4(const TStringNomFitx& base, const char* rel, TStringNomFitx& nom);
  bool SmellDriveGPSTypeOld(const TStringNomFitx& base, const char* rel, TStringNomFitx& nom);
  bool SmellDriveGPSTypeCorrupted(const TStringNomFitx& base, const char* rel, TStringNomFitx& nom);
  bool SmellDriveGPSFind(const TStringNomFitx& base, const char* rel, TStringNomFitx& nom);
  bool SmellDriveGPSFindFile(const TStringNomFitx& nom);
  bool FindArchivoListFolder(const TStringNomFitx& nom);
  // False for the storage card of an older device; the comparison ignores case.
  static bool CheckInternalDriveGPS(TStringNomFitx drive, TStringErr& string_error);

  // ---- the identity file ----
  // Reads "RegInfo.ini"; the four outputs are emptied first. True when it was read.
  static bool GetRegInfo(TStringNomFitx reginfo, DString& os, DString& product, DString& version, DString& unittype,
                         TStringErr& string_error);
  // Restores a missing "RegInfo.ini" from "RegInfoOld.ini" beside it.
  bool RestoreRegInfoIni(const TStringNomFitx& nom, const char* rel);

  // ---- SD cards ----
  void Check_Update_SD_No_Device(VectorS<TStringNomFitx>& cards, VectorS<DString>& ids);
  void Corrupted_Devices(VectorP<TStorageElementBase>& devs);
  // The folder of the update description of a card's product below the program's
  // "update" folder; empty when the product text could leave that folder.
  static TStringNomFitx UpdateFolderOfProduct(const DString& product);

  // ---- notifications (nothing is played) ----
  void BeepConnect();
  void BeepDisconnect();
  // The sound files the notifications name.
  static TStringNomFitx SoundFile(bool connect);

  bool isInstaller() const { return isinstaller; }
  void isInstaller(bool _isinstaller) { isinstaller = _isinstaller; }

  // ---- the Wi-Fi device ----
  // Mode 3 checks the connections of the list and answers false; any other mode
  // connects the Wi-Fi device (the settings' address and password when either is
  // null) and answers whether it connected.
  bool Click_Command_Comm_Connect_Seyvan_byIP(int mode, TStringErr& string_error, const char* ip, const char* passw,
                                              TMonitorProc* monitor);

  // ---- further operations ----
  void PostReScan();
  void doScan_Disk_Devices(TObject* Sender);
  bool IsDevice(const TStringNomFitx& path);
  TStorageElementSeyvan_byIP* Get_iPhone();
  TStorageElementSeyvan_Orvela_PC* Get_Orvela();
  // param: the handheld element to repair.
  static bool func_repair_seyvan(void* param, TStringErr& string_error, TMonitorProc* monitor);
  void MsgActiveSync(int msg);
  bool Click_Command_Comm_Connect_Seyvan_byActiveSync(bool give_error);
  bool Scan_Active_Sync();
  bool Click_Command_Popup_Archivo_DisconectDevice(TElementoGPS* elem);
  void DoCallBackFromPlugIn_Bonjour(int command, const char* data);

 private:
  // The runner's slow function (params: the list).
  static bool func_scan_th(void* params, TStringErr& string_error, TMonitorProc* monitor);
  // The probe series of one drive; stops early when an MTP device stopped answering.
  int SmellDriveGPS_Probes(const TStringNomFitx& base, TStringNomFitx& nom);
  // True once an MTP pseudo drive being probed answered "device not found".
  bool DeviceGone(const TStringNomFitx& path);
  bool probing_mtp_ = false;
  bool mtp_gone_ = false;
  // Scans handed to the slow-process runner whose function the runner has not
  // let go of yet: a progress window may give up on the worker and let the runner
  // return while the scan still runs on the list.
  friend class TFinScanEnHilo;
  void FinScanEnHilo();
  std::mutex scan_mx_;
  std::condition_variable scan_cv_;
  int scans_en_hilo_ = 0;
};
