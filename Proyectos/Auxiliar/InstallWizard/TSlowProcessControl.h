#pragma once
// The wizard's slow process as the pages, the application and the self-update
// see it: the cancel, whether its worker still runs, and the bounded wait for
// that worker. The session starts the runs and follows them on its timer.
//
// Ownership of the run's monitor: while a run's record exists, the record owns
// the monitor and `monitor` is the GUI's view of it; deleting the record hands
// the monitor to a worker that still runs, which frees it when its thread ends.
class TDatosProcLentosD;
class TMonitorProc;

class TSlowProcessControl {
 public:
  TMonitorProc* monitor;               // owned
  TDatosProcLentosD* datosProcLentos;  // owned

  TSlowProcessControl(const TSlowProcessControl&) = delete;
  TSlowProcessControl& operator=(const TSlowProcessControl&) = delete;

  // Asks the running slow process to stop (its monitor's stop); nothing without one.
  void MonitorCancel();
  // A slow process's worker is running: handlers that would rescan the devices
  // or change the user's choices leave things as they are meanwhile.
  bool SlowProcessRunning() const;
  // Waits for the worker of the slow process to let go of its task and monitor
  // (up to wait_ms; the worker checks its stop between blocks). When it does not,
  // the task is abandoned with the monitor, which it frees when its thread ends.
  // True when no worker is left running.
  bool WaitSlowProcessEnd(int wait_ms);
  // How long the quit and the program's end wait for that worker: 30 s (a
  // test may shorten it).
  static int WorkerEndWaitMs();
  static void SetWorkerEndWaitMs(int wait_ms);

 protected:
  TSlowProcessControl() : monitor(nullptr), datosProcLentos(nullptr) {}
  ~TSlowProcessControl() { ReleaseSlowProcess(); }

  // Deletes the run's record (which deletes its worker task first: its thread
  // may still use the monitor) and the monitor when no record held it.
  void ReleaseSlowProcess();
};
