#include "TSocketVXR.h"

// The raw-socket client is not available yet: every operation fails plainly and
// nothing is sent. The HTTP client never takes this path unless told to.
namespace {
constexpr const char* kNoDisponible = "TSocketVXR: raw-socket client not available";
}

TSocketVXR::TSocketVXR()
    : port(0), sconexion(-1), sock(plat::kInvalidSocket), abierto(false), finalizat(false) {}

TSocketVXR::~TSocketVXR() { Close(); }

bool TSocketVXR::Conecta_WSA(DString& str_error) {
  (void)str_error;
  return true;
}

bool TSocketVXR::Connect(DString& str_error) {
  str_error = kNoDisponible;
  return false;
}

uint32_t TSocketVXR::SetTout(int tout) {
  (void)tout;
  return 0;
}

bool TSocketVXR::Send(const char* buf, int len, DString& str_error, int tout) {
  (void)buf;
  (void)len;
  (void)tout;
  str_error = "Socket Closed in send!";
  return false;
}

bool TSocketVXR::Recv(DString& buf, int& len, DString& str_error, int tout) {
  (void)buf;
  (void)tout;
  len = 0;
  str_error = "Socket Closed in recv!";
  return false;
}

bool TSocketVXR::RecvE(DString& buf, int len, DString& str_error, int tout, const char* fin) {
  (void)fin;
  return Recv(buf, len, str_error, tout);
}

bool TSocketVXR::RecibeTodo(DString& buf, int64_t& total, DString& str_error, int tout) {
  (void)buf;
  (void)tout;
  total = 0;
  str_error = "Socket Closed in RecibeTodo!";
  return false;
}

void TSocketVXR::Close() {
  if (abierto) {
    plat::ShutdownBoth(sock);
    plat::CloseSocket(sock);
    sock = plat::kInvalidSocket;
    abierto = false;
  }
}
