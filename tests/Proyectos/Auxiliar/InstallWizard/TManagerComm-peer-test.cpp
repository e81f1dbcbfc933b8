// The web-service requests against the web-service stand-in: the sealed query
// and its shape, the tries with their spacing, the answer check, the login and
// the product list with their codes, and what reaches the trace.
#include "TManagerComm.h"
#include "SessionGlobals.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ModulosComunes/DriveSandbox.h"
#include "TDeploymentSettings.h"
#include "TLocalization.h"
#include "TManagerCommSession.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "WebServiceFixture.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "peers/PeerProcess.h"
#include "platform/sleep.h"

namespace {

// 31 characters, as the service's key; a test key only.
const char* const kKey = "comm peer test key 0123456789AB";
// Has to agree with the "0.05" that SetUp puts in SEYVAN_TIME_SCALE, because the spacing checks of
// CommTries are worked out from this number.
constexpr double kScale = 0.05;  // policy waits: 1,000 ms become 50 ms

// Reads the code out of the run's error record; the call also wants a file and a device, which are
// dropped here.
int RecordedCode() {
  int code = 0;
  DString file, device;
  TSessionErrorRecord::GetErrorRecord(code, file, device);
  return code;
}

// The record is shared by the whole process and keeps its code until it is reset, so this runs
// before each operation whose code is checked. LoginAnswers expects 73001 after a login that
// succeeds.
void ResetRecord() {
  DString text;
  TSessionErrorRecord::ResetErrorFlags(text);
}

class CommPeer : public DriveSandboxTest {
 protected:
  static void SetUpTestSuite() { webservice_fixture::StartForSuite(ws_, kKey); }
  static void TearDownTestSuite() { webservice_fixture::StopForSuite(ws_); }

  void SetUp() override {
    DriveSandboxTest::SetUp();
    // The server pointer is null when it could not be started, and the lines below dereference it.
    ASSERT_NE(ws_, nullptr);
    ::mkdir(Path("c/data").c_str(), 0700);
    ::mkdir(Path("c/data/SeyvanDownloader").c_str(), 0700);
    TStringNomFitx::Set_this_Path_de_AppData("C:/data/SeyvanDownloader", false);
    // The returned object keeps the deployment setting in the environment for as long as it lives,
    // so it is held in a member until TearDown.
    deployment_ = webservice_fixture::PointDeploymentAt(*ws_, Path("deployment.cfg"), kKey);
    ASSERT_NE(deployment_, nullptr);
    scale_ = std::make_unique<ScopedEnv>("SEYVAN_TIME_SCALE", "0.05");
    // Comes after both environment variables are set, so that the settings are read again from
    // this test's file and not left over from an earlier one.
    TDeploymentSettings::Reload();
    server_www_com = ws_->Text("host").c_str();
    downloader_version = "208";
    ResetRecord();
    std::string error;
    // An empty script removes the answers of the test before.
    ASSERT_TRUE(ws_->SetScript("{}", &error)) << error;
    ws_->ResetLog();
    // Created last, when settings, host, version and record are all in place.
    comm_ = std::make_unique<TManagerComm>();
  }
  // Undoes SetUp with the object first. The environment goes back before the settings are
  // reloaded, since a reload in the other order would read this test's file once more.
  void TearDown() override {
    comm_.reset();
    ResetRecord();
    ResetSessionGlobals();
    scale_.reset();
    deployment_.reset();
    TDeploymentSettings::Reload();
    TStringNomFitx::Set_this_Path_de_AppData("", false);
    DriveSandboxTest::TearDown();
  }

  // Scripts the answers and then empties the log, so a test counts only the requests made after
  // this call. A failed ASSERT leaves this helper alone; the calling test goes on with the failure
  // noted.
  void Script(const std::string& json) {
    std::string error;
    ASSERT_TRUE(ws_->SetScript(json, &error)) << error;
    ws_->ResetLog();
  }

  static peers::PeerProcess* ws_;
  std::unique_ptr<TManagerComm> comm_;

 private:
  std::unique_ptr<ScopedEnv> deployment_;
  std::unique_ptr<ScopedEnv> scale_;
};

peers::PeerProcess* CommPeer::ws_ = nullptr;

const char kProducts[] = R"({
  "session": {"SessionId": "S-77aa", "Token": "T-99bb", "UserName": "Ana P\u00e9rez", "Email": "ana@example.test"},
  "files": {"alps.img": {"size": 1000}, "data.zip": {"size": 300}},
  "products": [
    {"Id": 12, "Name": "Alpes \u00e9t\u00e9", "Description": "maps", "Links": [
      {"Name": "alps", "File": "alps.img", "Path": "/documents/Maps/", "Url": "{files}alps.img",
       "Size": "{size:alps.img}", "Md5": "{md5:alps.img}", "Optional": false},
      {"Name": "data", "File": "data.zip", "Path": "/documents/Data/", "Url": "{files}data.zip",
       "Size": "{size:data.zip}", "Md5": "{md5:data.zip}", "Optional": true}]}
  ]})";

// Follows the two calls in the order the wizard needs them: the login fills the session and token
// that the product list then sends. The answers are checked first, then the same exchange as the
// server logged it.
TEST_F(CommPeer, LoginAndProductListAsTheServiceReadsThem) {
  Script(kProducts);
  DString token, session;
  TStringErr err;
  // The password holds '&', '=', '+', a blank and '%', which all have a meaning in a query. The
  // log must show it unchanged further down, which holds only if it was encoded on the way.
  ASSERT_TRUE(comm_->Server_Login_Check("ana@example.test", "p&ss=w+rd 100%", token, session, "es", err, nullptr))
      << err.c_str();
  EXPECT_STREQ(session.c_str(), "S-77aa");
  EXPECT_STREQ(token.c_str(), "T-99bb");
  EXPECT_TRUE(err.is_null());

  TUserInfo user;
  VectorS<TProduct> products(5, 5);
  ASSERT_TRUE(comm_->Server_User_Products(session, token, user, products, "es", err, nullptr)) << err.c_str();
  // The letter U+00E9 of the answer arrives as its two UTF-8 bytes, C3 A9.
  EXPECT_STREQ(user.userName.c_str(), "Ana P\xC3\xA9rez");
  EXPECT_STREQ(user.email.c_str(), "ana@example.test");
  ASSERT_EQ(products.Numero(), 1);
  const TProduct& p = products[0];
  EXPECT_EQ(p.id, 12);
  EXPECT_STREQ(p.nameweb.c_str(), "Alpes \xC3\xA9t\xC3\xA9");
  EXPECT_STREQ(p.name.c_str(), "Alpes \xC3\xA9t\xC3\xA9");  // the ANSI page is UTF-8 here
  EXPECT_STREQ(p.description.c_str(), "maps");
  ASSERT_EQ(p.links.Numero(), 2);
  EXPECT_STREQ(p.links[0].name.c_str(), "alps");
  EXPECT_STREQ(p.links[0].fileName.nom_total(), "alps.img");
  EXPECT_STREQ(p.links[0].installPath.c_str(), "/documents/Maps/");
  EXPECT_EQ(p.links[0].size, 1000);
  EXPECT_EQ(std::string(p.links[0].url.c_str()), ws_->Text("base_url") + "/files/alps.img");
  // An MD5 digest is 128 bits, hence 32 hexadecimal digits.
  EXPECT_EQ(p.links[0].md5.strlen(), 32);
  EXPECT_FALSE(p.links[0].optional);
  EXPECT_TRUE(p.links[1].optional);
  EXPECT_EQ(p.links[1].size, 300);

  const std::vector<peers::Json> log = ws_->RequestLog("func");
  // One request for each call: an answer that is accepted causes no second try.
  ASSERT_EQ(log.size(), 2u);
  DString machine;
  // The expected device id is asked from the same function the requests use, so the test does not
  // depend on the computer it runs on.
  TManagerComm::Obten_ID_Maquina(machine);
  for (const peers::Json& e : log) {
    // The first problem is read for the message only when there is one, as the list is normally
    // empty.
    EXPECT_EQ(e["problems"].Size(), 0u) << (e["problems"].Size() ? e["problems"][0].Str() : "");
    EXPECT_EQ(e["query"]["version"].Str(), "208");
    EXPECT_EQ(e["query"]["Device_product"].Str(), "Downloader");
    EXPECT_EQ(e["query"]["ptf"].Str(), "windows");
    EXPECT_EQ(e["query"]["lang"].Str(), "es");
    EXPECT_EQ(e["query"]["devid"].Str(), machine.c_str());
  }
  EXPECT_EQ(log[0]["func"].Str(), "LOGINCHECK");
  EXPECT_EQ(log[0]["query"]["usr"].Str(), "ana@example.test");
  EXPECT_EQ(log[0]["query"]["pwd"].Str(), "p&ss=w+rd 100%");
  // The login has no session yet, so Token and sessionId go out empty; the second request carries
  // the values that the first one brought.
  EXPECT_EQ(log[0]["query"]["Token"].Str(), "");
  EXPECT_EQ(log[0]["query"]["sessionId"].Str(), "");
  EXPECT_EQ(log[1]["func"].Str(), "PRODUCTSTOINSTALL");
  EXPECT_EQ(log[1]["query"]["sessionId"].Str(), "S-77aa");
  EXPECT_EQ(log[1]["query"]["Token"].Str(), "T-99bb");
  // Two requests never share their six-character nonce by more than chance.
  EXPECT_EQ(log[0]["query_items"][log[0]["query_items"].Size() - 1][1].Str().size(), 6u);
}

// Uses GetURLParams and FuncDownloadData directly, without a login, to see the query as it is
// before sealing.
TEST_F(CommPeer, PlainValuesTravelAsTheyAre) {
  TManagerComm::TManagerCommData data;
  TURLParamsInfo info;
  info.lang = "en";
  info.devid = "MY-DEV:01";
  comm_->GetURLParams("func=VERSIONUPDATE", data.url, info);
  // A device id given by the caller is kept; only an empty one is replaced, as the second half of
  // the test shows.
  EXPECT_STREQ(info.devid.c_str(), "MY-DEV:01");
  TStringErr err;
  EXPECT_TRUE(comm_->FuncDownloadData(&data, err, nullptr, true));
  const std::vector<peers::Json> log = ws_->RequestLog("func");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["problems"].Size(), 0u);
  const std::string plain = log[0]["query_plain"].Str();
  // Fixes the order of the parameters as well as their values. The prefix ends in '&' because more
  // follows it, and the ':' of the device id is expected unencoded.
  EXPECT_EQ(
      plain.rfind("func=VERSIONUPDATE&version=208&Device_product=Downloader&ptf=windows&lang=en&devid=MY-DEV:01&", 0),
      0u)
      << plain;

  TURLParamsInfo empty;
  DString url;
  comm_->GetURLParams("func=VERSIONUPDATE", url, empty);
  DString machine;
  TManagerComm::Obten_ID_Maquina(machine);
  // GetURLParams also writes to its info argument: an empty devid comes back as the id of the
  // machine.
  EXPECT_STREQ(empty.devid.c_str(), machine.c_str());
  EXPECT_EQ(std::string(url.c_str()).rfind("https://" + ws_->Text("host") + "/installwizard/index.php?par=", 0), 0u);
}

// One scripted answer with what is expected of three separate calls: the bare request, the login
// and the product list.
struct TryCase {
  const char* name;
  const char* login;     // the scripted answer of every login try
  const char* products;  // the same for the product list
  // True means only that the transfer accepted the answer. NotHexLong and OtherKey give true here,
  // and still the login and the list fail on their content.
  bool result;           // of FuncDownloadData
  // Requests that reach the server for one call. In this table a refused answer is asked for 3
  // times and an accepted one once.
  int hits;
  int loginCode;     // recorded by the login alone
  int productsCode;  // recorded by the product list alone
};

const char* const kOtherKey = "\"seal_key\": \"another key entirely, 31 chars\"";

// The lengths of the unsealed texts matter: NotHexOdd has 25 characters and cannot be read in
// pairs, NotHexShort has 14, and NotHexLong has 64, which make 32 bytes. Of the "ERROR" messages,
// 2526 ends the tries at the first answer, while 1001 is tried again until the third.
const TryCase kTries[] = {
    {"Status500", R"({"status": 500})", R"({"status": 500})", false, 3, 73121, 73121},
    {"EmptyBody", R"({"raw": ""})", R"({"raw": ""})", false, 3, 73121, 73121},
    {"NotHexOdd", R"({"raw": "<html>Service down</html>"})", R"({"raw": "<html>Service down</html>"})", false, 3,
     7310901, 7311001},
    // The opener reads any even-length text as pairs of digits: a short one is
    // an empty answer, a long one opens to bytes that are no JSON.
    {"NotHexShort", R"({"raw": "no sealed text"})", R"({"raw": "no sealed text"})", false, 3, 73121, 73121},
    {"NotHexLong", R"({"raw": "this answer is plainly no sealed text at all, only words; sorry!"})",
     R"({"raw": "this answer is plainly no sealed text at all, only words; sorry!"})", true, 1, 7310601, 7311002},
    {"OtherKey", R"({"json": {"loginOK": true, "SessionId": "x"}, "seal_key": "another key entirely, 31 chars"})",
     R"({"json": {"sessionOK": true}, "seal_key": "another key entirely, 31 chars"})", true, 1, 7310601, 7311002},
    {"DroppedConnection", R"({"close": true})", R"({"close": true})", false, 3, 73121, 73121},
    // The full length announced, the connection closed after 40 characters.
    {"CutBody", R"({"json": {"loginOK": true, "SessionId": "cut"}, "truncate": 40})",
     R"({"json": {"sessionOK": true}, "truncate": 40})", false, 3, 7310901, 7311001},
    {"Error2526Json", R"({"json": {"errorMsg": "ERROR 2526 session expired"}})",
     R"({"json": {"errorMsg": "ERROR 2526 session expired"}})", true, 1, 73001, 73111},
    {"Error2526Text", R"({"sealed_text": "ERROR 2526 session expired"})",
     R"({"sealed_text": "ERROR 2526 session expired"})", true, 1, 7310601, 7311002},
    {"ErrorMsgWithError", R"({"json": {"errorMsg": "ERROR 1001 refused"}})",
     R"({"json": {"errorMsg": "ERROR 1001 refused"}})", false, 3, 7310901, 7311001},
    {"ErrorMsgWithoutError", R"({"json": {"errorMsg": "Wrong password"}})",
     R"({"json": {"errorMsg": "Wrong password"}})", true, 1, 73001, 73111},
};

// Each row of kTries becomes a test of its own with the full SetUp and TearDown of CommPeer, so no
// row sees the requests or codes of another.
class CommTries : public CommPeer, public ::testing::WithParamInterface<TryCase> {};

// Runs the same answer through the bare request, the login and the product list. The log is
// emptied between them, so the count of requests belongs to one call at a time.
TEST_P(CommTries, ResultHitsSpacingAndCodes) {
  const TryCase& c = GetParam();
  (void)kOtherKey;
  // The answers are chosen by function name, so one script serves all three calls, with the row's
  // JSON placed in it as it stands.
  const std::string script =
      std::string(R"({"answers": {"LOGINCHECK": )") + c.login + R"(, "PRODUCTSTOINSTALL": )" + c.products + "}}";
  Script(script);

  // The bare request.
  TManagerComm::TManagerCommData data;
  TURLParamsInfo info;
  // The function named here is LOGINCHECK, so the bare request receives the row's login answer.
  comm_->GetURLParams("func=LOGINCHECK&Token=&sessionId=&usr=u&pwd=p", data.url, info);
  TStringErr err;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(comm_->FuncDownloadData(&data, err, nullptr, true), c.result);
  const auto spent = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  err.Reported();
  std::vector<peers::Json> log = ws_->RequestLog("func");
  // Stops on a wrong count, because the spacing check that follows relies on these entries.
  ASSERT_EQ(static_cast<int>(log.size()), c.hits);
  // Tries are a scaled 1,000 ms apart, and the wait follows the third try too.
  for (size_t i = 1; i < log.size(); i++)
    EXPECT_GE(log[i]["t_ms"].Number() - log[i - 1]["t_ms"].Number(), 1000 * kScale * 0.9) << i;
  if (!c.result) {
    // Three waits of 50 ms make 150 ms; a tenth is allowed for timer differences, so at least 135
    // ms must have passed. Between two tries the same margin gives 45 ms.
    EXPECT_GE(spent, 3 * 1000 * kScale * 0.9);
  }

  // The login, its code, and the session values it leaves alone on failure.
  ResetRecord();
  ws_->ResetLog();
  // Filled beforehand so that an overwrite would show: had they started empty, a login that
  // cleared them would look the same as one that left them alone.
  DString token("old-token"), session("old-session");
  TStringErr loginErr;
  const bool login = comm_->Server_Login_Check("u", "p", token, session, "en", loginErr, nullptr);
  EXPECT_FALSE(login);
  EXPECT_FALSE(loginErr.is_null());
  loginErr.Reported();
  EXPECT_EQ(RecordedCode(), c.loginCode);
  EXPECT_STREQ(token.c_str(), "old-token");
  EXPECT_STREQ(session.c_str(), "old-session");
  EXPECT_EQ(static_cast<int>(ws_->RequestLog("func").size()), c.hits);

  // Without this reset the code left by the login could be taken for the one of the product list.
  ResetRecord();
  ws_->ResetLog();
  TUserInfo user;
  VectorS<TProduct> products(5, 5);
  TStringErr listErr;
  EXPECT_FALSE(comm_->Server_User_Products("s", "t", user, products, "en", listErr, nullptr));
  listErr.Reported();
  EXPECT_EQ(RecordedCode(), c.productsCode);
  // A failed call must leave no half-read products in the list.
  EXPECT_EQ(products.Numero(), 0);
}

// The row's name becomes part of the test's name, so it may hold only letters, digits and
// underscores and must be unique in the table.
INSTANTIATE_TEST_SUITE_P(Answers, CommTries, ::testing::ValuesIn(kTries),
                         [](const ::testing::TestParamInfo<TryCase>& i) { return std::string(i.param.name); });

// Serves both answer tests. The product cases leave session and token empty, since only the login
// test compares them.
struct AnswerCase {
  const char* name;
  const char* answer;
  bool ok;
  int code;
  const char* error;  // start of the error text ("" none)
  const char* session;
  const char* token;
};

// No catalog is loaded here, so the messages come back as their keys, and the cases compare with
// "Txt." names.
TEST_F(CommPeer, LoginAnswers) {
  // A filled errorMsg wins over loginOK, while an empty one is ignored. loginOK must be a JSON
  // true; the text "true" is refused. When the login is accepted but the session is empty or not a
  // text, the call fails and yet has already written both outputs: EmptySession leaves "" and "T5"
  // in place of the old values.
  const AnswerCase cases[] = {
      {"NoToken", R"({"loginOK": true, "SessionId": "S1"})", true, 73001, "", "S1", ""},
      {"EmptyErrorMsg", R"({"errorMsg": "", "loginOK": true, "SessionId": "S2", "Token": "T2"})", true, 73001, "", "S2",
       "T2"},
      {"ErrorMsgBeatsLoginOk", R"({"errorMsg": "Account closed", "loginOK": true, "SessionId": "S3"})", false, 73001,
       "Account closed", "old-s", "old-t"},
      {"LoginOkAsText", R"({"loginOK": "true", "SessionId": "S4"})", false, 73108, "Txt.MgrComm.Err.Login.KO", "old-s",
       "old-t"},
      {"LoginOkFalse", R"({"loginOK": false})", false, 73108, "Txt.MgrComm.Err.Login.KO", "old-s", "old-t"},
      {"EmptySession", R"({"loginOK": true, "SessionId": "", "Token": "T5"})", false, 7310602,
       "Txt.MgrComm.Err.Login.BadResponse", "", "T5"},
      {"SessionAsNumber", R"({"loginOK": true, "SessionId": 5, "Token": "T6"})", false, 7310602,
       "Txt.MgrComm.Err.Login.BadResponse", "", "T6"},
      {"ArrayAnswer", R"([1, 2])", false, 7310601, "Txt.MgrComm.Err.Login.BadResponse . (Parse) data.resp=[1,2]",
       "old-s", "old-t"},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRecord();
    Script(std::string(R"({"answers": {"LOGINCHECK": {"json": )") + c.answer + "}}}");
    DString token("old-t"), session("old-s");
    TStringErr err;
    EXPECT_EQ(comm_->Server_Login_Check("u", "p", token, session, "en", err, nullptr), c.ok);
    EXPECT_EQ(RecordedCode(), c.code);
    // Compares only the start of the text. An empty expected start matches anything, which is why
    // the success cases are checked once more below for having no error.
    EXPECT_EQ(std::string(err.c_str()).rfind(c.error, 0), 0u) << err.c_str();
    if (!*c.error) {
      EXPECT_TRUE(err.is_null()) << err.c_str();
    }
    err.Reported();
    EXPECT_STREQ(session.c_str(), c.session);
    EXPECT_STREQ(token.c_str(), c.token);
  }
}

// No case here yields a product, not even the one that succeeds, so the count is 0 throughout.
TEST_F(CommPeer, ProductListAnswers) {
  // A missing list and an empty one differ: without "Products" the call succeeds with nothing,
  // while an empty array fails with 73112. NoUsableProduct ends the same way as the empty array,
  // because the entry with Id 0, the number and the text are all passed over.
  const AnswerCase cases[] = {
      {"NoProductsMember", R"({"sessionOK": true, "UserName": "U"})", true, 73001, "", "", ""},
      {"EmptyProducts", R"({"sessionOK": true, "Products": []})", false, 73112, "Txt.MgrComm.Err.Login.NoProducts", "",
       ""},
      {"SessionOkAsText", R"({"sessionOK": "true", "Products": []})", false, 73111, "Txt.MgrComm.Err.Products.KO", "",
       ""},
      {"ProductsNotAnArray", R"({"sessionOK": true, "Products": {"Id": 1}})", false, 7311002,
       "Txt.MgrComm.Err.Products.BadResponse", "", ""},
      {"NotJson", R"("just a text")", false, 7311002, "Txt.MgrComm.Err.Products.BadResponse", "", ""},
      {"NoUsableProduct",
       R"({"sessionOK": true, "Products": [{"Id": 0, "Name": "x", "Links": [{"Name": "a", "File": "a", "Path": "/documents/Maps/", "Url": "https://h/a"}]}, 7, "text"]})",
       false, 73112, "Txt.MgrComm.Err.Login.NoProducts", "", ""},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRecord();
    Script(std::string(R"({"answers": {"PRODUCTSTOINSTALL": {"json": )") + c.answer + "}}}");
    TUserInfo user;
    VectorS<TProduct> products(5, 5);
    TStringErr err;
    EXPECT_EQ(comm_->Server_User_Products("s", "t", user, products, "en", err, nullptr), c.ok);
    EXPECT_EQ(RecordedCode(), c.code);
    EXPECT_EQ(std::string(err.c_str()).rfind(c.error, 0), 0u) << err.c_str();
    err.Reported();
    EXPECT_EQ(products.Numero(), 0);
  }
}

// A service that takes the request and then says nothing: each try gives up
// after the deployment's time-out, so the wizard is never left waiting for ever.
TEST_F(CommPeer, SilentServiceEndsEachTry) {
  // Replaces the file that SetUp prepared, so the key, host and certificate file have to be
  // written again along with the shorter time-out.
  ASSERT_TRUE(sandbox::WriteFile(Path("deployment.cfg"), std::string("SealKey=") + kKey +
                                                             "\nWebHost=" + ws_->Text("host") +
                                                             "\nCaFile=" + ws_->CaFile() + "\nWebTimeout=2\n"));
  // The new time-out counts only once the settings have been read again.
  TDeploymentSettings::Reload();
  // The answer would come 5 s after the request, well after the 2 s time-out.
  Script(R"({"answers": {"LOGINCHECK": {"delay_ms": 5000, "json": {"loginOK": true, "SessionId": "late"}}}})");
  TManagerComm::TManagerCommData data;
  TURLParamsInfo info;
  comm_->GetURLParams("func=LOGINCHECK&Token=&sessionId=&usr=u&pwd=p", data.url, info);
  TStringErr err;
  EXPECT_FALSE(comm_->FuncDownloadData(&data, err, nullptr, true));
  err.Reported();
  std::string hits;
  // Asks for the server's counters and not its log, because the log has no entry for a request
  // until its delayed answer went out.
  ASSERT_EQ(ws_->Control("GET", "/hits", "", &hits), 200);
  peers::Json counts;
  ASSERT_TRUE(peers::Json::Parse(hits, counts)) << hits;
  EXPECT_EQ(counts["func:LOGINCHECK"].Int(), 3) << hits;
  // strstr of DString gives a position, with -1 for a text that is not there: nothing of the late
  // answer may end up in the response.
  EXPECT_EQ(data.resp.strstr("late"), -1) << data.resp.c_str();
  // The peer logs each request once its late answer went out: wait for all of
  // them so that no later test sees them.
  const size_t want = static_cast<size_t>(counts["func:LOGINCHECK"].Int());
  // At most 600 turns of 100 ms, so about 60 seconds, after which the test ends even if an entry
  // never appears.
  for (int i = 0; i < 600 && ws_->RequestLog("func").size() < want; i++) plat::SleepMs(100);
}

// An answer cut inside its session values (a damaged reply) is no JSON: its
// error text and the run's error record never carry the session id or token.
TEST_F(CommPeer, DamagedLoginAnswerKeepsItsSessionValuesOut) {
  Script(
      R"({"answers": {"LOGINCHECK": {"sealed_text": "{\"loginOK\": true, \"SessionId\": \"S-cut-secret\", \"token\": \"T-cut-sec"}}})");
  // Created before the login, so that the lines the login writes are among those captured.
  LogCapture log(8);
  DString token("old-t"), session("old-s");
  TStringErr err;
  EXPECT_FALSE(comm_->Server_Login_Check("u", "p", token, session, "en", err, nullptr));
  int code = 0;
  DString file, device;
  TSessionErrorRecord::GetErrorRecord(code, file, device);
  EXPECT_EQ(code, 7310601);
  const std::string text = err.c_str();
  err.Reported();
  // The error still quotes the answer up to the name SessionId, enough to recognise it, and stops
  // short of the value.
  EXPECT_EQ(text.rfind("Txt.MgrComm.Err.Login.BadResponse . (Parse) data.resp={\"loginOK\": true, \"SessionId\": ", 0),
            0u)
      << text;
  // The same two values are looked for in the error text and in the file field of the error
  // record.
  for (const std::string& kept : {text, std::string(file.c_str())}) {
    EXPECT_EQ(kept.find("S-cut-secret"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("T-cut-sec"), std::string::npos) << kept;
  }
  EXPECT_FALSE(log.Contains("S-cut-secret"));
  EXPECT_FALSE(log.Contains("T-cut-sec"));
  EXPECT_STREQ(session.c_str(), "old-s");
  EXPECT_STREQ(token.c_str(), "old-t");
}

// No host of the web service (settings without one, or a "WebServerUrl=" line
// with nothing after it in downloader.cfg): a request fails at once and says
// so; no transfer is tried (an address "https:///installwizard/..." names the
// host "installwizard"), and no try is repeated.
TEST_F(CommPeer, AnEmptyWebHostFailsTheRequestAtOnceAndSaysSo) {
  // With the catalog loaded the error can be compared as the sentence a user reads, not as a key.
  TLocalization loc(wxLANGUAGE_ENGLISH);
  loc.AddCatalogLookupPathPrefix((std::string(SEYVAN_BUILD_DIR) + "/SeyvanDownloader/ovwlocale/").c_str());
  ASSERT_TRUE(loc.AddCatalog("messages"));
  // Overrides the host that SetUp took from the server; TearDown resets the session globals, so
  // later tests do not inherit the empty one.
  server_www_com = "";
  LogCapture log(8);
  DString token, session;
  TStringErr err;
  EXPECT_FALSE(comm_->Server_Login_Check("u", "p", token, session, "en", err, nullptr));
  const std::string text = err.c_str();
  err.Reported();
  EXPECT_NE(text.find("The address of the web service is not set."), std::string::npos) << text;
  EXPECT_FALSE(log.Contains("Retry Internet.DescargaHTTP_VXR_Str"));
  for (const std::string& l : log.Lines()) {
    std::string lower = l;
    // The lambda takes an unsigned char because tolower is undefined for negative values, which a
    // plain char can give for bytes above 127.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(lower.find("curl"), std::string::npos) << l;
    EXPECT_EQ(lower.find("https:///"), std::string::npos) << l;
  }
  // Called without a name, so the log is not narrowed to the web-service functions: no request of
  // any kind may have arrived.
  EXPECT_TRUE(ws_->RequestLog().empty());
}

// The error texts of failed requests as the user reads them, with the English
// catalog the build places beside the programs: a transfer that fails gives the
// message with the transfer's error, an answer that is no JSON the message alone;
// never the key, never a bare "%s".
TEST_F(CommPeer, ErrorTextsWithTheBuiltCatalog) {
  TLocalization loc(wxLANGUAGE_ENGLISH);
  loc.AddCatalogLookupPathPrefix((std::string(SEYVAN_BUILD_DIR) + "/SeyvanDownloader/ovwlocale/").c_str());
  ASSERT_TRUE(loc.AddCatalog("messages"));
  // Both messages end in a blank, after which the detail of the transfer goes; with no detail the
  // blank stays at the end.
  const std::string badAnswer = "The web service did not answer as expected. Please try again later. ";
  const std::string badList = "The list of your products could not be read. ";
  {
    Script(R"({"answers": {"LOGINCHECK": {"json": {"errorMsg": "ERROR 1001 refused"}}}})");
    DString token, session;
    TStringErr err;
    EXPECT_FALSE(comm_->Server_Login_Check("u", "p", token, session, "en", err, nullptr));
    EXPECT_EQ(RecordedCode(), 7310901);
    const std::string text = err.c_str();
    err.Reported();
    EXPECT_EQ(text.rfind(badAnswer, 0), 0u) << text;
    // Longer than the fixed part means that some detail follows, without fixing its wording.
    EXPECT_GT(text.size(), badAnswer.size()) << text;  // the transfer's own error follows
  }
  struct Case {
    const char* name;
    const char* answer;
    int code;
    bool detail;  // the transfer's error follows the message
  } cases[] = {
      {"TransferFails", R"({"json": {"errorMsg": "ERROR 1001 refused"}})", 7311001, true},
      {"NotJson", R"({"json": "just a text"})", 7311002, false},
      {"ProductsNotAnArray", R"({"json": {"sessionOK": true, "Products": {"Id": 1}}})", 7311002, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRecord();
    Script(std::string(R"({"answers": {"PRODUCTSTOINSTALL": )") + c.answer + "}}");
    TUserInfo user;
    VectorS<TProduct> products(5, 5);
    TStringErr err;
    EXPECT_FALSE(comm_->Server_User_Products("s", "t", user, products, "en", err, nullptr));
    EXPECT_EQ(RecordedCode(), c.code);
    const std::string text = err.c_str();
    err.Reported();
    if (c.detail) {
      EXPECT_EQ(text.rfind(badList, 0), 0u) << text;
      EXPECT_GT(text.size(), badList.size()) << text;
    } else {
      // Compared whole, so nothing may follow the final blank when the transfer itself went well.
      EXPECT_EQ(text, badList);
    }
  }
}

// Collects the trace of a login, a product list and a failing login, then searches each line for
// the password, the session values and long runs of hexadecimal digits.
TEST_F(CommPeer, NoSecretReachesTheTrace) {
  Script(kProducts);
  LogCapture log(8);
  // Start values that the login replaces; they are on the list of texts to look for, so a trace of
  // the incoming values would be noticed too.
  DString token("T-launch-token"), session("S-launch-session");
  TStringErr err;
  ASSERT_TRUE(comm_->Server_Login_Check("ana@example.test", "Secret&Pass=1", token, session, "es", err, nullptr));
  TUserInfo user;
  VectorS<TProduct> products(5, 5);
  ASSERT_TRUE(comm_->Server_User_Products(session, token, user, products, "es", err, nullptr));
  // A failing request too: its error texts and retry lines.
  Script(
      R"({"answers": {"LOGINCHECK": {"json": {"errorMsg": "ERROR 1001 refused", "SessionId": "S-77aa", "Token": "T-99bb"}}}})");
  // Holds the same values as the scripted answer, so they are present both in the caller's
  // arguments and in what the server sends.
  DString t2("T-99bb"), s2("S-77aa");
  comm_->Server_Login_Check("ana@example.test", "Secret&Pass=1", t2, s2, "es", err, nullptr);
  err.Reported();

  const std::vector<peers::Json> requests = ws_->RequestLog("func");
  ASSERT_FALSE(requests.empty());
  const std::vector<std::string> lines = log.Lines();
  // An empty trace would pass the search below without proving anything.
  ASSERT_FALSE(lines.empty());
  // From 48 digits on, so the 32 digits of an MD5 in the trace do not count as sealed text.
  const std::regex longHex("[0-9A-Fa-f]{48,}");
  for (const std::string& line : lines) {
    // The password is looked for in its encoded form too, where '&' is %26 and '=' is %3D.
    for (const char* secret :
         {"Secret&Pass=1", "Secret%26Pass%3D1", "T-launch-token", "S-launch-session", "T-99bb", "S-77aa"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in: " << line;
    }
    EXPECT_FALSE(std::regex_search(line, longHex)) << "sealed text in: " << line;
  }
  // The trace must still show the request, with the password parameter present but empty; this
  // proves that the value was taken out of a line that was really written.
  EXPECT_TRUE(log.Contains("&pwd=&"));
  EXPECT_TRUE(log.Contains("url login ---https://"));
}

}  // namespace
