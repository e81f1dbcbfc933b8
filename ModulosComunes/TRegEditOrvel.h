#pragma once
// Reads and writes single values of the settings registry: a text or a 32-bit
// number, by hive, key path and value name (UTF-8 texts).
#include <cstdint>

#include "DString.h"
#include "TStringErr.h"
#include "platform/wintypes.h"

class TRegEditOrvel {
 public:
  static bool RegGet(HKEY _hkey, const char* key, const char* value, DString& result, TStringErr& strError);
  static bool RegGet(HKEY _hkey, const char* key, const char* value, uint32_t& result, TStringErr& strError);
  static bool RegSet(HKEY _hkey, const char* key, const char* value, const char* data, TStringErr& strError);
  static bool RegSet(HKEY _hkey, const char* key, const char* value, uint32_t data, TStringErr& strError);
  // "HKEY_CURRENT_USER" etc.; empty for any other handle.
  static const char* GetKeyStr(HKEY _hkey);
};
