// Windows share modes on the local disk: conflicts are error 32, the handle
// back-end's 10 x 200 ms retry, the commit that waits for a reader to let go,
// and a lock held by another process.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TFicheroVXR.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "platform/file.h"
#include "platform/fileshare.h"
#include "platform/lasterror.h"

namespace {

class TFicheroVXRShare : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    drives_ = std::make_unique<ScopedEnv>("SEYVAN_DRIVES", ("E=" + Dir()).c_str());
    scale_ = std::make_unique<ScopedEnv>("SEYVAN_TIME_SCALE", "0.25");
    ASSERT_TRUE(sandbox::WriteFile(Path("s.bin"), "shared"));
  }
  void TearDown() override {
    scale_.reset();
    drives_.reset();
    SandboxedTest::TearDown();
  }

 private:
  std::unique_ptr<ScopedEnv> drives_;
  std::unique_ptr<ScopedEnv> scale_;
};

bool Contains(const TStringErr& e, const char* text) { return std::string(e.c_str()).find(text) != std::string::npos; }

TEST_F(TFicheroVXRShare, ReadersShareWritersDoNot) {
  TFicheroVXR r1;
  TFicheroVXR r2;
  ASSERT_TRUE(r1.Abre(TStringNomFitx("E:/s.bin"), 1041));
  ASSERT_TRUE(r2.Abre(TStringNomFitx("E:/s.bin"), 1041));
  TFicheroVXR w;
  TStringErr err;
  EXPECT_FALSE(w.Abre(TStringNomFitx("E:/s.bin"), 1042, &err));
  EXPECT_TRUE(Contains(err, "winErr=(32)")) << err.c_str();
  err.Reported();
  // The C stream lets others read and write, so it may join the readers.
  TFicheroVXR s;
  EXPECT_TRUE(s.Abre(TStringNomFitx("E:/s.bin"), 17));
  r1.Cierra();
  r2.Cierra();
  s.Cierra();
  EXPECT_TRUE(w.Abre(TStringNomFitx("E:/s.bin"), 1042));
  // While the handle writes, nobody else opens the file, the C stream included.
  TFicheroVXR other;
  TStringErr err2;
  EXPECT_FALSE(other.Abre(TStringNomFitx("E:/s.bin"), 17, &err2));
  EXPECT_TRUE(Contains(err2, "winErr=(32)")) << err2.c_str();
  err2.Reported();
  w.Cierra();
  EXPECT_EQ(plat::ShareOpenCount(), 0);
}

TEST_F(TFicheroVXRShare, RetryWaitsForTheHolder) {
  TFicheroVXR holder;
  ASSERT_TRUE(holder.Abre(TStringNomFitx("E:/s.bin"), 1042));
  using Reloj = std::chrono::steady_clock;
  auto ms_desde = [](Reloj::time_point t0) {
    return std::chrono::duration<double, std::milli>(Reloj::now() - t0).count();
  };
  {
    // Without the retry flag: one attempt, no wait (stretched so that a
    // single retry pause would last minutes).
    ScopedEnv lento("SEYVAN_TIME_SCALE", "1000");
    TFicheroVXR f;
    TStringErr err;
    const auto t0 = Reloj::now();
    EXPECT_FALSE(f.Abre(TStringNomFitx("E:/s.bin"), 1041, &err));
    EXPECT_LT(ms_desde(t0), 60000.0);
    EXPECT_TRUE(Contains(err, "winErr=(32)"));
    err.Reported();
  }
  {
    // With it, ten attempts with 200 ms after each (scaled by 0.25: 500 ms), and still refused.
    TFicheroVXR f;
    TStringErr err;
    const auto t0 = Reloj::now();
    EXPECT_FALSE(f.Abre(TStringNomFitx("E:/s.bin"), 1041 | FITX_VXR_RETRY_ERRORS, &err));
    EXPECT_GE(ms_desde(t0), 10 * 200 * 0.25 * 0.95);
    EXPECT_TRUE(Contains(err, "winErr=(32)"));
    err.Reported();
  }
  // The holder lets go while the retries run: the open succeeds. Unscaled, the
  // retries last long enough for the holder's thread on a loaded machine.
  ScopedEnv sin_escala("SEYVAN_TIME_SCALE", "1");
  std::atomic<bool> closed{false};
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    holder.Cierra();
    closed = true;
  });
  TFicheroVXR f;
  TStringErr_i err;
  const bool ok = f.Abre(TStringNomFitx("E:/s.bin"), 1041 | FITX_VXR_RETRY_ERRORS, &err);
  t.join();
  EXPECT_TRUE(ok) << err.c_str();
  EXPECT_TRUE(closed);
}

TEST_F(TFicheroVXRShare, CommitWaitsForAReaderOfTheTarget) {
  ASSERT_TRUE(sandbox::WriteFile(Path("t.ini"), "old"));
  TFicheroVXR reader;
  ASSERT_TRUE(reader.Abre(TStringNomFitx("E:/t.ini"), 1041));
  TFicheroVXR f;
  ASSERT_TRUE(f.Abre(TStringNomFitx("E:/t.ini"), 266));
  ASSERT_TRUE(f.GuardaBytes("new", 3));
  LogCapture log(8);
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reader.Cierra();
  });
  TStringErr_i err;
  const bool ok = f.CierraEx(true, &err);
  t.join();
  EXPECT_TRUE(ok) << err.c_str();
  EXPECT_STREQ(err.c_str(), "");
  EXPECT_TRUE(log.Contains("TFicheroVXR::CloseEx, deleting needed nRetrys="));
  EXPECT_EQ(sandbox::ReadFile(Path("t.ini")), "\xEF\xBB\xBFnew");
  EXPECT_FALSE(sandbox::Exists(Path("t.ini.$$$")));
}

TEST_F(TFicheroVXRShare, DeleteAndRenameOfAnOpenFile) {
  TFicheroVXR r;
  ASSERT_TRUE(r.Abre(TStringNomFitx("E:/s.bin"), 17));
  EXPECT_FALSE(plat::FileDelete("E:/s.bin"));
  EXPECT_EQ(plat::GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(plat::FileMoveReplace("E:/s.bin", "E:/moved.bin"));
  EXPECT_EQ(plat::GetLastError(), ERROR_SHARING_VIOLATION);
  r.Cierra();
  EXPECT_TRUE(plat::FileMoveReplace("E:/s.bin", "E:/moved.bin"));
  ASSERT_TRUE(plat::SetFileAttributesRO("E:/moved.bin", true));
  EXPECT_FALSE(plat::FileDelete("E:/moved.bin"));
  EXPECT_EQ(plat::GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(TFicheroVXRShare, LockOfAnotherProcess) {
  // Another process takes an exclusive flock and says so on its output.
  const std::string cmd =
      "/usr/bin/python3 -c \"import fcntl,sys,time; f=open(sys.argv[1],'rb'); "
      "fcntl.flock(f, fcntl.LOCK_EX); print('locked', flush=True); sys.stdin.read()\" '" +
      Path("s.bin") + "'";
  int to_child[2];
  int from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    close(to_child[1]);
    close(from_child[0]);
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  char buf[16] = {};
  const ssize_t n = read(from_child[0], buf, sizeof(buf) - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, 6), "locked");
  {
    TFicheroVXR f;
    TStringErr err;
    EXPECT_FALSE(f.Abre(TStringNomFitx("E:/s.bin"), 1041, &err));
    EXPECT_TRUE(Contains(err, "winErr=(32)")) << err.c_str();
    err.Reported();
  }
  close(to_child[1]);  // end of its input: it exits and its lock goes
  int status = 0;
  waitpid(pid, &status, 0);
  close(from_child[0]);
  TFicheroVXR f;
  EXPECT_TRUE(f.Abre(TStringNomFitx("E:/s.bin"), 1041));
}

TEST_F(TFicheroVXRShare, ManyThreadsOpenAndCloseTogether) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      const std::string own = "E:/own" + std::to_string(i) + ".bin";
      for (int k = 0; k < 100; ++k) {
        TFicheroVXR r;
        char b[6];
        if (!r.Abre(TStringNomFitx("E:/s.bin"), 1041) || !r.LeeBytes(b, 6)) ++failures;
        TFicheroVXR w;
        if (!w.Abre(TStringNomFitx(own.c_str()), 1298) || !w.GuardaBytes("x", 1) || !w.Cierra()) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(plat::ShareOpenCount(), 0);
}

}  // namespace
