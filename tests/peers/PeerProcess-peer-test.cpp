// Each test peer started from C++, spoken to over loopback, and stopped, with
// nothing of it left behind.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "peers/PeerProcess.h"

namespace {

const char kTestKey[] = "launcher-test-key-0123456789abc";

// Returning any other number than the bytes received makes curl abort the transfer with a write
// error.
size_t Collect(char* data, size_t size, size_t n, void* target) {
  static_cast<std::string*>(target)->append(data, size * n);
  return size * n;
}

// The status is the last response code curl saw, HTTP or FTP; it stays 0 when no reply arrived, so
// check code first.
struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

// Each call uses its own handle, so neither a connection nor a login is shared between two
// fetches. An empty caFile leaves curl's default trust store in force, which the web service test
// uses to provoke a verification failure.
Fetched CurlGet(const std::string& url, const std::string& caFile, const char* userpwd = nullptr,
                curl_slist* quote = nullptr) {
  Fetched f;
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &f.body);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 20L);
  // Keeps curl from using signals for its timeouts, which could disturb the test process.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (!caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
  if (userpwd) curl_easy_setopt(h, CURLOPT_USERPWD, userpwd);
  // These commands are sent after login and before the transfer. The list stays the caller's and
  // must live until the transfer is done.
  if (quote) curl_easy_setopt(h, CURLOPT_QUOTE, quote);
  // Changes to the file's folder with a single CWD instead of one for each path component.
  curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
  f.code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &f.status);
  curl_easy_cleanup(h);
  return f;
}

// Posts the body exactly as given: the multipart header is only a label here, and nothing checks
// that the body has that form.
Fetched CurlPost(const std::string& url, const std::string& caFile, const std::string& body) {
  Fetched f;
  CURL* h = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: multipart/form-data; boundary=B");
  // A header name with no value removes the header, so curl does not pause for a 100 Continue
  // reply before sending the body.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  // With an explicit size curl does not measure the body with strlen. The bytes are not copied
  // either, so body must outlive the transfer.
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &f.body);
  curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  f.code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &f.status);
  curl_easy_cleanup(h);
  // The handle refers to this list during the transfer, so it is freed only afterwards.
  curl_slist_free_all(headers);
  return f;
}

// Reads the first reply line of a plain FTP control connection, and whether
// the server closed the line after it.
bool FirstReplyThenClosed(int port, std::string* line) {
  // The timeout of 5 seconds applies to each receive and keeps a server that holds the line open
  // from hanging the test.
  int fd = peers::ConnectLoopback(port, 5);
  if (fd < 0) return false;
  std::string all;
  char buf[512];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) all.append(buf, static_cast<size_t>(n));
  close(fd);
  *line = all.substr(0, all.find("\r\n"));
  // Zero means an orderly close by the server; a timeout or a reset leaves -1 and gives false.
  return n == 0;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Ends a test by checking that the process, its group and its working folder are all gone. The
// group and the folder are noted before Stop so that they can be looked up after it.
void ExpectStoppedCleanly(peers::PeerProcess& peer) {
  pid_t group = peer.ProcessGroup();
  const std::string workdir = peer.Text("workdir");
  ASSERT_FALSE(workdir.empty());
  EXPECT_TRUE(Exists(workdir));
  EXPECT_TRUE(peer.Stop()) << "the peer did not end by itself with exit code 0";
  EXPECT_FALSE(peer.Running());
  EXPECT_FALSE(peers::PeerProcess::GroupAlive(group));
  EXPECT_FALSE(Exists(workdir)) << "the peer's temporary folder is left behind";
}

TEST(PeerProcess, WebServiceServesVerifiedHttpsAndLogsRequests) {
  peers::PeerProcess peer;
  std::string error;
  ASSERT_TRUE(peers::StartWebService(peer, kTestKey,
                                     R"({"files": {"hello.txt": {"content": "hello peer"},
                                                   "gone.bin": {"status": 404}},
                                         "upload": {"raw": "thanks"}})",
                                     &error))
      << error;
  ASSERT_GT(peer.Port("https_port"), 0);
  ASSERT_GT(peer.Port("stats_port"), 0);
  ASSERT_FALSE(peer.CaFile().empty());
  // The host the peer reports has to carry the same port as its separate port entry.
  EXPECT_EQ(peer.Text("host"), "127.0.0.1:" + std::to_string(peer.Port("https_port")));

  const std::string base = peer.Text("base_url");
  Fetched ok = CurlGet(base + "/files/hello.txt", peer.CaFile());
  ASSERT_EQ(ok.code, CURLE_OK) << curl_easy_strerror(ok.code);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "hello peer");
  EXPECT_EQ(CurlGet(base + "/files/gone.bin", peer.CaFile()).status, 404);
  // Without the peer's own CA file the certificate cannot be verified, so the request fails before
  // any HTTP is exchanged.
  EXPECT_EQ(CurlGet(base + "/files/hello.txt", "").code, CURLE_PEER_FAILED_VERIFICATION);

  Fetched up = CurlPost(base + "/installwizard/enviaemail.php", peer.CaFile(), R"({"EMail":{}})");
  ASSERT_EQ(up.code, CURLE_OK);
  EXPECT_EQ(up.body, "thanks");

  std::vector<peers::Json> files = peer.RequestLog("file");
  ASSERT_EQ(files.size(), 2u);  // the unverified fetch never got past the handshake
  EXPECT_EQ(files[0]["name"].Str(), "hello.txt");
  EXPECT_EQ(files[0]["status"].Int(), 200);
  EXPECT_EQ(files[0]["hit"].Int(), 1);
  EXPECT_EQ(files[1]["status"].Int(), 404);
  bool handshakeLogged = false;
  // The client may return from the failed handshake before the peer has logged it, so the log is
  // polled for about a second: 100 rounds of 10 ms.
  for (int i = 0; i < 100 && !handshakeLogged; ++i) {
    handshakeLogged = !peer.RequestLog("connection_error").empty();
    if (!handshakeLogged) usleep(10000);
  }
  EXPECT_TRUE(handshakeLogged);
  std::vector<peers::Json> uploads = peer.RequestLog("upload");
  ASSERT_EQ(uploads.size(), 1u);
  // The posted text {"EMail":{}} is 12 bytes long.
  EXPECT_EQ(uploads[0]["body_bytes"].Int(), 12);
  EXPECT_EQ(uploads[0]["content_type"].Str(), "multipart/form-data; boundary=B");
  // The same entries are in the log file.
  EXPECT_EQ(peer.ReadLog().size(), peer.RequestLog().size());

  // A new script takes effect in the running peer, without a restart.
  ASSERT_TRUE(peer.SetScript(R"({"files": {"hello.txt": {"content": "changed"}}})"));
  EXPECT_EQ(CurlGet(base + "/files/hello.txt", peer.CaFile()).body, "changed");
  // The peer accepts only an object as its script, so an array is refused.
  EXPECT_FALSE(peer.SetScript("[1]"));
  ASSERT_TRUE(peer.ResetLog());
  EXPECT_TRUE(peer.RequestLog().empty());
  ExpectStoppedCleanly(peer);
}

TEST(PeerProcess, FtpDeviceAnswersTheDeviceSequence) {
  peers::PeerProcess peer;
  std::string error;
  ASSERT_TRUE(peers::StartFtpDevice(peer, {"--reginfo", "devid=CPP-DEV-1"}, &error)) << error;
  const std::string url = "ftp://127.0.0.1:" + std::to_string(peer.Port()) + "/priv/RegInfo.ini";
  const std::string login = "Seyvan:" + peer.Text("password");

  curl_slist* quote = curl_slist_append(nullptr, "SITE CALL PRIV");
  // The SITE command goes ahead of the download in the same session, which is what opens the
  // private folder.
  Fetched reg = CurlGet(url, "", login.c_str(), quote);
  curl_slist_free_all(quote);
  ASSERT_EQ(reg.code, CURLE_OK) << curl_easy_strerror(reg.code);
  EXPECT_NE(reg.body.find("devid=CPP-DEV-1\r\n"), std::string::npos) << reg.body;

  // Without the SITE command the private folder stays shut.
  EXPECT_NE(CurlGet(url, "", login.c_str()).code, CURLE_OK);

  bool sawSite = false;
  for (const peers::Json& e : peer.ReadLog())
    sawSite = sawSite || (e["kind"].Str() == "command" && e["line"].Str() == "SITE CALL PRIV");
  EXPECT_TRUE(sawSite);
  ExpectStoppedCleanly(peer);
}

TEST(PeerProcess, ScriptedFtpSendsItsGreeting) {
  peers::PeerProcess peer;
  std::string error;
  ASSERT_TRUE(peers::StartScriptedFtp(peer, R"({"greeting": "421 Service not available."})", &error)) << error;
  std::string line;
  EXPECT_TRUE(FirstReplyThenClosed(peer.Port(), &line));
  // The line end is cut off by the helper, so only the reply text is compared.
  EXPECT_EQ(line, "421 Service not available.");
  ExpectStoppedCleanly(peer);
}

TEST(PeerProcess, LaunchParamIsMadeWithTheTestKey) {
  std::string param;
  std::string error;
  ASSERT_TRUE(peers::MakeLaunchParam(kTestKey, {"--set", "Idioma=es"}, &param, &error)) << error;
  const std::string prefix = "orvelinstallwizard:";
  ASSERT_EQ(param.compare(0, prefix.size(), prefix), 0) << param;
  std::string envelope = param.substr(prefix.size());
  // Padded Base64 comes in groups of four characters, and the next check limits it to the standard
  // alphabet.
  EXPECT_EQ(envelope.size() % 4, 0u);
  EXPECT_EQ(envelope.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);

  // Opened again with the same key it gives the session back.
  peers::PeerOptions open;
  open.key = kTestKey;
  open.args = {"--open", param};
  std::string out;
  ASSERT_EQ(peers::RunPeerTool("launchparam.py", open, &out), 0) << out;
  peers::Json opened;
  ASSERT_TRUE(peers::Json::Parse(out, opened)) << out;
  peers::Json record;
  // The record is JSON text held in a string of the outer object, so it takes a second parse.
  ASSERT_TRUE(peers::Json::Parse(opened["record"].Str(), record));
  EXPECT_EQ(record["Idioma"].Str(), "es");
  EXPECT_TRUE(record["loginOK"].Bool());

  // Without a key the tool refuses.
  peers::PeerOptions noKey;
  // ChildEnvironment drops a key inherited from the parent, so the refusal does not depend on the
  // environment the tests run in.
  EXPECT_EQ(peers::RunPeerTool("launchparam.py", noKey, &out), 2);
}

TEST(PeerProcess, DestructorStopsThePeerAndFailuresLeaveNothing) {
  pid_t group = -1;
  std::string workdir;
  {
    peers::PeerProcess peer;
    std::string error;
    ASSERT_TRUE(peers::StartFtpDevice(peer, {}, &error)) << error;
    // Both values are copied out because the peer object is gone when they are checked below.
    group = peer.ProcessGroup();
    workdir = peer.Text("workdir");
    EXPECT_TRUE(peers::PeerProcess::GroupAlive(group));
    EXPECT_TRUE(Exists(workdir));
  }
  // Leaving the block ran the destructor, which calls Stop.
  EXPECT_FALSE(peers::PeerProcess::GroupAlive(group));
  EXPECT_FALSE(Exists(workdir));

  peers::PeerProcess noKey;  // the web service refuses to start without a key
  std::string error;
  EXPECT_FALSE(noKey.Start("webservice.py", peers::PeerOptions{}, &error));
  // The interpreter itself did start, so the failure shows as an end of output before the ready
  // line, not as a spawn error.
  EXPECT_NE(error.find("ended before it was ready"), std::string::npos) << error;
  EXPECT_FALSE(noKey.Running());

  peers::PeerProcess missing;
  // Here too python3 is spawned and then ends because it cannot open the script.
  EXPECT_FALSE(missing.Start("no-such-peer.py", peers::PeerOptions{}, &error));
  EXPECT_FALSE(missing.Running());
}

TEST(PeerProcess, JsonReaderReadsTheLogShapes) {
  peers::Json v;
  ASSERT_TRUE(
      peers::Json::Parse(R"({"a": [1, 2.5, -3e2], "s": "x\"\u00e9\ud83d\ude00", "t": true, "n": null, "o": {}})", v));
  EXPECT_EQ(v["a"].Size(), 3u);
  EXPECT_DOUBLE_EQ(v["a"][1].Number(), 2.5);
  EXPECT_EQ(v["a"][2].Int(), -300);
  EXPECT_EQ(v["s"].Str(), "x\"\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_TRUE(v["t"].Bool());
  EXPECT_TRUE(v["n"].IsNull());
  // Looking up an absent member gives a null value, the same as a member that is null.
  EXPECT_TRUE(v["missing"].IsNull());
  EXPECT_TRUE(v["o"].IsObject());
  std::string error;
  // In turn: an unclosed object, a trailing comma, a missing colon, an unclosed string, a cut
  // literal, and text after the value.
  for (const char* bad : {"{", "[1,]", "{\"a\" 1}", "\"open", "tru", "{} x"}) {
    EXPECT_FALSE(peers::Json::Parse(bad, v, &error)) << bad;
  }
  peers::Json back;
  ASSERT_TRUE(peers::Json::Parse(peers::Json::Quote("line\r\n\"q\"\\\x01"), back));
  EXPECT_EQ(back.Str(), "line\r\n\"q\"\\\x01");
}

}  // namespace
