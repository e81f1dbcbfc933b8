// The start and the end of both programs without a window: the launch
// parameter's checks, "params.bkp" and its hand-over, the catalog choice from the
// registry, step 2's version bookkeeping and its replacement of the step-1
// program, and what reaches the trace (never the parameter or the password).
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogMask.h"
#include "ModulosComunes/DriveSandbox.h"
#include "SessionGlobals.h"
#include "TDeploymentSettings.h"
#include "TDownloaderGlobals.h"
#include "TLocalization.h"
#include "TManagerComm.h"
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TSessionErrorRecord.h"
#include "TSessionRegistry.h"
#include "TStatusInformationClient.h"
#include "TStringNomFitx.h"
#include "TraceLines.h"
#include "WebServiceFixture.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "installwizard.h"
#include "peers/PeerProcess.h"
#include "platform/file.h"
#include "platform/messageloop.h"

namespace {

const char* const kKey = "start test key 0123456789ABCDEF";
const char16_t* const kMain = u"SOFTWARE\\SeyvanDownloader";

int RecordedCode() {
  int code = 0;
  DString file, device;
  TSessionErrorRecord::GetErrorRecord(code, file, device);
  return code;
}

void ResetRecord() {
  DString text;
  TSessionErrorRecord::ResetErrorFlags(text);
}

bool Online(TStringErr&) { return true; }

std::string RegValue(const char16_t* name) {
  DString v;
  TSessionRegistry::GetValue(v, name, kMain);
  return v.c_str();
}

class Start : public DriveSandboxTest {
 protected:
  static void SetUpTestSuite() { webservice_fixture::StartForSuite(ws_, kKey); }
  static void TearDownTestSuite() { webservice_fixture::StopForSuite(ws_); }

  void SetUp() override {
    DriveSandboxTest::SetUp();
    ::mkdir(Path("config").c_str(), 0700);
    xdg_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Path("config").c_str());
    for (const char* d : {"c/data", "c/data/SeyvanDownloader", "c/prog"}) ::mkdir(Path(d).c_str(), 0755);
    TStringNomFitx::Set_this_Path_de_AppData("C:/data/SeyvanDownloader", false);
    // The program folder with the catalogs the build made.
    std::filesystem::copy(std::string(SEYVAN_BUILD_DIR) + "/SeyvanDownloader/ovwlocale", Path("c/prog/ovwlocale"),
                          std::filesystem::copy_options::recursive);
    deployment_ = webservice_fixture::PointDeploymentAt(*ws_, Path("deployment.cfg"), kKey,
                                                        "StatsHost=" + ws_->Text("stats_host") + "\n");
    ASSERT_NE(deployment_, nullptr);
    TStatusInformationClientBase::SetInternetCheck(Online);
    SetScale("0.001");
    TDeploymentSettings::Reload();
    server_www_com = ws_->Text("host").c_str();
    ResetRecord();
    std::string error;
    ASSERT_TRUE(ws_->SetScript("{}", &error)) << error;
    ws_->ResetLog();
  }
  void TearDown() override {
    app_.reset();
    myapp = nullptr;
    ResetRecord();
    SetInstallWizardStep(1);
    ResetSessionGlobals();
    deployment_.reset();
    TDeploymentSettings::Reload();
    TStatusInformationClientBase::SetInternetCheck(nullptr);
    TStringNomFitx::Set_this_Path_de_AppData("", false);
    TStringNomFitx::Set_this_Path_Exe("");
    xdg_.reset();
    DriveSandboxTest::TearDown();
  }

  // Builds the application object of the step with these arguments after the
  // program's path, as the entry unit does.
  MyApp& Run(int step, const std::vector<std::string>& args) {
    SetInstallWizardStep(step);
    tracelines::UseTag(step);
    TStringNomFitx::Set_this_Path_Exe(step == 1 ? "C:/prog/SeyvanDownloader" : "C:/prog/SeyvanDownloader2");
    args_ = {step == 1 ? "SeyvanDownloader" : "SeyvanDownloader2"};
    args_.insert(args_.end(), args.begin(), args.end());
    argv_.clear();
    for (std::string& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    MyApp::SetArguments(static_cast<int>(args_.size()), argv_.data());
    times = 0;
    app_ = std::make_unique<MyApp>(nullptr);
    return *app_;
  }
  void End() {
    app_.reset();
    myapp = nullptr;
  }
  std::string Good() {
    std::string param, error;
    EXPECT_TRUE(peers::MakeLaunchParam(kKey, {}, &param, &error)) << error;
    return param;
  }
  std::string ParamsFile() const { return C("data/SeyvanDownloader/params.bkp"); }
  std::vector<peers::Json> Logins() const { return ws_->RequestLog("func"); }
  Estados State() const { return app_->frame->m_manager_devices->Get_State_Machine(); }
  // The statistics events of that key the sink received (it logs a record after
  // answering it, so a short poll).
  static std::vector<peers::Json> StatsEvents(const std::string& key, size_t atLeast) {
    std::vector<peers::Json> found;
    for (int i = 0; i < 200; ++i) {
      found.clear();
      for (const peers::Json& e : ws_->RequestLog("stats")) {
        const peers::Json& events = e["record"]["orvel_StatusInformation"]["provider_data"]["events"];
        for (size_t k = 0; k < events.Size(); ++k) {
          if (events[k]["key"].Str() == key) found.push_back(events[k]);
        }
      }
      if (found.size() >= atLeast) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return found;
  }

  static peers::PeerProcess* ws_;
  std::unique_ptr<MyApp> app_;
  // The arguments as the program got them (its argument area).
  std::vector<std::string> args_;

 private:
  std::unique_ptr<ScopedEnv> xdg_;
  std::unique_ptr<ScopedEnv> deployment_;
  std::vector<char*> argv_;
};

peers::PeerProcess* Start::ws_ = nullptr;

// ---------------------------------------------------------------------------

TEST_F(Start, TheStartUpTableOfStepOne) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* error;  // start-up error (empty: none)
    int code;           // the run's error code after the start
    bool errorState;
    bool handOver;
  } cases[] = {
      {"no argument",
       {},
       "The program was started without its data. Please start it from your account page.",
       73133,
       true,
       false},
      {"no prefix",
       {"https://example.test/start"},
       "The program was started with data it cannot read. Please start it again from your account page.",
       73132,
       true,
       false},
      {"prefix only", {"orvelinstallwizard:"}, "", 7310704, false, true},
      {"blank-cut", {"orvelinstallwizard:abc def"}, "", 7310701, false, true},
      {"good", {"GOOD"}, "", DOWNLOADER_NO_ERROR, false, true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRecord();
    ws_->ResetLog();
    if (!c.args.empty() && c.args[0] == "GOOD") c.args[0] = Good();
    LogCapture cap;
    MyApp& app = Run(1, c.args);
    EXPECT_STREQ(app.GetError().c_str(), c.error);
    EXPECT_EQ(RecordedCode(), c.code);
    ASSERT_NE(app.frame, nullptr);
    // The error state runs on to its end page at once; otherwise step 1 waits
    // for its posted first state.
    EXPECT_EQ(State() == STAT_END, c.errorState);
    if (c.errorState) {
      EXPECT_STREQ(app.frame->m_manager_devices->GetError().c_str(), c.error);
    }
    EXPECT_EQ(Logins().size(), c.errorState ? 0u : (c.code == DOWNLOADER_NO_ERROR ? 1u : 0u));
    End();
    EXPECT_EQ(cap.Contains("MyFrame::~MyFrame . Lanza Run_Again"), c.handOver);
    EXPECT_TRUE(cap.Contains("MyFrame::~MyFrame . End of App"));
    if (!c.args.empty()) {
      // "params.bkp" holds the argument byte for byte, private to the user.
      EXPECT_EQ(sandbox::ReadFile(ParamsFile()), c.args[0]);
      struct stat st {};
      ASSERT_EQ(::stat(ParamsFile().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      for (const std::string& l : cap.Lines()) {
        if (c.args[0].size() > 24) {
          EXPECT_EQ(l.find(c.args[0].substr(19)), std::string::npos) << l;
        }
        EXPECT_EQ(l.find("peer-password"), std::string::npos) << l;
      }
    } else {
      EXPECT_FALSE(sandbox::Exists(ParamsFile()));
    }
  }
}

// A stand-in step-2 program that writes its argument count and arguments, one a
// line, into the file out (whole, through a rename).
void WriteStepTwoStandIn(const std::string& program, const std::string& out) {
  ASSERT_TRUE(sandbox::WriteFile(
      program, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + out + ".part'\nmv '" + out + ".part' '" + out + "'\n"));
  ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
}

std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 800 && !sandbox::Exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return sandbox::ReadFile(path);
}

// Step 1 with its window ends by starting step 2 with an empty parameter and
// its start time: the launch parameter itself goes over only in the private
// "params.bkp", never on a command line that any local process can read, nor
// into the trace.
// Once step 1 has taken its parameter, the argument's bytes are zeros: the
// process list shows nothing of it, while the run keeps its own copy.
TEST_F(Start, StepOneClearsTheParameterFromItsArguments) {
  const std::string good = Good();
  MyApp& app = Run(1, {good});
  ASSERT_NE(app.frame, nullptr);
  EXPECT_EQ(std::string(app.GetInstallParamFull().c_str()), good);
  ASSERT_EQ(args_.size(), 2u);
  EXPECT_EQ(args_[1], std::string(good.size(), '\0'));
  EXPECT_EQ(args_[0], "SeyvanDownloader");
  End();
}

TEST_F(Start, StepOneStartsStepTwoWithTheParameterOnlyInTheBackup) {
  const std::string out = Path("step2-args");
  WriteStepTwoStandIn(C("prog/SeyvanDownloader2"), out);
  const std::string good = Good();
  for (bool backupGone : {false, true}) {
    SCOPED_TRACE(backupGone ? "the backup was deleted meanwhile" : "the backup of the start");
    ::unlink(out.c_str());
    LogCapture cap;
    MyApp& app = Run(1, {good});
    ASSERT_NE(app.frame, nullptr);
    ASSERT_NE(app.m_t1, 0.0);
    int window = 0;
    app.frame->m_manager_utils->SetHandle(&window);
    DString start;
    start << app.m_t1;
    if (backupGone) {
      ASSERT_EQ(::unlink(ParamsFile().c_str()), 0);
    }
    End();
    EXPECT_EQ(WaitForFile(out), "2\n\n" + std::string(start.c_str()) + "\n");
    // Step 2 finds the parameter where it looks for it, private to the user.
    EXPECT_EQ(sandbox::ReadFile(ParamsFile()), good);
    struct stat st {};
    ASSERT_EQ(::stat(ParamsFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(cap.Contains("TManagerUtils::Run_Again . Sale de STEP1"));
    EXPECT_TRUE(cap.Contains("apppath2=C:/prog/SeyvanDownloader2"));
    EXPECT_TRUE(cap.Contains("TManagerUtils::Run_Again . Lanza STEP2 WIN. C:/prog/SeyvanDownloader2"));
    EXPECT_EQ(cap.Contains("the hand-over file was missing . written=1"), backupGone);
    const std::string masked = std::string("installParamsFull=") + MaskSecretForLog(good.c_str()).c_str();
    EXPECT_TRUE(cap.Contains(masked)) << masked;
    for (const std::string& l : cap.Lines()) EXPECT_EQ(l.find(good.substr(19, 24)), std::string::npos) << l;
  }
}

// Another start of step 1 (the user clicked the account page's link again)
// writes its own backup while this one is still open: the step 2 this step 1
// starts must find this step 1's parameter, not the other start's, whose own
// step 2 gets it from that start's end.
TEST_F(Start, StepTwoGetsTheParameterOfTheStepOneThatStartsIt) {
  const std::string out = Path("step2-args");
  WriteStepTwoStandIn(C("prog/SeyvanDownloader2"), out);
  const std::string good = Good();
  MyApp& app = Run(1, {good});
  ASSERT_NE(app.frame, nullptr);
  int window = 0;
  app.frame->m_manager_utils->SetHandle(&window);
  ASSERT_TRUE(sandbox::WriteFile(ParamsFile(), "orvelinstallwizard:another start"));
  ::chmod(ParamsFile().c_str(), 0600);
  LogCapture cap;
  End();
  ASSERT_FALSE(WaitForFile(out).empty());
  EXPECT_EQ(sandbox::ReadFile(ParamsFile()), good);
  struct stat st {};
  ASSERT_EQ(::stat(ParamsFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const std::string& l : cap.Lines()) EXPECT_EQ(l.find(good.substr(19, 24)), std::string::npos) << l;

  // A backup that holds this start's parameter is left as it is (nothing to
  // write, so nothing that a full disk could cost).
  ::unlink(out.c_str());
  MyApp& again = Run(1, {good});
  ASSERT_NE(again.frame, nullptr);
  again.frame->m_manager_utils->SetHandle(&window);
  ASSERT_EQ(::stat(ParamsFile().c_str(), &st), 0);
  const ino_t before = st.st_ino;
  End();
  ASSERT_FALSE(WaitForFile(out).empty());
  ASSERT_EQ(::stat(ParamsFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, before);
  EXPECT_EQ(sandbox::ReadFile(ParamsFile()), good);
}

// Step 2 starts nothing, even with a window; nor does step 1 without one.
TEST_F(Start, NoStepTwoStartsFromStepTwoOrWithoutAWindow) {
  const std::string out = Path("step2-args");
  WriteStepTwoStandIn(C("prog/SeyvanDownloader2"), out);
  MyApp& app = Run(1, {Good()});
  ASSERT_NE(app.frame, nullptr);
  int window = 0;
  app.frame->m_manager_utils->SetHandle(&window);
  SetInstallWizardStep(2);
  {
    LogCapture cap;
    app.frame->m_manager_utils->Run_Again();
    EXPECT_FALSE(cap.Contains("Run_Again"));
  }
  SetInstallWizardStep(1);
  app.frame->m_manager_utils->SetHandle(nullptr);
  LogCapture cap;
  End();
  EXPECT_TRUE(cap.Contains("MyFrame::~MyFrame . Lanza Run_Again"));
  EXPECT_FALSE(cap.Contains("Sale de STEP1"));
  // A stand-in started by mistake would have written its file by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(sandbox::Exists(out));
}

TEST_F(Start, StepOneReplacesAnOldBackupAndStepTwoTakesItOverAndDeletesIt) {
  ASSERT_TRUE(sandbox::WriteFile(ParamsFile(), "orvelinstallwizard:old"));
  ::chmod(ParamsFile().c_str(), 0644);
  const std::string good = Good();
  Run(1, {good});
  End();
  EXPECT_EQ(sandbox::ReadFile(ParamsFile()), good);
  struct stat st {};
  ASSERT_EQ(::stat(ParamsFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The hand-over: an empty parameter and step 1's start time.
  ws_->ResetLog();
  LogCapture cap;
  MyApp& app = Run(2, {"", "1700000000.5"});
  EXPECT_TRUE(app.GetError().is_null()) << app.GetError().c_str();
  EXPECT_DOUBLE_EQ(app.m_t2_1, 1700000000.5);
  EXPECT_TRUE(app.urlParam);
  EXPECT_FALSE(sandbox::Exists(ParamsFile()));  // deleted at start
  // Step 2's login runs from its posted start; without a window nothing runs it
  // here, so the machine still waits for it.
  EXPECT_NE(State(), STAT_ERROR);
  // A backup written since is a newer run's hand-over: the exit leaves it.
  ASSERT_TRUE(sandbox::WriteFile(ParamsFile(), "orvelinstallwizard:newer"));
  End();
  EXPECT_EQ(sandbox::ReadFile(ParamsFile()), "orvelinstallwizard:newer");
  for (const std::string& l : cap.Lines()) EXPECT_EQ(l.find(good.substr(19)), std::string::npos) << l;
}

TEST_F(Start, ANewerRunsBackupOutlivesTheStepTwoThatIsEnding) {
  // Run A: step 1 writes its backup, its step 2 takes it over.
  const std::string first = Good();
  Run(1, {first});
  End();
  MyApp& a = Run(2, {"", "1700000000"});
  EXPECT_TRUE(a.GetError().is_null()) << a.GetError().c_str();
  EXPECT_FALSE(sandbox::Exists(ParamsFile()));

  // Meanwhile the user starts again from the account page: run B's step 1
  // hands over through a new backup while A's window is still open.
  std::string second, error;
  ASSERT_TRUE(peers::MakeLaunchParam(kKey, {"--set", "Idioma=es"}, &second, &error)) << error;
  ASSERT_NE(second, first);
  ASSERT_TRUE(sandbox::WriteFile(ParamsFile() + ".new", second));
  ASSERT_EQ(::rename((ParamsFile() + ".new").c_str(), ParamsFile().c_str()), 0);

  // A's step 2 ends (and, asked again, deletes): B's backup stays.
  TStringErr_i err;
  EXPECT_TRUE(a.DeleteParams(err)) << err.c_str();
  EXPECT_EQ(sandbox::ReadFile(ParamsFile()), second);
  End();
  EXPECT_EQ(sandbox::ReadFile(ParamsFile()), second);

  // B's step 2 finds its parameter and takes the backup away.
  ResetRecord();
  MyApp& b = Run(2, {"", "1700000100"});
  EXPECT_TRUE(b.GetError().is_null()) << b.GetError().c_str();
  EXPECT_STREQ(b.GetInstallParamFull().c_str(), second.c_str());
  EXPECT_NE(RecordedCode(), 73133);
  EXPECT_FALSE(sandbox::Exists(ParamsFile()));
  End();
}

TEST_F(Start, ABackupStepTwoCouldNotDeleteAtItsStartGoesAtItsExit) {
  const std::string good = Good();
  Run(1, {good});
  End();
  // Held open (as another program might), the backup cannot go at the start.
  FILE* held = plat::StreamOpen(ParamsFile().c_str(), "rb");
  ASSERT_NE(held, nullptr);
  MyApp& app = Run(2, {""});
  EXPECT_STREQ(app.GetInstallParamFull().c_str(), good.c_str());
  EXPECT_TRUE(sandbox::Exists(ParamsFile()));
  std::fclose(held);
  End();
  EXPECT_FALSE(sandbox::Exists(ParamsFile()));
}

TEST_F(Start, StepTwoWithoutAParameterOrAReadableBackupIsAMissingParameter) {
  // Nothing to read.
  MyApp& a = Run(2, {""});
  EXPECT_EQ(RecordedCode(), 73133);
  EXPECT_FALSE(a.GetError().is_null());
  EXPECT_EQ(State(), STAT_END);
  End();

  // A folder where the backup should be.
  ResetRecord();
  ::mkdir(ParamsFile().c_str(), 0700);
  MyApp& b = Run(2, {});
  EXPECT_EQ(RecordedCode(), 73133);
  EXPECT_FALSE(b.GetError().is_null());
  End();
  ::rmdir(ParamsFile().c_str());
}

TEST_F(Start, StepOneCannotDeleteAnOldBackupFolder) {
  ::mkdir(ParamsFile().c_str(), 0700);
  const std::string good = Good();
  LogCapture cap;
  MyApp& app = Run(1, {good});
  EXPECT_STREQ(app.GetError().c_str(), "Error deleting params when DeleteParams()");
  EXPECT_EQ(State(), STAT_END);
  EXPECT_TRUE(Logins().empty());
  End();
  EXPECT_FALSE(cap.Contains("Lanza Run_Again"));
  ::rmdir(ParamsFile().c_str());
}

TEST_F(Start, TheCatalogFollowsTheRegistry) {
  TSessionRegistry::InitFTPRegistry();
  struct Case {
    const char* value;  // nullptr: missing
    int written;
    const char* translated;  // of "Txt.Err.No.Params.Received"
  } cases[] = {
      {nullptr, 58, "The program was started without its data. Please start it from your account page."},
      {"0", 58, "The program was started without its data. Please start it from your account page."},
      {"100", 58, "The program was started without its data. Please start it from your account page."},
      {"27", 58, "The program was started without its data. Please start it from your account page."},
      {"abc", 58, "The program was started without its data. Please start it from your account page."},
      {"178", 178, "El programa se ha iniciado sin sus datos. Inícielo desde la página de su cuenta."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(missing)");
    ResetRecord();
    TSessionRegistry::SetValue(c.value ? c.value : "", u"Language", kMain);
    if (c.value == nullptr) {
      // An empty value reads as missing.
      EXPECT_TRUE(RegValue(u"Language").empty());
    }
    MyApp& app = Run(1, {});
    EXPECT_EQ(RegValue(u"Language"), std::to_string(c.written));
    EXPECT_STREQ(app.GetError().c_str(), c.translated);
    End();
  }
}

TEST_F(Start, TheSessionLanguageReplacesTheCatalogAfterTheLogin) {
  TSessionRegistry::InitFTPRegistry();
  std::string param, error;
  ASSERT_TRUE(peers::MakeLaunchParam(kKey, {"--set", "Idioma=es"}, &param, &error)) << error;
  Run(1, {param});
  EXPECT_EQ(RegValue(u"Language"), "178");
  EXPECT_STRNE(GetTranslation("Txt.Err.No.Params.Received"), "Txt.Err.No.Params.Received");
  EXPECT_EQ(std::string(GetTranslation("Txt.Err.No.Params.Received")).substr(0, 11), "El programa");
  End();
  EXPECT_EQ(GetLocale(), nullptr);  // no catalog is current after the exit
}

TEST_F(Start, StepTwoKeepsItsVersionBooks) {
  TSessionRegistry::InitFTPRegistry();
  struct Case {
    const char* version;  // nullptr: missing
    const char* newInstallation;
    bool reported;
    bool asNew;
  } cases[] = {
      {"207", "0", true, false},  {nullptr, "", true, true},       {"208", "1", true, true},
      {"208", "0", false, false}, {"2.0.8 beta", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version ? c.version : "(missing)");
    TSessionRegistry::SetValue(c.version ? c.version : "", u"Version", kMain);
    TSessionRegistry::SetValue(c.newInstallation, u"NewInstallation", kMain);
    ResetRecord();
    ws_->ResetLog();
    LogCapture cap;
    Run(2, {Good()});
    const std::vector<std::string> t = tracelines::Texts(cap);
    bool block = false, asNew = false;
    for (const std::string& l : t) {
      if (l.find("statusInformation->DownloaderUpdate") != std::string::npos) block = true;
      if (l.find("NewInstallation=1") != std::string::npos) asNew = true;
    }
    EXPECT_EQ(block, c.reported);
    EXPECT_EQ(asNew, c.asNew);
    if (c.reported) {
      std::string old = std::string("OldVer=") + (c.version ? c.version : "");
      bool found = false;
      for (const std::string& l : t) found = found || l.find(old) != std::string::npos;
      EXPECT_TRUE(found) << old;
    }
    EXPECT_EQ(RegValue(u"Version"), "208");
    EXPECT_EQ(RegValue(u"NewInstallation"), "0");
    End();
    // The event reached the statistics sink with the same values (the end of
    // step 2 sends what is queued).
    const std::vector<peers::Json> ev = StatsEvents("DownloaderUpdate", c.reported ? 1 : 0);
    ASSERT_EQ(ev.size(), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_EQ(ev[0]["segmentation"]["OldVer"].Str(), c.version ? c.version : "");
      EXPECT_EQ(ev[0]["segmentation"]["NewVer"].Str(), "208");
      EXPECT_EQ(ev[0]["segmentation"]["NewInstallation"].Str(), c.asNew ? "1" : "0");
    }
  }
}

TEST_F(Start, StepOneTakesTheVersionStepTwoRecorded) {
  TSessionRegistry::InitFTPRegistry();
  TSessionRegistry::SetValue("207", u"Version", kMain);
  Run(1, {});
  EXPECT_STREQ(downloader_version.c_str(), "207");
  End();
  TSessionRegistry::SetValue("", u"Version", kMain);
  Run(1, {});
  EXPECT_STREQ(downloader_version.c_str(), "208");
  End();
}

TEST_F(Start, StepTwoReplacesTheStepOneProgramOnlyWhenItsUpdateIsSound) {
  const std::string program = C("prog/SeyvanDownloader");
  const std::string update = C("prog/___SeyvanDownloader");
  // Present: the program gets the update's bytes and bits, the update goes.
  ASSERT_TRUE(sandbox::WriteFile(program, "old program"));
  ::chmod(program.c_str(), 0755);
  ASSERT_TRUE(sandbox::WriteFile(update, "new program"));
  ::chmod(update.c_str(), 0755);
  Run(2, {Good()});
  End();
  EXPECT_EQ(sandbox::ReadFile(program), "new program");
  EXPECT_FALSE(sandbox::Exists(update));
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0111u);

  // Absent: nothing is touched.
  Run(2, {Good()});
  End();
  EXPECT_EQ(sandbox::ReadFile(program), "new program");

  // A folder in the update's place: the program stays whole.
  ::mkdir(update.c_str(), 0755);
  Run(2, {Good()});
  End();
  EXPECT_EQ(sandbox::ReadFile(program), "new program");
  ::rmdir(update.c_str());

  // A program that may not be replaced (read-only): the copy fails, the old
  // program stays whole, and the update waits for the next start.
  ASSERT_TRUE(sandbox::WriteFile(update, "newer program"));
  ::chmod(program.c_str(), 0555);
  MyApp& app = Run(2, {Good()});
  EXPECT_FALSE(app.GetError().is_null());
  End();
  EXPECT_EQ(sandbox::ReadFile(program), "new program");
  EXPECT_TRUE(sandbox::Exists(update));
}

TEST_F(Start, StepTwoLogsInFromItsPostedStartAndWalksTheFirstThreeStates) {
  plat::gui::ScopedWindow main("main");
  PostExecuteAttachMainWindow(main.get());
  // The user has one product, so the wizard goes on to its device search.
  std::string error;
  ASSERT_TRUE(ws_->SetScript(R"({"products": [{"Id": 5, "Name": "Alps", "Links": [{"Name": "a", "File": "a.map", )"
                             R"("Path": "/documents/Maps/", "Url": "https://h/a.map", "Size": "10"}]}]})",
                             &error))
      << error;
  LogCapture cap;
  MyApp& app = Run(2, {Good()});
  EXPECT_TRUE(Logins().empty());  // the login waits for the loop
  plat::gui::PumpUntil([&] { return app.frame->m_manager_devices->Get_State_Machine() == STAT_UPDATE_DEVICES; }, 10000);
  plat::gui::SetMainWindow(nullptr);
  // One login, then the user's product list.
  std::vector<std::string> funcs;
  for (const peers::Json& e : Logins()) funcs.push_back(e["func"].Str());
  ASSERT_GE(funcs.size(), 2u);
  EXPECT_EQ(funcs[0], "LOGINCHECK");
  EXPECT_EQ(std::count(funcs.begin(), funcs.end(), std::string("LOGINCHECK")), 1);
  EXPECT_EQ(funcs.back(), "PRODUCTSTOINSTALL");
  ASSERT_EQ(app.frame->m_manager_utils->m_products.Numero(), 1);
  EXPECT_EQ(app.frame->m_manager_utils->m_products[0].id, 5);
  std::vector<std::string> states;
  for (const std::string& l : tracelines::Texts(cap)) {
    const size_t p = l.find(" State_Machine = ");
    if (p != std::string::npos) states.push_back(l.substr(p + 17));
  }
  const std::vector<std::string> expected = {"STAT_STEP_TWO_INIT=13", "STAT_INIT=0", "STAT_SEARCH_DEVICES=1",
                                             "STAT_UPDATE_DEVICES=2"};
  EXPECT_EQ(states, expected);
  EXPECT_TRUE(app.frame->m_manager_devices->m_init_process);
  End();
}

TEST_F(Start, AnUnusableTemporaryFolderIsTheErrorPageWithoutALogin) {
  // Neither the folder beside the application data nor the one at the unit's
  // root can be made: files stand where their folders should be.
  ASSERT_TRUE(sandbox::WriteFile(C("data/SeyvanDownloader_Env"), "x"));
  ASSERT_TRUE(sandbox::WriteFile(C("SeyvanDownloader"), "x"));
  for (int step : {1, 2}) {
    SCOPED_TRACE(step);
    ws_->ResetLog();
    MyApp& app = Run(step, {Good()});
    EXPECT_TRUE(app.frame->m_manager_comm->isAppCancelled());
    EXPECT_EQ(State(), STAT_END);
    const std::string msg = app.frame->m_manager_devices->GetError().c_str();
    EXPECT_NE(msg.find("Init =C:/data/SeyvanDownloader_Env/ovwdata/"), std::string::npos) << msg;
    EXPECT_TRUE(Logins().empty());
    End();
  }
}

}  // namespace

// Step 1's login and version check wait for the service on a worker while the
// GUI thread's loop goes on (the window is drawn and its cursor shown, its
// timers run). The start goes on as before: the login, then the version check.
TEST_F(Start, StepOneKeepsItsLoopRunningWhileItLogsInAndChecksTheVersion) {
  plat::gui::ScopedWindow main("main");
  PostExecuteAttachMainWindow(main.get());
  std::string error;
  ASSERT_TRUE(
      ws_->SetScript(R"({"answers": {"LOGINCHECK": {"delay_ms": 400}, "VERSIONUPDATE": {"delay_ms": 400}}})", &error))
      << error;
  // The loop's beats while a call of the start runs.
  int beats = 0;
  const UINT_PTR timer = plat::gui::SetTimer(10, [&beats](UINT_PTR) {
    if (StartCallRunning()) ++beats;
  });
  MyApp& app = Run(1, {Good()});
  const int duringLogin = beats;
  ASSERT_EQ(Logins().size(), 1u);
  EXPECT_EQ(Logins()[0]["func"].Str(), "LOGINCHECK");
  // The version check runs from the posted first state.
  beats = 0;
  plat::gui::PumpUntil([&] { return Logins().size() >= 2 && !StartCallRunning(); }, 10000);
  plat::gui::PumpFor(50);
  const int duringCheck = beats;
  plat::gui::KillTimer(timer);
  plat::gui::SetMainWindow(nullptr);
  EXPECT_GT(duringLogin, 0) << "the loop stood still during the login";
  EXPECT_GT(duringCheck, 0) << "the loop stood still during the version check";
  ASSERT_GE(Logins().size(), 2u);
  EXPECT_EQ(Logins()[1]["func"].Str(), "VERSIONUPDATE");
  EXPECT_TRUE(app.GetError().is_null());
  EXPECT_FALSE(StartCallRunning());
  End();
}
