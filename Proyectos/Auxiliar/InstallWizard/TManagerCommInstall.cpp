// Installing one product onto the chosen targets: the room pass, the download of
// the product's files, the copy pass (each plain file, or each entry of each
// archive, copied into the target's folder and checked there) and the final
// retry of the copies that failed.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Desen_Packed.h"
#include "DownloaderErrors.h"
#include "MD5.h"
#include "SumasFicheros.h"
#include "TDownloaderGlobals.h"
#include "TFicheroVXR.h"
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
#include "platform/file.h"
#include "platform/filegroup.h"
#include "platform/find.h"
#include "platform/lasterror.h"
#include "platform/sleep.h"
#include "platform/timeofday.h"

// Copies written and checked under their temporary names, waiting for their
// commit (disk devices only).
struct TCopyGroup {
  struct File {
    TStringNomFitx source;
    TStringNomFitx dest;
    TStringNomFitx temp;
    int64_t size = 0;
    std::vector<TStringNomFitx> olds;
    // What else goes once the file is installed (a plain file's stale copies).
    std::function<void()> installed;
  };
  std::vector<File> files;
  // Their names in one case: on a device that folds case two names may be one file.
  std::set<std::string> names;
  // A commit of this group left a file out (it is on the retry list).
  bool failed = false;
  // A file committed clears the record of the run's passing faults (an
  // archive's entries); a plain file's copy clears only its target's text.
  bool clearsFaults = true;
  // The device's free room (KB) as last asked, less what the group wrote since;
  // negative when it must be asked again. Asking the file system for every small
  // file costs more than the copy itself.
  int64_t roomKb = -1;
  // The folder that room was asked for: the install folders of one group may
  // lie on different file systems, and the room of one says nothing of another.
  std::string roomFolder;
};

namespace {

// The wait before the final retry of a product's failed copies, and between two retried files.
constexpr DWORD kRetryStartWaitMs = 7000;
constexpr DWORD kRetryFileWaitMs = 2000;
// A failed unpacking of an archive for a target is tried once more after this wait.
constexpr DWORD kUnpackAgainWaitMs = 7000;

using mgrcomm_trace::Exists;
using mgrcomm_trace::Trace;
using mgrcomm_trace::TraceError;

bool Stopped(TMonitorProc* monitor) { return monitor != nullptr && monitor->HayStop(); }

// Waits ms (a policy wait) in slices unless the monitor's stop comes first.
// False when the stop ended the wait.
bool WaitUnlessStopped(DWORD ms, TMonitorProc* monitor) {
  constexpr DWORD kSliceMs = 250;
  for (DWORD done = 0; done < ms; done += kSliceMs) {
    if (Stopped(monitor)) return false;
    plat::PolicySleep(ms - done < kSliceMs ? ms - done : kSliceMs);
  }
  return !Stopped(monitor);
}

bool AppCancelled(const TManagerComm& comm) { return comm.isAppCancelled() || end_app.load(); }

// Appends "<text> <name>" of a target to the collected text, "\r\n" between entries.
void Collect(DString& collected, const TInstallDevice& target) {
  if (!collected.is_null()) collected << "\r\n";
  collected << target.strError.c_str() << " " << target.name;
}

DString Md5Of(const TStringNomFitx& file) {
  DString md5;
  TStringErr_i err;
  if (!TFitxUtils::FileMd5(file, md5, &err)) md5.Vacia();
  return md5;
}

// The older versions of the versioned map that dest names, and the place the new
// file takes among them (dest itself when there are none). Nothing is deleted.
void FindOlder(const TStringNomFitx& dest, VectorS<TStringNomFitx>& olds, TStringNomFitx& place) {
  olds.Vacia();
  place = dest;
  if (!TManagerComm::FindOldVersionFiles(dest, olds, place)) place = dest;
}

// Deletes the older versions once the new file is in place and sound (each tried twice).
void DeleteOlder(TManagerComm& comm, const VectorS<TStringNomFitx>& olds, const TStringNomFitx& kept) {
  for (int i = 0; i < olds.Numero(); i++) {
    const TStringNomFitx& old = olds[i];
    if (old == kept || !Exists(old)) continue;
    TStringErr_i wayErr;
    if (!comm.DeviceWayClear(old, wayErr)) continue;
    TStringErr_i err;
    bool deleted = TFitxUtils::Delete_File(old, &err);
    if (!deleted) {
      err.Vacia();
      deleted = TFitxUtils::Delete_File(old, &err);
    }
    DString t(deleted ? "TManagerComm::InstallProduct() . older version deleted="
                      : "TManagerComm::InstallProduct() . ERROR . older version not deleted=");
    t << old.str;
    Trace(t);
  }
}

// A retried copy in place: the older versions of its map in that folder go too.
void DeleteOlderAfterRetry(TManagerComm& comm, const TStringNomFitx& dest) {
  VectorS<TStringNomFitx> olds(5, 5);
  TStringNomFitx place;
  FindOlder(dest, olds, place);
  DeleteOlder(comm, olds, dest);
}

// Folds ASCII letters: the folding file systems agree on those.
std::string Folded(const std::string& text) {
  std::string f(text);
  for (char& c : f) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  return f;
}

// The sum the retry checks a copy against: the product's own for a plain file
// that has one; for an archive's entry, whose archive carried one, the sum of the
// unpacked entry; none otherwise (then the size alone, as the product gives).
DString ExpectedMd5OfRetry(TProduct& product, const TStringNomFitx& source) {
  bool packedWithSum = false;
  const DString name(source.nom_fitx_ext());
  for (int l = 0; l < product.links.Numero(); l++) {
    const TProductLink& link = product.links[l];
    if (Es_Extension_Packed(link.fileName)) {
      packedWithSum = packedWithSum || !link.md5.is_null();
    } else if (name == link.fileName.str) {
      return link.md5;
    }
  }
  return packedWithSum ? Md5Of(source) : DString();
}

// ---------------------------------------------------------------- copies committed as a group

// An archive's entries on a disk device are written under their temporary names
// ("<name>.$$$"), each checked there, and committed together: one sync of the
// file system for all their bytes, then each takes its name, then each folder is
// synced once. A kill at any point leaves every name with its old file or the
// new checked one; a temporary name left by a kill is cleared by the next copy of
// that name.
using PendingCopy = TCopyGroup::File;

// A group holds at most this many files: the files of a product are reported
// installed group by group.
constexpr size_t kGroupMaxFiles = 1000;

VectorS<TStringNomFitx> VectorOf(const std::vector<TStringNomFitx>& list) {
  VectorS<TStringNomFitx> v(5, 5);
  for (const TStringNomFitx& n : list) v.Anyade(n, -1);
  return v;
}

std::vector<TStringNomFitx> ListOf(const VectorS<TStringNomFitx>& v) {
  std::vector<TStringNomFitx> list;
  for (int i = 0; i < v.Numero(); i++) list.push_back(v[i]);
  return list;
}

TStringNomFitx TemporaryOf(const TStringNomFitx& dest) {
  TStringNomFitx temp(dest);
  temp.str << ".$$$";
  return temp;
}

// Only a folder of the machine's own units: an MTP device or the Wi-Fi device
// over FTP keeps its copy file by file.
bool GroupsCopies(const TStringNomFitx& dest) {
  DString remote;
  return !TFicheroVXR_wpd::Smell(dest) && TFicheroVXR_FTP::SmellFTPPath_VXR(dest, remote) == nullptr;
}

// kFailed: written but found unsound under its temporary name (removed, and on
// the retry list).
enum class GroupWrite { kWritten, kNotGrouped, kCancelled, kFailed };

// The MD5 (upper case hex) of the size bytes of the file open in f, read from
// its start; empty when they cannot be read.
DString SumFromStart(TFicheroVXR& f, int64_t size) {
  if (size < 0 || !f.Posicionate64(0)) return DString();
  constexpr int kBlock = 64 * 1024;
  std::unique_ptr<uint8_t[]> buf(new uint8_t[kBlock]);
  MD5Context ctx;
  MD5Init_(&ctx);
  for (int64_t left = size; left > 0;) {
    const int n = left < kBlock ? static_cast<int>(left) : kBlock;
    if (!f.LeeBytes(buf.get(), n)) return DString();
    MD5Update_(&ctx, buf.get(), static_cast<unsigned>(n));
    left -= n;
  }
  uint8_t digest[16];
  MD5Final_(digest, &ctx);
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (uint8_t b : digest) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return DString(hex.c_str());
}

// The last-write time of a file seen as id, as Obten_Fecha gives it (whole seconds).
bool DateOf(const plat::FileIdentity& id, TTempsUTC& date) {
  constexpr int64_t kNsPerSecond = 1000000000LL;
  int64_t seconds = id.write_ns / kNsPerSecond;
  if (id.write_ns % kNsPerSecond < 0) seconds--;
  return TFitxUtils::Fecha_De_Segundos(seconds, date);
}

// Creates dest's temporary name for the copy. A leftover of a killed copy of
// that name goes and the name is taken again; one that another copy holds
// stays (false). The exclusive creation itself tells whether anything is there.
bool CreateTemporary(TFicheroVXR& to, const TStringNomFitx& source, const TStringNomFitx& temp, TStringErr& err) {
  // Born no more open than its source: a private file stays private.
  const plat::FileModeLike likeSource(source.nom_total());
  constexpr int kMode = FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_64BITS | FITX_VXR_NUEVO;
  if (to.Abre(temp, kMode, &err)) return true;
  const DWORD why = plat::GetLastError();
  if (why != ERROR_FILE_EXISTS && why != ERROR_ALREADY_EXISTS) return false;
  TStringErr_i delErr;
  if (!TFitxUtils::Delete_File(temp, &delErr)) return false;
  err.Vacia();
  return to.Abre(temp, kMode, &err);
}

// Writes source under dest's temporary name, unsynced. kNotGrouped when this file
// must take the copy of its own (its name cannot take a temporary file here, or
// the write failed: that copy then fails or succeeds with its own retry). With
// sourceMd5, the source's sum is read through the open that gave the copy its
// bytes: the source is opened once. sourceSeen: the source as just looked at
// (its time is taken from there), or nullptr.
GroupWrite WriteUnderTemporaryName(const TStringNomFitx& source, const TStringNomFitx& dest, const TStringNomFitx& temp,
                                   bool destMissing, TMonitorProc* monitor, DString* sourceMd5,
                                   const plat::FileIdentity* sourceSeen) {
  // Nothing at the name (just seen): no link, attribute or lock to respect.
  if (!destMissing) {
    if (plat::IsLink(dest.nom_total()) || TFitxUtils::IsFileReadOnly(dest)) return GroupWrite::kNotGrouped;
    TStringErr_i lockText;
    if (TManagerComm::IsFileLocked(dest, lockText)) return GroupWrite::kNotGrouped;
  }
  TTempsUTC date;
  if (sourceSeen == nullptr || !DateOf(*sourceSeen, date)) TFitxUtils::Obten_Fecha(source, date, nullptr, 1);
  TStringErr_i err;
  TFicheroVXR from;
  if (!from.Abre(source, FITX_VXR_LEER | FITX_VXR_BINARIO, &err)) return GroupWrite::kNotGrouped;
  TFicheroVXR to;
  const bool opened = CreateTemporary(to, source, temp, err);
  if (!opened) {
    from.Cierra();
    return GroupWrite::kNotGrouped;
  }
  const int64_t size = from.FileSize64();
  bool ok = from.CopyFileData(to, size, err, monitor);
  if (ok && sourceMd5 != nullptr) {
    *sourceMd5 = SumFromStart(from, size);
    ok = !sourceMd5->is_null();
  }
  from.Cierra();
  if (ok && !date.Es_NULL()) to.Set_Fecha(date);
  TStringErr_i closeErr;
  ok = to.CierraEx(ok, &closeErr) && ok;
  if (!ok) {
    TStringErr_i delErr;
    TFitxUtils::Delete_File(temp, &delErr);
    return Stopped(monitor) ? GroupWrite::kCancelled : GroupWrite::kNotGrouped;
  }
  return GroupWrite::kWritten;
}

// Commits the group: its bytes on the disk with one file-system sync, then the
// renames, then one sync per folder. Only then is each file installed and its
// older versions deleted. A file that does not make it goes to the retry list,
// its temporary file removed. False when any file failed.
bool CommitGroup(TManagerComm& comm, TCopyGroup& pending, TManagerComm::TCopyInfoDevices& deviceErrors,
                 TStringErr& targetError) {
  std::vector<PendingCopy>& group = pending.files;
  if (group.empty()) return true;
  bool synced;
  {
    plat::FileSyncBatch batch;
    // The batch syncs each file system once: one file of each folder tells
    // which (the files the copies created in a folder lie on its file system).
    // A temporary file gone since its write tells nothing: the next of its
    // folder is asked, else that file system would not be synced at all.
    std::set<std::string> seen;
    for (const PendingCopy& p : group) {
      const std::string folder = p.temp.npath().c_str();
      if (seen.count(folder) == 0 && plat::FileSyncToDisk(p.temp.nom_total())) seen.insert(folder);
    }
    synced = batch.Finish();
  }
  std::vector<char> done(group.size(), 0);
  std::set<std::string> folders;
  if (synced) {
    // The group's folders may have been replaced by links since they were found
    // free: each is looked at again, once for the group, before names are taken.
    comm.ForgetWaysSeen();
    for (size_t i = 0; i < group.size(); i++) {
      if (!comm.DeviceWayClear(group[i].dest, targetError)) continue;
      if (plat::FileMoveReplaceSynced(group[i].temp.nom_total(), group[i].dest.nom_total())) {
        done[i] = 1;
        folders.insert(group[i].dest.npath().c_str());
      }
    }
  }
  std::set<std::string> unsynced;
  for (const std::string& folder : folders) {
    if (!plat::FolderSyncToDisk(folder.c_str())) unsynced.insert(folder);
  }
  bool ok = true;
  int installed = 0;
  for (size_t i = 0; i < group.size(); i++) {
    PendingCopy& p = group[i];
    if (done[i] && unsynced.count(p.dest.npath().c_str()) == 0) {
      installed++;
      DeleteOlder(comm, VectorOf(p.olds), p.dest);
      if (p.installed) p.installed();
      continue;
    }
    ok = false;
    if (!done[i]) {
      TStringErr_i err;
      TFitxUtils::Delete_File(p.temp, &err);
    }
    comm.AddFilesErrorToRetry(deviceErrors, p.source, p.dest, p.size, " ERROR COPY");
  }
  if (installed > 0 && pending.clearsFaults) InstallSession().ResetErrorFlags(targetError);
  DString t("TManagerComm::InstallProduct() . group committed . files=");
  t << static_cast<int>(group.size()) << " . installed=" << installed << " . synced=" << (synced ? 1 : 0)
    << " . folders=" << static_cast<int>(folders.size());
  if (ok) {
    Trace(t);
  } else {
    TraceError(t);
  }
  group.clear();
  pending.names.clear();
  if (!ok) pending.failed = true;
  return ok;
}

// What a temporary copy of a file of size bytes needs free, in KB, by the rule
// of the room check: the file and a tenth more besides it.
int64_t NeededKb(int64_t size) {
  const int64_t kb = size >> 10;
  return static_cast<int64_t>(static_cast<double>(kb) + static_cast<double>(kb) * 1.1);
}

// What the copy takes of the device: whole blocks, at least one.
int64_t TakenKb(int64_t size) {
  constexpr int64_t kBlock = 4096;
  const int64_t blocks = size > 0 ? (size + kBlock - 1) / kBlock : 1;
  return blocks * (kBlock >> 10);
}

// Below this much room beyond a copy's need the device is asked again: other
// writers may take room meanwhile, and a tight device is judged on its answer.
constexpr int64_t kRoomMarginKb = 64 * 1024;

// True when the room counted down since the device was last asked still leaves
// a wide margin beyond this copy's need; the copy's blocks are then counted.
bool RoomCounted(TCopyGroup& group, const TStringNomFitx& dest, int64_t size) {
  if (group.roomFolder != dest.npath().c_str()) return false;
  // A large file is asked for: its copy outweighs the question, and a size
  // given wrongly must not lead the count far astray.
  if (size < 0 || size > (kRoomMarginKb << 10) / 16) return false;
  if (group.roomKb < 0 || group.roomKb - NeededKb(size) < kRoomMarginKb) return false;
  group.roomKb -= TakenKb(size);
  return true;
}

// The room check proper (it traces its decisions); with room for a temporary
// copy, the device's free room is kept for the count.
bool RoomAsked(const TStringNomFitx& source, const TStringNomFitx& dest, int64_t size, TCopyGroup& group) {
  group.roomKb = -1;
  group.roomFolder = dest.npath().c_str();
  bool withTemp = true;
  DString unused;
  if (!TInstallRules::IsSpaceForFile(source, dest, withTemp, unused) || !withTemp) return false;
  int64_t freeKb = 0;
  // A size that cannot be learnt is asked again for the next file.
  if (TInstallRules::Disk_Free(dest, freeKb, NeededKb(size)) && freeKb > 0) group.roomKb = freeKb - TakenKb(size);
  return true;
}

// Writes source under dest's temporary name into the group and checks it there
// (a full group, or one whose committed replacements would free the room this
// copy needs, is committed first). kNotGrouped: the caller copies it on its own.
GroupWrite WriteIntoGroup(TManagerComm& comm, const TStringNomFitx& source, const TStringNomFitx& dest,
                          const VectorS<TStringNomFitx>& olds, int64_t size, TIntegrityFile& expected,
                          TCopyGroup& group, TManagerComm::TCopyInfoDevices& deviceErrors, TStringErr& targetError,
                          TMonitorProc* monitor, const char* copiedText, const char* unsoundText, bool destMissing,
                          bool sumOfSource, const plat::FileIdentity* sourceSeen = nullptr) {
  if (!GroupsCopies(dest)) return GroupWrite::kNotGrouped;
  // Two copies of one name in a group would share its temporary file.
  const bool pendingName = group.names.count(Folded(dest.nom_total())) > 0;
  if (group.files.size() >= kGroupMaxFiles || pendingName) CommitGroup(comm, group, deviceErrors, targetError);
  bool room = RoomCounted(group, dest, size);
  if (!room) {
    room = RoomAsked(source, dest, size, group);
    if (!room && !group.files.empty()) {
      // The group's replaced files free their room once committed.
      CommitGroup(comm, group, deviceErrors, targetError);
      room = RoomAsked(source, dest, size, group);
    }
  }
  // Without room for a temporary copy, the copy of its own decides.
  if (!room) return GroupWrite::kNotGrouped;
  const TStringNomFitx temp = TemporaryOf(dest);
  // The copy is checked against the source's own bytes where a sum is asked and
  // none is given yet.
  DString sourceMd5;
  const bool sumHere = sumOfSource && expected.md5.is_null();
  const GroupWrite written =
      WriteUnderTemporaryName(source, dest, temp, destMissing, monitor, sumHere ? &sourceMd5 : nullptr, sourceSeen);
  // A write that did not take place may have met a full device: the count no
  // longer tells its room.
  if (written != GroupWrite::kWritten) {
    group.roomKb = -1;
    return written;
  }
  {
    DString t(copiedText);
    t << source.str << " --> " << temp.str;
    Trace(t);
  }
  if (sumHere) expected.md5 = sourceMd5;
  if (!comm.Verifica_Archivo(temp, expected, false)) {
    DString e(unsoundText);
    e << temp.str << " . Size from=" << static_cast<long long>(size)
      << " . Size to=" << static_cast<long long>(TFitxUtils::Tamanyo_Archivo_b(temp));
    TraceError(e);
    TStringErr_i err;
    TFitxUtils::Delete_File(temp, &err);
    group.roomKb = -1;
    comm.AddFilesErrorToRetry(deviceErrors, source, dest, size, " ERROR VERIFY");
    return GroupWrite::kFailed;
  }
  PendingCopy p;
  p.source = source;
  p.dest = dest;
  p.temp = temp;
  p.size = size;
  p.olds = ListOf(olds);
  group.files.push_back(p);
  group.names.insert(Folded(dest.nom_total()));
  return GroupWrite::kWritten;
}

}  // namespace

bool TInstallRules::EsExtension_Waypoints(const DString& ext) {
  static const char* const kKinds[] = {"WPT", "MRK", "UPT", "LOC", "BWPT", "TXT"};
  for (const char* k : kKinds) {
    if (ext == k) return true;
  }
  return false;
}

void TManagerComm::PreInstallationTasks(VectorS<TInstallDevice>& /*installDevices*/) {}

// ---------------------------------------------------------------- one plain file

bool TManagerComm::InstallLinkFile(TInstallDevice& installDevice, TProduct& product, TProductLink& productLink,
                                   const TStringNomFitx& installPath, TIntegrityFile& integrityFile,
                                   TCopyInfoDevices& deviceErrors, TMonitorProc* monitor, TCopyGroup& group) {
  TStringNomFitx source;
  GetProductPath(product, source);
  source.str << productLink.fileName.str;
  TStringNomFitx dest(installPath);
  dest.Set_Final_Slash();
  dest.str << productLink.fileName.str;
  InstallSession().CustomRegistraComunSeparator("     Init Product File=", source.str.c_str());

  bool okI = true;
  if (!Exists(source)) {
    DString t("TManagerComm::InstallProduct(). Error fichero source no existe . file=");
    t << source.str;
    Trace(t);
  } else {
    // Older versions of this map stay until the new one is in place and sound.
    VectorS<TStringNomFitx> olds(5, 5);
    TStringNomFitx place;
    FindOlder(dest, olds, place);
    dest = place;
    TStringErr& targetError = installDevice.strError;
    // A link on the way or a name taken in another case does not go away on a retry.
    if (!DeviceWayClear(dest, targetError)) return false;
    okI = TInstallRules::CheckFolder("TManagerComm::InstallProduct() 6", dest, targetError, true);
    if (okI && !CaseCollisionFree(dest, targetError)) return false;
    const bool folderOk = okI;
    if (okI) {
      const GroupWrite written = WriteIntoGroup(
          *this, source, dest, olds, productLink.size, integrityFile, group, deviceErrors, targetError, monitor,
          " Copy ok=1 . ", "TManagerComm::InstallProduct() . Deleted . Error in Dest file=", false, false);
      if (written == GroupWrite::kWritten) {
        // Installed with its group; its stale copies go only then.
        group.files.back().installed = [this, &installDevice, name = productLink.name, dest, integrityFile]() {
          TIntegrityFile expected(integrityFile);
          DeleteStaleCopies(installDevice, name, dest, expected);
        };
        targetError.Vacia();
        Trace(DString("Fin . TManagerComm::InstallProduct() . fichero no zip. Salimos del copy."));
        return true;
      }
      if (written == GroupWrite::kFailed) return false;
      okI = written != GroupWrite::kCancelled && CopyBlock(source, dest, targetError, true, monitor, true, false);
    }
    // A copy that failed or was cancelled wrote nothing: a file there is the one
    // the device held before, and it stays.
    const bool copied = okI;
    if (!folderOk && InstallSession().IsError(kErrAccessUnit)) {
      DString t(" No access unit in Copy ok=");
      t << (okI ? 1 : 0) << " . " << source.str << " --> " << dest.str;
      TraceError(t);
    } else {
      if (!okI && !Stopped(monitor)) AddFilesErrorToRetry(deviceErrors, source, dest, productLink.size, " ERROR COPY");
      if (okI) targetError.Vacia();
      DString t(" Copy ok=");
      t << (okI ? 1 : 0) << " . " << source.str << " --> " << dest.str;
      Trace(t);
      okI = Verifica_Archivo(dest, integrityFile, false);
      if (!okI) {
        if (copied && Exists(dest)) {
          DString e("TManagerComm::InstallProduct() . Deleted . Error in Dest file=");
          e << dest.str << " . Size from=" << static_cast<long long>(productLink.size)
            << " . Size to=" << static_cast<long long>(TFitxUtils::Tamanyo_Archivo_b(dest))
            << " . md5 from=" << productLink.md5 << " . md5 to=" << Md5Of(dest);
          TraceError(e);
          TStringErr_i err;
          TFitxUtils::Delete_File(dest, &err);
        }
        AddFilesErrorToRetry(deviceErrors, source, dest, productLink.size, " ERROR VERIFY");
      } else {
        DeleteOlder(*this, olds, dest);
        // The stale copies the planning found for this link on this target go
        // only now that the new file is in place and sound.
        DeleteStaleCopies(installDevice, productLink.name, dest, integrityFile);
      }
    }
  }
  Trace(DString("Fin . TManagerComm::InstallProduct() . fichero no zip. Salimos del copy."));
  return okI;
}

// ---------------------------------------------------------------- the passes

// One archive's entries copied onto one target: what its passes share.
struct TPackedCopy {
  TInstallDevice& target;
  TProductLink& link;
  const TStringNomFitx& installPath;
  TManagerComm::TCopyInfoDevices& errors;
  TMonitorProc* monitor;
  // Where the entries lie unpacked ('/' at its end).
  TStringNomFitx sourcePath;
  // The progress text before the entries' count.
  DString base;
  int done = 0;
  int total = 0;
  // The entries written and checked under their temporary names, waiting for
  // their commit (disk devices only).
  TCopyGroup group;
  // The folders this archive's entries went to that are known to be there:
  // the folder check runs once per folder, not once per entry.
  std::set<std::string> checkedFolders;
  // The text of an entry that failed for good; a later entry's copy clears
  // the target's text of passing faults, not this one.
  DString lasting;
  // The files a zip's check found to be its entries, when its entries were
  // found in place: only those very files are copied.
  TSumasFicheros checked;
  bool entriesChecked = false;

  TPackedCopy(TInstallDevice& t, TProductLink& l, const TStringNomFitx& path, TManagerComm::TCopyInfoDevices& e,
              TMonitorProc* m)
      : target(t), link(l), installPath(path), errors(e), monitor(m) {}
  void NoteLasting() {
    if (lasting.is_null()) lasting = target.strError.c_str();
  }
};

// One installation of a product: what its passes share.
struct TInstallRun {
  VectorS<TInstallDevice>& targets;
  TProduct& product;
  TStringErr& strError;
  TMonitorProc* monitor;
  DString strErrorLocal;
  bool ok = true;
  // offTarget marks the targets with a failure that the final retry cannot
  // mend (no room, a path not recognised, a unit not reachable).
  bool offList = false;
  std::vector<char> offTarget;

  TInstallRun(VectorS<TInstallDevice>& t, TProduct& p, TStringErr& e, TMonitorProc* m)
      : targets(t),
        product(p),
        strError(e),
        monitor(m),
        offTarget(static_cast<size_t>(t.Numero() > 0 ? t.Numero() : 0), 0) {}
};

struct TInstallPasses {
  // ---- one archive on one target
  // The verified archive, in the repository or (moved: to go after) in the
  // product folder. False, with the target's text, when it is neither.
  static bool LocateArchive(TManagerComm& comm, TInstallDevice& target, TProduct& product, TProductLink& link,
                            TIntegrityFile& integrity, TStringNomFitx& archive, bool& moved);
  // The archive's entries unpacked where the target's copies take them from.
  static bool UnpackedForTarget(TManagerComm& comm, TPackedCopy& run, TProduct& product, TIntegrityFile& integrity,
                                const TStringNomFitx& archive);
  // The entries, one by one, in the order of the archive; then the group's commit.
  static bool CopyEntries(TManagerComm& comm, TPackedCopy& run, const TStringNomFitx& archive);
  // One entry (a folder or a file) of the listed size (-1: not known); false when it failed.
  static bool CopyEntry(TManagerComm& comm, TPackedCopy& run, const DString& entry, int64_t listedSize);
  // sourceSeen: the source as its one look found it (a regular file), or nullptr.
  static bool CopyEntryFile(TManagerComm& comm, TPackedCopy& run, const TStringNomFitx& source, TStringNomFitx dest,
                            int64_t sourceSize, const plat::FileIdentity* sourceSeen);
  // The unpacked file has the size its archive lists for it. One that changed
  // since the entries were checked is not the entry, and a copy of it would not
  // become it: the entry fails for good, with the unpacking's text.
  static bool OfListedSize(TPackedCopy& run, const TStringNomFitx& source, int64_t size, int64_t listedSize);
  // The very file the check found to be its entry: one rewritten since, even
  // with its size kept, is not the entry; it fails as OfListedSize does.
  static bool ChangedSinceCheck(TPackedCopy& run, const TStringNomFitx& source, int64_t size, int64_t listedSize);
  static bool AsChecked(TPackedCopy& run, const TStringNomFitx& source, const plat::FileIdentity& seen,
                        int64_t listedSize);
  // ---- one product
  static void RoomPass(TManagerComm& comm, TInstallRun& run);
  // False when the application was cancelled meanwhile.
  static bool CopyPass(TManagerComm& comm, TInstallRun& run);
  // One target's links; the target's result.
  static bool CopyTarget(TManagerComm& comm, TInstallRun& run, int f, TManagerComm::TCopyInfoDevices& errors);
  static void FinalRetry(TManagerComm& comm, TInstallRun& run);
  static bool RetryFile(TManagerComm& comm, TInstallRun& run, TInstallDevice& t, const TManagerComm::TCopyInfo& c);
};

// ---------------------------------------------------------------- one archive

bool TInstallPasses::LocateArchive(TManagerComm& comm, TInstallDevice& target, TProduct& product, TProductLink& link,
                                   TIntegrityFile& integrity, TStringNomFitx& archive, bool& moved) {
  TStringNomFitx productPath;
  comm.GetProductPath(product, productPath);
  const DString archiveName(link.fileName.str);
  TStringNomFitx named(archiveName.c_str());
  comm.RepositoryZips(named, archive);
  bool okI = !archive.str.is_null() && comm.Verifica_Archivo(archive, integrity, false);
  if (!okI) {
    archive.str = productPath.str;
    archive.str << archiveName;
    okI = comm.Verifica_Archivo(archive, integrity, false);
    if (okI) moved = true;
    InstallSession().ManageError(kErrArchiveCheck, archive.nom_total(), DOWNLOADER_NO_LINKED);
  }
  if (okI) return true;
  // An archive that is not the one the service sent is neither unpacked nor copied.
  target.strError = GetTranslationF("Txt.MgrComm.Err.VerifyProcess", archiveName);
  InstallSession().ManageError(kErrVerifyProduct, archiveName.c_str(), DOWNLOADER_NO_LINKED);
  DString t("TManagerComm::InstallProduct() - En Verifica_Archivo() . strError=");
  t << target.strError;
  TraceError(t);
  return false;
}

bool TInstallPasses::UnpackedForTarget(TManagerComm& comm, TPackedCopy& run, TProduct& product,
                                       TIntegrityFile& integrity, const TStringNomFitx& archive) {
  TStringErr& targetError = run.target.strError;
  // A zip's entries at one look each (their sums noted when unpacked or last
  // read); a tar's as the listing gives them.
  const bool inPlace = Es_Extension_Zip(archive)
                           ? comm.PackedEntriesInPlace(archive, integrity, run.sourcePath, run.link, &run.checked)
                           : comm.CheckPackedFilesInstalled(archive, integrity, run.sourcePath, run.link);
  if (inPlace) {
    run.entriesChecked = Es_Extension_Zip(archive);
    Trace(DString("TManagerComm::InstallProduct() . CheckPackedFilesInstalled() . ok=true"));
    return true;
  }
  TStringNomFitx destzipPath;
  comm.GetProductPath(product, destzipPath);
  destzipPath.str << run.link.fileName.str;
  if (!(destzipPath == archive) && !comm.CopyBlock(archive, destzipPath, targetError, true, run.monitor, true, false)) {
    return false;
  }
  TStringNomFitx path(run.link.installPath.c_str());
  if (comm.UnCompressFile(path, destzipPath, integrity, targetError, run.monitor, run.link)) return true;
  plat::PolicySleep(kUnpackAgainWaitMs);
  InstallSession().ResetErrorFlags(targetError);
  return comm.UnCompressFile(path, destzipPath, integrity, targetError, run.monitor, run.link);
}

bool TInstallPasses::CopyEntries(TManagerComm& comm, TPackedCopy& run, const TStringNomFitx& archive) {
  TStringErr& targetError = run.target.strError;
  bool okI = true;
  VectorS<DString> names(5, 5);
  VectorS<int64_t> sizes(5, 5);
  if (!GetListaPackedSize(archive, names, sizes)) {
    // The archive changed or went since its check: its entries cannot be told.
    names.Vacia();
    okI = false;
    DString text(" Error. ");
    text << GetTranslation("Txt.MgrComm.DownloadFile.Uncompressing") << archive.str;
    targetError = text;
    InstallSession().ManageError(kErrArchiveUnpack, archive.nom_total(), DOWNLOADER_NO_LINKED);
    DString t("TManagerComm::InstallProduct(). zip. Error listing=");
    t << archive.str;
    TraceError(t);
  }
  run.total = names.Numero();
  run.base = run.monitor != nullptr ? DString(run.monitor->texto_proceso) : DString();
  for (int e = 0; e < run.total; e++) {
    if (Stopped(run.monitor)) {
      // The user's cancel: the entries left out did not reach this target.
      okI = false;
      break;
    }
    if (run.group.files.size() >= kGroupMaxFiles && !CommitGroup(comm, run.group, run.errors, targetError)) {
      okI = false;
    }
    DString entry(names[e]);
    entry.Sustituye("\\", "/");
    {
      // One line per entry: a product of thousands of files keeps a trace one can read.
      DString t("          Init Product Zip File=");
      t << entry;
      Trace(t);
    }
    if (!CopyEntry(comm, run, entry, sizes.Numero() == names.Numero() ? sizes[e] : -1)) okI = false;
  }
  // Also after a cancel: what was written and checked before it is installed.
  if (!CommitGroup(comm, run.group, run.errors, targetError) || run.group.failed) okI = false;
  if (!run.lasting.is_null()) targetError = run.lasting;
  return okI;
}

bool TInstallPasses::CopyEntry(TManagerComm& comm, TPackedCopy& run, const DString& entry, int64_t listedSize) {
  TInstallDevice& target = run.target;
  TStringNomFitx entryFolder(run.installPath);
  TStringNomFitx probe(entry.c_str());
  if (TInstallRules::EsExtension_Waypoints(DString(probe.extension()))) {
    if (target.IsVessa() && !target.wptsPath.str.is_null()) {
      entryFolder = target.wptsPath;
    } else if (target.IsSeyvan() && !target.dataPath.str.is_null()) {
      entryFolder = target.dataPath;
    }
  }
  TStringNomFitx source(run.sourcePath);
  source.str << entry;
  TStringNomFitx dest(entryFolder);
  dest.Set_Final_Slash();
  dest.str << entry;
  source.Arregla_dir_carac();
  dest.Arregla_dir_carac();
  bool ok = true;
  // An unpacked entry is almost always a regular file: one look tells it and its size.
  plat::FileIdentity sourceId;
  if (plat::PathIdentity(source.nom_total(), &sourceId)) {
    ok = OfListedSize(run, source, sourceId.size, listedSize) && AsChecked(run, source, sourceId, listedSize) &&
         CopyEntryFile(comm, run, source, dest, sourceId.size, &sourceId);
  } else if (TFitxUtils::Verifica_Existencia_Carpeta(source, false)) {
    TStringNomFitx way(dest);
    way.Set_Final_Slash();
    if (comm.DeviceWayClear(way, target.strError)) {
      TInstallRules::CheckFolder("TManagerComm::InstallProduct() 4", dest, target.strError, false);
    } else {
      ok = false;
      run.NoteLasting();
    }
  } else if (Exists(source)) {
    const int64_t size = TFitxUtils::Tamanyo_Archivo_b(source);
    ok = OfListedSize(run, source, size, listedSize) && CopyEntryFile(comm, run, source, dest, size, nullptr);
  }
  run.done++;
  SetStrMonitorStatePackFiles(run.base.c_str(), run.monitor, run.done, run.total, source);
  return ok;
}

bool TInstallPasses::AsChecked(TPackedCopy& run, const TStringNomFitx& source, const plat::FileIdentity& seen,
                               int64_t listedSize) {
  uint32_t crc = 0;
  if (!run.entriesChecked || run.checked.Conoce(seen, crc)) return true;
  return ChangedSinceCheck(run, source, seen.size, listedSize);
}

bool TInstallPasses::OfListedSize(TPackedCopy& run, const TStringNomFitx& source, int64_t size, int64_t listedSize) {
  if (listedSize < 0 || size == listedSize) return true;
  return ChangedSinceCheck(run, source, size, listedSize);
}

bool TInstallPasses::ChangedSinceCheck(TPackedCopy& run, const TStringNomFitx& source, int64_t size,
                                       int64_t listedSize) {
  DString text(" Error. ");
  text << GetTranslation("Txt.MgrComm.DownloadFile.Uncompressing") << source.str;
  run.target.strError = text;
  run.NoteLasting();
  InstallSession().ManageError(kErrArchiveUnpack, source.nom_total(), DOWNLOADER_NO_LINKED);
  DString t("TManagerComm::InstallProduct(). zip. Unpacked file changed since its check=");
  t << source.str << " . size=" << static_cast<long long>(size)
    << " . listed size=" << static_cast<long long>(listedSize);
  TraceError(t);
  return false;
}

bool TInstallPasses::CopyEntryFile(TManagerComm& comm, TPackedCopy& run, const TStringNomFitx& source,
                                   TStringNomFitx dest, int64_t sourceSize, const plat::FileIdentity* sourceSeen) {
  TStringErr& targetError = run.target.strError;
  // The entry's own sum, where the archive came with one: a file on the
  // device is this entry only with its bytes. A copy under a temporary name
  // reads it through the open that copies the bytes; any other check takes it
  // from the source first.
  const bool withSum = !run.link.md5.is_null();
  TIntegrityFile expectedEntry(sourceSize, "");
  bool sumAsked = false;
  auto sumKnown = [&]() {
    if (withSum && !sumAsked) expectedEntry.md5 = Md5Of(source);
    sumAsked = true;
    return expectedEntry.md5.is_null();
  };
  // A link on the way or a name taken in another case fails this entry
  // for good: it is not retried, the other entries go on.
  if (!comm.DeviceWayClear(dest, targetError)) {
    run.NoteLasting();
    return false;
  }
  const std::string entryFolder = dest.npath().c_str();
  bool okE = run.checkedFolders.count(entryFolder) > 0 ||
             TInstallRules::CheckFolder("TManagerComm::InstallProduct() 5", dest, targetError, true);
  if (okE) run.checkedFolders.insert(entryFolder);
  VectorS<TStringNomFitx> olds(5, 5);
  if (okE) {
    TStringNomFitx place;
    FindOlder(dest, olds, place);
    dest = place;
    // The older version may lie in another folder of the device.
    if (!comm.DeviceWayClear(dest, targetError) || !comm.CaseCollisionFree(dest, targetError)) {
      run.NoteLasting();
      return false;
    }
    // A link in the file's place leads off the device, whatever it
    // leads to: the copy replaces it. A name with nothing at it (the usual
    // first installation) has nothing to compare.
    const bool destLink = plat::IsLink(dest.nom_total());
    const DWORD lookedUp = plat::GetLastError();
    const bool destMissing = !destLink && (lookedUp == ERROR_FILE_NOT_FOUND || lookedUp == ERROR_PATH_NOT_FOUND);
    if (!destLink && !destMissing && TInstallRules::AreFilesEqual(source, dest) &&
        (sumKnown() || comm.Verifica_Archivo(dest, expectedEntry, false)) &&
        !InstallSession().FileTypeForceNoOptional(source)) {
      DString t("TManagerComm::InstallProduct() 50. File equal. Not copied");
      t << " . sourceFile=" << source.str << " . sourceFile=" << dest.str;
      Trace(t);
    } else {
      const GroupWrite written =
          WriteIntoGroup(comm, source, dest, olds, sourceSize, expectedEntry, run.group, run.errors, targetError,
                         run.monitor, " Copy File ok=1 . ", " Deleted File of Zip . Error in Dest file=", destMissing,
                         withSum && !sumAsked, sourceSeen);
      if (written == GroupWrite::kWritten || written == GroupWrite::kFailed) return written == GroupWrite::kWritten;
      if (written == GroupWrite::kCancelled) {
        okE = false;
      } else {
        okE = comm.CopyBlock(source, dest, targetError, true, run.monitor, true, false);
      }
      if (!okE && !Stopped(run.monitor)) {
        comm.AddFilesErrorToRetry(run.errors, source, dest, sourceSize, " ERROR COPY");
      }
      if (okE) InstallSession().ResetErrorFlags(targetError);
    }
  }
  {
    DString t(" Copy File ok=");
    t << (okE ? 1 : 0) << " . " << source.str << " --> " << dest.str;
    Trace(t);
  }
  sumKnown();
  const bool sound = comm.Verifica_Archivo(dest, expectedEntry, false);
  if (!sound) {
    DString t(" Deleted File of Zip . Error in Dest file=");
    t << dest.str << " . Size from=" << static_cast<long long>(run.link.size)
      << " . Size to=" << static_cast<long long>(TFitxUtils::Tamanyo_Archivo_b(dest)) << " . md5 from=" << run.link.md5
      << " . md5 to=" << Md5Of(dest);
    TraceError(t);
    // Only a file this copy wrote goes; after a failed or cancelled copy the
    // file there is the one the device held before.
    if (okE && Exists(dest)) {
      TStringErr_i err;
      TFitxUtils::Delete_File(dest, &err);
    }
    comm.AddFilesErrorToRetry(run.errors, source, dest, sourceSize, " ERROR VERIFY");
  } else if (okE) {
    DeleteOlder(comm, olds, dest);
  }
  return okE && sound;
}

bool TManagerComm::InstallLinkPacked(TInstallDevice& installDevice, TProduct& product, TProductLink& productLink,
                                     const TStringNomFitx& installPath, TIntegrityFile& integrityFile,
                                     TCopyInfoDevices& deviceErrors, TMonitorProc* monitor) {
  InstallSession().CustomRegistraComunSeparator("     Init Product Zip=", productLink.fileName.str.c_str());
  TStringErr& targetError = installDevice.strError;
  bool zipMoved = false;
  TStringNomFitx zipfilename;
  if (!TInstallPasses::LocateArchive(*this, installDevice, product, productLink, integrityFile, zipfilename,
                                     zipMoved)) {
    return false;
  }
  TPackedCopy run(installDevice, productLink, installPath, deviceErrors, monitor);
  GetProductPath(product, run.sourcePath);
  AddRtMap(TStringNomFitx(productLink.installPath.c_str()), run.sourcePath);
  run.sourcePath.Set_Final_Slash();

  bool okI = TInstallRules::CheckFolder("TManagerComm::InstallProduct() 3", installPath, targetError, false);
  if (okI && TInstallPasses::UnpackedForTarget(*this, run, product, integrityFile, zipfilename)) {
    const bool okver1 =
        TInstallRules::CheckFolder("TManagerComm::InstallProduct() 31", run.sourcePath, targetError, false);
    const bool okver2 =
        TInstallRules::CheckFolder("TManagerComm::InstallProduct() 32", installPath, targetError, false);
    okI = okver1 && okver2;
    if (!okI) {
      DString t("Fin . TManagerComm::InstallProduct(). zip. Error checking folders");
      t << " . okver1=" << (okver1 ? 1 : 0) << " . okver2=" << (okver2 ? 1 : 0);
      if (!okver1) t << " . sourcePath=" << run.sourcePath.str;
      if (!okver2) t << " . installPath=" << installPath.str;
      TraceError(t);
    } else {
      okI = TInstallPasses::CopyEntries(*this, run, zipfilename);
    }
  } else if (okI) {
    okI = false;
    TStringNomFitx where(run.sourcePath);
    where.str << productLink.fileName.str;
    DString text(" Error. ");
    text << GetTranslation("Txt.MgrComm.DownloadFile.Uncompressing") << where.str;
    targetError = text;
    InstallSession().ManageError(kErrArchiveUnpack, where.nom_total(), DOWNLOADER_NO_LINKED);
  }
  if (zipMoved && Exists(zipfilename)) {
    TStringErr_i err;
    TFitxUtils::Delete_File(zipfilename, &err);
    DString t("Fin . TManagerComm::InstallProduct(). zip. file moved=");
    t << zipfilename.str;
    Trace(t);
  }
  return okI;
}

// ---------------------------------------------------------------- one product

void TInstallPasses::RoomPass(TManagerComm& comm, TInstallRun& run) {
  for (int f = 0; f < run.targets.Numero(); f++) {
    TInstallDevice& target = run.targets[f];
    comm.SetCurrentInstallDevice(target.name);
    if (!target.isSpace && !target.isSpaceErrorShown) {
      target.isSpaceErrorShown = true;
      DString free, needed;
      InstallSession().SizeToString(target.unitFreeSize, free);
      InstallSession().SizeToString(target.sizeProds, needed);
      DString text("1. ");
      text << GetTranslationF("Txt.MgrComm.Err.Installing.NoSpaceDevice", free, needed);
      target.strError = text;
      target.strError.Reported();
      InstallSession().ManageError(kErrNoSpaceDevice, DOWNLOADER_NO_LINKED, target.name.c_str());
      comm.SetSendReport(false);
    }
    target.SetInstalled(target.isSpace);
    if (!target.isSpace) {
      run.offList = true;
      run.offTarget[static_cast<size_t>(f)] = 1;
      if (run.strError.is_null()) Collect(run.strErrorLocal, target);
    }
  }
  comm.SetCurrentInstallDevice("");
}

bool TInstallPasses::CopyTarget(TManagerComm& comm, TInstallRun& run, int f, TManagerComm::TCopyInfoDevices& errors) {
  TInstallDevice& target = run.targets[f];
  TMonitorProc* monitor = run.monitor;
  bool okD = true;
  // This target's plain files written and checked under their temporary names.
  TCopyGroup plainFiles;
  plainFiles.clearsFaults = false;
  // The text of the first failure the final retry cannot mend: a later link's
  // copy clears the target's text of passing faults, not this one.
  DString lasting;
  for (int l = 0; l < run.product.links.Numero(); l++) {
    if (Stopped(monitor)) {
      // The user's cancel: links left out here did not reach this target.
      okD = false;
      run.ok = false;
      break;
    }
    TProductLink& link = run.product.links[l];
    TIntegrityFile integrity(link);
    InstallSession().CustomRegistraComunSeparator("Init Product=", link.name.c_str());
    if (monitor != nullptr) {
      monitor->npasos = 0;
      monitor->pasostot = link.size;
      DString text(GetTranslation("Txt.MgrComm.InstallProduct.Installing"));
      text << target.name << " " << link.fileName.str;
      monitor->texto_proceso = text.c_str();
    }
    TStringNomFitx installPath;
    bool okI = comm.GetinstallPath(target, link, installPath, target.strError);
    const int listed = errors.files.Numero();
    if (okI) {
      bool decision = link.overwrite;
      if (!decision) Trace(DString("TManagerComm::InstallProduct() - Already installed. productLink.overwrite=0"));
      if (decision && !comm.WriteThisFile(link)) {
        decision = false;
        Trace(DString("TManagerComm::InstallProduct() - User demand not install -> WriteThisFile()=no"));
      }
      comm.WriteThisFile(link, decision);
      comm.Exceptions(link, decision);
      if (decision && Es_Extension_Packed(link.fileName)) {
        // The plain files before it take their names first, as they came first.
        if (!CommitGroup(comm, plainFiles, errors, target.strError)) okD = run.ok = false;
        okI = comm.InstallLinkPacked(target, run.product, link, installPath, integrity, errors, monitor);
      } else if (decision) {
        okI = comm.InstallLinkFile(target, run.product, link, installPath, integrity, errors, monitor, plainFiles);
      }
    }
    // A failure that left nothing to retry stays a failure after the final retry.
    if (!okI && errors.files.Numero() == listed && !Stopped(monitor)) {
      run.offList = true;
      run.offTarget[static_cast<size_t>(f)] = 1;
      if (lasting.is_null()) lasting = target.strError.c_str();
    }
    run.ok = run.ok && okI;
    okD = okD && okI;
  }
  // Also after a cancel: what was written and checked before it is installed.
  if (!CommitGroup(comm, plainFiles, errors, target.strError) || plainFiles.failed) okD = run.ok = false;
  if (monitor != nullptr) monitor->texto_proceso = "";
  if (!lasting.is_null()) target.strError = lasting;
  return okD;
}

bool TInstallPasses::CopyPass(TManagerComm& comm, TInstallRun& run) {
  for (int i = 0; i < comm.m_error_files.Numero(); i++) comm.m_error_files[i].files.Vacia();
  comm.m_error_files.Vacia();
  for (int f = 0; f < run.targets.Numero(); f++) {
    TInstallDevice& target = run.targets[f];
    comm.SetCurrentInstallDevice(target.name);
    TManagerComm::TCopyInfoDevices entry;
    entry.idx = f;
    comm.m_error_files.Anyade(entry, -1);
    TManagerComm::TCopyInfoDevices& errors = comm.m_error_files[comm.m_error_files.Numero() - 1];
    comm.ForgetPlacedNames();
    bool okD = false;
    if (target.isSpace) {
      okD = CopyTarget(comm, run, f, errors);
    } else {
      run.ok = false;
    }
    target.SetInstalled(okD);
    if (!okD && target.isSpace && run.strError.is_null()) Collect(run.strErrorLocal, target);
    if (okD) comm.WriteStatusInformation(true, f, run.targets, run.product);
    if (AppCancelled(comm)) {
      Trace(DString("Fin . 2. end_app=true"));
      comm.SetIsDownloading(false);
      return false;
    }
  }
  return true;
}

bool TInstallPasses::RetryFile(TManagerComm& comm, TInstallRun& run, TInstallDevice& t,
                               const TManagerComm::TCopyInfo& c) {
  TMonitorProc* monitor = run.monitor;
  downloader_numretries++;
  {
    DString tr("TManagerComm::InstallProduct() 8 . Error in Copy. File trying to retry=");
    tr << c.sourceFile.str << " --> " << c.destFile.str << " . (" << static_cast<long long>(c.sourceSize) << ")";
    Trace(tr);
  }
  if (monitor != nullptr) {
    monitor->npasos = 0;
    monitor->pasostot = c.sourceSize;
    DString text(GetTranslation("Txt.MgrComm.InstallProduct.Installing"));
    text << t.name << " " << c.sourceFile.nom_fitx_ext();
    monitor->texto_proceso = text.c_str();
  }
  // The way as it is now, not as the first pass found it.
  comm.ForgetWaysSeen();
  if (!comm.DeviceWayClear(c.destFile, t.strError)) return false;
  bool okD = TInstallRules::CheckFolder("TManagerComm::InstallProduct() 9", c.destFile, t.strError, true);
  if (okD) okD = comm.CopyBlock(c.sourceFile, c.destFile, t.strError, true, monitor, true, false);
  if (okD) {
    // Checked as the first pass checked it: the bytes where the product gives a sum.
    const DString md5 = ExpectedMd5OfRetry(run.product, c.sourceFile);
    TIntegrityFile expected(c.sourceSize, md5.c_str());
    okD = comm.Verifica_Archivo(c.destFile, expected, false);
    if (!okD) {
      TStringErr_i err;
      TFitxUtils::Delete_File(c.destFile, &err);
      if (t.strError.is_null()) t.strError = GetTranslationF("Txt.MgrComm.Err.VerifyProcess", c.destFile.nom_total());
    } else {
      DeleteOlderAfterRetry(comm, c.destFile);
    }
  }
  return okD;
}

void TInstallPasses::FinalRetry(TManagerComm& comm, TInstallRun& run) {
  TMonitorProc* monitor = run.monitor;
  // What the retry cannot mend keeps its texts and the run's first error.
  DString kept;
  if (run.offList) {
    for (int f = 0; f < run.targets.Numero(); f++) {
      if (run.offTarget[static_cast<size_t>(f)]) Collect(kept, run.targets[f]);
    }
    InstallSession().BackupError();
  }
  run.ok = true;
  InstallSession().ResetErrorFlags(run.strErrorLocal);
  run.strError.Vacia();
  downloader_numretries = 0;
  bool cut = false;
  for (int i = 0; i < comm.m_error_files.Numero() && !cut; i++) {
    TManagerComm::TCopyInfoDevices& entry = comm.m_error_files[i];
    if (entry.idx < 0 || entry.idx >= run.targets.Numero()) continue;
    TInstallDevice& t = run.targets[entry.idx];
    const bool unmendable = run.offTarget[static_cast<size_t>(entry.idx)] != 0;
    comm.SetCurrentInstallDevice(t.name);
    if (!unmendable) t.strError.Vacia();
    if (entry.files.Numero() == 0) continue;
    bool targetOk = true;
    for (int k = 0; k < entry.files.Numero(); k++) {
      if (Stopped(monitor)) {
        // The user's cancel: the files left are not retried and stay failed.
        run.ok = false;
        t.SetInstalled(false);
        cut = true;
        break;
      }
      const TManagerComm::TCopyInfo& c = entry.files[k];
      const bool okD = RetryFile(comm, run, t, c);
      targetOk = targetOk && okD;
      t.SetInstalled(targetOk && !unmendable);
      run.ok = run.ok && okD;
      DString tr(okD ? "TManagerComm::InstallProduct() 10 . Retry for file error ok. "
                     : "TManagerComm::InstallProduct() 11 . Retry for file error failed. ");
      tr << c.sourceFile.str << " --> " << c.destFile.str << " . (" << static_cast<long long>(c.sourceSize) << ")";
      Trace(tr);
      if (!okD) Collect(run.strErrorLocal, t);
      if (monitor != nullptr) monitor->texto_proceso = "";
      comm.WriteStatusInformation(okD, entry.idx, run.targets, run.product);
      WaitUnlessStopped(kRetryFileWaitMs, monitor);
    }
  }
  comm.SetCurrentInstallDevice("");
  if (run.offList) {
    run.ok = false;
    if (!kept.is_null()) {
      if (!run.strErrorLocal.is_null()) kept << "\r\n" << run.strErrorLocal;
      run.strErrorLocal = kept;
    }
    InstallSession().RestoreError("TManagerComm::InstallProduct() . errors the retry cannot mend");
  }
}

bool TManagerComm::InstallProduct(VectorS<TInstallDevice>& installDevices, TProduct& product, TStringErr& strError,
                                  TMonitorProc* monitor) {
  {
    DString t("TManagerComm::InstallProduct() --- Init ---");
    t << " . Product Name=" << product.name;
    Trace(t);
  }
  if (AppCancelled(*this)) {
    Trace(DString("Fin . 1 . end_app=true"));
    return true;
  }
  PreInstallationTasks(installDevices);
  // What an earlier run or the planning learnt of the devices' folders is looked at again.
  ForgetPlacedNames();
  TInstallRun run(installDevices, product, strError, monitor);
  SetIsDownloading(true);
  bool anyRoom = false;
  for (int f = 0; f < installDevices.Numero(); f++) anyRoom = anyRoom || installDevices[f].isSpace;

  TStringNomFitx tempProdFolderPath;
  GetProductPath(product, tempProdFolderPath);
  if (!TInstallRules::CheckFolder("TManagerComm::InstallProduct() 10", tempProdFolderPath, strError, false)) {
    strError = GetTranslationF("Txt.Err.Access.Path", tempProdFolderPath.str);
    TraceError(DString(strError.c_str()));
    SetIsDownloading(false);
    return false;
  }
  TInstallPasses::RoomPass(*this, run);
  if (!anyRoom) {
    if (!run.strErrorLocal.is_null()) strError = run.strErrorLocal;
    SetIsDownloading(false);
    InstallSession().ManageError(kErrNoSpaceProduct, DOWNLOADER_NO_LINKED, DOWNLOADER_NO_LINKED);
    return false;
  }
  if (product.links.Numero() == 0) {
    strError = GetTranslationF("Txt.MgrComm.Err.Products.NoProductLinks", product.name);
    InstallSession().ManageError(kErrNoProductLinks, product.name.c_str(), DOWNLOADER_NO_LINKED);
    SetIsDownloading(false);
    return false;
  }
  if (!DownloadFiles(product, strError, monitor)) {
    SetIsDownloading(false);
    return false;
  }
  if (!TInstallPasses::CopyPass(*this, run)) return true;

  bool hayErrores = false;
  for (int i = 0; i < m_error_files.Numero(); i++) hayErrores = hayErrores || m_error_files[i].files.Numero() > 0;
  if (!run.ok && monitor != nullptr && !monitor->HayStop() && hayErrores) {
    Trace(DString("-----------> hay_errores . ----------------------------------------------------"));
    Trace(DString("-------------------------------------------------------------------------------"));
  }
  // The user's cancel during the wait: no retry, and the copy pass's result and
  // records stay as they are.
  if (!run.ok && monitor != nullptr && !monitor->HayStop() && hayErrores &&
      WaitUnlessStopped(kRetryStartWaitMs, monitor)) {
    TInstallPasses::FinalRetry(*this, run);
  }

  if (!run.strErrorLocal.is_null()) strError = run.strErrorLocal;
  SetIsDownloading(false);
  DString t("Fin . TManagerComm::InstallProduct() ");
  t << "ok=" << (run.ok ? 1 : 0);
  Trace(t);
  return run.ok;
}

// ---------------------------------------------------------------- names in one case

void TManagerComm::ForgetPlacedNames() {
  m_placedNames.clear();
  m_foldingFolders.clear();
  ForgetWaysSeen();
}

void TManagerComm::ForgetWaysSeen() {
  std::lock_guard<std::mutex> g(m_wayLock);
  m_wayFree.clear();
}

bool TManagerComm::CaseCollisionFree(const TStringNomFitx& dest, TStringErr& strError) {
  const std::string name(dest.nom_total());
  const std::string folder(dest.npath().c_str());
  auto known = m_foldingFolders.find(folder);
  if (known == m_foldingFolders.end()) {
    known = m_foldingFolders.emplace(folder, plat::FoldsCase(folder.c_str())).first;
  }
  if (!known->second) return true;
  const std::string key = Folded(name);
  auto it = m_placedNames.find(key);
  if (it == m_placedNames.end()) {
    m_placedNames.emplace(key, name);
    return true;
  }
  if (it->second == name) return true;
  DString text("The device takes these two names for one file: ");
  text << it->second.c_str() << " , " << name.c_str();
  strError = text;
  const DString device = GetCurrentInstallDevice();
  InstallSession().ManageError(kErrCopyFile, name.c_str(), device.is_null() ? DOWNLOADER_NO_LINKED : device.c_str());
  DString t("TManagerComm::CaseCollisionFree() . names that differ only in case=");
  t << it->second.c_str() << " . " << name.c_str();
  TraceError(t);
  return false;
}
