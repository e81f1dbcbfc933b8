// Step 1's update against the web-service stand-in: the version decision with
// its second question, the download of the setup, its check, its run (a small
// shell script that notes its arguments and a marker in the sandbox), and the
// refusals that run nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProductFilesFixture.h"
#include "SetupUpdateFixture.h"
#include "TFitxUtils.h"
#include "TMonitorProc.h"
#include "TRegistra.h"
#include "common/ChildProcess.h"
#include "common/LogCapture.h"
#include "installwizard.h"
#include "platform/drives.h"
#include "platform/process.h"

namespace {

using productfiles::Md5Hex;

const char* const kSetup = "setup_SeyvanDownloader.exe";

// Notes whether the setup's download was under way at two lines of the update:
// while the file is fetched, and as the setup is started.
struct FlagWatch {
  TManagerComm* comm = nullptr;
  std::atomic<int> whileFetching{-1};
  std::atomic<int> atStart{-1};
  static void OnLine(void* ctx, const char* line) {
    auto* self = static_cast<FlagWatch*>(ctx);
    const std::string l(line);
    if (l.find("TManagerComm::DownloadInstaller() . 2") != std::string::npos) {
      self->whileFetching.store(self->comm->IsDownloadingInstaller() ? 1 : 0);
    }
    if (l.find("TManagerComm::AutoUpdate . Lanza =") != std::string::npos) {
      self->atStart.store(self->comm->IsDownloadingInstaller() ? 1 : 0);
    }
  }
};

class Update : public setupupdate::UpdateTest {
 protected:
  // The stand-in's setup: a script that appends a line to "out/runs", writes its
  // argument count and arguments to "out/args", waits a little, writes
  // "out/marker" and ends with status.
  std::string Script(int status = 0) const {
    const std::string out = Path("out");
    return "#!/bin/sh\necho run >> '" + out + "/runs'\nprintf '%s\\n' \"$#\" \"$@\" > '" + out +
           "/args'\nsleep 0.3\necho done > '" + out + "/marker'\nexit " + std::to_string(status) + "\n";
  }
  void Script_(const std::string& json) {
    std::string error;
    ASSERT_TRUE(ws_->SetScript(json, &error)) << error;
  }
  std::vector<peers::Json> Questions() const { return ws_->RequestLog("func"); }
  std::string SetupUrl(const std::string& name = kSetup) const {
    return "https://" + ws_->Text("host") + "/files/" + name;
  }
  bool Ran() const { return Has("out/runs") || Has("out/marker"); }
};

// ---------------------------------------------------------------------------
// The decision

TEST_F(Update, TheVersionDecision) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.01");
  const std::string setup = Script();
  const std::string md5 = Md5Hex(setup);
  const std::string size = std::to_string(setup.size());
  const std::string offer120 =
      "{\"setup\": {\"path\": " + peers::Json::Quote(Path("srv/setup")) + ", \"version\": 120}}";
  auto answer = [](const std::string& plan) { return "{\"answers\": {\"VERSIONUPDATE\": " + plan + "}}"; };
  auto json = [&](const std::string& url, const std::string& sz, const std::string& version, const std::string& hash) {
    return answer("{\"json\": {\"Url\": " + url + ", \"Size\": " + sz + ", \"version\": " + version +
                  ", \"hash_md5\": " + hash + "}}");
  };
  const std::string https = peers::Json::Quote("{files}" + std::string(kSetup));
  const std::string hash = peers::Json::Quote(md5);
  ASSERT_TRUE(sandbox::WriteFile(Path("srv/setup"), setup));
  const struct Case {
    const char* name;
    std::string script;
    const char* local;
    bool step2;
    bool update;
    size_t questions;
    int code;
  } cases[] = {
      {"offered 120, local 120", offer120, "120", true, false, 2, 73001},
      {"offered 120, local 119", offer120, "119", true, true, 1, 73001},
      {"a local text that is no number", offer120, "v2.08", true, true, 1, 73001},
      {"step 2 missing: any offer is newer", offer120, "208", false, true, 1, 73001},
      {"offered 120, local 208", offer120, "208", true, false, 2, 73001},
      {"no offer", "{}", "119", true, false, 2, 73001},
      {"ERROR 2526", answer("{\"sealed_text\": \"ERROR 2526 try later\"}"), "119", true, false, 1, 73001},
      // Three tries for each of the two questions; an empty answer records 73121 first.
      {"transfer failure", answer("{\"json\": {\"errorMsg\": \"ERROR 1001 refused\"}}"), "119", true, false, 6,
       7310902},
      {"server error", answer("{\"status\": 500}"), "119", true, false, 6, 73121},
      {"no JSON", answer("{\"sealed_text\": \"not json\"}"), "119", true, false, 2, 7310601},
      {"JSON but no object", answer("{\"json\": [1, 2]}"), "119", true, false, 2, 7310601},
      {"no members", answer("{\"json\": {}}"), "119", true, false, 2, 73001},
      {"text where numbers belong", json(https, "\"" + size + "\"", "\"120\"", hash), "119", true, false, 2, 73001},
      {"size as text", json(https, "\"" + size + "\"", "120", hash), "119", true, false, 2, 73001},
      {"size 0", json(https, "0", "120", hash), "119", true, false, 2, 73001},
      {"negative size", json(https, "-5", "120", hash), "119", true, false, 2, 73001},
      {"http:// address",
       json(peers::Json::Quote("http://" + ws_->Text("stats_host") + "/files/" + kSetup), size, "120", hash), "119",
       true, false, 2, 73001},
      {"no address", json("\"\"", size, "120", hash), "119", true, false, 2, 73001},
      {"empty hash_md5", json(https, size, "120", "\"\""), "119", true, false, 2, 73001},
      {"short hash_md5", json(https, size, "120", "\"0123456789ABCDEF\""), "119", true, false, 2, 73001},
      {"hash_md5 not hexadecimal", json(https, size, "120", peers::Json::Quote(std::string(32, 'Z'))), "119", true,
       false, 2, 73001},
      {"a valid offer written by hand", json(https, size, "120", peers::Json::Quote(md5)), "119", true, true, 1, 73001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script_(c.script);
    ws_->ResetLog();
    ResetErrors();
    utils_->SetError("");
    utils_->SetUrl("");
    utils_->SetSize("");
    utils_->Sethash_md5("");
    downloader_version = c.local;
    if (c.step2) {
      Put("c/prog/SeyvanDownloader2", "step 2");
    } else {
      ASSERT_EQ(::unlink(Path("c/prog/SeyvanDownloader2").c_str()), 0);
    }
    DString version("left over");
    EXPECT_EQ(utils_->Version_Check(version), c.update);
    const std::vector<peers::Json> q = Questions();
    ASSERT_EQ(q.size(), c.questions);
    for (const peers::Json& e : q) {
      EXPECT_EQ(e["func"].Str(), "VERSIONUPDATE");
      EXPECT_EQ(e["problems"].Size(), 0u);
    }
    if (c.questions == 2) {
      // The second question comes the scaled 7 s after the first.
      EXPECT_GE(q[1]["t_ms"].Number() - q[0]["t_ms"].Number(), 69.0);
    }
    EXPECT_EQ(ErrorCode(), c.code);
    // A missing step 2 empties the local version.
    EXPECT_EQ(std::string(downloader_version.c_str()), c.step2 ? std::string(c.local) : std::string());
    if (c.update) {
      EXPECT_STREQ(version.c_str(), "120");
      EXPECT_EQ(std::string(utils_->GetUrl().c_str()), SetupUrl());
      EXPECT_EQ(std::string(utils_->GetSizeD().c_str()), size);
      EXPECT_EQ(std::string(utils_->Gethash_md5().c_str()), md5);
      EXPECT_TRUE(utils_->GetError().is_null()) << utils_->GetError().c_str();
    } else {
      EXPECT_TRUE(utils_->GetUrl().is_null()) << utils_->GetUrl().c_str();
    }
    // Nothing is fetched by the decision.
    EXPECT_TRUE(FileHits().empty());
  }
  // "ERROR 2526" becomes the wizard's error text; a transfer failure its message.
  Script_(answer("{\"sealed_text\": \"ERROR 2526 try later\"}"));
  DString version;
  EXPECT_FALSE(utils_->Version_Check(version));
  EXPECT_NE(std::string(utils_->GetError().c_str()).find("ERROR 2526"), std::string::npos);
  Script_(answer("{\"status\": 500}"));
  utils_->SetError("");
  EXPECT_FALSE(utils_->Version_Check(version));
  EXPECT_EQ(std::string(utils_->GetError().c_str()).rfind("Txt.MgrComm.Err.DownloadData.BadResponse", 0), 0u)
      << utils_->GetError().c_str();
}

// A "Size" and a "version" beyond 32 bits keep their low 32 bits as a signed number.
TEST_F(Update, NumbersKeepTheirLow32Bits) {
  const std::string md5 = std::string(32, 'A');
  Script_("{\"answers\": {\"VERSIONUPDATE\": {\"json\": {\"Url\": \"{files}" + std::string(kSetup) +
          "\", \"Size\": 4294967396, \"version\": 4294967416, \"hash_md5\": \"" + md5 + "\"}}}}");
  DString url, size, version, hash;
  TStringErr err;
  EXPECT_TRUE(comm_->Version_Check(url, size, version, hash, DString("en"), err, nullptr));
  EXPECT_STREQ(size.c_str(), "100");
  EXPECT_STREQ(version.c_str(), "120");
  EXPECT_STREQ(hash.c_str(), md5.c_str());
  EXPECT_TRUE(err.is_null());
}

// ---------------------------------------------------------------------------
// The update

TEST_F(Update, TheSetupRunsOnceSilentlyAndTheUpdateWaitsForIt) {
  const std::string setup = Script();
  Offer(setup);
  DString version;
  ASSERT_TRUE(utils_->Version_Check(version));
  utils_->SetNewVersion(version.c_str());
  utils_->SetHandle(Window());
  EXPECT_FALSE(comm_->IsDownloadingInstaller());

  FlagWatch watch;
  watch.comm = comm_.get();
  AddLogLineObserver(&FlagWatch::OnLine, &watch);
  TMonitorProc monitor;
  TStringErr err("an earlier text");
  LogCapture log;
  const bool ok = TManagerUtils_base::DoDownloadNewVersion(utils_.get(), err, &monitor);
  // The script has ended when the update returns: its last act is the marker.
  const bool markerAtReturn = Has("out/marker");
  RemoveLogLineObserver(&FlagWatch::OnLine, &watch);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(markerAtReturn);
  EXPECT_EQ(Get("out/runs"), "run\n");
  EXPECT_EQ(Get("out/args"), "1\n/VERYSILENT\n");
  EXPECT_EQ(watch.whileFetching.load(), 1);
  EXPECT_EQ(watch.atStart.load(), 0);
  EXPECT_FALSE(comm_->IsDownloadingInstaller());
  EXPECT_TRUE(monitor.fin_.load());
  EXPECT_TRUE(err.is_null()) << err.c_str();
  EXPECT_EQ(ErrorCode(), 73001);
  // The checked setup lies in the temporary folder, runnable by its owner alone.
  EXPECT_EQ(sandbox::ReadFile(Temp(kSetup)), setup);
  struct stat st {};
  ASSERT_EQ(::stat(Temp(kSetup).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // Fetched once, the address made unique with ten characters.
  const std::vector<peers::Json> hits = FileHits(kSetup);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["query_raw"].Str().size(), 10u);
  EXPECT_TRUE(log.Contains("TManagerComm::AutoUpdate . Lanza =C:/xdg/SeyvanDownloader_Env/ovwdata/" +
                           std::string(kSetup) + " /VERYSILENT"));
  EXPECT_TRUE(log.Contains("Fin . TManagerUtils::DoDownloadNewVersion() ok=1"));
}

// An address that has a query already gets "&" and the ten characters.
TEST_F(Update, AnAddressWithAQueryGetsItsSuffixAfterAnAmpersand) {
  const std::string setup = Script();
  Offer(setup);
  TMonitorProc monitor;
  EXPECT_TRUE(comm_->Auto_Update(Window(), DString((SetupUrl() + "?lang=en").c_str()), DString("120"),
                                 DString(std::to_string(setup.size()).c_str()), DString(Md5Hex(setup).c_str()),
                                 TStringNomFitx(), &monitor));
  const std::vector<peers::Json> hits = FileHits(kSetup);
  ASSERT_EQ(hits.size(), 1u);
  const std::string query = hits[0]["query_raw"].Str();
  EXPECT_EQ(query.rfind("lang=en&", 0), 0u) << query;
  EXPECT_EQ(query.size(), std::string("lang=en&").size() + 10) << query;
  EXPECT_EQ(Get("out/args"), "1\n/VERYSILENT\n");
}

TEST_F(Update, WithoutAMainWindowTheSetupIsFetchedAndCheckedButNotRun) {
  const std::string setup = Script();
  Offer(setup);
  DString version;
  ASSERT_TRUE(utils_->Version_Check(version));
  TMonitorProc monitor;
  EXPECT_TRUE(comm_->Auto_Update(utils_.get(), &monitor));
  EXPECT_EQ(sandbox::ReadFile(Temp(kSetup)), setup);
  EXPECT_EQ(FileHits(kSetup).size(), 1u);
  EXPECT_FALSE(Ran());
  EXPECT_FALSE(comm_->IsDownloadingInstaller());
  // Without a monitor nothing at all is done.
  EXPECT_FALSE(comm_->Auto_Update(utils_.get(), nullptr));
  EXPECT_EQ(FileHits(kSetup).size(), 1u);
}

TEST_F(Update, NothingRunsUnlessTheSetupIsExactlyTheAnnouncedOne) {
  const std::string setup = Script();
  const std::string md5 = Md5Hex(setup);
  const std::string size = std::to_string(setup.size());
  const struct Case {
    const char* name;
    std::string plan;  // extra fields of the served setup
    std::string url;
    std::string size;
    std::string md5;
    bool fetched;
  } cases[] = {
      {"wrong MD5", "", SetupUrl(), size, Md5Hex(setup + "x"), true},
      {"one byte more announced", "", SetupUrl(), std::to_string(setup.size() + 1), md5, true},
      {"one byte less announced", "", SetupUrl(), std::to_string(setup.size() - 1), md5, true},
      {"cut body", "\"truncate\": 40", SetupUrl(), size, md5, true},
      // Announced on https, the very bytes served on plain http.
      {"redirected to http",
       "\"status\": 302, \"headers\": {\"Location\": " +
           peers::Json::Quote("http://" + ws_->Text("stats_host") + "/files/other.sh") + "}",
       SetupUrl(), size, md5, true},
      {"http:// address", "", "http://" + ws_->Text("stats_host") + "/files/" + kSetup, size, md5, false},
      {"address without the setup's name", "", SetupUrl("other.sh"), size, md5, false},
      {"empty hash_md5", "", SetupUrl(), size, "", false},
      {"short hash_md5", "", SetupUrl(), size, md5.substr(0, 31), false},
      {"no size", "", SetupUrl(), "0", md5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files_.clear();
    Serve(kSetup, setup, {c.plan});
    Serve("other.sh", setup);
    ws_->ResetLog();
    ResetErrors();
    TMonitorProc monitor;
    EXPECT_FALSE(comm_->Auto_Update(Window(), DString(c.url.c_str()), DString("120"), DString(c.size.c_str()),
                                    DString(c.md5.c_str()), TStringNomFitx(), &monitor));
    EXPECT_FALSE(Ran());
    EXPECT_FALSE(comm_->IsDownloadingInstaller());
    EXPECT_EQ(FileHits().empty(), !c.fetched);
    EXPECT_TRUE(ws_->RequestLog("unknown").empty());
    // Nothing of a refused setup is left to be started later.
    EXPECT_FALSE(sandbox::Exists(Temp(kSetup)));
    for (const peers::Json& hit : FileHits()) EXPECT_NE(hit["server"].Str(), "stats") << hit["name"].Str();
  }
}

TEST_F(Update, ASetupThatFailsOrIsKilledIsNoUpdate) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"ends with 3", Script(3)},
      {"killed", "#!/bin/sh\necho run >> '" + Path("out") + "/runs'\nkill -9 $$\n"},
      {"cannot start", "no interpreter line: the kernel will not run this\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(Path("out/runs").c_str());
    ::unlink(Path("out/marker").c_str());
    Offer(c.bytes);
    DString version;
    ASSERT_TRUE(utils_->Version_Check(version));
    utils_->SetHandle(Window());
    TMonitorProc monitor;
    TStringErr err;
    LogCapture log;
    EXPECT_FALSE(TManagerUtils_base::DoDownloadNewVersion(utils_.get(), err, &monitor));
    EXPECT_TRUE(monitor.fin_.load());
    EXPECT_TRUE(log.Contains("Fin . TManagerUtils::DoDownloadNewVersion() ok=0"));
    EXPECT_FALSE(comm_->IsDownloadingInstaller());
    if (std::string(c.name) == "cannot start") {
      EXPECT_FALSE(Ran());
      EXPECT_TRUE(log.Contains("the setup could not be started"));
    } else {
      EXPECT_EQ(Get("out/runs"), "run\n");
      EXPECT_TRUE(log.Contains(std::string(c.name) == "killed" ? " . status=137" : " . status=3"));
    }
  }
}

// The user's cancel after the download starts nothing.
TEST_F(Update, ACancelledUpdateStartsNothing) {
  const std::string setup = Script();
  Offer(setup);
  DString version;
  ASSERT_TRUE(utils_->Version_Check(version));
  utils_->SetHandle(Window());
  TMonitorProc monitor;
  OnTrace("TManagerComm::AutoUpdate . setup check", [&] { monitor.stop.store(true); });
  EXPECT_FALSE(comm_->Auto_Update(utils_.get(), &monitor));
  EXPECT_FALSE(Ran());
}

// ---------------------------------------------------------------------------
// Two starts of step 1 updating at the same moment (the account page's link
// opened twice): this process and a second one forked from it.

// Passes what the second process's update reaches to the test: "waiting" when it
// finds another update under way, "checked" when it has checked its own setup.
struct SecondUpdateLines {
  ChildChannel* ch = nullptr;
  static void OnLine(void* ctx, const char* line) {
    auto* self = static_cast<SecondUpdateLines*>(ctx);
    const std::string l(line);
    if (l.find("another start of the program is updating it") != std::string::npos) self->ch->Send("waiting");
    if (l.find("TManagerComm::AutoUpdate . setup check") != std::string::npos) self->ch->Send("checked");
  }
};

class TwoUpdates : public Update {
 protected:
  // A setup that notes its name and the process that started it as it starts
  // and as it ends, and whether another setup was running when it started.
  std::string Setup(const std::string& id) const {
    const std::string out = Path("out");
    return "#!/bin/sh\necho \"start " + id + " $PPID\" >> '" + out + "/runs'\nmkdir '" + out +
           "/running' 2>/dev/null || echo \"overlap " + id + " $PPID\" >> '" + out + "/runs'\nsleep 0.2\nrmdir '" +
           out + "/running' 2>/dev/null\necho \"end " + id + " $PPID\" >> '" + out + "/runs'\nexit 0\n";
  }
  // The setup's address answers its hits in turn with these files.
  void ServeInTurn(const std::vector<std::string>& bytes) {
    std::string list;
    for (size_t i = 0; i < bytes.size(); i++) {
      const std::string file = Path("srv/setup" + std::to_string(i));
      ASSERT_TRUE(sandbox::WriteFile(file, bytes[i]));
      list += std::string(i ? "," : "") + "{\"path\": " + peers::Json::Quote(file) + "}";
    }
    Script_("{\"files\": {\"" + std::string(kSetup) + "\": [" + list + "]}}");
  }
  // A second process that starts its update of the offered setup on "go" and
  // reports its lines and then "done 1" or "done 0".
  ChildProcess SecondUpdate(const std::string& setup) {
    const std::string size = std::to_string(setup.size());
    const std::string md5 = Md5Hex(setup);
    const std::string url = SetupUrl();
    TManagerComm* comm = comm_.get();
    HWND window = Window();
    return ChildProcess([=](ChildChannel& ch) {
      if (ch.Receive() != "go") return 2;
      SecondUpdateLines lines;
      lines.ch = &ch;
      AddLogLineObserver(&SecondUpdateLines::OnLine, &lines);
      TMonitorProc monitor;
      const bool ok = comm->Auto_Update(window, DString(url.c_str()), DString("120"), DString(size.c_str()),
                                        DString(md5.c_str()), TStringNomFitx(), &monitor);
      RemoveLogLineObserver(&SecondUpdateLines::OnLine, &lines);
      ch.Send(ok ? "done 1" : "done 0");
      return 0;
    });
  }
  // This process's update to the setup; once it has fetched and checked the
  // setup, the second start goes on. Returns what the second start said then.
  std::string UpdateLettingSecondGo(ChildProcess& child, const std::string& setup) {
    std::string seen;
    OnTrace("TManagerComm::AutoUpdate . setup check", [&] {
      child.Send("go");
      seen = child.Receive();
    });
    TMonitorProc monitor;
    EXPECT_TRUE(comm_->Auto_Update(Window(), DString(SetupUrl().c_str()), DString("120"),
                                   DString(std::to_string(setup.size()).c_str()), DString(Md5Hex(setup).c_str()),
                                   TStringNomFitx(), &monitor));
    return seen;
  }
  std::vector<std::string> Runs() const {
    std::vector<std::string> lines;
    std::istringstream in(Get("out/runs"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
};

// The second start offers another setup: it waits until this one's setup has
// ended, then fetches, checks and runs its own. Each setup runs the bytes its own
// process checked, one after the other.
TEST_F(TwoUpdates, OneSetupAtATimeEachTheOneItsProcessChecked) {
  const std::string first = Setup("first");
  const std::string second = Setup("second");
  ServeInTurn({first, second});
  ChildProcess child = SecondUpdate(second);
  ASSERT_TRUE(child.Started());
  // This update has fetched and checked its setup: the second one starts now.
  EXPECT_EQ(UpdateLettingSecondGo(child, first), "waiting");
  std::string last;
  for (std::string l = child.Receive(); !l.empty(); l = child.Receive()) last = l;
  EXPECT_EQ(last, "done 1");
  EXPECT_EQ(child.Wait(), 0);
  const std::string me = std::to_string(::getpid());
  const std::vector<std::string> runs = Runs();
  ASSERT_EQ(runs.size(), 4u) << Get("out/runs");
  EXPECT_EQ(runs[0], "start first " + me);
  EXPECT_EQ(runs[1], "end first " + me);
  EXPECT_EQ(runs[2].rfind("start second ", 0), 0u) << runs[2];
  EXPECT_NE(runs[2], "start second " + me);
  EXPECT_EQ(runs[3], "end second " + runs[2].substr(std::string("start second ").size()));
  EXPECT_EQ(FileHits(kSetup).size(), 2u);
}

// The second start offers the same setup: once this one's setup has run to its
// end, the program is up to date and the second start fetches and runs nothing.
TEST_F(TwoUpdates, AStartThatWaitedForTheSameSetupFindsTheProgramUpToDate) {
  const std::string setup = Setup("only");
  ServeInTurn({setup});
  ChildProcess child = SecondUpdate(setup);
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(UpdateLettingSecondGo(child, setup), "waiting");
  EXPECT_EQ(child.Receive(), "done 1");
  EXPECT_EQ(child.Wait(), 0);
  const std::string me = std::to_string(::getpid());
  EXPECT_EQ(Get("out/runs"), "start only " + me + "\nend only " + me + "\n");
  EXPECT_EQ(FileHits(kSetup).size(), 1u);
}

// A setup that notes its start, then waits for the test's "out/release" (a
// minute at most: a safety net), and notes its end. With kill_parent it first
// kills the process that started it, as a user ending step 1 during the setup.
std::string HeldSetup(const std::string& out, const std::string& id, bool kill_parent) {
  return "#!/bin/sh\necho \"start " + id + "\" >> '" + out + "/runs'\n" + (kill_parent ? "kill -9 $PPID\n" : "") +
         "i=0\nwhile [ ! -e '" + out + "/release' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\necho \"end " +
         id + "\" >> '" + out + "/runs'\nexit 0\n";
}

// Step 1 killed while its setup runs frees the lock, not the setup: the next
// start waits for that setup's end before it runs its own.
TEST_F(TwoUpdates, ASetupThatOutlivesItsStartIsWaitedFor) {
  const std::string first = HeldSetup(Path("out"), "first", true);
  const std::string second = HeldSetup(Path("out"), "second", false);
  ServeInTurn({first, second});
  const std::string url = SetupUrl();
  TManagerComm* comm = comm_.get();
  HWND window = Window();
  ChildProcess child([=](ChildChannel&) {
    TMonitorProc monitor;
    comm->Auto_Update(window, DString(url.c_str()), DString("120"), DString(std::to_string(first.size()).c_str()),
                      DString(Md5Hex(first).c_str()), TStringNomFitx(), &monitor);
    return 0;
  });
  ASSERT_TRUE(child.Started());
  // Killed by its own setup, which runs on.
  EXPECT_EQ(child.Wait(), 128 + 9);
  ASSERT_EQ(Get("out/runs"), "start first\n");

  LogCapture log;
  std::atomic<bool> done{false};
  bool ok = false;
  std::thread second_start([&] {
    TMonitorProc monitor;
    ok = comm_->Auto_Update(Window(), DString(url.c_str()), DString("120"),
                            DString(std::to_string(second.size()).c_str()), DString(Md5Hex(second).c_str()),
                            TStringNomFitx(), &monitor);
    done.store(true);
  });
  for (int i = 0; i < 3000 && !done.load() && !log.Contains("the setup of an earlier start still runs"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(sandbox::WriteFile(Path("out/release"), "go"));
  second_start.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(Get("out/runs"), "start first\nend first\nstart second\nend second\n");
}

// A note left by a start that was killed names a setup that has long ended: its
// pid may since belong to another process (here this very test, started at
// another time), be free, or the note may be torn. None of them is waited for.
TEST_F(TwoUpdates, AStaleNoteOfARunningSetupIsNotWaitedFor) {
  const std::string setup = Setup("only");
  TStringNomFitx folder;
  TManagerUtils_base::UpdateTempFolder(folder);
  TStringErr_i made;
  if (!TFitxUtils::Verifica_Existencia_Carpeta(folder)) TFitxUtils::Crea_Carpeta(folder, false, &made);
  folder.Set_Final_Slash();
  folder.str << "setup_SeyvanDownloader.lock";
  std::string lock;
  ASSERT_TRUE(plat::toNative(folder.str.c_str(), &lock)) << folder.str.c_str();
  unsigned long long mine = 0;
  ASSERT_TRUE(plat::ProcessStartTicks(::getpid(), &mine));
  const std::string md5 = Md5Hex(setup);
  const std::string notes[] = {
      "RUNNING " + std::to_string(::getpid()) + " " + std::to_string(mine + 1) + " " + md5,
      "RUNNING " + std::to_string(::getpid()) + " 0 " + md5,
      "RUNNING 2147483646 " + std::to_string(mine) + " " + md5,
      "RUNNING " + std::to_string(::getpid()),
  };
  for (const std::string& note : notes) {
    SCOPED_TRACE(note);
    ServeInTurn({setup});
    ASSERT_TRUE(sandbox::WriteFile(lock, note));
    LogCapture log;
    std::atomic<bool> done{false};
    TMonitorProc monitor;
    bool ok = false;
    std::thread start([&] {
      ok = comm_->Auto_Update(Window(), DString(SetupUrl().c_str()), DString("120"),
                              DString(std::to_string(setup.size()).c_str()), DString(md5.c_str()), TStringNomFitx(),
                              &monitor);
      done.store(true);
    });
    // A wait for the noted process would never end: it is cancelled and fails the case.
    for (int i = 0; i < 3000 && !done.load() && !log.Contains("the setup of an earlier start still runs"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(log.Contains("the setup of an earlier start still runs"));
    monitor.Cancelar();
    start.join();
    EXPECT_TRUE(ok);
  }
  EXPECT_EQ(Runs().size(), 2u * 4u) << Get("out/runs");
}

// While the setup it started runs, step 1 starts no step 2 (closed meanwhile,
// it would otherwise start it from half-replaced programs); afterwards it does.
TEST_F(Update, NoStepTwoWhileTheSetupRuns) {
  const std::string setup = HeldSetup(Path("out"), "only", false);
  Offer(setup);
  DString version;
  ASSERT_TRUE(utils_->Version_Check(version));
  utils_->SetNewVersion(version.c_str());
  utils_->SetHandle(Window());
  std::atomic<bool> done{false};
  std::thread update([&] {
    TMonitorProc monitor;
    TStringErr err;
    TManagerUtils_base::DoDownloadNewVersion(utils_.get(), err, &monitor);
    err.Reported();
    done.store(true);
  });
  for (int i = 0; i < 3000 && !done.load() && !Has("out/runs"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  {
    LogCapture log;
    utils_->Run_Again();
    EXPECT_TRUE(log.Contains("the update's setup still runs: step 2 is not started"));
    EXPECT_FALSE(log.Contains("Lanza STEP2"));
  }
  ASSERT_TRUE(sandbox::WriteFile(Path("out/release"), "go"));
  update.join();
  EXPECT_EQ(Get("out/runs"), "start only\nend only\n");
  LogCapture log;
  utils_->Run_Again();
  EXPECT_TRUE(log.Contains("Lanza STEP2"));
}

}  // namespace
