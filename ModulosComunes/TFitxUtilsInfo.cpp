// The describing half of the static file operations: attributes, space, units,
// digests, size texts and the desktop helpers.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <zlib.h>

#include "DUString.h"
#include "MD5.h"
#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TFitxUtilsMonitor.h"
#include "TStringErr.h"
#include "VLogG.h"
#include "Vectores.h"
#include "platform/drives.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/lasterror.h"
#include "platform/process.h"
#include "platform/volume.h"

namespace {

// Read size of the keyed MD5 and the CRC-32, small enough for a buffer on the stack.
constexpr int kBloque = 4096;
// One megabyte; FileMd5 without a key allocates a buffer of this size on the heap.
constexpr int kBloqueMd5 = 1 << 20;

// Gives the operation table of a back end when the name belongs to it, otherwise null. Single
// entries of the table can be null too, so callers test the pointer they need before calling
// through it.
const TOperacionesVXR* Ops(ETipoBackEndVXR tipo, const TStringNomFitx& nom) {
  if (!Smell_BackEndVXR(tipo, nom)) return nullptr;
  return BackEndVXR(tipo).ops;
}

// One row per attribute: the mask bit to test and the letter shown when that bit is set.
struct Atributo {
  DWORD bit;
  char letra;
};

// Indexed by FileAttribute.
constexpr Atributo kAtributos[] = {
    {0x20, ' '},    // FAT_NONE
    {0x10, 'D'},    // FAT_DIRECTORY
    {0x20, 'A'},    // FAT_ARCHIVE
    {0x01, 'R'},    // FAT_READONLY
    {0x02, 'H'},    // FAT_HIDDEN
    {0x04, 'S'},    // FAT_SYSTEM
    {0x4000, 'E'},  // FAT_ENCRIPTED
    {0x800, 'C'},   // FAT_COMPRESSED
    {0x80, 'N'},    // FAT_NORMAL
    {0x1000, 'O'},  // FAT_OFFLINE
    {0x100, 'T'},   // FAT_TEMPORARY
};

// Guards the table lookups: a value outside FAT_NONE to FAT_TEMPORARY would index beyond
// kAtributos. The table must therefore keep the order of the enum and grow with it.
bool AtributoValido(FileAttribute a) { return a >= FAT_NONE && a <= FAT_TEMPORARY; }

// The two words that SetIdiomaMsgs replaces, English until then. Both are read and written under
// the lock.
struct TextosCopia {
  std::mutex lock;
  std::string from = "from";
  std::string to = "to";
};

// Created on first use, which C++ makes thread-safe, and never destroyed, so it can still be used
// while other static objects are torn down at exit.
TextosCopia& Textos() {
  static TextosCopia* t = new TextosCopia();
  return *t;
}

void HexMayusculas(const uint8_t* bytes, int n, DString& out) {
  static const char kHex[] = "0123456789ABCDEF";
  out = "";
  for (int i = 0; i < n; ++i) {
    // High half first: the byte 0x3A gives '3' and then 'A'.
    out << kHex[bytes[i] >> 4];
    out << kHex[bytes[i] & 0x0F];
  }
}

// The CRC-32 of zip and PNG, reflected: zlib's, which takes several bytes a
// step where a table walk takes one (a check of many files spends its time here).
uint32_t Crc32Update(uint32_t crc, const uint8_t* p, int n) {
  // zlib's running value is the finished CRC of the bytes so far.
  return static_cast<uint32_t>(::crc32(crc ^ 0xFFFFFFFFu, p, static_cast<uInt>(n))) ^ 0xFFFFFFFFu;
}

// Opens a file for reading and checks the byte range of a keyed check; the end is
// exclusive, the trailer (when checking) lies behind it.
bool AbreRango(TFicheroVXR& f, const TStringNomFitx& nom, int modo_extra, int64_t posIni, int64_t posFin, int trailer,
               int64_t* ini, int64_t* fin) {
  TStringErr_i err;
  if (!f.Abre(nom, FITX_VXR_LEER | FITX_VXR_BINARIO | FITX_VXR_64BITS | modo_extra, &err)) return false;
  const int64_t size = f.FileSize64();
  // A negative end means the end of the file, and an end beyond the file is cut back to it. With a
  // 1016-byte file, posFin -1 and a 16-byte trailer, e becomes 1000, so the stored digest is not
  // hashed itself.
  int64_t e = posFin < 0 ? size : posFin;
  if (e > size) e = size;
  e -= trailer;
  const int64_t s = posIni < 0 ? 0 : posIni;
  // An empty range counts as failure, which covers an empty file and one no longer than its
  // trailer. The two outputs are then left unwritten.
  if (s >= e) return false;
  *ini = s;
  *fin = e;
  return f.Posicionate64(s);
}

// Writes the trailer that a later FCA_CHECK reads back. The callers' own reading object ends with
// its inner block, so it is gone before the file is opened here for appending.
bool AnyadeAlFinal(const TStringNomFitx& nom, const uint8_t* bytes, int n) {
  TFicheroVXR f;
  TStringErr_i err;
  if (!f.Abre(nom, FITX_VXR_APPEND | FITX_VXR_BINARIO | FITX_VXR_64BITS, &err)) return false;
  const bool ok = f.PosicionateFinal() && f.GuardaBytes(bytes, n);
  // CierraEx stands first so that it runs even when the write failed. A failed close also makes
  // the result false.
  return f.CierraEx(ok, &err) && ok;
}

}  // namespace

// ---------------------------------------------------------------- attributes

bool TFitxUtils::IsFileAttribute(const TStringNomFitx& nom, FileAttribute attr) {
  // FTP and WPD names are answered before the platform is asked, since they are not paths of the
  // local file system.
  if (Smell_BackEndVXR(BACKEND_VXR_FTP, nom) || Smell_BackEndVXR(BACKEND_VXR_WPD, nom)) return false;
  const DWORD a = plat::FileAttributes(nom.nom_total());
  // A file whose attributes can't be read has none of them. Without this test an error value could
  // pass for a mask with bits set.
  if (a == plat::INVALID_FILE_ATTRIBUTES) return false;
  return (a & GetFileWinAttribute(attr)) != 0;
}

bool TFitxUtils::IsFileReadOnly(const TStringNomFitx& nom) { return IsFileAttribute(nom, FAT_READONLY); }

bool TFitxUtils::IsFileHidden(const TStringNomFitx& nom) { return IsFileAttribute(nom, FAT_HIDDEN); }

DWORD TFitxUtils::GetFileWinAttribute(FileAttribute attr) {
  return AtributoValido(attr) ? kAtributos[attr].bit : kAtributos[FAT_NONE].bit;
}

char TFitxUtils::GetAttributeChar(FileAttribute attr) { return AtributoValido(attr) ? kAtributos[attr].letra : ' '; }

char TFitxUtils::GetFileAttributeChar(const TStringNomFitx& nom, FileAttribute attr) {
  return IsFileAttribute(nom, attr) ? GetAttributeChar(attr) : ' ';
}

// Builds a text of fixed width with one place per attribute in enum order, FAT_NONE left out, and
// a blank where the attribute is not set. A file that is archive and read-only gives a blank, 'A',
// 'R' and then blanks. Each place asks the platform for the attributes again.
DString TFitxUtils::GetFileAttributesString(const TStringNomFitx& nom) {
  DString out;
  for (int a = FAT_DIRECTORY; a <= FAT_TEMPORARY; ++a) out << GetFileAttributeChar(nom, static_cast<FileAttribute>(a));
  return out;
}

bool TFitxUtils::IsFileMacAttribute(const TStringNomFitx&, FileAttribute) { return false; }

bool TFitxUtils::IsConnectableDevice(const TStringNomFitx& nom) {
  return Smell_BackEndVXR(BACKEND_VXR_FTP, nom) || Smell_BackEndVXR(BACKEND_VXR_WPD, nom);
}

// Only a WPD name can be removable here; a back end without an EsExtraible entry counts as not
// removable.
bool TFitxUtils::IsRemovableUnit(const TStringNomFitx& nom) {
  const TOperacionesVXR* wpd = Ops(BACKEND_VXR_WPD, nom);
  return wpd != nullptr && wpd->EsExtraible != nullptr && wpd->EsExtraible(nom);
}

// Decides by exclusion: whatever is not claimed by the FTP, stream or WPD back ends is taken for a
// path on a disk of this machine.
bool TFitxUtils::SmellDiskPC(const TStringNomFitx& nom) {
  return !Smell_BackEndVXR(BACKEND_VXR_FTP, nom) && !Smell_BackEndVXR(BACKEND_VXR_ISTREAM, nom) &&
         !Smell_BackEndVXR(BACKEND_VXR_WPD, nom);
}

bool TFitxUtils::IsFilePermanentDisk(const TStringNomFitx& nom) { return SmellDiskPC(nom); }

// A positive readOnly sets the attribute, 0 clears it and a negative value flips the present
// state.
bool TFitxUtils::SetFileReadOnly(const TStringNomFitx& nom, int readOnly) {
  const bool ahora = IsFileReadOnly(nom);
  bool quiero = readOnly > 0;
  if (readOnly < 0) quiero = !ahora;
  // Skips the write when the file is already as wanted. A flip can't be skipped, because it
  // changes the state by definition.
  if (readOnly >= 0 && ahora == quiero) return true;
  return plat::SetFileAttributesRO(nom.nom_total(), quiero);
}

// ---------------------------------------------------------------- space

bool TFitxUtils::Disk_Free(const TStringNomFitx& nom, int64_t& sizeKb) {
  // Set before anything can fail, so each failing path leaves 0. Allow_Disk_Space relies on this.
  sizeKb = 0;
  if (Smell_BackEndVXR(BACKEND_VXR_FTP, nom)) return false;
  if (const TOperacionesVXR* wpd = Ops(BACKEND_VXR_WPD, nom)) {
    int64_t bytes = 0;
    if (wpd->EspacioLibre == nullptr || !wpd->EspacioLibre(nom, bytes)) return false;
    // Bytes to units of 1024 by shifting, rounding down: 1048576 bytes become 1024.
    sizeKb = bytes >> 10;
    return true;
  }
  int64_t bytes = 0;
  if (!plat::VolumeFreeBytes(nom.nom_total(), &bytes)) {
    VLogG("Disk_Free", SVL_ERR, Log_Local, 0, DISK_TAG, "Error in GetDiskFreeSpaceExW . error=%i",
          static_cast<int>(plat::GetLastError()));
    return false;
  }
  sizeKb = bytes >> 10;
  VLogG("Disk_Free", SVL_DEBUGX, Log_Local, 0, DISK_TAG, "sizeMB=%i", static_cast<int>(sizeKb / 1000));
  return true;
}

bool TFitxUtils::Disk_Total(const TStringNomFitx&, int64_t&) { return false; }

bool TFitxUtils::Allow_Disk_Space(const TStringNomFitx& nom, uint32_t sizeKb) {
  // FTP has its own answer because Disk_Free reports failure for such names. With no
  // PermiteEspacio entry the space is refused.
  if (const TOperacionesVXR* ftp = Ops(BACKEND_VXR_FTP, nom)) {
    return ftp->PermiteEspacio != nullptr && ftp->PermiteEspacio(nom, sizeKb);
  }
  int64_t libres = 0;
  // The result can be ignored: on failure libres is 0, and the strict comparison below then
  // refuses any size, even 0.
  Disk_Free(nom, libres);
  return static_cast<int64_t>(sizeKb) < libres;
}

// ---------------------------------------------------------------- units

bool TFitxUtils::GetLogicalDriveStringsB(VectorS<DString>& drives, DString& sdrives, TMonitorProc& monitor) {
  // The text is started afresh, but drives is only added to, so entries the caller already had
  // stay in front.
  sdrives = "";
  for (const plat::DriveEntry& d : plat::Drives()) {
    DString raiz;
    raiz << d.letter << ":\\";
    if (!sdrives.is_null()) sdrives << ",";
    sdrives << raiz;
    drives.Anyade(raiz, -1);
  }
  const TBackEndVXR wpd = BackEndVXR(BACKEND_VXR_WPD);
  // The WPD back end adds its units after the drive letters, to both the list and the text.
  // GetUnit depends on that order.
  if (wpd.ops != nullptr && wpd.ops->AnyadeUnidades != nullptr) wpd.ops->AnyadeUnidades(drives, sdrives, &monitor);
  return true;
}

// Finds which listed unit a WPD name belongs to, by looking for the unit's text inside the name.
// Names of other back ends, and names that match no unit, give an empty text.
DString TFitxUtils::GetUnit(const TStringNomFitx& nom, TMonitorProc& monitor) {
  DString out;
  if (!Smell_BackEndVXR(BACKEND_VXR_WPD, nom)) return out;
  VectorS<DString> drives(20, 20);
  DString sdrives;
  GetLogicalDriveStringsB(drives, sdrives, monitor);
  // Goes backwards so that the WPD units, which were added last, are tried before the drive
  // letters.
  for (int i = drives.Numero() - 1; i >= 0; --i) {
    if (!drives[i].is_null() && nom.str.strstr(drives[i].c_str()) >= 0) {
      out = drives[i];
      return out;
    }
  }
  return out;
}

// Takes the last folder of carpeta and returns the first file whose full text contains that folder
// name. An empty name is returned when there is no last folder or no file matches.
TStringNomFitx TFitxUtils::Find_Dir_In_Files(const TStringNomFitx& carpeta, const VectorS<TStringNomFitx>& files) {
  TStringNomFitx dir(carpeta.npath().c_str());
  DString padre;
  DString esta;
  dir.Separa_Carpeta_Padre_y_Esta(padre, esta);
  if (!esta.is_null()) {
    for (int i = 0; i < files.Numero(); ++i) {
      if (files[i].str.strstr(esta.c_str()) >= 0) return files[i];
    }
  }
  return TStringNomFitx();
}

// ---------------------------------------------------------------- digests

bool TFitxUtils::FileMd5(const TStringNomFitx& nom, DString& md5, TStringErr* err) {
  md5 = "";
  TStringErr_i scratch;
  // Gives the calls below an error object to write to even when the caller passed none.
  TStringErr* e = err != nullptr ? err : &scratch;
  // Folders are turned away before opening, so that the caller gets a message that names the real
  // cause.
  if (Verifica_Existencia_Carpeta(nom, false)) {
    if (err != nullptr) {
      *err << "TFitxUtils::FileMd5, cant calculate MD5 for a directory: ";
      *err << nom.nom_total();
    }
    return false;
  }
  TFicheroVXR f;
  if (!f.Abre(nom, FITX_VXR_LEER | FITX_VXR_BINARIO | FITX_VXR_NO_BOM | FITX_VXR_64BITS, e)) return false;
  // Streamed in blocks over the 64-bit size: files of any size, little memory.
  int64_t quedan = f.FileSize64();
  MD5Context ctx;
  MD5Init_(&ctx);
  std::unique_ptr<uint8_t[]> buf(new uint8_t[kBloqueMd5]);
  // An empty file skips the loop and yields the MD5 of no data, which counts as success, unlike in
  // the keyed version.
  while (quedan > 0) {
    const int n = quedan < kBloqueMd5 ? static_cast<int>(quedan) : kBloqueMd5;
    int leidos = 0;
    // A short read must fail: the hash would otherwise take in stale bytes from the previous
    // block. It can happen when the file shrinks after its size was read.
    if (!f.LeeTokenBin(buf.get(), n, nullptr, -1, &leidos) || leidos != n) {
      *e = "TFitxUtils::FileMd5, short read: ";
      *e << nom.nom_total();
      return false;
    }
    MD5Update_(&ctx, buf.get(), static_cast<unsigned>(n));
    quedan -= n;
  }
  uint8_t digest[16];
  MD5Final_(digest, &ctx);
  HexMayusculas(digest, 16, md5);
  return true;
}

// Hashes the key followed by the byte range and returns 16 raw bytes, not hex text. FCA_APPEND
// then adds those bytes to the file, and FCA_CHECK compares them with the last 16 bytes before the
// end of the range.
bool TFitxUtils::FileMd5(const TStringNomFitx& nom, DString& digest, const char* key, FileCheckAction action,
                         int64_t posIni, int64_t posFin) {
  int64_t ini = 0;
  int64_t fin = 0;
  uint8_t d[16];
  {
    TFicheroVXR f;
    if (!AbreRango(f, nom, 0, posIni, posFin, action == FCA_CHECK ? 16 : 0, &ini, &fin)) return false;
    MD5Context ctx;
    MD5Init_(&ctx);
    // The key goes in before the file data, so the same key is needed to get the same digest. Its
    // terminating zero is not hashed.
    if (key != nullptr)
      MD5Update_(&ctx, reinterpret_cast<const uint8_t*>(key), static_cast<unsigned>(std::strlen(key)));
    uint8_t buf[kBloque];
    for (int64_t p = ini; p < fin;) {
      const int n = fin - p < kBloque ? static_cast<int>(fin - p) : kBloque;
      if (!f.LeeBytes(buf, n)) return false;
      MD5Update_(&ctx, buf, static_cast<unsigned>(n));
      p += n;
    }
    MD5Final_(d, &ctx);
    if (action == FCA_CHECK) {
      uint8_t stored[16];
      // The loop stopped exactly at fin, so the next 16 bytes are the stored digest. On a mismatch
      // the caller's digest stays untouched.
      if (!f.LeeBytes(stored, 16) || std::memcmp(stored, d, 16) != 0) return false;
    }
  }
  digest.memcpy(reinterpret_cast<const char*>(d), 16);
  // Done outside the block above, once the reading object has been destroyed, as the same file is
  // opened again.
  if (action == FCA_APPEND) return AnyadeAlFinal(nom, d, 16);
  return true;
}

// Works like the keyed MD5 but with a 4-byte trailer and with progress. A stop from the monitor, a
// read error or a wrong trailer returns false and leaves crc unchanged.
bool TFitxUtils::FileCrc32(const TStringNomFitx& nom, uint32_t& crc, FileCheckAction action, TMonitorProc* monitor,
                           int64_t posIni, int64_t posFin) {
  int64_t ini = 0;
  int64_t fin = 0;
  // The running value is kept inverted. The first Crc32Update flips 0xFFFFFFFF to 0, the value
  // zlib starts from, and the flip after the loop gives the finished CRC.
  uint32_t c = 0xFFFFFFFFu;
  {
    TFicheroVXR f;
    if (!AbreRango(f, nom, 0, posIni, posFin, action == FCA_CHECK ? 4 : 0, &ini, &fin)) return false;
    // Must come before the text is changed, so that the guard holds the old one. Being a local
    // object, it also covers the early returns.
    fitxmon::GuardaTexto guarda(monitor);
    fitxmon::Texto(monitor, nom.nom_total());
    fitxmon::Inicia(monitor, fin - ini);
    uint8_t buf[kBloque];
    for (int64_t p = ini; p < fin;) {
      const int n = fin - p < kBloque ? static_cast<int>(fin - p) : kBloque;
      if (!f.LeeBytes(buf, n)) return false;
      c = Crc32Update(c, buf, n);
      p += n;
      // A false result means the work was stopped, so the unfinished CRC is dropped.
      if (!fitxmon::Incre(monitor, n)) return false;
    }
    c ^= 0xFFFFFFFFu;
    if (action == FCA_CHECK) {
      uint8_t s[4];
      if (!f.LeeBytes(s, 4)) return false;
      // The trailer is stored lowest byte first, whatever the machine's own byte order: the bytes
      // 78 56 34 12 are read as 0x12345678.
      const uint32_t stored = static_cast<uint32_t>(s[0]) | (static_cast<uint32_t>(s[1]) << 8) |
                              (static_cast<uint32_t>(s[2]) << 16) | (static_cast<uint32_t>(s[3]) << 24);
      if (stored != c) return false;
    }
  }
  crc = c;
  if (action == FCA_APPEND) {
    // Same byte order as the check reads: 0x12345678 is written as 78 56 34 12.
    const uint8_t s[4] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
                          static_cast<uint8_t>(c >> 24)};
    return AnyadeAlFinal(nom, s, 4);
  }
  return true;
}

// With sizeComp above 0 only that many leading bytes are compared; otherwise the whole files.
// False can mean different content or a failure, and err is set here only for a failed read.
bool TFitxUtils::ComparaFilesIdenticos(const TStringNomFitx& a, const TStringNomFitx& b, TStringErr& err,
                                       int64_t sizeComp) {
  TFicheroVXR fa;
  TFicheroVXR fb;
  if (!fa.Abre(a, FITX_VXR_LEER | FITX_VXR_BINARIO | FITX_VXR_64BITS, &err)) return false;
  if (!fb.Abre(b, FITX_VXR_LEER | FITX_VXR_BINARIO | FITX_VXR_64BITS, &err)) return false;
  const int64_t sa = fa.FileSize64();
  const int64_t sb = fb.FileSize64();
  int64_t total = 0;
  if (sizeComp > 0) {
    // Both files must reach the compared length: with sizeComp 100, a file of 99 bytes is already
    // different.
    if (sa < sizeComp || sb < sizeComp) return false;
    total = sizeComp;
  } else {
    // Different lengths settle the matter without reading any data.
    if (sa != sb) return false;
    total = sa;
  }
  uint8_t ba[1024];
  uint8_t bb[1024];
  for (int64_t p = 0; p < total;) {
    const int n = total - p < 1024 ? static_cast<int>(total - p) : 1024;
    if (!fa.LeeBytes(ba, n) || !fb.LeeBytes(bb, n)) {
      err = "Error reading files to compare";
      return false;
    }
    if (std::memcmp(ba, bb, static_cast<size_t>(n)) != 0) return false;
    p += n;
  }
  return true;
}

// Compares the size of the file with the given number exactly as passed, with no conversion. A
// folder is accepted whatever the number, and a missing entry is logged and gives false.
bool TFitxUtils::Check_FileSize2(const TStringNomFitx& nom, int64_t& _websizeKb) {
  // Works on a copy because Arregla_dir_carac changes the name in place.
  TStringNomFitx copia(nom);
  copia.Arregla_dir_carac();
  bool encontrado = false;
  bool correcto = false;
  int64_t size = 0;
  if (Verifica_Existencia_Archivo(copia, 0)) {
    encontrado = true;
    size = Tamanyo_Archivo_b(copia);
    correcto = size == _websizeKb;
  } else if (Verifica_Existencia_Carpeta(copia, false)) {
    encontrado = true;
    correcto = true;
  }
  if (encontrado && !correcto) {
    VLogG("Check_FileSize2", SVL_ERR, Log_Local, 0, DISK_TAG, "Error in file=%s FileSizeMB=%i WebSizeKb=%i",
          copia.nom_total(), static_cast<int>(size / 1000), static_cast<int>(_websizeKb / 1000));
  } else if (!encontrado) {
    VLogG("Check_FileSize2", SVL_ERR, Log_Local, 0, DISK_TAG, "File doesnt exist=%s", copia.nom_total());
  }
  return encontrado && correcto;
}

bool TFitxUtils::Check_FileSize(const TStringNomFitx& src, const TStringNomFitx& dst) {
  return Verifica_Existencia_Archivo(src, 0) && Verifica_Existencia_Archivo(dst, 0) && FileSize(src) == FileSize(dst);
}

// ---------------------------------------------------------------- texts

void TFitxUtils::FileSizeToString(int64_t size, DString& text, int precision) {
  text = "";
  text.SetPrecision_Floats(precision, false);
  float v = static_cast<float>(size);
  const char* unidad = "b";
  if (v >= 1024.0f) {
    v /= 1024.0f;
    unidad = "Kb";
    if (v >= 1024.0f) {
      v /= 1024.0f;
      unidad = "Mb";
      if (v >= 1024.0f) {
        v /= 1024.0f;
        unidad = "Gb";
        if (v >= 1024.0f) {
          v /= 1024.0f;
          unidad = "Tb";
        }
      }
    }
  }
  text << v;
  text << unidad;
}

// Fills the translated format with the amount done and the total. The first and third %s give
// blanks, the second the amount done and the fourth the total. A null monitor counts as 0 for
// both.
void TFitxUtils::Text_Proceso_Smart_Size(TMonitorProc* Monitor, const char* fmt, DString& text) {
  DString hechos;
  DString total;
  FileSizeToString(fitxmon::Hechos(Monitor), hechos, 2);
  FileSizeToString(fitxmon::Total(Monitor), total, 2);
  // Only "%s" conversions are honoured: the format comes from a translation.
  const char* args[4] = {" ", hechos.c_str(), " ", total.c_str()};
  int usado = 0;
  text = "";
  for (const char* p = fmt != nullptr ? fmt : ""; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      // Surplus %s marks vanish instead of reading past the four arguments.
      if (usado < 4) text << args[usado];
      ++usado;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      // A doubled percent sign gives one. Any other use of it, such as %d or a lone one at the
      // end, is copied as it stands.
      text << '%';
      ++p;
    } else {
      text << *p;
    }
  }
}

void TFitxUtils::SetIdiomaMsgs(const char* from, const char* to) {
  TextosCopia& t = Textos();
  std::lock_guard<std::mutex> g(t.lock);
  // Null is turned into an empty text, since a std::string can't be assigned from a null pointer.
  t.from = from != nullptr ? from : "";
  t.to = to != nullptr ? to : "";
}

DString TFitxUtils::GetIdiomaMsgs1() {
  TextosCopia& t = Textos();
  std::lock_guard<std::mutex> g(t.lock);
  // The DString is built while the lock is still held; otherwise another thread's SetIdiomaMsgs
  // could replace the text behind c_str().
  return DString(t.from.c_str());
}

DString TFitxUtils::GetIdiomaMsgs2() {
  TextosCopia& t = Textos();
  std::lock_guard<std::mutex> g(t.lock);
  return DString(t.to.c_str());
}

// The filter list holds pairs of description and patterns separated by bars, and filter counts the
// pairs from 0. For "Photos|*.jpg;*.jpeg|All|*.*", filter 0 picks "*.jpg;*.jpeg", takes its first
// pattern and returns "jpg".
bool TFitxUtils::GetExtensionFromFilter(const char* filtros, int filter, DString& ext) {
  ext = "";
  if (filter < 0 || filtros == nullptr) return false;
  const DString todo(filtros);
  VectorS<DString> partes(10, 10);
  todo.Separa_En_Palabras("|", partes, -1, true);
  // Patterns sit at the odd places: filter 0 is part 1, filter 1 is part 3.
  const int idx = 2 * filter + 1;
  if (idx >= partes.Numero()) return false;
  VectorS<DString> exts(10, 10);
  partes[idx].Separa_En_Palabras(";", exts, -1, true);
  if (exts.Numero() < 1) return false;
  DString e(exts[0]);
  e.Sustituye("*.", "");
  ext = e;
  return true;
}

// ---------------------------------------------------------------- renaming helpers

bool TFitxUtils::RenameSiYaEsiste(TStringNomFitx& nom) {
  if (!Verifica_Existencia_Archivo(nom, 0)) return false;
  const DString carpeta = nom.npath();
  std::string base = nom.nom_fitx_sinext().c_str();
  const std::string ext = nom.extension();
  const bool tiene_ext = nom.nom_fitx_ext() != nullptr && std::strchr(nom.nom_fitx_ext(), '.') != nullptr;
  int desde = 1;
  const size_t abre = base.find_last_of('(');
  if (!base.empty() && base.back() == ')' && abre != std::string::npos) {
    const std::string num = base.substr(abre + 1, base.size() - abre - 2);
    // Only a short, purely numeric ending counts as a counter. "foto(3)" goes on from 3 with base
    // "foto", while "foto(bis)" keeps its ending and becomes "foto(bis)(1)". The length limit also
    // keeps std::stoi from overflowing.
    if (!num.empty() && num.find_first_not_of("0123456789") == std::string::npos && num.size() < 4) {
      desde = std::stoi(num);
      base.erase(abre);
    }
  }
  for (int i = desde; i < 100; ++i) {
    std::string nombre = base + "(" + std::to_string(i) + ")";
    if (tiene_ext) nombre += "." + ext;
    TStringNomFitx candidato;
    candidato.Set_Path_y_Fitx(carpeta.c_str(), nombre.c_str());
    if (!Verifica_Existencia_Archivo(candidato, 0)) {
      nom = candidato;
      return true;
    }
  }
  return false;
}

// Replaces the first %d in the name by a counter, trying upwards from the given value until the
// name is free. With "img%d.png", counter 4 and img4.png taken, nom becomes img5.png and counter
// is left at 5. A name without %d returns false unchanged.
bool TFitxUtils::SetNewNameAutoNumeric(TStringNomFitx& nom, int& counter, const char* otherFolder) {
  const std::string patron = nom.nom_total();
  const size_t p = patron.find("%d");
  if (p == std::string::npos) return false;
  if (counter < 1) counter = 1;
  TStringNomFitx candidato;
  for (int intentos = 0; intentos < 100000; ++intentos, ++counter) {
    candidato = (patron.substr(0, p) + std::to_string(counter) + patron.substr(p + 2)).c_str();
    bool libre = !Verifica_Existencia(candidato);
    // When a second folder is given, the same file name must be free there as well.
    if (libre && otherFolder != nullptr && *otherFolder != '\0') {
      TStringNomFitx otro;
      otro.Set_Path_y_Fitx(otherFolder, candidato.nom_fitx_ext());
      libre = !Verifica_Existencia(otro);
    }
    if (libre) break;
  }
  nom = candidato;
  return true;
}

// ---------------------------------------------------------------- the desktop

bool TFitxUtils::can_Show_File_Explorer(const TStringNomFitx& nom) {
  if (nom.str.is_null() || !SmellDiskPC(nom)) return false;
  return Verifica_Existencia(nom) || Verifica_Existencia_Carpeta(nom, true);
}

bool TFitxUtils::Show_File_Explorer(const TStringNomFitx& nom, TStringErr& err, bool verif_exists) {
  if (Smell_BackEndVXR(BACKEND_VXR_WPD, nom)) {
    err = "Err, TFitxUtils::Show_File_Explorer cant open MTP";
    return false;
  }
  if (!nom.Path_Absoluto()) {
    DString t("fileExplorer, path is not absolute: path=");
    t << nom.nom_total();
    err = t;
    return false;
  }
  // Climb to the nearest folder that exists.
  TStringNomFitx carpeta(nom);
  if (!Verifica_Existencia_Carpeta(carpeta, false)) {
    // Remembered before the climb, because carpeta is replaced by its parent on the next line.
    bool existe = Verifica_Existencia_Archivo(carpeta, 0);
    carpeta = TStringNomFitx(nom.npath().c_str());
    while (!carpeta.str.is_null() && !Verifica_Existencia_Carpeta(carpeta, false)) {
      const DString antes = carpeta.str;
      carpeta.cd("..", false);
      // When going up no longer changes the path, the top has been reached. Without this test a
      // missing root would loop forever.
      if (carpeta.str == antes.c_str()) break;
    }
    if (verif_exists && !existe && carpeta.str.is_null()) {
      err.Set(FileNotFound, nom, nullptr, "File Not Found");
      return false;
    }
  }
  std::string native;
  if (!plat::toNative(carpeta.nom_total(), &native) || !plat::ShowFolder(native.c_str())) {
    DString t("Error in ShellExecuteW, ret=");
    t << static_cast<int32_t>(plat::GetLastError());
    err = t;
    return false;
  }
  return true;
}

// Sends web addresses to the desktop and starts other programs with their parameters split into
// single arguments. The exit code is not passed on, and useCreateProcess affects only the wording
// of the error.
bool TFitxUtils::Shell_Execute(const char* program, const char* params, const char* runDir, bool waitToEnd, int,
                               TStringErr& err, bool useCreateProcess) {
  const char* prog = program != nullptr ? program : "";
  std::string native;
  bool ok = false;
  if (TStringNomFitx(prog).Es_URL_http()) {
    // A web address is handed to the desktop, never run.
    ok = plat::OpenUrl(prog);
  } else if (plat::toNative(prog, &native)) {
    std::vector<std::string> args;
    // The program's own path goes first, as the argument list of a process customarily begins with
    // it.
    args.push_back(native);
    for (const std::string& a : plat::SplitCommandLine(params)) args.push_back(a);
    std::string dir;
    // A run folder that can't be converted must not leave dir empty, because empty is what a call
    // without a run folder passes.
    if (runDir != nullptr && *runDir != '\0' && !plat::toNative(runDir, &dir)) dir = "/nonexistent";
    int code = 0;
    ok = plat::SpawnProcess(native, args, dir, waitToEnd, &code);
  }
  if (!ok) {
    DString t("Fail running ");
    t << prog;
    t << (useCreateProcess ? " CreateProcess fails with le=" : " ShellExecuteEx fails with le=");
    t << static_cast<int32_t>(plat::GetLastError());
    err = t;
  }
  return ok;
}

bool TFitxUtils::StartWebNavigator(const char* url) {
  DString u(url);
  if (!u.StartsWith("http", 0)) {
    DString con("http://");
    con << u;
    u = con;
  }
  TStringErr_i err;
  return Shell_Execute(u.c_str(), nullptr, nullptr, false, -1, err, false);
}

DString TFitxUtils::GetComputerNameD() {
  std::string n;
  DString out;
  if (plat::ComputerName(&n)) {
    // Cuts the name to 100 bytes; when the platform gives no name the result is empty.
    if (n.size() > 100) n.resize(100);
    out = n.c_str();
  }
  return out;
}

bool TFitxUtils::GetCurrent_Directory(TStringNomFitx& path) {
  std::string cwd;
  std::string nuestro;
  if (plat::CurrentFolder(&cwd) && plat::fromNative(cwd.c_str(), &nuestro)) {
    path = nuestro.c_str();
  } else {
    // If the folder can't be converted, the platform's own text is used instead, and the method
    // still returns true.
    path = cwd.c_str();
  }
  return true;
}
