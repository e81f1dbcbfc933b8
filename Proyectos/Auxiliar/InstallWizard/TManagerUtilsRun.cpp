// The derived session manager with its timer of slow processes, the cancel and
// the wait for a slow process's worker, the run's "InfoUser" event, and the
// later steps of the wizard's work as far as they stand.
#include <atomic>

#include "Controls/Controls.h"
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
// Session fields and the slow process of the base.

void TManagerUtils_base::SetUser(const char* user) {
  m_usr = user ? user : "";
  downloader_user = m_usr;
}

int TManagerUtils_base::GetSelectedDevices() const {
  int n = 0;
  for (int i = 0; i < m_devices.Numero(); ++i) n += m_devices[i].selected ? 1 : 0;
  return n;
}

int TManagerUtils_base::GetSelectedProducts() const {
  int n = 0;
  for (int i = 0; i < m_products.Numero(); ++i) n += m_products[i].selected ? 1 : 0;
  return n;
}

void TManagerUtils_base::MonitorCancel() {
  if (monitor != nullptr) monitor->Cancelar();
}

bool TManagerUtils_base::SlowProcessRunning() const {
  if (datosProcLentos == nullptr || datosProcLentos->tarea == nullptr) return false;
  const TTareaInstalacion* task = datosProcLentos->tarea;
  return task->GetStatus() != EnumTThreadStatus::Null0 && !task->fin2.load();
}

namespace {
std::atomic<int> g_workerEndWaitMs{30000};
}  // namespace

int TManagerUtils_base::WorkerEndWaitMs() { return g_workerEndWaitMs.load(); }

void TManagerUtils_base::SetWorkerEndWaitMs(int wait_ms) { g_workerEndWaitMs.store(wait_ms); }

bool TManagerUtils_base::WaitSlowProcessEnd(int wait_ms) {
  if (datosProcLentos == nullptr || datosProcLentos->tarea == nullptr) return true;
  TTareaInstalacion* task = datosProcLentos->tarea;
  if (!SlowProcessRunning()) return true;
  if (task->WaitForExit(wait_ms)) return true;
  // The worker did not let go. The record hands the task and the monitor it
  // uses to the task itself, which frees them when its thread ends: the
  // session's monitor moves into the record so that it goes that way too.
  DString t("TManagerUtils_base::WaitSlowProcessEnd . the worker did not end within ");
  t << wait_ms << " ms: left to end on its own";
  Trace(t.c_str());
  if (monitor != nullptr && task->monitor == monitor && datosProcLentos->monitor != monitor) {
    delete datosProcLentos->monitor;
    datosProcLentos->monitor = monitor;
    monitor = nullptr;
  }
  return false;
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
