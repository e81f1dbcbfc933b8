// The blocking socket client and the GET written on it, against the
// web-service stand-in's plain-HTTP port and, for answers no HTTP server
// would give, a one-connection loopback server of the test's own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "DString.h"
#include "TDeploymentSettings.h"
#include "TInternetVXR.h"
#include "TMonitorProc.h"
#include "TSocketVXR.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "common/Sandbox.h"
#include "peers/PeerProcess.h"
#include "peers/WebServiceSuite.h"
#include "platform/socket.h"

namespace {

const char* const kKey = "peer test key 0123456789abcdefXY";
const char* const kOldAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)";

std::string Pattern(size_t size, int seed) {
  std::string block(256, '\0');
  for (int i = 0; i < 256; ++i) block[static_cast<size_t>(i)] = static_cast<char>((i * 31 + seed * 7 + 11) & 0xFF);
  std::string out;
  while (out.size() < size) out += block;
  // The loop adds whole blocks and may overshoot: 200000 bytes take 782 blocks, 200192 bytes, of
  // which the last 192 are cut here.
  out.resize(size);
  return out;
}

// Accepts one connection on a free loopback port, reads the request up to its
// empty line, answers the given bytes and then closes, or stays silent until
// the test ends.
class RawServer {
 public:
  // The port is read back from the bound socket before the thread starts, so port() and Url() are
  // valid as soon as the constructor returns, and Serve() finds every member it uses already set.
  RawServer(std::string answer, bool silent) : answer_(std::move(answer)), silent_(silent) {
    plat::SockAddr4 on;
    on.addr = 0x7F000001u;
    listen_ = plat::ListenTcp(on, 4);
    plat::SockAddr4 bound;
    plat::LocalAddress(listen_, &bound);
    port_ = bound.port;
    thread_ = std::thread([this] { Serve(); });
  }
  // The flag goes up first, because the loops in Serve() end by looking at it. The join comes
  // before the listening socket is closed, so the thread cannot use a handle that is gone. It is
  // skipped when request() has joined already.
  ~RawServer() {
    done_.store(true);
    plat::ShutdownBoth(listen_);
    if (thread_.joinable()) thread_.join();
    plat::CloseSocket(listen_);
  }
  int port() const { return port_; }
  // The request as received, once the answer has gone out.
  std::string request() {
    // The join is also what makes reading request_ correct, since no lock guards it. It waits
    // until a client has been served, so it must not be called on a silent server: that thread
    // ends only once the destructor sets done_.
    if (thread_.joinable()) thread_.join();
    return request_;
  }
  std::string Url(const char* path = "/x") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void Serve() {
    const plat::SocketHandle one[1] = {listen_};
    int i = -1;
    // Waiting in slices of 100 ms lets the thread notice done_ even when no client ever connects;
    // i then stays negative and nothing is accepted.
    while (!done_.load() && (i = plat::WaitReadable(one, 1, 100)) < 0) {
    }
    if (i < 0) return;
    plat::SocketHandle s = plat::Accept(listen_, nullptr);
    if (s == plat::kInvalidSocket) return;
    // With this timeout a quiet connection makes Recv return a negative value after 200 ms. The
    // loops use that to look at done_ again, and the draining loop below uses it to stop.
    plat::SetReceiveTimeout(s, 200);
    char buf[4096];
    // The end mark is searched in all the text gathered so far, so it is found even when two reads
    // split it. A timeout just tries again, while 0 means the client has closed.
    while (!done_.load() && request_.find("\r\n\r\n") == std::string::npos) {
      const int64_t n = plat::Recv(s, buf, sizeof buf);
      if (n == 0) break;
      if (n > 0) request_.append(buf, static_cast<size_t>(n));
    }
    // Whatever followed the empty line is read too: closing with unread bytes
    // would reset the connection and could drop the answer on its way.
    for (int64_t n = 1; n > 0 && !done_.load();) {
      // The client normally keeps the connection open while it waits, so this loop ends at the
      // first 200 ms without data. Each answer therefore leaves at least that late, and request()
      // also holds what came after the empty line.
      n = plat::Recv(s, buf, sizeof buf);
      if (n > 0) request_.append(buf, static_cast<size_t>(n));
    }
    if (!silent_) {
      plat::SendAll(s, answer_.data(), answer_.size());
    } else {
      while (!done_.load()) plat::Recv(s, buf, sizeof buf);
    }
    // This end of stream is what finishes a body sent without a Content-Length.
    plat::ShutdownBoth(s);
    plat::CloseSocket(s);
  }

  std::string answer_;
  bool silent_;
  plat::SocketHandle listen_ = plat::kInvalidSocket;
  int port_ = 0;
  // Set by the test's thread and read by the server's thread, hence atomic.
  std::atomic<bool> done_{false};
  std::string request_;
  std::thread thread_;
};

class RawSocketGet : public SandboxedTest {
 protected:
  static void SetUpTestSuite() { peers::StartWebServiceForSuite(ws_, kKey); }
  static void TearDownTestSuite() { peers::StopForSuite(ws_); }
  void SetUp() override {
    SandboxedTest::SetUp();
    ASSERT_NE(ws_, nullptr);
    // Tests count and index the logged requests, so those of an earlier test must not remain.
    ws_->ResetLog();
    TInternetVXR::warn_if_mainThread.store(false);
    mkdir(Path("out").c_str(), 0755);
  }
  // A failed ASSERT leaves only this helper, not the test that called it; the test goes on and
  // fails at its own checks.
  static void Script(const std::string& json) {
    std::string error;
    ASSERT_TRUE(ws_->SetScript(json, &error)) << error;
  }
  // The name is appended without escaping, which lets the failure cases put a blank or a line
  // break into the URL.
  static std::string PlainUrl(const std::string& name) {
    return "http://127.0.0.1:" + std::to_string(ws_->Port("stats_port")) + "/files/" + name;
  }
  // Static because the suite's set-up runs before any fixture object exists.
  static peers::PeerProcess* ws_;
};

peers::PeerProcess* RawSocketGet::ws_ = nullptr;

// ---------------------------------------------------------------------------
// The GET
// ---------------------------------------------------------------------------
TEST_F(RawSocketGet, BodiesIntoTextAndFileWithAndWithoutLength) {
  Script(R"({"files":{
    "t.txt":{"content":"plain answer"},
    "open.txt":{"content":"ended by close","no_length":true},
    "b.bin":{"size":200000,"seed":5,"headers":{"Content-Disposition":"attachment; filename=\"srv.bin\""}},
    "open.bin":{"size":150000,"seed":2,"no_length":true},
    "empty.bin":{"content":""}}})");
  struct Case {
    const char* name;
    bool toFile;
    std::string expected;
  } cases[] = {
      {"t.txt", false, "plain answer"},
      {"open.txt", false, "ended by close"},
      {"b.bin", true, Pattern(200000, 5)},
      {"open.bin", true, Pattern(150000, 2)},
      {"empty.bin", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TInternetVXR inet(nullptr, nullptr, nullptr);
    inet.usar_sockets_directamente = true;
    TStringErr_i err;
    // The text already present must survive: the body is appended, giving "pre:plain answer" for
    // the first case.
    DString text("pre:");
    if (!c.toFile) {
      ASSERT_TRUE(inet.DescargaHTTP_VXR_Str(PlainUrl(c.name).c_str(), text, err, nullptr)) << err.c_str();
      EXPECT_EQ(std::string(text.c_str()), "pre:" + c.expected);
      continue;
    }
    const std::string target = Path(std::string("out/") + c.name);
    // An older file stands in the way, so success has to replace it whole; for empty.bin that
    // means ending with zero bytes rather than with "earlier".
    ASSERT_TRUE(sandbox::WriteFile(target, "earlier"));
    DString name;
    DString head;
    ASSERT_TRUE(inet.DescargaHTTP_VXR_File(PlainUrl(c.name).c_str(), TStringNomFitx(target.c_str()), err, nullptr,
                                           &name, nullptr, false, &head))
        << err.c_str();
    EXPECT_TRUE(sandbox::ReadFile(target) == c.expected);
    EXPECT_FALSE(sandbox::Exists(target + ".$$$"));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(head.c_str()).rfind("HTTP/1.1 200", 0), 0u) << head.c_str();
    // Only this answer carries a Content-Disposition, and its name differs from the one in the
    // URL, so the result must come from the header.
    if (std::string(c.name) == "b.bin") {
      EXPECT_STREQ(name.c_str(), "srv.bin");
    }
  }
  // What went on the wire: the path, the port in Host, the old agent line.
  const std::vector<peers::Json> log = ws_->RequestLog("file");
  ASSERT_EQ(log.size(), 5u);
  for (const peers::Json& j : log) {
    EXPECT_EQ(j["server"].Str(), "stats");
    EXPECT_EQ(j["method"].Str(), "GET");
    EXPECT_EQ(j["user_agent"].Str(), kOldAgent);
    EXPECT_EQ(j["headers"]["Host"].Str(), "127.0.0.1:" + std::to_string(ws_->Port("stats_port")));
    EXPECT_EQ(j["headers"]["Connection"].Str(), "Keep-Alive");
  }
  // The log follows the order of the cases, so index 2 is the third one, b.bin.
  EXPECT_EQ(log[2]["raw_path"].Str(), "/files/b.bin");
}

TEST_F(RawSocketGet, FailuresLeaveNoFileAndSayWhy) {
  Script(R"({"files":{
    "cut.bin":{"size":100000,"truncate":1000},
    "gone.bin":{"status":404,"body":"no"},
    "badlen.bin":{"content":"abc","no_length":true,"headers":{"Content-Length":"12x"}},
    "neglen.bin":{"content":"abc","no_length":true,"headers":{"Content-Length":"-3"}},
    "twolen.bin":{"content":"abc","headers":{"Content-Length":"7"}},
    "chunked.bin":{"content":"abc","no_length":true,"headers":{"Transfer-Encoding":"chunked"}}}})");
  struct Case {
    std::string url;
    const char* error;
  } cases[] = {
      {PlainUrl("cut.bin"), "Error receiving http body: the connection ended after 1000 of 100000 bytes"},
      {PlainUrl("gone.bin"), "Internet Error 404"},
      {PlainUrl("badlen.bin"), "Error in http header: bad Content-Length <12x>"},
      {PlainUrl("neglen.bin"), "Error in http header: bad Content-Length <-3>"},
      {PlainUrl("twolen.bin"), "Error in http header: two different Content-Length"},
      {PlainUrl("chunked.bin"), "Error in http header: chunked transfer coding is not supported"},
      {"https://127.0.0.1:" + std::to_string(ws_->Port("https_port")) + "/files/x",
       "The raw-socket GET speaks plain HTTP only"},
      {PlainUrl("a b"), "Bad URL for the raw-socket GET"},
      {PlainUrl("x\r\nX-Injected: 1"), "Bad URL for the raw-socket GET"},
      {"http://127.0.0.1:99999/x", "Bad port in URL"},
      {"http://127.0.0.1:0/x", "Bad port in URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Both forms of the download must give the same error text. Each pass has a new client and
    // error object, so nothing carries over from the one before.
    for (bool toFile : {false, true}) {
      TInternetVXR inet(nullptr, nullptr, nullptr);
      inet.usar_sockets_directamente = true;
      TStringErr_i err;
      DString text;
      const std::string target = Path("out/target.bin");
      ASSERT_TRUE(sandbox::WriteFile(target, "earlier"));
      bool ok = toFile ? inet.DescargaHTTP_VXR_File(c.url.c_str(), TStringNomFitx(target.c_str()), err, nullptr)
                       : inet.DescargaHTTP_VXR_Str(c.url.c_str(), text, err, nullptr);
      EXPECT_FALSE(ok);
      EXPECT_STREQ(err.c_str(), c.error);
      // The earlier file has to be intact even for cut.bin, where 1000 bytes of the body had
      // already arrived.
      EXPECT_EQ(sandbox::ReadFile(target), "earlier");
      EXPECT_FALSE(sandbox::Exists(target + ".$$$"));
    }
  }
  // Nothing that was refused before sending reached the peer.
  for (const peers::Json& j : ws_->RequestLog()) EXPECT_EQ(j["path"].Str().find("X-Injected"), std::string::npos);
}

TEST_F(RawSocketGet, HeadersWithoutEndTooLongOrNeverSent) {
  struct Case {
    const char* name;
    std::string answer;
    bool silent;
    const char* error;
  } cases[] = {
      {"no end", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", false,
       "Error receiving http header: the connection ended before it"},
      {"too long", "HTTP/1.1 200 OK\r\nX-Fill: " + std::string(70000, 'a') + "\r\n\r\nabc", false,
       "Error receiving http header: longer than 65536 bytes"},
      {"not http", "SSH-2.0-OpenSSH\r\n\r\n", false, "Error in http header: no status line"},
      {"silent", "", true, "Error receiving http header: TimeOut in TCP Recv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A RawServer takes a single connection, so each case needs a new one.
    RawServer server(c.answer, c.silent);
    TInternetVXR inet(nullptr, nullptr, nullptr);
    inet.usar_sockets_directamente = true;
    // The configured limit replaces the minute of the plain GET.
    inet.config_time_outs = true;
    // The server answers only after 200 ms of quiet, so this limit must stay well above that, or
    // the first three cases would report the timeout instead of their own error. Only the silent
    // case waits it out.
    inet.segs_timeout = 2;
    const std::string target = Path("out/raw.bin");
    TStringErr_i err;
    EXPECT_FALSE(inet.DescargaHTTP_VXR_File(server.Url().c_str(), TStringNomFitx(target.c_str()), err, nullptr));
    EXPECT_STREQ(err.c_str(), c.error);
    EXPECT_FALSE(sandbox::Exists(target));
    EXPECT_FALSE(sandbox::Exists(target + ".$$$"));
  }
}

TEST_F(RawSocketGet, RequestTextAndProxyForm) {
  RawServer direct("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false);
  {
    TInternetVXR inet(nullptr, nullptr, nullptr);
    inet.usar_sockets_directamente = true;
    DString text;
    TStringErr_i err;
    ASSERT_TRUE(inet.DescargaHTTP_VXR_Str(direct.Url("/a/b?c=1").c_str(), text, err, nullptr)) << err.c_str();
    EXPECT_STREQ(text.c_str(), "ok");
  }
  const std::string host = "127.0.0.1:" + std::to_string(direct.port());
  // The text ends with three line breaks: one closes the Connection line, one is the empty line
  // and one more follows it. The last is seen only because the server drains the connection before
  // answering.
  EXPECT_EQ(direct.request(), "GET /a/b?c=1 HTTP/1.1\r\nUser-Agent: " + std::string(kOldAgent) + "\r\nHost: " + host +
                                  "\r\nConnection: Keep-Alive\r\n\r\n\r\n");

  // Through a proxy: the whole URL on an HTTP/1.0 line, sent to the proxy.
  RawServer proxy("HTTP/1.0 200 OK\r\n\r\nvia proxy", false);
  {
    TInternetVXR inet(nullptr, nullptr, nullptr);
    inet.usar_sockets_directamente = true;
    inet.usar_sockets_proxy = true;
    // The host in the URL lies under the reserved .test domain, so the answer can come only by
    // connecting to this address.
    inet.proxy_host = "127.0.0.1";
    inet.proxy_port = std::to_string(proxy.port()).c_str();
    DString text;
    TStringErr_i err;
    ASSERT_TRUE(inet.DescargaHTTP_VXR_Str("http://origin.test/p", text, err, nullptr)) << err.c_str();
    EXPECT_STREQ(text.c_str(), "via proxy");
  }
  // The URL names no port, so Host has none either, unlike in the direct request above.
  EXPECT_EQ(proxy.request(), "GET http://origin.test/p HTTP/1.0\r\nUser-Agent: " + std::string(kOldAgent) +
                                 "\r\nHost: origin.test\r\nProxy-Connection: Keep-Alive\r\n\r\n\r\n");
}

TEST_F(RawSocketGet, StoppedMonitorAbortsBeforeTheBody) {
  Script(R"({"files":{"slow.bin":{"size":300000,"chunk_delay_ms":200}}})");
  TInternetVXR inet(nullptr, nullptr, nullptr);
  inet.usar_sockets_directamente = true;
  TMonitorProc monitor;
  // Cancelled before the call, so the download finds the monitor stopped from the start and has no
  // need to wait for the slow body.
  monitor.Cancelar();
  const std::string target = Path("out/slow.bin");
  TStringErr_i err;
  EXPECT_FALSE(inet.DescargaHTTP_VXR_File(PlainUrl("slow.bin").c_str(), TStringNomFitx(target.c_str()), err, &monitor));
  EXPECT_STREQ(err.c_str(), "Download cancelled");
  EXPECT_FALSE(sandbox::Exists(target));
}

// ---------------------------------------------------------------------------
// The socket client
// ---------------------------------------------------------------------------
TEST_F(RawSocketGet, ConnectTwiceKeepsTheConnection) {
  RawServer server("HTTP/1.1 200 OK\r\n\r\n", false);
  TSocketVXR s;
  s.host = "127.0.0.1";
  s.port = server.port();
  DString err;
  ASSERT_TRUE(s.Connect(err)) << err.c_str();
  // The refused second call must leave the first connection usable, which the exchange below
  // proves.
  EXPECT_FALSE(s.Connect(err));
  EXPECT_STREQ(err.c_str(), "Socket Already oppened!");
  EXPECT_TRUE(s.abierto);
  const char req[] = "GET / HTTP/1.1\r\n\r\n";
  // The subtraction leaves out the literal's closing NUL, so 18 bytes are sent.
  ASSERT_TRUE(s.Send(req, static_cast<int>(sizeof req - 1), err, 5000)) << err.c_str();
  DString got;
  // The answer has 19 bytes, so the count of 400 cannot be what ends this read.
  ASSERT_TRUE(s.RecvE(got, 400, err, 5000, "\r\n\r\n")) << err.c_str();
  EXPECT_STREQ(got.c_str(), "HTTP/1.1 200 OK\r\n\r\n");
}

TEST_F(RawSocketGet, RecvAfterThePeerFinishedAndBinaryBytes) {
  // The length is given because a construction from the literal alone would stop at the first NUL,
  // after one byte.
  std::string answer("a\0b\0c", 5);
  RawServer server(answer, false);
  TSocketVXR s;
  s.host = "127.0.0.1";
  s.port = server.port();
  DString err;
  ASSERT_TRUE(s.Connect(err)) << err.c_str();
  ASSERT_TRUE(s.Send("GET / HTTP/1.1\r\n\r\n", 18, err, 5000));
  std::string all;
  DString buf;
  int len = 0;
  for (int i = 0; i < 10; ++i) {
    // The argument works both ways: the most bytes wanted going in, the bytes received coming out.
    // It must be set again before each call. Five bytes may arrive as 3, 2 and then 0, and the
    // loop's bound keeps a missing end from running forever.
    len = 3;
    ASSERT_TRUE(s.Recv(buf, len, err, 5000)) << err.c_str();
    ASSERT_LE(len, 3);
    if (len == 0) break;
    all.append(buf.c_str(), static_cast<size_t>(len));
    // The buffer is closed with a NUL just after the received bytes, even when they contain NULs
    // themselves.
    EXPECT_EQ(buf.c_str()[len], '\0');
  }
  EXPECT_EQ(all, answer);
  EXPECT_TRUE(s.finalizat);
  // Once the peer has finished, a further read still succeeds with length 0; the end of the stream
  // is not an error.
  len = 100;
  EXPECT_TRUE(s.Recv(buf, len, err, 5000));
  EXPECT_EQ(len, 0);
}

TEST_F(RawSocketGet, ClosedRefusedAndSilentSockets) {
  TSocketVXR closed;
  DString err;
  DString buf;
  int len = 10;
  int64_t total = 0;
  // On a socket that was never connected each call fails with a text of its own, which tells the
  // three apart.
  EXPECT_FALSE(closed.Send("x", 1, err, 0));
  EXPECT_STREQ(err.c_str(), "Socket Closed in send!");
  EXPECT_FALSE(closed.Recv(buf, len, err, 0));
  EXPECT_STREQ(err.c_str(), "Socket Closed in recv!");
  EXPECT_FALSE(closed.RecibeTodo(buf, total, err, 0));
  EXPECT_STREQ(err.c_str(), "Socket Closed in RecibeTodo!");
  EXPECT_EQ(closed.SetTout(5000), 0u);

  // A port that nobody listens on.
  plat::SockAddr4 on;
  on.addr = 0x7F000001u;
  // Listening first lets the system pick a free port; closing the listener after reading its
  // number leaves a port where the connection is refused.
  const plat::SocketHandle l = plat::ListenTcp(on, 1);
  plat::SockAddr4 bound;
  plat::LocalAddress(l, &bound);
  plat::CloseSocket(l);
  TSocketVXR refused;
  refused.host = "127.0.0.1";
  refused.port = bound.port;
  EXPECT_FALSE(refused.Connect(err));
  // 10061 is the Winsock number for a refused connection, WSAECONNREFUSED.
  EXPECT_STREQ(err.c_str(), "Error connect: SOCKET_ERROR 10061");
  EXPECT_FALSE(refused.abierto);

  RawServer silent("", true);
  TSocketVXR s;
  s.host = "127.0.0.1";
  s.port = silent.port();
  ASSERT_TRUE(s.Connect(err)) << err.c_str();
  len = 10;
  EXPECT_FALSE(s.Recv(buf, len, err, 1100));
  EXPECT_STREQ(err.c_str(), "TimeOut in TCP Recv");
  // A timeout reports failure and also resets the length, so the 10 asked for cannot be taken for
  // received bytes.
  EXPECT_EQ(len, 0);
}

TEST_F(RawSocketGet, RecibeTodoUntilTheClose) {
  // The answer is bare data with no header, so only the close can tell the reader that all 100000
  // bytes are in.
  RawServer server(std::string(100000, 'z'), false);
  TSocketVXR s;
  s.host = "127.0.0.1";
  s.port = server.port();
  DString err;
  ASSERT_TRUE(s.Connect(err)) << err.c_str();
  ASSERT_TRUE(s.Send("GET / HTTP/1.1\r\n\r\n", 18, err, 5000));
  DString all;
  int64_t total = 0;
  ASSERT_TRUE(s.RecibeTodo(all, total, err, 5000)) << err.c_str();
  EXPECT_EQ(total, 100000);
  EXPECT_EQ(all.strlen(), 100000);
}

// Works on header text alone, so it needs neither the fixture nor a server. A length of -1 means
// that none was accepted. Repeating the same length is allowed, while 5 followed by 6 fails and
// keeps the first. 9999999999999999999 fails because it exceeds the largest 64-bit signed value,
// 9223372036854775807. The status must have exactly three digits, so 2x0 and 2000 both give 0.
TEST(LeeCabeceraHTTP, StatusAndLengthTable) {
  struct Case {
    const char* header;
    bool ok;
    int status;
    int64_t length;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", true, 200, 12},
      {"HTTP/1.0 404 Not Found\r\n\r\n", true, 404, -1},
      {"HTTP/1.1 200 OK\r\ncontent-length:   0  \r\n\r\n", true, 200, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", true, 200, 5},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", false, 200, 5},
      {"HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\n", false, 200, -1},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5 5\r\n\r\n", false, 200, -1},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9999999999999999999\r\n\r\n", false, 200, -1},
      {"HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", false, 200, -1},
      {"HTTP/1.1 2x0 OK\r\n\r\n", false, 0, -1},
      {"HTTP/1.1 2000 OK\r\n\r\n", false, 0, -1},
      {"", false, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    // The value -5 appears in no row, so a result the parser forgot to write would show, also in
    // the rows that fail.
    int status = -5;
    int64_t length = -5;
    DString err;
    EXPECT_EQ(Lee_Cabecera_HTTP(c.header, status, length, err), c.ok);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(length, c.length);
    // The error text must be null exactly when the call succeeds.
    EXPECT_EQ(err.is_null(), c.ok) << err.c_str();
  }
}

}  // namespace
