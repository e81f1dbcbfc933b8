// The parts of the wizard whose real work is not built yet: each does the least
// that keeps the wizard safe (nothing painted, nothing started, nothing written)
// and says so in the trace.
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TMonitorProc.h"
#include "installwizard.h"
#include "platform/gui/Controls.h"

namespace {
void Pending(const char* what) {
  DString t(what);
  t += " . not available in this build";
  TManagerUtils_base::CustomRegistraComun(t.c_str());
}
}  // namespace

// ---- the support report and the device list ----

bool TManagerDevices::OnButtonSupportManageSendLogs() {
  // Nothing is built or sent: a try that fails.
  Pending("TManagerDevices::OnButtonSupportManageSendLogs");
  return false;
}

void TManagerDevices::Update_Devices_2(Estados) { Pending("TManagerDevices::Update_Devices_2"); }

void TManagerDevices::OnCheckBoxDevicesClick(TObject*) { Pending("TManagerDevices::OnCheckBoxDevicesClick"); }

// ---- the device search ----

void TManagerDevices::doPost_Update_Devices_1(TObject* data) {
  auto* rec = static_cast<TDataPostExecuteInstall*>(data);
  if (rec != nullptr && TakePosted(rec)) delete rec;
  Pending("TManagerDevices::doPost_Update_Devices_1");
}

// ---- slow processes ----

bool TManagerUtils_base::DoAuxFuncStatemachineInstallingDevices(void* param, TStringErr&, TMonitorProc*) {
  if (param != nullptr) static_cast<TManagerDevices*>(param)->State_Machine(STAT_INSTALLING_DEVICES);
  return true;
}

// ---- products, targets and the installation (step 2) ----

bool TManagerUtils_base::GetProducts(TStringErr&) {
  // No products: the wizard goes on to its device pages with nothing to install.
  m_products.Vacia();
  Pending("TManagerUtils_base::GetProducts");
  return true;
}

bool TManagerUtils_base::IsDeviceSelected(const DString&) { return false; }

bool TManagerUtils_base::GetDevicesToInstall(TStringErr&, int64_t& sizeOptionalKB) {
  sizeOptionalKB = 0;
  m_installdevices.Vacia();
  return true;
}

bool TManagerUtils_base::IsAnyInstalled() { return false; }

bool TManagerUtils_base::DoInstallProducts(void*, TStringErr& strError, TMonitorProc*) {
  strError = "The installation is not available in this build";
  return false;
}
