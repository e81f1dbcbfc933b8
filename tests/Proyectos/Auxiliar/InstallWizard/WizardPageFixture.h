#pragma once
// Step 2's frame on the wizard's window under the model back-end, in a sandbox
// of its own (drives C: and E:, the registry, the application-data and program
// folders, the deployment settings, shortened policy waits), with helpers that
// read the page from the scene dump, a recording "xdg-open" first on PATH, and
// catalogs compiled by msgfmt for a test's own texts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Controls/ModelGui.h"
#include "Controls/WidgetBackend.h"
#include "InstallWizardVCL.h"
#include "ModulosComunes/DriveSandbox.h"
#include "SessionGlobals.h"
#include "TDeploymentSettings.h"
#include "TDownloaderGlobals.h"
#include "TLocalization.h"
#include "TManagerDevices.h"
#include "TSessionErrorRecord.h"
#include "TStringNomFitx.h"
#include "TraceLines.h"
#include "WizardWindowFixture.h"
#include "common/Sandbox.h"
#include "installwizard.h"
#include "platform/messageloop.h"

namespace wizardpage {

namespace model = plat::gui::model;

inline void ResetRecord() {
  DString text;
  TSessionErrorRecord::ResetErrorFlags(text);
}

inline int RecordedCode() {
  int code = 0;
  DString file, device;
  TSessionErrorRecord::GetErrorRecord(code, file, device);
  return code;
}

class PageTest : public DriveSandboxTest {
 protected:
  void SetUp() override {
    DriveSandboxTest::SetUp();
    model::Reset();
    model::SetUnscriptedHandler([](const std::string& what) { ADD_FAILURE() << "unscripted dialog: " << what; });
    ::mkdir(Path("config").c_str(), 0700);
    xdg_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Path("config").c_str());
    // The common application-data folder of the machine: C:/share.
    ::mkdir(Path("c/share").c_str(), 0700);
    data_home_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", Path("c/share").c_str());
    for (const char* d : {"c/data", "c/data/SeyvanDownloader"}) ::mkdir(Path(d).c_str(), 0755);
    TStringNomFitx::Set_this_Path_de_AppData("C:/data/SeyvanDownloader", false);
    wizardwindow::UseProgramFolder(Path("c"), true);
    Deploy("");
    SetScale("0.001");
    SetInstallWizardStep(2);
    tracelines::UseTag(2);
    ResetRecord();
    downloader_version = "208";
    app_ = std::make_unique<TApplication>();
    app_->SetShowMainForm(false);
    form_ = new TForm_InstallWizard(nullptr);
    Form_InstallWizard = form_;
    app_->SetMainForm(form_);
    form_->m_canvas = new TCanvas();
    form_->SetVisible(true);
  }
  void TearDown() override {
    frame_.reset();
    locale_.reset();
    delete form_;
    form_ = nullptr;
    Form_InstallWizard = nullptr;
    app_.reset();
    plat::gui::SetMainWindow(nullptr);
    ResetSessionGlobals();
    ResetRecord();
    SetInstallWizardStep(1);
    TStringNomFitx::Set_this_Path_de_AppData("", false);
    wizardwindow::ForgetProgramFolder();
    path_.reset();
    deployment_.reset();
    TDeploymentSettings::Reload();
    data_home_.reset();
    xdg_.reset();
    EXPECT_EQ(model::PendingScript(), 0) << "scripted answers left unused";
    model::SetUnscriptedHandler(nullptr);
    model::Reset();
    DriveSandboxTest::TearDown();
  }

  // The deployment settings of the test (key=value lines), after the key and
  // the web service's host that no program starts without (a local port nobody
  // listens on) unless the lines name them.
  void Deploy(const std::string& lines) {
    const std::string cfg = Path("deployment.cfg");
    std::string text;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"SealKey", "page test key 0123456789ABCDEF"},
                                     std::pair<std::string, std::string>{"WebHost", "127.0.0.1:9"}}) {
      const std::string line = key + "=";
      if (lines.compare(0, line.size(), line) != 0 && lines.find("\n" + line) == std::string::npos) {
        text += line + value + "\n";
      }
    }
    ASSERT_TRUE(sandbox::WriteFile(cfg, text + lines));
    deployment_.reset();
    deployment_ = std::make_unique<ScopedEnv>("SEYVAN_DEPLOYMENT", cfg.c_str());
    TDeploymentSettings::Reload();
  }

  // Step 2's frame on the window; its posted login is withdrawn, so that
  // pumping the loop runs only what a test posts. With wire, the window's
  // controls reach this controller as they reach the application object's.
  TManagerDevices& MakeFrame(bool wire = true) {
    DString params;
    frame_ = std::make_unique<MyFrame>(DString(""), params, true, -1, -1, 650, 450, form_->Handle(), 58);
    TManagerDevices& dev = *frame_->m_manager_devices;
    CancelPostExecute(TNotifyEvent(&dev, &TManagerDevices::doPostStep2Init_1), nullptr);
    if (wire) Wire(dev);
    return dev;
  }
  void Wire(TManagerDevices& dev) {
    WireButtons(dev);
    TManagerDevices* d = &dev;
    form_->m_button_wifi_hyperlink->OnClick = [d](TObject* s) {
      Recolour(d, s);
      d->OnButton_WIFI(nullptr);
    };
    form_->m_button_manualsearch_hyperlink->OnClick = [d](TObject* s) {
      Recolour(d, s);
      d->OnButton_ManualSearch(nullptr);
    };
    form_->m_button_downloads_hyperlink->OnClick = [d](TObject* s) {
      Recolour(d, s);
      d->OnButton_Downloads(nullptr);
    };
    form_->m_txt_error_hyperlink->OnClick = [d](TObject* s) {
      Recolour(d, s);
      d->OnText_Link(nullptr);
    };
    form_->m_button_wifi_ok->OnClick = [d](TObject*) { d->OnButton_WIFI_OK(nullptr); };
    form_->m_button_wifi_nook->OnClick = [d](TObject*) { d->OnButton_WIFI_NOOK(nullptr); };
    form_->m_edit_ftp_1->OnChange = [d](TObject*) { d->OnCheckTextEnter(nullptr); };
    form_->m_edit_ftp_2->OnChange = [d](TObject*) { d->OnCheckTextEnter(nullptr); };
    form_->m_scrollbar->OnChange = [d](TObject* s) { d->OnChangeScrollbars(s); };
  }
  // Only the page's two bottom buttons, its update link and the question
  // window's two buttons.
  void WireButtons(TManagerDevices& dev) {
    TManagerDevices* d = &dev;
    form_->m_button_1->OnClick = [d](TObject*) { d->OnButton_1(nullptr); };
    form_->m_button_3->OnClick = [d](TObject*) { d->OnButton_3(nullptr); };
    form_->m_button_update_hyperlink->OnClick = [d](TObject* s) {
      Recolour(d, s);
      d->OnButton_2(nullptr);
    };
    form_->m_button_win_ok->OnClick = [d](TObject*) { d->OnButton_Win_OK(nullptr); };
    form_->m_button_win_nook->OnClick = [d](TObject*) { d->OnButton_Win_NOOK(nullptr); };
  }
  // A link once clicked keeps the light green.
  static void Recolour(TManagerDevices* d, TObject* sender) {
    static_cast<TControl*>(sender)->Font()->SetColor(static_cast<TColor>(d->m_lightgreenSeyvancolor.color));
  }
  TManagerUtils& Utils() { return *frame_->m_manager_utils; }

  const plat::gui::SceneItem& Item(const char* name) {
    dump_ = plat::gui::ModelSceneDump(*form_);
    for (const plat::gui::SceneItem& i : dump_) {
      if (i.name == name) return i;
    }
    ADD_FAILURE() << "no control " << name;
    static plat::gui::SceneItem none;
    return none;
  }
  // "-" hidden, else "V" (and "d" when disabled), a blank and the caption.
  std::string Cell(const char* name) {
    const plat::gui::SceneItem& i = Item(name);
    if (!i.visible) return "-";
    return std::string(i.enabled ? "V" : "Vd") + " " + i.caption;
  }
  void Pump() {
    for (int i = 0; i < 20 && plat::gui::ProcessPending() > 0; ++i) {
    }
  }

  // A recording "xdg-open" first on PATH: each run appends its arguments, one
  // per line, then an empty line, to the record.
  void RecordBrowser() {
    ::mkdir(Path("bin").c_str(), 0755);
    const std::string script = Path("bin/xdg-open");
    ASSERT_TRUE(sandbox::WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                               Path("opened.txt") + ".part'\necho >> '" + Path("opened.txt") +
                                               ".part'\nmv '" + Path("opened.txt") + ".part' '" + Path("opened.txt") +
                                               "'\n"));
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    const char* old = std::getenv("PATH");
    path_ = std::make_unique<ScopedEnv>("PATH", (Path("bin") + ":" + (old != nullptr ? old : "")).c_str());
  }
  // What the recording browser received (waits a while for it to run).
  std::string Opened(bool expect) {
    const std::string file = Path("opened.txt");
    for (int i = 0; expect && i < 500 && !sandbox::Exists(file); ++i) ::usleep(20 * 1000);
    return sandbox::ReadFile(file);
  }

  // Compiles the msgid/msgstr pairs into the English catalog of a folder of
  // the sandbox and makes it current.
  void UseCatalog(const std::vector<std::pair<std::string, std::string>>& texts) {
    std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    for (const auto& [id, str] : texts) po += "msgid \"" + id + "\"\nmsgstr \"" + str + "\"\n\n";
    const std::string dir = Path("ovw/en_UK/LC_MESSAGES");
    for (const std::string& d : {Path("ovw"), Path("ovw/en_UK"), dir}) ::mkdir(d.c_str(), 0755);
    ASSERT_TRUE(sandbox::WriteFile(Path("src.po"), po));
    const std::string cmd = "msgfmt -o '" + dir + "/messages.mo' '" + Path("src.po") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    locale_.reset();
    locale_ = std::make_unique<TLocalization>(wxLANGUAGE_ENGLISH);
    locale_->AddCatalogLookupPathPrefix((Path("ovw") + "/").c_str());
    ASSERT_TRUE(locale_->AddCatalog("messages", wxLANGUAGE_ENGLISH, nullptr));
  }

  std::unique_ptr<TApplication> app_;
  TForm_InstallWizard* form_ = nullptr;
  std::unique_ptr<MyFrame> frame_;
  std::unique_ptr<TLocalization> locale_;
  std::vector<plat::gui::SceneItem> dump_;

 private:
  std::unique_ptr<ScopedEnv> xdg_;
  std::unique_ptr<ScopedEnv> data_home_;
  std::unique_ptr<ScopedEnv> deployment_;
  std::unique_ptr<ScopedEnv> path_;
};

}  // namespace wizardpage
