#pragma once
// The maker's web endpoints: the base URL of a request from its kind and the
// caller's host (a deployment setting, never a literal here). The caller appends
// its own query text.
#include <cstdint>

#include "DString.h"
#include "Vectores.h"

enum TEnumUrlOrvelWeb : int32_t {
  cw_UNKNOWN = 0,
  cw_STATUS_INFORMATION_CLIENT = 32,  // usage statistics (plain HTTP)
  cw_DOWNLOADER_COMM = 36,            // the installer's web service
  cw_DOWNLOADER_FILE_UPLOAD = 37,     // the support report's upload
};

// Scheme + host (copied unchanged) + the kind's path; a kind without a path of
// its own gives "http://" + host. No host (null or empty) gives an empty text:
// "https:///installwizard/..." would name the host "installwizard" to the HTTP
// client, which would look it up on the network.
DString GetUrlOrvelWeb(TEnumUrlOrvelWeb kind, const char* host);

// Appends "&lat1=", "&lon1=", "&lat2=", "&lon2=" with 6 decimals each.
void GetUrlOrvelWebRectCoordsParams(DString& url, double lat1, double lon1, double lat2, double lon2);
// Every URL of this table is the maker's: true.
bool is_UrlOrvelWeb(const char* url);
// True when the text does not start with "http" and starts with "file://" or has
// ':' as its second character.
bool is_LocalFile(const char* text);
// Nothing to add before an external web view in this program.
void AddAnalitsPreExternWebView(DString& url);

// The query parameters that a request description may carry besides its own.
enum TEnumUrlOrvelWebParameter : int32_t {
  cwp_UNKNOWN = 0,
  cwp_CAMPAIGN = 1,        // "utm_campaign": the campaign marker of a link
  cwp_VERSION = 2,         // "version": the program's version
  cwp_PLATFORM = 3,        // "ptf": the platform's name
  cwp_DEVICE_PRODUCT = 4,  // "Device_product": the product name of the device
  cwp_MAP_ID = 5,          // "mapid": a map's identifier
  cwp_DEVICE_ID = 6,       // "devid": a device's identifier
};

// The values of those parameters for one request; an empty one is left out.
struct TUrlOrvelWebParams {
  DString campaign;
  DString version;
  DString platform;
  DString device_product;
  DString map_id;
  DString device_id;

  // The value for a parameter (empty for cwp_UNKNOWN or any other value).
  DString Value(TEnumUrlOrvelWebParameter p) const;
};

// The query name of a parameter; nullptr for cwp_UNKNOWN or any other value.
const char* UrlOrvelWebParameterName(TEnumUrlOrvelWebParameter p);

// A request to one endpoint: its kind and host, the further parameters it
// carries (in order), its extra header lines, and how its parameters and its
// answer travel. The three endpoints of this program seal what they send
// themselves, so by default none carries further parameters in the clear.
class TUrlOrvelWeb {
 public:
  TUrlOrvelWeb(TEnumUrlOrvelWeb kind, const char* host);

  TEnumUrlOrvelWeb kind;
  DString host;
  VectorS<TEnumUrlOrvelWebParameter> fields{5, 5};
  VectorS<DString> headers{2, 2};
  bool seal_params = false;     // the query is sent as a sealed text
  bool open_answer = false;     // the answer comes sealed and is opened
  bool inflate_answer = false;  // the opened answer is zlib-compressed

  // GetUrlOrvelWeb of kind and host, then GetUrlOrvelWebParams.
  DString Url(const TUrlOrvelWebParams& params) const;
};

// Appends "&name=value" to url for each parameter of request.fields whose value
// in params is not empty, in the order of fields ("?" first when url has no query
// yet). Values are percent-encoded except for letters, digits and "-._~". A url
// that is empty (no host) stays empty.
void GetUrlOrvelWebParams(DString& url, const TUrlOrvelWeb& request, const TUrlOrvelWebParams& params);
