// The window's handlers of the page's buttons and of the question window: each
// goes to the device manager once the application object and its frame exist
// (a click before then is ignored). A link once clicked keeps the light green.
#include "InstallWizardVCL.h"
#include "TManagerDevices.h"
#include "installwizard.h"

namespace {

// The device manager of the window's application object; none before it exists.
TManagerDevices* Devices(MyApp* app) {
  if (app == nullptr || app->frame == nullptr) return nullptr;
  return app->frame->m_manager_devices;
}

void Recolour(TObject* sender, TManagerDevices* devices) {
  auto* link = dynamic_cast<TControl*>(sender);
  if (link != nullptr) link->Font()->SetColor(static_cast<TColor>(devices->m_lightgreenSeyvancolor.color));
}

}  // namespace

void TForm_InstallWizard::m_button_1Click(TObject*) {
  if (TManagerDevices* d = Devices(myapp)) d->OnButton_1(nullptr);
}

void TForm_InstallWizard::m_button_3Click(TObject*) {
  if (TManagerDevices* d = Devices(myapp)) d->OnButton_3(nullptr);
}

void TForm_InstallWizard::m_button_update_hyperlinkClick(TObject* Sender) {
  TManagerDevices* d = Devices(myapp);
  if (d == nullptr) return;
  Recolour(Sender != nullptr ? Sender : m_button_update_hyperlink, d);
  d->OnButton_2(nullptr);
}

void TForm_InstallWizard::m_button_win_okClick(TObject*) {
  if (TManagerDevices* d = Devices(myapp)) d->OnButton_Win_OK(nullptr);
}

void TForm_InstallWizard::m_button_win_nookClick(TObject*) {
  if (TManagerDevices* d = Devices(myapp)) d->OnButton_Win_NOOK(nullptr);
}
