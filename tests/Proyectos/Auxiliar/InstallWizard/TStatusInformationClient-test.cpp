// The statistics client without a network: event records, the sealed URL text,
// session times with an injected clock, the offline file and its replay
// refusals, and the wizard's pieces the statistics read.
#include "TStatusInformationClient.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <memory>
#include <string>

#include "CJSON.h"
#include "ID_Maquina.h"
#include "TCryptVXR.h"
#include "TDeploymentSettings.h"
#include "TManagerComm.h"
#include "TManagerUtils.h"
#include "TStatusInformation.h"
#include "TStringErr.h"
#include "TVisor_Orvela.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"

namespace {

const char* const kKey = "unit test key 0123456789abcdefXY";

std::atomic<uint32_t> g_now{1700000000u};
std::atomic<bool> g_online{false};
uint32_t TestClock() { return g_now.load(); }
bool TestOnline(TStringErr&) { return g_online.load(); }

class StatsClient : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    mkdir(Path("appdata").c_str(), 0700);
    mkdir(Path("docs").c_str(), 0700);
    TStringNomFitx::Set_this_Path_de_AppData(Path("appdata").c_str(), false);
    TStringNomFitx::Set_this_Path_MyDocuments(Path("docs").c_str());
    ASSERT_TRUE(sandbox::WriteFile(Path("deployment.cfg"),
                                   std::string("SealKey=") + kKey + "\nStatsHost=127.0.0.1:9\n"));
    env_ = std::make_unique<ScopedEnv>("SEYVAN_DEPLOYMENT", Path("deployment.cfg").c_str());
    TDeploymentSettings::Reload();
    g_now = 1700000000u;
    g_online = false;
    TStatusInformationClientBase::SetClock(TestClock);
    TStatusInformationClientBase::SetInternetCheck(TestOnline);
    downloader_version = "208";
  }
  void TearDown() override {
    TStatusInformationClientBase::SetClock(nullptr);
    TStatusInformationClientBase::SetInternetCheck(nullptr);
    TStringNomFitx::Set_this_Path_MyDocuments("");
    env_.reset();
    TDeploymentSettings::Reload();
    downloader_version = "";
    SandboxedTest::TearDown();
  }

  TStatusInformationClientBase::TInstanceData Data() {
    TStatusInformationClientBase::TInstanceData d;
    d.deviceId = "G-TEST";
    d.os = "Linux";
    d.appVersion = "2.0.8";
    d.appVersionNumber = 208;
    d.application = "Downloader";
    d.product = "Downloader";
    d.environment = "Release";
    d.sdkVersion = "1.0";
    d.resolution = "0 x 0";
    d.filePath = Path("appdata").c_str();
    return d;
  }

  // The text that a parameter text was made from: escapes decoded, '@' and '\' back, opened.
  static std::string Open(const DString& params) {
    DString t(params);
    t.URLDecode();
    t.Sustituye('@', '=');
    t.Sustituye('\\', '/');
    TCryptVXR crypt("ZipTwoFishBase64");
    crypt.Carga_Llave(kKey);
    DString out;
    if (!crypt.Desencripta(t, out)) return "<not opened>";
    return out.c_str();
  }

  std::unique_ptr<ScopedEnv> env_;
};

std::string Events(TStatusInformationClientBase& c) {
  DString t;
  if (c.eventsJSON) c.eventsJSON->PrintUnformatted(t);
  return t.c_str();
}

const char* const kStd = R"("Application":"Downloader","Version":"2.0.8","OS":"Linux")";

TEST_F(StatsClient, EventRecordsCountSumAndSegmentation) {
  struct Case {
    int count;
    double sum;
    const char* seg;
    std::string printed;
  };
  const Case cases[] = {
      {0, 0, nullptr, std::string(R"({"key":"K","count":1,"segmentation":{)") + kStd + "}}"},
      {-3, -1, R"({"A":"1"})", std::string(R"({"key":"K","count":1,"segmentation":{"A":"1",)") + kStd + "}}"},
      {4, 2.5, R"({"B":"x","A":"y"})",
       std::string(R"({"key":"K","count":4,"sum":2.5000000,"segmentation":{"B":"x","A":"y",)") + kStd + "}}"},
      // Unparsable or not an object: only the three standard members.
      {1, 0, R"({"A": "a"b"})", std::string(R"({"key":"K","count":1,"segmentation":{)") + kStd + "}}"},
      {1, 0, "[1,2]", std::string(R"({"key":"K","count":1,"segmentation":{)") + kStd + "}}"},
  };
  for (const Case& c : cases) {
    TOrvelStatusInformationClient client(Data(), "http://127.0.0.1:9/x?par=");
    EXPECT_FALSE(client.eventsToSend);
    client.NewEvent("K", c.count, c.sum, c.seg);
    EXPECT_TRUE(client.eventsToSend);
    EXPECT_EQ(Events(client), "[" + c.printed + "]") << (c.seg ? c.seg : "null");
  }
}

TEST_F(StatsClient, SealedTextReachesTheUrlOnlyAsLettersDigitsAndEscapes) {
  bool plus = false, slash = false, equals = false;
  for (int i = 0; i < 80 && !(plus && slash && equals); i++) {
    CJSON* tree = CJSON::CreateObject();
    // Members of their own, so that the compressed length grows with i.
    for (int j = 0; j <= i; j++)
      tree->AddNumberToObject(("m" + std::to_string(j * 7919 % 1000)).c_str(), j * 104729 % 100003);
    DString printed;
    tree->PrintUnformatted(printed);
    DString params;
    TOrvelStatusInformationClient::PrepareUrlParams(tree, params);
    const std::string p = params.c_str();
    ASSERT_FALSE(p.empty());
    for (char ch : p) ASSERT_TRUE(isalnum(static_cast<unsigned char>(ch)) || ch == '%') << p;
    plus = plus || p.find("%2B") != std::string::npos;
    slash = slash || p.find("%5C") != std::string::npos;
    equals = equals || p.find("%40") != std::string::npos;
    EXPECT_EQ(Open(params), printed.c_str());
  }
  EXPECT_TRUE(plus);
  EXPECT_TRUE(slash);
  EXPECT_TRUE(equals);
  DString empty("keep");
  TOrvelStatusInformationClient::PrepareUrlParams(nullptr, empty);
  EXPECT_STREQ(empty.c_str(), "");
}

TEST_F(StatsClient, UnsetClockGivesNoTimestampAndNoStartTime) {
  g_now = 1000000000u;
  TOrvelStatusInformationClient client(Data(), "http://127.0.0.1:9/x?par=");
  DString params;
  client.CreateStartSessionParams(params);
  const std::string record = Open(params);
  EXPECT_EQ(record.find("timestamp"), std::string::npos) << record;
  EXPECT_NE(record.find(R"("begin_session":1)"), std::string::npos) << record;
  client.SendSessionStart();
  EXPECT_EQ(client.startTime, 0u);
  // The first reading of a set clock starts the session then.
  g_now = 1700000000u;
  EXPECT_EQ(client.SessionDuration(), 0u);
  EXPECT_EQ(client.startTime, 1700000000u);
  g_now = 1700000090u;
  EXPECT_EQ(client.SessionDuration(), 90u);
  // A clock set back never wraps to four billion.
  g_now = 1699999000u;
  EXPECT_EQ(client.SessionDuration(), 0u);
  client.CreateStartSessionParams(params);
  EXPECT_NE(Open(params).find(R"("timestamp":1699999000)"), std::string::npos);
}

TEST_F(StatsClient, OfflineSendsAppendLinesAndTheReplayRefusesWhatIsNotOurs) {
  TOrvelStatusInformationClient client(Data(), "http://127.0.0.1:9/x?par=");
  client.SendSessionUpdate(false, nullptr);
  client.NewEvent("K", 1, 0, nullptr);
  client.SendEvents(false, nullptr);
  EXPECT_FALSE(client.eventsToSend);
  const std::string file = sandbox::ReadFile(Path("appdata/vsic.si.dat"));
  const size_t first = file.find("\r\n");
  ASSERT_NE(first, std::string::npos) << file;
  ASSERT_GE(file.size(), first + 4);
  ASSERT_EQ(file.substr(file.size() - 2), "\r\n");
  const std::string l1 = file.substr(0, first);
  const std::string l2 = file.substr(first + 2, file.size() - first - 4);
  EXPECT_EQ(l2.find('\n'), std::string::npos);
  EXPECT_NE(Open(l1.c_str()).find(R"("session_duration")"), std::string::npos);
  EXPECT_NE(Open(l2.c_str()).find(R"("events":[{"key":"K")"), std::string::npos);

  // Not ours: untouched, true. Unreadable: false.
  ASSERT_TRUE(sandbox::WriteFile(Path("appdata/other.si.dat"), "abc\r\n"));
  TOrvelStatusInformationClient replay("http://127.0.0.1:9/x?par=");
  EXPECT_TRUE(replay.ProcessEventFile(TStringNomFitx(Path("appdata/other.si.dat").c_str())));
  EXPECT_EQ(sandbox::ReadFile(Path("appdata/other.si.dat")), "abc\r\n");
  EXPECT_FALSE(replay.ProcessEventFile(TStringNomFitx(Path("appdata/none/vsic.si.dat").c_str())));
  // The base client has no name: it never saves.
  TStatusInformationClientBase base(Data());
  EXPECT_FALSE(base.SaveData("abc"));
}

TEST_F(StatsClient, OfflineFolderIsTheApplicationDataFolderWhileTheMacroStaysUndecoded) {
  EXPECT_STREQ(TStatusInformation::OfflineFolder().c_str(), TStringNomFitx::Ret_Path_AppData().c_str());
  EXPECT_EQ(TStatusInformation::OfflineFolder().strstrpos("$("), -1);
}

TEST_F(StatsClient, FacadeOfTheLauncherAndTheRegInfoIniSwitch) {
  TManagerUtils_base::SetStep(1);
  TStatusInformation info(nullptr, nullptr, nullptr);
  ASSERT_NE(info.informationClient, nullptr);
  EXPECT_EQ(info.SessionTime(), 0u);
  EXPECT_STREQ(info.informationClient->instanceData.appVersion.c_str(), "2.0.8");
  EXPECT_EQ(info.informationClient->instanceData.appVersionNumber, 208);
  EXPECT_STREQ(info.informationClient->instanceData.sdkVersion.c_str(), "1.0");
  EXPECT_STREQ(info.informationClient->instanceData.resolution.c_str(), "0 x 0");
  // The launcher starts no session: nothing saved even without Internet.
  EXPECT_FALSE(sandbox::Exists(Path("appdata/vsic.si.dat")));

  // Without a hub nothing is reported; a status above 3 is refused.
  EXPECT_TRUE(TStatusInformation::ProcessEventRegInfoIni(1, "dev", "p"));
  EXPECT_FALSE(info.informationClient->eventsToSend);
  TVisor_Orvela visor;
  TDatos_Orvela datos(&visor);
  visor.SetDatosC(&datos);
  datos.statusInformation = &info;
  EXPECT_FALSE(TStatusInformation::ProcessEventRegInfoIni(4, "dev", "p"));
  EXPECT_FALSE(info.informationClient->eventsToSend);
  {
    LogCapture log(6);
    EXPECT_TRUE(TStatusInformation::ProcessEventRegInfoIni(3, "dev\"x", "p"));
    EXPECT_TRUE(log.Contains("statusInformation->RegInfoIni . USE_STATUS_INFORMATION=activado"));
  }
  EXPECT_TRUE(info.informationClient->eventsToSend);
  EXPECT_NE(Events(*info.informationClient).find(R"({"Status":"3","Device":"dev\"x","Path":"p","Application")"),
            std::string::npos)
      << Events(*info.informationClient);
  datos.statusInformation = nullptr;
  LogCapture log(6);
  EXPECT_FALSE(TManagerUtils_base::UseStatusInformation("InfoUser"));
  EXPECT_TRUE(log.Contains("statusInformation->InfoUser . statusInformation=NULL"));
}

TEST_F(StatsClient, TheHubOwnsTheOneStatisticsObjectTheViewerMakes) {
  TManagerUtils_base::SetStep(1);
  TVisor_Orvela visor;
  // No hub yet: nothing is made.
  visor.SetDatosStatusInformation(nullptr, nullptr);
  EXPECT_EQ(visor.DatosC, nullptr);
  {
    TDatos_Orvela hub(&visor);
    visor.SetDatosC(&hub);
    visor.SetDatosStatusInformation(nullptr, nullptr);
    TStatusInformation* first = hub.statusInformation;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->informationClient, nullptr);
    // A second attachment keeps the object that is there.
    visor.SetDatosStatusInformation(nullptr, nullptr);
    EXPECT_EQ(hub.statusInformation, first);

    // The hub reports a started Wi-Fi device with the wizard's texts.
    downloader_os = "Linux";
    downloader_osType = "x86_64";
    hub.StatusInformationFTPServerStarted("Phone", "5.2.0", "DEV1");
    EXPECT_NE(Events(*first->informationClient)
                  .find(R"("AppVer":"208","AppOS":"Linux","AppOSType":"x86_64","AppOSEdition":"",)"
                        R"("AppOSBldVersion":"","DevName":"Phone","DevVer":"5.2.0","DevId":"DEV1")"),
              std::string::npos)
        << Events(*first->informationClient);
    downloader_os = "";
    downloader_osType = "";
    visor.SetDatosC(nullptr);
    // The hub goes with its statistics object; the sanitizers see any leak or second delete.
  }
  TDatos_Orvela empty_hub(&visor);
  empty_hub.StatusInformationFTPServerStarted("Phone", "5.2.0", "DEV1");
  EXPECT_EQ(empty_hub.statusInformation, nullptr);
}

TEST(WizardPieces, FormatVersion) {
  const struct {
    const char* version;
    const char* dotted;
  } cases[] = {{"208", "2.0.8"}, {"1234", "12.3.4"}, {"", "0.0.0"}, {"95", "0.9.5"}, {"7", "0.0.7"}};
  for (const auto& c : cases) {
    downloader_version = c.version;
    DString out("old");
    TManagerUtils_base::Format_Version(out);
    EXPECT_STREQ(out.c_str(), c.dotted) << c.version;
  }
  downloader_version = "";
}

TEST(WizardPieces, TraceLineCarriesStepTagAndTheTextUnchanged) {
  TManagerUtils_base::SetHeaderApp("Q7Z");
  for (int step : {1, 2}) {
    TManagerUtils_base::SetStep(step);
    LogCapture log(6);
    TManagerUtils_base::CustomRegistraComun("rate 100%s %d done", false);
    const std::string want = std::string(step == 2 ? "STEP2_" : "STEP1_") + "Q7Z  rate 100%s %d done";
    EXPECT_TRUE(log.Contains(want)) << want;
  }
  server_login_check_test_mode = true;
  {
    LogCapture log(6);
    TManagerUtils_base::CustomRegistraComun("silenced");
    EXPECT_FALSE(log.Contains("silenced"));
  }
  server_login_check_test_mode = false;
  TManagerUtils_base::SetStep(1);
  TManagerUtils_base::SetHeaderApp("");
  EXPECT_EQ(sizeof(TRACE_LINE) - 1, 133u);
}

TEST(WizardPieces, MachineIdIsTheNormalModeOrTheVolumeForm) {
  DString id, direct;
  EXPECT_TRUE(TManagerComm::Obten_ID_Maquina(id));
  ::Obten_ID_Maquina(direct, false, 0);
  if (direct == "NA") {
    DString vol;
    ::Obten_ID_Maquina(vol, false, -1);
    EXPECT_STREQ(id.c_str(), vol.c_str());
  } else {
    EXPECT_STREQ(id.c_str(), direct.c_str());
  }
  DString three;
  EXPECT_TRUE(TManagerComm::Obten_ID_Maquina(three, true, true));
  EXPECT_STREQ(three.c_str(), id.c_str());
}

}  // namespace
