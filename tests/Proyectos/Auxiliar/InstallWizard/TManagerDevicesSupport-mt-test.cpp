// The support report's upload as the wizard runs it: on the slow-process
// worker while the calling thread waits, the record filled before and read
// after, the run's error record written from the worker. Runs under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModulosComunes/DriveSandbox.h"
#include "TDeploymentSettings.h"
#include "TManagerComm.h"
#include "TProcesosLentosD.h"
#include "TSessionErrorRecord.h"
#include "TStringErr.h"
#include "TSupportReport.h"
#include "UrlOrvelWeb.h"
#include "WebServiceFixture.h"
#include "common/Sandbox.h"
#include "peers/PeerProcess.h"

namespace {

// The test's web service is one peer process shared by the suite, and the deployment settings are
// pointed at it before each test. A test scripts the service's answer, fills a TDatosUploadFile
// and hands its address with func_enviarfile_toserver to Ejecuta_Proceso_LentoD. The outcome comes
// back by three ways that have to agree: the returned bool, the error text, and the code in
// TSessionErrorRecord, which is reset around each test because it outlives them.
const char* const kKey = "support upload mt test key 0123";

class SupportUpload : public DriveSandboxTest {
 protected:
  static void SetUpTestSuite() { webservice_fixture::StartForSuite(ws_, kKey); }
  static void TearDownTestSuite() { webservice_fixture::StopForSuite(ws_); }

  void SetUp() override {
    DriveSandboxTest::SetUp();
    ASSERT_NE(ws_, nullptr);
    // The returned object has to live as long as the test uses the service, so it is kept in a
    // member. The settings are read again only after it exists.
    deployment_ = webservice_fixture::PointDeploymentAt(*ws_, Path("deployment.cfg"), kKey);
    ASSERT_NE(deployment_, nullptr);
    TDeploymentSettings::Reload();
    DString text;
    TSessionErrorRecord::ResetErrorFlags(text);
  }
  void TearDown() override {
    DString text;
    TSessionErrorRecord::ResetErrorFlags(text);
    // Dropped before the reload, so that the settings read for the next test no longer point at
    // this one's deployment file.
    deployment_.reset();
    TDeploymentSettings::Reload();
    DriveSandboxTest::TearDown();
  }
  void Script(const std::string& json) {
    std::string error;
    ASSERT_TRUE(ws_->SetScript(json, &error)) << error;
    // Emptying the log here lets each case of a loop expect exactly one upload, however many ran
    // before.
    ws_->ResetLog();
  }
  void Fill(TDatosUploadFile& rec) {
    rec.url = GetUrlOrvelWebDownloader(cw_DOWNLOADER_FILE_UPLOAD, ws_->Text("host").c_str());
    rec.fileParam = "file";
    rec.filePath = "C:/orvelalogs.json";
    rec.attachments_file = "C:/orvelalogs.zip";
    rec.provider = "Orvela";
  }

  static peers::PeerProcess* ws_;

 private:
  std::unique_ptr<ScopedEnv> deployment_;
};

peers::PeerProcess* SupportUpload::ws_ = nullptr;

TEST_F(SupportUpload, TheWorkerPostsTheReportAndTheCallerReadsTheOutcome) {
  const std::string report = R"({"EMail":{"To":{"app":"Downloader","ver":"_208","err":"_0_73001"},"subject":"s",)"
                             R"("body":"b","provider":"Orvela","attachments":[{"zip_namefile":"orvelalogs.zip",)"
                             R"("zip_file":"504B"}]}})";
  Write("orvelalogs.json", report);
  Write("orvelalogs.zip", "PK");
  struct Case {
    const char* script;
    bool ok;
    int code;
  } cases[] = {{"{}", true, 73001}, {R"({"upload": {"status": 500}})", false, 73123}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Script(c.script);
    DString text;
    TSessionErrorRecord::ResetErrorFlags(text);
    TDatosUploadFile rec;
    Fill(rec);
    TStringErr_i err;
    EXPECT_EQ(Ejecuta_Proceso_LentoD(&func_enviarfile_toserver, &rec, err, "Sending", "SeyvanDownloader"), c.ok);
    const std::vector<peers::Json> ups = ws_->RequestLog("upload");
    // One request in the 500 case too: at this level a failed upload is not tried again.
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(sandbox::ReadFile(ups[0]["body_path"].Str()), report);
    int code = 0;
    DString file, device;
    TSessionErrorRecord::GetErrorRecord(code, file, device);
    EXPECT_EQ(code, c.code);
    if (!c.ok) {
      EXPECT_STREQ(file.c_str(), "C:/orvelalogs.json");
      EXPECT_EQ(std::string(err.c_str()).rfind("Txt.MgrDevices.Err.UploadFileServer orvelalogs.json . ", 0), 0u)
          << err.c_str();
    } else {
      EXPECT_TRUE(err.is_null()) << err.c_str();
    }
  }
}

// Neither file of the record is written here, so the upload fails before it reaches the service,
// yet with the same code, 73123, as an answer of 500.
TEST_F(SupportUpload, AMissingReportFailsTheUploadWithoutARequest) {
  Script("{}");
  TDatosUploadFile rec;
  Fill(rec);
  TStringErr_i err;
  EXPECT_FALSE(Ejecuta_Proceso_LentoD(&func_enviarfile_toserver, &rec, err, "Sending", "SeyvanDownloader"));
  EXPECT_TRUE(ws_->RequestLog("upload").empty());
  int code = 0;
  DString file, device;
  TSessionErrorRecord::GetErrorRecord(code, file, device);
  EXPECT_EQ(code, 73123);
}

}  // namespace
