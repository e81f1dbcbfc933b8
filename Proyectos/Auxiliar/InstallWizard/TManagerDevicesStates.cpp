// The wizard's state machine: one run stores the state, traces it, paints its
// page, applies the device-lost rule and performs the state's action. GoTo is
// the one way the wizard moves between states.
#include <climits>

#include "DownloaderErrors.h"
#include "TFitxUtils.h"
#include "TListStorageElements.h"
#include "TLocalization.h"
#include "TManagerComm.h"
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TStorageElementSeyvan_Pocket.h"
#include "TVisor_Orvela.h"
#include "WizardTrace.h"
#include "installwizard.h"

std::atomic<int>& devices_refresh_times = g_downloader_globals.devices_refresh_times;

namespace {

using wizard_trace::Trace;

TManagerUtils* Utils(MyFrame* frame) { return frame != nullptr ? frame->m_manager_utils : nullptr; }
TManagerComm* Comm(MyFrame* frame) { return frame != nullptr ? frame->m_manager_comm : nullptr; }

TListStorageElements* DeviceList() {
  TVisor_Orvela_Comun* visor = TVisor_Orvela_Comun::getInstance();
  return (visor != nullptr && visor->DatosC != nullptr) ? visor->DatosC->ListStorageElements : nullptr;
}

// The run's error record holds the device-lost code. Read under the record's
// lock: the install worker writes it.
bool DeviceLostRecorded() {
  int code = 0;
  DString file, device;
  TSessionErrorRecord::GetErrorRecord(code, file, device);
  return code == kErrDeviceLost;
}

// The check that a passed check hands over to on the way to an installation
// (the unit, the optional files, the installed files, then the install);
// STAT_NOTHING after any other state.
Estados CheckAfter(Estados state) {
  switch (state) {
    case STAT_CHECK_UNIT_TYPES_DEVICES: return STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES;
    case STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES: return STAT_CHECK_OVERWRITE_FILES_DEVICES;
    case STAT_CHECK_OVERWRITE_FILES_DEVICES: return STAT_INSTALL_DEVICES;
    default: return STAT_NOTHING;
  }
}

// The question window with the accept and cancel buttons of the device page.
void AskAcceptOrCancel(TManagerDevices& dev, const DString& text) {
  const DString yes(GetTranslation("Txt.MgrDevices.Win.Button.Ok.Aceptar"));
  const DString no(GetTranslation("Txt.MgrDevices.Win.Button.NoOk.Cancelar"));
  dev.Show_Window(text.c_str(), yes.c_str(), no.c_str(), 0);
}

Estados RunError(TManagerDevices& dev) {
  TManagerComm* comm = Comm(dev.m_frameG);
  if (dev.m_init_process && comm != nullptr && comm->IsSendReport()) dev.OnButton_Support();
  dev.Manage_Error_Link();
  dev.GoTo(STAT_END);
  return dev.m_current_state;
}

// A chosen handheld with both an internal memory and an SD card is asked which
// one to install on; the question stops the run.
Estados CheckUnitTypes(TManagerDevices& dev) {
  TListStorageElements* list = DeviceList();
  TManagerUtils* utils = Utils(dev.m_frameG);
  if (list != nullptr && utils != nullptr) {
    for (int i = 0; i < list->devices.Numero(); ++i) {
      auto* device = dynamic_cast<TStorageElementSeyvan_Pocket*>(&list->devices[i]);
      if (device == nullptr) continue;
      DString name;
      device->Nom__Elemento(name);
      if (!utils->IsDeviceSelected(name) || device->IsDesktopProduct()) continue;
      dev.Set_Device(device);
      const bool sd = device->Is_Space_SD_Device();
      const bool internal = device->Is_Space_Internal_Device();
      int unit = (sd && !internal) ? 2 : 1;
      if (device->AskUserToSelectPath(unit) && sd && internal) {
        AskAcceptOrCancel(dev, GetTranslationF("Txt.General.Txt.Install.SD", name));
        return dev.m_current_state;
      }
    }
  }
  return STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES;
}

// The plan of the chosen devices; optional files in it are asked about.
Estados CheckOptionalFiles(TManagerDevices& dev) {
  dev.setCursor(wxCURSOR_WAIT);
  int64_t optionalKB = 0;
  TStringErr_i err;
  TListStorageElements* list = DeviceList();
  TManagerUtils* utils = Utils(dev.m_frameG);
  VectorP<TStorageElementBase> none(1, 1, false);
  if (utils == nullptr || !utils->GetDevicesToInstall(list != nullptr ? list->devices : none, optionalKB, err)) {
    dev.m_errorStateMsg = err.c_str();
    optionalKB = 0;
  }
  dev.setCursor(wxCURSOR_ARROW);
  if (optionalKB < 1) return STAT_CHECK_OVERWRITE_FILES_DEVICES;
  // The message counts in a plain int ("%d"); no set of products comes near
  // 2 TB of optional files, but the number must never wrap to a negative one.
  const int amount = optionalKB > INT_MAX ? INT_MAX : static_cast<int>(optionalKB);
  AskAcceptOrCancel(dev, GetTranslationF("Txt.General.Txt.Install.Optional", amount));
  return dev.m_current_state;
}

// Products already on a device are asked about before they are overwritten.
Estados CheckInstalledFiles(TManagerDevices& dev) {
  TManagerUtils* utils = Utils(dev.m_frameG);
  if (utils != nullptr && utils->IsAnyInstalled()) {
    // Each translation is copied before the next lookup replaces it.
    const DString text(GetTranslation("Txt.MgrDevices.Win.Txt.Files.Installed"));
    const DString yes(GetTranslation("Txt.MgrDevices.Win.Button.Ok.Overwrite"));
    const DString no(GetTranslation("Txt.MgrDevices.Win.Button.NoOk.Overwrite"));
    dev.Show_Window(text.c_str(), yes.c_str(), no.c_str(), 0);
    return dev.m_current_state;
  }
  return STAT_INSTALL_DEVICES;
}

Estados StartInstall(TManagerDevices& dev) {
  dev.setCursor(wxCURSOR_WAIT);
  TManagerUtils* utils = Utils(dev.m_frameG);
  if (utils != nullptr) {
    utils->StartSlowProcess(Comm(dev.m_frameG), dev.m_progressbar, dev.m_progresstext,
                            &TManagerUtils_base::DoInstallProducts,
                            &TManagerUtils_base::DoAuxFuncStatemachineInstallingDevices);
  }
  dev.setCursor(wxCURSOR_ARROW);
  return dev.m_current_state;
}

Estados Cancel(TManagerDevices& dev) {
  end_app.store(true);
  TManagerComm* comm = Comm(dev.m_frameG);
  if (comm != nullptr) comm->SetAppCancelled(true);
  return dev.m_current_state;
}

// Step 1: the version check, then the download of the new version; a failed
// check closes the program.
Estados StepOneInit(TManagerDevices& dev) {
  if (TSessionTrace::GetStep() == 2) return STAT_ERROR;
  dev.m_init_process = true;
  TManagerUtils* utils = Utils(dev.m_frameG);
  if (utils == nullptr) return STAT_NOTHING;
  DString newVersion;
  bool checked = false;
  // The window goes on being drawn while the service is asked.
  RunWhileTheWindowIsDrawn("Step1VersionCheck", [&] { checked = utils->Version_Check(newVersion); });
  if (!checked) {
    dev.GoTo(STAT_CLOSEAPP);
    return STAT_NOTHING;
  }
  utils->SetNewVersion(newVersion.c_str());
  dev.Init_Textos_Step_One();
  dev.setCursor(wxCURSOR_WAIT);
  utils->StartSlowProcess(Comm(dev.m_frameG), dev.m_progressbar, dev.m_progresstext,
                          &TManagerUtils_base::DoDownloadNewVersion, nullptr);
  dev.setCursor(wxCURSOR_ARROW);
  return STAT_NOTHING;
}

// Step 2 takes the start data of its record, when it has one, and starts.
Estados StepTwoInit(TManagerDevices& dev, TObject* data) {
  if (TSessionTrace::GetStep() != 2) return STAT_NOTHING;
  dev.m_init_process = true;
  if (auto* rec = dynamic_cast<TDataPostExecuteInstall*>(data)) {
    dev.m_installParams = rec->installParams;
    dev.m_useLoginForm = rec->useLoginForm;
    dev.m_strError = rec->strError;
  }
  if (dev.m_frameG != nullptr) dev.m_frameG->InitCallStep2(dev.m_installParams, dev.m_useLoginForm, dev.m_strError);
  return STAT_NOTHING;
}

Estados AskReconnect(TManagerDevices& dev) {
  const DString text =
      GetTranslationF("Txt.Err.Connection.WPDDevice.Lost.Query", GetTranslation("Txt.Err.Connection.WPDDevice.Lost"));
  const DString retry(GetTranslation("Txt.Button.Retry"));
  const DString cancel(GetTranslation("Txt.Button.Cancel"));
  dev.Show_Window(text.c_str(), retry.c_str(), cancel.c_str(), 0);
  return dev.m_current_state;
}

// The end of step 1: the program closes when step 2 is there to take over.
Estados CloseApp(TManagerDevices& dev) {
  TManagerUtils* utils = Utils(dev.m_frameG);
  const TStringNomFitx step2Path = utils != nullptr ? utils->GetAppPathStep2() : TStringNomFitx();
  if (!step2Path.str.is_null() && TFitxUtils::Verifica_Existencia_Archivo(step2Path)) {
    Trace(DString("State_Machine::STAT_CLOSEAPP. Go to closeApp()"));
    dev.closeApp();
    return STAT_NOTHING;
  }
  DString t("TManagerUtils::Run_Again . El STEP2 no existe. ");
  t += step2Path.nom_total();
  Trace(t);
  dev.m_errorStateMsg = GetTranslationF("Txt.MgrComm.Err.VerifyProcess", step2Path.nom_total());
  TSessionErrorRecord::ManageError(kErrStep2Missing, step2Path.nom_total(), DOWNLOADER_NO_LINKED);
  dev.GoTo(STAT_ERROR);
  return STAT_ERROR;
}

}  // namespace

Estados TManagerDevices::GoTo(Estados state, TObject* data) {
  Estados next = State_Machine(state, data);
  while (CheckAfter(state) != STAT_NOTHING && next == CheckAfter(state)) {
    state = next;
    next = State_Machine(state);
  }
  return next;
}

Estados TManagerDevices::State_Machine(Estados state, TObject* data) {
  m_current_state = state;
  TManagerUtils* utils = Utils(m_frameG);
  if (utils != nullptr) utils->PrintState(state);
  if (state == STAT_INIT || state == STAT_STEP_ONE_INIT || state == STAT_STEP_TWO_INIT || state == STAT_ERROR) {
    InitAllForm(false);
  }
  Pinta_Campos(m_current_state);
  return RunState(DeviceLostRule(state), data);
}

// A device that became unreachable while it was written: ask to reconnect the
// first time, show the error the second time; a third loss runs on.
Estados TManagerDevices::DeviceLostRule(Estados state) {
  if (!DeviceLostRecorded()) return state;
  if (!reentraconnlost) {
    reentraconnlost = true;
    TSessionErrorRecord::BackupError();
    DString text(m_strError.c_str());
    TSessionErrorRecord::ResetErrorFlags(text);
    m_strError = "";
    m_current_state = STAT_RECONNECT_DEVICES;
    return STAT_RECONNECT_DEVICES;
  }
  if (!reentraconnlost2) {
    m_current_state = STAT_ERROR;
    reentraconnlost2 = true;
    return STAT_ERROR;
  }
  return state;
}

Estados TManagerDevices::RunState(Estados run, TObject* data) {
  switch (run) {
    case STAT_ERROR: return RunError(*this);
    case STAT_INIT: m_init_process = true; return STAT_NOTHING;
    case STAT_SEARCH_DEVICES:
    case STAT_INSTALLING_DEVICES: return m_current_state;
    case STAT_UPDATE_DEVICES: Update_Devices(run); return STAT_SELECT_DEVICES;
    case STAT_SELECT_DEVICES: return STAT_CHECK_UNIT_TYPES_DEVICES;
    case STAT_CHECK_UNIT_TYPES_DEVICES: return CheckUnitTypes(*this);
    case STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES: return CheckOptionalFiles(*this);
    case STAT_CHECK_OVERWRITE_FILES_DEVICES: return CheckInstalledFiles(*this);
    case STAT_INSTALL_DEVICES: return StartInstall(*this);
    case STAT_CANCELLED: return Cancel(*this);
    case STAT_END: setCursor(wxCURSOR_ARROW); return m_current_state;
    case STAT_STEP_ONE_INIT: return StepOneInit(*this);
    case STAT_STEP_TWO_INIT: return StepTwoInit(*this, data);
    case STAT_RECONNECT_DEVICES: return AskReconnect(*this);
    case STAT_CLOSEAPP: return CloseApp(*this);
    case STAT_NOTHING:
    default: return STAT_ERROR;
  }
}
