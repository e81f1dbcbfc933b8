// Reachability: the record every GET writes, the check the statistics client
// asks before each send, and the probe thread that refreshes the record for
// the GUI thread without ever blocking it.
#include <mutex>
#include <string>

#include "GetTickCountAdv.h"
#include "LogMask.h"
#include "TCommonGlobals.h"
#include "TDeploymentSettings.h"
#include "TInternetVXR.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "VLogG.h"
#include "platform/lasterror.h"
#include "platform/socket.h"

std::atomic<bool>& tLastInetState = g_common_globals.tLastInetState;
std::atomic<uint32_t>& tLastInet = g_common_globals.tLastInet;
std::atomic<TThreadInetAvailable*>& threadInetAvailable = g_common_globals.threadInetAvailable;

namespace {

std::atomic<TInetClock> g_inet_clock{nullptr};

// Creating and ending the probe thread never overlap.
std::mutex& ProbeThreadLock() {
  static std::mutex* m = new std::mutex();
  return *m;
}

constexpr uint32_t kStaleMs = 5000;

// The probe thread is ended and joined before the process's statics go.
struct TProbeThreadBackstop {
  ~TProbeThreadBackstop() { TInternetVXR::CloseIsAvailableThread(1); }
} probe_thread_backstop;

// Host and port of a probe address "http://host[:port][/...]"; false when the
// address has no usable host.
bool ProbeTarget(const DString& url, std::string& host, uint16_t& port) {
  std::string u(url.c_str());
  port = 80;
  size_t start = 0;
  const size_t scheme = u.find("://");
  if (scheme != std::string::npos) {
    const std::string s = u.substr(0, scheme);
    if (s == "https")
      port = 443;
    else if (s != "http")
      return false;
    start = scheme + 3;
  }
  size_t end = u.find_first_of("/?#", start);
  if (end == std::string::npos) end = u.size();
  std::string hostport = u.substr(start, end - start);
  const size_t at = hostport.rfind('@');
  if (at != std::string::npos) hostport = hostport.substr(at + 1);
  const size_t colon = hostport.rfind(':');
  if (colon != std::string::npos) {
    const std::string p = hostport.substr(colon + 1);
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
    const int n = std::stoi(p);
    if (n <= 0 || n > 65535) return false;
    port = static_cast<uint16_t>(n);
    hostport.resize(colon);
  }
  if (hostport.empty() || hostport.find_first_of(" \t") != std::string::npos) return false;
  host = hostport;
  return true;
}

}  // namespace

void SetInetClock(TInetClock clock) { g_inet_clock.store(clock); }

uint32_t InetClockNow() {
  const TInetClock c = g_inet_clock.load();
  return c != nullptr ? c() : GetTickCountAdv();
}

void SetLastInetStatus(bool ok, TMonitorProc* monitor, TStringErr* str_error) {
  if (!ok && monitor != nullptr && monitor->HayStop()) return;
  bool estado = ok;
  // Any answer but a failed name lookup means the network is there.
  if (!ok && str_error != nullptr && str_error->errType != NoInternet) estado = true;
  tLastInetState.store(estado);
  tLastInet.store(InetClockNow());
}

// ---------------------------------------------------------------------------
// The probe
// ---------------------------------------------------------------------------
bool IsInternetAvailable_th(TStringErr& str_error) {
  const DString url = TDeploymentSettings::ProbeUrl();
  std::string host;
  uint16_t port = 80;
  if (!ProbeTarget(url, host, port)) {
    VLogG(__func__, SVL_WARNING, Log_Local, 0, NETWORK_TAG, "probe address without a usable host: \"%s\"",
          MaskUrlForLog(url.c_str()).c_str());
    str_error.Set(NoInternet, nullptr, nullptr);
    return false;
  }
  const plat::SocketHandle s = plat::ConnectTcpHost(host.c_str(), port, kInetProbeTimeoutMs);
  if (s == plat::kInvalidSocket) {
    VLogG(__func__, SVL_INFO, Log_Local, 0, NETWORK_TAG, "probe of %s:%u failed (socket error %u)", host.c_str(),
          static_cast<unsigned>(port), static_cast<unsigned>(plat::GetLastError()));
    str_error.Set(NoInternet, nullptr, nullptr);
    return false;
  }
  plat::ShutdownBoth(s);
  plat::CloseSocket(s);
  return true;
}

TThreadInetAvailable::TThreadInetAvailable() : TThreadVXR("TThreadInetAvailable"), fin(false), probes(0), wakes(0) {}

TThreadInetAvailable::~TThreadInetAvailable() {
  fin.store(true);
  ev.SetEvent();
  // The event is a member: the thread must be gone before it is.
  WaitForExit(-1, -1);
}

void TThreadInetAvailable::Despierta() {
  wakes.fetch_add(1);
  ev.SetEvent();
}

int TThreadInetAvailable::Run() {
  try {
    while (!fin.load()) {
      TStringErr_i err;
      const bool ok = IsInternetAvailable_th(err);
      SetLastInetStatus(ok, nullptr, nullptr);
      probes.fetch_add(1);
      if (fin.load()) break;
      ev.WaitForSingleObject(INFINITE);
    }
  } catch (...) {
    VLogG(__func__, SVL_ERR, Log_Local, 0, NETWORK_TAG, "probe thread ended by an exception");
  }
  return 1;
}

bool IsInternetAvailable(TStringErr& str_error) {
  if (TThreadVXR::InMainThreadNow()) {
    // The answer is the record as it stood when asked: a probe started or woken
    // below may finish before this returns, and its result is for the next call.
    const bool state = tLastInetState.load();
    const uint32_t last = tLastInet.load();
    const bool stale = last == 0 || InetClockNow() - last > kStaleMs;
    if (stale) {
      TThreadInetAvailable* t = threadInetAvailable.load();
      if (t == nullptr) {
        std::lock_guard<std::mutex> g(ProbeThreadLock());
        t = threadInetAvailable.load();
        if (t == nullptr) {
          t = new TThreadInetAvailable();
          if (!t->Start()) {
            VLogG(__func__, SVL_ERR, Log_Local, 0, NETWORK_TAG, "the probe thread did not start");
            delete t;
            t = nullptr;
          }
          threadInetAvailable.store(t);
        }
      }
      if (t != nullptr) t->Despierta();
    }
    if (state) return true;
    str_error.Set(NoInternet, nullptr, nullptr);
    return false;
  }
  TStringErr_i err;
  const bool ok = IsInternetAvailable_th(err);
  if (!ok) str_error.Set(NoInternet, nullptr, nullptr);
  SetLastInetStatus(ok, nullptr, nullptr);
  return ok;
}

void TInternetVXR::CloseIsAvailableThread(int step) {
  std::lock_guard<std::mutex> g(ProbeThreadLock());
  TThreadInetAvailable* t = threadInetAvailable.load();
  if (t == nullptr) return;
  t->fin.store(true);
  t->ev.SetEvent();
  if (step >= 1) {
    t->WaitForExit(-1, -1);
    threadInetAvailable.store(nullptr);
    delete t;
  }
}
