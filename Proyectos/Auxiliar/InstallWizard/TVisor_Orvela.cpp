/*
 * Builds the viewer and its data hub and connects both to the device list through a storage host.
 * Constructing either one installs the host; the viewer also registers itself as the current
 * instance. SetDatos then attaches a hub and gives it a device list, and
 * SetDatosStatusInformation, which needs that hub, adds the statistics object. The viewer only
 * borrows the hub, while the hub owns and deletes what it holds.
 */
#include "TVisor_Orvela.h"

#include "TDownloaderGlobals.h"
#include "TIndiceMapas.h"
#include "TListStorageElements.h"
#include "TLocalization.h"
#include "TStatusInformation.h"
#include "TStorageHost.h"

std::atomic<TVisor_Orvela_Comun*> TVisor_Orvela_Comun::g_VisorComunSingleton{nullptr};

TNuvolsOrvel Nuvols;

// ---------------------------------------------------------------- device list's host

namespace {

// Adapter for the device list: the two lookups that read through a pointer answer null for a null
// one, so a viewer without a hub yields no map index.
class TWizardStorageHost final : public TStorageHost {
 public:
  DString Translation(const char* key, const char* arg) override { return GetTranslationF(key, arg); }
  bool RegInfoIniEvent(int status, const char* device, const char* path) override {
    return TStatusInformation::ProcessEventRegInfoIni(status, device, path);
  }
  TElementoGPS* ViewerElement(TVisor_Orvela* visor) override { return visor; }
  TDatos_Orvela* ViewerData(TVisor_Orvela* visor) override { return visor != nullptr ? visor->DatosC : nullptr; }
  TIndiceMapas* DataMapIndex(TDatos_Orvela* datos) override { return datos != nullptr ? datos->IndiceMapas : nullptr; }
  bool CloudListHolds(const TElementoGPS* elem) override { return ListaNuvols_Busca_Elemento_GPS(elem); }
};

}  // namespace

void InstallStorageHost() {
  // Built on the first call and kept until program exit, so the registered pointer outlives every
  // viewer and hub; repeated calls just set the same address again.
  static TWizardStorageHost host;
  SetStorageHost(&host);
}

// ---------------------------------------------------------------- viewer

TVisor_Orvela_Comun::TVisor_Orvela_Comun(IDC_Orvela& _idc)
    : TElementoGPS(OBJETO_GPS_VISOR_2D, nullptr), idc(_idc), DatosC(nullptr) {
  InstallStorageHost();
  g_VisorComunSingleton.store(this);
}

TVisor_Orvela_Comun::~TVisor_Orvela_Comun() {
  // The exchange needs a modifiable expected value. With viewers A then B, destroying A leaves B
  // registered; destroying B leaves null, not A.
  TVisor_Orvela_Comun* yo = this;
  g_VisorComunSingleton.compare_exchange_strong(yo, nullptr);
}

TVisor_Orvela_Comun* TVisor_Orvela_Comun::getInstance() { return g_VisorComunSingleton.load(); }

void TVisor_Orvela_Comun::SetDatosC(TDatos_Orvela* _DatosC) { DatosC = _DatosC; }

void TVisor_Orvela_Comun::SetDatosCStatusInformation(TManagerComm* manager_comm, TManagerUtils* manager_utils) {
  // Without a hub nothing is created, so SetDatos must come first; a second call keeps the
  // existing object and ignores the new managers.
  if (DatosC == nullptr || DatosC->statusInformation != nullptr) return;
  DatosC->statusInformation = new TStatusInformation(this, manager_comm, manager_utils);
}

// The idc passed here is this class's own member, not yet constructed, so the base may bind the
// reference but not use it.
TVisor_Orvela::TVisor_Orvela() : TVisor_Orvela_Comun(idc), athis(nullptr) {}

TVisor_Orvela::~TVisor_Orvela() {}

void TVisor_Orvela::SetDatos(TDatos_Orvela* _DatosC) {
  SetDatosC(_DatosC);
  if (DatosC == nullptr) return;
  if (DatosC->ListStorageElements == nullptr) DatosC->ListStorageElements = new TListStorageElements(this);
  // Also applied to a list the hub already had.
  DatosC->ListStorageElements->isInstaller(true);
}

void TVisor_Orvela::SetDatosStatusInformation(TManagerComm* manager_comm, TManagerUtils* manager_utils) {
  SetDatosCStatusInformation(manager_comm, manager_utils);
}

// ---------------------------------------------------------------- data hub

TDatos_Orvela::TDatos_Orvela(TElementoGPS* visor)
    : IndiceMapas(new TIndiceMapas(visor)), ListStorageElements(nullptr), statusInformation(nullptr) {
  InstallStorageHost();
}

TDatos_Orvela::~TDatos_Orvela() {
  // The hub is the one owner of the device list and of the statistics object.
  delete ListStorageElements;
  // Cleared at once, so code reached during the later deletes finds null instead of a freed list.
  ListStorageElements = nullptr;
  delete statusInformation;
  statusInformation = nullptr;
  delete IndiceMapas;
  IndiceMapas = nullptr;
}

void TDatos_Orvela::StatusInformationFTPServerStarted(const char* device_name, const char* device_version,
                                                      const char* device_id) {
  // A start reported before the statistics object exists is dropped, not queued.
  if (statusInformation == nullptr) return;
  statusInformation->FTPServerStarted(downloader_version.c_str(), downloader_os.c_str(), downloader_osType.c_str(),
                                      downloader_osEdition.c_str(), downloader_osBldVersion.c_str(), device_name,
                                      device_version, device_id);
}

// ---------------------------------------------------------------- cloud list

bool TNuvolsOrvel::Busca_Elemento_GPS(const TElementoGPS*) { return false; }

bool ListaNuvols_Busca_Elemento_GPS(const TElementoGPS* elem) { return Nuvols.Busca_Elemento_GPS(elem); }
