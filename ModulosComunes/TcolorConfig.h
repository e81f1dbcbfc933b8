#pragma once
// A colour setting: an integer setting holding the 32-bit value of a colour,
// stored as "0x" and eight upper-case hexadecimal digits.
#include "TColorIG.h"
#include "TConfiguracion.h"

class TcolorConfig : public TintConfig {
 public:
  TcolorConfig(bool actv, const char* seccion, const char* clau, TConfiguracion& _fitx, TColorIG _val_inical,
               bool _isProfilable = false, int _version = 0);

  TcolorConfig& operator=(TColorIG new_color);
  TintConfig& operator=(int a) override;
  void ResetValor() override;
  TColorIG GetColor() const {
    ReadVal();
    return TColorIG(valor);
  }
};
