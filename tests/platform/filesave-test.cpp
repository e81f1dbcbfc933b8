// The save of a small file of the program's own: the whole new content or the old
// one, never a part, and never a temporary file left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/Sandbox.h"
#include "platform/file.h"
#include "platform/fileshare.h"
#include "platform/lasterror.h"

namespace {

// Tests a whole-file save by its results on disk: each test prepares files in the sandbox, saves
// over them, then reads back contents, modes and leftovers. Save puts the temporary file beside
// the target, as name + ".tmp", so the tests know which path must be gone afterwards. TearDown
// then expects a share count of 0, so a refused save must release its opens just as a successful
// one does.
class FileSave : public SandboxedTest {
 protected:
  bool Save(const std::string& name, const std::string& text, bool private_file = false) {
    return plat::FileSaveWhole(Path(name).c_str(), Path(name + ".tmp").c_str(), text.data(), text.size(), private_file);
  }
  // Uses lstat, so a link is judged itself and not what it points at. A missing file gives -1,
  // which no masked mode (0 to 0777) can equal.
  int Mode(const std::string& name) {
    struct stat st {};
    return lstat(Path(name).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  }
  void TearDown() override {
    EXPECT_EQ(plat::ShareOpenCount(), 0);
    SandboxedTest::TearDown();
  }
};

TEST_F(FileSave, ANewFileGetsTheWholeText) {
  // 70000 bytes is more than 64 KiB (65536), so a save that stopped after one block of that size
  // would fail here.
  const std::string text(70000, 'x');
  ASSERT_TRUE(Save("new.ini", text));
  EXPECT_EQ(sandbox::ReadFile(Path("new.ini")), text);
  EXPECT_FALSE(sandbox::Exists(Path("new.ini.tmp")));
}

TEST_F(FileSave, AnEmptyTextEmptiesTheFile) {
  ASSERT_TRUE(sandbox::WriteFile(Path("a.ini"), "old"));
  ASSERT_TRUE(Save("a.ini", ""));
  EXPECT_EQ(sandbox::ReadFile(Path("a.ini")), "");
}

TEST_F(FileSave, TheOldFileKeepsItsModeUnlessTheSaveIsPrivate) {
  ASSERT_TRUE(sandbox::WriteFile(Path("shared.ini"), "old"));
  ASSERT_EQ(chmod(Path("shared.ini").c_str(), 0644), 0);
  ASSERT_TRUE(Save("shared.ini", "new"));
  EXPECT_EQ(Mode("shared.ini"), 0644);
  ASSERT_TRUE(Save("shared.ini", "secret", true));
  EXPECT_EQ(Mode("shared.ini"), 0600);
  EXPECT_EQ(sandbox::ReadFile(Path("shared.ini")), "secret");
}

TEST_F(FileSave, ALeftoverTemporaryFileIsReplacedNotFollowed) {
  ASSERT_TRUE(sandbox::WriteFile(Path("elsewhere"), "keep"));
  // If the save wrote through this link, "new" would land in "elsewhere", and b.ini could still
  // read as "new" through the moved link. Only the check of "elsewhere" tells the two apart.
  ASSERT_EQ(symlink(Path("elsewhere").c_str(), Path("b.ini.tmp").c_str()), 0);
  ASSERT_TRUE(Save("b.ini", "new"));
  EXPECT_EQ(sandbox::ReadFile(Path("b.ini")), "new");
  EXPECT_EQ(sandbox::ReadFile(Path("elsewhere")), "keep");
}

// A target that may not be replaced stays as it was, and the temporary file goes.
TEST_F(FileSave, ARefusedReplaceKeepsTheTargetAndLeavesNoTemporaryFile) {
  const struct {
    const char* name;
    DWORD error;
  } cases[] = {{"folder", ERROR_ACCESS_DENIED}, {"readonly.ini", ERROR_ACCESS_DENIED}};
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
  ASSERT_TRUE(sandbox::WriteFile(Path("readonly.ini"), "old"));
  // A POSIX rename asks for write permission on the folder, not on the file it replaces, so a
  // rename alone would not refuse a 0444 target.
  ASSERT_EQ(chmod(Path("readonly.ini").c_str(), 0444), 0);
  for (const auto& c : cases) {
    EXPECT_FALSE(Save(c.name, "new")) << c.name;
    EXPECT_EQ(plat::GetLastError(), c.error) << c.name;
    EXPECT_FALSE(sandbox::Exists(Path(std::string(c.name) + ".tmp"))) << c.name;
  }
  EXPECT_EQ(sandbox::ReadFile(Path("readonly.ini")), "old");
}

// A link at the target's name is replaced by the saved file, never followed.
TEST_F(FileSave, ALinkAtTheTargetIsReplacedNotFollowed) {
  ASSERT_TRUE(sandbox::WriteFile(Path("elsewhere"), "keep"));
  ASSERT_EQ(symlink(Path("elsewhere").c_str(), Path("l.ini").c_str()), 0);
  ASSERT_TRUE(Save("l.ini", "new"));
  struct stat st {};
  // stat would follow a surviving link and report the regular file behind it, so only lstat proves
  // the link is gone.
  ASSERT_EQ(lstat(Path("l.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(sandbox::ReadFile(Path("l.ini")), "new");
  EXPECT_EQ(sandbox::ReadFile(Path("elsewhere")), "keep");
}

// The system's own names are saved as they stand: a backslash is part of a name.
TEST_F(FileSave, ANativeNameIsSavedAsItStands) {
  const std::string name = Path("a\\b.ini");
  ASSERT_TRUE(plat::FileSaveWholeNative(name, name + ".tmp", "new", 3));
  EXPECT_EQ(sandbox::ReadFile(name), "new");
  EXPECT_FALSE(sandbox::Exists(name + ".tmp"));
  // A backslash taken as a separator would need a folder "a" for "b.ini".
  EXPECT_FALSE(sandbox::Exists(Path("a")));
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  EXPECT_FALSE(plat::FileSaveWholeNative(name, name + ".tmp", "other", 5));
  EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(sandbox::ReadFile(name), "new");
  EXPECT_FALSE(sandbox::Exists(name + ".tmp"));
}

TEST_F(FileSave, AMissingFolderFailsWithNothingWritten) {
  EXPECT_FALSE(Save("none/c.ini", "new"));
  EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(sandbox::Exists(Path("none")));
}

}  // namespace
