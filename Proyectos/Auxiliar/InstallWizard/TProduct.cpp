/*
 * Builds and copies the plain records for products and their download links, and the size and MD5
 * pair that a file is checked against. Copying is written out field by field, so a field added to
 * a class must be added here as well, or copies lose it without notice.
 */
#include "TProduct.h"

TProductLink::TProductLink() : optional(false), download(true), overwrite(true), newversion(false), size(0) {}

// Must name the same fields as operator= below; a flag or the size left out here would start
// indeterminate.
TProductLink::TProductLink(const TProductLink& other)
    : url(other.url),
      installPath(other.installPath),
      name(other.name),
      fileName(other.fileName),
      optional(other.optional),
      download(other.download),
      overwrite(other.overwrite),
      newversion(other.newversion),
      size(other.size),
      md5(other.md5) {}

TProductLink& TProductLink::operator=(const TProductLink& other) {
  if (this == &other) return *this;
  url = other.url;
  installPath = other.installPath;
  name = other.name;
  fileName = other.fileName;
  optional = other.optional;
  download = other.download;
  overwrite = other.overwrite;
  newversion = other.newversion;
  size = other.size;
  md5 = other.md5;
  return *this;
}

TProduct::TProduct()
    : id(0),
      selected(false),
      anyinstalled(false),
      isDevice(false),
      isMTP(false),
      isFTP(false),
      links(5, 5),
      history(5, 5) {}

// The default constructor runs first, so every member is set up before operator= copies over it.
TProduct::TProduct(const TProduct& other) : TProduct() { *this = other; }

TProduct& TProduct::operator=(const TProduct& other) {
  if (this == &other) return *this;
  name = other.name;
  nameweb = other.nameweb;
  description = other.description;
  id = other.id;
  selected = other.selected;
  anyinstalled = other.anyinstalled;
  isDevice = other.isDevice;
  isMTP = other.isMTP;
  isFTP = other.isFTP;
  softVersion = other.softVersion;
  gpsiniPath = other.gpsiniPath;
  dirsToList = other.dirsToList;
  links = other.links;
  history = other.history;
  return *this;
}

TIntegrityFile::TIntegrityFile(const TProductLink& link) : size(link.size), md5(link.md5) {}

TIntegrityFile::TIntegrityFile(int64_t _size) : size(_size) {}

// A null _md5 counts as none given: (1024, nullptr) holds size 1024 and an empty md5.
TIntegrityFile::TIntegrityFile(int64_t _size, const char* _md5) : size(_size), md5(_md5 ? _md5 : "") {}
