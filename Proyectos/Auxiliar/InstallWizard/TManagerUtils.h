#pragma once
// The per-run state of the wizard and the module's process-wide values: the
// trace log of the wizard and its layouts, the error record (first error of a
// run), the status blocks that mirror the usage events, the session's fields and
// language, and the program's settings in the registry of the current user.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "DString.h"
#include "Estados.h"
#include "TDataElements.h"
#include "TInstallDevice.h"
#include "TProduct.h"
#include "TSizeIG.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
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

// ---------------------------------------------------------------------------
// Module globals (process-wide; they live for the whole process).

// Host of every web-service address: the deployment setting "WebHost" until
// "downloader.cfg" replaces it.
extern DString server_www_com;
// Check mode of downloaded files: 0 MD5 with size fall-back, 1 MD5 only without
// size, 2 size only. Read by the install worker while the GUI thread may set it.
inline constexpr int DEFAULT_INTEGRITY_CHECK_TYPE = 2;
extern std::atomic<int> integrity_type;
// User name for the usage statistics.
extern DString downloader_user;
// Program version as a digit text ("208"); set at start-up.
extern DString downloader_version;
// Operating-system name, type, edition and build for the statistics; filled at
// the start of the device wizard, empty in the launcher.
extern DString downloader_os;
extern DString downloader_osType;
extern DString downloader_osEdition;
extern DString downloader_osBldVersion;
// Detected devices for the statistics: their number and a decimal digit field
// counting them by family.
extern int downloader_numdevices;
extern int64_t downloader_typedevices;
// The error record: first error code of the run (73001 after a reset, 0 before
// the trace starts), its file and device, and the saved copy. Written only under
// the record's lock by the operations of TManagerUtils_base; a thread other than
// the GUI thread reads the three together with GetErrorRecord.
extern int downloader_errorCode;
extern DString downloader_errorFile;
extern DString downloader_errorDevice;
extern int downloader_errorCode_prev;
extern DString downloader_errorFile_prev;
extern DString downloader_errorDevice_prev;
// The download loop's saved error text; RestoreError only prints it. The install
// worker keeps it while the GUI thread may restore the record: it is written and
// read through SetErrorTextPrev and GetErrorTextPrev, under the record's lock.
extern DString strError_prev;
// Session language id and code for the statistics.
extern int downloader_languageCode;
extern DString downloader_language;
// Download retries of the run.
extern int downloader_numretries;
// The three-character run tag of every trace line; fixed once the trace starts.
// Written only through TManagerUtils_base::SetHeaderApp and read through
// GetHeaderApp: trace lines come from every thread.
extern DString header_app;
// The program is closing: set by the GUI thread, polled by the install worker.
extern std::atomic<bool> end_app;
// The login test mode silences the ordinary trace line; nothing sets it.
extern std::atomic<bool> server_login_check_test_mode;
// The web-service manager, once the managers exist.
extern TManagerComm* g_manager_comm;
// Canvas of the window with the wizard's font; measures label text.
extern TCanvas* g_canvas;

// Setup file of a new version, in both steps.
inline constexpr const char InstallWizard_Setup[] = "setup_SeyvanDownloader.exe";
inline constexpr const char InstallWizard_Setup_step2[] = "setup_SeyvanDownloader.exe";

// The row of 133 '=' that frames header blocks of the trace.
inline constexpr const char TRACE_LINE[] =
    "====================================================================================================="
    "================================";
static_assert(sizeof(TRACE_LINE) == 134);
// The marker before an error in a trace line: 20 blanks, 23 '@', 2 blanks and the word.
inline constexpr const char HEADER_ERROR[] =
    "                    @@@@@@@@@@@@@@@@@@@@@@@  xxxxx ATENCION xxxx >>> ";
static_assert(sizeof(HEADER_ERROR) == 20 + 23 + 2 + 24 + 1);

// The code of "no error" in the error record, and the file/device texts of the
// reset record and of callers that name nothing.
inline constexpr int DOWNLOADER_NO_ERROR = 73001;
inline constexpr const char DOWNLOADER_NO_ERROR_TEXT[] = "No Error";
inline constexpr const char DOWNLOADER_NO_LINKED[] = "No Linked";

// The logged-in user as the web service reports it.
class TUserInfo {
 public:
  DString userName;
  DString email;

  TUserInfo() = default;
  TUserInfo(const TUserInfo&) = default;
  TUserInfo& operator=(const TUserInfo&) = default;
  // email first, then userName (reverse order of declaration).
  ~TUserInfo() {
    email.Vacia();
    userName.Vacia();
  }
};

class TManagerUtils_base {
 public:
  // ---- fields, in declaration order ----
  VectorS<TProduct> m_products;               // (5, 5) the user's products
  VectorS<TProduct> m_devices;                // (5, 5) detected devices
  VectorS<TInstallDevice> m_installdevices;   // (5, 5) install targets of the run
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
  TMonitorProc* monitor;                // owned
  TDatosProcLentosD* datosProcLentos;   // owned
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

  // ---- the step of the running program ----
  // Which program runs: 1 the launcher, 2 the device wizard. Set by the
  // programs at start-up; the launcher's 1 until then.
  static void SetStep(int step);
  static int GetStep();

  // "%d.%d.%d" of downloader_version read as a whole number n:
  // n / 100, (n / 10) % 10, n % 10.
  static void Format_Version(DString& _strversion);

  // ---- trace log ----
  // One trace line: "STEP1_" or "STEP2_", header_app, two blanks and the text,
  // written unchanged (never used as a format). The flag is not used.
  static void CustomRegistraComun(const char* text, bool flag = true);
  // The same line, written only while the login test mode is on.
  static void CustomRegistraComunTestMode(const char* text, bool flag = true);
  static void PrintTraza(const char* text);
  // TRACE_LINE, text, TRACE_LINE; with the flag an empty line before and after.
  static void CustomRegistraComunHeader(const char* text, bool emptyLines);
  static void CustomRegistraComunHeaderAddText(const char* text, const char* text2, bool emptyLines);
  static void CustomRegistraComunHeaderBegin(const char* text, bool emptyLines);
  static void CustomRegistraComunHeaderEnd(const char* text, bool emptyLines);
  // Empty line, TRACE_LINE, text + extra (when extra is not empty), empty line.
  static void CustomRegistraComunSeparator(const char* text, const char* extra);
  static void CustomRegistraSeparator();
  static void CustomRegistraSeparatorCompact();
  static void CustomRegistraLanguagesList();
  static void CustomRegistraLanguagesCodes();
  // The start banner; the first thing each program does.
  static void InitTrace();
  // The version lines.
  static void ShowCompiler();
  // The trace of a state: 82 '-', " State_Machine = ", name and number.
  void PrintState(Estados state) const;
  // Appends the state's trace name and number to text and writes it.
  void GetState(DString& text, Estados state) const;

  // ---- error record ----
  // Code 73001, file and device "No Error"; text emptied.
  static void ResetErrorFlags(DString& text);
  // Records the three values when no error is recorded; the first error of a run is kept.
  static void ManageError(int code, const char* file, const char* device);
  static bool NoHayError();
  static bool IsError(int code);
  static void BackupError();
  // Two trace lines, then the saved copy becomes the record.
  static void RestoreError(const char* text);
  // The three values of the record, read together.
  static void GetErrorRecord(int& code, DString& file, DString& device);
  // strError_prev under the record's lock: the download loop saves the caller's
  // error text there before its tries and takes it back after a good one.
  static void SetErrorTextPrev(const char* text);
  static DString GetErrorTextPrev();

  // ---- status blocks ----
  // Appends the "InfoUser" block to text, writes it, then the closing row.
  static void ShowInfoUser(DString& text, const char* strErrorVersion, const char* strError);
  static void ShowDownloaderUpdate(const char* oldVersion, bool newInstallation);
  static void ShowFTPServerStarted(const char* devName, const char* devVer, const char* devId);
  // Writes the time since start-up and returns its last line.
  static DString CheckTimeSinceStartUp(const char* text, bool flag);
  // The size in KB with two decimals and its unit ("1.00Mb").
  static void SizeToString(int64_t sizeKB, DString& text);
  // Appends label and size to text, then size /= 1024 and counter + 1.
  static void ShowOneSizeTrace(DString& text, float& size, int& counter, const char* label);
  // The start time of the program, local seconds since 1970, as the application
  // object records it; 0 before.
  static void SetStartUpTime(double localSecs1970);
  static double GetStartUpTime();
  // The clock of CheckTimeSinceStartUp (local seconds since 1970); null: the system's.
  static void SetLocalClock(double (*now)());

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
  // The name before its first ':', or the whole name.
  static DString GetProductFromNom(const char* name);
  static void SetHeaderApp(const char* text);
  static DString GetHeaderApp();
  // "No Linked" without a manager, else the device it installs to.
  static DString GetCurrentInstallDevice(TManagerComm* manager_comm);
  void SetNoSendFilesDevice(bool flag);
  void SetNoSendReportsDevice(bool flag);
  bool GetNoSendFilesDevice() const { return m_noSendFilesDevice; }
  bool GetNoSendReportsDevice() const { return m_noSendReportsDevice; }

  // "0" when _status (the run has no error), else _version.
  static DString GetErrorVersion(bool _status, const char* _version);

  // ---- device counts and traces ----
  // Counts the detected devices by family into downloader_numdevices and
  // downloader_typedevices; null: both 0.
  static void GetInfoDevices(const VectorS<TProduct>* devices);
  // The detected devices, one line each; nothing without a list.
  void TrazaDevices(const VectorS<TProduct>* devices) const;
  // The "DeviceInstall" block of the target idx of the plan.
  static void ShowDeviceInstall(bool status, int idx, const VectorS<TInstallDevice>& installdevices,
                                const TProduct& product, const char* strErrorVersion);
  // The "ProductDownload" block of one link.
  static void ShowProductDownload(bool status, const TProduct& product, const TProductLink& link,
                                  double time_downloading, int num_tries, const char* strErrorVersion,
                                  const char* strError);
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
  void GetPathMaps(TStorageElementBase& _device, TInstallDevice& _inst, DString& _gps_ini,
                   TStringErr& _string_error);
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
  // The name of the folder that holds the user's documents folder.
  static void GetComputerUser(DString& _user);
  // The path less the prefix "c:\users\", cut at its first '/'.
  static DString GetUserFromPath(const TStringNomFitx _path);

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
  // One trace line with the size in its unit _type (1 bytes .. 5 TB) and every larger one.
  static void ShowSizeTrace(const char* _headerTrace, const int64_t _size, const int _type);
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

  // ---- usage statistics ----
  // Whether a usage-statistics event may be sent (CheckStatusInformation); the
  // event name only goes to the trace.
  static bool UseStatusInformation(const char* eventName);
  // The root viewer, its data hub and the hub's statistics object all exist.
  static bool CheckStatusInformation();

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
  // The two-letter code of the ten languages of the wizard; "en" for every other id.
  static DString GetIdiomaFromCode(int id);
  // m_language = code; m_language_code from the ten codes, 58 for anything else.
  void SetIdioma(const char* code);
  DString GetIdioma() const { return m_language; }
  // The session code as web addresses use it: "en-us" for English and for any
  // code that is not one of the ten.
  DString GetUrlIdioma() const;
  static DString GetLanguageFromRegistry();
  // The support site in the session language: base + "hc/" + GetUrlIdioma() + "/".
  DString GetSupportUrl() const;

  // ---- registry of the current user ----
  // Reads a text value; a target that is not empty is left alone (true when the
  // key exists). "Password" of the FTP key is opened from its sealed form.
  static bool GetValue(DString& value, const char16_t* valueName, const char16_t* keyPath);
  // Writes a text value into an existing key; "Password" of the FTP key only sealed.
  static void SetValue(const char* value, const char16_t* valueName, const char16_t* keyPath);
  // Creates "SOFTWARE\SeyvanDownloader\FTP" and its parents.
  static void InitFTPRegistry();

  // Keys that only catalog tools need to find as literal lookups.
  void ProtectAgainsPoeditProblems();

  // ---- program folders and the folder check ----
  // The program's folder, then _folder, with a final '/': where the catalogs
  // ("ovwlocale") and the pictures ("ovwimg") lie.
  static void GetInstallationDemandedPath(TStringNomFitx& _path, const char* _folder);
  // The folder "SeyvanDownloader_Env" beside the application-data folder, then
  // _folder, with a final '/'. Nothing is created here: users check the folder
  // with CheckFolder.
  static void GetEnvironmentDemandedPath(TStringNomFitx& _path, const char* _folder);
  // The download temporary folder: GetEnvironmentDemandedPath with "ovwdata".
  static void UpdateTempFolder(TStringNomFitx& _tempFolder);
  // Deletes the file and traces the outcome under the caller's text; true when
  // it was deleted.
  static bool DeleteFileA(TStringNomFitx& _filedelete, const DString& _trace);
  // The folder of _path (its folder part when _isFile) exists or was made: three
  // tests, then three creations, 300 ms and 400 ms apart; a missing unit is
  // reported at once. An empty path is false with no error and no trace.
  static bool CheckFolder(const DString& _func, const TStringNomFitx& _path, TStringErr& _strError, bool _isFile);
  // Keeps the file name and moves it into the application-data folder.
  static void Set_Path_AppData_Downloader(TStringNomFitx& _nomfitx);
  // The file has the extension "imp" (any case): never optional, always written.
  static bool FileTypeForceNoOptional(const TStringNomFitx& _file);
  // The extension (compared exactly) is one of the waypoint files: "WPT", "MRK",
  // "UPT", "LOC", "BWPT", "TXT".
  static bool EsExtension_Waypoints(const DString& ext);

  // ---- size and MD5 rules, room on a target ----
  // The rule of the integrity type (_sizeKb holds bytes): 0 MD5 when one is
  // given and the size is under 400,000,000 bytes, else the size; 1 the size
  // when given, else the MD5; 2 the size when given; anything else fails. A
  // failed MD5 is a failure (the size is not asked then).
  static bool Check_IntegrityFile(const TStringNomFitx& _file, const int64_t& _sizeKb, const DString& _md5,
                                  int _integrity_type);
  // The file's MD5 (left in _calculated_md5) equals _md5, letter case aside.
  static bool Check_FileMD5(const TStringNomFitx& _file, const DString& _md5, DString& _calculated_md5);
  // Both exist with the same name and size (contents are not compared).
  static bool AreFilesEqual(const TStringNomFitx& src, const TStringNomFitx& dest);
  // The source fits on the unit of destUnitPath (KB, strictly more free than
  // needed; a free size that cannot be learnt counts as room). A temporary
  // file needs 2.1 times the file: when only the plain copy fits,
  // copyWithTempFile becomes false. text is left alone.
  static bool IsSpaceForFile(const TStringNomFitx& fileToCopyPath, const TStringNomFitx& destUnitPath,
                             bool& copyWithTempFile, DString& text);
  // Free KB of the unit of _Path. The Wi-Fi device tells no free space: it is
  // asked whether _NeededSizeKb (held to 0..0xFFFFFFFF) fits, and answers that
  // amount, or 0 and false.
  static bool Disk_Free(const TStringNomFitx& _Path, int64_t& _SizeKb, const int64_t _NeededSizeKb);

};

// The wizard's session state with its timer of slow processes.
class TManagerUtils : public TManagerUtils_base {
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

  // ---- text wrapping of labels ----
  // Breaks the control's caption into lines of at most width pixels (at spaces;
  // a word wider than that stays whole; width below 0 only measures). numlines
  // is increased by the lines counted; h_text is the width of the last line as
  // measured last.
  static void Wrap(TControl* control, int width, int& numlines, int& h_text);
  // Where a control that follows the label's wrapped text goes (the label's
  // caption is wrapped to width on the way).
  static TPoint GetWrapSize(TControl* label, int width);
  // The size of text (UTF-8) in pixels in the wizard's canvas font; either
  // output may be null. The control is not used.
  static void getTextExtent(TControl* control, const char* text, int* width, int* height);
  static void clear(DString& text);
  // Removes the characters from..to, both included (to past the end: the text ends at from).
  static void erase(DString& text, int from, int to);
  // The control's font: no style, italic alone, bold.
  static void SetTextNormal(TControl* control);
  static void SetTextStyleItalica(TControl* control);
  static void SetTextBold(TControl* control);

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
