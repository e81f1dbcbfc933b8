#include "TManagerUtils.h"

#include <mutex>

#include "TVisor_Orvela.h"
#include "VLogG.h"

DString downloader_version;
DString downloader_os;
DString downloader_osType;
DString downloader_osEdition;
DString downloader_osBldVersion;
DString header_app;
std::atomic<bool> server_login_check_test_mode{false};

std::atomic<int> TManagerUtils_base::step_{1};

namespace {

std::mutex& HeaderAppLock() {
  static std::mutex m;
  return m;
}

}  // namespace

void TManagerUtils_base::SetStep(int step) { step_.store(step == 2 ? 2 : 1); }

int TManagerUtils_base::GetStep() { return step_.load(); }

void TManagerUtils_base::Format_Version(DString& _strversion) {
  const int n = downloader_version.atoi();
  _strversion.Dsprintf("%d.%d.%d", n / 100, (n / 10) % 10, n % 10);
}

void TManagerUtils_base::CustomRegistraComun(const char* text, bool) {
  if (server_login_check_test_mode.load()) return;
  DString line(GetStep() == 2 ? "STEP2_" : "STEP1_");
  line += GetHeaderApp();
  line += "  ";
  line += text ? text : "";
  VLogG("CustomRegistraComun", SVL_INFO, Log_Local, 0, NO_TAG, "%s", line.c_str());
}

void TManagerUtils_base::SetHeaderApp(const char* text) {
  std::lock_guard<std::mutex> g(HeaderAppLock());
  header_app = text ? text : "";
}

DString TManagerUtils_base::GetHeaderApp() {
  std::lock_guard<std::mutex> g(HeaderAppLock());
  return header_app;
}

bool TManagerUtils_base::UseStatusInformation(const char* eventName) {
  TVisor_Orvela_Comun* visor = TVisor_Orvela_Comun::getInstance();
  const bool use = visor != nullptr && visor->DatosC != nullptr && visor->DatosC->statusInformation != nullptr;
  DString line("---------------> statusInformation->");
  line += eventName ? eventName : "";
  line += " . ";
  line += use ? "USE_STATUS_INFORMATION=activado" : "statusInformation=NULL";
  CustomRegistraComun(line.c_str());
  return use;
}
