/*
 * Reads and writes registry values through the platform's registry store, turning its result codes
 * into a bool and an error text. Each read or write clears strError first, then works on the
 * store, and on failure fills strError with the code, hive, key and value name. Reads check that
 * the key exists before asking for the value; writes create the key first. Null texts are taken as
 * empty throughout.
 */
#include "TRegEditOrvel.h"

#include <cstring>
#include <string>
#include <vector>

#include "DUString.h"
#include "VLogG.h"
#include "platform/protect.h"
#include "platform/registry.h"

namespace {

const char* Safe(const char* s) { return s != nullptr ? s : ""; }

// A sealed value never goes into an error text: only its length is told.
DString Shown(const char* s) {
  DString r;
  if (s != nullptr && plat::IsProtectedText(s)) {
    r << "(protected, " << static_cast<int32_t>(std::strlen(s)) << " bytes)";
  } else {
    r = Safe(s);
  }
  return r;
}

// current is what the caller's variable held before the call, since a failed read leaves it
// untouched.
void SetGetError(TStringErr& strError, LONG code, HKEY hkey, const char* key, const char* value,
                 const DString& current) {
  DString msg;
  msg << "Error RegGet()= " << static_cast<int32_t>(code) << " . hkey=" << TRegEditOrvel::GetKeyStr(hkey)
      << " . key=" << Safe(key) << " . value=" << Safe(value) << " . result=" << Shown(current.c_str());
  strError.Set(msg.c_str());
}

// A damaged record of a hive is skipped by the store and told here, once, on the
// way out of the call that met it.
class AvisosDelRegistro {
 public:
  AvisosDelRegistro() = default;
  // Each public read or write declares this object first, so it is destroyed last and early
  // returns report the warnings too.
  ~AvisosDelRegistro() {
    for (const std::string& aviso : plat::RegTakeWarnings()) {
      VLogG("TRegEditOrvel", SVL_WARNING, Log_DefaultFlag, 0, NO_TAG, "%s", aviso.c_str());
    }
  }
  AvisosDelRegistro(const AvisosDelRegistro&) = delete;
  AvisosDelRegistro& operator=(const AvisosDelRegistro&) = delete;
};

// A value of an existing key.
LONG LeeValor(HKEY hkey, const char* key, const char* value, plat::RegValue* v) {
  // The key is tested on its own so that a missing key returns its own code, before the value is
  // looked up.
  const LONG r = plat::RegKeyExists(hkey, Safe(key));
  return r == ERROR_SUCCESS ? plat::RegQueryValue(hkey, Safe(key), Safe(value), v) : r;
}

}  // namespace

const char* TRegEditOrvel::GetKeyStr(HKEY _hkey) { return plat::RegHiveName(_hkey); }

bool TRegEditOrvel::RegGet(HKEY _hkey, const char* key, const char* value, DString& result, TStringErr& strError) {
  AvisosDelRegistro avisos;
  strError = "";
  plat::RegValue v;
  LONG r = LeeValor(_hkey, key, value, &v);
  if (r != ERROR_SUCCESS) {
    SetGetError(strError, r, _hkey, key, value, result);
    return false;
  }
  // Any data is taken as UTF-16 text, up to the first zero unit or its end.
  std::vector<char16_t> units(v.data.size() / 2 + 1, u'\0');
  std::memcpy(units.data(), v.data.data(), (v.data.size() / 2) * 2);
  result.Lee_Unicode(units.data(), -1);
  return true;
}

bool TRegEditOrvel::RegGet(HKEY _hkey, const char* key, const char* value, uint32_t& result, TStringErr& strError) {
  AvisosDelRegistro avisos;
  strError = "";
  plat::RegValue v;
  LONG r = LeeValor(_hkey, key, value, &v);
  // Data longer than 4 bytes is refused, which also keeps the copy below within n.
  if (r == ERROR_SUCCESS && v.data.size() > 4) r = ERROR_MORE_DATA;
  if (r != ERROR_SUCCESS) {
    DString current;
    current << static_cast<int64_t>(result);
    SetGetError(strError, r, _hkey, key, value, current);
    return false;
  }
  // Shorter data fills only the first bytes and the rest stay zero; on a little-endian machine the
  // bytes 01 02 read as 0x0201, and empty data reads as 0.
  uint32_t n = 0;
  std::memcpy(&n, v.data.data(), v.data.size());
  result = n;
  return true;
}

bool TRegEditOrvel::RegSet(HKEY _hkey, const char* key, const char* value, const char* data, TStringErr& strError) {
  AvisosDelRegistro avisos;
  strError = "";
  LONG r = plat::RegCreateKey(_hkey, Safe(key));
  if (r == ERROR_SUCCESS) {
    DUString wide(Safe(data));
    const char16_t* units = static_cast<char16_t*>(wide);
    const int n = wide.strlen();
    // The stored data includes the terminating zero unit, so "ab" takes 6 bytes and an empty or
    // null text takes 2.
    std::string bytes(static_cast<size_t>(n + 1) * 2, '\0');
    if (n > 0) std::memcpy(bytes.data(), units, static_cast<size_t>(n) * 2);
    r = plat::RegSetValue(_hkey, Safe(key), Safe(value), REG_SZ, bytes);
  }
  if (r != ERROR_SUCCESS) {
    DString msg;
    msg << "Error in RegSet()= " << static_cast<int32_t>(r) << " . hkey=" << GetKeyStr(_hkey) << " . key=" << Safe(key)
        << " . value=" << Safe(value) << " . data=" << Shown(data);
    strError.Set(msg.c_str());
    return false;
  }
  return true;
}

bool TRegEditOrvel::RegSet(HKEY _hkey, const char* key, const char* value, uint32_t data, TStringErr& strError) {
  AvisosDelRegistro avisos;
  strError = "";
  LONG r = plat::RegCreateKey(_hkey, Safe(key));
  if (r == ERROR_SUCCESS) {
    // Stored as the number's 4 bytes in memory order, the same order in which RegGet copies them
    // back.
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &data, 4);
    r = plat::RegSetValue(_hkey, Safe(key), Safe(value), REG_DWORD, bytes);
  }
  if (r != ERROR_SUCCESS) {
    DString msg;
    // Widened to 64 bits so that a number above 2147483647 is not shown as negative.
    msg << "Error RegSet()= " << static_cast<int32_t>(r) << " . hkey=" << GetKeyStr(_hkey) << " . key=" << Safe(key)
        << " . value=" << Safe(value) << " . data=" << static_cast<int64_t>(data);
    strError.Set(msg.c_str());
    return false;
  }
  return true;
}
