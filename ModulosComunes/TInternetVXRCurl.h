#pragma once
// The pieces every transfer of the HTTP client (TInternetVXR*.cpp) puts on its
// libcurl easy handle, kept in one place so that the transfers cannot drift apart.
#include <curl/curl.h>

class DString;
class TMonitorProc;
class TStringErr;

// The status of the last answer the handle read; 0 when none came.
int CodigoRespuestaCurl(CURL* c);
// Progress reaches the monitor, which may stop the transfer; a null monitor hears nothing.
void ProgresoAlMonitor(CURL* c, TMonitorProc* monitor);
// The answer's body is appended to text.
void CuerpoEnTexto(CURL* c, DString* text);
// After the transfer: true on a final 2xx answer. Otherwise status is the HTTP status that
// failed it (an informational one that no final one followed included), or -1 when libcurl
// itself failed (res says why).
bool RespuestaBuena(CURL* c, CURLcode res, int& status);
// After the transfer: true on a 2xx answer; otherwise err gets prefix followed by libcurl's
// reason, or by the status when an answer came.
bool RespuestaBuena(CURL* c, CURLcode res, const char* prefix, TStringErr& err);
