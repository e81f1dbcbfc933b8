// The drive table: unit syntax to native paths and back, SEYVAN_DRIVES, and the
// refusal of every unit that is not a drive.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "common/Sandbox.h"
#include "platform/drives.h"
#include "platform/lasterror.h"

namespace {

TEST(Drives, UnitPathsToNative) {
  // Covers the accepted spellings: E loses its trailing slash, and lower-case f defines F. Neither
  // "x=relative" nor the bare "Q" yields a drive, so both letters are refused below.
  ScopedEnv env("SEYVAN_DRIVES", "E=/media/usb/;f=/srv/card;x=relative;Q");
  // The rows separate two refusals: a prefix that is not a single letter, such as "FTP1:", is an
  // invalid name, while a letter without a drive is a path not found. For "E:/Maps/../../x/", the
  // first ".." cancels Maps, the second stays at the root, and the trailing slash survives, giving
  // "/media/usb/x/".
  struct Case {
    const char* path;
    bool ok;
    const char* native;  // or the expected error code as text
    DWORD error;
  } cases[] = {
      {"C:/Data/x.txt", true, "/Data/x.txt", 0},
      {"c:\\Data\\x.txt", true, "/Data/x.txt", 0},
      {"C:", true, "/", 0},
      {"E:\\Maps\\a.map", true, "/media/usb/Maps/a.map", 0},
      {"E:/", true, "/media/usb", 0},
      {"F:/x", true, "/srv/card/x", 0},
      {"Maps\\a.map", true, "Maps/a.map", 0},
      {"/tmp/x", true, "/tmp/x", 0},
      {"sub/a:b", true, "sub/a:b", 0},
      // ".." at a unit's root stays in the unit, as on Windows.
      {"E:/../x", true, "/media/usb/x", 0},
      {"E:\\..\\..\\etc\\passwd", true, "/media/usb/etc/passwd", 0},
      {"E:/Maps/../../x/", true, "/media/usb/x/", 0},
      {"E:/Maps/./a/../b.map", true, "/media/usb/Maps/b.map", 0},
      {"E:/..", true, "/media/usb", 0},
      {"C:/../../etc", true, "/etc", 0},
      {"E:/a..b/..c", true, "/media/usb/a..b/..c", 0},
      {"FTP1:/x", false, "", ERROR_INVALID_NAME},
      {"WPD:\\Dev\\Card\\x", false, "", ERROR_INVALID_NAME},
      {"WPD:/Dev/Card/x", false, "", ERROR_INVALID_NAME},
      {"ISTREAM:settings", false, "", ERROR_INVALID_NAME},
      {"http://host/x", false, "", ERROR_INVALID_NAME},
      {":x", false, "", ERROR_INVALID_NAME},
      {"X:/x", false, "", ERROR_PATH_NOT_FOUND},  // "x=relative" is not a folder of the table
      {"Q:/x", false, "", ERROR_PATH_NOT_FOUND},
      {"", false, "", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    std::string native;
    // Cleared for each row, so a code left by an earlier refusal cannot satisfy the check below.
    plat::SetLastError(0);
    EXPECT_EQ(plat::toNative(c.path, &native), c.ok) << c.path;
    // A row uses either its native path or its error code: the output string is not examined after
    // a refusal, nor the error after a success.
    if (c.ok) {
      EXPECT_EQ(native, c.native) << c.path;
    } else {
      EXPECT_EQ(plat::GetLastError(), c.error) << c.path;
    }
  }
}

TEST(Drives, NativeToUnitPaths) {
  // G's root lies inside E's, so "/media/usb/inner/x" matches both. A root must also end at a path
  // separator: "/media/usbother/x" merely begins with the same letters as E's root and falls
  // through to C.
  ScopedEnv env("SEYVAN_DRIVES", "E=/media/usb;G=/media/usb/inner");
  struct Case {
    const char* native;
    bool ok;
    const char* path;
  } cases[] = {
      {"/media/usb/Maps/a.map", true, "E:/Maps/a.map"},
      {"/media/usb", true, "E:/"},
      {"/media/usb/inner/x", true, "G:/x"},  // the longest root wins
      {"/media/usbother/x", true, "C:/media/usbother/x"},
      {"/", true, "C:/"},
      {"relative/x", false, ""},
  };
  for (const Case& c : cases) {
    std::string path;
    EXPECT_EQ(plat::fromNative(c.native, &path), c.ok) << c.native;
    if (c.ok) {
      EXPECT_EQ(path, c.path) << c.native;
    }
  }
}

TEST(Drives, TableFollowsTheVariable) {
  {
    // Given out of order to show that the table comes back sorted by letter. C is named too, and
    // replaces the usual root instead of adding a second C, hence three entries.
    ScopedEnv env("SEYVAN_DRIVES", "E=/a;D=/b;C=/sandbox/c");
    const auto table = plat::Drives();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].letter, 'C');
    EXPECT_EQ(table[0].root, "/sandbox/c");
    EXPECT_EQ(table[1].letter, 'D');
    EXPECT_EQ(table[1].kind, plat::DriveKind::Removable);
    EXPECT_EQ(table[2].letter, 'E');
    std::string n;
    // The conversion must use the replaced root of C as well, not just list it.
    EXPECT_TRUE(plat::toNative("C:/x", &n));
    EXPECT_EQ(n, "/sandbox/c/x");
  }
  {
    ScopedEnv env("SEYVAN_DRIVES", "");
    const auto table = plat::Drives();
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table[0].letter, 'C');
    EXPECT_EQ(table[0].root, "/");
    // Accepts any number of further drives, even none, as long as their letters start at D and
    // none of them is Fixed.
    for (const auto& d : table) {
      if (d.letter != 'C') {
        EXPECT_GE(d.letter, 'D');
        EXPECT_NE(d.kind, plat::DriveKind::Fixed);
      }
    }
    // Letters stay the same within a run.
    plat::ReloadDrives();
    const auto again = plat::Drives();
    // Sizes are asserted first because the loop indexes both tables with the same i.
    ASSERT_EQ(again.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
      EXPECT_EQ(again[i].letter, table[i].letter);
      EXPECT_EQ(again[i].root, table[i].root);
    }
  }
}

}  // namespace

namespace {

TEST(Drives, EnvironmentMarksOpticalVolumes) {
  // The suffix comes off before the root is tidied: "/srv/iso/,cdrom" becomes "/srv/iso/" and then
  // "/srv/iso". For H nothing remains, so there is no such drive, while ",cdromx" stays part of
  // G's path.
  ScopedEnv env("SEYVAN_DRIVES", "E=/media/usb;F=/srv/iso/,cdrom;G=/srv/a,cdromx;H=,cdrom");
  struct Case {
    char letter;
    bool present;
    const char* root;
    plat::DriveKind kind;
  } cases[] = {
      {'E', true, "/media/usb", plat::DriveKind::Removable},
      {'F', true, "/srv/iso", plat::DriveKind::CdRom},
      {'G', true, "/srv/a,cdromx", plat::DriveKind::Removable},  // only the exact suffix marks
      {'H', false, "", plat::DriveKind::Fixed},                  // no folder left
  };
  for (const Case& c : cases) {
    plat::DriveEntry d;
    ASSERT_EQ(plat::FindDrive(c.letter, &d), c.present) << c.letter;
    // An absent drive has no entry to compare, so the root and kind in H's row are mere fillers.
    if (!c.present) continue;
    EXPECT_EQ(d.root, c.root) << c.letter;
    EXPECT_EQ(d.kind, c.kind) << c.letter;
  }
  std::string native;
  // Confirms that path conversion sees the root without the marker.
  ASSERT_TRUE(plat::toNative("F:\\Maps\\a.map", &native));
  EXPECT_EQ(native, "/srv/iso/Maps/a.map");
}

}  // namespace

namespace {

TEST(Drives, DriveTypeFollowsTheTable) {
  // C is not named here, yet the table still has it as the fixed drive.
  ScopedEnv env("SEYVAN_DRIVES", "E=/media/usb;F=/srv/iso,cdrom");
  // A letter followed by a colon is enough, in either case and with or without a path. A
  // well-formed letter that the table lacks, such as "Z:", has no root directory; text without
  // that form, such as "E", "1:\\" or "WPD:", is of unknown type.
  struct Case {
    const char* drive;
    UINT type;
  } cases[] = {
      {"C:\\", DRIVE_FIXED},     {"c:", DRIVE_FIXED},
      {"E:\\", DRIVE_REMOVABLE}, {"e:/Maps", DRIVE_REMOVABLE},
      {"F:\\", DRIVE_CDROM},     {"G:\\", DRIVE_NO_ROOT_DIR},
      {"Z:", DRIVE_NO_ROOT_DIR}, {"WPD:\\Dev\\Card\\", DRIVE_UNKNOWN},
      {"E", DRIVE_UNKNOWN},      {"", DRIVE_UNKNOWN},
      {nullptr, DRIVE_UNKNOWN},  {"1:\\", DRIVE_UNKNOWN},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::DriveType(c.drive), c.type) << (c.drive ? c.drive : "(null)");
}

}  // namespace

namespace {

// The start-up record's way to a unit path: the same answer as fromNative for
// folders that exist, whether the table is read, not read yet, or replaced by
// SEYVAN_DRIVES; relative paths and NULL are refused.
TEST(Drives, ExistingFolderMapsLikeFromNative) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const std::string tmp = ::testing::TempDir();
  // The second table maps a folder that exists and one that does not, so the lookup also has to
  // cope with a root missing from the disk.
  for (const char* drives : {"", "E=/tmp;F=/nonexistent"}) {
    ScopedEnv env("SEYVAN_DRIVES", drives);
    for (const std::string& native :
         {std::string("/"), std::string(cwd), tmp, std::string("/tmp"), std::string("/proc/self")}) {
      // The order matters: the first pass starts from a reloaded table, and its call to fromNative
      // leaves the table read for the second pass.
      for (const bool reread : {true, false}) {
        SCOPED_TRACE(std::string(drives) + " " + native + (reread ? " (table not read)" : " (table read)"));
        if (reread) plat::ReloadDrives();
        std::string fast;
        // Called before fromNative, which would otherwise read the table first and leave the
        // unread case untested.
        ASSERT_TRUE(plat::fromNativeExisting(native.c_str(), &fast));
        std::string slow;
        ASSERT_TRUE(plat::fromNative(native.c_str(), &slow));
        EXPECT_EQ(fast, slow);
      }
    }
  }
  {
    // The loop above compares the two functions with each other and would miss an error they
    // share, so one answer is fixed here: a folder that is itself a drive's root maps to "E:/",
    // with the slash.
    ScopedEnv env("SEYVAN_DRIVES", "E=/tmp");
    std::string path;
    ASSERT_TRUE(plat::fromNativeExisting("/tmp", &path));
    EXPECT_EQ(path, "E:/");
  }
  std::string path;
  EXPECT_FALSE(plat::fromNativeExisting("relative/x", &path));
  EXPECT_FALSE(plat::fromNativeExisting(nullptr, &path));
}

}  // namespace
