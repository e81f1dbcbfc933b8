#include "TmtpDevices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MtpFakeFixture.h"
#include "TIteradorFitx.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "Vectores.h"
#include "common/LogCapture.h"
#include "platform/mtp.h"

namespace {

// Copies the entries to standard strings in list order, so that one comparison covers content,
// count and order together.
std::vector<std::string> Lista(const VectorS<DString>& v) {
  std::vector<std::string> out;
  for (int i = 0; i < v.Numero(); ++i) out.emplace_back(v[i].c_str());
  return out;
}

class TmtpDevicesTest : public MtpFakeTest {};

TEST_F(TmtpDevicesTest, StoragesBecomePseudoDrivesExceptForDriveRoots) {
  Device("trip", {"Internal storage", "SD Card"});
  fake_->SetFriendlyName("trip", "Trip");
  Device("usbdisk", {"Data"});
  fake_->SetFriendlyName("usbdisk", "F:\\");  // already reachable by its letter
  Device("phone", {"E:", "Phone"});           // a storage named like a drive is skipped
  VectorS<DString> drives(10, 10);
  DString sdrives;
  TMonitorProc mon;
  ASSERT_TRUE(MTP.GetLogicalDriveStringsB(drives, sdrives, &mon));
  // The device phone was added last but is listed first, so the order is not that of creation. The
  // comparison would fail on any other order.
  EXPECT_EQ(Lista(drives), (std::vector<std::string>{"WPD:\\phone\\Phone\\", "WPD:\\Trip\\Internal storage\\",
                                                     "WPD:\\Trip\\SD Card\\"}));
  // Each entry is preceded by a comma, the first one included, so splitting this text at commas
  // gives an empty first part.
  EXPECT_STREQ(sdrives.c_str(), ",WPD:\\phone\\Phone\\,WPD:\\Trip\\Internal storage\\,WPD:\\Trip\\SD Card\\");
  // All three devices are counted, even usbdisk, which contributes no drive to the list.
  EXPECT_EQ(MTP.pnpDeviceIDCount, 3u);
  // The scan must leave no progress text behind in the monitor once it has finished.
  EXPECT_TRUE(DString(mon.Texto_Proceso(false, 0)).is_null());
}

TEST_F(TmtpDevicesTest, DeviceWithoutFriendlyNameIsNamedByItsRootObject) {
  Device("Model X", {"Card"});
  // With the friendly name empty, the device part of the path has to come from somewhere else,
  // here the text "Model X".
  fake_->SetFriendlyName("Model X", "");
  VectorS<DString> drives(10, 10);
  DString sdrives;
  ASSERT_TRUE(MTP.GetLogicalDriveStringsB(drives, sdrives, nullptr));
  EXPECT_EQ(Lista(drives), (std::vector<std::string>{"WPD:\\Model X\\Card\\"}));
}

TEST_F(TmtpDevicesTest, LookupWalksFolderByFolderIgnoringAsciiCase) {
  Device("Trip", {"Internal storage"});
  DevFile("Trip/Internal storage/Maps/A.map", "abc");
  // Each row gives a path, whether it leads to an object, and the exact error text, trailing space
  // included. A path that names no storage, or is not a WPD path, fails with an empty text, so
  // callers cannot take an empty text as success.
  struct Caso {
    const char* path;
    bool found;
    const char* err;
  } casos[] = {
      {"WPD:\\Trip\\Internal storage\\Maps\\A.map", true, ""},
      {"WPD:\\Trip\\internal STORAGE\\maps\\a.MAP", true, ""},
      {"WPD:/Trip/Internal storage/Maps/A.map", true, ""},        // either separator
      {"WPD:\\Trip\\\\Internal storage//Maps\\A.map", true, ""},  // empty parts skipped
      {"WPD:\\Trip", false, ""},                                  // no storage: no object, no text
      {"WPD:\\Trip\\", false, ""},
      {"C:\\Trip\\Internal storage", false, ""},
      {"WPD:\\Nobody\\Internal storage\\Maps", false, "Device not found "},
      {"WPD:\\Trip\\Internal storage\\Nope\\A.map", false, "fileNot Found"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.path);
    DString id;
    // A fresh error object for each row keeps the text of an earlier failure out of the next
    // comparison.
    TStringErr_i err;
    TmtpAdevice* dev = MTP.FullPathTo_FileID(TStringNomFitx(c.path), id, err);
    EXPECT_EQ(dev != nullptr, c.found);
    EXPECT_STREQ(err.c_str(), c.err);
    if (c.found) {
      EXPECT_FALSE(dev->IsFolder(id.c_str()));
      // The file holds "abc", hence 3 bytes. Together with the folder check this shows that the id
      // belongs to the file and not to one of its parent folders.
      EXPECT_EQ(dev->GetFileSize(id.c_str()), 3);
    }
  }
}

TEST_F(TmtpDevicesTest, TwoDevicesWithOneNameAlwaysGiveTheFirst) {
  Device("a", {"Card"});
  Device("b", {"Card"});
  DevFile("b/Card/only-in-b.txt", "x");
  fake_->SetFriendlyName("a", "Twin");
  fake_->SetFriendlyName("b", "Twin");
  DString id;
  TStringErr_i err;
  // The file exists only on the second twin. The lookup stops at the first device with the name
  // and does not try the next, so the error is about the file and not the device.
  EXPECT_EQ(MTP.FullPathTo_FileID(TStringNomFitx("WPD:\\Twin\\Card\\only-in-b.txt"), id, err), nullptr);
  EXPECT_STREQ(err.c_str(), "fileNot Found");
  TmtpAdevice* dev = MTP.BuscaDev_per_fName("Twin");
  ASSERT_NE(dev, nullptr);
  EXPECT_STREQ(dev->deviceID_.c_str(), "fake:a");
}

TEST_F(TmtpDevicesTest, LookupsUseTheLastScanAndRescanOnlyForAnUnknownDevice) {
  Device("Trip", {"Card"});
  DevFile("Trip/Card/a.txt", "1");
  DString id;
  TStringErr_i err;
  ASSERT_NE(MTP.FullPathTo_FileID(TStringNomFitx("WPD:\\Trip\\Card\\a.txt"), id, err), nullptr);
  // The count is taken after the first lookup because that one may have to scan. Only the growth
  // from here on is checked.
  const int detecciones = fake_->DetectCount();
  for (int i = 0; i < 5; ++i)
    ASSERT_NE(MTP.FullPathTo_FileID(TStringNomFitx("WPD:\\Trip\\Card\\a.txt"), id, err), nullptr);
  EXPECT_EQ(fake_->DetectCount(), detecciones);
  // Six lookups in a row have used one single opening of the device.
  EXPECT_EQ(fake_->OpenCount("Trip"), 1);

  // Plugged in after the scan: the miss scans once more and finds it.
  Device("Later", {"Card"});
  EXPECT_NE(MTP.FullPathTo_FileID(TStringNomFitx("WPD:\\Later\\Card"), id, err), nullptr);
  // Exactly one more detection: the unknown name causes a single new scan, not a series of
  // attempts.
  EXPECT_EQ(fake_->DetectCount(), detecciones + 1);

  // Unplugged: the next scan drops it and lookups give "Device not found ".
  ASSERT_TRUE(sandbox::RemoveTree(DevPath("Trip")));
  TStringErr_i e2;
  ASSERT_TRUE(MTP.Scan(e2));
  // Trip has gone and Later remains, which leaves one device.
  EXPECT_EQ(MTP.vec_devices.Numero(), 1);
  TStringErr_i e3;
  EXPECT_EQ(MTP.FullPathTo_FileID(TStringNomFitx("WPD:\\Trip\\Card\\a.txt"), id, e3), nullptr);
  EXPECT_STREQ(e3.c_str(), "Device not found ");
}

TEST_F(TmtpDevicesTest, AccessRefusalIsRetriedReadOnlyAndAHardRefusalLeavesTheDeviceOut) {
  Device("Shy", {"Card"});
  Device("Locked", {"Card"});
  // The last argument decides whether a read-only opening is still accepted: true for Shy, false
  // for Locked.
  fake_->RefuseOpen("Shy", -1, true);
  fake_->RefuseOpen("Locked", -1, false);
  VectorS<DString> drives(10, 10);
  DString sdrives;
  ASSERT_TRUE(MTP.GetLogicalDriveStringsB(drives, sdrives, nullptr));
  EXPECT_EQ(Lista(drives), (std::vector<std::string>{"WPD:\\Shy\\Card\\"}));
  // Two openings are counted for Shy, the refused one and the read-only one that worked. Locked is
  // tried once and then left out, without making the whole listing fail.
  EXPECT_EQ(fake_->OpenCount("Shy"), 2);
  EXPECT_EQ(fake_->OpenCount("Locked"), 1);
}

TEST_F(TmtpDevicesTest, SizesFreeSpaceTypeAndUnits) {
  Device("Trip", {"Internal storage", "SD Card"});
  fake_->SetStorage("Trip", "SD Card", 123456789, plat::MTP_STORAGE_REMOVABLE_RAM);
  fake_->SetStorage("Trip", "Internal storage", 1000, plat::MTP_STORAGE_FIXED_RAM);
  DevFile("Trip/SD Card/Maps/big.map", std::string(70000, 'm'));
  DString id;
  TStringErr_i err;
  // The path says "sd card" in lower case, yet the unit id checked below comes back as "SD Card",
  // the spelling the device uses.
  TmtpAdevice* dev = MTP.FullPathTo_FileID(TStringNomFitx("WPD:\\Trip\\sd card\\Maps\\big.map"), id, err);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->GetFileSize(id.c_str()), 70000);
  // Free space and storage type are asked with the id of a file, and the answer is that of the
  // storage holding it. The other storage has 1000 bytes free, so a mix-up would show.
  EXPECT_EQ(dev->Obten_Espacio_Disponible(id.c_str()), 123456789);
  EXPECT_EQ(dev->GetStorageType(id.c_str()), plat::MTP_STORAGE_REMOVABLE_RAM);
  const DString unidad = dev->GetUnitID(id.c_str());
  EXPECT_STREQ(unidad.c_str(), "SD Card");
  DString path;
  ASSERT_TRUE(dev->GetUnitPath(unidad.c_str(), path, err));
  EXPECT_STREQ(path.c_str(), "WPD:\\Trip\\SD Card\\");
  // An id that does not exist gives -1 for size and free space but 0 for the type, so callers must
  // test each result against its own failure value.
  EXPECT_EQ(dev->GetFileSize("SD Card/none"), -1);
  EXPECT_EQ(dev->GetStorageType("SD Card/none"), 0);
  EXPECT_EQ(dev->Obten_Espacio_Disponible("SD Card/none"), -1);
  EXPECT_TRUE(dev->IsFolder("SD Card"));
}

TEST_F(TmtpDevicesTest, DeleteNeverRecursesAndFolderCreationWorksInItsParent) {
  Device("Trip", {"Card"});
  DevFile("Trip/Card/Full/inside.txt", "x");
  Dir_("devices/Trip/Card/Empty");
  DString id;
  TStringErr_i err;
  TmtpAdevice* dev = MTP.FullPathTo_FileID(TStringNomFitx("WPD:\\Trip\\Card"), id, err);
  ASSERT_NE(dev, nullptr);
  // A folder with something in it is refused and its content stays. The empty one below can be
  // deleted.
  EXPECT_FALSE(dev->Delete_File("Card/Full"));
  EXPECT_TRUE(sandbox::Exists(DevPath("Trip/Card/Full/inside.txt")));
  EXPECT_TRUE(dev->Delete_File("Card/Empty"));
  EXPECT_FALSE(sandbox::Exists(DevPath("Trip/Card/Empty")));
  EXPECT_FALSE(dev->Delete_File("Card"));  // a storage is not deleted
  EXPECT_TRUE(dev->Delete_File("Card/Full/inside.txt"));

  // Here id is still the one of the storage Card, from the lookup above, and serves as the parent
  // of the new folder.
  ASSERT_TRUE(dev->Crea_Carpeta(id.c_str(), "Maps", err));
  EXPECT_TRUE(dev->IsFolder("Card/Maps"));
  TStringErr_i e2;
  // Creating a folder that is already there is a failure with a text, not a silent success.
  EXPECT_FALSE(dev->Crea_Carpeta(id.c_str(), "Maps", e2));
  EXPECT_STREQ(e2.c_str(), "! Failed to create a new folder on the device, hr = 0x80004005\n");
  TStringErr_i e3;
  // Seen from Card, this name would lead to Trip/out, outside the parent folder. The call must
  // fail and leave nothing there.
  EXPECT_FALSE(dev->Crea_Carpeta(id.c_str(), "../out", e3));
  EXPECT_FALSE(sandbox::Exists(DevPath("Trip/out")));
}

// Prepares one copy for the cases below: a 100000-byte source in the sandbox and an empty Maps
// folder on the device. The folder is created before the lookup, which has to find it to fill
// folder_ and dev_. The two halves of the source differ, so blocks written in the wrong order
// would show, and blocks of 10000 bytes let a case stop the copy midway.
class CopyToDeviceTest : public TmtpDevicesTest {
 protected:
  void SetUp() override {
    TmtpDevicesTest::SetUp();
    Device("Trip", {"Card"});
    Dir_("devices/Trip/Card/Maps");
    contenido_ = std::string(50000, 'a') + std::string(50000, 'b');
    ASSERT_TRUE(sandbox::WriteFile(Path("src.map"), contenido_));
    fake_->SetBlockSize(10000);
    dev_ = MTP.FullPathTo_FileID(TStringNomFitx("WPD:\\Trip\\Card\\Maps"), folder_, err_);
    ASSERT_NE(dev_, nullptr);
  }
  std::string contenido_;
  DString folder_;
  TStringErr_i err_;
  TmtpAdevice* dev_ = nullptr;
};

TEST_F(CopyToDeviceTest, CopyReportsProgressInBytes) {
  TMonitorProc mon;
  ASSERT_TRUE(dev_->CopyToDevice(TStringNomFitx(Path("src.map").c_str()), folder_.c_str(), "dest.map", &mon, err_));
  EXPECT_EQ(sandbox::ReadFile(DevPath("Trip/Card/Maps/dest.map")), contenido_);
  // Both counters end at 100000, the size of the source in bytes, and not at 10, the number of
  // blocks.
  EXPECT_EQ(static_cast<long long>(mon.npasos), 100000);
  EXPECT_EQ(mon.pasostot.load(), 100000);
}

TEST_F(CopyToDeviceTest, CancelledCopyLeavesNoPartialObject) {
  TMonitorProc mon;
  // The hook cancels once 30000 of the 100000 bytes are done, so the copy is stopped while data is
  // already on its way.
  fake_->SetSendHook([&](uint64_t done, uint64_t) {
    if (done >= 30000) mon.Cancelar();
  });
  EXPECT_FALSE(dev_->CopyToDevice(TStringNomFitx(Path("src.map").c_str()), folder_.c_str(), "dest.map", &mon, err_));
  // Cancelling returns false with an empty error text. This is how a caller can tell it from a
  // broken transfer.
  EXPECT_STREQ(err_.c_str(), "");
  EXPECT_FALSE(sandbox::Exists(DevPath("Trip/Card/Maps/dest.map")));
  EXPECT_LT(static_cast<long long>(mon.npasos), 100000);
}

TEST_F(CopyToDeviceTest, BrokenStreamFailsWithItsTextAndLeavesNoPartialObject) {
  // The break at 25000 bytes falls inside the third block of 10000, after two whole blocks, so
  // there is something to clean up.
  fake_->FailSendAfter(25000);
  EXPECT_FALSE(dev_->CopyToDevice(TStringNomFitx(Path("src.map").c_str()), folder_.c_str(), "dest.map", nullptr, err_));
  EXPECT_STREQ(err_.c_str(), "! Failed to transfer object to device, hr = 0x80004005\n");
  EXPECT_FALSE(sandbox::Exists(DevPath("Trip/Card/Maps/dest.map")));
}

TEST_F(CopyToDeviceTest, MissingSourceIsRefusedBeforeAnythingReachesTheDevice) {
  EXPECT_FALSE(
      dev_->CopyToDevice(TStringNomFitx(Path("none.map").c_str()), folder_.c_str(), "dest.map", nullptr, err_));
  // Finding the text at position 0 means the message starts with it. Only this start and the hr
  // code are compared, not what lies between them.
  EXPECT_EQ(std::string(err_.c_str()).rfind("! Failed to open file named  (", 0), 0u) << err_.c_str();
  EXPECT_NE(std::string(err_.c_str()).find("hr = 0x80070002"), std::string::npos) << err_.c_str();
  EXPECT_FALSE(sandbox::Exists(DevPath("Trip/Card/Maps/dest.map")));
}

TEST_F(TmtpDevicesTest, IteratorListsTheChildrenOfADeviceFolder) {
  Device("Trip", {"Card"});
  DevFile("Trip/Card/Maps/a.map", "1");
  DevFile("Trip/Card/Maps/b.txt", "2");
  Dir_("devices/Trip/Card/Maps/Sub");
  TmtpDeviceIter it;
  TStringErr_i err;
  ASSERT_TRUE(it.Init(TStringNomFitx("WPD:\\Trip\\Card\\Maps\\*.*"), err));
  // Init splits the path: the folder part is looked up on the device, and the last part is kept as
  // the pattern.
  EXPECT_STREQ(it.hotF.c_str(), "*.*");
  std::vector<std::pair<std::string, bool>> vistos;
  TStringNomFitx f;
  bool d = false;
  while (it.GetNext(f, d)) vistos.emplace_back(f.nom_total(), d);
  EXPECT_EQ(vistos, (std::vector<std::pair<std::string, bool>>{{"WPD:\\Trip\\Card\\Maps\\Sub", true},
                                                               {"WPD:\\Trip\\Card\\Maps\\a.map", false},
                                                               {"WPD:\\Trip\\Card\\Maps\\b.txt", false}}));
  TmtpDeviceIter it2;
  TStringErr_i e2;
  EXPECT_FALSE(it2.Init(TStringNomFitx("WPD:\\Trip\\Card\\Nope\\*.*"), e2));
  EXPECT_STREQ(e2.c_str(), "fileNot Found");
  // After a failed Init the iterator is simply empty, so a loop over it ends at once.
  EXPECT_FALSE(it2.GetNext(f, d));
}

// The real transport, on a machine without a portable device attached.
TEST(TmtpDevicesLibmtp, NoDeviceAttachedGivesAnEmptyListAndNoError) {
  auto tr = plat::MtpLibmtpTransport();
  // The list starts with an old entry to show that Detect replaces its content instead of adding
  // to it.
  std::vector<std::string> ids{"stale"};
  EXPECT_TRUE(tr->Detect(&ids));
  EXPECT_TRUE(ids.empty());
  // MTP is shared by the whole process, so the transport set here would stay for later tests if
  // the last line did not reset it.
  MTP.SetTransport(tr);
  VectorS<DString> drives(10, 10);
  DString sdrives;
  LogCapture log(8);
  EXPECT_TRUE(MTP.GetLogicalDriveStringsB(drives, sdrives, nullptr));
  EXPECT_EQ(drives.Numero(), 0);
  EXPECT_TRUE(sdrives.is_null());
  EXPECT_FALSE(log.Contains("Error listing the MTP devices"));  // no warning 33001
  MTP.SetTransport(nullptr);
}

}  // namespace

namespace {

TEST_F(TmtpDevicesTest, FolderIteratorListsADeviceFolderAndCountsItsFiles) {
  Device("Trip", {"Card"});
  DevFile("Trip/Card/Maps/a.map", "1");
  DevFile("Trip/Card/Maps/Sub/b.map", "2");
  DevFile("Trip/Card/Maps/Sub/c.map", "3");
  TIteradorFitx it(TStringNomFitx("WPD:\\Trip\\Card\\Maps\\*.*"));
  EXPECT_EQ(it.Modo(), TIteradorFitx::ITER_MTP);
  std::vector<std::pair<std::string, bool>> vistos;
  while (it.Siguiente()) vistos.emplace_back(it.fitx.nom_total(), it.es_dir);
  // Only the direct children are listed. The two files inside Sub do not appear, just Sub itself
  // as a folder.
  EXPECT_EQ(vistos, (std::vector<std::pair<std::string, bool>>{{"WPD:\\Trip\\Card\\Maps\\Sub", true},
                                                               {"WPD:\\Trip\\Card\\Maps\\a.map", false}}));
  // An iterator that has reached its end keeps answering false when asked again.
  EXPECT_FALSE(it.Siguiente());
  // Unlike the listing, the count goes into subfolders: a.map plus b.map and c.map in Sub make 3,
  // and Sub itself is not counted.
  EXPECT_EQ(TIteradorFitx::Num_Files_Carpeta(TStringNomFitx("WPD:\\Trip\\Card\\Maps")), 3);

  // The capture starts before the iterator is built, so the warning is caught whether it comes
  // from the constructor or from the first step.
  LogCapture log(8);
  TIteradorFitx nada(TStringNomFitx("WPD:\\Trip\\Card\\Nope\\*.*"));
  EXPECT_FALSE(nada.Siguiente());
  EXPECT_TRUE(log.Contains("fileNot Found"));  // warning 75002 carries the layer's text
}

}  // namespace
