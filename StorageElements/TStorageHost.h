#pragma once
// What the device list needs from the program above it, handed in when the
// program starts: the texts of the user's language, the usage statistics, and
// the viewer and its data hub seen as the list's parent and as the desktop
// element's map index. StorageElements includes nothing of the program.
//
// Without a host a text is its key, nothing is reported, a viewer or a data hub
// gives nothing, and no cloud list holds an element.
#include "DString.h"

class TDatos_Orvela;
class TElementoGPS;
class TIndiceMapas;
class TVisor_Orvela;

class TStorageHost {
 public:
  virtual ~TStorageHost() = default;
  // The catalog text of key, its one argument filled with arg.
  virtual DString Translation(const char* key, const char* arg) = 0;
  // Reports how a device's "RegInfo.ini" was read (the status of
  // ManageCountlyEvent); false when nothing was reported.
  virtual bool RegInfoIniEvent(int status, const char* device, const char* path) = 0;
  // The viewer as an element of the tree (the device list's parent).
  virtual TElementoGPS* ViewerElement(TVisor_Orvela* visor) = 0;
  // The viewer's data hub; NULL when it has none.
  virtual TDatos_Orvela* ViewerData(TVisor_Orvela* visor) = 0;
  // The data hub's map index; NULL when it has none.
  virtual TIndiceMapas* DataMapIndex(TDatos_Orvela* datos) = 0;
  // Whether the cloud-synchronisation list holds the element.
  virtual bool CloudListHolds(const TElementoGPS* elem) = 0;
};

// Installs the host (NULL: none). It must outlive its installation. Any thread.
void SetStorageHost(TStorageHost* host);
// The host installed, or the one that knows nothing; any thread.
TStorageHost& StorageHost();
