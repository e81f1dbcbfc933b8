#pragma once
// The plan of one installation target: one unit of a handheld device, or an
// installation of the maker's desktop program on this PC. A plain value kept in a
// VectorS by the installation planner; the space check and the installer read and
// update it.
#include <cstdint>

#include "DString.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"

class TStorageElementSeyvan_Pocket;
class TStorageElementSeyvan_Orvela_PC;

class TInstallDevice {
 public:
  TStringNomFitx mapsPath;    // receives map files
  TStringNomFitx radarsPath;  // receives speed-camera files (device)
  TStringNomFitx dataPath;    // receives data files (device)
  TStringNomFitx vuelosPath;  // tracks (desktop installation)
  TStringNomFitx wptsPath;    // waypoints (desktop installation)
  TStringNomFitx rutasPath;   // routes (desktop installation)
  TStringErr strError;        // the last error met on this target
  DString name;               // as the planner and the wizard show it
  int64_t unitFreeSize;       // free space of the target's unit, KB
  int64_t sizeProds;          // space the selected products need, KB
  bool isSpace;               // the products fit; false skips the target
  bool isSpaceErrorShown;     // the lack of room was already reported
  // Both point into the device list, which owns the elements; never deleted here,
  // and a copy points to the same elements.
  TStorageElementSeyvan_Pocket* dev;       // handheld device; null for a desktop installation
  TStorageElementSeyvan_Orvela_PC* devPC;  // desktop installation; null for a device
  bool installed;
  bool isVessa;   // an installation of the maker's desktop product
  bool isSeyvan;  // a handheld device

  TInstallDevice();
  TInstallDevice(const TInstallDevice& other);
  // An error left in a record is the planner's business: it never reaches the
  // warning channel when the record goes away.
  ~TInstallDevice();
  TInstallDevice& operator=(const TInstallDevice& other);

  void SetInstalled(bool v) { installed = v; }
  void SetVessa(bool v) { isVessa = v; }
  void SetSeyvan(bool v) { isSeyvan = v; }
  bool IsVessa() const { return isVessa; }
  bool IsSeyvan() const { return isSeyvan; }
};
