/*
 * Checks text and number values written and read through TRegEditOrvel, with direct plat calls to
 * inspect or plant the raw data. Each test runs with XDG_CONFIG_HOME pointing at its sandbox
 * directory. Failed calls return false, leave the caller's output as it was and build an error
 * text, whose exact wording is compared here.
 */
#include "TRegEditOrvel.h"

#include <gtest/gtest.h>

#include "common/Sandbox.h"
#include "platform/protect.h"
#include "platform/registry.h"

namespace {

class RegEdit : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    // The base SetUp must come first because Dir() supplies the path; TearDown goes in the reverse
    // order and drops env_ before the sandbox.
    env_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Dir().c_str());
  }
  void TearDown() override {
    env_.reset();
    SandboxedTest::TearDown();
  }
  std::unique_ptr<ScopedEnv> env_;
};

}  // namespace

TEST_F(RegEdit, TextRoundTripCreatesMissingKeys) {
  TStringErr_i err;
  ASSERT_TRUE(TRegEditOrvel::RegSet(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader\\Deep\\Er", "Language",
                                    "espa\xc3\xb1ol", err));
  EXPECT_TRUE(err.IsEmpty());
  DString out;
  ASSERT_TRUE(TRegEditOrvel::RegGet(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader\\Deep\\Er", "Language", out, err));
  EXPECT_STREQ(out.c_str(), "espa\xc3\xb1ol");

  // Stored as UTF-16 with its terminating unit, as the design's readers expect.
  plat::RegValue raw;
  ASSERT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader\\Deep\\Er", "Language", &raw), 0);
  EXPECT_EQ(raw.type, REG_SZ);
  // The word has 7 UTF-16 units, though 8 bytes in UTF-8, so with the terminator it takes (7 + 1)
  // * 2 = 16 bytes.
  EXPECT_EQ(raw.data.size(), (7u + 1u) * 2u);
}

TEST_F(RegEdit, NumberRoundTripAndLongData) {
  TStringErr_i err;
  // 4000000000 is above 2147483647, the signed 32-bit maximum, so a signed conversion on the way
  // to the text or back would show.
  ASSERT_TRUE(TRegEditOrvel::RegSet(HKEY_CURRENT_USER, "SOFTWARE\\S", "NewInstallation", 4000000000u, err));
  uint32_t n = 0;
  ASSERT_TRUE(TRegEditOrvel::RegGet(HKEY_CURRENT_USER, "SOFTWARE\\S", "NewInstallation", n, err));
  EXPECT_EQ(n, 4000000000u);

  ASSERT_TRUE(TRegEditOrvel::RegSet(HKEY_CURRENT_USER, "SOFTWARE\\S", "Text", "longer than four", err));
  n = 17;
  // The stored text does not fit a 4-byte number, so the read fails and n keeps its 17, which the
  // error text quotes as the result.
  EXPECT_FALSE(TRegEditOrvel::RegGet(HKEY_CURRENT_USER, "SOFTWARE\\S", "Text", n, err));
  EXPECT_EQ(n, 17u);
  EXPECT_STREQ(err.c_str(), "Error RegGet()= 234 . hkey=HKEY_CURRENT_USER . key=SOFTWARE\\S . value=Text . result=17");
}

TEST_F(RegEdit, ErrorTexts) {
  TStringErr_i err;
  // The next failure must replace this text and not add to it.
  err = "an older error";
  DString result("kept");
  EXPECT_FALSE(TRegEditOrvel::RegGet(HKEY_CURRENT_USER, "SOFTWARE\\Missing", "Version", result, err));
  EXPECT_STREQ(result.c_str(), "kept");
  EXPECT_STREQ(err.c_str(),
               "Error RegGet()= 2 . hkey=HKEY_CURRENT_USER . key=SOFTWARE\\Missing . value=Version . result=kept");

  // 7 is not one of the root keys, so the hkey part of the message is empty while the rest is
  // filled in as usual.
  EXPECT_FALSE(TRegEditOrvel::RegGet(static_cast<HKEY>(7), "K", "V", result, err));
  EXPECT_STREQ(err.c_str(), "Error RegGet()= 6 . hkey= . key=K . value=V . result=kept");

  EXPECT_FALSE(TRegEditOrvel::RegSet(HKEY_LOCAL_MACHINE, "SOFTWARE\\X", "V", "d", err));
  EXPECT_STREQ(err.c_str(), "Error in RegSet()= 5 . hkey=HKEY_LOCAL_MACHINE . key=SOFTWARE\\X . value=V . data=d");
  // The number overload words its message without the "in" that the text overload uses, so the two
  // forms are pinned separately.
  EXPECT_FALSE(TRegEditOrvel::RegSet(HKEY_LOCAL_MACHINE, "SOFTWARE\\X", "V", 12u, err));
  EXPECT_STREQ(err.c_str(), "Error RegSet()= 5 . hkey=HKEY_LOCAL_MACHINE . key=SOFTWARE\\X . value=V . data=12");

  // A success leaves the error empty even when it held one before.
  EXPECT_TRUE(TRegEditOrvel::RegSet(HKEY_CURRENT_USER, "K", "V", "x", err));
  EXPECT_TRUE(err.IsEmpty());
}

TEST_F(RegEdit, SealedValuesNeverReachAnErrorText) {
  std::string sealed;
  ASSERT_TRUE(plat::ProtectForUser("hunter2", &sealed));
  TStringErr_i err;
  // This write is refused, which forces an error text that would quote the data. For a value
  // sealed by ProtectForUser a "(protected, " note must take its place.
  EXPECT_FALSE(TRegEditOrvel::RegSet(HKEY_LOCAL_MACHINE, "SOFTWARE\\FTP", "Password", sealed.c_str(), err));
  EXPECT_EQ(std::string(err.c_str()).find(sealed), std::string::npos);
  EXPECT_NE(std::string(err.c_str()).find("(protected, "), std::string::npos);
}

TEST_F(RegEdit, TextWithoutTerminatorIsReadWhole) {
  ASSERT_EQ(plat::RegCreateKey(HKEY_CURRENT_USER, "K"), 0);
  // Three UTF-16 units and no terminator. The explicit length of 6 is needed because the literal
  // contains zero bytes, and a plain C string would end after the a.
  ASSERT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, "K", "V", REG_SZ, std::string("a\0b\0c\0", 6)), 0);
  TStringErr_i err;
  DString out;
  ASSERT_TRUE(TRegEditOrvel::RegGet(HKEY_CURRENT_USER, "K", "V", out, err));
  EXPECT_STREQ(out.c_str(), "abc");
  EXPECT_STREQ(TRegEditOrvel::GetKeyStr(HKEY_CLASSES_ROOT), "HKEY_CLASSES_ROOT");
  EXPECT_STREQ(TRegEditOrvel::GetKeyStr(HKEY_USERS), "HKEY_USERS");
}
