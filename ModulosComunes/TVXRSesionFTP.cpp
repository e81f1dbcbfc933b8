#include "TVXRSesionFTP.h"

#include <cstring>
#include <string>

#include "FormatoTexto.h"
#include "TCriticalSectionVXR.h"
#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TInternetVXR.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "VLogG.h"

namespace {

constexpr int kPwdBuf = 1000;
constexpr int kFechaBuf = 80;
const char* const kDesconectado = "Device disconnected. Reconnect it, please";

// '\' to '/' when asked.
std::string Remota(const char* path, bool conv) {
  std::string r(path != nullptr ? path : "");
  if (conv) {
    for (char& c : r) {
      if (c == '\\') c = '/';
    }
  }
  return r;
}

// A remote argument that would end the command line early is refused before anything is sent.
bool ArgOk(const char* s) { return s == nullptr || std::strpbrk(s, "\r\n") == nullptr; }

void ErrorArg(TStringErr& err, const char* arg) {
  err = "Invalid character in an FTP argument";
  VLogG("TVXRSesionFTP", SVL_ERR, Log_Local, 0, NETWORK_TAG, "refused an argument holding a line break (%d bytes)",
        arg != nullptr ? static_cast<int>(std::strlen(arg)) : 0);
}

// The session's lock without the slow-hold warning: a login or a transfer holds it
// for as long as the device takes.
class Cerrojo {
 public:
  explicit Cerrojo(TCriticalSectionVXR* c) : c_(c) { c_->Entra("TVXRSesionFTP"); }
  ~Cerrojo() { c_->Sale(); }
  Cerrojo(const Cerrojo&) = delete;
  Cerrojo& operator=(const Cerrojo&) = delete;

 private:
  TCriticalSectionVXR* c_;
};

}  // namespace

// ---------------------------------------------------------------- guard

namespace {

int MonitorParado(void* monitor) { return static_cast<TMonitorProc*>(monitor)->HayStop() ? 1 : 0; }

// The engine's reason for the last failure, for an error text ("" when none).
const char* MotivoDe(netbuf* c) { return c != nullptr ? FtpMotivoTexto(c->motivo) : ""; }

// " (reason)" after an error text when the engine gave up on a limit or a cancel.
void AnyadeMotivo(TStringErr& err, netbuf* c) {
  const char* m = MotivoDe(c);
  if (*m == '\0') return;
  DString t(err.c_str());
  t << " (";
  t << m;
  t << ")";
  err = t;
}

}  // namespace

TIsProcessingM::TIsProcessingM(TVXRSesionFTP* _s, TMonitorProc* monitor) : s(_s), cancel_puesto_(nullptr) {
  s->sec->Entra("TIsProcessingM");
  s->is_processing.fetch_add(1);
  netbuf* c = s->hFtp;
  if (c != nullptr) {
    // Each operation reports its own reason for giving up.
    c->motivo = FTPLIB_MOTIVO_NONE;
    if (monitor != nullptr && c->cancelcb == nullptr) {
      c->cancelcb = MonitorParado;
      c->cancelarg = monitor;
      cancel_puesto_ = c;
    }
  }
}

TIsProcessingM::~TIsProcessingM() {
  if (cancel_puesto_ != nullptr && cancel_puesto_ == s->hFtp) {
    cancel_puesto_->cancelcb = nullptr;
    cancel_puesto_->cancelarg = nullptr;
  }
  s->is_processing.fetch_sub(1);
  s->sec->Sale();
}

// ---------------------------------------------------------------- session

TVXRSesionFTP::TVXRSesionFTP()
    : downoadFilePart(false), sec(new TCriticalSectionVXR()), hFtp(nullptr), is_processing(0) {}

TVXRSesionFTP::~TVXRSesionFTP() {
  Close();
  delete sec;
  sec = nullptr;
}

bool TVXRSesionFTP::Init(TInternetVXR& inet, const char* server, const char* user, const char* password,
                         TStringErr& err, bool pasivo, int port) {
  (void)pasivo;  // data connections are always passive
  if (!inet.InitProxy(err)) return false;
  Cerrojo g(sec);
  if (hFtp != nullptr) {
    err = "TVXRSesionFTP::Init FTPLIB already connected";
    return false;
  }
  DString host(server != nullptr ? server : "");
  if (port > 0) {
    host << ":";
    host << port;
  }
  netbuf* conn = nullptr;
  if (!FtpConnect(host.c_str(), &conn)) {
    err = strErr_NoServ.is_null() ? "Unable to conect to the FTP server" : strErr_NoServ.c_str();
    return false;
  }
  if (!FtpLogin(user != nullptr ? user : "anonymous", password != nullptr ? password : "anonymous", conn)) {
    const char* fmt = strErr_Login.is_null() ? "Login failure %s" : strErr_Login.c_str();
    err = FormatoConTexto(fmt, FtpLastResponse(conn));
    // The connection that did not log in is not kept.
    FtpQuit(conn);
    return false;
  }
  hFtp = conn;
  return true;
}

bool TVXRSesionFTP::ExistsConnection() {
  Cerrojo g(sec);
  return hFtp != nullptr;
}

bool TVXRSesionFTP::IsConnected() {
  TIsProcessingM g(this);
  if (hFtp == nullptr) return false;
  char buf[kPwdBuf];
  return FtpPwd(buf, kPwdBuf, hFtp) != 0;
}

void TVXRSesionFTP::Close() {
  Cerrojo g(sec);
  if (hFtp != nullptr) FtpQuit(hFtp);
  hFtp = nullptr;
}

bool TVXRSesionFTP::ChangeDir(const char* path, TStringErr& err, bool change_from_winformat) {
  TIsProcessingM g(this);
  if (!ArgOk(path)) {
    ErrorArg(err, path);
    return false;
  }
  std::string r = Remota(path, change_from_winformat);
  if (!IsConnected()) {
    err = kDesconectado;
    return false;
  }
  if (r.empty()) r = "/";
  for (int intento = 0; intento < 2; ++intento) {
    if (FtpChdir(r.c_str(), hFtp)) return true;
  }
  DString texto("Error in FTP ChangeDir");
  texto << " .Error=";
  // A limit the engine met says more than the "connection lost" that follows it.
  const char* motivo = MotivoDe(hFtp);
  texto << (*motivo != '\0' ? motivo : FtpLastResponse(hFtp));
  err = texto;
  return false;
}

bool TVXRSesionFTP::GetCurrentDir(TStringNomFitx& path, TStringErr& err) {
  TIsProcessingM g(this);
  char buf[kPwdBuf];
  if (hFtp == nullptr || !FtpPwd(buf, kPwdBuf, hFtp)) {
    err = "Error in FTP GetCurrentDir";
    return false;
  }
  for (char* p = buf; *p != '\0'; ++p) {
    if (*p == '\\') *p = '/';
  }
  path.str = buf;
  return true;
}

bool TVXRSesionFTP::CreateDir(const char* path, TStringErr& err, bool change_from_winformat) {
  TIsProcessingM g(this);
  if (!ArgOk(path)) {
    ErrorArg(err, path);
    return false;
  }
  const std::string r = Remota(path, change_from_winformat);
  if (hFtp == nullptr || !FtpMkdir(r.c_str(), hFtp)) {
    err = "Error in FTP CreateDir";
    return false;
  }
  return true;
}

namespace {

// Splits at every CR and LF; empty lines dropped. A double quote in a name is a
// character of that name: one without its pair must not join the next entry to it.
void PartirLineas(const char* texto, VectorS<DString>& lista) {
  std::string linea;
  for (const char* p = texto; *p != '\0'; ++p) {
    const char c = *p;
    if (c == '\r' || c == '\n') {
      if (!linea.empty()) lista.Anyade(DString(linea.c_str()), -1);
      linea.clear();
      continue;
    }
    linea += c;
  }
  if (!linea.empty()) lista.Anyade(DString(linea.c_str()), -1);
}

// A name from a listing may only name an entry of that folder. A line break in it
// means lines of the listing ran together; a double quote is no character of a
// file name that the PC side can hold. No command could name such an entry anyway.
bool NombreAceptable(const DString& entrada) {
  const char* n = entrada.c_str();
  if (*n == '/') ++n;
  if (*n == '\0' || std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) return false;
  return std::strpbrk(n, "/\\\r\n\"") == nullptr;
}

}  // namespace

namespace {

bool Cifra(char c) { return c >= '0' && c <= '9'; }

// The listing date's time of day: "h:mm " or "hh:mm " with the ':' at p.
bool EsHora(const std::string& l, size_t p) {
  return p >= 1 && Cifra(l[p - 1]) && p + 3 < l.size() && Cifra(l[p + 1]) && Cifra(l[p + 2]) && l[p + 3] == ' ';
}

}  // namespace

void Limpia_Dir_Ftp(DString& linea) {
  const std::string l(linea.c_str());
  const bool es_dir = !l.empty() && l[0] == 'd';
  size_t inicio = 62;
  const size_t dos_puntos = l.find(':');
  bool dudoso = false;
  if (dos_puntos != std::string::npos && dos_puntos > 0 && dos_puntos < 62) {
    if (EsHora(l, dos_puntos)) {
      inicio = dos_puntos + 4;
    } else {
      // A ':' before the name's column that is no time of day belongs to a name that
      // starts earlier (a date with a year): where it starts is unknown, and a part of
      // it would name another entry.
      dudoso = true;
    }
  }
  const std::string nombre = !dudoso && inicio < l.size() ? l.substr(inicio) : std::string();
  DString out;
  if (es_dir) out << "/";
  out << nombre.c_str();
  linea = out;
}

bool TVXRSesionFTP::ListaArchivos(VectorS<DString>& lista, TStringErr& err) {
  TIsProcessingM g(this);
  TDataIOWriteDString texto;
  if (hFtp == nullptr || !FtpDir_VXR(&texto.io, nullptr, hFtp, true)) {
    err = "Error in TVXRSesionFTP::ListaArchivos";
    AnyadeMotivo(err, hFtp);
    return false;
  }
  VectorS<DString> lineas(10, 10);
  PartirLineas(texto.c_str(), lineas);
  for (int i = 0; i < lineas.Numero(); ++i) {
    DString entrada(lineas[i]);
    Limpia_Dir_Ftp(entrada);
    if (!NombreAceptable(entrada)) {
      VLogG("ListaArchivos", SVL_WARNING, Log_Local, 0, NETWORK_TAG, "listing entry dropped: \"%s\"",
            lineas[i].c_str());
      continue;
    }
    lista.Anyade(entrada, -1);
  }
  return true;
}

bool TVXRSesionFTP::Envia_Archivo(const TStringNomFitx& local, const char* remote, TStringErr& err,
                                  TMonitorProc* monitor, bool) {
  TIsProcessingM g(this, monitor);
  if (!ArgOk(remote)) {
    ErrorArg(err, remote);
    return false;
  }
  if (!IsConnected()) {
    err = kDesconectado;
    return false;
  }
  if (!TFitxUtils::Verifica_Existencia_Archivo(local, 0)) {
    DString t("TVXRSesionFTP::Envia_Archivo Error verifying source file ");
    t << local.nom_total();
    err = t;
    return false;
  }
  const std::string destino = Remota(remote, false);
  const std::string temporal = destino + ".$$$";
  auto abre = [&](TFicheroVXR& f) {
    TStringErr_i e;
    if (f.Abre(local, FITX_VXR_LEER | FITX_VXR_BINARIO, &e)) return true;
    DString t("Error opening local file in Send FTP function ");
    t << local.nom_total();
    err = t;
    return false;
  };
  auto sube = [&](const std::string& nombre) {
    TFicheroVXR f;
    if (!abre(f)) return false;
    if (monitor != nullptr) monitor->Start(f.FileSize64());
    TDataIOTFicheroVXR io(&f, true, monitor);
    const bool ok = FtpPut_VXR(&io.io, nombre.c_str(), FTPLIB_IMAGE, hFtp) != 0;
    f.Cierra();
    return ok;
  };
  // The target is replaced only by a complete file: the bytes go beside it first.
  if (!sube(temporal)) {
    err = "Error sending to the FTP server";
    AnyadeMotivo(err, hFtp);
    FtpDelete(temporal.c_str(), hFtp);
    return false;
  }
  if (FtpRename(temporal.c_str(), destino.c_str(), hFtp)) return true;
  // A server that will not rename gets the file under its own name.
  const bool ok = sube(destino);
  if (!ok) {
    err = "Error sending to the FTP server";
    AnyadeMotivo(err, hFtp);
  }
  FtpDelete(temporal.c_str(), hFtp);
  if (!ok) return false;
  return true;
}

bool TVXRSesionFTP::Descarga_Archivo(const char* remote, const TStringNomFitx& local, TStringErr& err,
                                     TMonitorProc* monitor, int*) {
  TIsProcessingM g(this, monitor);
  if (hFtp == nullptr) {
    err = "Error downloading ftp file: ftp not login";
    return false;
  }
  if (!ArgOk(remote)) {
    ErrorArg(err, remote);
    return false;
  }
  TStringNomFitx destino(local);
  if (downoadFilePart) destino.str << ".part";
  TFicheroVXR f;
  TStringErr_i e;
  if (!f.Abre(destino, FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_64BITS | FITX_VXR_TEMPINTERMEDIO, &e)) {
    DString t("Error opening local file in download FTP function ");
    t << destino.nom_total();
    err = t;
    return false;
  }
  // The size the device announces is what a complete copy holds: a transfer that
  // ends early with a "226" is no complete copy.
  int64_t anunciado = -1;
  if (!FtpSize(remote, &anunciado, FTPLIB_IMAGE, hFtp)) anunciado = -1;
  if (monitor != nullptr && anunciado > 0) monitor->Start(anunciado);
  TDataIOTFicheroVXR io(&f, false, monitor);
  // A device that keeps sending past what it announced would fill the disk before
  // its "226": the transfer ends at the first byte beyond the announced size.
  io.limite = anunciado;
  bool ok = FtpGet_VXR(&io.io, remote, FTPLIB_IMAGE, hFtp, 0) != 0;
  const bool corto = (ok && anunciado >= 0 && io.movidos != anunciado) || io.excedido;
  if (corto) ok = false;
  // The temporary file replaces the target only after a complete transfer.
  TStringErr_i err_cierre;
  if (!f.CierraEx(ok, &err_cierre) && ok) ok = false;
  if (!ok) {
    DString t("Error reading FTP, FtpGet_VXR, file=");
    t << remote;
    if (io.excedido) {
      t << " (more than the ";
      t << static_cast<long long>(anunciado);
      t << " bytes announced)";
      VLogG("TVXRSesionFTP", SVL_ERR, Log_Local, 0, NETWORK_TAG, "download of %s: more than the %lld bytes announced",
            remote, static_cast<long long>(anunciado));
    } else if (corto) {
      t << " (";
      t << static_cast<long long>(io.movidos);
      t << " bytes received, ";
      t << static_cast<long long>(anunciado);
      t << " announced)";
      VLogG("TVXRSesionFTP", SVL_ERR, Log_Local, 0, NETWORK_TAG, "download of %s: %lld bytes received, %lld announced",
            remote, static_cast<long long>(io.movidos), static_cast<long long>(anunciado));
    }
    err = t;
    if (!corto) AnyadeMotivo(err, hFtp);
    return false;
  }
  if (downoadFilePart) {
    TFitxUtils::Delete_File(local, nullptr);
    if (!TFitxUtils::Move_File(destino, local, &err, false)) {
      err << "Error writing locale file in download FTP";
      return false;
    }
  }
  return true;
}

bool TVXRSesionFTP::Descarga_Archivo_Mem(const char* remote, void* mem, int size, int64_t pos, TStringErr& err,
                                         TMonitorProc* monitor) {
  TIsProcessingM g(this, monitor);
  DString t("Error in TVXRSesionFTP::Descarga_Archivo_Mem ");
  t << (remote != nullptr ? remote : "");
  if (hFtp == nullptr || mem == nullptr || size < 0 || !ArgOk(remote)) {
    err = t;
    return false;
  }
  TDataIOMem io(mem, size, false, monitor);
  if (!FtpGet_VXR(&io.io, remote, FTPLIB_IMAGE, hFtp, pos)) {
    err = t;
    AnyadeMotivo(err, hFtp);
    return false;
  }
  return true;
}

int64_t TVXRSesionFTP::GetFileSize(const char* remote, bool change_from_winformat) {
  TIsProcessingM g(this);
  if (hFtp == nullptr || !ArgOk(remote)) return -1;
  const std::string r = Remota(remote, change_from_winformat);
  int64_t size = 0;
  if (!FtpSize(r.c_str(), &size, FTPLIB_IMAGE, hFtp)) return -1;
  return size;
}

bool TVXRSesionFTP::GetFileDate(const char* remote, char* date, bool change_from_winformat) {
  TIsProcessingM g(this);
  if (hFtp == nullptr || date == nullptr || !ArgOk(remote)) return false;
  const std::string r = Remota(remote, change_from_winformat);
  return FtpModDate(r.c_str(), date, kFechaBuf, hFtp) != 0;
}

bool TVXRSesionFTP::Delete(const char* remote, TStringErr&) {
  TIsProcessingM g(this);
  if (hFtp == nullptr || !ArgOk(remote)) return false;
  return FtpDelete(remote, hFtp) != 0;
}

bool TVXRSesionFTP::DeleteDir(const char* remote, TStringErr&) {
  TIsProcessingM g(this);
  if (hFtp == nullptr || !ArgOk(remote)) return false;
  return FtpRmdir(remote, hFtp) != 0;
}

bool TVXRSesionFTP::Allow_Disk_Space(uint32_t sizeKb) {
  TIsProcessingM g(this);
  return IsConnected() && FtpAllowDiskSpace(sizeKb, hFtp) != 0;
}

bool TVXRSesionFTP::DoFtpCommand(bool site, const char* command, DString&) {
  TIsProcessingM g(this);
  if (!site || hFtp == nullptr || command == nullptr || !ArgOk(command)) return false;
  return FtpSite(command, hFtp) != 0;
}

// ---------------------------------------------------------------- adapters

TDataIOFtpCpp::TDataIOFtpCpp() : Monitor(nullptr) {
  io.FuncIO = &TDataIOFtpCpp::FuncIOc;
  io.context = this;
}

int TDataIOFtpCpp::FuncIOc(void* context, void* data, int* length) {
  TDataIOFtpCpp* self = static_cast<TDataIOFtpCpp*>(context);
  if (self == nullptr || length == nullptr) return 0;
  TMonitorProc* m = self->Monitor;
  if (m != nullptr) {
    if (m->HayStop()) return 0;
    if (data == nullptr && *length > 0) {
      m->Start(*length);
      return 1;
    }
  }
  const bool ok = self->FuncIOcp(data, *length);
  // Counted after the adapter: an upload is offered whole blocks but moves what it filled.
  if (m != nullptr && data != nullptr) {
    m->Incre(*length);
    const int64_t total = m->pasostot.load();
    const int64_t hechos = m->iGetnpasos();
    if (total >= 1024 && hechos >= 1024) {
      DString t("KBytes: ");
      t << static_cast<long long>(hechos / 1024);
      t << "/";
      t << static_cast<long long>(total / 1024);
      m->texto_proceso = t;
    }
  }
  return ok ? 1 : 0;
}

TDataIOTFicheroVXR::TDataIOTFicheroVXR(TFicheroVXR* _fitx, bool _leer, TMonitorProc* monitor)
    : fitx(_fitx), leer(_leer), sizetot(0), movidos(0) {
  Monitor = monitor;
  if (leer && fitx != nullptr) sizetot = fitx->FileSize64();
}

bool TDataIOTFicheroVXR::FuncIOcp(void* data, int& length) {
  if (data == nullptr) return true;
  if (leer) {
    if (length > sizetot) length = static_cast<int>(sizetot);
    sizetot -= length;
    if (length <= 0) return true;
    const bool ok = fitx->LeeBytes(data, length);
    if (ok) movidos += length;
    return ok;
  }
  if (limite >= 0 && length > limite - movidos) {
    excedido = true;
    return false;
  }
  const bool ok = fitx->GuardaBytes(data, length);
  if (ok) movidos += length;
  return ok;
}

TDataIOMem::TDataIOMem(void* mem, int64_t len, bool _leer, TMonitorProc* monitor)
    : memptr(static_cast<char*>(mem)), memptr0(static_cast<char*>(mem)), leer(_leer), lentot(len) {
  Monitor = monitor;
}

bool TDataIOMem::FuncIOcp(void* data, int& length) {
  if (data == nullptr) return true;
  if (length > lentot) length = static_cast<int>(lentot);
  if (length <= 0) {
    length = 0;
    return true;
  }
  if (leer) {
    std::memcpy(data, memptr, static_cast<size_t>(length));
  } else {
    std::memcpy(memptr, data, static_cast<size_t>(length));
  }
  memptr += length;
  lentot -= length;
  return true;
}

TDataIOWriteDString::TDataIOWriteDString() {}

bool TDataIOWriteDString::FuncIOcp(void* data, int& length) {
  if (data == nullptr) return true;
  // The engine's line reading leaves a NUL after the block.
  std::string bloque(static_cast<const char*>(data), static_cast<size_t>(length));
  *static_cast<DString*>(this) << bloque.c_str();
  return true;
}

// ---------------------------------------------------------------- iterator listing

TVXRSesionFTP_B::TVXRSesionFTP_B(TVXRSesionFTP* _ftp) : ftp(_ftp), lista(10, 10), n(0) {}

bool TVXRSesionFTP_B::MakeList(const TStringNomFitx& hot0, const DString& hot0s, TStringErr& strErr) {
  std::string h(hot0.str.c_str());
  const size_t p = h.rfind('/');
  if (p != std::string::npos && p > 0) h.resize(p);
  hot1 = h.c_str();
  std::string carpeta(hot0s.c_str());
  const size_t q = carpeta.rfind('/');
  carpeta = q != std::string::npos ? carpeta.substr(0, q) : std::string();
  if (carpeta.empty()) carpeta = "/";
  n = 0;
  if (ftp == nullptr) return false;
  // The folder change and its listing are one operation for other users of the session.
  TIsProcessingM g(ftp);
  if (!ftp->ChangeDir(carpeta.c_str(), strErr, true)) return false;
  return ftp->ListaArchivos(lista, strErr);
}

void TVXRSesionFTP_B::GetNext(DString& str, bool& es_dir) {
  str = "";
  es_dir = false;
  if (n >= lista.Numero()) return;
  const char* nombre = lista[n].c_str();
  ++n;
  if (*nombre == '/') {
    es_dir = true;
    ++nombre;
  }
  DString out(hot1);
  out << "/";
  out << nombre;
  str = out;
}
