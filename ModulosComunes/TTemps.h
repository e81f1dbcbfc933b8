#pragma once
// Calendar time: dates as fields (TTemps and its UTC and local labels), points in
// time as seconds since 1970 (TTemps64_UTC, TTemps64_Local), spans (TDifTemps),
// their text forms, calendar rules and intervals.
//
// Seconds since 1970 are computed from the fields without any zone conversion,
// so local fields give local seconds.
#include <atomic>
#include <cstdint>

#include "DString.h"
#include "platform/timeofday.h"
#include "platform/wintypes.h"

class TTemps64_UTC;
class TTemps64_Local;
class TTempsUTC;
class TTempsLocal;
class TTimezone;

// ---------------------------------------------------------------------------
// A signed span in seconds.
class TDifTemps {
 public:
  double segs;

  constexpr TDifTemps() : segs(0.0) {}
  constexpr TDifTemps(double s) : segs(s) {}

  // Whole days and whole minutes, rounded half a second away from zero, then truncated.
  int Dias() const;
  int Minutos() const;
  void Set_Minutos(double mins) { segs = mins * 60.0; }
  void Set_Dias(int dias) { segs = static_cast<double>(static_cast<int64_t>(dias) * 86400); }
  void Set_Segundos(double s) { segs = s; }

  TDifTemps& operator+=(const TDifTemps& o) {
    segs += o.segs;
    return *this;
  }
  TDifTemps& operator-=(const TDifTemps& o) {
    segs -= o.segs;
    return *this;
  }
  // Keeps only the time of day of the desktop value.
  TDifTemps& operator=(const TDateTime& dt);
  TDifTemps& operator=(double s) {
    segs = s;
    return *this;
  }
  operator TDateTime() const { return TDateTime(segs / 86400.0); }

  // ---- text ----
  void A_str_Hora(DString& str, bool horas, bool minutos, bool segundos, bool milisegs, bool dias) const;
  void A_str_Simple(DString& str, int prec) const;
  void A_str_2Puntos(DString& str, bool horas, int prec) const;
  bool Lee_Hora(const char* str);
};

bool operator<(const TDifTemps& a, const TDifTemps& b);

// ---------------------------------------------------------------------------
// Which period IncreIntervalo and SetInicioIntervalo step by.
enum EIntervalosTemps {
  INTERTEMP_ANYOS = 0,
  INTERTEMP_MESES = 1,
  INTERTEMP_SEMANAS = 2,
  INTERTEMP_DIAS = 3,
};

// ---------------------------------------------------------------------------
// A calendar date-time as fields; all zero is "no date".
class TTemps {
 public:
  int32_t dia;
  int32_t mes;
  int32_t any;
  int32_t hora;
  int32_t min;
  float seg;  // seconds with their fraction; milliseconds travel only here

  TTemps() : dia(0), mes(0), any(0), hora(0), min(0), seg(0.0f) {}
  // A year below 100 is read as 20xx below 50, else 19xx. Nothing is validated.
  TTemps(int _any, int _mes, int _dia, int _h = 0, int _m = 0, int _s = 0);
  // 1970-01-01 00:00:00 for a null point (not the null date).
  TTemps(const TTemps64_UTC& t64);
  TTemps(const TDateTime& dt);
  TTemps(const TTemps&) = default;
  TTemps(TTemps&&) = default;
  TTemps& operator=(const TTemps&) = default;
  TTemps& operator=(TTemps&&) = default;
  TTemps& operator=(const TDateTime& dt);

  virtual void ParaSerPolimorfico() {}

  // ---- null value and fields ----
  void Set_NULL();
  bool Es_NULL() const;
  void Set_Temps_NULL();
  bool Es_Fecha_NULL() const { return dia == 0 && mes == 0 && any == 0; }
  bool Es_Valido() const;
  void Set_Fecha(const TTemps& t);
  void Set_Hora(const TTemps& t);
  void Asigna(const TTemps& t);
  void Lee_Systemtime(const SYSTEMTIME& st);
  SYSTEMTIME AsSystemTime() const;
  void Normalizate();
  // Four-year rule only (1900 and 2100 are leap years here); -1 outside 1..12.
  static int Dias_del_Mes(int mes, int any);

  // ---- seconds since 1970 ----
  // 0.0 for the null value, for fields out of range and for a nested counted
  // call while the counter warning is issued.
  double Segs1970(bool warn = true) const;
  void SetSegs1970(double segs);
  TDifTemps SegsTot() const { return TDifTemps(Segs1970(true)); }
  void Set_SegsTot(const TDifTemps& d) { SetSegs1970(d.segs); }
  void Set_Temps_Pascal(double temps_float_dias_1900);
  void Get_Temps_Pascal(double& temps_pascal) const;
  operator TDateTime() const;

  // ---- comparison and arithmetic ----
  bool operator<(const TTemps& o) const;
  bool operator>(const TTemps& o) const;
  bool operator==(const TTemps& o) const;
  bool operator!=(const TTemps& o) const { return !(*this == o); }
  bool operator<=(const TTemps& o) const { return *this == o || *this < o; }
  bool operator>=(const TTemps& o) const { return *this == o || *this > o; }
  TTemps& operator+=(const TDifTemps& segons);
  TTemps& operator-=(const TDifTemps& segons);
  TTemps& operator+=(const TDateTime& dt);
  TTemps operator+(const TDifTemps& d) const;

  // ---- process-wide local offset ----
  static void Calcula_Hora_Local();
  static TDifTemps Calcula_DifUTC(TTempsLocal* unused = NULL, const char* unused2 = NULL);

  // ---- calendar rules ----
  // 1 = Monday .. 7 = Sunday (dates from 1970-01-04 on).
  int Dia_Semana() const;
  // weekday 0 = Sunday .. 6 = Saturday; occurrence 5 means the last one.
  void Calculate_NthOccurrenceOfWeekday(int nthOccurrence, int weekday);
  bool IsDaylightSave(const TTimezone& timezone) const;
  void SetInicioIntervalo(EIntervalosTemps intervalo);
  void IncreIntervalo(EIntervalosTemps intervalo);

  // ---- text forms ----
  void A_str_Hora(DString& str, bool horas = true, bool minutos = true, bool segundos = true, bool decimas = false,
                  bool separador = true) const;
  void A_str_aaaa_mm_dd(DString& str) const;
  void A_str_aaaa_mm_dd_hora(DString& str, bool segs = true, char sepTime = ':') const;
  void A_str_dd_mm_aaaa(DString& str) const;
  void A_str_dd_mm_aaaa_hora(DString& str) const;
  void A_str_dd_mm_aa(DString& str, char separador = '-') const;
  void A_str_dd_mm_aa_hora(DString& str) const;
  void A_str_mm_aa(DString& str, char separador = '/') const;
  void A_str_aammddhora(DString& str) const;
  void A_str_dd_mmm_aa(DString& str) const;
  void A_str_dd_mmm_aaaa(DString& str) const;
  void A_str_dd_mmm_aa__hora(DString& str) const;
  void A_str_dd_mmm_aa__hora_mseg(DString& str) const;
  void A_str_dd_mmm_aaaa__hora(DString& str) const;
  void A_str_aaaammdd(DString& str) const;
  void A_str_ddmmaaaa_hora(DString& str) const;
  void A_str_aaaammdd_horamin(DString& str) const;
  void A_str_dd_mm_aaaa_hora_notification(DString& str) const;
  void A_str_ISO8601_RFC822(DString& str) const;
  void A_str_GPX(DString& str) const;
  void A_str_adv(DString& str, bool segs = true) const;

  // ---- parsers (true on success; fields may be written even on failure) ----
  bool Lee_Fecha_aaaammdd(const char* _str);
  bool Lee_Fecha_aaaammddhhmmss(const char* _str);
  bool Lee_Hora(const char* _str);
  bool Lee_Fecha_mm_aa(const char* _str);
  bool Lee_Fecha_aaaa_mm_dd(const char* _str);
  bool Lee_Fecha_dd_mm_aaaa(const char* _str);
  bool Lee_Fecha_aaaa_mm_dd_hora(const char* _str, const char* _separadores = NULL);
  bool Lee_Fecha_mmm_aa(const char* str);
  bool Lee_Fecha_mmm_aaaa(const char* str);
  bool Lee_Fecha_mmm_Hora(const char* str);
  bool Lee_Fecha_mm_aa_Hora(const char* str);
  bool Lee_ISO8601(const DString& date);
  bool Lee_Fecha_X(const char* sval, int flags = 0);
  static bool Mes_a_int(const DString& mes, int& i_mes);

  // ---- names ----
  static DString GetNomMes(int nmes);
  static DString GetDiaSemana(int nsem);
  // The index counts from 0 here; the pointer is kept, not copied.
  static void Idioma_Set_Mes(int n, const char* str);
  static void Idioma_Set_Semana(int s, const char* str);

  static const char* const lista_meses_1[15];
  static const char* Meses[12];
  static const char* diaSemana[7];

  // Calls of Segs1970 so far, plus one; every 100,000th counted call with warn
  // set leaves a warning line.
  static std::atomic<uint64_t> contador;
  static constexpr uint64_t warnEach = 100000;
};

bool Mismo_Dia(const TTemps& a, const TTemps& b);
// A date minus a date; a null side counts as +-268435455 s.
TDifTemps operator-(const TTemps& t1, const TTemps& t2);
TTemps operator-(const TTemps& t, const TDifTemps& d);

DString Set_Temps_GPX(const TTemps& temps, bool milesimas);
bool Lee_Temps_GPX(const DString& valor, TTemps& t);
// Replace the text with the span as 'hh:mm:ss' / the date as 'dd-mm-yy  hh:mm:ss'.
DString& operator<<(DString& str, const TDifTemps& d);
DString& operator<<(DString& str, const TTemps& t);
// Parse the text into a span / a date-time.
DString& operator>>(DString& str, TDifTemps& d);
DString& operator>>(DString& str, TTemps& t);

// True on weekends and the fixed public holidays.
bool DiaFestivoHard_Esp(const TTemps& adia);

// ---------------------------------------------------------------------------
class TTempsUTC : public TTemps {
 public:
  using TTemps::TTemps;
  TTempsUTC() : TTemps() {}
  // The null value for a point within 0.01 s of the epoch.
  TTempsUTC(const TTemps64_UTC& t64);
  TTempsUTC& operator=(const TTemps64_UTC& t64);
  TTempsUTC& operator=(const TDateTime& dt) {
    TTemps::operator=(dt);
    return *this;
  }

  void Set_Ahora();
  TTempsUTC operator+(const TDifTemps& d) const;
  void LeeDirectoTTemps(const TTemps& t);
  // Sets the PC clock; the platform's refusal is not reported.
  void Set_Hora_PC() const;
};

class TTempsLocal : public TTemps {
 public:
  using TTemps::TTemps;
  TTempsLocal() : TTemps() {}
  TTempsLocal(const TTemps64_Local& t64);
  // UTC minus the process-wide offset; null stays null.
  explicit TTempsLocal(const TTempsUTC& tempsUTC);
  TTempsLocal(const TTempsUTC& tempsUTC, const TDifTemps& dif);
  TTempsLocal(const TDateTime& dt) : TTemps(dt) {}
  TTempsLocal& operator=(const TTemps64_Local& t64);
  TTempsLocal& operator=(const TDateTime& dt) {
    TTemps::operator=(dt);
    return *this;
  }

  void Set_Ahora();
  bool Es_Hoy() const;
  TTempsLocal operator+(const TDifTemps& d) const;
  TTempsLocal operator-(const TDifTemps& d) const;
  TTempsUTC AsTTempsUTC() const;
  void LeeDirectoTTemps(const TTemps& t);
  void Set_Hora_PC() const;
};

// ---------------------------------------------------------------------------
// A point in time: seconds since 1970-01-01 00:00:00 UTC. Below 1.0 is null.
class TTemps64_UTC {
 public:
  double dval;

  TTemps64_UTC() : dval(0.0) {}
  TTemps64_UTC(double segs70) : dval(segs70) {}

  void Set_Ahora();
  double Segs1970() const { return dval; }
  void SetSegs1970(double s) { dval = s; }
  void Set_NULL() { dval = 0.0; }
  bool Es_NULL() const { return dval < 1.0; }
  TTemps64_UTC& operator=(const TTempsUTC& t);
  TTemps64_UTC& operator-=(const TDifTemps& d) {
    dval -= d.segs;
    return *this;
  }
  TTemps64_UTC operator+(const TDifTemps& d) const { return TTemps64_UTC(dval + d.segs); }
  bool operator<(const TTemps64_UTC& o) const { return dval < o.dval; }
  bool operator>(const TTemps64_UTC& o) const { return dval > o.dval; }
  bool operator<(const TTemps& t) const;
  void LeeSoloFecha(const TTemps& t, int horas);
  void Set_Temps_Pascal(double temps_float_dias_1900);
  void Set_Hora_PC() const;
};

TDifTemps operator-(const TTemps64_UTC& a, const TTemps64_UTC& b);

// Local seconds: the local fields counted as if they were UTC.
class TTemps64_Local : public TTemps64_UTC {
 public:
  TTemps64_Local() : TTemps64_UTC() {}
  TTemps64_Local(double segs70) : TTemps64_UTC(segs70) {}
  explicit TTemps64_Local(const TTempsLocal& t);
  explicit TTemps64_Local(const TDateTime& dt);
  void Set_Ahora();
};

bool Mismo_Dia(const TTemps64_Local& a, const TTemps64_Local& b);

void Pasa_a_Local(const TTempsUTC& utc, TTempsLocal& local, const TDifTemps& offset_UTC);
void Pasa_a_UTC(const TTempsLocal& local, TTempsUTC& utc, const TDifTemps& offset_UTC);
void Pasa_a_Local(const TTemps64_UTC& utc, TTemps64_Local& local, const TDifTemps& offset_UTC);
void Pasa_a_UTC(const TTemps64_Local& local, TTemps64_UTC& utc, const TDifTemps& offset_UTC);

// ---------------------------------------------------------------------------
// Process-wide local-time state.

// Each name is a reference to its member of g_common_globals (TCommonGlobals.h).
// UTC minus local time, in seconds (-3600 one hour ahead of UTC); 0 until computed.
extern TDifTemps& hora_local_global;
extern int& globalPosTimezone;
extern bool& globalDaylightAuto;

TDifTemps GetLocalTimeBias();
void Calcula_Hora_Local();
TDifTemps Calcula_DifUTC(TTempsLocal* unused = NULL, const char* unused2 = NULL);
// Changes the PC zone's offset (minutes of dif) and recomputes the local offset.
void Set_HoraLocal_Dif(const TDifTemps& dif);
void Set_HoraLocal_ID(int posTimezone, bool daylightAuto, int localTimeBias);
void Set_HoraLocal_Verano(bool daylight);
bool Get_HoraLocal_Data(TDifTemps& dif_en_invierno, bool& activado_verano);

// ---------------------------------------------------------------------------
// Intervals that grow to cover the dates given to them.
class TIntervalTemps {
 public:
  TTemps t1;
  TTemps t2;

  bool Es_NULL() const { return t1.Es_NULL(); }
  bool Pertenece(const TTemps& t) const;
  void ModificaIntervalo(const TTemps& t);
  void Incrementa(const TTemps& t);
  void Normalizate() {}
};

class TIntervalTempsUTC {
 public:
  TTemps64_UTC t1;
  TTemps64_UTC t2;

  bool Es_NULL() const { return t1.Es_NULL(); }
  bool Pertenece(const TTemps64_UTC& t) const;
  void ModificaIntervalo(const TTemps64_UTC& t);
  void Normalizate() {}
};
