// Both programs end to end as a user meets them, under the model back-end:
// step 1 from the account page's address to the start of step 2, its update
// of itself, step 2's refusals and failures, and step 2 whole onto every kind
// of device. Each test has its own sandbox (see WizardRunFixture.h).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "LogMask.h"
#include "ProductFilesFixture.h"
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
  EXPECT_FALSE(Find(cap, "TManagerComm::AutoUpdate . Lanza =C:/share/SeyvanDownloader_Env/ovwdata/"
                         "setup_SeyvanDownloader.exe /VERYSILENT").empty());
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

}  // namespace
