/*
 * Writes a colour through the integer setting it is built on, replacing only the text form with
 * hexadecimal and skipping the store when nothing changed.
 */
#include "TcolorConfig.h"

#include <cstdio>

TcolorConfig::TcolorConfig(bool actv, const char* seccion, const char* clau, TConfiguracion& _fitx,
                           TColorIG _val_inical, bool _isProfilable, int _version)
    : TintConfig(actv, seccion, clau, _fitx, static_cast<int>(_val_inical.color), _isProfilable, _version) {}

TcolorConfig& TcolorConfig::operator=(TColorIG new_color) {
  ReadVal();
  const int v = static_cast<int>(new_color.color);
  if (valor == v) return *this;
  valor = v;
  char buf[128];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(new_color.color));
  WritePrivateProfileStringA(buf);
  return *this;
}

// Routes plain integers through the colour assignment, so they are stored in hexadecimal too: 255
// becomes "0x000000FF".
TintConfig& TcolorConfig::operator=(int a) {
  operator=(TColorIG(a));
  return *this;
}

void TcolorConfig::ResetValor() { TintConfig::ResetValor(); }
