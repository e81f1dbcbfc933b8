/*
 * Finds storage devices and keeps them as elements in devices. Scan_Pl runs Scan_Th on the calling
 * thread or through a runner; Scan_Th removes drive elements, adds installations on the PC, probes
 * the drives, adds the cloud folder and posts OnEnScan. For each drive SmellDriveGPS returns a
 * code, mostly from the identity file RegInfo.ini, which Scan_Disk_Devices turns into an element
 * or a card to be matched by device id. Wi-Fi, ActiveSync and Bonjour calls change the same list.
 * No lock guards devices here, so it must not be used elsewhere while a scan runs.
 */
#include "TListStorageElements.h"

#include <cstring>

#include "TConfig.h"
#include "TDiccionarioVXR.h"
#include "TFitxUtils.h"
#include "TMonitorProc.h"
#include "TOrvelUtils.h"
#include "TProcesosLentos.h"
#include "TRegTimingFunction.h"
#include "TStorageElementBase.h"
#include "TStorageElementSeyvan_Pocket.h"
#include "TStorageElementSeyvan_byIP.h"
#include "TStorageElementUnits.h"
#include "TStorageHost.h"
#include "TmtpDevices.h"
#include "VLogG.h"
#include "VersionOrvel.h"
#include "platform/drives.h"

// Shared by all lists. Starting at -1 makes the first pass of Manage_Orvela_PC number 0.
std::atomic<int32_t> TListStorageElements::devices_refresh_times{-1};

namespace {

constexpr const char* kRegInfo = "RegInfo.ini";
constexpr const char* kRegInfoOld = "RegInfoOld.ini";
constexpr const char* kRegInfoBak = "RegInfo.ini.bak";
constexpr const char* kGpsIni = "gps.ini";

// The message a scanning monitor shows for a path (a null path counts as empty).
DString TextoEscaneando(const char* path) {
  return StorageHost().Translation("Txt.MgrDevices.Txt.Scanning", path != nullptr ? path : "");
}

// base + rel with every separator turned into '/'.
TStringNomFitx Junta(const TStringNomFitx& base, const char* rel) {
  TStringNomFitx nom;
  nom.str = base.str;
  nom.str << rel;
  nom.Arregla_dir_carac();
  return nom;
}

// "<folder of nom>/<name>".
TStringNomFitx EnSuCarpeta(const TStringNomFitx& nom, const char* name) {
  TStringNomFitx out;
  out.Set_Path_y_Fitx(nom.npath().c_str(), name);
  return out;
}

DString Mayus(const DString& s) {
  DString u(s);
  u.A_Mayusculas(true);
  return u;
}

DString Minus(const DString& s) {
  DString l(s);
  l.A_Minusculas(true);
  return l;
}

// A null b counts as empty, so two missing values compare equal. Where an empty id must match
// nothing, test is_null first, as the card matching does.
bool Iguales(const DString& a, const char* b) { return std::strcmp(a.c_str(), b != nullptr ? b : "") == 0; }

TStorageElementSeyvan_Pocket* Handheld(TStorageElementBase* e) {
  return dynamic_cast<TStorageElementSeyvan_Pocket*>(e);
}

}  // namespace

// ---------------------------------------------------------------- life

TListStorageElements::TListStorageElements(TVisor_Orvela* _Visor)
    : TElementoGPS(OBJETO_GPS_LISTA_GPS, StorageHost().ViewerElement(_Visor)),
      devices(10, 10, true),
      Bonjour_flag(0),
      active_sync_flag(2),
      Visor(_Visor),
      scanned(false),
      isinstaller(false),
      processing2(0),
      devices_no_orvel(10, 10, true),
      devices_retired(10, 10, true) {
  SetBitExpanded(true);
}

TListStorageElements::~TListStorageElements() {
  // A scan's end callback still waiting for the GUI thread would run on a dead list.
  CancelPostExecute(TNotifyEvent(&OnEnScan, &TFuncEvent::peDoFunc), nullptr);
  devices.Vacia();
  devices_no_orvel.Vacia();
  devices_retired.Vacia();
}

void TListStorageElements::Nom__Elemento(DString& nome) { nome = "Storage Elements"; }

// Compares addresses, not names or contents: first the list itself, then each device and what that
// device holds, and last the cloud list.
bool TListStorageElements::Busca_Elemento_GPS(const TElementoGPS& Objeto) {
  if (&Objeto == this) return true;
  for (int i = 0; i < devices.Numero(); ++i) {
    if (!devices.Existe(i)) continue;
    TStorageElementBase& e = devices[i];
    if (&Objeto == static_cast<const TElementoGPS*>(&e) || e.Busca_Elemento_GPS(Objeto)) return true;
  }
  return StorageHost().CloudListHolds(&Objeto);
}

// ---------------------------------------------------------------- the scan

TElementoGPS* TListStorageElements::Click_Command_Comm_Actualizar_Lista_GPS(TMonitorProc* monitor) {
  TObtenHijosParams params;
  params.monitor = monitor;
  Scan_Pl(&params);
  // Hands back the last element if the list has two or more, otherwise the list itself: with three
  // devices the one at index 2, with one device this. The list keeps the element, so the pointer
  // is good only until that element is removed.
  if (devices.Numero() >= 2 && devices.Existe(devices.Numero() - 1)) return &devices[devices.Numero() - 1];
  return this;
}

// Goes with the run of a scan handed to the runner: the runner deletes it once
// the scan function has returned, or at once when the function never starts.
class TFinScanEnHilo : public TProcesosLentosDataD {
 public:
  explicit TFinScanEnHilo(TListStorageElements* lista) : lista_(lista) {}
  // The count goes down in the destructor, so it does so whether the scan function returned or
  // never started. The list must outlive this object.
  ~TFinScanEnHilo() override { lista_->FinScanEnHilo(); }

 private:
  TListStorageElements* lista_;
};

// Pairs with the increment in Scan_Pl. Notifying while the lock is held keeps the waiter from
// going on, and perhaps deleting the list, before notify_all has finished with scan_cv_.
void TListStorageElements::FinScanEnHilo() {
  std::lock_guard<std::mutex> g(scan_mx_);
  --scans_en_hilo_;
  scan_cv_.notify_all();
}

// Entry point for the runner; params is the list that Scan_Pl passed as this. Scan_Th needs a real
// monitor, so a local one serves when the runner gives none.
bool TListStorageElements::func_scan_th(void* params, TStringErr&, TMonitorProc* monitor) {
  auto* lista = static_cast<TListStorageElements*>(params);
  TMonitorProc local;
  lista->Scan_Th(monitor != nullptr ? *monitor : local);
  return true;
}

void TListStorageElements::Scan_Pl(TObtenHijosParams* params) {
  TMonitorProc* monitor = params != nullptr ? params->monitor : nullptr;
  // With a monitor the scan runs to its end on the calling thread; the counter and the runner
  // below are not involved.
  if (monitor != nullptr) {
    Scan_Th(*monitor);
    return;
  }
  processing2.store(1);
  {
    std::lock_guard<std::mutex> g(scan_mx_);
    // Raised before the runner exists, so the matching decrement cannot come first. In a normal
    // run the count goes from 0 to 1, back to 0 when the TFinScanEnHilo object is deleted, and the
    // wait below is skipped.
    ++scans_en_hilo_;
  }
  TProcesosLentos runner(func_scan_th, this, "Scanning...", "VESSA");
  runner.show_string_error = true;
  runner.timeout_start_show = 5000;
  runner.paramsD = new TFinScanEnHilo(this);
  // If paramsD is still set afterwards, the delete that follows lowers the count through the
  // object's destructor. That has to happen before scan_mx_ is taken below: the destructor locks
  // the same mutex, and the wait would never see 0.
  runner.Ejecuta();
  // Not handed to a worker: the scan ran here and has ended.
  delete runner.paramsD;
  // The object is gone by now; left as it was, the pointer would dangle for the rest of the
  // runner's life.
  runner.paramsD = nullptr;
  // A progress window that gave up on the worker lets the runner return while
  // the scan still fills the list: nobody may read, rescan or delete it before
  // that scan has ended.
  std::unique_lock<std::mutex> l(scan_mx_);
  if (scans_en_hilo_ > 0) {
    VLogG(__func__, SVL_WARNING, Log_Local, 0, DISK_TAG, "waiting for the end of the scan on the worker");
    scan_cv_.wait(l, [this] { return scans_en_hilo_ == 0; });
  }
}

void TListStorageElements::Scan_Th(TMonitorProc& monitor) {
  // 1. Removal pass: what was found on drives goes; installations stay.
  bool met_pc = false;
  // Goes backwards so that a removal does not shift indexes still to be visited. Installations are
  // inserted at index 0 and drive elements appended, so for PC, E:, F: it handles F:, then E:, and
  // stops at the PC, which also skips step 2.
  for (int i = devices.Numero() - 1; i >= 0 && !met_pc; --i) {
    if (!devices.Existe(i)) continue;
    TStorageElementBase& e = devices[i];
    if (dynamic_cast<TStorageElementSeyvan_Orvela_PC*>(&e) != nullptr) {
      met_pc = true;
      break;
    }
    if (e.EsHardDrive()) {
      GarbageDelete(e);
      // Takes the element out without deleting it; devices_retired then keeps it until the list is
      // destroyed, so pointers to it held elsewhere do not dangle after a rescan.
      devices.Elimina_sinDelete(i);
      devices_retired.Anyade(e, -1);
    }
  }
  // 2. Installations on this PC.
  if (!met_pc) {
    if (isinstaller) {
      Manage_Orvela_PC(monitor);
    } else {
      TDatos_Orvela* datos = Visor != nullptr ? StorageHost().ViewerData(Visor) : nullptr;
      auto* pc = new TStorageElementSeyvan_Orvela_PC(this, datos);
      // Index 0 keeps the installation ahead of the drive elements, which the removal pass relies
      // on when it stops at the first one it meets.
      devices.Anyade(*pc, 0);
    }
  }
  // 3. Drives and MTP storages.
  Scan_Disk_Devices(monitor);
  // 4.
  if (active_sync_flag == 2) active_sync_flag = 3;
  // 5. The cloud folder, as the settings hold it now.
  if (Config != nullptr) {
    const DString cloud = Config->dirs_Seyvan_DropBox.GetDecodedValue();
    // With no cloud folder in the settings no element is made.
    if (!cloud.is_null()) {
      TStringNomFitx ini;
      ini.Set_Path_y_Fitx(cloud.c_str(), kGpsIni);
      auto* e = new TStorageElementSeyvan_Pocket(this, ini);
      devices.Anyade(*e, -1);
      e->Set_Only_SD_Device(true);
      e->InitFolders(cloud, DString(), DString(), false);
    }
  }
  // 6.
  SetBitExpanded(true);
  // Set before the callback is posted, so a handler that runs at once finds the list filled and
  // the scan marked as done.
  scanned.store(true);
  OnEnScan.DoPostExecute(nullptr, false, -1);
  monitor.texto_proceso = "END: TListStorageElements::Scan_Th";
}

// ---------------------------------------------------------------- installations on this PC

void TListStorageElements::Manage_Orvela_PC(TMonitorProc& monitor) {
  // fetch_add returns the old value, so adding 1 gives this pass its own number even if two lists
  // count at the same time: 0, 1, 2 and so on.
  const int32_t pasada = devices_refresh_times.fetch_add(1) + 1;
  DString data_root;
  DString pf_root;
  DString display;
  TStringNomFitx::GetStandardFolderPath(35, data_root, display);
  TStringNomFitx::GetStandardFolderPath(38, pf_root, display);
  monitor.texto_proceso = TextoEscaneando(nullptr);

  const TStringNomFitx data(data_root.c_str());
  const TStringNomFitx nom_ini(kGpsIni);
  VectorS<TStringNomFitx> files(5, 5);
  VectorS<TStringNomFitx> dirs(5, 5);
  // Passes 0 and 1 search below the program folder; from pass 2 on, the extended search gets the
  // whole unit that holds that folder.
  if (pasada < 2) {
    VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "Before Find_Files >>>>>>>>>>");
    TOrvelUtils::Find_Files(data, TStringNomFitx(pf_root.c_str()), nom_ini, files, dirs, monitor);
    VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "After Find_Files <<<<<<<<<<");
  } else {
    const TStringNomFitx unidad(TStringNomFitx(pf_root.c_str()).Obten_Unidad_Formateada().c_str());
    VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "Before Find_Files_Extended >>>>>>>>>>");
    TOrvelUtils::Find_Files_Extended(data, unidad, nom_ini, files, dirs, monitor);
    VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "After Find_Files_Extended <<<<<<<<<<");
  }

  // Only a "gps.ini" lying directly in a first-level folder of the data folder:
  // one folder more than the data folder itself has.
  TStringNomFitx raiz(data);
  // The final slash makes the last component count as a folder. If the data folder then counts as
  // 2 folders, carpetas is 3: a "gps.ini" in a folder directly inside it is kept, one lying in the
  // data folder itself (2) or a level deeper (4) is dropped.
  raiz.Set_Final_Slash();
  const int carpetas = raiz.Obten_Num_Carpetas() + 1;
  for (int i = 0; i < files.Numero(); ++i) {
    if (!files.Existe(i)) continue;
    monitor.Incre(1);
    monitor.texto_proceso = files[i].str;
    // Leaves a gap instead of moving the later entries up, so the forward loop skips none;
    // Compacta closes the gaps afterwards.
    if (files[i].Obten_Num_Carpetas() != carpetas) files.Elimina_sinDesp(i);
  }
  files.Compacta(true);
  for (int i = 0; i < files.Numero(); ++i) {
    if (files.Existe(i)) Add_Device_Manage_Orvela_PC(files[i], dirs, monitor);
  }
}

// Turns one "gps.ini" into an element according to the product named in the RegInfo.ini beside it.
// A product of the PC program goes to the front of the list, "Seyvan" or "Windows" becomes a
// handheld element at the end, and any other product adds nothing.
void TListStorageElements::Add_Device_Manage_Orvela_PC(TStringNomFitx nom, VectorS<TStringNomFitx>& dirs,
                                                       TMonitorProc&) {
  const TStringNomFitx reginfo = EnSuCarpeta(nom, kRegInfo);
  TStringNomFitx carpeta(nom.npath().c_str());
  DString padre;
  DString nom_carpeta;
  carpeta.Separa_Carpeta_Padre_y_Esta(padre, nom_carpeta);

  DString device_id, version, os, product, unittype, unitletter, cid;
  TOrvelUtils::Read_Device_Id_From_RegInfo_ini(reginfo, device_id, version, os, product, unittype, unitletter, cid);

  TStorageElementBase* added = nullptr;
  if (IsVessaAevaProduct(product)) {
    // The parameter nom hides the member, so this-> is needed; without it the path that
    // Set_GPS_Ini receives below would be overwritten by the product name.
    this->nom.str = product;
    auto* pc = new TStorageElementSeyvan_Orvela_PC(this, Visor != nullptr ? StorageHost().ViewerData(Visor) : nullptr);
    devices.Anyade(*pc, 0);
    pc->soft_version = version;
    added = pc;
  } else if (Iguales(product, "Seyvan") || Iguales(product, "Windows")) {
    auto* e = new TStorageElementSeyvan_Pocket(this, nom);
    devices.Anyade(*e, -1);
    e->prg_dir = TFitxUtils::Find_Dir_In_Files(nom, dirs).str;
    added = e;
  }
  if (added == nullptr) return;
  DString nombre;
  // Product "Seyvan" in folder "Data1" gives "Seyvan : Data1"; without a product just the folder
  // name is shown.
  if (!product.is_null()) nombre << product << " : ";
  nombre << nom_carpeta;
  added->nom.str = nombre;
  added->device_id = device_id;
  added->Set_GPS_Ini(nom);
}

// ---------------------------------------------------------------- drives

bool TListStorageElements::Scan_Disk_Devices(TMonitorProc& monitor) {
  VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, ">>>>>>>>>>");
  // Taken before anything is added, so the return value can tell whether this pass found a new
  // device.
  const int antes = devices.Numero();
  devices_no_orvel.Vacia();
  // Saved before the new reading replaces it: the two texts decide on the disconnect notice, the
  // connect notice and the result.
  old_sdrives = sdrives;
  // The table is cached: a stick plugged in since the last look must show.
  plat::ReloadDrives();
  VectorS<DString> drives(10, 10);
  TFitxUtils::GetLogicalDriveStringsB(drives, sdrives, monitor);
  if (sdrives.strlen() < old_sdrives.strlen()) BeepDisconnect();
  VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "sdrives=%s - old_sdrives=%s", sdrives.c_str(),
        old_sdrives.c_str());

  monitor.Start(drives.Numero());
  VectorS<TStringNomFitx> cards(3, 3);
  {
    TRegTimingFunction timing("Slow  TListStorageElements::Scan_Disk_Devices ", 400, true, false, true);
    for (int i = drives.Numero() - 1; i >= 0; --i) {
      if (!drives.Existe(i)) continue;
      const DString drive = drives[i];
      monitor.Incre(1);
      DString texto("Scanning drive: ");
      texto << drive;
      monitor.texto_proceso = texto;
      // The drive type is asked only for names of the form "X:". Network, optical, unknown and
      // rootless drives are skipped; an MTP storage has no such letter and goes straight to the
      // probes.
      if (drive.strlen() >= 2 && drive[1] == ':') {
        const UINT tipo = plat::DriveType(drive.c_str());
        if (tipo == DRIVE_REMOTE || tipo == DRIVE_CDROM || tipo == DRIVE_UNKNOWN || tipo == DRIVE_NO_ROOT_DIR) continue;
      }
      TStringNomFitx nom;
      const int code = SmellDriveGPS(drive.c_str(), nom);
      switch (code) {
        case kDeviceProgram:
        case kOldModel:
        case kAppData:
        case kCorrupted: {
          // The recovery runs before the element is built, so the constructor already meets the
          // volume as the recovery left it.
          if (code == kCorrupted) TStorageElementSeyvan_Pocket::BasicRecover(nom.Obten_Unidad_Formateada());
          auto* e = new TStorageElementSeyvan_Pocket(this, nom);
          devices.Anyade(*e, -1);
          // Needs an earlier reading that differs from this one, so the first scan and a rescan
          // with unchanged drives stay silent.
          if (sdrives != old_sdrives && !old_sdrives.is_null()) BeepConnect();
          break;
        }
        // Cards are set aside until the loop has ended, because the device a card belongs to may
        // sit on a drive that is looked at later.
        case kSdCard:
        case 6:
        case kAndroidRemovable: cards.Anyade(nom, -1); break;
        // Volumes without a device get an element too, in a list of their own that is emptied at
        // the start of each pass.
        case kNoDevice: devices_no_orvel.Anyade(*new TStorageElementSeyvan_Pocket(this, nom), -1); break;
        default: break;
      }
    }
  }
  monitor.texto_proceso = "End Scan 1";

  // SD cards: only those with a valid identity.
  VectorS<DString> ids(3, 3);
  VectorS<int32_t> valid(3, 3);
  for (int i = 0; i < cards.Numero(); ++i) {
    // One id is added per card even when reading fails, because ids, valid and cards are matched
    // by index.
    DString& id = ids.Anyade(-1);
    DString version, os, product, unittype, unitletter, cid;
    const bool ok = cards.Existe(i) && TOrvelUtils::Read_Device_Id_From_RegInfo_ini(cards[i], id, version, os, product,
                                                                                    unittype, unitletter, cid);
    if (!ok) id = "";
    valid.Anyade(ok ? 1 : 0, -1);
  }
  // Removes from both lists at the same index, from the end, so that ids[c] still belongs to
  // cards[c] and the indexes in valid stay right for the cards not yet visited.
  for (int i = cards.Numero() - 1; i >= 0; --i) {
    if (valid.Existe(i) && valid[i] != 0) continue;
    cards.Elimina(i);
    ids.Elimina(i);
  }
  cards.Compacta(true);
  ids.Compacta(true);

  // Cards of connected devices give their folders to their device.
  for (int d = 0; d < devices.Numero(); ++d) {
    TStorageElementSeyvan_Pocket* e = devices.Existe(d) ? Handheld(&devices[d]) : nullptr;
    if (e == nullptr || !e->Requires_SD_extra(cards)) continue;
    DString folder, unittype, unitletter;
    for (int c = 0; c < cards.Numero(); ++c) {
      // A card without an id belongs to no device, least of all one without an id.
      if (ids[c].is_null() || !Iguales(ids[c], e->device_id.c_str())) continue;
      // The loop goes on after a match, so if two cards bear the device's id the later one
      // supplies the folder, unit type and unit letter.
      folder = cards[c].npath();
      DString id, version, os, product, cid;
      unittype = "";
      unitletter = "";
      TOrvelUtils::Read_Device_Id_From_RegInfo_ini(cards[c], id, version, os, product, unittype, unitletter, cid);
    }
    if (!folder.is_null()) e->InitFolders(folder, unittype, unitletter, true);
  }

  Corrupted_Devices(devices);
  Check_Update_SD_No_Device(cards, ids);
  monitor.texto_proceso = "End Scan 2";
  VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "<<<<<<<<<<");
  // False in a single case: there was an earlier reading, the drive text has grown since, and no
  // device was added. A plugged stick that holds nothing known gives false; a first scan gives
  // true.
  return sdrives.strlen() <= old_sdrives.strlen() || old_sdrives.is_null() || devices.Numero() > antes;
}

// Returns the code for what a volume holds and puts the path that proved it in nom. Access to the
// volume is tested first, then SmellDriveGPS_Probes tries the known layouts in order.
int TListStorageElements::SmellDriveGPS(const char* drive, TStringNomFitx& nom) {
  const char* d = drive != nullptr ? drive : "";
  if (std::strncmp(d, "A:", 2) == 0) {
    VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "not accepted diskettes . drive=%s", d);
    return kNoDevice;
  }
  TStringNomFitx base;
  TStringErr_i err;
  TOrvelUtils::GetPathVolume(d, base, err);
  // These two flags steer the probes below: the first lets DeviceGone ask the MTP layer, the
  // second is reset for each volume so that one lost device does not end the search on the next.
  probing_mtp_ = EsPathMTP(base.nom_total());
  mtp_gone_ = false;
  if (TFitxUtils::Verifica_Existencia_Carpeta(base)) {
    VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "drive exists . drive=%s ---------------", d);
  } else {
    // A volume that fails the existence test gets a second chance: if its root lists at least one
    // entry, the probes still run.
    TStringNomFitx carpeta(base);
    carpeta.Set_Final_Slash();
    VectorS<TStringNomFitx> entradas(50, 50);
    if (!carpeta.str.is_null()) TOrvelUtils::Files_Carpeta(carpeta, entradas, false, true, DString());
    if (entradas.Numero() == 0) {
      VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "drive not exists . drive=%s ------------", d);
      return kNoDevice;
    }
  }
  const int code = SmellDriveGPS_Probes(base, nom);
  VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "drive=%s . nom=%s . deviceType=%i", d, nom.nom_total(), code);
  if (code != kNoDevice) VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "***** device found *****");
  probing_mtp_ = false;
  return code;
}

// The first layout that fits decides, so the order matters. "SeyvanData\\RegInfo.ini" is tried
// twice: with Android and version "3.2" it marks a device, while the same file with version "6.0"
// fails that probe and, if nothing in between fits, is taken as an SD card.
int TListStorageElements::SmellDriveGPS_Probes(const TStringNomFitx& base, TStringNomFitx& nom) {
  struct Android {
    const char* rel;
    char major;
  };
  static const Android android[] = {
      {"Android\\data\\com.orvela.seyvanfull\\files\\SeyvanData\\RegInfo.ini", '5'},
      {"Android\\data\\com.orvela.seyvan\\files\\SeyvanData\\RegInfo.ini", '5'},
      {"SeyvanData\\RegInfo.ini", '3'},
  };
  for (const Android& a : android) {
    bool removable = false;
    if (SmellDriveGPSTypeAndroid(base, a.rel, nom, removable, a.major)) {
      return removable ? kAndroidRemovable : kDeviceProgram;
    }
    // Once the device has gone, a failed probe says nothing about the file, so the search ends
    // instead of trying the remaining layouts.
    if (mtp_gone_) return kNoDevice;
  }
  if (SmellDriveGPSTypeOldModel4(base, "SeyvanData\\AppData\\RegInfo.ini", nom)) return kOldModel;
  if (mtp_gone_) return kNoDevice;
  if (SmellDriveGPSTypeOld(base, "Seyvan\\gps.ini", nom)) return kDeviceProgram;
  if (mtp_gone_) return kNoDevice;
  if (SmellDriveGPSFind(base, "AppData\\RegInfo.ini", nom)) return kAppData;
  static const char* const plain[] = {
      "Android\\data\\com.orvela.seyvanfull\\files\\RegInfo.ini",
      "Android\\data\\com.orvela.seyvan\\files\\RegInfo.ini",
      "SeyvanData\\RegInfo.ini",
      "RegInfo.ini",
  };
  for (const char* rel : plain) {
    if (mtp_gone_) return kNoDevice;
    if (SmellDriveGPSFind(base, rel, nom)) return kSdCard;
  }
  if (mtp_gone_) return kNoDevice;
  if (SmellDriveGPSTypeCorrupted(base, "SeyvanData\\AppData\\temp\\RegInfo.ini", nom)) return kCorrupted;
  return kNoDevice;
}

// Reports whether the MTP device being probed has disappeared; for other volumes the answer is
// false without a query. A positive answer is remembered in mtp_gone_, so later probes of this
// volume return early without asking the device again.
bool TListStorageElements::DeviceGone(const TStringNomFitx& path) {
  if (!probing_mtp_) return false;
  if (mtp_gone_) return true;
  DString id;
  TStringErr_i err;
  TCriticalSectionVXREntra g(MTP.Lock());
  // A null result alone may just mean a missing file. The error text must match too, its final
  // space included, or the device counts as present.
  if (MTP.FullPathTo_FileID(path, id, err) == nullptr && Iguales(err, "Device not found ")) {
    VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "device gone . path=%s", path.nom_total());
    mtp_gone_ = true;
  }
  return mtp_gone_;
}

// Accepts the identity file only if it names Android and the wanted major version; the unit is
// then asked whether it is removable, which separates a card from a device. nom keeps the tried
// path even when the result is false.
bool TListStorageElements::SmellDriveGPSTypeAndroid(const TStringNomFitx& base, const char* rel, TStringNomFitx& nom,
                                                    bool& removableUnit, char majorVersion) {
  removableUnit = false;
  bool found = SmellDriveGPSFind(base, rel, nom);
  if (found) {
    DString os, product, version, unittype;
    TStringErr_i err;
    GetRegInfo(nom, os, product, version, unittype, err);
    // Only the first character is compared, so '5' accepts "5.1" and rejects "4.4". The length
    // test comes first so that an empty version is not indexed.
    found = Iguales(Minus(os), "android") && version.strlen() > 0 && version[0] == majorVersion;
    if (found) {
      TStringNomFitx carpeta(nom.Obten_Carpeta().c_str());
      removableUnit = TFitxUtils::IsRemovableUnit(carpeta);
    }
  }
  VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "nom=%s found=%i removableUnit=%i", nom.nom_total(),
        found ? 1 : 0, removableUnit ? 1 : 0);
  return found;
}

bool TListStorageElements::SmellDriveGPSTypeOldModel4(const TStringNomFitx& base, const char* rel,
                                                      TStringNomFitx& nom) {
  bool found = SmellDriveGPSFind(base, rel, nom);
  if (found) {
    DString os, product, version, unittype;
    TStringErr_i err;
    GetRegInfo(nom, os, product, version, unittype, err);
    found = Iguales(product, GetProductName(product_Model4).c_str());
  }
  VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "nom=%s . found=%i", nom.nom_total(), found ? 1 : 0);
  return found;
}

// The file alone is not enough: a card can carry the same folder, so the unit type in its identity
// has to rule that out.
bool TListStorageElements::SmellDriveGPSTypeOld(const TStringNomFitx& base, const char* rel, TStringNomFitx& nom) {
  if (!SmellDriveGPSFind(base, rel, nom)) return false;
  TStringErr_i err;
  return CheckInternalDriveGPS(base, err);
}

bool TListStorageElements::SmellDriveGPSTypeCorrupted(const TStringNomFitx& base, const char* rel,
                                                      TStringNomFitx& nom) {
  if (!SmellDriveGPSFind(base, rel, nom)) return false;
  DString os, product, version, unittype;
  TStringErr_i err;
  GetRegInfo(nom, os, product, version, unittype, err);
  if (!CheckInternalDriveGPS(base, err)) return false;
  // Replaces the temporary identity path with the usual "gps.ini" path, whose existence is not
  // tested here. Scan_Disk_Devices takes from it the unit to recover and builds the element on it.
  nom = Junta(base, "Seyvan\\gps.ini");
  return true;
}

bool TListStorageElements::SmellDriveGPSFind(const TStringNomFitx& base, const char* rel, TStringNomFitx& nom) {
  nom = Junta(base, rel);
  // A missing RegInfo.ini may be rebuilt from its old copy, so a probe can write to the volume.
  // That is not tried once the device has gone.
  const bool found = SmellDriveGPSFindFile(nom) || (!mtp_gone_ && RestoreRegInfoIni(nom, rel));
  VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "nom=%s . found=%i", nom.nom_total(), found ? 1 : 0);
  return found;
}

// Goes from the direct test to the folder listing, which can show a file the direct test missed.
// The check for a lost device stands between them to spare a listing that cannot succeed.
bool TListStorageElements::SmellDriveGPSFindFile(const TStringNomFitx& nom) {
  if (mtp_gone_) return false;
  if (TFitxUtils::Verifica_Existencia_Archivo(nom)) return true;
  VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "Not found by Verifica . nom=%s . found=%i", nom.nom_total(), 0);
  // A device that stopped answering would be detected anew by every later look.
  if (DeviceGone(nom)) return false;
  return FindArchivoListFolder(nom);
}

bool TListStorageElements::FindArchivoListFolder(const TStringNomFitx& nom) {
  if (mtp_gone_) return false;
  const TStringNomFitx carpeta(nom.Obten_Carpeta().c_str());
  VectorS<TStringNomFitx> entradas(50, 50);
  bool found = false;
  if (!carpeta.str.is_null()) {
    TOrvelUtils::Files_Carpeta(carpeta, entradas, false, false, DString());
    const char* buscado = nom.nom_fitx_ext();
    for (int i = 0; i < entradas.Numero() && !found; ++i) {
      // The comparison is case-sensitive: "reginfo.ini" in the listing does not satisfy a search
      // for "RegInfo.ini".
      found = entradas.Existe(i) && std::strcmp(entradas[i].nom_fitx_ext(), buscado) == 0;
    }
  }
  VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "Encontrado por este metodo. nom=%s . found=%i ---------",
        nom.nom_total(), found ? 1 : 0);
  return found;
}

bool TListStorageElements::CheckInternalDriveGPS(TStringNomFitx drive, TStringErr& string_error) {
  const TStringNomFitx reginfo = Junta(drive, "Seyvan\\RegInfo.ini");
  DString os, product, version, unittype;
  // Internal is the default, also when the identity file is missing or unreadable. Only the listed
  // pairs of product and unit type change it: Model1 with "Storage Card" gives false, whereas
  // Model3 with "SD Card" stays true because it needs "SDMMC". Both texts are upper-cased, so case
  // does not matter.
  bool interna = true;
  const bool leido = TFitxUtils::Verifica_Existencia_Archivo(reginfo) &&
                     GetRegInfo(reginfo, os, product, version, unittype, string_error);
  VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "reginfo=%s . return=%i", reginfo.nom_total(), leido ? 1 : 0);
  if (leido) {
    const DString p = Mayus(product);
    const DString u = Mayus(unittype);
    auto es = [&p](EProduct prod) { return Iguales(p, Mayus(DString(GetProductName(prod).c_str())).c_str()); };
    if (es(product_Model1) && Iguales(u, "STORAGE CARD")) interna = false;
    if ((es(product_Model2) || es(product_Model2Plus) || es(product_Model2Dos) || es(product_Model2DosPlus) ||
         es(product_Model5) || es(product_Model5Plus)) &&
        Iguales(u, "SD CARD")) {
      interna = false;
    }
    if (es(product_Model3) && Iguales(u, "SDMMC")) interna = false;
  }
  VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "os=%s . product=%s . unittype=%s", os.c_str(), product.c_str(),
        unittype.c_str());
  return interna;
}

// ---------------------------------------------------------------- the identity file

bool TListStorageElements::GetRegInfo(TStringNomFitx reginfo, DString& os, DString& product, DString& version,
                                      DString& unittype, TStringErr& string_error) {
  // The outputs are emptied first, so after a failed read the caller finds empty texts and not
  // those of an earlier file.
  os = "";
  product = "";
  version = "";
  unittype = "";
  TDiccionarioVXR dicc;
  bool leido = false;
  // The size is checked before loading, because the file lies on a foreign drive and could be of
  // any length.
  if (TFitxUtils::FileSize(reginfo) > TOrvelUtils::kMaxRegInfoBytes) {
    string_error = "identity file too large";
  } else {
    leido = dicc.LeeFitx(reginfo, string_error);
  }
  if (leido) {
    os = dicc["os"];
    product = dicc["product"];
    unittype = dicc["unittype"];
    version = dicc["version"];
  }
  VLogG("GetRegInfo", SVL_DEBUGX, Log_Local, 0, DISK_TAG, "reginfo=%s . return=%i", reginfo.nom_total(), leido ? 1 : 0);
  VLogG("GetRegInfo", SVL_DEBUGX, Log_Local, 0, DISK_TAG, "os=%s . product=%s . version=%s . unittype=%s", os.c_str(),
        product.c_str(), version.c_str(), unittype.c_str());
  return leido;
}

// Puts RegInfoOld.ini back as RegInfo.ini, saving a RegInfo.ini that is there after all as
// RegInfo.ini.bak. It looks for files with SmellDriveGPSFindFile, since SmellDriveGPSFind would
// call back into this method.
bool TListStorageElements::RestoreRegInfoIni(const TStringNomFitx& nom, const char*) {
  if (std::strcmp(nom.nom_fitx_ext(), kRegInfo) != 0) return false;
  const TStringNomFitx old = EnSuCarpeta(nom, kRegInfoOld);
  if (!SmellDriveGPSFindFile(old)) return false;
  const TStringNomFitx bak = EnSuCarpeta(nom, kRegInfoBak);
  // A link on the drive could send the restored file anywhere on the PC.
  if (!storage_units::DentroDeUnidad(nom.str)) {
    VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "not restored through a link . nom=%s", nom.nom_total());
    return false;
  }
  // Copies between two objects of an MTP storage go through the PC.
  if (SmellDriveGPSFindFile(nom)) storage_units::CopiaArchivo(nom, bak);
  if (!storage_units::CopiaArchivo(old, nom)) return false;
  // The copy counts only if the file can be found afterwards, as the probe that asked for it will
  // read it next.
  if (!SmellDriveGPSFindFile(nom)) return false;
  DString os, product, version, unittype;
  TStringErr_i err;
  GetRegInfo(nom, os, product, version, unittype, err);
  VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "reginfo.ini restored from RegInfoOld.ini . nom=%s . nomold=%s",
        nom.nom_total(), old.nom_total());
  VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "os=%s . product=%s . version=%s . unittype=%s", os.c_str(),
        product.c_str(), version.c_str(), unittype.c_str());
  return true;
}

// ---------------------------------------------------------------- SD cards

TStringNomFitx TListStorageElements::UpdateFolderOfProduct(const DString& product) {
  // An empty path is the answer for a refused product, which Check_Update_SD_No_Device treats as
  // no update available. Product "Abc" gives the folder "update/Abc" beside the program.
  TStringNomFitx out;
  const char* p = product.c_str();
  // The product comes from the card: it names a folder of ours only as a plain name.
  if (product.is_null() || std::strchr(p, '/') != nullptr || std::strchr(p, '\\') != nullptr ||
      std::strchr(p, ':') != nullptr || std::strstr(p, "..") != nullptr) {
    return out;
  }
  TStringNomFitx update;
  update.Set_Path_y_Fitx(TStringNomFitx::Ret_Path_Exe().c_str(), "update");
  out.Set_Path_y_Fitx(update.nom_total(), p);
  return out;
}

// Handles cards that match no handheld in the list. Each gets an element of its own, which stays
// if an update file could be offered to the card or its system is Android, and is removed
// otherwise.
void TListStorageElements::Check_Update_SD_No_Device(VectorS<TStringNomFitx>& cards, VectorS<DString>& ids) {
  // 1. Cards whose device is in the list are that device's.
  VectorS<TStringNomFitx> sueltas(3, 3);
  for (int c = 0; c < cards.Numero(); ++c) {
    if (!cards.Existe(c)) continue;
    bool suya = false;
    // A card without an id goes to the loose ones at once; compared as text, its empty id would
    // match a device whose id is empty too.
    const bool con_id = ids.Existe(c) && !ids[c].is_null();
    for (int d = 0; d < devices.Numero() && con_id && !suya; ++d) {
      TStorageElementSeyvan_Pocket* e = devices.Existe(d) ? Handheld(&devices[d]) : nullptr;
      suya = e != nullptr && Iguales(ids[c], e->device_id.c_str());
    }
    if (!suya) sueltas.Anyade(cards[c], -1);
  }
  // 2-4. One element per remaining card.
  for (int c = 0; c < sueltas.Numero(); ++c) {
    const TStringNomFitx& card = sueltas[c];
    auto* e = new TStorageElementSeyvan_Pocket(this, card);
    devices.Anyade(*e, -1);
    if (e->Is_Bad_Device()) {
      devices.EliminaP(e);
      continue;
    }
    e->Set_Only_SD_Device(true);
    DString device_id, version, os, product, unittype, unitletter, cid;
    TOrvelUtils::Read_Device_Id_From_RegInfo_ini(card, device_id, version, os, product, unittype, unitletter, cid);
    DString producto(product);
    // From 250 on, the product name is cut at the first "Plus", so both variants share one update
    // folder: for "AbcPlus" the position is 3 and "Abc" remains. Up to 249 the full name is used.
    if (e->Version_Programa_100() > 249) {
      const int plus = producto.strstrpos("Plus");
      if (plus >= 0) {
        DString corto;
        corto.strncpy(product.c_str(), plus);
        producto = corto;
      }
    }
    TStringNomFitx origen = UpdateFolderOfProduct(producto);
    if (!origen.str.is_null()) origen.Set_Path_y_Fitx(origen.nom_total(), "update.xml");
    TStringNomFitx destino;
    const DString unidad_dest = storage_units::FormaVolumen(unitletter);
    if (!unidad_dest.is_null()) destino.Set_Path_y_Fitx(unidad_dest.c_str(), "update.xml");
    const bool origen_existe = !origen.str.is_null() && TFitxUtils::Verifica_Existencia_Archivo(origen);
    // The letter comes from the card's identity file, so the target is checked to lie on that unit
    // before anything is written there.
    const bool destino_ok = !unidad_dest.is_null() && storage_units::DentroDeUnidad(destino.str);
    const char* traza = nullptr;
    bool quitar = false;
    if (origen_existe && destino_ok) {
      storage_units::CopiaArchivo(origen, destino);
      // Comes after the copy, so that the element works with the update file just placed on the
      // card.
      e->Manage_Update_Xml();
      const DString carpeta = card.npath();
      if (!carpeta.is_null()) e->InitFolders(carpeta, unittype, unitletter, true);
    } else if (Iguales(Minus(os), "android")) {
      traza = "Dispositivo en SD";
    } else {
      traza = "Device not valid";
      quitar = true;
    }
    if (traza != nullptr && GetLogLevel() > 7) {
      DString linea(traza);
      linea << " . origenExiste=" << (origen_existe ? 1 : 0) << " . dist_origen=" << origen.str
            << " . destinoCorrecto=" << (destino_ok ? 1 : 0) << " . dir_dest=" << destino.str
            << " . Device=" << e->nom.str << " . Device ID=" << device_id << " . Version=" << version << " . OS=" << os
            << " . Product=" << product << " . UnitType=" << unittype << " . UnitLetter=" << unitletter
            << " . CID=" << cid;
      VLogG("Check_Update_SD_No_Device", SVL_DEBUGX, Log_Local, 0, DISK_TAG, "%s", linea.c_str());
    }
    // Removed only here because the trace above still reads the element's name; e must not be used
    // after this.
    if (quitar) devices.EliminaP(e);
  }
}

void TListStorageElements::Corrupted_Devices(VectorP<TStorageElementBase>&) {}

// ---------------------------------------------------------------- notifications

TStringNomFitx TListStorageElements::SoundFile(bool connect) {
  TStringNomFitx sonidos;
  sonidos.Set_Path_y_Fitx(TStringNomFitx::Ret_Path_Exe().c_str(), "symbols/sounds");
  TStringNomFitx out;
  out.Set_Path_y_Fitx(sonidos.nom_total(), connect ? "InsertDev.wav" : "RemoveDev.wav");
  return out;
}

void TListStorageElements::BeepConnect() {
  // Writes the path of the sound to the log and plays nothing.
  VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "%s", SoundFile(true).nom_total());
}

void TListStorageElements::BeepDisconnect() {
  VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "%s", SoundFile(false).nom_total());
}

// ---------------------------------------------------------------- the Wi-Fi device

bool TListStorageElements::Click_Command_Comm_Connect_Seyvan_byIP(int mode, TStringErr& string_error, const char* ip,
                                                                  const char* passw, TMonitorProc* monitor) {
  // Mode 3 connects nothing: it drops the devices that fail their connection check and returns
  // false, which is no sign of an error here.
  if (mode == 3) {
    for (int i = devices.Numero() - 1; i >= 0; --i) {
      if (devices.Existe(i) && !devices[i].Verifica_Conexion()) devices.Elimina(i);
    }
    return false;
  }
  // The earlier Wi-Fi device goes also when its identity named no unit type (and
  // so no unit letter): it would stay beside the new one, its "FTP1:" paths
  // served by the new session, or by none after a failed connection.
  for (int i = devices.Numero() - 1; i >= 0; --i) {
    if (!devices.Existe(i)) continue;
    if (Iguales(devices[i].unitletter, "FTP1") || dynamic_cast<TStorageElementSeyvan_byIP*>(&devices[i]) != nullptr) {
      devices.Elimina(i);
    }
  }
  DString ip_cfg;
  DString passw_cfg;
  if (Config != nullptr) {
    ip_cfg = Config->Conn_iPhone_IP.c_str();
    passw_cfg = Config->Conn_iPhone_Passw.c_str();
  }
  // Address and password count only as a pair; if either is null, both are taken from the
  // settings.
  const bool dados = ip != nullptr && passw != nullptr;
  auto* e = new TStorageElementSeyvan_byIP(this, dados ? ip : ip_cfg.c_str(), dados ? passw : passw_cfg.c_str());
  const bool ok = e->InitDlg(string_error, monitor);
  // The element joins the list only after its session is up. Until then no list holds it, so a
  // failure has to delete it here.
  if (ok) {
    devices.Anyade(*e, -1);
  } else {
    delete e;
  }
  SetBitExpanded(true);
  return ok;
}

// ---------------------------------------------------------------- further operations

void TListStorageElements::PostReScan() {
  // Marks the list as not scanned and clears the flag set by Scan_Pl; the scan itself must be
  // started by a separate call.
  scanned.store(false);
  processing2.store(0);
}

// Runs the drive stage alone, on the calling thread: no removal pass, no installations, no cloud
// folder and no OnEnScan.
void TListStorageElements::doScan_Disk_Devices(TObject*) {
  VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "doScan_Disk_Devices >>>>>>>>>>");
  TMonitorProc monitor;
  Scan_Disk_Devices(monitor);
  VLogG(__func__, SVL_DEBUGX, Log_Local, 0, DISK_TAG, "doScan_Disk_Devices <<<<<<<<<<");
}

// Compares units, not full paths: any path on the unit that holds a device's SD or storage card
// folder gives true. Empty units are ruled out on both sides, since two of them could otherwise
// match.
bool TListStorageElements::IsDevice(const TStringNomFitx& path) {
  const DString unidad = path.Obten_Unidad_Formateada();
  if (unidad.is_null()) return false;
  const TStringNomFitx u(unidad.c_str());
  for (int i = 0; i < devices.Numero(); ++i) {
    TStorageElementSeyvan_Pocket* e = devices.Existe(i) ? Handheld(&devices[i]) : nullptr;
    if (e == nullptr || !e->IsDevice()) continue;
    const DString sd = TStringNomFitx(e->Get_SD_Dir().c_str()).Obten_Unidad_Formateada();
    const DString card = TStringNomFitx(e->Get_Storage_Card_Dir().c_str()).Obten_Unidad_Formateada();
    if ((!sd.is_null() && TStringNomFitx(sd.c_str()) == u) || (!card.is_null() && TStringNomFitx(card.c_str()) == u)) {
      return true;
    }
  }
  return false;
}

TStorageElementSeyvan_byIP* TListStorageElements::Get_iPhone() {
  for (int i = 0; i < devices.Numero(); ++i) {
    if (!devices.Existe(i)) continue;
    if (auto* e = dynamic_cast<TStorageElementSeyvan_byIP*>(&devices[i])) return e;
  }
  return nullptr;
}

// Installations go in at index 0, so if there are several, the one added last is returned.
TStorageElementSeyvan_Orvela_PC* TListStorageElements::Get_Orvela() {
  for (int i = 0; i < devices.Numero(); ++i) {
    if (!devices.Existe(i)) continue;
    if (auto* e = dynamic_cast<TStorageElementSeyvan_Orvela_PC*>(&devices[i])) return e;
  }
  return nullptr;
}

// Returns true even for a null element or a repair that failed; the result says only that the
// function ran.
bool TListStorageElements::func_repair_seyvan(void* param, TStringErr&, TMonitorProc*) {
  auto* e = static_cast<TStorageElementSeyvan_Pocket*>(param);
  if (e != nullptr) e->Click_Command_Popup_Archivo_Repair_Seyvan(false);
  return true;
}

// Message 1 connects when no ActiveSync device is listed, message 2 removes those that are. Any
// message sets the flag to 4; it ends at 1 only after a removal, so message 2 with none listed
// leaves 4.
void TListStorageElements::MsgActiveSync(int msg) {
  active_sync_flag = 4;
  bool hay = false;
  for (int i = 0; i < devices.Numero() && !hay; ++i) hay = devices.Existe(i) && devices[i].EsActiveSync();
  if (msg == 1 && !hay) {
    Click_Command_Comm_Connect_Seyvan_byActiveSync(false);
  } else if (msg == 2 && hay) {
    for (int i = devices.Numero() - 1; i >= 0; --i) {
      if (devices.Existe(i) && devices[i].EsActiveSync()) devices.Elimina(i);
    }
    active_sync_flag = 1;
  }
}

bool TListStorageElements::Click_Command_Comm_Connect_Seyvan_byActiveSync(bool give_error) {
  if (Scan_Active_Sync()) return true;
  VLogG(__func__, SVL_WARNING, Log_Local, 0, DISK_TAG, "ActiveSync device not connected");
  (void)give_error;  // no message box in this program
  return false;
}

bool TListStorageElements::Scan_Active_Sync() { return true; }

bool TListStorageElements::Click_Command_Popup_Archivo_DisconectDevice(TElementoGPS* elem) {
  auto* e = dynamic_cast<TStorageElementBase*>(elem);
  if (e == nullptr) return false;
  // A negative index means the element is not in this list; the call still returns true, because
  // false is kept for a node that is not a storage element. After Elimina, elem must not be used.
  const int i = devices.Busca_Numero(*e);
  if (i >= 0) devices.Elimina(i);
  BeepDisconnect();
  return true;
}

void TListStorageElements::DoCallBackFromPlugIn_Bonjour(int command, const char* data) {
  const char* d = data != nullptr ? data : "";
  switch (command) {
    case 2: VLogG(__func__, SVL_WARNING, Log_Local, 0, WIFI_TAG, "Error Bonjour: %s\r\n", d); break;
    case 3:
      for (int i = devices.Numero() - 1; i >= 0; --i) {
        if (devices.Existe(i) && dynamic_cast<TStorageElementSeyvan_byIP*>(&devices[i]) != nullptr) devices.Elimina(i);
      }
      break;
    case 1:
      if (Config == nullptr) break;
      // Connecting takes two notices. With the flag at 1, the first address is stored and the flag
      // becomes 3; a later notice with the same address then connects. With the flag at 0, its
      // starting value, or with another address, the notice is ignored.
      if (Bonjour_flag == 1) {
        Config->Conn_iPhone_IP = d;
        Bonjour_flag = 3;
      } else if (Bonjour_flag == 3 && Iguales(DString(Config->Conn_iPhone_IP.c_str()), d)) {
        TStringErr_i err;
        // The null address and password make the call read the settings, which hold the address
        // stored by the earlier notice.
        Click_Command_Comm_Connect_Seyvan_byIP(1, err, nullptr, nullptr, nullptr);
        BeepConnect();
      }
      break;
    default: break;
  }
}
