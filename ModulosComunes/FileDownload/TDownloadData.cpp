/*
 * Turns a request record into one blocking transfer, made by a client object that lives only for
 * the call. Two facts choose among the four transfers: useGet, and whether filePath is empty. The
 * answer goes back into the same record, so the record must outlive the call.
 */
#include "TDownloadData.h"

#include "TInternetVXR.h"
#include "TMonitorProc.h"
#include "TStringErr.h"

TDownloadData::TDownloadData() : useGet(true), resumeDownloadEnabled(true), timeout(0) {}

TDownloadData::~TDownloadData() = default;

TDownloadData::TDownloadData(const TDownloadData& otro) = default;

TDownloadData& TDownloadData::operator=(const TDownloadData& otro) = default;

bool FuncDownloadData(void* param, TStringErr& str_error, TMonitorProc* monitor) {
  TDownloadData* d = static_cast<TDownloadData*>(param);
  if (d == nullptr) {
    str_error = "FuncDownloadData: no request";
    return false;
  }
  TInternetVXR inet(d->user.c_str(), d->pwd.c_str(), nullptr);
  const bool toFile = !d->filePath.str.is_null();
  // An empty header text counts as none, so that an upload without lines of its
  // own announces its body with the client's multipart Content-Type.
  const char* headers = d->headers.is_null() ? nullptr : d->headers.c_str();

  if (d->useGet && !toFile) {
    // The short text call below is given no time limit, so a timeout of 30, say, takes the general
    // call with an empty file name instead.
    if (d->timeout > 0) {
      return inet.DescargaHTTP_VXR(d->url.c_str(), 0, d->resp, TStringNomFitx(), str_error, monitor, nullptr, nullptr,
                                   0, nullptr, d->timeout);
    }
    return inet.DescargaHTTP_VXR_Str(d->url.c_str(), d->resp, str_error, monitor);
  }
  if (d->useGet) {
    return inet.DescargaHTTP_VXR_File(d->url.c_str(), d->filePath, str_error, monitor, &d->fileName, &d->contentType,
                                      false, &d->resp, 0, nullptr, d->timeout);
  }
  if (!toFile) {
    return inet.Post_HTTP_VXR_Str(d->url.c_str(), d->param.c_str(), d->resp, str_error, monitor, headers);
  }
  const bool ok = inet.Sube_Fichero_HTTP(d->url.c_str(), d->filePath, d->param.c_str(), d->fileParam.c_str(), d->resp,
                                         str_error, monitor, headers);
  // Keeps an error text that the client already set and fills in only an empty one, so a failed
  // upload has a message.
  if (!ok && str_error.is_null()) str_error = "Error uploading the file.";
  return ok;
}
