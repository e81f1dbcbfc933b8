#pragma once
// Both programs run as a user runs them, under the model back-end, each test in
// a sandbox of its own: the program folder "SeyvanDownloader" laid out as the
// build lays it out (ovwlocale, ovwimg, the two programs, deployment.cfg), the
// user's home, settings, registry and application data, the drives C: and E:,
// and the web-service stand-in (with its statistics sink) for the suite. A step
// starts as its entry unit starts it (window, application, activation); the
// test then pumps the loop and acts on the window as the user would, and ends
// the step as the entry does after its loop.
#include <gtest/gtest.h>
#include <nettle/md5.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Controls/ModelGui.h"
#include "Controls/WidgetBackend.h"
#include "InstallWizardVCL.h"
#include "ModulosComunes/DriveSandbox.h"
#include "SessionGlobals.h"
#include "TDeploymentSettings.h"
#include "TDownloaderGlobals.h"
#include "TFicheroVXR_wpd.h"
#include "TManagerComm.h"
#include "TManagerDevices.h"
#include "TRegistra.h"
#include "TSessionErrorRecord.h"
#include "TStringNomFitx.h"
#include "TmtpDevices.h"
#include "TraceLines.h"
#include "VersionOrvel.h"
#include "WizardWindowFixture.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "installwizard.h"
#include "peers/PeerProcess.h"
#include "peers/WebServiceSuite.h"
#include "platform/drives.h"
#include "platform/messageloop.h"
#include "platform/mtp.h"

namespace wizardrun {

namespace model = plat::gui::model;

// A test key only, given to the stand-in and to the sandbox's deployment.cfg.
inline const char* const kKey = "wizard run e2e key 0123456789AB";

// The user's secrets of these runs: none may reach a file, the trace or the log.
inline const char* const kPassword = "e2e-Pass-word-3K";
inline const char* const kLaunchToken = "e2e-launch-token-5T";
inline const char* const kLaunchSession = "e2e-launch-session-8S";
inline const char* const kToken = "e2e-service-token-9W";
inline const char* const kSession = "e2e-service-session-7Q";
inline const char* const kUser = "rider@example.test";

inline std::string HexOf(const std::string& bytes, bool upper) {
  const char* const h = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += h[c >> 4];
    out += h[c & 15];
  }
  return out;
}

inline std::string Utf16le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// The forms a secret could take in a file: as it is, and hex of its bytes or of
// its UTF-16 units (the registry store writes every datum in hexadecimal).
inline std::vector<std::string> Forms(const std::string& secret) {
  return {secret, HexOf(secret, false), HexOf(secret, true), HexOf(Utf16le(secret), false),
          HexOf(Utf16le(secret), true)};
}

// A program that writes its argument count and arguments, one a line, to out
// (whole, through a rename).
inline void WriteRecorder(const std::string& program, const std::string& out) {
  ASSERT_TRUE(sandbox::WriteFile(
      program, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + out + ".part'\nmv '" + out + ".part' '" + out + "'\n"));
  ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
}

// The file's content once it is there (a started program writes it soon).
inline std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 1200 && !sandbox::Exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return sandbox::ReadFile(path);
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

class WizardRun : public DriveSandboxTest {
 protected:
  static void SetUpTestSuite() { peers::StartWebServiceForSuite(ws_, kKey); }
  static void TearDownTestSuite() { peers::StopForSuite(ws_); }

  void SetUp() override {
    DriveSandboxTest::SetUp();
    ASSERT_NE(ws_, nullptr);
    model::Reset();
    model::SetUnscriptedHandler([](const std::string& what) { ADD_FAILURE() << "unscripted dialog: " << what; });
    for (const char* d : {"home", "config", "c/share", "out"}) ::mkdir(Path(d).c_str(), 0700);
    env_.push_back(std::make_unique<ScopedEnv>("HOME", Path("home").c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Path("config").c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", Path("c/share").c_str()));
    // The application data follows the program folder's name, worked out anew.
    TStringNomFitx::Set_this_Path_de_AppData("", false);
    Drives("");
    MakeProgramFolder();
    SetScale("0.01");
    std::string error;
    ASSERT_TRUE(ws_->SetScript(Script(""), &error)) << error;
    ws_->ResetLog();
  }
  void TearDown() override {
    if (form_ != nullptr) Finish();
    // The Wi-Fi session closes while the device still answers.
    ftp_.Stop();
    if (fake_ != nullptr) {
      MTP.SetTransport(std::make_shared<plat::MtpFakeTransport>(Path("none")));
      fake_.reset();
    }
    drives_.reset();
    plat::ReloadDrives();
    ResetGlobals();
    TStringNomFitx::Set_this_Path_de_AppData("", false);
    TStringNomFitx::Set_this_Path_Exe("");
    deployment_.reset();
    env_.clear();
    TDeploymentSettings::Reload();
    EXPECT_EQ(model::PendingScript(), 0) << "scripted answers left unused";
    model::SetUnscriptedHandler(nullptr);
    model::Reset();
    DriveSandboxTest::TearDown();
  }

  // ---- the sandbox ----

  // The program folder as the build lays it out; step 2's place holds a
  // recorder until a test puts something else there.
  void MakeProgramFolder() {
    const std::string prog = ProgramFolder();
    ::mkdir(prog.c_str(), 0755);
    std::error_code ec;
    std::filesystem::copy(std::string(SEYVAN_BUILD_DIR) + "/SeyvanDownloader/ovwlocale", prog + "/ovwlocale",
                          std::filesystem::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << "the build's catalogs: " << ec.message();
    ::mkdir((prog + "/ovwimg").c_str(), 0755);
    for (const char* p : wizardwindow::kPictures) {
      const std::string bytes = sandbox::ReadFile(wizardwindow::BuiltPicture(p));
      ASSERT_FALSE(bytes.empty()) << "the build wrote no " << p;
      ASSERT_TRUE(sandbox::WriteFile(prog + "/ovwimg/" + p + ".bmp", bytes));
    }
    ASSERT_TRUE(sandbox::WriteFile(prog + "/SeyvanDownloader", "the step-1 program of the build\n"));
    ASSERT_EQ(::chmod((prog + "/SeyvanDownloader").c_str(), 0755), 0);
    WriteRecorder(prog + "/SeyvanDownloader2", StepTwoRecord());
    Deploy("");
  }
  // deployment.cfg beside the programs, private to the user: the key, the
  // stand-in's hosts and certificate, the reachability probe and the support
  // address on the statistics port, then the lines of extra.
  void Deploy(const std::string& more) {
    extra_ += more;
    const std::string cfg = ProgramFolder() + "/deployment.cfg";
    const std::string stats = ws_->Text("stats_host");
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"SealKey", kKey},    {"WebHost", ws_->Text("host")},        {"CaFile", ws_->CaFile()},
        {"StatsHost", stats}, {"ProbeUrl", "http://" + stats + "/"}, {"SupportUrl", "http://" + stats + "/support"}};
    std::string text;
    for (const auto& [key, value] : lines) {
      const auto changed = changed_.find(key);
      if (changed == changed_.end()) {
        text += key + "=" + value + "\n";
      } else if (changed->second != nullptr) {
        text += key + "=" + changed->second + "\n";
      }
    }
    ASSERT_TRUE(sandbox::WriteFile(cfg, text + extra_));
    ASSERT_EQ(::chmod(cfg.c_str(), 0600), 0);
    deployment_.reset();
    deployment_ = std::make_unique<ScopedEnv>("SEYVAN_DEPLOYMENT", cfg.c_str());
    TDeploymentSettings::Reload();
  }
  // deployment.cfg with the line of key written with value instead (nullptr:
  // left out).
  void DeployChanged(const std::string& key, const char* value) {
    changed_[key] = value;
    Deploy("");
  }
  // No deployment.cfg beside the programs, and SEYVAN_DEPLOYMENT unset: the
  // settings are looked for beside the running program.
  void NoDeployment() {
    ::unlink((ProgramFolder() + "/deployment.cfg").c_str());
    deployment_.reset();
    deployment_ = std::make_unique<ScopedEnv>("SEYVAN_DEPLOYMENT", nullptr);
    TDeploymentSettings::Reload();
  }
  std::string ProgramFolder() const { return C("SeyvanDownloader"); }
  std::string StepTwoRecord() const { return Path("out/step2-args"); }
  // The application-data folder and the hand-over file in it.
  std::string AppData(const std::string& rel = "") const { return C("share/SeyvanDownloader/" + rel); }
  std::string ParamsFile() const { return AppData("params.bkp"); }

  // The stand-in's script: the session it answers, then the members of more.
  static std::string Script(const std::string& more) {
    return std::string("{\"session\": {\"SessionId\": \"") + kSession + "\", \"Token\": \"" + kToken +
           "\", \"UserName\": \"Rider\", \"Email\": \"" + kUser + "\"}" + (more.empty() ? "" : ", " + more) + "}";
  }
  void SetScript(const std::string& more) {
    std::string error;
    ASSERT_TRUE(ws_->SetScript(Script(more), &error)) << error;
  }
  // The launch parameter the account page makes for this user.
  static std::string LaunchParam() {
    std::string param, error;
    EXPECT_TRUE(peers::MakeLaunchParam(
        kKey,
        {"--set", std::string("Pwd=") + kPassword, "--set", std::string("Token=") + kLaunchToken, "--set",
         std::string("sessionId=") + kLaunchSession, "--set", std::string("Email=") + kUser},
        &param, &error))
        << error;
    return param;
  }

  // ---- the user's devices ----

  // Makes a folder below the sandbox, parents included.
  void Mk(const std::string& rel) const {
    std::error_code ec;
    std::filesystem::create_directories(Path(rel), ec);
    ASSERT_FALSE(ec) << rel;
  }
  void Put(const std::string& rel, const std::string& bytes) const {
    const size_t b = rel.rfind('/');
    if (b != std::string::npos) Mk(rel.substr(0, b));
    ASSERT_TRUE(sandbox::WriteFile(Path(rel), bytes)) << rel;
  }
  // The removable drives the programs see: C: always, and these letters, each
  // the sandbox folder of its lower-case letter.
  void Drives(const std::string& letters) {
    std::string table = "C=" + Path("c");
    for (char l : letters) {
      const std::string folder(1, static_cast<char>(l - 'A' + 'a'));
      Mk(folder);
      table += std::string(";") + l + "=" + Path(folder);
    }
    drives_.reset();
    drives_ = std::make_unique<ScopedEnv>("SEYVAN_DRIVES", table.c_str());
    plat::ReloadDrives();
  }
  // A handheld device of the Linux family on two drives: its internal memory
  // E: (maps in "Maps", data in "Data") and its SD card F: (maps on the
  // card's root, data in "Data").
  void TwoUnitDevice() {
    const std::string product = GetProductName(product_Model7_2017);
    Put("e/Seyvan/RegInfo.ini", "devid=E2E7\r\nversion=3.1\r\nproduct=" + product + "\r\nunittype=INTERNAL\r\n");
    Put("e/Seyvan/gps.ini", "[Directorios]\r\n");
    Mk("e/Maps");
    Mk("e/Data");
    Put("f/RegInfo.ini", "devid=E2E7\r\nversion=3.1\r\nproduct=" + product + "\r\nunittype=SD\r\n");
    Mk("f/Data");
  }
  // An MTP device of the folder-backed fake, of the older family with its card
  // folders named by its gps.ini.
  void MtpDevice(const std::string& name) {
    if (fake_ == nullptr) {
      TFicheroVXR_wpd::Registra();
      Mk("devices");
      fake_ = std::make_shared<plat::MtpFakeTransport>(Path("devices"));
      MTP.SetTransport(fake_);
    }
    const std::string s = "devices/" + name + "/Internal storage/";
    Put(s + "Seyvan/RegInfo.ini",
        "devid=E2EM\r\nversion=2.5\r\nproduct=" + GetProductName(product_Model5) + "\r\nunittype=CARD\r\n");
    Put(s + "Seyvan/gps.ini", "[Directorios]\r\nMaps2=\\CARD\\Seyvan\\Maps\r\nData=\\CARD\\SeyvanData\\Data\r\n");
    Mk(s + "SeyvanData");
  }
  // The Wi-Fi device (pyftpdlib) with its password; the deployment names its port.
  void WifiDevice(const std::string& password) {
    std::string error;
    ASSERT_TRUE(peers::StartFtpDevice(ftp_, {"--reginfo", "unittype=WIFI", "--password", password}, &error)) << error;
    Deploy("FtpPort=" + std::to_string(ftp_.Port()) + "\nFtpConnectTimeout=5000\nFtpReceiveTimeout=20000\n");
  }
  // Every file below a folder of the sandbox: its path below it, and its MD5.
  std::map<std::string, std::string> FilesBelow(const std::string& native) const {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(native, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (!it->is_regular_file()) continue;
      const std::string p = it->path().string();
      out[p.substr(native.size() + 1)] = Md5Of(p);
    }
    return out;
  }
  static std::string Md5Of(const std::string& path);

  // ---- a step as its entry unit runs it ----

  // Starts the step with these arguments after the program's path: the window
  // and the application object, then the loop's showing of the window, whose
  // first activation runs the step's start.
  void Launch(int step, const std::vector<std::string>& args) {
    ResetGlobals();
    SetInstallWizardStep(step);
    server_www_com = TDeploymentSettings::WebHost();
    const std::string self = ProgramFolder() + (step == 1 ? "/SeyvanDownloader" : "/SeyvanDownloader2");
    // The process's own file is the program's (the test's executable lies
    // elsewhere): the trace and the application data follow its folder.
    std::string unit;
    ASSERT_TRUE(plat::fromNative(self.c_str(), &unit));
    TStringNomFitx::Set_this_Path_Exe(unit.c_str());
    InitVCL();
    CreateMutexVCL(self.c_str());
    args_ = {self};
    args_.insert(args_.end(), args.begin(), args.end());
    argv_.clear();
    for (std::string& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    MyApp::SetArguments(static_cast<int>(args_.size()), argv_.data());
    app_ = std::make_unique<TApplication>();
    app_->Initialize();
    showVCL(true);
    setTitleVCL(InstallWizard_Title);
    app_->SetMainFormOnTaskBar(false);
    form_ = new TForm_InstallWizard(app_.get());
    Form_InstallWizard = form_;
    app_->SetMainForm(form_);
    form_->ShowForm();
  }
  // Pumps the loop until done (or, as a safety net only, until a long while
  // has passed: then the test fails with what it waited for).
  bool Until(const std::function<bool()>& done, const std::string& what) {
    const bool ok = plat::gui::PumpUntil(done, Patience());
    EXPECT_TRUE(ok) << "waited in vain for: " << what << " (state " << StateName() << ")";
    return ok;
  }
  // How long a wait may take before the test gives up (a safety net, not a
  // bound: SEYVAN_E2E_PATIENCE_MS shortens it while a test is written).
  static int Patience() {
    const char* v = std::getenv("SEYVAN_E2E_PATIENCE_MS");
    return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 240000;
  }
  // The loop ends once the window closed.
  bool UntilClosed() {
    return Until([this] { return app_ != nullptr && app_->Terminated(); }, "the window to close");
  }
  // What the entry does after its loop: the application object goes, then the window.
  void Finish() {
    if (form_ != nullptr) {
      form_->ReleaseApplication();
      delete form_;
    }
    form_ = nullptr;
    Form_InstallWizard = nullptr;
    app_.reset();
    plat::gui::SetMainWindow(nullptr);
    // Left-over posts of the ended step (its window is gone) run into nothing.
    plat::gui::ProcessPending();
  }
  void ResetGlobals() {
    myapp = nullptr;
    MyApp::SetArguments(0, nullptr);
    ResetSessionGlobals();
    DString text;
    TSessionErrorRecord::ResetErrorFlags(text);
    SetInstallWizardStep(1);
  }

  MyFrame* Frame() const { return form_ != nullptr && form_->myapp != nullptr ? form_->myapp->frame : nullptr; }
  TManagerDevices* Devices() const { return Frame() != nullptr ? Frame()->m_manager_devices : nullptr; }
  Estados State() const { return Devices() != nullptr ? Devices()->Get_State_Machine() : STAT_NOTHING; }
  std::string StateName() const {
    return std::string(EstadoTraceName(State())) + std::to_string(static_cast<int>(State()));
  }

  // ---- the page as the user sees it ----

  const plat::gui::SceneItem& Item(const char* name) {
    dump_ = plat::gui::ModelSceneDump(*form_);
    for (const plat::gui::SceneItem& i : dump_) {
      if (i.name == name) return i;
    }
    ADD_FAILURE() << "no control " << name;
    static plat::gui::SceneItem none;
    return none;
  }
  // The caption of a control, or "-" when it does not show.
  std::string Shown(const char* name) {
    const plat::gui::SceneItem& i = Item(name);
    return i.visible ? i.caption : std::string("-");
  }
  // The device list's boxes on show, by caption.
  std::vector<TCheckBox*> Boxes() {
    std::vector<TCheckBox*> out;
    TManagerDevices* d = Devices();
    if (d == nullptr) return out;
    for (int i = 0; i < d->m_chkbox_devs_vec.Numero(); ++i) {
      TCheckBox* b = d->m_chkbox_devs_vec[i];
      if (b != nullptr && b->Showing()) out.push_back(b);
    }
    return out;
  }
  // A user's click on a box on show: the pointer moves onto it, it toggles,
  // then its handler runs. False when it does not show or is disabled.
  bool ClickBox(TCheckBox* box) {
    if (box == nullptr || !box->Showing() || !box->EffectivelyEnabled()) return false;
    const TPoint o = box->ClientOrigin();
    model::MovePointer(o.X + box->Width() / 2, o.Y + box->Height() / 2);
    box->Click();
    return true;
  }
  // Every caption of the window that still shows a catalog key.
  std::vector<std::string> UntranslatedKeys() {
    std::vector<std::string> out;
    for (const plat::gui::SceneItem& i : plat::gui::ModelSceneDump(*form_)) {
      if (i.caption.find("Txt.") != std::string::npos) out.push_back(i.name + ": " + i.caption);
    }
    return out;
  }

  // ---- what the run left ----

  // The trace file the programs of this process write.
  static std::string TraceFile() {
    std::string native;
    if (!plat::toNative(RegistraGPS.nom.str.c_str(), &native)) native = RegistraGPS.nom.str.c_str();
    return native;
  }
  // Every place where a secret shows: a file of the sandbox (except those
  // named in allowed), the trace file or a captured log line.
  std::vector<std::string> SecretsFound(const std::vector<std::string>& secrets, const LogCapture& cap,
                                        const std::vector<std::string>& allowed = {}) {
    std::vector<std::pair<std::string, std::string>> texts;  // where, what
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(Dir(), ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (!it->is_regular_file()) continue;
      const std::string p = it->path().string();
      bool skip = false;
      for (const std::string& a : allowed) skip = skip || p == a;
      if (!skip) texts.emplace_back(p, sandbox::ReadFile(p));
    }
    texts.emplace_back("the trace " + TraceFile(), sandbox::ReadFile(TraceFile()));
    for (const std::string& l : cap.Lines()) texts.emplace_back("the log", l);
    std::vector<std::string> found;
    for (const std::string& s : secrets) {
      for (const std::string& form : Forms(s)) {
        for (const auto& [where, text] : texts) {
          if (text.find(form) != std::string::npos) found.push_back(s + " in " + where);
        }
      }
    }
    return found;
  }

  // The stand-in's requests of one func, in order.
  static std::vector<peers::Json> Funcs(const std::string& func) {
    std::vector<peers::Json> out;
    for (const peers::Json& e : ws_->RequestLog("func")) {
      if (e["func"].Str() == func) out.push_back(e);
    }
    return out;
  }

  static peers::PeerProcess* ws_;
  peers::PeerProcess ftp_;
  std::shared_ptr<plat::MtpFakeTransport> fake_;
  std::unique_ptr<TApplication> app_;
  TForm_InstallWizard* form_ = nullptr;
  std::vector<plat::gui::SceneItem> dump_;

 private:
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::unique_ptr<ScopedEnv> deployment_;
  std::unique_ptr<ScopedEnv> drives_;
  std::vector<std::string> args_;
  std::vector<char*> argv_;
  std::string extra_;
  std::map<std::string, const char*> changed_;
};

inline peers::PeerProcess* WizardRun::ws_ = nullptr;

inline std::string WizardRun::Md5Of(const std::string& path) {
  const std::string bytes = sandbox::ReadFile(path);
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t d[MD5_DIGEST_SIZE];
  md5_digest(&ctx, sizeof(d), d);
  return HexOf(std::string(reinterpret_cast<const char*>(d), sizeof(d)), true);
}

}  // namespace wizardrun
