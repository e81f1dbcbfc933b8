// The question window over the device page on a real screen (wx back-end on
// a virtual display): the widgets show what the model's scene dump says for the
// same state, and the screenshot has the question window's white panel with
// its two buttons where the page was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Controls/ModelGui.h"
#include "Controls/WidgetBackend.h"
#include "Controls/wx/WxGui.h"
#include "InstallWizardVCL.h"
#include "ModulosComunes/DriveSandbox.h"
#include "SessionGlobals.h"
#include "TDownloaderGlobals.h"
#include "TManagerDevices.h"
#include "TSessionErrorRecord.h"
#include "TStringNomFitx.h"
#include "TraceLines.h"
#include "WizardWindowFixture.h"
#include "common/Sandbox.h"
#include "common/WxDisplay.h"
#include "installwizard.h"
#include "platform/messageloop.h"

namespace {

namespace wxg = plat::gui::wx;
using plat::gui::SceneItem;

using wxdisplay::Settle;
using wxdisplay::Shot;
using wxdisplay::TakeShot;

class QuestionOnScreen : public DriveSandboxTest {
 protected:
  void SetUp() override {
    DriveSandboxTest::SetUp();
    wxg::Flush();
    ::mkdir(Path("config").c_str(), 0700);
    xdg_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Path("config").c_str());
    for (const char* d : {"c/data", "c/data/SeyvanDownloader"}) ::mkdir(Path(d).c_str(), 0755);
    TStringNomFitx::Set_this_Path_de_AppData("C:/data/SeyvanDownloader", false);
    wizardwindow::UseProgramFolder(Path("c"), true);
    SetScale("0.001");
    SetInstallWizardStep(2);
    tracelines::UseTag(2);
    downloader_version = "208";
  }
  void TearDown() override {
    SetInstallWizardStep(1);
    ResetSessionGlobals();
    DString text;
    TSessionErrorRecord::ResetErrorFlags(text);
    TStringNomFitx::Set_this_Path_de_AppData("", false);
    wizardwindow::ForgetProgramFolder();
    xdg_.reset();
    DriveSandboxTest::TearDown();
  }

 private:
  std::unique_ptr<ScopedEnv> xdg_;
};

TEST_F(QuestionOnScreen, TheScreenShowsWhatTheModelSays) {
  auto app = std::make_unique<TApplication>();
  app->SetShowMainForm(false);
  auto* form = new TForm_InstallWizard(nullptr);
  Form_InstallWizard = form;
  app->SetMainForm(form);
  form->m_canvas = new TCanvas();
  // Shown without its first activation (which would make the application object).
  form->OnActivate = nullptr;
  form->SetPosition(poScreenCenter);
  {
    DString params;
    MyFrame frame(DString(""), params, true, -1, -1, 650, 450, form->Handle(), 58);
    TManagerDevices& dev = *frame.m_manager_devices;
    CancelPostExecute(TNotifyEvent(&dev, &TManagerDevices::doPostStep2Init_1), nullptr);
    dev.State_Machine(STAT_INIT);
    dev.State_Machine(STAT_UPDATE_DEVICES);
    dev.m_current_state = STAT_CHECK_OVERWRITE_FILES_DEVICES;
    dev.Show_Window("Some files of your products are already on the device. Do you want to replace them?", "Replace",
                    "Keep", 0);
    form->ShowForm();
    ASSERT_TRUE(Settle([&] { return wxg::ShownOnScreen(*form->m_button_win_ok); }));

    const std::vector<SceneItem> real = plat::gui::SceneDump(*form);
    const std::vector<SceneItem> model = plat::gui::ModelSceneDump(*form);
    ASSERT_EQ(real.size(), model.size());
    for (size_t i = 0; i < real.size(); ++i) {
      SCOPED_TRACE(model[i].name);
      EXPECT_EQ(real[i], model[i]) << "widget:\n"
                                   << plat::gui::SceneText({real[i]}) << "control:\n"
                                   << plat::gui::SceneText({model[i]});
    }

    // The question window's white panel covers the page; its buttons are drawn
    // on it and the page's controls are gone.
    EXPECT_TRUE(wxg::ShownOnScreen(*form->m_panelWindow));
    EXPECT_FALSE(wxg::ShownOnScreen(*form->m_panelMain));
    EXPECT_FALSE(wxg::ShownOnScreen(*form->m_button_wifi_hyperlink));
    const TRect panel = wxg::ScreenRect(*form->m_panelWindow);
    const TRect ok = wxg::ScreenRect(*form->m_button_win_ok);
    EXPECT_EQ(ok.Left - panel.Left, form->m_button_win_ok->Left());
    EXPECT_EQ(ok.Top - panel.Top, 179);
    Shot shot;
    const auto looks_right = [&] {
      if (!TakeShot(Path("question.ppm"), shot)) return false;
      // White panel left of the buttons, something else drawn on the OK button.
      return shot.At(panel.Left + 5, panel.Top + 170) == 0xFFFFFFu &&
             shot.At(ok.Left + ok.Width() / 2, ok.Top + 2) != 0xFFFFFFu;
    };
    EXPECT_TRUE(Settle(looks_right)) << std::hex << shot.At(panel.Left + 5, panel.Top + 170) << " "
                                     << shot.At(ok.Left + ok.Width() / 2, ok.Top + 2);
    const char* keep = std::getenv("SEYVAN_KEEP_SHOT");
    if (keep != nullptr && *keep != '\0') {
      const std::string cmd = std::string("/usr/bin/convert '") + Path("question.ppm") + "' '" + keep + "'";
      EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
  }
  Form_InstallWizard = nullptr;
  wxg::Flush();
  delete form;
  app.reset();
  plat::gui::SetMainWindow(nullptr);
}

}  // namespace
