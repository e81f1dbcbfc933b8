#include "TManagerUtils.h"

#include <cstring>
#include <mutex>

#include "TManagerComm.h"
#include "TMonitorProc.h"
#include "TProcesosLentosD.h"
#include "TVisor_Orvela.h"
#include "VLogG.h"

// The default host is a deployment setting, never a literal in the code. The
// programs' entry takes it from the deployment when they start: reading the
// settings file while the process's statics are still being made would use
// the file layer before it exists.
DString server_www_com;
std::atomic<int> integrity_type{DEFAULT_INTEGRITY_CHECK_TYPE};
DString downloader_user;
DString downloader_version;
DString downloader_os;
DString downloader_osType;
DString downloader_osEdition;
DString downloader_osBldVersion;
int downloader_numdevices = 0;
int64_t downloader_typedevices = 0;
int downloader_languageCode = 0;
DString downloader_language;
int downloader_numretries = 0;
DString header_app;
std::atomic<bool> end_app{false};
std::atomic<bool> server_login_check_test_mode{false};
TManagerComm* g_manager_comm = nullptr;
TCanvas* g_canvas = nullptr;

namespace {

std::atomic<int> g_step{1};

std::mutex& HeaderAppLock() {
  static std::mutex m;
  return m;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction.

TManagerUtils_base::TManagerUtils_base(MyFrame* frame, int width, int language)
    : m_products(5, 5),
      m_devices(5, 5),
      m_installdevices(5, 5),
      m_tempFilesToDelete(20, 20),
      m_frameG(nullptr),
      m_manager_comm(nullptr),
      m_width(width),
      m_language_code(language),
      m_hWnd_Ppal(nullptr),
      m_posScrollBar(0),
      monitor(nullptr),
      datosProcLentos(nullptr),
      m_noSendFilesDevice(false),
      m_noSendReportsDevice(false) {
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
  CustomRegistraComun("~TManagerUtils_base()");
  // The record owns its worker task and deletes it first (its thread may still
  // use the monitor). A run's record owns the run's monitor too: the monitor is
  // deleted here only when no record holds it.
  const bool recordHeldMonitor = datosProcLentos != nullptr && datosProcLentos->monitor == monitor;
  delete datosProcLentos;
  datosProcLentos = nullptr;
  if (!recordHeldMonitor) delete monitor;
  monitor = nullptr;
}

void TManagerUtils_base::Init_Vars(MyFrame* frame) {
  m_frameG = frame;
  m_posScrollBar = 0;
}

void TManagerUtils_base::Init_Vars_Globals(TManagerComm* manager_comm) {
  g_manager_comm = manager_comm;
  m_manager_comm = manager_comm;
}

// ---------------------------------------------------------------------------
// Step and version.

void TManagerUtils_base::SetStep(int step) { g_step.store(step == 2 ? 2 : 1); }

int TManagerUtils_base::GetStep() { return g_step.load(); }

void TManagerUtils_base::Format_Version(DString& _strversion) {
  const int n = downloader_version.atoi();
  _strversion.Dsprintf("%d.%d.%d", n / 100, (n / 10) % 10, n % 10);
}

// ---------------------------------------------------------------------------
// Session fields.

DString TManagerUtils_base::GetProductFromNom(const char* name) {
  DString n(name ? name : "");
  const char* colon = std::strchr(n.c_str(), ':');
  if (colon == nullptr) return n;
  return n.Mid(0, static_cast<int>(colon - n.c_str()));
}

void TManagerUtils_base::SetHeaderApp(const char* text) {
  std::lock_guard<std::mutex> g(HeaderAppLock());
  header_app = text ? text : "";
}

DString TManagerUtils_base::GetHeaderApp() {
  std::lock_guard<std::mutex> g(HeaderAppLock());
  return header_app;
}

DString TManagerUtils_base::GetCurrentInstallDevice(TManagerComm* manager_comm) {
  if (manager_comm == nullptr) return DString(DOWNLOADER_NO_LINKED);
  return manager_comm->GetCurrentInstallDevice();
}

void TManagerUtils_base::SetNoSendFilesDevice(bool flag) {
  DString t("TManagerUtils_base::SetNoSendFilesDevice() . flag=");
  t += flag ? "1" : "0";
  CustomRegistraComun(t.c_str());
  m_noSendFilesDevice = flag;
}

void TManagerUtils_base::SetNoSendReportsDevice(bool flag) {
  DString t("TManagerUtils_base::SetNoSendReportsDevice() . flag=");
  t += flag ? "1" : "0";
  CustomRegistraComun(t.c_str());
  m_noSendReportsDevice = flag;
}

// ---------------------------------------------------------------------------
// Usage statistics switch.

bool TManagerUtils_base::CheckStatusInformation() {
  TVisor_Orvela_Comun* visor = TVisor_Orvela_Comun::getInstance();
  return visor != nullptr && visor->DatosC != nullptr && visor->DatosC->statusInformation != nullptr;
}

bool TManagerUtils_base::UseStatusInformation(const char* eventName) {
  const bool use = CheckStatusInformation();
  DString line("---------------> statusInformation->");
  line += eventName ? eventName : "";
  line += " . ";
  line += use ? "USE_STATUS_INFORMATION=activado" : "statusInformation=NULL";
  CustomRegistraComun(line.c_str());
  return use;
}
