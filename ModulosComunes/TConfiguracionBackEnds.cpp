// The store's back ends beyond the ini manager: the registry (mode 1) and the
// private-profile files (any other mode, and any read before Init).
#include <vector>

#include "DebugHooks.h"
#include "TConfiguracion.h"
#include "TIniManager.h"
#include "TRegEditOrvel.h"
#include "TStringErr.h"
#include "platform/privateprofile.h"

namespace {

// A value equal to this text reads as missing, as it always has.
constexpr const char* kMarcaNoEncontrado = "foca_noE";

DString ClaveRegistro(const char* seccion) {
  DString k("SOFTWARE\\Orvela\\");
  k << (seccion != nullptr ? seccion : "");
  return k;
}

// Values written by this user come first; the machine-wide ones are the fallback.
// The machine hive is read-only here, as HKEY_LOCAL_MACHINE is for a program that
// is not elevated, so writes land in the user's hive, as Windows' registry
// virtualisation does for such programs.
bool LeeRegistro(DString& str, const char* seccion, const char* clau) {
  const DString key = ClaveRegistro(seccion);
  DString valor;
  TStringErr_i err;
  if (TRegEditOrvel::RegGet(HKEY_CURRENT_USER, key.c_str(), clau, valor, err) ||
      TRegEditOrvel::RegGet(HKEY_LOCAL_MACHINE, key.c_str(), clau, valor, err)) {
    str = valor;
    return true;
  }
  return false;
}

void GuardaRegistro(const char* seccion, const char* clau, const char* str) {
  const DString key = ClaveRegistro(seccion);
  TStringErr_i err;
  TRegEditOrvel::RegSet(HKEY_CURRENT_USER, key.c_str(), clau, str, err);
}

bool LeePerfilPrivado(DString& str, const char* seccion, const char* clau, const char* fitx) {
  DWORD L = 0;
  DWORD r1 = 0;
  DWORD r2 = 0;
  std::vector<char> buf;
  do {
    L += 10;
    buf.assign(L, '\0');
    r1 = plat::GetPrivateProfileStringA(seccion, clau, kMarcaNoEncontrado, buf.data(), L, fitx);
    L += 10;
    buf.assign(L, '\0');
    r2 = plat::GetPrivateProfileStringA(seccion, clau, kMarcaNoEncontrado, buf.data(), L, fitx);
  } while (r1 != r2);
  if (DString(buf.data()) == kMarcaNoEncontrado) return false;
  str = buf.data();
  return true;
}

}  // namespace

bool TConfiguracion::GetPrivateProfileString2(DString& str, const char* seccion, const char* clau, int version) {
  if (!init_ok) DebugBreak_Adv(0);
  if (mode == 0 && IniManager != nullptr) return IniManager->GetPrivateProfileString2(str, seccion, clau, version);
  if (mode == 1) return LeeRegistro(str, seccion, clau);
  return LeePerfilPrivado(str, seccion, clau, fitx_ini.c_str());
}

void TConfiguracion::WritePrivateProfileString2(const char* seccion, const char* clau, int version, const char* str) {
  if (mode == 0 && IniManager != nullptr) {
    IniManager->WritePrivateProfileString2(seccion, clau, version, str);
  } else if (mode == 1) {
    GuardaRegistro(seccion, clau, str);
  } else {
    plat::WritePrivateProfileStringA(seccion, clau, str, fitx_ini.c_str());
  }
}
