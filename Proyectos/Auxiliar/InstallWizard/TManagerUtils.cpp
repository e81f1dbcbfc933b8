/*
 * Defines the one object that holds the wizard's process-wide state, binds plain global names to
 * its members, and builds and tears down the session that works on it. A session is made in two
 * stages: the constructor stores the frame and language and creates the monitor, and
 * Init_Vars_Globals later links the web-service client and attaches the session to
 * TInstallSession, which the destructor undoes. The remaining functions need no session object.
 * They keep the step number, turn the version number into text, guard the header text with a lock
 * and tell whether usage statistics can be used.
 */
#include "TManagerUtils.h"

#include <cstring>
#include <mutex>

#include "TManagerComm.h"
#include "TMonitorProc.h"
#include "TProcesosLentosD.h"
#include "TVisor_Orvela.h"
#include "VLogG.h"

TDownloaderGlobals g_downloader_globals;

// Every name binds to its member of the one object at the process's start
// (a reference to a static object needs no code to run).
DString& server_www_com = g_downloader_globals.server_www_com;
std::atomic<int>& integrity_type = g_downloader_globals.integrity_type;
DString& downloader_user = g_downloader_globals.downloader_user;
DString& downloader_version = g_downloader_globals.downloader_version;
DString& downloader_os = g_downloader_globals.downloader_os;
DString& downloader_osType = g_downloader_globals.downloader_osType;
DString& downloader_osEdition = g_downloader_globals.downloader_osEdition;
DString& downloader_osBldVersion = g_downloader_globals.downloader_osBldVersion;
int& downloader_numdevices = g_downloader_globals.downloader_numdevices;
int64_t& downloader_typedevices = g_downloader_globals.downloader_typedevices;
int& downloader_errorCode = g_downloader_globals.downloader_errorCode;
DString& downloader_errorFile = g_downloader_globals.downloader_errorFile;
DString& downloader_errorDevice = g_downloader_globals.downloader_errorDevice;
int& downloader_errorCode_prev = g_downloader_globals.downloader_errorCode_prev;
DString& downloader_errorFile_prev = g_downloader_globals.downloader_errorFile_prev;
DString& downloader_errorDevice_prev = g_downloader_globals.downloader_errorDevice_prev;
DString& strError_prev = g_downloader_globals.strError_prev;
int& downloader_languageCode = g_downloader_globals.downloader_languageCode;
DString& downloader_language = g_downloader_globals.downloader_language;
int& downloader_numretries = g_downloader_globals.downloader_numretries;
DString& header_app = g_downloader_globals.header_app;
std::atomic<bool>& end_app = g_downloader_globals.end_app;
std::atomic<bool>& server_login_check_test_mode = g_downloader_globals.server_login_check_test_mode;
TManagerComm*& g_manager_comm = g_downloader_globals.g_manager_comm;
TCanvas*& g_canvas = g_downloader_globals.g_canvas;

// The error fields with their _prev copies, header_app, g_manager_comm and g_canvas are not
// touched here, so they keep their values across a reset.
void TDownloaderGlobals::ResetSettings() {
  server_www_com = "";
  integrity_type.store(DEFAULT_INTEGRITY_CHECK_TYPE);
  end_app.store(false);
  server_login_check_test_mode.store(false);
  downloader_user = "";
  downloader_version = "";
  downloader_os = "";
  downloader_osType = "";
  downloader_osEdition = "";
  downloader_osBldVersion = "";
  downloader_numdevices = 0;
  downloader_typedevices = 0;
  downloader_languageCode = 0;
  downloader_language = "";
  downloader_numretries = 0;
  times = 0;
  devices_refresh_times.store(-1);
}

namespace {

// A process that does not call SetStep counts as step 1. SetStep turns every value other than 2
// into 1, so GetStep returns one of these two.
std::atomic<int> g_step{1};

// The mutex is built on the first call, so it is ready even when the header text is used while
// other static objects are still being constructed.
std::mutex& HeaderAppLock() {
  static std::mutex m;
  return m;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction.

TManagerUtils_base::TManagerUtils_base(MyFrame* frame, int width, int language)
    : TSessionRecord(language), m_frameG(nullptr), m_manager_comm(nullptr), m_width(width), m_posScrollBar(0) {
  CustomRegistraComun("TManagerUtils_base()");
  Init_Vars(frame);
  monitor = new TMonitorProc();
  datosProcLentos = nullptr;
  m_width = width;
  m_language = GetIdiomaFromCode(language);
  m_language_code = language;
  m_new_version = "";
  SetNoSendFilesDevice(false);
  SetNoSendReportsDevice(false);
}

TManagerUtils_base::~TManagerUtils_base() {
  // Undoes the Attach of Init_Vars_Globals before anything is released, so that the session is no
  // longer registered while it is torn down.
  TInstallSession::Detach(this);
  CustomRegistraComun("~TManagerUtils_base()");
  ReleaseSlowProcess();
}

// The conversion needs the complete class. With several bases the address of the base part can
// differ from the session's, so a cast from a forward declaration would not do.
TSessionRecord* SessionRecordOf(TManagerUtils* session) { return session; }

TSupportZip* SupportZipOf(TManagerUtils* session) { return session; }

void TManagerUtils_base::Init_Vars(MyFrame* frame) {
  m_frameG = frame;
  m_posScrollBar = 0;
}

// The client is stored twice: the session's own pointer is the one its methods try first, the
// global one is their fallback. Neither owns it.
void TManagerUtils_base::Init_Vars_Globals(TManagerComm* manager_comm) {
  g_manager_comm = manager_comm;
  m_manager_comm = manager_comm;
  TInstallSession::Attach(this);
}

// ---------------------------------------------------------------------------
// Step and version.

void TSessionTrace::SetStep(int step) { g_step.store(step == 2 ? 2 : 1); }

int TSessionTrace::GetStep() { return g_step.load(); }

// The last two digits become the second and third parts and the rest the first: 234 gives "2.3.4",
// 1234 gives "12.3.4" and 57 gives "0.5.7".
void TSessionTrace::Format_Version(DString& _strversion) {
  const int n = downloader_version.atoi();
  _strversion.Dsprintf("%d.%d.%d", n / 100, (n / 10) % 10, n % 10);
}

// ---------------------------------------------------------------------------
// Session fields.

DString TSessionFolders::GetProductFromNom(const char* name) {
  // Null counts as an empty name. The blanks before the colon stay in the result, "Seyvan :
  // folder" giving "Seyvan ", so a caller that compares products has to trim it.
  DString n(name ? name : "");
  const char* colon = std::strchr(n.c_str(), ':');
  if (colon == nullptr) return n;
  return n.Mid(0, static_cast<int>(colon - n.c_str()));
}

void TSessionTrace::SetHeaderApp(const char* text) {
  std::lock_guard<std::mutex> g(HeaderAppLock());
  header_app = text ? text : "";
}

// Returns a copy made under the lock, so the caller can go on using it while another thread sets a
// new text.
DString TSessionTrace::GetHeaderApp() {
  std::lock_guard<std::mutex> g(HeaderAppLock());
  return header_app;
}

DString TSessionFolders::GetCurrentInstallDevice(TManagerComm* manager_comm) {
  if (manager_comm == nullptr) return DString(DOWNLOADER_NO_LINKED);
  return manager_comm->GetCurrentInstallDevice();
}

// ---------------------------------------------------------------------------
// Usage statistics switch.

bool TSessionStatus::CheckStatusInformation() {
  TVisor_Orvela_Comun* visor = TVisor_Orvela_Comun::getInstance();
  return visor != nullptr && visor->DatosC != nullptr && visor->DatosC->statusInformation != nullptr;
}

// Switches nothing: it returns the verdict of CheckStatusInformation and leaves a trace line with
// the event's name, whatever the verdict is.
bool TSessionStatus::UseStatusInformation(const char* eventName) {
  const bool use = CheckStatusInformation();
  DString line("---------------> statusInformation->");
  line += eventName ? eventName : "";
  line += " . ";
  line += use ? "USE_STATUS_INFORMATION=activado" : "statusInformation=NULL";
  TSessionTrace::CustomRegistraComun(line.c_str());
  return use;
}
