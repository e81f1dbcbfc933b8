// The device page: the device search and the list of found devices as check
// boxes, one page of rows at a time. GUI thread only; the scan blocks the GUI
// thread while it runs.
#include "TDataElements.h"
#include "TListStorageElements.h"
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TVisor_Orvela.h"
#include "installwizard.h"
#include "platform/gui/Controls.h"

namespace {

TManagerUtils* Utils(MyFrame* frame) { return frame != nullptr ? frame->m_manager_utils : nullptr; }

TListStorageElements* DeviceList() {
  TVisor_Orvela_Comun* visor = TVisor_Orvela_Comun::getInstance();
  return (visor != nullptr && visor->DatosC != nullptr) ? visor->DatosC->ListStorageElements : nullptr;
}

// The tag of the device list's check boxes.
constexpr int kDevicesTag = 6011;

}  // namespace

// ---------------------------------------------------------------------------
// Rows of the lists.

bool TManagerDevices_base::Is_Device_Plugged() {
  TListStorageElements* list = DeviceList();
  return list != nullptr && list->devices.Numero() > 0;
}

bool TManagerDevices_base::func_get_devices2(VectorS<TProduct>* source, VectorS<TProduct>& target, DString&) {
  if (source == nullptr) return true;
  for (int i = 0; i < source->Numero(); ++i) {
    TProduct row;
    if (source->Existe(i)) row.name = (*source)[i].name;
    target.Anyade(row, -1);
  }
  return true;
}

bool TManagerDevices_base::func_get_devices(TDataElements* data, DString& text) {
  if (data == nullptr) return true;
  return func_get_devices2(data->devices, data->elements, text);
}

bool TManagerDevices_base::func_get_products2(VectorS<TProduct>* source, VectorS<TProduct>& target, DString& text) {
  return func_get_devices2(source, target, text);
}

bool TManagerDevices_base::func_get_products(TDataElements* data, DString& text) {
  if (data == nullptr) return true;
  return func_get_products2(data->products, data->elements, text);
}

// ---------------------------------------------------------------------------
// The list.

void TManagerDevices::HideFooter() {
  show(m_button_update_hyperlink, false);
  show(m_button_manualsearch_hyperlink, false);
  m_isFooterVisible = false;
}

void TManagerDevices::OnChangeScrollbars(TObject*) {
  static bool reentra = false;
  if (reentra) return;
  TManagerUtils* utils = Utils(m_frameG);
  // The fill itself moves the bar (back to 0, then to the page): not a scroll.
  if (utils == nullptr || utils->FillingScrollWindow()) return;
  reentra = true;
  TDataElements* data = new TDataElements();
  data->devices = &utils->GetDevicesV();
  utils->Show_Contents_ScrollWindow(&TManagerDevices_base::func_get_devices, data, m_devices_panel,
                                    m_chkbox_devs_vec, 0, kDevicesTag);
  delete data;
  reentra = false;
}
