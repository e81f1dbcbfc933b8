// The HTTP client's parts that need no network: constructed state, response-code
// judgement, header extraction, the write and progress callbacks, the progress
// formats and their validation, the retry rule of resume mode, flag-file names,
// the TLS settings check over the registry store.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "TFicheroVXR.h"
#include "TInternetVXR.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "platform/registry.h"

namespace {

TEST(TInternetVXR, ConstructedState) {
  // Only the address of this int matters: the constructor takes an opaque window pointer, and the
  // test checks that the same pointer comes back in hWndPpal.
  int window = 0;
  TInternetVXR inet("user", "secret", &window);
  EXPECT_FALSE(inet.usar_sockets_proxy);
  EXPECT_FALSE(inet.usar_sockets_directamente);
  EXPECT_FALSE(inet.config_time_outs);
  EXPECT_EQ(inet.segs_timeout, 240);
  EXPECT_EQ(inet.sconexion, 0);
  EXPECT_STREQ(inet.user_agent.c_str(), "Orvela");
  EXPECT_EQ(inet.sizeMaxToDownload, 0);
  EXPECT_EQ(inet.Get_FPos(), 0);
  // -1 stands for a size not yet known, the same value ReadFileSize gives when the headers carry
  // no length, so it can't be confused with an empty file of size 0.
  EXPECT_EQ(inet.Get_FileSize(), -1);
  EXPECT_STREQ(inet.Get_FlagFile().nom_total(), "");
  EXPECT_EQ(inet.hInter, nullptr);
  EXPECT_EQ(inet.hWndPpal, &window);
  EXPECT_STREQ(inet.user, "user");
  EXPECT_STREQ(inet.pasw, "secret");
  EXPECT_FALSE(inet.Socket.abierto);
  EXPECT_FALSE(inet.mngr_connected);
  EXPECT_FALSE(inet.Is_Resume_Download());
  inet.Set_Resume_Download(true);
  EXPECT_TRUE(inet.Is_Resume_Download());
  EXPECT_FALSE(inet.rd_error_download);
  EXPECT_EQ(inet.rd_tries, 0);
  EXPECT_STREQ(inet.Get_Last_Error().c_str(), "");
  EXPECT_STREQ(inet.Get_Head().c_str(), "");
  EXPECT_STREQ(TInternetVXR::SSL_CERTIFICATE_FILE, "cacert.pem");
}

// The rows sit on both edges of the range: 199 and 300 fail while 200 and 299 pass. Zero, which
// Extract_HTTP_Response returns for unreadable text, must also count as a failure.
TEST(TInternetVXR, SuccessIsTwoHundredToTwoNinetyNine) {
  const struct {
    int code;
    bool ok;
  } cases[] = {{199, false}, {200, true},  {204, true}, {299, true},
               {300, false}, {404, false}, {0, false},  {-200, false}};
  for (const auto& c : cases) EXPECT_EQ(TInternetVXR::IsSuccessHTTPResponse(c.code), c.ok) << c.code;
}

// Both extractors take the last match in the text, ignore the case of header names and trim
// surrounding blanks. The filename search is not tied to Content-Disposition: in the third row,
// the one in the X header replaces plain.bin. Quotes are stripped but inner spaces stay, as in "a
// b.zip", and a name made only of blanks gives an empty string.
TEST(TInternetVXR, HeaderExtraction) {
  const struct {
    const char* text;
    const char* filename;
    const char* contenttype;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Type: text/plain \r\n\r\n", "", "text/plain"},
      {"Content-Disposition: attachment; filename=\"a b.zip\"\r\n", "a b.zip", ""},
      {"Content-Disposition: attachment; filename=plain.bin\r\nX: filename=\"second.bin\"\n", "second.bin", ""},
      {"Content-Type: a/b\r\nHTTP/1.1 200 OK\r\nContent-Type:  c/d  \r\n", "", "c/d"},
      {"", "", ""},
      {"filename=   ", "", ""},
      {"HTTP/2 200\r\ncontent-type: text/html; charset=utf-8\r\n\r\n", "", "text/html; charset=utf-8"},
      {"CONTENT-TYPE:a/b\ncontent-disposition: attachment; filename=\"x.zip\"\n", "x.zip", "a/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(Extract_Filename_Headers(c.text).c_str(), c.filename);
    EXPECT_STREQ(Extract_ContentType_Headers(c.text).c_str(), c.contenttype);
  }
  EXPECT_STREQ(Extract_Filename_Headers(nullptr).c_str(), "");

  // Two header blocks in one text, as left by a followed redirect. The status and length must come
  // from the final response, so 200 and 1234 win over 302 and 0.
  const char* head =
      "HTTP/1.1 302 Found\r\nLocation: /x\r\ncontent-length: 0\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length:  1234 \r\n\r\n";
  DString v;
  EXPECT_TRUE(TInternetVXR::Extract_Header_Field(head, "Content-Length", v));
  EXPECT_STREQ(v.c_str(), "1234");
  // Location exists only in the first block, so the search covers the whole text and a later block
  // without the field does not hide it.
  EXPECT_TRUE(TInternetVXR::Extract_Header_Field(head, "location", v));
  EXPECT_STREQ(v.c_str(), "/x");
  // A field name has to match in full; the prefix "Content" must not pick up Content-Length.
  EXPECT_FALSE(TInternetVXR::Extract_Header_Field(head, "Content", v));
  EXPECT_EQ(TInternetVXR::Extract_HTTP_Response(head), 200);
  EXPECT_EQ(TInternetVXR::Extract_HTTP_Response("garbage"), 0);
  EXPECT_EQ(TInternetVXR::ReadFileSize(head), 1234);
  EXPECT_EQ(TInternetVXR::ReadFileSize("HTTP/1.1 200 OK\r\n"), -1);
  // The scheme is found even when other text comes before it.
  EXPECT_TRUE(TInternetVXR::Separa_URL("x https://h"));
  EXPECT_FALSE(TInternetVXR::Separa_URL(nullptr));
}

// These follow the libcurl write convention: the return value is the number of bytes handled, size
// times count, and any other number aborts the transfer.
TEST(TInternetVXR, WriteCallbacks) {
  DString target("a");
  char chunk[] = {'b', 'c', '\0', 'd'};
  EXPECT_EQ(writeString(chunk, 1, 4, &target), 4u);
  EXPECT_STREQ(target.c_str(), "abc");
  // With no target string the bytes are dropped but still reported as handled, 2 * 2 = 4, so the
  // transfer goes on.
  EXPECT_EQ(writeString(chunk, 2, 2, nullptr), 4u);
  // Without a file the transfer is stopped.
  EXPECT_EQ(writeFile(chunk, 1, 4, nullptr), 0u);
}

TEST(TInternetVXR, ProgressCallbackFillsTheMonitor) {
  EXPECT_EQ(progress_func(nullptr, 100, 50, 0, 0), 0);
  TMonitorProc m;
  // Byte counts are stored in the monitor as whole Kb: 10 MB becomes 10240 and 3 MB plus 500 bytes
  // becomes 3072, the remainder being cut off. The last two arguments are upload counts and must
  // leave the monitor's figures alone.
  EXPECT_EQ(progress_func(&m, 10 * 1024 * 1024, 3 * 1024 * 1024 + 500, 7, 7), 0);
  EXPECT_EQ(m.pasostot.load(), 10 * 1024);
  EXPECT_EQ(static_cast<long long>(m.npasos), 3 * 1024);
  std::string text = m.Texto_Proceso(false, 1).c_str();
  EXPECT_NE(text.find(" of "), std::string::npos) << text;
  // An unknown total keeps the last one.
  EXPECT_EQ(progress_func(&m, 0, 4 * 1024 * 1024, 0, 0), 0);
  EXPECT_EQ(m.pasostot.load(), 10 * 1024);

  TMonitorProc small;
  // A total below 1024 bytes rounds down to 0 Kb, which leaves the monitor without a known total.
  // The text checked below therefore uses the format with a single number.
  EXPECT_EQ(progress_func(&small, 1000, 0, 0, 0), 0);
  EXPECT_EQ(small.pasostot.load(), 0);
  EXPECT_EQ(progress_func(&small, 0, 5 * 1024, 0, 0), 0);
  EXPECT_STREQ(small.Texto_Proceso(false, 1).c_str(), "5 Kb transferred");

  LogCapture cap(8);
  m.Cancelar();
  // A non-zero return is how a libcurl progress callback asks for the transfer to be aborted, so
  // cancelling the monitor takes effect at the next progress call.
  EXPECT_EQ(progress_func(&m, 100, 50, 0, 0), 1);
  EXPECT_TRUE(cap.Contains("Download cancelled"));
  CancelInternet(&small);
  EXPECT_TRUE(small.stop.load());
  CancelInternet(nullptr);
}

// The first format must hold exactly one plain integer conversion and the second exactly four %s.
// Widths, precisions and %% are accepted. Length modifiers, a * width, %n and a lone % at the end
// are refused, since a printf-style call would then read or write arguments that don't match.
TEST(TInternetVXR, ProgressFormatsAreValidated) {
  const struct {
    const char* f1;
    const char* f2;
    bool ok1;
    bool ok2;
  } cases[] = {
      {"%d KB", "%s %s de %s %s", true, true},   {"%i KB (%%)", "%s%s/%s%s", true, true},
      {"%5d KB", "%-3s %s %s %.2s", true, true}, {"%s KB", "%s %s %s", false, false},
      {"%d %d", "%s %s %s %s %s", false, false}, {"KB", "%d %s %s %s", false, false},
      {"%ld KB", "%s %s %s %ls", false, false},  {"%*d", "%s %s %s %n", false, false},
      {"%d %", "%s %s %s %", false, false},      {nullptr, nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.f1 != nullptr ? c.f1 : "(null)");
    // Puts known formats back before each row, so that a refused one can be seen to leave the
    // previous text in place.
    TInternetVXR::SetIdiomaMsgs("%d Kb transferred", "%s %s of %s %s transferred");
    LogCapture cap(8);
    TInternetVXR::SetIdiomaMsgs(c.f1, c.f2);
    EXPECT_STREQ(TInternetVXR::GetIdiomaMsg1().c_str(), c.ok1 ? c.f1 : "%d Kb transferred");
    EXPECT_STREQ(TInternetVXR::GetIdiomaMsg2().c_str(), c.ok2 ? c.f2 : "%s %s of %s %s transferred");
    EXPECT_EQ(cap.Contains("progress format 1 refused"), !c.ok1);
    EXPECT_EQ(cap.Contains("progress format 2 refused"), !c.ok2);
  }
  // The formats are static and outlive this test; the progress test compares its text with these
  // defaults.
  TInternetVXR::SetIdiomaMsgs("%d Kb transferred", "%s %s of %s %s transferred");
}

// The agent name is taken over when an object is constructed, so a later SetUserAgent does not
// reach objects that already exist.
TEST(TInternetVXR, UserAgentOfLaterObjects) {
  TInternetVXR before(nullptr, nullptr, nullptr);
  TInternetVXR::SetUserAgent("Downloader/9");
  TInternetVXR after(nullptr, nullptr, nullptr);
  EXPECT_STREQ(before.user_agent.c_str(), "Orvela");
  EXPECT_STREQ(after.user_agent.c_str(), "Downloader/9");
  EXPECT_STREQ(TInternetVXR::GetUserAgent().c_str(), "Downloader/9");
  // The name is shared by the whole process, and the constructed-state test expects this default.
  TInternetVXR::SetUserAgent("Orvela");
}

// A 404 or a stop by the user ends the attempts and leaves the counter and error flag untouched.
// Otherwise a resumable error raises the counter, 0 to 1 and then 1 to 2. At 2 the tries are used
// up, and both counter and flag are reset for the next download.
TEST(TInternetVXR, RetryRuleOfResumeMode) {
  // rd_error_download set by a transfer that can resume: up to two more attempts.
  const struct {
    const char* message;
    bool stopped;
    bool error_download;
    int tries_before;
    bool again;
    int tries_after;
    bool error_after;
  } cases[] = {
      {"Internet Error 404", false, true, 0, false, 0, true},
      {"x", true, true, 1, false, 1, true},
      {"Error reading HTTP 18", false, true, 0, true, 1, true},
      {"Error reading HTTP 18", false, true, 1, true, 2, true},
      {"Error reading HTTP 18", false, true, 2, false, 0, false},
      {"Internet Error 500", false, false, 2, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TInternetVXR inet(nullptr, nullptr, nullptr);
    inet.rd_error_download = c.error_download;
    inet.rd_tries = c.tries_before;
    TMonitorProc m;
    m.stop.store(c.stopped);
    TStringErr_i err;
    err = c.message;
    // Starts as the opposite of the expected result, so the row fails if RD_New_Try leaves the
    // flag unwritten.
    bool again = !c.again;
    inet.RD_New_Try(err, again, &m);
    EXPECT_EQ(again, c.again);
    EXPECT_EQ(inet.rd_tries, c.tries_after);
    EXPECT_EQ(inet.rd_error_download, c.error_after);
    // The error is cleared exactly when another try follows; on giving up, the message has to
    // survive for the caller.
    EXPECT_EQ(err.is_null(), c.again);
  }
}

// Points the configuration folder at the sandbox for each test. The base is set up first because
// Dir() comes from it, and the variable is released before the base is torn down.
class TInternetVXRFiles : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    env_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Dir().c_str());
  }
  void TearDown() override {
    env_.reset();
    SandboxedTest::TearDown();
  }
  std::unique_ptr<ScopedEnv> env_;
};

TEST_F(TInternetVXRFiles, FlagFileLivesInTheTemporaryFolder) {
  TStringNomFitx::Set_this_Path_Temp((Dir() + "/tmp/").c_str());
  // The flag file keeps the full name of the download, extension included, and adds .flg; its own
  // folder, maps, is replaced by the temporary one.
  const TStringNomFitx flag = TInternetVXR::GetFlagFileName(TStringNomFitx((Dir() + "/maps/europe.zip").c_str()));
  EXPECT_EQ(std::string(flag.nom_total()), Dir() + "/tmp/europe.zip.flg");
}

// Content alone is not enough: the last row begins like the first but is 3009 bytes long and is
// taken as a real download. A bare <html> tag does not count either, and a missing file gives
// false.
TEST_F(TInternetVXRFiles, ErrorPagesAreRecognised) {
  const struct {
    std::string content;
    bool is404;
  } cases[] = {
      {"Error 404 not found", true}, {"<!DOCTYPE html><p>gone</p>", true},          {"<html>", false},
      {"PK\x03\x04", false},         {"Error 404" + std::string(3000, ' '), false},
  };
  for (const auto& c : cases) {
    const std::string f = Path("page.bin");
    ASSERT_TRUE(sandbox::WriteFile(f, c.content));
    EXPECT_EQ(TInternetVXR::Fichero_es_404(TStringNomFitx(f.c_str())), c.is404) << c.content.substr(0, 20);
  }
  EXPECT_FALSE(TInternetVXR::Fichero_es_404(TStringNomFitx(Path("missing").c_str())));
}

TEST_F(TInternetVXRFiles, TlsSettingsCheck) {
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  TStringErr_i none;
  // Must run before the key is created: with no settings stored the check passes.
  EXPECT_TRUE(TInternetVXR::CheckTLSInternetOptions(none));
  ASSERT_EQ(plat::RegCreateKey(HKEY_CURRENT_USER, key), 0);
  const struct {
    uint32_t bits;
    bool ok;
    const char* text;
  } cases[] = {
      {0xA80, true, ""},
      {0x800, false, "TLS v1.1 not activated in Internet Options"},
      {0x200, false, "TLS v1.2 not activated in Internet Options"},
      {0x0, false, "TLS v1.1 not activated in Internet Options\r\nTLS v1.2 not activated in Internet Options"},
  };
  for (const auto& c : cases) {
    // The store takes a REG_DWORD as its four raw bytes, so the number is copied in memory order
    // rather than written as text.
    std::string data(4, '\0');
    std::memcpy(data.data(), &c.bits, 4);
    ASSERT_EQ(plat::RegSetValue(HKEY_CURRENT_USER, key, "SecureProtocols", REG_DWORD, data), 0);
    TStringErr_i err;
    EXPECT_EQ(TInternetVXR::CheckTLSInternetOptions(err), c.ok) << c.bits;
    EXPECT_STREQ(err.c_str(), c.text);
  }
}

}  // namespace
