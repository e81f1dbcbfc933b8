#pragma once
// The application of both programs: the application object with the launch
// parameter and its backup file, the catalog choice and the program's own
// update; the main frame that owns the three managers, runs the start of each
// step and shuts it down; the automatic login from the launch parameter.
//
// One source serves both programs: the entry unit of each sets the step
// (SetInstallWizardStep) before anything else runs.
#include <cstdint>
#include <functional>

#include "Controls/Controls.h"
#include "DString.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "TVisor_Orvela.h"
#include "platform/file.h"
#include "platform/wintypes.h"

class MyApp;
class MyFrame;
class MyFrame_base;
class TLocalization;
class TManagerComm;
class TManagerDevices;
class TManagerUtils;
class TSlowProcessControl;

// The application's title, also the caption of message boxes: "SeyvanDownloader".
extern const char* const InstallWizard_Title;
// The program's own name: "SeyvanDownloader" (step 1) or "SeyvanDownloader2" (step 2).
extern const char*& InstallWizard_App;
// The prefix of the launch parameter.
inline constexpr const char INSTALLWIZARD_URL_PREFIX[] = "orvelinstallwizard:";
// The backup of the launch parameter in the application-data folder.
inline constexpr const char INSTALLWIZARD_PARAMS_FILE[] = "params.bkp";
// The largest session record the launch parameter may unpack to.
inline constexpr int INSTALLWIZARD_MAX_RECORD = 8192;

// Sets the step of the running program (1 the launcher, 2 the device wizard):
// the trace prefix, InstallWizard_App and the step-dependent behaviour.
void SetInstallWizardStep(int step);

// A check run (the programs' "--check" option): the program runs its start as
// usual, its entry closes the window once the wizard waits for the user, and
// step 1 hands over to no other program at its end.
void SetInstallWizardCheckRun(bool on);
bool InstallWizardCheckRun();

// Runs a slow call of step 1's start (the login, the version check) on a
// worker thread while the calling GUI thread keeps its message loop running,
// so that the window goes on being drawn and shows its wait cursor; returns
// when the call has returned. The call must not touch the window's controls.
// Without a worker thread the call runs right here.
void RunWhileTheWindowIsDrawn(const char* name, const std::function<void()>& work);
// True while such a call runs: the window then refuses to close, as during the
// setup's download (nothing could stop the call half-way).
bool StartCallRunning();

// Starts the trace log: the first thing each program does.
void InitVCL();
// Records the program's own path (the folder of its catalogs, pictures and
// partner program). No named mutex: nothing reads it, and a second instance is
// not refused anyway.
void CreateMutexVCL(const char* programPath);

// The one application object; set by OnInitInitialize.
extern MyApp*& myapp;
// Calls of ContinueOnInit so far.
extern int& times;

// What the launch parameter's envelope opened to, or why it did not.
// 0: record is the session record (at most INSTALLWIZARD_MAX_RECORD bytes,
// backslash-quote pairs resolved only when the record does not parse as it
// stands); otherwise the error code: 7310704 empty, 7310701 not an envelope,
// 7310702 no zlib stream or too large, 7310703 no JSON object.
int OpenLaunchEnvelope(const DString& envelope, const char* key, DString& record);

// What both programs cannot start without: the deployment settings file
// (TDeploymentSettings) read, holding the key of the sealed texts ("SealKey")
// and the web service's host ("WebHost"). Every other setting has a default or
// may be absent (no statistics host: no statistics; no CA file: the system's).
// True when the settings serve; otherwise missing names the settings the file
// lacks (", " between them), and is empty when the file itself was not read.
bool DeploymentSettingsUsable(DString& missing);
// The user's text for settings that do not serve, from the current catalog:
// the settings file by its full path, and what it lacks.
DString DeploymentSettingsError(const DString& missing);
// The host settings of the deployment settings ("WebHost", "StatsHost") that are
// given but not in the form addresses are built from
// (TDeploymentSettings::HostUsable), ", " between them; empty when none.
DString DeploymentHostsMalformed();
// The user's text for host settings in an unusable form: the settings file by
// its full path, and the settings.
DString DeploymentHostsError(const DString& malformed);
// The same for "downloader.cfg" of the application-data folder: its
// "WebServerUrl" when given in an unusable form (the file's path in file).
bool DownloaderCfgHostMalformed(DString& file);

class MyApp_base {
 public:
  MyFrame* frame;  // owned; built by ContinueOnInit
  double m_t1;     // step 1: its start, local seconds since 1970
  double m_t2_1;   // step 2: step 1's start as handed over
  bool urlParam;   // the parameter held the prefix and a text behind it
  TStringNomFitx localePath;
  DString installParams;      // the argument; after GetInstallParams the envelope only
  DString installParamsFull;  // the argument as received
  TStringErr strError;        // start-up error (launch parameter, "params.bkp")
  TLocalization* m_locale;    // owned; the catalog last chosen

  MyApp_base();
  ~MyApp_base();
  MyApp_base(const MyApp_base&) = delete;
  MyApp_base& operator=(const MyApp_base&) = delete;

  DString GetError() const;
  void SetError(const DString& text);
  // The start was refused for its deployment settings (see
  // DeploymentSettingsUsable): GetError holds the text, the frame reaches no
  // peer, and the entry ends the program with a failure.
  bool DeploymentRefused() const { return m_deploymentRefused; }
  DString GetInstallParamFull() const { return installParamsFull; }
  // "params.bkp" in the application-data folder.
  static TStringNomFitx ParamsPath();
  // Writes installParamsFull, byte for byte, into a file private to the user.
  bool SaveParams(TStringErr& _strError);
  bool ReadParams(TStringErr& _strError);
  bool DeleteParams(TStringErr& _strError);
  // Step 2: brings the wizard's window to the front.
  void MinimizeAllWindows();
  void InitVariables();
  void Exit_base();

 protected:
  // Step 2: notes which "params.bkp" lies there as the step starts. Only that
  // file is step 2's to delete; one that comes later is the hand-over of a
  // newer run of step 1, which that run's step 2 still has to read.
  void NoteParamsAtStart();
  // Looks at the deployment settings once, at the very start; unusable ones
  // refuse the start (strError holds a key until the catalog is there).
  void CheckDeployment();

  bool m_deploymentRefused = false;
  DString m_deploymentMissing;        // what the settings file lacks; empty: not read
  DString m_deploymentMalformed;      // host settings it gives in an unusable form
  DString m_deploymentMalformedFile;  // the file that gives them; empty: deployment.cfg

 private:
  bool m_paramsAtStartKnown = false;
  plat::FileIdentity m_paramsAtStart;
};

class MyApp : public MyApp_base {
 public:
  int argc;
  char** argv;
  HWND hWnd;

  // The whole start of the step runs here (Initialize, OnInit).
  explicit MyApp(HWND _hWnd);
  // Arguments from SetArguments.
  virtual ~MyApp();

  virtual bool OnInit();
  virtual int OnExit();
  virtual bool Initialize(int& _argc, char** _argv);
  virtual bool GetInstallParams(DString& _installParams, TStringErr& _strError);

  bool ContinueOnInit(const DString& unused);
  bool OnInitInitialize();
  int GetLanguage();
  void SelectLanguage(int language);
  void SetLanguage(int language);
  // Step 2: replaces the step-1 program by the "___" update beside it.
  void ReplaceStep1Program();

  // The argument vector the constructor hands to Initialize (the entry unit's).
  static void SetArguments(int _argc, char** _argv);
};

// The data hub of the wizard's element tree.
class TDatos_Orvela_PC : public TDatos_Orvela {
 public:
  TVisor_Orvela* visor;
  MyFrame_base* aform;

  TDatos_Orvela_PC(TVisor_Orvela* _visor, MyFrame_base* _aform);
  ~TDatos_Orvela_PC() override;
};

class MyFrame_base {
 public:
  TManagerDevices* m_manager_devices;  // owned
  TManagerComm* m_manager_comm;        // owned
  TManagerUtils* m_manager_utils;      // owned
  MyApp* m_app;                        // not owned
  TStringNomFitx path_nom_exe1;
  TStringNomFitx path_nom_exe2;
  DString new_version;
  int w_wnd;
  int h_wnd;
  HWND m_hWnd_Ppal;

  MyFrame_base();
  // Step 1 hands over to step 2 here (EndOfApp); then the managers go.
  ~MyFrame_base();
  MyFrame_base(const MyFrame_base&) = delete;
  MyFrame_base& operator=(const MyFrame_base&) = delete;

  void SetMyApp(MyApp* app) { m_app = app; }
  // The session's slow process, for those that only cancel it or wait for it;
  // null without a session.
  TSlowProcessControl* SlowProcesses() const;
  // The step-1 program's path the session holds; empty without a session.
  TStringNomFitx Step1Program() const;
  // Opens the envelope, stores the session and asks the web service.
  bool AutoLogin(const DString& installParams, TStringErr& _strError);
  // AutoLogin, and once more after 7 s when it failed.
  bool Login(DString& installParams, bool useLoginForm, TStringErr& _strError);
  // Step 1's hand-over to step 2 and the end of the trace; once.
  void EndOfApp();

 private:
  bool m_endOfAppDone = false;
};

class MyFrame : public MyFrame_base {
 public:
  TVisor_Orvela VisorV;
  TDatos_Orvela_PC aDatos;
  TTimer* m_timer_Ppal;  // owned; spare, never enabled

  MyFrame(const DString& label, DString& installParams, bool useLoginForm, int x, int y, int width, int height,
          HWND hWnd, int language);
  ~MyFrame();

  void Init(DString& installParams, bool useLoginForm, int width, int height, int language);
  void CreateTimer();
  void InitCall(DString& installParams, bool useLoginForm, TStringErr& _strError);
  void InitCallStep2(DString& installParams, bool useLoginForm, TStringErr& _strError);
  // Cancels the slow process and waits for its worker, closes the window's
  // canvas (and in step 2 asks for the application object to go), ends the loop.
  void OnQuit();
  void OnTimer();
  void OnTimerm_timer_Ppal(TObject* Sender);
  void InitVisorDatos(TVisor_Orvela& visor);
  void InitVisorDatosStatusInformation(TVisor_Orvela& visor);
  void show(bool flag);
  void setLabel(const char* text);
  void centerOnScreen();
  void setCursor(int cursor);
  HWND getHandle() const { return m_hWnd_Ppal; }
  MyApp* GetMyApp() const { return m_app; }
  // Step 2's last usage events, session end and closing summary; once.
  void CloseSession();

 private:
  bool m_sessionClosed = false;
  // The version bookkeeping of step 2's start.
  void ReportVersionChange();
};
