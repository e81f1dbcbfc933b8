#pragma once
// Two downloaders built on the request record: TFileDownloader (synchronous,
// through a ".temp" twin of the target) and TFileDownloaderThreaded (one
// thread per download). The download-queue thread shares their finishing
// rules: an "ERROR=" answer is a failure, a failure is warning 61006, and a
// finished ".temp" file replaces its target in one rename.
#include "TDownloadData.h"
#include "TFuncEvent.h"
#include "TStringNomFitx.h"

class TStringErr;
class TMonitorProc;
class TThreadFuncEvent;

class TFileDownloader {
 public:
  // A GET into a file through the target's ".temp" twin; the target is only
  // replaced by a complete download. When that last rename fails, filePath
  // keeps the temporary name.
  static bool Download(TDownloadData& data, TStringErr& str_error, TMonitorProc* monitor);
  // The same request as FuncDownloadData.
  static bool DownloadData(TDownloadData& data, TStringErr& str_error, TMonitorProc* monitor);
  // True when the path does not exist or was deleted.
  static bool DeleteOriginalFile(const TStringNomFitx& path);

  // ---- finishing rules shared with the download queue ----
  // A successful answer that starts with "ERROR=" turns into a failure whose
  // message is the rest of the answer; returns the result.
  static bool CheckErrorAnswer(bool ok, const TDownloadData& data, TStringErr& str_error);
  // Warning 61006 for a failed request (its URL masked for the log).
  static void WarnFailure(const TDownloadData& data, const TStringErr& str_error);
  // After the transfer into temp: on success temp replaces target in one
  // rename (an earlier target stays when that fails: "Error renaming
  // downloaded file"); temp never remains. Returns the final result.
  static bool CommitTemp(bool ok, const TStringNomFitx& temp, const TStringNomFitx& target, TStringErr& str_error);
};

// The callback run on the thread of a TFileDownloaderThreaded.
class TFuncEventDownloadDataThreaded : public TFuncEvent {
 public:
  TDownloadData data;  // filePath, url and param from the arguments
  TFuncEvent funcEnd;  // a copy of the end event, when one was given

  TFuncEventDownloadDataThreaded(const TStringNomFitx& nomFitx, const char* url, const char* params,
                                 TMonitorProc* _monitor, TFuncEvent* _funcEnd);
  ~TFuncEventDownloadDataThreaded() override;

  // Downloads the record; the result goes into both result flags, and unless
  // the monitor was stopped funcEnd is run with the record and the error.
  void func_DownloadFileOnThread(TParamsFuncEvent& params);
};

class TFileDownloaderThreaded {
 public:
  TThreadFuncEvent* downloadThread;  // "TFileDownloaderThreaded", priority Lower

  TFileDownloaderThreaded(const TStringNomFitx& nomFitx, const char* url, const char* params, TFuncEvent* funcEnd);
  // Deletes the thread object (which cancels a running download and waits).
  ~TFileDownloaderThreaded();
  TFileDownloaderThreaded(const TFileDownloaderThreaded&) = delete;
  TFileDownloaderThreaded& operator=(const TFileDownloaderThreaded&) = delete;

  // Starts the thread; false when it could not start.
  bool Download();
};
