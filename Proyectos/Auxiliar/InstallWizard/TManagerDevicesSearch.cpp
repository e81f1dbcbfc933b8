// The device page: the device search (with the Wi-Fi device and the extra
// device folders), the list of found devices as check boxes, one page of rows
// at a time, and the click that chooses or leaves a device. GUI thread only;
// the scan blocks the GUI thread while it runs.
#include <cstring>

#include "Controls/Controls.h"
#include "DownloaderErrors.h"
#include "ReentryGuard.h"
#include "TDataElements.h"
#include "TFitxUtils.h"
#include "TListStorageElements.h"
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TMonitorProc.h"
#include "TStatusInformation.h"
#include "TStorageElementBase.h"
#include "TStorageElementSeyvan_Pocket.h"
#include "TStringNomFitx.h"
#include "TVisor_Orvela.h"
#include "WizardTrace.h"
#include "installwizard.h"

namespace {

// Gives null both for a null frame and for a frame without its manager, so each caller tests the
// result before using it.
TManagerUtils* Utils(MyFrame* frame) { return frame != nullptr ? frame->m_manager_utils : nullptr; }

// Any missing link on the way to the list gives null, and callers take that as "no list" instead
// of failing.
TListStorageElements* DeviceList() {
  TVisor_Orvela_Comun* visor = TVisor_Orvela_Comun::getInstance();
  return (visor != nullptr && visor->DatosC != nullptr) ? visor->DatosC->ListStorageElements : nullptr;
}

// The tag of the device list's check boxes.
constexpr int kDevicesTag = 6011;

// The program's key of the current user's registry.
const char16_t kProgramKey[] = u"SOFTWARE\\SeyvanDownloader";

using wizard_trace::Trace;

}  // namespace

// ---------------------------------------------------------------------------
// Rows of the lists.

bool TManagerDevices_base::Is_Device_Plugged() {
  // Counts the units in the scan's own list, not the records of GetDevicesV, so it answers for
  // whatever the last scan left there.
  TListStorageElements* list = DeviceList();
  return list != nullptr && list->devices.Numero() > 0;
}

// Adds one row for each source position, holes included: with positions 0 and 2 filled and 1
// empty, three rows are added and the middle one keeps its default name. Dropping the hole would
// move the later rows away from their source positions. The target is not emptied first, and a
// null source adds nothing but still counts as success.
bool TManagerDevices_base::func_get_devices2(VectorS<TProduct>* source, VectorS<TProduct>& target, DString&) {
  if (source == nullptr) return true;
  for (int i = 0; i < source->Numero(); ++i) {
    TProduct row;
    if (source->Existe(i)) row.name = (*source)[i].name;
    target.Anyade(row, -1);
  }
  return true;
}

// The row source handed to Show_Contents_ScrollWindow: it reads data->devices and fills
// data->elements. Null data leaves no rows and is not an error.
bool TManagerDevices_base::func_get_devices(TDataElements* data, DString& text) {
  if (data == nullptr) return true;
  return func_get_devices2(data->devices, data->elements, text);
}

// Product rows are built exactly like device rows, so a hole among the products also keeps its
// place.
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
  // Only the flag and the two links change here; a later search that succeeds raises the flag
  // again.
  m_isFooterVisible = false;
}

void TManagerDevices::OnChangeScrollbars(TObject*) {
  static bool reentra = false;
  // Stops a scroll event raised from inside this handler. The test of FillingScrollWindow below
  // covers fills begun elsewhere, such as the one in Show_Devices.
  const ReentryGuard guard(reentra);
  if (!guard.Entered()) return;
  TManagerUtils* utils = Utils(m_frameG);
  // The fill itself moves the bar (back to 0, then to the page): not a scroll.
  if (utils == nullptr || utils->FillingScrollWindow()) return;
  TDataElements* data = new TDataElements();
  // The record points at the manager's own vector, and the record itself is deleted right after
  // the call, so nothing may keep a pointer to it.
  data->devices = &utils->GetDevicesV();
  utils->Show_Contents_ScrollWindow(&TManagerDevices_base::func_get_devices, data, m_devices_panel, m_chkbox_devs_vec,
                                    0, kDevicesTag);
  delete data;
}

// ---------------------------------------------------------------------------
// The search.

void TManagerDevices::doPost_Update_Devices_1(TObject* data) {
  // The cast checks nothing, so no field may be read until TakePosted has confirmed the pointer.
  auto* rec = static_cast<TDataPostExecuteInstall*>(data);
  // Only a record this controller posted and still holds is run and freed.
  if (rec == nullptr || !TakePosted(rec)) return;
  // Copied out first, because the record is gone before the search starts.
  const Estados state = rec->stat;
  delete rec;
  TMonitorProc monitor;
  if (g_manager_devices != nullptr) g_manager_devices->Update_Devices_1(state, &monitor);
}

// Runs one whole search: empties the old list, scans, adds the Wi-Fi device if wanted, builds the
// device records and paints the page. A failure goes to STAT_ERROR instead. The state passed in
// does not steer the search; it only travels on to Update_Botones. A call made while a search is
// running returns without doing anything.
void TManagerDevices::Update_Devices_1(Estados state, TMonitorProc* monitor) {
  static bool reentra = false;
  const ReentryGuard guard(reentra);
  if (!guard.Entered()) return;
  TManagerUtils* utils = Utils(m_frameG);
  TListStorageElements* list = DeviceList();
  // The installation's worker reads the device list: it is not emptied under it.
  if (utils != nullptr && utils->SlowProcessRunning()) {
    // Leaves before the cursor, the links or the list are touched, so there is nothing to restore.
    Trace("TManagerDevices::Update_Devices_1 . a slow process runs: no search now");
    return;
  }
  setCursor(wxCURSOR_WAIT);
  TStringErr strError;
  m_isFTP_Error = false;
  disable(m_button_wifi_hyperlink);
  disable(m_button_update_hyperlink);
  Hide_Devices();

  bool ok = false;
  if (list != nullptr && utils != nullptr) {
    // Nothing may point into the list once it is emptied.
    utils->GetInstallDeviceV().Vacia();
    Set_Device(nullptr);
    list->devices.Vacia();
    TMonitorProc local;
    // The scan is handed a valid monitor even when the caller has none, and its count restarts at
    // 0 of 100.
    TMonitorProc* mon = monitor != nullptr ? monitor : &local;
    mon->npasos = 0;
    mon->pasostot = 100;
    list->Click_Command_Comm_Actualizar_Lista_GPS(mon);
    DString found("TManagerDevices::Update_Devices_1 . units found=");
    found << static_cast<int32_t>(list->devices.Numero());
    Trace(found.c_str());
    // Comes after the scan and before GetDevices, so that the records are built from a list that
    // already holds the Wi-Fi device. A failed connection does not fail the search: ok depends on
    // GetDevices alone, and the failure is kept in m_isFTP_Error.
    if (m_isFTP) ConnectWifiDevice(*list, strError);
    ok = utils->GetDevices(list->devices, strError);
    if (ok) {
      // The new records come back unchosen: no chosen device lacks room, and
      // the information of a device chosen before gives way to the hint.
      m_devsNoSpace_vec.Vacia();
      m_isFooterVisible = true;
    }
  } else {
    strError = "The device list is not available";
  }

  if (ok) {
    Update_Devices_2(state);
    enable(m_button_wifi_hyperlink, true);
    enable(m_button_update_hyperlink, true);
    enable(m_button_manualsearch_hyperlink, true);
  } else {
    // The message and the error record are set before GoTo, because GoTo runs the error state at
    // once, within this call.
    SetError(strError.c_str());
    TSessionErrorRecord::ManageError(kErrDeviceList, DOWNLOADER_NO_LINKED, DOWNLOADER_NO_LINKED);
    GoTo(STAT_ERROR);
  }
  strError.Reported();
  setCursor(wxCURSOR_ARROW);
}

void TManagerDevices::ConnectWifiDevice(TListStorageElements& list, TStringErr& strError) {
  const bool connected =
      list.Click_Command_Comm_Connect_Seyvan_byIP(1, strError, m_ip.c_str(), m_passw.c_str(), nullptr);
  // This condition governs only the reporting; the connection result is stored below whether or
  // not anything is reported.
  if (connected && TSessionStatus::UseStatusInformation("FTPServerStarted")) {
    TVisor_Orvela_Comun* visor = TVisor_Orvela_Comun::getInstance();
    TStatusInformation* stats =
        (visor != nullptr && visor->DatosC != nullptr) ? visor->DatosC->statusInformation : nullptr;
    for (int i = 0; i < list.devices.Numero(); ++i) {
      // A hole, or a unit of another type, gives null here and is skipped.
      auto* dev = list.devices.Existe(i) ? dynamic_cast<TStorageElementSeyvan_Pocket*>(&list.devices[i]) : nullptr;
      if (dev == nullptr || !dev->IsFTPDevice()) continue;
      DString name;
      dev->Nom__Elemento(name);
      // Without a status object only this first report is left out; the one after it is still
      // made.
      if (stats != nullptr) {
        stats->FTPServerStarted(downloader_version.c_str(), downloader_os.c_str(), downloader_osType.c_str(),
                                downloader_osEdition.c_str(), downloader_osBldVersion.c_str(), name.c_str(),
                                dev->soft_version.c_str(), dev->device_id.c_str());
      }
      TSessionStatus::ShowFTPServerStarted(name.c_str(), dev->soft_version.c_str(), dev->device_id.c_str());
    }
  }
  m_isFTP_Error = !connected;
  // A failed connection is not tried again by the next search unless m_isFTP is set anew. After a
  // success the flag stays, and the next search, which empties the list, connects again.
  if (!connected) m_isFTP = false;
}

void TManagerDevices::Update_Devices_2(Estados state) {
  if (Is_Device_Plugged()) {
    Init_Textos_Update_Devices_Al_Menos_Un_Device();
  } else {
    Init_Textos_Update_Devices_No_Devices();
  }
  Update_Textos();
  Show_Devices();
  Update_Botones(state);
  show(m_info_bmp, true);
}

// Adds the extra folders named in the registry to the list, then shows either the rows or the
// warning with the downloads link, never both. It returns true on every path, so the result says
// nothing about devices being found.
bool TManagerDevices::Show_Devices() {
  TManagerUtils* utils = Utils(m_frameG);
  if (utils == nullptr) return true;
  TListStorageElements* list = DeviceList();
  DString folders;
  TSessionRegistry::GetValue(folders, u"OtherUnitsPaths", kProgramKey);
  if (!folders.is_null() && list != nullptr) {
    VectorS<DString> entries(5, 5);
    folders.Separa_En_Palabras(";,", entries, -1, false, true);
    DString common, display;
    TStringNomFitx::GetStandardFolderPath(35, common, display);
    for (int i = 0; i < entries.Numero(); ++i) {
      if (!entries.Existe(i)) continue;
      AddExtraFolder(*list, entries[i], common);
    }
    TStringErr_i ignored;
    // The records were built before the extra folders joined the list, so they are built again
    // here. An error is dropped, and the page shows whatever records there are.
    utils->GetDevices(list->devices, ignored);
  }
  TDataElements* data = new TDataElements();
  data->devices = &utils->GetDevicesV();
  if (utils->GetDevicesV().Numero() == 0) {
    Wrapping_Text(m_txt_warning_no_devices, false);
    show(m_txt_warning_no_devices, true);
    show(m_button_downloads_hyperlink, true);
  } else {
    utils->Show_Contents_ScrollWindow(&TManagerDevices_base::func_get_devices, data, m_devices_panel, m_chkbox_devs_vec,
                                      0, kDevicesTag);
    show(m_txt_warning_no_devices, false);
    show(m_button_downloads_hyperlink, false);
  }
  utils->TrazaDevices(&utils->GetDevicesV());
  TSessionStatus::GetInfoDevices(&utils->GetDevicesV());
  delete data;
  return true;
}

namespace {

// The folder's last name is a plain name: not empty, "." or "..".
bool PlainName(const DString& name) {
  // The name is joined to the common folder, where "." would mean that folder itself and ".." its
  // parent.
  const char* n = name.c_str();
  return *n != '\0' && std::strcmp(n, ".") != 0 && std::strcmp(n, "..") != 0;
}

}  // namespace

// An extra folder counts only if a folder with the same last name exists under the common one. For
// example, "D:/Maps/Unit7" with common "C:/Data" needs "C:/Data/Unit7", and the unit is added with
// "C:/Data/Unit7/gps.ini". A folder that fails a test is passed over silently.
void TManagerDevices::AddExtraFolder(TListStorageElements& list, const DString& folder, const DString& common) {
  TStringNomFitx F(folder.c_str());
  DString parent, name;
  if (!F.Separa_Carpeta_Padre_y_Esta(parent, name) || !PlainName(name)) return;
  DString D(common);
  D += "/";
  D += name;
  TStringNomFitx f(folder.c_str());
  if (!TFitxUtils::Verifica_Existencia_Carpeta(f) ||
      !TFitxUtils::Verifica_Existencia_Carpeta(TStringNomFitx(D.c_str()))) {
    return;
  }
  DString ini(D);
  ini += "/gps.ini";
  // Once in the list: a painting without a search, or the folder listed twice,
  // does not add it again.
  for (int i = 0; i < list.devices.Numero(); ++i) {
    // The ini path identifies the unit, not the extra folder: "D:/A/Unit7" and "E:/B/Unit7" lead
    // to the same ini path, so they count as one unit.
    if (list.devices.Existe(i) && list.devices[i].Get_GPS_Ini().str == ini) return;
  }
  f.Set_Final_Slash();
  VectorS<TStringNomFitx> dirs(2, 2);
  dirs.Anyade(f, -1);
  TMonitorProc monitor;
  list.Add_Device_Manage_Orvela_PC(TStringNomFitx(ini.c_str()), dirs, monitor);
}

// ---------------------------------------------------------------------------
// The click on a device.

void TManagerDevices::OnCheckBoxDevicesClick(TObject* sender) {
  TSessionTrace::CustomRegistraComunHeader("   TManagerDevices::OnCheckBoxDevicesClick() 1", false);
  setCursor(wxCURSOR_WAIT);
  auto* clicked = dynamic_cast<TCheckBox*>(sender);
  TManagerUtils* utils = Utils(m_frameG);
  if (clicked != nullptr && utils != nullptr) {
    const DString name(clicked->CaptionUtf8().c_str());
    const bool ticked = clicked->Checked();
    // Boxes are matched by caption, not by the clicked object, and the loop does not stop at the
    // first match, so boxes with equal names are handled together.
    for (int i = 0; i < m_chkbox_devs_vec.Numero(); ++i) {
      TCheckBox* box = m_chkbox_devs_vec.Existe(i) ? m_chkbox_devs_vec[i] : nullptr;
      if (box == nullptr || box->CaptionUtf8() != name.c_str()) continue;
      utils->SelectDevice(i, ticked);
      // Back to black first, so that red left by an earlier click does not stay; it turns red
      // again only if ShowInfoDevice returns false for a ticked device.
      setForegroundColour(box, m_blackcolor);
      if (ticked) {
        if (!ShowInfoDevice(name, true)) setForegroundColour(box, m_redcolor);
      } else {
        // For the marks alone: no room list, the units' flags.
        ShowInfoDevice(name, false);
        ShowFooter();
      }
      DString t("   TManagerDevices::OnCheckBoxDevicesClick()");
      t += " . click device pos=";
      t << static_cast<int32_t>(i);
      t += " . device name clicked=";
      t += name;
      TSessionTrace::CustomRegistraComunHeader(t.c_str(), false);
    }
  }
  setCursor(wxCURSOR_ARROW);
  // Repaints the page, even when the sender was no check box. GoTo stops after this state, since
  // CheckAfter has no follower for it, so a click alone does not begin the installation checks.
  GoTo(STAT_SELECT_DEVICES);
}
