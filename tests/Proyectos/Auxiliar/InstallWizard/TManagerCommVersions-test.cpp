// Map names that carry their version, and the test whether another program
// holds a file.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "ModulosComunes/DriveSandbox.h"
#include "TFicheroVXR.h"
#include "TManagerComm.h"
#include "TStringErr.h"
#include "TTemps.h"
#include "common/ChildProcess.h"

namespace {

int CurrentYear() {
  TTempsUTC now;
  now.Set_Ahora();
  return now.any;
}

// "{Y}" in a text stands for the current year plus offset.
std::string Year(const char* pattern, int offset) {
  std::string s(pattern);
  const size_t at = s.find("{Y}");
  if (at != std::string::npos) s.replace(at, 3, std::to_string(CurrentYear() + offset));
  return s;
}

constexpr const char* kKeep = "untouched";

struct NameCase {
  const char* name;  // may hold {Y}
  int offset;        // added to the current year for {Y}
  bool accepted;
  // Expected fields; {Y} as above; kKeep: the caller's value stays.
  const char* version;
  const char* quarter;
  const char* root;
  const char* rootLD;
};

const NameCase kNames[] = {
    // The examples.
    {"Alps_{Y}.rtmap", 0, true, "_{Y}.", kKeep, "Alps", "Alps"},
    {"Alps_HD_{Y}.CDEM", 0, true, "_{Y}.", kKeep, "Alps_HD", "Alps"},
    {"Europe_OSM_19q4.vmap", 0, true, "19", "4", "Europe_OSM", kKeep},
    {"Iberia19Q2.vmap", 0, true, "19", "2", "Iberia", kKeep},
    {"Sierra_HD_{Y}.rmap", 0, true, "_{Y}.", kKeep, "Sierra_HD", "Sierra"},
    // The year window: 20 years either way, both ends included.
    {"Alps_{Y}.rtmap", -20, true, "_{Y}.", kKeep, "Alps", "Alps"},
    {"Alps_{Y}.rtmap", 20, true, "_{Y}.", kKeep, "Alps", "Alps"},
    {"Alps_{Y}.rtmap", -21, false, "", kKeep, "", ""},
    {"Alps_{Y}.rtmap", 21, false, "", kKeep, "", ""},
    // Not four digits, not digits only: the year rule empties its fields and refuses.
    {"Alps_21.rtmap", 0, false, "", kKeep, "", ""},
    {"Alps_{Y}a.rtmap", 0, false, "", kKeep, "", ""},
    // No "_": accepted with empty roots.
    {"{Y}.rtmap", 0, true, "_{Y}.", kKeep, "", ""},
    {"Alps_{Y}.RTMAP", 0, true, "_{Y}.", kKeep, "Alps", "Alps"},
    {"Alps_HD_HD_{Y}.rtmap", 0, true, "_{Y}.", kKeep, "Alps_HD_HD", "Alps"},
    // The root comes from the name, not the folder.
    {"M:/documents/Maps/Alps_{Y}.rtmap", 0, true, "_{Y}.", kKeep, "Alps", "Alps"},
    // Quarter rules.
    {"Europe_OSM_19Q4.vmap", 0, true, "19", "4", "Europe_OSM_", kKeep},
    {"Iberia19q2.vmap", 0, false, kKeep, kKeep, kKeep, kKeep},
    {"Europe_OSM_19q.vmap", 0, true, "19", "", "Europe_OSM", kKeep},
    {"Europe_OSM_19q4b.vmap", 0, true, "19", "4", "Europe_OSM", kKeep},
    {"Europe_OSM_19qx.vmap", 0, false, kKeep, kKeep, kKeep, kKeep},
    {"Europe_OSM_1.vmap", 0, false, kKeep, kKeep, kKeep, kKeep},
    {"Europe_OSM.vmap", 0, false, kKeep, kKeep, kKeep, kKeep},
    {"_OSM_19q4.vmap", 0, false, kKeep, kKeep, kKeep, kKeep},
    {"Europe_OSM_19q4.VMAP", 0, true, "19", "4", "Europe_OSM", kKeep},
    {"M:/Maps/Europe_OSM_20q1.vmap", 0, true, "20", "1", "Europe_OSM", kKeep},
    {"Q2.vmap", 0, false, kKeep, kKeep, kKeep, kKeep},
    // Other extensions are never versioned maps.
    {"Alps_{Y}.img", 0, false, kKeep, kKeep, kKeep, kKeep},
    {"Europe_OSM_19q4.img", 0, false, kKeep, kKeep, kKeep, kKeep},
    {"Iberia19Q2", 0, false, kKeep, kKeep, kKeep, kKeep},
    {"", 0, false, kKeep, kKeep, kKeep, kKeep},
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name << " (" << c.offset << ")"; }

class NameRules : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameRules, FieldsOfTheAcceptingRule) {
  const NameCase& c = GetParam();
  const std::string name = Year(c.name, c.offset);
  for (int form = 0; form < 2; form++) {
    DString version(kKeep), quarter(kKeep), root(kKeep), rootLD(kKeep);
    const bool got =
        form == 0 ? TManagerComm::GetInfoUpdateableFile(TStringNomFitx(name.c_str()), version, quarter, root, rootLD)
                  : TManagerComm::IsUpdateableFile(TStringNomFitx(name.c_str()), version, quarter, root, rootLD);
    EXPECT_EQ(got, c.accepted) << name;
    EXPECT_EQ(std::string(version.c_str()), Year(c.version, c.offset)) << name;
    EXPECT_STREQ(quarter.c_str(), c.quarter) << name;
    EXPECT_STREQ(root.c_str(), c.root) << name;
    EXPECT_STREQ(rootLD.c_str(), c.rootLD) << name;
  }
}

std::string CaseName(const ::testing::TestParamInfo<NameCase>& info) {
  std::string n = std::to_string(info.index) + "_";
  for (const char* p = info.param.name; *p; p++) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Names, NameRules, ::testing::ValuesIn(kNames), CaseName);

TEST(NameRulesSingle, EachRuleAlone) {
  DString v, q, r, l;
  // The year rule for one extension leaves other extensions untouched.
  v = "x";
  EXPECT_FALSE(TManagerComm::GetInfoUpdateableFileDateFormat("CDEM", TStringNomFitx("Alps_2021.rtmap"), v, r, l));
  EXPECT_STREQ(v.c_str(), "x");
  EXPECT_TRUE(TManagerComm::GetInfoUpdateableFileDateFormat("rtmap", TStringNomFitx(Year("Alps_{Y}.rtmap", 0).c_str()),
                                                            v, r, l));
  // The OSM rule does not take the plain quarter form, nor the other way round.
  EXPECT_FALSE(TManagerComm::GetInfoUpdateableFileOSM(TStringNomFitx("Iberia19Q2.vmap"), v, q, r));
  EXPECT_FALSE(TManagerComm::GetInfoUpdateableFileQuarter(TStringNomFitx("Europe_OSM_19q4.vmap"), v, q, r));
  EXPECT_TRUE(TManagerComm::GetInfoUpdateableFileQuarter(TStringNomFitx("Europe_OSM_19Q4.vmap"), v, q, r));
  EXPECT_FALSE(TManagerComm::GetInfoUpdateableFileOSM(TStringNomFitx("Europe_OSM_19Q4.vmap"), v, q, r));
}

class LockedFiles : public DriveSandboxTest {};

TEST_F(LockedFiles, MissingFileIsNotLocked) {
  TStringErr err;
  EXPECT_FALSE(TManagerComm::IsFileLocked(TStringNomFitx("C:/nothing.img"), err));
  EXPECT_TRUE(err.is_null());
}

TEST_F(LockedFiles, FreeFileIsNotLocked) {
  Write("free.img", "data");
  TStringErr err;
  EXPECT_FALSE(TManagerComm::IsFileLocked(TStringNomFitx("C:/free.img"), err));
  err.Reported();
}

TEST_F(LockedFiles, AnotherProcessHoldsAnExclusiveFlock) {
  Write("held.img", "data");
  const std::string native = C("held.img");
  ChildProcess child = HoldFileLocked(native);
  ASSERT_EQ(child.Receive(), "held");
  TStringErr err;
  EXPECT_TRUE(TManagerComm::IsFileLocked(TStringNomFitx("C:/held.img"), err));
  const std::string text = err.c_str();
  // A sharing (32) or a lock (33) violation, appended to what the open left.
  EXPECT_TRUE(text.find(" . err=32") != std::string::npos || text.find(" . err=33") != std::string::npos) << text;
  err.Reported();
  child.Send("go");
  EXPECT_EQ(child.Wait(), 0);
  TStringErr after;
  EXPECT_FALSE(TManagerComm::IsFileLocked(TStringNomFitx("C:/held.img"), after));
  after.Reported();
}

TEST_F(LockedFiles, OurOwnWriterWithoutReadSharing) {
  Write("busy.img", "data");
  TStringErr err;
  {
    TFicheroVXR writer;
    TStringErr werr;
    ASSERT_TRUE(
        writer.Abre(TStringNomFitx("C:/busy.img"), FITX_VXR_LEERESCRIBIR | FITX_VXR_BINARIO | FITX_VXR_64BITS, &werr));
    EXPECT_TRUE(TManagerComm::IsFileLocked(TStringNomFitx("C:/busy.img"), err));
    EXPECT_NE(std::string(err.c_str()).find(" . err=32"), std::string::npos) << err.c_str();
    err.Reported();
    writer.Cierra();
  }
  TStringErr after;
  EXPECT_FALSE(TManagerComm::IsFileLocked(TStringNomFitx("C:/busy.img"), after));
  after.Reported();
}

}  // namespace
