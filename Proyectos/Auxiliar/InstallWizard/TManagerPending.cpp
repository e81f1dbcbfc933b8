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

// ---- the device list ----

void TManagerDevices::Update_Devices_2(Estados) { Pending("TManagerDevices::Update_Devices_2"); }

void TManagerDevices::OnCheckBoxDevicesClick(TObject*) { Pending("TManagerDevices::OnCheckBoxDevicesClick"); }

void TManagerDevices::Update_Devices_1(Estados, TMonitorProc*) { Pending("TManagerDevices::Update_Devices_1"); }

bool TManagerDevices::Show_Devices() {
  Pending("TManagerDevices::Show_Devices");
  return true;
}

bool TManagerDevices::ShowInfoDevice(const DString&, bool) {
  // No room is known: nothing is marked, the device counts as without room.
  Pending("TManagerDevices::ShowInfoDevice");
  return false;
}

// ---- the device search ----

void TManagerDevices::doPost_Update_Devices_1(TObject* data) {
  auto* rec = static_cast<TDataPostExecuteInstall*>(data);
  if (rec != nullptr && TakePosted(rec)) delete rec;
  Pending("TManagerDevices::doPost_Update_Devices_1");
}

