#pragma once
// A blocking TCP client over platform/socket.h: the connection of the raw-socket
// GET that the HTTP client can take instead of libcurl (nothing turns it on).
#include <cstdint>

#include "DString.h"
#include "platform/socket.h"

class TSocketVXR {
 public:
  DString host;
  int port;
  int sconexion;
  plat::SocketHandle sock;
  bool abierto;    // connected
  bool finalizat;  // the peer has finished: reads return nothing

  TSocketVXR();
  ~TSocketVXR();
  TSocketVXR(const TSocketVXR&) = delete;
  TSocketVXR& operator=(const TSocketVXR&) = delete;

  // POSIX sockets need no process-wide start; kept for the callers' order of calls.
  static bool Conecta_WSA(DString& str_error);
  // Connects to host:port (a dotted address, or a name the system resolves).
  bool Connect(DString& str_error);
  // Above 1,000 ms sets the receive and send time-outs and returns the process
  // clock; otherwise 0 and nothing changes.
  uint32_t SetTout(int tout);
  // Sends all len bytes (tout as for SetTout); "TimeOut in TCP Send" when the
  // peer takes nothing for that long.
  bool Send(const char* buf, int len, DString& str_error, int tout);
  // One receive of up to len bytes into buf, NUL-terminated behind them (the
  // bytes may hold NULs: len gets the count). Once the peer has finished:
  // success with len 0. A time-out is a failure ("TimeOut in TCP Recv").
  bool Recv(DString& buf, int& len, DString& str_error, int tout);
  // Receives chunks of up to 10,000 bytes until one ends with fin (without
  // fin: as Recv); a chunk shorter than fin is "error in RecvE".
  bool RecvE(DString& buf, int len, DString& str_error, int tout, const char* fin);
  // Receives until the peer closes; total gets the byte count.
  bool RecibeTodo(DString& buf, int64_t& total, DString& str_error, int tout);
  void Close();
};

// Reads a raw HTTP response header (status line, then "Name: value" lines, CR
// LF each): status gets the status code and length the Content-Length (-1 when
// there is none). False, with a text, for a header that is not HTTP, a
// Content-Length that is not a plain non-negative number (or two that differ),
// or a chunked body, which this reader cannot follow.
bool Lee_Cabecera_HTTP(const char* header, int& status, int64_t& length, DString& str_error);
