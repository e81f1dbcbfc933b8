#pragma once
// A logged-in FTP session to a test peer on loopback: pyftpdlib as the Wi-Fi
// device (or the scripted server), the deployment's FTP time-outs set for the
// test, the temporary folder inside the sandbox, and the session registered for
// "FTP1:" paths when asked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "TDeploymentSettings.h"
#include "TFicheroVXR_FTP.h"
#include "TInternetVXR.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "TVXRSesionFTP.h"
#include "common/Sandbox.h"
#include "peers/PeerProcess.h"

class FtpDeviceTest : public SandboxedTest {
 protected:
  // The device answers a wrong password only after a pause of its own; a test of a
  // server that never ends an answer sets a short limit.
  virtual int ReceiveTimeoutMs() const { return 20000; }
  void SetUp() override {
    SandboxedTest::SetUp();
    const std::string cfg = Path("deployment.cfg");
    ASSERT_TRUE(sandbox::WriteFile(
        cfg, "FtpConnectTimeout=5000\nFtpReceiveTimeout=" + std::to_string(ReceiveTimeoutMs()) + "\n"));
    env_ = std::make_unique<ScopedEnv>("SEYVAN_DEPLOYMENT", cfg.c_str());
    TDeploymentSettings::Reload();
    temp_ = Path("tmp");
    ASSERT_EQ(mkdir(temp_.c_str(), 0700), 0);
    old_temp_ = TStringNomFitx::Ret_Path_Temp().c_str();
    TStringNomFitx::Set_this_Path_Temp(temp_.c_str());
  }

  void TearDown() override {
    TFicheroVXR_FTP::Cancel_VXRSesionFTP(session_.get());
    session_.reset();
    inet_.reset();
    dev_.Stop();
    TStringNomFitx::Set_this_Path_Temp(old_temp_.c_str());
    env_.reset();
    TDeploymentSettings::Reload();
    SandboxedTest::TearDown();
  }

  // Starts the device and logs in; with priv the private folder is opened and
  // with registra the session serves "FTP1:" paths.
  void StartDevice(const std::vector<std::string>& args = {}, bool priv = true, bool registra = true) {
    std::string error;
    ASSERT_TRUE(peers::StartFtpDevice(dev_, args, &error)) << error;
    Login(dev_.Text("password").c_str(), priv, registra);
  }

  void StartScripted(const std::string& script, bool registra = true) {
    std::string error;
    ASSERT_TRUE(peers::StartScriptedFtp(dev_, script, &error)) << error;
    Login("pw", false, registra);
  }

  void Login(const char* password, bool priv, bool registra) {
    inet_ = std::make_unique<TInternetVXR>("", "", nullptr);
    session_ = std::make_unique<TVXRSesionFTP>();
    TStringErr_i err;
    ASSERT_TRUE(session_->Init(*inet_, "127.0.0.1", "Seyvan", password, err, true, dev_.Port())) << err.c_str();
    if (priv) {
      DString resp;
      ASSERT_TRUE(session_->DoFtpCommand(true, "CALL PRIV", resp));
    }
    if (registra) TFicheroVXR_FTP::Push_VXRSesionFTP(session_.get());
  }

  // A path inside the device's folder.
  std::string Root(const std::string& rel) const { return dev_.Text("root") + "/" + rel; }

  std::vector<std::string> Commands() const {
    std::vector<std::string> out;
    for (const peers::Json& e : dev_.ReadLog()) {
      if (e["kind"].Str() == "command") out.push_back(e["line"].Str());
    }
    return out;
  }

  // Files left in the temporary folder.
  int TempFiles() const;

  static std::string Pattern(size_t n, int seed = 0) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + 5 + static_cast<size_t>(seed)) & 0xFF);
    return s;
  }

  peers::PeerProcess dev_;
  std::unique_ptr<TInternetVXR> inet_;
  std::unique_ptr<TVXRSesionFTP> session_;
  std::string temp_;

 private:
  std::unique_ptr<ScopedEnv> env_;
  std::string old_temp_;
};

#include <dirent.h>

inline int FtpDeviceTest::TempFiles() const {
  int n = 0;
  DIR* d = opendir(temp_.c_str());
  if (d == nullptr) return -1;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") ++n;
  }
  closedir(d);
  return n;
}
