// The question window over the device page on a real screen (wx back-end on
// a virtual display): the widgets show what the model's scene dump says for the
// same state, and the screenshot has the question window's white panel with
// its two buttons where the page was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "InstallWizardVCL.h"
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TStringNomFitx.h"
#include "TraceLines.h"
#include "WizardWindowFixture.h"
#include "ModulosComunes/DriveSandbox.h"
#include "common/Sandbox.h"
#include "installwizard.h"
#include "platform/gui/MessageLoop.h"
#include "platform/gui/ModelGui.h"
#include "platform/gui/WidgetBackend.h"
#include "platform/gui/wx/WxGui.h"

namespace {

namespace wxg = plat::gui::wx;
using plat::gui::SceneItem;

class WxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static char name[] = "gui-test";
    static char* argv[] = {name, nullptr};
    ASSERT_TRUE(wxg::Install(1, argv)) << "no display: run under xvfb-run";
  }
  void TearDown() override { wxg::Uninstall(); }
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

bool Settle(const std::function<bool()>& done) {
  for (int i = 0; i < 1500; ++i) {
    wxg::Flush();
    if (done()) return true;
    plat::gui::PumpFor(20);
  }
  wxg::Flush();
  return done();
}

// The whole display as rows of 0x00BBGGRR pixels.
struct Shot {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= w || y >= h || px.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) {
      return 0xFFFFFFFFu;
    }
    return px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
  }
};

bool TakeShot(const std::string& path, Shot& shot) {
  shot = Shot();
  const std::string cmd = "/usr/bin/import -window root -depth 8 '" + path + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return false;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> shot.w >> shot.h >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255 || shot.w <= 0 || shot.h <= 0) return false;
  std::vector<unsigned char> raw(static_cast<size_t>(shot.w) * static_cast<size_t>(shot.h) * 3);
  in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  if (!in) return false;
  shot.px.resize(raw.size() / 3);
  for (size_t i = 0; i < shot.px.size(); ++i) {
    shot.px[i] = raw[i * 3] | (raw[i * 3 + 1] << 8) | (raw[i * 3 + 2] << 16);
  }
  return true;
}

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
    downloader_version = "";
    DString text;
    TManagerUtils_base::ResetErrorFlags(text);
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
    dev.Show_Window("Some files of your products are already on the device. Do you want to replace them?",
                    "Replace", "Keep", 0);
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
