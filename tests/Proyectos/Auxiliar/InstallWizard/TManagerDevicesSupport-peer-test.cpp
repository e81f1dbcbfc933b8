// One try of the support report against the web-service stand-in's upload
// endpoint: the text report byte for byte, the JSON members in order, the zip
// carried as upper-case hexadecimal, the zip's entries for a folder device, a
// desktop installation, the MTP folder fake and the pyftpdlib Wi-Fi device;
// the failures (an upload answered 500, a zip that cannot be made or is too
// large) and the clean-up after every try.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ModulosComunes/MtpFakeFixture.h"
#include "SessionGlobals.h"
#include "SupportZipFixture.h"
#include "TDeploymentSettings.h"
#include "TFicheroVXR_FTP.h"
#include "TInternetVXR.h"
#include "TListStorageElements.h"
#include "TManagerComm.h"
#include "TManagerDevices.h"
#include "TManagerUtils.h"
#include "TMonitorProc.h"
#include "TRegistra.h"
#include "TStringNomFitx.h"
#include "TVXRSesionFTP.h"
#include "TraceLines.h"
#include "VersionOrvel.h"
#include "WebServiceFixture.h"
#include "WizardFrameFixture.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "peers/PeerProcess.h"
#include "platform/mtp.h"

namespace {

// Each test lays out files in the sandbox drives, runs a try through the frame's TManagerDevices
// and then compares what the web service logged with the zip and JSON files the try left on disk.
// The service process is shared by the suite, while the frame, the MTP fake, the FTP session and
// the deployment settings belong to one test. Script has to run before a try whose uploads are
// counted from zero, since it also empties the request log. Paths, report clock, zip limit and
// session globals are process-wide, so TearDown puts them back.
const char* const kKey = "support report test key 01234AB";

using supportzip::kStamp;
using supportzip::ReadZip;
using supportzip::ZipListing;

const std::string kCrLf = "\r\n";
std::string Rule() { return std::string(132, '_'); }
// The four widths are given one by one because the title lines are not all as wide as the rule.
// "current error" with 41, 7, 6 and 65 gives 41+7+13+6+65 = 132, the rule's width, while
// "orvela.log" in LogPart gives 41+7+10+7+65 = 130.
std::string TitleLine(const std::string& t, int before, int b1, int b2, int after) {
  return std::string(static_cast<size_t>(before), '_') + std::string(static_cast<size_t>(b1), ' ') + t +
         std::string(static_cast<size_t>(b2), ' ') + std::string(static_cast<size_t>(after), '_');
}
// Begins with a line break and ends without one, so whatever follows has to bring its own. The
// "Error:" text in the first test is joined directly to the next section for that reason.
std::string Section(const std::string& t, int before, int b1, int b2, int after) {
  return kCrLf + Rule() + kCrLf + TitleLine(t, before, b1, b2, after) + kCrLf + Rule();
}
// Unlike Section, it has no line break in front, and the log's bytes start right behind the second
// rule. A log that begins with a byte order mark therefore shows it on the rule's own line. Two
// line breaks close the part, whether or not the log ended with one.
std::string LogPart(const std::string& title, const std::string& contents) {
  return Rule() + kCrLf + TitleLine(title, 41, 7, 7, 65) + kCrLf + Rule() + contents + kCrLf + kCrLf;
}

// Writes the high half of each byte first: "PK" is 0x50 0x4B and becomes "504B". The loop variable
// is unsigned because a plain char of 0x80 or more could be negative and index in front of the
// digit table.
std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

// Fixture for a whole try: it gives the frame sandbox folders for application data, temporary
// files and documents, plus the service to send to. The FTP device and its session are started
// only by the tests that need them, so the clean-up has to cope with both being absent.
class SupportReport : public wizardframe::FrameTest {
 protected:
  static void SetUpTestSuite() { webservice_fixture::StartForSuite(ws_, kKey); }
  static void TearDownTestSuite() { webservice_fixture::StopForSuite(ws_); }

  void SetUp() override {
    FrameTest::SetUp();
    ASSERT_NE(ws_, nullptr);
    for (const char* d : {"c/data/SeyvanDownloader/temp", "c/home/ana/Documents", "mtp", "c/Vessa/Data", "c/Vessa/Maps",
                          "e/Seyvan", "e/Maps"}) {
      Mk(d);
    }
    // Read before the next line replaces it, as TearDown can only restore the temporary path from
    // this copy.
    old_temp_ = TStringNomFitx::Ret_Path_Temp().c_str();
    TStringNomFitx::Set_this_Path_Temp("C:/data/SeyvanDownloader/temp/");
    TStringNomFitx::Set_this_Path_MyDocuments(Path("c/home/ana/Documents").c_str());
    // The extra lines set the FTP timeouts for the session with the Wi-Fi device. They take effect
    // with the reload below, so they have to be in the file before it.
    deployment_ = webservice_fixture::PointDeploymentAt(*ws_, Path("deployment.cfg"), kKey,
                                                        "FtpConnectTimeout=5000\nFtpReceiveTimeout=20000\n");
    ASSERT_NE(deployment_, nullptr);
    TDeploymentSettings::Reload();
    server_www_com = ws_->Text("host").c_str();
    fake_ = AttachMtpFake(Path("mtp"));
    // The names of the device reports in the zip end in a time stamp. With a fixed clock that
    // ending is the constant kStamp, and the tests can compare whole entry names.
    TManagerUtils_base::SetReportClock(&supportzip::FixedClock);
    Script("{}");
    // Built last, once the paths, the deployment settings, the MTP fake and the service's script
    // are in place.
    MakeFrame();
  }
  void TearDown() override {
    frame_.reset();
    // Push_VXRSesionFTP was given the raw pointer, so the session is taken out of TFicheroVXR_FTP
    // before it is destroyed. It then goes before the TInternetVXR it was initialised with, and
    // the device process stops last.
    if (session_) TFicheroVXR_FTP::Cancel_VXRSesionFTP(session_.get());
    session_.reset();
    inet_.reset();
    dev_.Stop();
    DetachMtpFake(fake_, Path("none"));
    TManagerUtils_base::SetReportClock(nullptr);
    // Takes back the limit of 10 bytes that one test sets; left in place, it would make the later
    // tests' zips too large.
    TManagerUtils_base::SetMaxReportZipBytes(0);
    ResetSessionGlobals();
    deployment_.reset();
    TDeploymentSettings::Reload();
    TStringNomFitx::Set_this_Path_MyDocuments("");
    TStringNomFitx::Set_this_Path_Temp(old_temp_.c_str());
    FrameTest::TearDown();
  }

  void Mk(const std::string& rel) const { MakeFoldersBelow(Dir(), rel); }
  void Put(const std::string& rel, const std::string& bytes) const { ASSERT_TRUE(PutBelow(Dir(), rel, bytes)) << rel; }
  // A failed ASSERT leaves only this helper, not the test that called it. The log is emptied after
  // the script is set, so Uploads() counts from the latest Script call.
  void Script(const std::string& json) {
    std::string error;
    ASSERT_TRUE(ws_->SetScript(json, &error)) << error;
    ws_->ResetLog();
  }
  std::vector<peers::Json> Uploads() const { return ws_->RequestLog("upload"); }

  // The Wi-Fi device, logged in and serving "FTP1:" paths.
  void StartWifiDevice() {
    std::string error;
    ASSERT_TRUE(peers::StartFtpDevice(dev_, {}, &error)) << error;
    inet_ = std::make_unique<TInternetVXR>("", "", nullptr);
    session_ = std::make_unique<TVXRSesionFTP>();
    TStringErr_i err;
    ASSERT_TRUE(session_->Init(*inet_, "127.0.0.1", "Seyvan", dev_.Text("password").c_str(), err, true, dev_.Port()))
        << err.c_str();
    DString resp;
    ASSERT_TRUE(session_->DoFtpCommand(true, "CALL PRIV", resp));
    // Makes the session available to "FTP1:" paths, which is why login and command have to succeed
    // first. The fixture keeps the ownership.
    TFicheroVXR_FTP::Push_VXRSesionFTP(session_.get());
  }

  // Every kind of unit, each with its program folder.
  void FourUnits() {
    // The map files exist to show what stays out: the zip is expected to hold the data folder of
    // the desktop unit, but neither a.rtmap nor b.rtmap. The Wi-Fi unit has no files here, as its
    // own come from the FTP device's root folder.
    Put("c/Vessa/Data/gps.ini", "[Directorios]\r\nMapas=C:/Vessa/Maps\r\n");
    Put("c/Vessa/Data/notes.txt", "notes of the desktop");
    Put("c/Vessa/Maps/a.rtmap", "map bytes");
    Put("e/Seyvan/gps.ini", "[Directorios]\r\nMaps=E:/Maps\r\n");
    Put("e/Seyvan/RegInfo.ini", "devid=E1\r\nproduct=Alder\r\n");
    Put("e/Maps/b.rtmap", "another map");
    Put("mtp/Phone/Internal/Seyvan/gps.ini", "[Phone] maps=/a");
    Put("mtp/Phone/Internal/Seyvan/RegInfo.ini", "devid=PHONE1\r\n");
    StartWifiDevice();
    VectorS<TProduct> devices(5, 5);
    devices.Anyade(supportzip::Desktop("Orvela Vessa : C", "C:/Vessa/Data/gps.ini", "C:/Vessa/Data,C:/Vessa/Maps"), -1);
    devices.Anyade(supportzip::Handheld("Seyvan Alder : E", "E:/Seyvan/gps.ini", "E:/Seyvan,E:/Maps"), -1);
    devices.Anyade(supportzip::Handheld("Android : Phone", "WPD:\\Phone\\Internal\\Seyvan\\gps.ini",
                                        "WPD:\\Phone\\Internal\\Seyvan", true),
                   -1);
    devices.Anyade(supportzip::Handheld("iPhone : FTP1", "FTP1:/priv/gps.ini", "FTP1:/Maps,FTP1:/Data", false, true),
                   -1);
    // The records are set by hand, so the try finds them filled and has no need to scan the units.
    Utils().SetDevicesV(devices);
  }

  void TwoProducts() {
    VectorS<TProduct> products(5, 5);
    TProduct a;
    a.name = "Spain Maps";
    a.description = "Roads of Spain";
    TProductLink l;
    l.url = "https://example.test/files/spain.zip";
    l.installPath = "/documents/Maps/";
    l.name = "spain";
    l.fileName = "spain.zip";
    l.optional = false;
    l.download = true;
    l.overwrite = true;
    // Larger than 32 bits can hold (4294967295 at most), so a size cut short on its way to the
    // report would show up in the text.
    l.size = 123456789012LL;
    l.md5 = "0123456789ABCDEF0123456789ABCDEF";
    // The same object is changed and added again below. The url is not set a second time, which is
    // why the expected text shows spain.zip's address for the radars link too.
    a.links.Anyade(l, -1);
    l.name = "radars";
    l.fileName = "radars.txt";
    l.installPath = "/documents/Radars/";
    l.optional = true;
    l.download = false;
    l.overwrite = false;
    l.size = 0;
    l.md5 = "";
    a.links.Anyade(l, -1);
    products.Anyade(a, -1);
    // A product without links, so that the report's text for one is covered: name, description and
    // nothing between them and the closing blank line.
    TProduct b;
    b.name = "Empty bundle";
    b.description = "";
    products.Anyade(b, -1);
    Utils().SetProductsV(products);
  }

  // The zip and the JSON lie in a folder beside the application-data folder, not inside it, so a
  // second try does not find the first one's zip among the files to pack.
  std::string ZipNative() const { return Path("c/data/SeyvanDownloader_Env/ovwdata/orvelalogs.zip"); }
  std::string JsonNative() const { return Path("c/data/SeyvanDownloader_Env/ovwdata/orvelalogs.json"); }
  // The files of the application-data folder, sorted (the zip takes each of
  // them; besides the test's own, the offline statistics the session saved).
  std::vector<std::string> AppDataFiles() const {
    // FilesBelow also returns files of subfolders, written with a slash. Only names without one
    // are kept, which leaves out whatever lies in temp.
    std::vector<std::string> all, out;
    supportzip::FilesBelow(Path("c/data/SeyvanDownloader"), "", all);
    for (const std::string& f : all) {
      if (f.find('/') == std::string::npos) out.push_back(f);
    }
    return supportzip::Sorted(out);
  }
  std::vector<std::string> TempLeft() const {
    std::vector<std::string> out;
    supportzip::FilesBelow(Path("c/data/SeyvanDownloader/temp"), "", out);
    return out;
  }

  static peers::PeerProcess* ws_;
  std::shared_ptr<plat::MtpFakeTransport> fake_;
  // Stays unstarted in the tests that use no Wi-Fi device; TearDown calls Stop on it all the same.
  peers::PeerProcess dev_;
  std::unique_ptr<TInternetVXR> inet_;
  std::unique_ptr<TVXRSesionFTP> session_;

 private:
  std::unique_ptr<ScopedEnv> deployment_;
  std::string old_temp_;
};

peers::PeerProcess* SupportReport::ws_ = nullptr;

// ---------------------------------------------------------------------------

TEST_F(SupportReport, OneTryCarriesTheTextTheJsonAndTheZip) {
  // The byte order mark, the quotes, the backslash and the tab are there for the JSON escaping:
  // the text has to come back from the body with each of them unchanged.
  const std::string log = "\xEF\xBB\xBF\r\nfirst line\r\nsecond line with \"quotes\" and a \\ and a tab\t.\r\n";
  const std::string old = "rotated line\r\n";
  Put("c/data/SeyvanDownloader/orvela.log", log);
  Put("c/data/SeyvanDownloader/orvela.old", old);
  Put("c/data/SeyvanDownloader/StorageElements.ini", "[General]\r\nx=1\r\n");
  FourUnits();
  TwoProducts();
  Utils().SeteMail("ana@example.test");
  TManagerDevices& dev = Devices();

  LogCapture cap;
  ASSERT_TRUE(dev.OnButtonSupportManageSendLogs());
  const std::vector<peers::Json> ups = Uploads();
  ASSERT_EQ(ups.size(), 1u);
  const peers::Json& up = ups[0];
  EXPECT_TRUE(up["problems"].Items().empty()) << up["problems"][0].Str();
  // A plain JSON body under the upload's multipart headers.
  EXPECT_EQ(up["content_type"].Str().rfind("multipart/form-data; boundary=", 0), 0u) << up["content_type"].Str();
  EXPECT_FALSE(up["framed"].Bool());
  const std::string body = sandbox::ReadFile(up["body_path"].Str());
  // The body sent is the JSON file on disk byte for byte, so the checks on the raw body below hold
  // for the file too.
  EXPECT_EQ(body, sandbox::ReadFile(JsonNative()));

  // The JSON members in their order, unformatted.
  const std::string head =
      R"({"EMail":{"To":{"app":"Downloader","ver":"_208","err":"_0_73001"},"subject":"Seyvan Downloader Support: ana@example.test","body":")";
  // Compared as raw text, because a parsed document would no longer show the spacing between the
  // members.
  EXPECT_EQ(body.substr(0, head.size()), head);
  const peers::Json& rep = up["report"];
  std::vector<std::string> keys;
  for (const auto& m : rep["email_keys"].Items()) keys.push_back(m.Str());
  EXPECT_EQ(keys, (std::vector<std::string>{"To", "subject", "body", "provider", "attachments"}));
  EXPECT_EQ(rep["provider"].Str(), "Orvela");

  // The zip, twice its bytes in upper-case hexadecimal.
  const std::string zip = sandbox::ReadFile(ZipNative());
  ASSERT_FALSE(zip.empty());
  const peers::Json& att = rep["attachments"][0];
  EXPECT_EQ(att["zip_namefile"].Str(), "orvelalogs.zip");
  EXPECT_EQ(att["hex_chars"].Int(), static_cast<int64_t>(2 * zip.size()));
  EXPECT_NE(body.find("\"zip_file\":\"" + Hex(zip) + "\""), std::string::npos);
  const ZipListing z = ReadZip(ZipNative());
  ASSERT_TRUE(z.ok);
  // A colon in a unit's name is dropped and the blanks around it stay: "Seyvan Alder : E" becomes
  // "Seyvan Alder  E" with two blanks. The desktop unit's folder is called Data, after the folder
  // of its gps.ini, and it brings every file there; the other units bring gps.ini and RegInfo.ini.
  // There are three device reports for four units, as the MTP one gets none.
  const std::vector<std::string> expected = {
      "StorageElements.ini",
      "orvela.log",
      "orvela.old",
      "Data/gps.ini",
      "Data/notes.txt",
      "Seyvan Alder  E/gps.ini",
      "Seyvan Alder  E/RegInfo.ini",
      "Android  Phone/gps.ini",
      "Android  Phone/RegInfo.ini",
      "iPhone  FTP1/gps.ini",
      "iPhone  FTP1/RegInfo.ini",
      std::string("Devices_Reports/Orvela Vessa  C") + kStamp,
      std::string("Devices_Reports/Seyvan Alder  E") + kStamp,
      std::string("Devices_Reports/iPhone  FTP1") + kStamp,
  };
  EXPECT_EQ(z.SortedNames(), supportzip::Sorted(expected));
  EXPECT_EQ(z.bytes.at("orvela.log"), log);
  // Compared with the file in the FTP device's root, which shows that the bytes came over the FTP
  // session.
  EXPECT_EQ(z.bytes.at("iPhone  FTP1/RegInfo.ini"), sandbox::ReadFile(dev_.Text("root") + "/priv/RegInfo.ini"));
  EXPECT_NE(z.bytes.at(std::string("Devices_Reports/iPhone  FTP1") + kStamp).find("Directory of "), std::string::npos);

  // The text report, byte for byte around the run summary.
  const std::string text = sandbox::ReadFile(rep["body_path"].Str());
  // No error was set before the try, so nothing stands between "Error:" and the next section.
  const std::string front = Section("current error", 41, 7, 6, 65) + kCrLf +
                            "Error:" + Section("current Documents Folder", 36, 7, 6, 59) + kCrLf + "Current User:ana" +
                            kCrLf + "Current Documents Path:" + Path("c/home/ana/Documents") + kCrLf +
                            "Current Documents Folder:Docs";
  ASSERT_EQ(text.substr(0, front.size()), front);
  // Flags are written as 0 or 1. A line holding a single tab closes each link and an empty line
  // each product, and an empty md5 or description still keeps its label.
  const std::string products =
      Section("products", 41, 9, 9, 65) + kCrLf + "name:Spain Maps" + kCrLf + "description:Roads of Spain" + kCrLf +
      kCrLf + "\turl:https://example.test/files/spain.zip" + kCrLf + "\tinstallPath:/documents/Maps/" + kCrLf +
      "\tname:spain" + kCrLf + "\tfileName:spain.zip" + kCrLf + "\toptional:0" + kCrLf + "\tdownload:1" + kCrLf +
      "\toverwrite:1" + kCrLf + "\tsize:123456789012" + kCrLf + "\tmd5:0123456789ABCDEF0123456789ABCDEF" + kCrLf +
      "\t" + kCrLf + "\turl:https://example.test/files/spain.zip" + kCrLf + "\tinstallPath:/documents/Radars/" + kCrLf +
      "\tname:radars" + kCrLf + "\tfileName:radars.txt" + kCrLf + "\toptional:1" + kCrLf + "\tdownload:0" + kCrLf +
      "\toverwrite:0" + kCrLf + "\tsize:0" + kCrLf + "\tmd5:" + kCrLf + "\t" + kCrLf + kCrLf + "name:Empty bundle" +
      kCrLf + "description:" + kCrLf + kCrLf;
  // The second title ends in capitals, orvela.OLD, although the file on disk is orvela.old.
  const std::string back = products + LogPart("orvela.log", log) + LogPart("orvela.OLD", old);
  // Without this check a text shorter than the two parts would make the unsigned subtraction below
  // wrap round, and substr would throw instead of reporting a failed test.
  ASSERT_GE(text.size(), front.size() + back.size());
  EXPECT_EQ(text.substr(text.size() - back.size()), back);
  // Between them, the run summary as the statistics would report it.
  const std::string summary = text.substr(front.size(), text.size() - front.size() - back.size());
  EXPECT_EQ(summary.rfind(kCrLf + std::string(39, ' ') + Rule() + kCrLf, 0), 0u) << summary;
  EXPECT_NE(summary.find("statusInformation->InfoUser"), std::string::npos) << summary;
  EXPECT_NE(summary.find("downloader_errorCode=73001"), std::string::npos) << summary;

  // The formatted copy in the documents folder, and nothing left in the temporary folder.
  EXPECT_TRUE(sandbox::Exists(Path("c/home/ana/Documents/OrvelDebug/json/JsonErrorEmailReport.json")));
  EXPECT_TRUE(TempLeft().empty()) << ::testing::PrintToString(TempLeft());
  EXPECT_TRUE(cap.Contains("TManagerDevices::OnButton_Support() . ok=1"));
  EXPECT_TRUE(cap.Contains("TManagerDevices::OnButtonSupportManageSendLogs() . ok=1"));
  EXPECT_STREQ(dev.GetError().c_str(), "");
}

// The user named in the text is the profile folder that holds the documents
// folder, whatever the documents folder is called or however it is written.
TEST_F(SupportReport, TheCurrentUserIsTheFolderThatHoldsTheDocuments) {
  Put("c/data/SeyvanDownloader/orvela.log", "a log line\r\n");
  struct Case {
    const char* docs;
    const char* user;
  } cases[] = {
      {"c/home/ana/Documents", "ana"},
      {"c/home/ana/Documents/", "ana"},
      {"c/users/Ana Lopez/Mis documentos", "Ana Lopez"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.docs);
    Mk(c.docs);
    TStringNomFitx::Set_this_Path_MyDocuments(Path(c.docs).c_str());
    // Called in each round to empty the log, so that the single upload expected below belongs to
    // this case.
    Script("{}");
    ASSERT_TRUE(Devices().OnButtonSupportManageSendLogs());
    const std::vector<peers::Json> ups = Uploads();
    ASSERT_EQ(ups.size(), 1u);
    const std::string text = sandbox::ReadFile(ups[0]["report"]["body_path"].Str());
    const size_t at = text.find(kCrLf + "Current User:");
    ASSERT_NE(at, std::string::npos) << text.substr(0, 800);
    // Skips the line break (2 characters) and the label (13), so the name starts at at + 15 and
    // runs to the next line break. Reading up to that break keeps a name with a blank in it, such
    // as "Ana Lopez", whole.
    const size_t from = at + kCrLf.size() + std::string("Current User:").size();
    EXPECT_EQ(text.substr(from, text.find(kCrLf, from) - from), c.user);
  }
}

// An empty product list is reported by a line of its own under the heading, whereas a rotated log
// that does not exist leaves no trace, not even a title.
TEST_F(SupportReport, WithoutProductsOrOldLogTheTextSaysSo) {
  const std::string log = "only line\r\n";
  Put("c/data/SeyvanDownloader/orvela.log", log);
  ASSERT_TRUE(Devices().OnButtonSupportManageSendLogs());
  const std::vector<peers::Json> ups = Uploads();
  ASSERT_EQ(ups.size(), 1u);
  const std::string text = sandbox::ReadFile(ups[0]["report"]["body_path"].Str());
  const std::string back = Section("products", 41, 9, 9, 65) + kCrLf +
                           "   -------------   No products   -------------" + kCrLf + LogPart("orvela.log", log);
  ASSERT_GE(text.size(), back.size());
  EXPECT_EQ(text.substr(text.size() - back.size()), back);
  EXPECT_EQ(text.find("orvela.OLD"), std::string::npos);
}

// A crash leaves blocks of NUL bytes inside the log; the session written after
// them still reaches the text report, each NUL as a blank.
TEST_F(SupportReport, ALogHoldingNulBytesReachesTheTextWhole) {
  // The NULs come from the counted constructor: written inside a literal they would end the
  // string, as the conversion from const char* stops at the first one.
  const std::string log = std::string("before the crash\r\n") + std::string(8, '\0') + "after the restart\r\n";
  Put("c/data/SeyvanDownloader/orvela.log", log);
  ASSERT_TRUE(Devices().OnButtonSupportManageSendLogs());
  const std::vector<peers::Json> ups = Uploads();
  ASSERT_EQ(ups.size(), 1u);
  const std::string text = sandbox::ReadFile(ups[0]["report"]["body_path"].Str());
  // One blank for each of the 8 NUL bytes, so the shown log is as long as the file.
  const std::string shown = "before the crash\r\n" + std::string(8, ' ') + "after the restart\r\n";
  const std::string back = LogPart("orvela.log", shown);
  ASSERT_GE(text.size(), back.size()) << text;
  EXPECT_EQ(text.substr(text.size() - back.size()), back);
}

TEST_F(SupportReport, AnUploadAnswered500RecordsItsErrorOnce) {
  Put("c/data/SeyvanDownloader/orvela.log", "a log line\r\n");
  Script(R"({"upload": {"status": 500}})");
  TManagerDevices& dev = Devices();
  // A text set before the try has to survive it: the upload's error is added behind it on a new
  // line.
  dev.SetError("Installation failed");
  LogCapture cap;
  EXPECT_FALSE(dev.OnButtonSupportManageSendLogs());
  // One request for one call: OnButtonSupportManageSendLogs does not try again by itself.
  EXPECT_EQ(Uploads().size(), 1u);
  DString device;
  EXPECT_EQ(wizardframe::RecordedCode(&device), 73123);
  EXPECT_STREQ(device.c_str(), "No Linked");
  const std::string err = dev.GetError().c_str();
  EXPECT_EQ(err.rfind("Installation failed\r\nTxt.MgrDevices.Err.UploadFileServer orvelalogs.json . ", 0), 0u) << err;
  EXPECT_TRUE(cap.Contains("func_enviarfile_toserver() . ok=0 . strErrorFunc="));
  EXPECT_TRUE(cap.Contains("TManagerDevices::OnButtonSupportManageSendLogs() . ok=0"));
  // A second failed try adds its own line; the record keeps the first error.
  EXPECT_FALSE(dev.OnButtonSupportManageSendLogs());
  const std::string err2 = dev.GetError().c_str();
  // Two line breaks mean three lines: the installation's text and one for each failed try.
  EXPECT_EQ(std::count(err2.begin(), err2.end(), '\n'), 2) << err2;
  EXPECT_EQ(wizardframe::RecordedCode(), 73123);
}

TEST_F(SupportReport, TheSpaceWarningNamesTheAppAndAddsNoErrorText) {
  Put("c/data/SeyvanDownloader/orvela.log", "a log line\r\n");
  // Recorded before the try, this code decides two members of the report: the app name gets its
  // warning prefix, and err becomes "_0_73138".
  TSessionErrorRecord::ManageError(73138, "No Linked", "No Linked");
  Script(R"({"upload": {"status": 500}})");
  TManagerDevices& dev = Devices();
  EXPECT_FALSE(dev.OnButtonSupportManageSendLogs());
  const std::vector<peers::Json> ups = Uploads();
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0]["report"]["to"]["app"].Str(), "Warning._NoSpaceUnit_Downloader");
  EXPECT_EQ(ups[0]["report"]["to"]["err"].Str(), "_0_73138");
  // The upload failed as in the test above, but with this code on record the error text stays
  // empty.
  EXPECT_STREQ(dev.GetError().c_str(), "");
}

TEST_F(SupportReport, AZipThatCannotBeMadeSendsNothing) {
  Put("c/data/SeyvanDownloader/orvela.log", "a log line\r\n");
  // A file where the zip's folder should be.
  ASSERT_TRUE(sandbox::RemoveTree(Path("c/data/SeyvanDownloader_Env/ovwdata")));
  Put("c/data/SeyvanDownloader_Env/ovwdata", "in the way");
  TManagerDevices& dev = Devices();
  LogCapture cap;
  EXPECT_FALSE(dev.OnButtonSupportManageSendLogs());
  EXPECT_TRUE(Uploads().empty());
  // The place for the zip's path, between "Sending " and the comma, is empty here. A zip that was
  // made but is too large has its path named there.
  EXPECT_STREQ(dev.GetError().c_str(), "\r\nError empty file. Txt.MgrDevices.Txt.Sending , Orvela");
  EXPECT_TRUE(cap.Contains("TManagerDevices::OnButtonSupportManageSendLogs . End. Error Size zip = 0 . ok=false"));
}

// A session that logged in, listed its products and installed one, with the
// program's log written to its file: neither the uploaded body nor any entry of
// the zip holds a secret of it, and "params.bkp" stays out of the zip.
TEST_F(SupportReport, NoSecretOfTheSessionLeavesInTheReport) {
  const std::string password = "Pa55-word!for-the-account";
  const std::string paramToken = "PARAM-TOKEN-4711";
  const std::string paramSession = "PARAM-SESSION-0815";
  const std::string serviceToken = "SERVICE-TOKEN-9182";
  const std::string serviceSession = "SERVICE-SESSION-6453";
  const std::string map(6000, 'm');
  // Session id and token differ from those in the launch parameter, so each pair can be searched
  // for by itself.
  Script(R"({"session": {"SessionId": ")" + serviceSession + R"(", "Token": ")" + serviceToken +
         R"(", "Email": "ana@example.test"},
             "files": {"a.map": {"content": ")" +
         map + R"("}},
             "products": [{"Id": 7, "Name": "Maps", "Links": [{"Name": "a", "File": "a.map", "Path": "/documents/Maps/",
                           "Url": "{files}a.map", "Size": "{size:a.map}", "Md5": "{md5:a.map}", "Optional": false}]}]})");
  std::string param, envelope, error;
  const std::vector<std::string> set = {"--set", "Pwd=" + password,          "--set", "Token=" + paramToken,
                                        "--set", "sessionId=" + paramSession};
  // Two forms of the same settings: this one goes into params.bkp, the one without prefix is given
  // to AutoLogin. Both count as secrets below.
  ASSERT_TRUE(peers::MakeLaunchParam(kKey, set, &param, &error)) << error;
  std::vector<std::string> bare = set;
  bare.push_back("--no-prefix");
  ASSERT_TRUE(peers::MakeLaunchParam(kKey, bare, &envelope, &error)) << error;
  // Step 1 left the parameter for step 2.
  Put("c/data/SeyvanDownloader/params.bkp", param);
  ASSERT_EQ(::chmod(Path("c/data/SeyvanDownloader/params.bkp").c_str(), 0600), 0);

  // The program's log, written to its file as the program writes it.
  TRegistra* oldLog = _RegistraComun.load();
  {
    TRegistra writer(TStringNomFitx("C:/data/SeyvanDownloader/orvela.log"), true, true, false, false, false);
    // From here on the common log is this writer on orvela.log, so the login, the product list and
    // the installation are recorded in the very file that the report takes.
    _RegistraComun.store(&writer);
    writer.Init();
    TStringErr_i err;
    ASSERT_TRUE(frame_->AutoLogin(DString(envelope.c_str()), err)) << err.c_str();
    TManagerComm& comm = *frame_->m_manager_comm;
    TUserInfo user;
    VectorS<TProduct> products(5, 5);
    ASSERT_TRUE(
        comm.Server_User_Products(Utils().GetSessionID(), Utils().GetToken(), user, products, "en", err, nullptr))
        << err.c_str();
    ASSERT_EQ(products.Numero(), 1);
    Utils().SetProductsV(products);
    Mk("e/Maps");
    TInstallDevice target;
    target.name = "Pocket";
    target.mapsPath = "E:/Maps/";
    target.dataPath = "E:/Data/";
    target.radarsPath = "E:/Radars/";
    target.isSpace = true;
    // Free space is set far above the product size of 1000, so the installation is not held up by
    // a lack of room.
    target.unitFreeSize = 1000000;
    target.sizeProds = 1000;
    target.SetSeyvan(true);
    VectorS<TInstallDevice> targets(5, 5);
    targets.Anyade(target, -1);
    TMonitorProc monitor;
    ASSERT_TRUE(comm.InstallProduct(targets, products[0], err, &monitor)) << err.c_str();
    // The link's path is /documents/Maps/, yet the file lands in the target's mapsPath. Its full
    // content proves that a download took place, so its traces are in the log too.
    ASSERT_EQ(sandbox::ReadFile(Path("e/Maps/a.map")), map);

    // Runs while the writer is still in place, so that the log file already holds the session when
    // it is packed.
    ASSERT_TRUE(Devices().OnButtonSupportManageSendLogs());
    // Put back before the closing brace destroys the writer, as the global holds a plain pointer
    // to it.
    _RegistraComun.store(oldLog);
  }
  _RegistraComun.store(oldLog);

  // What the service received as sealed queries.
  std::vector<std::string> sealed;
  for (const peers::Json& f : ws_->RequestLog("func")) {
    const std::string q = f["query_raw"].Str();
    const size_t p = q.find("par=");
    // Cuts out the value of par: in "a=1&par=XY&b=2" p is 4, the value starts at 8 and has 10-4-4
    // = 2 characters. If no & follows, find returns npos, the length becomes huge and substr stops
    // at the end of the query.
    if (p != std::string::npos) sealed.push_back(q.substr(p + 4, q.find('&', p) - p - 4));
  }
  // Guards the loop below: with an empty list it would search for no sealed query at all and still
  // pass.
  ASSERT_GE(sealed.size(), 2u);
  const std::vector<peers::Json> ups = Uploads();
  ASSERT_EQ(ups.size(), 1u);
  const std::string body = sandbox::ReadFile(ups[0]["body_path"].Str());
  const ZipListing z = ReadZip(ZipNative());
  ASSERT_TRUE(z.ok);
  ASSERT_TRUE(z.Has("orvela.log"));
  EXPECT_FALSE(z.Has("params.bkp"));
  // The log did record the session (so the checks below look at something).
  EXPECT_NE(z.bytes.at("orvela.log").find("LOGINCHECK"), std::string::npos);
  EXPECT_NE(body.find("LOGINCHECK"), std::string::npos);
  std::vector<std::string> secrets = {password,       paramToken, paramSession, serviceToken,
                                      serviceSession, param,      envelope};
  for (const std::string& s : sealed) secrets.push_back(s);
  for (const std::string& secret : secrets) {
    // Names the secret in a failure by its first 40 characters, which is enough as the sealed ones
    // may be long.
    SCOPED_TRACE(secret.substr(0, 40));
    EXPECT_EQ(body.find(secret), std::string::npos);
    // The entries are searched unpacked, because the body carries the zip only as hexadecimal
    // digits of packed bytes, where a plain search would find nothing.
    for (const auto& entry : z.bytes) EXPECT_EQ(entry.second.find(secret), std::string::npos) << entry.first;
  }
}

// Asked before any device search, a try scans the units once through the
// viewer's device list and zips their files as the search would have found
// them: the desktop installation of the common data folder, a folder device on
// E: and the MTP fake. The records stay, so the next try scans no more.
TEST_F(SupportReport, WithoutDeviceRecordsOneTryScansTheUnitsOnce) {
  const std::string log = "a log line\r\n";
  Put("c/data/SeyvanDownloader/orvela.log", log);
  const std::string pcIni = "[Directorios]\r\nMapas=C:/Vessa/Maps\r\n";
  Put("c/share/Vessa/gps.ini", pcIni);
  Put("c/share/Vessa/RegInfo.ini", "product=Orvela VESSA\r\nos=Windows\r\nversion=9.1\r\n");
  Put("c/opt/Vessa/idioma.def", "program folder");
  const std::string eIni = "[Directorios]\r\nMaps1=\\CARD\\Seyvan\\Maps\r\nData=\\CARD\\SeyvanData\\Data\r\n";
  Put("e/Seyvan/gps.ini", eIni);
  Put("e/Seyvan/RegInfo.ini", StorageSandboxTest::RegInfo(product_Model2, "CARD", "2.5", "", "DEVE"));
  Mk("e/SeyvanData");
  const std::string mtpReg = StorageSandboxTest::RegInfo(product_Model5, "CARD", "2.5", "", "DEVM");
  Put("mtp/Trip/Internal storage/Seyvan/RegInfo.ini", mtpReg);
  Put("mtp/Trip/Internal storage/Seyvan/gps.ini", "[Directorios]\r\nMaps2=\\CARD\\Seyvan\\Maps\r\n");
  Mk("mtp/Trip/Internal storage/SeyvanData");
  // Starts at -1 so that a single scan brings the counter to 0, the value checked after the first
  // try and again after the second.
  TListStorageElements::devices_refresh_times.store(-1);
  // The scan happens only when there are no records, so this has to hold before the try.
  ASSERT_EQ(Utils().m_devices.Numero(), 0);

  LogCapture cap;
  ASSERT_TRUE(Devices().OnButtonSupportManageSendLogs());
  // One scan (each scan of the list looks for installations on the PC once).
  EXPECT_EQ(TListStorageElements::devices_refresh_times.load(), 0);
  EXPECT_EQ(cap.Count("TManagerUtils::GetAndZipFolderFiles() . No device records. Scanning the units"), 1);
  EXPECT_TRUE(
      cap.Contains("TManagerUtils::GetAndZipFolderFiles() . After scan . units=3 . devices=3 . "
                   "getDevicesSuccess=1"));
  const std::string e = GetProductFriendlyName(product_Model2);
  const std::string mtp = GetProductFriendlyName(product_Model5) + ": Trip";
  std::vector<std::string> records;
  for (int i = 0; i < Utils().m_devices.Numero(); i++) records.push_back(Utils().m_devices[i].name.c_str());
  // The order is part of the check: the desktop installation first, then the MTP device, then the
  // folder device on E:.
  EXPECT_EQ(records, (std::vector<std::string>{"Orvela VESSA : Vessa", mtp, e}));

  const std::vector<peers::Json> ups = Uploads();
  ASSERT_EQ(ups.size(), 1u);
  const std::string zip = sandbox::ReadFile(ZipNative());
  EXPECT_NE(sandbox::ReadFile(ups[0]["body_path"].Str()).find("\"zip_file\":\"" + Hex(zip) + "\""), std::string::npos);
  const ZipListing z = ReadZip(ZipNative());
  ASSERT_TRUE(z.ok);
  const std::string mtpFolder = GetProductFriendlyName(product_Model5) + " Trip";
  // Read after the try, so that files the session itself saved in the folder are counted in.
  std::vector<std::string> expected = AppDataFiles();
  // As with hand-made records, the MTP unit brings its two files but no device report, which
  // leaves two reports for three units.
  expected.insert(expected.end(), {
                                      "Vessa/gps.ini",
                                      "Vessa/RegInfo.ini",
                                      e + "/gps.ini",
                                      e + "/RegInfo.ini",
                                      mtpFolder + "/gps.ini",
                                      mtpFolder + "/RegInfo.ini",
                                      std::string("Devices_Reports/Orvela VESSA  Vessa") + kStamp,
                                      "Devices_Reports/" + e + kStamp,
                                  });
  EXPECT_EQ(z.SortedNames(), supportzip::Sorted(expected));
  EXPECT_EQ(z.bytes.at("orvela.log"), log);
  EXPECT_EQ(z.bytes.at("Vessa/gps.ini"), pcIni);
  EXPECT_EQ(z.bytes.at(e + "/gps.ini"), eIni);
  EXPECT_EQ(z.bytes.at(mtpFolder + "/RegInfo.ini"), mtpReg);
  EXPECT_NE(z.bytes.at("Devices_Reports/" + e + kStamp).find("Directory of "), std::string::npos);
  EXPECT_TRUE(TempLeft().empty()) << ::testing::PrintToString(TempLeft());

  // The next try takes the records as they are.
  LogCapture cap2;
  ASSERT_TRUE(Devices().OnButtonSupportManageSendLogs());
  // Two, because the log was not emptied between the tries.
  EXPECT_EQ(Uploads().size(), 2u);
  EXPECT_EQ(TListStorageElements::devices_refresh_times.load(), 0);
  EXPECT_FALSE(cap2.Contains("Scanning the units"));
  EXPECT_TRUE(ReadZip(ZipNative()).Has(e + "/gps.ini"));
}

// A scan that finds no unit (the only device refuses to be opened) leaves the
// records empty; the try still sends the report with the program's own files.
TEST_F(SupportReport, AScanThatFindsNoUnitStillSendsTheReport) {
  const std::string log = "a log line\r\n";
  Put("c/data/SeyvanDownloader/orvela.log", log);
  Put("mtp/Trip/Internal storage/Seyvan/RegInfo.ini", StorageSandboxTest::RegInfo(product_Model5, "CARD"));
  Put("mtp/Trip/Internal storage/Seyvan/gps.ini", "[Directorios]\r\nMaps2=\\CARD\\Seyvan\\Maps\r\n");
  fake_->RefuseOpen("Trip", -1, false);
  TManagerDevices& dev = Devices();
  LogCapture cap;
  ASSERT_TRUE(dev.OnButtonSupportManageSendLogs());
  // Finding nothing is not a failed scan: getDevicesSuccess is 1 with no unit at all, and the try
  // goes on.
  EXPECT_TRUE(
      cap.Contains("TManagerUtils::GetAndZipFolderFiles() . After scan . units=0 . devices=0 . "
                   "getDevicesSuccess=1"));
  EXPECT_EQ(Utils().m_devices.Numero(), 0);
  ASSERT_EQ(Uploads().size(), 1u);
  const ZipListing z = ReadZip(ZipNative());
  ASSERT_TRUE(z.ok);
  // Equal lists mean that there is neither a unit's folder nor a device report in the zip.
  EXPECT_EQ(z.SortedNames(), AppDataFiles());
  EXPECT_EQ(z.bytes.at("orvela.log"), log);
  EXPECT_TRUE(TempLeft().empty()) << ::testing::PrintToString(TempLeft());
  EXPECT_STREQ(dev.GetError().c_str(), "");
}

// A zip too large for the report text ends the try like an empty one, and the
// caller's next tries (with less device material) still run.
TEST_F(SupportReport, AZipTooLargeForTheReportEndsTheTryAndTheNextOnesRun) {
  Put("c/data/SeyvanDownloader/orvela.log", "a log line that makes the zip larger than ten bytes\r\n");
  // No zip fits into 10 bytes, since the record that ends every zip file takes 22 by itself.
  TManagerUtils_base::SetMaxReportZipBytes(10);
  TManagerDevices& dev = Devices();
  LogCapture cap;
  // The button's own entry point is used here, as it is the one that repeats a failed try.
  dev.OnButton_Support();
  EXPECT_TRUE(Uploads().empty());
  const std::string err = dev.GetError().c_str();
  const std::string line =
      "\r\nError empty file. Txt.MgrDevices.Txt.Sending C:/data/SeyvanDownloader_Env/ovwdata/"
      "orvelalogs.zip, Orvela";
  // Each try adds the same line, and four of them show that all four tries ran to their end.
  EXPECT_EQ(err, line + line + line + line);
  EXPECT_TRUE(cap.Contains("TManagerDevices::OnButton_Support . error sending logs - 3"));
  EXPECT_TRUE(cap.Contains("TManagerDevices::OnButton_Support . End"));
  // The size is checked before the JSON is written, so an oversized zip leaves no JSON file
  // behind.
  EXPECT_FALSE(sandbox::Exists(JsonNative()));
}

}  // namespace
