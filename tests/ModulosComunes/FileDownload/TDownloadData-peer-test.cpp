// One request record, four operations: FuncDownloadData picks exactly one
// operation of the HTTP client by the record, against the web-service
// stand-in, and the peer's request log shows the shape of each request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DownloadFixture.h"
#include "TDownloadData.h"
#include "TMonitorProc.h"
#include "TStringErr.h"

namespace {

// Both the expected multipart bodies and the expected Content-Type header are built from this
// text, so it must match the client's boundary byte for byte.
const char* const kBoundary = "MULTI-PARTS-FORM-DATA-BOUNDARY-PAOSODI";

// A fixture class of its own makes a suite of its own: the peer starts before the first test here
// and stops after the last. The pointer to it is one static shared by the classes derived from
// DownloadPeerTest.
class FuncDownloadDataPeer : public DownloadPeerTest {};

TEST_F(FuncDownloadDataPeer, RecordConstructionAndCopy) {
  TDownloadData d;
  // An untouched record means a GET with resuming enabled and a timeout of 0.
  EXPECT_TRUE(d.url.is_null());
  EXPECT_TRUE(d.filePath.str.is_null());
  EXPECT_TRUE(d.useGet);
  EXPECT_TRUE(d.resumeDownloadEnabled);
  EXPECT_EQ(d.timeout, 0);
  // The values set here differ from the defaults, the two flags included, so a field that a copy
  // forgets is caught below.
  d.url = "u";
  d.resp = "r";
  d.user = "us";
  d.pwd = "pw";
  d.param = "p";
  d.fileParam = "fp";
  d.contentType = "ct";
  d.headers = "h";
  d.fileName = "fn";
  d.filePath = "/a/b";
  d.filePathNoTemp = "/a/c";
  d.useGet = false;
  d.resumeDownloadEnabled = false;
  d.timeout = 9;
  // Two paths are covered: construction of the derived TDownloadDataD from a base record, and
  // plain assignment between base records.
  TDownloadDataD copy(d);
  TDownloadData assigned;
  assigned = d;
  // The casts give both pointers the same type, without which the braced list would not compile as
  // a loop range.
  for (const TDownloadData* c :
       {static_cast<const TDownloadData*>(&copy), static_cast<const TDownloadData*>(&assigned)}) {
    EXPECT_STREQ(c->url.c_str(), "u");
    EXPECT_STREQ(c->resp.c_str(), "r");
    EXPECT_STREQ(c->user.c_str(), "us");
    EXPECT_STREQ(c->pwd.c_str(), "pw");
    EXPECT_STREQ(c->param.c_str(), "p");
    EXPECT_STREQ(c->fileParam.c_str(), "fp");
    EXPECT_STREQ(c->contentType.c_str(), "ct");
    EXPECT_STREQ(c->headers.c_str(), "h");
    EXPECT_STREQ(c->fileName.c_str(), "fn");
    EXPECT_STREQ(c->filePath.nom_total(), "/a/b");
    EXPECT_STREQ(c->filePathNoTemp.nom_total(), "/a/c");
    EXPECT_FALSE(c->useGet);
    EXPECT_FALSE(c->resumeDownloadEnabled);
    EXPECT_EQ(c->timeout, 9);
  }
}

TEST_F(FuncDownloadDataPeer, OneOperationPerRecordShape) {
  Script(R"({"files":{
      "t.txt":{"content":"text body"},
      "f.bin":{"size":90000,"seed":4,"headers":{"Content-Disposition":"attachment; filename=\"served.bin\""}}},
    "upload":{"raw":"answered"}})");
  const std::string source = Path("report.json");
  // These 7 bytes must reach the peer unchanged, wrapped in a form part in one upload row and as
  // the whole body in the other.
  ASSERT_TRUE(sandbox::WriteFile(source, "{\"r\":1}"));

  // useGet and filePath together select the operation. A GET without a path returns the body in
  // resp; with a path the body goes to the file and resp gets the response headers. A POST without
  // a path sends param as its body; with a path it uploads that file. The remaining inputs show
  // what each operation uses or ignores.
  struct Case {
    const char* title;
    bool useGet;
    std::string url;
    std::string filePath;  // empty: text
    const char* param;
    const char* headers;
    const char* presetName;
    // expectations
    const char* kind;  // the peer's log kind
    std::string resp;  // exact, or the prefix when respPrefix
    bool respPrefix;
    // The name expected after the call: taken from Content-Disposition if the record had none,
    // otherwise the preset one. For f.bin that gives served.bin in one row and mine.bin in the
    // other.
    const char* fileName;
    std::string body;  // what the peer received (POST, upload) or the file's content (GET into a file)
  } cases[] = {
      {"text GET", true, FileUrl("t.txt"), "", "ignored=1", "X-Ignored: 1", "", "file", "text body", false, "", ""},
      {"file GET", true, FileUrl("f.bin"), Path("out/f.bin"), "", "", "", "file", "HTTP/1.1 200", true, "served.bin",
       PeerPattern(90000, 4)},
      {"file GET, preset name kept", true, FileUrl("f.bin"), Path("out/g.bin"), "", "", "mine.bin", "file",
       "HTTP/1.1 200", true, "mine.bin", PeerPattern(90000, 4)},
      {"POST", false, UploadUrl(), "", "a=1&b=two", "X-Post: yes", "", "upload", "answered", false, "", "a=1&b=two"},
      {"POST, empty param", false, UploadUrl(), "", "", "", "", "upload", "answered", false, "", ""},
      {"upload, default headers", false, UploadUrl(), source, "name=Ann&mail=a@b.c", "", "", "upload", "answered",
       false, "",
       std::string("\r\n--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nAnn\r\n--" +
           kBoundary + "\r\nContent-Disposition: form-data; name=\"mail\"\r\n\r\na@b.c\r\n--" + kBoundary +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"report.json\"\r\nContent-Type: "
           "application/octet-stream\r\n\r\n{\"r\":1}\r\n--" +
           kBoundary + "--\r\n"},
      {"upload, own headers", false, UploadUrl(), source, "", "Content-Type: application/json\r\nX-Up: 1", "", "upload",
       "answered", false, "", "{\"r\":1}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Emptying the log for each row lets the size check below prove that the record caused exactly
    // one request.
    ws_->ResetLog();
    TDownloadData d;
    d.useGet = c.useGet;
    d.url = c.url.c_str();
    d.filePath = c.filePath.c_str();
    d.param = c.param;
    // This becomes the name of the file's form part in the multipart body, next to the file name
    // report.json, which is the last segment of the source path.
    d.fileParam = "file";
    d.headers = c.headers;
    d.fileName = c.presetName;
    // Credentials are filled in for each row so that the missing Authorization header below means
    // something.
    d.user = "someone";
    d.pwd = "never-sent";
    TStringErr_i err;
    TMonitorProc monitor;
    // A failed call ends the test here, since the later checks need a response and a log entry.
    ASSERT_TRUE(FuncDownloadData(&d, err, &monitor)) << err.c_str();
    EXPECT_TRUE(err.is_null()) << err.c_str();
    if (c.respPrefix) {
      // Searching backwards from position 0 can match only at the start, so this tests a prefix;
      // the rest of the header block varies.
      EXPECT_EQ(std::string(d.resp.c_str()).rfind(c.resp, 0), 0u) << d.resp.c_str();
    } else {
      EXPECT_EQ(std::string(d.resp.c_str()), c.resp);
    }
    EXPECT_STREQ(d.fileName.c_str(), c.fileName);
    const std::vector<peers::Json> log = ws_->RequestLog();
    ASSERT_EQ(log.size(), 1u);
    const peers::Json& e = log[0];
    EXPECT_EQ(e["kind"].Str(), c.kind);
    EXPECT_EQ(e["method"].Str(), c.useGet ? "GET" : "POST");
    // The credentials of the record go nowhere.
    EXPECT_FALSE(e["headers"].Has("Authorization"));
    if (c.useGet && c.filePath.empty()) {
      // A text GET sends no header line of the record.
      EXPECT_FALSE(e["headers"].Has("X-Ignored"));
      // An exact match also shows that param was not appended as a query: "?ignored=1" would make
      // it fail.
      EXPECT_EQ(e["raw_path"].Str(), "/files/t.txt");
    } else if (c.useGet) {
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing 90000 bytes twice.
      EXPECT_TRUE(sandbox::ReadFile(c.filePath) == c.body);
      EXPECT_STREQ(d.contentType.c_str(), "application/octet-stream");
      EXPECT_NE(std::string(d.resp.c_str()).find("Content-Disposition:"), std::string::npos);
    } else {
      EXPECT_EQ(sandbox::ReadFile(e["body_path"].Str()), c.body);
      EXPECT_EQ(e["body_bytes"].Int(), static_cast<int64_t>(c.body.size()));
      const peers::Json& h = e["headers"];
      if (c.filePath.empty()) {
        // The row with empty headers expects an empty text, which is what a header absent from the
        // log reads as.
        EXPECT_EQ(h["X-Post"].Str(), c.headers[0] != '\0' ? "yes" : "");
      } else if (c.headers[0] == '\0') {
        // An empty header text is no header text: the body is announced.
        EXPECT_EQ(h["Content-Type"].Str(), std::string("multipart/form-data; boundary=") + kBoundary);
        EXPECT_TRUE(e["framed"].Bool());
      } else {
        // Header text given by the caller replaces the multipart form: the file is sent bare under
        // the caller's own type, with no boundary around it.
        EXPECT_EQ(h["Content-Type"].Str(), "application/json");
        EXPECT_EQ(h["X-Up"].Str(), "1");
      }
    }
  }
}

TEST_F(FuncDownloadDataPeer, FailuresKeepTheClientsTextsAndTheTimeOutEndsASilentGet) {
  // The slow file is held back for 20000 ms, far longer than the timeout of 1 in its rows, so the
  // client has to give up before "late" arrives.
  Script(R"({"files":{"gone":{"status":404},"slow":{"content":"late","delay_ms":20000}},
             "upload":{"status":500}})");
  const std::string source = Path("s.txt");
  ASSERT_TRUE(sandbox::WriteFile(source, "x"));
  // The rows pair each operation with a failure, and error is matched as a substring because the
  // full text may carry more detail.
  struct Case {
    const char* title;
    bool useGet;
    std::string url;
    std::string filePath;
    int timeout;
    const char* error;  // a part of the error text
  } cases[] = {
      {"404 text", true, FileUrl("gone"), "", 0, "Internet Error 404"},
      {"404 file", true, FileUrl("gone"), Path("out/gone"), 0, "Internet Error 404"},
      {"post 500", false, UploadUrl(), "", 0, "HTTP Post Error Code: 500"},
      {"upload 500", false, UploadUrl(), source, 0, "HTTP Upload Error Code: 500"},
      {"upload of a missing file", false, UploadUrl(), Path("none.txt"), 0, "unable to open file"},
      {"time-out, text", true, FileUrl("slow"), "", 1, "Timeout"},
      {"time-out, file", true, FileUrl("slow"), Path("out/slow"), 1, "Timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TDownloadData d;
    d.useGet = c.useGet;
    d.url = c.url.c_str();
    d.filePath = c.filePath.c_str();
    d.timeout = c.timeout;
    d.fileParam = "file";
    TStringErr_i err;
    // No monitor is passed here, so the error paths must work without one.
    EXPECT_FALSE(FuncDownloadData(&d, err, nullptr));
    EXPECT_NE(std::string(err.c_str()).find(c.error), std::string::npos) << err.c_str();
    // Only a GET has a target that must be absent. In the upload rows filePath is the source, and
    // s.txt has to survive.
    if (!c.filePath.empty() && c.useGet) {
      EXPECT_FALSE(sandbox::Exists(c.filePath));
    }
  }
  TStringErr_i err;
  // A null record must be answered with false and an error text, not dereferenced.
  EXPECT_FALSE(FuncDownloadData(nullptr, err, nullptr));
  EXPECT_FALSE(err.is_null());
}

}  // namespace
