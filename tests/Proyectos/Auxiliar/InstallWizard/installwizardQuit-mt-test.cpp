// Quitting while a slow process's worker runs: the quit, called from a handler
// on the GUI thread, or the user's close of the window answered Yes during a
// download, stops the worker and waits for it before anything it uses goes;
// the closing summary of step 2 is the last block of the trace.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Controls/ModelGui.h"
#include "Controls/WidgetBackend.h"
#include "InstallWizardVCL.h"
#include "TDeploymentSettings.h"
#include "TManagerComm.h"
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TMonitorProc.h"
#include "TProcesosLentosD.h"
#include "TRegistra.h"
#include "TTareaInstalacion.h"
#include "TraceLines.h"
#include "WizardFrameFixture.h"
#include "common/LogCapture.h"
#include "installwizard.h"
#include "platform/messageloop.h"
#include "platform/sleep.h"

namespace {

std::atomic<int> g_blocks{0};
std::atomic<bool> g_ended{false};

// A body that works block by block and checks its stop between blocks.
bool Body(void*, TStringErr&, TMonitorProc* monitor) {
  while (monitor != nullptr && !monitor->stop.load()) {
    g_blocks.fetch_add(1);
    plat::SleepMs(1);
  }
  g_ended.store(true);
  return true;
}

std::atomic<TManagerComm*> g_comm{nullptr};

// A download: its flag is up while it works block by block, and lowered on
// its way out.
bool DownloadBody(void*, TStringErr&, TMonitorProc* monitor) {
  TManagerComm* comm = g_comm.load();
  comm->SetIsDownloading(true);
  while (monitor != nullptr && !monitor->stop.load()) {
    g_blocks.fetch_add(1);
    plat::SleepMs(1);
  }
  comm->SetIsDownloading(false);
  g_ended.store(true);
  return true;
}

int SummaryAndLastBlock(const std::vector<std::string>& t, int* end, int* lastBlock) {
  int summary = -1;
  *end = -1;
  *lastBlock = -1;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].find("statusInformation->") != std::string::npos) *lastBlock = static_cast<int>(i);
    if (t[i].find("statusInformation->InfoUser") != std::string::npos) summary = static_cast<int>(i);
    if (t[i] == "MyFrame::~MyFrame . End of App") *end = static_cast<int>(i);
  }
  return summary;
}

// A slow process of the session that runs body on the session's monitor; the
// caller starts it.
TTareaInstalacion* SlowProcess(TManagerUtils& utils, Tydef_FuncProcesosLentosD body) {
  auto* rec = new TDatosProcLentosD();
  rec->tarea = new TTareaInstalacion(true);
  rec->tarea->func_lenta = body;
  rec->tarea->params = &utils;
  rec->tarea->monitor = utils.monitor;
  utils.datosProcLentos = rec;
  TTareaInstalacion::thok = true;
  return rec->tarea;
}

// The window of app, its first activation done as the program's start does it:
// it starts step 2 (no parameter: its error page).
TForm_InstallWizard* ActivateStepTwoWindow(TApplication& app) {
  static char arg0[] = "SeyvanDownloader2";
  static char* argv[] = {arg0, nullptr};
  app.SetShowMainForm(false);
  MyApp::SetArguments(1, argv);
  times = 0;
  auto* form = new TForm_InstallWizard(nullptr);
  Form_InstallWizard = form;
  app.SetMainForm(form);
  form->Activate();
  return form;
}

// Step 2's sandbox; the tests make their own frame or window.
class Quit : public wizardframe::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // The deployment settings the programs start with; the web service's host
    // a local port nobody listens on.
    ASSERT_TRUE(
        sandbox::WriteFile(Path("deployment.cfg"), "SealKey=quit test key 0123456789ABCDEF0\nWebHost=127.0.0.1:9\n"));
    deployment_ = std::make_unique<ScopedEnv>("SEYVAN_DEPLOYMENT", Path("deployment.cfg").c_str());
    TDeploymentSettings::Reload();
  }
  void TearDown() override {
    myapp = nullptr;
    times = 0;
    MyApp::SetArguments(0, nullptr);
    g_comm = nullptr;
    deployment_.reset();
    TDeploymentSettings::Reload();
    FrameTest::TearDown();
  }

 private:
  std::unique_ptr<ScopedEnv> deployment_;
};

TEST_F(Quit, AQuitFromAHandlerJoinsTheWorkerBeforeTheManagersGo) {
  plat::gui::ScopedWindow main("main");
  PostExecuteAttachMainWindow(main.get());
  LogCapture cap;
  DString params;
  auto frame = std::make_unique<MyFrame>(DString(""), params, true, -1, -1, 650, 450, nullptr, 58);
  TManagerUtils& utils = *frame->m_manager_utils;

  // A running slow process on the session's monitor.
  TTareaInstalacion* tarea = SlowProcess(utils, Body);
  g_blocks = 0;
  g_ended = false;
  ASSERT_TRUE(tarea->Start());
  while (g_blocks.load() < 3) plat::SleepMs(1);
  EXPECT_TRUE(utils.SlowProcessRunning());

  // The quit arrives as a handler of the loop.
  struct Handler : TBasePostExecute {
    MyFrame* frame = nullptr;
    bool ran = false;
    void OnClick(TObject*) {
      frame->OnQuit();
      ran = true;
    }
  } handler;
  handler.frame = frame.get();
  PostExecuteG(TNotifyEvent(&handler, &Handler::OnClick), nullptr);
  plat::gui::PumpUntil([&] { return handler.ran; }, 10000);
  ASSERT_TRUE(handler.ran);
  // The worker has let go before the quit returned.
  EXPECT_TRUE(g_ended.load());
  EXPECT_TRUE(tarea->fin2.load());
  EXPECT_TRUE(utils.monitor->stop.load());
  EXPECT_FALSE(utils.SlowProcessRunning());

  // The application object goes after the loop: the frame with it.
  frame.reset();
  plat::gui::SetMainWindow(nullptr);

  int end = -1, lastBlock = -1;
  const int summary = SummaryAndLastBlock(tracelines::Texts(cap), &end, &lastBlock);
  ASSERT_GE(summary, 0);
  ASSERT_GT(end, summary);
  EXPECT_EQ(lastBlock, summary);
}

TEST_F(Quit, ClosingTheWindowDuringADownloadAnsweredYesJoinsTheWorkerAndTheObjectGoesAfterTheLoop) {
  namespace model = plat::gui::model;
  model::Reset();
  TApplication app;
  TForm_InstallWizard* form = ActivateStepTwoWindow(app);
  ASSERT_NE(form->myapp, nullptr);
  MyFrame* frame = form->myapp->frame;
  ASSERT_NE(frame, nullptr);
  TManagerUtils& utils = *frame->m_manager_utils;
  g_comm = frame->m_manager_comm;

  TTareaInstalacion* tarea = SlowProcess(utils, DownloadBody);
  g_blocks = 0;
  g_ended = false;
  ASSERT_TRUE(tarea->Start());
  while (g_blocks.load() < 3) plat::SleepMs(1);
  ASSERT_TRUE(frame->m_manager_comm->IsDownloading());

  // The user closes the window and answers Yes to the question.
  model::ScriptMessageBox(plat::gui::IDYES);
  LogCapture cap;
  bool closed = false;
  plat::gui::PostCall(form->Handle(), [&] { closed = form->Close(); });
  app.Run();
  EXPECT_TRUE(closed);
  EXPECT_EQ(model::Dialogs().size(), 1u);
  // The worker let go before the quit went on; its flag is down, so the
  // window's close freed the canvas.
  EXPECT_TRUE(g_ended.load());
  EXPECT_TRUE(tarea->fin2.load());
  EXPECT_FALSE(frame->m_manager_comm->IsDownloading());
  EXPECT_EQ(form->m_canvas, nullptr);
  // Nothing was deleted under the running handler: the object goes now.
  ASSERT_NE(form->myapp, nullptr);
  EXPECT_EQ(cap.Count("MyFrame::~MyFrame . End of App"), 0);
  form->ReleaseApplication();
  EXPECT_EQ(myapp, nullptr);
  delete form;
  Form_InstallWizard = nullptr;
  plat::gui::SetMainWindow(nullptr);
  model::Reset();

  int end = -1, lastBlock = -1;
  const int summary = SummaryAndLastBlock(tracelines::Texts(cap), &end, &lastBlock);
  ASSERT_GE(summary, 0);
  EXPECT_GT(end, summary);
  EXPECT_EQ(lastBlock, summary);
}

// A worker that never lets go (a device that hangs in the middle of a block)
// and keeps reaching the session manager it was given.
std::atomic<bool> g_stuckRunning{false};

bool StuckBody(void* params, TStringErr&, TMonitorProc*) {
  auto* utils = static_cast<TManagerUtils*>(params);
  g_stuckRunning.store(true);
  for (;;) {
    g_blocks.fetch_add(utils->GetSelectedDevices() + 1);
    plat::SleepMs(1);
  }
  return true;
}

void LineToStderr(void*, const char* line) { std::fprintf(stderr, "%s\n", line); }

// Starts step 2 through the window, leaves a worker stuck in its work and
// does what the entry does after the loop.
void EndWithAStuckWorker() {
  namespace model = plat::gui::model;
  model::Reset();
  TApplication app;
  TForm_InstallWizard* form = ActivateStepTwoWindow(app);
  if (form->myapp == nullptr || form->myapp->frame == nullptr) std::abort();
  TManagerUtils& utils = *form->myapp->frame->m_manager_utils;

  if (!SlowProcess(utils, StuckBody)->Start()) std::abort();
  while (!g_stuckRunning.load()) plat::SleepMs(1);

  AddLogLineObserver(&LineToStderr, nullptr);
  // What the entry does once the loop has returned.
  form->ReleaseApplication();
  // Only reached when the end freed what the worker uses: let the
  // worker run on it for a while, then fail.
  plat::SleepMs(500);
  std::fprintf(stderr, "the end returned with the worker running\n");
  std::exit(7);
}

// The program's end with a worker that did not stop within the wait: the
// closing work is done (the summary, the end of the trace), and the program
// ends there, freeing nothing the worker still reaches (a free under it is a
// use after free that the sanitizers report, or a return from the end).
TEST_F(Quit, AWorkerThatDoesNotStopOutlivesNothingItUsesAtTheProgramsEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TManagerUtils_base::SetWorkerEndWaitMs(300);
  EXPECT_EXIT(EndWithAStuckWorker(), ::testing::ExitedWithCode(0),
              "statusInformation->InfoUser(.|\n)*MyFrame::~MyFrame . End of App");
  TManagerUtils_base::SetWorkerEndWaitMs(30000);
}

}  // namespace

namespace {

// A slow call of the start writes what it found on its worker while the GUI
// thread serves its loop; the GUI thread reads it once the call has returned
// (no race: the run under the thread checker says so), and a call that
// throws ends the wait all the same.
TEST(StartCall, TheCallsResultsAreTheGuiThreadsOnceItReturns) {
  plat::gui::ScopedWindow main("main");
  std::string found;
  std::atomic<bool> started{false};
  RunWhileTheWindowIsDrawn("start call", [&] {
    started.store(true);
    for (int i = 0; i < 20; ++i) found += "x";
  });
  EXPECT_TRUE(started.load());
  EXPECT_EQ(found, std::string(20, 'x'));
  EXPECT_FALSE(StartCallRunning());
  RunWhileTheWindowIsDrawn("throwing call", [] { throw std::runtime_error("the service went away"); });
  EXPECT_FALSE(StartCallRunning());
}

}  // namespace
