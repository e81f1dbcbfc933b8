#pragma once
// The support report's upload: its record, the slow-process body that posts
// the JSON report, and the reader of the files the report carries.
#include <cstdint>

#include "DString.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"

class TMonitorProc;

// One support attempt's upload; every text empty until the attempt fills it.
class TDatosUploadFile {
 public:
  DString url;                      // the file-upload endpoint
  DString param;                    // data items of the upload (none)
  DString fileParam;                // "file"
  TStringNomFitx filePath;          // the JSON report: the zip's path with the extension "json"
  DString provider;                 // "Orvela"
  DString app;                      // warning prefix + "Downloader"
  DString ver;                      // "_" + program version
  DString err;                      // "_" + last web-service error ("0") + "_" + the run's error code
  DString subject;                  // header + the user's e-mail
  DString body;                     // the text report
  TStringNomFitx attachments_file;  // the zip
  DString resp;                     // the web service's answer

  TDatosUploadFile() = default;
  ~TDatosUploadFile() = default;
  TDatosUploadFile(const TDatosUploadFile&) = delete;
  TDatosUploadFile& operator=(const TDatosUploadFile&) = delete;
};

// Slow-process body: posts the JSON report file of the record (_param:
// TDatosUploadFile*) as the whole request body to its url. On failure
// _strError holds the translated upload error and 73123 is recorded.
bool func_enviarfile_toserver(void* _param, TStringErr& _strError, TMonitorProc* _monitor);

// Reads a whole file of at most maxBytes into out (binary; bytes gets its size).
bool ReadSupportFile(const TStringNomFitx& path, DString& out, int64_t& bytes, int64_t maxBytes, TStringErr& err);
