// The wizard's state machine: one run stores the state, traces it, paints its
// page, applies the device-lost rule and performs the state's action.
#include <climits>

#include "TFitxUtils.h"
#include "TListStorageElements.h"
#include "TLocalization.h"
#include "TManagerComm.h"
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TStorageElementSeyvan_Pocket.h"
#include "TVisor_Orvela.h"
#include "installwizard.h"

bool reentraconnlost = false;
bool reentraconnlost2 = false;
std::atomic<int> devices_refresh_times{-1};

namespace {

void Trace(const DString& t) { TSessionTrace::CustomRegistraComun(t.c_str()); }

TManagerUtils* Utils(MyFrame* frame) { return frame != nullptr ? frame->m_manager_utils : nullptr; }
TManagerComm* Comm(MyFrame* frame) { return frame != nullptr ? frame->m_manager_comm : nullptr; }

// The run's error record holds the device-lost code. Read under the record's
// lock: the install worker writes it.
bool DeviceLostRecorded() {
  int code = 0;
  DString file, device;
  TSessionErrorRecord::GetErrorRecord(code, file, device);
  return code == 73126;
}

}  // namespace

Estados TManagerDevices::State_Machine(Estados state, TObject* data) {
  m_current_state = state;
  TManagerUtils* utils = Utils(m_frameG);
  if (utils != nullptr) utils->PrintState(state);
  if (state == STAT_INIT || state == STAT_STEP_ONE_INIT || state == STAT_STEP_TWO_INIT || state == STAT_ERROR) {
    InitAllForm(false);
  }
  Pinta_Campos(m_current_state);

  // A device that became unreachable while it was written: ask to reconnect the
  // first time, show the error the second time; a third loss runs on.
  Estados run = state;
  if (DeviceLostRecorded()) {
    if (!reentraconnlost) {
      reentraconnlost = true;
      TSessionErrorRecord::BackupError();
      DString text(m_strError.c_str());
      TSessionErrorRecord::ResetErrorFlags(text);
      m_strError = "";
      run = STAT_RECONNECT_DEVICES;
      m_current_state = run;
    } else if (!reentraconnlost2) {
      run = STAT_ERROR;
      m_current_state = run;
      reentraconnlost2 = true;
    }
  }

  const bool step2 = TSessionTrace::GetStep() == 2;
  switch (run) {
    case STAT_ERROR: {
      TManagerComm* comm = Comm(m_frameG);
      if (m_init_process && comm != nullptr && comm->IsSendReport()) OnButton_Support();
      Manage_Error_Link();
      State_Machine(STAT_END);
      return m_current_state;
    }
    case STAT_INIT:
      m_init_process = true;
      return STAT_NOTHING;
    case STAT_SEARCH_DEVICES:
      return m_current_state;
    case STAT_UPDATE_DEVICES:
      Update_Devices(run);
      return STAT_SELECT_DEVICES;
    case STAT_SELECT_DEVICES:
      return STAT_CHECK_UNIT_TYPES_DEVICES;
    case STAT_CHECK_UNIT_TYPES_DEVICES: {
      TVisor_Orvela_Comun* visor = TVisor_Orvela_Comun::getInstance();
      TListStorageElements* list =
          (visor != nullptr && visor->DatosC != nullptr) ? visor->DatosC->ListStorageElements : nullptr;
      if (list != nullptr && utils != nullptr) {
        for (int i = 0; i < list->devices.Numero(); ++i) {
          auto* dev = dynamic_cast<TStorageElementSeyvan_Pocket*>(&list->devices[i]);
          if (dev == nullptr) continue;
          DString name;
          dev->Nom__Elemento(name);
          if (!utils->IsDeviceSelected(name) || dev->IsDesktopProduct()) continue;
          Set_Device(dev);
          const bool sd = dev->Is_Space_SD_Device();
          const bool internal = dev->Is_Space_Internal_Device();
          int unit = (sd && !internal) ? 2 : 1;
          if (dev->AskUserToSelectPath(unit) && sd && internal) {
            const DString text = GetTranslationF("Txt.General.Txt.Install.SD", name);
            const DString yes(GetTranslation("Txt.MgrDevices.Win.Button.Ok.Aceptar"));
            const DString no(GetTranslation("Txt.MgrDevices.Win.Button.NoOk.Cancelar"));
            Show_Window(text.c_str(), yes.c_str(), no.c_str(), 0);
            return m_current_state;
          }
        }
      }
      return STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES;
    }
    case STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES: {
      setCursor(wxCURSOR_WAIT);
      int64_t optionalKB = 0;
      TStringErr_i err;
      TVisor_Orvela_Comun* visor = TVisor_Orvela_Comun::getInstance();
      TListStorageElements* list =
          (visor != nullptr && visor->DatosC != nullptr) ? visor->DatosC->ListStorageElements : nullptr;
      VectorP<TStorageElementBase> none(1, 1, false);
      if (utils == nullptr || !utils->GetDevicesToInstall(list != nullptr ? list->devices : none, optionalKB, err)) {
        m_errorStateMsg = err.c_str();
        optionalKB = 0;
      }
      setCursor(wxCURSOR_ARROW);
      if (optionalKB < 1) return STAT_CHECK_OVERWRITE_FILES_DEVICES;
      // The message counts in a plain int ("%d"); no set of products comes near
      // 2 TB of optional files, but the number must never wrap to a negative one.
      const int amount = optionalKB > INT_MAX ? INT_MAX : static_cast<int>(optionalKB);
      const DString text = GetTranslationF("Txt.General.Txt.Install.Optional", amount);
      const DString yes(GetTranslation("Txt.MgrDevices.Win.Button.Ok.Aceptar"));
      const DString no(GetTranslation("Txt.MgrDevices.Win.Button.NoOk.Cancelar"));
      Show_Window(text.c_str(), yes.c_str(), no.c_str(), 0);
      return m_current_state;
    }
    case STAT_CHECK_OVERWRITE_FILES_DEVICES:
      if (utils != nullptr && utils->IsAnyInstalled()) {
        // Each translation is copied before the next lookup replaces it.
        const DString text(GetTranslation("Txt.MgrDevices.Win.Txt.Files.Installed"));
        const DString yes(GetTranslation("Txt.MgrDevices.Win.Button.Ok.Overwrite"));
        const DString no(GetTranslation("Txt.MgrDevices.Win.Button.NoOk.Overwrite"));
        Show_Window(text.c_str(), yes.c_str(), no.c_str(), 0);
        return m_current_state;
      }
      return STAT_INSTALL_DEVICES;
    case STAT_INSTALL_DEVICES:
      setCursor(wxCURSOR_WAIT);
      if (utils != nullptr) {
        utils->StartSlowProcess(Comm(m_frameG), m_progressbar, m_progresstext, &TManagerUtils_base::DoInstallProducts,
                                &TManagerUtils_base::DoAuxFuncStatemachineInstallingDevices);
      }
      setCursor(wxCURSOR_ARROW);
      return m_current_state;
    case STAT_INSTALLING_DEVICES:
      return m_current_state;
    case STAT_CANCELLED: {
      end_app.store(true);
      TManagerComm* comm = Comm(m_frameG);
      if (comm != nullptr) comm->SetAppCancelled(true);
      return m_current_state;
    }
    case STAT_END:
      setCursor(wxCURSOR_ARROW);
      return m_current_state;
    case STAT_STEP_ONE_INIT:
      if (step2) return STAT_ERROR;
      m_init_process = true;
      if (utils != nullptr) {
        DString newVersion;
        bool checked = false;
        // The window goes on being drawn while the service is asked.
        RunWhileTheWindowIsDrawn("Step1VersionCheck", [&] { checked = utils->Version_Check(newVersion); });
        if (!checked) {
          State_Machine(STAT_CLOSEAPP);
        } else {
          utils->SetNewVersion(newVersion.c_str());
          Init_Textos_Step_One();
          setCursor(wxCURSOR_WAIT);
          utils->StartSlowProcess(Comm(m_frameG), m_progressbar, m_progresstext,
                                  &TManagerUtils_base::DoDownloadNewVersion, nullptr);
          setCursor(wxCURSOR_ARROW);
        }
      }
      return STAT_NOTHING;
    case STAT_STEP_TWO_INIT: {
      if (!step2) return STAT_NOTHING;
      m_init_process = true;
      if (auto* rec = dynamic_cast<TDataPostExecuteInstall*>(data)) {
        m_installParams = rec->installParams;
        m_useLoginForm = rec->useLoginForm;
        m_strError = rec->strError;
      }
      if (m_frameG != nullptr) m_frameG->InitCallStep2(m_installParams, m_useLoginForm, m_strError);
      return STAT_NOTHING;
    }
    case STAT_RECONNECT_DEVICES: {
      const DString text =
          GetTranslationF("Txt.Err.Connection.WPDDevice.Lost.Query", GetTranslation("Txt.Err.Connection.WPDDevice.Lost"));
      const DString retry(GetTranslation("Txt.Button.Retry"));
      const DString cancel(GetTranslation("Txt.Button.Cancel"));
      Show_Window(text.c_str(), retry.c_str(), cancel.c_str(), 0);
      return m_current_state;
    }
    case STAT_CLOSEAPP: {
      const TStringNomFitx step2Path = utils != nullptr ? utils->GetAppPathStep2() : TStringNomFitx();
      if (!step2Path.str.is_null() && TFitxUtils::Verifica_Existencia_Archivo(step2Path)) {
        Trace(DString("State_Machine::STAT_CLOSEAPP. Go to closeApp()"));
        closeApp();
        return STAT_NOTHING;
      }
      DString t("TManagerUtils::Run_Again . El STEP2 no existe. ");
      t += step2Path.nom_total();
      Trace(t);
      m_errorStateMsg = GetTranslationF("Txt.MgrComm.Err.VerifyProcess", step2Path.nom_total());
      TSessionErrorRecord::ManageError(73125, step2Path.nom_total(), DOWNLOADER_NO_LINKED);
      State_Machine(STAT_ERROR);
      return STAT_ERROR;
    }
    case STAT_NOTHING:
    default:
      return STAT_ERROR;
  }
}
