// Copies onto the Wi-Fi device (pyftpdlib) and the "DeviceInstall" event of a
// product on a target, received by the statistics sink.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "ModulosComunes/FtpDeviceFixture.h"
#include "SessionGlobals.h"
#include "StatsSinkFixture.h"
#include "TFitxUtils.h"
#include "TInstallDevice.h"
#include "TManagerComm.h"
#include "TManagerCommSession.h"
#include "TStatusInformation.h"
#include "TStorageElementSeyvan_Pocket.h"
#include "TVisor_Orvela.h"
#include "common/LogCapture.h"

namespace {

TStringNomFitx N(const std::string& s) { return TStringNomFitx(s.c_str()); }

// Fixture for copies from C:/src, a sandbox folder, to FTP1: paths served by the test device.
// Tests start the device first and then create comm_, which TearDown destroys while the drive
// mapping and the application data path still hold.
class CopyWifi : public FtpDeviceTest {
 protected:
  void SetUp() override {
    FtpDeviceTest::SetUp();
    ::mkdir(Path("c").c_str(), 0755);
    ::mkdir(Path("c/src").c_str(), 0755);
    ::mkdir(Path("c/xdg").c_str(), 0755);
    ::mkdir(Path("c/xdg/SeyvanDownloader").c_str(), 0755);
    // The overrides are held by pointers so that they last until TearDown; as local variables they
    // would end with SetUp.
    drives_ = std::make_unique<ScopedEnv>("SEYVAN_DRIVES", ("C=" + Path("c")).c_str());
    // Waits shrink to a thousandth, so a pause of 5 s takes about 5 ms.
    scale_ = std::make_unique<ScopedEnv>("SEYVAN_TIME_SCALE", "0.001");
    TStringNomFitx::Set_this_Path_de_AppData("C:/xdg/SeyvanDownloader", false);
    DString text;
    // The error record is static and shared between tests, so an error left by an earlier one
    // would be read by ErrorCode() here.
    TSessionErrorRecord::ResetErrorFlags(text);
  }
  void TearDown() override {
    // The object goes first, before the path and the drive it was built on are taken away.
    comm_.reset();
    DString text;
    TSessionErrorRecord::ResetErrorFlags(text);
    TStringNomFitx::Set_this_Path_de_AppData("", false);
    scale_.reset();
    drives_.reset();
    FtpDeviceTest::TearDown();
  }
  void Source(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(sandbox::WriteFile(Path("c/src/" + name), bytes));
  }
  static int ErrorCode() {
    int code = 0;
    DString file, device;
    TSessionErrorRecord::GetErrorRecord(code, file, device);
    return code;
  }
  // Compares whole command lines, so "ALLO 68000" is not satisfied by a longer number that begins
  // the same way.
  bool Sent(const std::string& command) const {
    for (const std::string& c : Commands())
      if (c == command) return true;
    return false;
  }

  std::unique_ptr<TManagerComm> comm_;

 private:
  std::unique_ptr<ScopedEnv> drives_;
  std::unique_ptr<ScopedEnv> scale_;
};

TEST_F(CopyWifi, CopyReplaceAndMove) {
  StartDevice();
  comm_ = std::make_unique<TManagerComm>();
  // 70000 bytes are 68 whole KB (70000 / 1024 = 68.4), and the request puts three zeros after that
  // figure: "ALLO 68000". The second file has another length and pattern, so leftovers of the
  // first would be noticed after the replacement.
  const std::string first = Pattern(70000, 1);
  const std::string second = Pattern(90000, 2);
  Source("a.bin", first);
  Source("b.bin", second);
  TStringErr err;
  EXPECT_TRUE(comm_->CopyBlock(N("C:/src/a.bin"), N("FTP1:/Maps/a.bin"), err, true, nullptr, true, false))
      << err.c_str();
  EXPECT_EQ(sandbox::ReadFile(Root("Maps/a.bin")), first);
  // The device was asked for the room of the file and of its temporary copy.
  EXPECT_TRUE(Sent("ALLO 68000")) << "ALLO of the file's KB";
  EXPECT_TRUE(comm_->CopyBlock(N("C:/src/b.bin"), N("FTP1:/Maps/a.bin"), err, true, nullptr, true, false))
      << err.c_str();
  EXPECT_EQ(sandbox::ReadFile(Root("Maps/a.bin")), second);
  // A move cannot rename onto the device: it becomes a copy and the source stays.
  EXPECT_TRUE(comm_->CopyBlock(N("C:/src/a.bin"), N("FTP1:/Maps/moved.bin"), err, true, nullptr, true, true));
  EXPECT_EQ(sandbox::ReadFile(Root("Maps/moved.bin")), first);
  EXPECT_EQ(sandbox::ReadFile(Path("c/src/a.bin")), first);
  // 73001 is what the record reads when no error has been noted, so the move that fell back to a
  // copy counts as a plain success.
  EXPECT_EQ(ErrorCode(), 73001);
  // Its files cannot be tested for locks.
  TStringErr lockErr;
  // False is also the answer for a file that nobody holds, so a device path is not reported as
  // locked.
  EXPECT_FALSE(comm_->CheckingIsFileLocked(N("FTP1:/Maps/a.bin"), FA_COPY, lockErr));
  err.Reported();
}

// The device answers whether an amount fits; a refusal reads as 0 KB free, which
// lets the copy go on and fail or succeed on its own.
TEST_F(CopyWifi, SpaceQuestionOfTheDevice) {
  StartDevice({"--free-kb", "50"});
  comm_ = std::make_unique<TManagerComm>();
  int64_t kb = -1;
  EXPECT_TRUE(TInstallRules::Disk_Free(N("FTP1:/Maps/x.bin"), kb, 40));
  // The device only accepts or refuses an amount, so the figure handed back is the 40 KB asked
  // for, not the 50 KB it has.
  EXPECT_EQ(kb, 40);
  EXPECT_FALSE(TInstallRules::Disk_Free(N("FTP1:/Maps/x.bin"), kb, 60));
  EXPECT_EQ(kb, 0);
  // A request beyond 32 bits is asked as the largest one, never wrapped.
  EXPECT_FALSE(TInstallRules::Disk_Free(N("FTP1:/Maps/x.bin"), kb, 5000000000LL));
  // 5000000000 is above the 32-bit maximum, so 4294967295 is asked instead, followed by the usual
  // three zeros.
  EXPECT_TRUE(Sent("ALLO 4294967295000"));
  // 705032704 is 5000000000 - 4294967296, the amount a wrapped value would have asked for.
  EXPECT_FALSE(Sent("ALLO 705032704000"));
  // A negative amount is asked as 0 KB, which gives "0" plus "000". The result is true with kb at
  // 0, so kb alone does not tell a refusal from an accepted request for nothing.
  EXPECT_TRUE(TInstallRules::Disk_Free(N("FTP1:/Maps/x.bin"), kb, -3));
  EXPECT_EQ(kb, 0);
  EXPECT_TRUE(Sent("ALLO 0000"));

  // 200 KB do not fit in the 50 KB announced, yet the question below still answers true, because 0
  // KB free is taken as unknown. The copy then completes, since this device stores the file
  // anyway.
  const std::string bytes = Pattern(200 * 1024, 3);
  Source("big.bin", bytes);
  bool temp = true;
  DString text;
  EXPECT_TRUE(TInstallRules::IsSpaceForFile(N("C:/src/big.bin"), N("FTP1:/Maps/big.bin"), temp, text));
  TStringErr err;
  EXPECT_TRUE(comm_->CopyBlock(N("C:/src/big.bin"), N("FTP1:/Maps/big.bin"), err, true, nullptr, true, false));
  EXPECT_EQ(sandbox::ReadFile(Root("Maps/big.bin")), bytes);
  err.Reported();
}

// ---------------------------------------------------------------- the event

class InstallEvent : public statstest::StatsSink {};

TEST_F(InstallEvent, ReachesTheSinkWithItsValuesInOrder) {
  TSessionTrace::SetStep(2);
  TVisor_Orvela visor;
  TDatos_Orvela datos(&visor);
  visor.SetDatosC(&datos);
  datos.statusInformation = new TStatusInformation(nullptr, nullptr, nullptr);
  downloader_os = "Linux";
  downloader_osType = "x86_64";
  downloader_osEdition = "Debian";
  downloader_osBldVersion = "12";
  DString text;
  // The record keeps the first error it is given, so an earlier one has to be cleared for 73129
  // and its file to be taken and later reach the event.
  TSessionErrorRecord::ResetErrorFlags(text);
  TSessionErrorRecord::ManageError(73129, "E:/Maps/a.map", "Pocket");

  TStorageElementSeyvan_Pocket pocket(nullptr, TStringNomFitx());
  // The event carries this number as text: DevName is "35", not a product name.
  pocket.product = static_cast<EProduct>(35);
  pocket.device_id = "SN-0042";
  pocket.soft_version = "4.2.1";
  VectorS<TInstallDevice> targets(5, 5);
  // A target without a device element takes index 0 and the Pocket takes index 1; the calls below
  // choose between them by index.
  TInstallDevice none;
  targets.Anyade(none, -1);
  TInstallDevice t;
  t.SetSeyvan(true);
  // Only the address is stored, so pocket is declared before the list and outlives it.
  t.dev = &pocket;
  t.strError = "copy failed";
  t.strError.Reported();
  targets.Anyade(t, -1);
  TProduct product;
  product.id = 77;

  // The web-service object's temporary folder on a drive of the sandbox.
  ::mkdir(Path("c").c_str(), 0700);
  ::mkdir(Path("c/xdg").c_str(), 0700);
  ::mkdir(Path("c/xdg/SeyvanDownloader").c_str(), 0700);
  ScopedEnv drives("SEYVAN_DRIVES", ("C=" + Path("c")).c_str());
  TStringNomFitx::Set_this_Path_de_AppData("C:/xdg/SeyvanDownloader", false);
  auto comm = std::make_unique<TManagerComm>();
  LogCapture log;
  // The clock is a variable of the test: both events are written at kT0 + 10 and sent at kT0 +
  // 400.
  statstest::g_now = statstest::kT0 + 10;
  // The first argument is the outcome and the second the index of the target. This failure on the
  // Pocket becomes event 0 with Status "0"; the success on the bare target becomes event 1 with
  // Status "1".
  comm->WriteStatusInformation(false, 1, targets, product);
  comm->WriteStatusInformation(true, 0, targets, product);
  statstest::g_now = statstest::kT0 + 400;
  // Nothing has to arrive before this call: it sends the two written events together, which is why
  // one message holds both.
  datos.statusInformation->SendEvents();
  // The device wizard's session start comes first, then the batch of events.
  const std::vector<peers::Json> got = Stats(2);
  // Stops the test when a message is missing, because got[1] is indexed right after.
  ASSERT_EQ(got.size(), 2u);
  ExpectClean(got[1]);
  const peers::Json& events = Provider(got[1])["events"];
  ASSERT_EQ(events.Size(), 2u) << got[1]["record_text"].Str();
  const peers::Json& seg = events[0]["segmentation"];
  EXPECT_EQ(events[0]["key"].Str(), "DeviceInstall");
  const std::pair<const char*, const char*> values[] = {{"Status", "0"},
                                                        {"AppVer", "208"},
                                                        {"AppOS", "Linux"},
                                                        {"AppOSType", "x86_64"},
                                                        {"AppOSEdition", "Debian"},
                                                        {"AppOSBldVersion", "12"},
                                                        {"ProdId", "77"},
                                                        {"DevName", "35"},
                                                        {"DevId", "SN-0042"},
                                                        {"DevVer", "4.2.1"},
                                                        {"Error", "copy failed"},
                                                        {"ErrorCode", "73129"},
                                                        {"ErrorFile", "E:/Maps/a.map"},
                                                        {"ErrorVersion", "208"}};
  // Values are compared as text, numbers included. A failed installation carries the application's
  // version, 208, in ErrorVersion too.
  for (const auto& v : values) EXPECT_EQ(seg[v.first].Str(), v.second) << v.first;
  // A target without a device element names none; a good end reports version "0".
  const peers::Json& seg2 = events[1]["segmentation"];
  EXPECT_EQ(seg2["Status"].Str(), "1");
  EXPECT_EQ(seg2["DevName"].Str(), "");
  EXPECT_EQ(seg2["DevId"].Str(), "");
  EXPECT_EQ(seg2["ErrorVersion"].Str(), "0");
  // Each event is mirrored in the trace by its block.
  EXPECT_EQ(log.Count("statusInformation->DeviceInstall"), 4);
  // The object is destroyed while its folder's path is still set. The static path, the session
  // globals and the error record are then cleared, since they would carry over into later tests.
  comm.reset();
  TStringNomFitx::Set_this_Path_de_AppData("", false);
  ResetSessionGlobals();
  TSessionErrorRecord::ResetErrorFlags(text);
}

}  // namespace
