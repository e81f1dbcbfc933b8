/*
 * Gives the common file interface access to files on MTP devices and to read streams registered by
 * name. Both kinds are read through a shared stream handle: a registered name is looked up in a
 * process-wide table, while a device file is first copied whole to a local temporary file. An open
 * file takes no writes; content goes to a device through CopyToDevice instead. The operations on
 * device objects resolve a path to a device and an object id under the MTP layer's lock, and keep
 * that lock while they use the device pointer. A static object registers the creators and the
 * operation table during program start.
 */
#include "TFicheroVXR_wpd.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "GetTickCountAdv.h"
#include "TFitxUtils.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "TmtpDevices.h"
#include "VLogG.h"
#include "Vectores.h"
#include "platform/file.h"
#include "platform/lasterror.h"

namespace {

// Given for a write open when the file or its parent folder resolves on a device; otherwise the
// lookup's own error is reported.
const char* const kErrCrear = "Error, cannot create files with TFicheroVXR in a MTP device";

// ---------------------------------------------------------------- the stream table

struct TablaStreams {
  // Held for each lookup and change of the map, but not while a stream is read: a reader works on
  // its own shared pointer.
  std::mutex lock;
  std::map<std::string, std::shared_ptr<TStreamVXR>> streams;
};

// Built at the first call, so a registration made during another unit's static initialisation
// finds the table ready.
TablaStreams& Tabla() {
  static TablaStreams* t = new TablaStreams();  // never destroyed: files may close during exit
  return *t;
}

// The key of an "ISTREAM:" name: the text after the prefix, up to its first ':'.
bool ClaveStream(const TStringNomFitx& nom, std::string& clave) {
  // "ISTREAM:foto:a.jpg" gives the key "foto"; "ISTREAM:" and "ISTREAM::x" give an empty key and
  // so false.
  const std::string s = nom.nom_total();
  // A name shorter than eight characters simply compares unequal; starting at position 0 cannot
  // throw.
  if (s.compare(0, 8, "ISTREAM:") != 0) return false;
  clave = s.substr(8);
  const size_t p = clave.find(':');
  if (p != std::string::npos) clave.resize(p);
  return !clave.empty();
}

// ---------------------------------------------------------------- a staged device file

// The local copy of a device file; the copy is removed when the stream goes.
class TStreamCopiaLocal : public TStreamVXR {
 public:
  // Takes over both the open handle and the file at that path. The handle must be valid, as no
  // method here tests it.
  TStreamCopiaLocal(const DString& ruta, HANDLE h) : ruta_(ruta), h_(h) {}
  ~TStreamCopiaLocal() override {
    // The handle goes first, so that the removal does not have to act on a file still held open
    // here.
    plat::FileClose(h_);
    plat::FileDelete(ruta_.c_str());
  }
  // A copy would close the same handle twice and delete the file under the other object.
  TStreamCopiaLocal(const TStreamCopiaLocal&) = delete;
  TStreamCopiaLocal& operator=(const TStreamCopiaLocal&) = delete;

  // Repeats until n bytes are in or the file ends. The end is no error: with 100 bytes left and n
  // = 150 the result is true with leidos = 100. A failed read returns false and leaves leidos at
  // 0, even if an earlier round got some bytes.
  bool Read(void* buf, int n, int& leidos) override {
    leidos = 0;
    int hechos = 0;
    while (hechos < n) {
      DWORD d = 0;
      if (!plat::FileRead(h_, static_cast<char*>(buf) + hechos, static_cast<DWORD>(n - hechos), &d)) return false;
      if (d == 0) break;
      hechos += static_cast<int>(d);
    }
    leidos = hechos;
    return true;
  }
  int64_t Size() override {
    int64_t s = -1;
    return plat::FileGetSize(h_, &s) ? s : -1;
  }
  bool Seek(int64_t p) override { return plat::FileSeek(h_, p, plat::FILE_BEGIN, nullptr); }

 private:
  DString ruta_;
  HANDLE h_;
};

// Logs an existence test that took longer than 300 ms.
class TTiempoExistencia {
 public:
  TTiempoExistencia() : t0_(GetTickCountAdv()) {}
  ~TTiempoExistencia() {
    // Unsigned subtraction survives the counter's wrap: from 0xFFFFFF00 to 0x00000100 it still
    // gives 512 ms.
    const uint32_t dt = GetTickCountAdv() - t0_;
    if (dt > 300)
      VLogG("TTiempoExistencia", SVL_INFO, Log_Local, 0, DISK_TAG, "WPD: Verifica_Existencia: %.3f s", dt / 1000.0);
  }
  TTiempoExistencia(const TTiempoExistencia&) = delete;
  TTiempoExistencia& operator=(const TTiempoExistencia&) = delete;

 private:
  uint32_t t0_;
};

// "WPD:\" and the components from..to (exclusive), joined by '\'.
DString Une(const std::vector<DString>& comps, size_t hasta) {
  // Component 0 is skipped because the literal prefix stands in for it. With components 1 to 3
  // being Phone, Card and DCIM, hasta = 3 gives "WPD:\Phone\Card"; a hasta beyond the size stops
  // at the last component.
  DString out("WPD:");
  for (size_t i = 1; i < hasta && i < comps.size(); ++i) out << "\\" << comps[i].c_str();
  if (hasta <= 1) out << "\\";
  return out;
}

// The storage root of a path ("WPD:\<device>\<storage>"); empty when the path has none.
DString RaizAlmacen(const TStringNomFitx& nom) {
  // Three components are the prefix, the device and the storage, so "WPD:\Phone\Card\DCIM\a.jpg"
  // becomes "WPD:\Phone\Card" and "WPD:\Phone" has no root.
  const std::vector<DString> comps = MTP_Componentes(nom.nom_total());
  if (!EsPathMTP(nom.nom_total()) || comps.size() < 3) return DString();
  return Une(comps, 3);
}

// The device and object id of a path, for the operations that report no lookup
// text; the caller holds the layer's lock for as long as it uses the device.
TmtpAdevice* Objeto(const TStringNomFitx& nom, DString& id) {
  // The lookup's error text is dropped here; null is the one sign of failure, and id counts only
  // when the result is not null.
  TStringErr_i err;
  return MTP.FullPathTo_FileID(nom, id, err);
}

// ---------------------------------------------------------------- the registered seams

bool SmellWPD(const TStringNomFitx& nom) { return TFicheroVXR_wpd::Smell(nom); }
TFicheroVXR_Base* CreaWPD(const TStringNomFitx&) { return new TFicheroVXR_wpd(); }
bool UnidadWPD(const TStringNomFitx& nom, DString& unidad) { return TFicheroVXR_wpd::GetUnitPath(nom, unidad); }

// Claims a name only while a stream is registered under it; the "ISTREAM:" prefix alone is not
// enough.
bool SmellIStream(const TStringNomFitx& nom) { return TFicheroVXR_iStream::BuscaStream(nom) != nullptr; }
TFicheroVXR_Base* CreaIStream(const TStringNomFitx&) { return new TFicheroVXR_iStream(); }

bool OpConectado(const TStringNomFitx& nom) { return MTP.BuscaDev_per_Path(nom) != nullptr; }
bool OpExisteArchivo(const TStringNomFitx& nom) { return TFicheroVXR_wpd::Verifica_Existencia_Archivo(nom); }
bool OpExisteCarpeta(const TStringNomFitx& nom) { return TFicheroVXR_wpd::Verifica_Existencia_Carpeta(nom); }
// The existence test comes first because GetFileSize answers 0 for a missing object; here a
// missing file or a folder must give -1, distinct from an empty file. The two calls take the lock
// separately, so a file that goes in between yields 0.
int64_t OpTamanyo(const TStringNomFitx& nom) {
  if (!TFicheroVXR_wpd::Verifica_Existencia_Archivo(nom)) return -1;
  return TFicheroVXR_wpd::GetFileSize(nom);
}
bool OpBorra(const TStringNomFitx& nom, TStringErr&) { return TFicheroVXR_wpd::Delete_File(nom); }
bool OpCreaCarpeta(const TStringNomFitx& nom, TStringErr& err) { return TFicheroVXR_wpd::Crea_Carpeta(nom, err); }
// Delete_File does not look at the kind of object, so the folder test before it keeps this
// operation from removing a file.
bool OpBorraCarpeta(const TStringNomFitx& nom, TStringErr&) {
  return TFicheroVXR_wpd::Verifica_Existencia_Carpeta(nom) && TFicheroVXR_wpd::Delete_File(nom);
}
bool OpCopiaHacia(const TStringNomFitx& src, const TStringNomFitx& dest, TMonitorProc* m, TStringErr& err) {
  return TFicheroVXR_wpd::CopyToDevice(src, dest, m, err);
}
bool OpCopiaDesde(const TStringNomFitx& src, const TStringNomFitx& dest, TMonitorProc* m, TStringErr& err) {
  return TFicheroVXR_wpd::CopyFromDevice(src, dest, m, err);
}
// Free space belongs to the storage, so a path of any depth is cut to its root first. The value in
// bytes counts only when the result is true.
bool OpEspacioLibre(const TStringNomFitx& nom, int64_t& bytes) {
  if (RaizAlmacen(nom).is_null()) return false;
  TCriticalSectionVXREntra g(MTP.Lock());
  DString id;
  TmtpAdevice* dev = Objeto(TStringNomFitx(RaizAlmacen(nom).c_str()), id);
  if (dev == nullptr) return false;
  bytes = dev->Obten_Espacio_Disponible(id.c_str());
  return bytes >= 0;
}
bool OpEsExtraible(const TStringNomFitx& nom) { return TFicheroVXR_wpd::IsRemovableUnit(nom); }
void OpAnyadeUnidades(VectorS<DString>& drives, DString& sdrives, TMonitorProc* monitor) {
  MTP.GetLogicalDriveStringsB(drives, sdrives, monitor);
}

// Built once and kept for the life of the program, since the registered back-end holds a pointer
// to it.
const TOperacionesVXR& OperacionesWPD() {
  static const TOperacionesVXR ops = [] {
    TOperacionesVXR o;
    o.Conectado = OpConectado;
    o.ExisteArchivo = OpExisteArchivo;
    o.ExisteCarpeta = OpExisteCarpeta;
    o.Tamanyo = OpTamanyo;
    o.Borra = OpBorra;
    o.CreaCarpeta = OpCreaCarpeta;
    o.BorraCarpeta = OpBorraCarpeta;
    o.CopiaHacia = OpCopiaHacia;
    o.CopiaDesde = OpCopiaDesde;
    o.EspacioLibre = OpEspacioLibre;
    o.EsExtraible = OpEsExtraible;
    o.AnyadeUnidades = OpAnyadeUnidades;
    return o;
  }();
  return ops;
}

// Registers the back-ends whenever this unit is part of the program.
struct TRegistroWPD {
  TRegistroWPD() { TFicheroVXR_wpd::Registra(); }
} registro_wpd;

}  // namespace

// ---------------------------------------------------------------- stream back-end

TFicheroVXR_iStream::TFicheroVXR_iStream() : filesize(-2), pos(0), is_eof(false) {}

TFicheroVXR_iStream::~TFicheroVXR_iStream() = default;

bool TFicheroVXR_iStream::Smell(const TStringNomFitx& nom) { return nom.str.StartsWith("ISTREAM:", 1); }

// A name with ':' is refused because the lookup cuts the key at the first colon and could not find
// it again. Registering a name again replaces its stream; files already open on the old one keep
// it through their shared pointer.
bool TFicheroVXR_iStream::RegistraStream(const char* nombre, std::shared_ptr<TStreamVXR> stream) {
  if (nombre == nullptr || *nombre == 0 || std::string(nombre).find(':') != std::string::npos || !stream) return false;
  TablaStreams& t = Tabla();
  std::lock_guard<std::mutex> g(t.lock);
  t.streams[nombre] = std::move(stream);
  return true;
}

// False when nothing was registered under the name. Files open on the stream go on reading, as
// they hold references of their own.
bool TFicheroVXR_iStream::EliminaStream(const char* nombre) {
  if (nombre == nullptr) return false;
  TablaStreams& t = Tabla();
  std::lock_guard<std::mutex> g(t.lock);
  return t.streams.erase(nombre) > 0;
}

std::shared_ptr<TStreamVXR> TFicheroVXR_iStream::BuscaStream(const TStringNomFitx& nom) {
  std::string clave;
  if (!ClaveStream(nom, clave)) return nullptr;
  TablaStreams& t = Tabla();
  std::lock_guard<std::mutex> g(t.lock);
  const auto it = t.streams.find(clave);
  return it == t.streams.end() ? nullptr : it->second;
}

// Opening a name twice gives two file objects on one and the same stream, so a read or seek
// through one moves the stream under the other.
bool TFicheroVXR_iStream::Abre(const TStringNomFitx& nom, int& modo, TStringErr* pstr_error, TMonitorProc*) {
  if (modo & (FITX_VXR_GUARDAR | FITX_VXR_APPEND | FITX_VXR_LEERESCRIBIR)) {
    if (pstr_error != nullptr) *pstr_error = "A stream can only be read";
    return false;
  }
  std::shared_ptr<TStreamVXR> s = BuscaStream(nom);
  if (!s) {
    if (pstr_error != nullptr) {
      *pstr_error = "No stream registered under ";
      *pstr_error << nom.nom_total();
    }
    return false;
  }
  return AbreH(std::move(s));
}

// The stream is taken to stand at its start: pos begins at 0 and no seek is made. A null stream
// leaves the object closed and returns false.
bool TFicheroVXR_iStream::AbreH(std::shared_ptr<TStreamVXR> stream) {
  handle = std::move(stream);
  pos = 0;
  is_eof = false;
  filesize = -2;
  // Called for its effect: it replaces the -2 (not asked yet) by the real size or -1, which
  // Posicionate64 needs to judge the end.
  FileSize64();
  return handle != nullptr;
}

// Only the reference is dropped; pos, is_eof and filesize keep their last values until the next
// AbreH.
bool TFicheroVXR_iStream::Cierra(TStringErr*) {
  handle.reset();  // a registered stream stays with its owner
  return true;
}

bool TFicheroVXR_iStream::Abierto() { return handle != nullptr; }

// True means the full count arrived. With 10 bytes left and n = 16, leidos is 10, pos advances by
// 10 and the result is false, so a caller must look at leidos before discarding a short read.
bool TFicheroVXR_iStream::LeeBytes(void* ptr, int n, int& leidos) {
  leidos = 0;
  if (!handle || n < 0) return false;
  int c = 0;
  if (!handle->Read(ptr, n, c)) {
    // A failed read also counts as the end, so a loop that runs until eof() stops.
    is_eof = true;
    return false;
  }
  leidos = c;
  pos += c;
  // Reading exactly the last bytes does not set the mark; the next read, which gets fewer than it
  // asked for, does.
  if (c < n) is_eof = true;
  return c == n;
}

bool TFicheroVXR_iStream::GuardaBytes(const void*, int) { return false; }

bool TFicheroVXR_iStream::Posicionate64(int64_t p) {
  // Staying in place succeeds even on a stream that cannot seek, and leaves the end mark as it
  // was.
  if (p == pos) return true;
  if (!handle || p < 0 || !handle->Seek(p)) return false;
  pos = p;
  // Unlike a read, a seek to the end sets the mark at once. When the size is unknown (-1) the mark
  // is cleared and the next short read sets it.
  is_eof = filesize >= 0 && pos >= filesize;
  return true;
}

bool TFicheroVXR_iStream::eof() { return is_eof; }

int64_t TFicheroVXR_iStream::PosActual64() { return pos; }

// The stream is asked once per open: -2 means not asked yet, -1 unknown. Growth after that is not
// seen until a new AbreH.
int64_t TFicheroVXR_iStream::FileSize64() {
  if (filesize != -2) return filesize;
  if (!handle) return -1;
  filesize = handle->Size();
  if (filesize < 0) filesize = -1;
  return filesize;
}

bool TFicheroVXR_iStream::AceptasRandomPos() {
  // Only a stream that can move takes random positions; the cache window then stays small.
  return handle != nullptr && handle->Seek(pos);
}

// ---------------------------------------------------------------- MTP back-end

TFicheroVXR_wpd::TFicheroVXR_wpd() = default;

// A file object destroyed while open still drops its stream, and the staged copy is removed with
// the last reference.
TFicheroVXR_wpd::~TFicheroVXR_wpd() = default;

bool TFicheroVXR_wpd::Smell(const TStringNomFitx& nom) { return EsPathMTP(nom.nom_total()); }

bool TFicheroVXR_wpd::Abre(const TStringNomFitx& nom, int& modo, TStringErr* pstr_error, TMonitorProc* monitor) {
  TStringErr_i local;
  // Messages can be written below without testing for a caller that passed null.
  TStringErr& err = pstr_error != nullptr ? *pstr_error : local;
  TCriticalSectionVXREntra g(MTP.Lock());
  g.warn = false;  // the open stages the whole file
  DString id;
  TStringErr_i err_busca;
  TmtpAdevice* dev = MTP.FullPathTo_FileID(nom, id, err_busca);
  if (modo & (FITX_VXR_GUARDAR | FITX_VXR_APPEND | FITX_VXR_LEERESCRIBIR)) {
    // Writes would have nowhere to go: files reach a device only through CopyToDevice.
    DString id_padre;
    TStringErr_i err_padre;
    // Creating "WPD:\Phone\Card\new.txt" reports that files cannot be created when Card resolves;
    // if neither the file nor its parent does, the caller gets the reason the lookup gave.
    if (dev != nullptr || MTP.FullPathTo_FileID(TStringNomFitx(nom.npath().c_str()), id_padre, err_padre) != nullptr) {
      err = kErrCrear;
    } else {
      err = err_busca.is_null() ? "fileNot Found" : err_busca.c_str();
    }
    return false;
  }
  if (dev == nullptr) {
    err = err_busca.is_null() ? "fileNot Found" : err_busca.c_str();
    return false;
  }
  // A folder has no content to stage: the false skips the copy and the open, and ends in the
  // common error below.
  bool ok = !dev->IsFolder(id.c_str());
  TStringNomFitx temp;
  HANDLE h = nullptr;
  if (ok) {
    temp.SetTempFile_RandName();
    temp.str << ".wpd";
    if (monitor != nullptr) monitor->texto_proceso = "resources->GetStream";
    TStringErr_i err_copia;
    ok = dev->CopyFromDevice(id.c_str(), temp, monitor, err_copia);
    if (monitor != nullptr) monitor->texto_proceso = "POST-resources->GetStream";
  }
  if (ok) {
    h = plat::FileOpen(temp.osOutput(true).c_str(), plat::GENERIC_READ, plat::FILE_SHARE_READ | plat::FILE_SHARE_DELETE,
                       plat::OPEN_EXISTING);
    // No stream object owns the copy yet, so a failed open has to remove it here.
    if (h == nullptr) plat::FileDelete(temp.osOutput(true).c_str());
    ok = h != nullptr;
  }
  if (!ok) {
    err = "Error reading MTP file: ";
    err << nom.nom_total() << "  id=" << id.c_str();
    return false;
  }
  // From here the stream object owns the handle and the temporary file. Later reads use the local
  // copy alone, so the lock can go at return.
  AbreH(std::make_shared<TStreamCopiaLocal>(temp.osOutput(true), h));
  return true;
}

// Closing a file that is not open is an error here, unlike in the plain stream back-end, where it
// succeeds.
bool TFicheroVXR_wpd::Cierra(TStringErr* pstr_error) {
  if (!handle) {
    if (pstr_error != nullptr) *pstr_error = "File stream is NULL";
    return false;
  }
  handle.reset();  // the staged copy goes with it
  return true;
}

bool TFicheroVXR_wpd::Verifica_Existencia_Archivo(const TStringNomFitx& nom) {
  // Declared before the lock, so it is destroyed after it: the time includes waiting for the lock,
  // and the log line is written once the lock is released.
  TTiempoExistencia t;
  if (!Smell(nom)) return false;
  TCriticalSectionVXREntra g(MTP.Lock());
  DString id;
  TmtpAdevice* dev = Objeto(nom, id);
  return dev != nullptr && !dev->IsFolder(id.c_str());
}

bool TFicheroVXR_wpd::Verifica_Existencia_Carpeta(const TStringNomFitx& nom) {
  TTiempoExistencia t;
  if (!Smell(nom)) return false;
  TCriticalSectionVXREntra g(MTP.Lock());
  DString id;
  // A path that resolves to a file answers false right here; just an unresolved path goes on to
  // the device test.
  if (TmtpAdevice* dev = Objeto(nom, id)) return dev->IsFolder(id.c_str());
  // The device itself is no object, yet it holds the storages.
  return MTP_Componentes(nom.nom_total()).size() == 2 && MTP.BuscaDev_per_Path(nom) != nullptr;
}

bool TFicheroVXR_wpd::CopyToDevice(const TStringNomFitx& src, const TStringNomFitx& dest, TMonitorProc* monitor,
                                   TStringErr& strErr) {
  TCriticalSectionVXREntra g(MTP.Lock());
  g.warn = false;
  const std::vector<DString> comps = MTP_Componentes(dest.nom_total());
  // The shortest accepted target is "WPD:\Phone\Card\a.txt": prefix, device, storage and name. A
  // file cannot be put directly under a device.
  if (!Smell(dest) || comps.size() < 4) {
    strErr = "Device path does not exist: ";
    strErr << dest.npath().c_str();
    return false;
  }
  const DString nombre = comps.back();
  DString id_padre;
  TStringErr_i err_busca;
  TmtpAdevice* dev = MTP.FullPathTo_FileID(TStringNomFitx(Une(comps, comps.size() - 1).c_str()), id_padre, err_busca);
  if (dev == nullptr || !dev->IsFolder(id_padre.c_str())) {
    strErr = "Device path does not exist: ";
    strErr << dest.npath().c_str();
    return false;
  }
  DString id_viejo;
  TStringErr_i err_viejo;
  // The old file's id is taken now and used for its removal later. A folder under the target name
  // stops the copy, so overwriting cannot delete a folder.
  const bool habia = MTP.FullPathTo_FileID(dest, id_viejo, err_viejo) != nullptr;
  if (habia && dev->IsFolder(id_viejo.c_str())) {
    strErr = "Fails deleting previous file for overwrite";
    return false;
  }
  // Every file is sent under a temporary name and takes its own only once it is
  // whole on the device: a cut transfer never leaves part of a file under the
  // final name, and an old file goes only after its replacement is there.
  DString temporal(nombre);
  temporal << ".$$$";
  DString id_temp;
  TStringErr_i err_temp;
  TStringNomFitx ruta_temp(Une(comps, comps.size() - 1).c_str());
  ruta_temp.str << "\\" << temporal.c_str();
  // A leftover of an earlier transfer has the same name; with it gone, the lookup after the send
  // finds the new copy.
  if (MTP.FullPathTo_FileID(ruta_temp, id_temp, err_temp) != nullptr) dev->Delete_File(id_temp.c_str());
  if (!dev->CopyToDevice(src, id_padre.c_str(), temporal.c_str(), monitor, strErr)) return false;
  // The send hands back no id, so the new object is looked up by its path; the size check, the
  // rename and the cleanup need that id.
  if (MTP.FullPathTo_FileID(ruta_temp, id_temp, err_temp) == nullptr) {
    strErr = "! Failed to get the newly transferred object's identifier from the device, hr = 0x80004005\n";
    return false;
  }
  int64_t enviado = 0;
  // A local size that cannot be read counts as a mismatch too. If 1000 bytes were sent and the
  // device reports 900, the temporary copy is deleted and the old file stays.
  if (!plat::FileGetTimeAndSize(src.osOutput(true).c_str(), nullptr, &enviado) ||
      dev->GetFileSize(id_temp.c_str()) != enviado) {
    dev->Delete_File(id_temp.c_str());
    strErr = "The file sent is not whole on the device: ";
    strErr << dest.nom_total();
    return false;
  }
  // The old file must go before the rename, which needs its name free. If the device refuses, the
  // temporary copy is removed and the old file stays in place.
  if (habia && !dev->Delete_File(id_viejo.c_str())) {
    dev->Delete_File(id_temp.c_str());
    strErr = "Fails deleting previous file for overwrite";
    return false;
  }
  std::string nuevo;
  // With no device interface, or when the rename is refused, control falls through to the second
  // send.
  if (dev->device && dev->device->Rename(id_temp.c_str(), nombre.c_str(), &nuevo)) return true;
  // A device that cannot rename gets the file sent once more under its own
  // name. The ".$$$" copy is the only whole new file until that send is done:
  // it is removed only then, and kept (with the failure reported) otherwise.
  if (!dev->CopyToDevice(src, id_padre.c_str(), nombre.c_str(), monitor, strErr)) {
    DString aviso(" (the new file stays on the device as ");
    aviso << temporal.c_str() << ")";
    strErr << aviso.c_str();
    return false;
  }
  dev->Delete_File(id_temp.c_str());
  return true;
}

bool TFicheroVXR_wpd::CopyFromDevice(const TStringNomFitx& src, const TStringNomFitx& dest, TMonitorProc* monitor,
                                     TStringErr& strErr) {
  TCriticalSectionVXREntra g(MTP.Lock());
  g.warn = false;
  DString id;
  TStringErr_i err_busca;
  TmtpAdevice* dev = MTP.FullPathTo_FileID(src, id, err_busca);
  if (dev == nullptr || dev->IsFolder(id.c_str())) {
    strErr = "File not found ";
    strErr << src.nom_total();
    return false;
  }
  TStringNomFitx temp(dest);
  // The download goes beside the target and is then moved over it, so a failed transfer leaves an
  // existing target untouched.
  temp.str << ".$$$";
  if (!dev->CopyFromDevice(id.c_str(), temp, monitor, strErr)) return false;
  if (!plat::FileMoveReplace(temp.osOutput(true).c_str(), dest.osOutput(true).c_str())) {
    // Saved before the delete, which may overwrite the last error that the message reports.
    const DWORD le = plat::GetLastError();
    plat::FileDelete(temp.osOutput(true).c_str());
    strErr = "Error moving the copy into place: ";
    strErr << dest.nom_total() << " le= " << static_cast<int32_t>(le);
    return false;
  }
  return true;
}

bool TFicheroVXR_wpd::Delete_File(const TStringNomFitx& nom) {
  TCriticalSectionVXREntra g(MTP.Lock());
  DString id;
  TmtpAdevice* dev = Objeto(nom, id);
  return dev != nullptr && dev->Delete_File(id.c_str());
}

// For "WPD:\Phone\Card\A\B\C" with only A present, n goes from 6 down to 4, where A is found; then
// comps[4] (B) and comps[5] (C) are made. If the whole path is already a folder, nothing is made
// and the result is true.
bool TFicheroVXR_wpd::Crea_Carpeta(const TStringNomFitx& nom, TStringErr& strErr) {
  TCriticalSectionVXREntra g(MTP.Lock());
  const std::vector<DString> comps = MTP_Componentes(nom.nom_total());
  if (!Smell(nom) || comps.size() < 3) {
    strErr = "Device not found ";
    return false;
  }
  DString id;
  TStringErr_i err;
  // Find the deepest folder that exists, then make the rest below it.
  size_t n = comps.size();
  TmtpAdevice* dev = nullptr;
  // Stops at 3 because a storage cannot be created, only found.
  for (; n >= 3; --n) {
    // Cleared each round so that the text reported is that of the last lookup.
    err.Vacia();
    dev = MTP.FullPathTo_FileID(TStringNomFitx(Une(comps, n).c_str()), id, err);
    if (dev != nullptr) break;
    // These failures end the search instead of trying a shorter path. They are recognised by their
    // exact text, so a change of wording in the lookup must be repeated here.
    if (err == "Device not found " || err == "error get Content" || err == "Error in content EnumObjects") break;
  }
  if (dev == nullptr) {
    strErr = err.is_null() ? "fileNot Found" : err.c_str();
    return false;
  }
  // The deepest existing object may be a file, which cannot hold folders.
  if (!dev->IsFolder(id.c_str())) {
    strErr = "! Failed to set WPD_OBJECT_PARENT_ID, hr = 0x80004005\n";
    return false;
  }
  for (; n < comps.size(); ++n) {
    if (!dev->Crea_Carpeta(id.c_str(), comps[n].c_str(), strErr)) return false;
    TStringErr_i err2;
    // The lookup also moves id on to the new folder, the parent for the next round. Folders made
    // before a failure stay on the device.
    if (MTP.FullPathTo_FileID(TStringNomFitx(Une(comps, n + 1).c_str()), id, err2) == nullptr) {
      strErr = "! Failed to create a new folder on the device, hr = 0x80004005\n";
      return false;
    }
  }
  return true;
}

// Does not return a negative size: a missing object and a size the device cannot tell both give 0.
int64_t TFicheroVXR_wpd::GetFileSize(const TStringNomFitx& nom) {
  TCriticalSectionVXREntra g(MTP.Lock());
  DString id;
  TmtpAdevice* dev = Objeto(nom, id);
  if (dev == nullptr) return 0;
  const int64_t s = dev->GetFileSize(id.c_str());
  return s < 0 ? 0 : s;
}

// A result of 0 can mean a full storage or a failed query; OpEspacioLibre tells them apart.
int64_t TFicheroVXR_wpd::Obten_Espacio_Disponible(const TStringNomFitx& nom) {
  int64_t bytes = 0;
  return OpEspacioLibre(nom, bytes) ? bytes : 0;
}

// Judged by the storage that holds the path, at any depth; a path with no storage, such as
// "WPD:\Phone", is not removable.
bool TFicheroVXR_wpd::IsRemovableUnit(const TStringNomFitx& nom) {
  const DString raiz = RaizAlmacen(nom);
  if (raiz.is_null()) return false;
  TCriticalSectionVXREntra g(MTP.Lock());
  DString id;
  TmtpAdevice* dev = Objeto(TStringNomFitx(raiz.c_str()), id);
  return dev != nullptr && dev->GetStorageType(id.c_str()) == plat::MTP_STORAGE_REMOVABLE_RAM;
}

bool TFicheroVXR_wpd::GetDevice_FName(const TStringNomFitx& nom, DString& name) {
  TCriticalSectionVXREntra g(MTP.Lock());
  if (TmtpAdevice* dev = MTP.BuscaDev_per_Path(nom)) name = dev->fName_;
  return false;
}

bool TFicheroVXR_wpd::GetUnitPath(const TStringNomFitx& nom, DString& unitPath) {
  const DString raiz = RaizAlmacen(nom);
  if (raiz.is_null()) return false;
  TCriticalSectionVXREntra g(MTP.Lock());
  DString id;
  TStringErr_i err;
  TmtpAdevice* dev = MTP.FullPathTo_FileID(TStringNomFitx(raiz.c_str()), id, err);
  if (dev == nullptr) return false;
  return dev->GetUnitPath(id.c_str(), unitPath, err);
}

// Runs its body once however often it is called, so an explicit call beside the static object's is
// harmless. The stream back-end sets neither a unit function nor an operation table.
void TFicheroVXR_wpd::Registra() {
  static std::once_flag once;
  std::call_once(once, [] {
    TBackEndVXR wpd;
    wpd.Smell = SmellWPD;
    wpd.Crea = CreaWPD;
    wpd.Unidad = UnidadWPD;
    wpd.ops = &OperacionesWPD();
    RegistraBackEndVXR(BACKEND_VXR_WPD, wpd);
    TBackEndVXR is;
    is.Smell = SmellIStream;
    is.Crea = CreaIStream;
    RegistraBackEndVXR(BACKEND_VXR_ISTREAM, is);
  });
}
