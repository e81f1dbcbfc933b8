#pragma once
// The MTP device layer: the connected portable devices, their storages as pseudo
// drives "WPD:\<friendly name>\<storage>\", and the translation of a device path
// into the device's object id, with the few operations the file layer needs.
// Devices are reached through a transport (platform/mtp.h): libmtp unless a test
// selects another one. One recursive lock serialises the whole layer; a caller that
// keeps a device pointer from a lookup holds that lock (`Lock()`) while it uses it.
#include <cstdint>
#include <memory>
#include <vector>

#include "DString.h"
#include "TCriticalSectionVXR.h"
#include "TStringNomFitx.h"
#include "Vectores.h"
#include "platform/mtp.h"
#include "platform/wintypes.h"

class TStringErr;
class TMonitorProc;

// "WPD:" followed by either separator.
bool EsPathMTP(const char* path);

class TmtpAdevice {
 public:
  DString deviceID_;
  DString fName_;
  std::unique_ptr<plat::MtpDevice> device;
  bool verif;

  TmtpAdevice();
  ~TmtpAdevice();
  TmtpAdevice(const TmtpAdevice&) = delete;
  TmtpAdevice& operator=(const TmtpAdevice&) = delete;

  // Opens the device (a refusal for access is tried once more asking only to read).
  bool Create(const char* _deviceID);
  // Appends "WPD:\<fName_>\<storage>\" per storage; always true.
  bool GetLogicalDriveStringsB(VectorS<DString>& drives, DString& sdrives);
  // The friendly name is a drive root such as "E:\".
  bool IsNormalDrive() const;
  // The object id of a path below the device (storage first); both separators split it.
  bool FullPathTo_FileID(const char* path, DString& fileID, TStringErr& strErr);
  bool IsFolder(const char* fileID);
  int64_t GetFileSize(const char* fileId);
  int64_t Obten_Espacio_Disponible(const char* fileID);
  int GetStorageType(const char* fileID);
  // The storage that holds the object; "" when it cannot be learnt.
  DString GetUnitID(const char* fileID);
  // The pseudo drive of a storage, "WPD:\<device>\<storage>\".
  bool GetUnitPath(const char* objectID, DString& path, TStringErr& strErr);
  // No recursion: a folder that still holds objects stays.
  bool Delete_File(const char* fileID);
  bool Crea_Carpeta(const char* fileID, const char* nomFolder, TStringErr& strErr);
  // A copy that fails or is cancelled leaves nothing behind on the device.
  bool CopyToDevice(const TStringNomFitx& src, const char* fileID_path_dest, const char* fileName_dest,
                    TMonitorProc* monitor, TStringErr& strErr);
  // Copies an object's data into a local file (never into memory).
  bool CopyFromDevice(const char* fileID, const TStringNomFitx& dest, TMonitorProc* monitor, TStringErr& strErr);
  // The object's name as paths name it.
  bool GetFileName(const char* fileID, DString& name);
  // The children of an object, in the device's order.
  bool Hijos(const char* fileID, std::vector<plat::MtpObject>& hijos);
  bool VerificaAlmacenamientoInterno(DString& strAI);
  void DeletePtrDevice();
};

class TmtpDevices {
 public:
  DWORD pnpDeviceIDCount;
  // The transport in use: the layer's "device manager" (null until Init).
  std::shared_ptr<plat::MtpTransport> deviceManager;
  VectorP<TmtpAdevice> vec_devices;

  TmtpDevices();
  ~TmtpDevices();
  TmtpDevices(const TmtpDevices&) = delete;
  TmtpDevices& operator=(const TmtpDevices&) = delete;

  // Chooses the transport (null: back to libmtp); the known devices are dropped.
  void SetTransport(std::shared_ptr<plat::MtpTransport> transport);
  // Makes sure a transport is there (libmtp by default).
  bool Init(TStringErr& strErr);
  // Detects the devices anew: opens the new ones, drops the ones gone.
  bool Scan(TStringErr& strErr, bool alsoNormalUnits = false, TMonitorProc* monitor = nullptr);
  // Init, Scan, then every device's pseudo drives.
  bool GetLogicalDriveStringsB(VectorS<DString>& drives, DString& sdrives, TMonitorProc* monitor);
  // The device that holds a device path, with the object id; null when the path is
  // not a device path (no text), the device is unknown ("Device not found ") or the
  // object is missing. Uses the list of the last scan; scans only when none was made
  // or the device is not in it.
  TmtpAdevice* FullPathTo_FileID(const TStringNomFitx& path, DString& fileID, TStringErr& strErr);
  // The device whose name is the first component of a device path (scanning as above).
  TmtpAdevice* BuscaDev_per_Path(const TStringNomFitx& path);
  TmtpAdevice* GetDevice_per_ID(const char* wdeviceID);
  TmtpAdevice* BuscaDev_per_ID(const char* _deviceID);
  // Case-sensitive; the first of equal names.
  TmtpAdevice* BuscaDev_per_fName(const char* _fName);

  // The one lock of the layer.
  TCriticalSectionVXR& Lock() { return crit; }

 private:
  bool Scan_Locked(TStringErr& strErr, TMonitorProc* monitor);
  TCriticalSectionVXR crit;
  bool escaneado;
};

// The process-wide device list, created on first use.
TmtpDevices& MTP_Instancia();
extern TmtpDevices& MTP;

// Splits a device path into its components, at both separators, skipping empty ones
// (the first component is "WPD:").
std::vector<DString> MTP_Componentes(const char* path);

// The children of one device folder. The listing is read whole when it starts, so
// stepping through it needs neither the device nor the lock.
class TmtpDeviceIter {
 public:
  // The folder of the listing ("" when listing by id).
  TStringNomFitx hot0;
  // The name pattern of a wildcard listing, kept for callers.
  DString hotF;

  TmtpDeviceIter();
  ~TmtpDeviceIter();
  TmtpDeviceIter(const TmtpDeviceIter&) = delete;
  TmtpDeviceIter& operator=(const TmtpDeviceIter&) = delete;

  // A folder path, or a folder path with a wildcard name; false when the folder is not found.
  bool Init(const TStringNomFitx& hot, TStringErr& strErr);
  bool Init2(TmtpAdevice* aDevice, const char* fileID, TStringErr& strErr);
  // The next child as "<hot0>\<name>" (in the device path form); false at the end.
  bool GetNext(TStringNomFitx& fitx, bool& es_dir);
  // Bytes of the object GetNext gave last (0 before the first).
  int64_t SizeActual() const { return sig_ > 0 && sig_ <= hijos_.size() ? hijos_[sig_ - 1].size : 0; }
  // The device's name of that object.
  const char* NameActual() const { return sig_ > 0 && sig_ <= hijos_.size() ? hijos_[sig_ - 1].name.c_str() : ""; }

 private:
  std::vector<plat::MtpObject> hijos_;
  size_t sig_;
};
