#pragma once
// The web-service stand-in for the download tests: one peer per test suite,
// trusted through a deployment file of the test's own, its log emptied before
// every test, and a sandbox folder for targets.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "TDeploymentSettings.h"
#include "TInternetVXR.h"
#include "common/Sandbox.h"
#include "peers/PeerProcess.h"
#include "peers/WebServiceSuite.h"

class DownloadPeerTest : public SandboxedTest {
 protected:
  static void SetUpTestSuite() { peers::StartWebServiceForSuite(ws_, "peer test key 0123456789abcdefXY"); }
  static void TearDownTestSuite() { peers::StopForSuite(ws_); }

  void SetUp() override {
    SandboxedTest::SetUp();
    ASSERT_NE(ws_, nullptr);
    const std::string cfg = Path("deployment.cfg");
    ASSERT_TRUE(sandbox::WriteFile(cfg, "WebHost=" + ws_->Text("host") + "\nCaFile=" + ws_->CaFile() + "\n"));
    env_ = std::make_unique<ScopedEnv>("SEYVAN_DEPLOYMENT", cfg.c_str());
    TDeploymentSettings::Reload();
    ws_->ResetLog();
    TInternetVXR::warn_if_mainThread.store(false);
    mkdir(Path("out").c_str(), 0755);
  }
  void TearDown() override {
    env_.reset();
    TDeploymentSettings::Reload();
    SandboxedTest::TearDown();
  }

  static void Script(const std::string& json) {
    std::string error;
    ASSERT_TRUE(ws_->SetScript(json, &error)) << error;
  }
  static std::string Base() { return ws_->Text("base_url"); }
  static std::string FileUrl(const std::string& name) { return Base() + "/files/" + name; }
  static std::string UploadUrl() { return Base() + "/installwizard/enviaemail.php"; }
  // How often the peer was asked for a scripted file (0 when never).
  static int Hits(const std::string& name) {
    std::string body;
    if (ws_->Control("GET", "/hits", "", &body) != 200) return -1;
    peers::Json j;
    if (!peers::Json::Parse(body, j)) return -1;
    return static_cast<int>(j["file:" + name].Int());
  }
  // The names of the files served, in the order the peer finished sending them.
  static std::vector<std::string> ServedNames() {
    std::vector<std::string> out;
    for (const peers::Json& j : ws_->RequestLog("file")) out.push_back(j["name"].Str());
    return out;
  }

  static peers::PeerProcess* ws_;

 private:
  std::unique_ptr<ScopedEnv> env_;
};

inline peers::PeerProcess* DownloadPeerTest::ws_ = nullptr;

// Deterministic bytes of a given size (the same rule as the peer's "size" files).
inline std::string PeerPattern(size_t size, int seed = 0) {
  std::string block(256, '\0');
  for (int i = 0; i < 256; ++i) block[static_cast<size_t>(i)] = static_cast<char>((i * 31 + seed * 7 + 11) & 0xFF);
  std::string out;
  while (out.size() < size) out += block;
  out.resize(size);
  return out;
}
