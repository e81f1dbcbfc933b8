// What the window's event handlers share: the device manager they hand an
// event to, and the click of a link.
#pragma once

#include "InstallWizardVCL.h"
#include "TManagerDevices.h"
#include "installwizard.h"

namespace wizard_handlers {

// The device manager of the window's application object; none before it exists.
inline TManagerDevices* Devices(MyApp* app) {
  if (app == nullptr || app->frame == nullptr) return nullptr;
  return app->frame->m_manager_devices;
}

// A link's click (sender: the link that was clicked; the link itself when the
// call comes without one): the link keeps the light green once clicked, then
// the device manager's handler runs. Nothing happens before the device manager
// exists.
inline void ClickLink(TManagerDevices* devices, TObject* sender, TObject* link,
                      void (TManagerDevices::*handler)(TObject*)) {
  if (devices == nullptr) return;
  auto* control = dynamic_cast<TControl*>(sender != nullptr ? sender : link);
  if (control != nullptr) control->Font()->SetColor(static_cast<TColor>(devices->m_lightgreenSeyvancolor.color));
  (devices->*handler)(nullptr);
}

}  // namespace wizard_handlers
