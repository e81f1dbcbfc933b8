/*
 * Gives one set of calls for files on the local disk, zip members, devices and streams by passing
 * the work to a back-end object chosen from the name and the mode. Abre picks that object, may
 * redirect the name to a container or a temporary file, fills the read window and handles the
 * byte-order mark. Bytes then pass through LeeTokenBin and PonTokenBin, and CierraEx commits or
 * drops what was written. A failed write is remembered in escritura_fallida until the close, so
 * the result of the close matters. Back-ends, error formats and the multiple-files manager are
 * shared process-wide.
 */
#include "TFicheroVXR.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "DUString.h"
#include "FormatoTexto.h"
#include "TFicheroVXR_disk.h"
#include "TFuncEvent.h"
#include "TStringErr.h"
#include "TTemps.h"
#include "Warning_Orvela.h"
#include "platform/file.h"
#include "platform/lasterror.h"
#include "platform/sleep.h"

#include "TFicheroVXR_wpd.h"
#include "TFicheroVXR_zip.h"
#include "TFitxUtils.h"
#include "TMonitorProc.h"

TFuncEvent TFicheroVXR::OnCloseModifiedFile;

namespace {

constexpr int kCacheMax = 65536;
// Bytes moved between two looks at the monitor when the caller gives no block size.
constexpr int kBloqueMonitor = 32000;
constexpr int kCopiaBufPequenyo = 4096;
constexpr int kCopiaBufGrande = 524288;
constexpr int64_t kCopiaUmbral = 1000000;
// Retries after the first failed move. The pauses grow from 0 to 9 times kPausaCommitMs, so a
// target that stays busy adds 100 * (0 + 1 + ... + 9) = 4500 ms of requested waiting before the
// close gives up.
constexpr int kReintentosCommit = 10;
constexpr DWORD kPausaCommitMs = 100;

// Installed and read from any thread; the installer keeps the manager alive.
std::atomic<TMultipleFilesManagerVXR*> g_multi_manager{nullptr};

// ---- the monitor, seen through the few members this module uses ----
void MonInicia(TMonitorProc* m, int64_t total) {
  m->pasostot = total;
  m->npasos = static_cast<int64_t>(0);
}
void MonHechos(TMonitorProc* m, int64_t hechos) { m->npasos = hechos; }
bool MonParado(TMonitorProc* m) { return m->HayStop(); }
// Takes a step, where MonHechos takes the running total; mixing the two in one loop would count
// bytes twice.
void MonIncre(TMonitorProc* m, int64_t n) { m->Incre(n, true); }

// ---- the back-end registry ----
struct RegistroBackEnds {
  // Guards kinds. Lookups copy the entry out while holding it, so a back-end's own functions run
  // with the lock free and may use the registry themselves.
  std::mutex lock;
  TBackEndVXR kinds[BACKEND_VXR_NUM];
};

RegistroBackEnds& Registro() {
  static RegistroBackEnds* r = new RegistroBackEnds();  // never destroyed: files close during exit
  return *r;
}

bool SmellPorDefecto(ETipoBackEndVXR tipo, const TStringNomFitx& nom) {
  switch (tipo) {
    case BACKEND_VXR_ZIP: {
      const TStringNomFitx archivo(nom.MainFile().c_str());
      return archivo.es_extension("zip") || archivo.es_extension("apk") || archivo.es_extension("kmz");
    }
    case BACKEND_VXR_WPD: return nom.str.StartsWith("WPD:\\", 1);
    case BACKEND_VXR_ISTREAM: return nom.str.StartsWith("ISTREAM:", 1);
    default: return false;  // an FTP path is one only while a session is registered
  }
}

// ---- error formats, replaceable process-wide ----
struct FormatosError {
  // Covers both texts, which may be replaced while another thread composes an error.
  std::mutex lock;
  std::string no_encontrado = "Error: %s File not found";
  std::string escribiendo = "Error writing %s file.";
};

FormatosError& Formatos() {
  static FormatosError* f = new FormatosError();
  return *f;
}

// ---- the file-system questions this object asks about the local disk ----
bool ExisteArchivo(const TStringNomFitx& nom) {
  // A stream name need not be a path on disk, so it counts as existing as soon as a stream
  // back-end that can create objects is installed.
  if (Smell_BackEndVXR(BACKEND_VXR_ISTREAM, nom) && BackEndVXR(BACKEND_VXR_ISTREAM).Crea != nullptr) return true;
  const DWORD a = plat::FileAttributes(nom.osOutput(true).c_str());
  // A directory of that name does not count as a file.
  return a != plat::INVALID_FILE_ATTRIBUTES && (a & plat::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool EsSoloLectura(const TStringNomFitx& nom) {
  const DWORD a = plat::FileAttributes(nom.osOutput(true).c_str());
  return a != plat::INVALID_FILE_ATTRIBUTES && (a & plat::FILE_ATTRIBUTE_READONLY) != 0;
}

// An existing file marked read-only, asked of the disk with one look.
bool ExisteSoloLectura(const TStringNomFitx& nom) {
  // For such a stream ExisteArchivo already says yes, so the read-only bit alone decides; this
  // keeps the answer equal to asking the two questions apart.
  if (Smell_BackEndVXR(BACKEND_VXR_ISTREAM, nom) && BackEndVXR(BACKEND_VXR_ISTREAM).Crea != nullptr) {
    return EsSoloLectura(nom);
  }
  const DWORD a = plat::FileAttributes(nom.osOutput(true).c_str());
  return a != plat::INVALID_FILE_ATTRIBUTES && (a & plat::FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (a & plat::FILE_ATTRIBUTE_READONLY) != 0;
}

bool BorraArchivo(const TStringNomFitx& nom) { return plat::FileDelete(nom.nom_total()); }

// A temporary file stays held by this process until it is committed or deleted;
// one that is left behind is let go, so a later save may clear it away.
void SueltaTemporal(const TStringNomFitx& temp) { plat::FileReleaseTemp(temp.osOutput(true).c_str()); }

// Replaces the target in one step: there is never a moment without a file there.
bool ReemplazaArchivo(const TStringNomFitx& origen, const TStringNomFitx& destino) {
  return plat::FileMoveReplace(origen.nom_total(), destino.nom_total());
}

// A plain copy through two file objects (overwrite, no temporary file), keeping the date.
bool CopiaArchivo(const TStringNomFitx& origen, const TStringNomFitx& destino, TStringErr& err) {
  // Neither open asks for a backup, so Crea_Bak can call this without starting another backup.
  TFicheroVXR src;
  if (!src.Abre(origen, FITX_VXR_LEER | FITX_VXR_BINARIO, &err)) return false;
  TFicheroVXR dst;
  if (!dst.Abre(destino, FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_64BITS, &err)) {
    src.Cierra();
    return false;
  }
  const bool ok = src.CopyFileData(dst, src.FileSize64(), err, nullptr);
  src.Cierra();
  TStringErr_i err_cierre;
  // The outcome of the copy goes into the close, so the back-end is told to discard the output of
  // a failed copy.
  const bool cerrado = dst.CierraEx(ok, &err_cierre);
  int64_t segs = 0;
  // The date is set by path after the destination is closed, so that its own last writes cannot
  // change it again. A date that cannot be read or set does not fail the copy.
  if (ok && cerrado && plat::FileGetTimeAndSize(origen.osOutput(true).c_str(), &segs, nullptr)) {
    plat::FileSetTimePath(destino.osOutput(true).c_str(), segs);
  }
  return ok && cerrado;
}

}  // namespace

// ---------------------------------------------------------------- registry

TBackEndVXR RegistraBackEndVXR(ETipoBackEndVXR tipo, const TBackEndVXR& backend) {
  // A kind outside the table changes nothing and gives an empty back-end, the same answer as a
  // kind that was free.
  if (tipo < 0 || tipo >= BACKEND_VXR_NUM) return TBackEndVXR();
  RegistroBackEnds& r = Registro();
  std::lock_guard<std::mutex> g(r.lock);
  // Returned so that the caller can put the former back-end back later.
  const TBackEndVXR antes = r.kinds[tipo];
  r.kinds[tipo] = backend;
  return antes;
}

namespace {

TBackEndVXR BackEndRegistrado(ETipoBackEndVXR tipo) {
  RegistroBackEnds& r = Registro();
  std::lock_guard<std::mutex> g(r.lock);
  return r.kinds[tipo];
}

bool Vacio(const TBackEndVXR& be) { return be.Smell == nullptr && be.Crea == nullptr && be.ops == nullptr; }

// The standard back-ends register through the same calls as anyone else; a lookup
// made from inside that registration must not wait for itself.
thread_local bool t_registrando_estandar = false;

void AseguraBackEndsEstandar() {
  if (t_registrando_estandar) return;
  static std::once_flag once;
  // Threads that arrive during the first registration wait here, so they find the standard kinds
  // filled in when they go on.
  std::call_once(once, [] {
    t_registrando_estandar = true;
    RegistraBackEndsEstandarVXR();
    t_registrando_estandar = false;
  });
}

}  // namespace

void RegistraBackEndsEstandarVXR() {
  // Only empty kinds are filled: a back-end installed before (a test's) stays.
  if (Vacio(BackEndRegistrado(BACKEND_VXR_ZIP))) RegistraBackEndZip();
  if (Vacio(BackEndRegistrado(BACKEND_VXR_WPD))) TFicheroVXR_wpd::Registra();
}

TBackEndVXR BackEndVXR(ETipoBackEndVXR tipo) {
  if (tipo < 0 || tipo >= BACKEND_VXR_NUM) return TBackEndVXR();
  TBackEndVXR be = BackEndRegistrado(tipo);
  // Standard back-ends are registered at the first lookup that finds an empty kind, not at
  // start-up. The kind is then read again and may still be empty, so callers must test Crea before
  // using it.
  if (Vacio(be) && !t_registrando_estandar) {
    AseguraBackEndsEstandar();
    be = BackEndRegistrado(tipo);
  }
  return be;
}

bool Smell_BackEndVXR(ETipoBackEndVXR tipo, const TStringNomFitx& nom) {
  const TBackEndVXR be = BackEndVXR(tipo);
  // A registered back-end without a Smell function falls back on the built-in name test.
  if (be.Smell != nullptr) return be.Smell(nom);
  return SmellPorDefecto(tipo, nom);
}

// ---------------------------------------------------------------- back-end base

bool TFicheroVXR_Base::Set_Fecha(const TTempsUTC&) { return false; }

// Translates the mode flags into an access mask and a creation disposition. Both are OR-ed into
// the caller's variables, which must therefore start at zero. FITX_VXR_LEERESCRIBIR wins over the
// other flags; without it exactly one of read, save and append is accepted, so read plus save
// returns false and leaves both variables alone.
bool TFicheroVXR_Base::Calcula_Acces_y_Mode_win32(int _modo, bool, uint32_t& uAccess, uint32_t& uMode, TStringErr*) {
  const bool leer = (_modo & FITX_VXR_LEER) != 0;
  const bool rw = (_modo & FITX_VXR_LEERESCRIBIR) != 0;
  const bool escribir = (_modo & FITX_VXR_GUARDAR) != 0 || rw;
  const bool append = (_modo & FITX_VXR_APPEND) != 0 || rw;
  // Tested first because it also turns on escribir and append, which would make each of the
  // single-flag tests below fail.
  if (rw) {
    uAccess |= plat::GENERIC_READ | plat::GENERIC_WRITE;
    uMode |= plat::OPEN_ALWAYS;
    return true;
  }
  if (leer && !escribir && !append) {
    uAccess |= plat::GENERIC_READ;
    uMode |= plat::OPEN_EXISTING;
    return true;
  }
  if (escribir && !leer && !append) {
    uAccess |= plat::GENERIC_WRITE;
    // A plain save empties a file that is already there.
    uMode |= plat::CREATE_ALWAYS;
    return true;
  }
  if (append && !leer && !escribir) {
    uAccess |= plat::GENERIC_READ | plat::GENERIC_WRITE;
    // Append keeps the existing content and creates a missing file; moving to the end is not part
    // of this translation.
    uMode |= plat::OPEN_ALWAYS;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- file object

TFicheroVXR::TFicheroVXR()
    : separador(0),
      bytes_len_strings(2),
      version(0),
      modo(0),
      codepage(-1),
      func_out(nullptr),
      data_func_out(nullptr),
      offset_ret_cache(0),
      separadores(" \t\n"),
      strunget_len(0),
      nlinea(0),
      key(nullptr),
      lenkey(0),
      ptrFitx(nullptr),
      old_carac(0),
      usar_temp_intermedio(false),
      multioffset(0),
      multisize(0),
      isduplicated(false),
      cache(nullptr),
      sizetot(0),
      sizecache(0),
      poscache(0),
      poscache0(0),
      poscacheF(0),
      poscache_max(0),
      error_cache(0),
      escritura_fallida(false),
      multimanager(nullptr) {}

TFicheroVXR::~TFicheroVXR() {
  // Cierra commits, so destroying the object keeps what was written; to abandon a save, call
  // CierraEx(false, ...) first. The close is also needed when just the temporary file is pending.
  if (Abierto() || usar_temp_intermedio || isduplicated) Cierra();
  LiberaCache();
  // A duplicate borrows its back-end from another object, which remains the one to delete it.
  if (!isduplicated) delete ptrFitx;
  ptrFitx = nullptr;
}

bool TFicheroVXR::Abierto() { return ptrFitx != nullptr && ptrFitx->Abierto(); }

TCriticalSectionVXR* TFicheroVXR::GetCriSection() { return nullptr; }

namespace {

// The back-end for nom: zip members (reading), MTP devices, streams, the FTP
// device, the local disk; modo loses what the chosen one cannot do. Null only
// when a remote one is refused to a FITX_VXR_SOLO_LOCAL open.
TFicheroVXR_Base* EligeBackEnd(const TStringNomFitx& nom, int& modo, TStringErr* pstr_error) {
  TFicheroVXR_Base* be = nullptr;
  bool remoto = false;
  // Zip is considered for reading only. Saving to a name that looks like an archive goes on to the
  // tests below and can end on the local disk.
  if ((modo & FITX_VXR_LEER) && Smell_BackEndVXR(BACKEND_VXR_ZIP, nom)) {
    remoto = true;
    const TBackEndVXR zip = BackEndVXR(BACKEND_VXR_ZIP);
    if (zip.Crea != nullptr) be = zip.Crea(nom);
  } else if (Smell_BackEndVXR(BACKEND_VXR_WPD, nom)) {
    remoto = true;
    const TBackEndVXR wpd = BackEndVXR(BACKEND_VXR_WPD);
    if (wpd.Crea != nullptr) be = wpd.Crea(nom);
    // The commit in CierraEx replaces one disk path with another. Clearing the flag makes Abre
    // open the final name directly; modo is the caller's variable, so the change is seen there.
    if (be != nullptr) modo &= ~FITX_VXR_TEMPINTERMEDIO;
  }
  // The refusal depends on the kind of name, so it also applies when no object could be created;
  // be may be null here.
  if (remoto && (modo & FITX_VXR_SOLO_LOCAL)) {
    delete be;
    if (pstr_error != nullptr) {
      *pstr_error << "This file cannot be opened in remote mode: ";
      *pstr_error << nom.nom_total();
    }
    return nullptr;
  }
  if (be == nullptr && Smell_BackEndVXR(BACKEND_VXR_ISTREAM, nom)) {
    const TBackEndVXR is = BackEndVXR(BACKEND_VXR_ISTREAM);
    if (is.Crea != nullptr) be = is.Crea(nom);
    // The cache lets Abre serve the byte-by-byte reads of a text stream from memory.
    if (be != nullptr && (modo & FITX_VXR_TEXTO)) modo |= FITX_VXR_CACHEIT;
  }
  if (be == nullptr && Smell_BackEndVXR(BACKEND_VXR_FTP, nom)) {
    const TBackEndVXR ftp = BackEndVXR(BACKEND_VXR_FTP);
    if (ftp.Crea != nullptr) be = ftp.Crea(nom);
    if (be != nullptr) modo &= ~FITX_VXR_TEMPINTERMEDIO;
  }
  if (be == nullptr) {
    // The local disk is the last choice. Large-file and cached opens take the handle-based object,
    // the others the stdio stream.
    if (modo & (FITX_VXR_64BITS | FITX_VXR_CACHEIT)) {
      be = new TFicheroVXR_win64();
    } else {
      be = new TFicheroVXR_stdio();
    }
  }
  return be;
}

}  // namespace

// Opens nom and prepares the object for reading or writing. The order matters: the name is settled
// first, then the back-end, then the read-only test and the backups, and only then the real open,
// because that open may empty the target. Code page, key and separators set before the call are
// kept; position, window and failure state start afresh.
bool TFicheroVXR::Abre(const TStringNomFitx& _nom, int _modo, TStringErr* pstr_error, TMonitorProc* monitor) {
  TStringNomFitx nom(_nom);
  nom.Descodifica_file_url();
  // Refused before any field changes, so the file already open goes on working.
  if (Abierto()) {
    if (pstr_error != nullptr) *pstr_error << " file already oppened.";
    return false;
  }
  nom_original = nom;
  LiberaCache();
  if (!isduplicated) delete ptrFitx;
  ptrFitx = nullptr;
  isduplicated = false;
  usar_temp_intermedio = false;
  escritura_fallida = false;
  modo = _modo;
  // Must come before EligeBackEnd, which clears the temporary flag again for devices that are
  // written directly.
  if ((modo & FITX_VXR_PRIVADO) && (modo & FITX_VXR_GUARDAR)) modo |= FITX_VXR_TEMPINTERMEDIO;
  old_carac = 0;
  multioffset = 0;
  multisize = 0;
  strunget = "";
  strunget_len = 0;
  multimanager = nullptr;

  // A logical file of a container is read through the container, inside its window.
  int64_t multi_offset = 0;
  int64_t multi_size = 0;
  TMultipleFilesManagerVXR* const manager = g_multi_manager.load();
  if (manager != nullptr && (modo & FITX_VXR_LEER) &&
      !(modo & (FITX_VXR_GUARDAR | FITX_VXR_APPEND | FITX_VXR_LEERESCRIBIR | FITX_VXR_TEMPINTERMEDIO))) {
    TStringNomFitx contenedor;
    // An answer without a container name, or with a negative offset or size, is ignored and the
    // file is opened under its own name.
    if (manager->GetMultipleFilePos(nom, key, lenkey, contenedor, multi_offset, multi_size) &&
        !contenedor.str.is_null() && multi_offset >= 0 && multi_size >= 0) {
      // From here nom is the container, while nom_original and _nom keep the logical name for the
      // close notice and the error texts.
      nom = contenedor;
      multimanager = manager;
    }
  }

  TFicheroVXR_Base* const be = EligeBackEnd(nom, modo, pstr_error);
  if (be == nullptr) return false;
  ptrFitx = be;

  // A save of the local disk that takes only a free name asks the disk nothing
  // first: its exclusive open answers for a file at the name, and only when it
  // fails is a read-only file there told as such.
  const bool solo_nombre_libre =
      (modo & FITX_VXR_NUEVO) && (modo & FITX_VXR_GUARDAR) &&
      !(modo & (FITX_VXR_LEER | FITX_VXR_APPEND | FITX_VXR_LEERESCRIBIR | FITX_VXR_TEMPINTERMEDIO | FITX_VXR_CREA_BAK |
                FITX_VXR_CREA_EXT_BAK)) &&
      (dynamic_cast<TFicheroVXR_win64*>(be) != nullptr || dynamic_cast<TFicheroVXR_stdio*>(be) != nullptr);
  if (!solo_nombre_libre && (modo & (FITX_VXR_GUARDAR | FITX_VXR_TEMPINTERMEDIO)) && ExisteSoloLectura(nom)) {
    ComposeStringError(pstr_error, true, _nom, nullptr);
    // ptrFitx stays set but not open; the next Abre or the destructor frees it.
    return false;
  }

  // The backup has to precede an open that empties the file. With a temporary file the target is
  // untouched until the commit, so CierraEx makes the backup there instead.
  if ((modo & FITX_VXR_GUARDAR) && !(modo & FITX_VXR_TEMPINTERMEDIO)) {
    if (modo & FITX_VXR_CREA_BAK) Crea_Bak(nom, false);
    if (modo & FITX_VXR_CREA_EXT_BAK) Crea_Bak(nom, true);
  }

  TStringNomFitx nom_be(nom);
  if (modo & FITX_VXR_TEMPINTERMEDIO) {
    usar_temp_intermedio = true;
    // Saving "a.txt" writes "a.txt.$$$" in the same place. CierraEx builds the name again with the
    // same suffix, so the two must stay equal.
    nom_be.str << ".$$$";
  }

  if (!ptrFitx->Abre(nom_be, modo, pstr_error, monitor)) {
    delete ptrFitx;
    ptrFitx = nullptr;
    usar_temp_intermedio = false;
    multimanager = nullptr;
    if (solo_nombre_libre) {
      // The look at the name sets the last error of its own: unless it finds a
      // read-only file, the caller gets the open's answer.
      const DWORD le = plat::GetLastError();
      if (ExisteSoloLectura(nom)) {
        ComposeStringError(pstr_error, true, _nom, nullptr);
      } else {
        plat::SetLastError(le);
      }
    }
    return false;
  }
  if (multimanager != nullptr) {
    multioffset = multi_offset;
    multisize = multi_size;
    // Positions shown to the caller count from the start of the window: with multioffset 1000,
    // position 5 is byte 1005 of the container. The back-end opens at the container's start and
    // must be moved now.
    if (!ptrFitx->Posicionate64(multioffset)) {
      CierraEx(false, nullptr);
      ComposeStringError(pstr_error, false, _nom, nullptr);
      return false;
    }
  }

  // A read-write open gets no window, since PonTokenBin writes straight to the back-end and would
  // leave the held bytes out of date. The window is filled before the mark is read, so the mark is
  // taken from it as well.
  if ((modo & FITX_VXR_LEER) && (modo & FITX_VXR_CACHEIT) && !(modo & FITX_VXR_LEERESCRIBIR)) {
    offset_ret_cache = 0;
    SetCache(true);
    if (error_cache) {
      Cierra();
      if (pstr_error != nullptr) {
        *pstr_error = "Error reading cache of file ";
        *pstr_error << _nom.nom_total();
      }
      return false;
    }
  }

  bool leyendo = (modo & FITX_VXR_LEER) != 0;
  if (modo & FITX_VXR_TEXTO) {
    bool escribiendo = (modo & FITX_VXR_GUARDAR) != 0;
    if (modo & FITX_VXR_LEERESCRIBIR) {
      // Judged on the full size: a file of exactly 4 GiB is not empty.
      leyendo = FileSize64() != 0;
      // In read-write mode a file with content is searched for its mark, and an empty one is
      // treated as new and may receive one.
      escribiendo = !leyendo;
    }
    if (leyendo) {
      Lee_BOM();
    } else if (escribiendo && !(modo & FITX_VXR_NO_BOM)) {
      // Setting codepage to 65000 before the open asks for a UTF-16 mark; otherwise the process
      // default decides, and Guarda_BOM writes nothing for a code page it has no mark for.
      const int cp = codepage == 65000 ? 65000 : DUString::default_codepage;
      Guarda_BOM(cp);
      codepage = cp;
    }
  }
  // Comes after the mark, which would otherwise be taken for part of the version.
  if (leyendo && (modo & FITX_VXR_LEEVERSION)) LeeVersion();
  nlinea = 0;
  return true;
}

// Closes with commit and drops the error text; call CierraEx when the reason of a failure is
// needed.
bool TFicheroVXR::Cierra() {
  TStringErr_i err;
  return CierraEx(true, &err);
}

// Closes the file and settles what was written. With a temporary file, oki false throws it away
// and returns true, because that was the request, while oki true replaces the target only if each
// write and the back-end's close succeeded. Without one the data is already under its final name,
// and the result is that of the back-end's close.
bool TFicheroVXR::CierraEx(bool oki, TStringErr* str_errorD) {
  TStringErr_i local;
  TStringErr* err = str_errorD != nullptr ? str_errorD : &local;
  LiberaCache();
  if (str_errorD != nullptr) str_errorD->Vacia();
  // A duplicate just lets go of the shared back-end; the object that opened it closes it.
  if (isduplicated) {
    isduplicated = false;
    ptrFitx = nullptr;
    return true;
  }
  const bool estaba_abierto = Abierto();
  bool res = true;
  if (ptrFitx != nullptr) {
    // The back-end has to hear of the discard before its Cierra, where pending data would be dealt
    // with.
    if (!oki || escritura_fallida) ptrFitx->DescartaEscrito();
    res = ptrFitx->Cierra(err);
  }
  if (multimanager != nullptr) {
    TMultipleFilesManagerVXR* const servido = multimanager;
    multimanager = nullptr;
    // A manager removed meanwhile may be gone: only the installed one hears of it.
    if (servido == g_multi_manager.load()) servido->MultipleFileClosed(nom_original);
  }

  if (usar_temp_intermedio) {
    usar_temp_intermedio = false;
    // Every way out resets the code page, so a reused object detects the next mark.
    codepage = -1;
    TStringNomFitx temp(nom_original);
    temp.str << ".$$$";
    // Without the temporary file there is nothing to commit, and the target stays as it was.
    if (!ExisteArchivo(temp)) {
      SueltaTemporal(temp);
      *err = "Error TFicheroVXR close 1";
      return false;
    }
    // A temporary file with a failed write in it (also one the close could not
    // finish: buffered data that never reached the disk) never replaces a good target.
    const bool incompleto = escritura_fallida || !res;
    if (!oki || incompleto) {
      BorraArchivo(temp);
      SueltaTemporal(temp);
      if (!oki) return true;
      *err = "Error TFicheroVXR close: a write failed, the temporary file was discarded: ";
      *err << nom_original.nom_total();
      return false;
    }
    // Used in the messages alone: 0 when no target existed, 1 when one did, 3 when replacing an
    // existing one took retries.
    int etapa = 0;
    if (ExisteArchivo(nom_original)) {
      etapa = 1;
      // The old content must be copied before the move replaces it. If both backup flags are set,
      // the one that keeps the extension wins. A failed backup gives a warning and the commit goes
      // on.
      if (modo & (FITX_VXR_CREA_BAK | FITX_VXR_CREA_EXT_BAK)) {
        Crea_Bak(nom_original, (modo & FITX_VXR_CREA_EXT_BAK) != 0);
      }
    }
    int n_reintentos = 0;
    bool movido = ReemplazaArchivo(temp, nom_original);
    // Read straight after the failed move, because later calls such as the pause can change the
    // last error.
    DWORD le = movido ? ERROR_SUCCESS : plat::GetLastError();
    // A target held for a moment by another process can make the move fail, so it is tried again
    // with growing pauses.
    while (!movido && n_reintentos < kReintentosCommit) {
      plat::PolicySleep(kPausaCommitMs * static_cast<DWORD>(n_reintentos));
      ++n_reintentos;
      movido = ReemplazaArchivo(temp, nom_original);
      if (!movido) le = plat::GetLastError();
    }
    if (movido && n_reintentos > 0) {
      if (etapa == 1) etapa = 3;
      err->Vacia();
      DString aviso("TFicheroVXR::CloseEx, deleting needed nRetrys=");
      aviso << n_reintentos;
      Warning_Orvela(92003, aviso.c_str(), 32);
    }
    // Also entered after a successful move when err still holds text from the back-end's close.
    // That text is logged and then cleared, since the move decides the result.
    if (!movido || !err->is_null()) {
      const DString antes(*err);
      DString msg("Error TFicheroVXR::CloseEx moving ");
      msg << " err=" << static_cast<int32_t>(le) << " ex=" << etapa << " nRetrys=" << n_reintentos;
      msg << " file=" << nom_original.nom_total() << " err0=" << antes;
      *err = msg;
      DString aviso("TFicheroVXR::CloseEx error: ");
      aviso << msg;
      Warning_Orvela(92004, aviso.c_str(), 32);
      if (movido) err->Vacia();
    }
    if (!movido) {
      // The target stays as it was; a leftover beside it would only be cleared by
      // the next write of the same name.
      BorraArchivo(temp);
      SueltaTemporal(temp);
      return false;
    }
  }
  codepage = -1;
  // Runs after the commit, so a listener finds the final file. Temporary-file saves that failed or
  // were abandoned have returned before this point.
  if (res && estaba_abierto && (modo & (FITX_VXR_GUARDAR | FITX_VXR_APPEND | FITX_VXR_LEERESCRIBIR)) &&
      !(modo & FITX_VXR_NO_EVENT)) {
    DisparaOnCloseModified(nom_original);
  }
  return res;
}

void TFicheroVXR::DisparaOnCloseModified(const TStringNomFitx& nom) {
  if (!OnCloseModifiedFile.isOk()) return;
  // Listeners receive the address of this local copy, so the name must be copied if it is needed
  // after the call.
  TStringNomFitx copia(nom);
  OnCloseModifiedFile(static_cast<void*>(&copia));
}

// ---------------------------------------------------------------- byte transfer

bool TFicheroVXR::LeeTokenBin(void* valor, int sizeof_valor, TMonitorProc* monitor, int block, int* totRead) {
  // A request that fits the window is copied from it, a larger one goes to the back-end at the
  // window's position, and without a window the back-end is read directly, in blocks if there is a
  // monitor.
  const int n = sizeof_valor;
  if (n < 0) return false;
  // Reading zero bytes succeeds whenever there is a back-end, without touching it.
  if (n == 0) return ptrFitx != nullptr;
  if (cache != nullptr && valor != cache) {
    if (n <= sizecache) {
      // All n bytes must lie in the window. With a window from 0 to 65536, position 65530 and n 10
      // the end is 65540, so the window is loaded again from 65530.
      if (!(poscache + n <= poscacheF)) {
        if (!LoadCache(poscache)) return false;
      }
      if (poscache >= poscache0 && poscache + n <= poscacheF) {
        std::memcpy(valor, cache + (poscache - poscache0), static_cast<size_t>(n));
        poscache += n;
        if (totRead != nullptr) *totRead = n;
        return true;
      }
      // Not covered even after loading means that the request runs past the end. Nothing is
      // copied, and position and totRead keep their values.
      return false;
    }
    unsigned char* ventana = cache;
    cache = nullptr;
    // The back-end stands where the last window load left it, so it is moved to the logical
    // position before a read that bypasses the window.
    const bool movido = ptrFitx != nullptr && ptrFitx->Posicionate64(poscache + multioffset);
    cache = ventana;
    if (!movido) return false;
    // The held bytes do not change; the next small read loads again if this new position is
    // outside them.
    poscache += n;
  }
  if (ptrFitx == nullptr) return false;
  // With a window the monitor is not used, and the bytes are read in one call.
  if (monitor == nullptr || cache != nullptr) {
    int leidos = 0;
    const bool ok = ptrFitx->LeeBytes(valor, n, leidos);
    if (totRead != nullptr) *totRead = leidos;
    return ok;
  }
  const int bloque = block <= 0 ? kBloqueMonitor : block;
  MonInicia(monitor, n);
  int hechos = 0;
  while (hechos < n) {
    const int este = std::min(bloque, n - hechos);
    int leidos = 0;
    const bool ok = ptrFitx->LeeBytes(static_cast<unsigned char*>(valor) + hechos, este, leidos);
    hechos += leidos;
    // Updated after each block, so a cancelled or failed read still tells how much arrived.
    if (totRead != nullptr) *totRead = hechos;
    MonHechos(monitor, hechos);
    // A stop seen after the last block also returns false, although the bytes are all there.
    if (!ok || MonParado(monitor)) return false;
  }
  return true;
}

bool TFicheroVXR::PonTokenBin(const void* valor, int sizeof_valor, TMonitorProc* monitor, int block) {
  const int n = sizeof_valor;
  // The hook receives the bytes before the write and whatever its outcome, even with no back-end.
  if (func_out != nullptr) func_out(data_func_out, valor, n);
  if (n < 0 || ptrFitx == nullptr) {
    // Each failing way out of this method sets the flag, so CierraEx refuses the commit even if
    // the caller ignored the result.
    escritura_fallida = true;
    return false;
  }
  if (monitor == nullptr) {
    const bool ok = ptrFitx->GuardaBytes(valor, n);
    if (!ok) escritura_fallida = true;
    return ok;
  }
  const int bloque = block <= 0 ? kBloqueMonitor : block;
  MonInicia(monitor, n);
  int hechos = 0;
  while (hechos < n) {
    const int este = std::min(bloque, n - hechos);
    if (!ptrFitx->GuardaBytes(static_cast<const unsigned char*>(valor) + hechos, este)) {
      escritura_fallida = true;
      return false;
    }
    hechos += este;
    MonHechos(monitor, hechos);
    if (MonParado(monitor)) {
      // A cancelled write leaves part of the data, so it counts as a failure and is not committed.
      escritura_fallida = true;
      return false;
    }
  }
  return true;
}

// Returns 0 at the end of the file or on an error, so a zero byte in the content looks the same;
// the text loops of LeeVersion stop there.
char TFicheroVXR::fgetc_dir() {
  char c = 0;
  LeeTokenBin(&c, 1, nullptr, -1, nullptr);
  return c;
}

// ---------------------------------------------------------------- positions and sizes

bool TFicheroVXR::Posicionate64(int64_t pos) {
  // Inside the window only poscache moves; the back-end is not touched until bytes outside it are
  // needed.
  if (cache != nullptr) return PosicionateCache(pos);
  if (ptrFitx == nullptr) return false;
  return ptrFitx->Posicionate64(pos + multioffset);
}

bool TFicheroVXR::Posicionate(int pos) { return Posicionate64(pos); }

int64_t TFicheroVXR::PosActual64() {
  if (cache != nullptr) return poscache - strunget_len;
  if (ptrFitx == nullptr) return 0;
  // The inverse of Posicionate64: the container's offset comes off, so the caller sees a position
  // within its own file.
  return ptrFitx->PosActual64() - multioffset - strunget_len;
}

int TFicheroVXR::PosActual() { return static_cast<int>(static_cast<uint32_t>(PosActual64())); }

int64_t TFicheroVXR::FileSize64() {
  if (multisize > 0 && multioffset > 0) return multisize;
  if (!Abierto()) return 0;
  return ptrFitx->FileSize64();
}

int TFicheroVXR::FileSize() {
  const int64_t s = FileSize64();
  if (s < 0) return 0;
  // Keeps the low 32 bits: 3 GiB comes out as -1073741824 and exactly 4 GiB as 0, so large files
  // need FileSize64.
  return static_cast<int>(static_cast<uint32_t>(s));
}

bool TFicheroVXR::eof() {
  if (multioffset > 0) return PosActual64() >= multisize;
  // A window that failed to load counts as the end, which lets a loop that waits for eof stop.
  if (cache != nullptr) return error_cache != 0 || poscache >= poscache_max;
  if (!Abierto()) return true;
  return ptrFitx->eof();
}

// ---------------------------------------------------------------- read cache

void TFicheroVXR::LiberaCache() {
  delete[] cache;
  cache = nullptr;
}

void TFicheroVXR::SetCache(bool activado) {
  if ((cache != nullptr) == activado) return;
  if (!activado) {
    LiberaCache();
    return;
  }
  if (!Abierto()) return;
  // Taken from the back-end, so switching the cache on in the middle of a file continues at the
  // same place.
  const int64_t pos = ptrFitx->PosActual64() - multioffset;
  const int64_t size = FileSize64();
  poscache_max = size < 0 ? 0 : size;
  sizetot = poscache_max;
  error_cache = 0;
  // A back-end that cannot jump gets the whole file in one window, because it could not go back to
  // load another part. Others hold at most kCacheMax: 10000 bytes for a file of 10000, 65536 for
  // one of a million.
  int64_t cap = ptrFitx->AceptasRandomPos() ? std::min<int64_t>(poscache_max, kCacheMax) : poscache_max;
  if (cap > 0x7FFFFFF0) {
    // A window is addressed with an int; a larger whole-file window cannot be held.
    error_cache = 1;
    return;
  }
  sizecache = static_cast<int>(cap);
  // At least one byte, so an empty file also gets a buffer and keeps using the cached paths.
  cache = new unsigned char[static_cast<size_t>(std::max(sizecache, 1))];
  // An empty range at the current position says that nothing is loaded yet.
  poscache0 = poscacheF = poscache = pos;
  // The result is not used because an empty file gives false without being an error; Abre looks at
  // error_cache instead.
  LoadCache(pos);
}

// Fills the window for pos and puts the position there. With sizecache 65536, offset_ret_cache 0
// and a file of 100000 bytes, pos 70000 loads 70000 to 100000. False means either a failed seek or
// read, which sets error_cache, or nothing to load, which does not.
bool TFicheroVXR::LoadCache(int64_t pos) {
  int64_t inicio = std::max<int64_t>(0, pos - offset_ret_cache);
  unsigned char* ventana = cache;
  cache = nullptr;
  struct Reengancha {
    TFicheroVXR* f;
    unsigned char* v;
    // Puts the buffer back on every way out, so a failed load neither leaks it nor leaves the
    // object uncached.
    ~Reengancha() { f->cache = v; }
  } reengancha{this, ventana};
  if (ptrFitx == nullptr || !ptrFitx->Posicionate64(inicio + multioffset)) {
    error_cache = 1;
    return false;
  }
  poscache0 = inicio;
  poscacheF = std::min<int64_t>(inicio + sizecache, poscache_max);
  // At or past the end the window steps back to hold the last bytes: with 100000 bytes and
  // sizecache 65536, pos 100000 gives 34464 to 100000. If it is still empty, as in an empty file,
  // there is nothing to read.
  if (poscacheF <= poscache0) {
    poscache0 = std::max<int64_t>(0, poscacheF - sizecache);
    if (poscacheF <= poscache0) return false;
  }
  // The first seek went to inicio, so a window that stepped back needs a second one.
  if (poscache0 != inicio && !ptrFitx->Posicionate64(poscache0 + multioffset)) {
    error_cache = 1;
    return false;
  }
  const int n = static_cast<int>(poscacheF - poscache0);
  int leidos = 0;
  if (!ptrFitx->LeeBytes(ventana, n, leidos)) {
    error_cache = 1;
    return false;
  }
  // Changed only after a good load, so a failure leaves the caller's position alone.
  poscache = pos;
  return true;
}

bool TFicheroVXR::PosicionateCache(int64_t pos) {
  // poscacheF itself is accepted: it is the place just after the last held byte, and the next read
  // from there loads a new window.
  if (pos >= poscache0 && pos <= poscacheF) {
    poscache = pos;
    return true;
  }
  if (pos < 0) return false;
  if (LoadCache(pos)) return true;
  // At or past the end there is nothing to hold; the position still moves there.
  if (!error_cache) {
    poscache = pos;
    return pos <= poscache_max;
  }
  return false;
}

// ---------------------------------------------------------------- copy

namespace {

// Copies up to n bytes by the kernel from src's position to dst's, when both are
// files of the local disk that nothing of the file object stands between (no read
// window, no write hook). *done gets the count; false with ERROR_NOT_SUPPORTED
// when this pair cannot be copied so, or for any other failure of the copy.
bool CopiaKernel(TFicheroVXR_Base* src, TFicheroVXR_Base* dst, int64_t n, int64_t* done) {
  *done = 0;
  // Just the handle-based object can receive a kernel copy. A stdio destination gives
  // ERROR_NOT_SUPPORTED, which CopyFileData answers by using its buffer.
  auto* destino = dynamic_cast<TFicheroVXR_win64*>(dst);
  if (destino == nullptr || destino->handle == nullptr) {
    plat::SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  if (auto* s = dynamic_cast<TFicheroVXR_stdio*>(src); s != nullptr && s->fp != nullptr) {
    return plat::StreamCopyToFile(s->fp, destino->handle, n, done);
  }
  if (auto* s = dynamic_cast<TFicheroVXR_win64*>(src); s != nullptr && s->handle != nullptr) {
    return plat::FileCopyToFile(s->handle, destino->handle, n, done);
  }
  plat::SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

}  // namespace

bool TFicheroVXR::CopyFileData(TFicheroVXR& fitxDestination, int64_t _numBytes, TStringErr& string_error,
                               TMonitorProc* monitor) {
  // Copying runs from the current position of this file to that of the destination and closes
  // neither, so the caller must pass the outcome to the destination's close, as CopiaArchivo does.
  // A count of zero succeeds without moving a byte.
  if (!Abierto() || !fitxDestination.Abierto()) {
    string_error = "Error opening files in CopyFileData()";
    return false;
  }
  if (monitor != nullptr) {
    MonInicia(monitor, _numBytes);
    SetStrMonitorState(monitor);
  }
  // 1000000 bytes still use the 4096-byte buffer; 1000001 take the 524288-byte one.
  const int tam = _numBytes <= kCopiaUmbral ? kCopiaBufPequenyo : kCopiaBufGrande;
  std::unique_ptr<unsigned char[]> buf;
  // Between two files of the local disk the kernel moves the bytes (no copy
  // through this process); where it will not, the blocks are read and written.
  bool por_kernel = cache == nullptr && fitxDestination.cache == nullptr && fitxDestination.func_out == nullptr;
  auto falla = [&](const char* texto) {
    // An unfinished copy must never be committed over a good target.
    fitxDestination.escritura_fallida = true;
    string_error = texto;
    return false;
  };
  int64_t quedan = _numBytes;
  while (quedan > 0) {
    // Progress and cancel come after each block of the buffer's size; with nobody
    // to tell, the kernel takes large blocks whatever the size.
    const int paso = por_kernel && monitor == nullptr ? kCopiaBufGrande : tam;
    const int b = static_cast<int>(std::min<int64_t>(paso, quedan));
    int64_t hechos = 0;
    if (por_kernel) {
      if (!CopiaKernel(ptrFitx, fitxDestination.ptrFitx, b, &hechos)) {
        // Just the "not supported" answer leads to the buffered path, which then serves the
        // remaining blocks too. Another error ends the copy.
        if (plat::GetLastError() != ERROR_NOT_SUPPORTED) return falla("Error in CopyFileData()");
        por_kernel = false;
      } else if (hechos != b) {
        // The caller asked for an exact count, so a block that comes up short is a failure.
        return falla("Error in CopyFileData()");
      }
    }
    // What the kernel did not copy of this block goes through the buffer.
    for (int64_t pos = hechos; pos < b;) {
      const int trozo = static_cast<int>(std::min<int64_t>(tam, b - pos));
      // Allocated at the first block that needs it; a copy done wholly by the kernel never has a
      // buffer.
      if (!buf) buf.reset(new unsigned char[static_cast<size_t>(tam)]);
      if (!LeeBytes(buf.get(), trozo) || !fitxDestination.GuardaBytes(buf.get(), trozo)) {
        return falla("Error in CopyFileData()");
      }
      pos += trozo;
    }
    quedan -= b;
    if (monitor != nullptr) {
      MonIncre(monitor, b);
      SetStrMonitorState(monitor);
      // Cancelling goes through falla, so the destination is marked and its partial data cannot be
      // committed. A stop seen after the last block counts as well.
      if (MonParado(monitor)) return falla("Operation canceled");
    }
  }
  return true;
}

void SetStrMonitorState(TMonitorProc* monitor) {
  if (monitor == nullptr) return;
  // With a total below 2 there is nothing useful to compare with, so the text further down shows
  // just the amount done.
  if (monitor->pasostot >= 2) {
    DString texto;
    TFitxUtils::Text_Proceso_Smart_Size(monitor, "%s %s / %s %s ", texto);
    monitor->texto_proceso = texto.c_str();
    return;
  }
  DString texto;
  texto.Dsprintf("%d Kb ", static_cast<int>(static_cast<int64_t>(monitor->npasos)));
  monitor->texto_proceso = texto.c_str();
}

// ---------------------------------------------------------------- forwards

void TFicheroVXR::Flush() {
  // Without a back-end these forwards do nothing or return false, so they can be called on a file
  // that is not open.
  if (ptrFitx != nullptr) ptrFitx->Flush();
}

void TFicheroVXR::SetEndOfFile() {
  if (ptrFitx != nullptr) ptrFitx->SetEndOfFile();
}

bool TFicheroVXR::VaciaCache() { return ptrFitx != nullptr && ptrFitx->VaciaCache(); }

void TFicheroVXR::CheckRemote() {
  if (ptrFitx != nullptr) ptrFitx->CheckRemote();
}

bool TFicheroVXR::Set_Fecha(const TTempsUTC& fecha) { return ptrFitx != nullptr && ptrFitx->Set_Fecha(fecha); }

// The two flags exclude each other, so both are cleared before one is set. Later choices such as
// the one in LeeVersion follow the new mode, but no mark is read or written by the change.
void TFicheroVXR::SetModoTexto(bool texto) {
  modo &= ~(FITX_VXR_TEXTO | FITX_VXR_BINARIO);
  modo |= texto ? FITX_VXR_TEXTO : FITX_VXR_BINARIO;
}

// ---------------------------------------------------------------- byte-order marks

bool TFicheroVXR::Lee_BOM() {
  // -1 means not yet decided. A code page set earlier by the caller turns the detection off and
  // leaves the position alone.
  if (codepage != -1) return false;
  const int64_t pos = PosActual64();
  const unsigned char c1 = static_cast<unsigned char>(fgetc_dir());
  // Other first bytes cannot begin a known mark, so an ordinary text costs one byte of reading.
  if (c1 == 0xFF || c1 == 0xFE || c1 == 0xEF) {
    const unsigned char c2 = static_cast<unsigned char>(fgetc_dir());
    if ((c1 == 0xFF && c2 == 0xFE) || (c1 == 0xFE && c2 == 0xFF)) {
      codepage = 65000;
      return true;
    }
    const unsigned char c3 = static_cast<unsigned char>(fgetc_dir());
    if (c1 == 0xEF && c2 == 0xBB && c3 == 0xBF) {
      codepage = 65001;
      return true;
    }
  }
  // The bytes read were content, so the position goes back. Code page 1 records that the search
  // was made and found no mark, unlike -1.
  Posicionate64(pos);
  codepage = 1;
  // When the caller asked for no mark, its absence counts as success.
  return (modo & FITX_VXR_NO_BOM) != 0;
}

bool TFicheroVXR::Guarda_BOM(int cp) {
  // A mark is valid only as the first bytes, so appending to existing content never puts one in
  // the middle.
  if (PosActual64() != 0) return false;
  static const unsigned char utf8[] = {0xEF, 0xBB, 0xBF};
  static const unsigned char utf16[] = {0xFF, 0xFE};
  if (cp == 65001) return PonTokenBin(utf8, 3, nullptr, -1);
  if (cp == 65000) return PonTokenBin(utf16, 2, nullptr, -1);
  return false;
}

bool TFicheroVXR::LeeVersion() {
  if (modo & FITX_VXR_TEXTO) {
    DString token;
    char c = fgetc_dir();
    while (c != 0 && (separadores.strchr(static_cast<unsigned char>(c)) >= 0 || c == '\r')) c = fgetc_dir();
    // The separator after the token is consumed too: from " 12\r\n" the version is 12 and the next
    // read starts at the "\n". The 0 that fgetc_dir gives at the end stops both loops.
    while (c != 0 && separadores.strchr(static_cast<unsigned char>(c)) < 0 && c != '\r') {
      token << c;
      c = fgetc_dir();
    }
    version = token.atoi();
    return !token.is_null();
  }
  unsigned char b[4] = {0, 0, 0, 0};
  const bool ok = LeeTokenBin(b, 4, nullptr, -1, nullptr);
  // Assembled low byte first whatever the machine's own order, so 05 01 00 00 gives 261.
  version = static_cast<int>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                             (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
  return ok;
}

// ---------------------------------------------------------------- backups

void TFicheroVXR::Crea_Bak(const TStringNomFitx& nom, bool conservar_ext) {
  // A first save has no earlier content to keep.
  if (!ExisteArchivo(nom)) return;
  TStringNomFitx bak(nom);
  if (conservar_ext) {
    // "a.txt" becomes "a.txt.bak" here, while the other branch gives "a.bak".
    bak.str << ".bak";
  } else {
    bak.Cambia_Ext("bak");
  }
  TStringErr_i err;
  // Copying leaves the original in place for the save that follows. A failure is reported as a
  // warning and does not stop that save.
  if (!CopiaArchivo(nom, bak, err)) {
    DString aviso("Error renaming file to bak: ");
    aviso << nom.nom_total();
    Warning_Orvela(92002, aviso.c_str(), 2);
    err.Reported();
  }
}

// ---------------------------------------------------------------- error texts

void TFicheroVXR::ComposeStringError(TStringErr* pstr_error, bool saving, const TStringNomFitx& nom,
                                     const char* mas_str_error) {
  if (pstr_error == nullptr) return;
  // Read before anything else, because the calls below can change it; it is restored at the end so
  // the caller can still ask for it.
  const DWORD le = plat::GetLastError();
  std::string fmt;
  {
    FormatosError& f = Formatos();
    std::lock_guard<std::mutex> g(f.lock);
    // The text is copied under the lock and formatted after it is released.
    fmt = saving ? f.escribiendo : f.no_encontrado;
  }
  *pstr_error = FormatoConTexto(fmt.c_str(), nom.nom_total());
  if (mas_str_error != nullptr) {
    *pstr_error << " ";
    *pstr_error << mas_str_error;
  }
  if (EsSoloLectura(nom)) {
    *pstr_error << " File is ReadOnly";
    // Lets a caller recognise this case without searching the message.
    pstr_error->errType = FileIsReadOnly;
  }
  if (le > 0) {
    DString txt;
    GetWinErrorString(le, txt);
    *pstr_error << " winErr=(";
    *pstr_error << static_cast<int32_t>(le);
    *pstr_error << ") ";
    *pstr_error << txt;
  }
  plat::SetLastError(le);
}

void TFicheroVXR::GetWinErrorString(uint32_t le, DString& winErrStr) { winErrStr = plat::LastErrorText(le); }

// Replaces the formats for the whole process; null leaves that text as it is. The strings are
// copied, so the caller's buffers may go afterwards. The file name is put into the text when an
// error is composed.
void TFicheroVXR::SetErrMsgs(const char* notFound, const char* writing) {
  FormatosError& f = Formatos();
  std::lock_guard<std::mutex> g(f.lock);
  if (notFound != nullptr) f.no_encontrado = notFound;
  if (writing != nullptr) f.escribiendo = writing;
}

// ---------------------------------------------------------------- duplicates

bool TFicheroVXR::CreateDuplicate(TFicheroVXR& otro, const TStringNomFitx& nom) {
  // An object with an open file must be closed first, and one cannot duplicate itself, since it
  // would then give up its own back-end.
  if (Abierto() || &otro == this) return false;
  LiberaCache();
  if (!isduplicated) delete ptrFitx;
  // Borrowed, not owned: both objects now share one back-end and its position, and otro must keep
  // it alive for as long as the duplicate is in use.
  ptrFitx = otro.ptrFitx;
  isduplicated = true;
  nom_original = nom;
  modo = otro.modo;
  return true;
}

bool TFicheroVXR::CreateDuplicateWithData(TFicheroVXR& otro, const TStringNomFitx& nom, unsigned char* buffer, int n) {
  if (!CreateDuplicate(otro, nom)) return false;
  // The buffer becomes this object's window and is released with delete[], so it must come from
  // new unsigned char[], hold n bytes and not be freed by the caller.
  cache = buffer;
  sizetot = poscache_max = n;
  sizecache = n;
  poscache0 = 0;
  // The window covers the whole content, so reads and moves between 0 and n are answered from
  // memory without the back-end.
  poscacheF = n;
  poscache = 0;
  error_cache = 0;
  return true;
}

// ---------------------------------------------------------------- version, multiple files

void TFicheroVXR::SetVersion(int v) {
  *this << static_cast<int32_t>(v);
  version = v;
}

// Swaps the manager in one atomic step and returns the former one, so it can be put back. Null
// ends the redirection for later opens; files already open keep their window, and a replaced
// manager is not told when they close.
TMultipleFilesManagerVXR* Set_MultipleFiles_Manager(TMultipleFilesManagerVXR* manager) {
  return g_multi_manager.exchange(manager);
}

TMultipleFilesManagerVXR* Get_MultipleFiles_Manager() { return g_multi_manager.load(); }

bool TFicheroVXR::GetMultipleFileList(std::vector<DString>& lista) {
  // Loaded once for both the test and the call, so a swap by another thread in between cannot turn
  // it null.
  TMultipleFilesManagerVXR* const manager = g_multi_manager.load();
  if (manager == nullptr) return false;
  // The question is about nom_original, so a name must have been set by Abre or CreateDuplicate
  // before.
  return manager->GetMultipleFileList(nom_original, key, lenkey, lista);
}

bool TFicheroVXR::GetMultipleFilePos(const TStringNomFitx& nom, TStringNomFitx& contenedor, int64_t& offset,
                                     int64_t& size) {
  TMultipleFilesManagerVXR* const manager = g_multi_manager.load();
  if (manager == nullptr) return false;
  // Uses this object's key for the given name and opens nothing; the offset and size describe the
  // place inside contenedor.
  return manager->GetMultipleFilePos(nom, key, lenkey, contenedor, offset, size);
}
