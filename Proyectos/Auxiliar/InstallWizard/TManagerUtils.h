#pragma once
// The per-run state of the wizard: the session's fields and language, the
// user's products, the detected devices and the install targets, the slow
// processes, the support report and the device page's lists. The session's
// facilities that need no session (trace, error record, status blocks,
// registry, folders, label wrapping) live in their own headers; the session
// class inherits them so that every one is also reached through it.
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
#include "TSessionErrorRecord.h"
#include "TSessionFolders.h"
#include "TSessionRegistry.h"
#include "TSessionStatus.h"
#include "TSessionTrace.h"
#include "TSizeIG.h"
#include "TStateTrace.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "TUserInfo.h"
#include "Vectores.h"
#include "platform/wintypes.h"

class MyFrame;
class TCanvas;
class TCheckBox;
class TControl;
class TDatosProcLentosD;
class TLabel;
class TManagerComm;
class TMonitorProc;
class TObject;
class TPanel;
class TProgressBar;
class TStorageElementBase;
class TStorageElementSeyvan_Orvela_PC;
class TTimer;
class TManagerUtils;
struct TPoint;

// The body of a slow process and its pre-start function.
typedef bool (*TFuncSlowProcess)(void* params, TStringErr& strError, TMonitorProc* monitor);

class TManagerUtils_base : public TSessionTrace,
                           public TSessionErrorRecord,
                           public TSessionStatus,
                           public TSessionRegistry,
                           public TSessionFolders,
                           public TInstallSessionFacilities,
                           public TStateTrace {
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
  VectorS<TProduct> m_products;                 // (5, 5) the user's products
  VectorS<TProduct> m_devices;                  // (5, 5) detected devices
  VectorS<TInstallDevice> m_installdevices;     // (5, 5) install targets of the run
  VectorS<TStringNomFitx> m_tempFilesToDelete;  // (20, 20)
  MyFrame* m_frameG;                            // not owned
  TManagerComm* m_manager_comm;                 // not owned
  int m_width;
  DString m_usr;
  DString m_pwd;  // never logged
  DString m_sessionId;
  DString m_token;
  DString m_url;
  DString m_size;
  DString m_hash_md5;
  DString m_strError;
  DString m_language;
  int m_language_code;
  TUserInfo m_userinfo;
  DString m_new_version;
  HWND m_hWnd_Ppal;
  DString m_installParams;
  DString m_installParamsFull;
  TStringNomFitx m_apppath1;
  TStringNomFitx m_apppath2;
  int m_posScrollBar;
  TMonitorProc* monitor;               // owned
  TDatosProcLentosD* datosProcLentos;  // owned
  TStringNomFitx m_dirTemp;
  bool m_noSendFilesDevice;
  bool m_noSendReportsDevice;

  // ---- construction ----
  TManagerUtils_base(MyFrame* frame, int width, int language);
  virtual ~TManagerUtils_base();
  TManagerUtils_base(const TManagerUtils_base&) = delete;
  TManagerUtils_base& operator=(const TManagerUtils_base&) = delete;

  void Init_Vars(MyFrame* frame);
  void Init_Vars_Globals(TManagerComm* manager_comm);

  // ---- session fields ----
  void SetProductsV(const VectorS<TProduct>& products) { m_products = products; }
  void SetDevicesV(const VectorS<TProduct>& devices) { m_devices = devices; }
  void SetInstallDeviceV(const VectorS<TInstallDevice>& devices) { m_installdevices = devices; }
  VectorS<TProduct>& GetProductsV() { return m_products; }
  int NumProducts() const { return m_products.Numero(); }
  VectorS<TProduct>& GetDevicesV() { return m_devices; }
  VectorS<TInstallDevice>& GetInstallDeviceV() { return m_installdevices; }
  // The login name; also the statistics' user name.
  void SetUser(const char* user);
  DString GetUser() const { return m_usr; }
  void SetSessionID(const char* text) { m_sessionId = text ? text : ""; }
  void SetToken(const char* text) { m_token = text ? text : ""; }
  void SeteMail(const char* text) { m_userinfo.email = text ? text : ""; }
  void SetUserName(const char* text) { m_userinfo.userName = text ? text : ""; }
  DString GetUserName() const { return m_userinfo.userName; }
  int GetIdiomaCode() const { return m_language_code; }
  DString GetError() const { return m_strError; }
  void SetHandle(HWND hwnd) { m_hWnd_Ppal = hwnd; }
  HWND GetHandleD() const { return m_hWnd_Ppal; }
  void SetAppPathStep1(const TStringNomFitx& path) { m_apppath1 = path; }
  void SetAppPathStep2(const TStringNomFitx& path) { m_apppath2 = path; }
  TStringNomFitx GetAppPathStep1() const { return m_apppath1; }
  void SetInstallParamFull(const char* text) { m_installParamsFull = text ? text : ""; }
  DString GetInstallParamFull() const { return m_installParamsFull; }
  DString GetSessionID() const { return m_sessionId; }
  DString GetToken() const { return m_token; }
  void SetError(const char* text) { m_strError = text; }
  void SetUrl(const char* text) { m_url = text; }
  void SetSize(const char* text) { m_size = text; }
  void Sethash_md5(const char* text) { m_hash_md5 = text; }
  // The offer of the version check, each a copy.
  DString GetUrl() const { return m_url; }
  DString GetSizeD() const { return m_size; }
  DString Gethash_md5() const { return m_hash_md5; }
  DString GetNewVersion() const { return m_new_version; }
  TStringNomFitx GetAppPathStep2() const { return m_apppath2; }
  DString GeteMail() const { return m_userinfo.email; }
  void SetNewVersion(const char* version) { m_new_version = version; }
  bool IsNewVersion() const { return !m_new_version.is_null(); }
  void SetNoSendFilesDevice(bool flag);
  void SetNoSendReportsDevice(bool flag);
  bool GetNoSendFilesDevice() const { return m_noSendFilesDevice; }
  bool GetNoSendReportsDevice() const { return m_noSendReportsDevice; }

  // ---- device traces and the usage event ----
  // Queues the "InfoUser" usage event of the run.
  void SendCountlyEventInfoUser();

  // ---- slow processes ----
  // Asks the running slow process to stop (its monitor's stop); nothing without one.
  void MonitorCancel();
  // A slow process's worker is running: handlers that would rescan the devices
  // or change the user's choices leave things as they are meanwhile.
  bool SlowProcessRunning() const;
  // Waits for the worker of the slow process to let go of its task and monitor
  // (up to wait_ms; the worker checks its stop between blocks). When it does not,
  // the task is abandoned with the monitor, which it frees when its thread ends.
  // True when no worker is left running.
  bool WaitSlowProcessEnd(int wait_ms);
  // How long the quit and the program's end wait for that worker: 30 s (a
  // test may shorten it).
  static int WorkerEndWaitMs();
  static void SetWorkerEndWaitMs(int wait_ms);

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
  // The number of detected devices, and of products, that are selected.
  int GetSelectedDevices() const;
  int GetSelectedProducts() const;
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
  // The products of the last installation run that installed and those that did
  // not, by name, for the end and error pages. Written by the run's worker and
  // read by the GUI thread (a page may show while a cancelled run still ends):
  // both under RunResultsLock.
  std::vector<std::string> m_runInstalled;
  std::vector<std::string> m_runNotInstalled;
  static std::mutex& RunResultsLock();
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

  // ---- the support report's files and their zip ----
  // The two lists grow together: entry i of _filesInterno is the name inside
  // the zip of the source file i of _filesOriginal.
  // Collects the application-data folder's files, each unit's program files and
  // the units' folder listings, and writes the zip. False only when the zip's
  // folder cannot be made, the application-data folder is missing or the zip
  // could not be written; nothing collected is no zip and true. Listings and
  // temporary copies are gone afterwards.
  bool GetAndZipFolderFiles(TStringNomFitx _dirFiles, TStringNomFitx _zipfile, VectorS<TStringNomFitx>& _filesInterno,
                            VectorS<TStringNomFitx>& _filesOriginal, TStringErr& strErr);
  // The files directly in one folder; true when every file was added or left out.
  bool CollectFolderFiles(const TStringNomFitx& _dirFiles, VectorS<TStringNomFitx>& _filesInterno,
                          VectorS<TStringNomFitx>& _filesOriginal, const bool _fileInTemp, DString _zipFolderName,
                          TStringErr& strErr);
  // The files of a unit's program folder (the folder of its gps.ini).
  bool CollectFolderFilesDevice(TProduct& _device, VectorS<TStringNomFitx>& _filesInterno,
                                VectorS<TStringNomFitx>& _filesOriginal, TStringErr& strErr);
  // Writes a unit's folder listing into the temporary folder and adds it under
  // "Devices_Reports".
  bool CollectReportDevice(TProduct& _device, VectorS<TStringNomFitx>& _filesInterno,
                           VectorS<TStringNomFitx>& _filesOriginal, TStringErr& strErr);
  // Adds one file when it exists, has 5 bytes or more, is no program ("exe",
  // "dll") and holds no secret ("params.bkp", "deployment.cfg", "*.key"); a file
  // left out is logged and counts as success. With _fileInTemp the file is
  // first copied into the temporary folder's sub-folder of its unit; a copy
  // that fails adds nothing and answers false.
  bool AnyadeFileZip(TStringNomFitx& _file, VectorS<TStringNomFitx>& _filesInterno,
                     VectorS<TStringNomFitx>& _filesOriginal, const bool _fileInTemp, DString _zipFolderName,
                     TStringErr& strErr);
  // The unit's files are read through a temporary copy: MTP and Wi-Fi units.
  bool IsFileInTemp(const TProduct& _device) const;
  // The file has 5 bytes or more.
  bool IsNotEmpty(TStringNomFitx& _file) const;
  // The extension, in lower case, is "ini", "log", "old", "txt" or "default".
  bool AddFileList(const TStringNomFitx& _file) const;
  // The listing's file name for a unit name: the name (blanks at both ends,
  // ':', '/' and '\' removed; "unit" when nothing usable is left), "_", local
  // yyyymmdd, "_", two-digit hour and unpadded minute, "_report.log".
  void GetReportFileName(TStringNomFitx& _reportFileName, DString& _nomReport);
  // Deletes the listings (by their name templates) and the temporary copies.
  void DeleteLogs();
  // Deletes the files of m_tempFilesToDelete (the list is emptied by the next zip).
  void DeleteTempFiles();
  // Deletes the files of m_dirTemp that match the template ("Seyvan*.log").
  void DeleteTempFilesUsingTemplate(const DString _logsTemplate);
  // _dirTemp := the program's temporary folder with a final '/', made when missing.
  bool SetTempFolder(TStringNomFitx& _dirTemp);
  // The local time the listings' names are made from; null: the system's.
  static void SetReportClock(void (*now)(int& year, int& month, int& day, int& hour, int& minute));
  // The largest zip the report carries (its hexadecimal form and the rest of the
  // report must fit one text); a larger one counts as no zip.
  static int64_t GetMaxReportZipBytes();
  static void SetMaxReportZipBytes(int64_t bytes);

  // ---- the support report ----
  // Writes the JSON report of the upload record (params: TDatosUploadFile*)
  // into its filePath, and the formatted copy "JsonErrorEmailReport.json". On
  // failure no JSON report is left at filePath, so the upload fails.
  bool Guarda_JSON_REPORT(void* params, TStringErr& string_error);

  // ---- languages ----
  // m_language = code; m_language_code from the ten codes, 58 for anything else.
  void SetIdioma(const char* code);
  DString GetIdioma() const { return m_language; }
  // The session code as web addresses use it: "en-us" for English and for any
  // code that is not one of the ten.
  DString GetUrlIdioma() const;
  // The support site in the session language: base + "hc/" + GetUrlIdioma() + "/".
  DString GetSupportUrl() const;
  // Keys that only catalog tools need to find as literal lookups.
  void ProtectAgainsPoeditProblems();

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
};

// The wizard's session state with its timer of slow processes.
class TManagerUtils : public TManagerUtils_base, public TLabelWrap {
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

  // ---- scrolling check-box lists ----
  // Fills the panel with the check boxes of one page of rows: the page starts
  // at the multiple of 6 at or below the scroll bar's position and shows 7 rows
  // (a page's last row is the next page's first), the first at y and each next
  // 22 pixels lower. With more than 6 rows the scroll bar is shown. Always true.
  bool Show_Contents_ScrollWindow(TFuncGetElements provider, TDataElements* data, TPanel* panel,
                                  VectorS<TCheckBox*>& boxes, int y, int tag);
  // The position of the panel's scroll bar; 0 without one.
  static int Get_Position_ScrollWindow(TPanel* panel);
  // Index among the panel's controls of the first one named "m_scrollbar"; -1 when none.
  static int findScrollbars(TPanel* panel);
  // Empties the list, destroys what the panel owns (its check boxes) and puts
  // the panel's scroll bar back at 0.
  static void Clean_Contents_ScrollWindow(TPanel* panel, VectorS<TCheckBox*>& boxes);
  // Shows the panel's scroll bar for count rows (0 .. count - 1, a page of 7)
  // at the position; the three ints are not read.
  static void setScrollbars(TPanel* panel, int unused1, int unused2, int unused3, int count, int position);
  // A hidden, disabled check box in the panel, ticked as the device record at
  // index is selected, that reports its clicks to the device page.
  TCheckBox* createCheckBox(TPanel* parent, int tag, const char* caption, const TPoint& position, const TSizeIG& size,
                            int index);
  // Enabled and shown, or neither.
  static void enableCheckBox(TCheckBox* box, bool flag);
  // The click handler of every device check box: goes to the device page.
  static void OnCheckBoxDevicesClick(TObject* sender);
  // A list is being filled: its scroll bar's change events are its own.
  bool FillingScrollWindow() const { return m_fillingScrollWindow; }

 private:
  // The worker of the run ended (its error text may be read).
  bool WorkerEnded() const;
  // The worker's error text, read after it ended; empty without one.
  DString WorkerError() const;
  // The worker's error text becomes the wizard's error text (traced).
  void TakeWorkerError(const DString& text);
  bool m_reentraTimer = false;
  bool m_fillingScrollWindow = false;
  // The end or the cancel was acted on before the worker had returned: its
  // error text is taken on a later tick, once it has.
  bool m_errorTextPending = false;
  // Elapsed session seconds of the last statistics update (one per minute).
  uint32_t m_lastStatsElapsed = UINT32_MAX;
};
