/*
 * Answers file-system questions and carries out deletes, moves, folder creation and copies on
 * paths that may name a device, a container or the local disk. A path is offered to the registered
 * layers first, and the disk calls in plat run when the layers asked do not take it. Copy is the
 * largest route: device transfers, then a one-pass disk copy, then a general copy through two
 * TFicheroVXR objects. Failures go out as a bool plus a text in TStringErr, so the system error
 * code must be read straight after the call that failed. No state is kept here between calls.
 */
#include "TFitxUtils.h"

#include <string>

#include "FormatoTexto.h"
#include "TFicheroVXR.h"
#include "TFicheroVXR_disk.h"
#include "TFitxUtilsMonitor.h"
#include "TFuncEvent.h"
#include "TStringErr.h"
#include "TTemps.h"
#include "VLogG.h"
#include "Warning_Orvela.h"
#include "platform/file.h"
#include "platform/lasterror.h"
#include "platform/sleep.h"
#include "platform/timeofday.h"

const char* const msgErrorDelFile = "Error deleting file: %s ";

namespace {

const char* const kMsgErrorCreaCarpeta = "Error creating folder: %s";
// Counts tries, not waits: ten failed tries have nine pauses between them, 150, 200 ... 550 ms, so
// a move that keeps failing sleeps about 3.15 seconds in total.
constexpr int kMoveIntentosMax = 10;

// The operations of the layer that claims the name, or null for the local disk.
const TOperacionesVXR* Ops(ETipoBackEndVXR tipo, const TStringNomFitx& nom) {
  // Callers see the same null for a name the layer does not claim and for a layer whose ops
  // pointer is null; both go on to their next branch.
  if (!Smell_BackEndVXR(tipo, nom)) return nullptr;
  return BackEndVXR(tipo).ops;
}

const TOperacionesVXR* OpsFTP(const TStringNomFitx& nom) { return Ops(BACKEND_VXR_FTP, nom); }
const TOperacionesVXR* OpsWPD(const TStringNomFitx& nom) { return Ops(BACKEND_VXR_WPD, nom); }

// Only warns: the caller goes on with the name as it stands. strstr gives a position here, and a
// negative one means the text was not found.
void AvisoMacro(const TStringNomFitx& nom) {
  if (nom.str.strstr("$(") < 0) return;
  DString aviso("TFitxUtils::Verifica_Existencia_Archivo nombre de fichero contiene macro: ");
  aviso << nom.nom_total();
  Warning_Orvela(86001, aviso.c_str(), 2);
}

// " le= <code> winErr=<text>" after a failed disk call.
void AnyadeErrorSistema(TStringErr& err, DWORD le, const char* sep_le, const char* sep_txt) {
  // The code comes in as a parameter because later calls could replace the thread's last error.
  // With code 5 and the separators " le= " and " winErr=", the text gains " le= 5 winErr=" and
  // then the system's wording.
  DString txt;
  TFicheroVXR::GetWinErrorString(le, txt);
  err << sep_le;
  err << static_cast<int32_t>(le);
  err << sep_txt;
  err << txt;
}

// A file time counts 100 ns ticks from 1601, so the seconds are shifted to that epoch and
// multiplied by ten million. Second 0 becomes 116444736000000000 ticks, which reads back as 1
// January 1970, 00:00:00. When the conversion fails, fecha is left untouched.
bool UnixAFecha(int64_t segs, TTempsUTC& fecha) {
  constexpr int64_t kSegs1601a1970 = 11644473600LL;
  SYSTEMTIME st;
  if (!plat::FileTimeToSystemTime((segs + kSegs1601a1970) * 10000000LL, &st)) return false;
  fecha.any = st.wYear;
  fecha.mes = st.wMonth;
  fecha.dia = st.wDay;
  fecha.hora = st.wHour;
  fecha.min = st.wMinute;
  fecha.seg = static_cast<float>(st.wSecond);
  return true;
}

// Seconds since 1970 of a UTC date; false for a date that is not a valid file time.
bool FechaAUnix(const TTempsUTC& fecha, int64_t* segs) {
  // These tests come before the casts to WORD, where a negative number would wrap into a large
  // positive one. The seconds are tested as !(x >= 0) so that a NaN is refused too.
  if (fecha.any < 1601 || fecha.any > 30827 || fecha.mes < 1 || fecha.mes > 12 || fecha.dia < 1 || fecha.hora < 0 ||
      fecha.min < 0 || !(fecha.seg >= 0.0f)) {
    return false;
  }
  SYSTEMTIME st = {};
  st.wYear = static_cast<WORD>(fecha.any);
  st.wMonth = static_cast<WORD>(fecha.mes);
  st.wDay = static_cast<WORD>(fecha.dia);
  st.wHour = static_cast<WORD>(fecha.hora);
  st.wMinute = static_cast<WORD>(fecha.min);
  // The fraction of a second is cut, not rounded: 59.9 becomes 59. The ticks are therefore whole
  // seconds and the division further down loses nothing.
  st.wSecond = static_cast<WORD>(static_cast<int>(fecha.seg));
  int64_t ticks = 0;
  if (!plat::SystemTimeToFileTime(st, &ticks)) return false;
  *segs = ticks / 10000000LL - 11644473600LL;
  return true;
}

// Turns the caller's date into the seconds the platform calls take. With islocaltime the fields
// are read as local time and converted to UTC first. A null date, before or after that conversion,
// gives false and leaves segs unwritten.
bool FechaDestino(const TTempsUTC& fecha, bool islocaltime, int64_t* segs) {
  if (fecha.Es_NULL()) return false;
  if (!islocaltime) return FechaAUnix(fecha, segs);
  TTempsLocal local;
  local.LeeDirectoTTemps(fecha);
  const TTempsUTC utc = local.AsTTempsUTC();
  return !utc.Es_NULL() && FechaAUnix(utc, segs);
}

void LogCopy(bool ok, const char* src, const char* dest) {
  VLogG("Copy", SVL_DEBUGX, Log_Local, 0, NO_TAG, "ok=%i . src=%s . dest=%s", ok ? 1 : 0, src, dest);
}

// A name that only the local disk serves, as it is written (no layer claims it, no
// file URL to decode, no macro to warn about).
bool SoloDisco(const TStringNomFitx& nom) {
  // Position 0 means the name begins with "file:"; the same text further inside the name does not
  // count. A macro is refused at whatever position it stands.
  if (nom.str.strstr("$(") >= 0 || nom.str.strstr("file:") == 0) return false;
  // Goes through every back end, including the stream and zip ones that Copy does not ask about by
  // itself, so a name claimed by one of them takes the general path.
  for (int t = 0; t < BACKEND_VXR_NUM; ++t) {
    if (Smell_BackEndVXR(static_cast<ETipoBackEndVXR>(t), nom)) return false;
  }
  return true;
}

// A new file copied from the local disk to the local disk in one pass of the
// platform's own, with the checks, marks, permissions, date and durability the
// general path gives. Nothing to report progress to, and no container manager that
// could serve the source from elsewhere. False when it was not tried (the general
// path then runs and finds what stopped it); otherwise *ok tells the result.
bool CopiaNuevaDirecta(const TStringNomFitx& src, const TStringNomFitx& dest, TStringErr& strErr, bool* ok) {
  if (Get_MultipleFiles_Manager() != nullptr || !SoloDisco(src) || !SoloDisco(dest)) return false;
  bool creado = false;
  // creado reports separately whether a file was made, since a copy can fail after its target has
  // been created.
  const plat::CopyNewResult r = plat::FileCopyNew(src.osOutput(true).c_str(), dest.osOutput(true).c_str(), &creado);
  if (r == plat::CopyNewResult::NotTried) return false;
  // Read before the hook below runs, because whatever the hook does could change the last error
  // that the SyncFailed text needs.
  const DWORD le = plat::GetLastError();
  // The hook is also told of a file that was created but whose copy or sync then failed, though
  // not of one whose close failed. It takes a non-const pointer, so it gets a local copy of the
  // name.
  if (creado && r != plat::CopyNewResult::CloseFailed && TFicheroVXR::OnCloseModifiedFile.isOk()) {
    TStringNomFitx copia(dest);
    TFicheroVXR::OnCloseModifiedFile(static_cast<void*>(&copia));
  }
  *ok = r == plat::CopyNewResult::Done;
  // The text depends on the stage that failed; after Done, strErr keeps what it held. Only the
  // sync failure adds the system error.
  if (r == plat::CopyNewResult::CopyFailed) {
    strErr = "Error in CopyFileData()";
  } else if (r == plat::CopyNewResult::CloseFailed) {
    strErr = "Error in CloseHandle, TFicheroVXR_win64::Cierra";
  } else if (r == plat::CopyNewResult::SyncFailed) {
    strErr = "Error writing the copy to disk: ";
    strErr << dest.nom_total();
    AnyadeErrorSistema(strErr, le, " le= ", " winErr=");
  }
  LogCopy(*ok, src.nom_total(), dest.nom_total());
  return true;
}

}  // namespace

// ---------------------------------------------------------------- finishing texts

bool retDelete_Files(bool ok, TStringErr* err, const TStringNomFitx& path) {
  // Writes the general text only when err is still empty, so a more exact text from a device layer
  // survives. Passing ok through lets callers finish with a single return.
  if (!ok && err != nullptr && err->is_null()) *err = FormatoConTexto(msgErrorDelFile, path.nom_total());
  return ok;
}

bool retCrea_Carpeta(bool ok, TStringErr* err, const TStringNomFitx& path) {
  if (!ok && err != nullptr && err->is_null()) *err = FormatoConTexto(kMsgErrorCreaCarpeta, path.nom_total());
  return ok;
}

DWORD GetFileAttributesM(const TStringNomFitx& nom) { return plat::FileAttributes(nom.osOutput(true).c_str()); }

// ---------------------------------------------------------------- existence

bool TFitxUtils::Verifica_Existencia_Archivo(const TStringNomFitx& nom, int) {
  AvisoMacro(nom);
  // A name of the FTP layer is settled here: without a connection, or without an ExisteArchivo
  // function, the file counts as missing and the disk is not tried. A null Conectado just skips
  // the connection test.
  if (const TOperacionesVXR* ftp = OpsFTP(nom)) {
    if (ftp->Conectado != nullptr && !ftp->Conectado(nom)) return false;
    return ftp->ExisteArchivo != nullptr && ftp->ExisteArchivo(nom);
  }
  // A stream name counts as existing as soon as its layer can create objects; nothing is opened to
  // confirm it.
  if (Smell_BackEndVXR(BACKEND_VXR_ISTREAM, nom) && BackEndVXR(BACKEND_VXR_ISTREAM).Crea != nullptr) return true;
  // Unlike the FTP and WPD answers, a "no" from the zip layer is not final: the name goes on to
  // the later branches and may still be found as a plain disk file.
  if (const TOperacionesVXR* zip = Ops(BACKEND_VXR_ZIP, nom)) {
    if (zip->ExisteArchivo != nullptr && zip->ExisteArchivo(nom)) return true;
  }
  if (const TOperacionesVXR* wpd = OpsWPD(nom)) {
    return wpd->ExisteArchivo != nullptr && wpd->ExisteArchivo(nom);
  }
  return Verifica_Existencia_Archivo_Disk(nom);
}

bool TFitxUtils::Verifica_Existencia_Archivo_Disk(const TStringNomFitx& nom) {
  const DWORD a = GetFileAttributesM(nom);
  // The invalid value must be ruled out first: it stands for a failed read, and its bits would
  // otherwise be tested as if they were attributes. A folder with this name gives false.
  return a != plat::INVALID_FILE_ATTRIBUTES && (a & plat::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool TFitxUtils::Verifica_Existencia_Carpeta(const TStringNomFitx& nom, bool esfile) {
  AvisoMacro(nom);
  // The file part is removed and the remaining folder goes through the whole test again, so the
  // folder of a device path is still asked of its device.
  if (esfile) {
    const TStringNomFitx carpeta(nom.npath().c_str());
    return Verifica_Existencia_Carpeta(carpeta, false);
  }
  if (const TOperacionesVXR* ftp = OpsFTP(nom)) return ftp->ExisteCarpeta != nullptr && ftp->ExisteCarpeta(nom);
  if (const TOperacionesVXR* wpd = OpsWPD(nom)) return wpd->ExisteCarpeta != nullptr && wpd->ExisteCarpeta(nom);
  return Verifica_Existencia_Carpeta_1(nom, false);
}

// The disk-only form: no layer is consulted and no macro warning is given, even when it calls
// itself for the folder of a file.
bool TFitxUtils::Verifica_Existencia_Carpeta_1(const TStringNomFitx& nom, bool esfile) {
  if (esfile) {
    const TStringNomFitx carpeta(nom.npath().c_str());
    return Verifica_Existencia_Carpeta_1(carpeta, false);
  }
  const DWORD a = GetFileAttributesM(nom);
  return a != plat::INVALID_FILE_ATTRIBUTES && (a & plat::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The folder test runs only when the file test says no, so a missing device name costs two
// questions to the device.
bool TFitxUtils::Verifica_Existencia(const TStringNomFitx& nom) {
  return Verifica_Existencia_Archivo(nom, 0) || Verifica_Existencia_Carpeta(nom, false);
}

bool TFitxUtils::Verifica_Existencia_Unidad(const TStringNomFitx& nom) {
  const TStringNomFitx unidad(nom.Obten_Unidad_Typo().c_str());
  return Verifica_Existencia_Carpeta(unidad, false);
}

// ---------------------------------------------------------------- size and dates

int64_t TFitxUtils::FileSize(const TStringNomFitx& nom) {
  // A layer that claims the name but has no Tamanyo function gives -1; the disk is not tried in
  // its place.
  if (const TOperacionesVXR* ftp = OpsFTP(nom)) return ftp->Tamanyo != nullptr ? ftp->Tamanyo(nom) : -1;
  if (const TOperacionesVXR* wpd = OpsWPD(nom)) return wpd->Tamanyo != nullptr ? wpd->Tamanyo(nom) : -1;
  // Read from the directory entry: a file that another handle holds open for
  // writing still has a size.
  int64_t size = -1;
  const DWORD a = plat::FileAttributesTimeAndSize(nom.osOutput(true).c_str(), nullptr, &size);
  if (a == plat::INVALID_FILE_ATTRIBUTES || (a & plat::FILE_ATTRIBUTE_DIRECTORY) != 0) return -1;
  return size;
}

int64_t TFitxUtils::Tamanyo_Archivo_b(const TStringNomFitx& nom) { return FileSize(nom); }

bool TFitxUtils::Fecha_De_Segundos(int64_t segs, TTempsUTC& fecha) { return UnixAFecha(segs, fecha); }

bool TFitxUtils::Obten_Fecha(const TStringNomFitx& nom, TTempsUTC& fecha, int64_t* size, int platfs) {
  // platfs 0 leaves out the FTP question and reads the disk directly. The FTP branch fills only
  // fecha, so *size keeps the caller's value there.
  if (platfs != 0) {
    if (const TOperacionesVXR* ftp = OpsFTP(nom)) return ftp->Fecha != nullptr && ftp->Fecha(nom, fecha);
  }
  int64_t segs = 0;
  int64_t tam = 0;
  const DWORD a = plat::FileAttributesTimeAndSize(nom.osOutput(true).c_str(), &segs, &tam);
  if (a == plat::INVALID_FILE_ATTRIBUTES || (a & plat::FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  // Stored before the date is converted, so size can be filled even when the result is false.
  if (size != nullptr) *size = tam;
  return UnixAFecha(segs, fecha);
}

bool TFitxUtils::Obten_Fecha(const TStringNomFitx& nom, TTemps64_UTC& fecha, int64_t* size) {
  TTempsUTC f;
  if (!Obten_Fecha(nom, f, size, 1)) return false;
  fecha = f;
  return true;
}

bool TFitxUtils::Set_Fecha(const TStringNomFitx& nom, const TTempsUTC& fecha, bool islocaltime) {
  // OPEN_EXISTING means a missing file is an error and is not created, which also holds for Touch.
  // Failure shows as a null handle here, not as INVALID_HANDLE_VALUE.
  HANDLE h = plat::FileOpen(nom.nom_total(), plat::GENERIC_READ | plat::GENERIC_WRITE, plat::FILE_SHARE_READ,
                            plat::OPEN_EXISTING);
  if (h == nullptr) return false;
  const bool ok = Set_Fecha(h, fecha, islocaltime);
  plat::FileClose(h);
  return ok;
}

// The handle stays open and remains the caller's. Copy relies on a date set through an open file
// to avoid a second open.
bool TFitxUtils::Set_Fecha(HANDLE h, const TTempsUTC& fecha, bool islocaltime) {
  if (h == nullptr) return false;
  int64_t segs = 0;
  if (!FechaDestino(fecha, islocaltime, &segs)) return false;
  return plat::FileSetTime(h, segs);
}

bool TFitxUtils::Set_Fecha_Stream(FILE* f, const TTempsUTC& fecha, bool islocaltime) {
  if (f == nullptr) return false;
  int64_t segs = 0;
  if (!FechaDestino(fecha, islocaltime, &segs)) return false;
  return plat::StreamSetTime(f, segs);
}

bool TFitxUtils::Touch(const TStringNomFitx& nom) {
  TTempsUTC ahora;
  ahora.Set_Ahora();
  return Set_Fecha(nom, ahora, false);
}

// ---------------------------------------------------------------- deleting

bool TFitxUtils::Delete_File(const TStringNomFitx& nom, TStringErr* err) {
  // With no err from the caller, the texts go to a local object, so the branches below need no
  // null checks.
  TStringErr_i scratch;
  TStringErr& e = err != nullptr ? *err : scratch;
  if (const TOperacionesVXR* ftp = OpsFTP(nom)) {
    return retDelete_Files(ftp->Borra != nullptr && ftp->Borra(nom, e), &e, nom);
  }
  if (const TOperacionesVXR* wpd = OpsWPD(nom)) {
    return retDelete_Files(wpd->Borra != nullptr && wpd->Borra(nom, e), &e, nom);
  }
  const bool ok = plat::FileDelete(nom.nom_total());
  if (!ok) {
    const DWORD le = plat::GetLastError();
    // Replaces whatever text err held, unlike the device branches, which keep one already there.
    // The closing retDelete_Files then finds a text and adds nothing.
    e = FormatoConTexto(msgErrorDelFile, nom.nom_total());
    AnyadeErrorSistema(e, le, " le= ", " winErr=");
  } else if (TFicheroVXR::OnCloseModifiedFile.isOk()) {
    // A deletion is reported through the same hook as a modified file, and only after it has
    // succeeded.
    TStringNomFitx copia(nom);
    TFicheroVXR::OnCloseModifiedFile(static_cast<void*>(&copia));
  }
  return retDelete_Files(ok, &e, nom);
}

// A refusal gives 0 without touching err, while a failed deletion also gives 0 but leaves a text
// when err was given.
int TFitxUtils::Delete_File_Papelera(const TStringNomFitx& nom, TStringErr* err, bool deleteTotSiNoVa) {
  // There is no recycle bin to send files to: the file is deleted for good when
  // the caller allows it.
  if (!deleteTotSiNoVa) return 0;
  return Delete_File(nom, err) ? 1 : 0;
}

bool TFitxUtils::Remove_Directory(const TStringNomFitx& nom, TStringErr& err) {
  if (const TOperacionesVXR* ftp = OpsFTP(nom)) {
    // The device's own text is dropped; the caller gets the general one, and only if err was
    // empty.
    TStringErr_i scratch;
    if (ftp->BorraCarpeta != nullptr && ftp->BorraCarpeta(nom, scratch)) return true;
    if (err.is_null()) err = FormatoConTexto(msgErrorDelFile, nom.nom_total());
    return false;
  }
  if (plat::FolderRemove(nom.nom_total())) return true;
  const DWORD le = plat::GetLastError();
  err = FormatoConTexto(msgErrorDelFile, nom.nom_total());
  AnyadeErrorSistema(err, le, " le= ", " winErr=");
  return false;
}

// ---------------------------------------------------------------- folders

bool TFitxUtils::Crea_Carpeta(const TStringNomFitx& nom, bool esfile, TStringErr* err) {
  TStringErr_i scratch;
  TStringErr* e = err != nullptr ? err : &scratch;
  if (esfile) {
    TStringNomFitx carpeta(nom.npath().c_str());
    carpeta.str << "/";
    return Crea_Carpeta(carpeta, false, e);
  }
  if (const TOperacionesVXR* ftp = OpsFTP(nom)) {
    return retCrea_Carpeta(ftp->CreaCarpeta != nullptr && ftp->CreaCarpeta(nom, *e), e, nom);
  }
  if (const TOperacionesVXR* wpd = OpsWPD(nom)) {
    return retCrea_Carpeta(wpd->CreaCarpeta != nullptr && wpd->CreaCarpeta(nom, *e), e, nom);
  }
  // An existing folder is a success, and it is also where the climb through the parents ends. For
  // C:/a/b/c with only C:/a present, the calls go up to C:/a, then b is created, then c.
  if (Verifica_Existencia_Carpeta(nom, false)) return true;
  const TStringNomFitx unidad(nom.Obten_Unidad_Typo().c_str());
  // A unit that does not exist cannot be created, so the climb stops with an error at its root.
  if (nom == unidad) return retCrea_Carpeta(false, e, nom);
  TStringNomFitx padre(nom);
  padre.cd("..", false);
  // Going up must shorten the path. If it does not, there is no parent left to try and the
  // recursion would never end.
  if (padre.str.strlen() >= nom.str.strlen()) return retCrea_Carpeta(false, e, nom);
  // The parent's failure has already put its name in e, and later calls do not replace it, so the
  // text names the folder that really failed. Parents created before that point stay in place.
  if (!Crea_Carpeta(padre, false, e)) return false;
  return retCrea_Carpeta(plat::FolderCreate(nom.nom_total()), e, nom);
}

// ---------------------------------------------------------------- moving

bool TFitxUtils::Move_File(const TStringNomFitx& src, const TStringNomFitx& dst, TStringErr* err, bool retry) {
  int fallos = 0;
  DWORD le = ERROR_SUCCESS;
  for (;;) {
    // The pause comes before a repeat, never before the first try: after one failure it is 150 ms,
    // after nine it is 550 ms.
    if (fallos > 0) plat::PolicySleep(static_cast<DWORD>(100 + 50 * fallos));
    if (plat::FileMoveReplace(src.nom_total(), dst.nom_total())) return true;
    le = plat::GetLastError();
    ++fallos;
    // Only errors that may pass with time are tried again: a name not there yet, or a file held by
    // another process. Another code ends the loop at once, even with retry.
    const bool reintentable = le == ERROR_FILE_NOT_FOUND || le == ERROR_PATH_NOT_FOUND || le == ERROR_SHARING_VIOLATION;
    if (!retry || !reintentable || fallos >= kMoveIntentosMax) break;
  }
  if (err != nullptr && err->is_null()) {
    // Set records the kind of error and the file; the assignment through the DString base then
    // replaces just the text with one that names both paths.
    err->Set(FileErrorWriting, dst, nullptr, nullptr);
    DString texto = FormatoConTexto("Error moving file: %s", src.nom_total());
    texto << " to " << dst.nom_total();
    static_cast<DString&>(*err) = texto;
    // Looks for the likelier cause after the fact: a missing source is reported as FileNotFound,
    // and a read-only target as FileErrorReadOnly. Otherwise the writing error set above stands.
    if (Verifica_Existencia_Archivo(src, 0)) {
      if (IsFileReadOnly(dst)) err->Set(FileErrorReadOnly, dst, nullptr, nullptr);
    } else {
      err->Set(FileNotFound, src, nullptr, nullptr);
    }
    AnyadeErrorSistema(*err, le, " le=", " WinErr=");
    if (fallos > 1) {
      *err << " n=";
      *err << static_cast<int32_t>(fallos);
    }
  }
  // The checks and texts above may have changed the last error, so the code of the failed move is
  // put back for callers that read it.
  plat::SetLastError(le);
  return false;
}

bool TFitxUtils::Rename_File(const TStringNomFitx& src, const TStringNomFitx& dst, TStringErr* err) {
  // A single try without pauses; as with Move_File, an existing target is replaced.
  return Move_File(src, dst, err, false);
}

// ---------------------------------------------------------------- copying

bool TFitxUtils::Copy(const TStringNomFitx& src, const TStringNomFitx& dest, TStringErr& strErr, bool overwrtite,
                      TMonitorProc* monitor, bool tempfile) {
  fitxmon::GuardaTexto guarda(monitor);
  // Tested before anything is opened, since source and target would be the same file.
  if (src == dest) {
    strErr = "CopyFile error, dst=src";
    return false;
  }
  fitxmon::Texto(monitor, dest.nom_fitx_ext());

  // The target is asked before the source, so a copy between two names of the FTP layer goes
  // through CopiaHacia.
  if (const TOperacionesVXR* ftp = OpsFTP(dest)) {
    // As on the disk: a file in the way that may not be overwritten stays, and only
    // the text tells that nothing was copied.
    if (!overwrtite && Verifica_Existencia_Archivo(dest, 0)) {
      DString texto("File in destination, already exists ");
      texto << dest.nom_total();
      strErr = texto;
      return true;
    }
    const bool ok = ftp->CopiaHacia != nullptr && ftp->CopiaHacia(src, dest, monitor, strErr);
    LogCopy(ok, src.nom_total(), dest.nom_total());
    return ok;
  }
  if (const TOperacionesVXR* ftp = OpsFTP(src)) {
    const bool ok = ftp->CopiaDesde != nullptr && ftp->CopiaDesde(src, dest, monitor, strErr);
    LogCopy(ok, src.nom_total(), dest.nom_total());
    return ok;
  }
  // Only a WPD target is handled by its layer here; a WPD source goes on to the general path
  // below.
  if (const TOperacionesVXR* wpd = OpsWPD(dest)) {
    const bool ok = wpd->CopiaHacia != nullptr && wpd->CopiaHacia(src, dest, monitor, strErr);
    LogCopy(ok, src.nom_total(), dest.nom_total());
    return ok;
  }

  // The one-pass copy neither reports progress nor uses a temporary file, so it is tried only when
  // neither was asked for. Its false means "not tried", not "failed", and the general path takes
  // over.
  if (monitor == nullptr && !tempfile) {
    bool ok = false;
    if (CopiaNuevaDirecta(src, dest, strErr, &ok)) return ok;
  }
  if (!Verifica_Existencia_Carpeta(dest, true)) {
    strErr << "Destination folder ";
    strErr << dest.nom_total();
    strErr << " does not exist";
    return false;
  }
  // One look serves two decisions: whether to stop because overwriting is not allowed, and whether
  // the copy must go through a temporary file.
  const bool existia = Verifica_Existencia_Archivo(dest, 0);
  if (!overwrtite && existia) {
    DString texto("File in destination, already exists ");
    texto << dest.nom_total();
    strErr = texto;
    return true;
  }
  if (!Verifica_Existencia_Archivo(src, 0)) {
    DString texto("File not found ");
    texto << src.nom_total();
    strErr = texto;
    return false;
  }
  TTempsUTC fecha;
  // The result is not checked: a source whose date cannot be read is still copied.
  Obten_Fecha(src, fecha, nullptr, 1);

  TFicheroVXR fsrc;
  // The source is opened first, so if that fails the target has not been touched.
  if (!fsrc.Abre(src, FITX_VXR_LEER | FITX_VXR_BINARIO, &strErr)) return false;
  // A target that exists is always replaced through a temporary file, so a copy
  // that fails or is cancelled leaves the good target as it was.
  const bool por_temp = tempfile || existia;
  // With a free name and tempfile false the mode gets FITX_VXR_NUEVO; an existing target or
  // tempfile true gives FITX_VXR_TEMPINTERMEDIO. The two are never combined.
  int modo = FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_64BITS;
  // A new name is created only while it is still free: whatever another process
  // put there since the look above (a file, a link) is neither truncated nor
  // written through; the copy fails instead.
  modo |= por_temp ? FITX_VXR_TEMPINTERMEDIO : FITX_VXR_NUEVO;
  TFicheroVXR fdst;
  // Declared outside the block so that como_fuente ends as soon as the target is open and does not
  // cover the rest of the copy.
  bool abierto;
  {
    // The copy is born no more open than its source: a private file stays private.
    const plat::FileModeLike como_fuente(src.nom_total());
    abierto = fdst.Abre(dest, modo, &strErr);
  }
  if (!abierto) {
    fsrc.Cierra();
    return false;
  }
  // A copied program stays a program (the self-update copies executables).
  if (auto* local = dynamic_cast<TFicheroVXR_win64*>(fdst.GetFicheroObj())) {
    // Needs the handle still open, so it comes before the close. Targets that are not a
    // TFicheroVXR_win64 give a null cast and are passed over.
    plat::FileCopyExecBits(local->handle, src.osOutput(true).c_str());
  }
  bool ok = fsrc.CopyFileData(fdst, fsrc.FileSize64(), strErr, monitor);
  fsrc.Cierra();
  // Set while the file is open, so the date is in place before the close and, with a temporary
  // file, before it takes the target's name. If this fails, a second attempt by name follows at
  // the end.
  const bool fecha_puesta = ok && !fecha.Es_NULL() && fdst.Set_Fecha(fecha);
  TStringErr_i err_cierre;
  // ok tells the close whether the copy was good, which decides if a temporary file may replace
  // the target. The close has its own error object so it cannot overwrite the text of a copy that
  // had already failed.
  const bool cerrado = fdst.CierraEx(ok, &err_cierre);
  if (ok && !cerrado) {
    strErr = err_cierre.c_str();
    ok = false;
  }
  // Runs after the close, and by name, because only then has the file been completely handed over
  // to the system.
  if (ok && !por_temp && !plat::FileSyncToDisk(dest.nom_total())) {
    // A copy reported done must survive a power cut, as a replace does
    // (the temporary file's commit syncs on its own).
    const DWORD le = plat::GetLastError();
    strErr = "Error writing the copy to disk: ";
    strErr << dest.nom_total();
    AnyadeErrorSistema(strErr, le, " le= ", " winErr=");
    ok = false;
  }
  // With a temporary file the name dest may still hold the earlier good file, so it must not be
  // deleted. Without one, FITX_VXR_NUEVO ensured that the file was created by this copy. A failed
  // close or sync leads here too.
  if (!ok && !por_temp) {
    // A half-written new file is not left behind looking like a copy.
    plat::FileDelete(dest.nom_total());
  }
  if (ok && !fecha_puesta && !fecha.Es_NULL()) Set_Fecha(dest, fecha, false);
  fitxmon::Texto(monitor, "");
  LogCopy(ok, src.nom_total(), dest.nom_total());
  return ok;
}

bool TFitxUtils::Copy_File(const TStringNomFitx& src, const TStringNomFitx& dst, bool FailifExists, TStringErr& err) {
  // When the target exists and FailifExists is set, Copy gives true with a text in err, and so
  // does this; a caller that needs to know whether bytes were copied has to look at err.
  return Copy(src, dst, err, !FailifExists, nullptr, false);
}

bool TFitxUtils::Backup_File(const TStringNomFitx& src, const TStringNomFitx& dst) {
  // Equal size is taken as an up-to-date backup without comparing dates or contents: 1000 bytes
  // against 1000 copies nothing, 1000 against 1200 copies again.
  if (Verifica_Existencia_Archivo(dst, 0) && FileSize(dst) == FileSize(src)) return true;
  TStringErr_i err;
  // The target, if present, is replaced through a temporary file, so a failed backup keeps the
  // earlier one. The error text is dropped and only the result reaches the caller.
  return Copy(src, dst, err, true, nullptr, false);
}
