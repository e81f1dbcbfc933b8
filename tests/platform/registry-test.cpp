#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/Sandbox.h"
#include "platform/protect.h"

namespace {

class RegistryStore : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    env_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Dir().c_str());
    plat::SetRegistryMachineFolder(Path("hklm"));
  }
  void TearDown() override {
    plat::SetRegistryMachineFolder("");
    env_.reset();
    SandboxedTest::TearDown();
  }
  std::unique_ptr<ScopedEnv> env_;
};

int Mode(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

}  // namespace

TEST_F(RegistryStore, KeysMustExistBeforeValues) {
  EXPECT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", "Language", REG_SZ, "es"),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(plat::RegCreateKey(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader\\FTP"), 0);
  EXPECT_EQ(plat::RegKeyExists(HKEY_CURRENT_USER, "software\\seyvandownloader"), 0) << "parents are created";
  EXPECT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", "Language", REG_SZ, "es"), 0);

  plat::RegValue v;
  EXPECT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "Software\\SEYVANDOWNLOADER\\", "language", &v), 0);
  EXPECT_EQ(v.type, REG_SZ);
  EXPECT_EQ(v.data, "es");
  EXPECT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", "Version", &v),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "SOFTWARE\\Nothing", "Version", &v),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));

  const std::string file = plat::RegistryUserFolder() + "/current_user.reg";
  EXPECT_EQ(Mode(file), 0600);
  EXPECT_EQ(plat::RegDeleteValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", "Language"), 0);
  EXPECT_NE(plat::RegQueryValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", "Language", &v), 0);
}

TEST_F(RegistryStore, ValuesHoldAnyBytes) {
  ASSERT_EQ(plat::RegCreateKey(HKEY_CURRENT_USER, "K"), 0);
  const std::string odd("a\nb\r\0 k 00 v\xff", 12);
  ASSERT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, "K", "name with = and \n", REG_BINARY, odd), 0);
  ASSERT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, "K", "n2", REG_DWORD, std::string("\x01\0\0\0", 4)), 0);
  plat::RegValue v;
  ASSERT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "K", "name with = and \n", &v), 0);
  EXPECT_EQ(v.data, odd);
  ASSERT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "K", "n2", &v), 0);
  EXPECT_EQ(v.type, REG_DWORD);
  EXPECT_EQ(v.data.size(), 4u);
}

TEST_F(RegistryStore, MachineHiveIsReadOnly) {
  EXPECT_EQ(plat::RegCreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\X"), static_cast<LONG>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(plat::RegSetValue(HKEY_LOCAL_MACHINE, "SOFTWARE", "X", REG_SZ, "1"),
            static_cast<LONG>(ERROR_ACCESS_DENIED));
  // A machine hive laid down by the installer (here by the test) is read.
  ASSERT_EQ(mkdir(Path("hklm").c_str(), 0700), 0);
  ASSERT_TRUE(sandbox::WriteFile(Path("hklm/local_machine.reg"),
                                 "k 534f4654574152455c41\nv 50 1 2f6f7074\n"));  // SOFTWARE\A : P = "/opt"
  plat::RegValue v;
  ASSERT_EQ(plat::RegQueryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", "P", &v), 0);
  EXPECT_EQ(v.data, "/opt");
  EXPECT_STREQ(plat::RegHiveName(HKEY_LOCAL_MACHINE), "HKEY_LOCAL_MACHINE");
  EXPECT_STREQ(plat::RegHiveName(static_cast<HKEY>(0x1234)), "");
}

TEST_F(RegistryStore, ProtectedValuesAreSealedForTheUser) {
  std::string sealed;
  ASSERT_TRUE(plat::ProtectForUser("s3cret-pass", &sealed));
  EXPECT_TRUE(plat::IsProtectedText(sealed));
  EXPECT_EQ(sealed.find("s3cret"), std::string::npos);
  EXPECT_EQ(Mode(plat::RegistryUserFolder() + "/user.key"), 0600);

  std::string plain;
  ASSERT_TRUE(plat::UnprotectForUser(sealed, &plain));
  EXPECT_EQ(plain, "s3cret-pass");

  std::string again;
  ASSERT_TRUE(plat::ProtectForUser("s3cret-pass", &again));
  EXPECT_NE(again, sealed) << "each sealing takes a fresh nonce";

  std::string tampered = sealed;
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  EXPECT_FALSE(plat::UnprotectForUser(tampered, &plain));
  EXPECT_FALSE(plat::UnprotectForUser("plain old value", &plain));
  EXPECT_FALSE(plat::IsProtectedText("plain old value"));

  // Another user's key (here: a new key file) cannot open it.
  ASSERT_EQ(unlink((plat::RegistryUserFolder() + "/user.key").c_str()), 0);
  EXPECT_FALSE(plat::UnprotectForUser(sealed, &plain));
}

TEST_F(RegistryStore, EmptyNamesAndDataSurviveTheFile) {
  // The unnamed (default) value of a key and an empty datum are ordinary on the
  // registry; writing them must not make the hive unreadable for every other value.
  ASSERT_EQ(plat::RegCreateKey(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader"), 0);
  ASSERT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", "Language", REG_SZ, "es"), 0);
  ASSERT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", "", REG_SZ, "default"), 0);
  ASSERT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", "Empty", REG_SZ, ""), 0);

  plat::RegValue v;
  ASSERT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", "", &v), 0);
  EXPECT_EQ(v.data, "default");
  ASSERT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", "Empty", &v), 0);
  EXPECT_EQ(v.data, "");
  ASSERT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", "Language", &v), 0);
  EXPECT_EQ(v.data, "es");
  EXPECT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", "Version", REG_DWORD,
                              std::string("\x07\0\0\0", 4)),
            0);
}
