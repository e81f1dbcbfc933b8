#include "TInternetVXR.h"
#include "TStringErr.h"

// The raw-socket GET is not available yet: it fails plainly, nothing is sent
// or written. Nothing turns usar_sockets_directamente on.
bool TInternetVXR::DescargaHTTP_VXR_sockets(const char* url, int afile, DString& str, const TStringNomFitx& nom,
                                            TStringErr& str_error, TMonitorProc* monitor, DString* filename) {
  (void)url;
  (void)afile;
  (void)str;
  (void)nom;
  (void)monitor;
  (void)filename;
  str_error = "DescargaHTTP_VXR_sockets: raw-socket GET not available";
  return false;
}
