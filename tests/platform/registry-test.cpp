/*
 * Runs the registry store and the per-user sealing against real files: a test changes something
 * through the calls and then checks the file, or lays down a file by hand and reads it through the
 * calls. The fixture sends both hives to the sandbox, so the tests that write a hive by hand first
 * create a key, which makes the user's folder. Warnings about damaged hives gather in a list
 * shared by the whole process until somebody takes them, so a test that counts them depends on the
 * list being empty when it starts.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/ChildProcess.h"
#include "common/Sandbox.h"
#include "platform/protect.h"

namespace {

// Both hive folders lie in the sandbox, and "hklm" is only named here, not created: the machine
// hive is absent until a test makes its folder.
class RegistryStore : public SandboxedTest {
 protected:
  // The base class goes first, because Dir() and Path() name places in the sandbox it sets up.
  void SetUp() override {
    SandboxedTest::SetUp();
    env_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Dir().c_str());
    plat::SetRegistryMachineFolder(Path("hklm"));
  }
  // Undone in reverse order: the registry must no longer point into the sandbox when the base
  // class ends it.
  void TearDown() override {
    plat::SetRegistryMachineFolder("");
    env_.reset();
    SandboxedTest::TearDown();
  }
  // A pointer, because the variable can be set only once the sandbox folder is known and must be
  // put back before the base TearDown, not when the fixture is destroyed.
  std::unique_ptr<ScopedEnv> env_;
};

// Permission bits of what the path leads to; links are followed. A path that cannot be looked up
// gives -1, which equals no mode, so a missing file fails the comparison.
int Mode(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

}  // namespace

TEST_F(RegistryStore, KeysMustExistBeforeValues) {
  // Setting a value does not create its key: the same call succeeds below, once the key is there.
  EXPECT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", "Language", REG_SZ, "es"),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(plat::RegCreateKey(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader\\FTP"), 0);
  EXPECT_EQ(plat::RegKeyExists(HKEY_CURRENT_USER, "software\\seyvandownloader"), 0) << "parents are created";
  EXPECT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", "Language", REG_SZ, "es"), 0);

  plat::RegValue v;
  // Other letter case and a trailing backslash still reach the key, and the value's name is
  // matched without regard to case too.
  EXPECT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "Software\\SEYVANDOWNLOADER\\", "language", &v), 0);
  EXPECT_EQ(v.type, REG_SZ);
  EXPECT_EQ(v.data, "es");
  // A missing value and a missing key give the same code, so a caller cannot tell them apart by
  // it.
  EXPECT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", "Version", &v),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "SOFTWARE\\Nothing", "Version", &v),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));

  // Values may be private, so the file is readable and writable by its owner alone.
  const std::string file = plat::RegistryUserFolder() + "/current_user.reg";
  EXPECT_EQ(Mode(file), 0600);
  EXPECT_EQ(plat::RegDeleteValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", "Language"), 0);
  EXPECT_NE(plat::RegQueryValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", "Language", &v), 0);
}

TEST_F(RegistryStore, ValuesHoldAnyBytes) {
  ASSERT_EQ(plat::RegCreateKey(HKEY_CURRENT_USER, "K"), 0);
  // The length is given because the text has a NUL inside, which would otherwise end it. The line
  // breaks and the " k 00 v" imitate the hive's own records, which the data must not be mistaken
  // for.
  const std::string odd("a\nb\r\0 k 00 v\xff", 12);
  ASSERT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, "K", "name with = and \n", REG_BINARY, odd), 0);
  // Without the length 4 the string would stop at the first NUL and hold one byte; the size is
  // checked below.
  ASSERT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, "K", "n2", REG_DWORD, std::string("\x01\0\0\0", 4)), 0);
  plat::RegValue v;
  ASSERT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "K", "name with = and \n", &v), 0);
  EXPECT_EQ(v.data, odd);
  ASSERT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "K", "n2", &v), 0);
  EXPECT_EQ(v.type, REG_DWORD);
  EXPECT_EQ(v.data.size(), 4u);
}

TEST_F(RegistryStore, MachineHiveIsReadOnly) {
  // Refused with "access denied" although no machine hive exists yet: the hive's handle decides,
  // not the state of its file.
  EXPECT_EQ(plat::RegCreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\X"), static_cast<LONG>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(plat::RegSetValue(HKEY_LOCAL_MACHINE, "SOFTWARE", "X", REG_SZ, "1"),
            static_cast<LONG>(ERROR_ACCESS_DENIED));
  // A machine hive laid down by the installer (here by the test) is read.
  ASSERT_EQ(mkdir(Path("hklm").c_str(), 0700), 0);
  // The hive format: a k line holds a key's full path in hex, and each v line under it a value's
  // name in hex, its type as a number and its data in hex. Here 50 is "P", 1 is REG_SZ and
  // 2f6f7074 is "/opt".
  ASSERT_TRUE(sandbox::WriteFile(Path("hklm/local_machine.reg"),
                                 "k 534f4654574152455c41\nv 50 1 2f6f7074\n"));  // SOFTWARE\A : P = "/opt"
  plat::RegValue v;
  ASSERT_EQ(plat::RegQueryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", "P", &v), 0);
  EXPECT_EQ(v.data, "/opt");
  EXPECT_STREQ(plat::RegHiveName(HKEY_LOCAL_MACHINE), "HKEY_LOCAL_MACHINE");
  // An unknown handle gets an empty name, not a null pointer, so the result can be printed as it
  // is.
  EXPECT_STREQ(plat::RegHiveName(static_cast<HKEY>(0x1234)), "");
}

TEST_F(RegistryStore, ProtectedValuesAreSealedForTheUser) {
  std::string sealed;
  // The first sealing also makes the user's key file, whose mode is checked below.
  ASSERT_TRUE(plat::ProtectForUser("s3cret-pass", &sealed));
  EXPECT_TRUE(plat::IsProtectedText(sealed));
  EXPECT_EQ(sealed.find("s3cret"), std::string::npos);
  EXPECT_EQ(Mode(plat::RegistryUserFolder() + "/user.key"), 0600);

  std::string plain;
  ASSERT_TRUE(plat::UnprotectForUser(sealed, &plain));
  EXPECT_EQ(plain, "s3cret-pass");

  std::string again;
  ASSERT_TRUE(plat::ProtectForUser("s3cret-pass", &again));
  // Sealed texts therefore cannot be compared to learn whether two secrets are equal; they have to
  // be opened first.
  EXPECT_NE(again, sealed) << "each sealing takes a fresh nonce";

  std::string tampered = sealed;
  // Changes the last character for certain: a '0' becomes '1' and anything else becomes '0'. One
  // changed character is enough for the opening to fail.
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  EXPECT_FALSE(plat::UnprotectForUser(tampered, &plain));
  // Text that was never sealed is an error, not handed back unchanged; IsProtectedText tells the
  // two kinds apart beforehand.
  EXPECT_FALSE(plat::UnprotectForUser("plain old value", &plain));
  EXPECT_FALSE(plat::IsProtectedText("plain old value"));

  // Another user's key (here: a new key file) cannot open it.
  ASSERT_EQ(unlink((plat::RegistryUserFolder() + "/user.key").c_str()), 0);
  // Deleting user.key therefore loses every value sealed with it.
  EXPECT_FALSE(plat::UnprotectForUser(sealed, &plain));
}

TEST_F(RegistryStore, EmptyNamesAndDataSurviveTheFile) {
  // The unnamed (default) value of a key and an empty datum are ordinary on the
  // registry; writing them must not make the hive unreadable for every other value.
  ASSERT_EQ(plat::RegCreateKey(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader"), 0);
  // Written before the two empty ones, so that reading it back at the end shows they did not spoil
  // an earlier value.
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
  // One more change after the empty name and the empty datum are in the file: the hive must still
  // load for it to be saved.
  EXPECT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", "Version", REG_DWORD,
                              std::string("\x07\0\0\0", 4)),
            0);
}

namespace {

// The hive as it stands on disk, for what the calls do not show: damaged lines and the order of
// records.
std::string HiveText() { return sandbox::ReadFile(plat::RegistryUserFolder() + "/current_user.reg"); }

}  // namespace

// Two processes each setting 60 values in one hive, at the same time: the load,
// change and save of each are locked against the other, so all 120 stay.
TEST_F(RegistryStore, TwoProcessesChangingOneHiveKeepEveryValue) {
  ASSERT_EQ(plat::RegCreateKey(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader"), 0);
  // Counts failures instead of using an EXPECT, since the child can report only through its exit
  // status; 60 at most fits in one.
  auto set60 = [](const std::string& who) {
    int failures = 0;
    for (int i = 0; i < 60; ++i) {
      const std::string name = who + std::to_string(i);
      if (plat::RegSetValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", name, REG_SZ, name + "-data") != 0) {
        ++failures;
      }
    }
    return failures;
  };
  // The child waits for "go", so that both loops start at about the same time and their changes
  // overlap. The key was created before, so neither side has to make it.
  ChildProcess child([&](ChildChannel& ch) {
    ch.Receive();
    return set60("child");
  });
  child.Send("go");
  EXPECT_EQ(set60("parent"), 0);
  EXPECT_EQ(child.Wait(), 0);
  // The names child0 to child59 and parent0 to parent59 are all different, so a save made from an
  // outdated load would drop some of them and leave the count below 120.
  int found = 0;
  for (const char* who : {"child", "parent"}) {
    for (int i = 0; i < 60; ++i) {
      const std::string name = who + std::to_string(i);
      plat::RegValue v;
      if (plat::RegQueryValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", name, &v) == 0 &&
          v.data == name + "-data") {
        ++found;
      }
    }
  }
  EXPECT_EQ(found, 120);
}

struct DamagedCase {
  const char* name;
  std::string line;
  // Compared with whether B, the value behind the damaged line, can be read; A stands before it
  // and is read in every case.
  bool key_a_readable;  // a damaged key line takes the values under it along
};

class DamagedHive : public RegistryStore, public ::testing::WithParamInterface<DamagedCase> {};

// "K": A = "1", then the damaged line, then B = "2"; a second key "L": C = "3".
TEST_P(DamagedHive, ADamagedRecordIsSkippedToldOnceAndKept) {
  const DamagedCase c = GetParam();
  // Empties the list of warnings left by earlier tests, so that the count below is this hive's
  // alone.
  plat::RegTakeWarnings();
  ASSERT_EQ(plat::RegCreateKey(HKEY_CURRENT_USER, "L"), 0);  // makes the folder
  const std::string k = "k 4b\nv 41 1 31\n";
  const std::string rest = "v 42 1 32\nk 4c\nv 43 1 33\n";
  ASSERT_TRUE(sandbox::WriteFile(plat::RegistryUserFolder() + "/current_user.reg", k + c.line + "\n" + rest));
  plat::RegValue v;
  EXPECT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "K", "A", &v), 0);
  EXPECT_EQ(v.data, "1");
  EXPECT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "L", "C", &v), 0);
  EXPECT_EQ(v.data, "3");
  // After "k 4z" nobody can say which key B belongs to, so it must not fall to K, the key before.
  EXPECT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "K", "B", &v) == 0, c.key_a_readable);
  const std::vector<std::string> warnings = plat::RegTakeWarnings();
  // Several queries have met the damaged line by now, yet it is reported once.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("line 3"), std::string::npos) << warnings[0];
  EXPECT_EQ(warnings[0].find(c.line), std::string::npos) << "the line's content is never told";
  // Changes are saved, and the damaged line stays in the file.
  EXPECT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, "L", "D", REG_SZ, "4"), 0);
  EXPECT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "L", "D", &v), 0);
  // The save must carry the line over unchanged, in case somebody can still repair it.
  EXPECT_NE(HiveText().find(c.line + "\n"), std::string::npos) << HiveText();
  EXPECT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "K", "A", &v), 0);
  EXPECT_TRUE(plat::RegTakeWarnings().empty()) << "told once";
}

// Each line breaks one thing: a digit that is not hex in the data, the name or the key, a type
// that is no number, a missing field, an unknown letter. The name 58 is "X", which no good record
// here uses.
INSTANTIATE_TEST_SUITE_P(Lines, DamagedHive,
                         ::testing::Values(DamagedCase{"NonHexDatum", "v 58 1 3z", true},
                                           DamagedCase{"NonHexName", "v 5G 1 31", true},
                                           DamagedCase{"BadType", "v 58 x1 31", true},
                                           DamagedCase{"MissingField", "v 58 1", true},
                                           DamagedCase{"UnknownRecord", "q 1 2 3", true},
                                           DamagedCase{"NonHexKeyTakesItsValuesAlong", "k 4z", false}),
                         [](const ::testing::TestParamInfo<DamagedCase>& i) { return std::string(i.param.name); });

TEST_F(RegistryStore, AValueBeforeAnyKeyStaysInFront) {
  ASSERT_EQ(plat::RegCreateKey(HKEY_CURRENT_USER, "K"), 0);
  ASSERT_TRUE(sandbox::WriteFile(plat::RegistryUserFolder() + "/current_user.reg", "v 41 1 31\nk 4b\nv 42 1 32\n"));
  EXPECT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, "K", "C", REG_SZ, "3"), 0);
  // Those 10 characters are the whole first line with its line break. Saved below "k 4b" instead,
  // A would turn into a value of K at the next load.
  EXPECT_EQ(HiveText().compare(0, 10, "v 41 1 31\n"), 0) << HiveText();
  plat::RegValue v;
  EXPECT_NE(plat::RegQueryValue(HKEY_CURRENT_USER, "K", "A", &v), 0) << "it never becomes a value of a key";
  EXPECT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "K", "B", &v), 0);
  // Leaves no warning behind: the test of the unterminated record expects an empty list without
  // emptying it first.
  plat::RegTakeWarnings();
}

TEST_F(RegistryStore, AnUnterminatedLastRecordIsRead) {
  ASSERT_EQ(plat::RegCreateKey(HKEY_CURRENT_USER, "K"), 0);
  // No line break after the last record: it is still complete, so it is read and raises no
  // warning.
  ASSERT_TRUE(sandbox::WriteFile(plat::RegistryUserFolder() + "/current_user.reg", "k 4b\nv 41 1 31"));
  plat::RegValue v;
  ASSERT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "K", "A", &v), 0);
  EXPECT_EQ(v.data, "1");
  EXPECT_TRUE(plat::RegTakeWarnings().empty());
}

// Each case spoils one property of a good key file and leaves the others right, so a refusal can
// have only that cause.
struct KeyFileCase {
  const char* name;
  int mode;
  bool link;
  bool other_owner;
  bool pipe;  // a named pipe in its place: no open may wait for a writer
};

class KeyFile : public RegistryStore, public ::testing::WithParamInterface<KeyFileCase> {};

TEST_P(KeyFile, OnlyTheUsersOwnPrivateKeyFileIsUsed) {
  const KeyFileCase c = GetParam();
  std::string sealed;
  ASSERT_TRUE(plat::ProtectForUser("s3cret", &sealed));  // makes the key file
  const std::string key = plat::RegistryUserFolder() + "/user.key";
  if (c.link) {
    // The link leads to the real key, moved away: its content would open the sealed text, so only
    // the link can be the reason for the refusal.
    ASSERT_EQ(rename(key.c_str(), Path("elsewhere.key").c_str()), 0);
    ASSERT_EQ(symlink(Path("elsewhere.key").c_str(), key.c_str()), 0);
  }
  if (c.pipe) {
    ASSERT_EQ(unlink(key.c_str()), 0);
    // Nobody writes to this pipe, so an ordinary blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(mkfifo(key.c_str(), 0600), 0);
  }
  ASSERT_EQ(chmod(c.link ? Path("elsewhere.key").c_str() : key.c_str(), static_cast<mode_t>(c.mode)), 0);
  if (c.other_owner) {
    // Giving a file to another user takes the super-user on Linux, so this case has to run as
    // root. The group -1 means "leave it".
    ASSERT_EQ(chown(key.c_str(), geteuid() + 4321, static_cast<gid_t>(-1)), 0);
  }
  std::string plain;
  std::string again;
  EXPECT_FALSE(plat::UnprotectForUser(sealed, &plain));
  // Sealing must fail as well, not go on with a key others may know or put a new one in its place.
  EXPECT_FALSE(plat::ProtectForUser("other", &again));
  EXPECT_NE(plat::ProtectLastError().find("user.key"), std::string::npos) << plat::ProtectLastError();
  EXPECT_EQ(plat::ProtectLastError().find("s3cret"), std::string::npos);
  EXPECT_TRUE(plain.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, KeyFile,
                         ::testing::Values(KeyFileCase{"ReadableByOthers", 0644, false, false, false},
                                           KeyFileCase{"GroupReadable", 0640, false, false, false},
                                           KeyFileCase{"ALink", 0600, true, false, false},
                                           KeyFileCase{"AnotherUsers", 0600, false, true, false},
                                           KeyFileCase{"APipe", 0600, false, false, true}),
                         [](const ::testing::TestParamInfo<KeyFileCase>& i) { return std::string(i.param.name); });

namespace {

// A named pipe in place of a hive is no hive: every call says it cannot be read,
// none waits for a writer, and nothing replaces it.
TEST_F(RegistryStore, APipeInPlaceOfTheHiveIsRefusedNotWaitedFor) {
  ASSERT_EQ(plat::RegCreateKey(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader"), 0);
  const std::string hive = plat::RegistryUserFolder() + "/current_user.reg";
  ASSERT_EQ(unlink(hive.c_str()), 0);
  ASSERT_EQ(mkfifo(hive.c_str(), 0600), 0);
  plat::RegValue v;
  // Not ERROR_FILE_NOT_FOUND: a caller that took an unreadable hive for a missing value might go
  // on with its defaults.
  EXPECT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", "a", &v),
            static_cast<LONG>(ERROR_CANTREAD));
  // A change loads the hive first and must stop there; saving would put a file holding only this
  // value where the pipe stands.
  EXPECT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", "a", REG_SZ, "x"),
            static_cast<LONG>(ERROR_CANTREAD));
  EXPECT_EQ(plat::RegKeyExists(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader"), static_cast<LONG>(ERROR_CANTREAD));
  struct stat st {};
  // lstat looks at the name itself without opening it, so the check cannot wait on the pipe
  // either.
  ASSERT_EQ(lstat(hive.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The key path every call and the wizard's sealed-value rule read: both separators,
// no empty component.
TEST(RegistryKeyPath, SeparatorsAndEmptyComponents) {
  struct {
    const char* in;
    const char* out;
  } const kCases[] = {
      {"", ""},
      {"\\", ""},
      {"SOFTWARE", "SOFTWARE"},
      {"SOFTWARE\\Seyvan", "SOFTWARE\\Seyvan"},
      {"SOFTWARE/Seyvan/FTP", "SOFTWARE\\Seyvan\\FTP"},
      {"\\SOFTWARE\\\\Seyvan\\", "SOFTWARE\\Seyvan"},
      {"//SOFTWARE\\/Seyvan//", "SOFTWARE\\Seyvan"},
  };
  for (const auto& c : kCases) EXPECT_EQ(plat::RegKeyPath(c.in), c.out) << c.in;
}

}  // namespace

namespace {

// The hive is the program's own file: whatever stands at its name is replaced by
// the saved hive (a link is replaced, never followed; a read-only copy is replaced
// too), and the folder is taken as the system names it.
struct HiveSpotCase {
  const char* name;
  const char* config_home;  // under the sandbox
  int mode;                 // of the hive before the change
  bool link;                // the hive is a link to a file elsewhere
};

class HiveSpot : public RegistryStore, public ::testing::WithParamInterface<HiveSpotCase> {};

TEST_P(HiveSpot, AChangeIsSavedWhereTheHiveIsRead) {
  const HiveSpotCase c = GetParam();
  // Takes the place of the fixture's setting until the test body ends, which is before TearDown
  // puts the first one back.
  ScopedEnv home("XDG_CONFIG_HOME", Path(c.config_home).c_str());
  const std::string key = "SOFTWARE\\SeyvanDownloader";
  ASSERT_EQ(plat::RegCreateKey(HKEY_CURRENT_USER, key), 0);
  ASSERT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, key, "a", REG_SZ, "old"), 0);
  const std::string hive = plat::RegistryUserFolder() + "/current_user.reg";
  // A prefix check: the hive's folder follows the variable as it is now, with the backslash of
  // "cfg\x" kept.
  ASSERT_EQ(hive.rfind(Path(c.config_home), 0), 0u) << hive;
  const std::string elsewhere = Path("elsewhere.reg");
  if (c.link) {
    // The old hive lives on behind the link, so the change still loads "old" through it; only the
    // save must not go there.
    ASSERT_EQ(rename(hive.c_str(), elsewhere.c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), hive.c_str()), 0);
  }
  ASSERT_EQ(chmod(c.link ? elsewhere.c_str() : hive.c_str(), static_cast<mode_t>(c.mode)), 0);
  std::string before;
  if (c.link) before = sandbox::ReadFile(elsewhere);

  // Mode 0400 would keep an ordinary user from writing into the file, but replacing it needs only
  // permission on the folder.
  EXPECT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, key, "a", REG_SZ, "new"), 0);
  plat::RegValue v;
  ASSERT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, key, "a", &v), 0);
  EXPECT_EQ(v.data, "new");
  struct stat st {};
  // lstat, because stat would follow a link that was left in place and report a regular file all
  // the same.
  ASSERT_EQ(lstat(hive.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The saved hive gets this mode whatever the old one had: 0400 becomes 0600 too.
  EXPECT_EQ(Mode(hive), 0600);
  if (c.link) {
    EXPECT_EQ(sandbox::ReadFile(elsewhere), before);
  }
  // A backslash separates registry keys but is an ordinary character in a Linux file name, so
  // "cfg\x" is one folder, not x inside cfg.
  EXPECT_EQ(access(Path("cfg/x").c_str(), F_OK), -1);  // no folder made from a split name
}

INSTANTIATE_TEST_SUITE_P(Hives, HiveSpot,
                         ::testing::Values(HiveSpotCase{"Plain", "cfg", 0600, false},
                                           HiveSpotCase{"ReadOnly", "cfg", 0400, false},
                                           HiveSpotCase{"ALink", "cfg", 0600, true},
                                           HiveSpotCase{"BackslashInTheFolderName", "cfg\\x", 0600, false}),
                         [](const ::testing::TestParamInfo<HiveSpotCase>& i) { return std::string(i.param.name); });

}  // namespace
