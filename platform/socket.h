#pragma once
// IPv4 TCP sockets: resolving, connecting and receiving with time-outs, sending
// without SIGPIPE, listening for one data connection, addresses. Every call sets
// the thread's last error; socket failures use the Winsock-style codes below, so
// texts that show "the socket error code" read as they would elsewhere.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/wintypes.h"

namespace plat {

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;

// Socket error codes (last error) in the Winsock numbering.
constexpr DWORD SOCK_ERR_INTERRUPTED = 10004;
constexpr DWORD SOCK_ERR_BADHANDLE = 10009;
constexpr DWORD SOCK_ERR_INVALID = 10022;
constexpr DWORD SOCK_ERR_WOULDBLOCK = 10035;
constexpr DWORD SOCK_ERR_ADDRINUSE = 10048;
constexpr DWORD SOCK_ERR_NETUNREACH = 10051;
constexpr DWORD SOCK_ERR_CONNABORTED = 10053;
constexpr DWORD SOCK_ERR_CONNRESET = 10054;
constexpr DWORD SOCK_ERR_NOTCONN = 10057;
constexpr DWORD SOCK_ERR_SHUTDOWN = 10058;
constexpr DWORD SOCK_ERR_TIMEDOUT = 10060;
constexpr DWORD SOCK_ERR_CONNREFUSED = 10061;
constexpr DWORD SOCK_ERR_HOSTUNREACH = 10065;
constexpr DWORD SOCK_ERR_HOST_NOT_FOUND = 11001;
constexpr DWORD SOCK_ERR_GENERIC = 10000;

// An IPv4 address and port, both in host byte order (127.0.0.1 is 0x7F000001).
struct SockAddr4 {
  uint32_t addr = 0;
  uint16_t port = 0;
};

// Parses a dotted IPv4 text ("127.0.0.1") without any lookup; false for anything else.
bool ParseIPv4(const char* text, uint32_t* addr);
// The dotted text of an address.
std::string IPv4ToText(uint32_t addr);
// A dotted address as it is, else the first IPv4 address of the name from the
// system's resolver; false (SOCK_ERR_HOST_NOT_FOUND) when there is none.
bool ResolveIPv4(const char* host, uint32_t* addr);

// A new TCP socket connected to addr within timeout_ms (<= 0: the system's own
// limit); kInvalidSocket on failure (refused, unreachable, SOCK_ERR_TIMEDOUT).
SocketHandle ConnectTcp(const SockAddr4& to, int timeout_ms);
// Resolves host and connects to it.
SocketHandle ConnectTcpHost(const char* host, uint16_t port, int timeout_ms);

// Receive and send time-outs of a socket in milliseconds (0: wait without limit).
bool SetReceiveTimeout(SocketHandle s, int timeout_ms);
bool SetSendTimeout(SocketHandle s, int timeout_ms);

// Sends up to len bytes once; the count sent, or -1 (SOCK_ERR_TIMEDOUT when the
// send time-out passed). A closed peer gives an error, never a signal.
int64_t SendSome(SocketHandle s, const void* data, size_t len);
// Sends all len bytes; false when a send fails.
bool SendAll(SocketHandle s, const void* data, size_t len);
// Receives up to len bytes once: the count, 0 when the peer has finished, -1 on
// failure (SOCK_ERR_TIMEDOUT when the receive time-out passed).
int64_t Recv(SocketHandle s, void* buf, size_t len);

// The same once, without waiting: -1 with SOCK_ERR_WOULDBLOCK when nothing is there yet.
int64_t RecvNoWait(SocketHandle s, void* buf, size_t len);
// Sends what fits now, without waiting: -1 with SOCK_ERR_WOULDBLOCK when nothing fits.
int64_t SendNoWait(SocketHandle s, const void* data, size_t len);
// Waits until the socket takes more bytes: 0, or -1 on time-out (SOCK_ERR_TIMEDOUT)
// or failure. timeout_ms < 0: no limit.
int WaitWritable(SocketHandle s, int timeout_ms);

// Waits until one of the sockets can be read (or accepted): its index, -1 on
// time-out (SOCK_ERR_TIMEDOUT) or failure. timeout_ms < 0: no limit.
int WaitReadable(const SocketHandle* sockets, int count, int timeout_ms);

// A socket listening on addr (port 0: any free port) for up to backlog callers.
SocketHandle ListenTcp(const SockAddr4& on, int backlog);
// Takes one caller from a listening socket (blocks; use WaitReadable for a limit).
SocketHandle Accept(SocketHandle listening, SockAddr4* from);

// The local and the remote end of a socket.
bool LocalAddress(SocketHandle s, SockAddr4* out);
bool PeerAddress(SocketHandle s, SockAddr4* out);

// Shuts both directions down (the peer sees the end); the socket stays open.
void ShutdownBoth(SocketHandle s);
// Closes the socket; kInvalidSocket is ignored.
void CloseSocket(SocketHandle s);

}  // namespace plat
