#pragma once
// Texts about the running operating system, and the small management-query client
// that answers the PC's hardware UUID.
#include "DString.h"
#include "Vectores.h"
#include "platform/machine.h"

class WindowsUtils {
 public:
  // Fills both records from the running system; false when it cannot be read.
  static bool GetOSInfo(OSVERSIONINFOEXA& osvi, SYSTEM_INFO& si);
  // Replaces the text with the short version name ("Debian GNU/Linux 12").
  static bool GetOSVersion(DString& str);
  // Appends the product name ("Debian GNU/Linux 12 (bookworm)").
  static bool GetOSType(DString& str);
  // Appends the edition: the bitness (" 64-bit", " 32-bit").
  static bool GetOSEdition(DString& str);
  // Appends " (build <kernel release>)".
  static bool GetOSBldVersion(DString& str);
  // Type, " ", edition, " ", build.
  static bool GetOSDisplayString(DString& str);
  static bool Es_Win8();
  static bool Es_Win10();
  // True only for a 32-bit process under 64-bit emulation; never here.
  static bool Es_64bits();
};

class CWMIWrapper {
 public:
  // The single instance, built on first use.
  static CWMIWrapper& GetWMIWrapper();

  CWMIWrapper();
  ~CWMIWrapper() = default;
  CWMIWrapper(const CWMIWrapper&) = delete;
  CWMIWrapper& operator=(const CWMIWrapper&) = delete;

  bool Initialize();
  void CleanUp();
  // Appends the property variableName of every row of the query; true when one was.
  bool GetValueList(VectorS<DString>& valueList, const char* SQL, const char16_t* variableName);
  bool GetSingleValue(DString& value, const char* SQL, const char16_t* variableName);
  bool GetWindowsUUID(DString& uuid);
  bool IsUUIDValid();

 private:
  bool initializated = false;
  int32_t isUUIDvalid = -1;
  bool connected_ = false;
};
