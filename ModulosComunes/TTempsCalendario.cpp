// Calendar rules (weekday, holidays, summer time), stepping by periods,
// intervals, and setting the PC clock.
#include <cmath>

#include "TTemps.h"
#include "TTimezones.h"

int TTemps::Dia_Semana() const {
  const double s = Segs1970(true);
  // Whole days only: adding a second first would move the last second of
  // every day onto the next weekday.
  const int64_t d = static_cast<int64_t>(std::trunc(s / 86400.0)) - 3;
  const int64_t w = d % 7;
  return w == 0 ? 7 : static_cast<int>(w);
}

bool DiaFestivoHard_Esp(const TTemps& adia) {
  const int ds = adia.Dia_Semana();
  if (ds == 6 || ds == 7) return true;
  static const int kFijos[][2] = {{1, 1},   {6, 1},  {1, 5},  {24, 6}, {15, 8},  {11, 9},
                                  {12, 10}, {1, 11}, {6, 12}, {8, 12}, {25, 12}, {26, 12}};
  for (const auto& f : kFijos)
    if (adia.dia == f[0] && adia.mes == f[1]) return true;
  return false;
}

void TTemps::Calculate_NthOccurrenceOfWeekday(int nthOccurrence, int weekday) {
  TTemps first(any, mes, 1, hora, min, static_cast<int>(std::trunc(seg)));
  int64_t ticks = 0;
  SYSTEMTIME st = first.AsSystemTime();
  // A month the calendar does not have leaves the value as it is.
  if (!plat::SystemTimeToFileTime(st, &ticks) || !plat::FileTimeToSystemTime(ticks, &st)) return;
  const int wf = st.wDayOfWeek;
  const int diff = std::abs(wf - weekday);
  const int hasta_primera = weekday < wf ? 7 - diff : diff;
  TDifTemps salto;
  salto.Set_Dias(hasta_primera + (nthOccurrence - 1) * 7);
  TTemps r(first);
  r += salto;
  // Past the month (December included, whose next month is in the next
  // year): occurrence 5 means the last one.
  if (r.any > first.any || (r.any == first.any && r.mes > first.mes)) {
    TDifTemps semana;
    semana.Set_Dias(7);
    r -= semana;
  }
  Asigna(r);
}

bool TTemps::IsDaylightSave(const TTimezone& timezone) const {
  if (!timezone.SupportsDaylightSave()) return false;
  TTemps t_ver, t_inv;
  t_ver.Lee_Systemtime(timezone.DaylightDate);
  t_inv.Lee_Systemtime(timezone.StandardDate);
  if (t_ver.any == 0) {
    t_ver.any = any;
    t_inv.any = any;
    t_ver.Calculate_NthOccurrenceOfWeekday(t_ver.dia, timezone.DaylightDate.wDayOfWeek);
    t_inv.Calculate_NthOccurrenceOfWeekday(t_inv.dia, timezone.StandardDate.wDayOfWeek);
  }
  if (t_ver < t_inv) return t_ver < *this && *this < t_inv;
  // Southern hemisphere: summer time spans the turn of the year.
  return !(t_inv < *this && *this < t_ver);
}

void TTemps::SetInicioIntervalo(EIntervalosTemps intervalo) {
  switch (intervalo) {
    case INTERTEMP_ANYOS:
      mes = 1;
      dia = 1;
      break;
    case INTERTEMP_MESES: dia = 1; break;
    case INTERTEMP_SEMANAS:
    case INTERTEMP_DIAS: break;
    default: return;
  }
  Set_Temps_NULL();
}

void TTemps::IncreIntervalo(EIntervalosTemps intervalo) {
  switch (intervalo) {
    case INTERTEMP_ANYOS: ++any; break;
    case INTERTEMP_MESES:
      if (++mes > 12) {
        mes = 1;
        ++any;
      }
      break;
    case INTERTEMP_SEMANAS:
      dia += 7;
      Normalizate();
      break;
    case INTERTEMP_DIAS:
      dia += 1;
      Normalizate();
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Intervals

bool TIntervalTemps::Pertenece(const TTemps& t) const { return !(t < t1) && !(t > t2); }

void TIntervalTemps::ModificaIntervalo(const TTemps& t) {
  if (Es_NULL()) {
    t1 = t2 = t;
  } else if (Pertenece(t)) {
    const TTemps centro = t1 + TDifTemps((t2 - t1).segs / 2.0);
    if (t < centro)
      t1 = t;
    else
      t2 = t;
  } else if (t < t1) {
    t1 = t;
  } else if (t > t2) {
    t2 = t;
  }
}

void TIntervalTemps::Incrementa(const TTemps& t) {
  if (Es_NULL()) {
    t1 = t2 = t;
    return;
  }
  if (Pertenece(t)) return;
  if (t < t1) t1 = t;
  if (t > t2) t2 = t;
}

bool TIntervalTempsUTC::Pertenece(const TTemps64_UTC& t) const { return !(t.dval < t1.dval) && !(t.dval > t2.dval); }

void TIntervalTempsUTC::ModificaIntervalo(const TTemps64_UTC& t) {
  if (Es_NULL()) {
    t1 = t2 = t;
  } else if (Pertenece(t)) {
    const TTempsUTC centro(TTemps64_UTC(t1.dval + (t2.dval - t1.dval) / 2.0));
    if (t.dval < centro.Segs1970(true))
      t1 = t;
    else
      t2 = t;
  } else if (t.dval < t1.dval) {
    t1 = t;
  } else if (t.dval > t2.dval) {
    t2 = t;
  }
}

// ---------------------------------------------------------------------------
// The PC clock and zone

void TTempsLocal::Set_Hora_PC() const {
  plat::SetLocalTime(AsSystemTime());
  Calcula_Hora_Local();
}

void TTempsUTC::Set_Hora_PC() const {
  plat::SetSystemTime(AsSystemTime());
  Calcula_Hora_Local();
}

void TTemps64_UTC::Set_Hora_PC() const { TTempsUTC(*this).Set_Hora_PC(); }

void Set_HoraLocal_Dif(const TDifTemps& dif) {
  SYSTEMTIME utc;
  plat::GetSystemTime(&utc);
  TIME_ZONE_INFORMATION tz;
  plat::GetTimeZoneInformation(&tz);
  tz.Bias = dif.Minutos();
  // Writing back a clock reading taken a moment ago only makes sense to
  // apply a zone that was accepted; otherwise it would just set the clock back.
  if (plat::SetTimeZoneInformation(tz)) plat::SetSystemTime(utc);
  Calcula_Hora_Local();
}

void Set_HoraLocal_ID(int posTimezone, bool daylightAuto, int localTimeBias) {
  globalPosTimezone = posTimezone;
  globalDaylightAuto = daylightAuto;
  hora_local_global = TDifTemps(static_cast<double>(localTimeBias));
}

void Set_HoraLocal_Verano(bool) {}

bool Get_HoraLocal_Data(TDifTemps& dif_en_invierno, bool& activado_verano) {
  TIME_ZONE_INFORMATION tz;
  plat::GetTimeZoneInformation(&tz);
  dif_en_invierno.Set_Minutos(tz.Bias);
  activado_verano = tz.DaylightBias != 0;
  return true;
}
