// The entry of both programs.
#include "InstallWizardMain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "Controls/Controls.h"
#include "Controls/WidgetBackend.h"
#include "Controls/wx/WxGui.h"
#include "Estados.h"
#include "InstallWizardVCL.h"
#include "TDeploymentSettings.h"
#include "TDownloaderGlobals.h"
#include "TManagerDevices.h"
#include "TSlowProcessControl.h"
#include "VLogG.h"
#include "WizardArtwork.h"
#include "installwizard.h"
#include "platform/folders.h"

namespace {

constexpr const char kCheckOption[] = "--check";
// A check run closes the window once the wizard's state has stood still, with
// no slow process running, for this many beats of its watch (100 ms each).
constexpr int kCheckSettledBeats = 20;
// A check run that has not ended by then closes the loop itself and fails.
constexpr int kCheckLimitBeats = 1800;
// The exit code of a start refused for its deployment settings.
constexpr int kRefusedExitCode = 2;

// The escaping exception, in the log and in a box above the window.
void ReportException(const char* what) {
  const std::string text = std::string("Unexpected error: ") + (what != nullptr ? what : "");
  VLogG(__func__, SVL_ERR, Log_Local, 0, NO_TAG, "%s", text.c_str());
  std::fprintf(stderr, "%s: %s\n", InstallWizard_App, text.c_str());
  Application_MessageBox(text.c_str(), InstallWizard_Title, plat::gui::MB_OK | plat::gui::MB_ICONERROR);
}

// Watches a check run: once the wizard waits for the user, its window is
// closed as the user would close it.
class CheckWatch {
 public:
  CheckWatch() {
    timer_.SetEnabled(false);
    timer_.SetInterval(100);
    timer_.OnTimer = [this](TObject*) { Beat(); };
    timer_.SetEnabled(true);
  }
  ~CheckWatch() { timer_.SetEnabled(false); }
  CheckWatch(const CheckWatch&) = delete;
  CheckWatch& operator=(const CheckWatch&) = delete;

  bool TimedOut() const { return timed_out_; }

 private:
  void Beat() {
    if (++beats_ > kCheckLimitBeats) {
      timed_out_ = true;
      timer_.SetEnabled(false);
      closeVCL();
      return;
    }
    MyApp* app = Form_InstallWizard != nullptr ? Form_InstallWizard->myapp : nullptr;
    MyFrame* frame = app != nullptr ? app->frame : nullptr;
    if (frame == nullptr || frame->m_manager_devices == nullptr || frame->m_manager_utils == nullptr) return;
    const Estados state = frame->m_manager_devices->Get_State_Machine();
    if (state != last_ || frame->SlowProcesses()->SlowProcessRunning()) {
      last_ = state;
      settled_ = 0;
      return;
    }
    if (++settled_ < kCheckSettledBeats) return;
    settled_ = 0;
    // Refused while a download runs: the watch tries again later.
    Form_InstallWizard->Close();
  }

  TTimer timer_{nullptr};
  int beats_ = 0;
  int settled_ = 0;
  bool timed_out_ = false;
  Estados last_ = STAT_NOTHING;
};

}  // namespace

int WinMain(int step, int argc, char** argv) {
  SetInstallWizardStep(step);
  const bool check = argc > 1 && argv[1] != nullptr && std::strcmp(argv[1], kCheckOption) == 0;
  SetInstallWizardCheckRun(check);
  // The program's arguments: its path, then what follows the check option.
  std::vector<char*> args;
  args.push_back(argc > 0 ? argv[0] : nullptr);
  for (int i = check ? 2 : 1; i < argc; ++i) args.push_back(argv[i]);
  const int n = static_cast<int>(args.size());
  args.push_back(nullptr);

  server_www_com = TDeploymentSettings::WebHost();
  InitVCL();
  // The program's real path: the URL handler may start it by a bare or a
  // relative name.
  std::string self;
  if (!plat::ProgramFile(&self)) self = (argc > 0 && argv[0] != nullptr) ? argv[0] : "";
  CreateMutexVCL(self.c_str());
  MyApp::SetArguments(n, args.data());

  // Without a display the toolkit would end the process on its own.
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool display = (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
  if (!display || !plat::gui::wx::Install(n, args.data())) {
    std::fprintf(stderr, "%s: no display to show the wizard on (DISPLAY is not set or cannot be opened)\n",
                 InstallWizard_App);
    VLogG(__func__, SVL_ERR, Log_Local, 0, NO_TAG, "no display to show the wizard on");
    return 1;
  }
  {
    TBitmap logo;
    wizard_art::DrawLogo(logo);
    plat::gui::wx::SetProgramIcon(logo);
  }

  int rc = 0;
  {
    TApplication app;
    bool ended_by_itself = false;
    bool started = false;
    Estados last = STAT_NOTHING;
    // The text of a start refused for its deployment settings (empty: none).
    std::string refused;
    try {
      app.Initialize();
      showVCL(true);
      setTitleVCL(InstallWizard_Title);
      app.SetMainFormOnTaskBar(false);
      Form_InstallWizard = new TForm_InstallWizard(&app);
      app.SetMainForm(Form_InstallWizard);
      if (check) {
        CheckWatch watch;
        app.Run();
        ended_by_itself = !watch.TimedOut();
        MyApp* started_app = Form_InstallWizard->myapp;
        started = started_app != nullptr && started_app->frame != nullptr;
        if (started && started_app->frame->m_manager_devices != nullptr) {
          last = started_app->frame->m_manager_devices->Get_State_Machine();
        }
      } else {
        app.Run();
      }
      if (MyApp* a = Form_InstallWizard->myapp; a != nullptr && a->DeploymentRefused()) {
        refused = a->GetError().c_str();
        if (refused.empty()) refused = "the deployment settings do not serve";
      }
      // The application object goes once the loop has returned, in both steps:
      // no handler of it runs any more.
      Form_InstallWizard->ReleaseApplication();
    } catch (const std::exception& e) {
      ReportException(e.what());
      rc = check ? 3 : 0;
    } catch (...) {
      ReportException("");
      rc = check ? 3 : 0;
    }
    if (Form_InstallWizard != nullptr) {
      try {
        Form_InstallWizard->ReleaseApplication();
      } catch (...) {
        ReportException("");
      }
      delete Form_InstallWizard;
      Form_InstallWizard = nullptr;
    }
    if (check) {
      const bool ok = rc == 0 && ended_by_itself && started;
      std::printf("%s: check run %s; the wizard's last state: %s%d\n", InstallWizard_App,
                  ok ? "ended by itself" : "did NOT end by itself", EstadoTraceName(last), static_cast<int>(last));
      std::fflush(stdout);
      if (!ok) rc = 3;
    }
    if (!refused.empty()) {
      // Also for whoever started the program from a terminal or a script.
      std::fprintf(stderr, "%s: %s\n", InstallWizard_App, refused.c_str());
      if (rc == 0) rc = kRefusedExitCode;
    }
  }
  plat::gui::wx::Uninstall();
  return rc;
}
