// The usage statistics against the statistics sink: session records of the two
// programs, batching with an injected clock, the exact event members, the
// offline file and its replay, and the time-out of a synchronous request.
#include "TStatusInformation.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "CJSON.h"
#include "StatsSinkFixture.h"
#include "TSessionTrace.h"
#include "TStatusInformationClient.h"
#include "common/LogCapture.h"

namespace {

using statstest::g_now;
using statstest::g_online;
using statstest::kT0;

class StatsPeer : public statstest::StatsSink {};

// Member names in the order the record text holds them (the sink's log keeps
// them sorted): the opened text is walked along the path ("0" indexes an array).
std::vector<std::string> Names(const peers::Json& entry, const std::vector<std::string>& path) {
  std::vector<std::string> names;
  CJSON root;
  if (!root.Parse(entry["record_text"].Str().c_str())) return names;
  const CJSON* node = &root;
  for (const std::string& step : path) {
    if (node == nullptr) return names;
    node = node->GetType() == CJSON_Array ? node->GetArrayItem(std::stoi(step)) : node->GetObjectItem(step.c_str());
  }
  for (const CJSON* c = node ? node->child : nullptr; c != nullptr; c = c->next) names.push_back(c->string.c_str());
  return names;
}

const std::vector<std::string> kProvider = {"orvel_StatusInformation", "provider_data"};

std::vector<std::string> Under(std::vector<std::string> base, std::initializer_list<std::string> more) {
  base.insert(base.end(), more);
  return base;
}

TEST_F(StatsPeer, DeviceWizardSessionStartUpdateAndEnd) {
  TSessionTrace::SetStep(2);
  TStatusInformation info(nullptr, nullptr, nullptr);
  EXPECT_EQ(info.SessionTime(), kT0);
  g_now = kT0 + 120;
  info.SendSessionUpdate();
  std::vector<peers::Json> log = Stats(2);
  ASSERT_EQ(log.size(), 2u);
  g_now = kT0 + 180;
  info.SendSessionEnd();
  log = Stats(3);
  ASSERT_EQ(log.size(), 3u);
  for (const auto& e : log) ExpectClean(e);

  EXPECT_EQ(log[0]["record_kind"].Str(), "begin_session");
  const peers::Json& start = Provider(log[0]);
  EXPECT_EQ(Names(log[0], kProvider),
            (std::vector<std::string>{"device_id", "timestamp", "metrics", "begin_session", "sdk_version"}));
  EXPECT_EQ(start["timestamp"].Int(), kT0);
  EXPECT_EQ(start["sdk_version"].Str(), "1.0");
  EXPECT_EQ(start["metrics"]["_app_version"].Str(), "2.0.8");
  EXPECT_EQ(start["metrics"]["_resolution"].Str(), "0 x 0");
  EXPECT_EQ(Names(log[0], Under(kProvider, {"metrics"})),
            (std::vector<std::string>{"_os", "_os_version", "_resolution", "_carrier", "_app_version"}));
  const peers::Json& orvel = log[0]["record"]["orvel_StatusInformation"]["orvel_data"];
  EXPECT_EQ(Names(log[0], {"orvel_StatusInformation", "orvel_data"}),
            (std::vector<std::string>{"product", "environment", "platform", "version"}));
  EXPECT_EQ(orvel["product"].Str(), "Downloader");
  EXPECT_EQ(orvel["environment"].Str(), "Release");
  EXPECT_EQ(orvel["version"].Int(), 208);
  EXPECT_EQ(orvel["platform"].Str(), start["metrics"]["_os"].Str());

  EXPECT_EQ(log[1]["record_kind"].Str(), "session_update");
  EXPECT_EQ(Provider(log[1])["session_duration"].Int(), 120);
  EXPECT_FALSE(Provider(log[1]).Has("end_session"));
  EXPECT_EQ(log[2]["record_kind"].Str(), "end_session");
  EXPECT_EQ(Provider(log[2])["session_duration"].Int(), 180);
  EXPECT_EQ(Provider(log[2])["end_session"].Int(), 1);
}

TEST_F(StatsPeer, LauncherSendsNoSessionStartNorEnd) {
  TSessionTrace::SetStep(1);
  TStatusInformation info(nullptr, nullptr, nullptr);
  EXPECT_EQ(info.SessionTime(), 0u);
  g_now = kT0 + 60;
  info.SendSessionUpdate();
  const std::vector<peers::Json> log = Stats(1);
  ASSERT_EQ(log.size(), 1u);
  ExpectClean(log[0]);
  EXPECT_EQ(log[0]["record_kind"].Str(), "session_update");
  // Its session counts from the first update.
  EXPECT_EQ(Provider(log[0])["session_duration"].Int(), 0);
}

TEST_F(StatsPeer, EventsWaitForTheIntervalAndLeaveTogether) {
  TSessionTrace::SetStep(1);
  TStatusInformation info(nullptr, nullptr, nullptr);
  const std::string devName = "dev \"quoted\" \\ name\", \"Extra\": \"1";
  g_now = kT0 + 10;
  info.DeviceInstall(true, "208", "Linux", "Type", "Ed", "Bld", 7, devName.c_str(), "ID1", "V1", "", 0, "", "");
  g_now = kT0 + 301;
  info.ProductDownload(false, 12, "map.zip", "208", "Linux", "Type", "Ed", "Bld", 95, 3, "broken", 73105, "f.zip",
                       "v2");
  const std::vector<peers::Json> log = Stats(1);
  ASSERT_GE(log.size(), 1u);
  ExpectClean(log[0]);
  ASSERT_EQ(log[0]["record_kind"].Str(), "events");
  const peers::Json& events = Provider(log[0])["events"];
  ASSERT_EQ(events.Size(), 2u);

  const peers::Json& install = events[0];
  EXPECT_EQ(Names(log[0], Under(kProvider, {"events", "0"})),
            (std::vector<std::string>{"key", "count", "segmentation"}));
  EXPECT_EQ(install["key"].Str(), "DeviceInstall");
  EXPECT_EQ(install["count"].Int(), 1);
  const peers::Json& seg = install["segmentation"];
  EXPECT_EQ(Names(log[0], Under(kProvider, {"events", "0", "segmentation"})),
            (std::vector<std::string>{"Status", "AppVer", "AppOS", "AppOSType", "AppOSEdition", "AppOSBldVersion",
                                      "ProdId", "DevName", "DevId", "DevVer", "Error", "ErrorCode", "ErrorFile",
                                      "ErrorVersion", "Application", "Version", "OS"}));
  EXPECT_EQ(seg["Status"].Str(), "1");
  EXPECT_EQ(seg["ProdId"].Str(), "7");
  EXPECT_EQ(seg["ErrorCode"].Str(), "0");
  EXPECT_EQ(seg["DevName"].Str(), devName);
  EXPECT_EQ(seg["Application"].Str(), "Downloader");
  EXPECT_EQ(seg["Version"].Str(), "2.0.8");

  const peers::Json& download = events[1];
  EXPECT_EQ(download["key"].Str(), "ProductDownload");
  const peers::Json& seg2 = download["segmentation"];
  EXPECT_EQ(Names(log[0], Under(kProvider, {"events", "1", "segmentation"})),
            (std::vector<std::string>{"Status", "ProdId", "FileName", "AppVer", "AppOS", "AppOSType", "AppOSEdition",
                                      "AppOSBldVersion", "TimeDownloading", "NumTries", "Error", "ErrorCode",
                                      "ErrorFile", "ErrorVersion", "Application", "Version", "OS"}));
  const std::pair<const char*, const char*> values[] = {
      {"Status", "0"},           {"ProdId", "12"},       {"FileName", "map.zip"},
      {"TimeDownloading", "95"}, {"NumTries", "3"},      {"Error", "broken"},
      {"ErrorCode", "73105"},    {"ErrorFile", "f.zip"}, {"ErrorVersion", "v2"}};
  for (const auto& v : values) EXPECT_EQ(seg2[v.first].Str(), v.second) << v.first;
}

TEST_F(StatsPeer, OtherEventsCarryTheirMembersInOrder) {
  TSessionTrace::SetStep(1);
  TStatusInformation info(nullptr, nullptr, nullptr);
  info.InfoUser("208", "Linux", "T", "E", "B", 2, 5000000000LL, 10, "es", 4, "err", 73001, "ef", "ev");
  info.FTPServerStarted("208", "Linux", "T", "E", "B", "Pocket", "3.1", "SN9");
  info.DownloaderUpdate("Linux", "T", "E", "B", "207", "208", true);
  info.RegInfoIni(2, "Pocket", "RegInfo.ini");
  g_now = kT0 + 400;
  info.SendEvents();
  const std::vector<peers::Json> log = Stats(1);
  ASSERT_EQ(log.size(), 1u);
  ExpectClean(log[0]);
  const peers::Json& events = Provider(log[0])["events"];
  ASSERT_EQ(events.Size(), 4u);
  const struct {
    const char* key;
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> values;
  } cases[] = {
      {"InfoUser",
       {"AppVer", "AppOS", "AppOSType", "AppOSEdition", "AppOSBldVersion", "NumDevs", "TypeDevs", "LangCode", "LangStr",
        "NumRetries", "Error", "ErrorCode", "ErrorFile", "ErrorVersion", "Application", "Version", "OS"},
       {{"TypeDevs", "5000000000"}, {"NumDevs", "2"}, {"LangCode", "10"}, {"NumRetries", "4"}}},
      {"FTPServerStarted",
       {"AppVer", "AppOS", "AppOSType", "AppOSEdition", "AppOSBldVersion", "DevName", "DevVer", "DevId", "Application",
        "Version", "OS"},
       {{"DevName", "Pocket"}, {"DevVer", "3.1"}, {"DevId", "SN9"}}},
      {"DownloaderUpdate",
       {"AppOS", "AppOSType", "AppOSEdition", "AppOSBldVersion", "OldVer", "NewVer", "NewInstallation", "Application",
        "Version", "OS"},
       {{"OldVer", "207"}, {"NewVer", "208"}, {"NewInstallation", "1"}}},
      {"RegInfoIni", {"Status", "Device", "Path", "Application", "Version", "OS"}, {{"Status", "2"}}},
  };
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(events[i]["key"].Str(), cases[i].key);
    EXPECT_EQ(Names(log[0], Under(kProvider, {"events", std::to_string(i), "segmentation"})), cases[i].names)
        << cases[i].key;
    for (const auto& v : cases[i].values) EXPECT_EQ(events[i]["segmentation"][v.first].Str(), v.second) << v.first;
  }
}

TEST_F(StatsPeer, RecordsAreStrictJsonWhateverTheValues) {
  TSessionTrace::SetStep(1);
  TStatusInformation info(nullptr, nullptr, nullptr);
  // A device name in a Windows code page with a control byte; a sum that is no number.
  info.DeviceInstall(true, "208", "Linux", "T", "E", "B", 7, "Caf\xE9\x01 \xC3\xBC", "id", "v", "", 0, "", "");
  info.NewEvent("Measured", 2, std::numeric_limits<double>::infinity(), nullptr);
  g_now = kT0 + 400;
  info.SendEvents();
  const std::vector<peers::Json> log = Stats(1);
  ASSERT_EQ(log.size(), 1u);
  ExpectClean(log[0]);
  const peers::Json& events = Provider(log[0])["events"];
  ASSERT_EQ(events.Size(), 2u);
  EXPECT_EQ(events[0]["segmentation"]["DevName"].Str(), "Caf\xEF\xBF\xBD\x01 \xC3\xBC");
  EXPECT_EQ(Names(log[0], Under(kProvider, {"events", "1"})),
            (std::vector<std::string>{"key", "count", "segmentation"}));
  EXPECT_EQ(events[1]["count"].Int(), 2);
}

TEST_F(StatsPeer, UnsetClockSendsNoTimestamp) {
  g_now = 1000000000u;
  TSessionTrace::SetStep(2);
  TStatusInformation info(nullptr, nullptr, nullptr);
  EXPECT_EQ(info.SessionTime(), 0u);
  EXPECT_EQ(info.informationClient->startTime, 0u);
  const std::vector<peers::Json> log = Stats(1);
  ASSERT_EQ(log.size(), 1u);
  ExpectClean(log[0]);
  EXPECT_EQ(log[0]["record_kind"].Str(), "begin_session");
  EXPECT_FALSE(Provider(log[0]).Has("timestamp"));
}

TEST_F(StatsPeer, OfflineFileIsReplayedAndDeleted) {
  g_online = false;
  TSessionTrace::SetStep(1);
  {
    TStatusInformation info(nullptr, nullptr, nullptr);
    g_now = kT0 + 60;
    info.SendSessionUpdate();
    g_now = kT0 + 120;
    info.SendSessionUpdate();
  }
  const std::string file = Path("appdata/vsic.si.dat");
  std::string text = sandbox::ReadFile(file);
  size_t lines = 0;
  for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) lines++;
  EXPECT_EQ(lines, 2u) << text;
  ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
  // Lines that SaveData never writes are skipped; other files are not ours.
  text += "  \t\r\nnot a line\r\n%2\r\n" + std::string(TStatusInformationClientBase::kMaxOfflineLine + 1, 'A') + "\r\n";
  ASSERT_TRUE(sandbox::WriteFile(file, text));
  ASSERT_TRUE(sandbox::WriteFile(Path("appdata/other.si.dat"), "kept\r\n"));
  EXPECT_EQ(ws_->RequestLog("stats").size(), 0u);

  g_online = true;
  LogCapture capture;
  EXPECT_TRUE(TStatusInformation::ProcessEventFiles(TStringNomFitx(Path("appdata").c_str())));
  EXPECT_FALSE(sandbox::Exists(file));
  EXPECT_EQ(sandbox::ReadFile(Path("appdata/other.si.dat")), "kept\r\n");
  // One summary, however many lines were bad.
  EXPECT_EQ(capture.Count("offline statistics file"), 1);
  EXPECT_EQ(capture.Count("2 lines queued, 3 skipped (1 longer than 262144 characters, 2 malformed), 0 kept"), 1);
  const std::vector<peers::Json> log = Stats(2);
  ASSERT_EQ(log.size(), 2u);
  std::vector<int64_t> durations;
  for (const auto& e : log) {
    ExpectClean(e);
    EXPECT_EQ(e["record_kind"].Str(), "session_update");
    durations.push_back(Provider(e)["session_duration"].Int());
  }
  EXPECT_EQ(durations, (std::vector<int64_t>{0, 60}));
  EXPECT_TRUE(TStatusInformation::ProcessEventFiles(TStringNomFitx("")));
}

TEST_F(StatsPeer, SynchronousRequestEndsAtTheStatisticsTimeOut) {
  WriteDeployment("StatsTimeout=1\n");
  std::string error;
  // The sink holds its answer far longer than any test runs.
  ASSERT_TRUE(ws_->SetScript(R"({"stats":{"delay_ms":250000}})", &error)) << error;
  TSessionTrace::SetStep(1);
  TStatusInformation info(nullptr, nullptr, nullptr);
  info.SendSessionEnd();
  // Back before the sink answered: it logs a request only after its answer.
  EXPECT_EQ(ws_->RequestLog("stats").size(), 0u);
  ASSERT_TRUE(ws_->SetScript("{}", &error)) << error;
}

}  // namespace
