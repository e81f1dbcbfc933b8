// The Wi-Fi device against pyftpdlib (and the scripted FTP server for a line that
// drops or goes silent): the connection command of the device list, the element's
// login, private folder, identity and folders, the "FTP1:" registration, and the
// password kept out of every log and error text.
#include "TStorageElementSeyvan_byIP.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "TConfig.h"
#include "TDeploymentSettings.h"
#include "TFicheroVXR.h"
#include "TFicheroVXR_FTP.h"
#include "TListStorageElements.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "TVisor_Orvela.h"
#include "VLogG.h"
#include "VersionOrvel.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "peers/PeerProcess.h"

namespace {

// The server is started with this password and the log checks search for this same text.
const char* const kPassword = "s3cr3t-Wifi-pw";

std::string Txt(const DString& s) { return s.c_str(); }

// Asks the path layer which session answers for "FTP1:"; null means none. Only the session matters
// here, so the rest of the path that comes back in resto is dropped.
TVXRSesionFTP* Registered() {
  DString resto;
  return TFicheroVXR_FTP::SmellFTPPath_VXR("FTP1:/x", resto);
}

// Each test runs against its own server process, dev_, and connects through the device list in
// list_. The "FTP1:" registration, the temp folder and the deployment settings are shared by the
// whole process, so SetUp checks or saves them and TearDown restores them.
class WifiDevice : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    ASSERT_EQ(mkdir(Path("tmp").c_str(), 0700), 0);
    old_temp_ = TStringNomFitx::Ret_Path_Temp().c_str();
    TStringNomFitx::Set_this_Path_Temp(Path("tmp").c_str());
    // A session left over from an earlier test would make every later check of Registered()
    // meaningless, so the test does not start with one.
    ASSERT_EQ(TFicheroVXR_FTP::SmellFTPPath_VXR("FTP1:/x", resto_), nullptr);
  }

  // The list goes first, while the server still runs, because deleting its elements is what must
  // unregister their sessions. Only then can the check for a leftover session mean anything. The
  // settings are reloaded after the variable is gone, so the next test does not inherit this port.
  void TearDown() override {
    list_.reset();
    EXPECT_EQ(Registered(), nullptr) << "a session stayed registered for FTP1:";
    dev_.Stop();
    TStringNomFitx::Set_this_Path_Temp(old_temp_.c_str());
    env_.reset();
    TDeploymentSettings::Reload();
    SandboxedTest::TearDown();
  }

  // The deployment names the device's port, as it names 2121 for real devices.
  void Deploy(int port, int receive_ms = 20000) {
    const std::string cfg = Path("deployment.cfg");
    ASSERT_TRUE(sandbox::WriteFile(cfg, "FtpConnectTimeout=5000\nFtpReceiveTimeout=" + std::to_string(receive_ms) +
                                            "\nFtpPort=" + std::to_string(port) + "\n"));
    // The old variable is dropped before the new one is made. A plain assignment would build the
    // new ScopedEnv first and destroy the old one afterwards, and that would undo the value just
    // set.
    env_.reset();
    env_ = std::make_unique<ScopedEnv>("SEYVAN_DEPLOYMENT", cfg.c_str());
    TDeploymentSettings::Reload();
    // Proves that the file was really read; otherwise the connection would go to some other port
    // and fail for the wrong reason.
    ASSERT_EQ(TDeploymentSettings::FtpPort(), port);
  }

  // Takes the arguments by value because it adds the password to them. The port is known only once
  // the server is running, so Deploy comes last, and a test must call this before it connects.
  void StartDevice(std::vector<std::string> args) {
    args.push_back("--password");
    args.push_back(kPassword);
    std::string error;
    ASSERT_TRUE(peers::StartFtpDevice(dev_, args, &error)) << error;
    Deploy(dev_.Port());
  }

  // Built on first use and kept until a test or TearDown resets it, so successive connections in
  // one test meet the elements of the earlier ones.
  TListStorageElements& List() {
    if (!list_) list_ = std::make_unique<TListStorageElements>(&visor_);
    return *list_;
  }

  // Command 1 connects, always to the local machine here. Tests that need a null or empty address,
  // or command 3, call the list directly.
  bool Connect(const char* password, TStringErr& err, TMonitorProc* monitor = nullptr) {
    return List().Click_Command_Comm_Connect_Seyvan_byIP(1, err, "127.0.0.1", password, monitor);
  }

  // Slots can be empty, so Existe is asked before a slot is used, and the cast leaves out other
  // kinds of element. The list keeps ownership: a pointer from here must not be used after another
  // connection or check, which may delete the element.
  std::vector<TStorageElementSeyvan_byIP*> WifiElements() {
    std::vector<TStorageElementSeyvan_byIP*> out;
    for (int i = 0; i < List().devices.Numero(); ++i) {
      if (!List().devices.Existe(i)) continue;
      if (auto* e = dynamic_cast<TStorageElementSeyvan_byIP*>(&List().devices[i])) out.push_back(e);
    }
    return out;
  }

  // The server's log also holds entries of other kinds; only the command lines are kept, in the
  // order of the log.
  std::vector<std::string> Commands() const {
    std::vector<std::string> out;
    for (const peers::Json& e : dev_.ReadLog()) {
      if (e["kind"].Str() == "command") out.push_back(e["line"].Str());
    }
    return out;
  }

  // Declared before list_, which holds a pointer to it, so that it is destroyed after the list.
  TVisor_Orvela visor_;
  std::unique_ptr<TListStorageElements> list_;
  peers::PeerProcess dev_;
  DString resto_;

 private:
  std::unique_ptr<ScopedEnv> env_;
  std::string old_temp_;
};

TEST_F(WifiDevice, ConnectReadsIdentityAndFoldersAndServesFtp1Paths) {
  StartDevice({"--reginfo", "unittype=WIFI"});
  TStringErr_i err;
  TMonitorProc monitor;
  ASSERT_TRUE(Connect(kPassword, err, &monitor)) << err.c_str();
  const auto wifi = WifiElements();
  ASSERT_EQ(wifi.size(), 1u);
  TStorageElementSeyvan_byIP& e = *wifi[0];
  // One slot in all, not merely one Wi-Fi element: the connection adds nothing else to the list.
  EXPECT_EQ(List().devices.Numero(), 1);
  EXPECT_TRUE(List().bits.expanded);
  EXPECT_STREQ(monitor.texto_proceso.str.c_str(), "FTP End Connect");

  // The server's folder /priv shows up behind the "FTP1:" prefix in each path the element keeps.
  EXPECT_EQ(Txt(e.gps_ini.str), "FTP1:/priv/gps.ini");
  EXPECT_EQ(Txt(e.prg_dir), "FTP1:/priv");
  EXPECT_EQ(Txt(e.device_id), "PEERDEV0001");
  EXPECT_EQ(Txt(e.soft_version), "5.2.0");
  EXPECT_EQ(Txt(e.os), "iOS");
  EXPECT_EQ(Txt(e.unittype), "WIFI");
  EXPECT_EQ(Txt(e.unitletter), "FTP1");
  EXPECT_EQ(e.product, GetProduct(std::string("iPhone")));
  EXPECT_EQ(Txt(e.nom.str), GetProductFriendlyName(e.product));
  // Folders: the server's root for data and maps, the phone's speed-camera folder
  // rewritten onto the server.
  EXPECT_EQ(Txt(e.dir_data), "FTP1:/");
  EXPECT_EQ(Txt(e.dirs_maps), "FTP1:/");
  EXPECT_EQ(Txt(e.dir_radars), "FTP1:/Radars");
  EXPECT_EQ(Txt(e.tracks.nom.str), "FTP1:/");
  EXPECT_EQ(Txt(e.wpts.nom.str), "FTP1:/");
  EXPECT_EQ(Txt(e.rutas0.nom.str), "FTP1:/");
  EXPECT_EQ(Txt(e.Actividades.nom.str), "FTP1:/");
  EXPECT_EQ(Txt(e.Turutas.nom.str), "FTP1:/");
  EXPECT_FALSE(e.accepts_ecw);
  EXPECT_FALSE(e.is_bad_device);
  EXPECT_FALSE(e.IsFile());
  EXPECT_FALSE(e.EsHardDrive());
  EXPECT_TRUE(e.isByFTP());
  EXPECT_TRUE(e.Verifica_Conexion());

  // The session serves "FTP1:" paths from anywhere in the program.
  ASSERT_EQ(Registered(), e.ftp);
  DString texto;
  // No element or session is passed in, so this read can only work through the registration.
  ASSERT_TRUE(TFicheroVXR::LeeTodoAString(TStringNomFitx("FTP1:/priv/gps.ini"), texto, &err)) << err.c_str();
  EXPECT_NE(Txt(texto).find("[Directorios]"), std::string::npos);

  // The private folder opens with the device's site command.
  const auto cmds = Commands();
  bool site = false;
  // The whole line must match, so a SITE command with other arguments does not count.
  for (const std::string& c : cmds) site = site || c == "SITE CALL PRIV";
  EXPECT_TRUE(site);
}

TEST_F(WifiDevice, ConnectingTwiceLeavesOneElementAndAFailureAfterASuccessLeavesNone) {
  StartDevice({"--reginfo", "unittype=WIFI"});
  TStringErr_i err;
  ASSERT_TRUE(Connect(kPassword, err)) << err.c_str();
  ASSERT_EQ(WifiElements().size(), 1u);
  // The second connection has to remove the first element as well as add its own, and "FTP1:" must
  // end up with the new session.
  ASSERT_TRUE(Connect(kPassword, err)) << err.c_str();
  ASSERT_EQ(WifiElements().size(), 1u);
  EXPECT_EQ(Registered(), WifiElements()[0]->ftp);

  // A fresh error object, so that the text checked at the end can only come from this failed
  // attempt. The working element is not kept as a fallback: after a refused login the list is
  // empty.
  TStringErr_i err2;
  EXPECT_FALSE(Connect("wrong password", err2));
  EXPECT_TRUE(WifiElements().empty());
  EXPECT_EQ(List().devices.Numero(), 0);
  EXPECT_EQ(Registered(), nullptr);
  EXPECT_FALSE(err2.is_null());
}

// A device that names itself as an installation on a PC (no unit type) has no
// unit letter: the earlier connection's element still goes.
TEST_F(WifiDevice, AnIdentityWithoutAUnitLetterIsReplacedToo) {
  StartDevice({"--reginfo", "product=Windows", "--reginfo", "os=Windows"});
  TStringErr_i err;
  ASSERT_TRUE(Connect(kPassword, err)) << err.c_str();
  ASSERT_EQ(WifiElements().size(), 1u);
  // Makes sure the case is the intended one: with a unit letter such as "FTP1" this test would
  // only repeat the one before.
  ASSERT_EQ(Txt(WifiElements()[0]->unitletter), "");
  ASSERT_TRUE(Connect(kPassword, err)) << err.c_str();
  EXPECT_EQ(WifiElements().size(), 1u);
  EXPECT_EQ(List().devices.Numero(), 1);
  EXPECT_EQ(Registered(), WifiElements()[0]->ftp);
  // A failed connection leaves no element whose "FTP1:" paths lead nowhere.
  TStringErr_i err2;
  EXPECT_FALSE(Connect("wrong password", err2));
  EXPECT_TRUE(WifiElements().empty());
  EXPECT_EQ(Registered(), nullptr);
}

TEST_F(WifiDevice, DeletingTheListUnregistersFtp1) {
  StartDevice({"--reginfo", "unittype=WIFI"});
  TStringErr_i err;
  ASSERT_TRUE(Connect(kPassword, err)) << err.c_str();
  ASSERT_NE(Registered(), nullptr);
  // Destroys the elements along with the list, with no disconnect command before it; that alone
  // must release the name.
  list_.reset();
  EXPECT_EQ(Registered(), nullptr);
  // "FTP1:" is a plain name again.
  DString texto;
  EXPECT_FALSE(TFicheroVXR::LeeTodoAString(TStringNomFitx("FTP1:/priv/gps.ini"), texto, &err));
}

TEST_F(WifiDevice, RefusalsGiveFalseNoElementAndNoRegistration) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* password;
    const char* error;  // exact text, or null for the session's own text
  } cases[] = {
      {"wrong password", {"--reginfo", "unittype=WIFI"}, "not the password", nullptr},
      {"refused site command",
       {"--reginfo", "unittype=WIFI", "--site-call-reply", "550 Not here"},
       kPassword,
       "FTP server seems not a Seyvan "},
      {"the peer's empty unit type", {}, kPassword, "RegInfo file not found in the Seyvan FTP server"},
      {"identity without a product",
       {"--reginfo", "unittype=WIFI", "--reginfo", "product="},
       kPassword,
       "RegInfo file not found in the Seyvan FTP server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // What the server answers is fixed when it starts, so each case starts its own and stops it at
    // the end of the loop.
    StartDevice(c.args);
    TStringErr_i err;
    // Opened after the server has started and renewed for each case, so the lines searched below
    // belong to this connection attempt.
    LogCapture log(SVL_DEBUGX);
    EXPECT_FALSE(Connect(c.password, err));
    EXPECT_TRUE(WifiElements().empty());
    EXPECT_EQ(List().devices.Numero(), 0);
    EXPECT_EQ(Registered(), nullptr);
    if (c.error != nullptr) {
      EXPECT_EQ(Txt(err), c.error);
    } else {
      EXPECT_FALSE(err.is_null());
    }
    // Searches for the password that was sent, not the server's: in the first case that is "not
    // the password". A refused login must not echo it in the error text or in a log line.
    EXPECT_EQ(Txt(err).find(c.password), std::string::npos);
    for (const std::string& line : log.Lines()) EXPECT_EQ(line.find(c.password), std::string::npos) << line;
    dev_.Stop();
  }
}

TEST_F(WifiDevice, ADeviceWithoutAUsableIdentityFileIsNoDevice) {
  struct Case {
    const char* what;
    const char* reginfo;  // null: no file
  } cases[] = {
      {"no identity file", nullptr},
      {"an empty identity file", ""},
      {"no unit type", "devid=D1\r\nproduct=iPhone\r\nos=iOS\r\n"},
  };
  // Numbers the root folders device0, device1 and device2, so no case sees the RegInfo.ini of
  // another.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string root = Path("device" + std::to_string(n++));
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/priv").c_str(), 0700), 0);
    // gps.ini is there in each case, so the identity file alone decides the result.
    ASSERT_TRUE(sandbox::WriteFile(root + "/priv/gps.ini", "[Directorios]\r\n"));
    // Null and "" are different cases: null leaves the file out, "" writes one with no content.
    if (c.reginfo != nullptr) {
      ASSERT_TRUE(sandbox::WriteFile(root + "/priv/RegInfo.ini", c.reginfo));
    }
    StartDevice({"--root", root});
    TStringErr_i err;
    EXPECT_FALSE(Connect(kPassword, err));
    EXPECT_EQ(Txt(err), "RegInfo file not found in the Seyvan FTP server");
    EXPECT_TRUE(WifiElements().empty());
    EXPECT_EQ(Registered(), nullptr);
    dev_.Stop();
  }
}

TEST_F(WifiDevice, ThePasswordReachesNoLogOnASuccessfulConnection) {
  StartDevice({"--reginfo", "unittype=WIFI"});
  TStringErr_i err;
  LogCapture log(SVL_DEBUGX);
  ASSERT_TRUE(Connect(kPassword, err)) << err.c_str();
  // The loop below would pass on an empty capture, so these two checks first show that the
  // connection was logged and captured.
  EXPECT_GT(log.Lines().size(), 0u);
  EXPECT_TRUE(log.Contains("gps_ini=FTP1:/priv/gps.ini"));
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

TEST_F(WifiDevice, NullAddressOrPasswordTakesTheSettingsAnEmptyAddressIsKept) {
  StartDevice({"--reginfo", "unittype=WIFI"});
  // The settings file and the user's sealing key live in the sandbox.
  ScopedEnv xdg("XDG_CONFIG_HOME", Path("xdg").c_str());
  ASSERT_EQ(mkdir(Path("appdata").c_str(), 0700), 0);
  TStringNomFitx::Set_this_Path_de_AppData(Path("appdata").c_str(), false);
  ASSERT_NE(Config, nullptr);
  Config->Init();
  Config->Conn_iPhone_IP = "127.0.0.1";
  Config->Conn_iPhone_Passw = kPassword;
  TStringErr_i err;
  // The address is given and the password is null, so the login can only succeed with the password
  // from the settings.
  EXPECT_TRUE(List().Click_Command_Comm_Connect_Seyvan_byIP(1, err, "127.0.0.1", nullptr, nullptr)) << err.c_str();
  // With a null address the password argument does not count either: "ignored" is not the server's
  // password, and yet the login succeeds with the stored pair.
  EXPECT_TRUE(List().Click_Command_Comm_Connect_Seyvan_byIP(1, err, nullptr, "ignored", nullptr)) << err.c_str();
  EXPECT_EQ(WifiElements().size(), 1u);
  // An empty address is an address: no fall-back to the settings.
  EXPECT_FALSE(List().Click_Command_Comm_Connect_Seyvan_byIP(1, err, "", kPassword, nullptr));
  EXPECT_TRUE(WifiElements().empty());
  // The store goes while its folder is still there; without it the settings are empty.
  TConfig::DeleteGlobals();
  EXPECT_FALSE(List().Click_Command_Comm_Connect_Seyvan_byIP(1, err, nullptr, nullptr, nullptr));
  EXPECT_TRUE(WifiElements().empty());
}

TEST_F(WifiDevice, ConnectionCheckDropsADeviceThatWentAway) {
  StartDevice({"--reginfo", "unittype=WIFI"});
  TStringErr_i err;
  ASSERT_TRUE(Connect(kPassword, err)) << err.c_str();
  // Mode 3 answers false and keeps a device that answers.
  EXPECT_FALSE(List().Click_Command_Comm_Connect_Seyvan_byIP(3, err, nullptr, nullptr, nullptr));
  EXPECT_EQ(WifiElements().size(), 1u);
  // The server goes while the element still holds its session, as when a phone leaves the network.
  dev_.Stop();
  EXPECT_FALSE(WifiElements()[0]->Verifica_Conexion());
  // Command 3 answers false whether the device is there or not, so the result tells nothing; the
  // elements left in the list do.
  EXPECT_FALSE(List().Click_Command_Comm_Connect_Seyvan_byIP(3, err, nullptr, nullptr, nullptr));
  EXPECT_TRUE(WifiElements().empty());
  EXPECT_EQ(Registered(), nullptr);
}

TEST_F(WifiDevice, InitDlgAgainReplacesTheSessionOfTheElement) {
  StartDevice({"--reginfo", "unittype=WIFI"});
  // Built directly and not through the connect command, so the test can call InitDlg several times
  // on one element. The constructor opens nothing: ftp and inet stay null until InitDlg.
  TStorageElementSeyvan_byIP e(&List(), "127.0.0.1", kPassword);
  EXPECT_FALSE(e.is_bad_device);
  EXPECT_EQ(e.ftp, nullptr);
  EXPECT_EQ(e.inet, nullptr);
  TStringErr_i err;
  ASSERT_TRUE(e.InitDlg(err, nullptr)) << err.c_str();
  TVXRSesionFTP* first = e.ftp;
  ASSERT_NE(first, nullptr);
  // The new session is not compared with the first, since it may be allocated at the same address.
  // What counts is that "FTP1:" leads to the session the element holds now.
  ASSERT_TRUE(e.InitDlg(err, nullptr)) << err.c_str();
  EXPECT_EQ(Registered(), e.ftp);
  // A failed login has dropped the earlier session first: nothing stays registered.
  e.passw = "wrong";
  EXPECT_FALSE(e.InitDlg(err, nullptr));
  EXPECT_EQ(Registered(), nullptr);
}

// Lines that drop or go silent in the middle of the login.
TEST_F(WifiDevice, ALineThatDropsOrGoesSilentGivesFalseWithoutHanging) {
  struct Case {
    const char* what;
    const char* script;
  } cases[] = {
      {"dropped after PWD", R"({"password":"pw","close_after":["PWD"]})"},
      {"dropped at the site command", R"({"password":"pw","close_after":["SITE"]})"},
      {"silent at the site command", R"({"password":"pw","reply_delay_ms":{"SITE":4000}})"},
      {"cut reply to CWD", R"({"password":"pw","cut_replies":{"CWD":"250 Dir"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    ASSERT_TRUE(peers::StartScriptedFtp(dev_, c.script, &error)) << error;
    // One second of patience instead of the usual twenty: the silent case holds back its SITE
    // reply for 4000 ms, so the client must give up about three seconds before it would arrive.
    Deploy(dev_.Port(), 1000);
    TStringErr_i err;
    EXPECT_FALSE(List().Click_Command_Comm_Connect_Seyvan_byIP(1, err, "127.0.0.1", "pw", nullptr));
    EXPECT_TRUE(WifiElements().empty());
    EXPECT_EQ(Registered(), nullptr);
    // Frees dev_ for the next script, which runs in a new server.
    dev_.Stop();
  }
}

}  // namespace
