// Product archives around their unpacking (the clean-up before, the check
// after, whether their contents are already in place) and the older versions of
// versioned map files.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <unordered_set>

#include "Desen_Packed.h"
#include "DownloaderErrors.h"
#include "TFitxUtils.h"
#include "TInstallRules.h"
#include "TInstallSession.h"
#include "TLocalization.h"
#include "TManagerComm.h"
#include "TManagerCommTrace.h"
#include "TMonitorProc.h"
#include "TOrvelUtils.h"
#include "TSessionErrorRecord.h"
#include "platform/file.h"
#include "platform/find.h"
#include "platform/sleep.h"

namespace {

// The wait before an unpacking that failed is tried once more.
constexpr DWORD kUnpackRetryWaitMs = 7000;

using mgrcomm_trace::Exists;
using mgrcomm_trace::Trace;
using mgrcomm_trace::TraceError;

// The place of an entry: the base folder directly followed by the name.
TStringNomFitx PlaceOf(const TStringNomFitx& base, const DString& name) {
  // The base must already end in '/', as BaseOf leaves it, because the name is appended as it
  // comes. With base "E:/Maps/" and entry "sub\a.img" the place is "E:/Maps/sub/a.img".
  TStringNomFitx place;
  place.str = base.str;
  place.str << name;
  place.str.Sustituye("\\", "/");
  return place;
}

// Some component of the name, below the base folder, is a symbolic link: the
// unpacker's own rule, applied before anything of the listing is touched.
bool ThroughLink(const TStringNomFitx& base, const DString& name, std::unordered_set<std::string>& free) {
  // The set belongs to the caller, which hands the same one in for all the names of a listing.
  return plat::LinkOnTheWay(base.nom_total(), name.c_str(), nullptr, &free);
}

// Every name of the listing stays below the base folder and reaches its place
// through no symbolic link. Judged whole before anything is deleted or checked.
bool ListingConfined(const char* who, const TStringNomFitx& base, const VectorS<DString>& names) {
  std::unordered_set<std::string> free;
  for (int i = 0; i < names.Numero(); i++) {
    const char* why = nullptr;
    // The name is tested alone first; the disk is consulted only for a name that stays below the
    // base. The first bad name rejects the whole listing, and an empty listing passes.
    if (!Nombre_Entrada_Confinado(names[i].c_str())) {
      why = " . name leaves the folder=";
    } else if (ThroughLink(base, names[i], free)) {
      why = " . place through a symbolic link=";
    }
    if (why != nullptr) {
      DString t(who);
      t << why << names[i] << " . _Base=" << base.str;
      TraceError(t);
      return false;
    }
  }
  return true;
}

// The base folder as the listing operations use it: '/' separators and a final '/'.
TStringNomFitx BaseOf(const TStringNomFitx& base) {
  // PlaceOf depends on the final '/': without it, "E:/Maps" and "a.img" would join into
  // "E:/Mapsa.img".
  TStringNomFitx b;
  b.str = base.str;
  b.str.Sustituye("\\", "/");
  b.Set_Final_Slash();
  return b;
}

}  // namespace

void SetStrMonitorStatePackFiles(const char* _text, TMonitorProc* monitor, int _numFiles, int _totalFiles,
                                 const TStringNomFitx& _nomFile) {
  // Callers without a monitor may call this freely. A null text counts as empty, so only the
  // counter and the file name are shown, as in " . 3/120 files. (a.img)".
  if (monitor == nullptr) return;
  DString t(_text != nullptr ? _text : "");
  t << " . " << _numFiles << "/" << _totalFiles << " files. (" << _nomFile.nom_fitx_ext() << ")";
  monitor->texto_proceso = t.c_str();
}

// ---------------------------------------------------------------- older versions

bool TManagerComm::FindOldVersionFiles(const TStringNomFitx& _nameFile, VectorS<TStringNomFitx>& _oldVersions,
                                       TStringNomFitx& _newPath) {
  // Set before the first return, so the caller has a usable path even when the name carries no
  // version.
  _newPath = _nameFile;
  DString version, quarter, root, rootLD;
  if (!IsUpdateableFile(_nameFile, version, quarter, root, rootLD)) return false;
  VectorS<TStringNomFitx> noms(20, 20);
  TOrvelUtils::Files_Carpeta(TStringNomFitx(_nameFile.npath().c_str()), noms, true, false, DString(""));
  for (int i = 0; i < noms.Numero(); i++) {
    DString v, q, r, rLD;
    if (!IsUpdateableFile(noms[i], v, q, r, rLD)) continue;
    // An empty root matches nothing, not even another empty one: two names without a root are not
    // taken for versions of each other.
    const bool sameRoot = !root.is_null() && !r.is_null() && root == r;
    const bool sameRootLD =
        (rootLD.is_null() && rLD.is_null()) || (!rootLD.is_null() && !rLD.is_null() && rootLD == rLD);
    // Both versions must be known and differ. This also keeps the new file itself, if it is
    // already in the folder, out of the list of files to delete.
    const bool otherVersion = !version.is_null() && !v.is_null() && !(version == v);
    // Another kind of file of the same area (an elevation model beside a map) is no version of it.
    const bool sameKind = Dstrcmpi(_nameFile.extension(), noms[i].extension()) == 0;
    if (!(sameRoot && sameRootLD && otherVersion && sameKind)) continue;
    _oldVersions.Anyade(noms[i], -1);
    // The new file keeps its own name and takes the folder of the older one. With several matches
    // the last one decides the folder.
    TStringNomFitx moved = _newPath;
    moved.Set_Path(noms[i].npath().c_str());
    _newPath = moved;
  }
  return true;
}

// Deletes the older versions found beside the file and moves _nameFile to their folder, so the
// caller must use the path as it stands after the call. With no older version it is left
// unchanged.
void TManagerComm::ManageOldVersionFile(TProductLink& /*_productLink*/, TStringNomFitx& _nameFile) {
  VectorS<TStringNomFitx> olds(5, 5);
  TStringNomFitx newPath;
  if (!FindOldVersionFiles(_nameFile, olds, newPath)) return;
  for (int i = 0; i < olds.Numero(); i++) {
    const TStringNomFitx& old = olds[i];
    // A file that vanished after the folder was listed counts as deleted.
    bool deleted = true;
    if (Exists(old)) {
      TStringErr_i err;
      deleted = TFitxUtils::Delete_File(old, &err);
      // A failed deletion is tried once more at once, with the error emptied first. A second
      // failure is only traced: the loop goes on and the caller is not told.
      if (!deleted) {
        err.Vacia();
        deleted = TFitxUtils::Delete_File(old, &err);
      }
    }
    DString t(deleted ? "TManagerComm::ManageOldVersionFile(). del old version. file deleted="
                      : "TManagerComm::ManageOldVersionFile(). del old version. ERROR. file not deleted=");
    t << old.str;
    Trace(t);
    _nameFile.Set_Path(old.npath().c_str());
  }
}

// ---------------------------------------------------------------- content lists

TStringNomFitx TManagerComm::UnpackedSumsRecord(const TStringNomFitx& folder) const {
  // An empty name means there is no record: no temporary folder, a folder outside it, or a path
  // with no native form. Callers pass that empty name on as it is.
  TStringNomFitx temp = GetTempFolder();
  std::string native;
  if (temp.str.is_null() || !BelowTempFolder(folder) || !plat::toNative(folder.nom_total(), &native)) {
    return TStringNomFitx();
  }
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  // One record per folder, named after the folder's whole path (FNV-1a).
  uint64_t h = 0xcbf29ce484222325ull;
  // Final slashes are gone by now, so "/tmp/a/" and "/tmp/a" share one record. The cast keeps
  // bytes above 127 from being sign-extended, which would alter the upper bits of the hash.
  for (const char c : native) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  // The name has a fixed length: 10 characters of prefix, 16 zero-padded hexadecimal digits and 5
  // of suffix, 31 in all plus the terminator, so it fits in 48.
  char name[48];
  std::snprintf(name, sizeof name, ".unpacked-%016" PRIx64 ".sums", h);
  // The record lies in the temporary folder itself and is found again from the folder's path
  // alone. That is how UnCompressFile and PackedEntriesInPlace arrive at the same file for the
  // same folder.
  temp.Set_Final_Slash();
  temp.str << name;
  return temp;
}

// Empties the places the archive is about to fill. It succeeds only if the listing can be read, is
// confined, and each file found in a place could be deleted; _listaFiles returns the names.
bool TManagerComm::CleanFicherosLista(const TStringNomFitx& _ZipFile, const TStringNomFitx& _Base,
                                      VectorS<DString>& _listaFiles, TStringErr& /*strError*/,
                                      TMonitorProc* /*monitor*/, TProductLink& _productLink) {
  const TStringNomFitx base = BaseOf(_Base);
  _listaFiles.Vacia();
  bool ok = GetListaPacked(_ZipFile, _listaFiles);
  // A listing that failed halfway is dropped, so the caller never receives part of the names.
  if (!ok) _listaFiles.Vacia();
  {
    DString t("TManagerComm::CleanFicherosLista() - Files List");
    t << " .Num=" << _listaFiles.Numero();
    Trace(t);
  }
  if (!ok) {
    DString t("TManagerComm::CleanFicherosLista() . Error GetListaPacked()");
    t << " . ok=" << (ok ? 1 : 0) << " . _Base=" << base.str;
    Trace(t);
  } else if (!ListingConfined("TManagerComm::CleanFicherosLista()", base, _listaFiles)) {
    ok = false;
  } else {
    for (int i = 0; i < _listaFiles.Numero(); i++) {
      // The place is a modifiable copy because ManageOldVersionFile may move it to the folder of
      // an older version. It must run before the existence test, so that the path tested and
      // deleted is the final one.
      TStringNomFitx place = PlaceOf(base, _listaFiles[i]);
      ManageOldVersionFile(_productLink, place);
      // Nothing to delete is no failure: on a first installation this is the normal case.
      if (!Exists(place)) {
        DString t("TManagerComm::CleanFicherosLista() . File not exists");
        t << " . filePath=" << place.str;
        Trace(t);
        continue;
      }
      TStringErr_i err;
      const bool okI = TFitxUtils::Delete_File(place, &err);
      // One failure settles the result but does not stop the loop, so the remaining files are
      // still removed.
      ok = ok && okI;
      // A file gone as asked needs no line: an archive may hold thousands.
      if (okI) continue;
      DString t("TManagerComm::CleanFicherosLista()");
      t << " . Status Delete_File okI=" << (okI ? 1 : 0) << " . ok=" << (ok ? 1 : 0) << " . filePath=" << place.str;
      TraceError(t);
    }
  }
  DString t("TManagerComm::CleanFicherosLista()");
  t << " . Return ok=" << (ok ? 1 : 0);
  Trace(t);
  return ok;
}

// Reads the listing from the archive again instead of relying on the names left by
// CleanFicherosLista, then asks that each entry be present as a file or as a folder.
bool TManagerComm::CheckFicherosLista(const TStringNomFitx& _ZipFile, const TStringNomFitx& _Base,
                                      VectorS<DString>& _listaFiles, TStringErr& /*strError*/,
                                      TMonitorProc* /*monitor*/) {
  const TStringNomFitx base = BaseOf(_Base);
  _listaFiles.Vacia();
  bool ok = GetListaPacked(_ZipFile, _listaFiles);
  if (!ok) _listaFiles.Vacia();
  {
    DString t("TManagerComm::CheckFicherosLista() - Files List");
    t << " .Num=" << _listaFiles.Numero();
    Trace(t);
  }
  if (!ok) {
    DString t("TManagerComm::CheckFicherosLista() . Error GetListaPacked");
    t << " . ok=" << (ok ? 1 : 0) << " . _Base=" << base.str;
    Trace(t);
  } else if (!ListingConfined("TManagerComm::CheckFicherosLista()", base, _listaFiles)) {
    ok = false;
  } else {
    for (int i = 0; i < _listaFiles.Numero(); i++) {
      const TStringNomFitx place = PlaceOf(base, _listaFiles[i]);
      // The expected size comes from the disk, not from the archive. The comparison with the
      // archive's own sizes is made in CheckPackedFilesInstalled.
      TIntegrityFile expected(TFitxUtils::Tamanyo_Archivo_b(place));
      bool okI = Verifica_Archivo(place, expected, false);
      // Archives may list folders as entries; these do not pass as files and are accepted here if
      // the folder exists.
      if (!okI) okI = TFitxUtils::Verifica_Existencia_Carpeta(place, false);
      ok = ok && okI;
    }
  }
  DString t("TManagerComm::CheckFicherosLista()");
  t << " . Return ok=" << (ok ? 1 : 0);
  Trace(t);
  return ok;
}

// ---------------------------------------------------------------- archives

namespace {

// The kept archive still verifies; one that does not is deleted.
bool ArchiveStillSound(TManagerComm& comm, const TStringNomFitx& file, TIntegrityFile& integrity) {
  // A missing archive gives the same answer as a damaged one, and a failed deletion does not
  // change it. Since a damaged archive is removed here, the two methods that ask whether contents
  // are in place are not read-only.
  if (!Exists(file)) return false;
  if (comm.Verifica_Archivo(file, integrity, false)) return true;
  TStringErr_i err;
  TFitxUtils::Delete_File(file, &err);
  DString t("TManagerComm::CheckPackedFilesInstalled. not verified file. file deleted=");
  t << file.str;
  Trace(t);
  return false;
}

void TraceNotInPlace(const char* place) {
  DString t("TManagerComm::CheckPackedFilesInstalled() . entry not in place=");
  t << place;
  Trace(t);
}

}  // namespace

// Compares by size only, and goes from the archive to its listing to the places, stopping at the
// first entry that is missing or differs. An archive with an empty listing counts as installed.
bool TManagerComm::CheckPackedFilesInstalled(const TStringNomFitx& _file, TIntegrityFile& _integrityfile,
                                             const TStringNomFitx& _base_path, TProductLink& _productLink) {
  if (!ArchiveStillSound(*this, _file, _integrityfile)) return false;
  VectorS<DString> names(5, 5);
  VectorS<int64_t> sizes(5, 5);
  if (!GetListaPackedSize(_file, names, sizes)) return false;
  const TStringNomFitx base = BaseOf(_base_path);
  if (!ListingConfined("TManagerComm::CheckPackedFilesInstalled()", base, names)) return false;
  for (int i = 0; i < names.Numero(); i++) {
    const TStringNomFitx place = PlaceOf(base, names[i]);
    CheckUpdateableFile(_productLink, place);
    // Names and sizes run in parallel; should there be fewer sizes than names, zero is used
    // instead of reading past the end.
    TIntegrityFile expected(i < sizes.Numero() ? sizes[i] : 0);
    if (Verifica_Archivo(place, expected, false)) continue;
    if (TFitxUtils::Verifica_Existencia_Carpeta(place, false)) continue;
    TraceNotInPlace(place.nom_total());
    return false;
  }
  return true;
}

// The stricter question: contents are compared as well as sizes. Archives that are not zip take
// two passes, sizes and then contents, and leave "checked" untouched; zip archives do both in one
// pass.
bool TManagerComm::PackedEntriesInPlace(const TStringNomFitx& _file, TIntegrityFile& _integrityfile,
                                        const TStringNomFitx& _base_path, TProductLink& _productLink,
                                        TSumasFicheros* checked) {
  if (!Es_Extension_Zip(_file)) {
    return CheckPackedFilesInstalled(_file, _integrityfile, _base_path, _productLink) &&
           Verifica_Packed_Contenido(_file, _base_path);
  }
  if (!ArchiveStillSound(*this, _file, _integrityfile)) return false;
  VectorS<DString> names(5, 5);
  if (!GetListaPacked(_file, names)) return false;
  const TStringNomFitx base = BaseOf(_base_path);
  // Done for all the names before the contents are verified, so that both kinds of archive go
  // through CheckUpdateableFile.
  for (int i = 0; i < names.Numero(); i++) CheckUpdateableFile(_productLink, PlaceOf(base, names[i]));
  // Each entry confined, no link on its way, of its size and its CRC-32, at one look.
  DString notInPlace;
  if (Verifica_Packed_Contenido_Sumas(_file, base, UnpackedSumsRecord(base), &notInPlace, checked)) return true;
  // The name is empty when the check failed without pointing at an entry; then there is nothing to
  // trace.
  if (!notInPlace.is_null()) TraceNotInPlace(notInPlace.c_str());
  return false;
}

// Runs in a fixed order: verify the archive, prepare the folder, clear the old files, unpack,
// check the result. A failure at one step keeps the later ones from running.
bool TManagerComm::UnCompressFile(const TStringNomFitx& _installPath, const TStringNomFitx& _zipFile,
                                  TIntegrityFile& _integrityfile, TStringErr& strError, TMonitorProc* monitor,
                                  TProductLink& _productLink) {
  {
    DString t("Init UnCompressFile=");
    t << _zipFile.str;
    Trace(t);
  }
  if (monitor != nullptr) {
    DString text(GetTranslation("Txt.MgrComm.DownloadFile.Uncompressing"));
    text << " " << _zipFile.nom_fitx_ext();
    monitor->texto_proceso = text.c_str();
  }
  if (!Verifica_Archivo(_zipFile, _integrityfile, false)) {
    // An archive that is not the one the service sent is never unpacked.
    InstallSession().ManageError(kErrArchiveCheck, _zipFile.nom_total(), DOWNLOADER_NO_LINKED);
    DString t("TManagerComm::UnCompressFile() . not verified, not unpacked=");
    t << _zipFile.str;
    TraceError(t);
    InstallSession().ManageError(kErrArchiveUnpack, _zipFile.nom_total(), DOWNLOADER_NO_LINKED);
    return false;
  }
  // Unpacking goes to the archive's own folder, not to _installPath, which only decides whether a
  // subfolder is added. For "T/a.zip" that is "T/", or "T/x/" when IsRtMap yields "x".
  TStringNomFitx dest(_zipFile.npath().c_str());
  dest.str.Sustituye("\\", "/");
  dest.Set_Final_Slash();
  DString esta;
  if (IsRtMap(_installPath, esta)) dest.str << esta << "/";
  if (!TInstallRules::CheckFolder("TManagerComm::UnCompressFile() 3 ", dest, strError, false)) return false;

  VectorS<DString> names(5, 5);
  // If the old files cannot be cleared nothing is unpacked, and there is no retry either: the
  // second try is only for a failed unpacking.
  bool ok = CleanFicherosLista(_zipFile, dest, names, strError, monitor, _productLink);
  if (ok) {
    ok = Desen_Packed_Monitor_Sumas(_zipFile, dest, strError, monitor, UnpackedSumsRecord(dest));
    // The user's stop ends the unpacking: it is not tried again.
    if (!ok && !(monitor != nullptr && monitor->HayStop())) {
      // Without a monitor there is no stop to ask about, so the retry takes place. The first error
      // is traced here because it is emptied before the second try.
      DString t(" . Retry Desen_Packed_Monitor");
      t << " . " << strError;
      Trace(t);
      plat::PolicySleep(kUnpackRetryWaitMs);
      // The failed try may have left some files behind, so the places are cleared again before the
      // second one.
      ok = CleanFicherosLista(_zipFile, dest, names, strError, monitor, _productLink);
      if (ok) {
        strError.Vacia();
        ok = Desen_Packed_Monitor_Sumas(_zipFile, dest, strError, monitor, UnpackedSumsRecord(dest));
      }
    }
  }
  if (ok) ok = CheckFicherosLista(_zipFile, dest, names, strError, monitor);
  // Failures in clearing, unpacking and checking all end here, so each is reported once as an
  // unpacking error. A stop by the user arrives here too.
  if (!ok) InstallSession().ManageError(kErrArchiveUnpack, _zipFile.nom_total(), DOWNLOADER_NO_LINKED);
  DString t("TManagerComm::UnCompressFile() . ok=");
  t << (ok ? 1 : 0) << " . dest=" << dest.str;
  if (ok) {
    Trace(t);
  } else {
    TraceError(t);
  }
  return ok;
}
