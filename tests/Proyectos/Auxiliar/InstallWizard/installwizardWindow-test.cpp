// The frame and the controller on the wizard's window, under the model
// back-end: the controller holds the window's own controls and canvas, the
// frame's title, show flag and cursor reach the application and the window,
// quitting, the controller's close and the end of step 1 stop the running
// loop; the window's first activation starts the program once, and a close is
// refused during the setup download, asked during a product download and
// otherwise quits, the application object going after the loop.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Controls/ModelGui.h"
#include "Controls/WidgetBackend.h"
#include "InstallWizardVCL.h"
#include "ModulosComunes/DriveSandbox.h"
#include "SessionGlobals.h"
#include "TDeploymentSettings.h"
#include "TDownloaderGlobals.h"
#include "TManagerComm.h"
#include "TManagerDevices.h"
#include "TMonitorProc.h"
#include "TRegistra.h"
#include "TSessionErrorRecord.h"
#include "TSessionTrace.h"
#include "TSlowProcessControl.h"
#include "TStringNomFitx.h"
#include "TraceLines.h"
#include "WizardWindowFixture.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "installwizard.h"
#include "platform/cursor.h"
#include "platform/messageloop.h"

namespace {

namespace model = plat::gui::model;

void ResetRecord() {
  DString text;
  TSessionErrorRecord::ResetErrorFlags(text);
}

class OnWindow : public DriveSandboxTest {
 protected:
  void SetUp() override {
    DriveSandboxTest::SetUp();
    model::Reset();
    model::SetUnscriptedHandler([](const std::string& what) { ADD_FAILURE() << "unscripted dialog: " << what; });
    ::mkdir(Path("config").c_str(), 0700);
    xdg_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Path("config").c_str());
    for (const char* d : {"c/data", "c/data/SeyvanDownloader"}) ::mkdir(Path(d).c_str(), 0755);
    TStringNomFitx::Set_this_Path_de_AppData("C:/data/SeyvanDownloader", false);
    // The deployment settings the programs start with; every host a local port
    // nobody listens on.
    ASSERT_TRUE(
        sandbox::WriteFile(Path("deployment.cfg"), "SealKey=window test key 0123456789ABCDEF\nWebHost=127.0.0.1:9\n"));
    deployment_ = std::make_unique<ScopedEnv>("SEYVAN_DEPLOYMENT", Path("deployment.cfg").c_str());
    TDeploymentSettings::Reload();
    // The program folder C:/prog with the pictures; the program is step 2's.
    wizardwindow::UseProgramFolder(Path("c"), true);
    SetScale("0.001");
    SetInstallWizardStep(2);
    tracelines::UseTag(2);
    ResetRecord();
    downloader_version = "208";
    NewApplication();
    form_ = new TForm_InstallWizard(nullptr);
    Form_InstallWizard = form_;
    app_->SetMainForm(form_);
    // What the window's first activation makes before the application object.
    form_->m_canvas = new TCanvas();
  }
  void TearDown() override {
    frame_.reset();
    delete form_;  // the application object of an activation goes with it
    form_ = nullptr;
    Form_InstallWizard = nullptr;
    app_.reset();
    myapp = nullptr;
    MyApp::SetArguments(0, nullptr);
    plat::gui::SetMainWindow(nullptr);
    plat::gui::ModelResetCursor();
    ResetSessionGlobals();
    ResetRecord();
    SetInstallWizardStep(1);
    TStringNomFitx::Set_this_Path_de_AppData("", false);
    wizardwindow::ForgetProgramFolder();
    deployment_.reset();
    TDeploymentSettings::Reload();
    xdg_.reset();
    EXPECT_EQ(model::PendingScript(), 0) << "scripted answers left unused";
    model::SetUnscriptedHandler(nullptr);
    model::Reset();
    DriveSandboxTest::TearDown();
  }

  // A fresh application object (a loop runs once per application); the
  // window, when there is one, is its main form. The form is not shown by the
  // loop here: these tests build the frame themselves.
  void NewApplication() {
    app_.reset();
    app_ = std::make_unique<TApplication>();
    app_->SetShowMainForm(false);
    if (form_ != nullptr) app_->SetMainForm(form_);
  }

  void MakeFrame() {
    DString params;
    frame_ = std::make_unique<MyFrame>(DString(""), params, true, -1, -1, 650, 450, form_->Handle(), 58);
  }

  // Runs the loop with the call as its first event; true when the loop ended
  // (a stuck loop is cut after a while and fails the test).
  bool RunLoopWith(const std::function<void()>& call) {
    struct Watch {
      bool over = false;
      bool cut = false;
    };
    auto watch = std::make_shared<Watch>();
    plat::gui::PostCall(form_->Handle(), call);
    plat::gui::PostDelayedCall(form_->Handle(), 20000, [watch] {
      if (watch->over) return;  // a later loop's business
      watch->cut = true;
      plat::gui::Quit();
    });
    app_->Run();
    watch->over = true;
    return app_->Terminated() && !watch->cut;
  }

  // A new window and application; the window is activated as the loop does
  // when it shows it, which starts step 2 without a launch parameter (its
  // error page, no login).
  void StartThroughTheWindow() {
    delete form_;
    form_ = nullptr;
    Form_InstallWizard = nullptr;
    NewApplication();
    std::error_code ec;
    std::filesystem::copy(std::string(SEYVAN_BUILD_DIR) + "/SeyvanDownloader/ovwlocale", Path("c/prog/ovwlocale"),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    args_ = {"SeyvanDownloader2"};
    argv_ = {args_[0].data(), nullptr};
    MyApp::SetArguments(1, argv_.data());
    times = 0;
    form_ = new TForm_InstallWizard(nullptr);
    Form_InstallWizard = form_;
    app_->SetMainForm(form_);
    form_->Activate();
    ASSERT_NE(form_->myapp, nullptr);
    ASSERT_NE(form_->myapp->frame, nullptr);
  }
  TManagerComm& Comm() { return *form_->myapp->frame->m_manager_comm; }

  std::unique_ptr<TApplication> app_;
  TForm_InstallWizard* form_ = nullptr;
  std::vector<std::string> args_;
  std::vector<char*> argv_;
  std::unique_ptr<MyFrame> frame_;

 private:
  std::unique_ptr<ScopedEnv> xdg_;
  std::unique_ptr<ScopedEnv> deployment_;
};

TEST_F(OnWindow, TheControllerHoldsTheWindowsOwnControlsAndCanvas) {
  MakeFrame();
  TManagerDevices* dev = frame_->m_manager_devices;
  ASSERT_NE(dev, nullptr);
  TForm_InstallWizard* f = form_;
  struct Pair {
    const char* name;
    const void* held;
    const void* window;
  };
  const Pair pairs[] = {
      {"m_panelWindow", dev->m_panelWindow, f->m_panelWindow},
      {"m_panelFTP", dev->m_panelFTP, f->m_panelFTP},
      {"m_panelMain", dev->m_panelMain, f->m_panelMain},
      {"m_info_bmp", dev->m_info_bmp, f->m_info_bmp},
      {"m_line_bmp", dev->m_line_bmp, f->m_line_bmp},
      {"m_devices_panel", dev->m_devices_panel, f->m_devices_panel},
      {"m_txt_1", dev->m_txt_1, f->m_txt_1},
      {"m_txt_2", dev->m_txt_2, f->m_txt_2},
      {"m_txt_connect_wifi", dev->m_txt_connect_wifi, f->m_txt_connect_wifi},
      {"m_txt_connect_wifi_err", dev->m_txt_connect_wifi_err, f->m_txt_connect_wifi_err},
      {"m_txt_cen_1", dev->m_txt_cen_1, f->m_txt_cen_1},
      {"m_txt_cen_2", dev->m_txt_cen_2, f->m_txt_cen_2},
      {"m_txt_version", dev->m_txt_version, f->m_txt_version},
      {"m_txt_build_number", dev->m_txt_build_number, f->m_txt_build_number},
      {"m_txt_warning_no_devices", dev->m_txt_warning_no_devices, f->m_txt_warning_no_devices},
      {"m_button_1", dev->m_button_1, f->m_button_1},
      {"m_button_3", dev->m_button_3, f->m_button_3},
      {"m_button_wifi_ok", dev->m_button_wifi_ok, f->m_button_wifi_ok},
      {"m_button_wifi_nook", dev->m_button_wifi_nook, f->m_button_wifi_nook},
      {"m_button_faq_hyperlink", dev->m_button_faq_hyperlink, f->m_button_faq_hyperlink},
      {"m_progressbar", dev->m_progressbar, f->m_progressbar},
      {"m_progresstext", dev->m_progresstext, f->m_progresstext},
      {"m_scrollbar", dev->m_scrollbar, f->m_scrollbar},
      {"m_txt_ftp", dev->m_txt_ftp, f->m_txt_ftp},
      {"m_txt_ftp_1", dev->m_txt_ftp_1, f->m_txt_ftp_1},
      {"m_txt_ftp_2", dev->m_txt_ftp_2, f->m_txt_ftp_2},
      {"m_txt_ftp_3", dev->m_txt_ftp_3, f->m_txt_ftp_3},
      {"m_edit_ftp_1", dev->m_edit_ftp_1, f->m_edit_ftp_1},
      {"m_edit_ftp_2", dev->m_edit_ftp_2, f->m_edit_ftp_2},
      {"m_edit_ftp_3", dev->m_edit_ftp_3, f->m_edit_ftp_3},
      {"m_txt_win_1", dev->m_txt_win_1, f->m_txt_win_1},
      {"m_button_win_ok", dev->m_button_win_ok, f->m_button_win_ok},
      {"m_button_win_nook", dev->m_button_win_nook, f->m_button_win_nook},
      {"m_button_update_hyperlink", dev->m_button_update_hyperlink, f->m_button_update_hyperlink},
      {"m_button_manualsearch_hyperlink", dev->m_button_manualsearch_hyperlink, f->m_button_manualsearch_hyperlink},
      {"m_button_wifi_hyperlink", dev->m_button_wifi_hyperlink, f->m_button_wifi_hyperlink},
      {"m_button_downloads_hyperlink", dev->m_button_downloads_hyperlink, f->m_button_downloads_hyperlink},
      {"m_txt_error_hyperlink", dev->m_txt_error_hyperlink, f->m_txt_error_hyperlink},
  };
  for (const Pair& p : pairs) {
    EXPECT_NE(p.window, nullptr) << p.name;
    EXPECT_EQ(p.held, p.window) << p.name;
  }
  // The window has no product panel and no support button.
  EXPECT_EQ(dev->m_products_panel, nullptr);
  EXPECT_EQ(dev->m_button_support, nullptr);
  // The window's canvas, also the one the text measures use.
  EXPECT_EQ(dev->getCanvas(), f->m_canvas);
  EXPECT_EQ(g_canvas, f->m_canvas);

  // The wizard's fonts: the page texts, the dialogs and the buttons the normal
  // one, the build stamp the small one; the links keep their own.
  for (TControl* c : std::vector<TControl*>{f->m_txt_1, f->m_txt_2, f->m_txt_cen_1, f->m_progresstext, f->m_txt_ftp_1,
                                            f->m_edit_ftp_2, f->m_txt_win_1, f->m_button_1, f->m_button_win_nook}) {
    EXPECT_STREQ(c->Font()->Name(), "Trebuchet MS") << c->Name();
    EXPECT_EQ(c->Font()->Size(), 10) << c->Name();
  }
  EXPECT_STREQ(f->m_txt_build_number->Font()->Name(), "Trebuchet MS");
  EXPECT_EQ(f->m_txt_build_number->Font()->Size(), 7);
  EXPECT_EQ(f->m_button_wifi_hyperlink->Font()->PixelHeight(), 15);
  EXPECT_EQ(f->m_button_wifi_hyperlink->Font()->Style(), fsUnderline);

  // The panels white, the device list moved and hidden.
  for (TControl* p : std::vector<TControl*>{f->m_panelMain, f->m_panelWindow, f->m_devices_panel, f->m_panelFTP}) {
    EXPECT_EQ(p->Color(), static_cast<TColor>(0xFFFFFF)) << p->Name();
  }
  EXPECT_EQ(f->m_devices_panel->Left(), 0);
  EXPECT_EQ(f->m_devices_panel->Top(), 44);
  EXPECT_EQ(f->m_devices_panel->Width(), 640);
  EXPECT_EQ(f->m_devices_panel->Height(), 140);
  EXPECT_FALSE(f->m_devices_panel->Visible());

  // The start put the wait cursor on the window and its panels.
  for (TControl* k : std::vector<TControl*>{f, f->m_panelFTP, f->m_panelMain, f->m_panelWindow}) {
    EXPECT_EQ(k->Cursor(), crHourGlass) << k->Name();
  }
  EXPECT_EQ(plat::gui::ModelCursorId(plat::gui::ModelCurrentCursor()), plat::gui::kCursorWait);

  // A controller made without a window holds nothing of it.
  Form_InstallWizard = nullptr;
  TManagerDevices alone(frame_.get(), 650, 450);
  EXPECT_EQ(alone.m_panelMain, nullptr);
  EXPECT_EQ(alone.m_txt_1, nullptr);
  EXPECT_EQ(alone.m_txt_error_hyperlink, nullptr);
  EXPECT_EQ(alone.getCanvas(), nullptr);
  Form_InstallWizard = form_;
}

TEST_F(OnWindow, TheFramesTitleShowAndCursorReachTheWindow) {
  MakeFrame();
  frame_->setLabel("Downloader (www.example.test)");
  EXPECT_EQ(plat::gui::UnicodeToUtf8(app_->Title()), "Downloader (www.example.test)");
  EXPECT_EQ(form_->CaptionUtf8(), "Downloader (www.example.test)");
  frame_->setLabel(nullptr);
  EXPECT_EQ(form_->CaptionUtf8(), "");

  frame_->show(true);
  EXPECT_TRUE(app_->ShowMainForm());
  frame_->show(false);
  EXPECT_FALSE(app_->ShowMainForm());

  // The controller's cursor names go through the frame to the window.
  TManagerDevices* dev = frame_->m_manager_devices;
  dev->setCursor(wxCURSOR_ARROW);
  EXPECT_EQ(form_->Cursor(), crArrow);
  EXPECT_EQ(form_->m_panelWindow->Cursor(), crArrow);
  EXPECT_EQ(plat::gui::ModelCursorId(plat::gui::ModelCurrentCursor()), plat::gui::kCursorArrow);
  dev->setCursor(wxCURSOR_HAND);  // not one of the two: nothing changes
  EXPECT_EQ(form_->Cursor(), crArrow);
  dev->setCursor(wxCURSOR_WAIT);
  EXPECT_EQ(form_->m_panelMain->Cursor(), crHourGlass);
  EXPECT_EQ(plat::gui::ModelCursorId(plat::gui::ModelCurrentCursor()), plat::gui::kCursorWait);
}

TEST_F(OnWindow, QuittingClosingAndTheEndOfStepOneStopTheRunningLoop) {
  // Step 1's program beside step 2's, so that the end of step 1 closes.
  ASSERT_TRUE(sandbox::WriteFile(C("prog/SeyvanDownloader2"), "step 2"));
  MakeFrame();
  TManagerDevices* dev = frame_->m_manager_devices;
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"the frame quits", [&] { frame_->OnQuit(); }},
      {"the controller closes", [&] { dev->closeApp(); }},
      {"step 1 ends",
       [&] {
         TSessionTrace::SetStep(1);
         EXPECT_EQ(dev->State_Machine(STAT_CLOSEAPP), STAT_NOTHING);
         TSessionTrace::SetStep(2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewApplication();
    ResetRecord();
    EXPECT_TRUE(RunLoopWith(c.call));
    EXPECT_EQ(frame_->m_manager_devices, dev) << "the application object goes after the loop, not inside it";
  }
}

TEST_F(OnWindow, OnlyTheFirstActivationStartsTheProgram) {
  LogCapture cap;
  StartThroughTheWindow();
  TForm_InstallWizard* f = form_;
  MyApp* app = f->myapp;
  TCanvas* canvas = f->m_canvas;
  EXPECT_EQ(myapp, app);
  EXPECT_EQ(f->Color(), clWhite);
  // The wizard's canvas on the window's device context.
  ASSERT_NE(canvas, nullptr);
  EXPECT_STREQ(canvas->Font()->Name(), "Trebuchet MS");
  EXPECT_EQ(canvas->Font()->Size(), 10);
  EXPECT_EQ(canvas->Font()->Charset(), DEFAULT_CHARSET);
  EXPECT_EQ(canvas->Handle(), GetDeviceContext(f->Handle()));
  EXPECT_EQ(app->frame->m_manager_devices->getCanvas(), canvas);
  // Without a launch parameter step 2 shows its error page.
  EXPECT_EQ(app->frame->m_manager_devices->Get_State_Machine(), STAT_END);
  EXPECT_NE(std::string(app->frame->m_manager_devices->GetError().c_str()), "");

  // Activating again (after a dialog, after switching programs) starts nothing.
  f->Activate();
  f->Activate();
  EXPECT_EQ(f->myapp, app);
  EXPECT_EQ(f->m_canvas, canvas);
  int headers = 0, starts = 0;
  for (const std::string& t : tracelines::Texts(cap)) {
    if (t == "TForm_InstallWizard::FormActivate()") ++headers;
    if (t.find("MyApp::MyApp()") != std::string::npos) ++starts;
  }
  EXPECT_EQ(headers, 1);
  EXPECT_EQ(starts, 1);
}

// A start that throws after the application object has named itself (here a
// trace line of its start fails) leaves no name of the freed object: the
// program's global and the window's own are both empty, and a later close
// finds nothing to reach.
TEST_F(OnWindow, AStartThatThrowsLeavesNoApplicationObjectNamed) {
  delete form_;
  form_ = nullptr;
  Form_InstallWizard = nullptr;
  NewApplication();
  args_ = {"SeyvanDownloader2"};
  argv_ = {args_[0].data(), nullptr};
  MyApp::SetArguments(1, argv_.data());
  times = 0;
  form_ = new TForm_InstallWizard(nullptr);
  Form_InstallWizard = form_;
  app_->SetMainForm(form_);
  ASSERT_EQ(myapp, nullptr);

  struct Failing {
    static void OnLine(void* ctx, const char* line) {
      auto* thrown = static_cast<bool*>(ctx);
      if (*thrown || std::strstr(line, "MyApp::OnInitInitialize() . localePath=") == nullptr) return;
      *thrown = true;
      throw std::runtime_error("the start failed");
    }
  };
  bool thrown = false;
  AddLogLineObserver(&Failing::OnLine, &thrown);
  EXPECT_THROW(form_->Activate(), std::runtime_error);
  RemoveLogLineObserver(&Failing::OnLine, &thrown);
  ASSERT_TRUE(thrown) << "the start no longer writes the line this test fails";

  EXPECT_EQ(myapp, nullptr);
  EXPECT_EQ(form_->myapp, nullptr);
  // The entry's release after the reported error finds nothing to delete.
  form_->ReleaseApplication();
  EXPECT_EQ(myapp, nullptr);
}

TEST_F(OnWindow, TheCloseIsRefusedDuringTheSetupDownloadAndAskedDuringAProductDownload) {
  struct Case {
    const char* what;
    bool installer;
    bool product;
    std::vector<int> answers;  // the scripted answers of the question, in order
    bool closes;
  };
  const Case cases[] = {
      {"setup download: refused without a word", true, false, {}, false},
      {"setup and product download: still refused without a word", true, true, {}, false},
      {"product download, No", false, true, {plat::gui::IDNO}, false},
      {"product download, a box closed unanswered", false, true, {0}, false},
      {"product download, Yes", false, true, {plat::gui::IDYES}, true},
      {"idle: closes unasked", false, false, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartThroughTheWindow();
    Comm().SetIsDownloadingInstaller(c.installer);
    Comm().SetIsDownloading(c.product);
    for (int a : c.answers) model::ScriptMessageBox(a);
    const size_t before = model::Dialogs().size();
    MyApp* app = form_->myapp;
    TCanvas* canvas = form_->m_canvas;

    EXPECT_EQ(form_->Close(), c.closes);
    const std::vector<model::DialogRecord> d = model::Dialogs();
    ASSERT_EQ(d.size() - before, c.answers.size());
    if (!c.answers.empty()) {
      EXPECT_EQ(d.back().kind, "message");
      EXPECT_EQ(d.back().text, "A download is running. Do you want to quit anyway?");
      EXPECT_EQ(d.back().caption, "SeyvanDownloader");
      EXPECT_EQ(d.back().flags, plat::gui::MB_YESNO | plat::gui::MB_TOPMOST);
    }
    EXPECT_EQ(app_->Terminated(), c.closes);
    EXPECT_EQ(form_->myapp, app) << "the application object stays until the loop has returned";
    if (c.closes) {
      // The quit stopped the slow process and ended the program. The canvas
      // closes when no download is flagged any more (the install worker lowers
      // its flag on its way out; here none runs, so after a Yes it stays up and
      // the canvas goes with the window).
      EXPECT_TRUE(app->frame->SlowProcesses()->monitor->stop.load());
      if (!c.product) {
        EXPECT_EQ(form_->m_canvas, nullptr);
        EXPECT_EQ(g_canvas, nullptr);
        EXPECT_EQ(app->frame->m_manager_devices->getCanvas(), nullptr);
      } else {
        EXPECT_EQ(form_->m_canvas, canvas);
      }
      // A second request after the quit began asks nothing.
      EXPECT_TRUE(form_->Close());
      EXPECT_EQ(model::Dialogs().size(), d.size());
    } else {
      EXPECT_EQ(form_->m_canvas, canvas);
      EXPECT_FALSE(app->frame->SlowProcesses()->monitor->stop.load());
      // A later close asks again, and with the download over the window closes.
      if (!c.answers.empty()) model::ScriptMessageBox(plat::gui::IDNO);
      EXPECT_FALSE(form_->Close());
      EXPECT_EQ(model::Dialogs().size(), d.size() + (c.answers.empty() ? 0 : 1));
      Comm().SetIsDownloadingInstaller(false);
      Comm().SetIsDownloading(false);
      EXPECT_TRUE(form_->Close());
      EXPECT_TRUE(app_->Terminated());
    }
  }
}

TEST_F(OnWindow, StepTwoEndsAfterTheLoopWithItsClosingSummaryAndLeavesANewerRunsBackup) {
  StartThroughTheWindow();
  // A backup written beside the running step 2 is a newer run's hand-over: it
  // outlives this step's exit.
  const std::string backup = C("data/SeyvanDownloader/params.bkp");
  ASSERT_TRUE(sandbox::WriteFile(backup, "orvelinstallwizard:abc"));
  LogCapture cap;
  // The close comes as a user's click would: from inside the running loop.
  EXPECT_TRUE(RunLoopWith([this] { form_->Close(); }));
  ASSERT_NE(form_->myapp, nullptr) << "nothing deleted the object under the running handler";
  EXPECT_EQ(cap.Count("MyFrame::~MyFrame . End of App"), 0);
  // The program's entry, after the loop.
  form_->ReleaseApplication();
  EXPECT_EQ(form_->myapp, nullptr);
  EXPECT_EQ(myapp, nullptr);
  EXPECT_EQ(sandbox::ReadFile(backup), "orvelinstallwizard:abc");
  const std::vector<std::string> t = tracelines::Texts(cap);
  const tracelines::SummaryPlace at = tracelines::FindSummary(t);
  ASSERT_GE(at.summary, 0);
  EXPECT_GT(at.end, at.summary);
  EXPECT_EQ(at.lastBlock, at.summary);
}

}  // namespace

// A slow call of step 1's start runs on a worker while the window's loop goes
// on: a call posted meanwhile runs before the slow call ends, and a close asked
// then is refused (nothing could stop the call half-way); once the call has
// ended, a close is answered again.
TEST_F(OnWindow, TheWindowIsServedAndStaysWhileACallOfTheStartRuns) {
  std::atomic<bool> release{false};
  bool servedDuring = false;
  bool canClose = true;
  plat::gui::PostCall(form_->Handle(), [&] {
    servedDuring = StartCallRunning();
    form_->FormCloseQuery(nullptr, canClose);
    release.store(true);
  });
  bool ran = false;
  RunWhileTheWindowIsDrawn("test call", [&] {
    for (int i = 0; i < 2000 && !release.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ran = true;
  });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(servedDuring) << "the loop stood still while the call ran";
  EXPECT_FALSE(canClose);
  EXPECT_FALSE(StartCallRunning());
  // No frame yet: the close is no longer refused.
  canClose = true;
  form_->FormCloseQuery(nullptr, canClose);
  EXPECT_TRUE(canClose);
}
