// Placing a product file on a target: the device folder of a link, the overwrite
// rules, the room on the unit and the copy itself onto a folder device and onto
// an MTP device, with its lock test, its one retry and the list of failed copies.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "CopyFixture.h"
#include "TFitxUtils.h"
#include "TInstallDevice.h"
#include "TInstallRules.h"
#include "TMonitorProc.h"
#include "TProduct.h"
#include "TSessionErrorRecord.h"
#include "common/ChildProcess.h"
#include "common/LogCapture.h"

namespace {

TStringNomFitx N(const std::string& s) { return TStringNomFitx(s.c_str()); }

class Placing : public CopyTest {};

// ---------------------------------------------------------------- the device folder

TEST_F(Placing, InstallTypeAndFolder) {
  TInstallDevice dev;
  dev.mapsPath = "M:/Maps;N:/Maps";
  dev.dataPath = "M:/Data,N:/Data";
  dev.radarsPath = "M:/Radars";
  TInstallDevice pc;
  pc.mapsPath = "C:/PC/Maps";
  pc.vuelosPath = "C:/PC/Flights";
  pc.SetVessa(true);
  struct Case {
    const char* installPath;
    TInstallDevice* target;
    InstallPathTypes type;
    const char* folder;  // null: refused
  } cases[] = {
      {"/documents/Maps/", &dev, IPT_MAPS, "M:/Maps/"},
      {"/documents/Maps/Europe", &dev, IPT_MAPS, "M:/Maps/"},
      {"/documents/Maps/Europe/", &dev, IPT_MAPS, "M:/Maps/Europe/"},
      {"/documents/Maps/Europe/West/x.map", &dev, IPT_MAPS, "M:/Maps/Europe/West/"},
      {"/documents/Radars/Europe/", &dev, IPT_RADARS, "M:/Radars/Europe/"},
      {"/documents/Data/", &dev, IPT_DATA, "M:/Data/"},
      {"/documents/Data/x/", &pc, IPT_DATA, "C:/PC/Flights/x/"},
      // Unknown prefixes, letter case included.
      {"/documents/maps/", &dev, IPT_UNDEFINED, nullptr},
      {"/Documents/Maps/", &dev, IPT_UNDEFINED, nullptr},
      {"/documents/Radar/", &dev, IPT_UNDEFINED, nullptr},
      {"", &dev, IPT_UNDEFINED, nullptr},
      // A rest that would leave the device folder.
      {"/documents/Maps/../x/", &dev, IPT_MAPS, nullptr},
      {"/documents/Maps/Europe/../../x/", &dev, IPT_MAPS, nullptr},
      {"/documents/Maps//etc/", &dev, IPT_MAPS, nullptr},
      {"/documents/Maps/\\x/", &dev, IPT_MAPS, nullptr},
      {"/documents/Maps/C:x/", &dev, IPT_MAPS, nullptr},
      {"/documents/Maps/FTP1:/x/", &dev, IPT_MAPS, nullptr},
      {"/documents/Maps/a\\..\\..\\x/", &dev, IPT_MAPS, nullptr},
  };
  for (const Case& c : cases) {
    ResetErrors();
    TProductLink link;
    link.installPath = c.installPath;
    link.name = "link-name";
    EXPECT_EQ(TManagerComm::GetInstallType(link), c.type) << c.installPath;
    TStringNomFitx path;
    DString err;
    const bool ok = comm_->GetinstallPath(*c.target, link, path, err);
    if (c.folder == nullptr) {
      EXPECT_FALSE(ok) << c.installPath;
      EXPECT_STREQ(err.c_str(), "Txt.MgrComm.Err.Products.BadPath") << c.installPath;
      EXPECT_EQ(ErrorCode(), 73115) << c.installPath;
      EXPECT_EQ(ErrorFile(), "link-name");
    } else {
      EXPECT_TRUE(ok) << c.installPath;
      EXPECT_STREQ(path.nom_total(), c.folder) << c.installPath;
      EXPECT_EQ(ErrorCode(), 73001) << c.installPath;
    }
  }
}

TEST_F(Placing, WhichFilesAreWritten) {
  struct Case {
    const char* file;
    bool optional, overwrite, overOptional, overNoOptional;
    bool write, doAction;
  } cases[] = {
      {"a.imp", true, false, false, false, true, true},  // "imp" always
      {"A.IMP", false, false, false, false, true, true},
      {"a.map", false, false, true, true, false, true},  // not to be overwritten
      {"a.map", true, true, true, false, true, false},   // optional: the user's choice
      {"a.map", true, true, false, true, false, false},
      {"a.map", false, true, false, false, true, false},  // the rest: written
      {"a.map", false, true, false, true, true, true},
  };
  for (const Case& c : cases) {
    TProductLink link;
    link.fileName = c.file;
    link.optional = c.optional;
    link.overwrite = c.overwrite;
    comm_->SetOverWriteOptional(c.overOptional);
    comm_->SetOverWriteNoOptional(c.overNoOptional);
    EXPECT_EQ(comm_->WriteThisFile(link), c.write) << c.file << c.optional << c.overwrite;
    bool doAction = false;
    comm_->WriteThisFile(link, doAction);
    comm_->Exceptions(link, doAction);
    EXPECT_EQ(doAction, c.doAction) << c.file << c.optional << c.overNoOptional;
    // Neither form ever clears the flag.
    bool set = true;
    comm_->WriteThisFile(link, set);
    comm_->Exceptions(link, set);
    EXPECT_TRUE(set);
  }
}

// ---------------------------------------------------------------- room

TEST_F(Placing, RoomOnTheUnit) {
  Device("Trip", {"Card"});
  const std::string dest = "WPD:\\Trip\\Card\\Maps\\x.bin";
  struct Case {
    int64_t freeBytes;  // -1: the device cannot tell
    int64_t fileBytes;
    bool temp;
    bool room;
    bool tempAfter;
  } cases[] = {
      {10000 * 1024, 5000 * 1024, true, true, false},  // fits, not through a temporary file
      {10000 * 1024, 5000 * 1024, false, true, false},
      {20000 * 1024, 5000 * 1024, true, true, true},
      {5000 * 1024, 5000 * 1024, false, false, false},  // strictly more free than needed
      {5001 * 1024, 5000 * 1024, false, true, false},
      {1024, 1023, true, true, true},  // 1,023 bytes need 0 KB
      {-1, 1023, true, true, true},    // unknown free space counts as room
      {-1, 5000 * 1024, true, true, true},
      {0, 5000 * 1024, false, true, false},  // so does a free size of 0
  };
  for (const Case& c : cases) {
    fake_->SetStorage("Trip", "Card", c.freeBytes, plat::MTP_STORAGE_REMOVABLE_RAM);
    const std::string src = Path("c/src.bin");
    ASSERT_TRUE(sandbox::WriteFile(src, ""));
    ASSERT_EQ(::truncate(src.c_str(), c.fileBytes), 0);
    bool temp = c.temp;
    DString text("untouched");
    LogCapture log;
    EXPECT_EQ(TInstallRules::IsSpaceForFile(N("C:/src.bin"), N(dest), temp, text), c.room)
        << c.freeBytes << " " << c.fileBytes;
    EXPECT_EQ(temp, c.tempAfter) << c.freeBytes << " " << c.fileBytes;
    EXPECT_STREQ(text.c_str(), "untouched");
    EXPECT_EQ(log.Contains("(no space. changed to false) copyWithTempFile="), c.temp && !c.tempAfter);
    EXPECT_EQ(log.Contains(" . (No Unit Free Space)"), !c.room);
  }
  // A missing source needs nothing.
  bool temp = true;
  DString text;
  EXPECT_TRUE(TInstallRules::IsSpaceForFile(N("C:/none.bin"), N(dest), temp, text));
}

TEST_F(Placing, FreeSpaceOfFolderAndMtpUnits) {
  Device("Trip", {"Card"});
  fake_->SetStorage("Trip", "Card", 7 * 1024 * 1024 + 100, plat::MTP_STORAGE_REMOVABLE_RAM);
  int64_t kb = -5;
  EXPECT_TRUE(TInstallRules::Disk_Free(N("WPD:\\Trip\\Card\\Maps\\new\\x.bin"), kb, 10));
  EXPECT_EQ(kb, 7 * 1024);
  // A folder that does not exist yet is measured on the volume that will hold it.
  kb = -5;
  EXPECT_TRUE(TInstallRules::Disk_Free(N("E:/not/yet/there/x.bin"), kb, 10));
  EXPECT_GT(kb, 0);
  kb = -5;
  EXPECT_FALSE(TInstallRules::Disk_Free(N("WPD:\\Gone\\Card\\x.bin"), kb, 10));
  EXPECT_EQ(kb, 0);
}

TEST_F(Placing, FilesEqualByNameAndSize) {
  Put("c/a/map.bin", "12345");
  Put("e/b/map.bin", "54321");
  Put("e/b/other.bin", "12345");
  Put("e/b/long/map.bin", "123456");
  EXPECT_TRUE(TInstallRules::AreFilesEqual(N("C:/a/map.bin"), N("E:/b/map.bin")));
  EXPECT_FALSE(TInstallRules::AreFilesEqual(N("C:/a/map.bin"), N("E:/b/other.bin")));
  EXPECT_FALSE(TInstallRules::AreFilesEqual(N("C:/a/map.bin"), N("E:/b/long/map.bin")));
  EXPECT_FALSE(TInstallRules::AreFilesEqual(N("C:/a/map.bin"), N("E:/b/none.bin")));
}

// ---------------------------------------------------------------- copies onto a folder device

TEST_F(Placing, CopyOntoAFolderDevice) {
  const std::string bytes = Bytes(300000, 1);
  Put("c/src/map.bin", bytes);
  Put("e/Maps/ro.bin", "old read-only file");
  ASSERT_EQ(::chmod(Path("e/Maps/ro.bin").c_str(), 0444), 0);
  TStringErr err;
  EXPECT_TRUE(comm_->CopyBlock(N("C:/src/map.bin"), N("E:/Maps/new.bin"), err, true, nullptr, true, false));
  EXPECT_EQ(Get("e/Maps/new.bin"), bytes);
  EXPECT_TRUE(comm_->CopyBlock(N("C:/src/map.bin"), N("E:/Maps/ro.bin"), err, true, nullptr, false, false));
  EXPECT_EQ(Get("e/Maps/ro.bin"), bytes);
  EXPECT_FALSE(TFitxUtils::IsFileReadOnly(N("E:/Maps/ro.bin")));
  EXPECT_FALSE(Has("e/Maps/ro.bin.$$$"));
  EXPECT_EQ(ErrorCode(), 73001);
  // A folder as the source makes the destination folder.
  Dir_("c/src/tiles");
  EXPECT_TRUE(comm_->CopyBlock(N("C:/src/tiles"), N("E:/Maps/tiles/"), err, true, nullptr, true, false));
  struct stat st;
  EXPECT_TRUE(::stat(Path("e/Maps/tiles").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  // A missing source.
  EXPECT_FALSE(comm_->CopyBlock(N("C:/src/none.bin"), N("E:/Maps/none.bin"), err, true, nullptr, true, false));
  EXPECT_STREQ(err.c_str(), "Txt.Button.Cancel Txt.MgrComm.Transferred3 C:/src/none.bin");
  EXPECT_EQ(ErrorCode(), 73129);
  EXPECT_FALSE(Has("e/Maps/none.bin"));
  err.Reported();
}

TEST_F(Placing, TargetHeldByAnotherProgram) {
  Put("c/src/map.bin", "new map");
  Put("e/Maps/held.bin", "old map");
  const std::string native = Path("e/Maps/held.bin");
  ChildProcess child = HoldFileLocked(native);
  ASSERT_EQ(child.Receive(), "held");
  comm_->SetCurrentInstallDevice("Pocket");
  TStringErr err;
  LogCapture log;
  EXPECT_FALSE(comm_->CopyBlock(N("C:/src/map.bin"), N("E:/Maps/held.bin"), err, true, nullptr, true, false));
  EXPECT_EQ(ErrorCode(), 73119);
  EXPECT_EQ(ErrorFile(), "E:/Maps/held.bin");
  EXPECT_FALSE(comm_->IsSendReport());
  EXPECT_EQ(std::string(err.c_str()).rfind("Txt.MgrComm.Err.BlockedFile E:/Maps/held.bin . ", 0), 0u) << err.c_str();
  // No copy was tried, so no retry either.
  EXPECT_FALSE(log.Contains("tried again in 5 s"));
  child.Send("go");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(Get("e/Maps/held.bin"), "old map");
  err.Reported();

  // Its copy's twin held the same way counts too; a later error keeps the first record.
  ResetErrors();
  comm_->SetSendReport(true);
  Put("e/Maps/free.bin", "old");
  Put("e/Maps/free.bin.$$$", "a copy in progress");
  const std::string twin = Path("e/Maps/free.bin.$$$");
  ChildProcess child2 = HoldFileLocked(twin);
  ASSERT_EQ(child2.Receive(), "held");
  TSessionErrorRecord::ManageError(73136, "E:/earlier.bin", "No Linked");
  TStringErr err2;
  EXPECT_TRUE(comm_->CheckingIsFileLocked(N("E:/Maps/free.bin"), FA_COPY, err2));
  EXPECT_FALSE(comm_->CheckingIsFileLocked(N("E:/Maps/free.bin"), FA_DOWNLOAD, err2));
  // The locked path goes into the record only with its own code.
  EXPECT_EQ(ErrorCode(), 73136);
  EXPECT_EQ(ErrorFile(), "E:/earlier.bin");
  child2.Send("go");
  EXPECT_EQ(child2.Wait(), 0);
  err2.Reported();
  // Device paths cannot be tested.
  TStringErr err3;
  EXPECT_FALSE(comm_->CheckingIsFileLocked(N("WPD:\\Trip\\Card\\x.bin"), FA_COPY, err3));
}

// A copy cut by a file-size limit leaves the old file whole; the retry, 5 s later
// (scaled), copies it whole once the limit is gone.
TEST_F(Placing, CopyCutHalfWayIsTriedAgain) {
  const std::string bytes = Bytes(400000, 2);
  Put("c/src/map.bin", bytes);
  Put("e/Maps/map.bin", "the old version, whole");
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 100000;
  bool oldWholeAtRetry = false;
  OnTrace("failed, tried again in 5 s", [&]() {
    oldWholeAtRetry = sandbox::ReadFile(Path("e/Maps/map.bin")) == "the old version, whole" &&
                      !sandbox::Exists(Path("e/Maps/map.bin.$$$"));
    setrlimit(RLIMIT_FSIZE, &old);
  });
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  TStringErr err;
  LogCapture log;
  const bool ok = comm_->CopyBlock(N("C:/src/map.bin"), N("E:/Maps/map.bin"), err, true, nullptr, true, false);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_TRUE(ok) << err.c_str();
  EXPECT_TRUE(oldWholeAtRetry);
  EXPECT_EQ(Get("e/Maps/map.bin"), bytes);
  EXPECT_EQ(ErrorCode(), 73001);
  EXPECT_EQ(log.Count("failed, tried again in 5 s"), 1);
  err.Reported();
}

TEST_F(Placing, CopyThatFailsTwiceLeavesNothingHalfWritten) {
  const std::string bytes = Bytes(400000, 3);
  Put("c/src/map.bin", bytes);
  Put("e/Maps/map.bin", "the old version, whole");
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  comm_->SetCurrentInstallDevice("Pocket 7");
  TStringErr err;
  const bool replaced = comm_->CopyBlock(N("C:/src/map.bin"), N("E:/Maps/map.bin"), err, true, nullptr, true, false);
  const bool fresh = comm_->CopyBlock(N("C:/src/map.bin"), N("E:/Maps/new.bin"), err, true, nullptr, true, false);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(replaced);
  EXPECT_FALSE(fresh);
  EXPECT_EQ(Get("e/Maps/map.bin"), "the old version, whole");
  EXPECT_FALSE(Has("e/Maps/map.bin.$$$"));
  EXPECT_FALSE(Has("e/Maps/new.bin"));
  EXPECT_FALSE(Has("e/Maps/new.bin.$$$"));
  int code = 0;
  DString file, device;
  TSessionErrorRecord::GetErrorRecord(code, file, device);
  EXPECT_EQ(code, 73129);
  EXPECT_STREQ(file.c_str(), "E:/Maps/map.bin");
  EXPECT_STREQ(device.c_str(), "Pocket 7");
  err.Reported();
}

// ---------------------------------------------------------------- copies onto an MTP device

TEST_F(Placing, CopyOntoAnMtpDevice) {
  Device("Trip", {"Card"});
  DevFile("Trip/Card/Maps/map.bin", "old map on the device");
  const std::string bytes = Bytes(50000, 4);
  Put("c/src/map.bin", bytes);
  TStringErr err;
  EXPECT_TRUE(
      comm_->CopyBlock(N("C:/src/map.bin"), N("WPD:\\Trip\\Card\\Maps\\map.bin"), err, true, nullptr, true, false));
  EXPECT_EQ(sandbox::ReadFile(DevPath("Trip/Card/Maps/map.bin")), bytes);
  EXPECT_EQ(ErrorCode(), 73001);

  // A send cut half-way leaves the old file; the retry sends it whole.
  const std::string next = Bytes(50000, 5);
  Put("c/src/map2.bin", next);
  fake_->FailSendAfter(20000);
  bool oldWholeAtRetry = false;
  OnTrace("failed, tried again in 5 s", [&]() {
    oldWholeAtRetry = sandbox::ReadFile(DevPath("Trip/Card/Maps/map.bin")) == bytes;
    fake_->FailSendAfter(-1);
  });
  EXPECT_TRUE(
      comm_->CopyBlock(N("C:/src/map2.bin"), N("WPD:\\Trip\\Card\\Maps\\map.bin"), err, true, nullptr, true, false));
  EXPECT_TRUE(oldWholeAtRetry);
  EXPECT_EQ(sandbox::ReadFile(DevPath("Trip/Card/Maps/map.bin")), next);
  EXPECT_FALSE(sandbox::Exists(DevPath("Trip/Card/Maps/map.bin.$$$")));

  // A move cannot rename onto the device: it is tried again as a copy and the source stays.
  EXPECT_TRUE(
      comm_->CopyBlock(N("C:/src/map.bin"), N("WPD:\\Trip\\Card\\Maps\\moved.bin"), err, true, nullptr, true, true));
  EXPECT_EQ(sandbox::ReadFile(DevPath("Trip/Card/Maps/moved.bin")), bytes);
  EXPECT_EQ(Get("c/src/map.bin"), bytes);
  EXPECT_EQ(ErrorCode(), 73001);
  err.Reported();
}

TEST_F(Placing, NoRoomOnTheMtpDevice) {
  Device("Trip", {"Card"});
  DevFile("Trip/Card/Maps/map.bin", "old map on the device");
  DevFile("Trip/Card/Maps/map.bin.$$$", "left by a copy that stopped");
  Put("c/src/map.bin", Bytes(200 * 1024, 6));
  fake_->SetStorage("Trip", "Card", 100 * 1024, plat::MTP_STORAGE_REMOVABLE_RAM);
  comm_->SetCurrentInstallDevice("Trip");
  TStringErr err;
  LogCapture log;
  EXPECT_FALSE(
      comm_->CopyBlock(N("C:/src/map.bin"), N("WPD:\\Trip\\Card\\Maps\\map.bin"), err, true, nullptr, true, false));
  EXPECT_EQ(ErrorCode(), 73136);
  EXPECT_EQ(ErrorFile(), "WPD:\\Trip\\Card\\Maps\\map.bin");
  EXPECT_TRUE(log.Contains("TManagerComm::CopyBlock() 7 . No Unit Free Space"));
  // The old file stays; only the stale temporary file went.
  EXPECT_EQ(sandbox::ReadFile(DevPath("Trip/Card/Maps/map.bin")), "old map on the device");
  EXPECT_FALSE(sandbox::Exists(DevPath("Trip/Card/Maps/map.bin.$$$")));
  err.Reported();
}

// ---------------------------------------------------------------- the retry list

TEST_F(Placing, RetryListKeepsEachCopyOnce) {
  TManagerComm::TCopyInfoDevices dev;
  LogCapture log;
  comm_->AddFilesErrorToRetry(dev, N("C:/t/a.bin"), N("E:/Maps/a.bin"), 10, " X");
  comm_->AddFilesErrorToRetry(dev, N("c:\\T\\A.bin"), N("E:/maps/a.bin/"), 10, " X");
  comm_->AddFilesErrorToRetry(dev, N("C:/t/a.bin"), N("E:/Maps/a.bin"), 11, " X");
  comm_->AddFilesErrorToRetry(dev, N("C:/t/b.bin"), N("E:/Maps/a.bin"), 10, " X");
  ASSERT_EQ(dev.files.Numero(), 3);
  EXPECT_EQ(dev.files[1].sourceSize, 11);
  EXPECT_STREQ(dev.files[2].sourceFile.nom_total(), "C:/t/b.bin");
  EXPECT_TRUE(log.Contains(" X. File added to retry=C:/t/a.bin --> E:/Maps/a.bin . (10)"));
  EXPECT_TRUE(log.Contains(" X. File already added=c:\\T\\A.bin --> E:/maps/a.bin/ . (10)"));
}

}  // namespace

namespace {

// A target without the folder a link needs (the desktop installation keeps no
// radars folder; a device may lack its data folder) takes nothing: the link's
// files never land in the program's working folder.
TEST_F(Placing, TargetWithoutTheLinksFolderTakesNothing) {
  TInstallDevice pc;
  pc.mapsPath = "C:/PC/Maps";
  pc.SetVessa(true);
  TInstallDevice dev;
  dev.mapsPath = ";N:/Maps";
  dev.radarsPath = "M:/Radars";
  struct Case {
    const char* installPath;
    TInstallDevice* target;
  } cases[] = {
      {"/documents/Radars/", &pc},  {"/documents/Radars/Europe/", &pc}, {"/documents/Data/", &pc},
      {"/documents/Data/x/", &dev}, {"/documents/Maps/Europe/", &dev},
  };
  for (const Case& c : cases) {
    ResetErrors();
    TProductLink link;
    link.installPath = c.installPath;
    link.name = "link-name";
    TStringNomFitx path;
    DString err;
    EXPECT_FALSE(comm_->GetinstallPath(*c.target, link, path, err)) << c.installPath << " -> " << path.nom_total();
    EXPECT_STREQ(err.c_str(), "Txt.MgrComm.Err.Products.BadPath") << c.installPath;
    EXPECT_EQ(ErrorCode(), 73115) << c.installPath;
  }
}

// The user's stop during a copy ends it: no second copy after the wait.
TEST_F(Placing, StopDuringTheCopyIsNotRetried) {
  Put("c/src/map.bin", Bytes(300000, 7));
  Put("e/Maps/map.bin", "old");
  TMonitorProc monitor;
  monitor.Cancelar();
  TStringErr err;
  LogCapture log;
  EXPECT_FALSE(comm_->CopyBlock(N("C:/src/map.bin"), N("E:/Maps/map.bin"), err, true, &monitor, true, false));
  EXPECT_FALSE(log.Contains("tried again in 5 s"));
  EXPECT_EQ(Get("e/Maps/map.bin"), "old");
  EXPECT_EQ(Get("c/src/map.bin"), Bytes(300000, 7));
  err.Reported();
}

}  // namespace

namespace {

// A link in the device folder in the place of the target: the file it points at
// (elsewhere) is never made writable by the copy. Through a read-only file the
// copy fails honestly and leaves both as they were; otherwise the copy replaces
// the link itself.
TEST_F(Placing, LinkInThePlaceOfTheTargetChangesNothingElsewhere) {
  Put("c/src/map.bin", "new map");
  Put("outside/keep.bin", "not the device's");
  Put("outside/open.bin", "not the device's either");
  ASSERT_EQ(::chmod(Path("outside/keep.bin").c_str(), 0444), 0);
  Dir_("e/Maps");
  ASSERT_EQ(::symlink(Path("outside/keep.bin").c_str(), Path("e/Maps/map.bin").c_str()), 0);
  ASSERT_EQ(::symlink(Path("outside/open.bin").c_str(), Path("e/Maps/open.bin").c_str()), 0);
  TStringErr err;
  EXPECT_FALSE(comm_->CopyBlock(N("C:/src/map.bin"), N("E:/Maps/map.bin"), err, true, nullptr, true, false));
  EXPECT_EQ(ErrorCode(), 73129);
  struct stat st;
  ASSERT_EQ(::stat(Path("outside/keep.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(Get("outside/keep.bin"), "not the device's");
  ASSERT_EQ(::lstat(Path("e/Maps/map.bin").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  err.Reported();

  TStringErr err2;
  EXPECT_TRUE(comm_->CopyBlock(N("C:/src/map.bin"), N("E:/Maps/open.bin"), err2, true, nullptr, true, false))
      << err2.c_str();
  ASSERT_EQ(::lstat(Path("e/Maps/open.bin").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(Get("e/Maps/open.bin"), "new map");
  EXPECT_EQ(Get("outside/open.bin"), "not the device's either");
}

}  // namespace
