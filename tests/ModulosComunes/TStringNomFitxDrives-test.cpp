// Paths against the drive table and the process: optical volumes, the clipboard
// copy of a path, and the start-up directory record.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "DString.h"
#include "TStringNomFitx.h"
#include "common/Sandbox.h"
#include "platform/clipboard.h"

namespace {

class TStringNomFitxDrivesTest : public SandboxedTest {};

TEST_F(TStringNomFitxDrivesTest, OpticalVolumesAreKnownByTheirDrive) {
  ScopedEnv drives("SEYVAN_DRIVES",
                   ("C=" + Path("c") + ",cdrom;E=" + Path("usb") + ";F=" + Path("cd") + ",cdrom").c_str());
  struct Case {
    const char* path;
    bool cdrom;
  } cases[] = {
      {"F:/Maps/a.map", true},
      {"f:\\Maps\\a.map", true},
      {"F:", true},
      {"F", false},              // not absolute
      {"E:/Maps/a.map", false},  // removable, not optical
      {"C:/x", false},           // C: never counts, whatever its volume
      {"c:/x", false},
      {"Z:/x", false},       // no such drive
      {"Maps/F:/x", false},  // absolute by its ':' but with no drive letter
      {"/F:/x", false},
      {"FTP1:/x", false},
      {"WPD:\\Dev\\Card\\x", false},
      {"1:/x", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TStringNomFitx(c.path).Es_CDROM(), c.cdrom) << c.path;
  }
}

TEST_F(TStringNomFitxDrivesTest, NoOpticalVolumeWithoutTheMark) {
  ScopedEnv drives("SEYVAN_DRIVES", ("F=" + Path("cd")).c_str());
  EXPECT_FALSE(TStringNomFitx("F:/x").Es_CDROM());
}

TEST_F(TStringNomFitxDrivesTest, CopyAsHDropPutsOneFileOnTheClipboard) {
  struct Case {
    const char* path;
    std::u16string expected;
  } cases[] = {
      {"C:/Maps/a b.map", u"C:/Maps/a b.map"},
      {"E:/Mapas/\xC3\xB1u.map", u"E:/Mapas/\u00F1u.map"},
  };
  for (const Case& c : cases) {
    plat::ClipboardSetText(u"before");
    ASSERT_TRUE(TStringNomFitx(c.path).CopyAsHDrop()) << c.path;
    std::vector<std::u16string> files;
    ASSERT_TRUE(plat::ClipboardGetFiles(&files)) << c.path;
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], c.expected) << c.path;
    EXPECT_FALSE(plat::ClipboardGetText(nullptr)) << c.path;
  }
  // An empty path leaves the clipboard as it was.
  plat::ClipboardSetText(u"kept");
  EXPECT_FALSE(TStringNomFitx("").CopyAsHDrop());
  std::u16string text;
  ASSERT_TRUE(plat::ClipboardGetText(&text));
  EXPECT_EQ(text, u"kept");
  plat::ClipboardEmpty();
}

// Moves into a folder for one test and back again.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) {
    char buf[4096];
    if (::getcwd(buf, sizeof(buf)) != nullptr) old_ = buf;
    ok_ = ::chdir(dir.c_str()) == 0;
  }
  ~ScopedCwd() {
    if (!old_.empty()) {
      EXPECT_EQ(::chdir(old_.c_str()), 0);
    }
  }
  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_ = false;
};

TEST_F(TStringNomFitxDrivesTest, CurrentDirRecordsDriveAndFolder) {
  ASSERT_EQ(::mkdir(Path("c").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Path("e").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Path("e/Maps").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Path("e/Maps/sub").c_str(), 0755), 0);
  ScopedEnv drives("SEYVAN_DRIVES", ("C=" + Path("c") + ";E=" + Path("e")).c_str());
  struct Case {
    const char* folder;
    const char* dir;
  } cases[] = {
      {"e/Maps/sub", "E:\\Maps\\sub"}, {"e", "E:\\"}, {"c", "C:\\"}, {"", ""},  // the sandbox itself lies on no drive
  };
  for (const Case& c : cases) {
    ScopedCwd cwd(Path(c.folder));
    ASSERT_TRUE(cwd.ok()) << c.folder;
    TCurrentDir actual;
    EXPECT_STREQ(actual.dir, c.dir) << c.folder;
  }
}

TEST_F(TStringNomFitxDrivesTest, CurrentDirIsCutToItsBuffer) {
  std::string rel = "e";
  ASSERT_EQ(::mkdir(Path(rel).c_str(), 0755), 0);
  std::string expected = "E:";
  for (int i = 0; i < 6; ++i) {
    const std::string part(50, static_cast<char>('a' + i));
    rel += "/" + part;
    expected += "\\" + part;
    ASSERT_EQ(::mkdir(Path(rel).c_str(), 0755), 0);
  }
  ScopedEnv drives("SEYVAN_DRIVES", ("E=" + Path("e")).c_str());
  ScopedCwd cwd(Path(rel));
  ASSERT_TRUE(cwd.ok());
  TCurrentDir actual;
  ASSERT_GT(expected.size(), sizeof(actual.dir));
  EXPECT_EQ(std::strlen(actual.dir), sizeof(actual.dir) - 1);
  EXPECT_EQ(std::string(actual.dir), expected.substr(0, sizeof(actual.dir) - 1));
}

TEST(TCurrentDirAtStart, RecordTakenBeforeMainMatchesTheDirectoryNow) {
  // Nothing in this program moves the working directory for good, so the record
  // taken at start-up equals a fresh one.
  const char* d = TCurrentDir::al_arrancar.dir;
  ASSERT_GE(std::strlen(d), 3u);
  EXPECT_TRUE(std::isupper(static_cast<unsigned char>(d[0])));
  EXPECT_EQ(std::string(d + 1, 2), ":\\");
  TCurrentDir ahora;
  EXPECT_STREQ(d, ahora.dir);
}

}  // namespace
