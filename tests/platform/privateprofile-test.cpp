#include "platform/privateprofile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "common/ChildProcess.h"
#include "common/Sandbox.h"
#include "platform/fileshare.h"
#include "platform/lasterror.h"

namespace {

class PrivateProfileTest : public SandboxedTest {
 protected:
  std::string File() const { return Path("p.ini"); }
};

// A list that fills the buffer up to its last byte and still has items left must be
// cut inside the buffer: two closing NULs at size - 2 and size - 1, result size - 2.
TEST_F(PrivateProfileTest, KeyListCutWhereTheLastItemEndsOneShortOfTheBuffer) {
  ASSERT_TRUE(sandbox::WriteFile(File(), "[S]\r\nabcdefgh=1\r\nx=2\r\n"));
  struct Caso {
    DWORD size;
    DWORD expected;
    std::string bytes;
  };
  const Caso casos[] = {
      {10, 8, std::string("abcdefgh\0", 10)},        // "abcdefgh\0" fills 9 of 10, "x" follows
      {11, 9, std::string("abcdefgh\0\0", 11)},      // the cut falls just behind the first item
      {12, 11, std::string("abcdefgh\0x\0\0", 12)},  // everything fits
      {2, 0, std::string("\0\0", 2)},
  };
  for (const Caso& c : casos) {
    char buf[32];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(plat::GetPrivateProfileStringA("S", nullptr, "", buf, c.size, File().c_str()), c.expected)
        << "size " << c.size;
    EXPECT_EQ(std::string(buf, c.bytes.size()), c.bytes) << "size " << c.size;
    // Nothing written past the buffer given.
    EXPECT_EQ(buf[c.size], 'Z') << "size " << c.size;
  }
}

TEST_F(PrivateProfileTest, SectionListCutTheSameWay) {
  ASSERT_TRUE(sandbox::WriteFile(File(), "[abcdefgh]\r\nk=1\r\n[x]\r\n"));
  char buf[16];
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(plat::GetPrivateProfileStringA(nullptr, nullptr, "", buf, 10, File().c_str()), 8u);
  EXPECT_EQ(std::string(buf, 10), std::string("abcdefgh\0", 10));
  EXPECT_EQ(buf[10], 'Z');
}

// A value, key or section that would add a line of its own is refused and the file
// keeps what it held.
TEST_F(PrivateProfileTest, NothingWrittenCanAddALine) {
  ASSERT_TRUE(plat::WritePrivateProfileStringA("S", "k", "v", File().c_str()));
  const std::string antes = sandbox::ReadFile(File());
  ASSERT_EQ(antes, "[S]\r\nk=v\r\n");
  struct Caso {
    const char* section;
    const char* key;
    const char* value;
  };
  const Caso casos[] = {
      {"S", "k", "a\r\n[T]\r\nx=1"}, {"S", "k", "a\nb"}, {"S", "k", "a\rb"}, {"S]x", "k", "v"},
      {"S\r\n", "k", "v"},           {"S", "k=j", "v"},  {"S", "k\n", "v"},  {"S", "[T]", "v"},
  };
  for (const Caso& c : casos) {
    plat::SetLastError(0);
    EXPECT_FALSE(plat::WritePrivateProfileStringA(c.section, c.key, c.value, File().c_str()))
        << c.section << "|" << c.key << "|" << c.value;
    EXPECT_EQ(plat::GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(sandbox::ReadFile(File()), antes);

  char buf[32];
  EXPECT_EQ(plat::GetPrivateProfileStringA("S", "k", "", buf, sizeof buf, File().c_str()), 1u);
  EXPECT_STREQ(buf, "v");
}

TEST_F(PrivateProfileTest, RemovingKeysAndSections) {
  ASSERT_TRUE(plat::WritePrivateProfileStringA("A", "a", "1", File().c_str()));
  ASSERT_TRUE(plat::WritePrivateProfileStringA("B", "b", "2", File().c_str()));
  ASSERT_TRUE(plat::WritePrivateProfileStringA("A", "c", "3", File().c_str()));
  EXPECT_EQ(sandbox::ReadFile(File()), "[A]\r\na=1\r\nc=3\r\n[B]\r\nb=2\r\n");
  ASSERT_TRUE(plat::WritePrivateProfileStringA("A", "a", nullptr, File().c_str()));
  EXPECT_EQ(sandbox::ReadFile(File()), "[A]\r\nc=3\r\n[B]\r\nb=2\r\n");
  ASSERT_TRUE(plat::WritePrivateProfileStringA("A", nullptr, nullptr, File().c_str()));
  EXPECT_EQ(sandbox::ReadFile(File()), "[B]\r\nb=2\r\n");
}

}  // namespace

namespace {

int ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

}  // namespace

// A save writes a new file beside the profile and renames it over: a link planted
// at that name is never written through, a new profile starts private and an
// existing one keeps its mode.
TEST_F(PrivateProfileTest, SavesNeverWriteThroughALinkAndKeepTheMode) {
  ASSERT_TRUE(sandbox::WriteFile(Path("victim"), "precious"));
  ASSERT_EQ(symlink(Path("victim").c_str(), (File() + ".$$$").c_str()), 0);
  ASSERT_TRUE(plat::WritePrivateProfileStringA("S", "k", "v", File().c_str()));
  EXPECT_EQ(sandbox::ReadFile(Path("victim")), "precious");
  EXPECT_EQ(sandbox::ReadFile(File()), "[S]\r\nk=v\r\n");
  EXPECT_EQ(ModeOf(File()), 0600);
  EXPECT_FALSE(sandbox::Exists(File() + ".$$$"));
  ASSERT_EQ(chmod(File().c_str(), 0640), 0);
  ASSERT_TRUE(plat::WritePrivateProfileStringA("S", "k", "w", File().c_str()));
  EXPECT_EQ(ModeOf(File()), 0640);
}

namespace {

// The folder lock of a change held by another process: a write of this process
// waits for it (the kernel lists its request as waiting), then reads what the other
// process saved and keeps it. A write that did not wait would save over it.
TEST_F(PrivateProfileTest, AWriteWaitsForAnotherProcesssChangeAndKeepsIt) {
  ASSERT_TRUE(sandbox::WriteFile(File(), "[S]\r\na=1\r\n"));
  ChildProcess child([&](ChildChannel& ch) {
    plat::FolderChangeLock lock(Dir());
    if (!lock.Held()) return 1;
    ch.Send("locked");
    ch.Receive();
    // The other process's save, made while it holds the lock.
    return sandbox::WriteFile(File(), "[S]\r\na=1\r\nc=3\r\n") ? 0 : 1;
  });
  ASSERT_EQ(child.Receive(), "locked");
  struct stat st {};
  ASSERT_EQ(stat(Dir().c_str(), &st), 0);
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  BOOL result = 0;
  std::atomic<bool> finished{false};
  std::thread writer([&] {
    result = plat::WritePrivateProfileStringA("S", "p", "2", File().c_str());
    finished = true;
  });
  bool waiting = false;
  while (!waiting && !finished) {
    const std::string locks = sandbox::ReadFile("/proc/locks");
    for (size_t p = locks.find("-> FLOCK"); p != std::string::npos; p = locks.find("-> FLOCK", p + 1)) {
      const size_t end = locks.find('\n', p);
      if (locks.substr(p, end - p).find(inode) != std::string::npos) waiting = true;
    }
    std::this_thread::yield();
  }
  EXPECT_TRUE(waiting) << "the write did not wait for the other process's change";
  child.Send("go");
  EXPECT_EQ(child.Wait(), 0);
  writer.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(sandbox::ReadFile(File()), "[S]\r\na=1\r\nc=3\r\np=2\r\n");
}

// A profile that is there but cannot be read is never replaced by the one line a
// write would make of it: the write fails and the file keeps its text.
TEST_F(PrivateProfileTest, AProfileThatCannotBeReadIsNeverReplaced) {
  const std::string folder = Path("shared");
  const std::string f = folder + "/p.ini";
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  ASSERT_EQ(chmod(Dir().c_str(), 0711), 0);
  ASSERT_TRUE(sandbox::WriteFile(f, "[S]\r\nk=precious\r\n"));
  ASSERT_EQ(chmod(f.c_str(), 0200), 0);  // its owner may write it, nobody may read it
  ChildProcess child([&](ChildChannel&) {
    // The super-user reads anything: the write runs as an ordinary user then.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;
    if (plat::WritePrivateProfileStringA("S", "n", "1", f.c_str())) return 1;
    return plat::GetLastError() == ERROR_ACCESS_DENIED ? 0 : 3;
  });
  EXPECT_EQ(child.Wait(), 0);
  ASSERT_EQ(chmod(f.c_str(), 0600), 0);
  ASSERT_EQ(chmod(Dir().c_str(), 0700), 0);
  EXPECT_EQ(sandbox::ReadFile(f), "[S]\r\nk=precious\r\n");
  EXPECT_FALSE(sandbox::Exists(f + ".$$$"));
}

}  // namespace

namespace {

// In a folder that others may open, whoever opens it may lock it: a write there
// takes no folder lock, so a lock held on it by another process never keeps the
// write waiting.
TEST_F(PrivateProfileTest, AWriteInAFolderOthersMayOpenNeverWaitsForTheirLock) {
  const std::string folder = Path("open");
  const std::string f = folder + "/p.ini";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  ChildProcess child([&](ChildChannel& ch) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) return 1;
    ch.Send("locked");
    ch.Receive();
    close(fd);
    return 0;
  });
  ASSERT_EQ(child.Receive(), "locked");
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  BOOL result = 0;
  std::atomic<bool> finished{false};
  std::thread writer([&] {
    result = plat::WritePrivateProfileStringA("S", "k", "v", f.c_str());
    finished = true;
  });
  bool waiting = false;
  while (!waiting && !finished) {
    const std::string locks = sandbox::ReadFile("/proc/locks");
    for (size_t p = locks.find("-> FLOCK"); p != std::string::npos; p = locks.find("-> FLOCK", p + 1)) {
      const size_t end = locks.find('\n', p);
      if (locks.substr(p, end - p).find(inode) != std::string::npos) waiting = true;
    }
    std::this_thread::yield();
  }
  EXPECT_FALSE(waiting) << "the write waited for a lock anybody could take";
  child.Send("go");
  EXPECT_EQ(child.Wait(), 0);
  writer.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(sandbox::ReadFile(f), "[S]\r\nk=v\r\n");
}

struct FolderCase {
  const char* name;
  int mode;
  bool held;
};

class FolderLocks : public PrivateProfileTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderLocks, OnlyAFolderNobodyElseMayOpenIsLocked) {
  const FolderCase c = GetParam();
  const std::string folder = Path("f");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(chmod(folder.c_str(), static_cast<mode_t>(c.mode)), 0);
  plat::FolderChangeLock lock(folder);
  EXPECT_EQ(lock.Held(), c.held);
}

INSTANTIATE_TEST_SUITE_P(Modes, FolderLocks,
                         ::testing::Values(FolderCase{"Private", 0700, true}, FolderCase{"GroupMayRead", 0750, false},
                                           FolderCase{"OthersMayRead", 0705, false},
                                           FolderCase{"OthersMayOnlyPass", 0711, true}),
                         [](const ::testing::TestParamInfo<FolderCase>& i) { return std::string(i.param.name); });

}  // namespace
