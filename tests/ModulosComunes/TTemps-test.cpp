/*
 * Pins down the behaviour of the date, clock and span types by fixed examples: a field form
 * (TTemps and its UTC and local kinds), a form that holds seconds since 1970 in a double, and
 * spans in seconds. Most cases build a value with T, run one operation and compare the fields
 * through ExpectFields or the text through S. Some state outlives a test: the TZ variable,
 * hora_local_global, the month and weekday name tables, the call counter and the clock setter. A
 * test that changes the zone, the names or the setter therefore puts them back, by ScopedTZ,
 * ResetCommonGlobals, a saved pointer or the FakeClock fixture. Zone tests must set TZ before they
 * ask for an offset, because the result is worked out from the zone in force at the call.
 */
#include "TTemps.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "CommonGlobals.h"
#include "TTimezones.h"
#include "common/LogCapture.h"
#include "platform/lasterror.h"

namespace {

// Gives gtest a std::string, so that comparisons go by content and a failure prints readable text.
std::string S(const DString& d) { return std::string(d.c_str()); }

// Sets the fields one by one instead of calling the constructor, which would turn year 23 into
// 2023. Odd input such as month 13, year 1 or a fraction of a second thus reaches the tested
// method unchanged.
TTemps T(int a, int m, int d, int h = 0, int mi = 0, float s = 0.0f) {
  TTemps t;
  t.any = a;
  t.mes = m;
  t.dia = d;
  t.hora = h;
  t.min = mi;
  t.seg = s;
  return t;
}

// The integer fields must match exactly; the seconds may differ by a few float rounding steps. The
// checks are non-fatal, so one run reports all the fields that differ.
void ExpectFields(const TTemps& t, int a, int m, int d, int h, int mi, float s) {
  EXPECT_EQ(t.any, a);
  EXPECT_EQ(t.mes, m);
  EXPECT_EQ(t.dia, d);
  EXPECT_EQ(t.hora, h);
  EXPECT_EQ(t.min, mi);
  EXPECT_FLOAT_EQ(t.seg, s);
}

// Sets TZ for the test's life and restores the previous value.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) {
    // The pointer from getenv may stop being valid once setenv runs, so the old text is copied
    // into old_ before TZ is overwritten.
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    // The C library keeps its own parsed copy of the zone; without tzset, local time could still
    // follow the old TZ.
    tzset();
  }
  ~ScopedTZ() {
    // A variable that was unset is removed again rather than set to some text, since the two mean
    // different things to the C library.
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // Tells "TZ was not set" apart from "TZ was set", which old_ alone could not do.
  bool had_ = false;
  std::string old_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Construction, null value, seconds since 1970

TEST(TTemps, ConstructorTwoDigitYears) {
  struct {
    // The pivot lies between 49 and 50: 49 becomes 2049 and 50 becomes 1950. From 100 on the year
    // is taken literally. The text parsers tested further down put 50 in the other century.
    int in, out;
  } cases[] = {{23, 2023}, {49, 2049}, {50, 1950}, {99, 1999}, {0, 2000}, {100, 100}, {2023, 2023}};
  for (auto c : cases) {
    TTemps t(c.in, 5, 17, 8, 30, 5);
    EXPECT_EQ(t.any, c.out) << c.in;
  }
  ExpectFields(TTemps(23, 5, 17, 8, 30, 5), 2023, 5, 17, 8, 30, 5.0f);
  // The constructor neither checks nor carries the day; a caller who wants 2 March has to call
  // Normalizate.
  TTemps feb30(2023, 2, 30);
  EXPECT_EQ(feb30.dia, 30);  // stored as given
}

TEST(TTemps, NullValue) {
  TTemps t;
  EXPECT_TRUE(t.Es_NULL());
  // The null test has a tolerance on the seconds: 0.0009 still counts as null and 0.002 does not.
  // Code that stores a tiny time on an otherwise empty value gets a null back.
  t.seg = 0.0009f;
  EXPECT_TRUE(t.Es_NULL());
  t.seg = 0.002f;
  EXPECT_FALSE(t.Es_NULL());
  TTempsUTC u;
  TTempsLocal l;
  EXPECT_TRUE(u.Es_NULL());
  EXPECT_TRUE(l.Es_NULL());
}

TEST(TTemps, Segs1970Table) {
  // A result of 0.0 is ambiguous: it stands for the epoch itself, for a null value and for fields
  // that form no date. Dates before 1970 give negative seconds, down to 1601-01-01, which is
  // 134774 days before the epoch: 134774 * 86400 = 11644473600. The 2100 row shows that February
  // 2100 has 28 days here: 1 January is day 47482, and 47482 + 31 + 28 = 47541 days, or 4107542400
  // s.
  struct {
    TTemps t;
    double segs;
  } cases[] = {
      {T(1970, 1, 1), 0.0},
      {TTemps(), 0.0},
      {T(2023, 2, 30), 0.0},               // no such day
      {T(2023, 13, 1), 0.0},               // no such month
      {T(2023, 5, 17, 24, 0), 0.0},        // hour out of range
      {T(1600, 12, 31, 23, 59, 59), 0.0},  // before the 1601 epoch
      {T(2024, 2, 29, 12, 0, 0.25f), 1709208000.25},
      {T(1601, 1, 1), -11644473600.0},
      {T(1969, 12, 31, 23, 59, 59.5f), -0.5},
      {T(2100, 3, 1), 4107542400.0},
      {T(2000, 2, 29, 6, 7, 8), 951804428.0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(c.t.Segs1970(true), c.segs) << c.t.any << "-" << c.t.mes << "-" << c.t.dia;
}

TEST(TTemps, Segs1970AgreesWithLibcForManyDates) {
  // An independent oracle: timegm of the C library.
  for (int y = 1902; y <= 2200; y += 7)
    for (int m = 1; m <= 12; m += 5)
      for (int d = 1; d <= 28; d += 9) {
        // Zeroed first, so that the members not set below hold no garbage when timegm reads them.
        struct tm tm = {};
        tm.tm_year = y - 1900;
        tm.tm_mon = m - 1;
        tm.tm_mday = d;
        // The time of day is derived from the loop variables so that it varies with the date:
        // 1902-01-01 gets 07:07:03, from 1903 % 24, 7 % 60 and 3 % 60.
        tm.tm_hour = (y + d) % 24;
        tm.tm_min = (m * 7) % 60;
        tm.tm_sec = (d * 3) % 60;
        // timegm reads the fields as UTC, so the expected value does not depend on the zone of the
        // machine.
        const double expect = static_cast<double>(timegm(&tm));
        TTemps t = T(y, m, d, tm.tm_hour, tm.tm_min, static_cast<float>(tm.tm_sec));
        ASSERT_DOUBLE_EQ(t.Segs1970(false), expect) << y << "-" << m << "-" << d;
        // The way back must give the same fields exactly. That can be asked with == because the
        // seconds are whole numbers, which a float holds without rounding.
        TTemps back;
        back.SetSegs1970(expect);
        ASSERT_TRUE(back == t) << y << "-" << m << "-" << d;
      }
}

TEST(TTemps, SetSegs1970RoundTripsWithMilliseconds) {
  // The fractions are sums of powers of two (0.25, 0.5, 0.125), exact both in the float seconds
  // field and in the double, so a difference would come from the conversion and not from rounding.
  const double cases[] = {0.0, 1709208000.25, 951782400.5, -86400.0, 4102444800.125, 1.5};
  for (double s : cases) {
    TTemps t;
    t.SetSegs1970(s);
    EXPECT_DOUBLE_EQ(t.Segs1970(false), s) << s;
  }
  TTemps t;
  t.SetSegs1970(1.2345);  // below the millisecond is dropped
  ExpectFields(t, 1970, 1, 1, 0, 0, 1.234f);
  // Setting zero seconds writes the date 1970-01-01, which is not the null value, although
  // Segs1970 returns 0.0 for both.
  t.SetSegs1970(0.0);
  ExpectFields(t, 1970, 1, 1, 0, 0, 0.0f);
  EXPECT_FALSE(t.Es_NULL());
  t.SetSegs1970(-2e10);  // before 1601: the null value
  EXPECT_TRUE(t.Es_NULL());
  // NaN compares false with any limit, so a plain range check can let it through; it has to end as
  // null like a date that is too early.
  t.SetSegs1970(NAN);
  EXPECT_TRUE(t.Es_NULL());
}

TEST(TTemps, SystemTimeFields) {
  // The third member of SYSTEMTIME is the weekday, so 3 is Wednesday and 17 is the day of the
  // month. The milliseconds join the seconds as 5 + 250 / 1000 = 5.25.
  SYSTEMTIME st = {2023, 5, 3, 17, 8, 30, 5, 250};
  TTemps t;
  t.Lee_Systemtime(st);
  ExpectFields(t, 2023, 5, 17, 8, 30, 5.25f);
  const SYSTEMTIME back = t.AsSystemTime();
  EXPECT_EQ(back.wYear, 2023);
  EXPECT_EQ(back.wSecond, 5);
  EXPECT_EQ(back.wMilliseconds, 250);
  // The weekday is not filled in on the way back: 17 May 2023 is a Wednesday, yet the member is 0.
  // Code that needs it must work it out separately.
  EXPECT_EQ(back.wDayOfWeek, 0);
}

TEST(TTemps64, NullAndConversions) {
  // Half a second after the epoch is null in the 64 form, and so is the TTempsUTC built from it.
  // Converting it to plain TTemps does give a date, 1970-01-01, so the null is lost on that path.
  TTemps64_UTC half(0.5);
  EXPECT_TRUE(half.Es_NULL());
  EXPECT_TRUE(TTempsUTC(half).Es_NULL());
  ExpectFields(TTemps(half), 1970, 1, 1, 0, 0, 0.5f);  // 00:00:00 and its half second
  ExpectFields(TTemps(TTemps64_UTC()), 1970, 1, 1, 0, 0, 0.0f);
  TTempsUTC from_null;
  // Assignment differs from construction: a null 64 value assigned to a TTempsUTC becomes the 1970
  // date, not a null.
  from_null = TTemps64_UTC();
  EXPECT_FALSE(from_null.Es_NULL());
  TTemps64_UTC neg(-5.0);
  EXPECT_TRUE(neg.Es_NULL());
  TTemps64_UTC p(1709208000.25);
  TTempsUTC u(p);
  ExpectFields(u, 2024, 2, 29, 12, 0, 0.25f);
  TTemps64_UTC back;
  back = u;
  EXPECT_DOUBLE_EQ(back.dval, 1709208000.25);
  EXPECT_TRUE(back < TTemps(T(2024, 2, 29, 12, 0, 0.5f)));
  EXPECT_DOUBLE_EQ((TTemps64_UTC(100.0) - TTemps64_UTC(40.0)).segs, 60.0);
  TTemps64_UTC d;
  // Takes the day from the argument and the hour from the second parameter: 17:45:03 is discarded
  // and 12:00 on 29 February 2024 gives 1709208000.
  d.LeeSoloFecha(T(2024, 2, 29, 17, 45, 3), 12);
  EXPECT_DOUBLE_EQ(d.dval, 1709208000.0);
}

TEST(TTemps, DifferenceWithNullSides) {
  const TTemps date = T(2023, 5, 17, 8, 30, 5);
  // With one null side the result is a fixed value of 268435455 s, signed by which side is null,
  // and not the distance to 1970. It equals about 8.5 years, so two real dates can lie further
  // apart than that.
  EXPECT_DOUBLE_EQ((date - TTemps()).segs, 268435455.0);
  EXPECT_DOUBLE_EQ((TTemps() - date).segs, -268435455.0);
  EXPECT_DOUBLE_EQ((TTemps() - TTemps()).segs, 0.0);
  EXPECT_DOUBLE_EQ((T(2023, 5, 18) - T(2023, 5, 17, 23)).segs, 3600.0);
}

TEST(TTemps, ArithmeticWithSpans) {
  TTemps t;
  // Adding a span to a null is not treated like the difference above: the null acts as 1970-01-01
  // 00:00 and the result is a real date.
  t += TDifTemps(60);  // null counts as the epoch
  ExpectFields(t, 1970, 1, 1, 0, 1, 0.0f);
  TTemps d = T(2023, 12, 31, 23, 59, 30);
  d += TDifTemps(45);
  ExpectFields(d, 2024, 1, 1, 0, 0, 15.0f);
  d -= TDifTemps(86400);
  ExpectFields(d, 2023, 12, 31, 0, 0, 15.0f);
  // Taking off a microsecond must leave 15.0 and not 14.999, even though SetSegs1970 cuts 1.2345
  // down to 1.234.
  ExpectFields(d - TDifTemps(0.000001), 2023, 12, 31, 0, 0, 15.0f);
  ExpectFields(d - TDifTemps(15), 2023, 12, 31, 0, 0, 0.0f);
  TTempsLocal l(2023, 3, 1);
  ExpectFields(l - TDifTemps(3600), 2023, 2, 28, 23, 0, 0.0f);
  // A negative span works with + as well, here borrowing across the month end into 28 February of
  // a common year.
  ExpectFields(l + TDifTemps(-60), 2023, 2, 28, 23, 59, 0.0f);
}

TEST(TDifTemps, DaysMinutesAndSetters) {
  // The span behaves as if rounded to whole seconds and then cut toward zero: 86399.6 becomes
  // 86400 and makes one day, while 86399.4 becomes 86399 and makes none. In the same way -89.6
  // becomes -90, which is -1 whole minute.
  EXPECT_EQ(TDifTemps(86399.6).Dias(), 1);
  EXPECT_EQ(TDifTemps(-86399.6).Dias(), -1);
  EXPECT_EQ(TDifTemps(86399.4).Dias(), 0);
  EXPECT_EQ(TDifTemps(89.4).Minutos(), 1);
  EXPECT_EQ(TDifTemps(-89.6).Minutos(), -1);
  TDifTemps d;
  // 30000 * 86400 = 2592000000, above the 2147483647 that a signed 32-bit integer holds, so the
  // product has to be formed in a wider type.
  d.Set_Dias(30000);  // beyond what a 32-bit product of seconds holds
  EXPECT_DOUBLE_EQ(d.segs, 2592000000.0);
  d.Set_Dias(-30000);
  EXPECT_DOUBLE_EQ(d.segs, -2592000000.0);
  d.Set_Minutos(1.5);
  EXPECT_DOUBLE_EQ(d.segs, 90.0);
  d += TDifTemps(10);
  d -= TDifTemps(40);
  EXPECT_DOUBLE_EQ(d.segs, 60.0);
  EXPECT_TRUE(TDifTemps(1) < TDifTemps(2));
}

TEST(TTemps, DiasDelMesFourYearRule) {
  // Dias_del_Mes gives February 2100 a 29th day, while Segs1970 counts 28 days for that month.
  // Mixing the two around a century year moves a date by one day.
  EXPECT_EQ(TTemps::Dias_del_Mes(2, 2100), 29);
  EXPECT_EQ(TTemps::Dias_del_Mes(2, 2023), 28);
  EXPECT_EQ(TTemps::Dias_del_Mes(4, 2023), 30);
  EXPECT_EQ(TTemps::Dias_del_Mes(12, 2023), 31);
  // Months outside 1 to 12 return -1, which a caller must test for before using the result in a
  // sum.
  EXPECT_EQ(TTemps::Dias_del_Mes(13, 2023), -1);
  EXPECT_EQ(TTemps::Dias_del_Mes(0, 2023), -1);
}

TEST(TTemps, NormalizateCarriesOverflowingFields) {
  // Seconds carry into minutes, minutes into hours, hours into days, and days and months into the
  // year. For example 8:59:125.5 has two spare minutes, giving minute 61 and then 9:01:05.5. Month
  // 0 is December of the year before, so month -13 of 2023 is November 2021. Day 60 of January is
  // 60 - 31 = 29 in February and 29 - 28 = 1 in March; day -40 is -40 + 31 + 30 = 21 in November.
  struct {
    TTemps in, out;
  } cases[] = {
      {T(2023, 12, 31, 24, 0), T(2024, 1, 1)},
      {T(2023, 12, 32), T(2024, 1, 1)},
      {T(2023, 3, 1, -1, 0), T(2023, 2, 28, 23)},
      {T(2023, 3, 1, -24, 0), T(2023, 2, 28, 0)},
      {T(2023, 5, 17, 8, 59, 125.5f), T(2023, 5, 17, 9, 1, 5.5f)},
      {T(2023, 5, 17, 8, 150), T(2023, 5, 17, 10, 30)},
      {T(2023, 5, 17, 50, 0), T(2023, 5, 19, 2, 0)},
      {T(2023, 25, 3), T(2025, 1, 3)},
      {T(2023, 0, 3), T(2022, 12, 3)},
      {T(2023, -13, 3), T(2021, 11, 3)},
      {T(2023, 1, 0), T(2022, 12, 31)},
      {T(2023, 1, 60), T(2023, 3, 1)},  // over two months: each month's own length
      {T(2023, 1, -40), T(2022, 11, 21)},
      {T(2023, 12, 1, 0, -5), T(2023, 12, 1, 0, -5)},  // negative minutes stay
  };
  for (auto& c : cases) {
    // Works on a copy, so that the failure message can still show the input.
    TTemps t = c.in;
    t.Normalizate();
    EXPECT_TRUE(t == c.out) << c.in.any << "-" << c.in.mes << "-" << c.in.dia << " " << c.in.hora << ":" << c.in.min
                            << " -> " << t.any << "-" << t.mes << "-" << t.dia << " " << t.hora << ":" << t.min << ":"
                            << t.seg;
  }
}

TEST(TTemps, ComparisonsWorkOnFields) {
  EXPECT_TRUE(Mismo_Dia(T(2023, 5, 17, 0, 0), T(2023, 5, 17, 23, 59)));
  // Equality takes the seconds exactly, without the tolerance that Es_NULL has.
  EXPECT_FALSE(T(2023, 5, 17, 1, 1, 1.0f) == T(2023, 5, 17, 1, 1, 1.0001f));
  EXPECT_TRUE(T(2023, 5, 17, 1, 1, 1.0f) != T(2023, 5, 17, 1, 1, 1.0001f));
  // A null has zero in its fields, so it sorts before real dates; a search for the earliest date
  // must skip nulls itself.
  EXPECT_TRUE(TTemps() < T(1, 1, 1));
  EXPECT_TRUE(T(2023, 5, 17) < T(2023, 5, 17, 0, 0, 0.5f));
  EXPECT_TRUE(T(2024, 1, 1) > T(2023, 12, 31, 23, 59, 59.9f));
  EXPECT_TRUE(T(2023, 5, 17) <= T(2023, 5, 17));
  EXPECT_TRUE(T(2023, 5, 17) >= T(2023, 5, 16));
  // Two normal forms of one instant are different values.
  EXPECT_FALSE(T(2023, 12, 32) == T(2024, 1, 1));
  // Both values lie in day 3 after the epoch: 3 * 86400 + 5 is just after its start and 4 * 86400
  // - 1 is its last second.
  EXPECT_TRUE(Mismo_Dia(TTemps64_Local(86400.0 * 3 + 5), TTemps64_Local(86400.0 * 4 - 1)));
}

TEST(TTemps, FurtherFieldOperations) {
  TTemps t = T(2023, 5, 17, 8, 30, 5);
  EXPECT_TRUE(t.Es_Valido());
  // A real calendar day in 1970 still counts as not valid, so Es_Valido is stricter than "these
  // fields form a date".
  EXPECT_FALSE(T(1970, 5, 17).Es_Valido());
  EXPECT_FALSE(T(2023, 5, 17, 24).Es_Valido());
  // Clears the time of day and keeps the date, so the value is not null afterwards.
  t.Set_Temps_NULL();
  ExpectFields(t, 2023, 5, 17, 0, 0, 0.0f);
  EXPECT_FALSE(t.Es_Fecha_NULL());
  TTemps h;
  // Set_Hora and Set_Fecha each copy their own half: the source's date 1-1-1 is ignored here, and
  // the time survives the Set_Fecha below.
  h.Set_Hora(T(1, 1, 1, 7, 8, 9));
  ExpectFields(h, 0, 0, 0, 7, 8, 9.0f);
  h.Set_Fecha(T(2023, 5, 17));
  ExpectFields(h, 2023, 5, 17, 7, 8, 9.0f);
}

TEST(TTemps, DesktopDateValues) {
  TTemps t;
  // These values count days from 30 December 1899, with the time as the fraction. 1970-01-01 is
  // day 25569, so 45063.5 lies 19494 days later, at noon on 17 May 2023.
  t.Set_Temps_Pascal(45063.5);
  ExpectFields(t, 2023, 5, 17, 12, 0, 0.0f);
  double p = 0;
  t.Get_Temps_Pascal(p);
  EXPECT_DOUBLE_EQ(p, 45063.5);
  TTemps64_UTC z;
  // 0.0005 of a day is 43.2 s, close to the zero of this count, and gives zero seconds rather than
  // a large negative number.
  z.Set_Temps_Pascal(0.0005);
  EXPECT_DOUBLE_EQ(z.dval, 0.0);
  const TDateTime dt = T(2023, 5, 17, 8, 30, 5.25f);
  // Going through TDateTime does not return an equal value: the quarter second is gone.
  TTemps back(dt);
  ExpectFields(back, 2023, 5, 17, 8, 30, 5.001f);  // whole seconds plus the one millisecond
  // With a null date just the day fraction remains: 6 / 24 = 0.25.
  const TDateTime only_time = T(0, 0, 0, 6, 0, 0);
  EXPECT_NEAR(only_time.Val, 0.25, 1e-7);
  TDifTemps frac;
  // A span takes just the fraction of the day value: 0.75 * 86400 = 64800, and the 45063 days are
  // dropped.
  frac = TDateTime(45063.75);
  EXPECT_NEAR(frac.segs, 64800.0, 1e-4);
  EXPECT_NEAR(static_cast<TDateTime>(TDifTemps(43200)).Val, 0.5, 1e-12);
}

// ---------------------------------------------------------------------------
// The local offset and conversions between the clocks

TEST(TTemps, LocalOffsetFollowsTheZone) {
  {
    // A TZ string has its sign the other way round from the usual notation: "-3" means three hours
    // ahead of UTC. The offsets here are UTC minus local time, so a zone ahead gives a negative
    // number, -3 * 3600 = -10800.
    ScopedTZ tz("<+03>-3");
    // Stores the offset in hora_local_global, so it has to run after TZ has changed.
    Calcula_Hora_Local();
    EXPECT_NEAR(hora_local_global.segs, -10800.0, 1.0);
    EXPECT_NEAR(GetLocalTimeBias().segs, -10800.0, 1.0);
  }
  {
    // Four and a half hours behind UTC gives a positive offset: 4.5 * 3600 = 16200.
    ScopedTZ tz("<-0430>4:30");
    EXPECT_NEAR(Calcula_DifUTC().segs, 16200.0, 1.0);
  }
  // The global offset set above outlives both ScopedTZ blocks and would otherwise leak into later
  // tests.
  ResetCommonGlobals();
}

TEST(TTemps, PasaALocalAndUTC) {
  const TDifTemps offset(-3600);  // one hour ahead of UTC
  TTempsUTC utc(2023, 12, 31, 23, 30, 0);
  TTempsLocal local;
  // Local time is UTC minus the offset: 23:30 - (-1 h) = 00:30, carried into the next year.
  // Pasa_a_UTC adds the same offset and so undoes it.
  Pasa_a_Local(utc, local, offset);
  ExpectFields(local, 2024, 1, 1, 0, 30, 0.0f);
  TTempsUTC again;
  Pasa_a_UTC(local, again, offset);
  EXPECT_TRUE(again == utc);
  TTempsLocal from_null;
  Pasa_a_Local(TTempsUTC(), from_null, offset);
  // A null stays null instead of becoming the epoch shifted by an hour.
  EXPECT_TRUE(from_null.Es_NULL());
  TTemps64_Local l64;
  Pasa_a_Local(TTemps64_UTC(1000.0), l64, offset);
  EXPECT_DOUBLE_EQ(l64.dval, 4600.0);
  TTemps64_UTC u64;
  Pasa_a_UTC(l64, u64, offset);
  EXPECT_DOUBLE_EQ(u64.dval, 1000.0);
  // u64 still holds 1000 from the conversion before, so the null result shows that a null source
  // overwrites the target.
  Pasa_a_UTC(TTemps64_Local(0.0), u64, offset);
  EXPECT_TRUE(u64.Es_NULL());
}

TEST(TTemps, NowReadingsAgree) {
  ScopedTZ tz("<+02>-2");
  TTempsUTC u;
  u.Set_Ahora();
  TTemps64_UTC p;
  p.Set_Ahora();
  // The clock is read at separate moments, so the readings may differ by a second tick or so;
  // hence the tolerance of 2.
  EXPECT_NEAR(u.Segs1970(false), p.dval, 2.0);
  TTempsLocal l;
  l.Set_Ahora();
  // The difference compares the fields and pays no heed to which clock they belong to, so the same
  // moment read locally and in UTC is the zone's 7200 s apart.
  EXPECT_NEAR((l - u).segs, 7200.0, 2.0);
  EXPECT_TRUE(l.Es_Hoy());
  time_t now = time(nullptr);
  EXPECT_NEAR(p.dval, static_cast<double>(now), 2.0);
}

// ---------------------------------------------------------------------------
// The counter warning

TEST(TTemps, CounterWarningEveryHundredThousandCalls) {
  LogCapture log(8);
  const TTemps t = T(2023, 5, 17);
  auto run_to_multiple = [&] {
    uint64_t c = TTemps::contador.load();
    // Rounds up to the next multiple: with warnEach at 100000, 250000 gives 349999 / 100000 *
    // 100000 = 300000. A counter already on a multiple needs no calls.
    const uint64_t target = (c + TTemps::warnEach - 1) / TTemps::warnEach * TTemps::warnEach;
    // Relies on each Segs1970 call adding one to the counter and on no other thread calling it
    // meanwhile. Passing false keeps these calls from issuing the warning under test.
    for (; c < target; ++c) t.Segs1970(false);
    return target;
  };
  // The call that finds a multiple with warn set issues it, showing the count.
  uint64_t m = run_to_multiple();
  EXPECT_EQ(TTemps::contador.load(), m);
  EXPECT_DOUBLE_EQ(t.Segs1970(true), 1684281600.0);
  const std::string text = "TTemps::Segs1970 ************ Contador=" + std::to_string(m) + " **************";
  // The full text proves the number shown; the prefix check after it proves that no other warning
  // was logged.
  EXPECT_EQ(log.Count(text), 1);
  EXPECT_EQ(log.Count("TTemps::Segs1970 ***"), 1);
  // The same multiple found without warn counts silently; the next one is due
  // 100,000 calls later.
  m = run_to_multiple();
  EXPECT_DOUBLE_EQ(t.Segs1970(false), 1684281600.0);
  EXPECT_EQ(log.Count("TTemps::Segs1970 ***"), 1);
  // Being silent does not hold the counter back, so a multiple met without warn passes without a
  // message.
  EXPECT_EQ(TTemps::contador.load(), m + 1);
}

// ---------------------------------------------------------------------------
// Text forms

TEST(TTempsTexto, FormsInUse) {
  // Starts with other text to show that the formatter replaces the contents and does not append.
  DString s("old text");
  const TTemps t = T(2023, 5, 17, 8, 30, 5.75f);
  t.A_str_aaaa_mm_dd_hora(s, true, ':');
  EXPECT_EQ(S(s), "2023-05-17 08:30:05");
  t.A_str_aaaa_mm_dd_hora(s, false, '.');
  EXPECT_EQ(S(s), "2023-05-17 08.30");
  t.A_str_aaaa_mm_dd(s);
  EXPECT_EQ(S(s), "2023-05-17");
  // By these examples the third flag adds the seconds, the fourth the milliseconds and the fifth
  // the colons. Seconds are cut, not rounded: 5.75 prints as 05.
  t.A_str_Hora(s, true, true, true, false, true);
  EXPECT_EQ(S(s), "08:30:05");
  T(2023, 5, 7, 18, 4, 9).A_str_dd_mm_aaaa_hora(s);
  EXPECT_EQ(S(s), "07-05-2023   18:04:09");
  // Years are not padded to four digits, so the text gets shorter and fixed column positions do
  // not hold.
  T(812, 5, 7, 18, 4, 9).A_str_dd_mm_aaaa_hora(s);
  EXPECT_EQ(S(s), "07-05-812   18:04:09");
  T(2023, 5, 7).A_str_dd_mm_aaaa(s);
  EXPECT_EQ(S(s), "07-05-2023");
  const TTemps q = T(2023, 5, 17, 8, 30, 5.25f);
  q.A_str_Hora(s, true, true, true, true, true);
  EXPECT_EQ(S(s), "08:30:05.250");
  q.A_str_Hora(s, true, true, true, true, false);
  EXPECT_EQ(S(s), "083005.250");
  // 4.2 as a float is about 4.1999998, and cutting it after the third decimal gives 199.
  T(2023, 5, 17, 8, 30, 4.2f).A_str_Hora(s, true, true, true, true, true);
  EXPECT_EQ(S(s), "08:30:04.199");  // single-precision fraction
  // Two digits is a minimum width, so an hour of 100 is written in full.
  T(2023, 5, 17, 100, 30, 4).A_str_Hora(s, true, true, false, false, true);
  EXPECT_EQ(S(s), "100:30");
  // Absurd fields are written in full and never overrun.
  T(-2000000000, -2000000000, 2000000000).A_str_aaaa_mm_dd(s);
  EXPECT_EQ(S(s), "-2000000000--2000000000-2000000000");
}

TEST(TTempsTexto, FurtherForms) {
  const TTemps t = T(2023, 5, 17, 8, 30, 5.5f);
  DString s;
  struct {
    // These forms share one signature, so a table of member pointers can run them all through the
    // same check. The ISO8601 form prints zeros for the fraction although the value has half a
    // second.
    void (TTemps::*fn)(DString&) const;
    const char* text;
  } cases[] = {
      {&TTemps::A_str_dd_mm_aa_hora, "17-05-23  08:30:05"},
      {&TTemps::A_str_aammddhora, "230517083005"},
      {&TTemps::A_str_dd_mmm_aa, "17-MAY-23"},
      {&TTemps::A_str_dd_mmm_aaaa, "17-MAY-2023"},
      {&TTemps::A_str_dd_mmm_aa__hora, "17-MAY-23 08:30:05"},
      {&TTemps::A_str_dd_mmm_aa__hora_mseg, "17-MAY-23 08:30:05.500"},
      {&TTemps::A_str_dd_mmm_aaaa__hora, "17-MAY-2023 08:30:05"},
      {&TTemps::A_str_aaaammdd, "20230517"},
      {&TTemps::A_str_ddmmaaaa_hora, "17052023 08:30:05"},
      {&TTemps::A_str_aaaammdd_horamin, "20230517_0830"},
      {&TTemps::A_str_dd_mm_aaaa_hora_notification, "17/05/2023 - 08:30:05 h"},
      {&TTemps::A_str_ISO8601_RFC822, "2023-05-17T08:30:05.000000Z"},
      {&TTemps::A_str_GPX, "2023-05-17T08:30:05Z"},
  };
  for (const auto& c : cases) {
    (t.*c.fn)(s);
    EXPECT_EQ(S(s), c.text);
  }
  t.A_str_dd_mm_aa(s, '-');
  EXPECT_EQ(S(s), "17-05-23");
  // A zero character as separator means no separator, and does not end the text early.
  t.A_str_dd_mm_aa(s, '\0');
  EXPECT_EQ(S(s), "170523");
  t.A_str_mm_aa(s, '/');
  EXPECT_EQ(S(s), "05/23");
  T(2005, 5, 17).A_str_dd_mm_aa(s, '.');
  EXPECT_EQ(S(s), "17.05.05");
  EXPECT_EQ(S(Set_Temps_GPX(t, true)), "2023-05-17T08:30:05.500Z");
  T(2023, 20, 1).A_str_dd_mmm_aa(s);
  EXPECT_EQ(S(s), "01-?\?\?-23");
  s = "x";
  // The stream operator also replaces what the string held.
  s << t;
  EXPECT_EQ(S(s), "17-05-23  08:30:05");
}

TEST(TTempsTexto, RelativeToNow) {
  TTempsLocal now;
  now.Set_Ahora();
  DString s;
  // Keeps today's date and fixes the time by hand, so the expected text does not depend on when
  // the test runs.
  TTemps today = now;
  today.hora = 1;
  today.min = 2;
  today.seg = 3;
  today.A_str_adv(s, true);
  EXPECT_EQ(S(s), "01:02:03");
  today.A_str_adv(s, false);
  EXPECT_EQ(S(s), "01:02");
  // Ten days away is surely another day, so the date must appear in the text.
  TTemps past = now - TDifTemps(10 * 86400.0);
  past.hora = 4;
  past.min = 5;
  past.seg = 6;
  past.A_str_adv(s, false);
  char expect[64];
  // The day depends on the run, so the expected text is built from the same fields, with the fixed
  // time 04:05:06.
  snprintf(expect, sizeof expect, "%d-%02d-%02d 04:05:06", past.any, past.mes, past.dia);
  EXPECT_EQ(S(s), expect);
  TTemps later = now + TDifTemps(10 * 86400.0);
  later.A_str_adv(s, true);
  snprintf(expect, sizeof expect, "%d-%02d-%02d", later.any, later.mes, later.dia);
  EXPECT_EQ(S(s), expect);
}

TEST(TDifTempsTexto, Forms) {
  DString s;
  TDifTemps(125).A_str_Hora(s, true, true, true, true, false);
  EXPECT_EQ(S(s), "00:02:05.000");
  TDifTemps(-3661).A_str_Hora(s, true, true, true, false, false);
  EXPECT_EQ(S(s), "-01:01:01");
  // 90061 is 86400 + 3661, so the last flag splits off one day before the bar. For a negative span
  // the sign stands after the bar, by the hours, and not in front of the days.
  TDifTemps(90061).A_str_Hora(s, true, true, true, false, true);
  EXPECT_EQ(S(s), "01|01:01:01");
  TDifTemps(-90061).A_str_Hora(s, true, true, true, false, true);
  EXPECT_EQ(S(s), "01|-01:01:01");
  // Without the day part the hours run past 24: 100000 s is 27 h 46 min 40 s.
  TDifTemps(100000).A_str_Hora(s, true, true, true, false, false);
  EXPECT_EQ(S(s), "27:46:40");
  TDifTemps(90).A_str_2Puntos(s, true, 0);
  EXPECT_EQ(S(s), "00:01:30");
  TDifTemps(-90).A_str_2Puntos(s, true, 0);
  EXPECT_EQ(S(s), "-00:01:30");
  TDifTemps(90.5).A_str_2Puntos(s, false, 1);
  EXPECT_EQ(S(s), "01:30.500");
  s = "junk";
  s << TDifTemps(90);
  EXPECT_EQ(S(s), "00:01:30");

  // A unit is kept a little past its limit: 60 is still "60s" and 3601 is "60min". The second
  // argument allows a second unit, which is left out when small: 8100 s shows its 15 minutes, but
  // 7380 s drops its 3 and 3661 s its 1.
  struct {
    double segs;
    int prec;
    const char* text;
  } simple[] = {{45, 1, "45s"},        {60, 1, "60s"},        {61, 1, "1min"},  {3601, 1, "60min"},
                {3661, 2, "1h"},       {8100, 2, "2h 15min"}, {8100, 1, "2h"},  {7380, 2, "2h"},
                {90000, 2, "1d 1hor"}, {90000, 1, "1d"},      {-30, 1, "-30s"}, {86400 * 3, 2, "3d"}};
  for (const auto& c : simple) {
    TDifTemps(c.segs).A_str_Simple(s, c.prec);
    EXPECT_EQ(S(s), c.text) << c.segs;
  }
}

// ---------------------------------------------------------------------------
// Parsers

TEST(TTempsTexto, FileDateParsers) {
  // The month range is checked but not whether the day exists, so 30 February passes. A refused
  // month has already been written to the fields, so they are not to be used after false. Here
  // year 50 becomes 2050 and 51 becomes 1951, one year off the constructor's pivot.
  struct {
    const char* text;
    bool ok;
    int a, m, d;
  } fechas[] = {
      {"20230517", true, 2023, 5, 17}, {"20230230", true, 2023, 2, 30}, {"20231301", false, 2023, 13, 1},
      {"00500101", true, 2050, 1, 1},  {"00510101", true, 1951, 1, 1},
  };
  for (const auto& c : fechas) {
    TTemps t;
    EXPECT_EQ(t.Lee_Fecha_aaaammdd(c.text), c.ok) << c.text;
    EXPECT_EQ(t.any, c.a) << c.text;
    EXPECT_EQ(t.mes, c.m) << c.text;
    EXPECT_EQ(t.dia, c.d) << c.text;
  }
  TTemps untouched = T(1, 2, 3);
  // Text that is too short, or null, is refused before a field is written.
  EXPECT_FALSE(untouched.Lee_Fecha_aaaammdd("500101"));
  EXPECT_FALSE(untouched.Lee_Fecha_aaaammdd(nullptr));
  EXPECT_TRUE(untouched == T(1, 2, 3));

  // The gap between date and time may be empty, one character or "_-"; the time is read the same
  // in each case.
  for (const char* text : {"20230517083005", "20230517_083005", "20230517-083005", "20230517_-083005"}) {
    TTemps t;
    EXPECT_TRUE(t.Lee_Fecha_aaaammddhhmmss(text)) << text;
    ExpectFields(t, 2023, 5, 17, 8, 30, 5.0f);
  }
  TTemps t;
  EXPECT_FALSE(t.Lee_Fecha_aaaammddhhmmss("20230517246000"));
  // The hour 24 is refused, yet it is left in the field.
  EXPECT_EQ(t.hora, 24);
  EXPECT_FALSE(t.Lee_Fecha_aaaammddhhmmss("20230517083060"));
  TTemps w = T(1, 2, 3);
  // One digit short of the full fourteen, so the value stays as it was.
  EXPECT_FALSE(w.Lee_Fecha_aaaammddhhmmss("2023051708300"));
  EXPECT_TRUE(w == T(1, 2, 3));
}

TEST(TTempsTexto, DateParsers) {
  TTemps t;
  // The day normally comes first, but 17 cannot be a month, so 05/17 is read month first. The next
  // text, 12/13, is not swapped: it returns true with month 13, so true does not promise a real
  // date.
  EXPECT_TRUE(t.Lee_Fecha_mm_aa("05/17/23"));
  ExpectFields(t, 2023, 5, 17, 0, 0, 0.0f);
  EXPECT_TRUE(t.Lee_Fecha_mm_aa("12/13/2023"));
  EXPECT_EQ(t.mes, 13);
  EXPECT_EQ(t.dia, 12);
  EXPECT_TRUE(t.Lee_Fecha_mm_aa("17.5.51"));
  EXPECT_EQ(t.any, 1951);
  EXPECT_FALSE(t.Lee_Fecha_mm_aa("17-05"));
  // Three parts are present, but a zero day is refused.
  EXPECT_FALSE(t.Lee_Fecha_mm_aa("0-05-2023"));

  EXPECT_TRUE(t.Lee_Fecha_aaaa_mm_dd("2023-05-17"));
  EXPECT_EQ(t.any, 2023);
  EXPECT_TRUE(t.Lee_Fecha_aaaa_mm_dd("50:05:17"));
  EXPECT_EQ(t.any, 2050);
  EXPECT_FALSE(t.Lee_Fecha_aaaa_mm_dd("2023/13/17"));
  EXPECT_TRUE(t.Lee_Fecha_dd_mm_aaaa("17.05.51"));
  EXPECT_EQ(t.any, 1951);
  EXPECT_EQ(t.dia, 17);

  EXPECT_TRUE(t.Lee_Fecha_aaaa_mm_dd_hora("2023-05-17 08:30:05.5"));
  ExpectFields(t, 2023, 5, 17, 8, 30, 5.5f);
  // Single digits, mixed separators and missing seconds are accepted; the seconds then become 0.
  EXPECT_TRUE(t.Lee_Fecha_aaaa_mm_dd_hora("50/1/2_7_8"));
  ExpectFields(t, 2050, 1, 2, 7, 8, 0.0f);
  // This parser leaves the value untouched on failure, even for a month out of range, unlike
  // Lee_Fecha_aaaammdd.
  TTemps w = T(1, 2, 3);
  EXPECT_FALSE(w.Lee_Fecha_aaaa_mm_dd_hora("2023-05-17 08"));
  EXPECT_FALSE(w.Lee_Fecha_aaaa_mm_dd_hora("2023-05-1x 08:30"));
  EXPECT_FALSE(w.Lee_Fecha_aaaa_mm_dd_hora("2023-13-17 08:30"));
  EXPECT_TRUE(w == T(1, 2, 3));

  TTemps g;
  EXPECT_TRUE(Lee_Temps_GPX(DString("2023-05-17T08:30:05.5Z"), g));
  ExpectFields(g, 2023, 5, 17, 8, 30, 5.5f);

  EXPECT_TRUE(t.Lee_Fecha_mmm_aa("17-may-23"));
  // Just the date is set: 07:08 is still the time read from "50/1/2_7_8" above.
  ExpectFields(t, 2023, 5, 17, 7, 8, 0.0f);
  EXPECT_TRUE(t.Lee_Fecha_mmm_aa("17-DEC-51"));
  EXPECT_EQ(t.any, 1951);
  EXPECT_FALSE(t.Lee_Fecha_mmm_aa("17-XYZ-23"));
  // An unknown month name sets the month to 0, so the value has been altered although the call
  // failed.
  EXPECT_EQ(t.mes, 0);
  EXPECT_FALSE(t.Lee_Fecha_mmm_aa("1"));
  // The form with a four-digit year does not expand it, so 0023 stays year 23, while the two-digit
  // form below gives 2023.
  EXPECT_TRUE(t.Lee_Fecha_mmm_aaaa("07-Jan-0023"));
  EXPECT_EQ(t.any, 23);
  EXPECT_TRUE(t.Lee_Fecha_mmm_Hora("07-JAN-23 10:11:12"));
  ExpectFields(t, 2023, 1, 7, 10, 11, 12.0f);
  EXPECT_FALSE(t.Lee_Fecha_mmm_Hora("07-JAN-23"));
  EXPECT_TRUE(t.Lee_Fecha_mm_aa_Hora("17/05/2023 08:30"));
  ExpectFields(t, 2023, 5, 17, 8, 30, 0.0f);

  EXPECT_TRUE(t.Lee_ISO8601(DString("2023-05-17T08:30:05.25Z")));
  ExpectFields(t, 2023, 5, 17, 8, 30, 5.25f);
  EXPECT_FALSE(t.Lee_ISO8601(DString("2023-05-17")));

  // Starts at -1 so that the 0 written on failure can be told from a value left alone.
  int m = -1;
  EXPECT_TRUE(TTemps::Mes_a_int(DString("oct"), m));
  EXPECT_EQ(m, 10);
  EXPECT_FALSE(TTemps::Mes_a_int(DString("XX1"), m));
  EXPECT_EQ(m, 0);
}

TEST(TTempsTexto, TimeParser) {
  // Blanks after a minus are skipped and the sign goes to the hours alone, giving hour -2 and
  // minute +3. Out-of-range parts are stored before false is returned.
  struct {
    const char* text;
    bool ok;
    int h, m;
    float s;
  } cases[] = {
      {"08:30", true, 8, 30, 0.0f},  {"8:5:7.5", true, 8, 5, 7.5f},  {"- \t02:03", true, -2, 3, 0.0f},
      {"24:00", false, 24, 0, 0.0f}, {"10:60", false, 10, 60, 0.0f}, {"10:10:60", false, 10, 10, 60.0f},
  };
  for (const auto& c : cases) {
    TTemps t;
    EXPECT_EQ(t.Lee_Hora(c.text), c.ok) << c.text;
    EXPECT_EQ(t.hora, c.h) << c.text;
    EXPECT_EQ(t.min, c.m) << c.text;
    EXPECT_FLOAT_EQ(t.seg, c.s) << c.text;
  }
  TTemps t = T(1, 2, 3, 4, 5, 6);
  // Without a colon nothing is stored, unlike the range failures above.
  EXPECT_FALSE(t.Lee_Hora("0830"));
  EXPECT_FALSE(t.Lee_Hora(nullptr));
  EXPECT_TRUE(t == T(1, 2, 3, 4, 5, 6));
}

TEST(TTempsTexto, LeeFechaXTriesTheForms) {
  TTemps t;
  EXPECT_TRUE(t.Lee_Fecha_X("2023-05-17", 0));
  ExpectFields(t, 2023, 5, 17, 0, 0, 0.0f);
  TTemps u;
  // With 1 as the second argument a time is required, so the date that passed with 0 is refused.
  EXPECT_FALSE(u.Lee_Fecha_X("2023-05-17", 1));
  EXPECT_TRUE(u.Lee_Fecha_X("2023-05-17 08:30:05", 1));
  ExpectFields(u, 2023, 5, 17, 8, 30, 5.0f);
  EXPECT_TRUE(u.Lee_Fecha_X("20230518_093006", 1));
  ExpectFields(u, 2023, 5, 18, 9, 30, 6.0f);
  EXPECT_TRUE(u.Lee_Fecha_X("  Wed, 17 May 2023 08:30:05 GMT", 1));
  ExpectFields(u, 2023, 5, 17, 8, 30, 5.0f);
  EXPECT_TRUE(u.Lee_Fecha_X("17-OCT-2021", 0));
  EXPECT_EQ(u.mes, 10);
  // Month names in this form have three letters; a fourth makes the text fail.
  EXPECT_FALSE(u.Lee_Fecha_X("Wed, 17 Mayo 2023 08:30:05", 1));
  // A month name far longer than any buffer is cut, never written past it.
  const std::string largo = "Wed,  7 " + std::string(500, 'M') + " 2023 08:30:05";
  EXPECT_FALSE(u.Lee_Fecha_X(largo.c_str(), 1));
  EXPECT_FALSE(u.Lee_Fecha_X(nullptr, 0));
}

TEST(TDifTempsTexto, SpanParser) {
  // A leading part before the bar counts days: 86400 + 7200 + 180 + 4 = 93784. Two parts mean
  // hours and minutes, so "01:30" is 5400 s, not 90. The sign covers the whole span, as in -90. On
  // failure the bare number stays in segs, so the return value has to be checked.
  struct {
    const char* text;
    bool ok;
    double segs;
  } cases[] = {
      {"1|02:03:04", true, 93784}, {"-00:01:30", true, -90}, {"-5m", true, -300},
      {"90m", true, 5400},         {"45s", true, 45},        {"2h", true, 7200},
      {"1.5h", false, 1.5},        {"12", false, 12},        {"01:30", true, 5400},
  };
  for (const auto& c : cases) {
    TDifTemps d;
    EXPECT_EQ(d.Lee_Hora(c.text), c.ok) << c.text;
    EXPECT_DOUBLE_EQ(d.segs, c.segs) << c.text;
  }
  DString s("00:02:00");
  TDifTemps d;
  s >> d;
  EXPECT_DOUBLE_EQ(d.segs, 120.0);
}

TEST(TTempsTexto, NamesAndLanguage) {
  EXPECT_EQ(S(TTemps::GetNomMes(1)), "Enero");
  EXPECT_EQ(S(TTemps::GetNomMes(12)), "Diciembre");
  EXPECT_EQ(S(TTemps::GetDiaSemana(1)), "lun");
  EXPECT_EQ(S(TTemps::GetDiaSemana(7)), "dom");
  EXPECT_EQ(S(TTemps::GetNomMes(13)), "");
  EXPECT_EQ(S(TTemps::GetDiaSemana(0)), "");
  // Static storage keeps the text alive after the test, should the table keep the pointer.
  static const char kJanuary[] = "January";
  const char* old = TTemps::Meses[0];
  // The setters count from 0 and the getters from 1, so index 0 here is month 1 below.
  TTemps::Idioma_Set_Mes(0, kJanuary);
  EXPECT_EQ(S(TTemps::GetNomMes(1)), "January");
  TTemps::Idioma_Set_Mes(12, kJanuary);  // out of the table: ignored
  // The tables are shared by the whole program; without the old names back, later tests would see
  // the replacements.
  TTemps::Idioma_Set_Mes(0, old);
  const char* old_w = TTemps::diaSemana[6];
  TTemps::Idioma_Set_Semana(6, "sun");
  EXPECT_EQ(S(TTemps::GetDiaSemana(7)), "sun");
  TTemps::Idioma_Set_Semana(6, old_w);
}

// ---------------------------------------------------------------------------
// Calendar rules

TEST(TTempsCalendario, Weekday) {
  EXPECT_EQ(T(2023, 5, 17).Dia_Semana(), 3);
  EXPECT_EQ(T(1970, 1, 4).Dia_Semana(), 7);
  EXPECT_EQ(T(1970, 1, 5).Dia_Semana(), 1);
  EXPECT_EQ(T(2024, 2, 29, 23, 59, 59).Dia_Semana(), 4);
  // Monday is 1 and Sunday 7, which fits a day count from Sunday 4 January 1970 taken modulo 7,
  // with 0 shown as 7. Before that Sunday the remainder is negative: 1 January is three days
  // earlier, hence -3.
  EXPECT_EQ(T(1970, 1, 1).Dia_Semana(), -3);
}

TEST(TTempsCalendario, Holidays) {
  EXPECT_TRUE(DiaFestivoHard_Esp(T(2023, 10, 12)));
  EXPECT_FALSE(DiaFestivoHard_Esp(T(2023, 10, 11)));
  // 14 and 15 October 2023 are a Saturday and a Sunday, so weekends count too; the 12th is a
  // Thursday and must come from a fixed date.
  EXPECT_TRUE(DiaFestivoHard_Esp(T(2023, 10, 14)));
  EXPECT_TRUE(DiaFestivoHard_Esp(T(2023, 10, 15)));
  EXPECT_TRUE(DiaFestivoHard_Esp(T(2024, 12, 26)));
  EXPECT_FALSE(DiaFestivoHard_Esp(T(2024, 12, 27)));
}

TEST(TTempsCalendario, NthOccurrenceOfWeekday) {
  // Sunday is 0 here, not the 7 of Dia_Semana. The start gives just the month and the time of day,
  // not a day to count from: 31 March still finds 1 March. An nth of 5 means the last one: the
  // Sundays of March 2023 are 5, 12, 19 and 26, so the 26th. The last row shows the fraction of a
  // second being dropped.
  struct {
    TTemps start;
    int nth, weekday;
    TTemps out;
  } cases[] = {
      {T(2023, 3, 17, 2, 0), 5, 0, T(2023, 3, 26, 2, 0)},
      {T(2023, 3, 1), 2, 0, T(2023, 3, 12)},
      {T(2023, 3, 31), 1, 3, T(2023, 3, 1)},
      {T(2023, 10, 5, 3, 0), 5, 0, T(2023, 10, 29, 3, 0)},
      {T(2023, 12, 9), 5, 0, T(2023, 12, 31)},
      // December whose fifth Sunday would be in January: the last stays in December.
      {T(2022, 12, 9), 5, 0, T(2022, 12, 25)},
      {T(2023, 2, 28, 8, 30, 5.7f), 1, 6, T(2023, 2, 4, 8, 30, 5)},
  };
  for (auto& c : cases) {
    TTemps t = c.start;
    t.Calculate_NthOccurrenceOfWeekday(c.nth, c.weekday);
    EXPECT_TRUE(t == c.out) << c.start.any << "-" << c.start.mes << " n=" << c.nth << " -> " << t.any << "-" << t.mes
                            << "-" << t.dia;
  }
}

namespace {
// Builds a yearly rule: with wYear left at 0, wDay is not a date but which occurrence of the
// weekday is meant, and 5 is the last.
SYSTEMTIME Rule(int month, int nth, int weekday, int hour) {
  SYSTEMTIME st = {};
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(nth);
  st.wDayOfWeek = static_cast<WORD>(weekday);
  st.wHour = static_cast<WORD>(hour);
  return st;
}
}  // namespace

TEST(TTempsCalendario, SummerTimeNorthernHemisphere) {
  TTimezone z;
  // Biases are in minutes and are added to local time to get UTC, so -60 is one hour ahead and the
  // summer bias adds a further hour.
  z.Bias = -60;
  z.DaylightBias = -60;
  z.DaylightDate = Rule(3, 5, 0, 2);   // last Sunday of March, 02:00
  z.StandardDate = Rule(10, 5, 0, 3);  // last Sunday of October, 03:00
  ASSERT_TRUE(z.SupportsDaylightSave());
  EXPECT_TRUE(T(2023, 7, 1, 12).IsDaylightSave(z));
  EXPECT_FALSE(T(2023, 12, 1).IsDaylightSave(z));
  EXPECT_FALSE(T(2023, 3, 26, 2, 0, 0).IsDaylightSave(z));  // strict
  EXPECT_TRUE(T(2023, 3, 26, 2, 0, 1).IsDaylightSave(z));
  EXPECT_TRUE(T(2023, 10, 29, 2, 59, 59).IsDaylightSave(z));
  // In the north both limits lie outside summer: it starts after 02:00:00 and has ended at
  // 03:00:00.
  EXPECT_FALSE(T(2023, 10, 29, 3, 0, 0).IsDaylightSave(z));
  // A summer bias of zero switches summer time off even though both dates are still set.
  z.DaylightBias = 0;
  EXPECT_FALSE(T(2023, 7, 1, 12).IsDaylightSave(z));
}

TEST(TTempsCalendario, SummerTimeSouthernHemisphere) {
  TTimezone z;
  z.Bias = -600;
  z.DaylightBias = -60;
  // Summer starts later in the year than it ends, so it runs across New Year and is found as the
  // time not inside winter. Both limits then belong to summer, the reverse of the northern case.
  z.DaylightDate = Rule(10, 1, 0, 2);  // first Sunday of October
  z.StandardDate = Rule(4, 1, 0, 3);   // first Sunday of April
  EXPECT_FALSE(T(2023, 7, 1, 12).IsDaylightSave(z));
  EXPECT_TRUE(T(2023, 12, 1).IsDaylightSave(z));
  EXPECT_TRUE(T(2023, 1, 15).IsDaylightSave(z));
  EXPECT_TRUE(T(2023, 4, 2, 3, 0, 0).IsDaylightSave(z));  // the boundary itself is summer
  EXPECT_FALSE(T(2023, 4, 2, 3, 0, 1).IsDaylightSave(z));
  EXPECT_TRUE(T(2023, 10, 1, 2, 0, 0).IsDaylightSave(z));
  EXPECT_FALSE(T(2023, 10, 1, 1, 59, 59).IsDaylightSave(z));
}

TEST(TTempsCalendario, SummerTimeWithFixedDates) {
  TTimezone z;
  z.DaylightBias = -60;
  // A year other than 0 makes this a fixed date: the 20 is the day of the month, and the weekday
  // before it is not a rule.
  z.DaylightDate = {2023, 3, 0, 20, 0, 0, 0, 0};
  z.StandardDate = {2023, 9, 0, 30, 0, 0, 0, 0};
  EXPECT_TRUE(T(2023, 6, 1).IsDaylightSave(z));
  EXPECT_FALSE(T(2023, 10, 1).IsDaylightSave(z));
}

TEST(TTempsCalendario, PeriodsAndSteps) {
  TTemps t = T(2023, 12, 15, 8, 30, 5);
  t.IncreIntervalo(INTERTEMP_MESES);
  ExpectFields(t, 2024, 1, 15, 8, 30, 5.0f);
  t = T(2023, 12, 31);
  t.IncreIntervalo(INTERTEMP_DIAS);
  ExpectFields(t, 2024, 1, 1, 0, 0, 0.0f);
  t = T(2023, 2, 25);
  // Adds seven days and carries: 25 + 7 = 32, which is 4 March after a February of 28 days.
  t.IncreIntervalo(INTERTEMP_SEMANAS);
  ExpectFields(t, 2023, 3, 4, 0, 0, 0.0f);
  t.IncreIntervalo(INTERTEMP_ANYOS);
  ExpectFields(t, 2024, 3, 4, 0, 0, 0.0f);
  // A value outside the enumeration leaves the date as it is.
  t.IncreIntervalo(static_cast<EIntervalosTemps>(9));
  ExpectFields(t, 2024, 3, 4, 0, 0, 0.0f);

  t = T(2023, 5, 17, 8, 30, 5);
  t.SetInicioIntervalo(INTERTEMP_ANYOS);
  ExpectFields(t, 2023, 1, 1, 0, 0, 0.0f);
  t = T(2023, 5, 17, 8, 30, 5);
  t.SetInicioIntervalo(INTERTEMP_MESES);
  ExpectFields(t, 2023, 5, 1, 0, 0, 0.0f);
  t = T(2023, 5, 17, 8, 30, 5);
  // For weeks the time is cleared and the day stays Wednesday the 17th; it does not go back to
  // Monday.
  t.SetInicioIntervalo(INTERTEMP_SEMANAS);
  ExpectFields(t, 2023, 5, 17, 0, 0, 0.0f);
  t = T(2023, 5, 17, 8, 30, 5);
  t.SetInicioIntervalo(static_cast<EIntervalosTemps>(-1));
  ExpectFields(t, 2023, 5, 17, 8, 30, 5.0f);
}

TEST(TTempsCalendario, Intervals) {
  struct {
    // A point inside the interval moves the nearer end: in 10 to 16, hour 12 is 2 from the start
    // and 4 from the end, so the start moves; hour 14 moves the end. A point outside extends that
    // side.
    int hour;
    int from, to;
  } cases[] = {{12, 12, 16}, {14, 10, 14}, {18, 10, 18}, {8, 8, 16}};
  for (auto c : cases) {
    TIntervalTemps iv;
    // On an empty interval the first point becomes both ends; Incrementa then stretches the end to
    // 16.
    iv.ModificaIntervalo(T(2023, 5, 17, 10));
    iv.Incrementa(T(2023, 5, 17, 16));
    iv.ModificaIntervalo(T(2023, 5, 17, c.hour));
    EXPECT_EQ(iv.t1.hora, c.from) << c.hour;
    EXPECT_EQ(iv.t2.hora, c.to) << c.hour;

    TIntervalTempsUTC iu;
    iu.ModificaIntervalo(TTemps64_UTC(10 * 3600.0 + 86400));
    iu.ModificaIntervalo(TTemps64_UTC(16 * 3600.0 + 86400));
    iu.ModificaIntervalo(TTemps64_UTC(c.hour * 3600.0 + 86400));
    EXPECT_DOUBLE_EQ(iu.t1.dval, c.from * 3600.0 + 86400) << c.hour;
    EXPECT_DOUBLE_EQ(iu.t2.dval, c.to * 3600.0 + 86400) << c.hour;
  }
  TIntervalTemps iv;
  EXPECT_TRUE(iv.Es_NULL());
  iv.Incrementa(T(2023, 5, 17));
  iv.Incrementa(T(2023, 5, 10));
  // Incrementa just widens, so a date between the ends changes nothing.
  iv.Incrementa(T(2023, 5, 12));
  EXPECT_TRUE(iv.t1 == T(2023, 5, 10));
  EXPECT_TRUE(iv.t2 == T(2023, 5, 17));
  // The end itself belongs to the interval; one second later does not.
  EXPECT_TRUE(iv.Pertenece(T(2023, 5, 17)));
  EXPECT_FALSE(iv.Pertenece(T(2023, 5, 17, 0, 0, 1)));
  TIntervalTempsUTC iu;
  EXPECT_TRUE(iu.Es_NULL());
}

// ---------------------------------------------------------------------------
// The PC clock: only through a replaced setter; the machine is never touched.

namespace {
// The setter takes plain functions, which carry no state of their own, so what they receive is
// recorded in these variables.
SYSTEMTIME g_set_utc, g_set_local;
int g_utc_calls = 0, g_local_calls = 0, g_zone_calls = 0;
int32_t g_zone_bias = 0;
bool FakeUtc(const SYSTEMTIME& st) {
  g_set_utc = st;
  ++g_utc_calls;
  return true;
}
bool FakeLocal(const SYSTEMTIME& st) {
  g_set_local = st;
  ++g_local_calls;
  return true;
}
bool FakeZone(const TIME_ZONE_INFORMATION& tz) {
  g_zone_bias = tz.Bias;
  ++g_zone_calls;
  return true;
}
// Counts the call before refusing, so a test can tell a refused attempt from no attempt.
bool RefuseZone(const TIME_ZONE_INFORMATION&) {
  ++g_zone_calls;
  return false;
}

class FakeClock : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetClockSetter returns the setter it replaces, which is kept for TearDown. The counters
    // outlive a test and so start from zero each time.
    saved_ = plat::SetClockSetter({&FakeUtc, &FakeLocal, &FakeZone});
    g_utc_calls = g_local_calls = g_zone_calls = 0;
  }
  void TearDown() override {
    // Runs after the test body, when its ScopedTZ has already put the zone back, and then resets
    // the offset that the body changed.
    plat::SetClockSetter(saved_);
    ResetCommonGlobals();
  }
  plat::ClockSetter saved_{};
};
}  // namespace

TEST_F(FakeClock, SetHoraPCGoesThroughTheSetter) {
  ScopedTZ tz("<+01>-1");
  // Begins from an offset that is wrong for this zone, so the -3600 below can come just from the
  // recalculation after the clock was set.
  hora_local_global = TDifTemps(0);
  TTempsLocal(2023, 5, 17, 8, 30, 5).Set_Hora_PC();
  EXPECT_EQ(g_local_calls, 1);
  EXPECT_EQ(g_set_local.wYear, 2023);
  EXPECT_EQ(g_set_local.wHour, 8);
  EXPECT_NEAR(hora_local_global.segs, -3600.0, 1.0);  // recomputed afterwards

  TTempsUTC u(2024, 2, 29, 12, 0, 0);
  // The fraction is set on its own after construction; it must reach the setter split into 7 s and
  // 250 ms.
  u.seg = 7.25f;
  u.Set_Hora_PC();
  EXPECT_EQ(g_utc_calls, 1);
  EXPECT_EQ(g_set_utc.wDay, 29);
  EXPECT_EQ(g_set_utc.wSecond, 7);
  EXPECT_EQ(g_set_utc.wMilliseconds, 250);

  TTemps64_UTC(1709208000.5).Set_Hora_PC();
  EXPECT_EQ(g_utc_calls, 2);
  EXPECT_EQ(g_set_utc.wHour, 12);
  EXPECT_EQ(g_set_utc.wMilliseconds, 500);
}

TEST_F(FakeClock, ZoneOffsetChange) {
  Set_HoraLocal_Dif(TDifTemps(-7200));
  EXPECT_EQ(g_zone_calls, 1);
  // The span in seconds becomes a bias in minutes, -7200 / 60 = -120, and the UTC clock is set
  // once along with the zone.
  EXPECT_EQ(g_zone_bias, -120);
  EXPECT_EQ(g_utc_calls, 1);
  // A refused zone leaves the clock alone.
  plat::SetClockSetter({&FakeUtc, &FakeLocal, &RefuseZone});
  Set_HoraLocal_Dif(TDifTemps(3600));
  EXPECT_EQ(g_zone_calls, 2);
  EXPECT_EQ(g_utc_calls, 1);
}

TEST(TTempsClock, DefaultZoneSetterRefuses) {
  TIME_ZONE_INFORMATION tz = {};
  EXPECT_FALSE(plat::SetTimeZoneInformation(tz));
  // The error code is read straight after the refused call, before another call can replace it.
  EXPECT_EQ(plat::GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(TTempsClock, ZoneDataAndIdentity) {
  {
    ScopedTZ tz("CET-1CEST,M3.5.0,M10.5.0/3");
    TDifTemps dif;
    bool verano = false;
    EXPECT_TRUE(Get_HoraLocal_Data(dif, verano));
    // The offset is that of standard time, without the summer hour, and verano tells that the zone
    // has summer time, not that it is in force today. The result is thus the same on whatever day
    // the test runs.
    EXPECT_DOUBLE_EQ(dif.segs, -3600.0);
    EXPECT_TRUE(verano);
  }
  {
    ScopedTZ tz("AEST-10AEDT,M10.1.0,M4.1.0/3");
    TDifTemps dif;
    bool verano = false;
    Get_HoraLocal_Data(dif, verano);
    EXPECT_DOUBLE_EQ(dif.segs, -36000.0);
    EXPECT_TRUE(verano);
  }
  {
    ScopedTZ tz("UTC0");
    // Both outputs start with the opposite of what is expected, so the checks prove that they are
    // written.
    TDifTemps dif(5);
    bool verano = true;
    Get_HoraLocal_Data(dif, verano);
    EXPECT_DOUBLE_EQ(dif.segs, 0.0);
    EXPECT_FALSE(verano);
  }
  Set_HoraLocal_ID(7, true, -3600);
  EXPECT_EQ(globalPosTimezone, 7);
  EXPECT_TRUE(globalDaylightAuto);
  EXPECT_DOUBLE_EQ(hora_local_global.segs, -3600.0);
  // Converting UTC to local in the constructor uses the global offset just stored: 23:30 + 1 h
  // passes midnight to 00:30 on the 18th.
  TTempsLocal l(TTempsUTC(2023, 5, 17, 23, 30, 0));
  ExpectFields(l, 2023, 5, 18, 0, 30, 0.0f);
  EXPECT_TRUE(TTempsLocal(TTempsUTC()).Es_NULL());
  ResetCommonGlobals();
}
