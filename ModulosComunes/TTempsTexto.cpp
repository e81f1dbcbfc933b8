// Text forms of dates, times and spans, and their parsers.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "TTemps.h"
#include "Vectores.h"
#include "platform/nocase.h"

// Turns calendar times and spans into text and reads them back. The writers build their text in a
// fixed local buffer, with Add keeping the length and HoraText laying out the clock part, and then
// replace the content of the DString they are given. The readers split or slice the input and
// store numbers straight into the object. Several of them store before they check, so a false
// result does not mean the object is unchanged. Lee_Fecha_X tries the readers one after another
// until one accepts. The month and weekday names are static tables shared by all objects.
const char* const TTemps::lista_meses_1[15] = {"NUL", "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL",
                                               "AUG", "SEP", "OCT", "NOV", "DEC", "XX1", "XX2"};
// Display names, separate from the fixed short names that the parsers match. The pointers can be
// replaced at run time through Idioma_Set_Mes.
const char* TTemps::Meses[12] = {"Enero", "Febrero", "Marzo",      "Abril",   "Mayo",      "Junio",
                                 "Julio", "Agosto",  "Septiembre", "Octubre", "Noviembre", "Diciembre"};
// Monday comes first, so GetDiaSemana(1) gives "lun" until Idioma_Set_Semana replaces it.
const char* TTemps::diaSemana[7] = {"lun", "mar", "mie", "jue", "vie", "sab", "dom"};

namespace {

// Room for any of the forms, whatever the field values (each int is at most
// 11 characters).
constexpr size_t kBuf = 160;

// Cuts instead of rounding, so 59.9 seconds prints as 59 and never as 60.
int TruncSeg(float seg) { return static_cast<int>(std::trunc(seg)); }

// Milliseconds of the fraction, the difference taken in single precision.
int MsOf(float seg) { return static_cast<int>(1000.0f * (seg - std::trunc(seg))); }

// Callers print this with %02d, so 2005 gives 5 and comes out as "05".
int YY(int any) { return any % 100; }

// Appends printf output to buf at *len, never past cap.
void Add(char* buf, size_t cap, size_t* len, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
// vsnprintf returns the length it wanted, not what fitted, so *len is clamped to cap - 1, the
// place of the terminator. The next call starts there and overwrites it. Once the buffer is full,
// further calls write just the terminator again.
void Add(char* buf, size_t cap, size_t* len, const char* fmt, ...) {
  // cap - *len is unsigned; without this test a length past cap would wrap to a huge room.
  if (*len >= cap) return;
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(buf + *len, cap - *len, fmt, ap);
  va_end(ap);
  // A negative result is a format error and leaves the length as it was.
  if (n > 0) *len = std::min(cap - 1, *len + static_cast<size_t>(n));
}

// A separator is written only when a later field follows, so hours and minutes without seconds
// give "10:20" with no trailing colon. The decimals belong to the seconds and are ignored when
// those are off.
void HoraText(const TTemps& t, char* buf, size_t cap, size_t* len, bool horas, bool minutos, bool segundos,
              bool decimas, bool separador) {
  if (horas) {
    Add(buf, cap, len, "%02d", t.hora);
    if (separador && (segundos || minutos)) Add(buf, cap, len, ":");
  }
  if (minutos) {
    Add(buf, cap, len, "%02d", t.min);
    if (separador && segundos) Add(buf, cap, len, ":");
  }
  if (segundos) {
    Add(buf, cap, len, "%02d", TruncSeg(t.seg));
    if (decimas) Add(buf, cap, len, ".%03d", MsOf(t.seg));
  }
}

// Accepts the whole table, including "NUL" at 0 and the two entries after "DEC". The range test
// keeps an unset or damaged month from indexing outside it.
const char* MesCorto(int mes) { return mes >= 0 && mes < 15 ? TTemps::lista_meses_1[mes] : "???"; }

// The first n bytes of s (fewer when s is shorter), as C atoi reads them.
int AtoiN(const char* s, size_t n) {
  char b[32];
  size_t i = 0;
  for (; i < n && i < sizeof b - 1 && s[i] != '\0'; ++i) b[i] = s[i];
  b[i] = '\0';
  return std::atoi(b);
}

double AtofN(const char* s, size_t n) {
  char b[32];
  size_t i = 0;
  for (; i < n && i < sizeof b - 1 && s[i] != '\0'; ++i) b[i] = s[i];
  b[i] = '\0';
  return std::atof(b);
}

// Expects a two-digit year. With the pivot 51 used by the callers, 51 becomes 1951 and 50 becomes
// 2050.
int Siglo(int any, int pivot_19) { return any + (any >= pivot_19 ? 1900 : 2000); }

}  // namespace

// ---------------------------------------------------------------------------
// TTemps: writing

void TTemps::A_str_Hora(DString& str, bool horas, bool minutos, bool segundos, bool decimas, bool separador) const {
  char b[kBuf] = "";
  size_t n = 0;
  HoraText(*this, b, sizeof b, &n, horas, minutos, segundos, decimas, separador);
  str = b;
}

void TTemps::A_str_aaaa_mm_dd(DString& str) const {
  char b[kBuf];
  snprintf(b, sizeof b, "%d-%02d-%02d", any, mes, dia);
  str = b;
}

// sepTime replaces the colons of the clock, for uses where a colon is unwanted. Passing ':' or
// '\0' keeps them.
void TTemps::A_str_aaaa_mm_dd_hora(DString& str, bool segs, char sepTime) const {
  char b[kBuf] = "";
  size_t n = 0;
  Add(b, sizeof b, &n, "%d-%02d-%02d ", any, mes, dia);
  // Marks where the clock starts, so the replacement below cannot touch the date.
  const size_t hora_at = n;
  HoraText(*this, b, sizeof b, &n, true, true, segs, false, true);
  // A '\0' written into the buffer would end the text at the first colon, hence the exclusion.
  if (sepTime != ':' && sepTime != '\0')
    for (size_t i = hora_at; i < n; ++i)
      if (b[i] == ':') b[i] = sepTime;
  str = b;
}

void TTemps::A_str_dd_mm_aaaa(DString& str) const {
  char b[kBuf];
  snprintf(b, sizeof b, "%02d-%02d-%d", dia, mes, any);
  str = b;
}

void TTemps::A_str_dd_mm_aaaa_hora(DString& str) const {
  char b[kBuf] = "";
  size_t n = 0;
  Add(b, sizeof b, &n, "%02d-%02d-%d   ", dia, mes, any);
  HoraText(*this, b, sizeof b, &n, true, true, true, false, true);
  str = b;
}

// A separador of '\0' joins the fields: 5 March 2024 gives "050324", while '/' gives "05/03/24".
void TTemps::A_str_dd_mm_aa(DString& str, char separador) const {
  char b[kBuf] = "";
  size_t n = 0;
  Add(b, sizeof b, &n, "%02d", dia);
  if (separador != '\0') Add(b, sizeof b, &n, "%c", separador);
  Add(b, sizeof b, &n, "%02d", mes);
  if (separador != '\0') Add(b, sizeof b, &n, "%c", separador);
  Add(b, sizeof b, &n, "%02d", YY(any));
  str = b;
}

void TTemps::A_str_dd_mm_aa_hora(DString& str) const {
  char b[kBuf] = "";
  size_t n = 0;
  Add(b, sizeof b, &n, "%02d-%02d-%02d  ", dia, mes, YY(any));
  HoraText(*this, b, sizeof b, &n, true, true, true, false, true);
  str = b;
}

void TTemps::A_str_mm_aa(DString& str, char separador) const {
  char b[kBuf] = "";
  size_t n = 0;
  Add(b, sizeof b, &n, "%02d", mes);
  if (separador != '\0') Add(b, sizeof b, &n, "%c", separador);
  Add(b, sizeof b, &n, "%02d", YY(any));
  str = b;
}

// With no separators the fields run together, so 5 March 2024 at 10:15:30 gives "240305101530".
void TTemps::A_str_aammddhora(DString& str) const {
  char b[kBuf] = "";
  size_t n = 0;
  Add(b, sizeof b, &n, "%02d%02d%02d", YY(any), mes, dia);
  HoraText(*this, b, sizeof b, &n, true, true, true, false, false);
  str = b;
}

void TTemps::A_str_dd_mmm_aa(DString& str) const {
  char b[kBuf];
  snprintf(b, sizeof b, "%02d-%s-%02d", dia, MesCorto(mes), YY(any));
  str = b;
}

void TTemps::A_str_dd_mmm_aaaa(DString& str) const {
  char b[kBuf];
  snprintf(b, sizeof b, "%02d-%s-%d", dia, MesCorto(mes), any);
  str = b;
}

void TTemps::A_str_dd_mmm_aa__hora(DString& str) const {
  char b[kBuf] = "";
  size_t n = 0;
  Add(b, sizeof b, &n, "%02d-%s-%02d ", dia, MesCorto(mes), YY(any));
  HoraText(*this, b, sizeof b, &n, true, true, true, false, true);
  str = b;
}

void TTemps::A_str_dd_mmm_aa__hora_mseg(DString& str) const {
  char b[kBuf] = "";
  size_t n = 0;
  Add(b, sizeof b, &n, "%02d-%s-%02d ", dia, MesCorto(mes), YY(any));
  HoraText(*this, b, sizeof b, &n, true, true, true, true, true);
  str = b;
}

void TTemps::A_str_dd_mmm_aaaa__hora(DString& str) const {
  char b[kBuf] = "";
  size_t n = 0;
  Add(b, sizeof b, &n, "%02d-%s-%d ", dia, MesCorto(mes), any);
  HoraText(*this, b, sizeof b, &n, true, true, true, false, true);
  str = b;
}

void TTemps::A_str_aaaammdd(DString& str) const {
  char b[kBuf];
  snprintf(b, sizeof b, "%4d%02d%02d", any, mes, dia);
  str = b;
}

void TTemps::A_str_ddmmaaaa_hora(DString& str) const {
  char b[kBuf] = "";
  size_t n = 0;
  Add(b, sizeof b, &n, "%02d%02d%04d ", dia, mes, any);
  HoraText(*this, b, sizeof b, &n, true, true, true, false, true);
  str = b;
}

void TTemps::A_str_aaaammdd_horamin(DString& str) const {
  char b[kBuf];
  snprintf(b, sizeof b, "%04d%02d%02d_%02d%02d", any, mes, dia, hora, min);
  str = b;
}

void TTemps::A_str_dd_mm_aaaa_hora_notification(DString& str) const {
  char b[kBuf];
  snprintf(b, sizeof b, "%02d/%02d/%04d - %02d:%02d:%02d h", dia, mes, any, hora, min, TruncSeg(seg));
  str = b;
}

// The fraction is constant text; the seconds before it are cut to a whole number.
void TTemps::A_str_ISO8601_RFC822(DString& str) const {
  char b[kBuf] = "";
  size_t n = 0;
  Add(b, sizeof b, &n, "%04d-%02d-%02dT", any, mes, dia);
  HoraText(*this, b, sizeof b, &n, true, true, true, false, true);
  Add(b, sizeof b, &n, ".000000Z");
  str = b;
}

// Shared by A_str_GPX, which asks for whole seconds, and by callers that want thousandths.
DString Set_Temps_GPX(const TTemps& temps, bool milesimas) {
  char b[kBuf] = "";
  size_t n = 0;
  Add(b, sizeof b, &n, "%04d-%02d-%02dT%02d:%02d:", temps.any, temps.mes, temps.dia, temps.hora, temps.min);
  if (milesimas)
    Add(b, sizeof b, &n, "%06.03f", static_cast<double>(temps.seg));
  else
    Add(b, sizeof b, &n, "%02d", TruncSeg(temps.seg));
  Add(b, sizeof b, &n, "Z");
  return DString(b);
}

void TTemps::A_str_GPX(DString& str) const { str = Set_Temps_GPX(*this, false); }

void TTemps::A_str_adv(DString& str, bool segs) const {
  TTempsLocal now;
  now.Set_Ahora();
  // A time of today needs no date, so just the clock is written, and segs decides whether seconds
  // appear.
  if (Mismo_Dia(*this, now)) {
    A_str_Hora(str, true, true, segs, false, true);
  } else if ((*this - now).segs < 2 * 86400.0) {
    A_str_aaaa_mm_dd_hora(str, true, ':');
  } else {
    A_str_aaaa_mm_dd(str);
  }
}

// ---------------------------------------------------------------------------
// TDifTemps: writing

void TDifTemps::A_str_Hora(DString& str, bool horas, bool minutos, bool segundos, bool milisegs, bool dias) const {
  const float u = static_cast<float>(std::fabs(segs));
  const int64_t t = static_cast<int64_t>(std::trunc(static_cast<double>(u)));
  const int64_t total_min = t / 60;
  const int64_t s = t % 60;
  int64_t h = total_min / 60;
  const int64_t mi = total_min % 60;
  int64_t d = 0;
  char b[kBuf] = "";
  size_t n = 0;
  if (horas && dias) {
    d = static_cast<int64_t>(std::trunc(static_cast<double>(u) / 86400.0));
    h -= 24 * d;
  }
  if (dias) Add(b, sizeof b, &n, "%02lld|", static_cast<long long>(d));
  if (segs < 0) Add(b, sizeof b, &n, "-");
  if (horas) {
    Add(b, sizeof b, &n, "%02lld", static_cast<long long>(h));
    if (segundos || minutos) Add(b, sizeof b, &n, ":");
  }
  if (minutos) {
    Add(b, sizeof b, &n, "%02lld", static_cast<long long>(mi));
    if (segundos) Add(b, sizeof b, &n, ":");
  }
  if (segundos) {
    Add(b, sizeof b, &n, "%02lld", static_cast<long long>(s));
    if (milisegs) Add(b, sizeof b, &n, ".%03d", static_cast<int>(1000.0f * (u - static_cast<float>(t))));
  }
  str = b;
}

// Gives one rounded-down unit, plus a second one when prec is above 1. The limits are inclusive,
// so 60 stays "60s" and 3600 is "60min", while 3660 becomes "1h".
void TDifTemps::A_str_Simple(DString& str, int prec) const {
  int64_t t = static_cast<int64_t>(std::trunc(segs));
  char b[kBuf] = "";
  size_t n = 0;
  if (segs < 0) {
    Add(b, sizeof b, &n, "-");
    // The sign is already in the buffer, so the unit choice below works on a positive count: -90
    // seconds gives "-1min".
    t = -t;
  }
  const long long tt = t;
  if (tt <= 60) {
    Add(b, sizeof b, &n, "%llds", tt);
  } else if (tt / 60 <= 60) {
    Add(b, sizeof b, &n, "%lldmin", tt / 60);
  } else {
    const long long m = tt / 60;
    const long long h = m / 60;
    if (h <= 24) {
      Add(b, sizeof b, &n, "%lldh", h);
      // A remainder of up to three minutes is dropped as noise: 3900 seconds with prec 2 gives "1h
      // 5min", but 3780 gives just "1h".
      if (prec > 1 && m - 60 * h > 3) Add(b, sizeof b, &n, " %lldmin", m - 60 * h);
    } else {
      const long long d = h / 24;
      Add(b, sizeof b, &n, "%lldd", d);
      if (prec > 1 && h - 24 * d > 0) Add(b, sizeof b, &n, " %lldhor", h - 24 * d);
    }
  }
  str = b;
}

void TDifTemps::A_str_2Puntos(DString& str, bool horas, int prec) const {
  TTemps t;
  // Borrows the clock layout of TTemps by treating the span as seconds from the 1970 origin. The
  // sign is removed first and put back in front of the finished text.
  t.SetSegs1970(std::fabs(segs));
  t.A_str_Hora(str, horas, true, true, prec > 0, true);
  if (segs < 0) {
    DString r("-");
    r << str;
    str = r;
  }
}

// Unlike the DString insertions that append, this replaces what str held.
DString& operator<<(DString& str, const TDifTemps& d) {
  d.A_str_Hora(str, true, true, true, false, false);
  return str;
}

DString& operator<<(DString& str, const TTemps& t) {
  t.A_str_dd_mm_aa_hora(str);
  return str;
}

// The parse result is dropped, so a caller that must know whether the text was valid has to call
// Lee_Hora itself. The text is not consumed either.
DString& operator>>(DString& str, TDifTemps& d) {
  d.Lee_Hora(str.c_str());
  return str;
}

DString& operator>>(DString& str, TTemps& t) {
  t.Lee_Fecha_mm_aa_Hora(str.c_str());
  return str;
}

// ---------------------------------------------------------------------------
// TTemps: reading

bool TTemps::Lee_Fecha_aaaammdd(const char* _str) {
  if (_str == NULL || std::strlen(_str) < 8) return false;
  any = AtoiN(_str, 4);
  mes = AtoiN(_str + 4, 2);
  dia = AtoiN(_str + 6, 2);
  const bool valido = dia >= 1 && dia <= 31 && mes >= 1 && mes <= 12;
  // A year written with leading zeros still gets its century: "00980305" reads 98 and becomes
  // 1998.
  if (valido && any < 100) any = Siglo(any, 51);
  return valido;
}

// Reads the date through Lee_Fecha_aaaammdd and then the clock, with an optional '_' and an
// optional '-' between them. Seconds stop at 59, so 60 is refused.
bool TTemps::Lee_Fecha_aaaammddhhmmss(const char* _str) {
  if (_str == NULL || std::strlen(_str) < 14) return false;
  if (!Lee_Fecha_aaaammdd(_str)) return false;
  const char* p = _str + 8;
  if (*p == '_') ++p;
  if (*p == '-') ++p;
  hora = AtoiN(p, 2);
  // Measured after the optional marks were skipped. The length test at the top counted them, so
  // the seconds may be short.
  const size_t left = std::strlen(p);
  min = left > 2 ? AtoiN(p + 2, 2) : 0;
  // Not limited to two digits: in "20240305102030123" the seconds read as 30123, and the range
  // check below refuses the text.
  seg = static_cast<float>(left > 4 ? std::atoi(p + 4) : 0);
  return hora >= 0 && hora <= 23 && min >= 0 && min <= 59 && seg >= 0.0f && seg <= 59.0f;
}

// Needs at least one colon; the seconds are optional and may carry a fraction. The fields are
// stored before the final check, so a refused time such as "10:75" still leaves hora at 10 and min
// at 75.
bool TTemps::Lee_Hora(const char* _str) {
  if (_str == NULL) return false;
  const char* p = _str;
  int signo = 1;
  if (*p == '-') {
    signo = -1;
    ++p;
    while (*p == ' ' || *p == '\t') ++p;
  }
  const char* c1 = std::strchr(p, ':');
  if (c1 == NULL) return false;
  // Two characters are enough even for a one-digit hour: "9:" reads as 9 because atoi stops at the
  // colon.
  const int horas = AtoiN(p, 2);
  const int minutos = AtoiN(c1 + 1, 2);
  const char* c2 = std::strchr(c1 + 1, ':');
  const double segundos = c2 != NULL ? AtofN(c2 + 1, 15) : 0.0;
  hora = horas * signo;
  min = minutos;
  seg = static_cast<float>(segundos);
  return !(hora > 23 || min >= 60 || seg >= 60.0f);
}

bool TTemps::Lee_Fecha_mm_aa(const char* _str) {
  if (_str == NULL) return false;
  VectorS<DString> w(10, 2);
  DString(_str).Separa_En_Palabras("-/.", w, 3, false, true);
  if (w.Numero() < 3) return false;
  dia = w[0].atoi();
  mes = w[1].atoi();
  any = w[2].atoi();
  if (dia < 1 || mes < 1) return false;
  // Accepts month-first text when the numbers show it: "03-25-2010" reads day 3 and month 25, and
  // is swapped to 25 March.
  if (mes > 12 && dia < 12) std::swap(dia, mes);
  if (any < 100) any = Siglo(any, 51);
  return true;
}

namespace {

// Common body of the two readers below; year_first decides which end holds the year, and the month
// is in the middle for both. Fields are stored even when the day or month is out of range, but the
// century is added only to a valid date.
bool LeeTresCampos(TTemps& t, const char* s, bool year_first) {
  if (s == NULL) return false;
  VectorS<DString> w(10, 2);
  DString(s).Separa_En_Palabras("-/.:", w, 3, false, true);
  if (w.Numero() < 3) return false;
  const int a = w[year_first ? 0 : 2].atoi();
  t.mes = w[1].atoi();
  t.dia = w[year_first ? 2 : 0].atoi();
  t.any = a;
  const bool valido = t.dia >= 1 && t.dia <= 31 && t.mes >= 1 && t.mes <= 12;
  if (valido && t.any < 100) t.any = Siglo(t.any, 51);
  return valido;
}

}  // namespace

bool TTemps::Lee_Fecha_aaaa_mm_dd(const char* _str) { return LeeTresCampos(*this, _str, true); }

bool TTemps::Lee_Fecha_dd_mm_aaaa(const char* _str) { return LeeTresCampos(*this, _str, false); }

// Takes year, month, day, hour and minute, with seconds optional. The date is checked on local
// copies, so a false result leaves the object untouched, which lets Lee_Fecha_X try this form
// first. Hour and minute are stored without a range check.
bool TTemps::Lee_Fecha_aaaa_mm_dd_hora(const char* _str, const char* _separadores) {
  if (_str == NULL) return false;
  VectorS<DString> w(10, 6);
  DString(_str).Separa_En_Palabras(_separadores != NULL ? _separadores : "-/.: _", w, 6, false, true);
  const int n = w.Numero();
  if (n < 5) return false;
  // The seconds are left out of this test because they may hold a fraction.
  for (int i = 0; i < 5; ++i)
    if (!w[i].is_numeric()) return false;
  const int d = w[2].atoi(), m = w[1].atoi();
  int a = w[0].atoi();
  if (d < 1 || d > 31 || m < 1 || m > 12) return false;
  if (a < 100) a = Siglo(a, 51);
  dia = d;
  mes = m;
  any = a;
  hora = w[3].atoi();
  min = w[4].atoi();
  seg = n == 6 ? static_cast<float>(w[5].atof(false, false)) : 0.0f;
  return true;
}

namespace {

// Reads by position: day at 0, a three-letter month at 3, year at 7, whatever characters stand
// between them. "05-MAR-98" gives 5, 3 and 98, which the two-digit rule turns into 1998. An
// unknown month returns false with the day already stored and the month set to 0.
bool LeeMesCorto(TTemps& t, const char* s, size_t year_bytes, bool two_digit_rule) {
  if (s == NULL) return false;
  const size_t len = std::strlen(s);
  t.dia = AtoiN(s, 2);
  char mes_txt[4] = "";
  for (size_t i = 0; i < 3 && 3 + i < len; ++i) mes_txt[i] = s[3 + i];
  // Ends the month after what was really copied: a text of 5 characters leaves 2 letters, and one
  // of 3 or fewer leaves an empty name.
  mes_txt[len > 3 ? std::min<size_t>(3, len - 3) : 0] = '\0';
  int m = 0;
  while (m <= 12 && !plat::EqualsNoCase(mes_txt, TTemps::lista_meses_1[m])) ++m;
  if (m > 12) {
    t.mes = 0;
    return false;
  }
  t.mes = m;
  t.any = len > 7 ? AtoiN(s + 7, year_bytes) : 0;
  // The tests on day and month keep an empty date empty: "00-NUL-00" stays at year 0 instead of
  // becoming 2000.
  if (two_digit_rule && t.dia > 0 && t.mes > 0 && t.any < 100) t.any = Siglo(t.any, 51);
  return true;
}

}  // namespace

bool TTemps::Lee_Fecha_mmm_aa(const char* str) { return LeeMesCorto(*this, str, 5, true); }

bool TTemps::Lee_Fecha_mmm_aaaa(const char* str) { return LeeMesCorto(*this, str, 4, false); }

// The clock starts after the first blank. Text without a blank returns false although the date has
// been stored. A null str is refused by the date reader before strchr could see it.
bool TTemps::Lee_Fecha_mmm_Hora(const char* str) {
  if (!Lee_Fecha_mmm_aa(str)) return false;
  const char* blank = std::strchr(str, ' ');
  return blank != NULL && Lee_Hora(blank + 1);
}

bool TTemps::Lee_Fecha_mm_aa_Hora(const char* str) {
  if (!Lee_Fecha_mm_aa(str)) return false;
  const char* blank = std::strchr(str, ' ');
  return blank != NULL && Lee_Hora(blank + 1);
}

bool TTemps::Lee_ISO8601(const DString& date) {
  int a = 0, m = 0, d = 0, h = 0, mi = 0;
  float s = 0.0f;
  // sscanf counts conversions only, so 6 means the six numbers were found; a missing final Z goes
  // unnoticed. The locals keep the object unchanged on failure, and no ranges are checked.
  if (std::sscanf(date.c_str(), "%d-%d-%dT%d:%d:%fZ", &a, &m, &d, &h, &mi, &s) != 6) return false;
  any = a;
  mes = m;
  dia = d;
  hora = h;
  min = mi;
  seg = s;
  return true;
}

// The output parameter is also the loop counter, so on success it already holds the month number.
// Failure gives 0, the same value as "NUL", so the return value must be tested.
bool TTemps::Mes_a_int(const DString& mes_txt, int& i_mes) {
  for (i_mes = 0; i_mes < 13; ++i_mes)
    if (plat::EqualsNoCase(mes_txt.c_str(), lista_meses_1[i_mes])) return true;
  i_mes = 0;
  return false;
}

// The order decides ambiguous text: "05/03/10" is taken by the year-first reader as 10 March 2005
// before the day-first one is tried. Bit 0 of flags skips the forms that carry a date alone.
// Failed attempts may leave fields changed, so the object has meaning only after true.
bool TTemps::Lee_Fecha_X(const char* sval, int flags) {
  if (sval == NULL) return false;
  if (Lee_Fecha_aaaa_mm_dd_hora(sval, NULL)) return true;
  if ((flags & 1) == 0) {
    if (Lee_Fecha_aaaa_mm_dd(sval)) return true;
    if (Lee_Fecha_mm_aa(sval)) return true;
    if (Lee_Fecha_mmm_aaaa(sval)) return true;
  }
  if (Lee_Fecha_aaaammddhhmmss(sval)) return true;
  DString t(sval);
  t.Trim();
  // Recognises a weekday in front, as in "Tue, 05 Mar 2019 10:20:30"; the scan starts after its
  // five characters. The length test comes first so that index 3 exists.
  if (t.strlen() > 5 && t[3] == ',') {
    int d = 0, a = 0, h = 0, mi = 0, s = 0;
    char nombre[100] = "";
    // The name field is bounded: the text comes from outside (mail and HTTP dates).
    if (std::sscanf(t.c_str() + 5, "%d %99s %d %d:%d:%d", &d, nombre, &a, &h, &mi, &s) == 6) {
      int m = 0;
      if (Mes_a_int(DString(nombre), m)) {
        dia = d;
        mes = m;
        any = a;
        hora = h;
        min = mi;
        seg = static_cast<float>(s);
        return true;
      }
    }
  }
  return false;
}

// T and Z serve as separators here, while '.' does not, so the fraction stays in the seconds
// field.
bool Lee_Temps_GPX(const DString& valor, TTemps& t) { return t.Lee_Fecha_aaaa_mm_dd_hora(valor.c_str(), "TZ:-"); }

// ---------------------------------------------------------------------------
// TDifTemps: reading

bool TDifTemps::Lee_Hora(const char* str) {
  if (str == NULL) return false;
  const char* p = str;
  double signo = 1.0;
  if (*p == '-') {
    signo = -1.0;
    ++p;
  }
  double dias = 0.0;
  const char* bar = std::strchr(p, '|');
  if (bar != NULL && bar > p) {
    dias = std::atoi(p);
    p = bar + 1;
  }
  const char* c1 = std::strchr(p, ':');
  if (c1 != NULL && c1 > p) {
    const double horas = std::atoi(p);
    const double minutos = std::atoi(c1 + 1);
    const char* c2 = std::strchr(c1 + 1, ':');
    const double segundos = c2 != NULL ? std::atof(c2 + 1) : 0.0;
    // The sign is applied to the finished sum, so days, hours, minutes and seconds all count in
    // the same direction.
    segs = signo * ((dias * 24 + horas) * 3600 + minutos * 60 + segundos);
    return true;
  }
  const char* q = p;
  while (*q >= '0' && *q <= '9') ++q;
  const double valor = DString(p).atof(false, false);
  double unidad = 0.0;
  switch (*q) {
    case 's': unidad = 1.0; break;
    case 'm': unidad = 60.0; break;
    case 'h': unidad = 3600.0; break;
    // A number with no known unit is stored as seconds, yet the result is false: "45" leaves segs
    // at 45.
    default: segs = signo * (dias * 86400 + valor); return false;
  }
  segs = signo * (dias * 86400 + valor * unidad);
  return true;
}

// ---------------------------------------------------------------------------
// Names

DString TTemps::GetNomMes(int nmes) {
  if (nmes < 1 || nmes > 12 || Meses[nmes - 1] == NULL) return DString();
  return DString(Meses[nmes - 1]);
}

DString TTemps::GetDiaSemana(int nsem) {
  if (nsem < 1 || nsem > 7 || diaSemana[nsem - 1] == NULL) return DString();
  return DString(diaSemana[nsem - 1]);
}

// Keeps the pointer and not a copy, so the text must outlive its use here. An index out of range
// is ignored. The table has no lock.
void TTemps::Idioma_Set_Mes(int n, const char* str) {
  if (n >= 0 && n < 12) Meses[n] = str;
}

// The day counts from 0, one less than the number GetDiaSemana expects, and the caller's text must
// likewise stay alive.
void TTemps::Idioma_Set_Semana(int s, const char* str) {
  if (s >= 0 && s < 7) diaSemana[s] = str;
}
