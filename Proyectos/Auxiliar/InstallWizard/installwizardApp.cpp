// The application object: launch parameter checks, "params.bkp", the catalog
// choice, the one-time start, step 2's replacement of the step-1 program and the
// release at exit.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "DownloaderErrors.h"
#include "LogMask.h"
#include "TCodePageHelper.h"
#include "TConfig.h"
#include "TDeploymentSettings.h"
#include "TDownloaderGlobals.h"
#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TLocalization.h"
#include "TManagerComm.h"
#include "TManagerDevices.h"
#include "TSessionErrorRecord.h"
#include "TSessionFolders.h"
#include "TSessionRegistry.h"
#include "TSessionStatus.h"
#include "TSlowProcessControl.h"
#include "TTemps.h"
#include "VLogG.h"
#include "WizardTrace.h"
#include "installwizard.h"
#include "platform/drives.h"
#include "platform/lasterror.h"
#include "platform/sleep.h"

const char* const InstallWizard_Title = "SeyvanDownloader";
const char*& InstallWizard_App = g_downloader_globals.InstallWizard_App;
MyApp*& myapp = g_downloader_globals.myapp;
int& times = g_downloader_globals.times;

namespace {

int g_argc = 0;
char** g_argv = nullptr;

bool Step2() { return TSessionTrace::GetStep() == 2; }

using wizard_trace::Trace;

// The launch parameter only ever reaches the trace as its length and digest.
DString Masked(const DString& text) { return MaskSecretForLog(text.c_str()); }

// The launch parameter carries the user's sealed password, token and session.
// Once the start has taken it (or refused to), its bytes in the process's
// argument area are overwritten, so that the process list (/proc/<pid>/cmdline,
// ps) shows nothing of it for the rest of the run.
void ClearParamArgument(int argc, char** argv) {
  if (argc < 2 || argv == nullptr || argv[1] == nullptr || argv[1][0] == '\0') return;
  explicit_bzero(argv[1], std::strlen(argv[1]));
  Trace("MyApp::Initialize() . the parameter is cleared from the program's arguments");
}

bool IsParamsKey(const char* text) {
  return std::strcmp(text, "Txt.Err.No.Params.Received") == 0 || std::strcmp(text, "Txt.Err.Bad.Params.Received") == 0;
}

constexpr const char kDeploymentNotRead[] = "Txt.Err.Deployment.NotRead";
constexpr const char kDeploymentIncomplete[] = "Txt.Err.Deployment.Incomplete";
constexpr const char kDeploymentBadHost[] = "Txt.Err.Deployment.BadHost";

// The names of the settings whose value fails, ", " between them.
template <typename Fails>
DString SettingsWhere(std::initializer_list<std::pair<const char*, DString>> settings, Fails fails) {
  DString names;
  for (const auto& [name, value] : settings) {
    if (!fails(value)) continue;
    if (!names.is_null()) names += ", ";
    names += name;
  }
  return names;
}

}  // namespace

bool DeploymentSettingsUsable(DString& missing) {
  missing.Vacia();
  if (!TDeploymentSettings::Loaded()) return false;
  missing = SettingsWhere({{"SealKey", TDeploymentSettings::SealKey()}, {"WebHost", TDeploymentSettings::WebHost()}},
                          [](const DString& value) { return value.is_null(); });
  return missing.is_null();
}

DString DeploymentSettingsError(const DString& missing) {
  const DString file = TDeploymentSettings::FileName();
  if (missing.is_null()) return GetTranslationF(kDeploymentNotRead, file);
  return GetTranslationF(kDeploymentIncomplete, file, missing);
}

DString DeploymentHostsMalformed() {
  return SettingsWhere(
      {{"WebHost", TDeploymentSettings::WebHost()}, {"StatsHost", TDeploymentSettings::StatsHost()}},
      [](const DString& value) { return !value.is_null() && !TDeploymentSettings::HostUsable(value.c_str()); });
}

DString DeploymentHostsError(const DString& malformed) {
  return GetTranslationF(kDeploymentBadHost, TDeploymentSettings::FileName(), malformed);
}

bool DownloaderCfgHostMalformed(DString& file) {
  DString value;
  TStringNomFitx cfg;
  const bool given = ConfiguredWebServerUrl(value, &cfg);
  // Named as the deployment settings are: by its path on this system.
  std::string native;
  file = plat::toNative(cfg.str.c_str(), &native) ? native.c_str() : cfg.str.c_str();
  return given && !value.is_null() && !TDeploymentSettings::HostUsable(value.c_str());
}

void SetInstallWizardStep(int step) {
  TSessionTrace::SetStep(step);
  InstallWizard_App = TSessionTrace::GetStep() == 2 ? "SeyvanDownloader2" : "SeyvanDownloader";
}

namespace {
std::atomic<bool> g_check_run{false};
}  // namespace

void SetInstallWizardCheckRun(bool on) { g_check_run.store(on); }

bool InstallWizardCheckRun() { return g_check_run.load(); }

void InitVCL() { TSessionTrace::InitTrace(); }

void CreateMutexVCL(const char* programPath) {
  std::string unit;
  const char* path = programPath != nullptr ? programPath : "";
  if (plat::fromNative(path, &unit)) path = unit.c_str();
  TStringNomFitx::Set_this_Path_Exe(path);
}

// ---------------------------------------------------------------------------
// MyApp_base

MyApp_base::MyApp_base() : frame(nullptr), m_t1(0), m_t2_1(0), urlParam(false), m_locale(nullptr) {}

MyApp_base::~MyApp_base() = default;

DString MyApp_base::GetError() const { return DString(strError.c_str()); }

void MyApp_base::SetError(const DString& text) { strError = text; }

TStringNomFitx MyApp_base::ParamsPath() {
  TStringNomFitx path;
  path.str = INSTALLWIZARD_PARAMS_FILE;
  path.Set_Path_AppData();
  return path;
}

bool MyApp_base::SaveParams(TStringErr& _strError) {
  if (installParamsFull.is_null()) {
    _strError = "No Params when SaveParams()";
    Trace(_strError.c_str());
    return false;
  }
  const TStringNomFitx path = ParamsPath();
  // The file holds the user's session: it is the user's alone from its first
  // byte, written beside and renamed over an old one, with nothing added.
  TFicheroVXR f;
  TStringErr_i err;
  bool ok = f.Abre(path, FITX_VXR_GUARDAR | FITX_VXR_BINARIO | FITX_VXR_PRIVADO, &err);
  if (ok) {
    const int n = static_cast<int>(std::strlen(installParamsFull.c_str()));
    ok = f.GuardaBytes(installParamsFull.c_str(), n);
    ok = f.CierraEx(ok, &err) && ok;
  }
  TSessionTrace::CustomRegistraSeparator();
  DString t("MyApp::SaveParams()");
  t << " . ok=" << (ok ? 1 : 0) << " . File=" << path.nom_total();
  Trace(t);
  DString p("MyApp::SaveParams()");
  p += " . Params=";
  p += Masked(installParamsFull);
  Trace(p);
  TSessionTrace::CustomRegistraSeparator();
  if (!ok) {
    TFitxUtils::Delete_File(path);
    _strError = "Error saving params when SaveParams()";
    Trace(_strError.c_str());
  }
  return ok;
}

bool MyApp_base::ReadParams(TStringErr& _strError) {
  const TStringNomFitx path = ParamsPath();
  TFicheroVXR f;
  TStringErr_i err;
  const bool ok = f.Abre(path, FITX_VXR_LEER | FITX_VXR_TEXTO, &err);
  if (ok) {
    DString text;
    f.Lee_Todo_Str(text, false);
    if (!text.is_null()) installParamsFull = text;
    f.Cierra();
  }
  TSessionTrace::CustomRegistraSeparator();
  DString t("MyApp::ReadParams()");
  t << " . ok=" << (ok ? 1 : 0) << " . File=" << path.nom_total();
  Trace(t);
  DString p("MyApp::ReadParams()");
  p += " . Params=";
  p += Masked(installParamsFull);
  Trace(p);
  TSessionTrace::CustomRegistraSeparator();
  if (!ok) _strError = "Error reading params when ReadParams()";
  return ok;
}

void MyApp_base::NoteParamsAtStart() {
  m_paramsAtStartKnown = plat::PathIdentity(ParamsPath().osOutput(true).c_str(), &m_paramsAtStart);
}

void MyApp_base::CheckDeployment() {
  m_deploymentRefused = !DeploymentSettingsUsable(m_deploymentMissing);
  m_deploymentMalformed.Vacia();
  m_deploymentMalformedFile.Vacia();
  if (!m_deploymentRefused) {
    m_deploymentMalformed = DeploymentHostsMalformed();
    m_deploymentRefused = !m_deploymentMalformed.is_null();
  }
  // The user's own settings file may name another web service: it gets the
  // same check, or its value would reach addresses, the trace and the title.
  DString userFile;
  if (!m_deploymentRefused && DownloaderCfgHostMalformed(userFile)) {
    m_deploymentMalformed = "WebServerUrl";
    m_deploymentMalformedFile = userFile;
    m_deploymentRefused = true;
  }
  if (!m_deploymentRefused) return;
  // A refused host (it may carry a login) names nothing, not even the window.
  if (!m_deploymentMalformed.is_null()) server_www_com.Vacia();
  // No catalog yet: the key now, its text once the catalog is there.
  strError = !m_deploymentMalformed.is_null() ? kDeploymentBadHost
             : m_deploymentMissing.is_null()  ? kDeploymentNotRead
                                              : kDeploymentIncomplete;
  const DString file =
      m_deploymentMalformedFile.is_null() ? TDeploymentSettings::FileName() : m_deploymentMalformedFile;
  DString what;
  if (!m_deploymentMalformed.is_null()) {
    what = "gives no usable host (host[:port]) in ";
    what += m_deploymentMalformed;
  } else if (m_deploymentMissing.is_null()) {
    what = "cannot be read";
  } else {
    what = "lacks ";
    what += m_deploymentMissing;
  }
  VLogG(__func__, SVL_ERR, Log_Local, 0, NO_TAG, "the program does not start: its deployment settings %s %s",
        file.c_str(), what.c_str());
  DString t(HEADER_ERROR);
  t << "MyApp::CheckDeployment() . Start refused . deployment settings " << file << " " << what;
  Trace(t);
}

bool MyApp_base::DeleteParams(TStringErr& _strError) {
  const TStringNomFitx path = ParamsPath();
  // A folder of that name is no backup file, and it cannot be deleted as one:
  // only "nothing there" counts as deleted.
  if (!TFitxUtils::Verifica_Existencia_Archivo(path) && !TFitxUtils::Verifica_Existencia_Carpeta(path)) {
    DString t("MyApp::DeleteParams()");
    t << " . In the beginning Params File Not found=" << path.nom_total();
    Trace(t);
    return true;
  }
  // Step 2 deletes only the backup that was there when it started: another
  // run of step 1 may have handed over through a new one since.
  plat::FileIdentity now;
  if (Step2() && plat::PathIdentity(path.osOutput(true).c_str(), &now) &&
      !(m_paramsAtStartKnown && plat::SameFileState(m_paramsAtStart, now))) {
    DString t("MyApp::DeleteParams()");
    t << " . Params File of a newer start left in place=" << path.nom_total();
    Trace(t);
    return true;
  }
  const bool ok = TFitxUtils::Delete_File(path);
  DString t("MyApp::DeleteParams()");
  t << " . ok=" << (ok ? 1 : 0) << " . File=" << path.nom_total();
  Trace(t);
  if (!ok) {
    _strError = "Error deleting params when DeleteParams()";
    DString e("MyApp::DeleteParams()");
    e << " . strError=" << _strError.c_str();
    Trace(e);
    return false;
  }
  return true;
}

void MyApp_base::MinimizeAllWindows() {
  // There is no taskbar to command here: the wait stays and the wizard's own
  // window comes to the front afterwards.
  plat::PolicySleep(2000);
  if (Application != nullptr && Application->MainForm() != nullptr) Application->MainForm()->BringToFront();
  Trace("MyApp::MinimizeAllWindows");
}

void MyApp_base::InitVariables() {
  // Both steps look for the same setup file of a new version.
}

void MyApp_base::Exit_base() {
  TConfig::DeleteGlobals();
  TCodePageHelper::DeleteGlobals();
  // A refused start took no hand-over over, so it leaves it alone.
  if (Step2() && !m_deploymentRefused) DeleteParams(strError);
}

// ---------------------------------------------------------------------------
// MyApp

void MyApp::SetArguments(int _argc, char** _argv) {
  g_argc = _argc;
  g_argv = _argv;
}

MyApp::MyApp(HWND _hWnd) : argc(0), argv(nullptr), hWnd(nullptr) {
  TSessionTrace::CustomRegistraComunHeaderBegin("MyApp::MyApp()", false);
  hWnd = _hWnd;
  int n = g_argc;
  Initialize(n, g_argv);
  OnInit();
}

MyApp::~MyApp() {
  TSessionTrace::CustomRegistraComunHeaderEnd("MyApp::~MyApp()", false);
  OnExit();
  strError.Reported();
  if (myapp == this) myapp = nullptr;
}

bool MyApp::Initialize(int& _argc, char** _argv) {
  TSessionTrace::CustomRegistraComunHeaderBegin("MyApp::Initialize()", false);
  // Without usable deployment settings nothing of the start runs: no backup
  // file is written, read or deleted, and no peer is reached.
  CheckDeployment();
  if (Step2() && !m_deploymentRefused) NoteParamsAtStart();
  bool result = true;
  m_t1 = 0;
  m_t2_1 = 0;
  if (!Step2()) {
    TTemps64_Local now;
    now.Set_Ahora();
    m_t1 = now.Segs1970();
    TSessionStatus::SetStartUpTime(m_t1);
    DString t("Startup Time m_t1=");
    t << m_t1;
    Trace(t);
    if (!m_deploymentRefused) DeleteParams(strError);
  }
  TSessionTrace::CustomRegistraSeparator();
  for (int i = 0; i < _argc; ++i) {
    const char* a = (_argv != nullptr && _argv[i] != nullptr) ? _argv[i] : "";
    DString t("Param=");
    t << i << " . Length=" << static_cast<int>(std::strlen(a)) << " . Value=";
    // The program's own path is no secret; every argument after it may be.
    if (i == 0) {
      t += a;
    } else {
      t += MaskSecretForLog(a);
    }
    Trace(t);
  }
  TSessionTrace::CustomRegistraSeparator();
  argc = _argc;
  argv = _argv;
  if (m_deploymentRefused) {
    ClearParamArgument(_argc, _argv);
    TSessionTrace::CustomRegistraComunHeaderEnd("MyApp::Initialize()", false);
    return false;
  }

  const char* first = (_argc >= 2 && _argv != nullptr && _argv[1] != nullptr) ? _argv[1] : nullptr;
  if (Step2() && (first == nullptr || *first == '\0')) {
    // Step 1 hands the parameter over through the private "params.bkp", never
    // on a command line that other processes can read.
    TStringErr_i err;
    if (ReadParams(err) && !installParamsFull.is_null()) {
      installParams = installParamsFull;
      if (_argc > 2 && _argv[2] != nullptr) {
        m_t2_1 = DString(_argv[2]).atof();
        TSessionStatus::SetStartUpTime(m_t2_1);
      }
      first = installParamsFull.c_str();
    } else {
      first = nullptr;
    }
  }
  if (first == nullptr) {
    result = false;
    strError = GetTranslation("Txt.Err.No.Params.Received");
    TSessionErrorRecord::ManageError(kErrNoParams, DOWNLOADER_NO_LINKED, DOWNLOADER_NO_LINKED);
    Trace("MyApp::Initialize() . Error No Params");
  } else {
    if (installParams.is_null()) {
      installParams = first;
      installParamsFull = first;
      if (!Step2()) {
        TStringErr_i err;
        if (!SaveParams(err)) {
          DString e("MyApp::Initialize() . Error SaveParams()=");
          e += err.c_str();
          Trace(e);
        }
      } else if (_argc > 2 && _argv[2] != nullptr) {
        m_t2_1 = DString(_argv[2]).atof();
        TSessionStatus::SetStartUpTime(m_t2_1);
      }
    }
    if (Step2()) {
      DString t("MyApp::Initialize() m_t2_1=");
      t << m_t2_1;
      Trace(t);
    }
    DString p("installParams=");
    p += Masked(installParams);
    Trace(p);
    DString pf("installParamsFull=");
    pf += Masked(installParamsFull);
    Trace(pf);
    if (result && std::strstr(installParams.c_str(), INSTALLWIZARD_URL_PREFIX) == nullptr) {
      result = false;
      strError = GetTranslation("Txt.Err.Bad.Params.Received");
      TSessionErrorRecord::ManageError(kErrParamsBadPrefix, DOWNLOADER_NO_LINKED, DOWNLOADER_NO_LINKED);
      DString e("MyApp::Initialize() . Error Bad Params . Params=");
      e += Masked(installParams);
      Trace(e);
    }
  }
  ClearParamArgument(_argc, _argv);
  TSessionTrace::CustomRegistraComunHeaderEnd("MyApp::Initialize()", false);
  return result;
}

bool MyApp::OnInit() {
  ContinueOnInit(DString(""));
  return true;
}

bool MyApp::ContinueOnInit(const DString&) {
  DString t("MyApp::ContinueOnInit()");
  t << " . times=" << times << " . installParams=" << Masked(installParams).c_str();
  Trace(t);
  ++times;
  if (times > 1) {
    Trace("MyApp::ContinueOnInit() . --- Error !!! --- Second time");
    return false;
  }
  if (!OnInitInitialize()) {
    Trace("MyApp::ContinueOnInit() . --- Error !!! --- In OnInitInitialize()");
    return false;
  }
  if (!m_deploymentRefused) GetInstallParams(installParams, strError);
  frame = new MyFrame(DString(""), installParams, !urlParam, -1, -1, 650, 450, hWnd, GetLanguage());
  frame->centerOnScreen();
  frame->setLabel(RefreshTitle(server_www_com).c_str());
  frame->show(true);
  if (Step2() && !m_deploymentRefused) ReplaceStep1Program();
  return true;
}

bool MyApp::OnInitInitialize() {
  TSessionTrace::CustomRegistraComunHeaderBegin("MyApp::OnInitInitialize()", false);
  myapp = this;
  urlParam = false;
  downloader_numretries = 0;
  if (Step2()) {
    MinimizeAllWindows();
    InitVariables();
  }
  downloader_version = "208";
  TConfig::Instance()->Init();
  ReadConfigurationFile();
  m_locale = nullptr;
  TSessionFolders::GetInstallationDemandedPath(localePath, "ovwlocale");
  DString t("MyApp::OnInitInitialize() . localePath= ");
  t += localePath.nom_total();
  Trace(t);
  SelectLanguage(GetLanguage());
  if (!strError.is_null() && IsParamsKey(strError.c_str())) {
    const DString key(strError.c_str());
    strError = GetTranslation(key.c_str());
  }
  if (m_deploymentRefused) {
    if (!m_deploymentMalformedFile.is_null()) {
      strError = GetTranslationF(kDeploymentBadHost, m_deploymentMalformedFile, m_deploymentMalformed);
    } else {
      strError = !m_deploymentMalformed.is_null() ? DeploymentHostsError(m_deploymentMalformed)
                                                  : DeploymentSettingsError(m_deploymentMissing);
    }
  }
  TSessionTrace::CustomRegistraComunHeaderEnd("MyApp::OnInitInitialize()", false);
  return true;
}

bool MyApp::GetInstallParams(DString& _installParams, TStringErr& _strError) {
  if (Step2()) {
    if (_installParams.is_null()) {
      ReadParams(_strError);
      // What the file holds serves as the launch parameter.
      if (!installParamsFull.is_null()) _installParams = installParamsFull;
    }
    DeleteParams(_strError);
  }
  DString t("MyApp::GetInstallParams() . STEP");
  t += Step2() ? "2" : "1";
  t += " . ";
  t += InstallWizard_App;
  Trace(t);
  if (_installParams.is_null()) {
    _strError = GetTranslation("Txt.Err.No.Params.Received");
    DString e(HEADER_ERROR);
    e += "MyApp::GetInstallParams() . No installParams";
    Trace(e);
    return false;
  }
  DString p("MyApp::GetInstallParams() . installParams=");
  p += Masked(_installParams);
  Trace(p);
  _installParams = _installParams.GetParam(INSTALLWIZARD_URL_PREFIX, " ");
  if (_installParams.is_null()) return false;
  urlParam = true;
  return true;
}

int MyApp::GetLanguage() {
  DString v;
  TSessionRegistry::GetValue(v, u"Language", u"SOFTWARE\\SeyvanDownloader");
  int language = std::atoi(v.c_str());
  if (language == 0) language = 58;
  TSessionTrace::CustomRegistraLanguagesList();
  DString t("MyApp::GetLanguage() . language=");
  t << language;
  Trace(t);
  return language;
}

void MyApp::SelectLanguage(int language) {
  if (language == 100) language = 58;
  delete m_locale;
  m_locale = new TLocalization(language);
  const DString prefix = localePath.npath();
  m_locale->AddCatalogLookupPathPrefix(prefix.c_str());
  bool ok;
  if (language == 58) {
    ok = m_locale->AddCatalog("messages");
  } else {
    if (language == 1) language = 58;
    ok = m_locale->AddCatalog("messages", language, "iso-8859-1");
  }
  if (!ok) {
    delete m_locale;
    language = 58;
    m_locale = new TLocalization(58);
    m_locale->AddCatalogLookupPathPrefix(prefix.c_str());
    m_locale->AddCatalog("messages");
  }
  TSessionTrace::CustomRegistraLanguagesList();
  DString t("MyApp::SelectLanguage() . language=");
  t << language << " . ok=" << (ok ? 1 : 0) << " . cur_Language=" << m_locale->cur_Language << " . pathlanguage="
    << "messages";
  Trace(t);
  SetLanguage(language);
}

void MyApp::SetLanguage(int language) {
  DString v;
  v << language;
  TSessionRegistry::SetValue(v.c_str(), u"Language", u"SOFTWARE\\SeyvanDownloader");
  DString t("MyApp::SetLanguage() . language=");
  t += v;
  Trace(t);
}

void MyApp::ReplaceStep1Program() {
  if (frame == nullptr || frame->m_manager_utils == nullptr) return;
  TStringNomFitx program = frame->Step1Program();
  DString folder, name;
  if (!program.Separa_Carpeta_Padre_y_Esta(folder, name)) return;
  TStringNomFitx update;
  update.str = folder;
  update.str += "___";
  update.str += name;
  const bool exists = TFitxUtils::Verifica_Existencia_Archivo(update);
  DString t("MyApp::ContinueOnInit() - 1");
  t << " . fichero update=" << update.nom_total() << " . existe=" << (exists ? 1 : 0);
  Trace(t);
  if (!exists) return;
  // The update is copied beside the program and renamed over it in one step,
  // keeping its executable bits: the program is never deleted first, so a
  // failure leaves the old program whole.
  TStringErr_i err;
  const bool copied = TFitxUtils::Copy(update, program, err, true, nullptr, true);
  DString c("MyApp::ContinueOnInit() - 3");
  c << " . Copy desde=" << update.nom_total() << " hasta=" << program.nom_total() << " . ok=" << (copied ? 1 : 0)
    << " . strError=" << err.c_str() << " . err=" << static_cast<int>(plat::GetLastError());
  Trace(c);
  if (!copied) {
    strError = err.c_str();
    return;
  }
  const bool deleted = TFitxUtils::Delete_File(update, &err);
  DString d("MyApp::ContinueOnInit() - 4");
  d << " . fichero delete=" << update.nom_total() << " . ok=" << (deleted ? 1 : 0) << " . strError=" << err.c_str()
    << " . err=" << static_cast<int>(plat::GetLastError());
  Trace(d);
}

int MyApp::OnExit() {
  // A slow process's worker reaches the frame, its managers and the program's
  // globals. One that has not let go after its stop and the bounded wait is
  // not freed under: the program does its closing work and ends at once,
  // destroying nothing.
  if (frame != nullptr && frame->m_manager_utils != nullptr) {
    TSlowProcessControl* slow = frame->SlowProcesses();
    slow->MonitorCancel();
    if (!slow->WaitSlowProcessEnd(TSlowProcessControl::WorkerEndWaitMs())) {
      Trace("MyApp::OnExit() . a worker still runs: the program ends without releasing what it uses");
      frame->CloseSession();
      frame->EndOfApp();
      if (Step2() && !m_deploymentRefused) DeleteParams(strError);
      std::fflush(nullptr);
      std::_Exit(InstallWizardCheckRun() ? 3 : 0);
    }
  }
  delete frame;
  frame = nullptr;
  delete m_locale;
  m_locale = nullptr;
  Exit_base();
  return 1;
}
