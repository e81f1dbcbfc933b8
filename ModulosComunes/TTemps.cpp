// Calendar time: fields, seconds since 1970, comparison, arithmetic, the
// process-wide local offset.
#include "TTemps.h"

#include <cmath>
#include <cstdio>

#include "TCommonGlobals.h"
#include "TCriticalSectionVXR.h"
#include "Warning_Orvela.h"

// Bound to the one object at the process's start (a reference to a static
// object needs no code to run).
TDifTemps& hora_local_global = g_common_globals.hora_local_global;
// Set_HoraLocal_ID stores this and the flag below together with hora_local_global;
// Calcula_Hora_Local later replaces only the offset and leaves these two as they were.
int& globalPosTimezone = g_common_globals.globalPosTimezone;
bool& globalDaylightAuto = g_common_globals.globalDaylightAuto;

// Starts at 1 because Segs1970 tests the value before the increment: from 0, the very first call
// would count as a multiple of warnEach and warn.
std::atomic<uint64_t> TTemps::contador{1};

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr double kSecs1601To1970 = 11644473600.0;
// Seconds from 1899-12-30 (day 0 of the desktop date value) to 1970-01-01.
constexpr double kSecsPascalTo1970 = 2209161600.0;
// Marks a difference with exactly one null side. It is about 3107 days, so a genuine span can be
// larger; do not use it as an upper bound.
constexpr double kNullSpan = 268435455.0;

// Set while this thread issues the counter warning: the warning's own log
// line reads the time again.
thread_local bool reXaS = false;

double FileTimeTo1970(int64_t ticks) { return static_cast<double>(ticks) / 10000000.0 - kSecs1601To1970; }

// Tested before ToWord narrows a field, since a value outside 16 bits would wrap into a plausible
// one: year 67506 would become 1970.
bool FitsWord(int32_t v) { return v >= 0 && v <= 0xFFFF; }

WORD ToWord(int32_t v) { return static_cast<WORD>(static_cast<uint32_t>(v)); }

// The truncated seconds and the milliseconds of seg, as the Win32 fields take them.
void SplitSeg(float seg, int32_t* whole, int32_t* ms) {
  // Both parts truncate toward zero, so 12.25 gives 12 and 250, and a negative -1.5 gives -1 and
  // -500.
  const float t = std::trunc(seg);
  *whole = static_cast<int32_t>(t);
  *ms = static_cast<int32_t>(1000.0 * static_cast<double>(seg - t));
}

}  // namespace

// ---------------------------------------------------------------------------
// TDifTemps

int TDifTemps::Dias() const {
  // The half second absorbs rounding error just short of a full day: 86399.5 s counts as 1 day,
  // 86399 s still as 0.
  const double v = segs > 0 ? (segs + 0.5) / 86400.0 : (segs - 0.5) / 86400.0;
  return static_cast<int>(std::trunc(v));
}

int TDifTemps::Minutos() const {
  const double v = segs > 0 ? (segs + 0.5) / 60.0 : (segs - 0.5) / 60.0;
  return static_cast<int>(std::trunc(v));
}

TDifTemps& TDifTemps::operator=(const TDateTime& dt) {
  const double v = dt.Val;
  // Truncation drops the whole days and keeps the sign: 2.75 gives 64800 s, -1.25 gives -21600 s.
  segs = (v - std::trunc(v)) * 24.0 * 60.0 * 60.0;
  return *this;
}

bool operator<(const TDifTemps& a, const TDifTemps& b) { return a.segs < b.segs; }

// ---------------------------------------------------------------------------
// TTemps: construction and fields

TTemps::TTemps(int _any, int _mes, int _dia, int _h, int _m, int _s)
    : dia(_dia), mes(_mes), any(_any), hora(_h), min(_m), seg(static_cast<float>(_s)) {
  // 49 becomes 2049 and 50 becomes 1950. Year 0 becomes 2000, so passing all zeros here does not
  // build the null date; the default constructor does.
  if (any < 100) any += any < 50 ? 2000 : 1900;
}

TTemps::TTemps(const TTemps64_UTC& t64) : TTemps() { SetSegs1970(t64.dval); }

TTemps::TTemps(const TDateTime& dt) : TTemps() { *this = dt; }

TTemps& TTemps::operator=(const TDateTime& dt) {
  SYSTEMTIME st;
  if (!plat::DecodeDateTime(dt, &st)) {
    Set_NULL();
    return *this;
  }
  Lee_Systemtime(st);
  return *this;
}

void TTemps::Set_NULL() {
  dia = mes = any = hora = min = 0;
  seg = 0.0f;
}

bool TTemps::Es_NULL() const {
  return hora == 0 && min == 0 && dia == 0 && mes == 0 && any == 0 && std::fabs(seg) < 0.001f;
}

void TTemps::Set_Temps_NULL() {
  hora = min = 0;
  seg = 0.0f;
}

bool TTemps::Es_Valido() const {
  // The day is not checked against its month, so 31 April passes. Year 1970 does not, which keeps
  // out dates at the epoch.
  return hora >= 0 && hora <= 23 && min >= 0 && min <= 59 && seg >= 0.0f && seg <= 60.0f && dia >= 1 && dia <= 31 &&
         mes >= 1 && mes <= 12 && any >= 1971 && any <= 9998;
}

void TTemps::Set_Fecha(const TTemps& t) {
  dia = t.dia;
  mes = t.mes;
  any = t.any;
}

void TTemps::Set_Hora(const TTemps& t) {
  hora = t.hora;
  min = t.min;
  seg = t.seg;
}

// Copies the fields as they are, whatever the UTC or local label of either side; no offset is
// applied.
void TTemps::Asigna(const TTemps& t) {
  Set_Fecha(t);
  Set_Hora(t);
}

void TTemps::Lee_Systemtime(const SYSTEMTIME& st) {
  any = st.wYear;
  mes = st.wMonth;
  dia = st.wDay;
  hora = st.wHour;
  min = st.wMinute;
  seg = static_cast<float>(st.wSecond + st.wMilliseconds / 1000.0);
}

SYSTEMTIME TTemps::AsSystemTime() const {
  int32_t whole = 0, ms = 0;
  SplitSeg(seg, &whole, &ms);
  SYSTEMTIME st;
  st.wYear = ToWord(any);
  st.wMonth = ToWord(mes);
  st.wDayOfWeek = 0;
  st.wDay = ToWord(dia);
  st.wHour = ToWord(hora);
  st.wMinute = ToWord(min);
  st.wSecond = ToWord(whole);
  st.wMilliseconds = ToWord(ms);
  return st;
}

int TTemps::Dias_del_Mes(int m, int a) {
  switch (m) {
    case 2: return a % 4 == 0 ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12: return 31;
    default: return -1;
  }
}

// Carries run from the smallest unit to the largest, because each one can overflow the next.
// Hours, days and months may come in negative; seconds and minutes must not, as they are only
// carried upward.
void TTemps::Normalizate() {
  if (seg >= 60.0f) {
    const int32_t n = static_cast<int32_t>(std::trunc(seg / 60.0f));
    min += n;
    seg -= static_cast<float>(n) * 60.0f;
  }
  if (min >= 60) {
    hora += min / 60;
    min %= 60;
  }
  if (hora >= 24) {
    dia += hora / 24;
    hora %= 24;
  }
  if (hora < 0) {
    // Rounds up to whole days: -1 h borrows 1 day and gives 23, -24 h borrows 1 and gives 0, -25 h
    // borrows 2 and gives 23.
    const int32_t borrow = (-hora + 23) / 24;
    dia -= borrow;
    hora += borrow * 24;
  }
  // Brings the month into 1..12 and moves the year along: 13 becomes January of the next year, 24
  // December of the next year, 0 December of the year before and -12 December two years before.
  auto carry_months = [this] {
    if (mes >= 13) {
      any += (mes - 1) / 12;
      mes = (mes - 1) % 12 + 1;
    }
    if (mes <= 0) {
      const int32_t k = -mes / 12 + 1;
      any -= k;
      mes += 12 * k;
    }
  };
  // Has to come before the day loops: Dias_del_Mes returns -1 for a month outside 1..12, and that
  // would be used as a month length.
  carry_months();
  // Month by month, so that a carry over several months uses each month's
  // own length and never lands on a day the month does not have.
  for (int g = Dias_del_Mes(mes, any); dia >= g + 1; g = Dias_del_Mes(mes, any)) {
    dia -= g;
    ++mes;
    carry_months();
  }
  // The month steps back first, because the days to add are those of the earlier month: day 0 of
  // March becomes the last day of February.
  while (dia <= 0) {
    --mes;
    carry_months();
    dia += Dias_del_Mes(mes, any);
  }
}

// ---------------------------------------------------------------------------
// Seconds since 1970

double TTemps::Segs1970(bool warn) const {
  // A nested call from this thread's own counter warning, landing on the
  // next multiple, gives up rather than warn inside the warning.
  if (warn && reXaS && contador.load(std::memory_order_relaxed) % warnEach == 0) return 0.0;
  // Calls with warn false are counted too, so one of them can land on a multiple and no line is
  // issued for it. Relaxed order is enough: each call only needs its own number, so a multiple is
  // seen by a single thread.
  const uint64_t n = contador.fetch_add(1, std::memory_order_relaxed);
  if (warn && n % warnEach == 0 && !reXaS) {
    TNoReentrar guard(reXaS);
    char text[96];
    snprintf(text, sizeof text, "TTemps::Segs1970 ************ Contador=%llu **************",
             static_cast<unsigned long long>(n));
    Warning_Orvela(99999, text, 2);
  }
  // 0.0 is also the true result for 1970-01-01 00:00:00, so callers that must tell a null date
  // apart test Es_NULL first, as operator- does.
  if (Es_NULL()) return 0.0;
  if (!FitsWord(any) || !FitsWord(mes) || !FitsWord(dia) || !FitsWord(hora) || !FitsWord(min) ||
      !(seg >= 0.0f && seg < 65536.0f))
    return 0.0;
  // The fraction stays out of the platform conversion, which holds whole milliseconds only, and is
  // added back at the end so that finer parts of seg survive.
  const float ms0 = 1000.0f * (seg - std::trunc(seg));
  SYSTEMTIME st = AsSystemTime();
  // Cleared because ms0 already carries this part; left in, the milliseconds would count twice.
  st.wMilliseconds = 0;
  int64_t ticks = 0;
  if (!plat::SystemTimeToFileTime(st, &ticks)) return 0.0;
  return FileTimeTo1970(ticks) + ms0 / 1000.0;
}

void TTemps::SetSegs1970(double segs) {
  // Whole seconds and the fraction are converted apart: multiplied as one
  // double, a date of this century carries ~3 us of error and the truncation
  // to milliseconds would lose one (….125 read back as ….124).
  const double whole = std::floor(segs);
  const double ticks_whole = (whole + kSecs1601To1970) * 10000000.0;
  // Outside what the platform converts (before 1601, beyond year 30827, not
  // a number): the null value rather than garbage.
  if (!(ticks_whole >= 0.0 && ticks_whole < 9.2e18)) {
    Set_NULL();
    return;
  }
  // Since floor rounds down, the fraction is never negative, even before 1970: -0.25 splits into
  // -1 and 0.75, which adds 7500000 ticks.
  const int64_t ticks = static_cast<int64_t>(ticks_whole) + std::llround((segs - whole) * 10000000.0);
  SYSTEMTIME st;
  if (!plat::FileTimeToSystemTime(ticks, &st)) {
    Set_NULL();
    return;
  }
  Lee_Systemtime(st);
}

void TTemps::Set_Temps_Pascal(double temps_float_dias_1900) {
  TTemps64_UTC t64;
  // A value within 0.001 of zero becomes 0 seconds, so the fields then read 1970-01-01 and not the
  // null date.
  t64.Set_Temps_Pascal(temps_float_dias_1900);
  SetSegs1970(t64.dval);
}

void TTemps::Get_Temps_Pascal(double& temps_pascal) const {
  const double s = Segs1970(true);
  // The null date and the epoch both give 0.0. Otherwise 1970-01-02 00:00 gives (86400 +
  // 2209161600) / 86400 = 25570.
  temps_pascal = std::fabs(s) < 0.001 ? 0.0 : (s + kSecsPascalTo1970) / 86400.0;
}

TTemps::operator TDateTime() const {
  int32_t whole = 0, ms = 0;
  SplitSeg(seg, &whole, &ms);
  // Encoded on day 0, so the value is just a fraction of a day and can be added to the date's
  // whole number below.
  const TDateTime time_only = plat::EncodeDateTime(1899, 12, 30, hora, min, whole, 1);
  if (any < 1) return time_only;
  const TDateTime date = plat::EncodeDateTime(any, mes, dia, 0, 0, 0, 0);
  return TDateTime(date.Val + time_only.Val);
}

// ---------------------------------------------------------------------------
// Comparison and arithmetic

bool TTemps::operator<(const TTemps& o) const {
  // Compares field by field from the year down, so both sides must be normalized: 23:60 sorts
  // before 00:00 of the next day. The null date, with year 0, sorts before dates with a positive
  // year.
  if (any != o.any) return any < o.any;
  if (mes != o.mes) return mes < o.mes;
  if (dia != o.dia) return dia < o.dia;
  if (hora != o.hora) return hora < o.hora;
  if (min != o.min) return min < o.min;
  return seg < o.seg;
}

bool TTemps::operator>(const TTemps& o) const { return o < *this; }

bool TTemps::operator==(const TTemps& o) const {
  // Seconds are compared exactly. A seg of 1.2345 that has been through SetSegs1970 comes back cut
  // to milliseconds and no longer matches.
  return any == o.any && mes == o.mes && dia == o.dia && hora == o.hora && min == o.min && seg == o.seg;
}

TTemps& TTemps::operator+=(const TDifTemps& segons) {
  // A null date counts as 0 seconds here, so null plus 60 s gives 1970-01-01 00:01:00. Callers
  // that want null to stay null must test for it first.
  Set_SegsTot(TDifTemps(SegsTot().segs + segons.segs));
  Normalizate();
  return *this;
}

TTemps& TTemps::operator-=(const TDifTemps& segons) {
  Set_SegsTot(TDifTemps(SegsTot().segs - segons.segs));
  Normalizate();
  return *this;
}

TTemps& TTemps::operator+=(const TDateTime& dt) {
  TDifTemps d;
  // This assignment drops the whole days, so a value of 1.5 adds 43200 s, not a day and a half.
  d = dt;
  return *this += d;
}

TTemps TTemps::operator+(const TDifTemps& d) const {
  TTemps r(*this);
  r += d;
  return r;
}

bool Mismo_Dia(const TTemps& a, const TTemps& b) { return a.dia == b.dia && a.mes == b.mes && a.any == b.any; }

TDifTemps operator-(const TTemps& t1, const TTemps& t2) {
  // Tested before converting, because SegsTot gives 0.0 for a null date and the difference would
  // be measured from 1970.
  const bool n1 = t1.Es_NULL(), n2 = t2.Es_NULL();
  if (n1 && n2) return TDifTemps(0.0);
  if (n1) return TDifTemps(-kNullSpan);
  if (n2) return TDifTemps(kNullSpan);
  return TDifTemps(t1.SegsTot().segs - t2.SegsTot().segs);
}

TTemps operator-(const TTemps& t, const TDifTemps& d) {
  TTemps r(t);
  // A negligible span returns the copy untouched, which keeps a null date null and avoids the cut
  // to milliseconds.
  if (std::fabs(d.segs) < 0.00001) return r;
  r.Set_SegsTot(TDifTemps(t.SegsTot().segs - d.segs));
  r.Normalizate();
  return r;
}

// ---------------------------------------------------------------------------
// The process-wide local offset

void TTemps::Calcula_Hora_Local() { hora_local_global = Calcula_DifUTC(); }

// Takes the difference of the two clocks' fields, so one hour ahead of UTC gives about -3600. The
// clocks are read one after the other, so a few milliseconds may be included. Both parameters are
// ignored.
TDifTemps TTemps::Calcula_DifUTC(TTempsLocal*, const char*) {
  TTempsLocal local;
  local.Set_Ahora();
  TTempsUTC utc;
  utc.Set_Ahora();
  return utc - local;
}

void Calcula_Hora_Local() { TTemps::Calcula_Hora_Local(); }

TDifTemps Calcula_DifUTC(TTempsLocal* l, const char* s) { return TTemps::Calcula_DifUTC(l, s); }

TDifTemps GetLocalTimeBias() { return hora_local_global; }

// ---------------------------------------------------------------------------
// TTempsUTC and TTempsLocal

TTempsUTC::TTempsUTC(const TTemps64_UTC& t64) : TTemps() {
  // A null point (less than a second after the epoch) gives the null date.
  if (!t64.Es_NULL()) SetSegs1970(t64.dval);
}

TTempsUTC& TTempsUTC::operator=(const TTemps64_UTC& t64) {
  // No null test here, unlike the constructor: a zero point gives the fields of 1970-01-01
  // 00:00:00.
  SetSegs1970(t64.dval);
  return *this;
}

void TTempsUTC::Set_Ahora() {
  SYSTEMTIME st;
  plat::GetSystemTime(&st);
  Lee_Systemtime(st);
}

TTempsUTC TTempsUTC::operator+(const TDifTemps& d) const {
  TTempsUTC r(*this);
  r += d;
  return r;
}

void TTempsUTC::LeeDirectoTTemps(const TTemps& t) { Asigna(t); }

TTempsLocal::TTempsLocal(const TTemps64_Local& t64) : TTemps() { SetSegs1970(t64.dval); }

TTempsLocal::TTempsLocal(const TTempsUTC& tempsUTC) : TTemps() {
  // The offset is UTC minus local, hence the subtraction: with -3600, 12:00 UTC becomes 13:00.
  // Without the null test a null date would turn into a time near 1970.
  if (!tempsUTC.Es_NULL()) Asigna(tempsUTC - hora_local_global);
}

TTempsLocal::TTempsLocal(const TTempsUTC& tempsUTC, const TDifTemps& dif) : TTemps() {
  if (!tempsUTC.Es_NULL()) Asigna(tempsUTC - dif);
}

TTempsLocal& TTempsLocal::operator=(const TTemps64_Local& t64) {
  SetSegs1970(t64.dval);
  return *this;
}

void TTempsLocal::Set_Ahora() {
  SYSTEMTIME st;
  plat::GetLocalTime(&st);
  Lee_Systemtime(st);
}

bool TTempsLocal::Es_Hoy() const {
  TTempsLocal now;
  now.Set_Ahora();
  return Mismo_Dia(*this, now);
}

TTempsLocal TTempsLocal::operator+(const TDifTemps& d) const {
  TTempsLocal r(*this);
  r += d;
  return r;
}

TTempsLocal TTempsLocal::operator-(const TDifTemps& d) const {
  TTempsLocal r(*this);
  r -= d;
  return r;
}

// Changes the label only; the hour stays the local one. Pasa_a_UTC is the call that applies the
// offset.
TTempsUTC TTempsLocal::AsTTempsUTC() const {
  TTempsUTC r;
  r.Asigna(*this);
  return r;
}

void TTempsLocal::LeeDirectoTTemps(const TTemps& t) { Asigna(t); }

// ---------------------------------------------------------------------------
// TTemps64_UTC and TTemps64_Local

void TTemps64_UTC::Set_Ahora() { dval = FileTimeTo1970(plat::GetSystemTimeAsFileTime()); }

TTemps64_UTC& TTemps64_UTC::operator=(const TTempsUTC& t) {
  // Passing false keeps this conversion from issuing the counter warning, though it is still
  // counted.
  dval = t.Segs1970(false);
  return *this;
}

bool TTemps64_UTC::operator<(const TTemps& t) const { return dval < t.Segs1970(true); }

void TTemps64_UTC::LeeSoloFecha(const TTemps& t, int horas) {
  TTemps d(t);
  // Nothing normalizes the copy, so horas must be 0..23; with 24 the platform refuses the date and
  // dval becomes 0.0.
  d.hora = horas;
  d.min = 0;
  d.seg = 0.0f;
  dval = d.Segs1970(true);
}

void TTemps64_UTC::Set_Temps_Pascal(double dias) {
  // Inverse of TTemps::Get_Temps_Pascal: 25570 gives 86400, and a value near zero gives the null
  // point.
  dval = std::fabs(dias) < 0.001 ? 0.0 : dias * 24 * 60 * 60 - kSecsPascalTo1970;
}

// A plain subtraction with no null rule, unlike the one for dates: a null point simply counts as
// its stored seconds.
TDifTemps operator-(const TTemps64_UTC& a, const TTemps64_UTC& b) { return TDifTemps(a.dval - b.dval); }

TTemps64_Local::TTemps64_Local(const TTempsLocal& t) : TTemps64_UTC(t.Segs1970(true)) {}

TTemps64_Local::TTemps64_Local(const TDateTime& dt) : TTemps64_UTC() {
  TTempsLocal l(dt);
  dval = l.Segs1970(true);
}

void TTemps64_Local::Set_Ahora() {
  TTemps64_UTC::Set_Ahora();
  // The base call has put UTC seconds into this object, which is also the target, so they are
  // copied out first. The result equals UTC until hora_local_global has been computed.
  const TTemps64_UTC utc(dval);
  Pasa_a_Local(utc, *this, hora_local_global);
}

bool Mismo_Dia(const TTemps64_Local& a, const TTemps64_Local& b) {
  // Compares day numbers since 1970: 86399 is in day 0, 86400 in day 1. The values are local
  // seconds, so days change at local midnight.
  return std::trunc(a.dval / 86400.0) == std::trunc(b.dval / 86400.0);
}

void Pasa_a_Local(const TTempsUTC& utc, TTempsLocal& local, const TDifTemps& offset_UTC) {
  local = TTempsLocal(utc, offset_UTC);
}

void Pasa_a_UTC(const TTempsLocal& local, TTempsUTC& utc, const TDifTemps& offset_UTC) {
  TTemps r(local);
  // Undoes Pasa_a_Local: with -3600, 13:00 local becomes 12:00 UTC. A null local date is not kept
  // null here but counted from 1970.
  r += offset_UTC;
  utc.LeeDirectoTTemps(r);
}

void Pasa_a_Local(const TTemps64_UTC& utc, TTemps64_Local& local, const TDifTemps& offset_UTC) {
  // Null is kept apart because shifting it would produce a real-looking point: 0 with an offset of
  // -3600 would become 3600.
  local.dval = utc.Es_NULL() ? 0.0 : utc.dval - offset_UTC.segs;
}

void Pasa_a_UTC(const TTemps64_Local& local, TTemps64_UTC& utc, const TDifTemps& offset_UTC) {
  utc.dval = local.Es_NULL() ? 0.0 : local.dval + offset_UTC.segs;
}
