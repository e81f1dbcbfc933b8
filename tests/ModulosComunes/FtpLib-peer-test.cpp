// The FTP engine against the scripted FTP peer (protocol edge cases) and against
// pyftpdlib as the device (the plain protocol, active mode, the idle callback and
// the file-based transfers), all on loopback.
#include "FtpLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TDeploymentSettings.h"
#include "common/Sandbox.h"
#include "peers/PeerProcess.h"
#include "platform/services.h"

namespace {

// Short time-outs for this test's silent servers (not a bound on anything measured).
class FtpLibTest : public SandboxedTest {
 protected:
  // The device delays its answer to a wrong password by seconds.
  virtual int ReceiveTimeoutMs() const { return 800; }
  void SetUp() override {
    SandboxedTest::SetUp();
    const std::string cfg = Path("deployment.cfg");
    ASSERT_TRUE(sandbox::WriteFile(
        cfg, "FtpConnectTimeout=3000\nFtpReceiveTimeout=" + std::to_string(ReceiveTimeoutMs()) + "\n"));
    env_ = std::make_unique<ScopedEnv>("SEYVAN_DEPLOYMENT", cfg.c_str());
    TDeploymentSettings::Reload();
  }
  void TearDown() override {
    env_.reset();
    TDeploymentSettings::Reload();
    SandboxedTest::TearDown();
  }

 private:
  std::unique_ptr<ScopedEnv> env_;
};

std::string Host(int port) { return "127.0.0.1:" + std::to_string(port); }

std::vector<std::string> Commands(const peers::PeerProcess& peer) {
  std::vector<std::string> out;
  for (const peers::Json& e : peer.ReadLog()) {
    if (e["kind"].Str() == "command") out.push_back(e["line"].Str());
  }
  return out;
}

bool Sent(const peers::PeerProcess& peer, const std::string& prefix) {
  for (const std::string& c : Commands(peer)) {
    if (c.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// A sink that keeps at most `room` bytes and then accepts nothing more.
struct Sink {
  std::string bytes;
  size_t room = SIZE_MAX;
  int answer = 1;
  int calls = 0;
  static int Io(void* ctx, void* data, int* len) {
    Sink* s = static_cast<Sink*>(ctx);
    ++s->calls;
    if (s->answer == 0) return 0;
    size_t take = static_cast<size_t>(*len);
    if (take > s->room - s->bytes.size()) take = s->room - s->bytes.size();
    s->bytes.append(static_cast<const char*>(data), take);
    *len = static_cast<int>(take);
    return 1;
  }
};

// A source of the given bytes.
struct Source {
  std::string bytes;
  size_t pos = 0;
  static int Io(void* ctx, void* data, int* len) {
    Source* s = static_cast<Source*>(ctx);
    size_t n = s->bytes.size() - s->pos;
    if (n > static_cast<size_t>(*len)) n = static_cast<size_t>(*len);
    std::memcpy(data, s->bytes.data() + s->pos, n);
    s->pos += n;
    *len = static_cast<int>(n);
    return 1;
  }
};

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + 5) & 0xFF);
  return s;
}

// ---------------------------------------------------------------- scripted peer

struct Case {
  const char* name;
  const char* script;
  // Runs against a logged-in connection (or, with connect_only, none); true = as expected.
  std::function<void(netbuf* c, const peers::PeerProcess& peer)> check;
  bool connect_only = false;
};

// The greeting, the login and the commands around a transfer (ALLO, REST, ABOR).
std::vector<Case> SessionCases() {
  return {
      {"greeting starting with 4 fails and frees", R"({"greeting": "421 Too many users."})",
       [](netbuf*, const peers::PeerProcess& peer) {
         netbuf* c = nullptr;
         EXPECT_EQ(FtpConnect(Host(peer.Port()).c_str(), &c), 0);
         EXPECT_EQ(c, nullptr);
       },
       true},
      {"a line dropped before the login is no login", R"({"close_after": ["NOOP"]})",
       [](netbuf*, const peers::PeerProcess& peer) {
         netbuf* c = nullptr;
         ASSERT_EQ(FtpConnect(Host(peer.Port()).c_str(), &c), 1);
         EXPECT_EQ(FtpSendCmd("NOOP", '2', c), 1);
         EXPECT_EQ(FtpLogin("Seyvan", "pw", c), 0);
         EXPECT_STREQ(FtpLastResponse(c), "Control connection lost\n");
         FtpQuit(c);
       },
       true},
      {"delayed greeting within the time-out", R"({"greeting_delay_ms": 200})",
       [](netbuf* c, const peers::PeerProcess&) { EXPECT_NE(c, nullptr); }},
      {"multi-line login judged by its last line",
       R"({"replies": {"PASS": ["230-Welcome", "230-to the device", "230 Logged in."]}})",
       [](netbuf* c, const peers::PeerProcess&) {
         EXPECT_STREQ(FtpLastResponse(c), "230 Logged in.\n");
         char pwd[64];
         ASSERT_EQ(FtpPwd(pwd, sizeof pwd, c), 1);
         EXPECT_STREQ(pwd, "/");
       }},
      {"ALLO 200 OK, 200 Command okay., 202",
       R"({"replies": {"ALLO": {"sequence": ["200 OK", "200 Command okay.", "202 Not needed."]}}})",
       [](netbuf* c, const peers::PeerProcess& peer) {
         EXPECT_EQ(FtpAllowDiskSpace(5, c), 1);
         EXPECT_EQ(FtpAllowDiskSpace(5, c), 0);
         EXPECT_EQ(FtpAllowDiskSpace(5, c), 0);
         // Printed unsigned, still the kilobytes followed by "000".
         EXPECT_EQ(FtpAllowDiskSpace(4000000000u, c), 0);
         const std::vector<std::string> cmds = Commands(peer);
         EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "ALLO 5000"), 3);
         EXPECT_TRUE(Sent(peer, "ALLO 4000000000000"));
       }},
      {"REST 1000 sent and refused; position 0 sends none",
       R"({"replies": {"REST": "502 REST not implemented."}, "files": {"/a.bin": "0123456789"}})",
       [](netbuf* c, const peers::PeerProcess& peer) {
         Sink s;
         TDataIOFtp io{Sink::Io, &s};
         EXPECT_EQ(FtpGet_VXR(&io, "/a.bin", FTPLIB_IMAGE, c, 1000), 0);
         EXPECT_FALSE(Sent(peer, "RETR"));
         EXPECT_TRUE(Sent(peer, "REST 1000"));
         EXPECT_EQ(FtpGet_VXR(&io, "/a.bin", FTPLIB_IMAGE, c, 0), 1);
         EXPECT_EQ(s.bytes, "0123456789");
         const std::vector<std::string> cmds = Commands(peer);
         EXPECT_EQ(
             std::count_if(cmds.begin(), cmds.end(), [](const std::string& x) { return x.rfind("REST", 0) == 0; }), 1);
       }},
      {"two ABOR replies drained; the next command judged by its own",
       R"({"replies": {"ABOR": ["426 Transfer aborted.", "226 ABOR successful."]},
           "sized_files": {"/big.bin": 1048576}, "chunk_delay_ms": 20})",
       [](netbuf* c, const peers::PeerProcess& peer) {
         Sink s;
         s.room = 100;
         TDataIOFtp io{Sink::Io, &s};
         EXPECT_EQ(FtpGet_VXR(&io, "/big.bin", FTPLIB_IMAGE, c, 0), 1);
         EXPECT_EQ(s.bytes, Pattern(100));
         EXPECT_TRUE(Sent(peer, "ABOR"));
         char pwd[64];
         EXPECT_EQ(FtpPwd(pwd, sizeof pwd, c), 1);
         EXPECT_EQ(std::string(FtpLastResponse(c)).substr(0, 3), "257");
       }},
      {"a refused first block sends ABOR and fails", R"({"sized_files": {"/big.bin": 1048576}, "chunk_delay_ms": 20})",
       [](netbuf* c, const peers::PeerProcess& peer) {
         Sink s;
         s.answer = 0;
         TDataIOFtp io{Sink::Io, &s};
         EXPECT_EQ(FtpGet_VXR(&io, "/big.bin", FTPLIB_IMAGE, c, 0), 0);
         EXPECT_EQ(s.calls, 1);
         EXPECT_TRUE(Sent(peer, "ABOR"));
         EXPECT_EQ(FtpChdir("/", c), 1);
       }},
      {"an empty upload sends STOR, no data, no ABOR", R"({})",
       [](netbuf* c, const peers::PeerProcess& peer) {
         Source src;
         TDataIOFtp io{Source::Io, &src};
         EXPECT_EQ(FtpPut_VXR(&io, "/empty.bin", FTPLIB_IMAGE, c), 1);
         EXPECT_TRUE(Sent(peer, "STOR /empty.bin"));
         EXPECT_FALSE(Sent(peer, "ABOR"));
         int64_t size = -1;
         EXPECT_EQ(FtpSize("/empty.bin", &size, FTPLIB_IMAGE, c), 1);
         EXPECT_EQ(size, 0);
       }},
  };
}

// Passive mode, refused input, time-outs, and what the server says of sizes, dates and stored files.
std::vector<Case> TransferCases() {
  return {
      {"PASV announcing 127.0.0.2 still served from 127.0.0.1",
       R"({"pasv_address": "127.0.0.2", "files": {"/a.txt": "hello"}})",
       [](netbuf* c, const peers::PeerProcess&) {
         Sink s;
         TDataIOFtp io{Sink::Io, &s};
         EXPECT_EQ(FtpGet_VXR(&io, "/a.txt", FTPLIB_IMAGE, c, 0), 1);
         EXPECT_EQ(s.bytes, "hello");
       }},
      {"malformed PASV replies: no RETR sent",
       R"({"replies": {"PASV": {"sequence": ["227 Entering Passive Mode (127,0,0,1,300,1).",
                                             "227 Entering Passive Mode (127,0,0,1,4).",
                                             "227 Entering Passive Mode 127,0,0,1,4,1.",
                                             "227 Entering Passive Mode (127,0,0,1,-4,1).",
                                             "227 Entering Passive Mode (127,0,0,1,0,0)."]}},
           "files": {"/a.txt": "hello"}})",
       [](netbuf* c, const peers::PeerProcess& peer) {
         for (int i = 0; i < 5; ++i) {
           Sink s;
           TDataIOFtp io{Sink::Io, &s};
           EXPECT_EQ(FtpGet_VXR(&io, "/a.txt", FTPLIB_IMAGE, c, 0), 0) << i;
         }
         EXPECT_FALSE(Sent(peer, "RETR"));
         EXPECT_EQ(FtpChdir("/", c), 1);
       }},
      {"CR and LF refused with nothing sent", R"({})",
       [](netbuf* c, const peers::PeerProcess& peer) {
         EXPECT_EQ(FtpChdir("a\r\nDELE /x", c), 0);
         EXPECT_EQ(FtpSite("CALL\nDELE /y", c), 0);
         EXPECT_EQ(FtpMkdir("m\rRMD /z", c), 0);
         EXPECT_EQ(FtpSendCmd("NOOP\r\nDELE /w", '2', c), 0);
         Sink s;
         TDataIOFtp io{Sink::Io, &s};
         EXPECT_EQ(FtpGet_VXR(&io, "a\r\nDELE /v", FTPLIB_IMAGE, c, 0), 0);
         for (const std::string& cmd : Commands(peer)) {
           EXPECT_EQ(cmd.find("DELE"), std::string::npos) << cmd;
           EXPECT_EQ(cmd.find("CWD"), std::string::npos) << cmd;
         }
         EXPECT_EQ(FtpChdir("/", c), 1);
       }},
      {"silent server ends by time-out; its late reply is never taken for another's",
       R"({"reply_delay_ms": {"PWD": 10000}})",
       [](netbuf* c, const peers::PeerProcess& peer) {
         char pwd[64];
         EXPECT_EQ(FtpPwd(pwd, sizeof pwd, c), 0);
         const size_t before = Commands(peer).size();
         EXPECT_EQ(FtpChdir("/", c), 0);
         EXPECT_STREQ(FtpLastResponse(c), "Control connection lost\n");
         EXPECT_EQ(Commands(peer).size(), before);
       }},
      {"stalled data ends by time-out; the transfer is dropped and the line stays in step",
       R"({"sized_files": {"/big.bin": 65536}, "chunk_delay_ms": 10000})",
       [](netbuf* c, const peers::PeerProcess& peer) {
         Sink s;
         TDataIOFtp io{Sink::Io, &s};
         EXPECT_EQ(FtpGet_VXR(&io, "/big.bin", FTPLIB_IMAGE, c, 0), 0);
         EXPECT_LT(s.bytes.size(), 65536u);
         EXPECT_TRUE(Sent(peer, "ABOR"));
         char pwd[64];
         EXPECT_EQ(FtpPwd(pwd, sizeof pwd, c), 1);
       }},
      {"SIZE of 5,000,000,000 and SIZE replies that are no numbers",
       R"({"replies": {"SIZE": {"sequence": ["213 5000000000", "213 abc", "213", "213 12x", "21 7",
                                             "213 99999999999999999999"]}}})",
       [](netbuf* c, const peers::PeerProcess&) {
         int64_t size = 0;
         EXPECT_EQ(FtpSize("/big.bin", &size, FTPLIB_IMAGE, c), 1);
         EXPECT_EQ(size, 5000000000LL);
         for (int i = 0; i < 5; ++i) {
           size = -7;
           EXPECT_EQ(FtpSize("/big.bin", &size, FTPLIB_IMAGE, c), 0) << i;
           EXPECT_EQ(size, -7);
         }
       }},
      {"a cut RETR (426) fails", R"({"retr_cut_after": 1000, "sized_files": {"/big.bin": 5000}})",
       [](netbuf* c, const peers::PeerProcess&) {
         Sink s;
         TDataIOFtp io{Sink::Io, &s};
         EXPECT_EQ(FtpGet_VXR(&io, "/big.bin", FTPLIB_IMAGE, c, 0), 0);
         EXPECT_EQ(s.bytes.size(), 1000u);
         EXPECT_EQ(FtpChdir("/", c), 1);
       }},
      {"a STOR answered 452 fails", R"({"transfer_replies": {"STOR": "452 Insufficient storage."}})",
       [](netbuf* c, const peers::PeerProcess&) {
         Source src;
         src.bytes = Pattern(20000);
         TDataIOFtp io{Source::Io, &src};
         EXPECT_EQ(FtpPut_VXR(&io, "/up.bin", FTPLIB_IMAGE, c), 0);
         EXPECT_STREQ(FtpLastResponse(c), "452 Insufficient storage.\n");
       }},
      {"over-long and short MDTM replies",
       R"js({"replies": {"MDTM": {"sequence": ["213 20240102030405)", "213 2024010203040512345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890", "213"]}}})js",
       [](netbuf* c, const peers::PeerProcess&) {
         char dt[80];
         ASSERT_EQ(FtpModDate("/a", dt, sizeof dt, c), 1);
         EXPECT_STREQ(dt, "20240102030405)\n");
         std::memset(dt, 'Z', sizeof dt);
         ASSERT_EQ(FtpModDate("/a", dt, sizeof dt, c), 1);
         EXPECT_EQ(std::strlen(dt), 79u);
         EXPECT_EQ(std::string(dt, 14), "20240102030405");
         // The rest of the long line is not taken as the next reply.
         char pwd[64];
         EXPECT_EQ(FtpPwd(pwd, sizeof pwd, c), 1);
         EXPECT_EQ(FtpModDate("/a", dt, sizeof dt, c), 0);
       }},
  };
}

// Replies that are malformed, cut, endless or trickled, listings, and active mode.
std::vector<Case> ReplyCases() {
  return {
      {"PWD without quotes fails", R"({"replies": {"PWD": "257 / is the current directory."}})",
       [](netbuf* c, const peers::PeerProcess&) {
         char pwd[64];
         EXPECT_EQ(FtpPwd(pwd, sizeof pwd, c), 0);
       }},
      {"a reply without a code fails; the line stays in step",
       R"({"replies": {"CWD": "directory changed", "MKD": "257 \"/m\" created."}})",
       [](netbuf* c, const peers::PeerProcess&) {
         EXPECT_EQ(FtpChdir("/x", c), 0);
         EXPECT_EQ(FtpMkdir("/m", c), 1);
       }},
      {"a reply cut short by the server closing is no reply", R"({"cut_replies": {"CWD": "250 Directory chan"}})",
       [](netbuf* c, const peers::PeerProcess&) {
         EXPECT_EQ(FtpChdir("/x", c), 0);
         EXPECT_STREQ(FtpLastResponse(c), "Control connection lost\n");
       }},
      {"a first digit alone before the close is no reply", R"({"cut_replies": {"DELE": "2"}})",
       [](netbuf* c, const peers::PeerProcess&) {
         EXPECT_EQ(FtpDelete("/x", c), 0);
         EXPECT_STREQ(FtpLastResponse(c), "Control connection lost\n");
       }},
      {"an endless multi-line reply ends within the time-out; nothing more is sent",
       R"({"endless_replies": {"CWD": "250-More"}})",
       [](netbuf* c, const peers::PeerProcess& peer) {
         EXPECT_EQ(FtpChdir("/x", c), 0);
         EXPECT_TRUE(c->motivo == FTPLIB_MOTIVO_TIMEOUT || c->motivo == FTPLIB_MOTIVO_REPLY_TOO_LONG) << c->motivo;
         EXPECT_STREQ(FtpLastResponse(c), (std::string(FtpMotivoTexto(c->motivo)) + "\n").c_str());
         const size_t before = Commands(peer).size();
         EXPECT_EQ(FtpChdir("/", c), 0);
         EXPECT_EQ(Commands(peer).size(), before);
       }},
      {"a fast endless multi-line reply is refused by its line count",
       R"({"endless_replies": {"CWD": "250-More"}, "endless_interval_ms": 0})",
       [](netbuf* c, const peers::PeerProcess&) {
         EXPECT_EQ(FtpChdir("/x", c), 0);
         EXPECT_EQ(c->motivo, FTPLIB_MOTIVO_REPLY_TOO_LONG);
         EXPECT_STREQ(FtpLastResponse(c), "FTP reply too long\n");
       }},
      {"a reply line trickled byte by byte never ending ends within the time-out",
       R"({"trickle_replies": {"PWD": "257 \"/\" is the current"}, "trickle_ms": 40})",
       [](netbuf* c, const peers::PeerProcess&) {
         char pwd[64];
         EXPECT_EQ(FtpPwd(pwd, sizeof pwd, c), 0);
         EXPECT_EQ(c->motivo, FTPLIB_MOTIVO_TIMEOUT);
         EXPECT_STREQ(FtpLastResponse(c), "Timed out waiting for the FTP server\n");
       }},
      {"a listing trickled line by line never closing ends within the time-out; the line stays in step",
       R"({"listing": "-rw-r--r--   1 seyvan   seyvan          5 Jan 02 03:04 a.map\r\n",
           "listing_forever": true, "listing_interval_ms": 40})",
       [](netbuf* c, const peers::PeerProcess& peer) {
         Sink s;
         TDataIOFtp io{Sink::Io, &s};
         EXPECT_EQ(FtpDir_VXR(&io, nullptr, c, true), 0);
         EXPECT_EQ(c->motivo, FTPLIB_MOTIVO_TIMEOUT);
         EXPECT_NE(s.bytes.find("a.map"), std::string::npos);
         EXPECT_TRUE(Sent(peer, "ABOR"));
         char pwd[64];
         EXPECT_EQ(FtpPwd(pwd, sizeof pwd, c), 1);
       }},
      {"a listing beyond the cap is refused before it is held", R"({"listing": "", "listing_forever": true})",
       [](netbuf* c, const peers::PeerProcess&) {
         Sink s;
         TDataIOFtp io{Sink::Io, &s};
         EXPECT_EQ(FtpDir_VXR(&io, nullptr, c, true), 0);
         EXPECT_EQ(c->motivo, FTPLIB_MOTIVO_TOO_LONG);
         EXPECT_LE(static_cast<int64_t>(s.bytes.size()), FTPLIB_LISTING_MAX_BYTES);
         char pwd[64];
         EXPECT_EQ(FtpPwd(pwd, sizeof pwd, c), 1);
       }},
      {"a download trickled a byte at a time stalls; the line stays in step",
       R"({"sized_files": {"/big.bin": 100000}, "retr_trickle_ms": 40})",
       [](netbuf* c, const peers::PeerProcess& peer) {
         Sink s;
         TDataIOFtp io{Sink::Io, &s};
         EXPECT_EQ(FtpGet_VXR(&io, "/big.bin", FTPLIB_IMAGE, c, 0), 0);
         EXPECT_EQ(c->motivo, FTPLIB_MOTIVO_STALLED);
         EXPECT_LT(s.bytes.size(), 1024u);
         EXPECT_TRUE(Sent(peer, "ABOR"));
         char pwd[64];
         EXPECT_EQ(FtpPwd(pwd, sizeof pwd, c), 1);
       }},
      {"an active-mode data connection from another address is turned away",
       R"({"port_from": "127.0.0.2", "files": {"/a.txt": "hello"}})",
       [](netbuf* c, const peers::PeerProcess& peer) {
         ASSERT_EQ(FtpOptions(FTPLIB_CONNMODE, FTPLIB_PORT, c), 1);
         Sink s;
         TDataIOFtp io{Sink::Io, &s};
         EXPECT_EQ(FtpGet_VXR(&io, "/a.txt", FTPLIB_IMAGE, c, 0), 0);
         EXPECT_EQ(s.bytes, "");
         EXPECT_TRUE(Sent(peer, "PORT 127,0,0,1,"));
       }},
      {"an active-mode data connection from the server's own address is taken", R"({"files": {"/a.txt": "hello"}})",
       [](netbuf* c, const peers::PeerProcess&) {
         ASSERT_EQ(FtpOptions(FTPLIB_CONNMODE, FTPLIB_PORT, c), 1);
         Sink s;
         TDataIOFtp io{Sink::Io, &s};
         EXPECT_EQ(FtpGet_VXR(&io, "/a.txt", FTPLIB_IMAGE, c, 0), 1);
         EXPECT_EQ(s.bytes, "hello");
       }},
      {"a server closing mid-reply", R"({"close_after": ["CWD"], "replies": {"CWD": "250-Changing"}})",
       [](netbuf* c, const peers::PeerProcess&) {
         EXPECT_EQ(FtpChdir("/x", c), 0);
         char pwd[64];
         EXPECT_EQ(FtpPwd(pwd, sizeof pwd, c), 0);
       }},
  };
}

TEST_F(FtpLibTest, ScriptedProtocolEdgeCases) {
  std::vector<Case> cases = SessionCases();
  for (std::vector<Case> (*more)() : {TransferCases, ReplyCases}) {
    const std::vector<Case> group = more();
    cases.insert(cases.end(), group.begin(), group.end());
  }
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    peers::PeerProcess peer;
    std::string error;
    ASSERT_TRUE(peers::StartScriptedFtp(peer, tc.script, &error)) << error;
    if (tc.connect_only) {
      tc.check(nullptr, peer);
      continue;
    }
    netbuf* c = nullptr;
    ASSERT_EQ(FtpConnect(Host(peer.Port()).c_str(), &c), 1);
    ASSERT_EQ(FtpLogin("Seyvan", "pw", c), 1);
    tc.check(c, peer);
    FtpQuit(c);
  }
}

// The cancel hook is asked while the engine waits, on the control connection and
// on a data connection; a limit far away shows that the cancel ended the wait.
class FtpLibCancelTest : public FtpLibTest {
 protected:
  int ReceiveTimeoutMs() const override { return 30000; }
};

int g_cancel_asked = 0;
int CancelNow(void*) {
  ++g_cancel_asked;
  return 1;
}

TEST_F(FtpLibCancelTest, CancelEndsTheWait) {
  peers::PeerProcess peer;
  std::string error;
  ASSERT_TRUE(peers::StartScriptedFtp(
      peer, R"({"reply_delay_ms": {"CWD": 20000}, "sized_files": {"/big.bin": 100000}, "retr_trickle_ms": 200})",
      &error))
      << error;
  {
    netbuf* c = nullptr;
    ASSERT_EQ(FtpConnect(Host(peer.Port()).c_str(), &c), 1);
    ASSERT_EQ(FtpLogin("Seyvan", "pw", c), 1);
    g_cancel_asked = 0;
    c->cancelcb = CancelNow;
    EXPECT_EQ(FtpChdir("/x", c), 0);
    EXPECT_EQ(c->motivo, FTPLIB_MOTIVO_CANCELLED);
    EXPECT_STREQ(FtpLastResponse(c), "FTP operation cancelled\n");
    EXPECT_GE(g_cancel_asked, 1);
    FtpQuit(c);
  }
  {
    netbuf* c = nullptr;
    ASSERT_EQ(FtpConnect(Host(peer.Port()).c_str(), &c), 1);
    ASSERT_EQ(FtpLogin("Seyvan", "pw", c), 1);
    g_cancel_asked = 0;
    c->cancelcb = CancelNow;
    Sink s;
    TDataIOFtp io{Sink::Io, &s};
    EXPECT_EQ(FtpGet_VXR(&io, "/big.bin", FTPLIB_IMAGE, c, 0), 0);
    EXPECT_EQ(c->motivo, FTPLIB_MOTIVO_CANCELLED);
    EXPECT_GE(g_cancel_asked, 1);
    EXPECT_LT(s.bytes.size(), 100000u);
    c->cancelcb = nullptr;
    char pwd[64];
    EXPECT_EQ(FtpPwd(pwd, sizeof pwd, c), 1);
    FtpQuit(c);
  }
}

TEST_F(FtpLibTest, HostTexts) {
  uint16_t ftp_port = 0;
  ASSERT_TRUE(plat::TcpServicePort("ftp", &ftp_port));
  EXPECT_EQ(ftp_port, 21);
  peers::PeerProcess peer;
  std::string error;
  ASSERT_TRUE(peers::StartScriptedFtp(peer, "{}", &error)) << error;
  struct {
    std::string host;
    int ok;
  } rows[] = {
      {Host(peer.Port()), 1},
      {"127.0.0.1:no-such-service-here", 0},
      {"127.0.0.1:" + std::to_string(peer.Port()) + "x", 0},
      {"127.0.0.1:0", 0},
      {"127.0.0.1:70000", 0},
      {"", 0},
      {"999.1.1.1:" + std::to_string(peer.Port()), 0},
      {"bad host:" + std::to_string(peer.Port()), 0},
      {"a\r\nb:" + std::to_string(peer.Port()), 0},
  };
  for (const auto& r : rows) {
    netbuf* c = nullptr;
    EXPECT_EQ(FtpConnect(r.host.c_str(), &c), r.ok) << r.host;
    EXPECT_EQ(c != nullptr, r.ok == 1) << r.host;
    if (c != nullptr) FtpQuit(c);
  }
  EXPECT_EQ(FtpLastResponse(nullptr), nullptr);
}

// ---------------------------------------------------------------- the device

class FtpLibDeviceTest : public FtpLibTest {
 protected:
  int ReceiveTimeoutMs() const override { return 20000; }
  void SetUp() override {
    FtpLibTest::SetUp();
    std::string error;
    ASSERT_TRUE(peers::StartFtpDevice(dev_, {}, &error)) << error;
    ASSERT_EQ(FtpConnect(Host(dev_.Port()).c_str(), &c_), 1);
    ASSERT_EQ(FtpLogin("Seyvan", dev_.Text("password").c_str(), c_), 1);
  }
  void TearDown() override {
    if (c_ != nullptr) FtpQuit(c_);
    dev_.Stop();
    FtpLibTest::TearDown();
  }
  std::string Root(const std::string& rel) const { return dev_.Text("root") + "/" + rel; }

  peers::PeerProcess dev_;
  netbuf* c_ = nullptr;
};

int g_idle_calls = 0;
int64_t g_idle_last = 0;
int IdleCb(netbuf*, int64_t xfered, void* arg) {
  ++g_idle_calls;
  g_idle_last = xfered;
  return arg == nullptr ? 1 : 0;
}

TEST_F(FtpLibDeviceTest, WrongPasswordAndPlainCommands) {
  netbuf* other = nullptr;
  ASSERT_EQ(FtpConnect(Host(dev_.Port()).c_str(), &other), 1);
  EXPECT_EQ(FtpLogin("Seyvan", "wrong", other), 0);
  EXPECT_EQ(std::string(FtpLastResponse(other)).substr(0, 3), "530");
  FtpQuit(other);

  char buf[64];
  ASSERT_EQ(FtpSysType(buf, sizeof buf, c_), 1);
  EXPECT_STREQ(buf, "UNIX");
  EXPECT_EQ(FtpChdir("/priv", c_), 0);
  EXPECT_EQ(FtpSite("CALL PRIV", c_), 1);
  EXPECT_EQ(FtpChdir("/priv", c_), 1);
  EXPECT_EQ(FtpCDUp(c_), 1);
  ASSERT_EQ(FtpPwd(buf, sizeof buf, c_), 1);
  EXPECT_STREQ(buf, "/");
  EXPECT_EQ(FtpMkdir("/Maps/sub", c_), 1);
  EXPECT_EQ(FtpRmdir("/Maps/sub", c_), 1);
  ASSERT_TRUE(sandbox::WriteFile(Root("Maps/a.txt"), "abc"));
  EXPECT_EQ(FtpRename("/Maps/a.txt", "/Maps/b.txt", c_), 1);
  EXPECT_TRUE(sandbox::Exists(Root("Maps/b.txt")));
  char dt[80];
  EXPECT_EQ(FtpModDate("/Maps/b.txt", dt, sizeof dt, c_), 1);
  EXPECT_EQ(std::strlen(dt), 15u);  // yyyymmddhhmmss and the LF
  EXPECT_EQ(FtpDelete("/Maps/b.txt", c_), 1);
  EXPECT_FALSE(sandbox::Exists(Root("Maps/b.txt")));
  EXPECT_EQ(FtpAllowDiskSpace(5, c_), 1);
  EXPECT_EQ(FtpOptions(99, 0, c_), 0);
  EXPECT_EQ(FtpOptions(FTPLIB_CONNMODE, 3, c_), 0);
  EXPECT_EQ(FtpInit(), 1);
}

TEST_F(FtpLibDeviceTest, ActiveModeAndIdleCallback) {
  const std::string data = Pattern(300000);
  ASSERT_TRUE(sandbox::WriteFile(Root("Maps/big.bin"), data));
  ASSERT_EQ(FtpOptions(FTPLIB_CONNMODE, FTPLIB_PORT, c_), 1);
  ASSERT_EQ(FtpOptions(FTPLIB_CALLBACK, reinterpret_cast<intptr_t>(&IdleCb), c_), 1);
  ASSERT_EQ(FtpOptions(FTPLIB_CALLBACKBYTES, 65536, c_), 1);
  ASSERT_EQ(FtpOptions(FTPLIB_IDLETIME, 50, c_), 1);
  g_idle_calls = 0;
  Sink s;
  TDataIOFtp io{Sink::Io, &s};
  ASSERT_EQ(FtpGet_VXR(&io, "/Maps/big.bin", FTPLIB_IMAGE, c_, 0), 1);
  EXPECT_EQ(s.bytes, data);
  // Called after a read that brings the count past 64 KiB; one read takes up to
  // FTPLIB_DATA_BUFSIZ, so how often depends on how the bytes arrive (on a quiet
  // machine 300,000 bytes may come in two reads).
  EXPECT_GE(g_idle_calls, 1);
  EXPECT_GT(g_idle_last, 65536);
  EXPECT_TRUE([&] {
    for (const peers::Json& e : dev_.ReadLog()) {
      if (e["kind"].Str() == "command" && e["cmd"].Str() == "PORT") return true;
    }
    return false;
  }());
  // A callback that answers 0 ends the read.
  ASSERT_EQ(FtpOptions(FTPLIB_CALLBACKARG, 1, c_), 1);
  Sink s2;
  TDataIOFtp io2{Sink::Io, &s2};
  FtpGet_VXR(&io2, "/Maps/big.bin", FTPLIB_IMAGE, c_, 0);
  EXPECT_LT(s2.bytes.size(), data.size());
  ASSERT_EQ(FtpOptions(FTPLIB_CALLBACK, 0, c_), 1);
  ASSERT_EQ(FtpOptions(FTPLIB_CONNMODE, FTPLIB_PASSIVE, c_), 1);
  char pwd[64];
  EXPECT_EQ(FtpPwd(pwd, sizeof pwd, c_), 1);
}

TEST_F(FtpLibDeviceTest, FileTransfersAndListings) {
  const std::string data = Pattern(20000);
  const std::string local = Path("up.bin");
  ASSERT_TRUE(sandbox::WriteFile(local, data));
  ASSERT_EQ(FtpPut(local.c_str(), "/Maps/up.bin", FTPLIB_IMAGE, c_), 1);
  EXPECT_EQ(sandbox::ReadFile(Root("Maps/up.bin")), data);
  const std::string back = Path("back.bin");
  ASSERT_EQ(FtpGet(back.c_str(), "/Maps/up.bin", FTPLIB_IMAGE, c_), 1);
  EXPECT_EQ(sandbox::ReadFile(back), data);
  int64_t size = 0;
  ASSERT_EQ(FtpSize("/Maps/up.bin", &size, FTPLIB_IMAGE, c_), 1);
  EXPECT_EQ(size, 20000);
  const std::string names = Path("names.txt");
  ASSERT_EQ(FtpNlst(names.c_str(), "/Maps", c_), 1);
  EXPECT_NE(sandbox::ReadFile(names).find("up.bin\n"), std::string::npos);
  const std::string longlist = Path("list.txt");
  ASSERT_EQ(FtpDir(longlist.c_str(), "/Maps", c_), 1);
  const std::string l = sandbox::ReadFile(longlist);
  EXPECT_NE(l.find(" 20000 "), std::string::npos) << l;
  EXPECT_EQ(l.find('\r'), std::string::npos);
  // ASCII mode turns LF into CR LF on the wire and back.
  ASSERT_TRUE(sandbox::WriteFile(Path("t.txt"), "one\ntwo\n"));
  ASSERT_EQ(FtpPut(Path("t.txt").c_str(), "/Maps/t.txt", FTPLIB_ASCII, c_), 1);
  EXPECT_EQ(sandbox::ReadFile(Root("Maps/t.txt")), "one\ntwo\n");  // pyftpdlib stores LF on POSIX
  EXPECT_EQ(FtpGet(Path("missing").c_str(), "/Maps/none.bin", FTPLIB_IMAGE, c_), 0);
  EXPECT_EQ(FtpPut(Path("no-such-local").c_str(), "/Maps/x.bin", FTPLIB_IMAGE, c_), 0);
  // A transfer without a path, or of an unknown type, fails with the engine's text.
  netbuf* d = nullptr;
  EXPECT_EQ(FtpAccess(nullptr, FTPLIB_FILE_READ, FTPLIB_IMAGE, c_, &d), 0);
  EXPECT_STREQ(FtpLastResponse(c_), "Missing path argument for file transfer\n");
  EXPECT_EQ(FtpAccess("/x", 7, FTPLIB_IMAGE, c_, &d), 0);
  EXPECT_STREQ(FtpLastResponse(c_), "Invalid open type 7\n");
}

}  // namespace
