/*
 * Turns typed values into the text the configuration store keeps, and back. Float and ranged
 * integer assignments end in a store write, the float's only if the value differs. The date and
 * span settings hold their value twice, as text in the string base and parsed in temps; assignment
 * goes from temps to text, while reading goes from text to temps through ReadValT. A text starting
 * with "@" is not parsed, so temps keeps what it had.
 */
#include "TfloatConfig.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
inline const char* NoNulo(const char* s) { return s != nullptr ? s : ""; }
inline bool EmpiezaArroba(const char* s) { return s != nullptr && s[0] == '@'; }
}  // namespace

// ====================================================================== float

TfloatConfig::TfloatConfig(bool actv, const char* _seccion, const char* _clau, TConfiguracion& _fitx,
                           float _val_inicial, bool _isProfilable, int _version)
    : TvarConfig(actv, _seccion, _clau, _fitx, _isProfilable, _version),
      valor(_val_inicial),
      val_inicial(_val_inicial),
      inverse(0.0f) {}

// Reads the stored value first, so the comparison is against the current setting and an equal
// value causes no write. Ten decimals are written: 0.1f is stored as "0.1000000015".
TfloatConfig& TfloatConfig::operator=(float _valor) {
  ReadVal();
  if (valor == _valor) return *this;
  valor = _valor;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.010f", static_cast<double>(valor));
  WritePrivateProfileStringA(buf);
  // The cached reciprocal belongs to the old value; zero makes Inverse() compute it again.
  inverse = 0.0f;
  return *this;
}

void TfloatConfig::SetValorStr(const char* str, bool guardar) {
  const float d = static_cast<float>(std::atof(NoNulo(str)));
  if (guardar) {
    operator=(d);
  } else {
    valor = d;
    inverse = 0.0f;
  }
}

void TfloatConfig::GetValorStr(DString& str) {
  ReadVal();
  str.Vacia();
  str.SetPrecision_Floats(8, false);
  str << valor;
}

void TfloatConfig::GetValorDefault(DString& str) {
  str.Vacia();
  str.SetPrecision_Floats(8, false);
  str << val_inicial;
}

// Goes through text and SetValorStr with saving on, so the default is also written to the store
// unless it is already the current value.
void TfloatConfig::ResetValor() {
  DString t;
  t.SetPrecision_Floats(8, false);
  t << val_inicial;
  SetValorStr(t.c_str(), true);
}

// A value of 4 gives 0.25, kept for later calls. A value within 1e-7 of zero is not divided by,
// and the result is then the near-zero cache.
float TfloatConfig::Inverse() {
  ReadVal();
  if (std::fabs(inverse) > 1e-7f) return inverse;
  if (std::fabs(valor) > 1e-7f) {
    inverse = 1.0f / valor;
    return inverse;
  }
  return inverse;
}

DString TfloatConfig::Str_Inf() const {
  ReadVal();
  DString s(NoNulo(clau));
  s << " = " << valor;
  return s;
}

// ====================================================================== range

TintConfigRange::TintConfigRange(bool actv, const char* _seccion, const char* _clau, TConfiguracion& _fitx,
                                 int _val_inicial, int _minv, int _maxv)
    : TintConfig(actv, _seccion, _clau, _fitx, _val_inicial, false, 0), minv(_minv), maxv(_maxv) {}

TintConfig& TintConfigRange::operator=(int _valor) {
  // Clamping comes before the base assignment, so the stored number is already in range: with
  // limits 0 and 10, 15 becomes 10 and -3 becomes 0.
  if (minv != 0 || maxv != 0) {
    if (_valor < minv) _valor = minv;
    if (_valor > maxv) _valor = maxv;
  }
  return TintConfig::operator=(_valor);
}

// ====================================================================== date and time

TTempsConfig::TTempsConfig(bool actv, const char* _seccion, const char* _clau, TConfiguracion& _fitx,
                           const TTemps& _temps)
    : TstringConfig(actv, _seccion, _clau, _fitx, "@", false, 0), temps(_temps) {
  logChanges = false;
}

TTempsConfig& TTempsConfig::operator=(const TTemps& otro) {
  temps = otro;
  Grava();
  return *this;
}

// The text is rebuilt from temps on each save, so temps must hold the new value before this is
// called.
void TTempsConfig::Grava() {
  valorC = nullptr;
  temps.A_str_dd_mmm_aaaa__hora(valorS);
  TstringConfig::Grava();
}

void TTempsConfig::SetValorStr(const char* str, bool guardar) {
  TstringConfig::SetValorStr(str, guardar);
  if (!EmpiezaArroba(str)) temps.Lee_Fecha_mmm_Hora(NoNulo(str));
}

void TTempsConfig::ReadValT() {
  // Once readed is set the text is not parsed again; operator= and SetValorStr therefore update
  // temps themselves.
  if (readed) return;
  const char* t = c_str();
  if (!EmpiezaArroba(t)) temps.Lee_Fecha_mmm_Hora(t);
}

TTemps TTempsConfig::As_TTemps() {
  ReadValT();
  return temps;
}

TTempsLocal TTempsConfig::As_TTempsLocal() {
  ReadValT();
  TTempsLocal l;
  l.LeeDirectoTTemps(temps);
  return l;
}

TTempsUTC TTempsConfig::As_TTempsUTC() {
  ReadValT();
  TTempsUTC u;
  u.LeeDirectoTTemps(temps);
  return u;
}

// Subtracts the stored time from the present: stored 10:00 and now 10:05 give five minutes.
TDifTemps TTempsConfig::DeltaAhoraUTC() {
  ReadValT();
  TTempsUTC ahora;
  ahora.Set_Ahora();
  return ahora - As_TTempsUTC();
}

// Starts from As_TTemps() so that a stored date is loaded before the span is added, then saves the
// sum through the assignment.
TTempsConfig& TTempsConfig::operator+=(const TDifTemps& dif) {
  TTemps t = As_TTemps();
  t += dif;
  return operator=(t);
}

// ====================================================================== time span

namespace {
// Shared by the constructor and Grava(), which keeps the default and saved texts in one format.
void TextoSpan(const TDifTemps& d, DString& s) { d.A_str_Hora(s, true, true, true, false, false); }
}  // namespace

TDifTempsConfig::TDifTempsConfig(bool actv, const char* _seccion, const char* _clau, TConfiguracion& _fitx,
                                 const TDifTemps& _temps)
    : TstringConfig(actv, _seccion, _clau, _fitx, "@", false, 0), temps(_temps) {
  valorC = nullptr;
  TextoSpan(temps, valorS);
}

TDifTempsConfig::TDifTempsConfig(const TDifTemps& _temps) : TstringConfig("@"), temps(_temps) {}

TDifTempsConfig& TDifTempsConfig::operator=(const TDifTemps& otro) {
  temps = otro;
  Grava();
  return *this;
}

void TDifTempsConfig::Grava() {
  valorC = nullptr;
  TextoSpan(temps, valorS);
  TstringConfig::Grava();
}

// The base takes the text first, then temps follows it; a null text is parsed as an empty one.
void TDifTempsConfig::SetValorStr(const char* str, bool guardar) {
  TstringConfig::SetValorStr(str, guardar);
  if (!EmpiezaArroba(str)) temps.Lee_Hora(NoNulo(str));
}

void TDifTempsConfig::ReadValT() {
  if (readed) return;
  const char* t = c_str();
  if (!EmpiezaArroba(t)) temps.Lee_Hora(t);
}
