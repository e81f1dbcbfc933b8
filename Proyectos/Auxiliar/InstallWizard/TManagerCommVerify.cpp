// The one check of every file the installation fetches, unpacks or finds on a
// device, and the size-and-MD5 rules of the run's integrity type.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "Desen_Packed.h"
#include "TDownloaderGlobals.h"
#include "TFitxUtils.h"
#include "TInstallRules.h"
#include "TManagerComm.h"
#include "TManagerCommTrace.h"
#include "TOrvelUtils.h"
#include "platform/drives.h"
#include "platform/file.h"

namespace {

// Below this expected size type 0 compares the MD5.
constexpr int64_t kMd5SizeLimit = 400000000;
// The installer's tolerance in bytes, either way.
constexpr int64_t kToleranceBytes = 100000;
// The sound-file memory is dropped whole when it grows past this many files.
constexpr size_t kSoundFilesMax = 20000;

using mgrcomm_trace::Exists;
using mgrcomm_trace::Trace;
using mgrcomm_trace::TraceError;

DString Upper(const DString& text) {
  DString u(text);
  u.A_Mayusculas();
  return u;
}

DString Num(int64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "%" PRId64, v);
  return DString(b);
}

// The identity of a file of the disk as a text; empty for anything else (device
// files, links, folders, missing names).
std::string IdentityText(const TStringNomFitx& file, const plat::FileIdentity& id) {
  std::string native;
  if (!plat::toNative(file.nom_total(), &native)) return std::string();
  return native + '\n' + std::to_string(id.dev) + ':' + std::to_string(id.ino) + ':' + std::to_string(id.size) + ':' +
         std::to_string(id.change_ns);
}

std::string IdentityOf(const TStringNomFitx& file) {
  plat::FileIdentity id;
  if (!plat::PathIdentity(file.nom_total(), &id)) return std::string();
  return IdentityText(file, id);
}

// The name of a copy's or a download's unfinished file (".$$$", ".part"): never
// the file itself, even when it holds all its bytes.
bool UnfinishedTwin(const DString& name) {
  const std::string n(name.c_str());
  auto endsWith = [&n](const char* tail) {
    const size_t k = std::strlen(tail);
    return n.size() >= k && n.compare(n.size() - k, k, tail) == 0;
  };
  return endsWith(".$$$") || endsWith(".part");
}

}  // namespace

// ---------------------------------------------------------------- the rules

bool TInstallRules::Check_FileMD5(const TStringNomFitx& _file, const DString& _md5, DString& _calculated_md5) {
  _calculated_md5.Vacia();
  TStringErr_i err;
  // A file that cannot be read whole (missing, a folder, a device gone) has no sum
  // and matches none, not even an empty one.
  if (!TFitxUtils::FileMd5(_file, _calculated_md5, &err)) {
    _calculated_md5.Vacia();
    return false;
  }
  return Upper(_md5) == Upper(_calculated_md5);
}

bool TInstallRules::Check_IntegrityFile(const TStringNomFitx& _file, const int64_t& _sizeKb, const DString& _md5,
                                        int _integrity_type) {
  const int64_t fileSize = TFitxUtils::Tamanyo_Archivo_b(_file);
  {
    DString t("TManagerUtils_base::Check_IntegrityFile() . integrity_type=");
    t << _integrity_type << " . file=" << _file.str << " . fileSize=" << Num(fileSize) << " . md5=" << _md5;
    Trace(t);
  }
  bool result = false;
  bool checked = false;
  int line = 0;
  DString calculated;
  int64_t expected = _sizeKb;
  switch (_integrity_type) {
    case 0:
      if (!_md5.is_null() && _sizeKb < kMd5SizeLimit) {
        // A sum that differs is a failure: the size of a damaged file may be right.
        checked = true;
        result = Check_FileMD5(_file, _md5, calculated);
        line = 1;
      } else {
        checked = true;
        result = TFitxUtils::Check_FileSize2(_file, expected);
        line = 2;
      }
      break;
    case 1:
      checked = true;
      if (_sizeKb > 0) {
        result = TFitxUtils::Check_FileSize2(_file, expected);
        line = 3;
      } else {
        result = Check_FileMD5(_file, _md5, calculated);
        line = 4;
      }
      break;
    case 2:
      if (_sizeKb > 0) {
        checked = true;
        result = TFitxUtils::Check_FileSize2(_file, expected);
        line = 5;
      }
      break;
    default: break;
  }
  DString t("TManagerUtils_base::Check_IntegrityFile() . integrity_type=");
  t << _integrity_type << " . result=" << (result ? 1 : 0) << " . checked=" << (checked ? 1 : 0) << " . line=" << line;
  Trace(t);
  DString t2("TManagerUtils_base::Check_IntegrityFile() . file=");
  t2 << _file.str << " . size=" << Num(_sizeKb) << " . fileSize=" << Num(fileSize) << " . md5=" << _md5
     << " . calculated md5=" << calculated;
  Trace(t2);
  return result;
}

// ---------------------------------------------------------------- the check

bool TManagerComm::BelowTempFolder(const TStringNomFitx& file) const {
  const TStringNomFitx temp = GetTempFolder();
  if (temp.str.is_null()) return false;
  TStringNomFitx f(file);
  f.Arregla_dir_carac();
  return temp.Es_Archivo_Hijo(f.nom_total());
}

// Exact size and, when given, the MD5, whatever the integrity type. A file of
// the disk found sound before, unchanged since, against the same values, is
// not hashed again.
bool TManagerComm::StrictCheck(const TStringNomFitx& file, const TIntegrityFile& expected) {
  return StrictCheck(file, expected, nullptr);
}

bool TManagerComm::RememberedSound(const TStringNomFitx& file, const TIntegrityFile& expected,
                                   const plat::FileIdentity* seen) {
  if (seen == nullptr || expected.md5.is_null() || UnfinishedTwin(file.str)) return false;
  const std::string identity = IdentityText(file, *seen);
  if (identity.empty()) return false;
  const std::string wanted = std::string(Upper(expected.md5).c_str()) + '\n' + std::to_string(expected.size);
  std::lock_guard<std::mutex> g(m_soundLock);
  auto it = m_soundFiles.find(identity);
  return it != m_soundFiles.end() && it->second == wanted;
}

void TManagerComm::RememberWrittenSum(const TStringNomFitx& file, const DString& md5,
                                      const plat::FileIdentity& written) {
  if (md5.is_null() || UnfinishedTwin(file.str)) return;
  // Written into since the download left it (another process, the same size):
  // the sum is not of these bytes, which are read afresh.
  plat::FileIdentity now;
  if (!plat::PathIdentity(file.nom_total(), &now) || !plat::SameFileState(now, written)) return;
  const std::string identity = IdentityText(file, now);
  if (identity.empty()) return;
  std::lock_guard<std::mutex> g(m_soundLock);
  if (m_writtenSums.size() >= kSoundFilesMax) m_writtenSums.clear();
  m_writtenSums[identity] = Upper(md5).c_str();
}

bool TManagerComm::SoundAsSeen(const TStringNomFitx& from, const TIntegrityFile& expected, plat::FileIdentity& before) {
  return plat::PathIdentity(from.nom_total(), &before) && RememberedSound(from, expected, &before);
}

void TManagerComm::RememberMoved(const plat::FileIdentity& before, const TStringNomFitx& to,
                                 const TIntegrityFile& expected) {
  if (expected.md5.is_null() || UnfinishedTwin(to.str)) return;
  plat::FileIdentity after;
  if (!plat::PathIdentity(to.nom_total(), &after)) return;
  // A rename keeps the file; its change time moves on, its bytes do not. Bytes
  // written in place since it was seen (by another process, the same size)
  // move its write time.
  if (after.dev != before.dev || after.ino != before.ino || after.size != before.size ||
      after.write_ns != before.write_ns) {
    return;
  }
  const std::string identity = IdentityText(to, after);
  if (identity.empty()) return;
  const std::string wanted = std::string(Upper(expected.md5).c_str()) + '\n' + std::to_string(expected.size);
  std::lock_guard<std::mutex> g(m_soundLock);
  if (m_soundFiles.size() >= kSoundFilesMax) m_soundFiles.clear();
  m_soundFiles[identity] = wanted;
}

bool TManagerComm::StrictCheck(const TStringNomFitx& file, const TIntegrityFile& expected,
                               const plat::FileIdentity* seen) {
  // A regular file of the disk tells its existence, size and identity at one look.
  plat::FileIdentity id;
  const bool regular = seen != nullptr || plat::PathIdentity(file.nom_total(), &id);
  if (seen != nullptr) id = *seen;
  const int64_t fileSize = regular ? id.size : TFitxUtils::Tamanyo_Archivo_b(file);
  const bool withMd5 = !expected.md5.is_null();
  // A sum without a size: the sum decides. Otherwise the size is exact.
  const bool sizeOk = (regular || Exists(file)) && ((withMd5 && expected.size <= 0) || fileSize == expected.size);
  bool md5Ok = true;
  DString calculated;
  std::string written;  // the sum taken while a download wrote the file
  if (sizeOk && withMd5) {
    // A copy's unfinished file takes another name next: remembering it under
    // this one would only cost a look before and after.
    const std::string identity = regular && !UnfinishedTwin(file.str) ? IdentityText(file, id) : std::string();
    const std::string wanted = std::string(Upper(expected.md5).c_str()) + '\n' + std::to_string(expected.size);
    bool known = false;
    if (!identity.empty()) {
      std::lock_guard<std::mutex> g(m_soundLock);
      auto it = m_soundFiles.find(identity);
      known = it != m_soundFiles.end() && it->second == wanted;
      auto w = m_writtenSums.find(identity);
      if (!known && w != m_writtenSums.end()) written = w->second;
    }
    if (known) {
      calculated = "(unchanged since its check)";
    } else {
      if (!written.empty()) {
        calculated = written.c_str();
        md5Ok = Upper(expected.md5) == calculated;
      } else {
        md5Ok = TInstallRules::Check_FileMD5(file, expected.md5, calculated);
      }
      // Only a file that did not change while it was read is remembered.
      if (md5Ok && !identity.empty() && IdentityOf(file) == identity) {
        std::lock_guard<std::mutex> g(m_soundLock);
        if (m_soundFiles.size() >= kSoundFilesMax) m_soundFiles.clear();
        m_soundFiles[identity] = wanted;
      }
    }
  }
  const bool ok = sizeOk && md5Ok;
  DString t("TManagerComm::Verifica_Archivo() . downloaded file . file=");
  t << file.str << " . size=" << Num(expected.size) << " . fileSize=" << Num(fileSize) << " . md5=" << expected.md5
    << " . calculated md5=" << calculated << (written.empty() ? "" : " (while written)") << " . ok=" << (ok ? 1 : 0);
  if (ok) {
    // A file checked by its size alone (an unpacked entry, checked at each step)
    // passes silently: thousands of them would bury the trace.
    if (!expected.md5.is_null()) Trace(t);
  } else {
    TraceError(t);
  }
  return ok;
}

bool TManagerComm::Verifica_Archivo(const TStringNomFitx& _file, TIntegrityFile& _integrityfile, bool _noSize) {
  TStringNomFitx file;
  file.str = _file.str;
  file.str.Sustituye("\\", "/");

  // The usual answer (a regular file of the disk) at one look, reused by the strict check.
  plat::FileIdentity seen;
  const bool regular = plat::PathIdentity(file.nom_total(), &seen);
  if (!regular && !Exists(file)) {
    DString t(" . File not found=");
    t << file.str;
    Trace(t);
    const TStringNomFitx folder(file.npath().c_str());
    DString esta;
    if (!IsRtMap(folder, esta)) return false;
    VectorS<TStringNomFitx> noms(20, 20);
    TOrvelUtils::Files_Carpeta(folder, noms, true, false, DString(""));
    const DString wanted(file.nom_fitx_ext());
    bool found = false;
    for (int i = 0; i < noms.Numero() && !found; i++) {
      const DString name(noms[i].nom_fitx_ext());
      if (!wanted.is_null() && name.strstr(wanted.c_str()) >= 0 && !UnfinishedTwin(name)) {
        file = noms[i];
        file.str.Sustituye("\\", "/");
        found = true;
      }
    }
    if (!found) return false;
    DString t2(" . File found in a sub-folder=");
    t2 << file.str;
    Trace(t2);
  }

  // What the look saw holds for the name checked only (a found sub-folder file is looked at anew).
  const plat::FileIdentity* known = regular && file.str == _file.str ? &seen : nullptr;
  // An archive remembered sound, unchanged since, passed this structure test with
  // the same bytes: read through once per check of a kept archive is enough.
  if (Es_Extension_Packed(file) && !RememberedSound(file, _integrityfile, known)) {
    DString problem;
    bool ok = Exists(file) && Verifica_Packed(file);
    if (ok) {
      VectorS<DString> names(5, 5);
      VectorS<int64_t> sizes(5, 5);
      ok = GetListaPackedSize(file, names, sizes) && names.Numero() > 0 && sizes.Numero() > 0;
      if (!ok) problem = "Error:Files not found in packed file . ";
    }
    if (!ok) {
      DString t("TManagerComm::Verifica_Archivo() . packed file . ");
      t << problem << "file=" << file.str << " . fileSize=" << Num(TFitxUtils::Tamanyo_Archivo_b(file))
        << " . size=" << Num(_integrityfile.size);
      TraceError(t);
      return false;
    }
  }

  // What was downloaded is judged by what the service sent, whatever the type.
  if (BelowTempFolder(file)) return StrictCheck(file, _integrityfile, known);

  // A file on a device counts as the product's only with the product's bytes:
  // where the product gives a sum, a file of the right size with other bytes (a
  // damaged map, a new version of the same size) is not it, whatever the type.
  if (!_noSize && !_integrityfile.md5.is_null()) return StrictCheck(file, _integrityfile, known);

  if (_noSize) {
    const int64_t fileSize = TFitxUtils::Tamanyo_Archivo_b(file);
    if (!Exists(file)) return false;
    const int64_t diff = fileSize - _integrityfile.size;
    if (diff > kToleranceBytes || diff < -kToleranceBytes) {
      DString t("TManagerComm::Verifica_Archivo() . size out of tolerance . diff=");
      t << Num(diff) << " . fileSize=" << Num(fileSize) << " . size=" << Num(_integrityfile.size)
        << " . file=" << file.str;
      TraceError(t);
      return false;
    }
    return true;
  }

  const int type = integrity_type.load();
  bool ok = TInstallRules::Check_IntegrityFile(file, _integrityfile.size, _integrityfile.md5, type);
  if (ok) return true;

  // A second opinion; a given MD5 that differs from the file's ends it.
  DString note;
  DString calculated;
  bool md5Compared = false;
  if (type == 0 || type == 1) {
    TStringErr_i err;
    if (!TFitxUtils::FileMd5(file, calculated, &err)) calculated.Vacia();
    md5Compared = !_integrityfile.md5.is_null();
    if (!calculated.is_null() && Upper(calculated) == Upper(_integrityfile.md5)) {
      ok = true;
      note = "Error no correct. md5 are the same. ";
    }
  }
  const int64_t fileSize = TFitxUtils::Tamanyo_Archivo_b(file);
  if (!ok && !md5Compared && Exists(file) && fileSize == _integrityfile.size) {
    ok = true;
    note = "Error no correct. Sizes are the same. ";
  }
  DString t("TManagerComm::Verifica_Archivo() . ");
  t << note << "file=" << file.str << " . fileSize=" << Num(fileSize) << " . size=" << Num(_integrityfile.size)
    << " . calculated md5=" << calculated << " . md5=" << _integrityfile.md5 << " . ok=" << (ok ? 1 : 0);
  TraceError(t);
  return ok;
}
