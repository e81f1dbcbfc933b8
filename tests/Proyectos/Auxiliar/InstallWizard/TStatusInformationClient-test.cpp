// The statistics client without a network: event records, the sealed URL text,
// session times with an injected clock, the offline file and its replay
// refusals, and the wizard's pieces the statistics read.
#include "TStatusInformationClient.h"
#include "SessionGlobals.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CJSON.h"
#include "ID_Maquina.h"
#include "TCryptVXR.h"
#include "TDeploymentSettings.h"
#include "TDownloaderGlobals.h"
#include "TManagerComm.h"
#include "TSessionStatus.h"
#include "TSessionTrace.h"
#include "TStatusInformation.h"
#include "TStringErr.h"
#include "TVisor_Orvela.h"
#include "UrlOrvelWeb.h"
#include "common/ChildProcess.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "platform/file.h"
#include "platform/lasterror.h"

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
    ASSERT_TRUE(
        sandbox::WriteFile(Path("deployment.cfg"), std::string("SealKey=") + kKey + "\nStatsHost=127.0.0.1:9\n"));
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
    ResetSessionGlobals();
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
      // A sum that is no finite number is left out as a sum of 0 is.
      {1, std::numeric_limits<double>::infinity(), nullptr,
       std::string(R"({"key":"K","count":1,"segmentation":{)") + kStd + "}}"},
      {1, std::nan(""), nullptr, std::string(R"({"key":"K","count":1,"segmentation":{)") + kStd + "}}"},
      {1, -std::numeric_limits<double>::infinity(), nullptr,
       std::string(R"({"key":"K","count":1,"segmentation":{)") + kStd + "}}"},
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
  TSessionTrace::SetStep(1);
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
  EXPECT_FALSE(TSessionStatus::UseStatusInformation("InfoUser"));
  EXPECT_TRUE(log.Contains("statusInformation->InfoUser . statusInformation=NULL"));
}

TEST_F(StatsClient, TheHubOwnsTheOneStatisticsObjectTheViewerMakes) {
  TSessionTrace::SetStep(1);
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
    TSessionTrace::Format_Version(out);
    EXPECT_STREQ(out.c_str(), c.dotted) << c.version;
  }
  ResetSessionGlobals();
}

TEST(WizardPieces, TraceLineCarriesStepTagAndTheTextUnchanged) {
  TSessionTrace::SetHeaderApp("Q7Z");
  for (int step : {1, 2}) {
    TSessionTrace::SetStep(step);
    LogCapture log(6);
    TSessionTrace::CustomRegistraComun("rate 100%s %d done", false);
    const std::string want = std::string(step == 2 ? "STEP2_" : "STEP1_") + "Q7Z  rate 100%s %d done";
    EXPECT_TRUE(log.Contains(want)) << want;
  }
  server_login_check_test_mode = true;
  {
    LogCapture log(6);
    TSessionTrace::CustomRegistraComun("silenced");
    EXPECT_FALSE(log.Contains("silenced"));
  }
  server_login_check_test_mode = false;
  TSessionTrace::SetStep(1);
  TSessionTrace::SetHeaderApp("");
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

// A client whose requests are only recorded: what a replay queues, without a network.
class RecordingClient : public TOrvelStatusInformationClient {
 public:
  explicit RecordingClient(const char* url) : TOrvelStatusInformationClient(url) {}
  void CreateUrl(DString& url, DString& params) override {
    std::lock_guard<std::mutex> g(m_);
    sent_.push_back(params.c_str());
    url = "";
  }
  std::vector<std::string> Sent() {
    std::lock_guard<std::mutex> g(m_);
    return sent_;
  }

 private:
  std::mutex m_;
  std::vector<std::string> sent_;
};

// The offline files ("vsic*.si.dat") of a folder, by name.
std::vector<std::string> OfflineFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string n = e.path().filename().string();
    if (n.rfind("vsic", 0) == 0) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(StatsClient, AReplayReadsInBoundedStepsAndSumsUpWhatItSkipped) {
  const int max = TStatusInformationClientBase::kMaxOfflineLine;
  const std::string longest(max, 'B');
  std::string text = "GOOD1\r\n";
  text += std::string(3 * 1024 * 1024, 'A') + "\r\n";  // far longer than a line may be
  text += std::string(max + 1, 'C') + "\n";
  text += "bad line\r\n%4G\r\n" + longest + "\r\n";
  text += " \t GOOD2\t \r\n\r\n\r\nGOOD%2B3";  // the last line without its end
  ASSERT_TRUE(sandbox::WriteFile(Path("appdata/vsic.si.dat"), text));
  RecordingClient replay("http://127.0.0.1:9/x?par=");
  LogCapture log;
  EXPECT_TRUE(replay.ProcessEventFile(TStringNomFitx(Path("appdata/vsic.si.dat").c_str())));
  EXPECT_EQ(replay.Sent(), (std::vector<std::string>{"GOOD1", longest, "GOOD2", "GOOD%2B3"}));
  EXPECT_TRUE(OfflineFiles(Path("appdata")).empty());
  EXPECT_EQ(log.Count("offline statistics"), 1);
  EXPECT_EQ(log.Count("4 lines queued, 4 skipped (2 longer than 262144 characters, 2 malformed), 0 kept"), 1);
}

TEST_F(StatsClient, AReplayQueuesAtMostItsShareAndKeepsTheRestForTheNext) {
  const struct {
    int lines;
    int length;
    int first;  // queued by the first replay
  } cases[] = {
      {TStatusInformationClientBase::kMaxReplayLines + 7, 6, TStatusInformationClientBase::kMaxReplayLines},
      {45, 200000, TStatusInformationClientBase::kMaxReplayBytes / 200000},
      {3, 6, 3},
  };
  for (const auto& c : cases) {
    std::vector<std::string> all;
    std::string text;
    for (int i = 0; i < c.lines; i++) {
      std::string l = "L" + std::to_string(i);
      l += std::string(static_cast<size_t>(c.length) - l.size(), 'x');
      all.push_back(l);
      text += l + "\r\n";
    }
    ASSERT_TRUE(sandbox::WriteFile(Path("appdata/vsic.si.dat"), text));
    RecordingClient replay("http://127.0.0.1:9/x?par=");
    {
      LogCapture log;
      EXPECT_TRUE(replay.ProcessEventFile(TStringNomFitx(Path("appdata/vsic.si.dat").c_str())));
      if (c.first < c.lines) {
        EXPECT_EQ(log.Count(std::to_string(c.first) +
                            " lines queued, 0 skipped (0 longer than 262144 characters, 0 "
                            "malformed), " +
                            std::to_string(c.lines - c.first) + " kept for the next replay"),
                  1);
      }
    }
    EXPECT_EQ(replay.Sent(), std::vector<std::string>(all.begin(), all.begin() + c.first)) << c.lines;
    const std::vector<std::string> left = OfflineFiles(Path("appdata"));
    if (c.first == c.lines) {
      EXPECT_TRUE(left.empty());
      continue;
    }
    // The rest waits, whole and in order, in an offline file that a later replay takes.
    ASSERT_EQ(left.size(), 1u);
    const std::string rest = Path("appdata/" + left[0]);
    EXPECT_NE(left[0], "vsic.si.dat");
    EXPECT_EQ(left[0].substr(left[0].size() - 7), ".si.dat");
    std::string want;
    for (int i = c.first; i < c.lines; i++) want += all[static_cast<size_t>(i)] + "\r\n";
    EXPECT_EQ(sandbox::ReadFile(rest), want);
    RecordingClient next("http://127.0.0.1:9/x?par=");
    EXPECT_TRUE(next.ProcessEventFile(TStringNomFitx(rest.c_str())));
    EXPECT_EQ(next.Sent(), std::vector<std::string>(all.begin() + c.first, all.end()));
    EXPECT_TRUE(OfflineFiles(Path("appdata")).empty());
  }
}

TEST_F(StatsClient, AReplayReadsOnlyARegularFileOfThatName) {
  ASSERT_TRUE(sandbox::WriteFile(Path("target.txt"), "GOOD\r\n"));
  const char* const kinds[] = {"pipe", "link", "folder"};
  for (const char* kind : kinds) {
    const std::string dir = Path(std::string("k-") + kind);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string f = dir + "/vsic.si.dat";
    int writer = -1;
    if (std::string(kind) == "pipe") {
      ASSERT_EQ(mkfifo(f.c_str(), 0600), 0);
      // A writer that never writes: a read would wait for ever.
      writer = open(f.c_str(), O_RDWR | O_NONBLOCK);
      ASSERT_GE(writer, 0);
    } else if (std::string(kind) == "link") {
      ASSERT_EQ(symlink(Path("target.txt").c_str(), f.c_str()), 0);
    } else {
      ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
    }
    RecordingClient replay("http://127.0.0.1:9/x?par=");
    LogCapture log;
    EXPECT_FALSE(replay.ProcessEventFile(TStringNomFitx(f.c_str()))) << kind;
    EXPECT_TRUE(log.Contains("is not a regular file")) << kind;
    EXPECT_TRUE(replay.Sent().empty()) << kind;
    // Left where and as it was.
    EXPECT_EQ(OfflineFiles(dir), std::vector<std::string>{"vsic.si.dat"}) << kind;
    struct stat st {};
    ASSERT_EQ(lstat(f.c_str(), &st), 0);
    EXPECT_TRUE(std::string(kind) != "pipe" || S_ISFIFO(st.st_mode));
    EXPECT_TRUE(std::string(kind) != "link" || S_ISLNK(st.st_mode));
    if (writer >= 0) close(writer);
  }
  EXPECT_EQ(sandbox::ReadFile(Path("target.txt")), "GOOD\r\n");
}

// Reads well once, then fails as a dying disk does.
std::atomic<int> g_reads{0};
bool FailingRead(void* h, void* buf, uint32_t n, uint32_t* done) {
  if (g_reads.fetch_add(1) == 0) return plat::FileRead(h, buf, n, done);
  *done = 0;
  plat::SetLastError(1117);
  return false;
}

TEST_F(StatsClient, AReadErrorKeepsTheWholeFileAndQueuesNothing) {
  std::string text;
  for (char c : {'A', 'B', 'C'}) text += std::string(30000, c) + "\r\n";  // more than one read
  ASSERT_TRUE(sandbox::WriteFile(Path("appdata/vsic.si.dat"), text));
  g_reads = 0;
  TStatusInformationClientBase::SetOfflineRead(FailingRead);
  RecordingClient replay("http://127.0.0.1:9/x?par=");
  {
    LogCapture log;
    EXPECT_FALSE(replay.ProcessEventFile(TStringNomFitx(Path("appdata/vsic.si.dat").c_str())));
    EXPECT_TRUE(log.Contains("could not be read to its end: kept for the next replay, nothing sent (le=1117)"));
  }
  TStatusInformationClientBase::SetOfflineRead(nullptr);
  EXPECT_GE(g_reads.load(), 2);
  EXPECT_TRUE(replay.Sent().empty());
  // Kept whole under its private name, which the next replay takes up.
  const std::vector<std::string> left = OfflineFiles(Path("appdata"));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(sandbox::ReadFile(Path("appdata/" + left[0])), text);
  RecordingClient next("http://127.0.0.1:9/x?par=");
  EXPECT_TRUE(next.ProcessEventFile(TStringNomFitx(Path("appdata/" + left[0]).c_str())));
  EXPECT_EQ(next.Sent(),
            (std::vector<std::string>{std::string(30000, 'A'), std::string(30000, 'B'), std::string(30000, 'C')}));
  EXPECT_TRUE(OfflineFiles(Path("appdata")).empty());
}

TEST_F(StatsClient, WhatAReplayWouldNotTakeIsNeverSaved) {
  TOrvelStatusInformationClient client(Data(), "http://127.0.0.1:9/x?par=");
  const int max = TStatusInformationClientBase::kMaxOfflineLine;
  {
    LogCapture log;
    EXPECT_FALSE(client.SaveData(DString(std::string(max + 1, 'A').c_str())));
    EXPECT_TRUE(log.Contains("statistics request of 262145 characters not saved offline"));
  }
  EXPECT_FALSE(sandbox::Exists(Path("appdata/vsic.si.dat")));
  EXPECT_TRUE(client.SaveData(DString(std::string(max, 'A').c_str())));
  EXPECT_EQ(sandbox::ReadFile(Path("appdata/vsic.si.dat")), std::string(max, 'A') + "\r\n");
}

TEST_F(StatsClient, WithoutAFolderNamedInFullNothingIsSavedOffline) {
  ASSERT_EQ(mkdir(Path("cwd").c_str(), 0700), 0);
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(Path("cwd").c_str()), 0);
  for (const char* folder : {"", "relative/dir", "$(OrvelaDownloads)"}) {
    TStatusInformationClientBase::TInstanceData d = Data();
    d.filePath = folder;
    TOrvelStatusInformationClient client(d, "http://127.0.0.1:9/x?par=");
    LogCapture log;
    EXPECT_FALSE(client.SaveData("ABC")) << folder;
    EXPECT_TRUE(log.Contains("no folder for the offline statistics file")) << folder;
  }
  // The application-data folder unset: the facade has no folder either.
  TStringNomFitx::Set_this_Path_de_AppData("", false);
  {
    LogCapture log;
    EXPECT_STREQ(TStatusInformation::OfflineFolder().c_str(), "");
    EXPECT_TRUE(log.Contains("no application-data folder: statistics are not saved offline"));
  }
  TSessionTrace::SetStep(1);
  {
    TStatusInformation info(nullptr, nullptr, nullptr);
    g_now = 1700000000u + 400;
    info.SendSessionUpdate();
    info.NewEvent("K", 1, 0, nullptr);
  }
  EXPECT_EQ(chdir(old), 0);
  EXPECT_TRUE(std::filesystem::is_empty(Path("cwd")));
  EXPECT_TRUE(OfflineFiles(Path("appdata")).empty());
}

TEST_F(StatsClient, AClockNearItsEndNeverSendsTheFirstEventsEarly) {
  TSessionTrace::SetStep(1);
  for (uint32_t start : {0xFFFFFF00u, 0xFFFFFFFFu - 300u, 0xFFFFFFFFu}) {
    g_now = start;
    TStatusInformation info(nullptr, nullptr, nullptr);
    g_now = start + 10 < start ? 0xFFFFFFFFu : start + 10;
    info.NewEvent("K", 1, 0, nullptr);
    // Still queued: nothing went out, so nothing was saved either.
    EXPECT_TRUE(info.informationClient->eventsToSend) << start;
    EXPECT_FALSE(sandbox::Exists(Path("appdata/vsic.si.dat"))) << start;
  }
}

TEST_F(StatsClient, TheTraceAndTheDebugCopiesShowNoCredentialOfAUrl) {
  ASSERT_TRUE(sandbox::WriteFile(Path("deployment.cfg"),
                                 std::string("SealKey=") + kKey + "\nStatsHost=stat:hunter2@127.0.0.1:9\n"));
  TDeploymentSettings::Reload();
  TSessionTrace::SetStep(1);
  {
    LogCapture log(6);
    TStatusInformation info(nullptr, nullptr, nullptr);
    EXPECT_TRUE(log.Contains("url=http://stat:***@127.0.0.1:9/middleware/StatusInformation/index.php?par="));
    EXPECT_FALSE(log.Contains("hunter2"));
  }
  const std::string error = "fetch http://u:hunter3@127.0.0.1:9/x?token=abc123&k=1 failed";
  TOrvelStatusInformationClient client(Data(), "http://127.0.0.1:9/x?par=");
  CJSON seg;
  seg.type = CJSON_Object;
  seg.AddStringToObject("Error", error.c_str());
  seg.AddStringToObject("FileName", "http://127.0.0.1:9/f.zip?sessionid=s3cr3t");
  DString segText;
  seg.PrintUnformatted(segText);
  client.NewEvent("DeviceInstall", 1, 0, segText.c_str());
  DString params;
  client.CreateEventsParams(params);
  const std::string copy =
      sandbox::ReadFile(Path("docs/OrvelDebug/json/OrvelStatusInformation.CreateEventsParams.json"));
#ifdef NDEBUG
  // A Release build writes no debug copy at all.
  EXPECT_FALSE(sandbox::Exists(Path("docs/OrvelDebug")));
  GTEST_SKIP() << "no debug copies in a Release build";
#endif
  ASSERT_FALSE(copy.empty());
  for (const char* secret : {"hunter3", "abc123", "s3cr3t"}) EXPECT_EQ(copy.find(secret), std::string::npos) << copy;
  EXPECT_NE(copy.find("http://u:***@127.0.0.1:9/x?token=<"), std::string::npos) << copy;
  EXPECT_NE(copy.find("&k=1 failed"), std::string::npos) << copy;
  // The record itself carries the text as reported.
  CJSON record;
  ASSERT_TRUE(record.Parse(Open(params).c_str()));
  const CJSON* ev = record.GetObjectItem("orvel_StatusInformation")
                        ->GetObjectItem("provider_data")
                        ->GetObjectItem("events")
                        ->GetArrayItem(0);
  EXPECT_STREQ(ev->GetObjectItem("segmentation")->GetObjectValueString("Error"), error.c_str());
}

// Settings without a statistics host: the client has no address, and no record
// becomes one (the sealed record alone, or "http:///middleware/...", would be
// taken for an address with a host of its own).
TEST_F(StatsClient, WithoutAStatisticsHostNoRecordGetsAnAddress) {
  ASSERT_TRUE(sandbox::WriteFile(Path("deployment.cfg"), std::string("SealKey=") + kKey + "\n"));
  TDeploymentSettings::Reload();
  TSessionTrace::SetStep(1);
  {
    LogCapture log(6);
    TStatusInformation info(nullptr, nullptr, nullptr);
    EXPECT_TRUE(log.Contains("TStatusInformation::TStatusInformation()"));
    EXPECT_FALSE(log.Contains("url=http")) << "an address without a host";
  }
  TOrvelStatusInformationClient client(Data(), GetUrlOrvelWeb(cw_STATUS_INFORMATION_CLIENT, "").c_str());
  DString url("old"), params("sealed-record");
  client.CreateUrl(url, params);
  EXPECT_STREQ(url.c_str(), "");
  // With a host the record follows the address.
  TOrvelStatusInformationClient hosted(Data(), "http://127.0.0.1:9/x?par=");
  hosted.CreateUrl(url, params);
  EXPECT_STREQ(url.c_str(), "http://127.0.0.1:9/x?par=sealed-record");
}

TEST_F(StatsClient, RecordsAreUtf8WithControlBytesEscaped) {
  TSessionTrace::SetStep(1);
  TStatusInformation info(nullptr, nullptr, nullptr);
  // A name in a Windows code page, a control byte, and proper UTF-8.
  info.DeviceInstall(true, "208", "Linux", "T", "E", "B", 7, "Caf\xE9\x01 \xC3\xBC", "id", "v", "", 0, "", "");
  DString params;
  info.informationClient->CreateEventsParams(params);
  const std::string text = Open(params);
  EXPECT_EQ(text.find('\xE9'), std::string::npos);
  EXPECT_NE(text.find(R"("DevName":"Caf)"
                      "\xEF\xBF\xBD"
                      R"(\u0001 )"
                      "\xC3\xBC"
                      "\""),
            std::string::npos)
      << text;
  CJSON record;
  ASSERT_TRUE(record.Parse(text.c_str()));
  const CJSON* ev = record.GetObjectItem("orvel_StatusInformation")
                        ->GetObjectItem("provider_data")
                        ->GetObjectItem("events")
                        ->GetArrayItem(0);
  EXPECT_STREQ(ev->GetObjectItem("segmentation")->GetObjectValueString("DevName"), "Caf\xEF\xBF\xBD\x01 \xC3\xBC");
}

TEST_F(StatsClient, SavesOfTwoProcessesAtOnceNeverMixInsideALine) {
  constexpr int kLines = 60;
  constexpr size_t kLength = 20000;  // far more than one buffer of a stream
  const auto save = [this](char c) {
    TOrvelStatusInformationClient client(Data(), "http://127.0.0.1:9/x?par=");
    const DString line(std::string(kLength, c).c_str());
    bool ok = true;
    for (int i = 0; i < kLines; i++) ok = client.SaveData(line) && ok;
    return ok;
  };
  ChildProcess child([&save](ChildChannel& ch) {
    if (ch.Receive() != "go") return 2;
    return save('B') ? 0 : 1;
  });
  ASSERT_TRUE(child.Started());
  child.Send("go");
  EXPECT_TRUE(save('A'));
  EXPECT_EQ(child.Wait(), 0);
  const std::string file = sandbox::ReadFile(Path("appdata/vsic.si.dat"));
  int a = 0, b = 0, mixed = 0;
  size_t pos = 0;
  while (pos < file.size()) {
    const size_t end = file.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    const std::string line = file.substr(pos, end - pos);
    const bool whole = line.size() == kLength && line.find_first_not_of(line[0]) == std::string::npos;
    if (!whole) {
      mixed++;
    } else if (line[0] == 'A') {
      a++;
    } else if (line[0] == 'B') {
      b++;
    }
    pos = end + 2;
  }
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(a, kLines);
  EXPECT_EQ(b, kLines);
}

}  // namespace
