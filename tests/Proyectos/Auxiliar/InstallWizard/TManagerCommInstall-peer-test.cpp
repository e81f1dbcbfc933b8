// Products installed from the web-service stand-in onto a folder device (a drive
// of SEYVAN_DRIVES), the MTP fake and the Wi-Fi device (pyftpdlib): every file
// lands whole, the usage events reach the statistics sink, and the faults of a
// run (an archive that fails everywhere, a copied file that fails its check, a
// target without room, an older map version, the user's and the application's
// cancel) leave the devices as they should be.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ProductFilesFixture.h"
#include "SessionGlobals.h"
#include "TDownloaderGlobals.h"
#include "TFicheroVXR_FTP.h"
#include "TInstallRules.h"
#include "TInternetVXR.h"
#include "TMonitorProc.h"
#include "TSessionTrace.h"
#include "TStatusInformation.h"
#include "TStatusInformationClient.h"
#include "TVXRSesionFTP.h"
#include "TVisor_Orvela.h"
#include "common/LogCapture.h"
#include "platform/mtp.h"

namespace {

using productfiles::ProductFiles;

std::atomic<uint32_t> g_now{1700000000u};
uint32_t TestClock() { return g_now.load(); }
bool TestOnline(TStringErr&) { return true; }

class Install : public ProductFiles {
 protected:
  void TearDown() override {
    if (session_) TFicheroVXR_FTP::Cancel_VXRSesionFTP(session_.get());
    session_.reset();
    inet_.reset();
    ftp_.Stop();
    ResetSessionGlobals();
    ProductFiles::TearDown();
  }

  TInstallDevice Mtp() {
    Device("Trip", {"Card"});
    return Target("Trip", "WPD:\\Trip\\Card\\", "\\");
  }
  TInstallDevice Wifi() {
    std::string error;
    EXPECT_TRUE(peers::StartFtpDevice(ftp_, {}, &error)) << error;
    inet_ = std::make_unique<TInternetVXR>("", "", nullptr);
    session_ = std::make_unique<TVXRSesionFTP>();
    TStringErr_i err;
    EXPECT_TRUE(session_->Init(*inet_, "127.0.0.1", "Seyvan", ftp_.Text("password").c_str(), err, true, ftp_.Port()))
        << err.c_str();
    DString resp;
    EXPECT_TRUE(session_->DoFtpCommand(true, "CALL PRIV", resp));
    TFicheroVXR_FTP::Push_VXRSesionFTP(session_.get());
    return Target("iPhone", "FTP1:/", "/");
  }
  // A file on the other kinds of target, native.
  std::string OnMtp(const std::string& rel) const { return DevPath("Trip/Card/" + rel); }
  std::string OnWifi(const std::string& rel) const { return ftp_.Text("root") + "/" + rel; }

  peers::PeerProcess ftp_;
  std::unique_ptr<TInternetVXR> inet_;
  std::unique_ptr<TVXRSesionFTP> session_;
};

// ---------------------------------------------------------------- end to end

TEST_F(Install, EveryKindOfFileOntoEveryKindOfDevice) {
  TSessionTrace::SetStep(2);
  g_now = 1700000000u;
  TStatusInformationClientBase::SetClock(TestClock);
  TStatusInformationClientBase::SetInternetCheck(TestOnline);
  downloader_version = "208";
  TVisor_Orvela visor;
  TDatos_Orvela datos(&visor);
  visor.SetDatosC(&datos);
  datos.statusInformation = new TStatusInformation(nullptr, nullptr, nullptr);

  const std::string plain = Bytes(90000, 1);
  const std::string map24 = Bytes(40000, 2);
  const std::string imp = "imp data of the run";
  const std::string pack =
      Zip("pack.zip", {{"p1.map", Bytes(5000, 3)}, {"sub/p2.map", Bytes(6000, 4)}, {"pts.WPT", "waypoints"}});
  const std::string tar = Zip("t.tar", {{"t1.dat", Bytes(7000, 5)}}, true);
  const std::string rt = Zip("rt.zip", {{"r1.rtmap", Bytes(8000, 6)}});
  Serve("a.bin", plain);
  Serve("Spain_2024.rtmap", map24);
  Serve("x.imp", imp);
  Serve("pack.zip", pack);
  Serve("t.tar", tar);
  Serve("rt.zip", rt);
  auto product = [&]() {
    return Product(11, {Link("a.bin", "/documents/Maps/", plain), Link("Spain_2024.rtmap", "/documents/Maps/", map24),
                        Link("x.imp", "/documents/Maps/", imp), Link("pack.zip", "/documents/Maps/", pack),
                        Link("t.tar", "/documents/Data/", tar), Link("rt.zip", "/documents/Maps/ES_RTMAP/", rt)});
  };
  VectorS<TInstallDevice> targets = Targets({Folder(), Mtp(), Wifi()});
  // An older version of the map on the folder device.
  Put("e/Maps/Spain_2023.rtmap", "last year's map");

  TProduct p = product();
  TStringErr err;
  TMonitorProc monitor;
  LogCapture log;
  ASSERT_TRUE(comm_->InstallProduct(targets, p, err, &monitor)) << err.c_str();
  EXPECT_FALSE(comm_->IsDownloading());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Maps/a.bin", plain},           {"Maps/Spain_2024.rtmap", map24},          {"Maps/x.imp", imp},
      {"Maps/p1.map", Bytes(5000, 3)}, {"Maps/sub/p2.map", Bytes(6000, 4)},       {"Data/pts.WPT", "waypoints"},
      {"Data/t1.dat", Bytes(7000, 5)}, {"Maps/ES_RTMAP/r1.rtmap", Bytes(8000, 6)}};
  for (const auto& e : expected) {
    const std::string md5 = productfiles::Md5Hex(e.second);
    EXPECT_EQ(productfiles::Md5Hex(sandbox::ReadFile(OnFolder(e.first))), md5) << "folder " << e.first;
    EXPECT_EQ(productfiles::Md5Hex(sandbox::ReadFile(OnMtp(e.first))), md5) << "mtp " << e.first;
    EXPECT_EQ(productfiles::Md5Hex(sandbox::ReadFile(OnWifi(e.first))), md5) << "wifi " << e.first;
  }
  EXPECT_FALSE(sandbox::Exists(OnFolder("Maps/Spain_2023.rtmap")));
  EXPECT_FALSE(sandbox::Exists(OnFolder("Maps/pts.WPT")));
  for (int f = 0; f < 3; f++) EXPECT_TRUE(targets[f].installed) << f;
  EXPECT_EQ(ErrorCode(), 73001);

  // The events of the run reach the sink: one download per file, one install per target.
  g_now = 1700000400u;
  datos.statusInformation->SendEvents();
  int downloads = 0;
  int installs = 0;
  for (int i = 0; i < 200 && (downloads < 6 || installs < 3); i++) {
    downloads = installs = 0;
    for (const peers::Json& e : ws_->RequestLog("stats")) {
      const peers::Json& events = e["record"]["orvel_StatusInformation"]["provider_data"]["events"];
      for (size_t k = 0; k < events.Size(); k++) {
        if (events[k]["key"].Str() == "ProductDownload") {
          downloads++;
          EXPECT_EQ(events[k]["segmentation"]["Status"].Str(), "1");
          EXPECT_EQ(events[k]["segmentation"]["ProdId"].Str(), "11");
        }
        if (events[k]["key"].Str() == "DeviceInstall") installs++;
      }
    }
    if (downloads < 6 || installs < 3) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(downloads, 6);
  EXPECT_EQ(installs, 3);

  // Again: no plain file is fetched again and no equal archive entry is copied.
  log.Clear();
  TProduct again = product();
  ASSERT_TRUE(comm_->InstallProduct(targets, again, err, &monitor)) << err.c_str();
  EXPECT_EQ(FileHits("a.bin").size(), 1u);
  EXPECT_EQ(FileHits("Spain_2024.rtmap").size(), 1u);
  EXPECT_EQ(FileHits("x.imp").size(), 1u);
  EXPECT_EQ(log.Count("50. File equal. Not copied"), 3 * 5);
  for (const auto& e : expected) EXPECT_EQ(sandbox::ReadFile(OnMtp(e.first)), e.second) << e.first;

  // Another product with another "imp" file fetches none.
  Serve("y.imp", "another imp");
  TProduct second = Product(12, {Link("y.imp", "/documents/Maps/", "another imp")});
  EXPECT_TRUE(comm_->InstallProduct(targets, second, err, &monitor)) << err.c_str();
  EXPECT_EQ(FileHits("y.imp").size(), 0u);
  EXPECT_FALSE(sandbox::Exists(OnFolder("Maps/y.imp")));

  TStatusInformationClientBase::SetClock(nullptr);
  TStatusInformationClientBase::SetInternetCheck(nullptr);
  TSessionTrace::SetStep(1);
  ResetSessionGlobals();
  err.Reported();
}

// ---------------------------------------------------------------- install faults

// The kept archive is damaged after its download: it is neither copied nor unpacked.
TEST_F(Install, ArchiveFailingEverywhereIsNotInstalled) {
  const std::string zip = Zip("bad.zip", {{"b1.map", Bytes(4000, 7)}});
  Serve("bad.zip", zip);
  TProduct p = Product(13, {Link("bad.zip", "/documents/Maps/", zip)});
  VectorS<TInstallDevice> targets = Targets({Folder()});
  const std::string repo = Temp("bad.zip");
  OnTrace("TManagerComm::DownloadFiles() . Fin", [&]() {
    std::string damaged = zip;
    damaged[damaged.size() / 2] ^= 0x55;
    sandbox::WriteFile(repo, damaged);
    sandbox::RemoveTree(Temp("prodId13"));
  });
  TStringErr err;
  TMonitorProc monitor;
  LogCapture log;
  EXPECT_FALSE(comm_->InstallProduct(targets, p, err, &monitor));
  EXPECT_FALSE(sandbox::Exists(OnFolder("Maps/b1.map")));
  EXPECT_FALSE(sandbox::Exists(Temp("prodId13/b1.map")));
  EXPECT_FALSE(targets[0].installed);
  EXPECT_NE(std::string(targets[0].strError.c_str()).find("Txt.MgrComm.Err.VerifyProcess"), std::string::npos)
      << targets[0].strError.c_str();
  EXPECT_NE(std::string(err.c_str()).find("Pocket"), std::string::npos) << err.c_str();
  // The run keeps its first error; nothing waits for a retry.
  EXPECT_EQ(ErrorCode(), 7312401);
  EXPECT_FALSE(log.Contains("hay_errores"));
  err.Reported();
}

// The second of three entries fails its check on the device: the first and the
// third stay, the second is deleted and copied again at the end.
TEST_F(Install, EntryFailingItsCheckIsRetriedAtTheEnd) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.01");
  const std::string zip =
      Zip("three.zip", {{"e1.map", Bytes(3000, 8)}, {"e2.map", Bytes(3100, 9)}, {"e3.map", Bytes(3200, 10)}});
  Serve("three.zip", zip);
  TProduct p = Product(14, {Link("three.zip", "/documents/Maps/", zip)});
  VectorS<TInstallDevice> targets = Targets({Folder()});
  // The copy cut short on the device: an entry waits for its check under its temporary name.
  OnTrace(" Copy File ok=1 . C:/xdg/SeyvanDownloader_Env/ovwdata/prodId14/e2.map", [&]() {
    const std::string temporary = OnFolder("Maps/e2.map.$$$");
    sandbox::WriteFile(sandbox::Exists(temporary) ? temporary : OnFolder("Maps/e2.map"), "cut");
  });
  TStringErr err;
  TMonitorProc monitor;
  LogCapture log;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(comm_->InstallProduct(targets, p, err, &monitor)) << err.c_str();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // Deleted at once, copied again only after the third entry, at the end.
  int deleted = -1, third = -1, retried = -1, n = 0;
  for (const std::string& line : log.Lines()) {
    if (deleted < 0 && line.find(" Deleted File of Zip . Error in Dest file=") != std::string::npos) deleted = n;
    if (third < 0 &&
        line.find(" Copy File ok=1 . C:/xdg/SeyvanDownloader_Env/ovwdata/prodId14/e3.map") != std::string::npos)
      third = n;
    if (retried < 0 && line.find("Retry for file error ok") != std::string::npos) retried = n;
    n++;
  }
  EXPECT_GE(deleted, 0);
  EXPECT_LT(deleted, third);
  EXPECT_LT(third, retried);
  EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/e1.map")), Bytes(3000, 8));
  EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/e2.map")), Bytes(3100, 9));
  EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/e3.map")), Bytes(3200, 10));
  EXPECT_TRUE(log.Contains(" Deleted File of Zip . Error in Dest file="));
  EXPECT_EQ(log.Count("Retry for file error ok"), 1);
  EXPECT_EQ(downloader_numretries, 1);
  EXPECT_TRUE(targets[0].installed);
  EXPECT_TRUE(std::string(err.c_str()).empty()) << err.c_str();
  // The waits of 7 s before the retry and 2 s after the file (scaled) lie behind it.
  EXPECT_GE(ms, 90.0);
  err.Reported();
}

// A copy of the right size with other bytes is caught by the entry's own sum,
// taken from the bytes the copy read: deleted at once and copied again at the end.
TEST_F(Install, EntryOfTheRightSizeWithOtherBytesFailsItsCheck) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.01");
  const std::string zip = Zip("same.zip", {{"s1.map", Bytes(3000, 8)}, {"s2.map", Bytes(3100, 9)}});
  Serve("same.zip", zip);
  TProduct p = Product(61, {Link("same.zip", "/documents/Maps/", zip)});
  VectorS<TInstallDevice> targets = Targets({Folder()});
  bool changed = false;
  OnTrace(" Copy File ok=1 . C:/xdg/SeyvanDownloader_Env/ovwdata/prodId61/s2.map", [&]() {
    const std::string temporary = OnFolder("Maps/s2.map.$$$");
    if (changed || !sandbox::Exists(temporary)) return;
    changed = true;
    sandbox::WriteFile(temporary, Bytes(3100, 99));
  });
  TStringErr err;
  TMonitorProc monitor;
  LogCapture log;
  EXPECT_TRUE(comm_->InstallProduct(targets, p, err, &monitor)) << err.c_str();
  EXPECT_TRUE(changed);
  EXPECT_TRUE(log.Contains(" Deleted File of Zip . Error in Dest file="));
  EXPECT_EQ(log.Count("Retry for file error ok"), 1);
  EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/s1.map")), Bytes(3000, 8));
  EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/s2.map")), Bytes(3100, 9));
  EXPECT_FALSE(sandbox::Exists(OnFolder("Maps/s2.map.$$$")));
  EXPECT_TRUE(targets[0].installed);
  err.Reported();
}

// A target without room gets its error once per run; the others are installed,
// and the product stays failed although its final retry succeeds.
TEST_F(Install, TargetWithoutRoom) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.001");
  const std::string bytes = Bytes(30000, 11);
  Serve("q.bin", bytes);
  TInstallDevice full = Mtp();
  fake_->SetStorage("Trip", "Card", 10 * 1024, plat::MTP_STORAGE_REMOVABLE_RAM);
  int64_t freeKb = 0;
  TInstallRules::Disk_Free(full.mapsPath, freeKb, 0);
  // As the run's space check judges it: the products' KB and a tenth more against the free KB.
  full.unitFreeSize = freeKb;
  full.sizeProds = 200;
  full.isSpace = static_cast<int64_t>(static_cast<double>(full.sizeProds) * 1.1) < freeKb;
  ASSERT_FALSE(full.isSpace) << freeKb;
  VectorS<TInstallDevice> targets = Targets({full, Folder()});
  OnTrace(" Copy ok=1 . C:/xdg/SeyvanDownloader_Env/ovwdata/prodId15/q.bin", [&]() {
    const std::string temporary = OnFolder("Maps/q.bin.$$$");
    sandbox::WriteFile(sandbox::Exists(temporary) ? temporary : OnFolder("Maps/q.bin"), "cut");
  });
  TProduct p = Product(15, {Link("q.bin", "/documents/Maps/", bytes)});
  TStringErr err;
  TMonitorProc monitor;
  LogCapture log;
  EXPECT_FALSE(comm_->InstallProduct(targets, p, err, &monitor));
  EXPECT_EQ(log.Count("Retry for file error ok"), 1);
  EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/q.bin")), bytes);
  EXPECT_FALSE(sandbox::Exists(OnMtp("Maps/q.bin")));
  EXPECT_TRUE(targets[1].installed);
  EXPECT_FALSE(targets[0].installed);
  EXPECT_TRUE(targets[0].isSpaceErrorShown);
  EXPECT_EQ(ErrorCode(), 73113);
  EXPECT_NE(std::string(err.c_str()).find("Txt.MgrComm.Err.Installing.NoSpaceDevice"), std::string::npos)
      << err.c_str();
  EXPECT_NE(std::string(err.c_str()).find("Trip"), std::string::npos) << err.c_str();
  EXPECT_FALSE(comm_->IsSendReport());

  // A later product of the run: no new record of the room error, its text again.
  ResetErrors();
  TProduct p2 = Product(16, {Link("q.bin", "/documents/Maps/", bytes)});
  TStringErr err2;
  EXPECT_FALSE(comm_->InstallProduct(targets, p2, err2, &monitor));
  EXPECT_NE(ErrorCode(), 73113);
  EXPECT_NE(std::string(err2.c_str()).find("Txt.MgrComm.Err.Installing.NoSpaceDevice"), std::string::npos)
      << err2.c_str();
  err.Reported();
  err2.Reported();
}

// An older version of a map stays when the copy of its new version fails.
TEST_F(Install, OlderMapSurvivesAFailedCopy) {
  const std::string map = Bytes(6 * 1024 * 1024, 13);
  Serve("Andorra_2025.rtmap", map);
  Put("e/Maps/Andorra_2023.rtmap", "the map in use");
  TProduct p = Product(17, {Link("Andorra_2025.rtmap", "/documents/Maps/", map)});
  VectorS<TInstallDevice> targets = Targets({Folder()});
  TMonitorProc monitor;
  // As the copy starts.
  OnTrace("Init Product File=C:/xdg/SeyvanDownloader_Env/ovwdata/prodId17/Andorra_2025.rtmap",
          [&]() { monitor.Cancelar(); });
  TStringErr err;
  LogCapture log;
  EXPECT_FALSE(comm_->InstallProduct(targets, p, err, &monitor));
  EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/Andorra_2023.rtmap")), "the map in use");
  EXPECT_FALSE(sandbox::Exists(OnFolder("Maps/Andorra_2025.rtmap")));
  // The user's cancel: no final retry.
  EXPECT_FALSE(log.Contains("hay_errores"));
  err.Reported();
}

// A copy that does not take place leaves the file already on the device under
// that name as it was: the user's cancel during the copy of a plain file or of an
// archive entry, and a device whose room is gone by the time of the copy.
TEST_F(Install, FileAlreadyThereSurvivesAFailedCopy) {
  struct Case {
    const char* what;
    int id;
    bool archive;
    bool full;
  };
  const Case cases[] = {{"plain file, cancel", 30, false, false},
                        {"archive entry, cancel", 31, true, false},
                        {"plain file, device full", 32, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetErrors();
    const std::string fresh = Bytes(c.full ? 30000 : 6 * 1024 * 1024, 20 + c.id);
    const std::string name = std::string("f") + std::to_string(c.id);
    const std::string mapName = name + ".map";
    TProductLink link;
    if (c.archive) {
      const std::string zip = Zip(name + ".zip", {{mapName, fresh}});
      Serve(name + ".zip", zip);
      link = Link(name + ".zip", "/documents/Maps/", zip);
    } else {
      Serve(mapName, fresh);
      link = Link(mapName, "/documents/Maps/", fresh);
    }
    TProduct p = Product(c.id, {link});
    VectorS<TInstallDevice> targets(5, 5);
    std::string onDevice;
    if (c.full) {
      TInstallDevice t = Mtp();
      DevFile("Trip/Card/Maps/" + mapName, "the map in use");
      onDevice = OnMtp("Maps/" + mapName);
      // The run's space check found room; the card filled up since.
      fake_->SetStorage("Trip", "Card", 10 * 1024, plat::MTP_STORAGE_REMOVABLE_RAM);
      targets = Targets({t});
    } else {
      targets = Targets({Folder()});
      Put("e/Maps/" + mapName, "the map in use");
      onDevice = OnFolder("Maps/" + mapName);
    }
    TMonitorProc monitor;
    if (!c.full) {
      // As the copy starts (written under its temporary name, not by CopyBlock).
      OnTrace(c.archive ? "Init Product Zip File=" + mapName
                        : "Init Product File=C:/xdg/SeyvanDownloader_Env/ovwdata/prodId" + std::to_string(c.id) + "/" +
                              mapName,
              [&]() { monitor.Cancelar(); });
    }
    TStringErr err;
    EXPECT_FALSE(comm_->InstallProduct(targets, p, err, &monitor));
    EXPECT_EQ(sandbox::ReadFile(onDevice), "the map in use");
    if (!c.full) {
      EXPECT_FALSE(sandbox::Exists(onDevice + ".$$$"));
    }
    EXPECT_FALSE(targets[0].installed);
    err.Reported();
  }
}

// Archives that the service vouches for (size and MD5 agree) but that do not open,
// or whose entries would leave the folder: nothing is unpacked or copied, the
// device stays as it was.
TEST_F(Install, HostileArchivesInstallNothing) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.001");
  struct Case {
    const char* name;
    const char* code;  // Python writing the archive as D + '/' + name
    int error;         // the run's first error
  };
  const Case cases[] = {
      // Not an archive: its download fails the check.
      {"noarchive.zip", "open(D + '/noarchive.zip', 'wb').write(b'PK this is no archive at all')\n", 7310203},
      // Entries leaving the folder: refused before anything is unpacked.
      {"dots.zip",
       "with zipfile.ZipFile(D + '/dots.zip', 'w') as z:\n"
       "  z.writestr('in.map', b'inside')\n"
       "  z.writestr(zipfile.ZipInfo('../../escape.map'), b'outside')\n",
       7312403},
      {"abs.tar",
       "with tarfile.open(D + '/abs.tar', 'w') as t:\n"
       "  for n, b in (('in.map', b'inside'), ('/tmp/abs-escape.map', b'outside')):\n"
       "    i = tarfile.TarInfo(n); i.size = len(b); t.addfile(i, io.BytesIO(b))\n",
       7312403},
  };
  int id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetErrors();
    archfix::Py(Path("srv"), c.code);
    const std::string bytes = sandbox::ReadFile(Path(std::string("srv/") + c.name));
    ASSERT_FALSE(bytes.empty());
    Serve(c.name, bytes);
    TProduct p = Product(id, {Link(c.name, "/documents/Maps/", bytes)});
    VectorS<TInstallDevice> targets = Targets({Folder()});
    Put("e/Maps/keep.map", "on the device before");
    const std::set<std::string> before = archfix::Arbol(Path("e"));
    TStringErr err;
    TMonitorProc monitor;
    EXPECT_FALSE(comm_->InstallProduct(targets, p, err, &monitor));
    EXPECT_EQ(archfix::Arbol(Path("e")), before);
    EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/keep.map")), "on the device before");
    EXPECT_EQ(ErrorCode(), c.error);
    EXPECT_FALSE(sandbox::Exists(Temp("prodId" + std::to_string(id) + "/in.map")));
    EXPECT_FALSE(sandbox::Exists(Temp("escape.map")));
    EXPECT_FALSE(sandbox::Exists(Path("c/xdg/escape.map")));
    EXPECT_FALSE(sandbox::Exists("/tmp/abs-escape.map"));
    err.Reported();
    id++;
  }
}

// The kept archive is damaged (another program, another run writing the
// temporary folder) between the check of its contents and their listing: its
// entries cannot be told, so the link fails instead of counting as installed.
TEST_F(Install, ArchiveDamagedBeforeItsListingIsNotInstalled) {
  const std::string zip = Zip("gone.zip", {{"g1.map", Bytes(3000, 19)}});
  Serve("gone.zip", zip);
  TProduct p = Product(24, {Link("gone.zip", "/documents/Maps/", zip)});
  VectorS<TInstallDevice> targets = Targets({Folder()});
  OnTrace("CheckPackedFilesInstalled() . ok=true", [&]() { sandbox::WriteFile(Temp("gone.zip"), "cut"); });
  TStringErr err;
  TMonitorProc monitor;
  EXPECT_FALSE(comm_->InstallProduct(targets, p, err, &monitor));
  EXPECT_FALSE(sandbox::Exists(OnFolder("Maps/g1.map")));
  EXPECT_FALSE(targets[0].installed);
  err.Reported();
}

// An unpacked entry that another program changes after the entries were checked
// (grown, a pipe put in its place, or rewritten with other bytes of its size) is
// not the archive's entry any more: it never reaches the device, the link fails
// with the unpacking's text, and the other entries are installed.
TEST_F(Install, UnpackedEntryChangedAfterItsCheckIsNotInstalled) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.01");
  struct Caso {
    const char* name;
    std::function<bool(const std::string&)> change;
  };
  const std::vector<Caso> casos = {
      {"grown", [](const std::string& f) { return sandbox::WriteFile(f, Bytes(3100, 22) + "appended"); }},
      {"a pipe in its place",
       [](const std::string& f) { return unlink(f.c_str()) == 0 && mkfifo(f.c_str(), 0600) == 0; }},
      {"rewritten with other bytes of its size",
       [](const std::string& f) { return sandbox::WriteFile(f, Bytes(3100, 99)); }},
  };
  int id = 62;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.name);
    const std::string name = "grown" + std::to_string(id) + ".zip";
    const std::string zip = Zip(name, {{"h1.map", Bytes(3000, 21)}, {"h2.map", Bytes(3100, 22)}});
    Serve(name, zip);
    TProduct p = Product(id, {Link(name, "/documents/Maps/", zip)});
    VectorS<TInstallDevice> targets = Targets({Folder()});
    bool changed = false;
    const std::string unpacked = Temp("prodId" + std::to_string(id) + "/h2.map");
    OnTrace("CheckPackedFilesInstalled() . ok=true", [&]() { changed = c.change(unpacked); });
    TStringErr err;
    TMonitorProc monitor;
    LogCapture log;
    EXPECT_FALSE(comm_->InstallProduct(targets, p, err, &monitor));
    EXPECT_TRUE(changed);
    EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/h1.map")), Bytes(3000, 21));
    EXPECT_FALSE(sandbox::Exists(OnFolder("Maps/h2.map")));
    EXPECT_FALSE(sandbox::Exists(OnFolder("Maps/h2.map.$$$")));
    EXPECT_TRUE(log.Contains("Unpacked file changed since its check="));
    EXPECT_FALSE(targets[0].installed);
    err.Reported();
    unlink(OnFolder("Maps/h1.map").c_str());
    id++;
  }
}

// A later session: an unpacked entry that another program rewrites with other
// bytes of its size after the kept archive's entries were found in place, and
// before the installation looks at them, is no longer the entry: the archive
// is unpacked again and the device gets the entry's own bytes.
TEST_F(Install, UnpackedEntryRewrittenBetweenTheLooksIsUnpackedAgain) {
  ScopedEnv scale("SEYVAN_TIME_SCALE", "0.01");
  const std::string zip = Zip("again64.zip", {{"r1.map", Bytes(3000, 31)}, {"r2.map", Bytes(3100, 32)}});
  Serve("again64.zip", zip);
  auto product = [&](bool fetch) {
    TProduct p = Product(64, {Link("again64.zip", "/documents/Maps/", zip)});
    p.links[0].download = fetch;
    return p;
  };
  {
    TProduct p = product(true);
    VectorS<TInstallDevice> targets = Targets({Folder()});
    TStringErr err;
    TMonitorProc monitor;
    ASSERT_TRUE(comm_->InstallProduct(targets, p, err, &monitor)) << err.c_str();
  }
  for (const char* name : {"Maps/r1.map", "Maps/r2.map"}) unlink(OnFolder(name).c_str());
  bool changed = false;
  OnTrace("archive kept and its entries in place",
          [&]() { changed = sandbox::WriteFile(Temp("prodId64/r2.map"), Bytes(3100, 99)); });
  TProduct p = product(false);
  VectorS<TInstallDevice> targets = Targets({Folder()});
  TStringErr err;
  TMonitorProc monitor;
  LogCapture log;
  EXPECT_TRUE(comm_->InstallProduct(targets, p, err, &monitor)) << err.c_str();
  EXPECT_TRUE(changed);
  EXPECT_TRUE(log.Contains("Init UnCompressFile="));
  EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/r1.map")), Bytes(3000, 31));
  EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/r2.map")), Bytes(3100, 32));
  EXPECT_EQ(FileHits("again64.zip").size(), 1u);
}

// ---------------------------------------------------------------- cancels

TEST_F(Install, ApplicationCancelledBeforeTouchesNothing) {
  Serve("a.bin", "data");
  TProduct p = Product(18, {Link("a.bin", "/documents/Maps/", "data")});
  VectorS<TInstallDevice> targets = Targets({Folder()});
  TStringErr err;
  TMonitorProc monitor;
  comm_->SetAppCancelled(true);
  EXPECT_TRUE(comm_->InstallProduct(targets, p, err, &monitor));
  comm_->SetAppCancelled(false);
  end_app = true;
  EXPECT_TRUE(comm_->InstallProduct(targets, p, err, &monitor));
  end_app = false;
  EXPECT_EQ(FileHits().size(), 0u);
  EXPECT_FALSE(sandbox::Exists(Temp("prodId18")));
  EXPECT_FALSE(sandbox::Exists(OnFolder("Maps/a.bin")));
  EXPECT_FALSE(comm_->IsDownloading());
  EXPECT_TRUE(targets[0].isSpace);
  EXPECT_EQ(targets[0].installed, TInstallDevice().installed);
  err.Reported();
}

// The user's cancel during the links: the rest is skipped and nothing is retried.
TEST_F(Install, StopDuringTheLinks) {
  const std::string zip = Zip("s.zip", {{"s1.map", Bytes(3000, 14)}, {"s2.map", Bytes(3000, 15)}});
  Serve("s.zip", zip);
  Serve("after.bin", "after");
  TProduct p = Product(19, {Link("s.zip", "/documents/Maps/", zip), Link("after.bin", "/documents/Maps/", "after")});
  VectorS<TInstallDevice> targets = Targets({Folder()});
  TMonitorProc monitor;
  OnTrace(" Copy File ok=1 . C:/xdg/SeyvanDownloader_Env/ovwdata/prodId19/s1.map", [&]() {
    const std::string temporary = OnFolder("Maps/s1.map.$$$");
    sandbox::WriteFile(sandbox::Exists(temporary) ? temporary : OnFolder("Maps/s1.map"), "cut");
    monitor.Cancelar();
  });
  TStringErr err;
  LogCapture log;
  EXPECT_FALSE(comm_->InstallProduct(targets, p, err, &monitor));
  EXPECT_FALSE(sandbox::Exists(OnFolder("Maps/s1.map")));
  EXPECT_FALSE(sandbox::Exists(OnFolder("Maps/s1.map.$$$")));
  EXPECT_FALSE(sandbox::Exists(OnFolder("Maps/s2.map")));
  EXPECT_FALSE(sandbox::Exists(OnFolder("Maps/after.bin")));
  EXPECT_FALSE(log.Contains("hay_errores"));
  EXPECT_FALSE(targets[0].installed);
  err.Reported();
}

// The user's cancel after the first target got the product: the second target,
// whose links were skipped, is not installed, sends no success, and the product
// is not reported installed.
TEST_F(Install, StopBeforeALaterTargetLeavesItNotInstalled) {
  const std::string bytes = Bytes(20000, 16);
  Serve("c.bin", bytes);
  TProduct p = Product(22, {Link("c.bin", "/documents/Maps/", bytes)});
  VectorS<TInstallDevice> targets = Targets({Folder(), Mtp()});
  TMonitorProc monitor;
  OnTrace(" Copy ok=1 . C:/xdg/SeyvanDownloader_Env/ovwdata/prodId22/c.bin", [&]() { monitor.Cancelar(); });
  TStringErr err;
  LogCapture log;
  EXPECT_FALSE(comm_->InstallProduct(targets, p, err, &monitor));
  EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/c.bin")), bytes);
  EXPECT_TRUE(targets[0].installed);
  EXPECT_FALSE(sandbox::Exists(OnMtp("Maps/c.bin")));
  EXPECT_FALSE(targets[1].installed);
  EXPECT_FALSE(log.Contains("hay_errores"));
  err.Reported();
}

// The user's cancel after the first entry of an archive, the product's last link:
// the entries left out make the archive fail on that target.
TEST_F(Install, StopInsideTheLastArchiveLeavesItNotInstalled) {
  const std::string zip = Zip("half.zip", {{"h1.map", Bytes(3000, 17)}, {"h2.map", Bytes(3000, 18)}});
  Serve("half.zip", zip);
  TProduct p = Product(23, {Link("half.zip", "/documents/Maps/", zip)});
  VectorS<TInstallDevice> targets = Targets({Folder()});
  TMonitorProc monitor;
  OnTrace(" Copy File ok=1 . C:/xdg/SeyvanDownloader_Env/ovwdata/prodId23/h1.map", [&]() { monitor.Cancelar(); });
  TStringErr err;
  EXPECT_FALSE(comm_->InstallProduct(targets, p, err, &monitor));
  EXPECT_EQ(sandbox::ReadFile(OnFolder("Maps/h1.map")), Bytes(3000, 17));
  EXPECT_FALSE(sandbox::Exists(OnFolder("Maps/h2.map")));
  EXPECT_FALSE(targets[0].installed);
  err.Reported();
}

// The user's cancel as the final retry begins (during its wait), or after its
// first file: nothing more is retried and the product stays failed.
TEST_F(Install, StopDuringTheFinalRetry) {
  struct Case {
    const char* when;  // the trace line at which the user cancels
    int retried;
  };
  const Case cases[] = {{"-----------> hay_errores", 0}, {"Retry for file error ok", 1}};
  int id = 26;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    ResetErrors();
    const std::string one = Bytes(20000, 20);
    const std::string two = Bytes(21000, 21);
    Serve("r1.bin", one);
    Serve("r2.bin", two);
    TProduct p = Product(id, {Link("r1.bin", "/documents/Maps/", one), Link("r2.bin", "/documents/Maps/", two)});
    VectorS<TInstallDevice> targets = Targets({Folder()});
    TMonitorProc monitor;
    const std::string prod = "C:/xdg/SeyvanDownloader_Env/ovwdata/prodId" + std::to_string(id) + "/";
    const std::string when = c.when;
    // Both copies are cut after they were made; the second cut arms the cancel.
    // (Each where it lies: its temporary name while it waits for its group.)
    auto cut = [&](const std::string& name) {
      const std::string temporary = OnFolder("Maps/" + name + ".$$$");
      sandbox::WriteFile(sandbox::Exists(temporary) ? temporary : OnFolder("Maps/" + name), "cut");
    };
    OnTrace(" Copy ok=1 . " + prod + "r1.bin", [&]() {
      cut("r1.bin");
      OnTrace(" Copy ok=1 . " + prod + "r2.bin", [&]() {
        cut("r2.bin");
        OnTrace(when, [&]() { monitor.Cancelar(); });
      });
    });
    TStringErr err;
    LogCapture log;
    EXPECT_FALSE(comm_->InstallProduct(targets, p, err, &monitor));
    EXPECT_TRUE(log.Contains(c.when));
    EXPECT_EQ(log.Count("Error in Copy. File trying to retry="), c.retried);
    EXPECT_FALSE(sandbox::Exists(OnFolder("Maps/r2.bin")));
    EXPECT_FALSE(targets[0].installed);
    err.Reported();
    id++;
  }
}

}  // namespace
