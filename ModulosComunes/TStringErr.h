#pragma once
// The error carrier that nearly every fallible operation fills. It IS a DString (the
// message), so callers can append details with the string's own operators, plus the
// kind, a technical text, the file concerned and a numeric code.
//
// An error that still holds a message when it goes away and that nobody marked as
// reported writes "ERROR SIN REPORTAR!!! <message>" to the warning channel, so a
// forgotten error leaves a trace. TStringErr_i is the scratch sink for calls whose
// error the caller ignores: it never does.
#include <cstdint>

#include "DString.h"

class TStringNomFitx;

enum EtypeError : int32_t {
  NoError = 0,
  GenericError = 1,
  NoInternet = 2,
  FileNotFound = 3,
  FileIsReadOnly = 4,
  PlatfotmNotOk = 5,
  FileNotFount_waiting = 6,
  FileErrorWriting = 7,
  InternetErrorDownloading = 8,
  InternetErrorUpdating = 9,
  FileErrorReadOnly = 10,
  maxTypeErrors = 13,
};

enum EreportedMode : int32_t {
  strErr_REPORT = 0,  // the destructor reports an unreported message
  strErr_IGNORE = 1,  // the destructor stays silent
};

class TStringErr : public DString {
 public:
  DString file;        // whole path of the file concerned (only the path form of Set writes it)
  DString extraStr;    // technical text, or the generic message that a later Set replaced
  DString warningStr;  // a warning kept beside the error
  EtypeError errType;
  int32_t errorCode;  // HTTP status of a failed transfer
  EreportedMode repMode;

  // While true, the next Set reaches the debug hook once and clears it.
  static bool debug_next;
  // Message of each kind when the caller gives no friendly text.
  static const char* typeErrorMessges[maxTypeErrors];

  TStringErr(EreportedMode mode = strErr_REPORT);
  TStringErr(const char* text);
  TStringErr(const TStringErr& other);
  virtual ~TStringErr();

  // The general setter; always returns false so that "return err.Set(...)" fails.
  bool Set(EtypeError errType, const char* techText, const char* friendlyText);
  // As above, then records the path and appends " <file name>" to the message.
  bool Set(EtypeError errType, const TStringNomFitx& nomFitx, const char* techText, const char* friendlyText);
  // A null or empty text clears the error (true); any other text is a generic error (false).
  bool Set(const char* text);
  // An Internet error of code (503 reads "Service Unavailable (503)"); returns false.
  bool SetInternetError(int code, const char* xtra);
  // Clears message, kind, technical and warning texts; file, code and mode stay.
  TStringErr& Vacia();

  TStringErr& operator=(const char* text);
  TStringErr& operator=(const DString& text);
  TStringErr& operator=(int value);
  TStringErr& operator=(const TStringErr& other);

  // The caller has shown or logged the error: the destructor stays silent.
  void Reported();
  // Sends a non-empty message to the warning channel (id 1) and marks it reported.
  void LogReport();
  // Replaces the table text of one kind (0 to 12); the text must outlive its use.
  static void SetErrorMsg(EtypeError kind, const char* text);
};

// A scratch error object that never reports itself, whatever mode it copies.
class TStringErr_i : public TStringErr {
 public:
  TStringErr_i() : TStringErr(strErr_IGNORE) {}
  TStringErr_i(const TStringErr_i& other) : TStringErr(other) {}
  ~TStringErr_i() override;
  using TStringErr::operator=;
  TStringErr_i& operator=(const TStringErr_i& other) {
    TStringErr::operator=(other);
    return *this;
  }
};
