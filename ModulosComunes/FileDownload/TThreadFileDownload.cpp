#include "TThreadFileDownload.h"

#include <cstring>
#include <mutex>

#include "GuardedCall.h"
#include "LogMask.h"
#include "TFileDownloader.h"
#include "TFitxUtils.h"
#include "TInternetVXR.h"
#include "TRegTimingFunction.h"
#include "TStringErr.h"
#include "VLogG.h"
#include "Warning_Orvela.h"
#include "platform/sleep.h"

// ---------------------------------------------------------------------------
// The queued request
// ---------------------------------------------------------------------------
TDownloadDataThread::TDownloadDataThread() : onEnd(nullptr), objectData(nullptr), stat(0) {}

TDownloadDataThread::~TDownloadDataThread() = default;

TDownloadDataThread::TDownloadDataThread(const TDownloadDataThread& otro)
    : TDownloadData(otro),
      onEnd(otro.onEnd),
      funcEnd(otro.funcEnd),
      objectData(otro.objectData),
      downloadDataThreadParams(otro.downloadDataThreadParams),
      stat(otro.stat) {}

TDownloadDataThread& TDownloadDataThread::operator=(const TDownloadDataThread& otro) {
  if (&otro == this) return *this;
  TDownloadData::operator=(otro);
  onEnd = otro.onEnd;
  funcEnd = otro.funcEnd;
  objectData = otro.objectData;
  downloadDataThreadParams = otro.downloadDataThreadParams;
  stat = otro.stat;
  return *this;
}

// ---------------------------------------------------------------------------
// The instance
// ---------------------------------------------------------------------------
std::atomic<TThreadFileDownload*> TThreadFileDownload::inst{nullptr};
std::atomic<bool> TThreadFileDownload::inst_deleted{false};

namespace {

constexpr const char* kOptionIgnoreIfExists = "ignoreIfFileExists";

// Constant-initialised, so it exists before and after every other static.
std::mutex g_instLock;

// Ends the thread before the process's statics go, for a run whose shutdown
// path did not. Built on first use of the instance, so it is destroyed before
// everything that existed earlier (libcurl's global state, the log writer).
// libcurl is loaded on the first web call: GetInst sets it up first, or its
// clean-up and its TLS library's at exit would run under a transfer still going.
struct TBackstopThreadFileDownload {
  ~TBackstopThreadFileDownload() { TThreadFileDownload::DeleteGlobals(); }
};

bool OnThread(const TThreadVXR& t) {
  return t.GetStatus() != Null0 && static_cast<DWORD>(TThreadVXR::GetCurrentThreadId()) == t.threadid;
}

bool HasOption(const DString& options, const char* option) {
  VectorS<DString> items(5, 5);
  options.Separa_En_Palabras_SinEspacios(",", items, -1);
  for (int i = 0; i < items.Numero(); ++i) {
    if (std::strcmp(items[i].c_str(), option) == 0) return true;
  }
  return false;
}

}  // namespace

TThreadFileDownload* TThreadFileDownload::GetInst() {
  TThreadFileDownload* t = inst.load(std::memory_order_acquire);
  if (t != nullptr) return t;
  std::lock_guard<std::mutex> g(g_instLock);
  if (inst_deleted.load()) return nullptr;
  t = inst.load(std::memory_order_acquire);
  if (t == nullptr) {
    TInternetVXR::EnsureLibrary();
    static TBackstopThreadFileDownload backstop;
    (void)backstop;
    t = new TThreadFileDownload();
    inst.store(t, std::memory_order_release);
    t->Init();
  }
  return t;
}

void TThreadFileDownload::DeleteGlobals() {
  TThreadFileDownload* t = nullptr;
  {
    std::lock_guard<std::mutex> g(g_instLock);
    t = inst.load();
    if (t != nullptr && OnThread(*t)) {
      // An end callback cannot wait for its own thread: it only asks it to end,
      // and a later call from elsewhere destroys the instance.
      t->acabar.store(true);
      t->evento->SetEvent();
      return;
    }
    inst.store(nullptr);
    inst_deleted.store(true);
  }
  // Outside the lock: a callback still running may ask for the instance
  // (and gets null) while the thread is joined.
  delete t;
}

TThreadFileDownload::TThreadFileDownload()
    : TThreadVXR("TThreadFileDownload"),
      iniciado(false),
      acabar(false),
      acabado(false),
      descargando(false),
      cancelado(false),
      evento(new TEventVXR()),
      nskip(0),
      queue(20, 20) {}

TThreadFileDownload::~TThreadFileDownload() {
  if (GetStatus() != Null0) {
    acabar.store(true);
    Cancel();
    // Whatever the thread still does (a transfer that has not seen the stop
    // yet), nothing it uses may go before it has ended.
    if (!OnThread(*this)) WaitForExit(-1, -1);
  }
  {
    TCriticalSectionVXREntra g(criticalSection);
    queue.Vacia();
  }
  delete evento;
  evento = nullptr;
  if (inst.load() == this) {
    inst_deleted.store(true);
    inst.store(nullptr);
  }
}

void TThreadFileDownload::Init() {
  if (acabar.load()) return;
  bool esperado = false;
  if (!iniciado.compare_exchange_strong(esperado, true)) return;
  if (!Start()) {
    iniciado.store(false);
    VLogG("TThreadFileDownload", SVL_ERR, Log_Local, 0, NETWORK_TAG, "the download-queue thread did not start");
  }
}

void TThreadFileDownload::DownLoadFile(const TStringNomFitx& nomFitx, const char* url, const char* params,
                                       TFuncCallbackDownloadInternetData func, void* funcParam,
                                       const char* extra_params, TFuncEvent* funcEnd, bool prio, int timeout) {
  if (acabar.load()) return;
  TDownloadDataThread r;
  r.filePath = nomFitx;
  r.url = url != nullptr ? url : "";
  r.param = params != nullptr ? params : "";
  r.onEnd = func;
  r.objectData = funcParam;
  if (funcEnd != nullptr) r.funcEnd = *funcEnd;
  if (extra_params != nullptr) r.downloadDataThreadParams = extra_params;
  r.timeout = timeout > 0 ? timeout : 0;
  {
    TCriticalSectionVXREntra g(criticalSection);
    // The thread takes the last entry: normal requests go in at the front.
    queue.Anyade(r, prio ? -1 : 0);
  }
  Init();
  evento->SetEvent();
}

// ---------------------------------------------------------------------------
// The thread
// ---------------------------------------------------------------------------
int TThreadFileDownload::Run() {
  TThreadVXR::SetPriority_s(Lower);
  for (;;) {
    evento->WaitForSingleObject(INFINITE);
    if (acabar.load()) {
      acabado.store(true);
      iniciado.store(false);
      return 0;
    }
    for (;;) {
      TDownloadDataThread req;
      const TDownloadDataThread* entry = nullptr;
      {
        TCriticalSectionVXREntra g(criticalSection);
        if (queue.Numero() == 0 || acabar.load()) {
          descargando.store(false);
          // A stop asked by Cancel ends with the queue it stopped, also one
          // asked after the last request had already finished: the next
          // caller's transfer and end callback are its own.
          if (!acabar.load()) {
            monitorTdf.Reset();
            cancelado.store(false);
          }
          if (acabar.load()) {
            acabado.store(true);
            iniciado.store(false);
            return 0;
          }
          break;
        }
        descargando.store(true);
        TDownloadDataThread& last = queue.Ultimo();
        last.stat = 1;
        req = last;
        entry = &last;
      }
      // A fault in one request must not stop the queue.
      GuardedCall("TThreadFileDownload::Run", [&] { Sirve(req, entry); });
      // Removed by identity: front insertions and prio requests have moved its
      // index, never its address.
      TCriticalSectionVXREntra g(criticalSection);
      queue.EliminaP(entry);
      cancelado.store(false);
    }
  }
}

void TThreadFileDownload::Sirve(TDownloadDataThread& req, const TDownloadDataThread* entry) {
  TStringErr error(strErr_REPORT);
  const bool ignoreIfExists = HasOption(req.downloadDataThreadParams, kOptionIgnoreIfExists);
  const TStringNomFitx target = req.filePath;
  const bool toFile = !target.str.is_null();
  if (toFile) {
    req.filePath.str << ".temp";  // the name itself grows: no separator
    if (ignoreIfExists && TFitxUtils::Verifica_Existencia_Archivo(target, 0)) return;
  }

  bool ok = false;
  {
    DString slow;
    slow.Dsprintf("***** SLOW ***** ThreadFileDownload URL <%s>", MaskUrlForLog(req.url.c_str()).c_str());
    TRegTimingFunction timing(slow.c_str(), 5000, true, false, true);
    ok = FuncDownloadData(&req, error, &monitorTdf);
  }
  ok = TFileDownloader::CheckErrorAnswer(ok, req, error);
  if (!ok) TFileDownloader::WarnFailure(req, error);
  if (toFile) ok = TFileDownloader::CommitTemp(ok, req.filePath, target, error);

  if (!cancelado.load() && !acabar.load()) {
    TFuncCallbackDownloadInternetData onEnd = nullptr;
    {
      // A Cancel by object that returned before this point is honoured.
      TCriticalSectionVXREntra g(criticalSection);
      onEnd = entry->onEnd;
    }
    if (onEnd != nullptr) {
      req.filePath = target;
      onEnd(req.objectData, req, error, ok);
    } else {
      req.funcEnd.param_ok = ok ? 1 : 0;
      // Run here, never posted: the request goes away with this call.
      req.funcEnd.DoFunc(&req, error, true);
    }
  }

  error.Reported();
}

// ---------------------------------------------------------------------------
// Cancelling and state
// ---------------------------------------------------------------------------
bool TThreadFileDownload::CancelReached() const { return acabar.load() ? acabado.load() : !descargando.load(); }

void TThreadFileDownload::Cancel() {
  {
    TCriticalSectionVXREntra g(criticalSection);
    // With nothing running there is no transfer to stop, and a stop left set
    // would abort the next request of some other caller.
    if (!acabar.load() && !descargando.load()) return;
    cancelado.store(true);
    monitorTdf.Cancelar();
  }
  if (GetStatus() == Null0 || CancelReached()) return;
  if (OnThread(*this)) return;
  evento->SetEvent();
  for (int i = 0; i < 100 && !CancelReached(); ++i) {
    plat::PolicySleep(100);
    if (CancelReached()) break;
    evento->SetEvent();
  }
  if (!CancelReached()) {
    DString text("TThreadFileDownload::Cancel() thread freezed acabar ");
    text << (acabar.load() ? 1 : 0);
    Warning_Orvela(61001, text.c_str(), 2);
    plat::PolicySleep(1000);
  }
}

void TThreadFileDownload::Cancel(void* object) {
  TCriticalSectionVXREntra g(criticalSection);
  for (int i = queue.Numero() - 1; i >= 0; --i) {
    TDownloadDataThread& r = queue[i];
    if (r.objectData != object) continue;
    r.onEnd = nullptr;
    if (r.stat == 0) queue.Elimina(i);
  }
}

void TThreadFileDownload::GetStringState(DString& str) {
  if (!iniciado.load()) str << " NoIniciado ";
  if (acabar.load()) str << " Acabar ";
  if (acabado.load()) str << " Acabado ";
  if (descargando.load()) str << " Descargando ";
  TCriticalSectionVXREntra g(criticalSection);
  if (!string_error.is_null()) str << "Err:" << string_error.c_str();
}
