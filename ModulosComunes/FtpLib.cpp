#include "FtpLib.h"

#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TDeploymentSettings.h"
#include "TFicheroVXR.h"
#include "VLogG.h"
#include "platform/lasterror.h"
#include "platform/services.h"
#include "platform/socket.h"

namespace {

// Command-length limits: longer commands fail before anything is sent.
constexpr size_t kMaxCmdLine = 253;
constexpr size_t kMaxPathShort = 249;  // SITE, DELE, SIZE, MDTM, RNFR, RNTO
constexpr size_t kMaxPathDir = 250;    // MKD, CWD, RMD
constexpr size_t kMaxLogin = 57;
constexpr size_t kMaxAccess = 256;
constexpr int kActiveAcceptMs = 30000;

// The engine's socket-level failures ("socket", "connect", "read"...), to the log.
void Falla(const char* what) {
  VLogG("FtpLib", SVL_ERR, Log_Local, 0, NETWORK_TAG, "%s: socket error %u", what,
        static_cast<unsigned>(plat::GetLastError()));
}

void SetResponse(netbuf* nb, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void SetResponse(netbuf* nb, const char* fmt, ...) {
  if (nb == nullptr) return;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(nb->response, sizeof nb->response, fmt, ap);
  va_end(ap);
}

bool TieneCRLF(const char* s) { return s != nullptr && std::strpbrk(s, "\r\n") != nullptr; }

// "PASS" and its argument never reach a log.
void TrazaComando(const char* cmd) {
  if (GetLogLevel() < SVL_DEBUG) return;
  if (std::strncmp(cmd, "PASS", 4) == 0 && (cmd[4] == ' ' || cmd[4] == '\0')) cmd = "PASS";
  VLogG("FtpSendCmd", SVL_DEBUG, Log_Local, 0, NETWORK_TAG, "> %s", cmd);
}

int ConnectTimeoutMs() { return TDeploymentSettings::FtpConnectTimeout(); }
int ReceiveTimeoutMs() { return TDeploymentSettings::FtpReceiveTimeout(); }

int64_t AhoraMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A receive time-out of 0 ("no limit") would let a silent server hold the engine.
int64_t PlazoMs(const netbuf* nb) {
  return nb->recv_timeout_ms > 0 ? nb->recv_timeout_ms : TDeploymentSettings::kDefaultFtpReceiveTimeoutMs;
}

// Bytes a data connection must move within one window to earn the next.
int64_t MinimoVentana(const netbuf* nb) {
  const int64_t ms = PlazoMs(nb);
  return (ms > 1000 ? ms : 1000) * FTPLIB_MIN_WINDOW_BYTES / 1000;
}

// Records on the control connection why an operation gave up, with its text.
void Motivo(netbuf* nb, int motivo) {
  netbuf* c = nb->dir == FTPLIB_CONTROL ? nb : nb->ctrl;
  VLogG("FtpLib", SVL_ERR, Log_Local, 0, NETWORK_TAG, "%s", FtpMotivoTexto(motivo));
  if (c == nullptr) return;
  c->motivo = motivo;
  SetResponse(c, "%s\n", FtpMotivoTexto(motivo));
}

// Waits until the socket can be read (or written) or nb->deadline_ms passes, asking
// the cancel hook at every step: 1 ready, 0 deadline passed, -1 cancelled or failed.
int Espera(netbuf* nb, bool escribir) {
  for (;;) {
    const int64_t resta = nb->deadline_ms - AhoraMs();
    if (resta <= 0) return 0;
    int paso = resta > INT_MAX ? INT_MAX : static_cast<int>(resta);
    if (nb->cancelcb != nullptr && paso > FTPLIB_CANCEL_STEP_MS) paso = FTPLIB_CANCEL_STEP_MS;
    const plat::SocketHandle h = nb->handle;
    const int r = escribir ? plat::WaitWritable(h, paso) : plat::WaitReadable(&h, 1, paso);
    if (r >= 0) return 1;
    if (plat::GetLastError() != plat::SOCK_ERR_TIMEDOUT) return -1;
    if (nb->cancelcb != nullptr && nb->cancelcb(nb->cancelarg) != 0) {
      Motivo(nb, FTPLIB_MOTIVO_CANCELLED);
      return -1;
    }
  }
}

// A data connection waits within its window: a window that moved too little, or a
// listing past its one window, ends the transfer. 1 ready, -1 given up.
int EsperaDatos(netbuf* nb, bool escribir) {
  for (;;) {
    if (AhoraMs() >= nb->deadline_ms) {
      if (nb->renew == 0) {
        Motivo(nb, FTPLIB_MOTIVO_TIMEOUT);
        return -1;
      }
      if (nb->window_bytes < MinimoVentana(nb)) {
        Motivo(nb, FTPLIB_MOTIVO_STALLED);
        return -1;
      }
      nb->deadline_ms = AhoraMs() + PlazoMs(nb);
      nb->window_bytes = 0;
    }
    const int r = Espera(nb, escribir);
    if (r != 0) return r;
  }
}

// Waits on any connection: a control connection within its reply's deadline.
int EsperaConexion(netbuf* nb, bool escribir) {
  if (nb->dir != FTPLIB_CONTROL) return EsperaDatos(nb, escribir);
  const int r = Espera(nb, escribir);
  if (r == 0) Motivo(nb, FTPLIB_MOTIVO_TIMEOUT);
  return r > 0 ? 1 : -1;
}

// One receive of what is there, waiting for it within the connection's limits: the
// count, 0 at the end, -1 on failure (the connection is then marked failed).
int64_t Recibe(netbuf* nb, void* buf, size_t len) {
  for (;;) {
    const int64_t n = plat::RecvNoWait(nb->handle, buf, len);
    if (n >= 0) {
      nb->window_bytes += n;
      return n;
    }
    if (plat::GetLastError() != plat::SOCK_ERR_WOULDBLOCK) {
      Falla("read");
      nb->failed = 1;
      return -1;
    }
    if (EsperaConexion(nb, false) < 0) {
      nb->failed = 1;
      return -1;
    }
  }
}

// Sends all bytes within the connection's limits; false on failure.
bool EnviaTodo(netbuf* nb, const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    const int64_t n = plat::SendNoWait(nb->handle, p, len);
    if (n > 0) {
      p += n;
      len -= static_cast<size_t>(n);
      nb->window_bytes += n;
      continue;
    }
    if (n == 0 || plat::GetLastError() != plat::SOCK_ERR_WOULDBLOCK) return false;
    if (EsperaConexion(nb, true) < 0) return false;
  }
  return true;
}

void AjustaTimeouts(plat::SocketHandle s, int ms) {
  plat::SetReceiveTimeout(s, ms);
  plat::SetSendTimeout(s, ms);
}

netbuf* NuevoNetbuf(int handle, int dir, bool con_buffer) {
  netbuf* nb = static_cast<netbuf*>(std::calloc(1, sizeof(netbuf)));
  if (nb == nullptr) {
    Falla("calloc");
    return nullptr;
  }
  if (con_buffer) {
    nb->buf = static_cast<char*>(std::calloc(FTPLIB_BUFSIZ, 1));
    if (nb->buf == nullptr) {
      Falla("calloc");
      std::free(nb);
      return nullptr;
    }
    nb->cget = nb->cput = nb->buf;
    nb->cleft = FTPLIB_BUFSIZ;
  }
  nb->handle = handle;
  nb->dir = dir;
  return nb;
}

void LiberaNetbuf(netbuf* nb) {
  if (nb == nullptr) return;
  std::free(nb->buf);
  std::free(nb);
}

// ---- the idle callback: waits for the socket in steps of idletime ----
int SocketWait(netbuf* nb) {
  if (nb->idlecb == nullptr || nb->dir != FTPLIB_READ) return 1;
  const int64_t ms = static_cast<int64_t>(nb->idletime.tv_sec) * 1000 + nb->idletime.tv_usec / 1000;
  if (ms <= 0) return 1;
  for (;;) {
    // The callback may keep answering "go on": the connection's own limits still hold.
    const int64_t resta = nb->deadline_ms - AhoraMs();
    if (resta <= 0) return 1;
    const plat::SocketHandle s = nb->handle;
    const int r = plat::WaitReadable(&s, 1, static_cast<int>(ms < resta ? ms : resta));
    if (r == 0) return 1;
    if (plat::GetLastError() != plat::SOCK_ERR_TIMEDOUT) return 0;
    if (nb->idlecb(nb, nb->xfered, nb->idlearg) == 0) return 0;
  }
}

// One receive into the line buffer: bytes read, 0 at the end, -1 on failure.
int LlenaBuffer(netbuf* nb) {
  if (nb->cavail == 0) {
    nb->cget = nb->cput = nb->buf;
    nb->cleft = FTPLIB_BUFSIZ;
  } else if (nb->cleft == 0) {
    std::memmove(nb->buf, nb->cget, static_cast<size_t>(nb->cavail));
    nb->cget = nb->buf;
    nb->cput = nb->buf + nb->cavail;
    nb->cleft = FTPLIB_BUFSIZ - nb->cavail;
  }
  if (!SocketWait(nb)) return -1;
  const int64_t n = Recibe(nb, nb->cput, static_cast<size_t>(nb->cleft));
  if (n < 0) return -1;
  nb->cput += n;
  nb->cavail += static_cast<int>(n);
  nb->cleft -= static_cast<int>(n);
  return static_cast<int>(n);
}

// One line up to and including its LF, at most max - 1 bytes, NUL-terminated, CR LF
// turned into LF. A reply line longer than that is read to its end and the rest
// dropped (reply); a data line goes on in the next call (data). -1 when nothing
// could be read.
int ReadLine(char* out, int max, netbuf* nb, bool reply) {
  if (max < 1) return -1;
  int copied = 0;
  bool fin = false;
  bool cortada = false;
  while (!fin) {
    if (nb->cavail == 0) {
      const int r = LlenaBuffer(nb);
      if (r < 0) return -1;
      if (r == 0) {
        if (copied == 0) return -1;
        // A reply ends with its line break: one cut short by the server closing
        // may hold no more than its first digit, and proves nothing.
        if (reply) return -1;
        break;
      }
    }
    char* ini = nb->cget;
    char* lf = static_cast<char*>(std::memchr(ini, '\n', static_cast<size_t>(nb->cavail)));
    const int linea = lf != nullptr ? static_cast<int>(lf - ini) + 1 : nb->cavail;
    const int cabe = max - 1 - copied;
    const int c = linea < cabe ? linea : cabe;
    if (c > 0) {
      std::memcpy(out + copied, ini, static_cast<size_t>(c));
      copied += c;
    }
    if (c < linea) {
      cortada = true;
      if (!reply) {
        nb->cget += c;
        nb->cavail -= c;
        break;
      }
    }
    nb->cget += linea;
    nb->cavail -= linea;
    if (lf != nullptr) fin = true;
  }
  out[copied] = '\0';
  if (!cortada && copied >= 2 && out[copied - 1] == '\n' && out[copied - 2] == '\r') {
    out[copied - 2] = '\n';
    out[copied - 1] = '\0';
    --copied;
  }
  return copied;
}

// A control connection whose reply did not come (time-out, closed) is out of step
// for good: a late reply would be taken for the next command's. It answers nothing more.
void ControlPerdido(netbuf* nControl) {
  Falla("Control socket read failed");
  nControl->failed = 1;
  SetResponse(nControl, "Control connection lost\n");
}

// Reads one reply (all lines of a multi-line one); true when its last line starts
// with the expected digit. With fatal false a missing reply leaves the connection usable.
// The whole reply, all its lines, must arrive within one receive time-out.
int ReadResp(char c, netbuf* nControl, bool fatal = true) {
  if (nControl->failed) return 0;
  nControl->deadline_ms = AhoraMs() + PlazoMs(nControl);
  const int antes = nControl->motivo;
  nControl->motivo = FTPLIB_MOTIVO_NONE;
  // A reply that did not come. One that a limit ended leaves the line out of step
  // (its rest may still come) and keeps the limit's text.
  auto falla = [&](bool perdida) {
    const bool limite = nControl->motivo != FTPLIB_MOTIVO_NONE;
    if (perdida || limite) {
      const std::string texto(nControl->response);
      ControlPerdido(nControl);
      if (limite) SetResponse(nControl, "%s", texto.c_str());
    } else {
      Falla("Control socket read failed");
    }
    if (!limite) nControl->motivo = antes;
    return 0;
  };
  if (ReadLine(nControl->response, FTPLIB_RESPONSE_SIZE, nControl, true) == -1) return falla(fatal);
  if (std::strlen(nControl->response) >= 4 && nControl->response[3] == '-') {
    char marca[5];
    std::memcpy(marca, nControl->response, 3);
    marca[3] = ' ';
    marca[4] = '\0';
    int lineas = 1;
    do {
      if (++lineas > FTPLIB_REPLY_MAX_LINES) {
        Motivo(nControl, FTPLIB_MOTIVO_REPLY_TOO_LONG);
        return falla(true);
      }
      if (ReadLine(nControl->response, FTPLIB_RESPONSE_SIZE, nControl, true) == -1) return falla(true);
    } while (std::strncmp(nControl->response, marca, 4) != 0);
  }
  nControl->motivo = antes;
  if (GetLogLevel() >= SVL_DEBUG) {
    VLogG("FtpReadResp", SVL_DEBUG, Log_Local, 0, NETWORK_TAG, "< %s", nControl->response);
  }
  return nControl->response[0] == c ? 1 : 0;
}

// A command with one argument, the argument checked for length and line breaks.
int ComandoConArg(const char* word, const char* arg, size_t maxarg, char expresp, netbuf* nControl) {
  if (nControl == nullptr || arg == nullptr) return 0;
  if (std::strlen(arg) > maxarg) return 0;
  std::string cmd(word);
  cmd += ' ';
  cmd += arg;
  return FtpSendCmd(cmd.c_str(), expresp, nControl);
}

// Six decimal numbers 0-255 separated by commas, after the first '('.
bool LeePasv(const char* resp, int n[6]) {
  const char* p = std::strchr(resp, '(');
  if (p == nullptr) return false;
  ++p;
  for (int i = 0; i < 6; ++i) {
    if (*p < '0' || *p > '9') return false;
    int v = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + (*p - '0');
      if (++digits > 3 || v > 255) return false;
      ++p;
    }
    n[i] = v;
    if (i < 5) {
      if (*p != ',') return false;
      ++p;
    }
  }
  return true;
}

int OpenPort(netbuf* nControl, netbuf** nData, int mode, int dir) {
  if (nControl->dir != FTPLIB_CONTROL) return 0;
  if (dir != FTPLIB_READ && dir != FTPLIB_WRITE) {
    SetResponse(nControl, "Invalid direction %d\n", dir);
    return 0;
  }
  if (mode != FTPLIB_ASCII && mode != FTPLIB_IMAGE) {
    SetResponse(nControl, "Invalid mode %c\n", mode);
    return 0;
  }
  plat::SocketHandle s = plat::kInvalidSocket;
  if (nControl->cmode == FTPLIB_PASSIVE) {
    if (!FtpSendCmd("PASV", '2', nControl)) return 0;
    int n[6];
    if (!LeePasv(nControl->response, n)) return 0;
    // Only the port is taken: the data connection goes where the control one goes,
    // never to an address a server (or someone in between) names.
    plat::SockAddr4 to;
    to.addr = nControl->peer_addr;
    to.port = static_cast<uint16_t>(n[4] * 256 + n[5]);
    if (to.port == 0) return 0;
    s = plat::ConnectTcp(to, ConnectTimeoutMs());
    if (s == plat::kInvalidSocket) {
      Falla("connect");
      SetResponse(nControl, "Unable to open the data connection (error %u)\n",
                  static_cast<unsigned>(plat::GetLastError()));
      return 0;
    }
  } else {
    plat::SockAddr4 local;
    if (!plat::LocalAddress(nControl->handle, &local)) {
      Falla("getsockname");
      return 0;
    }
    local.port = 0;
    s = plat::ListenTcp(local, 1);
    if (s == plat::kInvalidSocket) {
      Falla("bind");
      return 0;
    }
    plat::SockAddr4 escucha;
    if (!plat::LocalAddress(s, &escucha)) {
      Falla("listen");
      plat::CloseSocket(s);
      return 0;
    }
    char cmd[64];
    std::snprintf(cmd, sizeof cmd, "PORT %u,%u,%u,%u,%u,%u", (escucha.addr >> 24) & 0xFF, (escucha.addr >> 16) & 0xFF,
                  (escucha.addr >> 8) & 0xFF, escucha.addr & 0xFF, (escucha.port >> 8) & 0xFF, escucha.port & 0xFF);
    if (!FtpSendCmd(cmd, '2', nControl)) {
      plat::CloseSocket(s);
      return 0;
    }
  }
  AjustaTimeouts(s, nControl->recv_timeout_ms);
  netbuf* d = NuevoNetbuf(s, dir, mode == FTPLIB_ASCII);
  if (d == nullptr) {
    plat::CloseSocket(s);
    return 0;
  }
  d->peer_addr = nControl->peer_addr;
  d->recv_timeout_ms = nControl->recv_timeout_ms;
  d->deadline_ms = AhoraMs() + PlazoMs(d);
  d->renew = 1;
  d->cancelcb = nControl->cancelcb;
  d->cancelarg = nControl->cancelarg;
  d->idlearg = nControl->idlearg;
  d->idletime = nControl->idletime;
  d->cbbytes = nControl->cbbytes;
  if (nControl->idletime.tv_sec != 0 || nControl->idletime.tv_usec != 0 || nControl->cbbytes != 0) {
    d->idlecb = nControl->idlecb;
  }
  *nData = d;
  return 1;
}

// The caller of an active-mode data connection: the listening socket is replaced by
// it. Only the control connection's peer may call; anyone else is turned away and
// the wait goes on.
int AcceptConnection(netbuf* nData, netbuf* nControl) {
  const int64_t plazo = PlazoMs(nControl) < kActiveAcceptMs ? PlazoMs(nControl) : kActiveAcceptMs;
  const int64_t fin = AhoraMs() + plazo;
  const plat::SocketHandle ss[2] = {nData->handle, nControl->handle};
  for (;;) {
    const int64_t resta = fin - AhoraMs();
    if (resta <= 0) break;
    int paso = static_cast<int>(resta);
    if (nControl->cancelcb != nullptr && paso > FTPLIB_CANCEL_STEP_MS) paso = FTPLIB_CANCEL_STEP_MS;
    const int r = plat::WaitReadable(ss, 2, paso);
    if (r == 0) {
      plat::SockAddr4 from;
      const plat::SocketHandle c = plat::Accept(nData->handle, &from);
      if (c == plat::kInvalidSocket) {
        Falla("accept");
        return 0;
      }
      if (from.addr != nControl->peer_addr) {
        VLogG("FtpLib", SVL_WARNING, Log_Local, 0, NETWORK_TAG, "data connection from %s refused (server %s)",
              plat::IPv4ToText(from.addr).c_str(), plat::IPv4ToText(nControl->peer_addr).c_str());
        plat::CloseSocket(c);
        continue;
      }
      plat::CloseSocket(nData->handle);
      nData->handle = c;
      AjustaTimeouts(c, nControl->recv_timeout_ms);
      nData->deadline_ms = AhoraMs() + PlazoMs(nData);
      nData->window_bytes = 0;
      return 1;
    }
    if (r == 1) {
      ReadResp('2', nControl);
      return 0;
    }
    if (plat::GetLastError() != plat::SOCK_ERR_TIMEDOUT) break;
    if (nControl->cancelcb != nullptr && nControl->cancelcb(nControl->cancelarg) != 0) {
      Motivo(nControl, FTPLIB_MOTIVO_CANCELLED);
      return 0;
    }
  }
  SetResponse(nControl, "timed out waiting for connection");
  return 0;
}

// Closes a data connection without reading any reply.
void CierraDatosSinRespuesta(netbuf* nData) {
  if (nData == nullptr) return;
  plat::ShutdownBoth(nData->handle);
  plat::CloseSocket(nData->handle);
  if (nData->ctrl != nullptr) nData->ctrl->data = nullptr;
  LiberaNetbuf(nData);
}

// CR inserted before every LF not already preceded by one, sent in blocks.
int WriteLine(const char* buf, int len, netbuf* nData) {
  char out[FTPLIB_BUFSIZ];
  int n = 0;
  // A full block goes out before the next byte goes in.
  auto hueco = [&](const char* donde) {
    if (n < FTPLIB_BUFSIZ) return true;
    if (!EnviaTodo(nData, out, static_cast<size_t>(n))) {
      Falla(donde);
      return false;
    }
    n = 0;
    return true;
  };
  char anterior = '\0';
  for (int i = 0; i < len; ++i) {
    if (buf[i] == '\n' && anterior != '\r') {
      if (!hueco("net_write(1)")) return -1;
      out[n++] = '\r';
    }
    if (!hueco("net_write(2)")) return -1;
    out[n++] = buf[i];
    anterior = buf[i];
  }
  if (n > 0 && !EnviaTodo(nData, out, static_cast<size_t>(n))) {
    Falla("net_write(3)");
    return -1;
  }
  return len;
}

const char* PalabraTipo(int typ) {
  switch (typ) {
    case FTPLIB_DIR: return "NLST";
    case FTPLIB_DIR_VERBOSE: return "LIST";
    case FTPLIB_FILE_READ: return "RETR";
    case FTPLIB_FILE_WRITE: return "STOR";
    default: return nullptr;
  }
}

}  // namespace

// ---------------------------------------------------------------- connection

int FtpInit() { return 1; }

const char* FtpMotivoTexto(int motivo) {
  switch (motivo) {
    case FTPLIB_MOTIVO_TIMEOUT: return "Timed out waiting for the FTP server";
    case FTPLIB_MOTIVO_STALLED: return "FTP transfer stalled";
    case FTPLIB_MOTIVO_TOO_LONG: return "FTP listing too long";
    case FTPLIB_MOTIVO_CANCELLED: return "FTP operation cancelled";
    case FTPLIB_MOTIVO_REPLY_TOO_LONG: return "FTP reply too long";
    default: return "";
  }
}

int FtpConnect(const char* host, netbuf** nControl) {
  if (host == nullptr || nControl == nullptr) return 0;
  std::string h(host);
  std::string puerto;
  const size_t colon = h.find(':');
  uint16_t port = 0;
  if (colon != std::string::npos) {
    puerto = h.substr(colon + 1);
    h.resize(colon);
    if (!puerto.empty() && puerto[0] >= '0' && puerto[0] <= '9') {
      char* fin = nullptr;
      const unsigned long v = std::strtoul(puerto.c_str(), &fin, 10);
      if (*fin != '\0' || v == 0 || v > 65535) return 0;
      port = static_cast<uint16_t>(v);
    } else if (!plat::TcpServicePort(puerto.c_str(), &port)) {
      Falla("getservbyname");
      return 0;
    }
  } else if (!plat::TcpServicePort("ftp", &port)) {
    Falla("getservbyname");
    return 0;
  }
  // A typed address is a dotted IPv4 literal or a host name; anything else (blanks,
  // control characters, a dotted text that is no address) is refused unresolved.
  uint32_t addr = 0;
  if (!plat::ParseIPv4(h.c_str(), &addr)) {
    bool solo_cifras = true;
    bool valido = !h.empty() && h.size() <= 253;
    for (const char ch : h) {
      const bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
      if (!alnum && ch != '-' && ch != '.') valido = false;
      if (!(ch >= '0' && ch <= '9') && ch != '.') solo_cifras = false;
    }
    if (!valido || solo_cifras || !plat::ResolveIPv4(h.c_str(), &addr)) {
      Falla("gethostbyname");
      return 0;
    }
  }
  plat::SockAddr4 to;
  to.addr = addr;
  to.port = port;
  const plat::SocketHandle s = plat::ConnectTcp(to, ConnectTimeoutMs());
  if (s == plat::kInvalidSocket) {
    Falla("connect");
    return 0;
  }
  const int recv_ms = ReceiveTimeoutMs();
  AjustaTimeouts(s, recv_ms);
  netbuf* ctrl = NuevoNetbuf(s, FTPLIB_CONTROL, true);
  if (ctrl == nullptr) {
    plat::CloseSocket(s);
    return 0;
  }
  ctrl->cmode = FTPLIB_PASSIVE;
  ctrl->peer_addr = addr;
  ctrl->recv_timeout_ms = recv_ms;
  if (!ReadResp('2', ctrl)) {
    plat::CloseSocket(s);
    LiberaNetbuf(ctrl);
    return 0;
  }
  *nControl = ctrl;
  return 1;
}

int FtpOptions(int opt, intptr_t val, netbuf* nControl) {
  if (nControl == nullptr) return 0;
  switch (opt) {
    case FTPLIB_CONNMODE:
      if (val != FTPLIB_PASSIVE && val != FTPLIB_PORT) return 0;
      nControl->cmode = static_cast<int>(val);
      return 1;
    case FTPLIB_CALLBACK: nControl->idlecb = reinterpret_cast<FtpCallback>(val); return 1;
    case FTPLIB_IDLETIME:
      nControl->idletime.tv_sec = static_cast<time_t>(val / 1000);
      nControl->idletime.tv_usec = static_cast<suseconds_t>((val % 1000) * 1000);
      return 1;
    case FTPLIB_CALLBACKARG: nControl->idlearg = reinterpret_cast<void*>(val); return 1;
    case FTPLIB_CALLBACKBYTES: nControl->cbbytes = static_cast<int64_t>(val); return 1;
    default: return 0;
  }
}

int FtpSendCmd(const char* cmd, char expresp, netbuf* nControl) {
  if (nControl == nullptr || cmd == nullptr || nControl->dir != FTPLIB_CONTROL) return 0;
  if (nControl->failed) {
    SetResponse(nControl, "Control connection lost\n");
    return 0;
  }
  if (std::strlen(cmd) > kMaxCmdLine) return 0;
  if (TieneCRLF(cmd)) {
    SetResponse(nControl, "Invalid character in command\n");
    return 0;
  }
  TrazaComando(cmd);
  std::string linea(cmd);
  linea += "\r\n";
  nControl->deadline_ms = AhoraMs() + PlazoMs(nControl);
  if (!EnviaTodo(nControl, linea.data(), linea.size())) {
    // A command that did not go out leaves the connection unusable; the reply held
    // before it (a greeting, say) must not pass for its answer.
    Falla("write");
    nControl->failed = 1;
    SetResponse(nControl, "Control connection lost\n");
    return 0;
  }
  if (expresp == 0) return 1;
  return ReadResp(expresp, nControl);
}

char* FtpLastResponse(netbuf* nControl) {
  if (nControl != nullptr && nControl->dir == FTPLIB_CONTROL) return nControl->response;
  return nullptr;
}

int FtpLogin(const char* user, const char* pass, netbuf* nControl) {
  if (nControl == nullptr || user == nullptr || pass == nullptr) return 0;
  if (std::strlen(user) > kMaxLogin || std::strlen(pass) > kMaxLogin) return 0;
  if (TieneCRLF(user) || TieneCRLF(pass)) {
    SetResponse(nControl, "Invalid character in command\n");
    return 0;
  }
  std::string cmd("USER ");
  cmd += user;
  if (!FtpSendCmd(cmd.c_str(), '3', nControl)) {
    return nControl->response[0] == '2' ? 1 : 0;
  }
  cmd = "PASS ";
  cmd += pass;
  return FtpSendCmd(cmd.c_str(), '2', nControl);
}

int FtpSite(const char* cmd, netbuf* nControl) { return ComandoConArg("SITE", cmd, kMaxPathShort, '2', nControl); }

int FtpSysType(char* buf, int max, netbuf* nControl) {
  if (buf == nullptr || max < 1 || !FtpSendCmd("SYST", '2', nControl)) return 0;
  const char* s = nControl->response + 3;
  while (*s == ' ') ++s;
  int n = 0;
  while (*s != '\0' && *s != ' ' && *s != '\n' && *s != '\r' && n < max - 1) buf[n++] = *s++;
  buf[n] = '\0';
  return 1;
}

int FtpMkdir(const char* path, netbuf* nControl) { return ComandoConArg("MKD", path, kMaxPathDir, '2', nControl); }
int FtpChdir(const char* path, netbuf* nControl) { return ComandoConArg("CWD", path, kMaxPathDir, '2', nControl); }
int FtpCDUp(netbuf* nControl) { return FtpSendCmd("CDUP", '2', nControl); }
int FtpRmdir(const char* path, netbuf* nControl) { return ComandoConArg("RMD", path, kMaxPathDir, '2', nControl); }
int FtpDelete(const char* path, netbuf* nControl) { return ComandoConArg("DELE", path, kMaxPathShort, '2', nControl); }

int FtpRename(const char* src, const char* dst, netbuf* nControl) {
  if (!ComandoConArg("RNFR", src, kMaxPathShort, '3', nControl)) return 0;
  return ComandoConArg("RNTO", dst, kMaxPathShort, '2', nControl);
}

int FtpPwd(char* path, int max, netbuf* nControl) {
  if (path == nullptr || max < 1 || !FtpSendCmd("PWD", '2', nControl)) return 0;
  const char* a = std::strchr(nControl->response, '"');
  if (a == nullptr) return 0;
  ++a;
  const char* b = std::strchr(a, '"');
  if (b == nullptr) return 0;
  int n = static_cast<int>(b - a);
  if (n > max - 1) n = max - 1;
  std::memcpy(path, a, static_cast<size_t>(n));
  path[n] = '\0';
  return 1;
}

int FtpSize(const char* path, int64_t* size, char mode, netbuf* nControl) {
  if (nControl == nullptr || path == nullptr || size == nullptr) return 0;
  char cmd[16];
  std::snprintf(cmd, sizeof cmd, "TYPE %c", mode);
  if (!FtpSendCmd(cmd, '2', nControl)) return 0;
  if (!ComandoConArg("SIZE", path, kMaxPathShort, '2', nControl)) return 0;
  // The reply is the code and the size, both decimal, nothing else on the line.
  const char* p = nControl->response;
  for (int i = 0; i < 3; ++i) {
    if (p[i] < '0' || p[i] > '9') return 0;
  }
  p += 3;
  if (*p != ' ') return 0;
  while (*p == ' ') ++p;
  if (*p < '0' || *p > '9') return 0;
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    if (v > (INT64_MAX - 9) / 10) return 0;
    v = v * 10 + (*p - '0');
    ++p;
  }
  while (*p == ' ' || *p == '\r' || *p == '\n') ++p;
  if (*p != '\0') return 0;
  *size = v;
  return 1;
}

int FtpModDate(const char* path, char* dt, int max, netbuf* nControl) {
  if (dt == nullptr || max < 1) return 0;
  if (!ComandoConArg("MDTM", path, kMaxPathShort, '2', nControl)) return 0;
  const size_t len = std::strlen(nControl->response);
  if (len <= 4) return 0;
  std::snprintf(dt, static_cast<size_t>(max), "%s", nControl->response + 4);
  return 1;
}

int FtpAllowDiskSpace(uint32_t sizeKb, netbuf* nControl) {
  if (nControl == nullptr || nControl->dir != FTPLIB_CONTROL) return 0;
  char cmd[32];
  std::snprintf(cmd, sizeof cmd, "ALLO %u000", static_cast<unsigned>(sizeKb));
  if (!FtpSendCmd(cmd, '2', nControl)) return 0;
  return std::strcmp(nControl->response, "200 OK\n") == 0 ? 1 : 0;
}

// ---------------------------------------------------------------- data connections

int FtpAccess(const char* path, int typ, int mode, netbuf* nControl, netbuf** nData) {
  if (nControl == nullptr || nData == nullptr) return 0;
  if ((path == nullptr) && (typ == FTPLIB_FILE_READ || typ == FTPLIB_FILE_WRITE)) {
    SetResponse(nControl, "Missing path argument for file transfer\n");
    return 0;
  }
  char tipo[16];
  std::snprintf(tipo, sizeof tipo, "TYPE %c", mode);
  if (!FtpSendCmd(tipo, '2', nControl)) return 0;
  const char* palabra = PalabraTipo(typ);
  if (palabra == nullptr) {
    SetResponse(nControl, "Invalid open type %d\n", typ);
    return 0;
  }
  const int dir = typ == FTPLIB_FILE_WRITE ? FTPLIB_WRITE : FTPLIB_READ;
  std::string cmd(palabra);
  if (path != nullptr) {
    cmd += ' ';
    cmd += path;
  }
  if (cmd.size() >= kMaxAccess) return 0;
  if (TieneCRLF(cmd.c_str())) {
    SetResponse(nControl, "Invalid character in command\n");
    return 0;
  }
  if (!OpenPort(nControl, nData, mode, dir)) return 0;
  if (!FtpSendCmd(cmd.c_str(), '1', nControl)) {
    CierraDatosSinRespuesta(*nData);
    *nData = nullptr;
    return 0;
  }
  (*nData)->ctrl = nControl;
  nControl->data = *nData;
  // A listing is an answer: it ends within one receive time-out.
  (*nData)->renew = (typ == FTPLIB_DIR || typ == FTPLIB_DIR_VERBOSE) ? 0 : 1;
  (*nData)->deadline_ms = AhoraMs() + PlazoMs(*nData);
  if (nControl->cmode == FTPLIB_PORT && !AcceptConnection(*nData, nControl)) {
    CierraDatosSinRespuesta(*nData);
    *nData = nullptr;
    return 0;
  }
  return 1;
}

int FtpRead(void* buf, int max, netbuf* nData) {
  if (nData == nullptr || buf == nullptr || max < 1 || nData->dir != FTPLIB_READ) return 0;
  // A progress callback asked for every cbbytes is not starved by large blocks.
  if (nData->idlecb != nullptr && nData->cbbytes > 0 && max > nData->cbbytes) {
    max = static_cast<int>(nData->cbbytes + 1);
  }
  int i = 0;
  if (nData->buf != nullptr) {
    i = ReadLine(static_cast<char*>(buf), max, nData, false);
  } else {
    if (!SocketWait(nData)) return 0;
    i = static_cast<int>(Recibe(nData, buf, static_cast<size_t>(max)));
  }
  if (i <= 0) return 0;
  nData->xfered += i;
  if (nData->idlecb != nullptr && nData->cbbytes != 0) {
    nData->xfered1 += i;
    if (nData->xfered1 > nData->cbbytes) {
      nData->xfered1 = 0;
      if (nData->idlecb(nData, nData->xfered, nData->idlearg) == 0) return 0;
    }
  }
  return i;
}

int FtpWrite(const void* buf, int len, netbuf* nData) {
  if (nData == nullptr || buf == nullptr || len < 0 || nData->dir != FTPLIB_WRITE) return 0;
  int i = 0;
  if (nData->buf != nullptr) {
    i = WriteLine(static_cast<const char*>(buf), len, nData);
  } else {
    i = EnviaTodo(nData, buf, static_cast<size_t>(len)) ? len : -1;
    if (i < 0) Falla("write");
  }
  if (i <= 0) {
    if (i < 0) nData->failed = 1;
    return 0;
  }
  nData->xfered += i;
  if (nData->idlecb != nullptr && nData->cbbytes != 0) {
    nData->xfered1 += i;
    if (nData->xfered1 > nData->cbbytes) {
      nData->xfered1 = 0;
      nData->idlecb(nData, nData->xfered, nData->idlearg);
    }
  }
  return i;
}

int FtpCloseD(netbuf* nData) {
  if (nData == nullptr) return 0;
  if (nData->dir == FTPLIB_WRITE || nData->dir == FTPLIB_READ) {
    netbuf* ctrl = nData->ctrl;
    plat::ShutdownBoth(nData->handle);
    plat::CloseSocket(nData->handle);
    LiberaNetbuf(nData);
    if (ctrl == nullptr) return 1;
    ctrl->data = nullptr;
    return ReadResp('2', ctrl);
  }
  if (nData->data != nullptr) FtpCloseD(nData->data);
  plat::CloseSocket(nData->handle);
  LiberaNetbuf(nData);
  return 0;
}

int FtpXfer_VXR(TDataIOFtp* io, const char* path, netbuf* nControl, int typ, int mode) {
  if (io == nullptr || io->FuncIO == nullptr) return 0;
  netbuf* nData = nullptr;
  if (!FtpAccess(path, typ, mode, nControl, &nData)) return 0;
  // Binary blocks are large: a fast link then costs few system calls per MiB.
  const int bloque = mode == FTPLIB_IMAGE ? FTPLIB_DATA_BUFSIZ : FTPLIB_BUFSIZ;
  char* dbuf = static_cast<char*>(std::malloc(static_cast<size_t>(bloque)));
  if (dbuf == nullptr) {
    Falla("malloc");
    FtpSendCmd("ABOR", 0, nControl);
    FtpCloseD(nData);
    ReadResp('2', nControl);
    return 0;
  }
  const bool listado = typ == FTPLIB_DIR || typ == FTPLIB_DIR_VERBOSE;
  int64_t bytes_listado = 0;
  int64_t lineas_listado = 0;
  bool demasiado = false;
  int rv = 1;
  bool corto = false;
  int ultimo = 0;  // the last count read (download) or filled (upload)
  if (typ == FTPLIB_FILE_WRITE) {
    for (;;) {
      int l = bloque;
      rv = io->FuncIO(io->context, dbuf, &l);
      ultimo = l;
      if (l <= 0 || rv == 0) break;
      if (FtpWrite(dbuf, l, nData) != l) {
        corto = true;
        break;
      }
    }
  } else {
    for (;;) {
      const int n = FtpRead(dbuf, bloque, nData);
      ultimo = n;
      if (n <= 0) break;
      if (listado) {
        // A listing is held whole by its reader: one beyond any real folder is refused
        // before it is kept.
        bytes_listado += n;
        const char* p = dbuf;
        const char* const fin_bloque = dbuf + n;
        while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(fin_bloque - p)))) != nullptr) {
          ++lineas_listado;
          ++p;
        }
        if (bytes_listado > FTPLIB_LISTING_MAX_BYTES || lineas_listado > FTPLIB_LISTING_MAX_LINES) {
          Motivo(nControl, FTPLIB_MOTIVO_TOO_LONG);
          demasiado = true;
          break;
        }
      }
      int l = n;
      rv = io->FuncIO(io->context, dbuf, &l);
      if (l <= 0 || rv == 0) break;
    }
  }
  std::free(dbuf);
  const bool roto = nData->failed != 0 || demasiado;
  // Stopped early, or the data connection broke: the server is told to drop the transfer.
  const bool abortado = ultimo > 0 || roto || corto;
  // Telling the server to drop the transfer is the end of a cancel, not something to
  // cancel: its replies are read (each within the time-out) so the line stays in step.
  int (*cancelcb)(void*) = nControl->cancelcb;
  if (abortado) nControl->cancelcb = nullptr;
  if (abortado) FtpSendCmd("ABOR", 0, nControl);
  const int fin = FtpCloseD(nData);
  // After "ABOR" the server answers for the transfer and then for the abort; both
  // are read, so the next command is judged by its own reply. A first reply of 225
  // is the abort's own: the server had no transfer left to answer for.
  if (abortado && !nControl->failed && std::strncmp(nControl->response, "225", 3) != 0) {
    ReadResp('2', nControl, false);
  }
  nControl->cancelcb = cancelcb;
  if (roto || corto) return 0;
  if (abortado) return rv;
  return rv != 0 && fin != 0 ? rv : 0;
}

int FtpDir_VXR(TDataIOFtp* io, const char* path, netbuf* nControl, bool verbose) {
  return FtpXfer_VXR(io, path, nControl, verbose ? FTPLIB_DIR_VERBOSE : FTPLIB_DIR, FTPLIB_ASCII);
}

int FtpGet_VXR(TDataIOFtp* io, const char* path, int mode, netbuf* nControl, int64_t pos) {
  if (pos > 0) {
    char cmd[40];
    std::snprintf(cmd, sizeof cmd, "REST %lld", static_cast<long long>(pos));
    if (!FtpSendCmd(cmd, '3', nControl)) return 0;
  }
  return FtpXfer_VXR(io, path, nControl, FTPLIB_FILE_READ, mode);
}

int FtpPut_VXR(TDataIOFtp* io, const char* path, int mode, netbuf* nControl) {
  return FtpXfer_VXR(io, path, nControl, FTPLIB_FILE_WRITE, mode);
}

// ---------------------------------------------------------------- local files

namespace {

struct ArchivoLocal {
  FILE* fp;
  bool escribe;  // download: the bytes go to the file
};

int FuncArchivoLocal(void* context, void* data, int* len) {
  ArchivoLocal* a = static_cast<ArchivoLocal*>(context);
  if (a->escribe) {
    const size_t w = std::fwrite(data, 1, static_cast<size_t>(*len), a->fp);
    if (static_cast<int>(w) != *len) {
      VLogG("FtpXfer", SVL_ERR, Log_Local, 0, NETWORK_TAG, "short write: passed %d, wrote %d", *len,
            static_cast<int>(w));
      return 0;
    }
    return 1;
  }
  const size_t r = std::fread(data, 1, static_cast<size_t>(*len), a->fp);
  *len = static_cast<int>(r);
  return std::ferror(a->fp) ? 0 : 1;
}

int FtpXfer(const char* localfile, const char* path, netbuf* nControl, int typ, char mode) {
  const bool sube = typ == FTPLIB_FILE_WRITE;
  FILE* fp = nullptr;
  bool propio = false;
  if (localfile != nullptr) {
    std::string m(sube ? "r" : "w");
    if (mode == FTPLIB_IMAGE) m += "b";
    fp = fopen_utf8(localfile, m.c_str());
    if (fp == nullptr) {
      SetResponse(nControl, "localfile write\n");
      Falla("localfile write");
      return 0;
    }
    propio = true;
  } else {
    fp = sube ? stdin : stdout;
  }
  ArchivoLocal a{fp, !sube};
  TDataIOFtp io{FuncArchivoLocal, &a};
  const int r = FtpXfer_VXR(&io, path, nControl, typ, mode);
  if (propio) {
    if (std::fclose(fp) != 0 && !sube) return 0;
  }
  return r;
}

}  // namespace

int FtpNlst(const char* output, const char* path, netbuf* nControl) {
  return FtpXfer(output, path, nControl, FTPLIB_DIR, FTPLIB_ASCII);
}

int FtpDir(const char* output, const char* path, netbuf* nControl) {
  return FtpXfer(output, path, nControl, FTPLIB_DIR_VERBOSE, FTPLIB_ASCII);
}

int FtpGet(const char* output, const char* path, char mode, netbuf* nControl) {
  return FtpXfer(output, path, nControl, FTPLIB_FILE_READ, mode);
}

int FtpPut(const char* input, const char* path, char mode, netbuf* nControl) {
  return FtpXfer(input, path, nControl, FTPLIB_FILE_WRITE, mode);
}

void FtpQuit(netbuf* nControl) {
  if (nControl == nullptr || nControl->dir != FTPLIB_CONTROL) return;
  if (nControl->data != nullptr) CierraDatosSinRespuesta(nControl->data);
  if (!nControl->failed) FtpSendCmd("QUIT", '2', nControl);
  plat::CloseSocket(nControl->handle);
  LiberaNetbuf(nControl);
}
