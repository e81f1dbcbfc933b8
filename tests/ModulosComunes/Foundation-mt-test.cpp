// Process identity, debug hooks, the last error, policy waits and the catch-all
// around thread entries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <thread>

#include "DebugHooks.h"
#include "GuardedCall.h"
#include "TProcessOsal.h"
#include "VLogG.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "platform/lasterror.h"
#include "platform/sleep.h"
#include "platform/thread.h"

TEST(ProcessOsal, ReportsThisProcess) {
  std::unique_ptr<TProcessOsal> a(TProcessOsalBuilder::Build());
  std::unique_ptr<TProcessOsal> b(TProcessOsalBuilder::Build());
  EXPECT_EQ(a->GetId(), static_cast<int>(getpid()));
  // Two separately built objects must agree, since both describe the calling process.
  EXPECT_EQ(b->GetId(), a->GetId());
  EXPECT_FALSE(a->CheckCPUProcesses("anything.exe", true, true, true));
  EXPECT_EQ(TProcessOsalWindows().GetCPUUsage(nullptr, 1, true), 0);
}

TEST(DebugHooks, HaveNoEffectWithoutDebugger) {
  EXPECT_FALSE(IsDebuggerPresent_VXR());
  // These calls must return: a trap raised here would end the whole test program before the last
  // check.
  DebugBreak_Adv(3);
  DebugBreakSiTecla(0x10);
  EXPECT_TRUE(DebugBreak_DoingCrash());
}

TEST(LastError, IsPerThreadAndMapsErrno) {
  plat::SetLastError(ERROR_SHARING_VIOLATION);
  // Starts at a value other than ERROR_SUCCESS, so the check passes only if the new thread read
  // its own, still clear, code and not the one set above.
  DWORD other = 1234;
  std::thread([&] { other = plat::GetLastError(); }).join();
  EXPECT_EQ(other, ERROR_SUCCESS);
  EXPECT_EQ(plat::GetLastError(), ERROR_SHARING_VIOLATION);

  struct Case {
    int err;
    DWORD code;
  };
  const Case cases[] = {{ENOENT, 2},   {ENOTDIR, 3},  {EACCES, 5},     {EXDEV, 17},
                        {EEXIST, 183}, {ENOSPC, 112}, {ENOTEMPTY, 145}};
  // The mapped code must be both returned and stored: EXDEV, for example, gives 17 from the call
  // and 17 again from GetLastError.
  for (const Case& c : cases) {
    EXPECT_EQ(plat::SetLastErrorFromErrno(c.err), c.code) << c.err;
    EXPECT_EQ(plat::GetLastError(), c.code);
  }
  EXPECT_STREQ(plat::LastErrorText(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified.");
}

TEST(PolicySleep, HonoursTheTimeScale) {
  {
    ScopedEnv env("SEYVAN_TIME_SCALE", nullptr);
    EXPECT_EQ(plat::TimeScale(), 1.0);
    EXPECT_EQ(plat::ScaledMs(30000), 30000u);
  }
  {
    // The scale multiplies the wait: 30000 ms * 0.01 = 300 ms.
    ScopedEnv env("SEYVAN_TIME_SCALE", "0.01");
    EXPECT_EQ(plat::ScaledMs(30000), 300u);
    EXPECT_EQ(plat::ScaledMs(200), 2u);
  }
  // An empty, non-numeric or negative scale falls back to 1, so 500 ms stays 500 ms.
  for (const char* bad : {"", "abc", "-2"}) {
    ScopedEnv env("SEYVAN_TIME_SCALE", bad);
    EXPECT_EQ(plat::ScaledMs(500), 500u) << "'" << bad << "'";
  }
}

TEST(ThreadIdentity, MainThreadAndWorkers) {
  EXPECT_TRUE(plat::IsMainThread());
  EXPECT_EQ(plat::CurrentProcessId(), static_cast<DWORD>(getpid()));
  // Starts as true so that the worker has to overwrite it for the test to pass.
  bool worker_is_main = true;
  DWORD worker_id = 0;
  std::thread([&] {
    // At 25 characters the name exceeds the 15 that Linux allows for a thread name, so the call
    // has to cope with an overlong one.
    plat::SetCurrentThreadName("a-rather-long-worker-name");
    worker_is_main = plat::IsMainThread();
    worker_id = plat::CurrentThreadId();
  }).join();
  EXPECT_FALSE(worker_is_main);
  EXPECT_NE(worker_id, plat::CurrentThreadId());
}

// An exception that leaves a std::thread function calls std::terminate, so reaching the checks
// after each join already shows that GuardedCall stopped it. Joining each thread before starting
// the next also fixes the order of the log lines.
TEST(GuardedCall, AnExceptionInAThreadEntryIsLoggedAndTheProcessGoesOn) {
  LogCapture cap(8);
  bool ok_result = true;
  std::thread([&] { ok_result = GuardedCall("WorkerRun", [] { throw std::runtime_error("disk on fire"); }); }).join();
  EXPECT_FALSE(ok_result);
  bool text_result = true;
  std::thread([&] { text_result = GuardedCall("Other", [] { throw "plain text"; }); }).join();
  EXPECT_FALSE(text_result);
  // An int carries no message, which leads to the "(unknown exception)" text below.
  std::thread([] { GuardedCall("Third", [] { throw 42; }); }).join();
  EXPECT_TRUE(GuardedCall("Fine", [] {}));

  const auto lines = cap.Lines();
  // Three lines for four calls: the one that does not throw logs nothing. ASSERT ends the test
  // here on a mismatch, so the indexing below cannot run past the end.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[C] [CRASH] WorkerRun: Uncaught exception: disk on fire");
  EXPECT_EQ(lines[1], "[C] [CRASH] Other: Uncaught exception: plain text");
  EXPECT_EQ(lines[2], "[C] [CRASH] Third: Uncaught exception: (unknown exception)");
}
