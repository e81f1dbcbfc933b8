#pragma once
// The root of the element tree (the viewer) and the data hub it points to. The
// viewer registers itself as the process-wide instance that the statistics and
// the device list reach; the hub holds the map index, the device list and the
// usage-statistics object.
#include <atomic>

#include "TElementoGPS.h"
#include "TFuncEvent.h"

class TDatos_Orvela;
class TIndiceMapas;
class TListStorageElements;
class TManagerComm;
class TManagerUtils;
class TStatusInformation;
class TThreadVXR;

class TVisor_Orvela_Comun : public TElementoGPS {
 public:
  IDC_Orvela& idc;
  TDatos_Orvela* DatosC;

  // The last viewer built; any thread may read it. A viewer that goes clears it
  // when it still names that viewer, so no thread is left with a dangling pointer.
  static std::atomic<TVisor_Orvela_Comun*> g_VisorComunSingleton;

  explicit TVisor_Orvela_Comun(IDC_Orvela& _idc);
  ~TVisor_Orvela_Comun() override;

  // The registered viewer; null before the first one exists and after it is gone.
  static TVisor_Orvela_Comun* getInstance();

  void SetDatosC(TDatos_Orvela* _DatosC);
  // Creates the usage-statistics object in the hub when the hub has none.
  void SetDatosCStatusInformation(TManagerComm* manager_comm, TManagerUtils* manager_utils);
};

class TVisor_Orvela : public TVisor_Orvela_Comun {
 public:
  void* athis;
  IDC_Orvela idc;  // the drawing context the common part refers to

  TVisor_Orvela();
  ~TVisor_Orvela() override;

  // Attaches the hub; creates its device list when it has none and switches the
  // list to installer mode.
  void SetDatos(TDatos_Orvela* _DatosC);
  void SetDatosStatusInformation(TManagerComm* manager_comm, TManagerUtils* manager_utils);
};

class TDatos_Orvela {
 public:
  TIndiceMapas* IndiceMapas;                  // owned; under the viewer
  TListStorageElements* ListStorageElements;  // owned; deleted with the hub
  TStatusInformation* statusInformation;      // owned; deleted with the hub

  explicit TDatos_Orvela(TElementoGPS* visor);
  virtual ~TDatos_Orvela();
  TDatos_Orvela(const TDatos_Orvela&) = delete;
  TDatos_Orvela& operator=(const TDatos_Orvela&) = delete;

  // Reports a started Wi-Fi device to the usage statistics.
  void StatusInformationFTPServerStarted(const char* device_name, const char* device_version, const char* device_id);
};

// Hands the device list what it needs from the program (texts, statistics, the
// viewer and its hub; TStorageHost.h). Every viewer and hub installs it when
// made; the program's start and tests of the device list may do it earlier.
void InstallStorageHost();

// The cloud-synchronisation list: a stand-by that finds nothing.
class TNuvolsOrvel {
 public:
  TFuncEvent eventUI;
  TThreadVXR* thread;

  TNuvolsOrvel() : thread(nullptr) {}
  TNuvolsOrvel(const TNuvolsOrvel&) = delete;
  TNuvolsOrvel& operator=(const TNuvolsOrvel&) = delete;

  // Takes a const element: the element lookups of the tree pass theirs by const
  // reference and forward here.
  bool Busca_Elemento_GPS(const TElementoGPS* elem);
};

extern TNuvolsOrvel Nuvols;

bool ListaNuvols_Busca_Elemento_GPS(const TElementoGPS* elem);
