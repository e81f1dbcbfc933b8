// The key=value dictionary: first '=', trimmed key, untrimmed value, skipped lines,
// quoted zones across lines, duplicates, exact lookups, files and their errors.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "TDiccionarioVXR.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "Vectores.h"
#include "common/Sandbox.h"

namespace {

TEST(TDiccionarioVXR, ParsingRules) {
  TDiccionarioVXR d;
  d.Lee_Lineas("devid=123\r\n\r\nversion = 2.1 \r\nx\r\n=7\r\na==b\r\n", nullptr, '=');
  // The empty line, "x" without a separator and "=7" without a key are dropped, which leaves
  // devid, version and a.
  ASSERT_EQ(d.items.Numero(), 3);
  EXPECT_STREQ(d["devid"].c_str(), "123");
  EXPECT_STREQ(d["version"].c_str(), " 2.1 ");
  EXPECT_STREQ(d["a"].c_str(), "=b");
  EXPECT_STREQ(d["x"].c_str(), "");

  // A second read replaces the first: devid, version and the old value of a are gone. While
  // reading, the first of two equal keys wins (k stays 1), and DEVID does not answer for devid.
  d.Lee_Lineas(" \tkey\t =v\n[Section]\n#a=b\nk=1\nk=2\nDEVID=9\na=\n", nullptr, '=');
  EXPECT_STREQ(d["key"].c_str(), "v");
  EXPECT_STREQ(d["#a"].c_str(), "b");
  EXPECT_STREQ(d["k"].c_str(), "1");
  EXPECT_STREQ(d["devid"].c_str(), "");
  EXPECT_STREQ(d["DEVID"].c_str(), "9");
  DString v("untouched");
  EXPECT_FALSE(d.BuscaItem("[Section]", v));
  EXPECT_FALSE(d.BuscaItem("a", v));
  EXPECT_STREQ(v.c_str(), "untouched");
  EXPECT_EQ(d.items.Numero(), 5);
}

TEST(TDiccionarioVXR, QuotedValueSpansLines) {
  TDiccionarioVXR d;
  // The quotes stay in the value. A quote that is never closed takes the rest of the text, so d=4
  // becomes part of c and has no entry.
  d.Lee_Lineas("a=\"one\r\ntwo\"\r\nb=3\r\nc=\"open\r\nd=4", nullptr, '=');
  EXPECT_STREQ(d["a"].c_str(), "\"one\r\ntwo\"");
  EXPECT_STREQ(d["b"].c_str(), "3");
  EXPECT_STREQ(d["c"].c_str(), "\"open\r\nd=4");
  EXPECT_STREQ(d["d"].c_str(), "");
}

TEST(TDiccionarioVXR, WritingSide) {
  TDiccionarioVXR d;
  // SetItem returns 1 when it adds or changes a value, 2 when the value was already there, and 0
  // for an empty or null one, which is not stored. Unlike reading, a later value replaces the
  // earlier one.
  EXPECT_EQ(d.SetItem(" k ", "v"), 1);
  EXPECT_EQ(d.SetItem("k", "v"), 2);
  EXPECT_EQ(d.SetItem("k", "w"), 1);
  EXPECT_EQ(d.SetItem("n", ""), 0);
  EXPECT_EQ(d.SetItem("n", nullptr), 0);
  EXPECT_EQ(d.SetItem("dir1", " C:/maps "), 1);
  EXPECT_EQ(d.SetItem("dir2", "rel"), 1);
  DString s;
  d.Guarda_a_Str(s, nullptr, 0);
  EXPECT_STREQ(s.c_str(), "k=w\r\ndir1= C:/maps \r\ndir2=rel");
  // Written values keep their blanks; without this trim, dir1 would be listed as " C:/maps ".
  d.Saca_EspaciosTabs_AntesDespues();
  VectorS<DString> r(4, 4);
  // The numbers 1 to 5 are appended to "dir", and those with no item add nothing. ListFolders puts
  // the base before relative paths only, while ListItems below puts its prefix before any value.
  d.ListFolders("base/", "dir", r, 1, 5);
  ASSERT_EQ(r.Numero(), 2);
  EXPECT_STREQ(r[0].c_str(), "C:/maps");
  EXPECT_STREQ(r[1].c_str(), "base/rel");
  VectorS<DString> r2(4, 4);
  d.ListItems("p:", "dir", r2, 1, 1);
  ASSERT_EQ(r2.Numero(), 1);
  EXPECT_STREQ(r2[0].c_str(), "p:C:/maps");
}

// Maps drive E: to a sandbox folder; the mapping needs the sandbox path, so it is made after the
// base SetUp and dropped before the base TearDown.
class TDiccionarioVXRFile : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    ::mkdir(Path("e").c_str(), 0755);
    drives_ = std::make_unique<ScopedEnv>("SEYVAN_DRIVES", ("E=" + Path("e")).c_str());
  }
  void TearDown() override {
    drives_.reset();
    SandboxedTest::TearDown();
  }

 private:
  std::unique_ptr<ScopedEnv> drives_;
};

TEST_F(TDiccionarioVXRFile, ReadsAFileAndRefusesAnEmptyOne) {
  ASSERT_TRUE(sandbox::WriteFile(Path("e/RegInfo.ini"), "\xEF\xBB\xBF[RegInfo]\r\nDeviceId=ABC123\r\nProduct=7\r\n"));
  TDiccionarioVXR d;
  TStringErr_i err;
  ASSERT_TRUE(d.LeeFitx("E:/RegInfo.ini", err)) << err.c_str();
  EXPECT_STREQ(d["DeviceId"].c_str(), "ABC123");
  EXPECT_STREQ(d["Product"].c_str(), "7");

  ASSERT_TRUE(sandbox::WriteFile(Path("e/empty.ini"), ""));
  TStringErr_i e2;
  EXPECT_FALSE(d.LeeFitx("E:/empty.ini", e2));
  EXPECT_STREQ(e2.c_str(), "TDiccionarioVXR::LeeFitx: len < 1");
  // A refused file leaves the items of the previous read in place.
  EXPECT_STREQ(d["DeviceId"].c_str(), "ABC123");

  TStringErr_i e3;
  EXPECT_FALSE(d.LeeFitx("E:/missing.ini", e3));
  EXPECT_NE(std::string(e3.c_str()).find("File not found"), std::string::npos) << e3.c_str();
}

}  // namespace
