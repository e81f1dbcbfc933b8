// Saves through a temporary file while another process saves, reads or holds the
// same file, and what a save or a copy does to the file's mode. The other process
// is a fork of the test held at each step by a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "DriveSandbox.h"
#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "common/ChildProcess.h"
#include "common/LogCapture.h"
#include "platform/file.h"
#include "platform/fileshare.h"
#include "platform/lasterror.h"

namespace {

const std::string kBom = "\xEF\xBB\xBF";

class TFicheroVXRProcesses : public DriveSandboxTest {
 protected:
  void SetUp() override {
    DriveSandboxTest::SetUp();
    SetScale("0.001");
  }
  void TearDown() override {
    EXPECT_EQ(plat::ShareOpenCount(), 0);
    DriveSandboxTest::TearDown();
  }
};

int Mode(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

bool Contains(const TStringErr& e, const char* text) { return std::string(e.c_str()).find(text) != std::string::npos; }

// A child that saves "C:/t.ini" with the flags, holding after its write until told
// to commit; it reports "open", or "fail" with the error text, then "done <result>".
int SaveInSteps(ChildChannel& ch, int flags, const char* content) {
  TFicheroVXR f;
  TStringErr err;
  if (!f.Abre(TStringNomFitx("C:/t.ini"), flags, &err)) {
    ch.Send(std::string("fail ") + err.c_str());
    err.Reported();
    return 1;
  }
  const bool written = f.GuardaBytes(content, static_cast<int>(std::char_traits<char>::length(content)));
  f.Flush();  // so that the test sees the bytes in the temporary file
  ch.Send("open");
  ch.Receive();
  const bool ok = f.CierraEx(true, &err);
  err.Reported();
  ch.Send(ok && written ? "done ok" : "done failed");
  return 0;
}

struct SaveCase {
  const char* name;
  int flags;
  std::string prefix;  // what the file layer writes in front (the mark of a text file)
};

class TwoSaves : public TFicheroVXRProcesses, public ::testing::WithParamInterface<SaveCase> {};

// The second process's save is refused (32) while the first one's temporary file
// is in use; it never truncates it, and the first one's commit stands whole.
TEST_P(TwoSaves, TheSecondSaveIsRefusedAndTheFirstStandsWhole) {
  const SaveCase c = GetParam();
  Write("t.ini", "old");
  ChildProcess child([&](ChildChannel& ch) { return SaveInSteps(ch, c.flags, "CHILD"); });
  ASSERT_EQ(child.Receive(), "open");
  {
    TFicheroVXR f;
    TStringErr err;
    EXPECT_FALSE(f.Abre(TStringNomFitx("C:/t.ini"), c.flags, &err));
    EXPECT_TRUE(Contains(err, "winErr=(32)")) << err.c_str();
    err.Reported();
  }
  EXPECT_EQ(Read("t.ini.$$$"), c.prefix + "CHILD");
  EXPECT_EQ(Read("t.ini"), "old");
  child.Send("commit");
  EXPECT_EQ(child.Receive(), "done ok");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(Read("t.ini"), c.prefix + "CHILD");
  EXPECT_FALSE(Exists("t.ini.$$$"));

  // And the other way round: this process first, the child is refused.
  TFicheroVXR f;
  ASSERT_TRUE(f.Abre(TStringNomFitx("C:/t.ini"), c.flags));
  ASSERT_TRUE(f.GuardaBytes("PARENT", 6));
  ChildProcess second([&](ChildChannel& ch) { return SaveInSteps(ch, c.flags, "LATE"); });
  const std::string answer = second.Receive();
  EXPECT_EQ(answer.compare(0, 5, "fail "), 0) << answer;
  EXPECT_NE(answer.find("winErr=(32)"), std::string::npos) << answer;
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_TRUE(f.Cierra());
  EXPECT_EQ(Read("t.ini"), c.prefix + "PARENT");
}

INSTANTIATE_TEST_SUITE_P(BackEnds, TwoSaves,
                         ::testing::Values(SaveCase{"IniFlushThroughAStream", 266, kBom},
                                           SaveCase{"CopyTargetThroughAHandle", 1298, ""}),
                         [](const ::testing::TestParamInfo<SaveCase>& i) { return std::string(i.param.name); });

struct HolderCase {
  const char* name;
  int flags;  // how the other process holds the target
};

class CommitOverAHeldTarget : public TFicheroVXRProcesses, public ::testing::WithParamInterface<HolderCase> {};

// A commit over a file another process holds fails (after the retries) with the
// target untouched and no temporary file left beside it; nobody reports success.
TEST_P(CommitOverAHeldTarget, FailsAndLeavesTheTargetAsItWas) {
  const HolderCase c = GetParam();
  Write("t.ini", "old");
  ChildProcess child([&](ChildChannel& ch) {
    TFicheroVXR f;
    if (!f.Abre(TStringNomFitx("C:/t.ini"), c.flags)) return 1;
    ch.Send("held");
    ch.Receive();
    f.Cierra();
    return 0;
  });
  ASSERT_EQ(child.Receive(), "held");
  LogCapture log(8);
  TFicheroVXR f;
  ASSERT_TRUE(f.Abre(TStringNomFitx("C:/t.ini"), 266));
  ASSERT_TRUE(f.GuardaBytes("new", 3));
  TStringErr err;
  EXPECT_FALSE(f.CierraEx(true, &err));
  EXPECT_TRUE(Contains(err, "Error TFicheroVXR::CloseEx moving")) << err.c_str();
  EXPECT_TRUE(Contains(err, "err=32")) << err.c_str();
  EXPECT_TRUE(Contains(err, "nRetrys=10")) << err.c_str();
  err.Reported();
  EXPECT_TRUE(log.Contains("TFicheroVXR::CloseEx error: "));
  EXPECT_EQ(Read("t.ini"), "old");
  // A failed save takes its temporary file away with it.
  EXPECT_FALSE(Exists("t.ini.$$$"));
  TStringErr_i del;
  EXPECT_FALSE(TFitxUtils::Delete_File(TStringNomFitx("C:/t.ini"), &del));
  child.Send("release");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(Read("t.ini"), "old");

  TFicheroVXR again;
  ASSERT_TRUE(again.Abre(TStringNomFitx("C:/t.ini"), 266));
  ASSERT_TRUE(again.GuardaBytes("newer", 5));
  EXPECT_TRUE(again.Cierra());
  EXPECT_EQ(Read("t.ini"), kBom + "newer");
}

INSTANTIATE_TEST_SUITE_P(Holders, CommitOverAHeldTarget,
                         ::testing::Values(HolderCase{"ReadingAndWriting", 66697},
                                           HolderCase{"ReadingExclusively", 1041}, HolderCase{"ReadingAStream", 9}),
                         [](const ::testing::TestParamInfo<HolderCase>& i) { return std::string(i.param.name); });

// A program that knows only flock, holding the file at path with a shared or an
// exclusive lock until it is let go.
class FlockHolder {
 public:
  FlockHolder(const std::string& path, bool exclusive) {
    const std::string code = std::string("import fcntl, sys\nf = open(sys.argv[1], 'rb')\nfcntl.flock(f, fcntl.") +
                             (exclusive ? "LOCK_EX" : "LOCK_SH") + ")\nprint('held', flush=True)\nsys.stdin.read()\n";
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl("/usr/bin/python3", "python3", "-c", code.c_str(), path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    char buf[8] = {};
    held_ = pid_ > 0 && read(from_, buf, 4) == 4 && std::string(buf, 4) == "held";
  }
  ~FlockHolder() { Release(); }
  bool Held() const { return held_; }
  void Release() {
    if (to_ >= 0) close(to_);  // end of its input: it exits and its lock goes
    to_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
    if (from_ >= 0) close(from_);
    from_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  bool held_ = false;
};

struct ForeignLockCase {
  const char* name;
  bool exclusive;
  int how;  // 0, 1: a save with these flags (266 stream, 1298 handle); 2: a copy; 3: a copy through a temporary file
};

class ForeignFlock : public TFicheroVXRProcesses, public ::testing::WithParamInterface<ForeignLockCase> {};

// Another program's flock, of either kind, keeps a save or a copy over the file
// out as an open of ours would: after the commit's retries the save fails with
// 32, the file is as it was and no temporary file is left; once the lock is
// gone the same save goes through.
TEST_P(ForeignFlock, ASaveOrCopyOverTheLockedFileFailsWithASharingViolation) {
  const ForeignLockCase c = GetParam();
  Write("t.ini", "old");
  Write("src.bin", "new");
  auto guarda = [&](TStringErr& err) {
    if (c.how >= 2) {
      return TFitxUtils::Copy(TStringNomFitx("C:/src.bin"), TStringNomFitx("C:/t.ini"), err, true, nullptr, c.how == 3);
    }
    TFicheroVXR f;
    if (!f.Abre(TStringNomFitx("C:/t.ini"), c.how == 0 ? 266 : 1298, &err)) return false;
    if (!f.GuardaBytes("new", 3)) return false;
    return f.CierraEx(true, &err);
  };
  const std::string nuevo = (c.how == 0 ? kBom : std::string()) + "new";
  FlockHolder holder(C("t.ini"), c.exclusive);
  ASSERT_TRUE(holder.Held());
  {
    LogCapture log(8);
    TStringErr err;
    EXPECT_FALSE(guarda(err));
    EXPECT_TRUE(Contains(err, "err=32")) << err.c_str();
    EXPECT_TRUE(Contains(err, "nRetrys=10")) << err.c_str();
    err.Reported();
  }
  EXPECT_EQ(Read("t.ini"), "old");
  EXPECT_FALSE(Exists("t.ini.$$$"));
  TStringErr_i del;
  EXPECT_FALSE(TFitxUtils::Delete_File(TStringNomFitx("C:/t.ini"), &del));
  EXPECT_FALSE(plat::FileMoveReplace("C:/src.bin", "C:/t.ini"));
  EXPECT_EQ(plat::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  holder.Release();
  TStringErr err;
  EXPECT_TRUE(guarda(err)) << err.c_str();
  EXPECT_EQ(Read("t.ini"), nuevo);
}

INSTANTIATE_TEST_SUITE_P(Holders, ForeignFlock,
                         ::testing::Values(ForeignLockCase{"SharedSaveThroughAStream", false, 0},
                                           ForeignLockCase{"ExclusiveSaveThroughAStream", true, 0},
                                           ForeignLockCase{"SharedSaveThroughAHandle", false, 1},
                                           ForeignLockCase{"ExclusiveSaveThroughAHandle", true, 1},
                                           ForeignLockCase{"SharedCopy", false, 2},
                                           ForeignLockCase{"ExclusiveCopy", true, 2},
                                           ForeignLockCase{"SharedCopyThroughATemporaryFile", false, 3},
                                           ForeignLockCase{"ExclusiveCopyThroughATemporaryFile", true, 3}),
                         [](const ::testing::TestParamInfo<ForeignLockCase>& i) { return std::string(i.param.name); });

TEST_F(TFicheroVXRProcesses, APlantedLinkAtTheTemporaryNameIsNeverWrittenThrough) {
  Write("t.ini", "old");
  Write("victim", "precious");
  ASSERT_EQ(symlink(C("victim").c_str(), C("t.ini.$$$").c_str()), 0);
  for (int flags : {266, 1298}) {
    TFicheroVXR f;
    ASSERT_TRUE(f.Abre(TStringNomFitx("C:/t.ini"), flags));
    ASSERT_TRUE(f.GuardaBytes("new", 3));
    EXPECT_TRUE(f.Cierra());
    EXPECT_EQ(Read("victim"), "precious");
    ASSERT_EQ(symlink(C("victim").c_str(), C("t.ini.$$$").c_str()), 0);
  }
  EXPECT_EQ(Read("t.ini"), "new");
}

struct ModeCase {
  const char* name;
  int flags;
  int target_mode;
};

class SaveKeepsTheMode : public TFicheroVXRProcesses, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SaveKeepsTheMode, APrivateFileStaysPrivateWhileAndAfterItIsSaved) {
  const ModeCase c = GetParam();
  Write("t.ini", "old");
  ASSERT_EQ(chmod(C("t.ini").c_str(), static_cast<mode_t>(c.target_mode)), 0);
  TFicheroVXR f;
  ASSERT_TRUE(f.Abre(TStringNomFitx("C:/t.ini"), c.flags));
  EXPECT_EQ(Mode(C("t.ini.$$$")), c.target_mode);
  ASSERT_TRUE(f.GuardaBytes("new", 3));
  EXPECT_TRUE(f.Cierra());
  EXPECT_EQ(Mode(C("t.ini")), c.target_mode);
}

INSTANTIATE_TEST_SUITE_P(Modes, SaveKeepsTheMode,
                         ::testing::Values(ModeCase{"PrivateIni", 266, 0600}, ModeCase{"PrivateCopyTarget", 1298, 0600},
                                           ModeCase{"ProgramCopyTarget", 1298, 0755}, ModeCase{"GroupIni", 266, 0640}),
                         [](const ::testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); });

struct CopyCase {
  const char* name;
  int src_mode;
  int dst_mode;  // -1: a new file
  int expected;
  bool tempfile = false;
  int mask = 022;
};

class CopyModes : public TFicheroVXRProcesses, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyModes, ACopyKeepsTheSourcesExecutableBitsAndTheTargetsPrivacy) {
  const CopyCase c = GetParam();
  Write("prog", "#!/bin/sh\n");
  ASSERT_EQ(chmod(C("prog").c_str(), static_cast<mode_t>(c.src_mode)), 0);
  if (c.dst_mode >= 0) {
    Write("copy", "old");
    ASSERT_EQ(chmod(C("copy").c_str(), static_cast<mode_t>(c.dst_mode)), 0);
  }
  const mode_t before = umask(static_cast<mode_t>(c.mask));
  TStringErr_i err;
  const bool ok =
      TFitxUtils::Copy(TStringNomFitx("C:/prog"), TStringNomFitx("C:/copy"), err, true, nullptr, c.tempfile);
  umask(before);
  EXPECT_TRUE(ok) << err.c_str();
  EXPECT_EQ(Read("copy"), "#!/bin/sh\n");
  EXPECT_EQ(Mode(C("copy")), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Copies, CopyModes,
                         ::testing::Values(CopyCase{"NewProgram", 0755, -1, 0755},
                                           CopyCase{"NewPlainFile", 0644, -1, 0644},
                                           CopyCase{"ProgramOverAPrivateFile", 0755, 0600, 0700},
                                           CopyCase{"PlainFileOverAPrivateFile", 0644, 0600, 0600},
                                           // A private file stays private under any name; the umask
                                           // narrows what the source allows, never widens it.
                                           CopyCase{"NewPrivateFile", 0600, -1, 0600},
                                           CopyCase{"NewPrivateFileThroughATemporaryFile", 0600, -1, 0600, true},
                                           CopyCase{"NewGroupFile", 0640, -1, 0640},
                                           CopyCase{"NewPrivateProgram", 0700, -1, 0700},
                                           CopyCase{"PrivateFileOverAPlainFile", 0600, 0644, 0600},
                                           CopyCase{"NewPlainFileUnderAPrivateUmask", 0644, -1, 0600, false, 077},
                                           CopyCase{"ReadOnlySourceGivesAWritableCopy", 0444, -1, 0644}),
                         [](const ::testing::TestParamInfo<CopyCase>& i) { return std::string(i.param.name); });

class ReadOfAGrowingFile : public TFicheroVXRProcesses, public ::testing::WithParamInterface<int> {};

// A reader that has met the end and then finds the file grown (another program
// appended to it) reads on into the new bytes, through a stream as through a
// handle.
TEST_P(ReadOfAGrowingFile, ReadsOnAfterTheSizeShowsItGrew) {
  Write("log.bin", "0123456789");
  ChildProcess child([&](ChildChannel& ch) {
    if (ch.Receive() != "go") return 1;
    // A program that knows nothing of share modes, as a logger appends.
    const int fd = open(C("log.bin").c_str(), O_WRONLY | O_APPEND);
    if (fd < 0) return 2;
    const bool ok = write(fd, "ABCDE", 5) == 5;
    ch.Send(close(fd) == 0 && ok ? "appended" : "failed");
    return 0;
  });
  TFicheroVXR f;
  ASSERT_TRUE(f.Abre(TStringNomFitx("C:/log.bin"), GetParam()));
  char buf[16] = {};
  ASSERT_TRUE(f.LeeBytes(buf, 10));
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  EXPECT_FALSE(f.LeeBytes(buf, 1));
  child.Send("go");
  ASSERT_EQ(child.Receive(), "appended");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(f.FileSize64(), 15);
  EXPECT_EQ(f.PosActual64(), 10);
  ASSERT_TRUE(f.LeeBytes(buf, 5));
  EXPECT_EQ(std::string(buf, 5), "ABCDE");
  EXPECT_FALSE(f.LeeBytes(buf, 1));
  EXPECT_TRUE(f.Cierra());
}

INSTANTIATE_TEST_SUITE_P(BackEnds, ReadOfAGrowingFile,
                         ::testing::Values(FITX_VXR_LEER | FITX_VXR_BINARIO,
                                           FITX_VXR_LEER | FITX_VXR_BINARIO | FITX_VXR_64BITS));

enum class AtTheName { Folder, LinkToNowhere, LinkToAFile, LinkToAReadOnlyFile, ReadOnlyFile, HeldFile };

struct FreeNameCase {
  const char* name;
  AtTheName stands;
  DWORD last_error;  // what the caller finds after the refusal (0: not asked)
  EtypeError type;
  const char* told;  // in the error text
};

class ASaveOfAFreeNameOnly : public TFicheroVXRProcesses, public ::testing::WithParamInterface<FreeNameCase> {};

// A save that takes only a free name is refused whatever stands there, with the
// open's own answer as the last error and in the text (a read-only file is told
// as such), and nothing is written into what stands there or through a link.
TEST_P(ASaveOfAFreeNameOnly, IsRefusedWithTheOpensAnswerAndWritesNothing) {
  const FreeNameCase c = GetParam();
  Write("t.bin", "keep");
  const bool read_only = c.stands == AtTheName::LinkToAReadOnlyFile || c.stands == AtTheName::ReadOnlyFile;
  if (read_only) {
    ASSERT_TRUE(plat::SetFileAttributesRO("C:/t.bin", true));
  }
  switch (c.stands) {
    case AtTheName::Folder: ASSERT_EQ(mkdir(C("n.ini").c_str(), 0755), 0); break;
    case AtTheName::LinkToNowhere: ASSERT_EQ(symlink("nowhere", C("n.ini").c_str()), 0); break;
    case AtTheName::LinkToAFile:
    case AtTheName::LinkToAReadOnlyFile: ASSERT_EQ(symlink("t.bin", C("n.ini").c_str()), 0); break;
    case AtTheName::ReadOnlyFile:
    case AtTheName::HeldFile: ASSERT_EQ(rename(C("t.bin").c_str(), C("n.ini").c_str()), 0); break;
  }
  std::unique_ptr<ChildProcess> holder;
  if (c.stands == AtTheName::HeldFile) {
    holder = std::make_unique<ChildProcess>([](ChildChannel& ch) {
      TFicheroVXR f;
      if (!f.Abre(TStringNomFitx("C:/n.ini"), FITX_VXR_LEER | FITX_VXR_BINARIO | FITX_VXR_64BITS)) return 1;
      ch.Send("held");
      ch.Receive();
      f.Cierra();
      return 0;
    });
    ASSERT_EQ(holder->Receive(), "held");
  }
  // Through a stream and through a handle.
  for (int flags : {FITX_VXR_GUARDAR | FITX_VXR_BINARIO, FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_64BITS}) {
    SCOPED_TRACE(flags);
    TFicheroVXR f;
    TStringErr err;
    EXPECT_FALSE(f.Abre(TStringNomFitx("C:/n.ini"), flags | FITX_VXR_NUEVO, &err));
    if (c.last_error != 0) {
      EXPECT_EQ(plat::GetLastError(), c.last_error);
    }
    EXPECT_EQ(err.errType, c.type);
    EXPECT_TRUE(Contains(err, c.told)) << err.c_str();
    err.Reported();
    EXPECT_FALSE(f.Abierto());
  }
  if (holder) {
    holder->Send("release");
    EXPECT_EQ(holder->Wait(), 0);
  }
  const std::string kept = c.stands == AtTheName::ReadOnlyFile || c.stands == AtTheName::HeldFile ? "n.ini" : "t.bin";
  if (c.stands != AtTheName::Folder && c.stands != AtTheName::LinkToNowhere) {
    EXPECT_EQ(Read(kept), "keep");
  }
  struct stat st {};
  EXPECT_EQ(lstat(C("n.ini").c_str(), &st), 0);
  const bool link = c.stands == AtTheName::LinkToNowhere || c.stands == AtTheName::LinkToAFile ||
                    c.stands == AtTheName::LinkToAReadOnlyFile;
  EXPECT_EQ(S_ISLNK(st.st_mode), link);
  EXPECT_FALSE(Exists("nowhere"));
  if (read_only) {
    ASSERT_TRUE(plat::SetFileAttributesRO(("C:/" + kept).c_str(), false));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ASaveOfAFreeNameOnly,
    ::testing::Values(
        FreeNameCase{"Folder", AtTheName::Folder, ERROR_ACCESS_DENIED, GenericError, "winErr=(5)"},
        FreeNameCase{"LinkToNowhere", AtTheName::LinkToNowhere, ERROR_FILE_EXISTS, GenericError, "winErr=(80)"},
        FreeNameCase{"LinkToAFile", AtTheName::LinkToAFile, ERROR_FILE_EXISTS, GenericError, "winErr=(80)"},
        FreeNameCase{"LinkToAReadOnlyFile", AtTheName::LinkToAReadOnlyFile, 0, FileIsReadOnly, "File is ReadOnly"},
        FreeNameCase{"ReadOnlyFile", AtTheName::ReadOnlyFile, 0, FileIsReadOnly, "File is ReadOnly"},
        FreeNameCase{"FileAnotherProcessHolds", AtTheName::HeldFile, ERROR_FILE_EXISTS, GenericError, "winErr=(80)"}),
    [](const ::testing::TestParamInfo<FreeNameCase>& i) { return std::string(i.param.name); });

}  // namespace
