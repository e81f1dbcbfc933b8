// "downloader.cfg", the window title, the answer check and the support-link
// rule: what needs no web service.
#include "SessionGlobals.h"
#include "TManagerComm.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "ModulosComunes/DriveSandbox.h"
#include "TDeploymentSettings.h"
#include "TManagerCommSession.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"

namespace {

// These tests write small settings files or set globals directly, call the function concerned and
// read the result from its return value, the globals and the log. The server name, the integrity
// type, the deployment settings and the error record outlive a test, so the fixture gives them
// known values before it and puts them back after it. The reading of the configuration, the answer
// check and the support link are driven by tables whose rows hold an input and its expected
// outcome. A row that expects a default relies on the fixture having set it.
void ResetRecord() {
  DString text;
  TSessionErrorRecord::ResetErrorFlags(text);
}

// The file and the device are fetched only because the call hands them out together with the code.
int RecordedCode() {
  int code = 0;
  DString file, device;
  TSessionErrorRecord::GetErrorRecord(code, file, device);
  return code;
}

class CommSettings : public DriveSandboxTest {
 protected:
  void SetUp() override {
    DriveSandboxTest::SetUp();
    ::mkdir(Path("c/data").c_str(), 0700);
    ::mkdir(Path("c/data/SeyvanDownloader").c_str(), 0700);
    TStringNomFitx::Set_this_Path_de_AppData("C:/data/SeyvanDownloader", false);
    // A key that is missing or refused leaves this value and the next one alone; they are the
    // default.host.test and the 2 expected in the table.
    server_www_com = "default.host.test";
    integrity_type = DEFAULT_INTEGRITY_CHECK_TYPE;
    ResetRecord();
  }
  void TearDown() override {
    // The variable's scope has to end before the reload, which would otherwise read this test's
    // deployment file again.
    deployment_.reset();
    TDeploymentSettings::Reload();
    ResetSessionGlobals();
    ResetRecord();
    TStringNomFitx::Set_this_Path_de_AppData("", false);
    DriveSandboxTest::TearDown();
  }
  void Deployment(const std::string& text) {
    const std::string cfg = Path("deployment.cfg");
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(sandbox::WriteFile(cfg, text));
    // Needed for a second call in one test. A plain assignment would build the new object first
    // and destroy the old one afterwards, so the old one's clean-up would be the last to act on
    // the variable.
    deployment_.reset();
    deployment_ = std::make_unique<ScopedEnv>("SEYVAN_DEPLOYMENT", cfg.c_str());
    TDeploymentSettings::Reload();
  }

 private:
  std::unique_ptr<ScopedEnv> deployment_;
};

struct CfgCase {
  // Becomes part of the test's name, so it has to be unique and made of letters and digits.
  const char* name;
  const char* content;  // nullptr: no file
  // This and integrity are the values of the two globals after the file has been read, whether or
  // not it changed them.
  const char* server;
  int integrity;
};

// A later line replaces an earlier one, but only if it is accepted. In LinesAreTrimmed the last
// line begins with a tab, which is not trimmed as blanks are, so the type stays 1 and does not
// become 0. A refused host does not end the reading: after the https line, kept.host.test:8443 is
// still taken. An empty value is accepted and clears the host, while a blank after the equals sign
// makes the line void. Numbers may be hexadecimal, 0x1 giving 1, and text such as abc gives 0.
const CfgCase kCfg[] = {
    {"NoFile", nullptr, "default.host.test", 2},
    {"BothKeys", "WebServerUrl=other.host.test\r\nIntegrityType=0\r\n", "other.host.test", 0},
    {"LinesAreTrimmed", "   WebServerUrl=trim.host.test   \n   IntegrityType=1  \n\tIntegrityType=0\n",
     "trim.host.test", 1},
    {"BlankAfterEqualsIsNoHost", "WebServerUrl= spaced.host.test\n", "default.host.test", 2},
    {"LoginIsNoHost", "WebServerUrl=user:cfg-Secret-7P@other.host.test\n", "default.host.test", 2},
    {"PathAndQueryAreNoHost", "WebServerUrl=other.host.test/installwizard/index.php?x=1\n", "default.host.test", 2},
    {"SchemeIsNoHost", "WebServerUrl=https://other.host.test\nWebServerUrl=kept.host.test:8443\n",
     "kept.host.test:8443", 2},
    {"KeyCaseCounts", "webserverurl=lower.host.test\nINTEGRITYTYPE=0\n", "default.host.test", 2},
    {"LaterLineWins", "WebServerUrl=first.test\nWebServerUrl=second.test\nIntegrityType=0\nIntegrityType=1\n",
     "second.test", 1},
    {"HexAndNoNumber", "IntegrityType=0x1\n", "default.host.test", 1},
    {"TextIsZero", "IntegrityType=abc\n", "default.host.test", 0},
    {"OtherLinesIgnored", "# comment\n\n[section]\nWebServer=x\n=\nWebServerUrl\n", "default.host.test", 2},
    {"EmptyFile", "", "default.host.test", 2},
    {"BlankValue", "WebServerUrl=\n", "", 2},
};

class ConfigFile : public CommSettings, public ::testing::WithParamInterface<CfgCase> {};

TEST_P(ConfigFile, Settings) {
  const CfgCase& c = GetParam();
  if (c.content != nullptr) {
    // The folder is the application data path set by the fixture, which is where the reader looks.
    ASSERT_TRUE(sandbox::WriteFile(Path("c/data/SeyvanDownloader/downloader.cfg"), c.content));
  }
  LogCapture log;
  ReadConfigurationFile();
  EXPECT_STREQ(server_www_com.c_str(), c.server);
  EXPECT_EQ(integrity_type.load(), c.integrity);
  EXPECT_TRUE(log.Contains("ReadConfigurationFile() . Checking downloader.cfg"));
  EXPECT_TRUE(log.Contains(c.content == nullptr ? "downloader.cfg not found" : "downloader.cfg found"));
  EXPECT_TRUE(log.Contains("SEYVANDOWNLOADER  VERSION"));
  // The login row carries this text in its value; a refused line must not reach the log with its
  // password.
  EXPECT_FALSE(log.Contains("cfg-Secret-7P"));
}

INSTANTIATE_TEST_SUITE_P(Lines, ConfigFile, ::testing::ValuesIn(kCfg),
                         [](const ::testing::TestParamInfo<CfgCase>& i) { return std::string(i.param.name); });

TEST_F(CommSettings, TitleAndLocalServer) {
  Deployment("LocalWebHost=127.0.0.1:8443\n");
  EXPECT_STREQ(RefreshTitle("default.host.test").c_str(), "SeyvanDownloader (default.host.test)");
  EXPECT_STREQ(RefreshTitle("127.0.0.1:8443").c_str(), "SeyvanDownloader -- LOCAL --  (127.0.0.1:8443)");
  // Starts as true, so the call has to write false and cannot merely leave the variable alone. The
  // port counts: 8444 is not the configured 8443.
  bool local = true;
  GetUrlType("127.0.0.1:8444", local);
  EXPECT_FALSE(local);
  Deployment("");
  GetUrlType("", local);
  EXPECT_FALSE(local);  // no local server configured: nothing is local, not even an empty host
  EXPECT_STREQ(GetHeader().c_str(), "Seyvan Downloader Support: ");
}

TEST_F(CommSettings, TracesOfTheSettings) {
  LogCapture log;
  // Neither value is the fixture's default, so the traced text has to come from the globals as
  // they are now.
  server_www_com = "traced.host.test";
  integrity_type = 1;
  TraceCurrentWebServerUrl();
  TraceCurrentIntegrityType();
  EXPECT_TRUE(log.Contains("WebServerUrl=traced.host.test"));
  EXPECT_TRUE(log.Contains("IntegrityType=1"));
  const DString url = GetUrlOrvelWebDownloader(cw_DOWNLOADER_COMM, "h.test");
  EXPECT_STREQ(url.c_str(), "https://h.test/installwizard/index.php?");
  EXPECT_TRUE(
      log.Contains("---> GetUrlOrvelWebDownloader() . . Web=h.test . Url=https://h.test/installwizard/index.php?"));
}

struct ErrCase {
  const char* name;
  const char* resp;
  bool error;
  // Compared only when an error is expected.
  const char* err;
};

// An errorMsg that is text and not empty decides alone: it is an error only if it contains ERROR,
// and the result starts there, so "Failed: ERROR 7 here" gives "ERROR 7 here". If it is empty or
// no text, the whole answer is searched instead. The find is then cut at the closing quote, so
// {"msg":"ERROR 9 bad"} gives "ERROR 9 bad" without the quote and brace.
const ErrCase kErr[] = {
    {"ErrorMsgWhole", R"({"errorMsg":"ERROR 1001 \"quoted\" {x}"})", true, "ERROR 1001 \"quoted\" {x}"},
    {"ErrorMsgFromItsError", R"({"errormsg":"Failed: ERROR 7 here"})", true, "ERROR 7 here"},
    {"ErrorMsgWithoutError", R"({"errorMsg":"Wrong password"})", false, ""},
    {"EmptyErrorMsg", R"({"errorMsg":"","other":"ERROR 5"})", true, "ERROR 5"},
    {"TextCutAtQuoteAfterBrace", R"({"msg":"ERROR 9 bad"})", true, "ERROR 9 bad"},
    {"PlainText", "ERROR 2526 session expired", true, "ERROR 2526 session expired"},
    {"NoError", R"({"loginOK":true})", false, ""},
    {"ErrorMsgNotText", R"({"errorMsg":5,"x":"ERROR 3"})", true, "ERROR 3"},
};

TEST_F(CommSettings, AnswerCheck) {
  TManagerComm comm;
  for (const ErrCase& c : kErr) {
    SCOPED_TRACE(c.name);
    DString err;
    EXPECT_EQ(comm.CheckErrorResp(c.resp, err), c.error);
    if (c.error) {
      EXPECT_STREQ(err.c_str(), c.err);
    }
  }
  // Errors found inside an answer are returned to the caller but not recorded; the empty answer
  // below is the one that sets a code.
  EXPECT_EQ(RecordedCode(), 73001);
  LogCapture log;
  DString err;
  // No answer at all counts as an error, although there is no text to search.
  EXPECT_TRUE(comm.CheckErrorResp("", err));
  EXPECT_STREQ(err.c_str(), "Txt.MgrComm.Err.DownloadData.NoAnswer");
  EXPECT_EQ(RecordedCode(), 73121);
  EXPECT_TRUE(log.Contains("TManagerComm::CheckErrorResp . error=Txt.MgrComm.Err.DownloadData.NoAnswer"));
  EXPECT_TRUE(comm.CheckErrorResp(R"({"SessionId":"S-secret","token" : "T-secret","errorMsg":"ERROR 4"})", err));
  EXPECT_FALSE(log.Contains("S-secret"));
  EXPECT_FALSE(log.Contains("T-secret"));
  // Only the values are taken out. Keys, commas and the blanks around the colon stay, so the
  // logged answer can still be read.
  EXPECT_TRUE(log.Contains(R"(resp={"SessionId":,"token" : ,"errorMsg":"ERROR 4"})"));
}

TEST(Error2526, ExactBytesAnywhere) {
  EXPECT_TRUE(TManagerComm::isError2526("ERROR 2526"));
  EXPECT_TRUE(TManagerComm::isError2526("x ERROR 2526 y"));
  EXPECT_FALSE(TManagerComm::isError2526("error 2526"));
  EXPECT_FALSE(TManagerComm::isError2526("ERROR  2526"));
  EXPECT_FALSE(TManagerComm::isError2526(""));
  // A null pointer is answered like an empty text, so callers need not test for it first.
  EXPECT_FALSE(TManagerComm::isError2526(nullptr));
}

TEST_F(CommSettings, SupportLinkForTheRecordedError) {
  struct {
    int code;
    bool notShown;
    const char* message;
  } cases[] = {
      {73001, false, ""},
      {73114, true, "Warning_NoProductLinks._"},
      {73138, true, "Warning._NoSpaceUnit_"},
      {73121, false, ""},
  };
  for (const auto& c : cases) {
    ResetRecord();
    // 73001 is what the record holds after a reset, so that row is tested by recording nothing.
    if (c.code != 73001) TSessionErrorRecord::ManageError(c.code, "No Linked", "No Linked");
    // Shows that the text is replaced in each case, by an empty one when there is no message to
    // give.
    DString message("stale");
    EXPECT_EQ(IsErrorNotShown(message), c.notShown) << c.code;
    EXPECT_STREQ(message.c_str(), c.message) << c.code;
    // Takes no argument and reads the same record, so it must be the exact opposite of the answer
    // above. With nothing recorded it is true.
    EXPECT_EQ(TManagerComm::ShowErrorLink(), !c.notShown) << c.code;
  }
}

}  // namespace
