/*
 * Turns "WPD:\device\storage\..." paths into MTP object ids and runs listings, copies, deletions
 * and space queries on them through a plat::MtpTransport. A scan asks the transport for device
 * ids, keeps an opened TmtpAdevice for each in vec_devices and names it as the device reports; a
 * lookup matches the second path component against that name and walks the rest level by level.
 * Folder listings are copied up front, and the free functions at the end attach one to a
 * TIteradorFitx. Methods call each other with the list's lock held, so it has to stay recursive.
 * Device pointers belong to the list, and a later scan may drop them.
 */
#include "TmtpDevices.h"

#include <string>

#include "GetTickCountAdv.h"
#include "TFicheroVXR_wpd.h"
#include "TIteradorFitx.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "VLogG.h"
#include "Warning_Orvela.h"
#include "platform/file.h"
#include "platform/lasterror.h"
#include "platform/nocase.h"

namespace {

// HRESULT-style codes for the device texts, which carry one.
constexpr unsigned long kE_FAIL = 0x80004005UL;
constexpr unsigned long kE_ABORT = 0x80004004UL;
constexpr int kProfundidadMax = 512;

// Puts the low 16 bits of the code under the prefix 0x8007, so error 5 becomes 0x80070005. Zero
// means that no error was recorded and maps to the generic failure.
unsigned long HrDeWin32(DWORD e) { return e == 0 ? kE_FAIL : (0x80070000UL | (e & 0xFFFFUL)); }

void PonError(TStringErr& err, const DString& texto) { err = texto.c_str(); }

// Logs a step that took longer than its threshold: where device lookups spend their time.
class TTiempoPaso {
 public:
  // The name is kept as a pointer, not copied, so it must outlive the object; the callers pass
  // literals.
  TTiempoPaso(const char* nombre, uint32_t umbral_ms) : nombre_(nombre), umbral_(umbral_ms), t0_(GetTickCountAdv()) {}
  ~TTiempoPaso() {
    // Unsigned subtraction survives a wrap of the 32-bit tick value: from 0xFFFFFF00 to 0x00000100
    // gives 0x200, that is 512 ms.
    const uint32_t dt = GetTickCountAdv() - t0_;
    if (dt > umbral_) VLogG("TTiempoPaso", SVL_INFO, Log_Local, 0, DISK_TAG, "%s: %.3f s", nombre_, dt / 1000.0);
  }
  TTiempoPaso(const TTiempoPaso&) = delete;
  TTiempoPaso& operator=(const TTiempoPaso&) = delete;

 private:
  const char* nombre_;
  uint32_t umbral_;
  uint32_t t0_;
};

// Building a std::string from a null pointer is undefined, so text that may be null passes through
// here.
std::string Txt(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

// ---------------------------------------------------------------- paths

bool EsPathMTP(const char* path) {
  if (path == nullptr) return false;
  // The chain stops at the first mismatch, so a short string is not read past its terminator. Case
  // matters, and "WPD:" alone is refused.
  return path[0] == 'W' && path[1] == 'P' && path[2] == 'D' && path[3] == ':' && (path[4] == '\\' || path[4] == '/');
}

std::vector<DString> MTP_Componentes(const char* path) {
  std::vector<DString> out;
  const std::string s = Txt(path);
  size_t p = 0;
  // p may equal the size: the search then finds nothing, the empty tail is skipped and p becomes
  // size + 1, which ends the loop. "WPD:\Phone\\Card\" gives WPD:, Phone and Card.
  while (p <= s.size()) {
    size_t q = s.find_first_of("\\/", p);
    if (q == std::string::npos) q = s.size();
    if (q > p) out.emplace_back(s.substr(p, q - p).c_str());
    p = q + 1;
  }
  return out;
}

// ---------------------------------------------------------------- the process-wide list

TmtpDevices& MTP_Instancia() {
  // Built on the first call, which C++ makes thread-safe. The registration after it runs on every
  // call, not just the first.
  static TmtpDevices instancia;
  // Whoever uses the layer also gets its paths served by the file object.
  TFicheroVXR_wpd::Registra();
  return instancia;
}

// Bound during static initialisation. Initialisers of other units may run before that, so they
// have to call MTP_Instancia() instead.
TmtpDevices& MTP = MTP_Instancia();

// ---------------------------------------------------------------- one device

TmtpAdevice::TmtpAdevice() : verif(false) {}

TmtpAdevice::~TmtpAdevice() { DeletePtrDevice(); }

void TmtpAdevice::DeletePtrDevice() { device.reset(); }

// Returns true at once when a handle is already open, without comparing ids. On failure device
// stays null and deviceID_ is not touched.
bool TmtpAdevice::Create(const char* _deviceID) {
  TCriticalSectionVXREntra g(MTP_Instancia().Lock());
  if (device) return true;
  TTiempoPaso t("TmtpAdevice::Create", 300);
  std::shared_ptr<plat::MtpTransport> tr = MTP_Instancia().deviceManager;
  if (!tr || _deviceID == nullptr) return false;
  bool denegado = false;
  device = tr->Open(_deviceID, false, &denegado);
  // The retry depends on denegado, so a device that fails for another reason is not opened twice.
  if (!device && denegado) device = tr->Open(_deviceID, true, &denegado);
  if (!device) {
    VLogG(__func__, SVL_WARNING, Log_Local, 0, DISK_TAG, "cannot open MTP device %s", _deviceID);
    return false;
  }
  deviceID_ = _deviceID;
  return true;
}

bool TmtpAdevice::IsNormalDrive() const {
  const char* n = fName_.c_str();
  // Each test guards the next: for "E" the second character is the terminator and the third is not
  // read.
  return n[0] != 0 && n[1] == ':' && n[2] == '\\';
}

bool TmtpAdevice::Hijos(const char* fileID, std::vector<plat::MtpObject>& hijos) {
  TCriticalSectionVXREntra g(MTP_Instancia().Lock());
  // Emptied before the checks, so that a missing device or a null id does not leave the children
  // of an earlier call in the list.
  hijos.clear();
  if (!device || fileID == nullptr) return false;
  return device->Children(fileID, &hijos);
}

bool TmtpAdevice::GetFileName(const char* fileID, DString& name) {
  TCriticalSectionVXREntra g(MTP_Instancia().Lock());
  TTiempoPaso t("TmtpAdevice::GetFileName", 200);
  if (!device || fileID == nullptr) return false;
  // The root is named by the device itself, friendly name first and root name as substitute.
  // Scan_Locked fills fName_ in the same order, and the two must agree for paths to resolve.
  if (Txt(fileID) == plat::kMtpRootId) {
    std::string n = device->FriendlyName();
    if (n.empty()) n = device->RootName();
    name = n.c_str();
    return !n.empty();
  }
  plat::MtpObject o;
  // An object without a name counts as a failure, as no path could refer to it; the caller's name
  // is then left unchanged.
  if (!device->Object(fileID, &o) || o.name.empty()) return false;
  name = o.name.c_str();
  return true;
}

bool TmtpAdevice::GetLogicalDriveStringsB(VectorS<DString>& drives, DString& sdrives) {
  TCriticalSectionVXREntra g(MTP_Instancia().Lock());
  if (IsNormalDrive()) return true;
  std::vector<plat::MtpObject> storages;
  // A device seen as a normal drive, or one whose storages cannot be read, adds nothing and still
  // gives true, so the result does not tell whether drives were added.
  if (!Hijos(plat::kMtpRootId, storages)) return true;
  for (const plat::MtpObject& s : storages) {
    // Leaves out storages named like a drive letter, such as "D:"; the size test keeps index 1
    // inside the name.
    if (s.name.size() > 1 && s.name[1] == ':') continue;
    DString drive("WPD:\\");
    drive << fName_.c_str() << "\\" << s.name.c_str() << "\\";
    drives.Anyade(drive, -1);
    // The comma goes before each entry, so an empty sdrives becomes ",WPD:\Phone\Card\".
    sdrives << "," << drive.c_str();
  }
  return true;
}

// For "Card\DCIM" the first round lists the root to find Card and the second lists Card to find
// DCIM, so the cost grows with the depth and with the size of each folder. A path without
// components gives the root id. fileID is written only on success.
bool TmtpAdevice::FullPathTo_FileID(const char* path, DString& fileID, TStringErr& strErr) {
  TCriticalSectionVXREntra g(MTP_Instancia().Lock());
  if (!device) {
    strErr = "error get Content";
    return false;
  }
  std::string actual = plat::kMtpRootId;
  for (const DString& comp : MTP_Componentes(path)) {
    TTiempoPaso t("TmtpAdevice::FullPathTo_FileID level", 200);
    std::vector<plat::MtpObject> hijos;
    if (!device->Children(actual, &hijos)) {
      // TmtpDevices::FullPathTo_FileID compares this exact text to decide whether a new scan is
      // due, so both places must change together.
      strErr = "Error in content EnumObjects";
      return false;
    }
    bool hallado = false;
    for (const plat::MtpObject& h : hijos) {
      // Case is ignored and the first match wins, so of "Foto" and "FOTO" the one the device lists
      // first is taken.
      if (!h.name.empty() && plat::EqualsNoCase(h.name.c_str(), comp.c_str())) {
        actual = h.id;
        hallado = true;
        break;
      }
    }
    if (!hallado) {
      strErr = "fileNot Found";
      return false;
    }
  }
  fileID = actual.c_str();
  return true;
}

bool TmtpAdevice::IsFolder(const char* fileID) {
  TCriticalSectionVXREntra g(MTP_Instancia().Lock());
  if (!device || fileID == nullptr) return false;
  if (Txt(fileID) == plat::kMtpRootId) return true;  // the device itself is a functional object
  plat::MtpObject o;
  // A failed query also gives false, so false does not prove that the object is a file or even
  // exists.
  return device->Object(fileID, &o) && o.folder;
}

// Failure is -1, which keeps 0 free for an empty file.
int64_t TmtpAdevice::GetFileSize(const char* fileId) {
  TCriticalSectionVXREntra g(MTP_Instancia().Lock());
  plat::MtpObject o;
  if (!device || fileId == nullptr || !device->Object(fileId, &o)) return -1;
  return o.size;
}

// Climbs the parent links to the object whose parent is the root, which is the storage. From DCIM
// inside Card it takes two rounds and returns Card's id; a storage's id returns itself, and the
// root id gives an empty string.
DString TmtpAdevice::GetUnitID(const char* fileID) {
  TCriticalSectionVXREntra g(MTP_Instancia().Lock());
  DString out;
  if (!device || fileID == nullptr) return out;
  std::string id = fileID;
  // The limit ends the climb if the parent links ever form a loop; an object nested deeper than
  // this gets the empty result.
  for (int i = 0; i < kProfundidadMax && id != plat::kMtpRootId; ++i) {
    plat::MtpObject o;
    if (!device->Object(id, &o)) return out;
    if (o.parent == plat::kMtpRootId) {
      out = id.c_str();
      return out;
    }
    id = o.parent;
  }
  return out;
}

int64_t TmtpAdevice::Obten_Espacio_Disponible(const char* fileID) {
  TCriticalSectionVXREntra g(MTP_Instancia().Lock());
  const DString unidad = GetUnitID(fileID);
  std::vector<plat::MtpStorage> st;
  // Without a device GetUnitID returns an empty id, so this test also keeps the null handle from
  // being used. Any object on the storage may be passed; the figure is for the whole storage.
  if (unidad.is_null() || !device->Storages(&st)) return -1;
  for (const plat::MtpStorage& s : st)
    if (s.id == unidad.c_str()) return s.free_bytes;
  return -1;
}

int TmtpAdevice::GetStorageType(const char* fileID) {
  TCriticalSectionVXREntra g(MTP_Instancia().Lock());
  const DString unidad = GetUnitID(fileID);
  std::vector<plat::MtpStorage> st;
  // An unknown storage gives 0 here, not the -1 used for free space.
  if (unidad.is_null() || !device->Storages(&st)) return 0;
  for (const plat::MtpStorage& s : st)
    if (s.id == unidad.c_str()) return s.type;
  return 0;
}

bool TmtpAdevice::GetUnitPath(const char* objectID, DString& path, TStringErr& strErr) {
  TCriticalSectionVXREntra g(MTP_Instancia().Lock());
  if (!device) {
    strErr = "error get Content";
    return false;
  }
  DString almacen;
  // The object's own name is used as the storage name and nothing climbs to the storage, so an id
  // from deeper down has to go through GetUnitID first.
  if (fName_.is_null() || !GetFileName(objectID, almacen)) {
    strErr = "error get UnitPath";
    return false;
  }
  path = "WPD:\\";
  path << fName_.c_str() << "\\" << almacen.c_str() << "\\";
  return true;
}

bool TmtpAdevice::Delete_File(const char* fileID) {
  TCriticalSectionVXREntra g(MTP_Instancia().Lock());
  // The root stands for the whole device, so it is refused before the transport is asked.
  if (!device || fileID == nullptr || Txt(fileID) == plat::kMtpRootId) return false;
  return device->Delete(fileID);
}

bool TmtpAdevice::Crea_Carpeta(const char* fileID, const char* nomFolder, TStringErr& strErr) {
  TCriticalSectionVXREntra g(MTP_Instancia().Lock());
  DString msg;
  if (!device) {
    msg.Dsprintf("! Failed to get IPortableDeviceContent from IPortableDevice, hr = 0x%lx\n", kE_FAIL);
    PonError(strErr, msg);
    return false;
  }
  const std::string nombre = Txt(nomFolder);
  // The root holds storages, not folders, so it cannot be the parent. A name such as "a\b" would
  // be read back as two path components and not be found again.
  if (fileID == nullptr || Txt(fileID) == plat::kMtpRootId || nombre.empty() || nombre == "." || nombre == ".." ||
      nombre.find_first_of("\\/") != std::string::npos) {
    msg.Dsprintf("! Failed to set WPD_OBJECT_PARENT_ID, hr = 0x%lx\n", kE_FAIL);
    PonError(strErr, msg);
    return false;
  }
  std::string nuevo;
  if (!device->CreateFolder(fileID, nombre, &nuevo)) {
    msg.Dsprintf("! Failed to create a new folder on the device, hr = 0x%lx\n", kE_FAIL);
    PonError(strErr, msg);
    return false;
  }
  return true;
}

// Checks the device, the local source and the destination before anything is sent. A failure sets
// strErr, but a cancellation leaves it as it was, which is how a caller can tell the two apart.
bool TmtpAdevice::CopyToDevice(const TStringNomFitx& src, const char* fileID_path_dest, const char* fileName_dest,
                               TMonitorProc* monitor, TStringErr& strErr) {
  TCriticalSectionVXREntra g(MTP_Instancia().Lock());
  g.warn = false;  // a transfer holds the layer for as long as the data takes
  DString msg;
  if (!device) {
    strErr = "error get Content";
    return false;
  }
  int64_t size = 0;
  const DString local = src.osOutput(true);
  const DWORD attrs = plat::FileAttributes(local.c_str());
  if (attrs == plat::INVALID_FILE_ATTRIBUTES || (attrs & plat::FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      !plat::FileGetTimeAndSize(local.c_str(), nullptr, &size)) {
    // The last error is read only when the attribute query failed, as otherwise it may belong to
    // an older call. A directory, or a size that cannot be read, is reported as access denied.
    const DWORD le = attrs == plat::INVALID_FILE_ATTRIBUTES ? plat::GetLastError() : ERROR_ACCESS_DENIED;
    msg.Dsprintf("! Failed to open file named  (%s) to transfer to device, hr = 0x%X\n", src.nom_total(),
                 static_cast<unsigned>(HrDeWin32(le)));
    PonError(strErr, msg);
    return false;
  }
  const std::string nombre = Txt(fileName_dest);
  if (fileID_path_dest == nullptr || Txt(fileID_path_dest) == plat::kMtpRootId || nombre.empty() || nombre == "." ||
      nombre == ".." || nombre.find_first_of("\\/") != std::string::npos) {
    msg.Dsprintf("! Failed to get required properties needed to transfer a file to the device, hr = 0x%lx\n", kE_FAIL);
    PonError(strErr, msg);
    return false;
  }
  if (monitor != nullptr) monitor->Start(size);
  uint64_t anterior = 0;
  // hechos is a running total while Incre takes a step, so totals of 100 and 250 are passed on as
  // 100 and 150. The comparison is needed because the values are unsigned: a total that went down
  // would wrap into a huge step. Returning false asks for the transfer to stop.
  const plat::MtpProgress progreso = [&](uint64_t hechos, uint64_t) {
    if (monitor == nullptr) return true;
    if (hechos > anterior) monitor->Incre(static_cast<long long>(hechos - anterior), true);
    anterior = hechos;
    return !monitor->HayStop();
  };
  std::string nuevo;
  // Starting as Cancelled makes a stop requested before the transfer take the cancel path below,
  // with nuevo still empty and so nothing to delete.
  plat::MtpStatus r = plat::MtpStatus::Cancelled;
  if (monitor == nullptr || !monitor->HayStop())
    r = device->SendFile(local.c_str(), fileID_path_dest, nombre, progreso, &nuevo);
  if (r == plat::MtpStatus::Ok) return true;
  // What a failed or cancelled transfer left is not a file the user can trust.
  if (!nuevo.empty() && !device->Delete(nuevo)) {
    // A failed removal is only logged, so that strErr keeps describing the transfer itself.
    VLogG(__func__, SVL_ERR, Log_Local, 0, DISK_TAG, "cannot remove the partial object %s", nombre.c_str());
  }
  if (r == plat::MtpStatus::Failed) {
    msg.Dsprintf("! Failed to transfer object to device, hr = 0x%lx\n", kE_FAIL);
    PonError(strErr, msg);
  } else {
    VLogG(__func__, SVL_INFO, Log_Local, 0, DISK_TAG, "copy to the device cancelled, hr = 0x%lx", kE_ABORT);
  }
  return false;
}

bool TmtpAdevice::CopyFromDevice(const char* fileID, const TStringNomFitx& dest, TMonitorProc* monitor,
                                 TStringErr& strErr) {
  TCriticalSectionVXREntra g(MTP_Instancia().Lock());
  g.warn = false;
  if (!device || fileID == nullptr) {
    strErr = "error get Content";
    return false;
  }
  int64_t anterior = 0;
  // An unknown size, -1, reaches the monitor as 0.
  if (monitor != nullptr) monitor->Start(GetFileSize(fileID) > 0 ? GetFileSize(fileID) : 0);
  const plat::MtpProgress progreso = [&](uint64_t hechos, uint64_t) {
    if (monitor == nullptr) return true;
    if (static_cast<int64_t>(hechos) > anterior) monitor->Incre(static_cast<long long>(hechos) - anterior, true);
    anterior = static_cast<int64_t>(hechos);
    return !monitor->HayStop();
  };
  const DString local = dest.osOutput(true);
  const plat::MtpStatus r = device->ReadToFile(fileID, local.c_str(), progreso);
  if (r == plat::MtpStatus::Ok) return true;
  // Done for failure and cancellation alike, so no half-written copy stays. Unlike CopyToDevice, a
  // cancellation sets strErr here.
  plat::FileDelete(local.c_str());
  strErr = r == plat::MtpStatus::Cancelled ? "Operation canceled" : "error reading the object";
  return false;
}

// Succeeds only when the device has exactly one storage and its name does not look like a drive
// letter. Hijos takes the lock and fills a local list, so the rest can run without it.
bool TmtpAdevice::VerificaAlmacenamientoInterno(DString& strAI) {
  std::vector<plat::MtpObject> st;
  if (!Hijos(plat::kMtpRootId, st) || st.size() != 1) return false;
  if (st[0].name.size() > 1 && st[0].name[1] == ':') return false;
  strAI = st[0].name.c_str();
  return true;
}

// ---------------------------------------------------------------- the device list

TmtpDevices::TmtpDevices() : pnpDeviceIDCount(0), vec_devices(10, 10, true), escaneado(false) {}

TmtpDevices::~TmtpDevices() {
  TCriticalSectionVXREntra g(crit);
  vec_devices.Vacia();
}

void TmtpDevices::SetTransport(std::shared_ptr<plat::MtpTransport> transport) {
  TCriticalSectionVXREntra g(crit);
  // The devices go before the transport that opened them is released. Clearing escaneado makes the
  // next path lookup scan through the new transport.
  vec_devices.Vacia();
  pnpDeviceIDCount = 0;
  escaneado = false;
  deviceManager = std::move(transport);
}

bool TmtpDevices::Init(TStringErr&) {
  TCriticalSectionVXREntra g(crit);
  // A transport that is already set stays, so repeated calls do not undo a choice made with
  // SetTransport.
  if (!deviceManager) deviceManager = plat::MtpLibmtpTransport();
  return true;
}

bool TmtpDevices::Scan(TStringErr& strErr, bool, TMonitorProc* monitor) {
  TCriticalSectionVXREntra g(crit);
  return Scan_Locked(strErr, monitor);
}

// Works by mark and sweep: all entries are unmarked, each detected id is found or opened and then
// marked, and what stays unmarked is removed. With A and B known and B and C detected, B keeps its
// handle, C is opened and A goes. The caller must hold the lock, and pointers from earlier lookups
// may be invalid afterwards.
bool TmtpDevices::Scan_Locked(TStringErr& strErr, TMonitorProc* monitor) {
  if (monitor != nullptr) monitor->texto_proceso = "TmtpDevices::Scan";
  if (!Init(strErr)) return false;
  for (int i = 0; i < vec_devices.Numero(); ++i)
    if (vec_devices.Existe(i)) vec_devices[i].verif = false;
  std::vector<std::string> ids;
  // A failed detection leaves before the sweep, so the known devices stay listed; their cleared
  // marks do no harm, as the next scan clears them again.
  if (!deviceManager->Detect(&ids)) {
    strErr = "[TmtpDevices::Scan] Error listing the MTP devices";
    return false;
  }
  // Counts detected ids, including devices that then fail to open, so it can exceed the entries in
  // vec_devices.
  pnpDeviceIDCount = static_cast<DWORD>(ids.size());
  for (const std::string& id : ids) {
    TmtpAdevice* dev = GetDevice_per_ID(id.c_str());
    if (dev == nullptr) continue;
    // Asked again on each scan, for kept handles too, so that paths follow the name the device
    // reports now.
    std::string nombre = dev->device->FriendlyName();
    if (nombre.empty()) nombre = dev->device->RootName();
    dev->fName_ = nombre.c_str();
    dev->verif = true;
  }
  // Runs downwards so that a removal cannot shift entries still to be visited.
  for (int i = vec_devices.Numero() - 1; i >= 0; --i) {
    if (!vec_devices.Existe(i) || !vec_devices[i].verif) vec_devices.Elimina(i);
  }
  escaneado = true;
  return true;
}

bool TmtpDevices::GetLogicalDriveStringsB(VectorS<DString>& drives, DString& sdrives, TMonitorProc* monitor) {
  TCriticalSectionVXREntra g(crit);
  TStringErr_i err;
  // Scans on every call, unlike the path lookups, so devices plugged in or removed since the last
  // scan are taken into account. Scan_Locked sets the monitor's text, hence the clearing on both
  // exits.
  if (!Init(err) || !Scan_Locked(err, monitor)) {
    Warning_Orvela(33001, err.c_str(), 2);
    if (monitor != nullptr) monitor->texto_proceso = "";
    return false;
  }
  for (int i = 0; i < vec_devices.Numero(); ++i)
    if (vec_devices.Existe(i)) vec_devices[i].GetLogicalDriveStringsB(drives, sdrives);
  if (monitor != nullptr) monitor->texto_proceso = "";
  return true;
}

TmtpAdevice* TmtpDevices::BuscaDev_per_Path(const TStringNomFitx& path) {
  if (!EsPathMTP(path.nom_total())) return nullptr;
  const std::vector<DString> comps = MTP_Componentes(path.nom_total());
  // The first component is "WPD:" and the second the device name, so fewer than two name no
  // device.
  if (comps.size() < 2) return nullptr;
  TCriticalSectionVXREntra g(crit);
  TStringErr_i err;
  if (!Init(err)) return nullptr;
  // Records that this call has just scanned, so an unknown device does not cause a second scan
  // straight away.
  bool recien = false;
  if (!escaneado) {
    if (!Scan_Locked(err, nullptr)) return nullptr;
    recien = true;
  }
  TmtpAdevice* dev = BuscaDev_per_fName(comps[1].c_str());
  // A device plugged in since the last scan: look once more before giving up.
  if (dev == nullptr && !recien && Scan_Locked(err, nullptr)) dev = BuscaDev_per_fName(comps[1].c_str());
  return dev;
}

TmtpAdevice* TmtpDevices::FullPathTo_FileID(const TStringNomFitx& path, DString& fileID, TStringErr& strErr) {
  TTiempoPaso t("TmtpDevices::FullPathTo_FileID", 200);
  if (!EsPathMTP(path.nom_total())) return nullptr;
  const std::vector<DString> comps = MTP_Componentes(path.nom_total());
  if (comps.size() < 3) return nullptr;  // a device without its storage names no object
  // Held across the search and the walk, so that another thread's scan cannot drop the device in
  // between.
  TCriticalSectionVXREntra g(crit);
  TmtpAdevice* dev = BuscaDev_per_Path(path);
  if (dev == nullptr) {
    strErr = "Device not found ";
    return nullptr;
  }
  // Joins the components after the device name: "WPD:/Phone//Card/DCIM" becomes "Card\DCIM", as
  // the device's own walk starts at its root.
  DString resto;
  for (size_t i = 2; i < comps.size(); ++i) {
    if (i > 2) resto << "\\";
    resto << comps[i].c_str();
  }
  // A missing object leaves the list valid. Only a failed listing clears escaneado, and the new
  // scan then comes with the next lookup, as this call returns null in both cases.
  if (!dev->FullPathTo_FileID(resto.c_str(), fileID, strErr)) {
    // A device that stopped answering is seen again only by a new scan.
    if (strErr == "Error in content EnumObjects") escaneado = false;
    return nullptr;
  }
  return dev;
}

TmtpAdevice* TmtpDevices::GetDevice_per_ID(const char* wdeviceID) {
  TCriticalSectionVXREntra g(crit);
  TmtpAdevice* dev = BuscaDev_per_ID(wdeviceID);
  if (dev != nullptr && dev->device) return dev;
  // An entry whose handle was released with DeletePtrDevice is replaced, not reopened, so pointers
  // to the old entry must not be used any more.
  if (dev != nullptr) vec_devices.EliminaP(dev);
  TmtpAdevice* nuevo = new TmtpAdevice();
  if (!nuevo->Create(wdeviceID)) {
    delete nuevo;
    return nullptr;
  }
  // From here the list owns the object; before this point a failure has to delete it. fName_ is
  // still empty and is filled in by Scan_Locked, so a search by name misses the device until then.
  vec_devices.Anyade(*nuevo, -1);
  return nuevo;
}

TmtpAdevice* TmtpDevices::BuscaDev_per_ID(const char* _deviceID) {
  TCriticalSectionVXREntra g(crit);
  // A null id is compared as an empty string. The temporary from Txt lives until the comparison
  // ends, which keeps its c_str() valid.
  for (int i = 0; i < vec_devices.Numero(); ++i)
    if (vec_devices.Existe(i) && vec_devices[i].deviceID_ == Txt(_deviceID).c_str()) return &vec_devices[i];
  return nullptr;
}

TmtpAdevice* TmtpDevices::BuscaDev_per_fName(const char* _fName) {
  TCriticalSectionVXREntra g(crit);
  for (int i = 0; i < vec_devices.Numero(); ++i)
    if (vec_devices.Existe(i) && vec_devices[i].fName_ == Txt(_fName).c_str()) return &vec_devices[i];
  return nullptr;
}

// ---------------------------------------------------------------- listing

TmtpDeviceIter::TmtpDeviceIter() : sig_(0) {}

TmtpDeviceIter::~TmtpDeviceIter() = default;

bool TmtpDeviceIter::Init(const TStringNomFitx& hot, TStringErr& strErr) {
  hot0 = hot;
  hijos_.clear();
  sig_ = 0;
  // For "WPD:\Phone\Card\*.jpg" hot0 becomes "WPD:\Phone\Card". The pattern is only stored:
  // GetNext does not apply it, so filtering is left to the caller.
  if (hot.TieneHotkeys()) {
    hotF = hot.nom_fitx_ext();
    std::string s = hot.nom_total();
    const size_t b = s.find_last_of("\\/");
    s = b == std::string::npos ? std::string() : s.substr(0, b);
    hot0.str = s.c_str();  // the separators stay as they were
  }
  // Keeps the device from being dropped between the lookup and the reading of its children in
  // Init2.
  TCriticalSectionVXREntra g(MTP.Lock());
  DString id;
  TmtpAdevice* dev = MTP.FullPathTo_FileID(hot0, id, strErr);
  if (dev == nullptr) {
    // The lookup gives no text for a path that stops before a storage, so one is supplied here.
    if (strErr.is_null()) strErr = "fileNot Found";
    return false;
  }
  return Init2(dev, id.c_str(), strErr);
}

// Does not touch hot0, so a listing started directly by id gives bare names unless hot0 was set
// before.
bool TmtpDeviceIter::Init2(TmtpAdevice* aDevice, const char* fileID, TStringErr& strErr) {
  hijos_.clear();
  sig_ = 0;
  if (aDevice == nullptr || !aDevice->device) {
    strErr = "Error in get Content";
    return false;
  }
  if (!aDevice->Hijos(fileID, hijos_)) {
    strErr = "error in content EnumObjects";
    return false;
  }
  return true;
}

bool TmtpDeviceIter::GetNext(TStringNomFitx& fitx, bool& es_dir) {
  while (sig_ < hijos_.size()) {
    // sig_ moves on before the object is returned, which is why SizeActual and NameActual look at
    // sig_ - 1.
    const plat::MtpObject& o = hijos_[sig_++];
    if (o.name.empty()) return false;
    std::string s = hot0.nom_total();
    // Adds a separator only where one is missing, so "WPD:\Phone\Card" and "WPD:\Phone\Card\" give
    // the same child paths.
    if (!s.empty() && s.back() != '\\' && s.back() != '/') s.push_back('\\');
    s += o.name;
    fitx.str = s.c_str();
    es_dir = o.folder;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- the folder iterator's MTP mode

void TIteradorFitx_MTP_Abre(TIteradorFitx& it, const TStringNomFitx& hot) {
  // Releases the listing of an earlier opening; wpd must therefore be null or a listing owned by
  // the iterator.
  delete it.wpd;
  it.wpd = new TmtpDeviceIter();
  TStringErr_i err;
  // When the folder is not found the listing stays attached without children, so
  // TIteradorFitx_MTP_Siguiente just returns false.
  if (!it.wpd->Init(hot, err)) {
    DString aviso(err.is_null() ? "fileNot Found" : err.c_str());
    Warning_Orvela(75002, aviso.c_str(), 2);
  }
}

bool TIteradorFitx_MTP_Siguiente(TIteradorFitx& it) {
  if (it.wpd == nullptr) return false;
  return it.wpd->GetNext(it.fitx, it.es_dir);
}

int64_t TIteradorFitx_MTP_Tamanyo(const TIteradorFitx& it) { return it.wpd != nullptr ? it.wpd->SizeActual() : 0; }

DString TIteradorFitx_MTP_Nombre(const TIteradorFitx& it) {
  return DString(it.wpd != nullptr ? it.wpd->NameActual() : "");
}

void TIteradorFitx_MTP_Cierra(TIteradorFitx& it) {
  delete it.wpd;
  // Lets a second close, or a later call to the functions above, find no listing instead of a
  // dangling pointer.
  it.wpd = nullptr;
}
