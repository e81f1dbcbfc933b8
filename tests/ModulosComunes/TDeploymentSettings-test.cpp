// The deployment settings: the file named by SEYVAN_DEPLOYMENT, trimmed values,
// numeric settings with their defaults, a missing file, and a key never logged.
#include <gtest/gtest.h>

#include <string>

#include "TDeploymentSettings.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"

namespace {

// The settings are static and outlive each test. By the time TearDown runs, the ScopedEnv of the
// test body is gone, so the reload drops the values of the sandbox file and reads with the
// restored environment.
class TDeploymentSettingsTest : public SandboxedTest {
 protected:
  void TearDown() override {
    TDeploymentSettings::Reload();
    SandboxedTest::TearDown();
  }
};

TEST_F(TDeploymentSettingsTest, ReadsEveryKey) {
  const std::string cfg = Path("deployment.cfg");
  // The lines mix CRLF and LF endings, and WebHost has blanks on both sides of its value, so the
  // plain strings expected below also prove the trimming.
  ASSERT_TRUE(sandbox::WriteFile(cfg,
                                 "SealKey=Test Key Text 123\r\n"
                                 "WebHost = 127.0.0.1:4443 \r\n"
                                 "StatsHost=127.0.0.1:8080\n"
                                 "ProbeUrl=http://127.0.0.1:9/\n"
                                 "SupportUrl=https://127.0.0.1:4443/support/\n"
                                 "CaFile=/tmp/ca.pem\n"
                                 "FtpConnectTimeout=1500\n"
                                 "FtpReceiveTimeout=2500\n"
                                 "FtpPort=21\n"
                                 "StatsTimeout=7\n"
                                 "WebTimeout=9\n"
                                 "LowSpeedLimit=300\n"
                                 "LowSpeedTime=4\n"));
  ScopedEnv env("SEYVAN_DEPLOYMENT", cfg.c_str());
  // The capture has to exist before Reload, since that is when the file name is logged.
  LogCapture cap(8);
  TDeploymentSettings::Reload();
  EXPECT_TRUE(TDeploymentSettings::Loaded());
  EXPECT_STREQ(TDeploymentSettings::FileName().c_str(), cfg.c_str());
  EXPECT_STREQ(TDeploymentSettings::SealKey().c_str(), "Test Key Text 123");
  EXPECT_STREQ(TDeploymentSettings::WebHost().c_str(), "127.0.0.1:4443");
  EXPECT_STREQ(TDeploymentSettings::StatsHost().c_str(), "127.0.0.1:8080");
  EXPECT_STREQ(TDeploymentSettings::ProbeUrl().c_str(), "http://127.0.0.1:9/");
  EXPECT_STREQ(TDeploymentSettings::SupportUrl().c_str(), "https://127.0.0.1:4443/support/");
  EXPECT_STREQ(TDeploymentSettings::CaFile().c_str(), "/tmp/ca.pem");
  EXPECT_EQ(TDeploymentSettings::FtpConnectTimeout(), 1500);
  EXPECT_EQ(TDeploymentSettings::FtpReceiveTimeout(), 2500);
  EXPECT_EQ(TDeploymentSettings::FtpPort(), 21);
  EXPECT_EQ(TDeploymentSettings::StatsTimeout(), 7);
  EXPECT_EQ(TDeploymentSettings::WebTimeout(), 9);
  EXPECT_EQ(TDeploymentSettings::LowSpeedLimit(), 300);
  EXPECT_EQ(TDeploymentSettings::LowSpeedTime(), 4);
  // An unknown key gives an empty string, the same as a key with no value, so callers cannot tell
  // the two apart by the value.
  EXPECT_STREQ(TDeploymentSettings::Value("Unknown").c_str(), "");
  EXPECT_TRUE(cap.Contains(cfg));
  // The text searched is the beginning of the key without its last word, so a key logged in
  // shortened form would be caught too.
  EXPECT_FALSE(cap.Contains("Test Key Text"));
}

TEST_F(TDeploymentSettingsTest, NumbersFallBackToDefaults) {
  // Each row is the text of a file and the two numbers it must yield. Letters, a negative,
  // trailing characters (12x), a port above 65535, port 0 and a value too big for 32 bits all fall
  // back to the default as a whole: 12x does not become 12. The last row shows that 1 is an
  // accepted timeout.
  struct Case {
    const char* text;
    int port;
    int connect;
  } cases[] = {
      {"", TDeploymentSettings::kDefaultFtpPort, TDeploymentSettings::kDefaultFtpConnectTimeoutMs},
      {"FtpPort=abc\nFtpConnectTimeout=-5\n", TDeploymentSettings::kDefaultFtpPort,
       TDeploymentSettings::kDefaultFtpConnectTimeoutMs},
      {"FtpPort=70000\nFtpConnectTimeout=12x\n", TDeploymentSettings::kDefaultFtpPort,
       TDeploymentSettings::kDefaultFtpConnectTimeoutMs},
      {"FtpPort=0\nFtpConnectTimeout=99999999999\n", TDeploymentSettings::kDefaultFtpPort,
       TDeploymentSettings::kDefaultFtpConnectTimeoutMs},
      {"FtpPort=2122\nFtpConnectTimeout=1\n", 2122, 1},
  };
  // The literal pins the default itself; the rows compare with the constant and would follow any
  // change to it.
  EXPECT_EQ(TDeploymentSettings::kDefaultFtpPort, 2121);
  const std::string cfg = Path("d.cfg");
  ScopedEnv env("SEYVAN_DEPLOYMENT", cfg.c_str());
  for (const Case& c : cases) {
    // The WebHost line keeps the file from being empty in the first row, whose own text is empty.
    // The same path is rewritten for each row, so the Reload after it is what makes the new text
    // visible.
    ASSERT_TRUE(sandbox::WriteFile(cfg, std::string("WebHost=h\n") + c.text));
    TDeploymentSettings::Reload();
    EXPECT_EQ(TDeploymentSettings::FtpPort(), c.port) << c.text;
    EXPECT_EQ(TDeploymentSettings::FtpConnectTimeout(), c.connect) << c.text;
    // No row names these four settings, so they must hold their defaults whether or not the other
    // numbers were valid.
    EXPECT_EQ(TDeploymentSettings::StatsTimeout(), TDeploymentSettings::kDefaultStatsTimeoutS) << c.text;
    EXPECT_EQ(TDeploymentSettings::WebTimeout(), TDeploymentSettings::kDefaultWebTimeoutS) << c.text;
    EXPECT_EQ(TDeploymentSettings::LowSpeedLimit(), 1024) << c.text;
    EXPECT_EQ(TDeploymentSettings::LowSpeedTime(), 60) << c.text;
  }
}

// A missing file is not an error for the readers of the settings: texts come back empty and
// numbers as defaults, and Loaded is what tells the difference.
TEST_F(TDeploymentSettingsTest, MissingFileGivesEmptySettings) {
  const std::string cfg = Path("none.cfg");
  ScopedEnv env("SEYVAN_DEPLOYMENT", cfg.c_str());
  TDeploymentSettings::Reload();
  EXPECT_FALSE(TDeploymentSettings::Loaded());
  EXPECT_STREQ(TDeploymentSettings::SealKey().c_str(), "");
  EXPECT_STREQ(TDeploymentSettings::WebHost().c_str(), "");
  EXPECT_EQ(TDeploymentSettings::FtpPort(), 2121);
  // Written afterwards, the file is seen only after a reload.
  ASSERT_TRUE(sandbox::WriteFile(cfg, "WebHost=127.0.0.1:1\n"));
  // Values are kept from the last Reload, and reading one does not look at the disk again.
  EXPECT_STREQ(TDeploymentSettings::WebHost().c_str(), "");
  TDeploymentSettings::Reload();
  EXPECT_STREQ(TDeploymentSettings::WebHost().c_str(), "127.0.0.1:1");
}

TEST_F(TDeploymentSettingsTest, WithoutVariableTheFileBesideTheProgram) {
  // An empty variable counts as one that is not set.
  ScopedEnv env("SEYVAN_DEPLOYMENT", "");
  TDeploymentSettings::Reload();
  const std::string f = TDeploymentSettings::FileName().c_str();
  // The name "/deployment.cfg" has 15 characters; on anything shorter the subtraction below would
  // wrap around and substr would throw.
  ASSERT_GE(f.size(), 15u);
  EXPECT_EQ(f.substr(f.size() - 15), "/deployment.cfg");
  EXPECT_EQ(f[0], '/');
}

// Host settings are "host[:port]": the addresses put the scheme before them and
// the path after them, so anything else would name another host; a login would
// carry its password into the trace and the window title.
TEST(TDeploymentSettingsHost, OnlyAHostWithAnOptionalPortIsUsable) {
  struct Case {
    const char* host;
    bool usable;
  };
  // A port must be a plain number from 1 to 65535, and a colon with nothing after it is refused.
  // An IPv6 address needs its brackets, with the port after the closing one, so "[::1]443" fails
  // for want of the colon; a zone such as %eth0 is refused. Names may hold hyphens and
  // underscores, but may not begin with a hyphen or a dot, and bytes outside ASCII are refused.
  const Case cases[] = {
      {"127.0.0.1:4443", true},
      {"service.example.com", true},
      {"service.example.com:443", true},
      {"stats-1.example.test:65535", true},
      {"my_host:8080", true},
      {"[::1]:4443", true},
      {"[2001:db8::1]", true},
      {"", false},
      {nullptr, false},
      {"https://service.example.com", false},
      {"http://127.0.0.1:8080/", false},
      {"http://user@127.0.0.1:8080", false},
      {"service.example.com/installwizard", false},
      {"service.example.com:443/", false},
      {"user@service.example.com", false},
      {"user:pass@127.0.0.1:9", false},
      {"user:pass@[::1]:9", false},
      {"@service.example.com", false},
      {"user@", false},
      {"a@b@service.example.com", false},
      {"us/er@service.example.com", false},
      {"service.example.com:", false},
      {"service.example.com:0", false},
      {"service.example.com:65536", false},
      {"service.example.com:44x", false},
      {"service.example.com:1:2", false},
      {"service example.com", false},
      {"service.example.com?x=1", false},
      {"-service.example.com", false},
      {".example.com", false},
      {":443", false},
      {"[::1", false},
      {"[]:443", false},
      {"[::1]443", false},
      {"[fe80::1%eth0]", false},
      {"ex\xc3\xa4mple.com", false},
      // A login hidden after the port, a port out of range or signed, an escaped
      // or control character: each would name another host than the one read.
      {"service.example.com:443@evil.example", false},
      {"[::1]:443@evil.example", false},
      {"service.example.com:99999", false},
      {"service.example.com:+443", false},
      {"%73ervice.example.com", false},
      {"service.example.com\t", false},
      {"service.example.com\r", false},
      // A fully qualified name with its root dot is still that host.
      {"service.example.com.", true},
  };
  for (const Case& c : cases) {
    // The null row needs a text of its own here, as it has no characters to print.
    EXPECT_EQ(TDeploymentSettings::HostUsable(c.host), c.usable) << (c.host != nullptr ? c.host : "(null)");
  }
}

}  // namespace
