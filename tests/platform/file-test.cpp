// Opening a file whose kind comes from outside: only a regular file of that very
// name opens, at once; links, pipes, devices and folders are refused without
// waiting, and the open keeps writers out while it reads.
#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/Sandbox.h"
#include "platform/fileshare.h"
#include "platform/lasterror.h"

namespace {

class RegularFiles : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    ASSERT_TRUE(sandbox::WriteFile(Path("plain.txt"), "line 1\r\nline 2\r\n"));
    ASSERT_EQ(symlink(Path("plain.txt").c_str(), Path("link.txt").c_str()), 0);
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
    // A writer holds the pipe open: a read of it would wait for ever.
    pipe_writer_ = open(Path("pipe").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(pipe_writer_, 0);
  }
  void TearDown() override {
    if (pipe_writer_ >= 0) close(pipe_writer_);
    EXPECT_EQ(plat::ShareOpenCount(), 0);
    SandboxedTest::TearDown();
  }
  int pipe_writer_ = -1;
};

TEST_F(RegularFiles, OnlyARegularFileOfThatVeryNameOpens) {
  const struct {
    const char* name;
    bool opens;
    DWORD error;
  } cases[] = {
      {"plain.txt", true, ERROR_SUCCESS},           {"link.txt", false, ERROR_ACCESS_DENIED},
      {"pipe", false, ERROR_ACCESS_DENIED},         {"folder", false, ERROR_ACCESS_DENIED},
      {"missing.txt", false, ERROR_FILE_NOT_FOUND}, {"none/missing.txt", false, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    const std::string p = Path(c.name);
    EXPECT_EQ(plat::FileIsRegular(p.c_str()), c.opens) << c.name;
    EXPECT_EQ(plat::GetLastError(), c.error) << c.name;
    HANDLE h = plat::FileOpenRegular(p.c_str());
    EXPECT_EQ(h != nullptr, c.opens) << c.name;
    EXPECT_EQ(plat::GetLastError(), c.error) << c.name;
    if (h != nullptr) {
      char buf[64];
      DWORD done = 0;
      EXPECT_TRUE(plat::FileRead(h, buf, sizeof buf, &done));
      EXPECT_EQ(std::string(buf, done), "line 1\r\nline 2\r\n");
      EXPECT_TRUE(plat::FileClose(h));
    }
  }
  EXPECT_TRUE(plat::FileIsRegular("C:/dev/null") == false);
  EXPECT_EQ(plat::FileOpenRegular("C:/dev/null"), nullptr);
  EXPECT_EQ(plat::GetLastError(), ERROR_ACCESS_DENIED);
}

// A stream opened "wbx" takes only a free name: whatever stands there, a file or
// a link (to a file, or leading nowhere), stays as it is and the open fails, so
// nothing is written through a name another process planted.
TEST_F(RegularFiles, ANewOnlyStreamTakesOnlyAFreeName) {
  ASSERT_EQ(symlink(Path("absent-target.txt").c_str(), Path("dangling.txt").c_str()), 0);
  for (const char* name : {"plain.txt", "link.txt", "dangling.txt"}) {
    EXPECT_EQ(plat::StreamOpen(Path(name).c_str(), "wbx"), nullptr) << name;
    EXPECT_EQ(plat::GetLastError(), ERROR_FILE_EXISTS) << name;
  }
  EXPECT_EQ(sandbox::ReadFile(Path("plain.txt")), "line 1\r\nline 2\r\n");
  struct stat st;
  EXPECT_NE(lstat(Path("absent-target.txt").c_str(), &st), 0) << "a dangling link was followed";

  FILE* f = plat::StreamOpen(Path("fresh.txt").c_str(), "wbx");
  ASSERT_NE(f, nullptr);
  ASSERT_GE(std::fputs("new", f), 0);
  ASSERT_EQ(std::fclose(f), 0);
  EXPECT_EQ(sandbox::ReadFile(Path("fresh.txt")), "new");
  // Without 'x' the same stream still replaces what is there.
  f = plat::StreamOpen(Path("fresh.txt").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fclose(f), 0);
  EXPECT_EQ(sandbox::ReadFile(Path("fresh.txt")), "");
}

TEST_F(RegularFiles, TheOpenKeepsWritersAndMovesOutButLetsReadersIn) {
  HANDLE h = plat::FileOpenRegular(Path("plain.txt").c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(plat::FileAppendAtomic(Path("plain.txt").c_str(), nullptr, 0, "x", 1));
  EXPECT_EQ(plat::GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(plat::FileMoveReplace(Path("plain.txt").c_str(), Path("moved.txt").c_str()));
  EXPECT_EQ(plat::GetLastError(), ERROR_SHARING_VIOLATION);
  HANDLE r = plat::FileOpen(Path("plain.txt").c_str(), plat::GENERIC_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING);
  EXPECT_NE(r, nullptr);
  if (r != nullptr) {
    EXPECT_TRUE(plat::FileClose(r));
  }
  // A handle of this kind refuses to write.
  DWORD done = 0;
  EXPECT_FALSE(plat::FileWrite(h, "x", 1, &done));
  EXPECT_TRUE(plat::FileClose(h));
  EXPECT_TRUE(plat::FileAppendAtomic(Path("plain.txt").c_str(), nullptr, 0, "x", 1));
  EXPECT_EQ(sandbox::ReadFile(Path("plain.txt")), "line 1\r\nline 2\r\nx");
}

// A downloaded program is made runnable by its owner alone: group and others
// lose every bit, the owner's write bit stays as it was, and only a regular file
// of that very name is changed (a link, and what it points to, stay as they are).
TEST_F(RegularFiles, AProgramBecomesRunnableByItsOwnerAlone) {
  const struct {
    mode_t before;
    mode_t after;
  } modes[] = {{0644, 0700}, {0666, 0700}, {0777, 0700}, {0444, 0500}, {0400, 0500}, {0755, 0700}};
  for (const auto& m : modes) {
    ASSERT_EQ(chmod(Path("plain.txt").c_str(), m.before), 0);
    EXPECT_TRUE(plat::FileMakeOwnerExecutable(Path("plain.txt").c_str())) << std::oct << m.before;
    struct stat st {};
    ASSERT_EQ(stat(Path("plain.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, m.after) << std::oct << m.before;
  }
  ASSERT_EQ(chmod(Path("plain.txt").c_str(), 0644), 0);
  const struct {
    const char* name;
    DWORD error;
  } refused[] = {{"link.txt", ERROR_ACCESS_DENIED},
                 {"pipe", ERROR_ACCESS_DENIED},
                 {"folder", ERROR_ACCESS_DENIED},
                 {"missing.txt", ERROR_FILE_NOT_FOUND},
                 {"none/missing.txt", ERROR_PATH_NOT_FOUND}};
  for (const auto& r : refused) {
    EXPECT_FALSE(plat::FileMakeOwnerExecutable(Path(r.name).c_str())) << r.name;
    EXPECT_EQ(plat::GetLastError(), r.error) << r.name;
  }
  struct stat st {};
  ASSERT_EQ(stat(Path("plain.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);  // the link's target is untouched
  ASSERT_EQ(stat(Path("folder").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // A unit that is no drive is refused like every other file call.
  EXPECT_FALSE(plat::FileMakeOwnerExecutable("FTP1:/setup"));
  EXPECT_EQ(plat::GetLastError(), 123u);
}

}  // namespace

// What FileOpen answers for each creation mode and each kind of thing at the name:
// the same codes whether the open or a look before it finds them, and nothing at
// the name is changed by an open that fails.
class OpenAnswers : public RegularFiles {
 protected:
  void SetUp() override {
    RegularFiles::SetUp();
    ASSERT_TRUE(sandbox::WriteFile(Path("readonly.txt"), "kept"));
    ASSERT_EQ(chmod(Path("readonly.txt").c_str(), 0444), 0);
    ASSERT_EQ(symlink(Path("absent-target.txt").c_str(), Path("dangling.txt").c_str()), 0);
  }
};

TEST_F(OpenAnswers, EachModeGivesTheCodeOfWhatStandsAtTheName) {
  constexpr DWORD R = plat::GENERIC_READ;
  constexpr DWORD RW = plat::GENERIC_READ | plat::GENERIC_WRITE;
  constexpr DWORD W = plat::GENERIC_WRITE;
  const struct {
    const char* name;
    DWORD access;
    DWORD creation;
    DWORD error;  // ERROR_SUCCESS: it opens
  } cases[] = {
      {"plain.txt", R, plat::OPEN_EXISTING, ERROR_SUCCESS},
      {"readonly.txt", R, plat::OPEN_EXISTING, ERROR_SUCCESS},
      {"link.txt", R, plat::OPEN_EXISTING, ERROR_SUCCESS},
      {"pipe", R, plat::OPEN_EXISTING, ERROR_SUCCESS},
      {"dangling.txt", R, plat::OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {"folder", R, plat::OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"missing.txt", R, plat::OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {"none/missing.txt", R, plat::OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {"readonly.txt", RW, plat::OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"folder", RW, plat::OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"readonly.txt", R, plat::TRUNCATE_EXISTING, ERROR_ACCESS_DENIED},
      {"folder", R, plat::TRUNCATE_EXISTING, ERROR_ACCESS_DENIED},
      {"missing.txt", W, plat::TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND},
      {"plain.txt", W, plat::CREATE_NEW, ERROR_FILE_EXISTS},
      {"readonly.txt", W, plat::CREATE_NEW, ERROR_FILE_EXISTS},
      {"link.txt", W, plat::CREATE_NEW, ERROR_FILE_EXISTS},
      {"dangling.txt", W, plat::CREATE_NEW, ERROR_FILE_EXISTS},
      {"pipe", W, plat::CREATE_NEW, ERROR_FILE_EXISTS},
      {"folder", W, plat::CREATE_NEW, ERROR_ACCESS_DENIED},
      {"none/new.txt", W, plat::CREATE_NEW, ERROR_PATH_NOT_FOUND},
      {"readonly.txt", W, plat::CREATE_ALWAYS, ERROR_ACCESS_DENIED},
      {"folder", W, plat::CREATE_ALWAYS, ERROR_ACCESS_DENIED},
      {"none/new.txt", W, plat::CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {"readonly.txt", RW, plat::OPEN_ALWAYS, ERROR_ACCESS_DENIED},
      {"folder", RW, plat::OPEN_ALWAYS, ERROR_ACCESS_DENIED},
      {"plain.txt", RW, 0, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    const std::string p = Path(c.name);
    HANDLE h = plat::FileOpen(p.c_str(), c.access, plat::FILE_SHARE_READ, c.creation);
    EXPECT_EQ(h != nullptr, c.error == ERROR_SUCCESS) << c.name << " " << c.creation;
    EXPECT_EQ(plat::GetLastError(), c.error) << c.name << " " << c.creation;
    if (h != nullptr) {
      EXPECT_TRUE(plat::FileClose(h));
    }
  }
  EXPECT_EQ(sandbox::ReadFile(Path("plain.txt")), "line 1\r\nline 2\r\n");
  EXPECT_EQ(sandbox::ReadFile(Path("readonly.txt")), "kept");
  struct stat st;
  EXPECT_NE(lstat(Path("absent-target.txt").c_str(), &st), 0);
  EXPECT_NE(lstat(Path("missing.txt").c_str(), &st), 0);
  ASSERT_EQ(stat(Path("folder").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(OpenAnswers, TheFreeModesCreateOrTruncateOnlyWhatTheyMay) {
  const struct {
    DWORD creation;
    const char* before;  // nullptr: missing
    const char* after;
  } cases[] = {
      {plat::CREATE_NEW, nullptr, ""},     {plat::CREATE_ALWAYS, nullptr, ""}, {plat::CREATE_ALWAYS, "old", ""},
      {plat::OPEN_ALWAYS, nullptr, ""},    {plat::OPEN_ALWAYS, "old", "old"},  {plat::TRUNCATE_EXISTING, "old", ""},
      {plat::OPEN_EXISTING, "old", "old"},
  };
  for (const auto& c : cases) {
    const std::string p = Path("free.txt");
    unlink(p.c_str());
    if (c.before != nullptr) {
      ASSERT_TRUE(sandbox::WriteFile(p, c.before));
    }
    HANDLE h = plat::FileOpen(p.c_str(), plat::GENERIC_READ | plat::GENERIC_WRITE, 0, c.creation);
    ASSERT_NE(h, nullptr) << c.creation;
    EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    int64_t size = -1;
    EXPECT_TRUE(plat::FileGetSize(h, &size));
    EXPECT_EQ(size, static_cast<int64_t>(std::string(c.after).size())) << c.creation;
    EXPECT_TRUE(plat::FileClose(h));
    EXPECT_EQ(sandbox::ReadFile(p), c.after) << c.creation;
  }
}

// The open itself never waits on a pipe, but the reads of the handle it gives
// wait for data as any read does.
TEST_F(OpenAnswers, APipeOpensAtOnceAndItsReadsWait) {
  HANDLE h = plat::FileOpen(Path("pipe").c_str(), plat::GENERIC_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(write(pipe_writer_, "abc", 3), 3);
  // The handle's descriptor: the newest one open on the pipe.
  std::string flags;
  for (int fd = 1023; fd > 2 && flags.empty(); --fd) {
    char link[4096] = {};
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(self.c_str(), link, sizeof link - 1);
    if (n <= 0 || std::string(link, static_cast<size_t>(n)) != Path("pipe") || fd == pipe_writer_) continue;
    const std::string info = sandbox::ReadFile("/proc/self/fdinfo/" + std::to_string(fd));
    const size_t at = info.find("flags:");
    ASSERT_NE(at, std::string::npos);
    flags = info.substr(at + 6, info.find('\n', at) - at - 6);
  }
  ASSERT_FALSE(flags.empty());
  EXPECT_EQ(std::stoul(flags, nullptr, 8) & O_NONBLOCK, 0u) << flags;
  char buf[3];
  DWORD done = 0;
  EXPECT_TRUE(plat::FileRead(h, buf, sizeof buf, &done));
  EXPECT_EQ(std::string(buf, done), "abc");
  EXPECT_TRUE(plat::FileClose(h));
}

// A file the open itself makes is the caller's to write, whatever mode the umask
// gave it; a file that was there and is read-only stays refused.
TEST_F(OpenAnswers, AFileTheOpenMakesIsWritableUnderAnyUmask) {
  const struct {
    const char* name;
    DWORD creation;
    const char* made;  // the file the open makes (a link's target)
  } cases[] = {
      {"new-always.txt", plat::CREATE_ALWAYS, "new-always.txt"},
      {"new-open.txt", plat::OPEN_ALWAYS, "new-open.txt"},
      {"dangling.txt", plat::CREATE_ALWAYS, "absent-target.txt"},
  };
  const mode_t before = umask(0277);
  for (const auto& c : cases) {
    HANDLE h = plat::FileOpen(Path(c.name).c_str(), plat::GENERIC_WRITE, 0, c.creation);
    EXPECT_NE(h, nullptr) << c.name << " " << c.creation;
    EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << c.name;
    if (h == nullptr) continue;
    DWORD done = 0;
    EXPECT_TRUE(plat::FileWrite(h, "new", 3, &done));
    EXPECT_EQ(done, 3u);
    EXPECT_TRUE(plat::FileClose(h));
    EXPECT_EQ(sandbox::ReadFile(Path(c.made)), "new") << c.name;
  }
  for (DWORD creation : {plat::CREATE_ALWAYS, plat::OPEN_ALWAYS}) {
    HANDLE h = plat::FileOpen(Path("readonly.txt").c_str(), plat::GENERIC_WRITE, 0, creation);
    EXPECT_EQ(h, nullptr) << creation;
    EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << creation;
    if (h != nullptr) plat::FileClose(h);
  }
  umask(before);
  EXPECT_EQ(sandbox::ReadFile(Path("readonly.txt")), "kept");
}
