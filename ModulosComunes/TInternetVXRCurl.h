#pragma once
// The pieces every transfer of the HTTP client (TInternetVXR*.cpp) puts on its
// libcurl easy handle, kept in one place so that the transfers cannot drift apart.
#include <curl/curl.h>

#include <cstdint>

class DString;
class TMonitorProc;
class TStringErr;

// The status of the last answer the handle read; 0 when none came.
int CodigoRespuestaCurl(CURL* c);
// Progress reaches the monitor, which may stop the transfer; a null monitor hears nothing.
void ProgresoAlMonitor(CURL* c, TMonitorProc* monitor);
// An answer read into memory is refused beyond this size: no real answer of the
// web service comes near it, and a hostile or broken server could otherwise make
// the process hold whatever it sends.
constexpr int64_t kMaxAnswerBytes = 64LL * 1024 * 1024;
// The error text of an answer refused for its size.
constexpr const char* kAnswerTooLarge = "answer refused: larger than 64 MiB";

// Where an answer read into memory goes: appended to text, up to kMaxAnswerBytes.
struct TCuerpoTexto {
  explicit TCuerpoTexto(DString* t);
  DString* text;
  int base;  // the length of the caller's own text before the answer
  int64_t got = 0;
  bool over = false;
};
// The answer's body is appended to body's text; a body beyond the cap (announced
// or as it comes) stops the transfer.
void CuerpoEnTexto(CURL* c, TCuerpoTexto& body);
// After the transfer: true when the answer was refused for its size. The text then
// keeps none of the answer.
bool CuerpoDemasiadoGrande(TCuerpoTexto& body, CURLcode res);
// After the transfer: true on a final 2xx answer. Otherwise status is the HTTP status that
// failed it (an informational one that no final one followed included), or -1 when libcurl
// itself failed (res says why).
bool RespuestaBuena(CURL* c, CURLcode res, int& status);
// After the transfer: true on a 2xx answer; otherwise err gets prefix followed by libcurl's
// reason, or by the status when an answer came.
bool RespuestaBuena(CURL* c, CURLcode res, const char* prefix, TStringErr& err);
