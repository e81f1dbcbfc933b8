// Copying a regular file to a free name in one pass: the copy is whole, dated and
// no more open than its source, or it is absent; a name that is taken, a source
// that is no regular file or is held, and a missing folder leave everything as it
// was and send the caller to its general path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/ChildProcess.h"
#include "common/Sandbox.h"
#include "platform/file.h"
#include "platform/fileshare.h"
#include "platform/lasterror.h"

namespace {

using plat::CopyNewResult;

class CopyNew : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    bytes_.resize(300 * 1024);
    for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<char>(i * 7 + i / 251);
    ASSERT_TRUE(sandbox::WriteFile(Path("src.bin"), bytes_));
    struct timespec ts[2] = {{1500000000, 0}, {1500000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path("src.bin").c_str(), ts, 0), 0);
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    ASSERT_TRUE(sandbox::WriteFile(Path("taken.bin"), "old"));
    ASSERT_EQ(symlink(Path("nowhere").c_str(), Path("dangling").c_str()), 0);
  }
  void TearDown() override {
    plat::SetKernelCopyRefusalForTests(0);
    EXPECT_EQ(plat::ShareOpenCount(), 0);
    SandboxedTest::TearDown();
  }
  std::string bytes_;
};

TEST_F(CopyNew, ACopyIsWholeAndDatedOrAbsent) {
  const struct {
    const char* what;
    int refusal;    // what the kernel copy answers (0: its own answers)
    int64_t after;  // after so many bytes
    CopyNewResult result;
  } cases[] = {
      {"by the kernel", 0, 0, CopyNewResult::Done},
      {"read and written where the kernel will not copy", EXDEV, 0, CopyNewResult::Done},
      {"the kernel stops inside the file", EINVAL, 64 * 1024 + 5, CopyNewResult::Done},
      {"a full disk", ENOSPC, 0, CopyNewResult::CopyFailed},
      {"a full disk inside the file", ENOSPC, 128 * 1024, CopyNewResult::CopyFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dst = Path("dst.bin");
    plat::SetKernelCopyRefusalForTests(c.refusal, c.after);
    bool created = false;
    EXPECT_EQ(plat::FileCopyNew(Path("src.bin").c_str(), dst.c_str(), &created), c.result);
    plat::SetKernelCopyRefusalForTests(0);
    EXPECT_TRUE(created);
    EXPECT_EQ(plat::ShareOpenCount(), 0);
    if (c.result == CopyNewResult::Done) {
      EXPECT_EQ(sandbox::ReadFile(dst), bytes_);
      struct stat st;
      ASSERT_EQ(stat(dst.c_str(), &st), 0);
      EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
    } else {
      // No half-written file is left looking like a copy.
      EXPECT_FALSE(sandbox::Exists(dst));
      EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    }
    unlink(dst.c_str());
  }
}

TEST_F(CopyNew, NothingIsMadeWhereTheCopyCannotStart) {
  const struct {
    const char* src;
    const char* dst;
    DWORD error;
  } cases[] = {
      {"src.bin", "taken.bin", ERROR_FILE_EXISTS},        // a taken name is never written over
      {"src.bin", "dangling", ERROR_FILE_EXISTS},         // nor written through a link
      {"src.bin", "none/dst.bin", ERROR_PATH_NOT_FOUND},  // a missing folder
      {"missing.bin", "dst.bin", ERROR_FILE_NOT_FOUND},   // a missing source
      {"folder", "dst.bin", ERROR_ACCESS_DENIED},         // a folder is no file to copy
      {"pipe", "dst.bin", ERROR_ACCESS_DENIED},           // nor a pipe, refused without waiting
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.src) + " -> " + c.dst);
    bool created = true;
    EXPECT_EQ(plat::FileCopyNew(Path(c.src).c_str(), Path(c.dst).c_str(), &created), CopyNewResult::NotTried);
    EXPECT_EQ(plat::GetLastError(), c.error);
    EXPECT_FALSE(created);
    EXPECT_FALSE(sandbox::Exists(Path("dst.bin")));
    EXPECT_EQ(plat::ShareOpenCount(), 0);
  }
  EXPECT_EQ(sandbox::ReadFile(Path("taken.bin")), "old");
  struct stat st;
  EXPECT_EQ(lstat(Path("dangling").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(sandbox::Exists(Path("nowhere")));
}

TEST_F(CopyNew, ASourceHeldAgainstReadersIsNotCopiedAndTheCopyHoldsBothFiles) {
  HANDLE h = plat::FileOpen(Path("src.bin").c_str(), plat::GENERIC_WRITE, 0, plat::OPEN_EXISTING);
  ASSERT_NE(h, nullptr);
  bool created = true;
  EXPECT_EQ(plat::FileCopyNew(Path("src.bin").c_str(), Path("dst.bin").c_str(), &created), CopyNewResult::NotTried);
  EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(created);
  EXPECT_FALSE(sandbox::Exists(Path("dst.bin")));
  EXPECT_TRUE(plat::FileClose(h));
  // Once copied, nothing of the copy stays held: the new file opens, moves and goes.
  ASSERT_EQ(plat::FileCopyNew(Path("src.bin").c_str(), Path("dst.bin").c_str(), &created), CopyNewResult::Done);
  EXPECT_FALSE(plat::ShareBlocksDelete(Path("dst.bin").c_str()));
  EXPECT_FALSE(plat::ShareBlocksDelete(Path("src.bin").c_str()));
  EXPECT_TRUE(plat::FileMoveReplace(Path("dst.bin").c_str(), Path("moved.bin").c_str()));
  EXPECT_TRUE(plat::FileDelete(Path("moved.bin").c_str()));
}

TEST_F(CopyNew, TheCopyIsNoMoreOpenThanItsSourceAndAProgramStaysAProgram) {
  const struct {
    mode_t src;
    mode_t want;  // under a umask of 022
  } cases[] = {
      {0600, 0600},                // a private file stays private
      {0644, 0644}, {0755, 0755},  // runnable by each class that may read it
      {0700, 0700}, {0444, 0644},  // the owner may write the copy
  };
  const mode_t umask_antes = umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    ASSERT_EQ(chmod(Path("src.bin").c_str(), c.src), 0);
    bool created = false;
    ASSERT_EQ(plat::FileCopyNew(Path("src.bin").c_str(), Path("dst.bin").c_str(), &created), CopyNewResult::Done);
    struct stat st;
    ASSERT_EQ(stat(Path("dst.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.want);
    ASSERT_EQ(chmod(Path("dst.bin").c_str(), 0600), 0);
    ASSERT_EQ(unlink(Path("dst.bin").c_str()), 0);
  }
  umask(umask_antes);
}

// What another process gets when it opens (each way below), flocks or deletes the
// file at path now: one word per try, the open's error code or "0", "busy" for a
// flock held elsewhere, then the delete's error code or "0".
struct Intento {
  DWORD access;
  DWORD share;
};
constexpr Intento kIntentos[] = {
    {plat::GENERIC_READ, plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE | plat::FILE_SHARE_DELETE},
    {plat::GENERIC_WRITE, plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE | plat::FILE_SHARE_DELETE},
    {plat::GENERIC_READ | plat::GENERIC_WRITE, plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE},
    {plat::GENERIC_READ, plat::FILE_SHARE_READ},
    {plat::GENERIC_WRITE, 0},
};

int Intenta(ChildChannel& ch) {
  for (std::string orden = ch.Receive(); !orden.empty(); orden = ch.Receive()) {
    const bool borrar = orden.rfind("delete ", 0) == 0;
    const std::string path = orden.substr(orden.find(' ') + 1);
    std::string r;
    for (const Intento& i : kIntentos) {
      HANDLE h = plat::FileOpen(path.c_str(), i.access, i.share, plat::OPEN_EXISTING);
      r += h != nullptr ? "0 " : std::to_string(plat::GetLastError()) + " ";
      if (h != nullptr) plat::FileClose(h);
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    r += fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK ? "busy" : "free";
    if (fd >= 0) close(fd);
    if (borrar) r += plat::FileDelete(path.c_str()) ? " 0" : " " + std::to_string(plat::GetLastError());
    ch.Send(r);
  }
  return 0;
}

struct Vigilancia {
  ChildProcess* otro = nullptr;
  std::string durante;    // what the other process got while the copy was written
  bool aqui = false;      // an open of this process was refused then (32)
  bool retenido = false;  // a delete of this process was refused then
};

void Mira(const char* native, bool folder, void* ctx) {
  auto* v = static_cast<Vigilancia*>(ctx);
  if (folder) return;
  v->otro->Send(std::string("delete ") + native);
  v->durante = v->otro->Receive();
  HANDLE h =
      plat::FileOpen(native, plat::GENERIC_READ,
                     plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE | plat::FILE_SHARE_DELETE, plat::OPEN_EXISTING);
  v->aqui = h == nullptr && plat::GetLastError() == ERROR_SHARING_VIOLATION;
  if (h != nullptr) plat::FileClose(h);
  v->retenido = plat::ShareBlocksDelete(native);
}

// Until the new file is on the disk nobody else may open it, flock it or delete
// it; once copied, every one of those passes.
TEST_F(CopyNew, TheNewFileKeepsEveryOtherOpenOutWhileItIsWritten) {
  ChildProcess otro(Intenta);
  ASSERT_TRUE(otro.Started());
  Vigilancia v;
  v.otro = &otro;
  plat::SetDiskSyncHook(Mira, &v);
  bool created = false;
  const std::string dst = Path("dst.bin");
  const CopyNewResult r = plat::FileCopyNew(Path("src.bin").c_str(), dst.c_str(), &created);
  plat::SetDiskSyncHook(nullptr, nullptr);
  ASSERT_EQ(r, CopyNewResult::Done);
  EXPECT_EQ(v.durante, "32 32 32 32 32 busy 32");
  EXPECT_TRUE(v.aqui);
  EXPECT_TRUE(v.retenido);
  EXPECT_EQ(sandbox::ReadFile(dst), bytes_);
  otro.Send("open " + dst);
  EXPECT_EQ(otro.Receive(), "0 0 0 0 0 free");
  otro.Send("delete " + dst);
  EXPECT_EQ(otro.Receive(), "0 0 0 0 0 free 0");
  EXPECT_FALSE(sandbox::Exists(dst));
  EXPECT_EQ(otro.Wait(), 0);
}

struct Syncs {
  std::vector<std::string> files;
  std::vector<std::string> folders;
};

void Anota(const char* native, bool folder, void* ctx) {
  auto* s = static_cast<Syncs*>(ctx);
  (folder ? s->folders : s->files).push_back(native);
}

TEST_F(CopyNew, ACopyIsOnTheDiskAloneOrWithItsBatch) {
  Syncs s;
  plat::SetDiskSyncHook(Anota, &s);
  bool created = false;
  ASSERT_EQ(plat::FileCopyNew(Path("src.bin").c_str(), Path("one.bin").c_str(), &created), CopyNewResult::Done);
  EXPECT_EQ(s.files, std::vector<std::string>{Path("one.bin")});
  EXPECT_EQ(s.folders, std::vector<std::string>{Dir()});
  s = Syncs();
  {
    plat::FileSyncBatch lote;
    for (const char* n : {"a.bin", "b.bin", "c.bin"}) {
      ASSERT_EQ(plat::FileCopyNew(Path("src.bin").c_str(), Path(n).c_str(), &created), CopyNewResult::Done);
    }
    EXPECT_TRUE(s.files.empty());
    EXPECT_TRUE(s.folders.empty());
    EXPECT_TRUE(lote.Finish());
  }
  // One sync of the file system for the three.
  EXPECT_TRUE(s.files.empty());
  EXPECT_EQ(s.folders, std::vector<std::string>{Dir()});
  plat::SetDiskSyncHook(nullptr, nullptr);
}

}  // namespace
