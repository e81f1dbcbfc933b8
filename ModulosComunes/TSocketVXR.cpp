/*
 * Carries a request and its answer over one blocking TCP connection. Connect has to succeed first:
 * it sets abierto, which sending and receiving check before they use the socket. RecvE and
 * RecibeTodo are loops over Recv, which notes the peer's end in finalizat so that later reads
 * return empty without asking the socket again. A failure comes back as false with a text in
 * str_error and does not close the connection; that is left to Close or the destructor.
 */
#include "TSocketVXR.h"

#include <cstring>

#include "GetTickCountAdv.h"
#include "platform/lasterror.h"
#include "platform/sleep.h"

namespace {

// The connect limit; the receive and send limits come from each call's time-out.
constexpr int kConnectTimeoutMs = 30000;
constexpr int kChunkRecvE = 10000;
constexpr int kChunkRecibeTodo = 65535;

DString CodeText(const char* prefix, DWORD code) {
  DString t(prefix);
  t << static_cast<int>(code);
  return t;
}

}  // namespace

TSocketVXR::TSocketVXR() : port(0), sconexion(-1), sock(plat::kInvalidSocket), abierto(false), finalizat(false) {}

TSocketVXR::~TSocketVXR() { Close(); }

bool TSocketVXR::Conecta_WSA(DString& str_error) {
  // POSIX sockets need no process-wide start.
  (void)str_error;
  return true;
}

bool TSocketVXR::Connect(DString& str_error) {
  if (abierto) {
    str_error = "Socket Already oppened!";
    return false;
  }
  if (!Conecta_WSA(str_error)) return false;
  plat::SockAddr4 to;
  if (!plat::ResolveIPv4(host.c_str(), &to.addr)) {
    str_error = CodeText("Error: Host not found er=", plat::GetLastError());
    return false;
  }
  // The range is checked before the cast to 16 bits, which would turn 65616 into port 80.
  if (port <= 0 || port > 65535) {
    str_error = CodeText("Error connect: SOCKET_ERROR ", plat::SOCK_ERR_INVALID);
    return false;
  }
  to.port = static_cast<uint16_t>(port);
  const plat::SocketHandle s = plat::ConnectTcp(to, kConnectTimeoutMs);
  if (s == plat::kInvalidSocket) {
    str_error = CodeText("Error connect: SOCKET_ERROR ", plat::GetLastError());
    return false;
  }
  // Only a connected handle is stored, so a failed attempt leaves the object closed and Connect
  // can be called again. finalizat is cleared here because Close does not reset it after an
  // earlier connection.
  sock = s;
  finalizat = false;
  plat::PolicySleep(100);
  abierto = true;
  return true;
}

// Limits set by an earlier call stay on the socket: a Recv with tout 0 after a Send with 5000
// still waits up to 5000 ms.
uint32_t TSocketVXR::SetTout(int tout) {
  if (tout <= 1000 || !abierto) return 0;
  plat::SetReceiveTimeout(sock, tout);
  plat::SetSendTimeout(sock, tout);
  return GetTickCountAdv();
}

bool TSocketVXR::Send(const char* buf, int len, DString& str_error, int tout) {
  if (!abierto) {
    str_error = "Socket Closed in send!";
    return false;
  }
  if (buf == nullptr || len < 0) {
    str_error = CodeText("Error send: SOCKET_ERROR ", plat::SOCK_ERR_INVALID);
    return false;
  }
  SetTout(tout);
  // One request line set is small; a partial send is finished here rather than
  // leaving a half-sent request behind.
  int sent = 0;
  // Each pass sends what is left: when 600 of 1000 bytes were taken, the next call starts at buf +
  // 600 with 400 to go. The time-out applies to each SendSome, not to the loop as a whole. With
  // len 0 nothing is sent and the call succeeds.
  while (sent < len) {
    const int64_t n = plat::SendSome(sock, buf + sent, static_cast<size_t>(len - sent));
    if (n < 0) {
      const DWORD code = plat::GetLastError();
      if (code == plat::SOCK_ERR_TIMEDOUT) {
        str_error = "TimeOut in TCP Send";
      } else {
        str_error = CodeText("Error send: SOCKET_ERROR ", code);
      }
      return false;
    }
    sent += static_cast<int>(n);
  }
  return true;
}

bool TSocketVXR::Recv(DString& buf, int& len, DString& str_error, int tout) {
  if (!abierto) {
    str_error = "Socket Closed in recv!";
    return false;
  }
  // Tested before len, so a caller may pass back the 0 that the last Recv stored in len and still
  // get success.
  if (finalizat) {
    len = 0;
    buf.Vacia();
    return true;
  }
  if (len <= 0) {
    str_error = CodeText("Error recv: SOCKET_ERROR ", plat::SOCK_ERR_INVALID);
    return false;
  }
  SetTout(tout);
  // pchar keeps room for len bytes and the closing NUL.
  char* p = buf.pchar(len);
  const int64_t n = plat::Recv(sock, p, static_cast<size_t>(len));
  if (n < 0) {
    const DWORD code = plat::GetLastError();
    p[0] = '\0';
    len = 0;
    // A silent peer is a failure: nothing received is never a result.
    if (code == plat::SOCK_ERR_TIMEDOUT) {
      str_error = "TimeOut in TCP Recv";
    } else {
      str_error = CodeText("Error recv: SOCKET_ERROR ", code);
    }
    return false;
  }
  p[n] = '\0';
  len = static_cast<int>(n);
  if (n == 0) finalizat = true;
  return true;
}

bool TSocketVXR::RecvE(DString& buf, int len, DString& str_error, int tout, const char* fin) {
  if (fin == nullptr || *fin == '\0') return Recv(buf, len, str_error, tout);
  const int nfin = static_cast<int>(std::strlen(fin));
  const int chunk = len > 0 && len < kChunkRecvE ? len : kChunkRecvE;
  DString trozo;
  for (;;) {
    int n = chunk;
    if (!Recv(trozo, n, str_error, tout)) return false;
    // This also ends the loop when the peer closes: Recv then succeeds with 0 bytes, and nfin is
    // at least 1 here.
    if (n < nfin) {
      str_error = "error in RecvE";
      return false;
    }
    // Chunks are added to what buf already holds; it is not emptied first, and a later failure
    // leaves the earlier chunks in it.
    buf << trozo.c_str();
    if (std::memcmp(trozo.c_str() + n - nfin, fin, static_cast<size_t>(nfin)) == 0) return true;
  }
}

bool TSocketVXR::RecibeTodo(DString& buf, int64_t& total, DString& str_error, int tout) {
  total = 0;
  if (!abierto) {
    str_error = "Socket Closed in RecibeTodo!";
    return false;
  }
  DString trozo;
  for (;;) {
    int n = kChunkRecibeTodo;
    if (!Recv(trozo, n, str_error, tout)) return false;
    if (n == 0) break;
    buf << trozo.c_str();
    total += n;
    // The pause follows each chunk that brought data, so 200000 bytes need at least four chunks
    // and 400 ms of pauses.
    plat::PolicySleep(100);
  }
  // A peer that closes without sending a byte counts as a failure, although Recv itself reported
  // success.
  if (total == 0) {
    str_error = "socket error: buf=0";
    return false;
  }
  return true;
}

void TSocketVXR::Close() {
  if (abierto) {
    plat::ShutdownBoth(sock);
    plat::CloseSocket(sock);
    sock = plat::kInvalidSocket;
    abierto = false;
  }
}
