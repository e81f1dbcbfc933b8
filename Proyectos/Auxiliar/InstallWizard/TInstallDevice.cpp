/*
 * Creates, copies and destroys the record of one install target. Both copy operations list the
 * members by hand, so a new member has to be added to each. The destructor deletes neither dev nor
 * devPC.
 */
#include "TInstallDevice.h"

// Both sizes start at 0 while isSpace and installed start true, so neither flag is computed here.
TInstallDevice::TInstallDevice()
    : strError(strErr_REPORT),
      unitFreeSize(0),
      sizeProds(0),
      isSpace(true),
      isSpaceErrorShown(false),
      dev(nullptr),
      devPC(nullptr),
      installed(true),
      isVessa(false),
      isSeyvan(false) {}

// A member left out of this list would be default-initialised, not copied.
TInstallDevice::TInstallDevice(const TInstallDevice& other)
    : mapsPath(other.mapsPath),
      radarsPath(other.radarsPath),
      dataPath(other.dataPath),
      vuelosPath(other.vuelosPath),
      wptsPath(other.wptsPath),
      rutasPath(other.rutasPath),
      strError(other.strError),
      name(other.name),
      unitFreeSize(other.unitFreeSize),
      sizeProds(other.sizeProds),
      isSpace(other.isSpace),
      isSpaceErrorShown(other.isSpaceErrorShown),
      dev(other.dev),
      devPC(other.devPC),
      installed(other.installed),
      isVessa(other.isVessa),
      isSeyvan(other.isSeyvan) {}

// Runs for copies too, each calling Reported() on its own strError.
TInstallDevice::~TInstallDevice() { strError.Reported(); }

// A member left out here would keep the target's old value.
TInstallDevice& TInstallDevice::operator=(const TInstallDevice& other) {
  if (this == &other) return *this;
  mapsPath = other.mapsPath;
  radarsPath = other.radarsPath;
  dataPath = other.dataPath;
  vuelosPath = other.vuelosPath;
  wptsPath = other.wptsPath;
  rutasPath = other.rutasPath;
  strError = other.strError;
  name = other.name;
  unitFreeSize = other.unitFreeSize;
  sizeProds = other.sizeProds;
  isSpace = other.isSpace;
  isSpaceErrorShown = other.isSpaceErrorShown;
  dev = other.dev;
  devPC = other.devPC;
  installed = other.installed;
  isVessa = other.isVessa;
  isSeyvan = other.isSeyvan;
  return *this;
}
