// The window's handlers of the page's buttons and of the question window: each
// goes to the device manager once the application object and its frame exist
// (a click before then is ignored). A link once clicked keeps the light green.
#include "InstallWizardVCL.h"
#include "InstallWizardVCLHandlers.h"
#include "TManagerDevices.h"
#include "installwizard.h"

namespace {

using wizard_handlers::ClickLink;
using wizard_handlers::Devices;

}  // namespace

void TForm_InstallWizard::m_button_1Click(TObject*) {
  if (TManagerDevices* d = Devices(myapp)) d->OnButton_1(nullptr);
}

void TForm_InstallWizard::m_button_3Click(TObject*) {
  if (TManagerDevices* d = Devices(myapp)) d->OnButton_3(nullptr);
}

void TForm_InstallWizard::m_button_update_hyperlinkClick(TObject* Sender) {
  ClickLink(Devices(myapp), Sender, m_button_update_hyperlink, &TManagerDevices::OnButton_2);
}

void TForm_InstallWizard::m_button_win_okClick(TObject*) {
  if (TManagerDevices* d = Devices(myapp)) d->OnButton_Win_OK(nullptr);
}

void TForm_InstallWizard::m_button_win_nookClick(TObject*) {
  if (TManagerDevices* d = Devices(myapp)) d->OnButton_Win_NOOK(nullptr);
}
