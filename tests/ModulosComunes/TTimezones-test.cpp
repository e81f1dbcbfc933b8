/*
 * Checks the time zone list from both of its sources, the table built into the program and a
 * binary file. The helpers put a record together byte by byte, so the reader is tested against the
 * layout itself and not against the program's own writer. Built-in entries give Bias in whole
 * hours, positive to the east, and number idzona from 1. File records give it in minutes with the
 * opposite sign, and their idzona is the record's byte offset. The last test reads a record and
 * writes it again, expecting the same bytes.
 */
#include "TTimezones.h"

#include <gtest/gtest.h>

#include <string>

#include "TFicheroVXR.h"
#include "TStringNomFitx.h"
#include "TTemps.h"
#include "common/Sandbox.h"

namespace {

void Le16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Le32(std::string& out, int32_t v) {
  // The shifts work on an unsigned copy, low byte first: -60 becomes 0xFFFFFFC4 and goes out as C4
  // FF FF FF.
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}
void Name(std::string& out, const std::string& s) {
  // The length leaves out the closing NUL, which still takes a byte: "CET" is 3, 0, then three
  // letters and a 0, six bytes in all.
  Le16(out, static_cast<unsigned>(s.size()));
  out += s;
  out.push_back('\0');
}
void Date(std::string& out, unsigned month, unsigned dow, unsigned day, unsigned hour) {
  // The year of 0 makes this a yearly rule instead of a fixed date, which is why day 5 can mean
  // the last such weekday of the month.
  const unsigned f[8] = {0, month, dow, day, hour, 0, 0, 0};
  for (unsigned v : f) Le16(out, v);
}
// One record as the file lays it out, built byte by byte.
std::string Record(const std::string& display, int32_t bias, int32_t dbias, const std::string& sn,
                   const std::string& dn) {
  std::string r;
  Name(r, display);
  Le32(r, bias);
  Le32(r, dbias);
  Date(r, 3, 0, 5, 2);  // summer from the last Sunday of March, 02:00
  Le32(r, 0);
  Date(r, 10, 0, 5, 3);  // winter from the last Sunday of October, 03:00
  Name(r, sn);
  Name(r, dn);
  return r;
}

}  // namespace

TEST(TTimezones, BuiltInList) {
  VectorS<TTimezone> list(10, 10);
  list.Anyade(-1);  // GetList empties first
  ASSERT_TRUE(TTimezones::GetList(list));
  ASSERT_EQ(list.Numero(), 35);
  EXPECT_EQ(list[0].idzona, 1);
  EXPECT_EQ(list[0].Bias, -12);
  EXPECT_STREQ(list[0].DisplayName.c_str(), "(UTC-12) Eniwetok ");
  EXPECT_EQ(list[8].Bias, -4);  // -4.5 truncated toward zero
  EXPECT_EQ(list[10].Bias, -3);
  EXPECT_EQ(list[23].Bias, 5);  // 5.75
  EXPECT_EQ(list[34].idzona, 35);
  EXPECT_EQ(list[34].Bias, 13);
  // The literal is split because a hex escape takes in as many hex digits as follow, and the 'a'
  // of "al" is one.
  EXPECT_STREQ(list[7].DisplayName.c_str(),
               "(UTC-5) Antilles, Montr\xEB"
               "al, New-York, Panama, Kingston, Quito, Lima");
  EXPECT_STREQ(list[22].DisplayName.c_str(), "(UTC+5:30)Calcutta, Chennai, Mumbai, New Delhi");
  for (int i = 0; i < list.Numero(); ++i) {
    EXPECT_FALSE(list[i].SupportsDaylightSave()) << i;
    EXPECT_EQ(list[i].DaylightBias, 0);
  }
}

TEST(TTimezones, HardcodedByPosition) {
  TTimezone z;
  ASSERT_TRUE(TTimezones::GetTimezoneHardcoded(z, 0));
  EXPECT_STREQ(z.DisplayName.c_str(), "(UTC-12) Eniwetok ");
  EXPECT_EQ(z.idzona, 1);
  ASSERT_TRUE(TTimezones::GetTimezone(z, 33));
  EXPECT_STREQ(z.DisplayName.c_str(), "(UTC+12) Auckland, Wellington");
  TTimezone keep;
  keep.Bias = 77;
  // With 35 entries the valid positions are 0 to 34. A refused position leaves the caller's object
  // as it was, down to the idzona of -1 it was created with.
  EXPECT_FALSE(TTimezones::GetTimezoneHardcoded(keep, 35));
  EXPECT_FALSE(TTimezones::GetTimezoneHardcoded(keep, -1));
  EXPECT_EQ(keep.Bias, 77);
  EXPECT_EQ(keep.idzona, -1);
}

class TTimezonesFile : public SandboxedTest {};

TEST_F(TTimezonesFile, ReadsRecordsAndDropsATruncatedOne) {
  const std::string r1 = Record("Madrid", -60, -60, "CET", "CEST");
  const std::string r2 = Record("Santiago", 240, -60, "CLT", "CLST");
  const std::string r3 = Record("Cut", 0, 0, "X", "Y");
  // Twenty bytes of the third record hold its name (6), both biases (8) and only 6 of the 16 bytes
  // of the first date.
  ASSERT_TRUE(sandbox::WriteFile(Path("timezones.dat"), r1 + r2 + r3.substr(0, 20)));
  const TStringNomFitx nom(Path("timezones.dat").c_str());

  VectorS<TTimezone> list(10, 10);
  ASSERT_TRUE(TTimezones::GetListFromFile(list, nom));
  ASSERT_EQ(list.Numero(), 2);
  EXPECT_EQ(list[0].idzona, 0);
  // The first record takes 66 bytes, so the second has id 66, and GetTimezoneFromFile below finds
  // it again by that offset.
  EXPECT_EQ(list[1].idzona, static_cast<int>(r1.size()));
  EXPECT_STREQ(list[0].DisplayName.c_str(), "Madrid");
  EXPECT_STREQ(list[0].StandardName.c_str(), "CET");
  EXPECT_STREQ(list[0].DaylightName.c_str(), "CEST");
  EXPECT_EQ(list[0].Bias, -60);
  EXPECT_EQ(list[1].Bias, 240);
  EXPECT_EQ(list[1].DaylightDate.wMonth, 3);
  EXPECT_EQ(list[1].StandardDate.wHour, 3);
  EXPECT_TRUE(list[0].SupportsDaylightSave());
  // The record drives the summer-time rule.
  EXPECT_TRUE(TTemps(2023, 7, 1, 12).IsDaylightSave(list[0]));
  EXPECT_FALSE(TTemps(2023, 1, 10, 12).IsDaylightSave(list[0]));

  TTimezone z;
  ASSERT_TRUE(TTimezones::GetTimezoneFromFile(z, list[1].idzona, nom));
  EXPECT_STREQ(z.DisplayName.c_str(), "Santiago");
  EXPECT_EQ(z.idzona, static_cast<int>(r1.size()));
  TTimezone keep;
  keep.Bias = 5;
  // Offset 134 is where the cut record starts: the read runs out of data, and the caller's object
  // must not be left half filled.
  EXPECT_FALSE(TTimezones::GetTimezoneFromFile(keep, static_cast<int>(r1.size() + r2.size()), nom));
  EXPECT_EQ(keep.Bias, 5);

  VectorS<TTimezone> none(10, 10);
  EXPECT_FALSE(TTimezones::GetListFromFile(none, TStringNomFitx(Path("missing.dat").c_str())));
  EXPECT_EQ(none.Numero(), 0);
}

TEST_F(TTimezonesFile, WritesWhatItReads) {
  const std::string r1 = Record("Sydney", -600, -60, "AEST", "AEDT");
  ASSERT_TRUE(sandbox::WriteFile(Path("in.dat"), r1));
  TTimezone z;
  ASSERT_TRUE(TTimezones::GetTimezoneFromFile(z, 0, TStringNomFitx(Path("in.dat").c_str())));
  {
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre(TStringNomFitx(Path("out.dat").c_str()), FITX_VXR_GUARDAR | FITX_VXR_BINARIO));
    EXPECT_TRUE(z.OnSync(f));
    // The file is closed before the comparison, so that everything written is on disk when it is
    // read back.
    ASSERT_TRUE(f.Cierra());
  }
  EXPECT_EQ(sandbox::ReadFile(Path("out.dat")), r1);
}
