#pragma once
// Further typed settings: a float, an integer kept in a range, a calendar
// date-time and a time span. They bind, read lazily and write through like the
// settings of the configuration store.
#include <cstdint>

#include "DString.h"
#include "TConfiguracion.h"
#include "TTemps.h"

class TfloatConfig : public TvarConfig {
 public:
  float valor;
  float val_inicial;
  float inverse;  // cached 1 / valor; 0 means not yet computed

  TfloatConfig(bool actv, const char* _seccion, const char* _clau, TConfiguracion& _fitx, float _val_inicial,
               bool _isProfilable = false, int _version = 0);

  operator float() const {
    ReadVal();
    return valor;
  }
  TfloatConfig& operator=(float _valor);

  void SetValorStr(const char* str, bool guardar) override;
  void GetValorStr(DString& str) override;
  void GetValorDefault(DString& str) override;
  void ResetValor() override;

  float Inverse();
  DString Str_Inf() const;
};

// An integer clamped to [minv, maxv] on assignment; both 0 means no limit. A value
// read from the store is taken as it is.
class TintConfigRange : public TintConfig {
 public:
  int32_t minv;
  int32_t maxv;

  TintConfigRange(bool actv, const char* _seccion, const char* _clau, TConfiguracion& _fitx, int _val_inicial,
                  int _minv = 0, int _maxv = 0);

  TintConfig& operator=(int _valor) override;
};

// A date and time; "@" in the store means none stored. Its changes are not logged.
class TTempsConfig : public TstringConfig {
 public:
  TTemps temps;

  TTempsConfig(bool actv, const char* _seccion, const char* _clau, TConfiguracion& _fitx, const TTemps& _temps);

  TTempsConfig& operator=(const TTemps& otro);
  void Grava();
  void SetValorStr(const char* str, bool guardar) override;
  void ReadValT();
  TTemps As_TTemps();
  TTempsLocal As_TTempsLocal();
  TTempsUTC As_TTempsUTC();
  TDifTemps DeltaAhoraUTC();
  TTempsConfig& operator+=(const TDifTemps& dif);
};

// A time span kept as "hh:mm:ss".
class TDifTempsConfig : public TstringConfig {
 public:
  TDifTemps temps;

  TDifTempsConfig(bool actv, const char* _seccion, const char* _clau, TConfiguracion& _fitx, const TDifTemps& _temps);
  explicit TDifTempsConfig(const TDifTemps& _temps);

  TDifTempsConfig& operator=(const TDifTemps& otro);
  void Grava();
  void SetValorStr(const char* str, bool guardar) override;
  void ReadValT();
};
