#pragma once
// The error record of a run: the first error's code, file and device, the saved
// copy, and the download loop's saved error text. Written by the install worker
// and by the GUI thread, always under the record's lock.
#include "DString.h"

// The code of "no error" in the error record, and the file/device texts of the
// reset record and of callers that name nothing.
inline constexpr int DOWNLOADER_NO_ERROR = 73001;
inline constexpr const char DOWNLOADER_NO_ERROR_TEXT[] = "No Error";
inline constexpr const char DOWNLOADER_NO_LINKED[] = "No Linked";

class TSessionErrorRecord {
 public:
  // Code 73001, file and device "No Error"; text emptied.
  static void ResetErrorFlags(DString& text);
  // Records the three values when no error is recorded; the first error of a run is kept.
  static void ManageError(int code, const char* file, const char* device);
  static bool NoHayError();
  static bool IsError(int code);
  static void BackupError();
  // Two trace lines, then the saved copy becomes the record.
  static void RestoreError(const char* text);
  // The three values of the record, read together.
  static void GetErrorRecord(int& code, DString& file, DString& device);
  // strError_prev under the record's lock: the download loop saves the caller's
  // error text there before its tries and takes it back after a good one.
  static void SetErrorTextPrev(const char* text);
  static DString GetErrorTextPrev();
  // "0" when _status (the run has no error), else _version.
  static DString GetErrorVersion(bool _status, const char* _version);
};
