// The slow-process driver: a worker runs the long operation (the installation,
// the download of a new version) while a 100 ms timer on the GUI thread follows
// its monitor, moves the bar and the status text, and drives the state machine
// once the worker has ended or the user has cancelled.
//
// Ownership of the run's monitor: while a run's record exists, the record owns
// the monitor and `monitor` is the GUI's view of it; deleting the record hands
// the monitor to a worker that still runs, which frees it when its thread ends.
#include <atomic>

#include "Controls/Controls.h"
#include "DownloaderErrors.h"
#include "Rand.h"
#include "ReentryGuard.h"
#include "TLocalization.h"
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
#include "platform/messageloop.h"

namespace {

std::atomic<uint32_t (*)()> g_timerClock{nullptr};

uint32_t Now() {
  uint32_t (*clock)() = g_timerClock.load();
  return clock != nullptr ? clock() : Rand::CurentTime();
}

TStatusInformation* Statistics() {
  if (!TSessionStatus::CheckStatusInformation()) return nullptr;
  return TVisor_Orvela_Comun::getInstance()->DatosC->statusInformation;
}

using wizard_trace::Trace;

}  // namespace

void TManagerUtils::SetTimerClock(uint32_t (*now)()) { g_timerClock.store(now); }

bool TManagerUtils::StartSlowProcess(TManagerComm* manager_comm, TProgressBar* progressbar, TLabel* progresstext,
                                     TFuncSlowProcess body, TFuncSlowProcess pre) {
  TManagerDevices::start(m_timer, 100);
  m_manager_comm = manager_comm;
  m_progressbar = progressbar;
  m_progresstext = progresstext;

  // A text of the earlier run still due is taken now, if its worker has ended.
  if (m_errorTextPending && WorkerEnded()) TakeWorkerError(WorkerError());
  m_errorTextPending = false;

  // The pre-start function sees the earlier run's monitor while it still exists.
  if (pre != nullptr) {
    TStringErr_i err;
    TManagerDevices* devices = m_frameG != nullptr ? m_frameG->m_manager_devices : nullptr;
    pre(devices, err, datosProcLentos != nullptr ? monitor : nullptr);
  }

  // The earlier run goes: a worker that has not let go within the task's wait
  // is left to end on its own with the monitor it uses.
  const bool recordHeldMonitor = datosProcLentos != nullptr && datosProcLentos->monitor == monitor;
  delete datosProcLentos;
  datosProcLentos = nullptr;
  if (!recordHeldMonitor) delete monitor;
  monitor = nullptr;

  monitor = new TMonitorProc();
  auto* rec = new TDatosProcLentosD();
  delete rec->monitor;
  rec->monitor = monitor;
  rec->tarea = new TTareaInstalacion(true);
  rec->tarea->func_lenta = body;
  rec->tarea->params = this;
  rec->tarea->monitor = monitor;
  rec->tarea->paramsD = nullptr;
  // The worker's end makes the next tick due at once: the page moves on when
  // the run is over, not up to a period later. A timer stopped or restarted
  // meanwhile is another one, left alone.
  const UINT_PTR tick = m_timer != nullptr ? m_timer->LoopTimer() : 0;
  if (tick != 0) rec->tarea->alAcabar = [tick] { plat::gui::TimerDueNow(tick); };
  datosProcLentos = rec;

  TTareaInstalacion::thok.store(true);
  if (!ProcesosLentos_ArrancaTarea(*rec->tarea)) {
    // Nothing runs: the run ends at once with the reason, as a worker's error.
    rec->tarea->string_error = "The slow process could not start its thread";
    rec->tarea->fin.store(true);
    monitor->fin_.store(true);
    Trace("TManagerUtils::StartSlowProcess . the worker's thread did not start");
    return false;
  }
  return true;
}

bool TManagerUtils::WorkerEnded() const {
  if (datosProcLentos == nullptr || datosProcLentos->tarea == nullptr) return true;
  // The worker sets the monitor's end and its own only after the body has returned.
  return datosProcLentos->tarea->fin.load() || (monitor != nullptr && monitor->fin_.load());
}

DString TManagerUtils::WorkerError() const {
  if (datosProcLentos == nullptr || datosProcLentos->tarea == nullptr) return DString();
  return DString(datosProcLentos->tarea->string_error.c_str());
}

void TManagerUtils::TakeWorkerError(const DString& text) {
  if (text.is_null()) return;
  DString t("TManagerUtils::OnTimer() . 1");
  t += " . Error=";
  t += text;
  Trace(t);
  if (m_frameG != nullptr && m_frameG->m_manager_devices != nullptr)
    m_frameG->m_manager_devices->SetError(text.c_str());
}

void TManagerUtils::Timer() {
  TStatusInformation* stats = Statistics();
  const uint32_t sessionTime = stats != nullptr ? stats->SessionTime() : 0;
  const uint32_t now = Now();
  const uint32_t elapsed = now - sessionTime;
  // One session update per whole minute of the session, not one per tick of
  // that second.
  if (elapsed % 60 == 0 && !m_reentraTimer && elapsed != m_lastStatsElapsed) {
    const ReentryGuard guard(m_reentraTimer);
    m_lastStatsElapsed = elapsed;
    DString t("TManagerUtils::OnTimer() . inside ");
    t << " . istimecountlyevent=" << 1 << " . duration_session=" << elapsed << " . sessionTime=" << sessionTime
      << " . currentTime=" << now;
    Trace(t);
    if (stats != nullptr) stats->SendSessionUpdate();
  }

  if (monitor == nullptr) {
    TManagerDevices::stop(m_timer);
    return;
  }

  if (m_errorTextPending) {
    // The cancel was acted on before the worker returned: only its text is due.
    if (WorkerEnded()) {
      m_errorTextPending = false;
      TakeWorkerError(WorkerError());
      TManagerDevices::stop(m_timer);
    }
    return;
  }

  const bool fin = monitor->fin_.load();
  const bool stopped = monitor->stop.load();
  if (!fin && !stopped) {
    RefreshProgressBar(monitor);
    return;
  }

  DString t("TManagerUtils::OnTimer() . 0");
  t << " . monitor->fin_=" << (fin ? 1 : 0) << " . monitor->stop=" << (stopped ? 1 : 0);
  Trace(t);

  // The worker's text is read only once the worker has returned: after a cancel
  // it may still be writing it.
  const bool ended = WorkerEnded();
  const DString error = ended ? WorkerError() : DString();
  if (ended) {
    TakeWorkerError(error);
    TManagerDevices::stop(m_timer);
  } else {
    m_errorTextPending = true;
  }

  TManagerDevices* devices = m_frameG != nullptr ? m_frameG->m_manager_devices : nullptr;
  if (devices != nullptr) {
    const Estados state = devices->Get_State_Machine();
    if (stopped) {
      Trace("TManagerUtils::OnTimer() . 2");
      devices->GoTo(STAT_CANCELLED);
    } else if (state == STAT_INSTALLING_DEVICES && !error.is_null()) {
      DString t3("TManagerUtils::OnTimer() . 3");
      t3 += " . Error=";
      t3 += error;
      Trace(t3);
      const DString device = GetCurrentInstallDevice(m_manager_comm);
      ManageError(kErrInstallFailed, DOWNLOADER_NO_LINKED, device.c_str());
      devices->GoTo(STAT_ERROR);
    } else if (state == STAT_INSTALLING_DEVICES) {
      Trace("TManagerUtils::OnTimer() . 4 ");
      devices->GoTo(STAT_END);
    } else if (state == STAT_UPDATE_DEVICES) {
      Trace("TManagerUtils::OnTimer() . Update_Devices_2() ");
      devices->Update_Devices_2(state);
    } else if (state == STAT_STEP_ONE_INIT) {
      Trace("TManagerUtils::OnTimer() . 5 ");
      devices->GoTo(STAT_CLOSEAPP);
    }
  }
  TManagerDevices::show(m_progressbar, false);
  TManagerDevices::setLabel(m_progresstext, GetTranslation("Txt.General.Txt.Null"));
}

void TManagerUtils::RefreshProgressBar(TMonitorProc* mon) {
  if (mon == nullptr) return;
  const int64_t total = mon->pasostot.load();
  TManagerDevices::show(m_progressbar, total > 0 && !mon->fin_.load() && !mon->stop.load());
  TManagerDevices::setValue(m_progressbar, mon);
  if (m_progresstext == nullptr) return;
  TManagerDevices::setLabel(m_progresstext, mon->Texto_Proceso().c_str());
  int numlines = 0, h_text = 0;
  if (m_progresstext->Width() > m_width - 65) Wrap(m_progresstext, m_width - 65, numlines, h_text);
  // Centred under the bar, wrapped again and shown.
  m_progresstext->SetLeft((m_width - m_progresstext->Width()) / 2);
  m_progresstext->SetTop(149);
  numlines = 0;
  Wrap(m_progresstext, m_width - 65, numlines, h_text);
  TManagerDevices::show(m_progresstext, true);
}
