#pragma once
// What the machine tells about itself: the operating system's version records, the
// PC's hardware UUID and a volume's serial number. Each source can be replaced
// (tests inject their own).
#include <functional>
#include <map>
#include <string>

#include "platform/wintypes.h"

// The version record the system keeps of the operating system.
struct OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
using OSVERSIONINFOEX = OSVERSIONINFOEXA;

// The processor record.
struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  DWORD dwNumberOfProcessors;
};

constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM = 5;
constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;
constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

namespace plat {

// The running system as uname and /etc/os-release describe it.
struct OsFacts {
  bool ok = false;
  std::string sysname;                            // "Linux"
  std::string release;                            // kernel release, "6.1.0-18-amd64"
  std::string machine;                            // "x86_64"
  std::map<std::string, std::string> os_release;  // NAME, VERSION_ID, PRETTY_NAME...
  DWORD processors = 1;
  DWORD page_size = 4096;
};

using OsFactsProvider = std::function<OsFacts()>;
using PcUuidProvider = std::function<bool(std::string*)>;
using VolumeSerialProvider = std::function<bool(const std::string& native_path, DWORD*)>;

// Reads the facts of this machine (or of the injected provider).
OsFacts ReadOsFacts();
// The hardware UUID: /sys/class/dmi/id/product_uuid, else /etc/machine-id.
bool ReadPcUuid(std::string* uuid);
// The serial of the volume holding native_path (from statvfs's file-system id).
bool ReadVolumeSerial(const std::string& native_path, DWORD* serial);

// Replace a source; an empty function restores the machine's own.
void SetOsFactsProvider(OsFactsProvider provider);
void SetPcUuidProvider(PcUuidProvider provider);
void SetVolumeSerialProvider(VolumeSerialProvider provider);

}  // namespace plat
