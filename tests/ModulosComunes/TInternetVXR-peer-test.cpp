// The HTTP client against the web-service stand-in over verified HTTPS: status
// codes, redirects, what goes on the wire (encoded URL, header lines, the exact
// multipart bodies), files that are only replaced by a complete download, TLS
// refusals, the reachability record, and logs without secrets.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "DString.h"
#include "TDeploymentSettings.h"
#include "TFitxUtils.h"
#include "TInternetVXR.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "peers/PeerProcess.h"
#include "peers/WebServiceSuite.h"
#include "platform/sleep.h"
#include "platform/socket.h"

namespace {

// Key handed to the suite's shared peer and again to the second peer that the certificate-name
// test starts by itself, so both are started with the same one.
const char* const kKey = "peer test key 0123456789abcdefXY";

// Lets binary bytes travel inside a JSON script: the gzip answer is passed to the peer as
// "raw_b64". Each group of three bytes becomes four characters of six bits, and a short tail is
// padded with '='. Example: "Ma" gives v = 0x4D6100, whose top three six-bit groups are 19, 22 and
// 4, so the result is "TWE=".
std::string Base64(const std::string& in) {
  static const char t[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // The sum on the left keeps the test right for inputs shorter than two bytes, where size() - 2
  // would wrap round to a huge unsigned number. The loop leaves zero, one or two bytes for the
  // branches below.
  for (; i + 2 < in.size(); i += 3) {
    // The casts matter because plain char may be signed: a byte such as 0x8B would otherwise
    // sign-extend, fill the upper bits of v and make v >> 18 an index far outside the table.
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += t[(v >> 6) & 63];
    out += t[v & 63];
  }
  // One byte left: its eight bits fill one group and a quarter of the next, so two characters and
  // two '=' come out. "M" gives "TQ==". With no bytes left neither branch runs and no padding is
  // added.
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += t[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Compresses the whole text with a single deflate call into a buffer sized beforehand, which suits
// the short answers scripted here. The result is a complete gzip stream, as an answer with
// "Content-Encoding: gzip" must carry.
std::string Gzip(const std::string& in) {
  z_stream z{};
  // Adding 16 to the window bits asks zlib for the gzip header and trailer. With 15 alone it would
  // write a zlib stream, which is a different format from the one the answer's header announces.
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // The extra 128 bytes leave room for the header, the trailer and input that does not shrink, so
  // that Z_FINISH can complete in one call even for very short input.
  std::string out(in.size() + 128, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Cuts off the unused zero bytes behind the stream; they would otherwise be encoded and sent as
  // part of the answer.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Finds a loopback port with nothing behind it: it opens a listener without naming a port, reads
// back the one it was given and closes the listener. A connection to that port is then refused at
// once, which gives the tests a quick connection failure that stays on this machine.
uint16_t ClosedLoopbackPort() {
  plat::SockAddr4 on;
  on.addr = 0x7F000001u;
  const plat::SocketHandle s = plat::ListenTcp(on, 1);
  plat::SockAddr4 bound;
  plat::LocalAddress(s, &bound);
  plat::CloseSocket(s);
  return bound.port;
}

// Fixture around one web-service process shared by the whole suite. Before each test the client is
// pointed at that peer through a fresh deployment file, and the peer's log is emptied. The script
// and the client's static settings outlive a test, so a test scripts the answers it needs and puts
// back the statics it changes.
class TInternetVXRPeer : public SandboxedTest {
 protected:
  // Runs once, before the first SetUp. Starting a process per suite and not per test keeps the run
  // short, at the price of the shared script and log.
  static void SetUpTestSuite() { peers::StartWebServiceForSuite(ws_, kKey); }
  static void TearDownTestSuite() { peers::StopForSuite(ws_); }

  void SetUp() override {
    SandboxedTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so a peer that did not start
    // shows up as a failed assertion and not as a null pointer used in every test.
    ASSERT_NE(ws_, nullptr);
    WriteDeployment(ws_->CaFile());
    // Tests count log entries and index into them from 0, so the requests of the test before must
    // be gone.
    ws_->ResetLog();
    // The tests call the client from the main thread, which it would otherwise warn about in the
    // log. LogLinesHoldNoSecrets turns the warning on for its own check.
    TInternetVXR::warn_if_mainThread.store(false);
  }
  void TearDown() override {
    // The variable goes first and the reload second: in the other order the settings would be read
    // once more from this test's deployment file.
    env_.reset();
    TDeploymentSettings::Reload();
    // Undone here as well as in the test that sets it, so that a test that stops early cannot
    // leave later name lookups pointing at a closed port.
    SetInternetDohUrl(nullptr);
    SandboxedTest::TearDown();
  }

  // Points the client at the suite's host with the given CA file. SetUp passes the peer's own CA;
  // the TLS tests call it again with another one to change what the client accepts. A failed write
  // returns from this helper alone, and the calling test goes on.
  void WriteDeployment(const std::string& ca) {
    const std::string cfg = Path("deployment.cfg");
    ASSERT_TRUE(sandbox::WriteFile(cfg, "WebHost=" + ws_->Text("host") + "\nCaFile=" + ca + "\n"));
    // The old object must be destroyed before the new one is built. Assignment alone would
    // construct the new one first and destroy the old one after it, and that late destructor could
    // then undo the value just set.
    env_.reset();
    env_ = std::make_unique<ScopedEnv>("SEYVAN_DEPLOYMENT", cfg.c_str());
    // Settings already read stay in use until this call, so changing the file or the variable has
    // no effect on the client without it.
    TDeploymentSettings::Reload();
  }

  static std::string Base() { return ws_->Text("base_url"); }
  static std::string FileUrl(const std::string& name) { return Base() + "/files/" + name; }
  // Replaces the answers the peer gives from now on; a test may call it several times to change
  // them midway. A script the peer rejects fails the test with the peer's own error text, but the
  // assertion returns from this helper only.
  static void Script(const std::string& json) {
    std::string error;
    ASSERT_TRUE(ws_->SetScript(json, &error)) << error;
  }

  // The peer's file requests for name, once n of them are in its log: it logs a
  // request after its answer, so the client may finish first.
  static std::vector<peers::Json> FileEntries(const std::string& name, size_t n) {
    std::vector<peers::Json> mine;
    // Waits at most 3000 rounds of 20 ms, about a minute of sleeping. When that runs out it
    // returns what is there, and the caller's check of the size reports the shortage.
    for (int i = 0; i < 3000; ++i) {
      // Each round reads the whole log again, so entries kept from the previous round would be
      // counted twice.
      mine.clear();
      for (const peers::Json& e : ws_->RequestLog("file")) {
        if (e["name"].Str() == name) mine.push_back(e);
      }
      if (mine.size() >= n) break;
      plat::SleepMs(20);
    }
    return mine;
  }

  static peers::PeerProcess* ws_;
  // Keeps SEYVAN_DEPLOYMENT set for as long as the object lives. TearDown drops it explicitly,
  // because the settings have to be reloaded after that and before the sandbox is torn down.
  std::unique_ptr<ScopedEnv> env_;
};

peers::PeerProcess* TInternetVXRPeer::ws_ = nullptr;

// ---------------------------------------------------------------------------
TEST_F(TInternetVXRPeer, StatusTableForTextAndFileGets) {
  // The statuses sit on both sides of the accepted range: 199 and 300 fail, 200 and 299 pass. The
  // 300 answer has no Location, so there is nowhere to go and it must be reported as an error.
  Script(R"({"files":{
    "s200":{"content":"body200"},
    "s299":{"status":299,"body":"body299"},
    "s199":{"status":199},
    "s300":{"status":300,"body":"x"},
    "s404":{"status":404,"body":"gone"},
    "s503":{"status":503,"body":"busy"}}})");
  // The message and code are compared for the failing rows and the body for the succeeding ones;
  // the other fields of a row are fillers.
  struct Case {
    const char* name;
    bool ok;
    const char* message;
    int code;
    const char* body;
  } cases[] = {
      {"s200", true, "", 0, "body200"},
      {"s299", true, "", 0, "body299"},
      {"s199", false, "Internet Error 199", 199, nullptr},
      {"s300", false, "Internet Error 300", 300, nullptr},
      {"s404", false, "Internet Error 404", 404, nullptr},
      {"s503", false, "Service Unavailable (503)", 503, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TInternetVXR inet(nullptr, nullptr, nullptr);
    // The prefix shows that a text download appends to what the caller's string already holds and
    // does not replace it.
    DString text("pre:");
    TStringErr_i err;
    EXPECT_EQ(inet.DescargaHTTP_VXR_Str(FileUrl(c.name).c_str(), text, err, nullptr), c.ok);
    if (c.ok) {
      EXPECT_EQ(std::string(text.c_str()), std::string("pre:") + c.body);
      EXPECT_TRUE(err.is_null()) << err.c_str();
    } else {
      EXPECT_STREQ(err.c_str(), c.message);
      EXPECT_EQ(err.errType, InternetErrorDownloading);
      EXPECT_EQ(err.errorCode, c.code);
    }

    const std::string target = Path(std::string("out/") + c.name + ".bin");
    // The folder exists from the second row on; mkdir then fails and its result is deliberately
    // not looked at.
    mkdir(Path("out").c_str(), 0755);
    // Known earlier content tells the two outcomes apart: a success must replace it completely,
    // while a failing status must leave it and not store the error page's body in its place.
    ASSERT_TRUE(sandbox::WriteFile(target, "earlier"));
    TStringErr_i ferr;
    EXPECT_EQ(inet.DescargaHTTP_VXR_File(FileUrl(c.name).c_str(), TStringNomFitx(target.c_str()), ferr, nullptr), c.ok);
    if (c.ok) {
      EXPECT_EQ(sandbox::ReadFile(target), c.body);
    } else {
      EXPECT_STREQ(ferr.c_str(), c.message);
      EXPECT_EQ(ferr.errorCode, c.code);
      EXPECT_EQ(sandbox::ReadFile(target), "earlier");
    }
    // The download is collected in a twin with this suffix beside the target. It must be gone
    // after both outcomes: moved into place on success, removed on failure.
    EXPECT_FALSE(sandbox::Exists(target + ".$$$"));
  }
}

TEST_F(TInternetVXRPeer, RedirectsFollowedByGetRefusedByPostAndUpload) {
  // One script serves the whole test: a redirect that ends, two addresses that point at each
  // other, two that leave HTTP for ftp and file, and an upload endpoint that redirects to a file
  // which does exist, so following it would succeed.
  Script(R"({"files":{
      "a.bin":{"content":"final"},
      "moved":{"status":302,"headers":{"Location":"/files/a.bin"}},
      "loop1":{"status":302,"headers":{"Location":"/files/loop2"}},
      "loop2":{"status":301,"headers":{"Location":"/files/loop1"}},
      "toftp":{"status":302,"headers":{"Location":"ftp://127.0.0.1:1/x"}},
      "tofile":{"status":302,"headers":{"Location":"file:///etc/hostname"}}},
    "upload":{"status":302,"headers":{"Location":"/files/a.bin"}}})");
  TInternetVXR inet(nullptr, nullptr, nullptr);
  DString text;
  TStringErr_i err;
  ASSERT_TRUE(inet.DescargaHTTP_VXR_Str(FileUrl("moved").c_str(), text, err, nullptr)) << err.c_str();
  EXPECT_STREQ(text.c_str(), "final");

  for (const char* name : {"loop1", "toftp", "tofile"}) {
    SCOPED_TRACE(name);
    DString t;
    TStringErr_i e;
    EXPECT_FALSE(inet.DescargaHTTP_VXR_Str(FileUrl(name).c_str(), t, e, nullptr));
    // rfind with position 0 looks at the start of the text only, so this is a "starts with" check.
    // These failures come from libcurl and carry its text, unlike a refused status, which gives
    // "Internet Error" and the number.
    EXPECT_EQ(std::string(e.c_str()).rfind("cURL_DescargaHTTP_VXR error : ", 0), 0u) << e.c_str();
    EXPECT_EQ(e.errType, InternetErrorDownloading);
  }
  // The loop ends after the bounded number of hops.
  int hits = 0;
  for (const peers::Json& j : ws_->RequestLog("file")) {
    if (j["name"].Str() == "loop1" || j["name"].Str() == "loop2") ++hits;
  }
  // The first request is no redirect, hence the one added. With nine redirects followed that makes
  // ten requests, five for each of the two names.
  EXPECT_EQ(hits, TInternetVXR::kMaxRedirects + 1);

  DString answer;
  TStringErr_i perr;
  const std::string upload = Base() + "/installwizard/enviaemail.php";
  EXPECT_FALSE(inet.Post_HTTP_VXR_Str(upload.c_str(), "a=1", answer, perr, nullptr));
  EXPECT_STREQ(perr.c_str(), "HTTP Post Error Code: 302");
  // A POST refused for its status leaves the error type as a new object has it, whereas a GET
  // refused for its status sets InternetErrorDownloading. Code that tells errors apart by type
  // sees this difference.
  const TStringErr_i fresh;
  EXPECT_EQ(perr.errType, fresh.errType);

  const std::string file = Path("up.txt");
  ASSERT_TRUE(sandbox::WriteFile(file, "report"));
  DString resp;
  TStringErr_i uerr;
  EXPECT_FALSE(inet.Sube_Fichero_HTTP(upload.c_str(), TStringNomFitx(file.c_str()), "", "file", resp, uerr, nullptr));
  EXPECT_STREQ(uerr.c_str(), "HTTP Upload Error Code: 302");
  // Neither of them went on to the Location.
  for (const peers::Json& j : ws_->RequestLog("file")) EXPECT_NE(j["method"].Str(), "POST");
}

TEST_F(TInternetVXRPeer, RequestCarriesEncodedUrlAndOneHeaderLine) {
  // The script names the file with a JSON escape and the URL below carries the same letter as its
  // two UTF-8 bytes, C3 A9. The peer finds the file only if the encoded path decodes to exactly
  // those bytes.
  Script(R"({"files":{"a b\u00e9.bin":{"content":"x"}}})");
  TInternetVXR inet(nullptr, nullptr, nullptr);
  DString text;
  TStringErr_i err;
  // Holds what must be encoded, a space and a non-ASCII letter, next to what must pass unchanged:
  // the '?', '&', '=', '/' and ':' of the query. Encoding those too would change the meaning of
  // the request.
  const std::string url = FileUrl("a b\xC3\xA9.bin") + "?x=1&y=a/b:c";
  ASSERT_TRUE(inet.DescargaHTTP_VXR_Str(url.c_str(), text, err, nullptr)) << err.c_str();
  DString text2;
  // A header passed by the caller takes the place of the client's own User-Agent line: the second
  // log entry has the caller's header and no user agent at all.
  ASSERT_TRUE(inet.DescargaHTTP_VXR_Str(url.c_str(), text2, err, nullptr, "X-Seyvan-Test: 7"));
  // The setter is static, but an object takes its agent when it is constructed. The new object
  // therefore sends "Agent/2", while inet, built earlier, still holds "Orvela" at the end of the
  // test.
  TInternetVXR::SetUserAgent("Agent/2");
  TInternetVXR other(nullptr, nullptr, nullptr);
  DString text3;
  ASSERT_TRUE(other.DescargaHTTP_VXR_Str(url.c_str(), text3, err, nullptr));
  // Puts the shared value back, since objects made by later tests would otherwise start with the
  // changed one.
  TInternetVXR::SetUserAgent("Orvela");

  const std::vector<peers::Json> log = ws_->RequestLog("file");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["raw_path"].Str(), "/files/a%20b%C3%A9.bin?x=1&y=a/b:c");
  EXPECT_EQ(log[0]["user_agent"].Str(), "Orvela");
  EXPECT_FALSE(log[0]["headers"].Has("X-Seyvan-Test"));
  EXPECT_TRUE(log[1]["user_agent"].IsNull());
  EXPECT_EQ(log[1]["headers"]["X-Seyvan-Test"].Str(), "7");
  EXPECT_EQ(log[2]["user_agent"].Str(), "Agent/2");
  EXPECT_STREQ(inet.user_agent.c_str(), "Orvela");
}

// ---------------------------------------------------------------------------
struct UploadCase {
  const char* title;
  // Form items separated by '&', each a name with an optional '=' and value. Fewer than two
  // characters count as no form at all, as the cases "empty data" and "one character" show.
  const char* data;
  // The content of the file to upload, not its name, which is rep.json in every case.
  const char* file;
  // Null asks for the client's default header lines; any text replaces all of them.
  const char* headers;
  // The expected request body, compared byte by byte, including each line break.
  std::string body;
};

TEST_F(TInternetVXRPeer, UploadBodiesByteForByte) {
  // A separate copy of the client's fixed boundary, so that a change on the client's side is
  // noticed here.
  const std::string b = "MULTI-PARTS-FORM-DATA-BOUNDARY-PAOSODI";
  // Starts without a line break because the value before it already ends with one, and ends with
  // the blank line after which the file's bytes follow directly.
  const std::string fpart = "--" + b +
                            "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"rep.json\"\r\n"
                            "Content-Type: application/octet-stream\r\n\r\n";
  // An item splits at its first '=', so "x=y=z" is named x with value "y=z". Blanks around an item
  // are dropped, an item without '=' gets an empty value, and in " =c " the text after the sign
  // becomes the name. Without a form the file goes out bare, with no boundary lines. An empty file
  // still gets its part. Caller headers may be separated by CRLF or LF, and the empty line between
  // them is skipped.
  const std::vector<UploadCase> cases = {
      {"two items", "a=1&b", "{\"x\":1}", nullptr,
       "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + b +
           "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n\r\n" + fpart + "{\"x\":1}\r\n--" + b + "--\r\n"},
      {"odd items", " a= & =c &x=y=z", "F", nullptr,
       "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n\r\n--" + b +
           "\r\nContent-Disposition: form-data; name=\"c\"\r\n\r\n\r\n--" + b +
           "\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\ny=z\r\n" + fpart + "F\r\n--" + b + "--\r\n"},
      {"empty data", "", "{\"x\":1}", nullptr, "{\"x\":1}"},
      {"one character", "a", "raw", nullptr, "raw"},
      {"empty file", "k=v", "", nullptr,
       "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n" + fpart + "\r\n--" + b + "--\r\n"},
      {"caller headers", "", "{\"y\":2}", "X-One: 1\r\nContent-Type: application/json\n\nX-Two: 2", "{\"y\":2}"},
  };
  for (const UploadCase& c : cases) {
    SCOPED_TRACE(c.title);
    // Each case expects to find exactly one upload in the log, so the one before has to be
    // cleared.
    ws_->ResetLog();
    const std::string file = Path("rep.json");
    ASSERT_TRUE(sandbox::WriteFile(file, c.file));
    TInternetVXR inet(nullptr, nullptr, nullptr);
    DString resp;
    TStringErr_i err;
    const std::string url = Base() + "/installwizard/enviaemail.php";
    ASSERT_TRUE(inet.Sube_Fichero_HTTP(url.c_str(), TStringNomFitx(file.c_str()), c.data, "file", resp, err, nullptr,
                                       c.headers))
        << err.c_str();
    EXPECT_STREQ(resp.c_str(), "OK");
    const std::vector<peers::Json> log = ws_->RequestLog("upload");
    ASSERT_EQ(log.size(), 1u);
    // The peer stores each received body in a file and logs its path, which allows a comparison of
    // raw bytes without any JSON escaping in between.
    EXPECT_EQ(sandbox::ReadFile(log[0]["body_path"].Str()), c.body);
    const peers::Json& h = log[0]["headers"];
    // The length must be announced and must match the body exactly, framing included; a chunked
    // upload would not carry it.
    EXPECT_EQ(h["Content-Length"].Str(), std::to_string(c.body.size()));
    EXPECT_FALSE(h.Has("User-Agent"));
    if (c.headers == nullptr) {
      // The multipart type is sent even for the cases whose body is the bare file, since it
      // belongs to the default lines and not to the form.
      EXPECT_EQ(h["Content-Type"].Str(), "multipart/form-data; boundary=" + b);
      EXPECT_EQ(h["Accept"].Str(), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
      EXPECT_EQ(h["Accept-Encoding"].Str(), "gzip,deflate");
      EXPECT_EQ(h["Accept-Charset"].Str(), "ISO-8859-1,utf-8;q=0.7,*;q=0.7");
      EXPECT_EQ(h["Connection"].Str(), "keep-alive");
      EXPECT_FALSE(h.Has("Expect"));
    } else {
      // Only the caller's lines, Content-Length and the Host line libcurl needs.
      std::vector<std::string> names;
      // The names are sorted because their order is not under test, only that the set is complete
      // and has nothing extra.
      for (const auto& m : h.Members()) names.push_back(m.first);
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"Content-Length", "Content-Type", "Host", "X-One", "X-Two"}));
      EXPECT_EQ(h["Content-Type"].Str(), "application/json");
    }
  }
}

TEST_F(TInternetVXRPeer, CompressedUploadAnswerArrivesDecoded) {
  // The long run of one letter makes the compressed form clearly different from, and shorter than,
  // the text, so an answer passed on undecoded could not match.
  const std::string answer = "{\"result\":\"sent\",\"pad\":\"" + std::string(300, 'z') + "\"}";
  // The gzip bytes cannot stand in a JSON string as they are, so the script carries them as base64
  // and the peer sends the decoded bytes.
  Script(R"({"upload":{"raw_b64":")" + Base64(Gzip(answer)) + R"(","headers":{"Content-Encoding":"gzip"}}})");
  const std::string file = Path("r.json");
  ASSERT_TRUE(sandbox::WriteFile(file, "{}"));
  TInternetVXR inet(nullptr, nullptr, nullptr);
  // The mark in front shows that the decoded answer is appended here too.
  DString resp("<");
  TStringErr_i err;
  ASSERT_TRUE(inet.Sube_Fichero_HTTP((Base() + "/installwizard/enviaemail.php").c_str(), TStringNomFitx(file.c_str()),
                                     "a=1", "file", resp, err, nullptr))
      << err.c_str();
  EXPECT_EQ(std::string(resp.c_str()), "<" + answer);

  // An answer that claims a compression it does not have fails the upload.
  Script(R"({"upload":{"raw":"not gzip at all","headers":{"Content-Encoding":"gzip"}}})");
  DString bad;
  TStringErr_i berr;
  EXPECT_FALSE(inet.Sube_Fichero_HTTP((Base() + "/installwizard/enviaemail.php").c_str(), TStringNomFitx(file.c_str()),
                                      "a=1", "file", bad, berr, nullptr));
  EXPECT_NE(std::string(berr.c_str()).find(" cURL_SubeHTTP_VXR: upload failed "), std::string::npos) << berr.c_str();
}

TEST_F(TInternetVXRPeer, PostSendsTheFormTextAndAppendsTheAnswer) {
  Script(R"({"upload":{"raw":"posted"}})");
  TInternetVXR inet(nullptr, nullptr, nullptr);
  DString answer("A:");
  TStringErr_i err;
  // Two header lines in one text, parted by CRLF, must arrive as two separate headers. The form
  // itself is sent as it is written, without the multipart framing an upload would give it.
  ASSERT_TRUE(inet.Post_HTTP_VXR_Str((Base() + "/installwizard/enviaemail.php").c_str(), "k=v&w=2", answer, err,
                                     nullptr, "X-P: 1\r\nX-Q: 2"))
      << err.c_str();
  EXPECT_STREQ(answer.c_str(), "A:posted");
  const std::vector<peers::Json> log = ws_->RequestLog("upload");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(sandbox::ReadFile(log[0]["body_path"].Str()), "k=v&w=2");
  EXPECT_EQ(log[0]["headers"]["X-P"].Str(), "1");
  EXPECT_EQ(log[0]["headers"]["X-Q"].Str(), "2");
  EXPECT_TRUE(log[0]["user_agent"].IsNull());
}

// ---------------------------------------------------------------------------
TEST_F(TInternetVXRPeer, FileGetCreatesFolderAndReportsHeadersAndName) {
  // The header values are chosen for their parsing: the quoted name contains a blank and must lose
  // just its quotes, and the type has blanks around it that must be trimmed.
  Script(R"({"files":{"d.bin":{"size":70000,"seed":3,
      "headers":{"Content-Disposition":"attachment; filename=\"map 1.zip\"","Content-Type":" application/zip "}}}})");
  // Neither of the two folder levels exists, so the download has to create both before it can open
  // its file.
  const std::string target = Path("new/deeper/d.bin");
  TInternetVXR inet(nullptr, nullptr, nullptr);
  DString filename;
  DString contenttype;
  DString head;
  TStringErr_i err;
  ASSERT_TRUE(inet.DescargaHTTP_VXR_File(FileUrl("d.bin").c_str(), TStringNomFitx(target.c_str()), err, nullptr,
                                         &filename, &contenttype, false, &head))
      << err.c_str();
  EXPECT_EQ(sandbox::ReadFile(target).size(), 70000u);
  EXPECT_STREQ(filename.c_str(), "map 1.zip");
  EXPECT_STREQ(contenttype.c_str(), "application/zip");
  // The head keeps the status line in front of the fields, which is what lets the response code be
  // read from the same text later.
  EXPECT_EQ(std::string(head.c_str()).rfind("HTTP/1.1 200", 0), 0u) << head.c_str();
  EXPECT_NE(std::string(head.c_str()).find("Content-Length: 70000"), std::string::npos);

  // A name passed non-empty keeps its value.
  DString given("mine.zip");
  ASSERT_TRUE(
      inet.DescargaHTTP_VXR_File(FileUrl("d.bin").c_str(), TStringNomFitx(target.c_str()), err, nullptr, &given));
  EXPECT_STREQ(given.c_str(), "mine.zip");

  // Resume mode with the libcurl transfer: one attempt, even after a failure.
  Script(R"({"files":{"e.bin":{"status":500}}})");
  inet.Set_Resume_Download(true);
  TStringErr_i rerr;
  EXPECT_FALSE(inet.DescargaHTTP_VXR_File(FileUrl("e.bin").c_str(), TStringNomFitx(target.c_str()), rerr, nullptr));
  // The peer numbers the requests for each name. A last entry with hit 1 means that the failed
  // download was not tried again.
  EXPECT_EQ(ws_->RequestLog("file").back()["hit"].Int(), 1);
  // The position, size and head belong to the resumable download. After a plain libcurl transfer
  // they hold their idle values: 0, -1 and empty.
  EXPECT_EQ(inet.Get_FPos(), 0);
  EXPECT_EQ(inet.Get_FileSize(), -1);
  EXPECT_STREQ(inet.Get_Head().c_str(), "");
}

// The sum taken on the way in is the sum of the file's bytes, only when asked
// for and only of a GET that succeeded.
TEST_F(TInternetVXRPeer, FileGetTakesTheSumOfWhatItWrote) {
  // The second file announces 300000 bytes and the connection ends after 1000, which gives a
  // transfer that starts well and then fails.
  Script(R"({"files":{"s.bin":{"size":700000,"seed":5},"t.bin":{"size":300000,"truncate":1000}}})");
  const std::string target = Path("s.bin");
  TInternetVXR inet(nullptr, nullptr, nullptr);
  TStringErr_i err;
  ASSERT_TRUE(inet.DescargaHTTP_VXR_File(FileUrl("s.bin").c_str(), TStringNomFitx(target.c_str()), err, nullptr))
      << err.c_str();
  // No sum is taken by default, so the getter returns an empty text and not the sum of some
  // earlier file.
  EXPECT_STREQ(inet.Get_Written_Md5().c_str(), "");

  inet.Set_Md5_While_Writing(true);
  ASSERT_TRUE(inet.DescargaHTTP_VXR_File(FileUrl("s.bin").c_str(), TStringNomFitx(target.c_str()), err, nullptr))
      << err.c_str();
  ASSERT_EQ(sandbox::ReadFile(target).size(), 700000u);
  DString read;
  TStringErr_i merr;
  // Computes the sum again by reading the finished file, independently of the client, so the
  // comparison also proves that the bytes summed are the bytes stored.
  ASSERT_TRUE(TFitxUtils::FileMd5(TStringNomFitx(target.c_str()), read, &merr));
  EXPECT_STREQ(inet.Get_Written_Md5().c_str(), read.c_str());
  // An MD5 has 16 bytes, hence 32 hex digits. Without this check two empty texts would compare as
  // equal and the test would pass for nothing.
  EXPECT_EQ(std::string(read.c_str()).size(), 32u);

  // A GET that fails leaves no sum, not even the last one.
  TStringErr_i terr;
  EXPECT_FALSE(inet.DescargaHTTP_VXR_File(FileUrl("t.bin").c_str(), TStringNomFitx(target.c_str()), terr, nullptr));
  EXPECT_STREQ(inet.Get_Written_Md5().c_str(), "");
}

TEST_F(TInternetVXRPeer, TargetThatCannotBeOpenedTransfersNothing) {
  Script(R"({"files":{"a.bin":{"content":"x"}}})");
  // The target's folder is a file: it can be neither made nor used.
  ASSERT_TRUE(sandbox::WriteFile(Path("plain"), "a file"));
  const std::string target = Path("plain/a.bin");
  TInternetVXR inet(nullptr, nullptr, nullptr);
  TStringErr_i err;
  EXPECT_FALSE(inet.DescargaHTTP_VXR_File(FileUrl("a.bin").c_str(), TStringNomFitx(target.c_str()), err, nullptr));
  EXPECT_EQ(std::string(err.c_str()), "Error opening the local file for HTTP download:  \"" + target + "\"");
  // A local file problem has the general type, not InternetErrorDownloading, so callers do not
  // take it for a network failure.
  EXPECT_EQ(err.errType, GenericError);
  // The file is opened before the request is made, so a target that cannot be written costs no
  // traffic.
  EXPECT_TRUE(ws_->RequestLog("file").empty());
  EXPECT_EQ(sandbox::ReadFile(Path("plain")), "a file");
}

TEST_F(TInternetVXRPeer, TruncatedAnswerLeavesTheEarlierTarget) {
  // The answer has status 200 and a correct start, so the missing bytes are the one sign of
  // failure. Checking the status alone would put 1000 bytes in place of the good file.
  Script(R"({"files":{"t.bin":{"size":300000,"truncate":1000}}})");
  const std::string target = Path("t.bin");
  ASSERT_TRUE(sandbox::WriteFile(target, "good old file"));
  TInternetVXR inet(nullptr, nullptr, nullptr);
  TStringErr_i err;
  EXPECT_FALSE(inet.DescargaHTTP_VXR_File(FileUrl("t.bin").c_str(), TStringNomFitx(target.c_str()), err, nullptr));
  EXPECT_EQ(std::string(err.c_str()).rfind("cURL_DescargaHTTP_VXR error : ", 0), 0u) << err.c_str();
  EXPECT_EQ(err.errType, InternetErrorDownloading);
  EXPECT_EQ(sandbox::ReadFile(target), "good old file");
  EXPECT_FALSE(sandbox::Exists(target + ".$$$"));
  // The text form fails the same way.
  DString text;
  TStringErr_i terr;
  EXPECT_FALSE(inet.DescargaHTTP_VXR_Str(FileUrl("t.bin").c_str(), text, terr, nullptr));
}

TEST_F(TInternetVXRPeer, FailedWriteFailsTheGet) {
  Script(R"({"files":{"big.bin":{"size":600000}}})");
  const std::string target = Path("big.bin");
  ASSERT_TRUE(sandbox::WriteFile(target, "kept"));
  // The process may write files of at most 100 KB for the length of the transfer.
  struct sigaction ign {};
  // Writing past the size limit raises SIGXFSZ, which ends the process by default. Once it is
  // ignored the write just fails, and that failure is what the client has to notice.
  ign.sa_handler = SIG_IGN;
  struct sigaction old_sig {};
  sigaction(SIGXFSZ, &ign, &old_sig);
  rlimit old_lim{};
  getrlimit(RLIMIT_FSIZE, &old_lim);
  rlimit lim = old_lim;
  // Only the soft limit is lowered. The hard limit stays as it was, which is what allows an
  // unprivileged process to raise the soft one again afterwards. The peer is a separate process
  // started earlier and is not affected.
  lim.rlim_cur = 100 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  TInternetVXR inet(nullptr, nullptr, nullptr);
  TStringErr_i err;
  // The result is kept in a variable so that the limit and the signal handler are restored before
  // any check runs; until then every file this process writes is limited too.
  const bool ok = inet.DescargaHTTP_VXR_File(FileUrl("big.bin").c_str(), TStringNomFitx(target.c_str()), err, nullptr);
  setrlimit(RLIMIT_FSIZE, &old_lim);
  sigaction(SIGXFSZ, &old_sig, nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(std::string(err.c_str()).rfind("cURL_DescargaHTTP_VXR error : ", 0), 0u) << err.c_str();
  EXPECT_EQ(sandbox::ReadFile(target), "kept");
  EXPECT_FALSE(sandbox::Exists(target + ".$$$"));
}

TEST_F(TInternetVXRPeer, CancelThroughTheMonitor) {
  // Slow chunks keep the transfer running long after the first bytes.
  Script(R"({"files":{"slow.bin":{"size":4194304,"chunk_delay_ms":200}}})");
  const std::string target = Path("slow.bin");
  ASSERT_TRUE(sandbox::WriteFile(target, "before"));
  TMonitorProc monitor;
  // Lets the second thread leave its wait when the transfer ends before a first step was counted.
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    // Cancel once the first bytes have arrived, as a user would.
    while (!done.load() && monitor.npasos < 1) std::this_thread::yield();
    monitor.Cancelar();
  });
  LogCapture cap(8);
  TInternetVXR inet(nullptr, nullptr, nullptr);
  TStringErr_i err;
  const bool ok =
      inet.DescargaHTTP_VXR_File(FileUrl("slow.bin").c_str(), TStringNomFitx(target.c_str()), err, &monitor);
  // Must be set before the join: if the transfer failed without any progress, the thread would
  // still be waiting and the join would hang.
  done.store(true);
  canceller.join();
  EXPECT_FALSE(ok);
  // A cancelled GET returns the same type as any failed download; what sets it apart here is the
  // line in the log.
  EXPECT_EQ(err.errType, InternetErrorDownloading);
  EXPECT_TRUE(cap.Contains("Download cancelled"));
  EXPECT_EQ(sandbox::ReadFile(target), "before");
  EXPECT_FALSE(sandbox::Exists(target + ".$$$"));
  // At most one request, so a cancel is not followed by a retry. Zero is allowed because the peer
  // writes its entry after the answer and may not have done so yet.
  EXPECT_LT(ws_->RequestLog("file").size(), 2u);

  // A monitor stopped before the transfer aborts it at the first progress call.
  TMonitorProc stopped;
  stopped.stop.store(true);
  DString text;
  TStringErr_i e2;
  EXPECT_FALSE(inet.DescargaHTTP_VXR_Str(FileUrl("slow.bin").c_str(), text, e2, &stopped));
  EXPECT_STREQ(text.c_str(), "");
}

TEST_F(TInternetVXRPeer, ProgressFormatsFollowTheDownload) {
  Script(R"({"files":{"p.bin":{"size":300000},"q.bin":{"size":1000}}})");
  TMonitorProc monitor;
  TInternetVXR inet(nullptr, nullptr, nullptr);
  TStringErr_i err;
  ASSERT_TRUE(
      inet.DescargaHTTP_VXR_File(FileUrl("p.bin").c_str(), TStringNomFitx(Path("p.bin").c_str()), err, &monitor));
  // Progress is counted in whole KiB, rounded down: 300000 / 1024 is 292. At the end the steps
  // done must equal the total, or a progress display would stop short of full.
  EXPECT_EQ(monitor.pasostot.load(), 300000 / 1024);
  EXPECT_EQ(static_cast<long long>(monitor.npasos), 300000 / 1024);
  const std::string text = monitor.Texto_Proceso(false, 1).c_str();
  EXPECT_NE(text.find(" of "), std::string::npos) << text;
  EXPECT_NE(text.find("transferred"), std::string::npos) << text;

  // Refused formats leave the defaults; accepted ones are used.
  TInternetVXR::SetIdiomaMsgs("%s Kb", "%s %d of %s %s");
  // The first format needs one %d and the second four %s, matching the arguments they are filled
  // with. "%s Kb" and "%s %d of %s %s" do not fit, so both are turned down and the defaults stay.
  EXPECT_STREQ(TInternetVXR::GetIdiomaMsg1().c_str(), "%d Kb transferred");
  EXPECT_STREQ(TInternetVXR::GetIdiomaMsg2().c_str(), "%s %s of %s %s transferred");
  // Both are accepted: "%%" is a literal percent sign and takes no argument, and the words around
  // the placeholders are free.
  TInternetVXR::SetIdiomaMsgs("%d KB gelesen (100%%)", "[%s%s|%s%s]");
  TMonitorProc m2;
  ASSERT_TRUE(inet.DescargaHTTP_VXR_File(FileUrl("p.bin").c_str(), TStringNomFitx(Path("p.bin").c_str()), err, &m2));
  const std::string t2 = m2.Texto_Proceso(false, 1).c_str();
  EXPECT_EQ(t2.front(), '[') << t2;
  // The format has no blank after the bar, so the one found here comes from the value filled in
  // there.
  EXPECT_NE(t2.find("| "), std::string::npos) << t2;
  // The formats are shared by all objects, so the defaults are put back for the tests that follow.
  TInternetVXR::SetIdiomaMsgs("%d Kb transferred", "%s %s of %s %s transferred");
}

// ---------------------------------------------------------------------------
TEST_F(TInternetVXRPeer, ForeignCaIsRefused) {
  // A CA of our own that never signed the peer's certificate.
  const std::string ca = Path("other-ca.pem");
  // Creates a self-signed certificate with an unencrypted key, so that no passphrase is asked for;
  // input comes from /dev/null so the command cannot wait for the terminal.
  const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" +
                          Path("other-ca.key") + "' -out '" + ca +
                          "' -days 1 -subj /CN=Other >/dev/null 2>&1 </dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Replaces the accepted CA while the peer keeps its certificate. The host and everything else
  // stay valid, so the handshake can fail for no reason but the issuer.
  WriteDeployment(ca);
  Script(R"({"files":{"foreign.bin":{"content":"x"}}})");
  TInternetVXR inet(nullptr, nullptr, nullptr);
  DString text;
  TStringErr_i err;
  EXPECT_FALSE(inet.DescargaHTTP_VXR_Str(FileUrl("foreign.bin").c_str(), text, err, nullptr));
  EXPECT_EQ(err.errType, InternetErrorDownloading);
  EXPECT_EQ(std::string(err.c_str()).rfind("cURL_DescargaHTTP_VXR error : ", 0), 0u);
  DString answer;
  TStringErr_i perr;
  EXPECT_FALSE(
      inet.Post_HTTP_VXR_Str((Base() + "/installwizard/enviaemail.php").c_str(), "a=1", answer, perr, nullptr));
  EXPECT_EQ(std::string(perr.c_str()).rfind("URL_PostHTTP_VXR: post failed ", 0), 0u) << perr.c_str();
  // (A request of an earlier test may reach the log late: only this file counts.)
  for (const peers::Json& e : ws_->RequestLog("file")) EXPECT_NE(e["name"].Str(), "foreign.bin");
  // The POST failed before any HTTP was spoken, so the form text did not leave the client.
  EXPECT_TRUE(ws_->RequestLog("upload").empty());
}

TEST_F(TInternetVXRPeer, CertificateForAnotherNameIsRefused) {
  // A second process is needed because the certificate's names are fixed when a peer starts. Its
  // script is given at the start as well, since Script() talks to the shared peer.
  peers::PeerProcess other;
  peers::PeerOptions options;
  options.key = kKey;
  options.args = {"--cert-names", "DNS:downloads.other.test", "--script-json",
                  R"({"files":{"a.bin":{"content":"x"}}})"};
  std::string error;
  ASSERT_TRUE(other.Start("webservice.py", options, &error)) << error;
  // The client accepts this peer's CA, which leaves the name in the certificate as the one thing
  // that does not match the address used.
  WriteDeployment(other.CaFile());
  TInternetVXR inet(nullptr, nullptr, nullptr);
  DString text;
  TStringErr_i err;
  EXPECT_FALSE(inet.DescargaHTTP_VXR_Str((other.Text("base_url") + "/files/a.bin").c_str(), text, err, nullptr));
  EXPECT_EQ(err.errType, InternetErrorDownloading);
  const std::string file = Path("u.txt");
  ASSERT_TRUE(sandbox::WriteFile(file, "u"));
  DString resp;
  TStringErr_i uerr;
  EXPECT_FALSE(inet.Sube_Fichero_HTTP((other.Text("base_url") + "/installwizard/enviaemail.php").c_str(),
                                      TStringNomFitx(file.c_str()), "a=1", "file", resp, uerr, nullptr));
  EXPECT_NE(std::string(uerr.c_str()).find(" cURL_SubeHTTP_VXR: upload failed "), std::string::npos) << uerr.c_str();
  // No other test talks to this peer, so here the log can be required to be completely empty.
  EXPECT_TRUE(other.RequestLog("file").empty());
  EXPECT_TRUE(other.RequestLog("upload").empty());
}

// ---------------------------------------------------------------------------
uint32_t g_fake_now = 1000000;
// A plain function over a global, because the client takes its clock as a function pointer. The
// test moves time by changing the number, with no waiting.
uint32_t FakeClock() { return g_fake_now; }

TEST_F(TInternetVXRPeer, ReachabilityRecordFollowsTheGets) {
  SetInetClock(FakeClock);
  // Name lookups go to a DNS-over-HTTPS address on a closed loopback port:
  // nothing leaves the machine and the lookup fails as an unresolved name.
  SetInternetDohUrl(("https://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/dns-query").c_str());
  TInternetVXR inet(nullptr, nullptr, nullptr);
  DString text;
  TStringErr_i err;
  // Names under "invalid" are reserved and do not exist, so the failure counts as an unresolved
  // name even if a lookup did get through.
  EXPECT_FALSE(inet.DescargaHTTP_VXR_Str("https://downloads.seyvan.invalid/files/a.bin", text, err, nullptr));
  EXPECT_EQ(err.errType, NoInternet);
  EXPECT_FALSE(tLastInetState.load());
  // The record holds a state and the time it was learned. The time comes from the clock set above,
  // so it can be compared exactly.
  EXPECT_EQ(tLastInet.load(), g_fake_now);
  // The GUI thread (this one) reads the record without probing.
  g_fake_now += 100;
  TStringErr_i gerr;
  EXPECT_FALSE(IsInternetAvailable(gerr));
  EXPECT_EQ(gerr.errType, NoInternet);
  EXPECT_STREQ(gerr.c_str(), "No Internet Available");
  // No probing thread was started: on this thread the call answers from the record, even though
  // 100 units have passed on the clock.
  EXPECT_EQ(threadInetAvailable.load(), nullptr);

  // A refused connection is an answer of the network: reachable.
  TStringErr_i rerr;
  EXPECT_FALSE(inet.DescargaHTTP_VXR_Str(("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/").c_str(),
                                         text, rerr, nullptr));
  EXPECT_EQ(rerr.errType, InternetErrorDownloading);
  // The record turned from false to true although the GET failed. What counts is whether the
  // network gave an answer, not whether the download worked.
  EXPECT_TRUE(tLastInetState.load());

  // Sets the record back to false, so that the 404 further down has something to change.
  EXPECT_FALSE(inet.DescargaHTTP_VXR_Str("https://downloads.seyvan.invalid/", text, err, nullptr));
  EXPECT_FALSE(tLastInetState.load());
  SetInternetDohUrl(nullptr);
  Script(R"({"files":{}})");
  TStringErr_i nerr;
  EXPECT_FALSE(inet.DescargaHTTP_VXR_Str(FileUrl("missing").c_str(), text, nerr, nullptr));
  EXPECT_STREQ(nerr.c_str(), "Internet Error 404");
  // A 404 is an answer from a server, so it marks the network as reachable just as a success
  // would.
  EXPECT_TRUE(tLastInetState.load());
  TStringErr_i ok_err;
  EXPECT_TRUE(IsInternetAvailable(ok_err));

  // A failure under a stopped monitor records nothing.
  tLastInetState.store(true);
  const uint32_t before = tLastInet.load();
  // The clock moves on so that a new record would carry a different time. Without this step the
  // comparison with the earlier time would hold whether or not something was recorded.
  g_fake_now += 50;
  TMonitorProc stopped;
  stopped.stop.store(true);
  SetInternetDohUrl(("https://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/dns-query").c_str());
  EXPECT_FALSE(inet.DescargaHTTP_VXR_Str("https://downloads.seyvan.invalid/", text, err, &stopped));
  EXPECT_EQ(tLastInet.load(), before);
  EXPECT_TRUE(tLastInetState.load());
  SetInetClock(nullptr);
}

TEST_F(TInternetVXRPeer, LogLinesHoldNoSecrets) {
  LogCapture cap(8);
  // The main-thread warning prints the URL as well, so it is turned on to have that line checked
  // along with the others.
  TInternetVXR::warn_if_mainThread.store(true);
  TInternetVXR inet("user@example.test", "Pa55word-Secret", nullptr);
  DString text;
  TStringErr_i err;
  // One value is secret by its place in the URL and the other is also the object's password; both
  // must be masked whatever parameter they appear under.
  const std::string url = Base() + "/installwizard/index.php?par=SEALEDVALUE0123456789ABCDEF&pwd=Pa55word-Secret";
  // The results of these calls are ignored: success and failure take different paths through the
  // logging, and the lines they leave are what is tested.
  inet.DescargaHTTP_VXR_Str(url.c_str(), text, err, nullptr);
  inet.DescargaHTTP_VXR_Str((Base() + "/nothing?par=SEALEDVALUE0123456789ABCDEF").c_str(), text, err, nullptr);
  DString answer;
  inet.Post_HTTP_VXR_Str((Base() + "/nothing?Token=Pa55word-Secret").c_str(), "pwd=Pa55word-Secret", answer, err,
                         nullptr);
  TInternetVXR::warn_if_mainThread.store(false);
  // A value is replaced by its length and a mark. The par value has 27 characters and the Token
  // value below has 15, so a line remains useful without showing what was sent. The check stops at
  // '#' and leaves open what follows it.
  EXPECT_TRUE(cap.Contains("Accediendo a internet desde thread ppal! url=" + Base() +
                           "/installwizard/index.php?par=<27 bytes #"));
  EXPECT_TRUE(cap.Contains("GET " + Base() + "/nothing?par=<27 bytes #"));
  EXPECT_TRUE(cap.Contains("POST " + Base() + "/nothing?Token=<15 bytes #"));
  // Goes through every captured line, including those not expected above, and looks for the
  // beginning of each secret so that a shortened copy is found too.
  for (const std::string& line : cap.Lines()) {
    EXPECT_EQ(line.find("SEALEDVALUE"), std::string::npos) << line;
    EXPECT_EQ(line.find("Pa55word"), std::string::npos) << line;
  }
}

TEST_F(TInternetVXRPeer, FurtherRequests) {
  // The last entry is a page whose text says 404 while its status is 200, the case that a status
  // check cannot recognise.
  Script(R"({"files":{"h.bin":{"size":2345},
      "r1":{"status":302,"headers":{"Location":"/files/r2"}},
      "r2":{"status":301,"headers":{"Location":"/files/h.bin"}},
      "loop":{"status":302,"headers":{"Location":"/files/loop"}},
      "e404":{"content":"Error 404 - not here"}}})");
  TInternetVXR inet(nullptr, nullptr, nullptr);
  DString head;
  TStringErr_i err;
  ASSERT_TRUE(inet.Descarga_Header_HTTP(FileUrl("h.bin").c_str(), head, err, nullptr)) << err.c_str();
  EXPECT_EQ(TInternetVXR::ReadFileSize(head.c_str()), 2345);
  EXPECT_EQ(TInternetVXR::Extract_HTTP_Response(head.c_str()), 200);
  DString v;
  EXPECT_TRUE(TInternetVXR::Extract_Header_Field(head.c_str(), "content-type", v));
  EXPECT_STREQ(v.c_str(), "application/octet-stream");
  DString h2;
  TStringErr_i e2;
  EXPECT_FALSE(inet.Descarga_Header_HTTP(FileUrl("nope").c_str(), h2, e2, nullptr));
  EXPECT_STREQ(e2.c_str(), "HTTP Download Header Error Code: 404");

  DString final_url;
  TStringErr_i rerr;
  // Two redirects lead to the file, and the relative Location of each must come back as a full URL
  // on the same host.
  ASSERT_TRUE(inet.Resolve_Redirects_HTTP(FileUrl("r1").c_str(), final_url, rerr)) << rerr.c_str();
  EXPECT_EQ(std::string(final_url.c_str()), FileUrl("h.bin"));
  TStringErr_i lerr;
  EXPECT_FALSE(inet.Resolve_Redirects_HTTP(FileUrl("loop").c_str(), final_url, lerr));
  EXPECT_STREQ(lerr.c_str(), "Too much redirects");

  DString answer;
  TStringErr_i perr;
  VectorS<DString> headers(2, 2);
  headers.Anyade(DString("X-A: 1"), -1);
  EXPECT_FALSE(inet.Put_HTTP_VXR_Str(FileUrl("h.bin").c_str(), "x", headers, answer, perr, nullptr));
  // The peer does not implement PUT or DELETE and answers 501. That is enough to show that the
  // request went out and its status came back under the right label.
  EXPECT_STREQ(perr.c_str(), "HTTP Put Error Code: 501");
  TStringErr_i derr;
  EXPECT_FALSE(inet.Delete_HTTP_VXR_Str(FileUrl("h.bin").c_str(), answer, derr, nullptr));
  EXPECT_STREQ(derr.c_str(), "HTTP Delete Error Code: 501");

  // The return value tells whether the scheme is https, here true for the first and false for the
  // second.
  EXPECT_TRUE(TInternetVXR::Separa_URL("https://h/x"));
  EXPECT_FALSE(TInternetVXR::Separa_URL("http://h/x"));
  const std::string page = Path("e404.html");
  ASSERT_TRUE(inet.DescargaHTTP_VXR_File(FileUrl("e404").c_str(), TStringNomFitx(page.c_str()), err, nullptr));
  // The download itself succeeded, so the check has to look at the stored text. The same path is
  // then overwritten with ordinary data to show the opposite result.
  EXPECT_TRUE(TInternetVXR::Fichero_es_404(TStringNomFitx(page.c_str())));
  ASSERT_TRUE(inet.DescargaHTTP_VXR_File(FileUrl("h.bin").c_str(), TStringNomFitx(page.c_str()), err, nullptr));
  EXPECT_FALSE(TInternetVXR::Fichero_es_404(TStringNomFitx(page.c_str())));

  TCurlParameters params;
  params.url = FileUrl("h.bin").c_str();
  params.UseCustomCertificate = true;
  TCurlResponse response;
  TStringErr_i cerr;
  ASSERT_TRUE(TInternetVXR::PerformCurlRequest(params, response, cerr)) << cerr.c_str();
  EXPECT_EQ(response.code, 200);
  EXPECT_EQ(response.body.strlen() > 0, true);
  TCurlParameters bad;
  bad.url = ("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/").c_str();
  TCurlResponse r2;
  TStringErr_i berr;
  EXPECT_FALSE(TInternetVXR::PerformCurlRequest(bad, r2, berr));
  // 7 is libcurl's code for a failed connection. The text is also stored in the response object,
  // so a caller holding just that can still see the cause.
  EXPECT_NE(std::string(r2.error.c_str()).find("with code :7"), std::string::npos) << r2.error.c_str();
}

// ---------------------------------------------------------------------------
TEST_F(TInternetVXRPeer, ResumableDownloadWithFlagFileAndPartTwin) {
  mkdir(Path("tmp").c_str(), 0755);
  // The flag files go into the temporary folder, not beside the target, so that folder is moved
  // into the sandbox and made before the first download.
  TStringNomFitx::Set_this_Path_Temp((Dir() + "/tmp/").c_str());
  // Above a million bytes, because smaller files are not resumed at all.
  const int kSize = 1200000;
  // Left without its closing brace on purpose: each use below adds its own fields, such as
  // "ranges" or "truncate", and then closes it.
  const std::string file = R"({"size":1200000,"seed":5)";
  // A list gives one answer per request in order. n.bin has no "ranges", so the peer ignores a
  // Range header and sends the whole file with status 200.
  Script(R"({"files":{"ref.bin":)" + file + R"(},"r.bin":)" + file + R"(,"ranges":true},"n.bin":)" + file +
         R"(},"cut.bin":[)" + file + R"(,"truncate":700000},)" + file + R"(,"truncate":700000},)" + file +
         R"(,"ranges":true}],"small.bin":{"size":5000}}})");
  TInternetVXR inet(nullptr, nullptr, nullptr);
  TStringErr_i err;
  const std::string ref_path = Path("ref.bin");
  ASSERT_TRUE(inet.DescargaHTTP_VXR_File(FileUrl("ref.bin").c_str(), TStringNomFitx(ref_path.c_str()), err, nullptr));
  // The same size and seed give the same bytes, so this plain download is the yardstick for all
  // the resumed ones.
  const std::string ref = sandbox::ReadFile(ref_path);
  ASSERT_EQ(ref.size(), static_cast<size_t>(kSize));

  // The first row is a true resume. In the second the peer answers a range with the whole file, so
  // the 500000 wrong bytes must be thrown away and not continued. In the third the flag file is
  // missing, so the twin is not used although its bytes are good. In the fourth the twin has
  // 1200010 bytes, more than the file, so there is nothing to continue.
  struct Case {
    const char* name;
    std::string part;  // the twin left by an earlier attempt
    bool flag;         // its flag file
    const char* range;
    int status;
  } cases[] = {
      {"r.bin", ref.substr(0, 500000), true, "bytes=500000-", 206},
      {"n.bin", std::string(500000, 'x'), true, "bytes=500000-", 200},
      {"r.bin", ref.substr(0, 500000), false, nullptr, 200},
      {"r.bin", std::string(kSize + 10, 'y'), true, nullptr, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.flag ? " with flag" : " without flag"));
    mkdir(Path("dl").c_str(), 0755);
    const std::string target = Path("dl/") + c.name;
    ASSERT_TRUE(sandbox::WriteFile(target + ".part", c.part));
    const std::string flag = Dir() + "/tmp/" + c.name + ".flg";
    if (c.flag) {
      // The recorded size ties the twin to a file of that length; it is the condition for
      // continuing from the twin.
      ASSERT_TRUE(sandbox::WriteFile(flag, "filesize=1200000\r\n"));
    } else {
      unlink(flag.c_str());
    }
    ws_->ResetLog();
    DString unused;
    TStringErr_i e;
    // The 1 asks for a file and not a text. Passing the known size spares the client its size
    // query, which is why exactly one request is expected below.
    ASSERT_TRUE(inet.Descarga_Fichero_HTTP(FileUrl(c.name).c_str(), 1, unused, TStringNomFitx(target.c_str()), e,
                                           nullptr, kSize))
        << e.c_str();
    // Compared inside EXPECT_TRUE so that a failure does not print more than a million bytes.
    EXPECT_TRUE(sandbox::ReadFile(target) == ref);
    EXPECT_FALSE(sandbox::Exists(target + ".part"));
    EXPECT_FALSE(sandbox::Exists(flag));
    EXPECT_EQ(std::string(inet.Get_FlagFile().nom_total()), flag);
    const std::vector<peers::Json> log = ws_->RequestLog("file");
    ASSERT_EQ(log.size(), 1u);
    if (c.range != nullptr) {
      EXPECT_EQ(log[0]["range"].Str(), c.range);
    } else {
      EXPECT_TRUE(log[0]["range"].IsNull());
    }
    EXPECT_EQ(log[0]["status"].Int(), c.status);
  }

  // A broken transfer keeps its twin and flag file; the retry resumes from them.
  // (The first answer of cut.bin goes to the size query, the second is cut short.)
  const std::string cut = Path("dl/cut.bin");
  DString unused;
  TStringErr_i e1;
  EXPECT_FALSE(
      inet.Descarga_Fichero_HTTP(FileUrl("cut.bin").c_str(), 1, unused, TStringNomFitx(cut.c_str()), e1, nullptr, -1));
  EXPECT_TRUE(inet.rd_error_download);
  // The size was passed as -1, so this value was learned from the peer's answer to the size query.
  EXPECT_EQ(inet.Get_FileSize(), kSize);
  EXPECT_STREQ(inet.Get_Last_Error().c_str(), e1.c_str());
  // All that arrived before the break is kept, and this length is exactly where the next request
  // has to start.
  EXPECT_EQ(sandbox::ReadFile(cut + ".part").size(), 700000u);
  EXPECT_EQ(sandbox::ReadFile(Dir() + "/tmp/cut.bin.flg"), "filesize=1200000\r\n");
  EXPECT_FALSE(sandbox::Exists(cut));
  TStringErr_i e2;
  ASSERT_TRUE(
      inet.Descarga_Fichero_HTTP(FileUrl("cut.bin").c_str(), 1, unused, TStringNomFitx(cut.c_str()), e2, nullptr, -1))
      << e2.c_str();
  // The position is the offset at which the second attempt began, and matches the Range header
  // checked below.
  EXPECT_EQ(inet.Get_FPos(), 700000);
  EXPECT_TRUE(sandbox::ReadFile(cut) == ref);
  EXPECT_EQ(ws_->RequestLog("file").back()["range"].Str(), "bytes=700000-");

  // Below a million bytes nothing is resumed and no flag file is kept.
  const std::string small = Path("dl/small.bin");
  // A leftover that must not end up in the result: the expected length of 5000 shows that the
  // three bytes were neither kept nor counted.
  ASSERT_TRUE(sandbox::WriteFile(small + ".part", "zzz"));
  TStringErr_i e3;
  ASSERT_TRUE(inet.Descarga_Fichero_HTTP(FileUrl("small.bin").c_str(), 1, unused, TStringNomFitx(small.c_str()), e3,
                                         nullptr, -1))
      << e3.c_str();
  EXPECT_EQ(sandbox::ReadFile(small).size(), 5000u);
  EXPECT_FALSE(sandbox::Exists(Dir() + "/tmp/small.bin.flg"));
  EXPECT_TRUE(ws_->RequestLog("file").back()["range"].IsNull());

  // Into a text, and with a byte limit.
  DString text("<");
  TStringErr_i e4;
  // With 0 the answer goes into the text and no target is needed. The text started with one
  // character, so a length above 1 means that something was appended.
  ASSERT_TRUE(inet.Descarga_Fichero_HTTP(FileUrl("small.bin").c_str(), 0, text, TStringNomFitx(), e4, nullptr, -1));
  EXPECT_GT(text.strlen(), 1);
  // A limit below the file's 5000 bytes makes the download fail, and the copy fetched a moment ago
  // must survive that.
  inet.sizeMaxToDownload = 1000;
  TStringErr_i e5;
  EXPECT_FALSE(inet.Descarga_Fichero_HTTP(FileUrl("small.bin").c_str(), 1, unused, TStringNomFitx(small.c_str()), e5,
                                          nullptr, -1));
  EXPECT_EQ(sandbox::ReadFile(small).size(), 5000u);
  // A cancelled monitor ends it with its own text.
  inet.sizeMaxToDownload = 0;
  TMonitorProc stopped;
  stopped.stop.store(true);
  TStringErr_i e6;
  EXPECT_FALSE(inet.Descarga_Fichero_HTTP(FileUrl("r.bin").c_str(), 1, unused, TStringNomFitx(Path("dl/c.bin").c_str()),
                                          e6, &stopped, kSize));
  EXPECT_STREQ(e6.c_str(), "Operation Canceled");
  EXPECT_FALSE(sandbox::Exists(Path("dl/c.bin")));
}

// ---------------------------------------------------------------------------
// An answer that is not the file's bytes never becomes part of the twin: the
// attempt fails and the next one still builds the file exactly.
TEST_F(TInternetVXRPeer, ResumableDownloadKeepsErrorPagesOutOfThePartTwin) {
  mkdir(Path("tmp").c_str(), 0755);
  TStringNomFitx::Set_this_Path_Temp((Dir() + "/tmp/").c_str());
  const int kSize = 1200000;
  const std::string file = R"({"size":1200000,"seed":9)";
  // Partial answers of exactly the missing length, so that only their offset is wrong.
  const std::string rest(700000, 'x');
  // Each list starts with one bad answer and continues with the real file. off.bin claims the
  // range from 0 although bytes from 500000 on were asked for, and norange.bin sends a partial
  // answer without saying where it belongs. Both have the right length, so a check of the size
  // alone would accept them.
  Script(R"({"files":{"ref.bin":)" + file + R"(},
      "e503.bin":[{"status":503,"body":"Service Unavailable"},)" +
         file + R"(,"ranges":true}],
      "old.bin":[{"status":503,"body":"Service Unavailable"},)" +
         file + R"(,"ranges":true}],
      "e404.bin":[{"status":404,"body":"Error 404 - not here"},)" +
         file + R"(,"ranges":true}],
      "e416.bin":[{"status":416,"body":"bad range"},)" +
         file + R"(,"ranges":true}],
      "off.bin":[{"status":206,"headers":{"Content-Range":"bytes 0-699999/1200000"},"body":")" +
         rest + R"("},)" + file + R"(,"ranges":true}],
      "norange.bin":[{"status":206,"body":")" +
         rest + R"("},)" + file + R"(,"ranges":true}]}})");
  TInternetVXR inet(nullptr, nullptr, nullptr);
  TStringErr_i err;
  const std::string ref_path = Path("ref.bin");
  ASSERT_TRUE(inet.DescargaHTTP_VXR_File(FileUrl("ref.bin").c_str(), TStringNomFitx(ref_path.c_str()), err, nullptr));
  const std::string ref = sandbox::ReadFile(ref_path);
  ASSERT_EQ(ref.size(), static_cast<size_t>(kSize));

  // After a 404 the 500000 good bytes stay and the retry continues from them. After a 416, a wrong
  // offset or a missing one the twin itself is in doubt, so it is dropped and the retry asks for
  // the whole file. After a 503 without an earlier twin nothing of the error page may be stored,
  // and the retry starts from the beginning.
  struct Case {
    const char* name;
    int twin;        // good bytes of an earlier attempt (-1: no twin)
    int first_code;  // the failed first attempt's stored code (0: none)
    int twin_after;  // bytes of the twin after it (-1: no twin)
    const char* second_range;
    int old_target;  // bytes of an earlier target, bigger than the file (-1: none)
  } cases[] = {
      {"e503.bin", -1, 503, 0, nullptr, -1},       {"e404.bin", 500000, 404, 500000, "bytes=500000-", -1},
      {"e416.bin", 500000, 416, -1, nullptr, -1},  {"off.bin", 500000, 0, -1, nullptr, -1},
      {"norange.bin", 500000, 0, -1, nullptr, -1}, {"old.bin", -1, 503, 0, nullptr, kSize + 100},
  };
  mkdir(Path("dl").c_str(), 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = Path("dl/") + c.name;
    const std::string part = target + ".part";
    const std::string flag = Dir() + "/tmp/" + c.name + ".flg";
    if (c.twin >= 0) {
      // The twin is a true beginning of the file, so a retry that continues from it can give the
      // right result only if the bad answer added nothing.
      ASSERT_TRUE(sandbox::WriteFile(part, ref.substr(0, static_cast<size_t>(c.twin))));
      // Without the flag file the twin would be ignored and the first request would not ask for a
      // range at all.
      ASSERT_TRUE(sandbox::WriteFile(flag, "filesize=1200000\r\n"));
    }
    const std::string old_target = c.old_target >= 0 ? std::string(static_cast<size_t>(c.old_target), 'o') : "";
    if (c.old_target >= 0) {
      ASSERT_TRUE(sandbox::WriteFile(target, old_target));
    } else {
      unlink(target.c_str());
    }
    DString unused;
    TStringErr_i e1;
    EXPECT_FALSE(inet.Descarga_Fichero_HTTP(FileUrl(c.name).c_str(), 1, unused, TStringNomFitx(target.c_str()), e1,
                                            nullptr, kSize));
    // For the two wrong partial answers the row holds 0, which means that the type and code are
    // not compared; their status of 206 is no error by itself.
    if (c.first_code != 0) {
      EXPECT_EQ(e1.errType, InternetErrorDownloading);
      EXPECT_EQ(e1.errorCode, c.first_code);
    }
    // A failed attempt leaves whatever target there was.
    if (c.old_target >= 0) {
      EXPECT_TRUE(sandbox::ReadFile(target) == old_target);
    } else {
      EXPECT_FALSE(sandbox::Exists(target));
    }
    if (c.twin_after < 0) {
      EXPECT_FALSE(sandbox::Exists(part));
    } else {
      // With 0 the twin has to read as empty, which shows that the text of the 503 page did not
      // get into it.
      EXPECT_TRUE(sandbox::ReadFile(part) == ref.substr(0, static_cast<size_t>(c.twin_after)));
    }

    TStringErr_i e2;
    // The same object and the same files are used again with nothing cleaned up in between, as a
    // user's second try would do.
    ASSERT_TRUE(inet.Descarga_Fichero_HTTP(FileUrl(c.name).c_str(), 1, unused, TStringNomFitx(target.c_str()), e2,
                                           nullptr, kSize))
        << e2.c_str();
    // For old.bin this also shows that the bigger earlier target is replaced as a whole: 100 bytes
    // left over at its end would break the comparison.
    EXPECT_TRUE(sandbox::ReadFile(target) == ref);
    EXPECT_FALSE(sandbox::Exists(part));
    EXPECT_FALSE(sandbox::Exists(flag));
    const std::vector<peers::Json> log = FileEntries(c.name, 2);
    ASSERT_EQ(log.size(), 2u);
    // Entries are written after the answers, so the two may stand in either order. The peer's own
    // count tells which of them is the retry.
    const peers::Json& second = log[0]["hit"].Int() == 2 ? log[0] : log[1];
    EXPECT_EQ(second["hit"].Int(), 2);
    if (c.second_range != nullptr) {
      EXPECT_EQ(second["range"].Str(), c.second_range);
    } else {
      EXPECT_TRUE(second["range"].IsNull());
    }
  }
}

// ---------------------------------------------------------------------------
// Nine redirects are followed, a tenth is not: the GET and the redirect
// resolution keep the same bound.
TEST_F(TInternetVXRPeer, RedirectChainsEndAtTheSameBoundEverywhere) {
  // Builds a chain c0, c1 and so on to c9, whose last link leads to end.bin. Ten redirects are
  // then available, and the starting point decides how many of them a request meets.
  std::string files = R"({"files":{"end.bin":{"content":"the end"})";
  for (int i = 0; i < 10; ++i) {
    const std::string next = i == 9 ? "end.bin" : "c" + std::to_string(i + 1);
    files += ",\"c" + std::to_string(i) + "\":{\"status\":302,\"headers\":{\"Location\":\"/files/" + next + "\"}}";
  }
  Script(files + "}}");
  const struct {
    int redirects;
    bool ok;
  } cases[] = {{1, true}, {8, true}, {9, true}, {10, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirects);
    // Starting at c9 meets one redirect, at c1 nine and at c0 all ten, so a single script covers
    // each case.
    const std::string first = FileUrl("c" + std::to_string(10 - c.redirects));
    TInternetVXR inet(nullptr, nullptr, nullptr);
    DString body;
    TStringErr_i gerr;
    EXPECT_EQ(inet.DescargaHTTP_VXR_Str(first.c_str(), body, gerr, nullptr), c.ok) << gerr.c_str();
    // A chain that is too long leaves the text empty; the body of the last redirect is not handed
    // over as if it were the answer.
    EXPECT_STREQ(body.c_str(), c.ok ? "the end" : "");
    DString final_url;
    TStringErr_i rerr;
    EXPECT_EQ(inet.Resolve_Redirects_HTTP(first.c_str(), final_url, rerr), c.ok) << rerr.c_str();
    if (c.ok) {
      EXPECT_EQ(std::string(final_url.c_str()), FileUrl("end.bin"));
    } else {
      EXPECT_STREQ(rerr.c_str(), "Too much redirects");
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// What was asked for over https is never fetched over plain http: a redirect to
// the stand-in's plain port fails every kind of GET, while a redirect that stays
// on https, and a plain start, still follow.
TEST_F(TInternetVXRPeer, HttpsNeverContinuesOnPlainHttp) {
  // The peer also listens on a plain port and serves the same files there. Following the redirect
  // would therefore succeed and be visible in the log, so a failure can only come from the
  // client's refusal.
  const std::string plain = "http://" + ws_->Text("stats_host") + "/files/a.bin";
  Script(R"({"files":{
      "a.bin":{"content":"final"},
      "down":{"status":302,"headers":{"Location":")" +
         plain + R"("}},
      "stay":{"status":302,"headers":{"Location":"/files/a.bin"}}}})");
  const std::string down = FileUrl("down");
  TInternetVXR inet(nullptr, nullptr, nullptr);
  {
    DString text;
    TStringErr_i err;
    EXPECT_FALSE(inet.DescargaHTTP_VXR_Str(down.c_str(), text, err, nullptr));
    // The text is libcurl's own for a scheme that is not permitted, so the redirect was stopped
    // before any connection to the plain port.
    EXPECT_STREQ(err.c_str(), "cURL_DescargaHTTP_VXR error : Unsupported protocol");
    EXPECT_STREQ(text.c_str(), "");
  }
  {
    const std::string target = Path("f.bin");
    TStringErr_i err;
    EXPECT_FALSE(inet.DescargaHTTP_VXR_File(down.c_str(), TStringNomFitx(target.c_str()), err, nullptr));
    EXPECT_STREQ(err.c_str(), "cURL_DescargaHTTP_VXR error : Unsupported protocol");
    EXPECT_FALSE(sandbox::Exists(target));
  }
  {
    const std::string target = Path("r.bin");
    DString head;
    TStringErr_i err;
    // The size given is the length of "final", so a download that did follow the redirect would
    // have all it expects.
    EXPECT_FALSE(inet.Descarga_Fichero_HTTP(down.c_str(), 1, head, TStringNomFitx(target.c_str()), err, nullptr, 5));
    // This kind of download reports libcurl's number where the two above report its text. 1 is the
    // code for an unsupported protocol, the same cause.
    EXPECT_STREQ(err.c_str(), "Error reading HTTP 1");
    EXPECT_FALSE(sandbox::Exists(target));
  }
  {
    TCurlParameters params;
    params.url = down.c_str();
    // Redirects have to be asked for in this interface. Without the flag the request would end at
    // the 302 and the rule would not be tested.
    params.followRedirects = true;
    TCurlResponse response;
    TStringErr_i err;
    EXPECT_FALSE(TInternetVXR::PerformCurlRequest(params, response, err));
    EXPECT_NE(std::string(err.c_str()).find("with code :1"), std::string::npos) << err.c_str();
    EXPECT_STREQ(response.body.c_str(), "");
  }
  {
    DString final_url;
    TStringErr_i err;
    EXPECT_FALSE(inet.Resolve_Redirects_HTTP(down.c_str(), final_url, err));
    // The resolution handles each redirect itself, so it ends with the status of the answer it
    // would not follow and not with a libcurl code.
    EXPECT_STREQ(err.c_str(), "Error reading HTTP 302");
  }
  // Nothing was asked of the plain port.
  for (const peers::Json& j : ws_->RequestLog("file")) EXPECT_NE(j["server"].Str(), "stats") << j["name"].Str();

  DString text;
  TStringErr_i err;
  ASSERT_TRUE(inet.DescargaHTTP_VXR_Str(FileUrl("stay").c_str(), text, err, nullptr)) << err.c_str();
  EXPECT_STREQ(text.c_str(), "final");
  // A plain start may be redirected (to https or plain http alike).
  DString text2;
  TStringErr_i err2;
  const std::string plain_down = "http://" + ws_->Text("stats_host") + "/files/stay";
  // The script is replaced because "stay" now needs a full http address: a relative one would say
  // nothing about the scheme chosen.
  Script(R"({"files":{"a.bin":{"content":"final"},
      "stay":{"status":302,"headers":{"Location":")" +
         plain + R"("}}}})");
  ASSERT_TRUE(inet.DescargaHTTP_VXR_Str(plain_down.c_str(), text2, err2, nullptr)) << err2.c_str();
  EXPECT_STREQ(text2.c_str(), "final");
}

// A server that accepts and then sends nothing, or one byte at a time, no
// longer holds a transfer: each kind fails by itself once it moved less than
// the deployment's low-speed limit for the stall time (short here), with its
// own error text.
TEST_F(TInternetVXRPeer, StalledOrTricklingTransfersFailByThemselves) {
  const std::string cfg = Path("deployment.cfg");
  // Overwrites the file that SetUp's variable already points to, so a reload is enough. A transfer
  // slower than 1024 bytes per second for one second now fails.
  ASSERT_TRUE(sandbox::WriteFile(
      cfg, "WebHost=" + ws_->Text("host") + "\nCaFile=" + ws_->CaFile() + "\nLowSpeedLimit=1024\nLowSpeedTime=1\n"));
  TDeploymentSettings::Reload();
  const std::string file = Path("up.txt");
  ASSERT_TRUE(sandbox::WriteFile(file, "report"));
  const std::string upload = Base() + "/installwizard/enviaemail.php";
  // The silent plan waits 30 seconds before it sends anything, far longer than the one second
  // allowed. The trickle plan sends one byte every 200 ms, about 5 bytes per second, so data does
  // keep arriving but stays well below 1024.
  struct Case {
    const char* what;
    const char* plan;  // the misbehaviour of the files and of the upload endpoint
  } cases[] = {
      {"silent", R"({"content":"late","delay_ms":30000})"},
      {"trickle", R"({"size":200000,"chunk_bytes":1,"chunk_delay_ms":200})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The upload endpoint needs its own wording of the same misbehaviour. Only the trickle plan
    // contains "size", and that word selects the slow answer; the silent plan gets the delayed
    // one.
    const std::string answer =
        std::string(c.plan).find("size") != std::string::npos
            ? R"({"raw":")" + std::string(4000, 'a') + R"(","chunk_bytes":1,"chunk_delay_ms":200})"
            : std::string(R"({"raw":"late","delay_ms":30000})");
    Script(std::string(R"({"files":{"s.bin":)") + c.plan + R"(},"upload":)" + answer + "}");
    TInternetVXR inet(nullptr, nullptr, nullptr);
    {
      DString text;
      TStringErr_i err;
      EXPECT_FALSE(inet.DescargaHTTP_VXR_Str(FileUrl("s.bin").c_str(), text, err, nullptr));
      EXPECT_STREQ(err.c_str(), "cURL_DescargaHTTP_VXR error : Timeout was reached");
      EXPECT_EQ(err.errType, InternetErrorDownloading);
    }
    {
      const std::string target = Path("s.bin");
      TStringErr_i err;
      EXPECT_FALSE(inet.DescargaHTTP_VXR_File(FileUrl("s.bin").c_str(), TStringNomFitx(target.c_str()), err, nullptr));
      EXPECT_STREQ(err.c_str(), "cURL_DescargaHTTP_VXR error : Timeout was reached");
      EXPECT_FALSE(sandbox::Exists(target));
    }
    {
      const std::string target = Path("r.bin");
      DString head;
      TStringErr_i err;
      // The size is the one the trickle plan announces, and below a million bytes, so no flag file
      // or resumption comes into this case.
      EXPECT_FALSE(inet.Descarga_Fichero_HTTP(FileUrl("s.bin").c_str(), 1, head, TStringNomFitx(target.c_str()), err,
                                              nullptr, 200000));
      // 28 is libcurl's code for a timeout, the same failure the others report as "Timeout was
      // reached".
      EXPECT_STREQ(err.c_str(), "Error reading HTTP 28");
      EXPECT_FALSE(sandbox::Exists(target));
    }
    {
      DString resp;
      TStringErr_i err;
      EXPECT_FALSE(inet.Post_HTTP_VXR_Str(upload.c_str(), "a=1", resp, err, nullptr));
      EXPECT_STREQ(err.c_str(), "URL_PostHTTP_VXR: post failed Timeout was reached (28)");
    }
    {
      DString resp;
      TStringErr_i err;
      EXPECT_FALSE(
          inet.Sube_Fichero_HTTP(upload.c_str(), TStringNomFitx(file.c_str()), "", "file", resp, err, nullptr));
      EXPECT_NE(std::string(err.c_str()).find("upload failed Timeout was reached"), std::string::npos) << err.c_str();
    }
    {
      TCurlParameters params;
      params.url = FileUrl("s.bin").c_str();
      TCurlResponse response;
      TStringErr_i err;
      EXPECT_FALSE(TInternetVXR::PerformCurlRequest(params, response, err));
      EXPECT_NE(std::string(err.c_str()).find("with code :28"), std::string::npos) << err.c_str();
    }
  }
}

// An answer read into memory beyond 64 MiB is refused with a clear error and
// not kept, whether its length is announced or it just keeps coming; an answer
// of exactly the cap still arrives.
TEST_F(TInternetVXRPeer, AnswersBeyondTheCapAreRefused) {
  // The limit under test, repeated here as a number of bytes: 67108864.
  const long long cap = 64LL * 1024 * 1024;
  // The three sizes test both sides of the limit and both ways of noticing it. over.bin announces
  // one byte too many, so it can be refused from its header. endless.bin announces nothing, so the
  // client has to count what arrives.
  Script(R"({"files":{
      "cap.bin":{"size":)" +
         std::to_string(cap) + R"(},
      "over.bin":{"size":)" +
         std::to_string(cap + 1) + R"(},
      "endless.bin":{"size":)" +
         std::to_string(cap + 100000) + R"(,"no_length":true}},
    "upload":{"raw_b64":"","status":200}})");
  TInternetVXR inet(nullptr, nullptr, nullptr);
  for (const char* name : {"over.bin", "endless.bin"}) {
    SCOPED_TRACE(name);
    DString text("pre:");
    TStringErr_i err;
    EXPECT_FALSE(inet.DescargaHTTP_VXR_Str(FileUrl(name).c_str(), text, err, nullptr));
    EXPECT_STREQ(err.c_str(), "answer refused: larger than 64 MiB");
    // What arrived before the refusal is not appended: the caller's string is exactly as it was
    // passed in.
    EXPECT_STREQ(text.c_str(), "pre:");
    TCurlParameters params;
    params.url = FileUrl(name).c_str();
    TCurlResponse response;
    TStringErr_i cerr;
    EXPECT_FALSE(TInternetVXR::PerformCurlRequest(params, response, cerr));
    EXPECT_STREQ(cerr.c_str(), "answer refused: larger than 64 MiB");
    EXPECT_EQ(response.body.strlen(), 0);
    DString head;
    TStringErr_i rerr;
    // Asked for as a text, because the limit concerns answers held in memory.
    EXPECT_FALSE(inet.Descarga_Fichero_HTTP(FileUrl(name).c_str(), 0, head, TStringNomFitx(), rerr, nullptr, 0));
    EXPECT_STREQ(rerr.c_str(), "answer refused: larger than 64 MiB");
    EXPECT_EQ(head.strlen(), 0);
  }
  DString text;
  TStringErr_i err;
  // Exactly 64 MiB must still pass, so the limit is the largest size accepted and not the first
  // one refused.
  ASSERT_TRUE(inet.DescargaHTTP_VXR_Str(FileUrl("cap.bin").c_str(), text, err, nullptr)) << err.c_str();
}
