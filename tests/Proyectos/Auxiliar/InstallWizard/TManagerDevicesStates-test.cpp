// The wizard's state machine on a frame without a window: the transitions of the
// states whose actions stand on their own, the device-lost rule, the end of
// step 1 with and without the step-2 program, and the posted step starts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "ModulosComunes/DriveSandbox.h"
#include "SessionGlobals.h"
#include "TDeploymentSettings.h"
#include "TDownloaderGlobals.h"
#include "TManagerComm.h"
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TSessionErrorRecord.h"
#include "TSessionTrace.h"
#include "TStringNomFitx.h"
#include "TraceLines.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "installwizard.h"
#include "platform/messageloop.h"

namespace {

int RecordedCode(DString* file = nullptr) {
  int code = 0;
  DString f, device;
  TSessionErrorRecord::GetErrorRecord(code, f, device);
  if (file != nullptr) *file = f;
  return code;
}

void ResetRecord() {
  DString text;
  TSessionErrorRecord::ResetErrorFlags(text);
}

class Machine : public DriveSandboxTest {
 protected:
  void SetUp() override {
    DriveSandboxTest::SetUp();
    ::mkdir(Path("config").c_str(), 0700);
    xdg_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Path("config").c_str());
    for (const char* d : {"c/data", "c/data/SeyvanDownloader", "c/prog"}) ::mkdir(Path(d).c_str(), 0755);
    TStringNomFitx::Set_this_Path_de_AppData("C:/data/SeyvanDownloader", false);
    TStringNomFitx::Set_this_Path_Exe("C:/prog/SeyvanDownloader2");
    SetScale("0.001");
    SetInstallWizardStep(2);
    tracelines::UseTag(2);
    ResetRecord();
    downloader_version = "208";
    DString params;
    // Step 2's frame: its start only posts the login, which no loop runs here.
    frame_ = std::make_unique<MyFrame>(DString(""), params, true, -1, -1, 650, 450, nullptr, 58);
  }
  void TearDown() override {
    frame_.reset();
    ResetSessionGlobals();
    ResetRecord();
    SetInstallWizardStep(1);
    TStringNomFitx::Set_this_Path_de_AppData("", false);
    TStringNomFitx::Set_this_Path_Exe("");
    xdg_.reset();
    DriveSandboxTest::TearDown();
  }

  // A fresh controller on the fixture's frame.
  std::unique_ptr<TManagerDevices> Controller() { return std::make_unique<TManagerDevices>(frame_.get(), 650, 450); }

  std::unique_ptr<MyFrame> frame_;

 private:
  std::unique_ptr<ScopedEnv> xdg_;
};

TEST_F(Machine, TheStateBeforeTheFirstRunIsNothing) {
  EXPECT_EQ(Controller()->Get_State_Machine(), STAT_NOTHING);
  // So step 2's start went on past its version books.
  EXPECT_FALSE(frame_->m_manager_utils->GetAppPathStep1().str.is_null());
}

TEST_F(Machine, TransitionsOfTheStatesThatStandOnTheirOwn) {
  struct Case {
    int step;
    Estados state;
    Estados result;
    Estados current;  // the current state after the run
    bool initProcess;
  } cases[] = {
      {2, STAT_NOTHING, STAT_ERROR, STAT_NOTHING, false},
      {2, static_cast<Estados>(7), STAT_ERROR, static_cast<Estados>(7), false},
      {2, static_cast<Estados>(99), STAT_ERROR, static_cast<Estados>(99), false},
      {2, STAT_INIT, STAT_NOTHING, STAT_INIT, true},
      {2, STAT_SEARCH_DEVICES, STAT_SEARCH_DEVICES, STAT_SEARCH_DEVICES, false},
      {2, STAT_UPDATE_DEVICES, STAT_SELECT_DEVICES, STAT_UPDATE_DEVICES, false},
      {2, STAT_SELECT_DEVICES, STAT_CHECK_UNIT_TYPES_DEVICES, STAT_SELECT_DEVICES, false},
      {2, STAT_CHECK_UNIT_TYPES_DEVICES, STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES, STAT_CHECK_UNIT_TYPES_DEVICES,
       false},
      {2, STAT_INSTALLING_DEVICES, STAT_INSTALLING_DEVICES, STAT_INSTALLING_DEVICES, false},
      {2, STAT_CANCELLED, STAT_CANCELLED, STAT_CANCELLED, false},
      {2, STAT_END, STAT_END, STAT_END, false},
      {2, STAT_ERROR, STAT_END, STAT_END, false},
      {1, STAT_ERROR, STAT_END, STAT_END, false},
      {2, STAT_STEP_ONE_INIT, STAT_ERROR, STAT_STEP_ONE_INIT, false},
      {1, STAT_STEP_TWO_INIT, STAT_NOTHING, STAT_STEP_TWO_INIT, false},
      {2, STAT_RECONNECT_DEVICES, STAT_RECONNECT_DEVICES, STAT_RECONNECT_DEVICES, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.step) + ": " + std::to_string(c.state));
    TSessionTrace::SetStep(c.step);
    ResetRecord();
    auto dev = Controller();
    LogCapture cap;
    EXPECT_EQ(dev->State_Machine(c.state), c.result);
    EXPECT_EQ(dev->Get_State_Machine(), c.current);
    EXPECT_EQ(dev->m_init_process, c.initProcess);
    // The error page without an error text shows the generic end text, which
    // records its own code.
    EXPECT_EQ(RecordedCode(), c.state == STAT_ERROR ? 73122 : DOWNLOADER_NO_ERROR);
    // Every run is traced with the state's name and number.
    DString expected(std::string(82, '-').c_str());
    expected += " State_Machine = ";
    expected += EstadoTraceName(c.state);
    expected << static_cast<int32_t>(c.state);
    EXPECT_TRUE(cap.Contains(expected.c_str())) << expected.c_str();
    // An error before the wizard started sends no support report.
    EXPECT_FALSE(cap.Contains("OnButton_Support"));
  }
}

TEST_F(Machine, CancellingStopsTheInstallationAndTheSearchCountGrowsPerPost) {
  auto dev = Controller();
  dev->State_Machine(STAT_CANCELLED);
  EXPECT_TRUE(end_app.load());
  EXPECT_TRUE(frame_->m_manager_comm->isAppCancelled());

  const int before = devices_refresh_times.load();
  dev->State_Machine(STAT_UPDATE_DEVICES);
  dev->State_Machine(STAT_UPDATE_DEVICES);
  EXPECT_EQ(devices_refresh_times.load(), before + 2);
}

TEST_F(Machine, ADeviceLostAsksOnceThenShowsTheErrorThenRunsOn) {
  auto dev = Controller();
  // First loss: the reconnect question over the page of the state asked, the
  // record saved and cleared.
  TSessionErrorRecord::ManageError(73126, "C:/maps/a.img", "Pocket");
  EXPECT_EQ(dev->State_Machine(STAT_INSTALLING_DEVICES), STAT_RECONNECT_DEVICES);
  EXPECT_EQ(dev->Get_State_Machine(), STAT_RECONNECT_DEVICES);
  EXPECT_TRUE(dev->reentraconnlost);
  EXPECT_FALSE(dev->reentraconnlost2);
  EXPECT_EQ(RecordedCode(), DOWNLOADER_NO_ERROR);
  EXPECT_EQ(downloader_errorCode_prev, 73126);

  // Second loss: the error page.
  TSessionErrorRecord::ManageError(73126, "C:/maps/b.img", "Pocket");
  EXPECT_EQ(dev->State_Machine(STAT_INSTALLING_DEVICES), STAT_END);
  EXPECT_EQ(dev->Get_State_Machine(), STAT_END);
  EXPECT_TRUE(dev->reentraconnlost2);
  EXPECT_EQ(RecordedCode(), 73126);

  // Third: the state runs as asked.
  EXPECT_EQ(dev->State_Machine(STAT_INSTALLING_DEVICES), STAT_INSTALLING_DEVICES);
  EXPECT_EQ(dev->Get_State_Machine(), STAT_INSTALLING_DEVICES);
  EXPECT_EQ(RecordedCode(), 73126);

  // Another code never diverts.
  dev->reentraconnlost = false;
  dev->reentraconnlost2 = false;
  ResetRecord();
  TSessionErrorRecord::ManageError(73127, "f", "d");
  EXPECT_EQ(dev->State_Machine(STAT_SEARCH_DEVICES), STAT_SEARCH_DEVICES);
  EXPECT_FALSE(dev->reentraconnlost);
}

TEST_F(Machine, TheEndOfStepOneClosesOnlyWithTheStepTwoProgramThere) {
  TSessionTrace::SetStep(1);
  const std::string program = C("prog/SeyvanDownloader2");
  TStringNomFitx path;
  path.str = "C:/prog/SeyvanDownloader2";
  frame_->m_manager_utils->SetAppPathStep2(path);

  // Without it: error 73125 naming the path, then the error page.
  {
    auto dev = Controller();
    LogCapture cap;
    EXPECT_EQ(dev->State_Machine(STAT_CLOSEAPP), STAT_ERROR);
    EXPECT_EQ(dev->Get_State_Machine(), STAT_END);
    DString file;
    EXPECT_EQ(RecordedCode(&file), 73125);
    EXPECT_STREQ(file.c_str(), "C:/prog/SeyvanDownloader2");
    const std::string msg = dev->GetError().c_str();
    EXPECT_EQ(msg.rfind("Txt.MgrComm.Err.VerifyProcess", 0), 0u) << msg;
    EXPECT_NE(msg.find("C:/prog/SeyvanDownloader2"), std::string::npos) << msg;
    EXPECT_TRUE(cap.Contains("TManagerUtils::Run_Again . El STEP2 no existe. C:/prog/SeyvanDownloader2"));
  }
  // With it: the program is asked to close, no error.
  ResetRecord();
  ASSERT_TRUE(sandbox::WriteFile(program, "step 2"));
  {
    auto dev = Controller();
    LogCapture cap;
    EXPECT_EQ(dev->State_Machine(STAT_CLOSEAPP), STAT_NOTHING);
    EXPECT_EQ(dev->Get_State_Machine(), STAT_CLOSEAPP);
    EXPECT_EQ(RecordedCode(), DOWNLOADER_NO_ERROR);
    EXPECT_TRUE(cap.Contains("State_Machine::STAT_CLOSEAPP. Go to closeApp()"));
  }
}

TEST_F(Machine, PostedStartsRunOnTheLoopAndTheirRecordsAreFreed) {
  plat::gui::ScopedWindow main("main");
  PostExecuteAttachMainWindow(main.get());
  auto dev = Controller();
  // Step 1's posted start runs its state once the loop turns, not before.
  TSessionTrace::SetStep(1);
  LogCapture cap;
  dev->doPostStep1Init();
  EXPECT_EQ(dev->Get_State_Machine(), STAT_NOTHING);
  plat::gui::PumpUntil([&] { return dev->m_init_process; }, 5000);
  EXPECT_TRUE(dev->m_init_process);
  EXPECT_TRUE(cap.Contains(" State_Machine = STAT_STEP_ONE_INIT=12"));

  // Step 2's posted start carries its record to the login of step 2, which
  // works on the frame's own controller.
  TSessionTrace::SetStep(2);
  TManagerDevices* fdev = frame_->m_manager_devices;
  ResetRecord();
  fdev->doPostStep2Init(DString(""), true, DString(""));
  EXPECT_FALSE(fdev->m_useLoginForm);
  plat::gui::PumpUntil([&] { return fdev->Get_State_Machine() == STAT_END; }, 5000);
  EXPECT_EQ(fdev->Get_State_Machine(), STAT_END);  // the empty parameter fails the login
  EXPECT_EQ(RecordedCode(), 7310704);
  EXPECT_TRUE(fdev->m_useLoginForm);
  const std::string err = fdev->GetError().c_str();
  EXPECT_NE(err.find(" No Params"), std::string::npos) << err;

  // A post still queued when the controller goes is withdrawn with its record.
  dev->doPostStep2Init(DString("x"), false, DString(""));
  dev.reset();
  plat::gui::PumpFor(10);
  // A post that nobody can run frees its record at once.
  plat::gui::SetMainWindow(nullptr);
  auto dev2 = Controller();
  dev2->doPostStep2Init(DString("y"), false, DString(""));
  EXPECT_EQ(dev2->Get_State_Machine(), STAT_NOTHING);
}

}  // namespace
