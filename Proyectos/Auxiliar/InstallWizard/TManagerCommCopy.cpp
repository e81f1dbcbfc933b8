// Placing one product file on one target: the device folder of a link, the
// overwrite rules, the room on the unit, the lock test, the copy with its one
// retry, the list of failed copies and the event that closes a product on a
// target.
#include <cstring>
#include <string>

#include "Desen_Packed.h"
#include "DownloaderErrors.h"
#include "TDownloaderGlobals.h"
#include "TFicheroVXR_FTP.h"
#include "TFicheroVXR_wpd.h"
#include "TFitxUtils.h"
#include "TInstallRules.h"
#include "TInstallSession.h"
#include "TLocalization.h"
#include "TManagerComm.h"
#include "TManagerCommTrace.h"
#include "TMonitorProc.h"
#include "TSessionErrorRecord.h"
#include "TStatusInformation.h"
#include "TStorageElementBase.h"
#include "TStorageElementSeyvan_Pocket.h"
#include "TVisor_Orvela.h"
#include "platform/drives.h"
#include "platform/find.h"
#include "platform/lasterror.h"
#include "platform/sleep.h"

namespace {

constexpr const char kPrefixMaps[] = "/documents/Maps/";
constexpr const char kPrefixData[] = "/documents/Data/";
constexpr const char kPrefixRadars[] = "/documents/Radars/";
// The wait before a failed copy is tried once more.
constexpr DWORD kCopyRetryWaitMs = 5000;
// The largest request the Wi-Fi device's space question can carry (32 bits, KB).
constexpr int64_t kFtpRequestMaxKb = 0xFFFFFFFFll;

using mgrcomm_trace::Exists;
using mgrcomm_trace::Trace;
using mgrcomm_trace::TraceError;

bool IsFtpPath(const TStringNomFitx& path) {
  DString remote;
  return TFicheroVXR_FTP::SmellFTPPath_VXR(path, remote) != nullptr;
}

// The nearest folder of a disk path that exists (free space is asked of it);
// the unit's root when none does.
TStringNomFitx ExistingFolderOf(const TStringNomFitx& path) {
  TStringNomFitx f(path);
  f.Arregla_dir_carac();
  if (TFitxUtils::Verifica_Existencia_Carpeta(f, false)) return f;
  for (int i = 0; i < 256; i++) {
    TStringNomFitx parent(f.npath().c_str());
    if (parent.str.is_null() || parent.str.strlen() >= f.str.strlen()) break;
    f = parent;
    if (TFitxUtils::Verifica_Existencia_Carpeta(f, false)) return f;
  }
  TStringNomFitx unit(path.Obten_Unidad_Formateada().c_str());
  return unit;
}

}  // namespace

// ---------------------------------------------------------------- room

bool TInstallRules::Disk_Free(const TStringNomFitx& _Path, int64_t& _SizeKb, const int64_t _NeededSizeKb) {
  _SizeKb = 0;
  if (IsFtpPath(_Path)) {
    TStringNomFitx root(_Path.Obten_Unidad_Formateada(true).c_str());
    if (root.str.is_null()) root = "FTP1:/";
    // The request travels as 32 bits: a larger one is asked as the largest, never wrapped.
    int64_t asked = _NeededSizeKb;
    if (asked < 0) asked = 0;
    if (asked > kFtpRequestMaxKb) asked = kFtpRequestMaxKb;
    if (!TFitxUtils::Allow_Disk_Space(root, static_cast<uint32_t>(asked))) return false;
    _SizeKb = asked;
    return true;
  }
  const TStringNomFitx where = TFicheroVXR_wpd::Smell(_Path) ? _Path : ExistingFolderOf(_Path);
  int64_t kb = 0;
  if (!TFitxUtils::Disk_Free(where, kb)) return false;
  _SizeKb = kb;
  return true;
}

bool TInstallRules::IsSpaceForFile(const TStringNomFitx& fileToCopyPath, const TStringNomFitx& destUnitPath,
                                   bool& copyWithTempFile, DString& /*text*/) {
  const int64_t fileToCopySizeKb = Exists(fileToCopyPath) ? (TFitxUtils::Tamanyo_Archivo_b(fileToCopyPath) >> 10) : -1;
  int64_t destUnitSizeKb = 0;
  // A disk's free room does not depend on the size asked: it is learnt once.
  // The Wi-Fi device is asked for each size.
  if (!copyWithTempFile || IsFtpPath(destUnitPath)) Disk_Free(destUnitPath, destUnitSizeKb, fileToCopySizeKb);
  int64_t neededSizeKb = fileToCopySizeKb;
  if (copyWithTempFile) {
    neededSizeKb =
        static_cast<int64_t>(static_cast<double>(fileToCopySizeKb) + static_cast<double>(fileToCopySizeKb) * 1.1);
    Disk_Free(destUnitPath, destUnitSizeKb, neededSizeKb);
  }
  bool isSpaceForFile = destUnitSizeKb > fileToCopySizeKb;
  bool isSpaceForFileTemp = copyWithTempFile ? destUnitSizeKb > neededSizeKb : isSpaceForFile;
  // A free size that cannot be learnt (or a refused request) is no reason to stop:
  // the copy itself then fails honestly.
  if (destUnitSizeKb == 0) {
    isSpaceForFile = true;
    isSpaceForFileTemp = true;
  }
  DString t("TManagerUtils_base::IsSpaceForFile() . file=");
  t << fileToCopyPath.str << " . fileToCopySizeKb=" << fileToCopySizeKb << " . destUnitSizeKb=" << destUnitSizeKb
    << " . neededSizeKb=" << neededSizeKb << " . isSpaceForFile=" << (isSpaceForFile ? 1 : 0)
    << " . isSpaceForFileTemp=" << (isSpaceForFileTemp ? 1 : 0);
  if (isSpaceForFile && !isSpaceForFileTemp && copyWithTempFile) {
    copyWithTempFile = false;
    t << " . (no space. changed to false) copyWithTempFile=" << (copyWithTempFile ? 1 : 0);
  }
  if (!isSpaceForFile) t << " . (No Unit Free Space)";
  // Only a decision is traced: a product of thousands of small files that all
  // fit would otherwise add a line per file.
  if (!isSpaceForFile || !isSpaceForFileTemp) Trace(t);
  return isSpaceForFile;
}

bool TInstallRules::AreFilesEqual(const TStringNomFitx& src, const TStringNomFitx& dest) {
  if (!Exists(src) || !Exists(dest)) return false;
  if (std::strcmp(src.nom_fitx_ext(), dest.nom_fitx_ext()) != 0) return false;
  return TFitxUtils::Tamanyo_Archivo_b(src) == TFitxUtils::Tamanyo_Archivo_b(dest);
}

// ---------------------------------------------------------------- the device folder

InstallPathTypes TManagerComm::GetInstallType(TProductLink& productLink) {
  const char* p = productLink.installPath.c_str();
  if (std::strncmp(p, kPrefixMaps, 16) == 0) return IPT_MAPS;
  if (std::strncmp(p, kPrefixData, 16) == 0) return IPT_DATA;
  if (std::strncmp(p, kPrefixRadars, 18) == 0) return IPT_RADARS;
  return IPT_UNDEFINED;
}

bool TManagerComm::GetinstallPath(TInstallDevice& installDevice, TProductLink& productLink, TStringNomFitx& installPath,
                                  DString& strError) {
  const InstallPathTypes type = GetInstallType(productLink);
  int prefix = 0;
  DString folder;
  switch (type) {
    case IPT_MAPS:
      prefix = 16;
      folder = installDevice.mapsPath.str;
      break;
    case IPT_DATA:
      prefix = 16;
      folder = installDevice.dataPath.str;
      if (folder.is_null() && installDevice.IsVessa()) folder = installDevice.vuelosPath.str;
      break;
    case IPT_RADARS:
      prefix = 18;
      folder = installDevice.radarsPath.str;
      break;
    default: break;
  }
  const char* rest = prefix > 0 ? productLink.installPath.c_str() + prefix : "";
  // A folder setting that lists several folders gives its first.
  std::string first(folder.c_str());
  first = first.substr(0, first.find(','));
  first = first.substr(0, first.find(';'));
  // The rest names sub-folders of the device folder and never a place beside it;
  // a target without that folder takes nothing (an empty folder would place the
  // files in the working folder or at the root).
  if (type == IPT_UNDEFINED || !Nombre_Entrada_Confinado(rest) || first.empty()) {
    strError = GetTranslation("Txt.MgrComm.Err.Products.BadPath");
    InstallSession().ManageError(kErrBadPath, productLink.name.c_str(), DOWNLOADER_NO_LINKED);
    DString t("TManagerComm::GetinstallPath() . bad path=");
    t << productLink.installPath << " . name=" << productLink.name;
    TraceError(t);
    return false;
  }
  installPath.Set_Path(first.c_str());
  const std::string r(rest);
  const size_t lastSlash = r.rfind('/');
  if (lastSlash != std::string::npos && lastSlash > 0) installPath.cd(r.substr(0, lastSlash).c_str(), true);
  return true;
}

bool TManagerComm::DeviceWayClear(const TStringNomFitx& target, TStringErr& strError) {
  if (IsFtpPath(target) || TFicheroVXR_wpd::Smell(target)) return true;
  const DString unit = target.Obten_Unidad_Formateada();
  if (unit.is_null() || plat::DriveType(unit.c_str()) == DRIVE_FIXED) return true;
  std::string path(target.nom_total());
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const size_t unitLength = static_cast<size_t>(unit.strlen());
  if (path.size() < unitLength) return true;
  std::string below = path.substr(unitLength);
  const size_t lastSlash = below.rfind('/');
  below = lastSlash == std::string::npos ? std::string() : below.substr(0, lastSlash);
  std::string link;
  bool onTheWay;
  {
    std::lock_guard<std::mutex> g(m_wayLock);
    onTheWay = plat::LinkOnTheWay(unit.c_str(), below.c_str(), &link, &m_wayFree);
  }
  if (!onTheWay) return true;
  DString text(GetTranslationF("Txt.Err.Access.Path", link.c_str()));
  text << " (symbolic link)";
  strError = text;
  const DString device = GetCurrentInstallDevice();
  InstallSession().ManageError(kErrCopyFile, link.c_str(), device.is_null() ? DOWNLOADER_NO_LINKED : device.c_str());
  DString t("TManagerComm::DeviceWayClear() . symbolic link on the way=");
  t << link.c_str() << " . target=" << target.str;
  TraceError(t);
  return false;
}

bool TManagerComm::WriteThisFile(TProductLink& productLink) {
  if (InstallSession().FileTypeForceNoOptional(productLink.fileName)) return true;
  if (!productLink.overwrite) return false;
  if (productLink.optional) return isOverWriteOptional();
  return true;
}

void TManagerComm::WriteThisFile(TProductLink& productLink, bool& _do_action) {
  if (!productLink.optional && isOverWriteNoOptional()) _do_action = true;
}

void TManagerComm::Exceptions(TProductLink& productLink, bool& _do_action) {
  if (InstallSession().FileTypeForceNoOptional(productLink.fileName)) _do_action = true;
}

// ---------------------------------------------------------------- lock test and copy

bool TManagerComm::CheckingIsFileLocked(const TStringNomFitx& _file, fileAction _action, TStringErr& strError) {
  if (TFicheroVXR_wpd::Smell(_file) || IsFtpPath(_file)) {
    DString t("TManagerComm::CheckingIsFileLocked() . file=");
    t << _file.str << ", cannot be checked =" << _file.str;
    Trace(t);
    return false;
  }
  TStringErr_i lockText;
  TStringNomFitx locked = _file;
  bool isLocked = IsFileLocked(_file, lockText);
  if (!isLocked) {
    TStringNomFitx twin = _file;
    twin.str << (_action == FA_DOWNLOAD ? ".part" : ".$$$");
    isLocked = IsFileLocked(twin, lockText);
    if (isLocked) locked = twin;
  }
  if (!isLocked) return false;
  DString text = GetTranslationF("Txt.MgrComm.Err.BlockedFile", locked.nom_total());
  text << " . " << lockText;
  strError = text;
  // The path goes into the record only together with its own code.
  InstallSession().ManageError(kErrBlockedFile, locked.nom_total(), DOWNLOADER_NO_LINKED);
  SetSendReport(false);
  DString t("TManagerComm::CheckingIsFileLocked() . locked file=");
  t << locked.str << " . " << lockText;
  TraceError(t);
  return true;
}

bool TManagerComm::CopyBlock(const TStringNomFitx& src, const TStringNomFitx& dest, TStringErr& strErr, bool overwrite,
                             TMonitorProc* monitor, bool tempfile, bool moveBlock) {
  {
    DString t("TManagerComm::CopyBlock() . src=");
    t << src.str << " . dest=" << dest.str << " . overwrite=" << (overwrite ? 1 : 0)
      << " . tempfile=" << (tempfile ? 1 : 0) << " . moveBlock=" << (moveBlock ? 1 : 0);
    Trace(t);
  }
  if (!DeviceWayClear(dest, strErr)) return false;
  // Only the target's own attribute: a link in its place is replaced by the copy,
  // and the file it points at elsewhere is none of the copy's business.
  if (!plat::IsLink(dest.nom_total()) && TFitxUtils::IsFileReadOnly(dest)) {
    const bool cleared = dest.Quita_Solo_Lectura();
    DString t("TManagerComm::CopyBlock() . read-only dest . cleared=");
    t << (cleared ? 1 : 0) << " . dest=" << dest.str;
    Trace(t);
  }

  // A new name has no older file to keep: its temporary file is the only copy
  // on the unit, so it always goes through one, room or not. Only the
  // replacement of an existing file may be written in place.
  const bool newName = !Exists(dest) && !plat::IsLink(dest.nom_total());
  bool withTemp = tempfile;
  DString unused;
  bool room = TInstallRules::IsSpaceForFile(src, dest, withTemp, unused);
  if (newName) withTemp = true;
  if (!room) {
    // Only a copy's leftover goes; the target itself stays until a whole new file replaces it.
    TStringNomFitx stale = dest;
    stale.str << ".$$$";
    if (Exists(stale)) {
      TStringErr_i delErr;
      const bool deleted = TFitxUtils::Delete_File(stale, &delErr);
      DString t("TManagerComm::CopyBlock() . no space . stale temporary file deleted=");
      t << (deleted ? 1 : 0) << " . " << stale.str;
      Trace(t);
      withTemp = tempfile;
      room = TInstallRules::IsSpaceForFile(src, dest, withTemp, unused);
      if (newName) withTemp = true;
    }
  }

  bool ok = false;
  bool folderFailed = false;
  if (room) {
    if (!Exists(src)) {
      if (TFitxUtils::Verifica_Existencia_Carpeta(src, false)) {
        ok = TInstallRules::CheckFolder("TManagerComm::CopyBlock() 51", dest, strErr, false);
      }
      if (!ok) {
        DString text(GetTranslation("Txt.Button.Cancel"));
        text << " " << GetTranslationF("Txt.MgrComm.Transferred3", src.nom_total());
        strErr = text;
      }
    } else if (CheckingIsFileLocked(dest, FA_COPY, strErr)) {
      ok = false;
    } else {
      ok = moveBlock ? TFitxUtils::Move_File(src, dest, &strErr, false)
                     : TFitxUtils::Copy(src, dest, strErr, overwrite, monitor, withTemp);
      // The user's stop ends the copy: it is not tried again.
      if (!ok && !(monitor != nullptr && monitor->HayStop())) {
        DString t("TManagerComm::CopyBlock() . failed, tried again in 5 s . le=");
        t << static_cast<int>(plat::GetLastError()) << " . " << strErr;
        TraceError(t);
        plat::PolicySleep(kCopyRetryWaitMs);
        strErr.Vacia();
        // Always a copy: after a failed move the source is still where it was.
        ok = TFitxUtils::Copy(src, dest, strErr, overwrite, monitor, withTemp);
      }
      if (!ok) {
        TStringErr_i folderErr;
        const bool folderOk = TInstallRules::CheckFolder("TManagerComm::CopyBlock() 31", dest, folderErr, true);
        folderErr.Reported();
        if (folderOk) {
          bool t2 = withTemp;
          DString unused2;
          TInstallRules::IsSpaceForFile(src, TStringNomFitx(dest.npath().c_str()), t2, unused2);
        } else {
          folderFailed = true;
        }
      }
    }
  } else {
    Trace(DString("TManagerComm::CopyBlock() 7 . No Unit Free Space"));
    InstallSession().ManageError(kErrNoSpaceFile, dest.nom_total(), DOWNLOADER_NO_LINKED);
  }

  DString t("TManagerComm::CopyBlock() . ok=");
  t << (ok ? 1 : 0) << " . src size=" << TFitxUtils::Tamanyo_Archivo_b(src)
    << " . dest size=" << TFitxUtils::Tamanyo_Archivo_b(dest);
  if (!strErr.is_null()) t << " . " << strErr;
  if (ok) {
    Trace(t);
  } else {
    TraceError(t);
    const DString device = GetCurrentInstallDevice();
    InstallSession().ManageError(folderFailed ? kErrCopyNoFolder : kErrCopyFile, dest.nom_total(),
                                 device.is_null() ? DOWNLOADER_NO_LINKED : device.c_str());
  }
  return ok;
}

// ---------------------------------------------------------------- retry list and the event

void TManagerComm::AddFilesErrorToRetry(TCopyInfoDevices& _device_error_files, const TStringNomFitx& _sourceFile,
                                        const TStringNomFitx& _destFile, int64_t _size, const DString& _trace) {
  bool found = false;
  for (int i = 0; i < _device_error_files.files.Numero() && !found; i++) {
    const TCopyInfo& c = _device_error_files.files[i];
    found = c.sourceFile == _sourceFile && c.destFile == _destFile && c.sourceSize == _size;
  }
  DString t(_trace);
  t << (found ? ". File already added=" : ". File added to retry=") << _sourceFile.str << " --> " << _destFile.str
    << " . (" << _size << ")";
  if (!found) {
    TCopyInfo c;
    c.sourceFile = _sourceFile;
    c.destFile = _destFile;
    c.sourceSize = _size;
    _device_error_files.files.Anyade(c, -1);
  }
  Trace(t);
}

void TManagerComm::WriteStatusInformation(bool okD, int f, VectorS<TInstallDevice>& installDevices, TProduct& product) {
  DString devName, devId, devVer, targetError;
  if (f >= 0 && f < installDevices.Numero()) {
    const TInstallDevice& t = installDevices[f];
    targetError = t.strError.c_str();
    if (t.IsSeyvan() && t.dev != nullptr) {
      devName << static_cast<int>(t.dev->product);
      devId = t.dev->device_id;
      devVer = t.dev->soft_version;
    } else if (t.IsVessa() && t.devPC != nullptr) {
      t.devPC->Nom__Elemento(devName);
      devId = t.devPC->device_id;
      devVer = t.devPC->soft_version;
    }
  }
  const DString errorVersion = okD ? DString("0") : downloader_version;
  if (InstallSession().UseStatusInformation("DeviceInstall")) {
    int code = 0;
    DString file, device;
    InstallSession().GetErrorRecord(code, file, device);
    TVisor_Orvela_Comun* visor = TVisor_Orvela_Comun::getInstance();
    if (visor != nullptr && visor->DatosC != nullptr && visor->DatosC->statusInformation != nullptr) {
      visor->DatosC->statusInformation->DeviceInstall(
          okD, downloader_version.c_str(), downloader_os.c_str(), downloader_osType.c_str(),
          downloader_osEdition.c_str(), downloader_osBldVersion.c_str(), product.id, devName.c_str(), devId.c_str(),
          devVer.c_str(), targetError.c_str(), code, file.c_str(), errorVersion.c_str());
    }
  }
  InstallSession().ShowDeviceInstall(okD, f, installDevices, product, errorVersion.c_str());
}
