#pragma once
// The per-run state of the wizard: the session's fields and language, the
// user's products, the detected devices and the install targets. The session's
// facilities that need no session (trace, error record, status blocks,
// registry, folders, label wrapping) and the parts that ask the session through
// a few hooks (the slow-process control, the support zip, the device page's
// scrolling list) live in their own headers; the session class inherits them so
// that every one is also reached through it.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "DString.h"
#include "Estados.h"
#include "TDataElements.h"
#include "TDownloaderGlobals.h"
#include "TInstallDevice.h"
#include "TInstallRules.h"
#include "TInstallSessionFacilities.h"
#include "TLabelWrap.h"
#include "TProduct.h"
#include "TScrollList.h"
#include "TSessionErrorRecord.h"
#include "TSessionFolders.h"
#include "TSessionRecord.h"
#include "TSessionRegistry.h"
#include "TSessionStatus.h"
#include "TSessionTrace.h"
#include "TSizeIG.h"
#include "TSlowProcessControl.h"
#include "TStateTrace.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "TSupportZip.h"
#include "TUserInfo.h"
#include "Vectores.h"
#include "platform/wintypes.h"

class MyFrame;
class TCanvas;
class TControl;
class TDatosProcLentosD;
class TLabel;
class TManagerComm;
class TMonitorProc;
class TObject;
class TProgressBar;
class TStorageElementBase;
class TStorageElementSeyvan_Orvela_PC;
class TTimer;
class TManagerUtils;

// The body of a slow process and its pre-start function.
typedef bool (*TFuncSlowProcess)(void* params, TStringErr& strError, TMonitorProc* monitor);

class TManagerUtils_base : public TSessionRecord,
                           public TSessionTrace,
                           public TSessionErrorRecord,
                           public TSessionStatus,
                           public TSessionRegistry,
                           public TSessionFolders,
                           public TInstallSessionFacilities,
                           public TStateTrace,
                           public TSlowProcessControl,
                           public TSupportZip {
 public:
  // The installer reaches the session through its interface; everyone else
  // keeps reaching these facilities through the session's own names.
  using TSessionErrorRecord::BackupError;
  using TSessionErrorRecord::GetErrorRecord;
  using TSessionErrorRecord::GetErrorTextPrev;
  using TSessionErrorRecord::GetErrorVersion;
  using TSessionErrorRecord::IsError;
  using TSessionErrorRecord::ManageError;
  using TSessionErrorRecord::ResetErrorFlags;
  using TSessionErrorRecord::RestoreError;
  using TSessionErrorRecord::SetErrorTextPrev;
  using TSessionFolders::DeleteFileA;
  using TSessionFolders::FileTypeForceNoOptional;
  using TSessionFolders::Set_Path_AppData_Downloader;
  using TSessionFolders::UpdateTempFolder;
  using TSessionStatus::CheckTimeSinceStartUp;
  using TSessionStatus::ShowDeviceInstall;
  using TSessionStatus::ShowProductDownload;
  using TSessionStatus::SizeToString;
  using TSessionStatus::UseStatusInformation;
  using TSessionTrace::CustomRegistraComun;
  using TSessionTrace::CustomRegistraComunHeader;
  using TSessionTrace::CustomRegistraComunSeparator;
  using TSessionTrace::CustomRegistraComunTestMode;
  using TSessionTrace::CustomRegistraSeparator;

  // ---- fields, in declaration order ----
  MyFrame* m_frameG;             // not owned
  TManagerComm* m_manager_comm;  // not owned
  int m_width;
  int m_posScrollBar;

  // ---- construction ----
  TManagerUtils_base(MyFrame* frame, int width, int language);
  virtual ~TManagerUtils_base();
  TManagerUtils_base(const TManagerUtils_base&) = delete;
  TManagerUtils_base& operator=(const TManagerUtils_base&) = delete;

  void Init_Vars(MyFrame* frame);
  void Init_Vars_Globals(TManagerComm* manager_comm);

  // ---- device traces and the usage event ----
  // Queues the "InfoUser" usage event of the run.
  void SendCountlyEventInfoUser();

  // ---- the later steps of the wizard's work ----
  // Step 1: whether a newer version is offered (its number into _new_version;
  // address, size and MD5 stored). A missing step-2 program makes any offer
  // newer. Asked once more after 7 s unless the service answered "ERROR 2526".
  bool Version_Check(DString& _new_version);
  // Step 1: the slow-process body that downloads, checks and runs the setup of
  // the new version (param: the TManagerUtils); sets the monitor's end last.
  static bool DoDownloadNewVersion(void* param, TStringErr& strError, TMonitorProc* monitor);
  // Step 1 with a main window: starts step 2 with an empty parameter and the
  // start time, without waiting; step 2 reads the parameter from "params.bkp".
  // Nothing in step 2.
  void Run_Again();

  // ---- the user's products, the detected units and the install targets ----
  // Step 2: the user's product list from the web service (asked once more
  // after 7 s); m_products keeps what it held when both requests fail.
  bool GetProducts(TStringErr& strError);
  // Rebuilds m_devices from the detected elements, in their order; a unit of
  // unknown product fails the whole call (m_devices kept) unless the wizard
  // is in its error state, where it is listed like any other.
  bool GetDevices(VectorP<TStorageElementBase>& _devices, TStringErr& _strError);
  // The unit's folders that the support report lists, separated by ",".
  void GetPathsDevice(TStorageElementBase& _device, TStringNomFitx& _dirsToList, TStringErr& _strError);
  // Appends each folder of the "," list _pathToAdd unless it holds a folder the
  // list held already (a folder inside a listed one is not listed again).
  void AddPathList(TStringNomFitx& _dirsList, const DString& _pathToAdd);
  // The map folder of a desktop installation (its gps.ini, else the
  // registry's "gps.default"), checked or made, with its verdict.
  void GetPathMaps(TStorageElementBase& _device, TInstallDevice& _inst, DString& _gps_ini, TStringErr& _string_error);
  // The map folder from the registry's ini: keys "Maps20" .. "Maps1", then "Mapas".
  bool GetPathRegN(TStringNomFitx& _dir, DString& _name_ini, TStorageElementSeyvan_Orvela_PC* _devPC);
  // One folder key of the section "Directorios" of the ini _name_ini beside the
  // desktop program that the machine registry names ("Path_EXE"); _dir is
  // untouched when no key names the program.
  bool GetPathReg(TStringNomFitx& _dir, DString& _name_ini, DString& _entry_ini,
                  TStorageElementSeyvan_Orvela_PC* _devPC);
  // Builds m_installdevices from the chosen units (folders checked or made, free
  // space measured), then marks what still has to be downloaded; _size gets the
  // KB of optional files still to fetch. A target without its needed folders
  // stops the planning (false, m_installdevices kept).
  bool GetDevicesToInstall(VectorP<TStorageElementBase>& _devices, int64_t& _size, TStringErr& _string_error);
  // The target has its map folder and its track (desktop) or data (handheld)
  // folder; otherwise 73104 and the text in strError.
  bool CheckInst(const TInstallDevice& _installDevice, DString& strError);
  // A device record of exactly that name is selected.
  bool IsDeviceSelected(DString _nom);
  // The device record at check-box row _f (from m_posScrollBar on).
  void SelectDevice(int _f, bool _select);
  void SelectProduct(int _f, bool _select);
  // Some product has its anyinstalled flag (nothing sets it: the question about
  // installed files is not asked).
  bool IsAnyInstalled();
  // The first element of the device list (desktop installation or handheld
  // device) of that name; null when none.
  TStorageElementBase* GetDevice(DString& _devicename);

  // ---- the installation run and the space check ----
  // The installation's slow-process body: the space check, then every product
  // on every target; a cancel skips the remaining products.
  static bool DoInstallProducts(void* param, TStringErr& strError, TMonitorProc* monitor);
  // The pre-start function: moves the wizard to its installing state.
  static bool DoAuxFuncStatemachineInstallingDevices(void* param, TStringErr& strError, TMonitorProc* monitor);
  // sizeProds (needed KB with a tenth more), isSpace and, for the Wi-Fi
  // device, unitFreeSize of every target.
  static void CheckInstallationSize(TManagerUtils& _managerProducts);
  // KB the products still need on target f.
  static int64_t GetInstallationSizeDeviceKb(TManagerUtils& _managerUtils, int f);
  // Marks what must be downloaded and adds the bytes of optional files still
  // to fetch to _size, turned into KB when positive.
  void CheckDownloadFiles(int64_t& _size);
  // Every product selected; links already verified in the temporary folder
  // need no download (an optional one's bytes come off _size).
  void CheckDownloadFilesTemp(int64_t& _size);
  // download and overwrite of every link of every product set.
  void ResetDownloadFlags();
  // Adds the unit identifier unless present (or empty); the list's count.
  int NoHasSpaceDev(DString _device_id, VectorS<DString>& _devsNoSpace_vec);
  // Removes the last entry equal to the identifier; the list's count.
  int HasSpaceDev(DString _device_id, VectorS<DString>& _devsNoSpace_vec);

  // ---- the installer's rules on a file and its target (TInstallRules) ----
  static bool CheckFolder(const DString& _func, const TStringNomFitx& _path, TStringErr& _strError, bool _isFile) {
    return TInstallRules::CheckFolder(_func, _path, _strError, _isFile);
  }
  static bool EsExtension_Waypoints(const DString& ext) { return TInstallRules::EsExtension_Waypoints(ext); }
  static bool Check_IntegrityFile(const TStringNomFitx& _file, const int64_t& _sizeKb, const DString& _md5,
                                  int _integrity_type) {
    return TInstallRules::Check_IntegrityFile(_file, _sizeKb, _md5, _integrity_type);
  }
  static bool Check_FileMD5(const TStringNomFitx& _file, const DString& _md5, DString& _calculated_md5) {
    return TInstallRules::Check_FileMD5(_file, _md5, _calculated_md5);
  }
  static bool AreFilesEqual(const TStringNomFitx& src, const TStringNomFitx& dest) {
    return TInstallRules::AreFilesEqual(src, dest);
  }
  static bool IsSpaceForFile(const TStringNomFitx& fileToCopyPath, const TStringNomFitx& destUnitPath,
                             bool& copyWithTempFile, DString& text) {
    return TInstallRules::IsSpaceForFile(fileToCopyPath, destUnitPath, copyWithTempFile, text);
  }
  static bool Disk_Free(const TStringNomFitx& _Path, int64_t& _SizeKb, const int64_t _NeededSizeKb) {
    return TInstallRules::Disk_Free(_Path, _SizeKb, _NeededSizeKb);
  }

 protected:
  // The support zip takes the detected units, as the user let it.
  VectorS<TProduct>& SupportUnits() override { return m_devices; }
  void SupportRescanUnits() override;
  bool SupportNoFilesOfDevices() const override { return m_noSendFilesDevice; }
  bool SupportNoReportsOfDevices() const override { return m_noSendReportsDevice; }
};

// The wizard's session state with its timer of slow processes and the device
// page's scrolling list.
class TManagerUtils : public TManagerUtils_base, public TLabelWrap, public TScrollList {
 public:
  TTimer* m_timer;              // owned; disabled while no slow process runs
  TProgressBar* m_progressbar;  // not owned
  TLabel* m_progresstext;       // not owned

  TManagerUtils(MyFrame* frame, int width, int language);
  ~TManagerUtils() override;

  void OnTimerm_timer(TObject* Sender);
  // Starts body on a worker with the progress controls and a fresh monitor; pre
  // runs first on the GUI thread with the wizard controller. A worker of an
  // earlier run that still runs keeps its monitor (it frees it when it ends).
  // False only when the worker's thread could not start: the next tick then
  // sees the run ended with that error.
  bool StartSlowProcess(TManagerComm* manager_comm, TProgressBar* progressbar, TLabel* progresstext,
                        TFuncSlowProcess body, TFuncSlowProcess pre = nullptr);
  // The tick of m_timer (every 100 ms while a slow process runs): the session
  // update of the statistics once per whole minute, the progress, and the next
  // state when the worker ended or the user cancelled.
  void Timer();
  // The bar and the status text from the monitor.
  void RefreshProgressBar(TMonitorProc* mon);
  // The canvas that measures label text.
  void setCanvas(TCanvas* canvas);
  // The clock of the timer's statistics (seconds since 1970); null: the system's.
  static void SetTimerClock(uint32_t (*now)());

 protected:
  // The scrolling list's rows are the detected devices, from m_posScrollBar on.
  int& ScrollListFirstRow() override { return m_posScrollBar; }
  bool ScrollListRowSelected(int index) const override {
    return index >= 0 && index < m_devices.Numero() && m_devices.Existe(index) && m_devices[index].selected;
  }
  TManagerDevices* ScrollListPage() const override;

 private:
  // The worker of the run ended (its error text may be read).
  bool WorkerEnded() const;
  // The worker's error text, read after it ended; empty without one.
  DString WorkerError() const;
  // The worker's error text becomes the wizard's error text (traced).
  void TakeWorkerError(const DString& text);
  bool m_reentraTimer = false;
  // The end or the cancel was acted on before the worker had returned: its
  // error text is taken on a later tick, once it has.
  bool m_errorTextPending = false;
  // Elapsed session seconds of the last statistics update (one per minute).
  uint32_t m_lastStatsElapsed = UINT32_MAX;
};
