#include "TFicheroVXR_FTP.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "Rand.h"
#include "TFitxUtils.h"
#include "TIteradorFitx.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "TTemps.h"
#include "TVXRSesionFTP.h"
#include "VLogG.h"
#include "Warning_Orvela.h"

namespace {

const char* const kPrefijo = "FTP1:";
constexpr int kLenPrefijo = 5;

std::atomic<TVXRSesionFTP*> g_sesion{nullptr};
std::atomic<uint32_t> g_temp_num{0};

// The remote path with '\' turned into '/'.
std::string RemotaDe(const TStringNomFitx& nom, TVXRSesionFTP** s) {
  DString remota;
  *s = TFicheroVXR_FTP::SmellFTPPath_VXR(nom, remota);
  std::string r(remota.c_str());
  for (char& c : r) {
    if (c == '\\') c = '/';
  }
  return r;
}

void Separa(const std::string& r, std::string& carpeta, std::string& nombre) {
  const size_t p = r.rfind('/');
  if (p == std::string::npos) {
    carpeta.clear();
    nombre = r;
  } else {
    carpeta = r.substr(0, p);
    nombre = r.substr(p + 1);
  }
}

std::string SinBarraFinal(std::string r) {
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r;
}

// A local temporary file of this open alone.
TStringNomFitx TemporalUnico() {
  DString aleatorio;
  Rand::RandomText(aleatorio, 10);
  DString nombre("ftp");
  nombre << static_cast<long long>(g_temp_num.fetch_add(1) + 1);
  nombre << "_";
  nombre << aleatorio;
  nombre << ".dat";
  TStringNomFitx t(nombre.c_str());
  t.SetTempFile(false);
  return t;
}

// The device refused the last download for good ("550 No such file"), as opposed
// to a line that broke or an answer for later ("4xx").
bool DescargaRechazada(TVXRSesionFTP* s) {
  const char* r = s->hFtp != nullptr ? FtpLastResponse(s->hFtp) : nullptr;
  return r != nullptr && r[0] == '5';
}

// ---- the static file operations on the device ----

bool Conectado(const TStringNomFitx& nom) {
  TVXRSesionFTP* s = nullptr;
  RemotaDe(nom, &s);
  return s != nullptr && s->IsConnected();
}

// Runs op(session, remote path, file name) with the session in the file's folder (an
// empty folder is the root). The folder change and the operation are one for other
// users of the session.
template <class Op>
bool EnSuCarpeta(TVXRSesionFTP* s, const std::string& r, TStringErr& err, Op&& op, TMonitorProc* monitor = nullptr) {
  if (s == nullptr) return false;
  std::string carpeta;
  std::string nombre;
  Separa(r, carpeta, nombre);
  // The user's cancel ends every wait of the whole operation.
  TIsProcessingM g(s, monitor);
  if (!s->ChangeDir(carpeta.c_str(), err, true)) return false;
  return op(*s, r, nombre);
}

template <class Op>
bool EnSuCarpeta(const TStringNomFitx& nom, TStringErr& err, Op&& op, TMonitorProc* monitor = nullptr) {
  TVXRSesionFTP* s = nullptr;
  const std::string r = RemotaDe(nom, &s);
  return EnSuCarpeta(s, r, err, std::forward<Op>(op), monitor);
}

bool ExisteArchivo(const TStringNomFitx& nom) {
  TStringErr_i err;
  return EnSuCarpeta(nom, err, [](TVXRSesionFTP& s, const std::string&, const std::string& nombre) {
    // An empty file counts as missing, as the device's own software treats it.
    return s.GetFileSize(nombre.c_str(), false) > 0;
  });
}

bool ExisteCarpeta(const TStringNomFitx& nom) {
  TVXRSesionFTP* s = nullptr;
  const std::string r = RemotaDe(nom, &s);
  if (s == nullptr) return false;
  TStringErr_i err;
  return s->ChangeDir(r.c_str(), err, true);
}

int64_t Tamanyo(const TStringNomFitx& nom) {
  TVXRSesionFTP* s = nullptr;
  const std::string r = RemotaDe(nom, &s);
  return s != nullptr ? s->GetFileSize(r.c_str(), false) : -1;
}

bool Fecha(const TStringNomFitx& nom, TTempsUTC& fecha) {
  TStringErr_i err;
  return EnSuCarpeta(nom, err, [&fecha](TVXRSesionFTP& s, const std::string&, const std::string& nombre) {
    char texto[80] = {0};
    if (!s.GetFileDate(nombre.c_str(), texto, false)) return false;
    // A reply that holds no full date is no date.
    if (std::strlen(texto) <= 13) return false;
    TTempsUTC leida;
    if (!leida.Lee_Fecha_aaaammddhhmmss(texto)) return false;
    fecha = leida;
    return true;
  });
}

bool Borra(const TStringNomFitx& nom, TStringErr& err) {
  return EnSuCarpeta(nom, err, [&err](TVXRSesionFTP& s, const std::string&, const std::string& nombre) {
    return s.Delete(nombre.c_str(), err);
  });
}

// The folder exists afterwards: an existing one succeeds, missing parents come first.
bool CreaRemota(TVXRSesionFTP* s, const std::string& r, TStringErr& err, int profundidad) {
  TStringErr_i scratch;
  if (s->ChangeDir(r.c_str(), scratch, false)) return true;
  if (r == "/" || r.empty() || profundidad > 64) return false;
  std::string padre;
  std::string nombre;
  Separa(r, padre, nombre);
  if (nombre.empty()) return false;
  if (!padre.empty() && !CreaRemota(s, padre, err, profundidad + 1)) return false;
  if (s->CreateDir(r.c_str(), err, false)) return true;
  return s->ChangeDir(r.c_str(), scratch, false);
}

bool CreaCarpeta(const TStringNomFitx& nom, TStringErr& err) {
  TVXRSesionFTP* s = nullptr;
  const std::string r = SinBarraFinal(RemotaDe(nom, &s));
  if (s == nullptr) return false;
  TIsProcessingM g(s);
  return CreaRemota(s, r.empty() ? std::string("/") : r, err, 0);
}

bool BorraCarpeta(const TStringNomFitx& nom, TStringErr& err) {
  TVXRSesionFTP* s = nullptr;
  const std::string r = SinBarraFinal(RemotaDe(nom, &s));
  return EnSuCarpeta(s, r, err, [&err](TVXRSesionFTP& ses, const std::string&, const std::string& nombre) {
    return ses.DeleteDir(nombre.c_str(), err);
  });
}

bool CopiaHacia(const TStringNomFitx& src, const TStringNomFitx& dest, TMonitorProc* monitor, TStringErr& err) {
  return EnSuCarpeta(
      dest, err,
      [&](TVXRSesionFTP& s, const std::string& r, const std::string&) {
        return s.Envia_Archivo(src, r.c_str(), err, monitor, false);
      },
      monitor);
}

bool CopiaDesde(const TStringNomFitx& src, const TStringNomFitx& dest, TMonitorProc* monitor, TStringErr& err) {
  return EnSuCarpeta(
      src, err,
      [&](TVXRSesionFTP& s, const std::string& r, const std::string&) {
        return s.Descarga_Archivo(r.c_str(), dest, err, monitor, nullptr);
      },
      monitor);
}

bool PermiteEspacio(const TStringNomFitx& nom, uint32_t sizeKb) {
  TVXRSesionFTP* s = nullptr;
  RemotaDe(nom, &s);
  return s != nullptr && s->Allow_Disk_Space(sizeKb);
}

const TOperacionesVXR& OperacionesFTP() {
  static const TOperacionesVXR ops = [] {
    TOperacionesVXR o;
    o.Conectado = Conectado;
    o.ExisteArchivo = ExisteArchivo;
    o.ExisteCarpeta = ExisteCarpeta;
    o.Tamanyo = Tamanyo;
    o.Fecha = Fecha;
    o.Borra = Borra;
    o.CreaCarpeta = CreaCarpeta;
    o.BorraCarpeta = BorraCarpeta;
    o.CopiaHacia = CopiaHacia;
    o.CopiaDesde = CopiaDesde;
    o.PermiteEspacio = PermiteEspacio;
    return o;
  }();
  return ops;
}

bool SmellFTP(const TStringNomFitx& nom) {
  DString r;
  return TFicheroVXR_FTP::SmellFTPPath_VXR(nom, r) != nullptr;
}

TFicheroVXR_Base* CreaFTP(const TStringNomFitx&) { return new TFicheroVXR_FTP(); }

bool UnidadFTP(const TStringNomFitx& nom, DString& unidad) {
  if (!SmellFTP(nom)) return false;
  unidad = "FTP1:/";
  return true;
}

void RegistraFTP() {
  static std::once_flag once;
  std::call_once(once, [] {
    TBackEndVXR be;
    be.Smell = SmellFTP;
    be.Crea = CreaFTP;
    be.Unidad = UnidadFTP;
    be.ops = &OperacionesFTP();
    RegistraBackEndVXR(BACKEND_VXR_FTP, be);
  });
}

}  // namespace

// ---------------------------------------------------------------- registration

int TFicheroVXR_FTP::Push_VXRSesionFTP(TVXRSesionFTP* session) {
  RegistraFTP();
  g_sesion.store(session);
  return 1;
}

void TFicheroVXR_FTP::Cancel_VXRSesionFTP(TVXRSesionFTP*) { g_sesion.store(nullptr); }

TVXRSesionFTP* TFicheroVXR_FTP::SmellFTPPath_VXR(const char* nom, DString& remote) {
  TVXRSesionFTP* s = g_sesion.load();
  if (s == nullptr || nom == nullptr || std::strncmp(nom, kPrefijo, kLenPrefijo) != 0) return nullptr;
  remote = nom + kLenPrefijo;
  return s;
}

TVXRSesionFTP* TFicheroVXR_FTP::SmellFTPPath_VXR(const TStringNomFitx& nom, DString& remote) {
  return SmellFTPPath_VXR(nom.str.c_str(), remote);
}

// ---------------------------------------------------------------- the back-end

TFicheroVXR_FTP::TFicheroVXR_FTP()
    : ftp(nullptr), _Stdio(nullptr), pointer(0), size(0), modo(0), escritura_fallida(false), descartado(false) {}

TFicheroVXR_FTP::~TFicheroVXR_FTP() {
  if (_Stdio != nullptr) {
    TStringErr_i err;
    Cierra(&err);
  }
}

DString TFicheroVXR_FTP::RutaRemota() const {
  DString r(path);
  r << "/";
  r << nomf;
  return r;
}

bool TFicheroVXR_FTP::Abre(const TStringNomFitx& nom, int& _modo, TStringErr* pstr_error, TMonitorProc* monitor) {
  TStringErr_i local;
  TStringErr& err = pstr_error != nullptr ? *pstr_error : local;
  TVXRSesionFTP* s = nullptr;
  const std::string r = RemotaDe(nom, &s);
  if (s == nullptr) {
    err = "Error, TFicheroVXR_FTP::Abre, err1";
    return false;
  }
  const size_t barra = r.rfind('/');
  if (barra == std::string::npos) {
    err = "Error, TFicheroVXR_FTP::Abre, err2";
    return false;
  }
  const std::string carpeta = r.substr(0, barra);
  TIsProcessingM g(s, monitor);
  if (!s->ChangeDir(carpeta.empty() ? "/" : carpeta.c_str(), err, true)) return false;
  path = carpeta.c_str();
  nomf = r.substr(barra + 1).c_str();
  pointer = 0;
  size = 0;
  ftp = nullptr;
  modo = _modo;
  temp = TemporalUnico();
  const DString remoto = RutaRemota();

  const bool escribe = (modo & (FITX_VXR_GUARDAR | FITX_VXR_APPEND | FITX_VXR_LEERESCRIBIR)) != 0;
  if (!(modo & FITX_VXR_GUARDAR)) {
    // Reading, appending and updating start from the device's file.
    size = s->GetFileSize(remoto.c_str(), false);
    bool falta = size < 0;
    if (falta && (modo & FITX_VXR_APPEND)) {
      // A size the device did not give is no proof that the file is missing, and
      // an append that started empty would replace it at close with the new bytes
      // alone: the download decides, and only a refused one starts empty.
      TStringErr_i intento;
      if (s->Descarga_Archivo(remoto.c_str(), temp, intento, monitor, nullptr)) {
        falta = false;
      } else if (!DescargaRechazada(s)) {
        err = intento;
        TFitxUtils::Delete_File(temp, nullptr);
        return false;
      }
    } else if (!s->Descarga_Archivo(remoto.c_str(), temp, err, monitor, nullptr)) {
      TFitxUtils::Delete_File(temp, nullptr);
      return false;
    }
    if (falta) size = 0;
  }
  TFicheroVXR_Base* be = FicheroVXR_new_Stdio();
  if (!be->Abre(temp, _modo, &err, monitor)) {
    delete be;
    TFitxUtils::Delete_File(temp, nullptr);
    return false;
  }
  _Stdio = be;
  // Every open that may have changed the file takes it back to the device at close.
  if (escribe) ftp = s;
  return true;
}

bool TFicheroVXR_FTP::Cierra(TStringErr* pstr_error) {
  bool ok = true;
  if (_Stdio != nullptr) {
    TStringErr_i err_local;
    // A buffered stream writes its last bytes only here: a close that could not
    // write them left a cut copy, which is as failed as a refused write.
    if (!_Stdio->Cierra(&err_local)) escritura_fallida = true;
    delete _Stdio;
    _Stdio = nullptr;
    if (ftp != nullptr && descartado && !escritura_fallida) {
      // Nothing was to be kept: the device's file stays as it was.
    } else if (ftp != nullptr && escritura_fallida) {
      // A file with a failed write in it never replaces the device's file.
      ok = false;
      if (pstr_error != nullptr) *pstr_error = "Error writing the local copy of the FTP file";
    } else if (ftp != nullptr) {
      TMonitorProc monitor;
      TStringErr_i err;
      ok = ftp->Envia_Archivo(temp, RutaRemota().c_str(), err, &monitor, false);
      if (!ok && pstr_error != nullptr) *pstr_error = err;
    }
    TFitxUtils::Delete_File(temp, nullptr);
  }
  ftp = nullptr;
  escritura_fallida = false;
  descartado = false;
  return ok;
}

void TFicheroVXR_FTP::DescartaEscrito() {
  if (ftp != nullptr) descartado = true;
}

bool TFicheroVXR_FTP::Abierto() { return _Stdio != nullptr && _Stdio->Abierto(); }

bool TFicheroVXR_FTP::LeeBytes(void* ptr, int n, int& leidos) {
  leidos = 0;
  if (_Stdio != nullptr) return _Stdio->LeeBytes(ptr, n, leidos);
  return false;
}

bool TFicheroVXR_FTP::GuardaBytes(const void* ptr, int n) {
  const bool ok = _Stdio != nullptr && _Stdio->GuardaBytes(ptr, n);
  if (!ok) escritura_fallida = true;
  return ok;
}

bool TFicheroVXR_FTP::Posicionate64(int64_t pos) {
  if (_Stdio != nullptr) return _Stdio->Posicionate64(pos);
  pointer = pos;
  return true;
}

bool TFicheroVXR_FTP::eof() {
  if (_Stdio != nullptr) return _Stdio->eof();
  return pointer >= size;
}

int64_t TFicheroVXR_FTP::PosActual64() { return _Stdio != nullptr ? _Stdio->PosActual64() : pointer; }

int64_t TFicheroVXR_FTP::FileSize64() { return _Stdio != nullptr ? _Stdio->FileSize64() : size; }

// ---------------------------------------------------------------- iterator

void TIteradorFitx_FTP_Abre(TIteradorFitx& it, const TStringNomFitx& hot) {
  DString remota;
  TVXRSesionFTP* s = TFicheroVXR_FTP::SmellFTPPath_VXR(hot, remota);
  if (s == nullptr) return;
  it.ftp = new TVXRSesionFTP_B(s);
  TStringErr_i err;
  if (!it.ftp->MakeList(hot, remota, err)) Warning_Orvela(75001, err.c_str(), 2);
}

bool TIteradorFitx_FTP_Siguiente(TIteradorFitx& it) {
  it.tamany = 0;
  if (it.ftp == nullptr) return false;
  DString nombre;
  bool d = false;
  it.ftp->GetNext(nombre, d);
  it.fitx.str = nombre;
  it.es_dir = d;
  return !nombre.is_null();
}

void TIteradorFitx_FTP_Cierra(TIteradorFitx& it) {
  delete it.ftp;
  it.ftp = nullptr;
}
