#pragma once
// The maker's web endpoints: the base URL of a request from its kind and the
// caller's host (a deployment setting, never a literal here). The caller appends
// its own query text.
#include <cstdint>

#include "DString.h"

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
