// Starting a program that is waited for, with a record of its process made
// before the program does anything: scripts run by the system's shell, and a
// forked start that is gone before it made its record.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/ChildProcess.h"
#include "common/Sandbox.h"

namespace {

class SpawnAndWait : public SandboxedTest {
 protected:
  // An executable script with the body after its interpreter line.
  std::string Script(const std::string& name, const std::string& body) const {
    const std::string path = Path(name);
    EXPECT_TRUE(sandbox::WriteFile(path, "#!/bin/sh\n" + body));
    EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
    return path;
  }
  // The process's command line, its arguments joined by blanks.
  static std::string CommandLine(int pid) {
    std::string text = sandbox::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : text) c = c == '\0' ? ' ' : c;
    return text;
  }
};

// The record of the process is made while the program has run nothing: the
// process is not yet the program, and the program's first action comes after.
TEST_F(SpawnAndWait, StartedRunsBeforeTheProgramsFirstAction) {
  const std::string ran = Path("ran");
  const std::string script = Script("setup.sh", "echo ran > '" + ran + "'\nexit 7\n");
  bool called = false;
  bool ranBefore = true;
  std::string commandLine;
  int status = -1;
  ASSERT_TRUE(plat::SpawnProcessAndWait(
      script, {script, "--silent"}, std::string(),
      [&](int pid) {
        called = true;
        ranBefore = sandbox::Exists(ran);
        commandLine = CommandLine(pid);
      },
      &status));
  EXPECT_TRUE(called);
  EXPECT_FALSE(ranBefore);
  EXPECT_EQ(commandLine.find(script), std::string::npos) << commandLine;
  EXPECT_EQ(status, 7);
  EXPECT_EQ(sandbox::ReadFile(ran), "ran\n");
}

// A program that ends the process that started it as its first action finds
// that process's record already made.
TEST_F(SpawnAndWait, AProgramThatEndsItsStarterAtOnceIsRecordedFirst) {
  const std::string script = Script("setup.sh", "kill -9 $PPID\necho \"$$\" > '" + Path("ran") + "'\n");
  const std::string note = Path("note");
  ChildProcess starter([&](ChildChannel&) {
    int status = -1;
    plat::SpawnProcessAndWait(
        script, {script}, std::string(), [&](int pid) { sandbox::WriteFile(note, std::to_string(pid) + "\n"); },
        &status);
    return 0;
  });
  ASSERT_TRUE(starter.Started());
  EXPECT_EQ(starter.Wait(), 128 + 9);
  for (int i = 0; i < 500 && !sandbox::Exists(Path("ran")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(sandbox::ReadFile(note), sandbox::ReadFile(Path("ran")));
}

// A start that is gone before its record was made leaves no program running
// unrecorded: the program never runs.
TEST_F(SpawnAndWait, AStarterGoneBeforeItsRecordRunsNothing) {
  const std::string ran = Path("ran");
  const std::string script = Script("setup.sh", "echo ran > '" + ran + "'\n");
  ChildProcess starter([&](ChildChannel& ch) {
    int status = -1;
    plat::SpawnProcessAndWait(
        script, {script}, std::string(),
        [&](int pid) {
          ch.Send(std::to_string(pid));
          _exit(3);
        },
        &status);
    return 0;
  });
  ASSERT_TRUE(starter.Started());
  const int pid = std::stoi("0" + starter.Receive());
  ASSERT_GT(pid, 0);
  EXPECT_EQ(starter.Wait(), 3);
  // The started process ends on its own (a minute at most: a safety net).
  for (int i = 0; i < 3000 && plat::ProcessStartTicks(pid, nullptr); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(plat::ProcessStartTicks(pid, nullptr));
  EXPECT_FALSE(sandbox::Exists(ran));
}

// A program that cannot be started is an error, with the last error set, and
// leaves nothing running; a bare name is found in PATH.
TEST_F(SpawnAndWait, AProgramThatCannotStartIsAnError) {
  const std::string plain = Path("plain");
  ASSERT_TRUE(sandbox::WriteFile(plain, "no interpreter line\n"));
  ASSERT_EQ(::chmod(plain.c_str(), 0755), 0);
  const std::string cases[] = {plain, Path("missing"), "seyvan-no-such-program"};
  for (const std::string& program : cases) {
    SCOPED_TRACE(program);
    int started = 0;
    int status = -1;
    EXPECT_FALSE(plat::SpawnProcessAndWait(
        program, {program}, std::string(), [&](int pid) { started = pid; }, &status));
    EXPECT_EQ(status, -1);
    if (started > 0) {
      EXPECT_FALSE(plat::ProcessStartTicks(started, nullptr));
    }
  }
  int status = -1;
  ASSERT_TRUE(plat::SpawnProcessAndWait(
      "sh", {"sh", "-c", "exit 5"}, Dir(), [](int) {}, &status));
  EXPECT_EQ(status, 5);
}

}  // namespace
