#pragma once
// The per-run state of the wizard and the module's process-wide values. So far
// it holds what the usage statistics read: the version and system texts, the
// run tag and step of the trace lines, the wizard's trace line itself, the
// dotted version and the statistics switch.
#include <atomic>

#include "DString.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"

// Program version as a digit text ("208"); set at start-up.
extern DString downloader_version;
// Operating-system name, type, edition and build for the statistics; filled at
// the start of the device wizard, empty in the launcher.
extern DString downloader_os;
extern DString downloader_osType;
extern DString downloader_osEdition;
extern DString downloader_osBldVersion;
// The three-character run tag of every trace line; fixed once the trace starts.
// Written only through TManagerUtils_base::SetHeaderApp and read through
// GetHeaderApp: trace lines come from every thread.
extern DString header_app;
// The login test mode silences the ordinary trace line; nothing sets it.
extern std::atomic<bool> server_login_check_test_mode;

// The row of 133 '=' that frames header blocks of the trace.
inline constexpr const char TRACE_LINE[] =
    "====================================================================================================="
    "================================";
static_assert(sizeof(TRACE_LINE) == 134);

class TManagerUtils_base {
 public:
  // Which program runs: 1 the launcher, 2 the device wizard. Set by the
  // programs at start-up; the launcher's 1 until then.
  static void SetStep(int step);
  static int GetStep();

  // "%d.%d.%d" of downloader_version read as a whole number n:
  // n / 100, (n / 10) % 10, n % 10.
  static void Format_Version(DString& _strversion);

  // One trace line: "STEP1_" or "STEP2_", header_app, two blanks and the text,
  // written unchanged (never used as a format). The flag is not used.
  static void CustomRegistraComun(const char* text, bool flag = true);
  static void SetHeaderApp(const char* text);
  static DString GetHeaderApp();

  // Whether a usage-statistics event may be sent: the data hub of the root
  // viewer holds the statistics object. The event name only goes to the trace.
  static bool UseStatusInformation(const char* eventName);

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

 private:
  static std::atomic<int> step_;
};

// The wizard's session state with its timer of slow processes.
class TManagerUtils : public TManagerUtils_base {};
