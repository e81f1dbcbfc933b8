// The session state: construction, session fields, the language conversions,
// the support address, the statistics switch and the registry settings of the
// current user (with the sealed Wi-Fi password).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "InstallWizardVCL.h"
#include "SessionGlobals.h"
#include "TDeploymentSettings.h"
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TMonitorProc.h"
#include "TStatusInformation.h"
#include "TStringNomFitx.h"
#include "TVisor_Orvela.h"
#include "TraceLines.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "installwizard.h"
#include "platform/protect.h"
#include "platform/registry.h"

namespace {

using tracelines::Texts;

// Language, Version and OtherUnitsPaths are used under this key, IP and the sealed password under
// the FTP key below it. GetValue and SetValue take UTF-16 key paths, while the plat functions take
// narrow ones, so the tests spell the same keys again as plain strings.
const char16_t* const kMain = u"SOFTWARE\\SeyvanDownloader";
const char16_t* const kFtp = u"SOFTWARE\\SeyvanDownloader\\FTP";

// Builds the bytes of a stored string by hand, so that expected data does not depend on the
// conversion under test. Units are copied one by one without checking pairs, which lets a test
// plant a lone surrogate. u"178" gives 31 00 37 00 38 00 and then 00 00, 8 bytes in all.
std::string Utf16Le(const std::u16string& s, bool terminator = true) {
  std::string d;
  for (char16_t c : s) {
    d.push_back(static_cast<char>(c & 0xff));
    d.push_back(static_cast<char>(c >> 8));
  }
  // One UTF-16 zero unit is two bytes; without it the data has the shape of a value stored
  // unterminated.
  if (terminator) d.append(2, '\0');
  return d;
}

// Gives each test its own configuration folder inside the sandbox and, on request, its own
// deployment file. The process-wide state that this touches is put back in TearDown, so the order
// there matters.
class Session : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    xdg_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Path("config").c_str());
    mkdir(Path("config").c_str(), 0700);
    tracelines::UseTag(2);
  }
  void TearDown() override {
    // The variable goes before the reload; the other way round the settings would be read from the
    // test's deployment file once more and stay for the next test.
    deploy_.reset();
    TDeploymentSettings::Reload();
    xdg_.reset();
    TManagerUtils_base::SetStep(1);
    SandboxedTest::TearDown();
  }
  // The file is written first, then the variable names it, then the settings are read again; a
  // reload before either step would miss the new text. The function returns void because a fatal
  // gtest assertion needs that, and such a failure leaves this helper only, not the calling test.
  void Deployment(const std::string& text) {
    ASSERT_TRUE(sandbox::WriteFile(Path("deployment.cfg"), text));
    deploy_ = std::make_unique<ScopedEnv>("SEYVAN_DEPLOYMENT", Path("deployment.cfg").c_str());
    TDeploymentSettings::Reload();
  }
  // Reads the hive file itself, so a test can search what is on disk without passing through the
  // registry calls.
  std::string Hive() { return sandbox::ReadFile(plat::RegistryUserFolder() + "/current_user.reg"); }
  // Writes through the platform layer, past TManagerUtils_base::SetValue: no text conversion, no
  // added terminator and no sealing. Tests use it to plant data that SetValue would not produce.
  // Creating the key again when it exists also gives ERROR_SUCCESS, so it can be called in a loop.
  void Raw(const char* key, const char* name, DWORD type, const std::string& data) {
    ASSERT_EQ(plat::RegCreateKey(HKEY_CURRENT_USER, key), ERROR_SUCCESS);
    ASSERT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, key, name, type, data), ERROR_SUCCESS);
  }

  // Held by pointer so that TearDown can end each setting at a chosen moment, before the sandbox
  // itself is taken down.
  std::unique_ptr<ScopedEnv> xdg_;
  std::unique_ptr<ScopedEnv> deploy_;
};

// ---------------------------------------------------------------------------

TEST_F(Session, ConstructionAndDestruction) {
  // Opened outside the inner scope and read after it, so that the destructor's line is caught too.
  LogCapture cap;
  {
    TManagerUtils_base utils(nullptr, 650, 178);
    EXPECT_EQ(utils.m_width, 650);
    EXPECT_EQ(utils.m_language_code, 178);
    EXPECT_STREQ(utils.m_language.c_str(), "es");
    EXPECT_NE(utils.monitor, nullptr);
    EXPECT_EQ(utils.datosProcLentos, nullptr);
    EXPECT_EQ(utils.m_manager_comm, nullptr);
    EXPECT_EQ(utils.m_posScrollBar, 0);
    EXPECT_FALSE(utils.IsNewVersion());
    EXPECT_FALSE(utils.GetNoSendFilesDevice());
    EXPECT_FALSE(utils.GetNoSendReportsDevice());
    EXPECT_EQ(utils.m_tempFilesToDelete.Numero(), 0);
    // A value other than the start value, so that the zero after Init_Vars can only come from
    // Init_Vars.
    utils.m_posScrollBar = 4;
    utils.Init_Vars(nullptr);
    EXPECT_EQ(utils.m_posScrollBar, 0);
  }
  // The whole list is compared, so order and number count: the constructor traces itself, then
  // clears both flags through their setters. Init_Vars, called in between, must add no line.
  EXPECT_EQ(Texts(cap), (std::vector<std::string>{
                            "TManagerUtils_base()", "TManagerUtils_base::SetNoSendFilesDevice() . flag=0",
                            "TManagerUtils_base::SetNoSendReportsDevice() . flag=0", "~TManagerUtils_base()"}));
  // A language outside the ten keeps its id and gets "en".
  TManagerUtils_base other(nullptr, 650, 59);
  EXPECT_EQ(other.m_language_code, 59);
  EXPECT_STREQ(other.m_language.c_str(), "en");
}

// The session linked to the web-service manager is the installer's session
// until it ends; before, and after, the installer talks to the facilities.
TEST_F(Session, LinkedSessionIsTheInstallersUntilItEnds) {
  TInstallSession& facilities = TInstallSession::Current();
  {
    TManagerUtils_base utils(nullptr, 650, 58);
    // Construction alone does not link the session; Init_Vars_Globals does.
    EXPECT_EQ(&TInstallSession::Current(), &facilities);
    utils.Init_Vars_Globals(nullptr);
    // The cast gives the address of the TInstallSession part, which need not be the address of the
    // whole object.
    EXPECT_EQ(&TInstallSession::Current(), static_cast<TInstallSession*>(&utils));
  }
  // The linked object is gone here, so a link left in place would point at a dead session.
  EXPECT_EQ(&TInstallSession::Current(), &facilities);
}

TEST_F(Session, FieldsAndAccessors) {
  TManagerUtils_base u(nullptr, 650, 58);
  u.m_sessionId = "sid";
  u.m_token = "tok";
  EXPECT_STREQ(u.GetSessionID().c_str(), "sid");
  EXPECT_STREQ(u.GetToken().c_str(), "tok");
  u.SetError("err");
  u.SetUrl("https://h/x");
  u.SetSize("123");
  u.Sethash_md5("abc");
  EXPECT_STREQ(u.m_strError.c_str(), "err");
  EXPECT_STREQ(u.m_url.c_str(), "https://h/x");
  EXPECT_STREQ(u.m_size.c_str(), "123");
  EXPECT_STREQ(u.m_hash_md5.c_str(), "abc");
  u.m_userinfo.email = "a@b.c";
  EXPECT_STREQ(u.GeteMail().c_str(), "a@b.c");
  u.m_apppath2 = "/opt/SeyvanDownloader/SeyvanDownloader2";
  EXPECT_STREQ(u.GetAppPathStep2().nom_total(), "/opt/SeyvanDownloader/SeyvanDownloader2");
  // The flag has no field of its own in this interface: a version text that is not empty means a
  // new version, and an empty one takes it back.
  u.SetNewVersion("209");
  EXPECT_TRUE(u.IsNewVersion());
  u.SetNewVersion("");
  EXPECT_FALSE(u.IsNewVersion());
  // Opened after construction, or the constructor's two flag=0 lines would be in the list as well.
  LogCapture cap;
  u.SetNoSendFilesDevice(true);
  u.SetNoSendReportsDevice(true);
  EXPECT_TRUE(u.GetNoSendFilesDevice());
  EXPECT_TRUE(u.GetNoSendReportsDevice());
  EXPECT_EQ(Texts(cap), (std::vector<std::string>{"TManagerUtils_base::SetNoSendFilesDevice() . flag=1",
                                                  "TManagerUtils_base::SetNoSendReportsDevice() . flag=1"}));
  u.Init_Vars_Globals(nullptr);
  EXPECT_EQ(g_manager_comm, nullptr);
  EXPECT_STREQ(TManagerUtils_base::GetCurrentInstallDevice(nullptr).c_str(), "No Linked");
  TManagerUtils_base::SetHeaderApp("K2P");
  EXPECT_STREQ(TManagerUtils_base::GetHeaderApp().c_str(), "K2P");
}

// The product is the text before the first colon, with nothing trimmed: "Orvela Vessa :E:" gives
// "Orvela Vessa " with its last space. Without a colon the whole name is returned, and a colon in
// front gives an empty text.
TEST_F(Session, ProductFromName) {
  struct Case {
    const char* name;
    const char* product;
  } cases[] = {
      {"Seyvan : Alder", "Seyvan "},
      {"Orvela Vessa :E:", "Orvela Vessa "},
      {"NoColon", "NoColon"},
      {":lead", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(TManagerUtils_base::GetProductFromNom(c.name).c_str(), c.product);
}

// Reads the globals without setting them first, so a test in the same process that changes one and
// does not put it back shows up here.
TEST_F(Session, GlobalsStartAsDesigned) {
  EXPECT_EQ(DEFAULT_INTEGRITY_CHECK_TYPE, 2);
  EXPECT_EQ(integrity_type.load(), 2);
  EXPECT_FALSE(end_app.load());
  EXPECT_STREQ(InstallWizard_Setup, "setup_SeyvanDownloader.exe");
  EXPECT_STREQ(InstallWizard_Setup_step2, "setup_SeyvanDownloader.exe");
}

// Each process-wide name is its member of the one object, and the reset puts the
// run's settings and statistics back while the error record, the run tag and the
// managers' pointers stay with their owners.
TEST_F(Session, GlobalsAreOneObjectAndResetTogether) {
  // Addresses are compared, not values: a second copy of a variable could hold an equal value and
  // still drift apart later.
  EXPECT_EQ(&server_www_com, &g_downloader_globals.server_www_com);
  EXPECT_EQ(&downloader_errorCode, &g_downloader_globals.downloader_errorCode);
  EXPECT_EQ(&end_app, &g_downloader_globals.end_app);
  EXPECT_EQ(&g_canvas, &g_downloader_globals.g_canvas);

  server_www_com = "host.test";
  // The settings are given values other than their start values, here 0 against the default 2, so
  // that the checks after the reset can tell a reset from a field that was skipped.
  integrity_type = 0;
  end_app = true;
  server_login_check_test_mode = true;
  downloader_user = "u";
  downloader_version = "208";
  downloader_os = downloader_osType = downloader_osEdition = downloader_osBldVersion = "x";
  downloader_numdevices = 2;
  downloader_typedevices = 11;
  downloader_languageCode = 178;
  downloader_language = "es";
  downloader_numretries = 3;
  DString unused;
  // The record keeps the first error of a run, so it is emptied before 73113 is put in.
  TManagerUtils_base::ResetErrorFlags(unused);
  TManagerUtils_base::ManageError(73113, "file", "dev");
  // The run tag is process-wide and outlives ResetSettings, so the old one is kept here and put
  // back at the end of the test.
  const DString tag = TManagerUtils_base::GetHeaderApp();
  TManagerUtils_base::SetHeaderApp("Q7Z");

  g_downloader_globals.ResetSettings();

  EXPECT_STREQ(server_www_com.c_str(), "");
  EXPECT_EQ(integrity_type.load(), DEFAULT_INTEGRITY_CHECK_TYPE);
  EXPECT_FALSE(end_app.load());
  EXPECT_FALSE(server_login_check_test_mode.load());
  for (const DString* text : {&downloader_user, &downloader_version, &downloader_os, &downloader_osType,
                              &downloader_osEdition, &downloader_osBldVersion, &downloader_language}) {
    EXPECT_STREQ(text->c_str(), "");
  }
  EXPECT_EQ(downloader_numdevices, 0);
  EXPECT_EQ(downloader_typedevices, 0);
  EXPECT_EQ(downloader_languageCode, 0);
  EXPECT_EQ(downloader_numretries, 0);
  // Starts at 0, so 73113 below must have come out of the record.
  int code = 0;
  DString file, device;
  TManagerUtils_base::GetErrorRecord(code, file, device);
  EXPECT_EQ(code, 73113);
  EXPECT_STREQ(TManagerUtils_base::GetHeaderApp().c_str(), "Q7Z");

  // What the reset leaves alone has to be cleared by hand, or the error and the tag would pass to
  // the next test.
  TManagerUtils_base::ResetErrorFlags(unused);
  TManagerUtils_base::SetHeaderApp(tag.c_str());
}

// ---------------------------------------------------------------------------
// Languages.

// The wizard's objects and its run counters live in the same one object; the
// counters go back to their start values with the settings, the objects are
// their owners' to clear.
TEST_F(Session, WizardObjectsAndCountersAreInTheOneObject) {
  EXPECT_EQ(&myapp, &g_downloader_globals.myapp);
  EXPECT_EQ(&times, &g_downloader_globals.times);
  EXPECT_EQ(&InstallWizard_App, &g_downloader_globals.InstallWizard_App);
  EXPECT_EQ(&Form_InstallWizard, &g_downloader_globals.Form_InstallWizard);
  EXPECT_EQ(&g_manager_devices, &g_downloader_globals.g_manager_devices);
  EXPECT_EQ(&devices_refresh_times, &g_downloader_globals.devices_refresh_times);

  times = 4;
  devices_refresh_times.store(6);
  ResetSessionGlobals();
  EXPECT_EQ(times, 0);
  // This counter starts at -1, not at 0 like times, so clearing the two alike would be wrong.
  EXPECT_EQ(devices_refresh_times.load(), -1);
}

// 59, 60 and 179 stand next to known ids and show that the id has to match exactly. Zero, negative
// and unknown ids give "en" and not an empty code.
TEST_F(Session, CodeOfEachLanguageId) {
  struct Case {
    int id;
    const char* code;
  } cases[] = {
      {44, "ca"},  {56, "nl"},  {58, "en"}, {80, "fr"}, {89, "de"},  {100, "he"}, {110, "it"}, {151, "pl"},
      {152, "pt"}, {178, "es"}, {59, "en"}, {60, "en"}, {179, "en"}, {0, "en"},   {-1, "en"},
  };
  for (const Case& c : cases) EXPECT_STREQ(TManagerUtils_base::GetIdiomaFromCode(c.id).c_str(), c.code) << c.id;
}

// The match is exact and in lower case: "ES" is not "es" and gets id 58 and "en-us". The address
// code for English is "en-us", while the language code stays "en".
TEST_F(Session, SetIdiomaAndTheAddressCode) {
  struct Case {
    const char* code;
    int id;
    const char* url;
  } cases[] = {
      {"es", 178, "es"},
      {"fr", 80, "fr"},
      {"de", 89, "de"},
      {"ca", 44, "ca"},
      {"pl", 151, "pl"},
      {"he", 100, "he"},
      {"it", 110, "it"},
      {"nl", 56, "nl"},
      {"pt", 152, "pt"},
      {"en", 58, "en-us"},
      {"ES", 58, "en-us"},
      {"en-us", 58, "en-us"},
      {"", 58, "en-us"},
      // A crafted code from the launch data never reaches an address.
      {"../../evil?x=", 58, "en-us"},
      {"es/../x", 58, "en-us"},
  };
  // One object serves all the rows, so a row also fails if the id of the row before is left over,
  // as with "en" right after "pt".
  TManagerUtils_base u(nullptr, 650, 58);
  for (const Case& c : cases) {
    u.SetIdioma(c.code);
    EXPECT_EQ(u.m_language_code, c.id) << c.code;
    // The code is kept just as it was given, even when it is unknown. An address therefore has to
    // be built from GetUrlIdioma, which answers from a fixed set, and not from GetIdioma.
    EXPECT_STREQ(u.GetIdioma().c_str(), c.code);
    EXPECT_STREQ(u.GetUrlIdioma().c_str(), c.url) << c.code;
  }
}

TEST_F(Session, SupportAddressFromTheDeploymentSetting) {
  // Loaded before the session is made. The address is the setting followed by "hc/", the address
  // code and "/"; the setting already ends in a slash, so "es" gives /support/hc/es/.
  Deployment("SupportUrl=https://127.0.0.1:9/support/\n");
  TManagerUtils_base u(nullptr, 650, 58);
  struct Case {
    const char* code;
    const char* url;
  } cases[] = {
      {"es", "https://127.0.0.1:9/support/hc/es/"},
      {"en", "https://127.0.0.1:9/support/hc/en-us/"},
      {"x/../../y", "https://127.0.0.1:9/support/hc/en-us/"},
  };
  for (const Case& c : cases) {
    u.SetIdioma(c.code);
    EXPECT_STREQ(u.GetSupportUrl().c_str(), c.url) << c.code;
  }
}

TEST_F(Session, StatisticsSwitch) {
  {
    LogCapture cap;
    // With no hub registered both calls answer false. Only UseStatusInformation traces, since the
    // list below holds a single line.
    EXPECT_FALSE(TManagerUtils_base::CheckStatusInformation());
    EXPECT_FALSE(TManagerUtils_base::UseStatusInformation("InfoUser"));
    EXPECT_EQ(Texts(cap),
              std::vector<std::string>{"---------------> statusInformation->InfoUser . statusInformation=NULL"});
  }
  TVisor_Orvela visor;
  TDatos_Orvela datos(&visor);
  // From here the static switch finds a hub, yet the answer stays false until the hub's statistics
  // pointer is set.
  visor.SetDatosC(&datos);
  EXPECT_FALSE(TManagerUtils_base::UseStatusInformation("InfoUser"));  // a hub without statistics
  // Only the pointer is looked at: the object is never used by the switch.
  alignas(TStatusInformation) static unsigned char place[sizeof(TStatusInformation)];
  // Storage of the right size and alignment in which no object was built: enough for a test
  // against null, but any member call through this pointer would be undefined.
  datos.statusInformation = reinterpret_cast<TStatusInformation*>(place);
  {
    LogCapture cap;
    EXPECT_TRUE(TManagerUtils_base::CheckStatusInformation());
    EXPECT_TRUE(TManagerUtils_base::UseStatusInformation("DeviceInstall"));
    EXPECT_EQ(Texts(cap), std::vector<std::string>{
                              "---------------> statusInformation->DeviceInstall . USE_STATUS_INFORMATION=activado"});
  }
  // Taken back before datos and visor are destroyed, so that no destructor meets a pointer to
  // storage without an object.
  datos.statusInformation = nullptr;
}

// ---------------------------------------------------------------------------
// Registry.

TEST_F(Session, FirstRunThenTheFtpKey) {
  // Stays null through the failed reads below: a read that finds nothing must not turn the target
  // into an empty text.
  DString v;
  EXPECT_FALSE(TManagerUtils_base::GetValue(v, u"Language", kMain));
  EXPECT_FALSE(TManagerUtils_base::GetValue(v, u"Version", kMain));
  EXPECT_TRUE(v.is_null());
  EXPECT_STREQ(TManagerUtils_base::GetLanguageFromRegistry().c_str(), "en");
  // Without the key nothing is written (the key is not created here).
  TManagerUtils_base::SetValue("178", u"Language", kMain);
  EXPECT_FALSE(TManagerUtils_base::GetValue(v, u"Language", kMain));

  // Called twice on purpose: the second call finds both keys and must do no harm.
  TManagerUtils_base::InitFTPRegistry();
  TManagerUtils_base::InitFTPRegistry();
  EXPECT_EQ(plat::RegKeyExists(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader"), ERROR_SUCCESS);
  EXPECT_EQ(plat::RegKeyExists(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader\\FTP"), ERROR_SUCCESS);
  // The key exists, the value not yet.
  EXPECT_FALSE(TManagerUtils_base::GetValue(v, u"Language", kMain));
  // The same call as before the key existed; now the write takes effect.
  TManagerUtils_base::SetValue("178", u"Language", kMain);
  TManagerUtils_base::SetValue("192.168.1.20", u"IP", kFtp);
  ASSERT_TRUE(TManagerUtils_base::GetValue(v, u"Language", kMain));
  EXPECT_STREQ(v.c_str(), "178");
  // The registry holds the numeric id as text, and "178" is turned into the language code "es" on
  // reading.
  EXPECT_STREQ(TManagerUtils_base::GetLanguageFromRegistry().c_str(), "es");
  DString ip;
  ASSERT_TRUE(TManagerUtils_base::GetValue(ip, u"IP", kFtp));
  EXPECT_STREQ(ip.c_str(), "192.168.1.20");
  // A target that is not empty is left alone: true while the key exists.
  DString kept("kept");
  // The result is not "value found": a missing value gives false with an empty target and true
  // with a filled one. A caller that wants to know whether the value was there has to pass an
  // empty DString.
  EXPECT_TRUE(TManagerUtils_base::GetValue(kept, u"Missing", kMain));
  EXPECT_STREQ(kept.c_str(), "kept");
  // Without the key the answer is false, even though the target holds text.
  EXPECT_FALSE(TManagerUtils_base::GetValue(kept, u"Language", u"SOFTWARE\\Nothing"));
  // Stored as REG_SZ with its terminating unit.
  plat::RegValue raw;
  ASSERT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", "Language", &raw), ERROR_SUCCESS);
  EXPECT_EQ(raw.type, REG_SZ);
  // Three units and the zero unit, 8 bytes.
  EXPECT_EQ(raw.data, Utf16Le(u"178"));
}

TEST_F(Session, LanguageValueThatIsNotANumber) {
  // The whole text has to be a known id. "178x" is not cut down to 178, "99999999999" does not fit
  // a 32-bit int, and "233" is a number that names no language; all of them fall back to "en".
  struct Case {
    const char* stored;
    const char* code;
  } cases[] = {{"58", "en"}, {"178", "es"},         {"89", "de"},   {"abc", "en"}, {"178x", "en"},
               {"", "en"},   {"99999999999", "en"}, {"-178", "en"}, {"233", "en"}};
  // Without the key SetValue would store nothing, and the rows that expect "en" would pass for the
  // wrong reason.
  TManagerUtils_base::InitFTPRegistry();
  for (const Case& c : cases) {
    TManagerUtils_base::SetValue(c.stored, u"Language", kMain);
    EXPECT_STREQ(TManagerUtils_base::GetLanguageFromRegistry().c_str(), c.code) << c.stored;
  }
}

TEST_F(Session, ValuesOfAnyLengthAndShape) {
  // 299 characters and the terminator: 600 bytes, read whole.
  std::u16string longText;
  for (int i = 0; i < 299; ++i) longText.push_back(static_cast<char16_t>(u'a' + i % 26));
  // The text is plain ASCII, so narrowing each unit gives its UTF-8 form.
  std::string longUtf8(longText.begin(), longText.end());
  Raw("SOFTWARE\\SeyvanDownloader", "OtherUnitsPaths", REG_SZ, Utf16Le(longText));
  DString v;
  ASSERT_TRUE(TManagerUtils_base::GetValue(v, u"OtherUnitsPaths", kMain));
  EXPECT_EQ(std::string(v.c_str()), longUtf8);

  // A list of several extra folders written and read back whole.
  std::string list;
  // Ten entries of 29 characters and two of 30 make 350, longer than the text before, and they
  // replace it under the same name.
  for (int i = 0; i < 12; ++i) list += "/media/user/folder number " + std::to_string(i) + "/;";
  TManagerUtils_base::SetValue(list.c_str(), u"OtherUnitsPaths", kMain);
  DString back;
  ASSERT_TRUE(TManagerUtils_base::GetValue(back, u"OtherUnitsPaths", kMain));
  EXPECT_EQ(std::string(back.c_str()), list);

  // Reading goes by the bytes and not by the declared type: REG_DWORD data 41 00 42 00 gives "AB".
  // A last odd byte is dropped, so 7 bytes give "abc" and a single byte gives an empty text. Empty
  // data still counts as read.
  struct Case {
    const char* name;
    DWORD type;
    std::string data;
    std::string text;
  } cases[] = {
      {"odd length", REG_SZ, Utf16Le(u"abc", false) + "d", "abc"},
      {"no terminator", REG_SZ, Utf16Le(u"xyz", false), "xyz"},
      {"stops at the first zero", REG_SZ, Utf16Le(u"ab") + Utf16Le(u"cd"), "ab"},
      {"empty data", REG_SZ, std::string(), ""},
      {"one byte", REG_SZ, std::string("Q"), ""},
      {"number type read as text", REG_DWORD, std::string("A\0B\0", 4), "AB"},
      {"accents", REG_SZ, Utf16Le(u"Canci\u00f3n \u05e9"), "Canci\xc3\xb3n \xd7\xa9"},
  };
  for (const Case& c : cases) {
    Raw("SOFTWARE\\SeyvanDownloader", "Odd", c.type, c.data);
    // A new target for each row, because GetValue leaves a filled one alone and the first row's
    // text would stay.
    DString t;
    const bool ok = TManagerUtils_base::GetValue(t, u"Odd", kMain);
    EXPECT_TRUE(ok) << c.name;
    EXPECT_EQ(std::string(t.c_str()), c.text) << c.name;
  }
  // A lone surrogate is not a character: the text around it is kept, nothing past the data is read.
  Raw("SOFTWARE\\SeyvanDownloader", "Odd", REG_SZ, Utf16Le(std::u16string(u"a") + char16_t(0xd800) + u"b"));
  DString t;
  EXPECT_TRUE(TManagerUtils_base::GetValue(t, u"Odd", kMain));
  const std::string s = t.c_str();
  // Only the two ends are checked; what stands between them for the lone surrogate is left open.
  EXPECT_EQ(s.front(), 'a');
  EXPECT_EQ(s.back(), 'b');
}

TEST_F(Session, PasswordIsStoredOnlySealed) {
  // SetValue writes only under a key that exists, so the FTP key is made first.
  TManagerUtils_base::InitFTPRegistry();
  const char* secret = "SECRETPASS42";
  LogCapture cap;
  TManagerUtils_base::SetValue(secret, u"Password", kFtp);
  // Read through the platform layer, because GetValue would open the sealed text and hide what is
  // really stored.
  plat::RegValue raw;
  ASSERT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader\\FTP", "Password", &raw), ERROR_SUCCESS);
  std::string stored;
  // Takes the low byte of each unit up to the zero unit, which is enough for ASCII text. The test
  // on i + 1 keeps the loop inside data of odd length.
  for (size_t i = 0; i + 1 < raw.data.size(); i += 2) {
    if (raw.data[i] == 0 && raw.data[i + 1] == 0) break;
    stored.push_back(raw.data[i]);
  }
  EXPECT_TRUE(plat::IsProtectedText(stored)) << stored;
  // Neither the text nor its UTF-16 form, nor their hexadecimal forms, are in the hive file.
  const std::string hive = Hive();
  // An empty hive would let all the searches below succeed without proving anything.
  ASSERT_FALSE(hive.empty());
  // Two lower-case digits for each byte, high half first: 'S' is 0x53 and gives "53".
  auto hex = [](const std::string& b) {
    static const char* d = "0123456789abcdef";
    std::string h;
    for (unsigned char c : b) {
      h.push_back(d[c >> 4]);
      h.push_back(d[c & 15]);
    }
    return h;
  };
  // Without the terminator, so that the text is also found in the middle of longer data.
  const std::string u16 = Utf16Le(u"SECRETPASS42", false);
  for (const std::string& needle : {std::string(secret), u16, hex(secret), hex(u16)}) {
    EXPECT_EQ(hive.find(needle), std::string::npos);
    std::string upper = hex(needle);
    // The cast to unsigned char is needed because toupper is undefined for a negative char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(hive.find(upper), std::string::npos);
  }
  DString back;
  ASSERT_TRUE(TManagerUtils_base::GetValue(back, u"Password", kFtp));
  EXPECT_STREQ(back.c_str(), secret);
  // A plain value left by an older version is read as it is.
  Raw("SOFTWARE\\SeyvanDownloader\\FTP", "Password", REG_SZ, Utf16Le(u"LEGACYPW"));
  DString legacy;
  ASSERT_TRUE(TManagerUtils_base::GetValue(legacy, u"Password", kFtp));
  EXPECT_STREQ(legacy.c_str(), "LEGACYPW");
  // A sealed text that does not open reads as nothing.
  Raw("SOFTWARE\\SeyvanDownloader\\FTP", "Password", REG_SZ, Utf16Le(u"SEYVAN-PROTECTED:1:00112233"));
  DString broken;
  // The marker at the front decides: marked text that does not open is a failed read. Handing it
  // back as plain text would make the marker itself pass for the password.
  EXPECT_FALSE(TManagerUtils_base::GetValue(broken, u"Password", kFtp));
  EXPECT_TRUE(broken.is_null());
  // No value ever reached the trace.
  for (const std::string& l : cap.Lines()) {
    EXPECT_EQ(l.find(secret), std::string::npos) << l;
    EXPECT_EQ(l.find("LEGACYPW"), std::string::npos) << l;
  }
}

// The store reads a key path with '/' for '\\', doubled separators and any
// letter case as the same key: every spelling of the FTP key that reaches the
// password's value seals it.
TEST_F(Session, PasswordIsSealedUnderEverySpellingOfItsKey) {
  TManagerUtils_base::InitFTPRegistry();
  const char16_t* const spellings[] = {
      u"SOFTWARE/SeyvanDownloader/FTP",    u"SOFTWARE\\SeyvanDownloader\\\\FTP", u"\\software\\seyvandownloader\\ftp\\",
      u"/SOFTWARE//SeyvanDownloader/FTP/", u"SOFTWARE\\SeyvanDownloader/FTP",
  };
  int i = 0;
  for (const char16_t* key : spellings) {
    // A different secret for each spelling, or a write that went nowhere could pass on the value
    // left by the spelling before.
    const std::string secret = "SPELLSECRET" + std::to_string(i++);
    TManagerUtils_base::SetValue(secret.c_str(), u"password", key);
    plat::RegValue raw;
    ASSERT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader\\FTP", "Password", &raw),
              ERROR_SUCCESS);
    std::string stored;
    // Stops at the first zero unit or at the end of the data, whichever comes first.
    for (size_t b = 0; b + 1 < raw.data.size() && (raw.data[b] != 0 || raw.data[b + 1] != 0); b += 2) {
      stored.push_back(raw.data[b]);
    }
    EXPECT_TRUE(plat::IsProtectedText(stored)) << stored;
    EXPECT_EQ(stored.find(secret), std::string::npos);
    DString back;
    // Read under the usual spelling first, then under the spelling used for writing with the value
    // name in capitals: both must reach the same value and open it.
    ASSERT_TRUE(TManagerUtils_base::GetValue(back, u"Password", kFtp));
    EXPECT_EQ(std::string(back.c_str()), secret);
    DString again;
    ASSERT_TRUE(TManagerUtils_base::GetValue(again, u"PASSWORD", key));
    EXPECT_EQ(std::string(again.c_str()), secret);
  }
  // Another key's "Password" is an ordinary value.
  TManagerUtils_base::SetValue("plain", u"Password", kMain);
  DString other;
  ASSERT_TRUE(TManagerUtils_base::GetValue(other, u"Password", kMain));
  EXPECT_STREQ(other.c_str(), "plain");
  // The raw bytes show that this one is stored in the clear: sealing depends on the key together
  // with the value name, not on the name alone.
  plat::RegValue raw;
  ASSERT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader", "Password", &raw), ERROR_SUCCESS);
  EXPECT_EQ(raw.data, Utf16Le(u"plain"));
}

TEST_F(Session, PasswordIsNotStoredWhenItCannotBeSealed) {
  // The FTP key must exist, or the missing password below would prove only that SetValue had no
  // key to write to.
  TManagerUtils_base::InitFTPRegistry();
  // A key file that is not the user's private file is refused: no key, no sealing.
  const std::string keyFile = plat::RegistryUserFolder() + "/user.key";
  ASSERT_TRUE(sandbox::WriteFile(keyFile, std::string(32, 'k')));
  // Set explicitly, since the mode of a new file depends on the umask; 0644 lets group and others
  // read it.
  ASSERT_EQ(chmod(keyFile.c_str(), 0644), 0);
  std::string probe;
  // Checks that sealing really fails here, as the rest of the test means nothing otherwise.
  ASSERT_FALSE(plat::ProtectForUser("x", &probe));
  LogCapture cap;
  TManagerUtils_base::SetValue("OPENTEXT", u"Password", kFtp);
  plat::RegValue raw;
  // The value must be absent altogether: when sealing fails there is no fallback to plain text,
  // and the trace names the value without its content.
  EXPECT_EQ(plat::RegQueryValue(HKEY_CURRENT_USER, "SOFTWARE\\SeyvanDownloader\\FTP", "Password", &raw),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Hive().find("OPENTEXT"), std::string::npos);
  EXPECT_TRUE(cap.Contains("TManagerUtils_base::SetValue . not stored, the value cannot be sealed: Password"));
  EXPECT_FALSE(cap.Contains("OPENTEXT"));
  // Other values of the key are written as usual.
  TManagerUtils_base::SetValue("10.0.0.2", u"IP", kFtp);
  DString ip;
  // A failed sealing concerns the password only; the IP under the same key is still stored and
  // read.
  EXPECT_TRUE(TManagerUtils_base::GetValue(ip, u"IP", kFtp));
  EXPECT_STREQ(ip.c_str(), "10.0.0.2");
}

}  // namespace
