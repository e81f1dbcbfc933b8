#pragma once
// The user's products as the web service lists them, each with its download
// links, and the values a downloaded or copied file is checked against. The
// same product record also stands for a detected device or desktop
// installation, which is why it carries device fields too. Plain values kept in
// VectorS lists; copying copies every field, the lists element by element.
#include <cstdint>

#include "DString.h"
#include "TStringNomFitx.h"
#include "Vectores.h"

class TProductLink {
 public:
  DString url;              // where the file is downloaded from
  DString installPath;      // device path prefix, e.g. "/documents/Maps/"
  DString name;             // unique within one product list
  TStringNomFitx fileName;  // name of the downloaded file
  bool optional;
  bool download;    // still to be fetched; cleared once a verified copy is found
  bool overwrite;   // an existing file at the destination is written again
  bool newversion;  // a newer version of a versioned map file
  int64_t size;     // expected size in bytes
  DString md5;      // expected MD5, upper-case hex

  TProductLink();
  TProductLink(const TProductLink& other);
  TProductLink& operator=(const TProductLink& other);
};

class TProduct {
 public:
  DString name;     // product: shown name (ANSI page); device: the element's name
  DString nameweb;  // product: the name as the service sent it (UTF-8)
  DString description;
  int32_t id;  // the service's product id; 0 means none
  bool selected;
  bool anyinstalled;
  bool isDevice;  // a handheld device (false for the desktop installation)
  bool isMTP;
  bool isFTP;
  DString softVersion;
  TStringNomFitx gpsiniPath;
  TStringNomFitx dirsToList;
  VectorS<TProductLink> links;
  VectorS<DString> history;

  TProduct();
  TProduct(const TProduct& other);
  TProduct& operator=(const TProduct& other);
};

// Size and MD5 a file is checked against; an empty md5 means none was given.
class TIntegrityFile {
 public:
  int64_t size;
  DString md5;

  explicit TIntegrityFile(const TProductLink& link);
  explicit TIntegrityFile(int64_t _size);
  TIntegrityFile(int64_t _size, const char* _md5);
};
