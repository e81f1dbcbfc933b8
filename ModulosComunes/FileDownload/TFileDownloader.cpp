/*
 * Carries out request records and applies the rules for ending them. A GET into a file is sent to
 * a temporary twin, its answer is checked for a refusal, and only then does the twin take the
 * target's place. The threaded variant wraps the same steps in an event: building it prepares
 * record and thread, starting it runs the download there, and the outcome reaches the caller
 * through the end event.
 */
#include "TFileDownloader.h"

#include <cstring>

#include "LogMask.h"
#include "TFitxUtils.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "TTareaInstalacion.h"
#include "VLogG.h"
#include "Warning_Orvela.h"

namespace {
constexpr const char* kErrorPrefix = "ERROR=";
}

// ---------------------------------------------------------------------------
// Finishing rules
// ---------------------------------------------------------------------------
bool TFileDownloader::CheckErrorAnswer(bool ok, const TDownloadData& data, TStringErr& str_error) {
  if (!ok) return false;
  const char* r = data.resp.c_str();
  const size_t n = std::strlen(kErrorPrefix);
  if (std::strncmp(r, kErrorPrefix, n) != 0) return true;
  // The service's way of refusing a request inside a 200 answer.
  // An answer of "ERROR=" alone keeps that text: a failure always says something.
  str_error.Set(GenericError, nullptr, r[n] != '\0' ? r + n : kErrorPrefix);
  return false;
}

void TFileDownloader::WarnFailure(const TDownloadData& data, const TStringErr& str_error) {
  DString text;
  text.Dsprintf("TInternetVXR::FuncDownloadData ERROR url <%s> error <%s> resp <%s>",
                MaskUrlForLog(data.url.c_str()).c_str(), str_error.c_str(), data.resp.c_str());
  Warning_Orvela(61006, text.c_str(), 2);
}

// A failed transfer goes straight to the deletion below; a failed rename falls through to it. A
// successful rename returns early, since the temporary name is then gone.
bool TFileDownloader::CommitTemp(bool ok, const TStringNomFitx& temp, const TStringNomFitx& target,
                                 TStringErr& str_error) {
  if (ok) {
    // One rename replaces the target: there is never a moment without either
    // the earlier target or the new one.
    TStringErr_i err_rename;
    if (TFitxUtils::Rename_File(temp, target, &err_rename)) return true;
    VLogG("TFileDownloader", SVL_ERR, Log_Local, 0, NETWORK_TAG, "Error renaming downloaded file %s to %s: %s",
          temp.nom_total(), target.nom_total(), err_rename.c_str());
    str_error.Set(GenericError, err_rename.c_str(), "Error renaming downloaded file");
    ok = false;
  }
  // A request that failed early may never have created the file. The deletion gets an error object
  // of its own, so str_error keeps the first cause.
  if (TFitxUtils::Verifica_Existencia_Archivo(temp, 0)) {
    TStringErr_i err_delete;
    TFitxUtils::Delete_File(temp, &err_delete);
  }
  return ok;
}

// ---------------------------------------------------------------------------
// TFileDownloader
// ---------------------------------------------------------------------------
bool TFileDownloader::DownloadData(TDownloadData& data, TStringErr& str_error, TMonitorProc* monitor) {
  return FuncDownloadData(&data, str_error, monitor);
}

bool TFileDownloader::DeleteOriginalFile(const TStringNomFitx& path) {
  if (!TFitxUtils::Verifica_Existencia_Archivo(path, 0)) return true;
  TStringErr_i err;
  return TFitxUtils::Delete_File(path, &err);
}

bool TFileDownloader::Download(TDownloadData& data, TStringErr& str_error, TMonitorProc* monitor) {
  const TStringNomFitx target = data.filePath;
  // In an upload filePath is the source, so only a GET may have its name changed. The target is
  // copied beforehand, as "a.zip" becomes "a.zip.temp" in the record.
  const bool toFile = data.useGet && !target.str.is_null();
  if (toFile) data.filePath.str << ".temp";  // the name itself grows: no separator
  bool ok = DownloadData(data, str_error, monitor);
  // Must come before the commit: a refusal counted as success would replace the earlier target.
  ok = CheckErrorAnswer(ok, data, str_error);
  if (!ok) {
    WarnFailure(data, str_error);
    str_error.Reported();
  }
  if (!toFile) return ok;
  if (!ok) {
    // Called only to remove the temporary file; the result is known already. filePath still ends
    // in ".temp" on return, so a caller that repeats the request sets it again first.
    CommitTemp(false, data.filePath, target, str_error);
    return false;
  }
  if (!CommitTemp(true, data.filePath, target, str_error)) {
    // filePath keeps the temporary name, which no longer exists: the earlier
    // target is untouched.
    WarnFailure(data, str_error);
    str_error.Reported();
    return false;
  }
  data.filePath = target;
  return true;
}

// ---------------------------------------------------------------------------
// One thread per download
// ---------------------------------------------------------------------------
TFuncEventDownloadDataThreaded::TFuncEventDownloadDataThreaded(const TStringNomFitx& nomFitx, const char* url,
                                                               const char* params, TMonitorProc* _monitor,
                                                               TFuncEvent* _funcEnd) {
  // useGet keeps its default of true, so the request is a GET, into nomFitx or, when that is
  // empty, into resp. Null texts become empty ones, and without an end event the default one stays
  // in place.
  data.filePath = nomFitx;
  data.url = url != nullptr ? url : "";
  data.param = params != nullptr ? params : "";
  if (_funcEnd != nullptr) funcEnd = *_funcEnd;
  monitor = _monitor;
  SetCppFunc(&TFuncEventDownloadDataThreaded::func_DownloadFileOnThread, this);
}

TFuncEventDownloadDataThreaded::~TFuncEventDownloadDataThreaded() = default;

void TFuncEventDownloadDataThreaded::func_DownloadFileOnThread(TParamsFuncEvent& params) {
  TStringErr_i error;
  const bool ok = TFileDownloader::Download(data, error, monitor);
  param_ok = ok ? 1 : 0;
  params.func.param_ok = param_ok;
  funcEnd.param_ok = param_ok;
  // A stopped download ends silently: the flags above are set, but the end event does not run.
  if (monitor != nullptr && monitor->HayStop()) return;
  // On this thread: the record goes away with this callback.
  funcEnd.DoFunc(&data, error, true);
}

TFileDownloaderThreaded::TFileDownloaderThreaded(const TStringNomFitx& nomFitx, const char* url, const char* params,
                                                 TFuncEvent* funcEnd) {
  // No monitor is passed, so the stop test in the callback does not apply and the end event runs
  // after a failure as well as after a success.
  auto* ev = new TFuncEventDownloadDataThreaded(nomFitx, url, params, nullptr, funcEnd);
  downloadThread = new TThreadFuncEvent(*ev, DString("TFileDownloaderThreaded"));
}

TFileDownloaderThreaded::~TFileDownloaderThreaded() {
  delete downloadThread;
  downloadThread = nullptr;
}

bool TFileDownloaderThreaded::Download() {
  // True means only that the thread started; whether the download worked is told by param_ok of
  // the end event.
  if (downloadThread == nullptr || !downloadThread->Start()) return false;
  downloadThread->SetPriority(Lower);
  return true;
}
