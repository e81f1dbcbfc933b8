/*
 * Builds the request addresses of the program's web endpoints. GetUrlOrvelWeb joins scheme, host
 * and path, and GetUrlOrvelWebParams then appends the named parameters that have a value,
 * percent-encoded; TUrlOrvelWeb::Url chains the two. An empty host gives an empty text at the
 * first step, and the second step leaves it empty, so callers can test the final text alone.
 */
#include "UrlOrvelWeb.h"

#include <cctype>
#include <cstring>
#include <string>

DString GetUrlOrvelWeb(TEnumUrlOrvelWeb kind, const char* host) {
  if (host == nullptr || *host == '\0') return DString();
  const char* scheme = "http://";
  const char* path = "";
  switch (kind) {
    // This path ends in "par=", so the text the caller appends becomes the value of par.
    case cw_STATUS_INFORMATION_CLIENT: path = "/middleware/StatusInformation/index.php?par="; break;
    case cw_DOWNLOADER_COMM:
      scheme = "https://";
      path = "/installwizard/index.php?";
      break;
    case cw_DOWNLOADER_FILE_UPLOAD:
      scheme = "https://";
      path = "/installwizard/enviaemail.php";
      break;
    default: break;
  }
  DString url(scheme);
  url << host << path;
  return url;
}

// The text starts with '&', so url needs to have its '?' already. A lat1 of 1.5 is written as
// "&lat1=1.500000".
void GetUrlOrvelWebRectCoordsParams(DString& url, double lat1, double lon1, double lat2, double lon2) {
  DString p;
  p.Dsprintf("&lat1=%.6f&lon1=%.6f&lat2=%.6f&lon2=%.6f", lat1, lon1, lat2, lon2);
  url << p;
}

bool is_UrlOrvelWeb(const char*) { return true; }

bool is_LocalFile(const char* text) {
  if (text == nullptr) return false;
  if (std::strncmp(text, "http", 4) == 0) return false;
  // "C:\maps" passes by its second character. The test of text[0] keeps an empty text from being
  // read past its terminator.
  return std::strncmp(text, "file://", 7) == 0 || (text[0] != 0 && text[1] == ':');
}

void AddAnalitsPreExternWebView(DString&) {}

DString TUrlOrvelWebParams::Value(TEnumUrlOrvelWebParameter p) const {
  switch (p) {
    case cwp_CAMPAIGN: return campaign;
    case cwp_VERSION: return version;
    case cwp_PLATFORM: return platform;
    case cwp_DEVICE_PRODUCT: return device_product;
    case cwp_MAP_ID: return map_id;
    case cwp_DEVICE_ID: return device_id;
    default: return DString();
  }
}

// This switch and Value go together: a parameter missing from either one is silently skipped when
// the query is built.
const char* UrlOrvelWebParameterName(TEnumUrlOrvelWebParameter p) {
  switch (p) {
    case cwp_CAMPAIGN: return "utm_campaign";
    case cwp_VERSION: return "version";
    case cwp_PLATFORM: return "ptf";
    case cwp_DEVICE_PRODUCT: return "Device_product";
    case cwp_MAP_ID: return "mapid";
    case cwp_DEVICE_ID: return "devid";
    default: return nullptr;
  }
}

// A null host is stored as an empty text, which makes Url return an empty text. Kinds not listed
// in the switch keep the flags' defaults.
TUrlOrvelWeb::TUrlOrvelWeb(TEnumUrlOrvelWeb k, const char* h) : kind(k), host(h != nullptr ? h : "") {
  switch (kind) {
    case cw_DOWNLOADER_COMM:
      // "par=" and the query sealed as "TwoFish"; the answer comes sealed the same way.
      seal_params = true;
      open_answer = true;
      break;
    case cw_STATUS_INFORMATION_CLIENT:
      // The record is compressed and sealed ("ZipTwoFishBase64"); the answer is not read.
      seal_params = true;
      break;
    default: break;
  }
}

DString TUrlOrvelWeb::Url(const TUrlOrvelWebParams& params) const {
  DString url = GetUrlOrvelWeb(kind, host.c_str());
  GetUrlOrvelWebParams(url, *this, params);
  return url;
}

void GetUrlOrvelWebParams(DString& url, const TUrlOrvelWeb& request, const TUrlOrvelWebParams& params) {
  if (url.is_null()) return;
  static const char hex[] = "0123456789ABCDEF";
  std::string out(url.c_str());
  for (int i = 0; i < request.fields.Numero(); ++i) {
    const TEnumUrlOrvelWebParameter p = request.fields[i];
    const char* name = UrlOrvelWebParameterName(p);
    const DString value = params.Value(p);
    if (name == nullptr || value.is_null()) continue;
    // The whole text is searched each time, so the first field brings '?' and later ones '&'. A
    // base that already ends in "index.php?" gets '&' even for its first field:
    // "index.php?&version=9.4".
    out += out.find('?') == std::string::npos ? '?' : '&';
    out += name;
    out += '=';
    for (const char* v = value.c_str(); *v != '\0'; ++v) {
      // The unsigned type matters twice: isalnum must not get a negative value, and c >> 4 must
      // stay within 0 to 15 to index hex. A space (0x20) becomes "%20", and the two bytes C3 B1
      // become "%C3%B1".
      const unsigned char c = static_cast<unsigned char>(*v);
      if (std::isalnum(c) || std::strchr("-._~", c) != nullptr) {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
  }
  url = out.c_str();
}
