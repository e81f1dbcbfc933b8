/*
 * Wraps the BSD socket calls for IPv4 TCP and turns errno into Winsock-style codes in the thread's
 * last error. Addresses stay in host byte order outside and are swapped only where they meet the
 * system structures. Sockets are handed out in blocking mode, so plain sends and receives obey the
 * time-outs set on the socket, while the no-wait calls ask for non-blocking behaviour per call.
 * Interrupted sends, receives, accepts and polls are repeated, and a bounded wait keeps its first
 * deadline across signals.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/lasterror.h"

namespace plat {

namespace {

// Several errno values share one code, and whatever is not listed becomes SOCK_ERR_GENERIC.
DWORD SockErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case EINTR: return SOCK_ERR_INTERRUPTED;
    case EBADF:
    case ENOTSOCK: return SOCK_ERR_BADHANDLE;
    case EINVAL: return SOCK_ERR_INVALID;
    // A blocking socket whose SO_RCVTIMEO or SO_SNDTIMEO expires reports EAGAIN, hence the
    // time-out code here. Calls made with MSG_DONTWAIT get the same errno for another reason and
    // are sorted out in NoWait before they reach this table.
    case EAGAIN:
    case ETIMEDOUT: return SOCK_ERR_TIMEDOUT;
    case EINPROGRESS: return SOCK_ERR_WOULDBLOCK;
    case EADDRINUSE: return SOCK_ERR_ADDRINUSE;
    case ENETUNREACH:
    case ENETDOWN: return SOCK_ERR_NETUNREACH;
    case ECONNABORTED: return SOCK_ERR_CONNABORTED;
    case ECONNRESET:
    case EPIPE: return SOCK_ERR_CONNRESET;
    case ENOTCONN: return SOCK_ERR_NOTCONN;
    case ESHUTDOWN: return SOCK_ERR_SHUTDOWN;
    case ECONNREFUSED: return SOCK_ERR_CONNREFUSED;
    case EHOSTUNREACH:
    case EHOSTDOWN: return SOCK_ERR_HOSTUNREACH;
    default: return SOCK_ERR_GENERIC;
  }
}

void SetSockError(int err) { SetLastError(SockErrorFromErrno(err)); }

sockaddr_in ToSockaddr(const SockAddr4& a) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(a.port);
  sa.sin_addr.s_addr = htonl(a.addr);
  return sa;
}

SockAddr4 FromSockaddr(const sockaddr_in& sa) {
  SockAddr4 a;
  a.addr = ntohl(sa.sin_addr.s_addr);
  a.port = ntohs(sa.sin_port);
  return a;
}

// The option takes seconds and microseconds: 1500 ms becomes tv_sec 1 and tv_usec 500000. Zero or
// a negative value leaves the timeval at zero, which switches the time-out off.
bool SetTimeoutOpt(SocketHandle s, int opt, int timeout_ms) {
  timeval tv{};
  if (timeout_ms > 0) {
    tv.tv_sec = timeout_ms / 1000;
    tv.tv_usec = static_cast<suseconds_t>(timeout_ms % 1000) * 1000;
  }
  if (setsockopt(s, SOL_SOCKET, opt, &tv, sizeof tv) != 0) {
    SetSockError(errno);
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

// Milliseconds left until the deadline, at least 0.
int MsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Clamped because a negative number would make poll wait for ever once the deadline has passed.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A new IPv4 stream socket, closed on exec; negative (the error set) when none.
SocketHandle NewTcpSocket() {
  const SocketHandle s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) SetSockError(errno);
  return s;
}

// poll() for at most timeout_ms in all (a negative time-out waits for ever): a signal
// does not end the wait, nor make it longer.
int PollFor(pollfd* fds, nfds_t count, int timeout_ms) {
  // The deadline is fixed once, before the loop. With a 1000 ms limit and a signal after 300 ms,
  // the next poll gets about 700 ms. For a negative time-out the deadline is computed but not
  // used.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    const int rc = poll(fds, count, timeout_ms < 0 ? -1 : MsLeft(deadline));
    if (rc < 0 && errno == EINTR) continue;
    return rc;
  }
}

// A system call repeated while a signal interrupts it: its result, with errno as the
// last attempt left it.
template <class Call>
auto RetryOnSignal(Call call) {
  decltype(call()) r;
  do {
    r = call();
  } while (r < 0 && errno == EINTR);
  return r;
}

// A send or receive call repeated while a signal interrupts it: the bytes it moved, or
// -1 with the socket error set.
template <class Call>
int64_t Transfer(Call call) {
  const ssize_t n = RetryOnSignal(call);
  if (n < 0) {
    SetSockError(errno);
    return -1;
  }
  SetLastError(ERROR_SUCCESS);
  return n;
}

// The local or the peer address of a socket, as getsockname or getpeername gives it.
bool AddressOf(SocketHandle s, int (*query)(int, sockaddr*, socklen_t*), SockAddr4* out) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (query(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) {
    SetSockError(errno);
    return false;
  }
  // A null out is accepted, and the call then only tells whether the query succeeded.
  if (out != nullptr) *out = FromSockaddr(sa);
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace

bool ParseIPv4(const char* text, uint32_t* addr) {
  if (text == nullptr || addr == nullptr) return false;
  in_addr a{};
  // inet_pton takes only the four-decimal dotted form, never a name.
  if (inet_pton(AF_INET, text, &a) != 1) return false;
  *addr = ntohl(a.s_addr);
  return true;
}

std::string IPv4ToText(uint32_t addr) {
  char buf[INET_ADDRSTRLEN] = {0};
  in_addr a{};
  a.s_addr = htonl(addr);
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

bool ResolveIPv4(const char* host, uint32_t* addr) {
  if (host == nullptr || *host == '\0' || addr == nullptr) {
    SetLastError(SOCK_ERR_HOST_NOT_FOUND);
    return false;
  }
  // A dotted address is settled here, so the resolver is asked only for names.
  if (ParseIPv4(host, addr)) {
    SetLastError(ERROR_SUCCESS);
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type, getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const int rc = getaddrinfo(host, nullptr, &hints, &res);
  if (rc != 0 || res == nullptr) {
    if (res != nullptr) freeaddrinfo(res);
    SetLastError(SOCK_ERR_HOST_NOT_FOUND);
    return false;
  }
  bool found = false;
  for (addrinfo* p = res; p != nullptr; p = p->ai_next) {
    if (p->ai_family == AF_INET && p->ai_addr != nullptr) {
      *addr = ntohl(reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr);
      found = true;
      break;
    }
  }
  freeaddrinfo(res);
  SetLastError(found ? ERROR_SUCCESS : SOCK_ERR_HOST_NOT_FOUND);
  return found;
}

SocketHandle ConnectTcp(const SockAddr4& to, int timeout_ms) {
  const SocketHandle s = NewTcpSocket();
  if (s < 0) return kInvalidSocket;
  const sockaddr_in sa = ToSockaddr(to);
  if (timeout_ms <= 0) {
    int rc;
    do {
      rc = connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      // errno is saved first because close may overwrite it.
      const int err = errno;
      close(s);
      SetSockError(err);
      return kInvalidSocket;
    }
    SetLastError(ERROR_SUCCESS);
    return s;
  }
  // A non-blocking connect bounded by poll, then back to blocking mode.
  const int flags = fcntl(s, F_GETFL, 0);
  // Non-blocking mode makes connect return at once, so that PollFor, not the system's own limit,
  // bounds the wait.
  fcntl(s, F_SETFL, flags | O_NONBLOCK);
  int err = 0;
  if (connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    err = errno;
    // After EINPROGRESS or EINTR the connection attempt goes on in the background, so both are
    // waited for in the same way.
    if (err == EINPROGRESS || err == EINTR) {
      pollfd p{s, POLLOUT, 0};
      const int rc = PollFor(&p, 1, timeout_ms);
      if (rc == 0) {
        err = ETIMEDOUT;
      } else if (rc < 0) {
        err = errno;
      } else {
        socklen_t len = sizeof err;
        // Writable only means that the attempt has ended. SO_ERROR holds its outcome and
        // overwrites err: 0 when connected, otherwise a code such as ECONNREFUSED.
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      }
    }
  }
  if (err != 0) {
    close(s);
    SetSockError(err);
    return kInvalidSocket;
  }
  // The old flags must come back, or later receives would fail at once instead of waiting for
  // data.
  fcntl(s, F_SETFL, flags);
  SetLastError(ERROR_SUCCESS);
  return s;
}

SocketHandle ConnectTcpHost(const char* host, uint16_t port, int timeout_ms) {
  SockAddr4 to;
  // The last error set by ResolveIPv4 is left for the caller.
  if (!ResolveIPv4(host, &to.addr)) return kInvalidSocket;
  to.port = port;
  return ConnectTcp(to, timeout_ms);
}

bool SetReceiveTimeout(SocketHandle s, int timeout_ms) { return SetTimeoutOpt(s, SO_RCVTIMEO, timeout_ms); }

bool SetSendTimeout(SocketHandle s, int timeout_ms) { return SetTimeoutOpt(s, SO_SNDTIMEO, timeout_ms); }

int64_t SendSome(SocketHandle s, const void* data, size_t len) {
  // MSG_NOSIGNAL replaces SIGPIPE with EPIPE, which is reported as SOCK_ERR_CONNRESET.
  return Transfer([&] { return send(s, data, len, MSG_NOSIGNAL); });
}

// One send may take only part of the data: if 4 of 10 bytes go out, p moves on by 4 and the loop
// continues with 6. After a failure some bytes may already have been sent, and their number is not
// reported. A send time-out applies to each send, not to the whole.
bool SendAll(SocketHandle s, const void* data, size_t len) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    const int64_t n = SendSome(s, p, len);
    if (n <= 0) {
      // A count of 0 is no error to Transfer, which has just set ERROR_SUCCESS, so the failure
      // needs its own code.
      if (n == 0) SetLastError(SOCK_ERR_CONNRESET);
      return false;
    }
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

int64_t Recv(SocketHandle s, void* buf, size_t len) {
  return Transfer([&] { return recv(s, buf, len, 0); });
}

namespace {

// A call made with MSG_DONTWAIT: "nothing yet" is SOCK_ERR_WOULDBLOCK, not a time-out.
template <class Call>
int64_t NoWait(Call call) {
  const ssize_t n = RetryOnSignal(call);
  if (n < 0) {
    // Tested before SetSockError, which would turn EAGAIN into SOCK_ERR_TIMEDOUT.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      SetLastError(SOCK_ERR_WOULDBLOCK);
    } else {
      SetSockError(errno);
    }
    return -1;
  }
  SetLastError(ERROR_SUCCESS);
  return n;
}

}  // namespace

int64_t RecvNoWait(SocketHandle s, void* buf, size_t len) {
  return NoWait([&] { return recv(s, buf, len, MSG_DONTWAIT); });
}

int64_t SendNoWait(SocketHandle s, const void* data, size_t len) {
  return NoWait([&] { return send(s, data, len, MSG_DONTWAIT | MSG_NOSIGNAL); });
}

// A poll that timed out or failed sets the last error from it; true then.
static bool PollFailed(int rc) {
  if (rc == 0) {
    SetLastError(SOCK_ERR_TIMEDOUT);
    return true;
  }
  if (rc < 0) {
    SetSockError(errno);
    return true;
  }
  return false;
}

int WaitWritable(SocketHandle s, int timeout_ms) {
  pollfd p{s, POLLOUT, 0};
  // An error or hang-up on the socket also ends the poll and counts as writable here; the next
  // send then brings the actual error.
  if (PollFailed(PollFor(&p, 1, timeout_ms))) return -1;
  SetLastError(ERROR_SUCCESS);
  return 0;
}

int WaitReadable(const SocketHandle* sockets, int count, int timeout_ms) {
  if (sockets == nullptr || count <= 0) {
    SetLastError(SOCK_ERR_INVALID);
    return -1;
  }
  std::vector<pollfd> fds(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) fds[static_cast<size_t>(i)] = pollfd{sockets[i], POLLIN, 0};
  if (PollFailed(PollFor(fds.data(), static_cast<nfds_t>(count), timeout_ms))) return -1;
  for (int i = 0; i < count; ++i) {
    // The lowest ready index wins: with sockets 0 and 2 ready the result is 0, and 2 has to wait
    // for a later call. Any event counts, including a hang-up or error, so the following receive
    // or accept may still fail.
    if (fds[static_cast<size_t>(i)].revents != 0) {
      SetLastError(ERROR_SUCCESS);
      return i;
    }
  }
  SetLastError(SOCK_ERR_GENERIC);
  return -1;
}

SocketHandle ListenTcp(const SockAddr4& on, int backlog) {
  const SocketHandle s = NewTcpSocket();
  if (s < 0) return kInvalidSocket;
  const sockaddr_in sa = ToSockaddr(on);
  // A failed bind skips listen, so errno belongs to the call that failed. A backlog below 1 is
  // raised to 1.
  if (bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || listen(s, backlog > 0 ? backlog : 1) != 0) {
    const int err = errno;
    close(s);
    SetSockError(err);
    return kInvalidSocket;
  }
  SetLastError(ERROR_SUCCESS);
  return s;
}

// The new socket does not inherit close-on-exec from the listening one, so accept4 sets it in the
// same step. The caller owns the result and closes it with CloseSocket; from may be null.
SocketHandle Accept(SocketHandle listening, SockAddr4* from) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  const SocketHandle s =
      RetryOnSignal([&] { return accept4(listening, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC); });
  if (s < 0) {
    SetSockError(errno);
    return kInvalidSocket;
  }
  if (from != nullptr) *from = FromSockaddr(sa);
  SetLastError(ERROR_SUCCESS);
  return s;
}

bool LocalAddress(SocketHandle s, SockAddr4* out) { return AddressOf(s, getsockname, out); }

bool PeerAddress(SocketHandle s, SockAddr4* out) { return AddressOf(s, getpeername, out); }

void ShutdownBoth(SocketHandle s) {
  // The result is ignored and the last error stays as it was. The descriptor still has to be
  // closed afterwards.
  if (s >= 0) shutdown(s, SHUT_RDWR);
}

void CloseSocket(SocketHandle s) {
  if (s >= 0) close(s);
}

}  // namespace plat
