// The slow-process driver with real workers: the bar and the status text follow
// the monitor, a cancel is acted on at the next tick while the worker still
// runs (its error text is taken only once it has returned), an error text of
// the installation records 73130 unless an error came first, step 1 closes
// after its download, and a new run right after a cancel leaves the old worker
// a monitor that lives as long as it does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Controls/Controls.h"
#include "TMonitorProc.h"
#include "TProcesosLentosD.h"
#include "TTareaInstalacion.h"
#include "TThreadVXR.h"
#include "WizardFrameFixture.h"
#include "common/LogCapture.h"
#include "platform/messageloop.h"

namespace {

using wizardframe::RecordedCode;
using wizardframe::ResetRecord;

// What the test's worker does, step by step, under the test's control.
struct Script {
  std::atomic<bool> running{false};   // the body has begun and set its progress
  std::atomic<bool> release{false};   // the body may return
  std::atomic<bool> returned{false};  // the body is about to return
  std::atomic<int> blocks{0};         // blocks worked while held
  std::string error;                  // written into the error text after the release
  bool result = true;
};
Script* g_script = nullptr;

bool WaitFor(const std::atomic<bool>& flag) {
  const auto t0 = std::chrono::steady_clock::now();
  while (!flag.load()) {
    if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(60)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Four steps with one done, a status text, then held (stop or not) until
// released; its error text is written after the release.
bool HeldBody(void*, TStringErr& error, TMonitorProc* monitor) {
  Script& s = *g_script;
  monitor->Start(4);
  monitor->Incre(1);
  monitor->texto_proceso = "Copying the map";
  s.running.store(true);
  while (!s.release.load()) {
    monitor->Incre(0);  // keeps touching its monitor while held
    s.blocks.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!s.error.empty()) error = s.error.c_str();
  s.returned.store(true);
  return s.result;
}

bool QuickBody(void*, TStringErr&, TMonitorProc* monitor) {
  monitor->Start(2);
  monitor->Incre(2);
  return true;
}

class Driver : public wizardframe::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    MakeFrame();
    bar_ = std::make_unique<TProgressBar>(nullptr);
    text_ = std::make_unique<TLabel>(nullptr);
    text_->SetAutoSize(false);
    text_->SetBounds(21, 130, 604, 70);
    bar_->Hide();
    text_->Hide();
    script_ = std::make_unique<Script>();
    g_script = script_.get();
  }
  void TearDown() override {
    // Whatever still holds a worker lets it go before the frame goes.
    script_->release.store(true);
    frame_.reset();
    g_script = nullptr;
    FrameTest::TearDown();
  }

  void StartInstall(TFuncSlowProcess body) {
    ASSERT_TRUE(Utils().StartSlowProcess(frame_->m_manager_comm, bar_.get(), text_.get(), body,
                                         &TManagerUtils_base::DoAuxFuncStatemachineInstallingDevices));
  }
  TTareaInstalacion* Task() { return Utils().datosProcLentos->tarea; }
  void WaitWorkerEnd() { ASSERT_TRUE(WaitFor(Task()->fin)); }

  std::unique_ptr<TProgressBar> bar_;
  std::unique_ptr<TLabel> text_;
  std::unique_ptr<Script> script_;
};

TEST_F(Driver, TheBarAndTheTextFollowTheMonitorAndTheEndLeadsToTheEndPage) {
  LogCapture cap;
  StartInstall(HeldBody);
  EXPECT_TRUE(Utils().m_timer->Enabled());
  EXPECT_EQ(Utils().m_timer->Interval(), 100u);
  EXPECT_EQ(Devices().Get_State_Machine(), STAT_INSTALLING_DEVICES);
  ASSERT_TRUE(WaitFor(script_->running));

  Utils().Timer();
  EXPECT_TRUE(bar_->Visible());
  EXPECT_EQ(bar_->Position(), 25);
  EXPECT_EQ(text_->CaptionUtf8(), "Copying the map");
  EXPECT_TRUE(text_->Visible());
  EXPECT_EQ(text_->Top(), 149);
  EXPECT_EQ(text_->Left(), (650 - 604) / 2);
  EXPECT_EQ(Devices().Get_State_Machine(), STAT_INSTALLING_DEVICES);

  script_->release.store(true);
  WaitWorkerEnd();
  Utils().Timer();
  EXPECT_EQ(Devices().Get_State_Machine(), STAT_END);
  EXPECT_FALSE(Utils().m_timer->Enabled());
  EXPECT_FALSE(bar_->Visible());
  EXPECT_EQ(text_->CaptionUtf8(), "Txt.General.Txt.Null");
  EXPECT_EQ(RecordedCode(), 73001);
  EXPECT_TRUE(Devices().GetError().is_null());
  EXPECT_TRUE(cap.Contains("TManagerUtils::OnTimer() . 0 . monitor->fin_=1 . monitor->stop=0"));
  EXPECT_TRUE(cap.Contains("TManagerUtils::OnTimer() . 4 "));
}

// The worker's end makes the page's tick due at once: what is ready on the GUI
// thread right after the worker's thread is done already holds the end page.
TEST_F(Driver, TheWorkersEndIsTakenAtTheLoopsNextTurn) {
  StartInstall(HeldBody);
  ASSERT_TRUE(WaitFor(script_->running));
  // The tick of this period is taken first; the next is a period away.
  plat::gui::PumpFor(150);
  script_->release.store(true);
  ASSERT_TRUE(WaitFor(Task()->fin2));
  plat::gui::ProcessPending();
  EXPECT_EQ(Devices().Get_State_Machine(), STAT_END);
  EXPECT_FALSE(Utils().m_timer->Enabled());
}

TEST_F(Driver, ACancelIsActedOnAtTheNextTickWhileTheWorkerStillRuns) {
  LogCapture cap;
  script_->error = "interrupted at 40% of %s";
  StartInstall(HeldBody);
  ASSERT_TRUE(WaitFor(script_->running));
  Utils().Timer();
  ASSERT_TRUE(bar_->Visible());

  // The bottom button's cancel, then the next tick.
  Utils().MonitorCancel();
  Utils().Timer();
  EXPECT_EQ(Devices().Get_State_Machine(), STAT_CANCELLED);
  EXPECT_TRUE(end_app.load());
  EXPECT_FALSE(bar_->Visible());
  EXPECT_FALSE(script_->returned.load());  // the worker was still held
  EXPECT_TRUE(Devices().GetError().is_null());
  // The tick keeps going only to take the worker's text once it has returned.
  EXPECT_TRUE(Utils().m_timer->Enabled());
  Utils().Timer();
  EXPECT_EQ(Devices().Get_State_Machine(), STAT_CANCELLED);

  script_->release.store(true);
  WaitWorkerEnd();
  Utils().Timer();
  EXPECT_FALSE(Utils().m_timer->Enabled());
  EXPECT_EQ(std::string(Devices().GetError().c_str()), "interrupted at 40% of %s");
  EXPECT_EQ(Devices().Get_State_Machine(), STAT_CANCELLED);
  EXPECT_TRUE(cap.Contains("TManagerUtils::OnTimer() . 2"));
  EXPECT_TRUE(cap.Contains("TManagerUtils::OnTimer() . 1 . Error=interrupted at 40% of %s"));
  // A cancel is no error of the run.
  EXPECT_EQ(RecordedCode(), 73001);
}

TEST_F(Driver, AnErrorTextOfTheInstallationEndsOnTheErrorPage) {
  struct Case {
    const char* name;
    int earlier;  // 0: no earlier error
    int expected;
  } cases[] = {{"first error of the run", 0, 73130}, {"an earlier error stays", 73127, 73127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRecord();
    if (c.earlier != 0) TManagerUtils_base::ManageError(c.earlier, "f", "d");
    script_ = std::make_unique<Script>();
    g_script = script_.get();
    script_->error = "no room on the card";
    script_->result = false;
    LogCapture cap;
    StartInstall(HeldBody);
    ASSERT_TRUE(WaitFor(script_->running));
    script_->release.store(true);
    WaitWorkerEnd();
    Utils().Timer();
    EXPECT_EQ(RecordedCode(), c.expected);
    // STAT_ERROR shows its page and goes on to the end page.
    EXPECT_EQ(Devices().Get_State_Machine(), STAT_END);
    EXPECT_EQ(std::string(Devices().GetError().c_str()), "no room on the card");
    EXPECT_FALSE(Utils().m_timer->Enabled());
    EXPECT_TRUE(cap.Contains("TManagerUtils::OnTimer() . 3 . Error=no room on the card"));
    EXPECT_TRUE(cap.Contains("State_Machine = STAT_ERROR=-2"));
  }
}

TEST_F(Driver, StepOneClosesAfterItsDownloadAlsoWithAnErrorText) {
  // The step-2 program is there, so the close needs no error.
  ASSERT_TRUE(sandbox::WriteFile(C("prog/SeyvanDownloader2"), "program"));
  TStringNomFitx step2;
  step2.str = "C:/prog/SeyvanDownloader2";
  Utils().SetAppPathStep2(step2);
  TManagerUtils_base::SetStep(1);
  for (const char* error : {"", "the setup did not start"}) {
    SCOPED_TRACE(error);
    script_ = std::make_unique<Script>();
    g_script = script_.get();
    script_->error = error;
    ASSERT_TRUE(Utils().StartSlowProcess(frame_->m_manager_comm, bar_.get(), text_.get(), HeldBody, nullptr));
    Devices().m_current_state = STAT_STEP_ONE_INIT;
    ASSERT_TRUE(WaitFor(script_->running));
    script_->release.store(true);
    WaitWorkerEnd();
    LogCapture cap;
    Utils().Timer();
    EXPECT_EQ(Devices().Get_State_Machine(), STAT_CLOSEAPP);
    EXPECT_TRUE(cap.Contains("TManagerUtils::OnTimer() . 5 "));
    EXPECT_EQ(std::string(Devices().GetError().c_str()), error);
    EXPECT_EQ(RecordedCode(), 73001);
  }
}

TEST_F(Driver, AMonitorWithoutTotalKeepsTheBarHidden) {
  TMonitorProc m;
  m.Start(0);
  m.texto_proceso = "Preparing";
  Utils().m_progressbar = bar_.get();
  Utils().m_progresstext = text_.get();
  Utils().RefreshProgressBar(&m);
  EXPECT_FALSE(bar_->Visible());
  EXPECT_EQ(bar_->Position(), 0);
  EXPECT_EQ(text_->CaptionUtf8(), "Preparing");
  m.Start(3);
  m.iSetnpasos(-2);
  Utils().RefreshProgressBar(&m);
  EXPECT_TRUE(bar_->Visible());
  EXPECT_EQ(bar_->Position(), 0);
  m.iSetnpasos(2);
  Utils().RefreshProgressBar(&m);
  EXPECT_EQ(bar_->Position(), 66);
  // A count far past its total (more bytes than the answer's size) is a full bar.
  for (long long done : {4LL, 1LL << 40}) {
    m.iSetnpasos(0);
    Utils().RefreshProgressBar(&m);
    m.iSetnpasos(done);
    Utils().RefreshProgressBar(&m);
    EXPECT_EQ(bar_->Position(), 100) << done;
  }
  m.Cancelar();
  Utils().RefreshProgressBar(&m);
  EXPECT_FALSE(bar_->Visible());
}

TEST_F(Driver, ANewRunRightAfterACancelLeavesTheOldWorkerItsMonitor) {
  StartInstall(HeldBody);
  ASSERT_TRUE(WaitFor(script_->running));
  TTareaInstalacion* oldTask = Task();
  Utils().MonitorCancel();
  Utils().Timer();
  ASSERT_EQ(Devices().Get_State_Machine(), STAT_CANCELLED);

  // The old worker ignores its stop and keeps writing its monitor while the
  // new run starts: its record goes, the worker is left to end on its own.
  LogCapture cap;
  StartInstall(QuickBody);
  EXPECT_NE(Task(), oldTask);
  EXPECT_TRUE(cap.Contains("The task does not end"));
  const int before = script_->blocks.load();
  while (script_->blocks.load() < before + 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  WaitWorkerEnd();
  Utils().Timer();
  EXPECT_EQ(Devices().Get_State_Machine(), STAT_END);

  // The old worker ends and frees itself with the monitor it was given.
  script_->release.store(true);
  const auto t0 = std::chrono::steady_clock::now();
  while (!ListaThreadsToDelete().Contains(oldTask) &&
         std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(ListaThreadsToDelete().Contains(oldTask));
  ListaThreadsToDelete().DeleteNow(reinterpret_cast<TObject*>(oldTask));
}

TEST_F(Driver, AThreadThatCannotStartEndsTheRunWithItsReason) {
  ProcesosLentos_SimulaFalloThread(true);
  const bool started = Utils().StartSlowProcess(frame_->m_manager_comm, bar_.get(), text_.get(), QuickBody,
                                                &TManagerUtils_base::DoAuxFuncStatemachineInstallingDevices);
  ProcesosLentos_SimulaFalloThread(false);
  EXPECT_FALSE(started);
  Utils().Timer();
  EXPECT_EQ(Devices().Get_State_Machine(), STAT_END);
  EXPECT_EQ(RecordedCode(), 73130);
}

}  // namespace
