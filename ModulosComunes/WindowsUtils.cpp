/*
 * Answers Windows-style questions about the system and the computer with facts obtained through
 * the plat functions. The system texts keep nothing between calls: a call asks plat::ReadOsFacts
 * again and gives up with false when the facts are not ok. The display string is built by chaining
 * the smaller text methods on one DString, so their order is the order of the text. The hardware
 * UUID takes a separate path through the process-wide CWMIWrapper, where a lookup passes from the
 * single-value call to the list call and its outcome is remembered as a validity flag.
 */
#include "WindowsUtils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TRegTimingFunction.h"
#include "VLogG.h"

namespace {

// Leaves *pos on the first character that is not a digit. Without digits the result is 0 and *pos
// stays put, so a release "6-rc1" gives 6, 0, 0: the '-' stops all later reads.
DWORD LeadingNumber(const std::string& s, size_t* pos) {
  DWORD v = 0;
  while (*pos < s.size() && s[*pos] >= '0' && s[*pos] <= '9') {
    v = v * 10 + static_cast<DWORD>(s[*pos] - '0');
    ++*pos;
  }
  return v;
}

WORD Architecture(const std::string& machine) {
  if (machine == "x86_64" || machine == "amd64") return PROCESSOR_ARCHITECTURE_AMD64;
  if (machine == "aarch64" || machine == "arm64") return PROCESSOR_ARCHITECTURE_ARM64;
  if (machine == "ia64") return PROCESSOR_ARCHITECTURE_IA64;
  // Accepts "i386" to "i686". The size test comes first because compare(2, ...) throws on a string
  // shorter than two characters.
  if (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0) return PROCESSOR_ARCHITECTURE_INTEL;
  // A prefix test, so "armv7l" counts as 32-bit ARM; "arm64" must be matched before it.
  if (machine.compare(0, 3, "arm") == 0) return PROCESSOR_ARCHITECTURE_ARM;
  return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

// A missing key reads as an empty value, which makes the callers fall back to the kernel's
// sysname.
std::string OsValue(const plat::OsFacts& f, const char* key) {
  auto it = f.os_release.find(key);
  return it != f.os_release.end() ? it->second : std::string();
}

}  // namespace

bool WindowsUtils::GetOSInfo(OSVERSIONINFOEXA& osvi, SYSTEM_INFO& si) {
  std::memset(&osvi, 0, sizeof osvi);
  std::memset(&si, 0, sizeof si);
  osvi.dwOSVersionInfoSize = 156;
  const plat::OsFacts f = plat::ReadOsFacts();
  if (!f.ok) return false;
  si.wProcessorArchitecture = Architecture(f.machine);
  si.dwNumberOfProcessors = f.processors;
  si.dwPageSize = f.page_size;
  // The kernel release "6.1.0-18-amd64" gives major 6, minor 1, build 0.
  size_t pos = 0;
  osvi.dwMajorVersion = LeadingNumber(f.release, &pos);
  if (pos < f.release.size() && f.release[pos] == '.') ++pos;
  osvi.dwMinorVersion = LeadingNumber(f.release, &pos);
  if (pos < f.release.size() && f.release[pos] == '.') ++pos;
  osvi.dwBuildNumber = LeadingNumber(f.release, &pos);
  osvi.dwPlatformId = 2;
  osvi.wProductType = 1;
  return true;
}

// Replaces str, whereas the type, edition and build methods append to it. NAME "Debian GNU/Linux"
// with VERSION_ID "12" gives "Debian GNU/Linux 12".
bool WindowsUtils::GetOSVersion(DString& str) {
  const plat::OsFacts f = plat::ReadOsFacts();
  if (!f.ok) return false;
  std::string name = OsValue(f, "NAME");
  const std::string version = OsValue(f, "VERSION_ID");
  if (name.empty()) name = f.sysname;
  if (!version.empty()) name += " " + version;
  str = name.c_str();
  return true;
}

bool WindowsUtils::GetOSType(DString& str) {
  const plat::OsFacts f = plat::ReadOsFacts();
  if (!f.ok) return false;
  std::string pretty = OsValue(f, "PRETTY_NAME");
  if (pretty.empty()) pretty = f.sysname;
  str << pretty.c_str();
  return true;
}

bool WindowsUtils::GetOSEdition(DString& str) {
  OSVERSIONINFOEXA osvi;
  SYSTEM_INFO si;
  if (!GetOSInfo(osvi, si)) return false;
  switch (si.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
    case PROCESSOR_ARCHITECTURE_ARM64:
    case PROCESSOR_ARCHITECTURE_IA64: str << " 64-bit"; break;
    case PROCESSOR_ARCHITECTURE_INTEL:
    case PROCESSOR_ARCHITECTURE_ARM: str << " 32-bit"; break;
    // An unknown architecture adds no text but still counts as success.
    default: break;
  }
  return true;
}

bool WindowsUtils::GetOSBldVersion(DString& str) {
  const plat::OsFacts f = plat::ReadOsFacts();
  if (!f.ok) return false;
  str << " (build " << f.release.c_str() << ")";
  return true;
}

bool WindowsUtils::GetOSDisplayString(DString& str) {
  if (!GetOSType(str)) return false;
  str << " ";
  // The result is ignored: without an edition the string simply goes on to the build part.
  GetOSEdition(str);
  str << " ";
  return GetOSBldVersion(str);
}

bool WindowsUtils::Es_Win8() { return false; }
bool WindowsUtils::Es_Win10() { return false; }
bool WindowsUtils::Es_64bits() { return false; }

namespace {
// The one query this platform answers: the computer's hardware UUID.
constexpr const char* kUuidQuery = "SELECT * FROM Win32_ComputerSystemProduct";
// The stand-in's result code for a query it does not know (WBEM_E_INVALID_QUERY).
constexpr int32_t kInvalidQuery = static_cast<int32_t>(0x80041017u);

// Both texts must end together, so "UU" does not match "UUID".
bool SameText16(const char16_t* a, const char* b) {
  if (a == nullptr) return false;
  while (*a != 0 && *b != 0) {
    // Without the cast a negative char would be sign-extended and could never equal a char16_t.
    if (*a != static_cast<unsigned char>(*b)) return false;
    ++a;
    ++b;
  }
  return *a == 0 && *b == 0;
}

// Each unit outside ASCII becomes '?', so a surrogate pair gives two; null gives an empty string.
std::string Narrow(const char16_t* s) {
  std::string r;
  for (; s != nullptr && *s != 0; ++s) r += *s < 0x80 ? static_cast<char>(*s) : '?';
  return r;
}
}  // namespace

CWMIWrapper& CWMIWrapper::GetWMIWrapper() {
  static CWMIWrapper* instance = new CWMIWrapper;  // lives to the end of the process
  return *instance;
}

CWMIWrapper::CWMIWrapper() { initializated = Initialize(); }

bool CWMIWrapper::Initialize() {
  TRegTimingFunction timing("CWMIWrapper::Initialize()", 30, true, false, true);
  // No broker to connect to on this platform: the answers come from the machine's
  // own files, so the connection always succeeds.
  connected_ = true;
  return true;
}

void CWMIWrapper::CleanUp() {
  connected_ = false;
  initializated = false;
}

bool CWMIWrapper::GetValueList(VectorS<DString>& valueList, const char* SQL, const char16_t* variableName) {
  TRegTimingFunction timing("CWMIWrapper::GetValueList", 200, true, false, true);
  if (!Initialize()) return false;
  // The text must match exactly; even different spacing or case is refused.
  if (SQL == nullptr || std::strcmp(SQL, kUuidQuery) != 0) {
    char text[600];
    std::snprintf(text, sizeof text, "ExecQuery FAILED: %d SQL %s VAR %s", kInvalidQuery, SQL != nullptr ? SQL : "",
                  Narrow(variableName).c_str());
    VLogG("GetValueList", SVL_ERR, Log_DefaultFlag, 100003, NO_TAG, "OS name request %s", text);
    // Not final: the next call runs Initialize() again.
    CleanUp();
    return false;
  }
  if (!SameText16(variableName, "UUID")) return false;  // the row has no such property
  std::string uuid;
  if (!plat::ReadPcUuid(&uuid)) return false;
  valueList << DString(uuid.c_str());
  return true;
}

bool CWMIWrapper::GetSingleValue(DString& value, const char* SQL, const char16_t* variableName) {
  VectorS<DString> list(2, 2);
  if (!GetValueList(list, SQL, variableName)) return false;
  // Success means exactly one value was appended to the fresh list, so slot 0 exists and the read
  // cannot throw. On failure value is left untouched.
  value = list[0];
  return true;
}

bool CWMIWrapper::GetWindowsUUID(DString& uuid) {
  const bool ok = GetSingleValue(uuid, kUuidQuery, u"UUID");
  isUUIDvalid = ok ? 1 : 0;
  return ok;
}

bool CWMIWrapper::IsUUIDValid() {
  // -1 means no lookup has stored a result yet. A failed lookup stores 0 and is not repeated here;
  // only a direct GetWindowsUUID call asks again.
  if (isUUIDvalid == -1) {
    DString scratch;
    GetWindowsUUID(scratch);
  }
  return isUUIDvalid != 0;
}
