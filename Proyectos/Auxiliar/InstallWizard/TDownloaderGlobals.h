#pragma once
// The module's process-wide values, gathered in one object that lives for the
// whole process. Each keeps its name as a reference to its member, so the code
// that reads "end_app" or "server_www_com" reads the object.
#include <atomic>
#include <cstdint>

#include "DString.h"

class MyApp;
class TCanvas;
class TForm_InstallWizard;
class TManagerComm;
class TManagerDevices;

// Check mode of downloaded files at start: size only.
inline constexpr int DEFAULT_INTEGRITY_CHECK_TYPE = 2;

// Setup file of a new version, in both steps.
inline constexpr const char InstallWizard_Setup[] = "setup_SeyvanDownloader.exe";
inline constexpr const char InstallWizard_Setup_step2[] = "setup_SeyvanDownloader.exe";

struct TDownloaderGlobals {
  // ---- settings of the run ----
  // Host of every web-service address: the deployment setting "WebHost" until
  // "downloader.cfg" replaces it. The programs' entry sets it from the
  // deployment: reading the settings file while the statics are still being
  // made would use the file layer before it exists.
  DString server_www_com;
  // Check mode of downloaded files: 0 MD5 with size fall-back, 1 MD5 only
  // without size, 2 size only. Read by the install worker while the GUI thread
  // may set it.
  std::atomic<int> integrity_type{DEFAULT_INTEGRITY_CHECK_TYPE};
  // The program is closing: set by the GUI thread, polled by the install worker.
  std::atomic<bool> end_app{false};
  // The login test mode silences the ordinary trace line; nothing sets it.
  std::atomic<bool> server_login_check_test_mode{false};

  // ---- values of the usage statistics ----
  // User name for the usage statistics.
  DString downloader_user;
  // Program version as a digit text ("208"); set at start-up.
  DString downloader_version;
  // Operating-system name, type, edition and build; filled at the start of the
  // device wizard, empty in the launcher.
  DString downloader_os;
  DString downloader_osType;
  DString downloader_osEdition;
  DString downloader_osBldVersion;
  // Detected devices: their number and a decimal digit field counting them by family.
  int downloader_numdevices = 0;
  int64_t downloader_typedevices = 0;
  // Session language id and code.
  int downloader_languageCode = 0;
  DString downloader_language;
  // Download retries of the run.
  int downloader_numretries = 0;

  // ---- the error record (owned by TSessionErrorRecord, under its lock) ----
  // First error code of the run (73001 after a reset, 0 before the trace
  // starts), its file and device, and the saved copy. A thread other than the
  // GUI thread reads the three together with GetErrorRecord.
  int downloader_errorCode = 0;
  DString downloader_errorFile;
  DString downloader_errorDevice;
  int downloader_errorCode_prev = 0;
  DString downloader_errorFile_prev;
  DString downloader_errorDevice_prev;
  // The download loop's saved error text; RestoreError only prints it. Written
  // and read through SetErrorTextPrev and GetErrorTextPrev.
  DString strError_prev;

  // ---- owned by the trace and by the managers ----
  // The three-character run tag of every trace line; written only through
  // SetHeaderApp and read through GetHeaderApp: trace lines come from every thread.
  DString header_app;
  // The web-service manager, once the managers exist.
  TManagerComm* g_manager_comm = nullptr;
  // Canvas of the window with the wizard's font; measures label text.
  TCanvas* g_canvas = nullptr;

  // The wizard's own objects, each set and cleared by the object itself (the
  // application, its window, the device page), and the program's own name,
  // set with the step.
  const char* InstallWizard_App = "SeyvanDownloader";
  MyApp* myapp = nullptr;
  TForm_InstallWizard* Form_InstallWizard = nullptr;
  TManagerDevices* g_manager_devices = nullptr;

  // Run counters: calls of the start's continuation, and device-list refreshes
  // (-1 before the first scan).
  int times = 0;
  std::atomic<int> devices_refresh_times{-1};

  // The settings of the run and the statistics values back to their start
  // values. The error record, the run tag and the managers' pointers belong to
  // their owners and are left alone.
  void ResetSettings();
};

// The one object, made at the process's start like the values it gathers.
extern TDownloaderGlobals g_downloader_globals;

extern DString& server_www_com;
extern std::atomic<int>& integrity_type;
extern DString& downloader_user;
extern DString& downloader_version;
extern DString& downloader_os;
extern DString& downloader_osType;
extern DString& downloader_osEdition;
extern DString& downloader_osBldVersion;
extern int& downloader_numdevices;
extern int64_t& downloader_typedevices;
extern int& downloader_errorCode;
extern DString& downloader_errorFile;
extern DString& downloader_errorDevice;
extern int& downloader_errorCode_prev;
extern DString& downloader_errorFile_prev;
extern DString& downloader_errorDevice_prev;
extern DString& strError_prev;
extern int& downloader_languageCode;
extern DString& downloader_language;
extern int& downloader_numretries;
extern DString& header_app;
extern std::atomic<bool>& end_app;
extern std::atomic<bool>& server_login_check_test_mode;
extern TManagerComm*& g_manager_comm;
extern TCanvas*& g_canvas;
