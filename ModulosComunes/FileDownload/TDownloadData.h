#pragma once
// One HTTP request described as data, so that it can be built in one place and
// carried out elsewhere: synchronously by FuncDownloadData, or later on the
// download-queue thread.
#include <cstdint>

#include "DString.h"
#include "TStringNomFitx.h"

class TStringErr;
class TMonitorProc;

class TDownloadData {
 public:
  DString url;
  DString resp;                   // the response body (text requests) or the raw response headers (GET into a file)
  DString user;                   // handed to the client object; no request sends it
  DString pwd;                    // handed to the client object; no request sends it
  DString param;                  // the form text of a POST, or the form fields of an upload
  DString fileParam;              // the field name of an upload's file part
  DString contentType;            // receives the content type of a GET into a file
  DString headers;                // header lines of a POST or an upload, separated by line breaks
  DString fileName;               // receives the file name the response announces, only while still empty
  TStringNomFitx filePath;        // target of a GET, source of an upload; empty: a text request
  TStringNomFitx filePathNoTemp;  // read by no request
  bool useGet;                    // GET (true), or POST and upload (false)
  bool resumeDownloadEnabled;     // read by no request
  // Overall limit of a GET in seconds; 0: none. A request that may meet a
  // silent server sets it so that it cannot hold its caller for ever.
  int32_t timeout;

  TDownloadData();
  ~TDownloadData();
  TDownloadData(const TDownloadData& otro);
  TDownloadData& operator=(const TDownloadData& otro);
};

// The same record under the name the request function's callers know it by.
using TDownloadDataD = TDownloadData;

// Carries out the one request that the TDownloadData behind param describes
// (GET into resp, GET into filePath, POST of param, upload of filePath); the
// result is that of the request. Blocks the calling thread for the transfer.
bool FuncDownloadData(void* param, TStringErr& str_error, TMonitorProc* monitor);
