#pragma once
// The process-wide download-queue thread: callers hand off requests and go on
// at once; the thread carries them out one after the other (first in, first
// out; a prio request ahead of every waiting one, the newest prio first),
// downloads a target through its ".temp" twin and reports to an end callback.
//
// One lock guards the queue; the thread copies a request out under it, works
// on its own copy and removes the entry by its identity afterwards, so that
// insertions at the front or prio requests never make it remove another one.
// The flags are atomics read by any thread. The instance lives until
// DeleteGlobals (the shutdown path, and a backstop at static destruction): the
// running transfer is aborted through monitorTdf and the thread is joined
// before anything it uses is freed. Requests still waiting then are dropped.
#include <atomic>
#include <cstdint>

#include "DString.h"
#include "TCriticalSectionVXR.h"
#include "TDownloadData.h"
#include "TFuncEvent.h"
#include "TMonitorProc.h"
#include "TStringNomFitx.h"
#include "TThreadVXR.h"
#include "Vectores.h"

class TStringErr;

// End callback of a queued request: (caller's object, request, error, result).
typedef void (*TFuncCallbackDownloadInternetData)(void* object, TDownloadData& request, TStringErr& error, bool ok);

// One queued request.
class TDownloadDataThread : public TDownloadData {
 public:
  TFuncCallbackDownloadInternetData onEnd;  // null: funcEnd is run instead
  TFuncEvent funcEnd;
  void* objectData;                  // handed to onEnd; the key of Cancel by object
  DString downloadDataThreadParams;  // options separated by ','; known: "ignoreIfFileExists"
  int32_t stat;                      // 0 waiting, 1 taken by the thread

  TDownloadDataThread();
  ~TDownloadDataThread();
  TDownloadDataThread(const TDownloadDataThread& otro);
  TDownloadDataThread& operator=(const TDownloadDataThread& otro);
};

class TThreadFileDownload : public TThreadVXR {
 public:
  std::atomic<bool> iniciado;          // the thread has been started
  std::atomic<bool> acabar;            // the thread is asked to end
  std::atomic<bool> acabado;           // the thread has left its loop
  std::atomic<bool> descargando;       // the thread is working through the queue
  std::atomic<bool> cancelado;         // end callbacks are skipped until the current request is done
  TEventVXR* evento;                   // wakes the thread (auto-reset)
  DString string_error;                // shown by GetStringState; under criticalSection
  int32_t nskip;                       // read by no operation
  VectorS<TDownloadDataThread> queue;  // pending requests; the thread takes the last
  TCriticalSectionVXR criticalSection;
  TMonitorProc monitorTdf;  // handed to every transfer; Cancel stops it

  // The one instance and whether it has been destroyed.
  static std::atomic<TThreadFileDownload*> inst;
  static std::atomic<bool> inst_deleted;

  TThreadFileDownload();
  ~TThreadFileDownload() override;

  // The one instance, created and started by the first call (exactly once even
  // when threads ask together); null once it has been destroyed.
  static TThreadFileDownload* GetInst();
  // Ends the thread (aborting the running transfer), destroys the instance and
  // makes GetInst answer null. Called by the shutdown path; safe to repeat. A
  // call from the queue thread itself only asks the thread to end.
  static void DeleteGlobals();

  // Starts the thread unless it runs already.
  void Init();
  // Queues one request and returns at once. nomFitx empty: a text GET into the
  // request's resp. func (with funcParam) or else funcEnd is told the end.
  // extra_params: options (",") or null. prio: ahead of every waiting request.
  // timeout: the GET's overall limit in seconds, 0 none.
  void DownLoadFile(const TStringNomFitx& nomFitx, const char* url, const char* params,
                    TFuncCallbackDownloadInternetData func = nullptr, void* funcParam = nullptr,
                    const char* extra_params = nullptr, TFuncEvent* funcEnd = nullptr, bool prio = false,
                    int timeout = 0);
  // Aborts the running transfer (its end callback is skipped) and waits for
  // the thread to finish its queue, or to end when it is asked to; warning
  // 61001 when it does not within about 10 s.
  void Cancel();
  // Requests of that object lose their end callback; those still waiting are
  // removed. A callback already running is not waited for.
  void Cancel(void* object);
  // Appends the state words (" NoIniciado ", " Acabar ", " Acabado ",
  // " Descargando ", "Err:" and string_error) to str.
  void GetStringState(DString& str);
  // Declared for callers of an older interface; it has no body.
  bool Descargando();

  int Run() override;

 private:
  // The awaited state of Cancel has come.
  bool CancelReached() const;
  // Carries out one request taken from the queue (entry: its queue element,
  // which the caller removes afterwards).
  void Sirve(TDownloadDataThread& req, const TDownloadDataThread* entry);
};
