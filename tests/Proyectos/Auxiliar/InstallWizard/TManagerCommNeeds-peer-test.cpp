// What the chosen targets still need: links judged once per name and flagged
// alike in every product, optional bytes counted once, archives at hand in the
// repository, optional maps looked for on both units of a handheld device,
// targets without room left out, the bytes each target must receive; and the
// older copies that the planning only remembers, which go once the new file is
// installed and checked there and stay after a cancelled run.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "InstallPlanFixture.h"
#include "TManagerComm.h"
#include "TMonitorProc.h"
#include "common/LogCapture.h"

namespace {

using installplan::Planning;
using productfiles::Md5Hex;

std::string S(const DString& d) { return d.c_str(); }

class Needs : public Planning {
 protected:
  // A handheld device of the Linux family: internal memory E: (maps "E:/Maps/")
  // and an SD card F: (maps on the card's root).
  TStorageElementSeyvan_Pocket& TwoUnitDevice() {
    Put("e/Seyvan/RegInfo.ini", installplan::RegInfo(product_Model6_2017, "INTERNAL", "DEV2"));
    Dir_("e/Maps");
    Dir_("e/Data");
    Dir_("f/Data");
    device_ = std::make_unique<TStorageElementSeyvan_Pocket>(nullptr, TStringNomFitx("E:/Seyvan/gps.ini"));
    device_->InitFolders("F:/", "SD", "F", true);
    return *device_;
  }
  static TInstallDevice On(TStorageElementSeyvan_Pocket* dev, const char* name, const char* maps, const char* data) {
    TInstallDevice t;
    t.name = name;
    t.isSeyvan = true;
    t.mapsPath.str = maps;
    t.dataPath.str = data;
    t.isSpace = true;
    t.dev = dev;
    t.unitFreeSize = 1000000;
    return t;
  }
  static TProductLink Plain(const char* name, const char* path, const std::string& bytes, bool optional) {
    TProductLink l;
    l.name = name;
    l.fileName = TStringNomFitx(name);
    l.installPath = path;
    l.url = (std::string("https://127.0.0.1:1/files/") + name).c_str();
    l.size = static_cast<int64_t>(bytes.size());
    l.md5 = Md5Hex(bytes).c_str();
    l.optional = optional;
    l.download = true;
    l.overwrite = true;
    return l;
  }
  static TProduct Product(int id, std::initializer_list<TProductLink> links) {
    TProduct p;
    p.id = id;
    p.name = ("Product " + std::to_string(id)).c_str();
    for (const TProductLink& l : links) p.links.Anyade(l, -1);
    return p;
  }

  std::unique_ptr<TStorageElementSeyvan_Pocket> device_;
};

// Flags of one link in every product, as "download/overwrite" digits.
std::string Flags(const VectorS<TProduct>& products, const char* link) {
  std::string out;
  for (int p = 0; p < products.Numero(); p++) {
    for (int l = 0; l < products[p].links.Numero(); l++) {
      const TProductLink& k = products[p].links[l];
      if (S(k.name) == link) out += std::string(k.download ? "1" : "0") + (k.overwrite ? "1" : "0") + " ";
    }
  }
  return out;
}

TEST_F(Needs, LinksOfOneNameAreJudgedOnceAndFlaggedAlike) {
  TStorageElementSeyvan_Pocket& dev = TwoUnitDevice();
  const std::string shared = Bytes(3000, 1);
  Put("e/Maps/shared.map", shared);
  VectorS<TInstallDevice> targets(5, 5);
  targets.Anyade(On(&dev, "Unit", "E:/Maps/", "E:/Data/"), -1);
  VectorS<TProduct> products(5, 5);
  TProductLink later = Plain("shared.map", "/documents/Maps/", shared, false);
  later.md5 = Md5Hex("other bytes").c_str();  // the first product's link is the one judged
  products.Anyade(Product(1, {Plain("shared.map", "/documents/Maps/", shared, false),
                              Plain("own.map", "/documents/Maps/", Bytes(500, 2), false)}),
                  -1);
  products.Anyade(Product(2, {later}), -1);
  int64_t size = 0;
  comm_->CheckDownloadFilesDevices(targets, products, size);
  EXPECT_EQ(Flags(products, "shared.map"), "00 00 ");
  // A missing link that is not optional keeps its flags and adds no bytes.
  EXPECT_EQ(Flags(products, "own.map"), "11 ");
  EXPECT_EQ(size, 0);
}

TEST_F(Needs, OptionalBytesAreCountedOnceWhateverTheNumberOfTargets) {
  TStorageElementSeyvan_Pocket& dev = TwoUnitDevice();
  Dir_("c/PCMaps");
  VectorS<TInstallDevice> targets(5, 5);
  targets.Anyade(On(&dev, "Unit", "E:/Maps/", "E:/Data/"), -1);
  TInstallDevice pc = On(nullptr, "PC", "C:/PCMaps/", "");
  pc.isSeyvan = false;
  pc.isVessa = true;
  pc.vuelosPath.str = "C:/PCMaps/";
  targets.Anyade(pc, -1);
  const std::string pack = Zip("opt.zip", {{"a.map", Bytes(700, 3)}});
  VectorS<TProduct> products(5, 5);
  products.Anyade(Product(1, {Plain("opt.map", "/documents/Maps/", Bytes(100, 4), true),
                              Plain("opt.zip", "/documents/Maps/", pack, true)}),
                  -1);
  products.Anyade(Product(2, {Plain("opt.map", "/documents/Maps/", Bytes(100, 4), true)}), -1);
  int64_t size = 0;
  comm_->CheckDownloadFilesDevices(targets, products, size);
  EXPECT_EQ(size, static_cast<int64_t>(100 + pack.size()));
  EXPECT_EQ(Flags(products, "opt.map"), "11 11 ");
  EXPECT_EQ(Flags(products, "opt.zip"), "11 ");
}

TEST_F(Needs, AnArchiveVerifiedInTheRepositoryNeedsNoDownload) {
  TStorageElementSeyvan_Pocket& dev = TwoUnitDevice();
  const std::string a = Bytes(900, 5);
  const std::string pack = Zip("pack.zip", {{"a.map", a}, {"sub/b.map", Bytes(400, 6)}});
  Put("c/xdg/SeyvanDownloader_Env/ovwdata/pack.zip", pack);
  VectorS<TInstallDevice> targets(5, 5);
  targets.Anyade(On(&dev, "Unit", "E:/Maps/", "E:/Data/"), -1);
  VectorS<TProduct> products(5, 5);
  products.Anyade(Product(1, {Plain("pack.zip", "/documents/Maps/", pack, false)}), -1);
  int64_t size = 0;
  comm_->CheckDownloadFilesDevices(targets, products, size);
  // At hand, but its entries are not on the target yet: still to be copied.
  EXPECT_EQ(Flags(products, "pack.zip"), "01 ");
  // With the entries in place nothing is left to do.
  Put("e/Maps/a.map", a);
  Put("e/Maps/sub/b.map", Bytes(400, 6));
  products[0].links[0].download = true;
  comm_->CheckDownloadFilesDevices(targets, products, size);
  EXPECT_EQ(Flags(products, "pack.zip"), "00 ");
  EXPECT_EQ(size, 0);
  // A damaged archive in the repository is no archive at hand (and is removed).
  Put("c/xdg/SeyvanDownloader_Env/ovwdata/pack.zip", "damaged");
  products[0].links[0].download = true;
  products[0].links[0].overwrite = true;
  ::unlink(Path("e/Maps/a.map").c_str());
  comm_->CheckDownloadFilesDevices(targets, products, size);
  EXPECT_EQ(Flags(products, "pack.zip"), "11 ");
  EXPECT_FALSE(Has("c/xdg/SeyvanDownloader_Env/ovwdata/pack.zip"));
}

TEST_F(Needs, AnOptionalMapIsLookedForOnBothUnitsOfTheDevice) {
  TStorageElementSeyvan_Pocket& dev = TwoUnitDevice();
  const std::string map = Bytes(2000, 7);
  const std::string rt = Bytes(1500, 8);
  // On the SD card, while the target installs to the internal memory; the
  // versioned map in its "_RTMAP" folder there.
  Put("f/opt.map", map);
  Put("f/Spain_RTMAP/rt.map", rt);
  VectorS<TInstallDevice> targets(5, 5);
  targets.Anyade(On(&dev, "Unit", "E:/Maps/", "E:/Data/"), -1);
  VectorS<TProduct> products(5, 5);
  products.Anyade(Product(1, {Plain("opt.map", "/documents/Maps/", map, true),
                              Plain("rt.map", "/documents/Maps/Spain_RTMAP/", rt, true),
                              Plain("gone.map", "/documents/Maps/", Bytes(300, 9), true)}),
                  -1);
  int64_t size = 0;
  comm_->CheckDownloadFilesDevices(targets, products, size);
  EXPECT_EQ(Flags(products, "opt.map"), "00 ");
  EXPECT_EQ(Flags(products, "rt.map"), "00 ");
  EXPECT_EQ(Flags(products, "gone.map"), "11 ");
  EXPECT_EQ(size, 300);
}

TEST_F(Needs, ATargetWithoutRoomNeitherBlocksNorCounts) {
  TStorageElementSeyvan_Pocket& dev = TwoUnitDevice();
  const std::string map = Bytes(800, 10);
  Put("e/Maps/d.map", map);
  VectorS<TInstallDevice> targets(5, 5);
  TInstallDevice full = On(nullptr, "Full", "C:/Full/", "C:/Full/");
  full.isSpace = false;
  targets.Anyade(full, -1);
  targets.Anyade(On(&dev, "Unit", "E:/Maps/", "E:/Data/"), -1);
  VectorS<TProduct> products(5, 5);
  products.Anyade(Product(1, {Plain("d.map", "/documents/Maps/", map, true)}), -1);
  int64_t size = 0;
  comm_->CheckDownloadFilesDevices(targets, products, size);
  EXPECT_EQ(Flags(products, "d.map"), "00 ");
  EXPECT_EQ(size, 0);
}

TEST_F(Needs, BytesEachTargetMustReceive) {
  TStorageElementSeyvan_Pocket& dev = TwoUnitDevice();
  Put("e/Maps/there.map", "old bytes, any size");
  TInstallDevice target = On(&dev, "Unit", "E:/Maps/", "E:/Data/");
  TProduct p = Product(1, {Plain("there.map", "/documents/Maps/", Bytes(5000, 11), false),
                           Plain("new.map", "/documents/Maps/", Bytes(700, 12), false),
                           Plain("new.dat", "/documents/Data/", Bytes(300, 13), false),
                           Plain("lost.map", "/documents/Nowhere/", Bytes(900, 14), false)});
  DString text;
  TManagerUtils_base::ResetErrorFlags(text);
  LogCapture cap;
  EXPECT_EQ(comm_->InstallSizeRequiredBytes(target, p), 1000);
  EXPECT_TRUE(
      cap.Contains("InstallSizeRequiredBytes::File Already Exists. file=E:/Maps/there.map . size=5000 . sum=0"));
  EXPECT_TRUE(cap.Contains("InstallSizeRequiredBytes::File To Add. file=E:/Data/new.dat . size=300 . sum=1000"));
  EXPECT_TRUE(TManagerUtils_base::IsError(73115));  // the path not recognised is still recorded
  TManagerUtils_base::ResetErrorFlags(text);
  // An optional file the user does not want written adds nothing.
  TProduct q = Product(2, {Plain("opt.map", "/documents/Maps/", Bytes(400, 15), true)});
  EXPECT_EQ(comm_->InstallSizeRequiredBytes(target, q), 400);
  comm_->SetOverWriteOptional(false);
  EXPECT_EQ(comm_->InstallSizeRequiredBytes(target, q), 0);
  comm_->SetOverWriteOptional(true);
  // Every product of the list, selected or not.
  VectorS<TProduct> products(5, 5);
  p.selected = false;
  q.selected = true;
  products.Anyade(p, -1);
  products.Anyade(q, -1);
  EXPECT_EQ(comm_->InstallSizeRequiredBytes(target, products), 1400);
  TManagerUtils_base::ResetErrorFlags(text);
}

// A damaged answer can give sizes up to the largest number: the sums stop
// there instead of wrapping round to a small or negative need.
TEST_F(Needs, SizesOfADamagedAnswerAddUpToTheLargestNumber) {
  TStorageElementSeyvan_Pocket& dev = TwoUnitDevice();
  TInstallDevice target = On(&dev, "Unit", "E:/Maps/", "E:/Data/");
  const int64_t huge = std::numeric_limits<int64_t>::max();
  TProductLink a = Plain("a.map", "/documents/Maps/", Bytes(10, 21), true);
  TProductLink b = Plain("b.map", "/documents/Maps/", Bytes(10, 22), true);
  a.size = huge;
  b.size = huge - 1;
  TProduct p = Product(1, {a, b});
  EXPECT_EQ(comm_->InstallSizeRequiredBytes(target, p), huge);
  VectorS<TProduct> products(5, 5);
  products.Anyade(p, -1);
  products.Anyade(Product(2, {Plain("c.map", "/documents/Maps/", Bytes(10, 23), false)}), -1);
  products[1].links[0].size = huge;
  EXPECT_EQ(comm_->InstallSizeRequiredBytes(target, products), huge);
  VectorS<TInstallDevice> targets(5, 5);
  targets.Anyade(target, -1);
  int64_t size = 0;
  comm_->CheckDownloadFilesDevices(targets, products, size);
  EXPECT_EQ(size, huge);
}

// ---------------------------------------------------------------- older copies on the device

class StaleCopies : public Needs {
 protected:
  void SetUp() override {
    Needs::SetUp();
    map_ = Bytes(6000, 20);
    TwoUnitDevice();
    // Older copies of the optional map on both units; the target installs to the internal memory.
    Put("e/Maps/opt.map", "older version on the internal memory");
    Put("f/opt.map", "older version on the SD card");
    Serve("opt.map", map_);
    targets_.Anyade(On(device_.get(), "Unit", "E:/Maps/", "E:/Data/"), -1);
    products_.Anyade(Product(31, {Link("opt.map", "/documents/Maps/", map_)}), -1);
    products_[0].links[0].optional = true;
  }
  void Plan() {
    int64_t size = 0;
    LogCapture cap;
    comm_->CheckDownloadFilesDevices(targets_, products_, size);
    EXPECT_EQ(size, static_cast<int64_t>(map_.size()));
    EXPECT_TRUE(cap.Contains("older vesion. file kept until the new one is installed=F:/opt.map"));
    EXPECT_FALSE(cap.Contains("file deleted="));
  }
  std::string map_;
  VectorS<TInstallDevice> targets_{5, 5};
  VectorS<TProduct> products_{5, 5};
};

TEST_F(StaleCopies, ThePlanningKeepsThemAndACheckedInstallRemovesThem) {
  Plan();
  EXPECT_EQ(Get("f/opt.map"), "older version on the SD card");
  EXPECT_EQ(Get("e/Maps/opt.map"), "older version on the internal memory");
  EXPECT_EQ(comm_->GetStaleCopies("Unit", "opt.map").size(), 2u);
  // Planning again (the device page shown twice) still deletes nothing.
  Plan();
  EXPECT_TRUE(Has("f/opt.map"));

  TMonitorProc monitor;
  TStringErr_i err;
  LogCapture cap;
  ASSERT_TRUE(comm_->InstallProduct(targets_, products_[0], err, &monitor)) << err.c_str();
  EXPECT_EQ(Get("e/Maps/opt.map"), map_);
  EXPECT_FALSE(Has("f/opt.map"));
  EXPECT_TRUE(cap.Contains("TManagerComm::CheckDownloadFilesDevices. older vesion. file deleted=F:/opt.map"));
  EXPECT_TRUE(comm_->GetStaleCopies("Unit", "opt.map").empty());
}

TEST_F(StaleCopies, ACancelledOrFailedRunLeavesThem) {
  Plan();
  // The user's cancel before the copy.
  {
    TMonitorProc monitor;
    monitor.Cancelar();
    TStringErr_i err;
    comm_->InstallProduct(targets_, products_[0], err, &monitor);
    err.Reported();
  }
  EXPECT_EQ(Get("f/opt.map"), "older version on the SD card");
  // A download that never checks out: nothing is copied, nothing removed.
  Serve("opt.map", "not the bytes of the link");
  {
    TMonitorProc monitor;
    TStringErr_i err;
    EXPECT_FALSE(comm_->InstallProduct(targets_, products_[0], err, &monitor));
    err.Reported();
  }
  EXPECT_EQ(Get("f/opt.map"), "older version on the SD card");
  EXPECT_EQ(Get("e/Maps/opt.map"), "older version on the internal memory");
  EXPECT_EQ(comm_->GetStaleCopies("Unit", "opt.map").size(), 2u);
}

// Two handheld devices of one model carry one name. The copies the planning
// found on the second stay until the map is installed and checked there, even
// when the first one's copy is done: here the run finds the second one full.
TEST_F(StaleCopies, EachDeviceOfOneNameKeepsItsOwnUntilItIsInstalledThere) {
  ScopedEnv drives("SEYVAN_DRIVES",
                   ("C=" + Path("c") + ";E=" + Path("e") + ";F=" + Path("f") + ";G=" + Path("g")).c_str());
  plat::ReloadDrives();
  Put("g/Seyvan/RegInfo.ini", installplan::RegInfo(product_Model6_2017, "INTERNAL", "DEV3"));
  Dir_("g/Data");
  Put("g/Maps/opt.map", "older version on the second device");
  TStorageElementSeyvan_Pocket second(nullptr, TStringNomFitx("G:/Seyvan/gps.ini"));
  DString first, other;
  device_->Nom__Elemento(first);
  second.Nom__Elemento(other);
  ASSERT_EQ(S(first), S(other));
  targets_.Anyade(On(&second, "Unit", "G:/Maps/", "G:/Data/"), -1);
  int64_t size = 0;
  comm_->CheckDownloadFilesDevices(targets_, products_, size);
  EXPECT_EQ(comm_->GetStaleCopies("Unit", "opt.map").size(), 3u);

  // The run's space check finds no room on the second device.
  targets_[1].isSpace = false;
  TMonitorProc monitor;
  TStringErr_i err;
  EXPECT_FALSE(comm_->InstallProduct(targets_, products_[0], err, &monitor));
  err.Reported();
  EXPECT_EQ(Get("e/Maps/opt.map"), map_);
  EXPECT_FALSE(Has("f/opt.map"));
  EXPECT_EQ(Get("g/Maps/opt.map"), "older version on the second device");
  EXPECT_EQ(comm_->GetStaleCopies("Unit", "opt.map").size(), 1u);

  // Installed and checked there later, its copy goes too.
  targets_[1].isSpace = true;
  TMonitorProc again;
  TStringErr_i err2;
  EXPECT_TRUE(comm_->InstallProduct(targets_, products_[0], err2, &again)) << err2.c_str();
  EXPECT_EQ(Get("g/Maps/opt.map"), map_);
  EXPECT_TRUE(comm_->GetStaleCopies("Unit", "opt.map").empty());
}

}  // namespace
