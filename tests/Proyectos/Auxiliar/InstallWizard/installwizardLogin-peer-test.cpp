// The launch parameter's envelope and the automatic login against the
// web-service stand-in, with envelopes made by launchparam.py: the error codes,
// the record's size bound, padding, quoted records, escaped envelopes, what the
// service receives, the one retry, and that no secret reaches the log.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "ModulosComunes/DriveSandbox.h"
#include "SessionGlobals.h"
#include "TDeploymentSettings.h"
#include "TManagerComm.h"
#include "TManagerUtils.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "TraceLines.h"
#include "WebServiceFixture.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "installwizard.h"
#include "peers/PeerProcess.h"

namespace {

// 31 characters, as the deployment's key; a test key only.
const char* const kKey = "launch param test key 0123456AB";

// Reads the session's error record, which is static, and drops the file and device that come with
// the code.
int RecordedCode() {
  int code = 0;
  DString file, device;
  TSessionErrorRecord::GetErrorRecord(code, file, device);
  return code;
}

// The record outlives a test, so it is cleared before and after each one, and between cases that
// share a frame. The text handed back is not needed.
void ResetRecord() {
  DString text;
  TSessionErrorRecord::ResetErrorFlags(text);
}

// Seals with the same kKey that the sandbox's deployment gets, or the program could not open the
// result. A failure is reported, but the test goes on with whatever param holds.
std::string Param(const std::vector<std::string>& args) {
  std::string param, error;
  EXPECT_TRUE(peers::MakeLaunchParam(kKey, args, &param, &error)) << error;
  return param;
}

// The envelope alone (what GetInstallParams leaves of the parameter).
std::string Envelope(const std::vector<std::string>& args) {
  std::vector<std::string> a = args;
  a.push_back("--no-prefix");
  return Param(a);
}

class LaunchLogin : public DriveSandboxTest {
 protected:
  static void SetUpTestSuite() { webservice_fixture::StartForSuite(ws_, kKey); }
  static void TearDownTestSuite() { webservice_fixture::StopForSuite(ws_); }

  void SetUp() override {
    DriveSandboxTest::SetUp();
    // A fatal failure here skips the test's body but TearDown still runs, so TearDown has to cope
    // with members that were not set yet.
    ASSERT_NE(ws_, nullptr);
    ::mkdir(Path("c/data").c_str(), 0700);
    ::mkdir(Path("c/data/SeyvanDownloader").c_str(), 0700);
    // Names the folder just made, in the program's drive form. The setting is static and is
    // emptied again in TearDown.
    TStringNomFitx::Set_this_Path_de_AppData("C:/data/SeyvanDownloader", false);
    // The returned object keeps the deployment setting in force while it lives, so it is held
    // until TearDown.
    deployment_ = webservice_fixture::PointDeploymentAt(*ws_, Path("deployment.cfg"), kKey);
    ASSERT_NE(deployment_, nullptr);
    SetScale("0.001");
    // Must come after the deployment is in place, so that the settings are read from it and not
    // kept from before.
    TDeploymentSettings::Reload();
    // No entry unit runs in these tests, so the global host that the requests go to is set by
    // hand.
    server_www_com = ws_->Text("host").c_str();
    downloader_version = "208";
    tracelines::UseTag(1);
    ResetRecord();
    // Drops the answers an earlier test may have scripted and empties the request log.
    Script("{}");
    frame_ = std::make_unique<MyFrame_base>();
    frame_->m_manager_utils = new TManagerUtils(nullptr, 650, 58);
    frame_->m_manager_comm = new TManagerComm();
  }
  void TearDown() override {
    // The frame goes first, while the deployment, the globals and the sandbox it worked with still
    // stand.
    frame_.reset();
    ResetRecord();
    ResetSessionGlobals();
    deployment_.reset();
    // Reloaded once the deployment is released, so that this test's settings do not stay behind
    // for later ones.
    TDeploymentSettings::Reload();
    TStringNomFitx::Set_this_Path_de_AppData("", false);
    DriveSandboxTest::TearDown();
  }

  // Clears the log as well, so request counts start from zero after each call.
  void Script(const std::string& json) {
    std::string error;
    ASSERT_TRUE(ws_->SetScript(json, &error)) << error;
    ws_->ResetLog();
  }

  // Returns the logged requests of any func, not just LOGINCHECK, so a check of the size also
  // catches a stray call.
  std::vector<peers::Json> Logins() const { return ws_->RequestLog("func"); }

  static peers::PeerProcess* ws_;
  std::unique_ptr<MyFrame_base> frame_;

 private:
  std::unique_ptr<ScopedEnv> deployment_;
};

peers::PeerProcess* LaunchLogin::ws_ = nullptr;

// ---------------------------------------------------------------------------

TEST_F(LaunchLogin, AGoodEnvelopeStoresTheSessionAndTheServiceGetsItsValues) {
  LogCapture cap;
  const std::string env = Envelope({"--set", "Idioma=es"});
  TStringErr_i err;
  ASSERT_TRUE(frame_->AutoLogin(DString(env.c_str()), err)) << err.c_str();
  EXPECT_TRUE(err.is_null());
  TManagerUtils& u = *frame_->m_manager_utils;
  // The login sets the global downloader_user as well as the manager's own fields, and both must
  // agree.
  EXPECT_STREQ(u.GetUser().c_str(), "peer.user@example.test");
  EXPECT_STREQ(downloader_user.c_str(), "peer.user@example.test");
  EXPECT_STREQ(u.GeteMail().c_str(), "peer.user@example.test");
  EXPECT_STREQ(u.GetUserName().c_str(), "peer.user@example.test");
  EXPECT_STREQ(u.GetSessionID().c_str(), "web-session-1");
  EXPECT_STREQ(u.GetToken().c_str(), "web-token-1");
  EXPECT_STREQ(u.GetIdioma().c_str(), "es");
  EXPECT_EQ(u.GetIdiomaCode(), 178);
  EXPECT_TRUE(u.m_pwd.is_null());  // the password only travels to the request

  const std::vector<peers::Json> calls = Logins();
  // Fatal, because the lines below index the first request.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["func"].Str(), "LOGINCHECK");
  EXPECT_EQ(calls[0]["query"]["usr"].Str(), "peer.user@example.test");
  EXPECT_EQ(calls[0]["query"]["pwd"].Str(), "peer-password");
  EXPECT_EQ(calls[0]["query"]["Token"].Str(), "web-token-1");
  EXPECT_EQ(calls[0]["query"]["sessionId"].Str(), "web-session-1");
  EXPECT_EQ(calls[0]["problems"].Size(), 0u);

  // Neither the envelope, nor the password, token or session id is in the log.
  for (const std::string& l : cap.Lines()) {
    // The first 24 characters are enough to search for: a log line that held a shortened envelope
    // would be caught too.
    EXPECT_EQ(l.find(env.substr(0, 24)), std::string::npos) << l;
    EXPECT_EQ(l.find("peer-password"), std::string::npos) << l;
    EXPECT_EQ(l.find("web-token-1"), std::string::npos) << l;
    EXPECT_EQ(l.find("web-session-1"), std::string::npos) << l;
  }
  // Also shows that the capture worked; with an empty log the loop above would pass without
  // testing anything.
  EXPECT_TRUE(cap.Contains("get values login - usr=peer.user@example.test - idioma=es"));
}

TEST_F(LaunchLogin, EachBadEnvelopeHasItsCodeAndStoresNothing) {
  const std::string good = Envelope({});
  std::string cut = good;
  // Losing one character leaves a length that is no multiple of four, for example 200 becoming
  // 199.
  cut.erase(cut.size() / 2, 1);                         // one Base64 character skipped on the way
  // 24 characters, two of them padding, give 24 / 4 * 3 - 2 = 16 bytes.
  std::string shortBytes = "AAAAAAAAAAAAAAAAAAAAAA==";  // 16 bytes: an IV and no ciphertext
  // The rows follow the order in which an envelope is opened, and the code tells how far it got:
  // 7310704 for nothing given, 7310701 before decompression, 7310702 for decompression or size,
  // 7310703 for the JSON, 73108 for a readable record that does not grant the login. The first
  // four codes share one text, so the code alone tells them apart.
  struct Case {
    const char* name;
    std::string envelope;
    int code;
    const char* text;
  } cases[] = {
      {"empty", "", 7310704, "Txt.MgrComm.Err.ExeData.IncorrectFormat"},
      {"not Base64", "this is no envelope!", 7310701, "Txt.MgrComm.Err.ExeData.IncorrectFormat"},
      {"a character skipped", cut, 7310701, "Txt.MgrComm.Err.ExeData.IncorrectFormat"},
      {"16 bytes", shortBytes, 7310701, "Txt.MgrComm.Err.ExeData.IncorrectFormat"},
      {"not zlib", Envelope({"--no-compress"}), 7310702, "Txt.MgrComm.Err.ExeData.IncorrectFormat"},
      {"8,193 bytes", Envelope({"--pad-to", "8193"}), 7310702, "Txt.MgrComm.Err.ExeData.IncorrectFormat"},
      {"not JSON", Envelope({"--text", "loginOK=true"}), 7310703, "Txt.MgrComm.Err.ExeData.IncorrectFormat"},
      {"a JSON array", Envelope({"--text", "[1,2]"}), 7310703, "Txt.MgrComm.Err.ExeData.IncorrectFormat"},
      {"loginOK as text", Envelope({"--set", "loginOK=\"true\""}), 73108, "Txt.MgrComm.Err.Login.KO"},
      {"loginOK false", Envelope({"--set", "loginOK=false"}), 73108, "Txt.MgrComm.Err.Login.KO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the two resets a case could pass on the code of the case before it, or fail on its
    // requests.
    ResetRecord();
    ws_->ResetLog();
    LogCapture cap;
    TStringErr_i err;
    EXPECT_FALSE(frame_->AutoLogin(DString(c.envelope.c_str()), err));
    EXPECT_STREQ(err.c_str(), c.text);
    EXPECT_EQ(RecordedCode(), c.code);
    EXPECT_TRUE(frame_->m_manager_utils->GetUser().is_null());
    EXPECT_TRUE(frame_->m_manager_utils->GetSessionID().is_null());
    // A bad envelope is refused before any request goes out.
    EXPECT_TRUE(Logins().empty());
    // An empty text is found in every line, so the empty envelope would fail this search; the size
    // check leaves it out.
    if (c.envelope.size() > 8) {
      for (const std::string& l : cap.Lines()) EXPECT_EQ(l.find(c.envelope), std::string::npos) << l;
    }
  }
}

TEST_F(LaunchLogin, TheRecordMayReachExactly8192Bytes) {
  TStringErr_i err;
  // Together with the 8,193-byte case above, this pins the bound from both sides.
  EXPECT_TRUE(frame_->AutoLogin(DString(Envelope({"--pad-to", "8192"}).c_str()), err)) << err.c_str();
  EXPECT_EQ(Logins().size(), 1u);
}

TEST_F(LaunchLogin, EveryPaddingOfTheEnvelopeOpens) {
  // The envelope is IV plus whole blocks; its Base64 ends in "", "=" or "=="
  // as the number of blocks goes.
  bool seen[3] = {false, false, false};
  std::string noise;
  // A fixed seed makes each run build the same texts.
  unsigned v = 12345;
  // Stops once the three endings were seen; 120 characters is the limit after which the test gives
  // up and the last check fails.
  for (int extra = 0; extra < 120 && !(seen[0] && seen[1] && seen[2]); ++extra) {
    // Text that zlib cannot shrink, so the stream grows with it.
    v = v * 1103515245u + 12345u;
    // Takes the higher bits because the low bits of such a generator repeat after a short period;
    // the remainder 0 to 25 gives a letter from a to z.
    noise.push_back(static_cast<char>('a' + (v >> 16) % 26));
    const std::string env = Envelope({"--set", "Note=" + noise});
    // With 16-byte blocks, 32 bytes leave 2 over when divided by 3 and end in one "=", 48 leave
    // none and end without, 64 leave 1 and end in "==". The size check keeps size() - 2 from
    // wrapping round.
    const int pads = env.size() >= 2 && env.substr(env.size() - 2) == "==" ? 2 : (env.back() == '=' ? 1 : 0);
    if (seen[pads]) continue;
    seen[pads] = true;
    SCOPED_TRACE(pads);
    DString record;
    // Opened directly first, so a failure here points at the envelope and not at the login built
    // on it.
    EXPECT_EQ(OpenLaunchEnvelope(DString(env.c_str()), kKey, record), 0);
    EXPECT_NE(std::string(record.c_str()).find("\"loginOK\":true"), std::string::npos);
    TStringErr_i err;
    EXPECT_TRUE(frame_->AutoLogin(DString(env.c_str()), err)) << err.c_str();
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST_F(LaunchLogin, QuotedRecordsAndPasswordsWithQuotesLogIn) {
  // The quoting of the record has to be undone without touching the password's own characters: the
  // last one is the four characters a, backslash, quote, b, and must arrive exactly so.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* pwd;
  } cases[] = {
      {"record quoted once more", {"--quote-escape"}, "peer-password"},
      {"password with a quote", {"--set", "Pwd=pa\"ss"}, "pa\"ss"},
      {"password with a backslash and a quote", {"--set", "Pwd=a\\\"b"}, "a\\\"b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ws_->ResetLog();
    TStringErr_i err;
    ASSERT_TRUE(frame_->AutoLogin(DString(Envelope(c.args).c_str()), err)) << err.c_str();
    const std::vector<peers::Json> calls = Logins();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["query"]["pwd"].Str(), c.pwd);
    EXPECT_EQ(calls[0]["query"]["usr"].Str(), "peer.user@example.test");
  }
}

TEST_F(LaunchLogin, APercentEscapedEnvelopeIsDecodedOnce) {
  // Find an envelope that holds '+', '/' or '=' so that escaping changes it.
  std::string env;
  // Tries sizes 150, 161, 172 and so on, and keeps the first envelope with such a character.
  for (int size = 150; size < 400; size += 11) {
    env = Envelope({"--pad-to", std::to_string(size)});
    if (env.find_first_of("+/=") != std::string::npos) break;
  }
  std::string escaped;
  for (char ch : env) {
    // These three are the only characters of Base64 besides letters and digits, so nothing else
    // needs escaping.
    if (ch == '+')
      escaped += "%2B";
    else if (ch == '/')
      escaped += "%2F";
    else if (ch == '=')
      escaped += "%3D";
    else
      escaped += ch;
  }
  // Guards the test itself: if no size gave such a character, the login below would prove nothing
  // about escaping.
  ASSERT_NE(escaped, env);
  TStringErr_i err;
  EXPECT_TRUE(frame_->AutoLogin(DString(escaped.c_str()), err)) << err.c_str();
  EXPECT_EQ(Logins().size(), 1u);
}

TEST_F(LaunchLogin, MembersOfAnotherTypeReadAsEmptyAndTheRequestStillGoes) {
  TStringErr_i err;
  // Email becomes a JSON number and Token an array. The result of the login is left unchecked on
  // purpose of scope: the test looks at what is stored and what is sent.
  frame_->AutoLogin(DString(Envelope({"--set", "Email=5", "--set", "Token=[1]"}).c_str()), err);
  EXPECT_TRUE(frame_->m_manager_utils->GetUser().is_null());
  EXPECT_TRUE(frame_->m_manager_utils->GetToken().is_null());
  const std::vector<peers::Json> calls = Logins();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["query"]["usr"].Str(), "");
}

TEST_F(LaunchLogin, LoginTriesOnceMoreWithAFreshRecord) {
  Script(R"({"answers": {"LOGINCHECK": [{"json": {"loginOK": false}}, {}]}})");
  TStringErr_i err;
  DString env(Envelope({}).c_str());
  EXPECT_TRUE(frame_->Login(env, false, err));
  // The first try's error must not survive the second try's success, neither in the text nor in
  // the record.
  EXPECT_TRUE(err.is_null()) << err.c_str();
  EXPECT_EQ(RecordedCode(), DOWNLOADER_NO_ERROR);
  EXPECT_EQ(Logins().size(), 2u);
}

TEST_F(LaunchLogin, TwoFailedTriesKeepTheLastCodeAndNameMissingParameters) {
  TStringErr_i err;
  DString empty("");
  EXPECT_FALSE(frame_->Login(empty, true, err));
  EXPECT_EQ(RecordedCode(), 7310704);
  const std::string text = err.c_str();
  // The envelope's error and the login's own are joined with nothing between them.
  EXPECT_EQ(text, "Txt.MgrComm.Err.ExeData.IncorrectFormatTxt.MgrComm.Err.Login.BadResponse No Params");

  // A single object, not a list, answers each request alike, so the second try is refused too.
  // Script also empties the log for the count below.
  Script(R"({"answers": {"LOGINCHECK": {"json": {"loginOK": false}}}})");
  ResetRecord();
  TStringErr_i err2;
  DString env(Envelope({}).c_str());
  EXPECT_FALSE(frame_->Login(env, false, err2));
  // This envelope is complete, so the remark about missing parameters must not appear.
  EXPECT_EQ(std::string(err2.c_str()).find("No Params"), std::string::npos);
  EXPECT_EQ(Logins().size(), 2u);  // exactly one retry
}

}  // namespace
