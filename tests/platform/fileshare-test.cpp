// Share modes between two processes, the temporary file of a save (exclusive,
// private, never through a link, held until its commit), whole appended records
// from two processes and the rotation of a file another process writes. The other
// process is a fork held at each step by a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/ChildProcess.h"
#include "common/Sandbox.h"
#include "platform/file.h"
#include "platform/fileshare.h"
#include "platform/lasterror.h"

namespace {

using plat::FILE_SHARE_DELETE;
using plat::FILE_SHARE_READ;
using plat::FILE_SHARE_WRITE;
using plat::GENERIC_READ;
using plat::GENERIC_WRITE;

class FileShareProcesses : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    ASSERT_TRUE(sandbox::WriteFile(Path("f.bin"), "original"));
  }
  void TearDown() override {
    EXPECT_EQ(plat::ShareOpenCount(), 0);
    SandboxedTest::TearDown();
  }
};

int Mode(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A child that opens path with (access, share), says "held" or "fail <code>",
// and closes when told "release".
int HoldWithHandle(ChildChannel& ch, const std::string& path, DWORD access, DWORD share) {
  HANDLE h = plat::FileOpen(path.c_str(), access, share, plat::OPEN_EXISTING);
  if (h == nullptr) {
    ch.Send("fail " + std::to_string(plat::GetLastError()));
    return 1;
  }
  ch.Send("held");
  ch.Receive();
  plat::FileClose(h);
  ch.Send("closed");
  return 0;
}

struct OpenCase {
  const char* name;
  DWORD held_access, held_share;
  DWORD access, share;
  bool opens;
};

class CrossProcessOpen : public FileShareProcesses, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(CrossProcessOpen, TheSecondProcessIsJudgedByTheFirstOnesShareMode) {
  const OpenCase c = GetParam();
  const std::string f = Path("f.bin");
  ChildProcess child([&](ChildChannel& ch) { return HoldWithHandle(ch, f, c.held_access, c.held_share); });
  ASSERT_EQ(child.Receive(), "held");
  HANDLE h = plat::FileOpen(f.c_str(), c.access, c.share, plat::OPEN_EXISTING);
  if (c.opens) {
    EXPECT_NE(h, nullptr) << plat::GetLastError();
  } else {
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  if (h != nullptr) plat::FileClose(h);
  child.Send("release");
  EXPECT_EQ(child.Receive(), "closed");
  EXPECT_EQ(child.Wait(), 0);
  // Once the other process let go, every open passes again.
  h = plat::FileOpen(f.c_str(), c.access, c.share, plat::OPEN_EXISTING);
  EXPECT_NE(h, nullptr);
  plat::FileClose(h);
  EXPECT_EQ(sandbox::ReadFile(f), "original");
}

constexpr DWORD R = GENERIC_READ;
constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ;
constexpr DWORD SW = FILE_SHARE_WRITE;
constexpr DWORD SD = FILE_SHARE_DELETE;

INSTANTIATE_TEST_SUITE_P(Modes, CrossProcessOpen,
                         ::testing::Values(OpenCase{"ReadersShareReading", R, SR, R, SR, true},
                                           OpenCase{"AWriterKeepsReadersOut", W, 0, R, SR | SW, false},
                                           OpenCase{"AReaderKeepsWritersOut", R, SR, W, SR, false},
                                           OpenCase{"AStreamReaderLetsAWriterIn", R, SR | SW, W, SR, true},
                                           OpenCase{"TwoStreamWritersExcludeEachOther", W, SR, W, SR, false},
                                           OpenCase{"AnOpenKeepingAllOutMeetsAStreamReader", R, SR | SW, R, 0, false},
                                           OpenCase{"AnOpenKeepingReadersOutMeetsAReader", R, SR | SW, W, SW, false},
                                           OpenCase{"AppendersShareEverything", W, SR | SW | SD, W, SR | SW | SD, true},
                                           OpenCase{"AnOpenKeepingReadersOutLetsAWriterIn", W, SR | SW, R, SW, true}),
                         [](const ::testing::TestParamInfo<OpenCase>& i) { return std::string(i.param.name); });

struct RaceCase {
  const char* name;
  DWORD mine_access, mine_share, theirs_access, theirs_share;
};

class OpensAtTheSameMoment : public FileShareProcesses, public ::testing::WithParamInterface<RaceCase> {};

// Two processes open one file at the same moment, in modes that exclude each
// other and where only the marks can tell (the other side takes no flock; some
// modes ask about marks lying apart, with a mark between them that is no
// conflict): each round, never both get it, and a refusal is always 32.
TEST_P(OpensAtTheSameMoment, AreNeverBothAdmitted) {
  const RaceCase c = GetParam();
  const std::string f = Path("f.bin");
  ChildProcess child([&](ChildChannel& ch) {
    while (ch.Receive() == "go") {
      HANDLE h = plat::FileOpen(f.c_str(), c.theirs_access, c.theirs_share, plat::OPEN_EXISTING);
      ch.Send(h != nullptr ? "held" : "refused " + std::to_string(plat::GetLastError()));
      const std::string next = ch.Receive();
      if (h != nullptr) plat::FileClose(h);
      if (next != "close") return 1;
      ch.Send("closed");
    }
    return 0;
  });
  int both = 0;
  int mine = 0;
  int theirs = 0;
  for (int round = 0; round < 300; ++round) {
    child.Send("go");
    HANDLE h = plat::FileOpen(f.c_str(), c.mine_access, c.mine_share, plat::OPEN_EXISTING);
    const DWORD le = plat::GetLastError();
    const std::string answer = child.Receive();
    if (h == nullptr) {
      EXPECT_EQ(le, static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << round;
    }
    if (answer != "held") {
      EXPECT_EQ(answer, "refused 32") << round;
    }
    if (h != nullptr && answer == "held") ++both;
    if (h != nullptr) ++mine;
    if (answer == "held") ++theirs;
    if (h != nullptr) plat::FileClose(h);
    child.Send("close");
    ASSERT_EQ(child.Receive(), "closed");
  }
  EXPECT_EQ(both, 0);
  // Both may be refused in a round, yet not in every one: the marks do let one in.
  EXPECT_GT(mine + theirs, 0);
  child.Send("end");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(sandbox::ReadFile(f), "original");
}

INSTANTIATE_TEST_SUITE_P(Modes, OpensAtTheSameMoment,
                         ::testing::Values(RaceCase{"AWriterSharingWritesAndAReaderKeepingWritersOut", GENERIC_WRITE,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ},
                                           RaceCase{"AWriterKeepingWritersOutAndAnAppender", GENERIC_WRITE,
                                                    FILE_SHARE_READ, GENERIC_WRITE,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
                                           RaceCase{"AReaderKeepingReadersOutAndAReader", GENERIC_READ,
                                                    FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE},
                                           RaceCase{"AWriterKeepingAllOutAndAReader", GENERIC_WRITE, 0, GENERIC_READ,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}),
                         [](const ::testing::TestParamInfo<RaceCase>& i) { return std::string(i.param.name); });

struct DeleteCase {
  const char* name;
  DWORD held_share;
  bool blocks;
};

class CrossProcessDelete : public FileShareProcesses, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(CrossProcessDelete, DeleteAndRenameHonourTheOtherProcess) {
  const DeleteCase c = GetParam();
  const std::string f = Path("f.bin");
  ASSERT_TRUE(sandbox::WriteFile(Path("new.bin"), "replacement"));
  ChildProcess child([&](ChildChannel& ch) { return HoldWithHandle(ch, f, R, c.held_share); });
  ASSERT_EQ(child.Receive(), "held");
  const DWORD want = c.blocks ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS;
  // A commit over the held file, a rename of it and its deletion.
  EXPECT_EQ(plat::FileMoveReplace(Path("new.bin").c_str(), f.c_str()), !c.blocks);
  EXPECT_EQ(plat::GetLastError(), want);
  if (c.blocks) {
    EXPECT_EQ(sandbox::ReadFile(f), "original");
    EXPECT_TRUE(sandbox::Exists(Path("new.bin")));
    EXPECT_FALSE(plat::FileMoveReplace(f.c_str(), Path("moved.bin").c_str()));
    EXPECT_EQ(plat::GetLastError(), want);
    EXPECT_FALSE(plat::FileDelete(f.c_str()));
    EXPECT_EQ(plat::GetLastError(), want);
    EXPECT_EQ(sandbox::ReadFile(f), "original");
  } else {
    EXPECT_EQ(sandbox::ReadFile(f), "replacement");
    EXPECT_TRUE(plat::FileDelete(f.c_str()));
    EXPECT_FALSE(sandbox::Exists(f));
  }
  child.Send("release");
  EXPECT_EQ(child.Receive(), "closed");
  EXPECT_EQ(child.Wait(), 0);
  if (c.blocks) {
    EXPECT_TRUE(plat::FileMoveReplace(Path("new.bin").c_str(), f.c_str()));
    EXPECT_EQ(sandbox::ReadFile(f), "replacement");
  }
}

INSTANTIATE_TEST_SUITE_P(Shares, CrossProcessDelete,
                         ::testing::Values(DeleteCase{"ReadExclusive", SR, true},
                                           DeleteCase{"StreamLikeReader", SR | SW, true},
                                           DeleteCase{"SharingDelete", SR | SW | SD, false}),
                         [](const ::testing::TestParamInfo<DeleteCase>& i) { return std::string(i.param.name); });

TEST_F(FileShareProcesses, StreamsOfTwoProcesses) {
  const std::string f = Path("f.bin");
  ChildProcess child([&](ChildChannel& ch) {
    FILE* s = plat::StreamOpen(f.c_str(), "r+b");
    if (s == nullptr) return 1;
    ch.Send("writing");
    ch.Receive();
    std::fclose(s);
    ch.Send("closed");
    return 0;
  });
  ASSERT_EQ(child.Receive(), "writing");
  FILE* w = plat::StreamOpen(f.c_str(), "wb");
  EXPECT_EQ(w, nullptr) << "a second writer would truncate under the first";
  EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (w != nullptr) std::fclose(w);
  EXPECT_EQ(sandbox::ReadFile(f), "original");
  FILE* r = plat::StreamOpen(f.c_str(), "rb");
  EXPECT_NE(r, nullptr) << "readers still come in";
  if (r != nullptr) std::fclose(r);
  FILE* a = plat::StreamOpen(f.c_str(), "ab");
  EXPECT_EQ(a, nullptr) << "nor does an appender";
  if (a != nullptr) std::fclose(a);
  child.Send("release");
  EXPECT_EQ(child.Receive(), "closed");
  EXPECT_EQ(child.Wait(), 0);
}

// Appenders of two processes share the file: each write goes to its end.
TEST_F(FileShareProcesses, AppendingStreamsOfTwoProcessesShare) {
  const std::string f = Path("f.bin");
  ChildProcess child([&](ChildChannel& ch) {
    FILE* s = plat::StreamOpen(f.c_str(), "ab");
    if (s == nullptr) return 1;
    ch.Send("appending");
    ch.Receive();
    std::fputs("+child", s);
    std::fclose(s);
    ch.Send("closed");
    return 0;
  });
  ASSERT_EQ(child.Receive(), "appending");
  FILE* w = plat::StreamOpen(f.c_str(), "r+b");
  EXPECT_EQ(w, nullptr) << "a writer in place would write under the appender";
  EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (w != nullptr) std::fclose(w);
  FILE* a = plat::StreamOpen(f.c_str(), "ab");
  ASSERT_NE(a, nullptr);
  std::fputs("+parent", a);
  std::fclose(a);
  child.Send("append");
  EXPECT_EQ(child.Receive(), "closed");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(sandbox::ReadFile(f), "original+parent+child");
}

// The temporary file of one process's save, written and closed but not yet
// committed, is held: another save, a delete or a commit by someone else fail.
TEST_F(FileShareProcesses, ATemporaryFileIsHeldUntilItsCommit) {
  const std::string target = Path("t.ini");
  const std::string temp = target + ".$$$";
  ASSERT_TRUE(sandbox::WriteFile(target, "old"));
  ChildProcess child([&](ChildChannel& ch) {
    HANDLE h = plat::FileCreateTemp(temp.c_str(), target.c_str());
    DWORD n = 0;
    if (h == nullptr || !plat::FileWrite(h, "CHILD", 5, &n) || !plat::FileClose(h)) return 1;
    ch.Send("written");
    ch.Receive();
    ch.Send(plat::FileMoveReplace(temp.c_str(), target.c_str()) ? "committed" : "refused");
    return 0;
  });
  ASSERT_EQ(child.Receive(), "written");
  EXPECT_EQ(plat::FileCreateTemp(temp.c_str(), target.c_str()), nullptr);
  EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(plat::StreamCreateTemp(temp.c_str(), "wb", target.c_str()), nullptr);
  EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(plat::FileDelete(temp.c_str()));
  EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(plat::FileMoveReplace(temp.c_str(), target.c_str()));
  EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(sandbox::ReadFile(temp), "CHILD") << "nobody truncated the other's data";
  EXPECT_EQ(sandbox::ReadFile(target), "old");
  child.Send("commit");
  EXPECT_EQ(child.Receive(), "committed");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(sandbox::ReadFile(target), "CHILD");
  EXPECT_FALSE(sandbox::Exists(temp));

  // Now this process saves in its turn.
  HANDLE h = plat::FileCreateTemp(temp.c_str(), target.c_str());
  ASSERT_NE(h, nullptr);
  DWORD n = 0;
  EXPECT_TRUE(plat::FileWrite(h, "PARENT", 6, &n));
  EXPECT_TRUE(plat::FileClose(h));
  EXPECT_TRUE(plat::FileMoveReplace(temp.c_str(), target.c_str()));
  EXPECT_EQ(sandbox::ReadFile(target), "PARENT");
}

// What lies at the temporary name when nobody holds it is a leftover: a file of a
// process that ended, or a planted link, which is never followed.
TEST_F(FileShareProcesses, LeftoversAtTheTemporaryNameAreClearedAway) {
  const std::string target = Path("t.ini");
  const std::string temp = target + ".$$$";
  ASSERT_TRUE(sandbox::WriteFile(target, "old"));
  {
    ChildProcess child([&](ChildChannel&) {
      HANDLE h = plat::FileCreateTemp(temp.c_str(), target.c_str());
      DWORD n = 0;
      return h != nullptr && plat::FileWrite(h, "STALE", 5, &n) ? 0 : 1;  // ends without committing
    });
    ASSERT_EQ(child.Wait(), 0);
  }
  ASSERT_EQ(sandbox::ReadFile(temp), "STALE");
  HANDLE h = plat::FileCreateTemp(temp.c_str(), target.c_str());
  ASSERT_NE(h, nullptr) << plat::GetLastError();
  int64_t size = -1;
  EXPECT_TRUE(plat::FileGetSize(h, &size));
  EXPECT_EQ(size, 0);
  plat::FileClose(h);
  EXPECT_TRUE(plat::FileDelete(temp.c_str()));

  // A planted link to a file elsewhere.
  ASSERT_TRUE(sandbox::WriteFile(Path("victim"), "precious"));
  ASSERT_EQ(symlink(Path("victim").c_str(), temp.c_str()), 0);
  h = plat::FileCreateTemp(temp.c_str(), target.c_str());
  ASSERT_NE(h, nullptr);
  DWORD n = 0;
  EXPECT_TRUE(plat::FileWrite(h, "new", 3, &n));
  plat::FileClose(h);
  EXPECT_FALSE(IsLink(temp));
  EXPECT_TRUE(plat::FileMoveReplace(temp.c_str(), target.c_str()));
  EXPECT_EQ(sandbox::ReadFile(Path("victim")), "precious");
  EXPECT_EQ(sandbox::ReadFile(target), "new");

  // A dangling link is no obstacle either, and what it points at is never created.
  ASSERT_EQ(symlink(Path("nowhere").c_str(), temp.c_str()), 0);
  h = plat::FileCreateTemp(temp.c_str(), target.c_str());
  ASSERT_NE(h, nullptr);
  plat::FileClose(h);
  EXPECT_FALSE(sandbox::Exists(Path("nowhere")));
  plat::FileDelete(temp.c_str());
}

// Replacing a target that is a link replaces the link itself, as a rename does.
TEST_F(FileShareProcesses, ALinkedTargetIsReplacedNotWrittenThrough) {
  const std::string target = Path("t.ini");
  ASSERT_TRUE(sandbox::WriteFile(Path("real.ini"), "real"));
  ASSERT_EQ(chmod(Path("real.ini").c_str(), 0600), 0);
  ASSERT_EQ(symlink(Path("real.ini").c_str(), target.c_str()), 0);
  HANDLE h = plat::FileCreateTemp((target + ".$$$").c_str(), target.c_str());
  ASSERT_NE(h, nullptr);
  DWORD n = 0;
  EXPECT_TRUE(plat::FileWrite(h, "saved", 5, &n));
  plat::FileClose(h);
  EXPECT_TRUE(plat::FileMoveReplace((target + ".$$$").c_str(), target.c_str()));
  EXPECT_FALSE(IsLink(target));
  EXPECT_EQ(sandbox::ReadFile(target), "saved");
  EXPECT_EQ(sandbox::ReadFile(Path("real.ini")), "real");
  EXPECT_EQ(Mode(target), 0600) << "the mode of the file the link named";
}

struct ModeCase {
  const char* name;
  int target_mode;  // -1: no target yet
  mode_t umask_value;
  int temp_mode;
};

class TemporaryFileModes : public FileShareProcesses, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(TemporaryFileModes, TheTemporaryFileTakesTheTargetsMode) {
  const ModeCase c = GetParam();
  const std::string target = Path("t.ini");
  const std::string temp = target + ".$$$";
  if (c.target_mode >= 0) {
    ASSERT_TRUE(sandbox::WriteFile(target, "old"));
    ASSERT_EQ(chmod(target.c_str(), static_cast<mode_t>(c.target_mode)), 0);
  }
  const mode_t before = umask(c.umask_value);
  HANDLE h = plat::FileCreateTemp(temp.c_str(), target.c_str());
  umask(before);
  ASSERT_NE(h, nullptr);
  // Already while it is being written: a private target's data is never readable by others.
  EXPECT_EQ(Mode(temp), c.temp_mode);
  DWORD n = 0;
  EXPECT_TRUE(plat::FileWrite(h, "new", 3, &n));
  plat::FileClose(h);
  EXPECT_TRUE(plat::FileMoveReplace(temp.c_str(), target.c_str()));
  EXPECT_EQ(Mode(target), c.temp_mode);
}

INSTANTIATE_TEST_SUITE_P(Targets, TemporaryFileModes,
                         ::testing::Values(ModeCase{"PrivateFile", 0600, 022, 0600},
                                           ModeCase{"GroupReadable", 0640, 077, 0640},
                                           ModeCase{"Program", 0755, 022, 0755},
                                           ModeCase{"NewFileUnderUmask022", -1, 022, 0644},
                                           ModeCase{"NewFileUnderUmask077", -1, 077, 0600}),
                         [](const ::testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); });

TEST_F(FileShareProcesses, ACopiedProgramKeepsItsExecutableBits) {
  struct Caso {
    int src_mode;
    int dst_mode;
    int expected;
  };
  const Caso casos[] = {{0755, 0644, 0755}, {0700, 0644, 0744}, {0755, 0600, 0700}, {0644, 0600, 0600}};
  for (const Caso& c : casos) {
    ASSERT_EQ(chmod(Path("f.bin").c_str(), static_cast<mode_t>(c.src_mode)), 0);
    ASSERT_TRUE(sandbox::WriteFile(Path("d.bin"), ""));
    ASSERT_EQ(chmod(Path("d.bin").c_str(), static_cast<mode_t>(c.dst_mode)), 0);
    HANDLE h = plat::FileOpen(Path("d.bin").c_str(), W, 0, plat::OPEN_EXISTING);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(plat::FileCopyExecBits(h, Path("f.bin").c_str()));
    plat::FileClose(h);
    EXPECT_EQ(Mode(Path("d.bin")), c.expected) << std::oct << c.src_mode << " onto " << c.dst_mode;
  }
}

// A folder is this user's own only when nobody else may change what it holds;
// there a new file is made without share marks, only under a free name, never
// through a link, and any other stream of ours still keeps its rules.
TEST_F(FileShareProcesses, NewFilesInAFolderOfOurOwn) {
  const std::string own = Path("own");
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  const std::string shared = Path("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0775), 0);
  ASSERT_EQ(symlink(own.c_str(), Path("link").c_str()), 0);
  EXPECT_TRUE(plat::FolderIsOwn(own.c_str()));
  EXPECT_TRUE(plat::FolderIsOwn((own + "/").c_str()));
  ASSERT_EQ(chmod(own.c_str(), 0755), 0);
  EXPECT_TRUE(plat::FolderIsOwn(own.c_str()));  // others may read, not change
  EXPECT_FALSE(plat::FolderIsOwn(shared.c_str()));
  EXPECT_FALSE(plat::FolderIsOwn(Path("link").c_str()));
  EXPECT_FALSE(plat::FolderIsOwn(Path("missing").c_str()));

  FILE* f = plat::StreamCreateOwn((own + "/new.bin").c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(plat::ShareOpenCount(), 0);
  EXPECT_EQ(std::fwrite("data", 1, 4, f), 4u);
  EXPECT_EQ(std::fclose(f), 0);
  EXPECT_EQ(sandbox::ReadFile(own + "/new.bin"), "data");
  EXPECT_EQ(plat::StreamCreateOwn((own + "/new.bin").c_str()), nullptr);
  EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  ASSERT_EQ(symlink(Path("f.bin").c_str(), (own + "/planted").c_str()), 0);
  EXPECT_EQ(plat::StreamCreateOwn((own + "/planted").c_str()), nullptr);
  EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(sandbox::ReadFile(Path("f.bin")), "original");

  // The share rules of every other open stand: a writer of ours keeps another out.
  FILE* w = plat::StreamOpen((own + "/new.bin").c_str(), "r+b");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(plat::StreamOpen((own + "/new.bin").c_str(), "r+b"), nullptr);
  EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(plat::FileDelete((own + "/new.bin").c_str()));
  std::fclose(w);
  EXPECT_TRUE(plat::FileDelete((own + "/new.bin").c_str()));
}

// Two processes append 300 records each to one file: all 600 arrive whole, and the
// byte-order mark is written once, by whoever found the file empty.
TEST_F(FileShareProcesses, AppendedRecordsOfTwoProcessesStayWhole) {
  const std::string log = Path("shared.log");
  const std::string bom = "\xEF\xBB\xBF";
  auto writer = [&](const std::string& who) {
    bool ok = true;
    for (int i = 0; i < 300; ++i) {
      const std::string rec = "\r\n" + who + " line " + std::to_string(i) + " " + std::string(40, who[0]);
      ok = plat::FileAppendAtomic(log.c_str(), bom.data(), 3, rec.data(), static_cast<DWORD>(rec.size())) && ok;
    }
    return ok;
  };
  ChildProcess child([&](ChildChannel& ch) {
    ch.Receive();
    return writer("child") ? 0 : 1;
  });
  child.Send("go");
  EXPECT_TRUE(writer("parent"));
  EXPECT_EQ(child.Wait(), 0);
  const std::string text = sandbox::ReadFile(log);
  ASSERT_EQ(text.compare(0, 3, bom), 0);
  EXPECT_EQ(text.find(bom, 3), std::string::npos);
  std::map<std::string, std::set<int>> seen;
  size_t pos = 3;
  int lines = 0;
  while (pos < text.size()) {
    ASSERT_EQ(text.compare(pos, 2, "\r\n"), 0) << "at " << pos;
    const size_t end = text.find("\r\n", pos + 2);
    const std::string line = text.substr(pos + 2, (end == std::string::npos ? text.size() : end) - pos - 2);
    const size_t sp = line.find(' ');
    const std::string who = line.substr(0, sp);
    const int n = std::stoi(line.substr(sp + 6));
    EXPECT_EQ(line, who + " line " + std::to_string(n) + " " + std::string(40, who[0]));
    seen[who].insert(n);
    ++lines;
    pos = end == std::string::npos ? text.size() : end;
  }
  EXPECT_EQ(lines, 600);
  EXPECT_EQ(seen["child"].size(), 300u);
  EXPECT_EQ(seen["parent"].size(), 300u);
}

TEST_F(FileShareProcesses, AppendingIsRefusedOnlyByAnOpenThatKeepsWritersOut) {
  const std::string f = Path("f.bin");
  ChildProcess child([&](ChildChannel& ch) { return HoldWithHandle(ch, f, R, SR); });
  ASSERT_EQ(child.Receive(), "held");
  EXPECT_FALSE(plat::FileAppendAtomic(f.c_str(), nullptr, 0, "x", 1));
  EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  child.Send("release");
  EXPECT_EQ(child.Receive(), "closed");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(plat::FileAppendAtomic(f.c_str(), "BOM", 3, "x", 1));
  EXPECT_EQ(sandbox::ReadFile(f), "originalx") << "the first bytes go only into an empty file";
}

TEST_F(FileShareProcesses, ARotationMovesAsideOnceAndRespectsHolders) {
  const std::string log = Path("a.log");
  const std::string old = Path("a.old");
  ASSERT_TRUE(sandbox::WriteFile(log, std::string(100, 'x')));
  ASSERT_TRUE(sandbox::WriteFile(old, "older"));
  bool moved = true;
  EXPECT_TRUE(plat::FileRotateIfLarger(log.c_str(), old.c_str(), 100, &moved));
  EXPECT_FALSE(moved) << "not larger than the limit";

  // Held against deletion by another process: nothing moves, and it says why.
  {
    ChildProcess child([&](ChildChannel& ch) { return HoldWithHandle(ch, log, R, SR | SW); });
    ASSERT_EQ(child.Receive(), "held");
    EXPECT_FALSE(plat::FileRotateIfLarger(log.c_str(), old.c_str(), 50, &moved));
    EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(moved);
    EXPECT_EQ(sandbox::ReadFile(old), "older");
    child.Send("release");
    EXPECT_EQ(child.Receive(), "closed");
  }

  // Another process appends its records all along: they land in one file or the other.
  ChildProcess child([&](ChildChannel& ch) {
    ch.Receive();
    bool ok = plat::FileAppendAtomic(log.c_str(), nullptr, 0, "C1", 2);
    ch.Send("one");
    ch.Receive();
    ok = plat::FileAppendAtomic(log.c_str(), "B", 1, "C2", 2) && ok;
    ch.Send("two");
    return ok ? 0 : 1;
  });
  child.Send("go");
  ASSERT_EQ(child.Receive(), "one");
  EXPECT_TRUE(plat::FileRotateIfLarger(log.c_str(), old.c_str(), 50, &moved));
  EXPECT_TRUE(moved);
  // A second rotation decided on the old size finds the new, small file and leaves it.
  EXPECT_TRUE(plat::FileRotateIfLarger(log.c_str(), old.c_str(), 50, &moved));
  EXPECT_FALSE(moved);
  child.Send("go");
  ASSERT_EQ(child.Receive(), "two");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(sandbox::ReadFile(old), std::string(100, 'x') + "C1");
  EXPECT_EQ(sandbox::ReadFile(log), "BC2");
}

}  // namespace

namespace {

// While another process holds the rotation lock of a log and moves it aside, a
// rotation of this process waits, then finds the new small file and leaves it.
TEST_F(FileShareProcesses, ARotationWaitsForAnotherProcesssRotation) {
  const std::string log = Path("a.log");
  const std::string old = Path("a.old");
  ASSERT_TRUE(sandbox::WriteFile(log, std::string(100, 'x')));
  ChildProcess child([&](ChildChannel& ch) {
    const int fd = open(log.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || !plat::ShareLockStep(fd, plat::ShareStep::Rotation)) return 1;
    ch.Send("locked");
    ch.Receive();
    const bool ok = rename(log.c_str(), old.c_str()) == 0 && sandbox::WriteFile(log, "fresh");
    plat::ShareUnlockStep(fd, plat::ShareStep::Rotation);
    close(fd);
    return ok ? 0 : 1;
  });
  ASSERT_EQ(child.Receive(), "locked");
  struct stat st {};
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  bool moved = true;
  bool result = false;
  std::atomic<bool> finished{false};
  std::thread rotation([&] {
    result = plat::FileRotateIfLarger(log.c_str(), old.c_str(), 50, &moved);
    finished = true;
  });
  // The kernel lists a lock request that waits: the rotation is held at the lock.
  bool waiting = false;
  while (!waiting && !finished) {
    const std::string locks = sandbox::ReadFile("/proc/locks");
    for (size_t p = locks.find("-> OFDLCK"); p != std::string::npos; p = locks.find("-> OFDLCK", p + 1)) {
      const size_t end = locks.find('\n', p);
      if (locks.substr(p, end - p).find(inode) != std::string::npos) waiting = true;
    }
    std::this_thread::yield();
  }
  EXPECT_TRUE(waiting) << "the rotation did not wait for the other process's lock";
  child.Send("go");
  EXPECT_EQ(child.Wait(), 0);
  rotation.join();
  EXPECT_TRUE(result);
  EXPECT_FALSE(moved);
  EXPECT_EQ(sandbox::ReadFile(old), std::string(100, 'x'));
  EXPECT_EQ(sandbox::ReadFile(log), "fresh");
}

// The lock of a long piece of work done by one process at a time: another
// process's hold makes it busy; a link, a folder or a missing folder in its place
// fails; the note goes to the next holder.
TEST_F(FileShareProcesses, AProcessLockFileIsHeldByOneProcessAtATime) {
  const std::string lockPath = Path("work.lock");
  ChildProcess child([lockPath](ChildChannel& ch) {
    plat::ProcessLockFile lock(lockPath);
    if (lock.TryLock() != plat::ProcessLockFile::Try::Held || !lock.WriteNote("from the child")) return 1;
    ch.Send("held");
    ch.Receive();
    return 0;
  });
  ASSERT_EQ(child.Receive(), "held");
  {
    plat::ProcessLockFile lock(lockPath);
    EXPECT_EQ(lock.TryLock(), plat::ProcessLockFile::Try::Busy);
    EXPECT_EQ(plat::GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(lock.ReadNote(), "");
    EXPECT_FALSE(lock.WriteNote("refused"));
    child.Send("go");
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(lock.TryLock(), plat::ProcessLockFile::Try::Held);
    EXPECT_EQ(lock.TryLock(), plat::ProcessLockFile::Try::Held);
    EXPECT_EQ(lock.ReadNote(), "from the child");
    struct stat st {};
    ASSERT_EQ(::stat(lockPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  ASSERT_EQ(::symlink(Path("f.bin").c_str(), Path("link.lock").c_str()), 0);
  ASSERT_EQ(::mkdir(Path("dir.lock").c_str(), 0700), 0);
  for (const char* name : {"link.lock", "dir.lock", "missing/x.lock"}) {
    SCOPED_TRACE(name);
    plat::ProcessLockFile lock(Path(name));
    EXPECT_EQ(lock.TryLock(), plat::ProcessLockFile::Try::Failed);
    EXPECT_FALSE(lock.Held());
  }
  EXPECT_EQ(sandbox::ReadFile(Path("f.bin")), "original");
}

}  // namespace
