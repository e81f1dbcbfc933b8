#include "TFicheroVXR_disk.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "TStringErr.h"
#include "TTemps.h"
#include "platform/file.h"
#include "platform/lasterror.h"
#include "platform/sleep.h"

namespace {

// Existence as the disk answers it (a folder is not a file).
bool ExisteEnDisco(const TStringNomFitx& nom) {
  const DWORD a = plat::FileAttributes(nom.osOutput(true).c_str());
  return a != plat::INVALID_FILE_ATTRIBUTES && (a & plat::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The target of a temporary file: the file object names the temporary file as the
// target followed by ".$$$".
DString TargetDelTemporal(const DString& temporal) {
  DString t(temporal);
  const int n = t.strlen();
  if (n > 4 && std::strcmp(t.c_str() + n - 4, ".$$$") == 0) t.Elimina(n - 4, 4);
  return t;
}

constexpr int kOpenAttempts = 10;
// Reads of at least this many bytes bypass the C stream's buffer.
constexpr int kLecturaMasiva = 64 * 1024;
constexpr DWORD kSharingRetrySleepMs = 200;

}  // namespace

// ---------------------------------------------------------------- Win32-like handle

TFicheroVXR_win64::~TFicheroVXR_win64() {
  // The file object closes before deleting; a handle left here belongs to nobody.
  if (handle != nullptr) plat::FileClose(handle);
}

bool TFicheroVXR_win64::Abre(const TStringNomFitx& nom, int& _modo, TStringErr* pstr_error, TMonitorProc*) {
  // The access and the creation mode follow from the mode alone; the open tells
  // whether the file is there.
  uint32_t access = 0;
  uint32_t creation = 0;
  if (!Calcula_Acces_y_Mode_win32(_modo, false, access, creation, pstr_error)) {
    ExisteEnDisco(nom);  // the caller finds the disk's answer as its last error
    return false;
  }
  if ((_modo & FITX_VXR_NUEVO) && creation == plat::CREATE_ALWAYS) creation = plat::CREATE_NEW;
  // Readers let other readers in; any writing keeps everybody out.
  const DWORD share = access == plat::GENERIC_READ ? plat::FILE_SHARE_READ : 0;
  const DString native = nom.osOutput(true);
  bool reintentando = false;
  for (int intento = 0; intento < kOpenAttempts; ++intento) {
    // A temporary file is always a new, exclusive and private file of its own.
    handle = (_modo & FITX_VXR_TEMPINTERMEDIO) ? plat::FileCreateTemp(native.c_str(), TargetDelTemporal(native).c_str(),
                                                                      (_modo & FITX_VXR_PRIVADO) != 0)
                                               : plat::FileOpen(native.c_str(), access, share, creation);
    if (handle != nullptr) break;
    const DWORD le = plat::GetLastError();
    if (le == ERROR_SHARING_VIOLATION && (_modo & FITX_VXR_RETRY_ERRORS)) {
      reintentando = true;
      plat::PolicySleep(kSharingRetrySleepMs);
      plat::SetLastError(le);
      continue;
    }
    if (!reintentando) break;
  }
  if (handle == nullptr) {
    TFicheroVXR::ComposeStringError(pstr_error, (_modo & FITX_VXR_GUARDAR) != 0, nom, nullptr);
    return false;
  }
  modo = _modo;
  // The open's own look at the file gives it.
  filesize = plat::FileSizeAtOpen(handle);
  // Appending writes at the end: the handle does not move there by itself.
  if ((_modo & FITX_VXR_APPEND) && !plat::FileSeek(handle, 0, plat::FILE_END, nullptr)) {
    const DWORD le = plat::GetLastError();
    plat::FileClose(handle);
    handle = nullptr;
    plat::SetLastError(le);
    TFicheroVXR::ComposeStringError(pstr_error, true, nom, nullptr);
    return false;
  }
  return true;
}

bool TFicheroVXR_win64::Cierra(TStringErr* pstr_error) {
  if (handle == nullptr) return true;
  void* h = handle;
  handle = nullptr;
  if (!plat::FileClose(h)) {
    if (pstr_error != nullptr) *pstr_error = "Error in CloseHandle, TFicheroVXR_win64::Cierra";
    return false;
  }
  return true;
}

bool TFicheroVXR_win64::LeeBytes(void* ptr, int n, int& leidos) {
  leidos = 0;
  if (handle == nullptr || n < 0) return false;
  DWORD done = 0;
  const bool ok = plat::FileRead(handle, ptr, static_cast<DWORD>(n), &done);
  leidos = static_cast<int>(done);
  return ok && done == static_cast<DWORD>(n);
}

bool TFicheroVXR_win64::GuardaBytes(const void* ptr, int n) {
  if (handle == nullptr || n < 0) return false;
  DWORD done = 0;
  return plat::FileWrite(handle, ptr, static_cast<DWORD>(n), &done) && done == static_cast<DWORD>(n);
}

bool TFicheroVXR_win64::Posicionate64(int64_t pos) {
  if (handle == nullptr) return false;
  if (!plat::FileSeek(handle, pos, plat::FILE_BEGIN, nullptr)) return false;
  if (modo & FITX_VXR_GUARDAR) return true;
  // The start lies within any file, whatever its size now.
  if (pos == 0) return true;
  // Judged against the size now, so a file that grew since the open seeks into its new part.
  int64_t actual = filesize;
  plat::FileGetSize(handle, &actual);
  return pos >= 0 && pos <= actual;
}

bool TFicheroVXR_win64::eof() { return PosActual64() >= filesize; }

int64_t TFicheroVXR_win64::PosActual64() {
  if (handle == nullptr) return 0;
  int64_t pos = 0;
  if (!plat::FileSeek(handle, 0, plat::FILE_CURRENT, &pos)) return 0;
  return pos;
}

int64_t TFicheroVXR_win64::FileSize64() {
  if (handle == nullptr) return -1;
  int64_t size = -1;
  if (!plat::FileGetSize(handle, &size)) return -1;
  return size;
}

void TFicheroVXR_win64::Flush() {
  if (handle != nullptr) plat::FileFlush(handle);
}

void TFicheroVXR_win64::SetEndOfFile() {
  if (handle != nullptr) plat::FileSetEnd(handle);
}

// Whole seconds of a valid UTC date; a null or impossible date changes nothing.
bool TFicheroVXR_win64::Set_Fecha(const TTempsUTC& fecha) {
  if (handle == nullptr) return false;
  if (fecha.Es_NULL() || fecha.mes < 1 || fecha.mes > 12 || fecha.dia < 1 || fecha.dia > 31 || fecha.hora < 0 ||
      fecha.hora > 23 || fecha.min < 0 || fecha.min > 59 || fecha.seg < 0.0f || fecha.seg >= 61.0f ||
      fecha.any < 1601) {
    return false;
  }
  struct tm t = {};
  t.tm_year = fecha.any - 1900;
  t.tm_mon = fecha.mes - 1;
  t.tm_mday = fecha.dia;
  t.tm_hour = fecha.hora;
  t.tm_min = fecha.min;
  t.tm_sec = static_cast<int>(fecha.seg);
  const time_t segs = timegm(&t);
  return plat::FileSetTime(handle, static_cast<int64_t>(segs));
}

// ---------------------------------------------------------------- C stream

TFicheroVXR_stdio::~TFicheroVXR_stdio() {
  if (fp != nullptr) fclose(fp);
}

void TFicheroVXR_stdio::Calcula_str_stdio(int _modo, DString& mode) {
  const bool leer = (_modo & FITX_VXR_LEER) != 0;
  const bool guardar = (_modo & FITX_VXR_GUARDAR) != 0;
  const bool append = (_modo & FITX_VXR_APPEND) != 0;
  const bool rw = (_modo & FITX_VXR_LEERESCRIBIR) != 0;
  const int pedidos = (leer ? 1 : 0) + (guardar ? 1 : 0) + (append ? 1 : 0);
  mode = "";
  if (pedidos > 1) {
    if (!rw) throw "Error en TFicheroVXR::Abre";
    mode = "r";
  } else if (leer) {
    mode = "r";
  } else if (guardar) {
    mode = "w";
  } else if (append) {
    mode = "a";
  }
  if (rw) mode << '+';
  mode << 'b';
}

bool TFicheroVXR_stdio::Abre(const TStringNomFitx& nom, int& _modo, TStringErr* pstr_error, TMonitorProc*) {
  DString mode;
  Calcula_str_stdio(_modo, mode);
  if ((_modo & FITX_VXR_NUEVO) && mode.c_str()[0] == 'w') mode << 'x';
  const bool pide_leer = (_modo & FITX_VXR_LEER) != 0;
  const bool pide_escribir = (_modo & (FITX_VXR_GUARDAR | FITX_VXR_LEERESCRIBIR)) != 0;
  const DString native = nom.osOutput(true);
  // A temporary file is always a new, exclusive and private file of its own.
  fp = (_modo & FITX_VXR_TEMPINTERMEDIO)
           ? plat::StreamCreateTemp(native.c_str(), mode.c_str(), TargetDelTemporal(native).c_str(),
                                    (_modo & FITX_VXR_PRIVADO) != 0)
           : fopen_utf8(native.c_str(), mode.c_str());
  // Only a read that failed asks whether a file is there at all: a missing file
  // (or a folder) is told as not found.
  if (fp == nullptr && pide_leer && !pide_escribir) {
    const DWORD le = plat::GetLastError();
    if (!ExisteEnDisco(nom)) {
      TFicheroVXR::ComposeStringError(pstr_error, false, nom, nullptr);
      if (pstr_error != nullptr) pstr_error->errType = FileNotFound;
      return false;
    }
    plat::SetLastError(le);  // the open's own answer
  }
  if (fp == nullptr) {
    TFicheroVXR::ComposeStringError(pstr_error, (_modo & FITX_VXR_GUARDAR) != 0, nom, "");
    return false;
  }
  return true;
}

// The stream's buffer reaches the disk only here: a refused flush (disk full, size
// limit) means data written "successfully" was lost, and the close says so.
bool TFicheroVXR_stdio::Cierra(TStringErr* pstr_error) {
  if (fp == nullptr) return true;
  FILE* f = fp;
  fp = nullptr;
  const bool error_previo = ferror(f) != 0;
  if (fclose(f) != 0 || error_previo) {
    if (pstr_error != nullptr) *pstr_error = "Error in fclose, TFicheroVXR_stdio::Cierra";
    return false;
  }
  return true;
}

bool TFicheroVXR_stdio::LeeBytes(void* ptr, int n, int& leidos) {
  leidos = 0;
  if (fp == nullptr || n < 0) return false;
  size_t hechos = 0;
  // Bulk reads (copies, digests) go straight from the descriptor: through the
  // stream they would arrive a buffer of a few KiB at a time, copied once more.
  if (n >= kLecturaMasiva && plat::StreamReadBulk(fp, ptr, static_cast<size_t>(n), &hechos) &&
      hechos == static_cast<size_t>(n)) {
    leidos = n;
    return true;
  }
  // A short count at the end (or a stream that is not ours) finishes through the
  // stream, which also marks the end of the file as a plain read does.
  const size_t r = hechos + fread(static_cast<char*>(ptr) + hechos, 1, static_cast<size_t>(n) - hechos, fp);
  leidos = static_cast<int>(r);
  return r == static_cast<size_t>(n);
}

bool TFicheroVXR_stdio::GuardaBytes(const void* ptr, int n) {
  if (fp == nullptr || n < 0) return false;
  return fwrite(ptr, 1, static_cast<size_t>(n), fp) == static_cast<size_t>(n);
}

bool TFicheroVXR_stdio::eof() { return fp == nullptr || feof(fp) != 0; }

int64_t TFicheroVXR_stdio::PosActual64() {
  if (fp == nullptr) return 0;
  const off_t p = ftello(fp);
  return p < 0 ? 0 : static_cast<int64_t>(p);
}

int64_t TFicheroVXR_stdio::FileSize64() {
  if (fp == nullptr) return -1;
  // A regular file's size is one look at the open file; only other kinds are measured by seeking.
  int64_t size_now = -1;
  if (plat::StreamGetSize(fp, &size_now)) {
    // A reader that met the end and asks the size again may find the file grown
    // by another writer: like any seek, this one forgets the end met, so the
    // next read takes the new bytes (the stream's end mark would stay otherwise).
    if (feof(fp) && fseeko(fp, 0, SEEK_CUR) != 0) return -1;
    return size_now;
  }
  const off_t keep = ftello(fp);
  if (keep < 0 || fseeko(fp, 0, SEEK_END) != 0) return -1;
  const off_t size = ftello(fp);
  fseeko(fp, keep, SEEK_SET);
  return size < 0 ? -1 : static_cast<int64_t>(size);
}

// 64-bit positions, and a refused seek is reported (a negative position, a stream error).
bool TFicheroVXR_stdio::Posicionate64(int64_t pos) {
  if (fp == nullptr || pos < 0) return false;
  return fseeko(fp, static_cast<off_t>(pos), SEEK_SET) == 0;
}

void TFicheroVXR_stdio::Flush() {
  if (fp != nullptr) fflush(fp);
}

// ---------------------------------------------------------------- free functions

FILE* fopen_utf8(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) {
    plat::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return plat::StreamOpen(path, mode);
}

TFicheroVXR_Base* FicheroVXR_new_Stdio() { return new TFicheroVXR_stdio(); }
