/*
 * Answers three questions about the machine, each from a replaceable provider or, when none is
 * set, from the system itself. A reader copies the provider under the shared lock and calls the
 * copy after letting the lock go. A slow provider therefore holds up nobody, and one that calls
 * back into these functions does not deadlock.
 */
#include "platform/machine.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>

#include "platform/lasterror.h"

namespace plat {

namespace {

// Guards the three providers below; an empty one means the machine's own source.
std::mutex g_lock;
OsFactsProvider g_os;
PcUuidProvider g_uuid;
VolumeSerialProvider g_serial;

std::string Unquote(std::string v) {
  // Only a matching pair is removed, and the size check keeps a lone quote from counting as both
  // ends.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return v;
}

OsFacts MachineOsFacts() {
  OsFacts f;
  utsname u{};
  // On failure ok stays false and the other fields keep their defaults.
  if (uname(&u) != 0) return f;
  f.ok = true;
  f.sysname = u.sysname;
  f.release = u.release;
  f.machine = u.machine;
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  f.processors = n > 0 ? static_cast<DWORD>(n) : 1;
  const long ps = sysconf(_SC_PAGESIZE);
  f.page_size = ps > 0 ? static_cast<DWORD>(ps) : 4096;
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file);
    if (!in) continue;
    std::string line;
    while (std::getline(in, line)) {
      const size_t eq = line.find('=');
      // An empty line has no '=' and is skipped before line[0] is looked at.
      if (eq == std::string::npos || line[0] == '#') continue;
      // The split is at the first '=', so a value may contain more of them.
      f.os_release[line.substr(0, eq)] = Unquote(line.substr(eq + 1));
    }
    // The first file that opens is used alone; the two are not merged.
    break;
  }
  return f;
}

bool ReadFirstLine(const char* file, std::string* out) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return false;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  // A blank first line counts as no answer and leaves *out unchanged.
  if (line.empty()) return false;
  *out = line;
  return true;
}

bool MachinePcUuid(std::string* uuid) {
  // The kernel normally lets only root read this file, so the same machine can give a different
  // identifier to an ordinary user.
  if (ReadFirstLine("/sys/class/dmi/id/product_uuid", uuid)) return true;
  return ReadFirstLine("/etc/machine-id", uuid);
}

bool MachineVolumeSerial(const std::string& path, DWORD* serial) {
  struct statvfs st {};
  if (statvfs(path.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  *serial = static_cast<DWORD>(st.f_fsid & 0xFFFFFFFFu);
  return true;
}

}  // namespace

OsFacts ReadOsFacts() {
  OsFactsProvider p;
  {
    std::lock_guard<std::mutex> g(g_lock);
    p = g_os;
  }
  return p ? p() : MachineOsFacts();
}

bool ReadPcUuid(std::string* uuid) {
  PcUuidProvider p;
  {
    std::lock_guard<std::mutex> g(g_lock);
    p = g_uuid;
  }
  return p ? p(uuid) : MachinePcUuid(uuid);
}

bool ReadVolumeSerial(const std::string& native_path, DWORD* serial) {
  VolumeSerialProvider p;
  {
    std::lock_guard<std::mutex> g(g_lock);
    p = g_serial;
  }
  return p ? p(native_path, serial) : MachineVolumeSerial(native_path, serial);
}

// A read that has already copied the old provider still finishes with it.
void SetOsFactsProvider(OsFactsProvider provider) {
  std::lock_guard<std::mutex> g(g_lock);
  g_os = std::move(provider);
}

void SetPcUuidProvider(PcUuidProvider provider) {
  std::lock_guard<std::mutex> g(g_lock);
  g_uuid = std::move(provider);
}

void SetVolumeSerialProvider(VolumeSerialProvider provider) {
  std::lock_guard<std::mutex> g(g_lock);
  g_serial = std::move(provider);
}

}  // namespace plat
