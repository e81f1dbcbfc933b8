#include "UrlOrvelWeb.h"

#include <cstring>

DString GetUrlOrvelWeb(TEnumUrlOrvelWeb kind, const char* host) {
  if (host == nullptr || *host == '\0') return DString();
  const char* scheme = "http://";
  const char* path = "";
  switch (kind) {
    case cw_STATUS_INFORMATION_CLIENT:
      path = "/middleware/StatusInformation/index.php?par=";
      break;
    case cw_DOWNLOADER_COMM:
      scheme = "https://";
      path = "/installwizard/index.php?";
      break;
    case cw_DOWNLOADER_FILE_UPLOAD:
      scheme = "https://";
      path = "/installwizard/enviaemail.php";
      break;
    default:
      break;
  }
  DString url(scheme);
  url << host << path;
  return url;
}

void GetUrlOrvelWebRectCoordsParams(DString& url, double lat1, double lon1, double lat2, double lon2) {
  DString p;
  p.Dsprintf("&lat1=%.6f&lon1=%.6f&lat2=%.6f&lon2=%.6f", lat1, lon1, lat2, lon2);
  url << p;
}

bool is_UrlOrvelWeb(const char*) { return true; }

bool is_LocalFile(const char* text) {
  if (text == nullptr) return false;
  if (std::strncmp(text, "http", 4) == 0) return false;
  return std::strncmp(text, "file://", 7) == 0 || (text[0] != 0 && text[1] == ':');
}

void AddAnalitsPreExternWebView(DString&) {}
