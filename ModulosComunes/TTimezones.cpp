// The built-in zone list and the zone record.
#include "TTimezones.h"

#include <cmath>
#include <cstring>

// Fills a caller's vector from a constant table of names and hour offsets, and picks one zone out
// of it by position. GetList empties the vector first, while GetListHardcoded appends to what is
// there. The table is the only state shared between calls, so a single lookup builds the whole
// list again. A zone starts with zeroed dates and biases, and the table sets just its number, name
// and offset.
TTimezone::TTimezone() : idzona(-1), Bias(0), StandardBias(0), DaylightBias(0) {
  // SupportsDaylightSave reads zero in year, month and day as "no date", so both dates must start
  // cleared.
  std::memset(&StandardDate, 0, sizeof StandardDate);
  std::memset(&DaylightDate, 0, sizeof DaylightDate);
}

// Needs both change dates and a nonzero summer bias. A date counts as set when its year, month or
// day is nonzero, so year 0 with month 3 is enough. Built-in zones give false.
bool TTimezone::SupportsDaylightSave() const {
  const bool ver = DaylightDate.wYear != 0 || DaylightDate.wMonth != 0 || DaylightDate.wDay != 0;
  const bool inv = StandardDate.wYear != 0 || StandardDate.wMonth != 0 || StandardDate.wDay != 0;
  return ver && inv && DaylightBias != 0;
}

bool TTimezones::GetList(VectorS<TTimezone>& timezones) {
  timezones.Vacia();
  GetListHardcoded(timezones);
  return true;
}

void TTimezones::AddTimezoneHardcoded(VectorS<TTimezone>& timezones, const char* name, float bias) {
  TTimezone& z = timezones.Anyade(-1);
  // Taken after the append, so the first zone in an empty vector gets 1.
  z.idzona = timezones.Numero();
  // The fraction is lost: -4.5 gives -4 and 5.75 gives 5, so only the name still tells the
  // half-hour zones apart.
  z.Bias = static_cast<int32_t>(std::trunc(bias));
  z.DisplayName = name;
}

void TTimezones::GetListHardcoded(VectorS<TTimezone>& timezones) {
  // The accented letters are single Windows-1252 bytes, as the names have
  // always been stored.
  static const struct {
    // One literal is split after \xEB because the next letter, "a", is a hex digit and would be
    // read as part of the escape.
    const char* name;
    float hours;
  } kZonas[] = {
      {"(UTC-12) Eniwetok ", -12},
      {"(UTC-11) Midway Island, Samoa ", -11},
      {"(UTC-10) Hawaii ", -10},
      {"(UTC-9) Alaska ", -9},
      {"(UTC-8) Vancouver, Las Vegas, Tijuana", -8},
      {"(UTC-7) Edmonton, New Mexico, Chihuahua", -7},
      {"(UTC-6) Chicago, Dallas, Guadalajara, Mexico City, Guatemala", -6},
      {"(UTC-5) Antilles, Montr\xEB"
       "al, New-York, Panama, Kingston, Quito, Lima",
       -5},
      {"(UTC-4:30) Caracas", -4.5f},
      {"(UTC-4) Bermuda, La Paz, Santiago", -4},
      {"(UTC-3:30) Terre-Neuve, Saint Pierre et Miquelon", -3.5f},
      {"(UTC-3) Guyane, Groenland, Brasilia, Buenos Aires", -3},
      {"(UTC-2) Atlantic", -2},
      {"(UTC-1) A\xE7ores, Cabo Verde", -1},
      {"(UTC) Greenwich : Reykjavik, London, Lisboa, Casablanca, Monrovia", 0},
      {"(UTC+1) Paris, Oslo, Madrid, Sarajevo, Tunis, Brazzaville", 1},
      {"(UTC+2) Helsinki, Kiev, Bucuresti, Athina, Istanbul, Jerusalem, Cairo, Harare, Cape Town", 2},
      {"(UTC+3) R\xE9union, Mayotte, Moskva, Aden, Addis-Abeba, Antananarivo", 3},
      {"(UTC+3:30) Teheran", 3.5f},
      {"(UTC+4) Abu Dhabi, Erevan ", 4},
      {"(UTC+4:30) Kabul", 4.5f},
      {"(UTC+5) Iekaterinburg, Islamabad, Karachi, Tachkent", 5},
      {"(UTC+5:30)Calcutta, Chennai, Mumbai, New Delhi", 5.5f},
      {"(UTC+5:45) Katmandu", 5.75f},
      {"(UTC+6) Astana, Dhaka, Sri Jayawardenepura, Almaty, Novossibirsk", 6},
      {"(UTC+6:30) Rangoon", 6.5f},
      {"(UTC+7) Bangkok, Hanoi, Jakarta, Krasnoyarsk", 7},
      {"(UTC+8) Beijing, Chongqing, Hong Kong, Urumqi, Kuala Lumpur, Singapore, Taipei, Perth", 8},
      {"(UTC+9) Seoul, Osaka, Sapporo, Tokyo, Iakoutsk", 9},
      {"(UTC+9:30) Darwin, Adelaide", 9.5f},
      {"(UTC+10) Vladivostok, Guam, Port Moresby, Canberra, Melbourne, Sydney, Brisbane", 10},
      {"(UTC+11) Magadan, Salomon Islands, Nouvelle Caledonie", 11},
      {"(UTC+12) Fiji, Kamtchatka, Marshall", 12},
      {"(UTC+12) Auckland, Wellington", 12},
      {"(UTC+13) Nuku'alofa", 13},
  };
  for (const auto& z : kZonas) AddTimezoneHardcoded(timezones, z.name, z.hours);
}

bool TTimezones::GetTimezone(TTimezone& timezone, int idTimezone) { return GetTimezoneHardcoded(timezone, idTimezone); }

bool TTimezones::GetTimezoneHardcoded(TTimezone& timezone, int idTimezone) {
  VectorS<TTimezone> lista(50, 50);
  GetListHardcoded(lista);
  // Position 0 is the zone whose idzona is 1. On a bad position the caller's record stays as it
  // was.
  if (idTimezone < 0 || idTimezone >= lista.Numero()) return false;
  timezone = lista[idTimezone];
  return true;
}
