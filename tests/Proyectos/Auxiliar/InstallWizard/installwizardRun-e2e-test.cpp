// Both programs end to end as a user meets them, under the model back-end:
// step 1 from the account page's address to the start of step 2, its update
// of itself, step 2's refusals and failures, and step 2 whole onto every kind
// of device. Each test has its own sandbox (see WizardRunFixture.h).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LogMask.h"
#include "ModulosComunes/ArchiveFixtures.h"
#include "ProductFilesFixture.h"
#include "TManagerUtils.h"
#include "WizardRunFixture.h"

namespace {

using productfiles::Md5Hex;
using wizardrun::WizardRun;
namespace model = plat::gui::model;

// The texts of the trace lines that hold text, in order.
std::vector<std::string> Find(const LogCapture& cap, const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& t : tracelines::Texts(cap)) {
    if (t.find(text) != std::string::npos) out.push_back(t);
  }
  return out;
}

// The states the wizard went through, as the trace names them.
std::vector<std::string> States(const LogCapture& cap) {
  std::vector<std::string> out;
  for (const std::string& l : tracelines::Texts(cap)) {
    const size_t p = l.find(" State_Machine = ");
    if (p != std::string::npos) out.push_back(l.substr(p + 17));
  }
  return out;
}

// The value that follows key in the first trace line holding it.
std::string After(const LogCapture& cap, const std::string& key) {
  for (const std::string& t : tracelines::Texts(cap)) {
    const size_t p = t.find(key);
    if (p != std::string::npos) return t.substr(p + key.size());
  }
  return "";
}

// What the page shows: each visible label, link and button with its caption.
std::string Page(const std::vector<plat::gui::SceneItem>& scene) {
  std::string out;
  for (const plat::gui::SceneItem& i : scene) {
    if (!i.visible || i.caption.empty() || i.caption == " ") continue;
    if (i.kind != "label" && i.kind != "link" && i.kind != "button") continue;
    out += i.name + (i.enabled ? "" : " (disabled)") + ": " + i.caption + "\n";
  }
  return out;
}

class Run : public WizardRun {
 protected:
  // Step 1 from the account page's address to its close; returns the
  // arguments that step 1 gave the program in step 2's place.
  std::vector<std::string> StepOne(const std::string& param) {
    ::unlink(StepTwoRecord().c_str());
    Launch(1, {param});
    if (!UntilClosed()) return {};
    Finish();
    std::vector<std::string> lines = wizardrun::SplitLines(wizardrun::WaitForFile(StepTwoRecord()));
    EXPECT_FALSE(lines.empty()) << "step 1 started no step 2";
    if (lines.empty()) return {};
    EXPECT_EQ(lines[0], std::to_string(lines.size() - 1));
    lines.erase(lines.begin());
    return lines;
  }
  // The page once it shows, for the messages of failed checks.
  std::string PageNow() { return form_ != nullptr ? Page(plat::gui::ModelSceneDump(*form_)) : std::string(); }

  // ---- the user's products ----
  // A zip of map files and a plain data file, made by Python's zipfile; the
  // stand-in serves them and lists them as the user's two products.
  void TwoProducts(const std::string& zipPlan = "", const std::string& datPlan = "") {
    Mk("srv");
    maps_ = {{"FjordNorth.map", Bytes(70000 * sizeFactor_, 11)}, {"FjordSouth.map", Bytes(45000 * sizeFactor_, 12)}};
    dat_ = Bytes(23000 * sizeFactor_, 13);
    std::string code = "with zipfile.ZipFile(D + '/FjordMaps.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n";
    for (const auto& [name, bytes] : maps_) {
      ASSERT_TRUE(sandbox::WriteFile(Path("srv/" + name), bytes));
      code += "  z.write(D + '/" + name + "', '" + name + "')\n";
    }
    archfix::Py(Path("srv"), code);
    zip_ = sandbox::ReadFile(Path("srv/FjordMaps.zip"));
    ASSERT_FALSE(zip_.empty());
    ASSERT_TRUE(sandbox::WriteFile(Path("srv/FjordPoi.dat"), dat_));
    auto file = [&](const std::string& name, const std::string& plan) {
      return peers::Json::Quote(name) + ": [{\"path\": " + peers::Json::Quote(Path("srv/" + name)) +
             (plan.empty() ? "" : ", " + plan) + "}, {\"path\": " + peers::Json::Quote(Path("srv/" + name)) + "}]";
    };
    auto link = [this](const std::string& name, const std::string& path) {
      return "{\"Name\": \"" + name + "\", \"File\": \"" + name + "\", \"Path\": \"" + path + "\", \"Url\": \"{files}" +
             name + "\", \"Size\": \"{size:" + name + "}\", \"Md5\": \"{md5:" + name +
             "}\", \"Optional\": " + (name == optionalFile_ ? "true" : "false") + "}";
    };
    SetScript("\"files\": {" + file("FjordMaps.zip", zipPlan) + ", " + file("FjordPoi.dat", datPlan) +
              "}, \"products\": [{\"Id\": 21, \"Name\": \"Fjord Maps\", \"Links\": [" +
              link("FjordMaps.zip", "/documents/Maps/") + "]}, {\"Id\": 22, \"Name\": \"Fjord Points\", " +
              "\"Links\": [" + link("FjordPoi.dat", "/documents/Data/") + "]}]");
  }
  // Deterministic bytes that zlib cannot shrink much.
  static std::string Bytes(size_t n, unsigned seed) {
    std::string out(n, '\0');
    unsigned v = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
      v = v * 1103515245u + 12345u;
      out[i] = static_cast<char>(v >> 16);
    }
    return out;
  }
  // What the products put on a unit: the map files in maps, the data file in data.
  std::map<std::string, std::string> Expected(const std::string& maps, const std::string& data) const {
    std::map<std::string, std::string> out;
    for (const auto& [name, bytes] : maps_) out[maps + name] = Md5Hex(bytes);
    out[data + "FjordPoi.dat"] = Md5Hex(dat_);
    return out;
  }

  // ---- the device page as the user works it ----
  // Waits for the page to offer the devices after a search: n boxes on show.
  bool UntilBoxes(size_t n) {
    const bool ok = Until([&] { return Boxes().size() == n; }, std::to_string(n) + " devices on the device page");
    if (!ok && Devices() != nullptr) {
      TManagerDevices* d = Devices();
      std::string all;
      for (int i = 0; i < d->m_chkbox_devs_vec.Numero(); ++i) {
        TCheckBox* b = d->m_chkbox_devs_vec[i];
        all += b->CaptionUtf8() + (b->Showing() ? " (on show)" : " (hidden)") + "\n";
      }
      ADD_FAILURE() << "boxes:\n" << all;
    }
    return ok;
  }
  // The Wi-Fi dialog: the device's address and password, OK (a new search follows).
  void ConnectWifi(const std::string& password) {
    ASSERT_TRUE(model::Click(*form_, "m_button_wifi_hyperlink")) << PageNow();
    ASSERT_TRUE(model::Type(*form_, "m_edit_ftp_1", "127.0.0.1"));
    ASSERT_TRUE(model::Type(*form_, "m_edit_ftp_2", password.c_str()));
    ASSERT_TRUE(model::Click(*form_, "m_button_wifi_ok")) << PageNow();
  }
  // Step 1, then step 2 as step 1 starts it, up to the device page showing n
  // devices; the user ticks them all and clicks Next.
  void ChooseEveryDevice(size_t n) {
    const std::vector<std::string> handOver = StepOne(LaunchParam());
    ASSERT_EQ(handOver.size(), 2u);
    Launch(2, handOver);
    ASSERT_TRUE(UntilBoxes(n)) << PageNow();
    for (TCheckBox* b : Boxes()) {
      ASSERT_TRUE(ClickBox(b)) << b->CaptionUtf8();
      plat::gui::ProcessPending();
    }
    ASSERT_TRUE(Until([this] { return Item("m_button_3").enabled; }, "Next to be enabled")) << PageNow();
    ASSERT_TRUE(model::Click(*form_, "m_button_3")) << PageNow();
  }
  // Notes every caption still showing a catalog key on the page as it is now.
  void LookForKeys(const std::string& where) {
    for (const std::string& k : UntranslatedKeys()) keys_.push_back(where + ": " + k);
  }

  // The launch parameter of the account page in a language ("en", "es").
  static std::string LaunchParamIn(const std::string& language) {
    std::string param, error;
    EXPECT_TRUE(peers::MakeLaunchParam(
        wizardrun::kKey,
        {"--set", std::string("Pwd=") + wizardrun::kPassword, "--set", std::string("Token=") + wizardrun::kLaunchToken,
         "--set", std::string("sessionId=") + wizardrun::kLaunchSession, "--set",
         std::string("Email=") + wizardrun::kUser, "--set", "Idioma=" + language},
        &param, &error))
        << error;
    return param;
  }
  // The question window as it shows: its text and both buttons, one a line.
  std::string Question() {
    // The label wraps its text at blanks: read as one line.
    std::string text = Shown("m_txt_win_1");
    for (char& c : text) c = c == '\n' ? ' ' : c;
    return text + "\n" + Shown("m_button_win_ok") + "\n" + Shown("m_button_win_nook");
  }
  // The two questions before an installation on a device with two units and a
  // product with an optional file, in a language: the unit question (answered
  // with the SD card) and the optional-files question (answered No); both
  // texts are the catalog's, filled in, and the two buttons read differently.
  void AskedInTwoQuestions(const std::string& language, const std::string& unitQuestion,
                           const std::string& optionalQuestion, const std::string& yes, const std::string& no) {
    Drives("EF");
    TwoUnitDevice();
    optionalFile_ = "FjordPoi.dat";
    TwoProducts();
    ws_->ResetLog();
    const std::vector<std::string> handOver = StepOne(LaunchParamIn(language));
    ASSERT_EQ(handOver.size(), 2u);
    Launch(2, handOver);
    ASSERT_TRUE(UntilBoxes(1)) << PageNow();
    const std::string device = Boxes()[0]->CaptionUtf8();
    ASSERT_TRUE(ClickBox(Boxes()[0]));
    plat::gui::ProcessPending();
    ASSERT_TRUE(Until([this] { return Item("m_button_3").enabled; }, "Next to be enabled")) << PageNow();
    ASSERT_TRUE(model::Click(*form_, "m_button_3")) << PageNow();

    ASSERT_TRUE(Until([this] { return Shown("m_txt_win_1") != "-"; }, "the unit question")) << PageNow();
    EXPECT_EQ(State(), STAT_CHECK_UNIT_TYPES_DEVICES);
    char text[512];
    std::snprintf(text, sizeof text, unitQuestion.c_str(), device.c_str());
    EXPECT_EQ(Question(), std::string(text) + "\n" + yes + "\n" + no) << PageNow();
    ASSERT_TRUE(model::Click(*form_, "m_button_win_ok")) << PageNow();

    ASSERT_TRUE(
        Until([this] { return State() == STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES; }, "the optional-files question"))
        << PageNow();
    // The optional file's size in KB, as the planning counts it.
    std::snprintf(text, sizeof text, optionalQuestion.c_str(), static_cast<int>(dat_.size() >> 10));
    EXPECT_EQ(Question(), std::string(text) + "\n" + yes + "\n" + no) << PageNow();
    LookForKeys("the questions");
    EXPECT_TRUE(keys_.empty()) << keys_.front();
    // A question that an answer brings up takes no click in its first moments
    // (a double click on the first answer must not answer it): the user reads it first.
    const auto shown = std::chrono::steady_clock::now();
    Until([&] { return std::chrono::steady_clock::now() - shown > std::chrono::milliseconds(700); }, "a reading");
    ASSERT_TRUE(model::Click(*form_, "m_button_win_nook")) << PageNow();
    ASSERT_TRUE(Until([this] { return State() != STAT_CHECK_OVERWRITE_OPTIONAL_FILES_DEVICES; }, "the answer"));
    EXPECT_FALSE(Frame()->m_manager_comm->isOverWriteOptional());
    ASSERT_TRUE(Until([this] { return State() == STAT_END; }, "the end page")) << PageNow();
    ASSERT_TRUE(model::Click(*form_, "m_button_1"));
    ASSERT_TRUE(UntilClosed());
    Finish();
  }

  // The last look at an error page: the help link under the message and every
  // text translated; then the wizard is closed by its first button and ends.
  void CloseErrorPage(const std::string& page) {
    EXPECT_EQ(Shown("m_txt_error_hyperlink"), "Get help with this problem on our support page") << page;
    EXPECT_TRUE(UntranslatedKeys().empty()) << page;
    ASSERT_TRUE(model::Click(*form_, "m_button_1"));
    ASSERT_TRUE(UntilClosed());
    Finish();
  }

  // ---- step 2 whole ----
  // Step 2 from step 1's hand-over: the devices at hand, then the Wi-Fi device
  // reached by its address and password; every one ticked, the maps put on the
  // SD card, the end page, closed.
  void InstallOnEveryDevice(const std::vector<std::string>& handOver, const std::string& wifiPassword) {
    Launch(2, handOver);
    // The first search finds the two devices at hand.
    ASSERT_TRUE(UntilBoxes(2)) << PageNow();
    LookForKeys("after the first search");
    EXPECT_TRUE(sandbox::Exists(AppData()) && !sandbox::Exists(ParamsFile())) << "step 2 took over the backup";
    // The Wi-Fi device is reached by its address and password; the next search finds it.
    ConnectWifi(wifiPassword);
    ASSERT_TRUE(UntilBoxes(3)) << PageNow();
    LookForKeys("after the Wi-Fi search");
    // Next waits for a choice; the user ticks every device.
    EXPECT_FALSE(Item("m_button_3").enabled) << PageNow();
    std::vector<std::string> names;
    for (TCheckBox* b : Boxes()) {
      names.push_back(b->CaptionUtf8());
      ASSERT_TRUE(ClickBox(b)) << b->CaptionUtf8();
      plat::gui::ProcessPending();
    }
    for (TCheckBox* b : Boxes()) EXPECT_TRUE(b->Checked()) << b->CaptionUtf8();
    ASSERT_TRUE(Until([this] { return Item("m_button_3").enabled; }, "Next to be enabled")) << PageNow();
    LookForKeys("with every device ticked");
    ASSERT_TRUE(model::Click(*form_, "m_button_3")) << PageNow();
    // The handheld device has two units: the user puts the maps on the SD card.
    ASSERT_TRUE(Until([this] { return Shown("m_txt_win_1") != "-"; }, "the unit question")) << PageNow();
    LookForKeys("the unit question");
    EXPECT_EQ(State(), STAT_CHECK_UNIT_TYPES_DEVICES);
    ASSERT_TRUE(model::Click(*form_, "m_button_win_ok")) << PageNow();
    ASSERT_TRUE(Until([this] { return State() == STAT_END; }, "the end page")) << PageNow();
    LookForKeys("the end page");
    EXPECT_EQ(Shown("m_txt_1"), "The products were installed.") << PageNow();
    EXPECT_EQ(Shown("m_button_1"), "Finish") << PageNow();
    const std::string endPage = PageNow();
    ASSERT_TRUE(model::Click(*form_, "m_button_1")) << endPage;
    ASSERT_TRUE(UntilClosed());
    Finish();
  }
  // Every file on every device, whole; the internal memory left alone.
  void ExpectEveryFileOnEveryDevice() {
    std::map<std::string, std::string> want = Expected("f/", "f/Data/");
    for (const auto& [k, v] :
         Expected("devices/Trip/Internal storage/Seyvan/Maps/", "devices/Trip/Internal storage/SeyvanData/Data/")) {
      want[k] = v;
    }
    const std::string ftpRoot = ftp_.Text("root");
    std::map<std::string, std::string> got;
    for (const auto& [k, v] : FilesBelow(Path("f"))) got["f/" + k] = v;
    for (const auto& [k, v] : FilesBelow(Path("devices/Trip/Internal storage"))) {
      got["devices/Trip/Internal storage/" + k] = v;
    }
    std::map<std::string, std::string> onWifi;
    for (const auto& [k, v] : FilesBelow(ftpRoot)) onWifi[k] = v;
    for (const auto& [k, v] : want) {
      EXPECT_EQ(got[k], v) << k;
    }
    // The Wi-Fi device got both products too.
    int wifiMaps = 0, wifiData = 0;
    for (const auto& [k, v] : onWifi) {
      for (const auto& [name, bytes] : maps_) {
        if (k.size() >= name.size() && k.compare(k.size() - name.size(), name.size(), name) == 0) {
          EXPECT_EQ(v, Md5Hex(bytes)) << k;
          ++wifiMaps;
        }
      }
      if (k.size() >= 12 && k.compare(k.size() - 12, 12, "FjordPoi.dat") == 0) {
        EXPECT_EQ(v, Md5Hex(dat_)) << k;
        ++wifiData;
      }
    }
    EXPECT_EQ(wifiMaps, 2);
    EXPECT_EQ(wifiData, 1);
    // The internal memory was left alone: the maps went to the card.
    EXPECT_TRUE(FilesBelow(Path("e/Maps")).empty());
  }
  // The statistics sink got the session's begin and end and every event.
  void ExpectSessionStatistics() {
    std::set<std::string> kinds, events;
    for (int i = 0; i < 400; ++i) {
      kinds.clear();
      events.clear();
      for (const peers::Json& e : ws_->RequestLog("stats")) {
        EXPECT_EQ(e["problems"].Size(), 0u);
        kinds.insert(e["record_kind"].Str());
        const peers::Json& list = e["record"]["orvel_StatusInformation"]["provider_data"]["events"];
        for (size_t k = 0; k < list.Size(); ++k) events.insert(list[k]["key"].Str());
      }
      if (kinds.count("end_session") > 0 && events.count("InfoUser") > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(kinds.count("begin_session"), 1u);
    EXPECT_EQ(kinds.count("end_session"), 1u);
    for (const char* key : {"DownloaderUpdate", "ProductDownload", "DeviceInstall", "FTPServerStarted", "InfoUser"}) {
      EXPECT_EQ(events.count(key), 1u) << key;
    }
  }

  std::vector<std::pair<std::string, std::string>> maps_;
  std::string dat_, zip_;
  std::string optionalFile_;  // the one link marked optional, if any
  size_t sizeFactor_ = 1;     // the products' files this many times their usual size
  std::vector<std::string> keys_;
};

// ---------------------------------------------------------------------------
// Step 1

// The address of the account page starts step 1: it logs in, asks for a newer
// version twice (the second time after the scaled 7 s), finds none, closes and
// starts step 2 with an empty parameter and its start time; the parameter
// itself waits in the private "params.bkp".
TEST_F(Run, StepOneLogsInFindsNothingNewerAndHandsOverThroughTheBackupOnly) {
  const std::string param = LaunchParam();
  LogCapture cap;
  const double before = std::floor(static_cast<double>(std::time(nullptr)));
  Launch(1, {param});
  ASSERT_TRUE(UntilClosed());
  const double after = static_cast<double>(std::time(nullptr)) + 1;
  Finish();

  // One login with the user's values from the parameter.
  const std::vector<peers::Json> logins = Funcs("LOGINCHECK");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0]["query"]["usr"].Str(), wizardrun::kUser);
  EXPECT_EQ(logins[0]["query"]["pwd"].Str(), wizardrun::kPassword);
  EXPECT_EQ(logins[0]["query"]["Token"].Str(), wizardrun::kLaunchToken);
  EXPECT_EQ(logins[0]["query"]["sessionId"].Str(), wizardrun::kLaunchSession);
  EXPECT_EQ(logins[0]["problems"].Size(), 0u);
  // Nothing newer: asked twice, the policy's 7 s (scaled by 0.01) apart.
  const std::vector<peers::Json> asks = Funcs("VERSIONUPDATE");
  ASSERT_EQ(asks.size(), 2u);
  for (const peers::Json& a : asks) EXPECT_EQ(a["problems"].Size(), 0u);
  EXPECT_GE(asks[1]["t_ms"].Number() - asks[0]["t_ms"].Number(), 69.0);
  EXPECT_TRUE(ws_->RequestLog("file").empty()) << "nothing is fetched without a newer version";

  // The step's states, ending with the close.
  const std::vector<std::string> states = States(cap);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), "STAT_STEP_ONE_INIT=12");
  EXPECT_EQ(states.back(), "STAT_CLOSEAPP=15");
  EXPECT_EQ(std::count(states.begin(), states.end(), std::string("STAT_ERROR=-2")), 0);
  EXPECT_FALSE(Find(cap, "State_Machine::STAT_CLOSEAPP. Go to closeApp()").empty());
  EXPECT_FALSE(Find(cap, "MyFrame::~MyFrame . Lanza Run_Again").empty());
  EXPECT_FALSE(Find(cap, "TManagerUtils::Run_Again . Lanza STEP2 WIN. C:/SeyvanDownloader/SeyvanDownloader2").empty());

  // Step 2 got an empty parameter and step 1's start time, nothing else.
  const std::string start = After(cap, "Startup Time m_t1=");
  ASSERT_FALSE(start.empty());
  const double t1 = std::atof(start.c_str());
  EXPECT_GE(t1, before);
  EXPECT_LE(t1, after);
  EXPECT_EQ(wizardrun::WaitForFile(StepTwoRecord()), "2\n\n" + start + "\n");

  // The parameter, whole, in the user's private backup, where step 2 reads it.
  EXPECT_EQ(sandbox::ReadFile(ParamsFile()), param);
  struct stat st {};
  ASSERT_EQ(::stat(ParamsFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Nowhere else: not in a file of the sandbox, the trace or the log, nor the
  // password, the tokens or the session ids.
  const std::string envelope = param.substr(std::string("orvelinstallwizard:").size());
  const std::vector<std::string> found =
      SecretsFound({envelope.substr(0, 32), envelope.substr(envelope.size() - 32), wizardrun::kPassword,
                    wizardrun::kLaunchToken, wizardrun::kLaunchSession, wizardrun::kToken, wizardrun::kSession},
                   cap, {ParamsFile()});
  EXPECT_TRUE(found.empty()) << found.front();
  // The trace names the parameter by its length and digest only.
  EXPECT_FALSE(Find(cap, std::string("installParamsFull=") + MaskSecretForLog(param.c_str()).c_str()).empty());
}

// ---------------------------------------------------------------------------
// Self-update

// The service offers a newer version: step 1 fetches its setup (exactly the
// announced size and MD5), runs it with "/VERYSILENT" and waits for it; the
// setup leaves the new step-1 program beside the old one as
// "___SeyvanDownloader", and step 2, started by step 1's close, puts it in
// the old one's place.
TEST_F(Run, ANewerVersionIsInstalledSilentlyAndStepTwoPutsTheNewStepOneInPlace) {
  const std::string prog = ProgramFolder();
  const std::string setup = "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + Path("out/setup-args") +
                            "'\nprintf 'the step-1 program of version 209\\n' > '" + prog +
                            "/___SeyvanDownloader'\nchmod 755 '" + prog + "/___SeyvanDownloader'\nexit 0\n";
  ASSERT_TRUE(sandbox::WriteFile(Path("out/setup"), setup));
  SetScript("\"setup\": {\"path\": " + peers::Json::Quote(Path("out/setup")) +
            ", \"version\": 209}, \"files\": {\"poi.dat\": {\"content\": \"points\"}}, \"products\": [{\"Id\": 7, "
            "\"Name\": \"Fjord Points\", \"Links\": [{\"Name\": \"poi\", \"File\": \"poi.dat\", \"Path\": "
            "\"/documents/Data/\", \"Url\": \"{files}poi.dat\", \"Size\": \"{size:poi.dat}\", \"Md5\": "
            "\"{md5:poi.dat}\"}]}]");
  ws_->ResetLog();

  LogCapture cap;
  const std::vector<std::string> handOver = StepOne(LaunchParam());
  // Asked once: the answer offered something newer.
  const std::vector<peers::Json> asks = Funcs("VERSIONUPDATE");
  ASSERT_EQ(asks.size(), 1u);
  // Fetched once over HTTPS, checked, made runnable by the user alone and run
  // silently; step 1 closed only after it ended.
  const std::vector<peers::Json> hits = ws_->RequestLog("file");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["name"].Str(), "setup_SeyvanDownloader.exe");
  EXPECT_EQ(hits[0]["server"].Str(), "https");
  EXPECT_EQ(sandbox::ReadFile(Path("out/setup-args")), "1\n/VERYSILENT\n");
  const std::string fetched = C("share/SeyvanDownloader_Env/ovwdata/setup_SeyvanDownloader.exe");
  EXPECT_EQ(Md5Hex(sandbox::ReadFile(fetched)), Md5Hex(setup));
  struct stat st {};
  ASSERT_EQ(::stat(fetched.c_str(), &st), 0) << fetched;
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_FALSE(Find(cap,
                    "TManagerComm::AutoUpdate . Lanza =C:/share/SeyvanDownloader_Env/ovwdata/"
                    "setup_SeyvanDownloader.exe /VERYSILENT")
                   .empty());
  EXPECT_FALSE(Find(cap, "Fin . TManagerUtils::DoDownloadNewVersion() ok=1").empty());
  const std::vector<std::string> states = States(cap);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), "STAT_CLOSEAPP=15");
  // The old program is still in place; its update waits beside it.
  EXPECT_EQ(sandbox::ReadFile(prog + "/SeyvanDownloader"), "the step-1 program of the build\n");
  EXPECT_EQ(sandbox::ReadFile(prog + "/___SeyvanDownloader"), "the step-1 program of version 209\n");

  // Step 2 as step 1 started it.
  ASSERT_EQ(handOver.size(), 2u);
  EXPECT_EQ(handOver[0], "");
  Launch(2, handOver);
  EXPECT_EQ(sandbox::ReadFile(prog + "/SeyvanDownloader"), "the step-1 program of version 209\n");
  EXPECT_FALSE(sandbox::Exists(prog + "/___SeyvanDownloader"));
  ASSERT_EQ(::stat((prog + "/SeyvanDownloader").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0111u);
  // It goes on with the user's session from the backup.
  ASSERT_TRUE(Until([this] { return State() == STAT_UPDATE_DEVICES || State() == STAT_SELECT_DEVICES; },
                    "the device search after step 2's login"))
      << PageNow();
  EXPECT_EQ(Funcs("LOGINCHECK").size(), 2u);  // one for each step
  ASSERT_EQ(Funcs("PRODUCTSTOINSTALL").size(), 1u);
  // The session of the address (the login's answer confirms it).
  EXPECT_EQ(Funcs("PRODUCTSTOINSTALL")[0]["query"]["sessionId"].Str(), wizardrun::kLaunchSession);
  EXPECT_EQ(Funcs("PRODUCTSTOINSTALL")[0]["problems"].Size(), 0u);
  EXPECT_FALSE(sandbox::Exists(ParamsFile()));
  form_->Close();
  ASSERT_TRUE(UntilClosed());
  Finish();
}

// ---------------------------------------------------------------------------
// Refusals and failures

// The service refuses the user (the session has ended since the account page
// made the address): step 1 only notes it and still hands over; step 2 shows
// its error page, which the user closes.
TEST_F(Run, ARefusedLoginEndsStepTwoOnItsErrorPage) {
  SetScript("\"answers\": {\"LOGINCHECK\": {\"json\": {\"loginOK\": false}}}");
  ws_->ResetLog();
  std::vector<std::string> handOver;
  {
    LogCapture cap;
    handOver = StepOne(LaunchParam());
    const std::vector<std::string> states = States(cap);
    EXPECT_EQ(std::count(states.begin(), states.end(), std::string("STAT_ERROR=-2")), 0);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), "STAT_CLOSEAPP=15");
  }
  EXPECT_EQ(Funcs("LOGINCHECK").size(), 2u);  // tried once more
  EXPECT_EQ(Funcs("VERSIONUPDATE").size(), 2u);
  ASSERT_EQ(handOver.size(), 2u);

  ws_->ResetLog();
  Launch(2, handOver);
  ASSERT_TRUE(Until([this] { return State() == STAT_END; }, "the error page"));
  // Two tries, no product list.
  EXPECT_EQ(Funcs("LOGINCHECK").size(), 2u);
  EXPECT_TRUE(Funcs("PRODUCTSTOINSTALL").empty());
  int code = 0;
  DString file, device;
  TManagerUtils_base::GetErrorRecord(code, file, device);
  EXPECT_EQ(code, 73108);
  const std::string page = PageNow();
  EXPECT_EQ(Shown("m_txt_1"), "The login was refused.") << page;
  EXPECT_EQ(Shown("m_button_1"), "Close") << page;
  EXPECT_EQ(Shown("m_button_3"), "-") << page;
  EXPECT_TRUE(UntranslatedKeys().empty()) << page;
  ASSERT_TRUE(model::Click(*form_, "m_button_1")) << page;
  ASSERT_TRUE(UntilClosed());
  Finish();
  EXPECT_FALSE(sandbox::Exists(ParamsFile()));
}

// ---------------------------------------------------------------------------
// Deployment settings that cannot serve

// The program as installed without a usable deployment.cfg: none at all (as
// after registering the address handler on a machine that has none), one
// that lacks the key of the sealed texts or the web service's host, or one
// that gives a host in a form no address can be built from.
struct Unusable {
  const char* name;
  int step;
  const char* key;        // the setting changed; nullptr: no file at all
  const char* value;      // its value then; nullptr: the line is left out
  bool user_cfg = false;  // the setting is written into the user's "downloader.cfg" instead
};

// The password of the host settings with a login below: it reaches nothing.
const char* const kHostPassword = "e2e-host-Secret-4H";

const Unusable kUnusable[] = {
    {"StepOneNoFile", 1, nullptr, nullptr},
    {"StepOneNoSealKey", 1, "SealKey", nullptr},
    {"StepOneNoWebHost", 1, "WebHost", nullptr},
    {"StepOneBlankWebHost", 1, "WebHost", "   "},
    {"StepTwoNoFile", 2, nullptr, nullptr},
    {"StepTwoNoSealKey", 2, "SealKey", nullptr},
    {"StepTwoEmptySealKey", 2, "SealKey", ""},
    {"StepTwoNoWebHost", 2, "WebHost", nullptr},
    // Host settings written as addresses, or with a path, a user or a bad port.
    {"StepOneWebHostWithScheme", 1, "WebHost", "https://127.0.0.1:1/"},
    {"StepTwoWebHostWithPath", 2, "WebHost", "127.0.0.1:1/installwizard"},
    {"StepTwoWebHostWithBlank", 2, "WebHost", "127.0.0.1 :1"},
    {"StepOneStatsHostWithScheme", 1, "StatsHost", "http://127.0.0.1:1"},
    {"StepTwoStatsHostPortTooLarge", 2, "StatsHost", "127.0.0.1:65536"},
    // A login before the host: its password would reach the trace and the title.
    {"StepOneWebHostWithLogin", 1, "WebHost", "user:e2e-host-Secret-4H@127.0.0.1:1"},
    {"StepTwoStatsHostWithLogin", 2, "StatsHost", "user:e2e-host-Secret-4H@127.0.0.1:1"},
    // The user's settings file naming another web service gets the same check.
    {"StepOneUserCfgWithLogin", 1, "WebServerUrl", "user:e2e-host-Secret-4H@127.0.0.1:1", true},
    {"StepTwoUserCfgWithPathAndQuery", 2, "WebServerUrl", "127.0.0.1:1/installwizard/index.php?x=1", true},
};

void PrintTo(const Unusable& c, std::ostream* os) { *os << c.name; }

class Refused : public Run, public ::testing::WithParamInterface<Unusable> {};

// The start refuses: its error page names the settings file by its full path
// and what it lacks, and the program reaches nothing: no request of any kind
// (web service, statistics, reachability), no transfer tried, no hand-over file
// written or taken, no version bookkeeping, no step 2.
TEST_P(Refused, TheErrorPageNamesTheSettingsFileAndNothingIsReached) {
  const Unusable& c = GetParam();
  const std::string param = LaunchParam();
  if (c.key == nullptr) {
    NoDeployment();
  } else if (!c.user_cfg) {
    DeployChanged(c.key, c.value);
  }
  std::string file = TDeploymentSettings::FileName().c_str();
  ASSERT_NE(file.find("/deployment.cfg"), std::string::npos) << file;
  if (c.user_cfg) {
    std::error_code ec;
    std::filesystem::create_directories(AppData(), ec);
    file = AppData("downloader.cfg");
    ASSERT_TRUE(sandbox::WriteFile(file, std::string(c.key) + "=" + c.value + "\r\n"));
  }
  if (c.key == nullptr) {
    ASSERT_FALSE(sandbox::Exists(file)) << file;
  }
  if (c.step == 2) {
    // Step 1 left the parameter for step 2.
    std::error_code ec;
    std::filesystem::create_directories(AppData(), ec);
    ASSERT_TRUE(sandbox::WriteFile(ParamsFile(), param));
    ASSERT_EQ(::chmod(ParamsFile().c_str(), 0600), 0);
  }
  ws_->ResetLog();

  LogCapture cap;
  if (c.step == 1) {
    Launch(1, {param});
  } else {
    Launch(2, {"", "1700000000"});
  }
  ASSERT_TRUE(Until([this] { return State() == STAT_END || app_->Terminated(); }, "the error page or the end"));
  const bool errorPage = State() == STAT_END;
  EXPECT_TRUE(errorPage) << "the wizard went on to " << StateName();
  if (errorPage) {
    const std::string page = PageNow();
    std::string shown = Shown("m_txt_1");
    shown.erase(std::remove(shown.begin(), shown.end(), '\n'), shown.end());
    EXPECT_NE(shown.find(file), std::string::npos) << page;
    if (c.key != nullptr) {
      EXPECT_NE(shown.find(c.key), std::string::npos) << page;
    }
    EXPECT_EQ(Shown("m_button_1"), "Close") << page;
    EXPECT_EQ(Shown("m_button_3"), "-") << page;
    EXPECT_TRUE(UntranslatedKeys().empty()) << page;
    EXPECT_EQ(page.find(kHostPassword), std::string::npos) << page;
    const std::string title = plat::gui::UnicodeToUtf8(form_->Caption());
    EXPECT_EQ(title.find(kHostPassword), std::string::npos) << title;
    ASSERT_TRUE(model::Click(*form_, "m_button_1")) << page;
    ASSERT_TRUE(UntilClosed());
  }
  // The entry ends the program with a failure for it.
  ASSERT_NE(form_->myapp, nullptr);
  EXPECT_TRUE(form_->myapp->DeploymentRefused());
  Finish();

  // Logged, naming the file; a host's password nowhere in the trace.
  bool logged = false;
  for (const std::string& l : cap.Lines()) EXPECT_EQ(l.find(kHostPassword), std::string::npos) << l;
  ASSERT_TRUE(sandbox::Exists(AppData("orvela.log")));
  EXPECT_EQ(sandbox::ReadFile(AppData("orvela.log")).find(kHostPassword), std::string::npos);
  for (const std::string& l : cap.Lines()) {
    logged = logged || (l.rfind("[E]", 0) == 0 && l.find(file) != std::string::npos);
  }
  EXPECT_TRUE(logged) << "no error line names " << file;
  // Nothing reached the stand-in, nor was a transfer tried anywhere.
  const std::vector<peers::Json> reached = ws_->RequestLog();
  EXPECT_TRUE(reached.empty()) << reached.size() << " requests, the first " << reached.front()["kind"].Str();
  for (const std::string& l : cap.Lines()) {
    std::string lower = l;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    EXPECT_EQ(lower.find("curl"), std::string::npos) << l;
    EXPECT_EQ(lower.find("probe"), std::string::npos) << l;
  }
  EXPECT_TRUE(Find(cap, "MyFrame::~MyFrame . Lanza Run_Again").empty());
  EXPECT_FALSE(Find(cap, "MyFrame::~MyFrame . End of App").empty());
  if (c.step == 1) {
    EXPECT_FALSE(sandbox::Exists(ParamsFile()));
  } else {
    // The hand-over stays as step 1 left it; the version is not recorded.
    EXPECT_EQ(sandbox::ReadFile(ParamsFile()), param);
    DString version;
    TManagerUtils_base::GetValue(version, u"Version", u"SOFTWARE\\SeyvanDownloader");
    EXPECT_STREQ(version.c_str(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Deployment, Refused, ::testing::ValuesIn(kUnusable),
                         [](const ::testing::TestParamInfo<Unusable>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Step 2 whole

// The user's whole session: step 1 from the address, then step 2 as step 1
// starts it; two products; a handheld device with internal memory and SD card,
// an MTP device and the Wi-Fi device; all of them found and ticked on the
// device page, the card chosen for the maps, installed, the end page, closed.
TEST_F(Run, StepTwoInstallsBothProductsOnEveryKindOfDevice) {
  const std::string wifiPassword = "WIFIPASS42";
  Drives("EF");
  TwoUnitDevice();
  MtpDevice("Trip");
  WifiDevice(wifiPassword);
  TwoProducts();
  ws_->ResetLog();
  LogCapture cap;
  const std::string param = LaunchParam();
  const std::vector<std::string> handOver = StepOne(param);
  ASSERT_EQ(handOver.size(), 2u);

  ASSERT_NO_FATAL_FAILURE(InstallOnEveryDevice(handOver, wifiPassword));

  // Every file on every device, whole.
  ExpectEveryFileOnEveryDevice();

  // Each product fetched once, over HTTPS.
  for (const char* name : {"FjordMaps.zip", "FjordPoi.dat"}) {
    int hits = 0;
    for (const peers::Json& e : ws_->RequestLog("file")) hits += e["name"].Str() == name ? 1 : 0;
    EXPECT_EQ(hits, 1) << name;
  }

  ExpectSessionStatistics();

  // The closing summary is the last block before the end of the program.
  const std::vector<std::string> t = tracelines::Texts(cap);
  const tracelines::SummaryPlace at = tracelines::FindSummary(t);
  ASSERT_GE(at.summary, 0);
  EXPECT_GT(at.end, at.summary);
  EXPECT_EQ(at.lastBlock, at.summary);

  // The backup is gone; no page showed a catalog key; no secret anywhere.
  EXPECT_FALSE(sandbox::Exists(ParamsFile()));
  EXPECT_TRUE(keys_.empty()) << keys_.front();
  const std::string envelope = param.substr(std::string("orvelinstallwizard:").size());
  const std::vector<std::string> found = SecretsFound(
      {envelope.substr(0, 32), envelope.substr(envelope.size() - 32), wizardrun::kPassword, wizardrun::kLaunchToken,
       wizardrun::kLaunchSession, wizardrun::kToken, wizardrun::kSession, wifiPassword},
      cap);
  EXPECT_TRUE(found.empty()) << found.front();
}

// ---------------------------------------------------------------------------
// The questions before the installation

TEST_F(Run, TheQuestionsBeforeTheInstallationReadWholeInEnglish) {
  AskedInTwoQuestions("en",
                      "Do you want to install the products on the SD card of %s? Yes: the SD card. No: the "
                      "internal memory.",
                      "The products include %d KB of optional files. Do you want to install them?", "Yes", "No");
}

TEST_F(Run, TheQuestionsBeforeTheInstallationReadWholeInSpanish) {
  AskedInTwoQuestions("es",
                      "\u00bfDesea instalar los productos en la tarjeta SD de %s? S\u00ed: la tarjeta SD. No: la "
                      "memoria interna.",
                      "Los productos incluyen %d KB de archivos opcionales. \u00bfDesea instalarlos?", "S\u00ed", "No");
}

// ---------------------------------------------------------------------------
// Failures during the installation

// The figure that follows word in text ("free 1.00Mb" gives "1.00Mb").
std::string FigureAfter(const std::string& text, const std::string& word) {
  const size_t p = text.find(word + " ");
  if (p == std::string::npos) return "";
  const size_t b = p + word.size() + 1;
  size_t e = b;
  while (e < text.size() && (std::isalnum(static_cast<unsigned char>(text[e])) || text[e] == '.')) ++e;
  return text.substr(b, e - b);
}

// The service stops answering between the two steps: step 2's error page says
// so once, with the help link by its caption.
TEST_F(Run, TheServiceDownPageSaysItOnceWithTheHelpLink) {
  const std::vector<std::string> handOver = StepOne(LaunchParam());
  ASSERT_EQ(handOver.size(), 2u);
  DeployChanged("WebHost", "127.0.0.1:9");
  Launch(2, handOver);
  ASSERT_TRUE(Until([this] { return State() == STAT_END; }, "the error page"));
  const std::string page = PageNow();
  // The service's message once, not after a second one that says the same; the
  // support report, which could not go either, is said once, not once a try.
  const std::string text = Shown("m_txt_1");
  const std::string down = "The web service did not answer. Please check your Internet connection.";
  EXPECT_EQ(text.rfind(down, 0), 0u) << page;
  EXPECT_EQ(text.find("try again later"), std::string::npos) << page;
  EXPECT_EQ(text.find(down, 1), std::string::npos) << page;
  const size_t report = text.find("The report could not be sent");
  EXPECT_TRUE(report == std::string::npos || text.find("The report could not be sent", report + 1) == std::string::npos)
      << page;
  CloseErrorPage(page);
}

// The only device has less room than the products need: the device page marks
// it and says the figures; Next stays offered (the device has no second unit to
// fall back on, so it is not counted as a device without room), and the page
// that follows names the device with the same figures, says that nothing was
// installed, how to go on, and offers the help link.
TEST_F(Run, AFullDeviceIsNamedWithTheFiguresOfTheDevicePageAndTheWayOn) {
  MtpDevice("Trip");
  fake_->SetStorage("Trip", "Internal storage", 1024 * 1024, plat::MTP_STORAGE_FIXED_RAM);
  sizeFactor_ = 10;  // about 1.5 MB to install
  TwoProducts();
  ws_->ResetLog();
  const std::vector<std::string> handOver = StepOne(LaunchParam());
  ASSERT_EQ(handOver.size(), 2u);
  Launch(2, handOver);
  ASSERT_TRUE(UntilBoxes(1)) << PageNow();
  const std::string device = Boxes()[0]->CaptionUtf8();
  ASSERT_TRUE(ClickBox(Boxes()[0]));
  plat::gui::ProcessPending();
  const std::string info = Shown("m_txt_2");
  const std::string free = FigureAfter(info, "free"), needed = FigureAfter(info, "needed");
  EXPECT_EQ(free, "1.00Mb") << info;
  EXPECT_FALSE(needed.empty()) << info;
  ASSERT_TRUE(Until([this] { return Item("m_button_3").enabled; }, "Next to be enabled")) << PageNow();
  ASSERT_TRUE(model::Click(*form_, "m_button_3")) << PageNow();
  ASSERT_TRUE(Until([this] { return State() == STAT_END; }, "the end page")) << PageNow();
  const std::string page = PageNow();
  const std::string text = Shown("m_txt_1");
  EXPECT_NE(text.find(device), std::string::npos) << page;
  EXPECT_EQ(FigureAfter(text, "free"), free) << page;
  EXPECT_EQ(FigureAfter(text, "needed"), needed) << page;
  EXPECT_NE(text.find("Not installed: Fjord Maps, Fjord Points"), std::string::npos) << page;
  EXPECT_EQ(text.find("Installed:"), std::string::npos) << page;
  EXPECT_NE(text.find("Make room on the device, or close the wizard"), std::string::npos) << page;
  CloseErrorPage(page);
}

// The stand-in cuts the maps' download short once: the file is fetched again
// after the policy's wait, checked, and installed whole.
TEST_F(Run, ADownloadCutShortIsFetchedAgainAndInstalledWhole) {
  MtpDevice("Trip");
  TwoProducts("\"truncate\": 20000");
  ws_->ResetLog();
  LogCapture cap;
  ChooseEveryDevice(1);
  ASSERT_TRUE(Until([this] { return State() == STAT_END; }, "the end page")) << PageNow();
  EXPECT_EQ(Shown("m_txt_1"), "The products were installed.") << PageNow();
  EXPECT_EQ(Shown("m_button_1"), "Finish") << PageNow();
  std::vector<peers::Json> hits;
  for (const peers::Json& e : ws_->RequestLog("file")) {
    if (e["name"].Str() == "FjordMaps.zip") hits.push_back(e);
  }
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0]["bytes_sent"].Number(), 20000.0);
  EXPECT_EQ(hits[1]["bytes_sent"].Number(), static_cast<double>(zip_.size()));
  for (const auto& [k, v] :
       Expected("devices/Trip/Internal storage/Seyvan/Maps/", "devices/Trip/Internal storage/SeyvanData/Data/")) {
    EXPECT_EQ(Md5Of(Path(k)), v) << k;
  }
  ASSERT_TRUE(model::Click(*form_, "m_button_1"));
  ASSERT_TRUE(UntilClosed());
  Finish();
}

// The MTP device stops taking folders while the first product is copied (a
// file stands where its data folder must be): the wizard asks the user to
// reconnect it; Cancel shows the error page, which names the device.
TEST_F(Run, ADeviceThatFailsMidInstallIsNamedOnTheErrorPageAfterCancel) {
  MtpDevice("Trip");
  TwoProducts();
  std::atomic<bool> broken{false};
  const std::string data = Path("devices/Trip/Internal storage/SeyvanData/Data");
  const uint64_t first = maps_[0].second.size();
  fake_->SetSendHook([&, first](uint64_t, uint64_t total) {
    if (total != first || broken.exchange(true)) return;
    std::filesystem::remove_all(data);
    (void)sandbox::WriteFile(data, "not a folder");
  });
  ws_->ResetLog();
  ChooseEveryDevice(1);
  ASSERT_TRUE(Until([this] { return State() == STAT_RECONNECT_DEVICES && Shown("m_txt_win_1") != "-"; },
                    "the reconnect question"))
      << PageNow();
  LookForKeys("the reconnect question");
  EXPECT_TRUE(broken.load());
  EXPECT_NE(Shown("m_button_win_nook"), "-") << PageNow();
  ASSERT_TRUE(model::Click(*form_, "m_button_win_nook")) << PageNow();
  ASSERT_TRUE(Until([this] { return State() == STAT_END; }, "the error page")) << PageNow();
  const std::string text = Shown("m_txt_1");
  EXPECT_NE(text.find("Trip"), std::string::npos) << PageNow();
  LookForKeys("the error page");
  EXPECT_TRUE(keys_.empty()) << keys_.front();
  int code = 0;
  DString file, device;
  TManagerUtils_base::GetErrorRecord(code, file, device);
  EXPECT_EQ(code, 73126);
  // The maps, copied before the device failed, are whole.
  for (const auto& [name, bytes] : maps_) {
    EXPECT_EQ(Md5Of(Path("devices/Trip/Internal storage/Seyvan/Maps/" + name)), Md5Hex(bytes)) << name;
  }
  ASSERT_TRUE(model::Click(*form_, "m_button_1"));
  ASSERT_TRUE(UntilClosed());
  Finish();
}

// The user cancels while a map file is halfway onto the MTP device: the
// cancelled page, and on the device no file that is not whole.
TEST_F(Run, ACancelDuringTheInstallLeavesNoPartialFileOnTheDevice) {
  MtpDevice("Trip");
  fake_->SetBlockSize(1024);
  TwoProducts();
  std::atomic<bool> clicked{false};
  std::atomic<bool> posted{false};
  HWND window = nullptr;
  const uint64_t first = maps_[0].second.size();
  fake_->SetSendHook([&, first](uint64_t done, uint64_t total) {
    if (total != first || done * 2 < total || posted.exchange(true)) return;
    // The user's click arrives on the window while the copy is halfway.
    plat::gui::PostCall(window, [&] {
      EXPECT_TRUE(model::Click(*form_, "m_button_3")) << PageNow();
      clicked.store(true);
    });
    for (int i = 0; i < 4000 && !clicked.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  ws_->ResetLog();
  ChooseEveryDevice(1);
  window = form_->Handle();
  ASSERT_TRUE(Until([this] { return State() == STAT_CANCELLED; }, "the cancelled page")) << PageNow();
  EXPECT_TRUE(clicked.load());
  LookForKeys("the cancelled page");
  EXPECT_TRUE(keys_.empty()) << keys_.front();
  ASSERT_TRUE(Until([this] { return !Frame()->m_manager_utils->SlowProcessRunning(); }, "the worker's end"));
  // Every file on the device is one of the products' files, whole.
  std::map<std::string, std::string> whole;
  for (const auto& [name, bytes] : maps_) whole[name] = Md5Hex(bytes);
  whole["FjordPoi.dat"] = Md5Hex(dat_);
  for (const auto& [rel, md5] : FilesBelow(Path("devices/Trip/Internal storage"))) {
    if (rel.rfind("Seyvan/", 0) == 0 && (rel == "Seyvan/RegInfo.ini" || rel == "Seyvan/gps.ini")) continue;
    const std::string name = rel.substr(rel.rfind('/') + 1);
    EXPECT_EQ(whole[name], md5) << rel << " is not whole";
  }
  EXPECT_EQ(Shown("m_button_1"), "Close") << PageNow();
  ASSERT_TRUE(model::Click(*form_, "m_button_1"));
  ASSERT_TRUE(UntilClosed());
  Finish();
}

}  // namespace
