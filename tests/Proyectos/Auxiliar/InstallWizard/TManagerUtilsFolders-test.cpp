// The program's side folders and the folder check with its tries.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "ModulosComunes/DriveSandbox.h"
#include "TInstallRules.h"
#include "TSessionErrorRecord.h"
#include "TSessionFolders.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "common/LogCapture.h"

namespace {

// Checks how the program's side folders are named, how a delete is traced, and how many tries the
// folder check makes before its verdict, all inside a sandbox where C:/ paths land under c/. SetUp
// makes the data and program folders and hands them to static setters, so TearDown empties both
// for the tests that follow. The parameterised test runs the folder check once per table row and
// compares the result, the error text, the recorded error and the log.
class FolderRules : public DriveSandboxTest {
 protected:
  void SetUp() override {
    DriveSandboxTest::SetUp();
    SetScale("0.01");
    ::mkdir(Path("c/xdg").c_str(), 0755);
    ::mkdir(Path("c/xdg/SeyvanDownloader").c_str(), 0755);
    ::mkdir(Path("c/opt").c_str(), 0755);
    ::mkdir(Path("c/opt/SeyvanDownloader").c_str(), 0755);
    TStringNomFitx::Set_this_Path_de_AppData("C:/xdg/SeyvanDownloader", false);
    // The two roots have different parents, xdg and opt, so a name built from the wrong one fails
    // the comparison.
    TStringNomFitx::Set_this_Path_Exe("C:/opt/SeyvanDownloader/SeyvanDownloader2");
  }
  void TearDown() override {
    TStringNomFitx::Set_this_Path_de_AppData("", false);
    TStringNomFitx::Set_this_Path_Exe("");
    DriveSandboxTest::TearDown();
  }
};

TEST_F(FolderRules, SideFoldersOfTheProgram) {
  // Starts non-empty to show that the call replaces the old content instead of adding to it.
  TStringNomFitx p("left.over");
  TSessionFolders::GetInstallationDemandedPath(p, "ovwlocale");
  EXPECT_STREQ(p.nom_total(), "C:/opt/SeyvanDownloader/ovwlocale/");
  TSessionFolders::GetInstallationDemandedPath(p, "ovwimg");
  EXPECT_STREQ(p.nom_total(), "C:/opt/SeyvanDownloader/ovwimg/");

  // The environment folder sits beside the data folder, not in it: its name is the data folder's
  // plus _Env.
  TSessionFolders::GetEnvironmentDemandedPath(p, "reports");
  EXPECT_STREQ(p.nom_total(), "C:/xdg/SeyvanDownloader_Env/reports/");
  TStringNomFitx t;
  TSessionFolders::UpdateTempFolder(t);
  EXPECT_STREQ(t.nom_total(), "C:/xdg/SeyvanDownloader_Env/ovwdata/");
  // Working the names out creates nothing.
  EXPECT_FALSE(Exists("xdg/SeyvanDownloader_Env"));

  // Only the file name survives; C:/elsewhere gives way to the data folder.
  TStringNomFitx cfg("C:/elsewhere/downloader.cfg");
  TSessionFolders::Set_Path_AppData_Downloader(cfg);
  EXPECT_STREQ(cfg.nom_total(), "C:/xdg/SeyvanDownloader/downloader.cfg");
}

TEST_F(FolderRules, DeleteFileTracesTheOutcome) {
  Write("old.exe", "x");
  LogCapture log;
  TStringNomFitx f("C:/old.exe");
  EXPECT_TRUE(TSessionFolders::DeleteFileA(f, "Caller A"));
  EXPECT_FALSE(Exists("old.exe"));
  EXPECT_TRUE(log.Contains("Caller A . Delete file=C:/old.exe"));
  // The first call removed the file, so the same path now takes the failure branch.
  EXPECT_FALSE(TSessionFolders::DeleteFileA(f, "Caller B"));
  EXPECT_TRUE(log.Contains("xxxxx ATENCION xxxx >>> Caller B . Error Delete file=C:/old.exe"));
}

TEST_F(FolderRules, EmptyPathIsRefusedSilently) {
  LogCapture log;
  TStringErr err;
  // The false result is the only sign of refusal: the error text stays null and nothing is logged.
  EXPECT_FALSE(TInstallRules::CheckFolder("caller", TStringNomFitx(""), err, false));
  EXPECT_TRUE(err.is_null());
  EXPECT_FALSE(log.Contains("CheckFolder"));
}

struct FolderCase {
  const char* name;
  const char* path;
  bool isFile;
  bool ok;
  const char* madeNative;  // folder expected afterwards (under the sandbox), or ""
  const char* errorStart;  // start of the error text, or "" for none
  // A count of 2 means three tests in all, since the first one is left out.
  int verifyTries;         // tests of the folder after the first one (0 or 2)
  // Only the second and third attempts have their own log text checked, so 0 and 1 are told apart
  // by the created flag.
  int createTries;         // creation attempts (0 to 3)
  bool created;
  int code;  // the run's recorded error afterwards (73001: none)
};

class FolderCheck : public FolderRules, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderCheck, TriesAndVerdict) {
  const FolderCase& c = GetParam();
  ::mkdir(Path("c/have").c_str(), 0755);
  Write("have/plainfile", "not a folder");
  DString reset;
  // The record is static and outlives a case; without this reset an earlier error could pass for
  // this row's code.
  TSessionErrorRecord::ResetErrorFlags(reset);
  LogCapture log;
  TStringErr err;
  const bool ok = TInstallRules::CheckFolder("Caller", TStringNomFitx(c.path), err, c.isFile);
  int code = 0;
  DString file, device;
  // Must be read before the reset below, which clears what the check recorded.
  TSessionErrorRecord::GetErrorRecord(code, file, device);
  EXPECT_EQ(code, c.code);
  if (c.code != 73001) {
    // The folder is the file of the record; no device is being installed.
    EXPECT_STREQ(file.c_str(), c.path);
    EXPECT_STREQ(device.c_str(), "No Linked");
  }
  TSessionErrorRecord::ResetErrorFlags(reset);
  EXPECT_EQ(ok, c.ok);
  if (*c.madeNative) {
    struct stat st {};
    EXPECT_EQ(::stat(Path(c.madeNative).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
  }
  if (*c.errorStart) {
    // A match is accepted only at position 0, so the message may carry more text after the
    // expected start.
    EXPECT_EQ(std::string(err.c_str()).rfind(c.errorStart, 0), 0u) << err.c_str();
  } else {
    EXPECT_TRUE(err.is_null()) << err.c_str();
  }
  err.Reported();
  ASSERT_EQ(log.Count("TManagerUtils_base::CheckFolder()"), 1);
  EXPECT_EQ(log.Count("2nd try Verifica_Existencia_Carpeta"), c.verifyTries >= 1 ? 1 : 0);
  EXPECT_EQ(log.Count("3rd try Verifica_Existencia_Carpeta"), c.verifyTries >= 2 ? 1 : 0);
  EXPECT_EQ(log.Count("2nd try Crea_Carpeta"), c.createTries >= 2 ? 1 : 0);
  EXPECT_EQ(log.Count("3rd try Crea_Carpeta"), c.createTries >= 3 ? 1 : 0);
  EXPECT_EQ(log.Count(" . Folder Created"), c.created ? 1 : 0);
  EXPECT_EQ(log.Count(c.ok ? " . Folder Verified=" : " . Error in folder = "), 1);
  EXPECT_EQ(log.Count(std::string(" . ok=") + (c.ok ? "1" : "0")), 1);
  std::string prefix = std::string("Caller . TManagerUtils_base::CheckFolder() . _path=") + c.path +
                       " . _isFile=" + (c.isFile ? "1" : "0");
  EXPECT_TRUE(log.Contains(prefix));
}

// With plainfile being a regular file, sub can't be made under it, so that row uses up all three
// creation attempts. The missing unit Q: ends with no retries at all. Where isFile is true,
// file.bin is dropped and only c/have/made is expected.
const FolderCase kFolderCases[] = {
    {"Existing", "C:/have", false, true, "c/have", "", 0, 0, false, 73001},
    {"ExistingWithSlash", "C:/have/", false, true, "c/have", "", 0, 0, false, 73001},
    {"MissingIsMade", "C:/have/new/deeper/", false, true, "c/have/new/deeper", "", 2, 1, true, 73001},
    {"FileNamesItsFolder", "C:/have/made/file.bin", true, true, "c/have/made", "", 2, 1, true, 73001},
    {"FileInTheWay", "C:/have/plainfile/sub/", false, false, "",
     "Txt.MgrComm.Err.CreatingFolder . C:/have/plainfile/sub/", 2, 3, false, 7310301},
    {"UnitMissing", "Q:/maps/", false, false, "", "Txt.MgrComm.Err.AccessingUnit . Q:/maps/", 0, 0, false, 7313401},
};

// The row's name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FolderCheck, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& i) { return std::string(i.param.name); });

}  // namespace
