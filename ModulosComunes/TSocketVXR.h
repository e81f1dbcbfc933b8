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

  // Sockets need no process-wide start here; kept for the callers' order of calls.
  static bool Conecta_WSA(DString& str_error);
  bool Connect(DString& str_error);
  // Above 1,000 ms sets the receive time-out and returns the process clock; else 0.
  uint32_t SetTout(int tout);
  bool Send(const char* buf, int len, DString& str_error, int tout);
  // One receive of up to len bytes into buf (NUL-terminated); len gets the count.
  bool Recv(DString& buf, int& len, DString& str_error, int tout);
  // Receives until a chunk ends with fin (without fin: as Recv).
  bool RecvE(DString& buf, int len, DString& str_error, int tout, const char* fin);
  // Receives until the peer closes.
  bool RecibeTodo(DString& buf, int64_t& total, DString& str_error, int tout);
  void Close();
};
