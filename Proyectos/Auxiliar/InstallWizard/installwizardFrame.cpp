// The main frame: the managers, the start of each step, the quit and the
// shutdown (step 1 hands over to step 2, step 2 sends its last usage events and
// writes the closing summary).
#include <atomic>
#include <cstring>
#include <exception>

#include "TInternetVXR.h"
#include "TLocalization.h"
#include "TManagerComm.h"
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TStatusInformation.h"
#include "TThreadVXR.h"
#include "VLogG.h"
#include "VersionOrvel.h"
#include "WizardTrace.h"
#include "installwizard.h"
#include "platform/messageloop.h"
#include "platform/sleep.h"

namespace {

// Any step number other than 2 takes the step 1 branches in this code.
bool Step2() { return TSessionTrace::GetStep() == 2; }
using wizard_trace::Trace;

// Both steps share this key: step 2 stores its version under it, and step 1 reads that value back
// as its own `downloader_version`.
const char16_t kKey[] = u"SOFTWARE\\SeyvanDownloader";

// The application refused the start for its deployment settings: the frame
// shows the error and reaches no peer (no statistics, no version bookkeeping).
bool StartRefused(const MyApp* app) { return app != nullptr && app->DeploymentRefused(); }

// Raised before the worker starts and lowered after it has been joined, so a nonzero value covers
// the whole time the GUI thread is pumping events for a call.
std::atomic<int> g_start_calls{0};

// A slow call of the start on its own thread. The flag is the only thing the
// GUI thread reads while the call runs.
class StartCallThread final : public TThreadVXR {
 public:
  // Keeps a reference to the callable, not a copy, so the caller's object must outlive the thread.
  // `RunWhileTheWindowIsDrawn` ensures this by joining before it returns.
  StartCallThread(const char* name, const std::function<void()>& work) : TThreadVXR(name), work_(work) {}
  int Run() override {
    // An exception ends here with a log entry and is not passed on. Control must still reach the
    // store below, or the GUI thread would wait for the flag forever; the caller simply goes on
    // with whatever the work left behind.
    try {
      work_();
    } catch (const std::exception& e) {
      VLogG("StartCallThread", SVL_ERR, Log_DefaultFlag, 0, NO_TAG, "%s ended with an exception: %s", nom.c_str(),
            e.what());
    } catch (...) {
      VLogG("StartCallThread", SVL_ERR, Log_DefaultFlag, 0, NO_TAG, "%s ended with an exception", nom.c_str());
    }
    // Release here pairs with acquire in `Done()`: once the GUI thread sees true, it also sees
    // what the work wrote, such as the login's results.
    done_.store(true, std::memory_order_release);
    return 0;
  }
  bool Done() const { return done_.load(std::memory_order_acquire); }

 private:
  const std::function<void()>& work_;
  std::atomic<bool> done_{false};
};

// How often the waiting GUI thread looks at the call's flag between the
// loop's own events (its wait ends sooner for each of them).
constexpr int kStartCallLookMs = 50;

}  // namespace

// Event handlers can run while the GUI thread waits, and this tells them that a start call is
// still in progress. It stays false when the work runs directly on the GUI thread, because that
// path pumps no events.
bool StartCallRunning() { return g_start_calls.load() > 0; }

// To the caller this is an ordinary blocking call, but window events are dispatched meanwhile, so
// handlers may run before it returns.
void RunWhileTheWindowIsDrawn(const char* name, const std::function<void()>& work) {
  StartCallThread thread(name, work);
  g_start_calls.fetch_add(1);
  if (!thread.Start()) {
    // The count is taken back before the direct call, since no worker exists to report.
    g_start_calls.fetch_sub(1);
    Trace(DString("RunWhileTheWindowIsDrawn . no worker thread: the call runs on the GUI thread . ") + name);
    work();
    return;
  }
  while (!thread.Done()) plat::gui::PumpUntil([&thread] { return thread.Done(); }, kStartCallLookMs);
  // The flag is set just before `Run` returns, so the thread may still be finishing. It has to end
  // before the local `thread` object and the caller's callable go away.
  thread.WaitForExit();
  g_start_calls.fetch_sub(1);
}

// ---------------------------------------------------------------------------
// The data hub

TDatos_Orvela_PC::TDatos_Orvela_PC(TVisor_Orvela* _visor, MyFrame_base* _aform)
    : TDatos_Orvela(_visor), visor(_visor), aform(_aform) {}

TDatos_Orvela_PC::~TDatos_Orvela_PC() = default;

// ---------------------------------------------------------------------------
// MyFrame_base

MyFrame_base::MyFrame_base()
    : m_manager_devices(nullptr),
      m_manager_comm(nullptr),
      m_manager_utils(nullptr),
      m_app(nullptr),
      w_wnd(0),
      h_wnd(0),
      m_hWnd_Ppal(nullptr) {}

MyFrame_base::~MyFrame_base() {
  // Must come before the deletes: it may still call `Run_Again` on the utilities manager.
  EndOfApp();
  delete m_manager_devices;
  m_manager_devices = nullptr;
  // The published client goes with its manager: nothing may reach it afterwards.
  if (g_manager_comm == m_manager_comm) g_manager_comm = nullptr;
  delete m_manager_comm;
  m_manager_comm = nullptr;
  delete m_manager_utils;
  m_manager_utils = nullptr;
}

TSlowProcessControl* MyFrame_base::SlowProcesses() const { return m_manager_utils; }

TStringNomFitx MyFrame_base::Step1Program() const {
  return m_manager_utils != nullptr ? m_manager_utils->GetAppPathStep1() : TStringNomFitx();
}

// The first call does the work and later ones return at once. Step 1 starts the follow-up program
// only when an application object exists, it holds no error and this is no check run; the closing
// trace lines are written in either step.
void MyFrame_base::EndOfApp() {
  if (m_endOfAppDone) return;
  m_endOfAppDone = true;
  if (!Step2() && m_app != nullptr && m_app->GetError().is_null()) {
    if (InstallWizardCheckRun()) {
      // A check run starts no other program.
      Trace("MyFrame::~MyFrame . Check run: no Run_Again");
    } else {
      Trace("MyFrame::~MyFrame . Lanza Run_Again");
      if (m_manager_utils != nullptr) m_manager_utils->Run_Again();
    }
  }
  Trace("MyFrame::~MyFrame . End of App");
  Trace("");
  TSessionTrace::CustomRegistraSeparator();
  Trace("");
}

// ---------------------------------------------------------------------------
// MyFrame

MyFrame::MyFrame(const DString&, DString& installParams, bool useLoginForm, int, int, int width, int height, HWND hWnd,
                 int language)
    : aDatos(&VisorV, this), m_timer_Ppal(nullptr) {
  // Set before `Init`, which hands the handle to the utilities manager.
  m_hWnd_Ppal = hWnd;
  InitVisorDatos(VisorV);
  // `m_app` is still null at this point, so the refusal is asked of the global `myapp`.
  if (!StartRefused(myapp)) InitVisorDatosStatusInformation(VisorV);
  Init(installParams, useLoginForm, width, height, language);
}

MyFrame::~MyFrame() {
  // No worker may outlive the device list and the statistics it uses.
  if (m_manager_utils != nullptr) {
    m_manager_utils->MonitorCancel();
    m_manager_utils->WaitSlowProcessEnd(TManagerUtils_base::WorkerEndWaitMs());
  }
  // Done here and not in the base destructor, because `aDatos` belongs to this class and is gone
  // by the time the base one runs.
  CloseSession();
  if (m_timer_Ppal != nullptr) {
    // The tick handler captures `this`, so the timer is stopped and deleted while the frame still
    // exists.
    m_timer_Ppal->SetEnabled(false);
    delete m_timer_Ppal;
    m_timer_Ppal = nullptr;
  }
}

// Runs once per frame. In step 1 it just sets the flag; in step 2 the user event goes first, then
// a pause of three seconds, then the session end.
void MyFrame::CloseSession() {
  if (m_sessionClosed) return;
  m_sessionClosed = true;
  if (Step2()) {
    // A refused start opened no statistics session: nothing to send or wait for.
    if (!StartRefused(m_app)) {
      if (m_manager_utils != nullptr) m_manager_utils->SendCountlyEventInfoUser();
      plat::PolicySleep(3000);
      if (aDatos.statusInformation != nullptr) aDatos.statusInformation->SendSessionEnd();
    }
    // The summary is written after a refused start too; without a device manager its error text is
    // empty.
    DString text;
    const DString errorVersion =
        TSessionErrorRecord::GetErrorVersion(TSessionErrorRecord::NoHayError(), downloader_version.c_str());
    const DString error = m_manager_devices != nullptr ? m_manager_devices->GetError() : DString();
    TSessionStatus::ShowInfoUser(text, errorVersion.c_str(), error.c_str());
  }
}

void MyFrame::InitVisorDatos(TVisor_Orvela& visor) {
  visor.SetDatos(&aDatos);
  visor.athis = this;
}

void MyFrame::InitVisorDatosStatusInformation(TVisor_Orvela& visor) {
  visor.SetDatosStatusInformation(m_manager_comm, m_manager_utils);
}

// The timer starts out disabled with a 100 ms interval, so no tick can arrive while `Init` is
// still building the managers.
void MyFrame::CreateTimer() {
  m_timer_Ppal = new TTimer(nullptr);
  m_timer_Ppal->SetEnabled(false);
  m_timer_Ppal->SetInterval(100);
  m_timer_Ppal->OnTimer = [this](TObject* sender) { OnTimerm_timer_Ppal(sender); };
}

void MyFrame::OnTimer() {}

void MyFrame::OnTimerm_timer_Ppal(TObject*) { OnTimer(); }

void MyFrame::centerOnScreen() {}

// The order matters: the communication manager must exist before `Init_Vars_Globals` receives it,
// and the device manager before its canvas is passed to the utilities manager. The login comes
// last, through `InitCall`, when paths and version are known.
void MyFrame::Init(DString& installParams, bool useLoginForm, int width, int height, int language) {
  SetLogLevel(8);
  TInternetVXR::warn_if_mainThread.store(false);
  CreateTimer();
  m_manager_utils = new TManagerUtils(static_cast<MyFrame*>(this), width, language);
  m_manager_comm = new TManagerComm();
  m_manager_devices = new TManagerDevices(static_cast<MyFrame*>(this), width, height);
  m_manager_utils->Init_Vars_Globals(m_manager_comm);
  m_manager_devices->setCursor(wxCURSOR_WAIT);
  m_manager_utils->setCanvas(m_manager_devices->getCanvas());
  m_manager_utils->SetHandle(m_hWnd_Ppal);
  new_version = "";
  SetMyApp(myapp);

  // The two programs lie side by side in the program folder.
  TStringNomFitx path1, path2;
  // The step 2 program is named like step 1 with a "2" appended. If step 1 runs as "Wizard", path2
  // becomes "Wizard2"; when step 2 runs as "Wizard2", dropping the last character gives "Wizard"
  // for path1.
  if (!Step2()) {
    path1.str = InstallWizard_App;
    path2.str = InstallWizard_App;
    path2.str += "2";
  } else {
    DString app(InstallWizard_App);
    path1.str = app.Mid(0, static_cast<int>(std::strlen(app.c_str())) - 1);
    path2.str = InstallWizard_App;
  }
  path1.Set_Path_Exe();
  path2.Set_Path_Exe();
  DString t("Path App=");
  t += Step2() ? path2.nom_total() : path1.nom_total();
  Trace(t);

  if (!Step2()) {
    // Step 1 takes the version that step 2 last stored, or "208" when the registry holds none.
    DString version;
    TSessionRegistry::GetValue(version, u"Version", kKey);
    downloader_version = version.is_null() ? DString("208") : version;
  } else {
    // If the device manager is already in the error state, step 2 stops here: no version report,
    // no program paths and no login.
    if (m_manager_devices->Get_State_Machine() == STAT_ERROR) return;
    if (!StartRefused(m_app)) ReportVersionChange();
  }
  TSessionTrace::ShowCompiler();
  m_manager_utils->SetAppPathStep1(path1);
  m_manager_utils->SetAppPathStep2(path2);
  TStringErr_i err;
  InitCall(installParams, useLoginForm, err);
}

// Compares the stored version with the running one. With 208 running, a stored 207 is reported as
// an update and an empty value as a new installation; a stored 208 is reported, as a new
// installation, only if `NewInstallation` is "1".
void MyFrame::ReportVersionChange() {
  GetOSVersion(downloader_os);
  GetOSType(downloader_osType);
  GetOSEdition(downloader_osEdition);
  GetOSBldVersion(downloader_osBldVersion);
  Trace("");
  DString os("OS Info=");
  os += downloader_os;
  Trace(os);

  DString oldVersion, sNewInstallation;
  TSessionRegistry::GetValue(oldVersion, u"Version", kKey);
  TSessionRegistry::GetValue(sNewInstallation, u"NewInstallation", kKey);
  bool report = false;
  bool newInstallation = false;
  if (std::strcmp(oldVersion.c_str(), downloader_version.c_str()) != 0) {
    report = true;
    newInstallation = oldVersion.is_null();
  } else if (std::strcmp(sNewInstallation.c_str(), "1") == 0) {
    report = true;
    newInstallation = true;
  }
  if (report) {
    DString a("MyFrame::Init()");
    a << " . oldVersion=" << oldVersion.c_str() << " . downloader_version=" << downloader_version.c_str()
      << " . sNewInstallation=" << sNewInstallation.c_str();
    Trace(a);
    DString b("MyFrame::Init()");
    b << " . sendDownloaderUpdate=" << 1 << " . newInstallation=" << (newInstallation ? 1 : 0);
    Trace(b);
    if (TSessionStatus::UseStatusInformation("DownloaderUpdate")) {
      TVisor_Orvela_Comun* visor = TVisor_Orvela_Comun::getInstance();
      if (visor != nullptr && visor->DatosC != nullptr && visor->DatosC->statusInformation != nullptr) {
        visor->DatosC->statusInformation->DownloaderUpdate(
            downloader_os.c_str(), downloader_osType.c_str(), downloader_osEdition.c_str(),
            downloader_osBldVersion.c_str(), oldVersion.c_str(), downloader_version.c_str(), newInstallation);
      }
    }
    // Reached even when the statistics are switched off or no hub is available.
    TSessionStatus::ShowDownloaderUpdate(oldVersion.c_str(), newInstallation);
  }
  // Written after the comparison, which needs the old values. From then on a start with the same
  // version reports nothing, unless `NewInstallation` is set to "1" again.
  TSessionRegistry::SetValue("0", u"NewInstallation", kKey);
  TSessionRegistry::SetValue(downloader_version.c_str(), u"Version", kKey);
}

// Picks one of four paths, in this order: temporary folder failure, application error, step 1
// login, step 2 start. The first two go to the error page without any login.
void MyFrame::InitCall(DString& installParams, bool useLoginForm, TStringErr& _strError) {
  const DString appError = myapp != nullptr ? myapp->GetError() : DString();
  // A refusal for the deployment settings is the error the page shows.
  if (m_manager_comm->isAppCancelled() && !StartRefused(m_app)) {
    DString arg("Init =");
    arg += m_manager_comm->GetTempFolder().nom_total();
    const DString text = GetTranslationF("Txt.Err.Access.Path", arg);
    m_manager_devices->SetError(text.c_str());
    m_manager_devices->GoTo(STAT_ERROR);
  } else if (!appError.is_null()) {
    m_manager_devices->SetError(appError.c_str());
    m_manager_devices->GoTo(STAT_ERROR);
  } else if (!Step2()) {
    // The window shows the step's first page and goes on being drawn while the
    // login waits for the service.
    m_manager_devices->Init_Textos_Step_One();
    // A failed first login sleeps seven seconds and tries again, which would freeze the window on
    // the GUI thread. Capturing by reference works because this call returns after the work has
    // ended.
    RunWhileTheWindowIsDrawn("Step1Login", [&] { Login(installParams, useLoginForm, _strError); });
    // Follows the login because the launch record carries the user's language.
    if (myapp != nullptr) myapp->SelectLanguage(m_manager_utils->GetIdiomaCode());
    m_manager_devices->doPostStep1Init();
    // A failed login of step 1 is only traced: the version check still runs.
    _strError = m_manager_utils->GetError();
    if (myapp != nullptr) m_manager_utils->SetInstallParamFull(myapp->GetInstallParamFull().c_str());
    // This tests the utilities manager's own error, which has just replaced the login's.
    if (!_strError.is_null()) {
      if (myapp != nullptr) myapp->SelectLanguage(m_manager_utils->GetIdiomaCode());
      m_manager_devices->SetError(_strError.c_str());
      m_manager_devices->GoTo(STAT_ERROR);
    }
  } else {
    // Step 2 does not log in at this point; `InitCallStep2` holds that part.
    m_manager_devices->doPostStep2Init(installParams, useLoginForm, DString(_strError.c_str()));
  }
  TraceCurrentWebServerUrl();
  TraceCurrentIntegrityType();
}

// Logs in on the calling thread, retry pause included, then loads the products. Title and language
// globals are refreshed whether or not the login succeeded, so an error page also gets the
// language known by then.
void MyFrame::InitCallStep2(DString& installParams, bool useLoginForm, TStringErr& _strError) {
  const bool ok = Login(installParams, useLoginForm, _strError);
  setLabel(RefreshTitle(server_www_com).c_str());
  downloader_languageCode = m_manager_utils->GetIdiomaCode();
  downloader_language = m_manager_utils->GetIdioma();
  if (ok) {
    if (myapp != nullptr) myapp->SelectLanguage(downloader_languageCode);
    DString t("MyFrame::Init()");
    t << " . languageCode=" << downloader_languageCode << ". language=" << downloader_language.c_str();
    Trace(t);
    TManagerComm::SetIdiomaMsgs();
    // The device search starts only once the products have been obtained; otherwise the three
    // states are skipped and the error page is shown.
    if (m_manager_utils->GetProducts(_strError)) {
      m_manager_devices->GoTo(STAT_INIT);
      m_manager_devices->GoTo(STAT_SEARCH_DEVICES);
      m_manager_devices->GoTo(STAT_UPDATE_DEVICES);
    } else {
      m_manager_devices->SetError(_strError.c_str());
      m_manager_devices->GoTo(STAT_ERROR);
    }
  } else {
    if (myapp != nullptr) myapp->SelectLanguage(downloader_languageCode);
    // Unlike the product failure above, a failed login initialises the form before the error is
    // set and shown.
    m_manager_devices->InitAllForm(true);
    m_manager_devices->SetError(_strError.c_str());
    m_manager_devices->GoTo(STAT_ERROR);
  }
}
