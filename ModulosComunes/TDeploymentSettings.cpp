/*
 * Loads a key=value file into one dictionary shared by the whole process and answers settings from
 * it. The named getters go through Get, which takes the lock and reads the file on first use;
 * GetInt adds the number check and the default. A failed read also counts as done, so the file is
 * not tried again until Reload. HostUsable stands apart: it looks only at the text it is given and
 * touches no shared state.
 */
#include "TDeploymentSettings.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "LogMask.h"
#include "TDiccionarioVXR.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "VLogG.h"
#include "platform/folders.h"

namespace {

// The mutex guards all the other fields. read says that a read was attempted, loaded that it
// succeeded. std::mutex is not recursive, so nothing that runs under the lock may ask for a
// setting.
struct TDeploymentState {
  std::mutex lock;
  bool read = false;
  bool loaded = false;
  DString file;
  TDiccionarioVXR dicc;
};

TDeploymentState& State() {
  // Never destroyed: a thread that logs or connects during exit may still ask.
  static TDeploymentState* s = new TDeploymentState();
  return *s;
}

// A non-empty environment variable wins. Otherwise a program at /opt/app/tool gives
// /opt/app/deployment.cfg; if the program's path is not known, the bare file name is used,
// relative to the current directory.
DString DefaultFile() {
  const char* env = std::getenv(TDeploymentSettings::kEnvVar);
  if (env != nullptr && *env != '\0') return DString(env);
  std::string exe;
  if (!plat::ProgramFile(&exe)) return DString(TDeploymentSettings::kFileName);
  const size_t slash = exe.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
  return DString((dir + "/" + TDeploymentSettings::kFileName).c_str());
}

// Caller holds the lock.
void ReadLocked(TDeploymentState& s) {
  // Set before the attempt, so that a missing file costs one read and one warning rather than one
  // per lookup.
  s.read = true;
  s.loaded = false;
  s.file = DefaultFile();
  // Old entries go first, so a key deleted from the file does not survive a Reload.
  s.dicc.items.Vacia();
  TStringErr_i err;
  if (!s.dicc.LeeFitx(TStringNomFitx(s.file.c_str()), err)) {
    VLogG(__func__, SVL_WARNING, Log_Local, 0, NO_TAG, "deployment settings not read from %s: %s", s.file.c_str(),
          err.c_str());
    return;
  }
  s.loaded = true;
  // Values keep their own blanks in the dictionary; these settings never need them.
  for (int i = 0; i < s.dicc.items.Numero(); ++i) {
    // GetInt depends on this: a blank left behind "2121" would make it reject the number.
    if (s.dicc.items.Existe(i)) s.dicc.items[i].descripcion.Trim();
  }
  DString key;
  s.dicc.BuscaItem("SealKey", key);
  VLogG(__func__, SVL_INFO, Log_Local, 0, NO_TAG, "deployment settings read from %s (%d keys, SealKey %s)",
        s.file.c_str(), s.dicc.items.Numero(), key.is_null() ? "missing" : MaskSecretForLog(key.c_str()).c_str());
}

DString Get(const char* key) {
  TDeploymentState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.read) ReadLocked(s);
  DString v;
  s.dicc.BuscaItem(key, v);
  return v;
}

int GetInt(const char* key, int def) {
  const DString v = Get(key);
  if (v.is_null()) return def;
  const char* t = v.c_str();
  char* end = nullptr;
  const long n = std::strtol(t, &end, 10);
  // The whole value must be a number that fits an int: "15000" passes, while "15s" stops at the
  // 's' and "0" is not positive, so both give the default.
  if (end == t || *end != '\0' || n <= 0 || n > 0x7FFFFFFF) {
    VLogG(__func__, SVL_WARNING, Log_Local, 0, NO_TAG, "deployment setting %s=%s is not a positive number; %d used",
          key, t, def);
    return def;
  }
  return static_cast<int>(n);
}

}  // namespace

DString TDeploymentSettings::SealKey() { return Get("SealKey"); }
DString TDeploymentSettings::WebHost() { return Get("WebHost"); }
DString TDeploymentSettings::StatsHost() { return Get("StatsHost"); }
DString TDeploymentSettings::ProbeUrl() { return Get("ProbeUrl"); }
DString TDeploymentSettings::SupportUrl() { return Get("SupportUrl"); }
DString TDeploymentSettings::CaFile() { return Get("CaFile"); }
int TDeploymentSettings::FtpConnectTimeout() { return GetInt("FtpConnectTimeout", kDefaultFtpConnectTimeoutMs); }
int TDeploymentSettings::FtpReceiveTimeout() { return GetInt("FtpReceiveTimeout", kDefaultFtpReceiveTimeoutMs); }
int TDeploymentSettings::FtpPort() {
  const int p = GetInt("FtpPort", kDefaultFtpPort);
  // 70000 is a valid number for GetInt but not a port, so it falls back to the default here,
  // without a warning.
  return p <= 65535 ? p : kDefaultFtpPort;
}
int TDeploymentSettings::StatsTimeout() { return GetInt("StatsTimeout", kDefaultStatsTimeoutS); }
int TDeploymentSettings::WebTimeout() { return GetInt("WebTimeout", kDefaultWebTimeoutS); }
int TDeploymentSettings::LowSpeedLimit() { return GetInt("LowSpeedLimit", kDefaultLowSpeedLimitBps); }
int TDeploymentSettings::LowSpeedTime() { return GetInt("LowSpeedTime", kDefaultLowSpeedTimeS); }

bool TDeploymentSettings::HostUsable(const char* host) {
  if (host == nullptr || *host == '\0') return false;
  const std::string s(host);
  size_t port_at = std::string::npos;  // where ":port" starts, if anywhere
  if (s[0] == '[') {
    // In "[::1]:8080" close is 4 and port_at becomes 5; "[]" has close at 1 and is refused as
    // empty.
    const size_t close = s.find(']');
    if (close == std::string::npos || close == 1) return false;
    for (size_t i = 1; i < close; ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (!std::isxdigit(c) && c != ':' && c != '.') return false;
    }
    if (close + 1 == s.size()) return true;
    if (s[close + 1] != ':') return false;
    port_at = close + 1;
  } else {
    port_at = s.find(':');
    const std::string name = s.substr(0, port_at);
    if (name.empty() || name.size() > 253 || name[0] == '-' || name[0] == '.') return false;
    for (const char ch : name) {
      // The cast matters because the character tests are undefined for negative values, which a
      // plain char can hold.
      const unsigned char c = static_cast<unsigned char>(ch);
      if (!std::isalnum(c) && c != '-' && c != '.' && c != '_') return false;
    }
    if (port_at == std::string::npos) return true;
  }
  const std::string port = s.substr(port_at + 1);
  // At most five digits keep the conversion below from overflowing; "host:" is refused for its
  // empty port.
  if (port.empty() || port.size() > 5) return false;
  for (const char ch : port) {
    // Checked before strtol, which would accept a sign or leading blanks.
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
  }
  const long n = std::strtol(port.c_str(), nullptr, 10);
  return n >= 1 && n <= 65535;
}

DString TDeploymentSettings::Value(const char* key) { return Get(key); }

DString TDeploymentSettings::FileName() {
  TDeploymentState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.read) ReadLocked(s);
  return s.file;
}

bool TDeploymentSettings::Loaded() {
  TDeploymentState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.read) ReadLocked(s);
  return s.loaded;
}

void TDeploymentSettings::Reload() {
  TDeploymentState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // The lock is held for the whole read, so lookups from other threads wait instead of seeing a
  // half-filled dictionary.
  ReadLocked(s);
}
