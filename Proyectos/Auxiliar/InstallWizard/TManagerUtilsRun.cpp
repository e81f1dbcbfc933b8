// The derived session manager with its timer of slow processes, the run's
// "InfoUser" event, and the later steps of the wizard's work as far as they
// stand.
#include <atomic>

#include "Controls/Controls.h"
#include "TListStorageElements.h"
#include "TManagerComm.h"
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TMonitorProc.h"
#include "TProcesosLentosD.h"
#include "TStatusInformation.h"
#include "TTareaInstalacion.h"
#include "TVisor_Orvela.h"
#include "WizardTrace.h"
#include "installwizard.h"

namespace {
using wizard_trace::Trace;
}  // namespace

// ---------------------------------------------------------------------------
// Session fields of the base.

// The units scanned again through the viewer's device list and the records
// rebuilt from what it holds once the scan has returned; the outcome is only
// traced, the zip goes on with whatever records there are.
void TManagerUtils_base::SupportRescanUnits() {
  const char* kHead = "TManagerUtils::GetAndZipFolderFiles() .";
  TVisor_Orvela_Comun* visor = TVisor_Orvela_Comun::getInstance();
  TListStorageElements* list =
      (visor != nullptr && visor->DatosC != nullptr) ? visor->DatosC->ListStorageElements : nullptr;
  DString line(kHead);
  if (list == nullptr) {
    line << " No device records and no device list to scan";
    Trace(line);
    return;
  }
  line << " No device records. Scanning the units";
  Trace(line);
  // On this thread, as the rest of the attempt.
  TMonitorProc scanMonitor;
  list->Click_Command_Comm_Actualizar_Lista_GPS(&scanMonitor);
  TStringErr_i err;
  const bool ok = GetDevices(list->devices, err);
  line = kHead;
  line << " After scan . units=" << list->devices.Numero() << " . devices=" << m_devices.Numero()
       << " . getDevicesSuccess=" << wizard_trace::Flag(ok);
  if (!ok) line << " . " << err.c_str();
  Trace(line);
}

void TManagerUtils_base::SendCountlyEventInfoUser() {
  const DString errorVersion = GetErrorVersion(NoHayError(), downloader_version.c_str());
  DString strError;
  if (m_frameG != nullptr && m_frameG->m_manager_devices != nullptr) {
    strError = m_frameG->m_manager_devices->GetError();
  }
  if (!UseStatusInformation("InfoUser")) return;
  int code = 0;
  DString file, device;
  GetErrorRecord(code, file, device);
  TVisor_Orvela_Comun* visor = TVisor_Orvela_Comun::getInstance();
  if (visor == nullptr || visor->DatosC == nullptr || visor->DatosC->statusInformation == nullptr) return;
  visor->DatosC->statusInformation->InfoUser(
      downloader_version.c_str(), downloader_os.c_str(), downloader_osType.c_str(), downloader_osEdition.c_str(),
      downloader_osBldVersion.c_str(), downloader_numdevices, downloader_typedevices, downloader_languageCode,
      downloader_language.c_str(), downloader_numretries, strError.c_str(), code, file.c_str(), errorVersion.c_str());
}

// ---------------------------------------------------------------------------
// TManagerUtils

TManagerUtils::TManagerUtils(MyFrame* frame, int width, int language)
    : TManagerUtils_base(frame, width, language), m_timer(nullptr), m_progressbar(nullptr), m_progresstext(nullptr) {
  Trace("TManagerUtils()");
  m_timer = new TTimer(nullptr);
  m_timer->SetEnabled(false);
  m_timer->OnTimer = [this](TObject* sender) { OnTimerm_timer(sender); };
}

TManagerUtils::~TManagerUtils() {
  Trace("~TManagerUtils()");
  if (m_timer != nullptr) {
    m_timer->SetEnabled(false);
    delete m_timer;
    m_timer = nullptr;
  }
  // A worker still running gets its stop and a bounded wait; one that does not
  // end keeps what it uses (the base then deletes nothing it holds).
  MonitorCancel();
  WaitSlowProcessEnd(WorkerEndWaitMs());
}

void TManagerUtils::OnTimerm_timer(TObject*) { Timer(); }

void TManagerUtils::setCanvas(TCanvas* canvas) { g_canvas = canvas; }

TManagerDevices* TManagerUtils::ScrollListPage() const {
  return m_frameG != nullptr ? m_frameG->m_manager_devices : nullptr;
}
