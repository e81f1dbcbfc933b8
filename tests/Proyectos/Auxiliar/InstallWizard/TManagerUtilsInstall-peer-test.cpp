// The installation run against the web-service stand-in: the space check as a
// table (the margin, an equal free size, the Wi-Fi device that accepts or
// refuses), the size trace, two products onto three chosen units of a real
// scan with one of them full, a second planning and run that fetch nothing, a
// cancel between products; and the planning's view of the temporary folder.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "InstallPlanFixture.h"
#include "TManagerComm.h"
#include "TMonitorProc.h"
#include "TraceLines.h"
#include "common/LogCapture.h"

namespace {

using installplan::Planning;

std::string S(const DString& d) { return d.c_str(); }

int RecordedCode(DString* device = nullptr) {
  int code = 0;
  DString file, dev;
  TManagerUtils_base::GetErrorRecord(code, file, dev);
  if (device != nullptr) *device = dev;
  return code;
}

class Run : public Planning {
 protected:
  static TProductLink Sized(const char* name, int64_t bytes) {
    TProductLink l;
    l.name = name;
    l.fileName = TStringNomFitx(name);
    l.installPath = "/documents/Maps/";
    l.url = (std::string("https://127.0.0.1:1/files/") + name).c_str();
    l.size = bytes;
    l.optional = false;
    return l;
  }
  // The folder device E: as the one chosen unit, then the pass over what is
  // left to download; returns the optional KB it counted.
  int64_t CheckDownloadsOntoFolderE() {
    TInstallDevice t;
    t.name = "Folder";
    t.isSeyvan = true;
    t.isSpace = true;
    t.mapsPath.str = "E:/Maps/";
    t.dataPath.str = "E:/Data/";
    utils_->m_installdevices.Anyade(t, -1);
    int64_t size = 0;
    utils_->CheckDownloadFiles(size);
    return size;
  }
  // The chosen units of the scan as records, then the plan.
  void PlanFor(TListStorageElements& list, std::initializer_list<const char*> chosen, int64_t* optionalKb = nullptr) {
    TStringErr_i err;
    ASSERT_TRUE(utils_->GetDevices(list.devices, err)) << err.c_str();
    for (int i = 0; i < utils_->m_devices.Numero(); i++) {
      for (const char* c : chosen) {
        if (S(utils_->m_devices[i].name).rfind(c, 0) == 0) utils_->SelectDevice(i, true);
      }
    }
    int64_t size = 0;
    ASSERT_TRUE(utils_->GetDevicesToInstall(list.devices, size, err)) << err.c_str();
    if (optionalKb != nullptr) *optionalKb = size;
  }
};

// ---------------------------------------------------------------- the space check

TEST_F(Run, TheSpaceCheckAddsATenthAndAnEqualFreeSizeFits) {
  StartWifi(500);  // accepts up to 500 KB
  TListStorageElements& list = Scan();
  TStorageElementSeyvan_Pocket* wifi = nullptr;
  for (int i = 0; i < list.devices.Numero(); i++) {
    if (auto* e = dynamic_cast<TStorageElementSeyvan_Pocket*>(&list.devices[i])) {
      if (e->IsiDevice()) wifi = e;
    }
  }
  ASSERT_NE(wifi, nullptr);
  Dir_("e/Maps");
  struct Case {
    const char* name;
    int64_t neededBytes;
    bool onWifi;
    int64_t free;  // planned free KB (the Wi-Fi device is asked again)
    int64_t sizeProds;
    int64_t freeAfter;
    bool isSpace;
  };
  const Case cases[] = {
      {"1,000 KB need 1,100; 1,100 free fits", 1000 * 1024, false, 1100, 1100, 1100, true},
      {"1,099 free does not", 1000 * 1024, false, 1099, 1100, 1099, false},
      {"a part of a KB is no KB", 1000 * 1024 + 1023, false, 1100, 1100, 1100, true},
      {"nothing needed always fits", 0, false, 0, 0, 0, true},
      {"the Wi-Fi device accepts 110 KB", 100 * 1024, true, 0, 110, 11000, true},
      {"the Wi-Fi device refuses 1,100 KB", 1000 * 1024, true, 5000, 1100, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    utils_->m_products.Vacia();
    TProduct p;
    p.id = 1;
    if (c.neededBytes > 0) p.links.Anyade(Sized("need.map", c.neededBytes), -1);
    utils_->m_products.Anyade(p, -1);
    TInstallDevice t;
    t.name = c.onWifi ? "Wifi" : "Folder";
    t.isSeyvan = true;
    t.isSpace = true;
    t.mapsPath.str = c.onWifi ? "FTP1:/" : "E:/Maps/";
    t.dataPath.str = c.onWifi ? "FTP1:/" : "E:/Data/";
    t.unitFreeSize = c.free;
    t.dev = c.onWifi ? wifi : nullptr;
    utils_->m_installdevices.Vacia();
    utils_->m_installdevices.Anyade(t, -1);
    LogCapture cap;
    TManagerUtils_base::CheckInstallationSize(*utils_);
    const TInstallDevice& after = utils_->m_installdevices[0];
    EXPECT_EQ(after.sizeProds, c.sizeProds);
    EXPECT_EQ(after.unitFreeSize, c.freeAfter);
    EXPECT_EQ(after.isSpace, c.isSpace);
    EXPECT_TRUE(cap.Contains("GetInstallationSizeDeviceKb . prodsSizeKb=" + std::to_string(c.neededBytes >> 10)));
    EXPECT_TRUE(cap.Contains(" . [f]=0 . sizeProdsKb=" + std::to_string(c.neededBytes >> 10) +
                             " . sizeProdsMarginKb=" + std::to_string(c.sizeProds)));
    EXPECT_EQ(cap.Contains(std::string(HEADER_ERROR) + "   TManagerUtils_base::CheckInstallationSize() . After "
                                                       "GetUnitFreeSize() ."),
              !c.isSpace);
    if (c.onWifi) {
      EXPECT_EQ(cap.Contains(" . After GetUnitFreeSize() . (only ftp) . sizeProdsKb=110 . ok=1"), c.isSpace);
      EXPECT_EQ(
          cap.Contains(" . only ftp . sizeProdsKb=0 . ok=0 . _managerProducts.m_installdevices[f].unitFreeSize=1"),
          !c.isSpace);
    }
  }
}

TEST_F(Run, SizesAreTracedInEveryLargerUnit) {
  LogCapture cap;
  TManagerUtils_base::ShowSizeTrace("bytes", 1073741824, 1);
  TManagerUtils_base::ShowSizeTrace("tb", 1536, 5);
  // Single precision: 123,456,789 is held as 123,456,792.
  TManagerUtils_base::ShowSizeTrace("odd", 123456789, 1);
  const std::vector<std::string> lines = tracelines::Texts(cap);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "TManagerUtils_base::ShowSizeTrace() . bytes --->  Size B=1073741824.00 . Size KB=1048576.00 . Size "
            "MB=1024.00 . Size GB=1.00 . Size TB=0.00");
  EXPECT_EQ(lines[1], "TManagerUtils_base::ShowSizeTrace() . tb --->  . Size TB=1536.00");
  EXPECT_EQ(
      lines[2].rfind("TManagerUtils_base::ShowSizeTrace() . odd --->  Size B=123456792.00 . Size KB=120563.27", 0), 0u)
      << lines[2];
}

TEST_F(Run, ListOperationsOfTheDevicePage) {
  VectorS<DString> ids(2, 5);
  EXPECT_EQ(utils_->NoHasSpaceDev(DString("A"), ids), 1);
  EXPECT_EQ(utils_->NoHasSpaceDev(DString("A"), ids), 1);
  EXPECT_EQ(utils_->NoHasSpaceDev(DString(""), ids), 1);
  EXPECT_EQ(utils_->NoHasSpaceDev(DString("B"), ids), 2);
  // A list that holds an identifier twice loses only its last one.
  ids.Anyade(DString("A"), -1);
  EXPECT_EQ(utils_->HasSpaceDev(DString("A"), ids), 2);
  EXPECT_EQ(S(ids[0]), "A");
  EXPECT_EQ(S(ids[1]), "B");
  EXPECT_EQ(utils_->HasSpaceDev(DString("Z"), ids), 2);
  EXPECT_EQ(utils_->HasSpaceDev(DString(""), ids), 2);
  VectorS<DString> empty(2, 5);
  EXPECT_EQ(utils_->HasSpaceDev(DString("A"), empty), 0);

  TProduct p;
  TProductLink l = Sized("x.map", 10);
  l.download = false;
  l.overwrite = false;
  p.links.Anyade(l, -1);
  p.links.Anyade(l, -1);
  utils_->m_products.Anyade(p, -1);
  utils_->ResetDownloadFlags();
  for (int i = 0; i < 2; i++) {
    EXPECT_TRUE(utils_->m_products[0].links[i].download);
    EXPECT_TRUE(utils_->m_products[0].links[i].overwrite);
  }
}

TEST_F(Run, ThePlanningCountsOptionalFilesNotWaitingInTheTemporaryFolder) {
  Dir_("e/Maps");
  const std::string waiting = Bytes(3000, 1);
  const std::string missing = Bytes(2048 * 3, 2);
  const std::string pack = Zip("w.zip", {{"w1.map", Bytes(500, 3)}});
  // The plain file already fetched and sound in its product folder; the
  // archive kept in the repository and unpacked there.
  Put("c/xdg/SeyvanDownloader_Env/ovwdata/prodId9/waiting.map", waiting);
  Put("c/xdg/SeyvanDownloader_Env/ovwdata/w.zip", pack);
  Put("c/xdg/SeyvanDownloader_Env/ovwdata/prodId9/w1.map", Bytes(500, 3));
  TProduct p;
  p.id = 9;
  for (const TProductLink& l :
       {Link("waiting.map", "/documents/Maps/", waiting), Link("missing.map", "/documents/Maps/", missing),
        Link("w.zip", "/documents/Maps/", pack)}) {
    TProductLink o = l;
    o.optional = true;
    p.links.Anyade(o, -1);
  }
  p.selected = false;
  utils_->m_products.Anyade(p, -1);
  const int64_t size = CheckDownloadsOntoFolderE();
  // Only the missing file's 6 KB are left to fetch.
  EXPECT_EQ(size, 6);
  EXPECT_TRUE(utils_->m_products[0].selected);
  EXPECT_TRUE(comm_->isOptional());
  EXPECT_FALSE(utils_->m_products[0].links[0].download);
  EXPECT_TRUE(utils_->m_products[0].links[1].download);
  EXPECT_FALSE(utils_->m_products[0].links[2].download);
  // What waits in the temporary folder never takes the sum below 0, nor wraps it.
  for (const int64_t start : {int64_t{-5000}, int64_t{1000}, std::numeric_limits<int64_t>::min() + 1}) {
    SCOPED_TRACE(start);
    int64_t sum = start;
    utils_->ResetDownloadFlags();
    utils_->CheckDownloadFilesTemp(sum);
    EXPECT_EQ(sum, 0);
  }
}

// Two products list one optional map that waits, sound, in the temporary folder:
// the devices' pass counts it once, and it is taken off once.
TEST_F(Run, AnOptionalMapOfTwoProductsIsTakenOffOnce) {
  Dir_("e/Maps");
  const std::string shared = Bytes(3000, 1);
  const std::string missing = Bytes(2048 * 3, 2);
  for (int id : {9, 10}) {
    Put("c/xdg/SeyvanDownloader_Env/ovwdata/prodId" + std::to_string(id) + "/shared.map", shared);
    TProduct p;
    p.id = id;
    for (const TProductLink& l : {Link("shared.map", "/documents/Maps/", shared),
                                  Link("missing" + std::to_string(id) + ".map", "/documents/Maps/", missing)}) {
      TProductLink o = l;
      o.optional = true;
      p.links.Anyade(o, -1);
    }
    utils_->m_products.Anyade(p, -1);
  }
  const int64_t size = CheckDownloadsOntoFolderE();
  // The two missing maps' 12 KB are left to fetch.
  EXPECT_EQ(size, 12);
  for (int i = 0; i < 2; i++) {
    EXPECT_FALSE(utils_->m_products[i].links[0].download);
    EXPECT_TRUE(utils_->m_products[i].links[1].download);
  }
}

// One map listed by two products, waiting sound only in the second product's
// temporary folder: the devices' pass counts it once, by the first listing.
// Required in the first product it was never counted, so nothing comes off;
// optional in both, the first product's copy is still fetched, so it stays
// counted. The optional map that waits nowhere is counted in each case.
TEST_F(Run, AMapSharedByTwoProductsComesOffOnlyWhenCountedAndNoCopyIsLeftToFetch) {
  Dir_("e/Maps");
  const std::string shared = Bytes(3000, 1);
  const std::string missing = Bytes(2048 * 3, 2);
  struct Case {
    const char* what;
    bool firstOptional;
    int64_t kb;
  };
  for (const Case& c : {Case{"required in the first product", false, 6}, Case{"optional in both", true, 8}}) {
    SCOPED_TRACE(c.what);
    utils_->m_products.Vacia();
    utils_->m_installdevices.Vacia();
    Put("c/xdg/SeyvanDownloader_Env/ovwdata/prodId12/shared.map", shared);
    for (int id : {11, 12}) {
      TProduct p;
      p.id = id;
      TProductLink s = Link("shared.map", "/documents/Maps/", shared);
      s.optional = id == 12 || c.firstOptional;
      p.links.Anyade(s, -1);
      if (id == 12) {
        TProductLink m = Link("missing.map", "/documents/Maps/", missing);
        m.optional = true;
        p.links.Anyade(m, -1);
      }
      utils_->m_products.Anyade(p, -1);
    }
    const int64_t size = CheckDownloadsOntoFolderE();
    EXPECT_EQ(size, c.kb);
    EXPECT_TRUE(utils_->m_products[0].links[0].download);
    EXPECT_FALSE(utils_->m_products[1].links[0].download);
    EXPECT_TRUE(utils_->m_products[1].links[1].download);
  }
}

// ---------------------------------------------------------------- the run

class EndToEnd : public Run {
 protected:
  void SetUp() override {
    Run::SetUp();
    p1map_ = Bytes(40000, 4);
    p1dat_ = Bytes(9000, 5);
    p2pack_ = Zip("p2.zip", {{"p2a.map", Bytes(30000, 6)}, {"p2b/x.map", Bytes(2000, 7)}});
    Serve("p1.map", p1map_);
    Serve("p1.dat", p1dat_);
    Serve("p2.zip", p2pack_);
    TProduct one;
    one.id = 101;
    one.name = "Product one";
    one.links.Anyade(Link("p1.map", "/documents/Maps/", p1map_), -1);
    one.links.Anyade(Link("p1.dat", "/documents/Data/", p1dat_), -1);
    TProduct two;
    two.id = 102;
    two.name = "Product two";
    two.links.Anyade(Link("p2.zip", "/documents/Maps/", p2pack_), -1);
    utils_->m_products.Anyade(one, -1);
    utils_->m_products.Anyade(two, -1);
    FolderDeviceE();
    FolderDeviceF();
  }
  bool RunInstall(TMonitorProc& monitor, TStringErr& err) {
    return TManagerUtils_base::DoInstallProducts(utils_.get(), err, &monitor);
  }
  // The bytes of a file below the sandbox are exactly these.
  void ExpectFile(const std::string& rel, const std::string& bytes) {
    EXPECT_TRUE(Has(rel)) << rel;
    EXPECT_TRUE(Get(rel) == bytes) << rel << ": " << Get(rel).size() << " bytes";
  }
  void ExpectInstalledOn(const std::string& maps, const std::string& data) {
    ExpectFile(maps + "/p1.map", p1map_);
    ExpectFile(data + "/p1.dat", p1dat_);
    ExpectFile(maps + "/p2a.map", Bytes(30000, 6));
    ExpectFile(maps + "/p2b/x.map", Bytes(2000, 7));
  }
  std::string p1map_, p1dat_, p2pack_;
};

TEST_F(EndToEnd, TwoProductsOntoThreeUnitsOneOfThemFull) {
  MtpDevice(20 * 1024);  // 20 KB free
  TListStorageElements& list = Scan();
  PlanFor(list, {"Seyvan_Birch", "Seyvan_Dunlin", "Seyvan_Egret"});
  ASSERT_EQ(utils_->m_installdevices.Numero(), 3);
  DString reset;
  TManagerUtils_base::ResetErrorFlags(reset);

  TMonitorProc monitor;
  TStringErr_i err;
  // The run's record as the first product ends: the full unit's lack of room.
  int codeAfterOne = 0;
  DString deviceAfterOne;
  OnTrace("Fin . Para cada product . managerProducts=Product one",
          [&] { codeAfterOne = RecordedCode(&deviceAfterOne); });
  LogCapture cap;
  EXPECT_FALSE(RunInstall(monitor, err));
  EXPECT_TRUE(monitor.fin_.load());
  EXPECT_EQ(codeAfterOne, 73113);
  EXPECT_EQ(S(deviceAfterOne), "Seyvan_Egret: Trip");
  EXPECT_NE(S(err).find("Seyvan_Egret: Trip"), std::string::npos) << S(err);
  err.Reported();

  // Both folder devices have every file, whole; nothing reached the full one.
  ExpectInstalledOn("e/Seyvan/Maps", "e/SeyvanData/Data");
  ExpectInstalledOn("f/maps", "f/Data");
  EXPECT_FALSE(sandbox::Exists(DevPath("Trip/Internal storage/Seyvan/Maps/p1.map")));

  // Needs (bytes >> 10, a tenth more): 40,000 + 9,000 + 30,000 + 2,000 bytes
  // for each product's links, the archive counted by its own size.
  const int64_t needed = (static_cast<int64_t>(p1map_.size() + p1dat_.size() + p2pack_.size())) >> 10;
  const int64_t margin = static_cast<int64_t>(static_cast<double>(needed) * 1.1);
  for (const char* name : {"Seyvan_Birch", "Seyvan_Dunlin", "Seyvan_Egret"}) {
    SCOPED_TRACE(name);
    const TInstallDevice* t = Target(name);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->sizeProds, margin);
    EXPECT_EQ(t->isSpace, std::string(name) != "Seyvan_Egret");
    EXPECT_EQ(t->installed, std::string(name) != "Seyvan_Egret");
  }
  EXPECT_EQ(Target("Seyvan_Egret")->unitFreeSize, 20);
  EXPECT_TRUE(Target("Seyvan_Egret")->isSpaceErrorShown);
  // The run's lines: the space check first, then one verdict line per product.
  const std::vector<std::string> lines = tracelines::Texts(cap);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "   TManagerUtils_base::DoInstallProducts . Before CheckInstallationSize() ");
  EXPECT_TRUE(cap.Contains(
      "Fin . Para cada product . managerProducts=Product one. antes. ok=1 . okT=0. despues. ok=0 . okT=0"));
  EXPECT_TRUE(cap.Contains(
      "Fin . Para cada product . managerProducts=Product two. antes. ok=0 . okT=0. despues. ok=0 . okT=0"));
  EXPECT_TRUE(cap.Contains("Fin . TManagerUtils_base::DoInstallProducts() ok=0"));
  const size_t fetched = FileHits().size();
  EXPECT_EQ(fetched, 3u);

  // The user leaves the full device out: a second planning finds everything
  // in place and the run fetches and copies nothing.
  for (int i = 0; i < utils_->m_devices.Numero(); i++) utils_->m_devices[i].selected = false;
  PlanFor(list, {"Seyvan_Birch", "Seyvan_Dunlin"});
  for (int p = 0; p < utils_->m_products.Numero(); p++) {
    for (int l = 0; l < utils_->m_products[p].links.Numero(); l++) {
      const TProductLink& k = utils_->m_products[p].links[l];
      EXPECT_FALSE(k.download) << k.name.c_str();
      EXPECT_FALSE(k.overwrite) << k.name.c_str();
    }
  }
  TManagerUtils_base::ResetErrorFlags(reset);
  TMonitorProc again;
  TStringErr_i err2;
  LogCapture cap2;
  EXPECT_TRUE(RunInstall(again, err2)) << err2.c_str();
  EXPECT_EQ(FileHits().size(), fetched);
  EXPECT_EQ(RecordedCode(), 73001);
  EXPECT_FALSE(cap2.Contains(" Copy ok=1"));
  for (const char* name : {"Seyvan_Birch", "Seyvan_Dunlin"}) EXPECT_EQ(Target(name)->sizeProds, 0) << name;
}

TEST_F(EndToEnd, ACancelBetweenProductsSkipsTheRestAndClearsTheRecord) {
  TListStorageElements& list = Scan();
  PlanFor(list, {"Seyvan_Birch", "Seyvan_Dunlin"});
  DString reset;
  TManagerUtils_base::ResetErrorFlags(reset);
  // Something recorded during the first product (a warning the run met).
  TMonitorProc monitor;
  OnTrace("Fin . Para cada product . managerProducts=Product one", [&monitor] {
    TManagerUtils_base::ManageError(73119, "some file", "some device");
    monitor.Cancelar();
  });
  TStringErr_i err;
  LogCapture cap;
  EXPECT_TRUE(RunInstall(monitor, err)) << err.c_str();
  EXPECT_TRUE(err.is_null());
  EXPECT_EQ(RecordedCode(), 73001);
  EXPECT_TRUE(cap.Contains("managerProducts=Product two. antes. ok=1 . okT=1. despues. ok=1 . okT=1"));
  ExpectFile("e/Seyvan/Maps/p1.map", p1map_);
  EXPECT_FALSE(Has("e/Seyvan/Maps/p2a.map"));
  EXPECT_TRUE(FileHits("p2.zip").empty());
  // The application's cancel skips every product the same way.
  comm_->SetAppCancelled(true);
  TMonitorProc fresh;
  const size_t before = FileHits().size();
  EXPECT_TRUE(RunInstall(fresh, err));
  EXPECT_EQ(FileHits().size(), before);
  comm_->SetAppCancelled(false);
}

// The slow-process driver takes the run's text and record as soon as the
// monitor shows the end: the run shows it only after its last word, when the
// text and the record it drops are already gone.
TEST_F(EndToEnd, TheRunShowsItsEndOnlyAfterItsTextAndRecordAreFinal) {
  TListStorageElements& list = Scan();
  PlanFor(list, {"Seyvan_Birch"});
  DString reset;
  TManagerUtils_base::ResetErrorFlags(reset);
  TMonitorProc monitor;
  TStringErr_i err;
  bool endShownEarly = true;
  std::string textAtEnd = "unread";
  int codeAtEnd = 0;
  OnTrace("Fin . Para cada product . managerProducts=Product one", [&] {
    // A warning met on the way, then the user's stop: the run ends well.
    TManagerUtils_base::ManageError(73119, "some file", "some device");
    err = "a warning of the first product";
    monitor.Cancelar();
    OnTrace("Fin . TManagerUtils_base::DoInstallProducts()", [&] {
      endShownEarly = monitor.fin_.load();
      textAtEnd = S(err);
      codeAtEnd = RecordedCode();
    });
  });
  EXPECT_TRUE(RunInstall(monitor, err)) << err.c_str();
  EXPECT_FALSE(endShownEarly);
  EXPECT_EQ(textAtEnd, "");
  EXPECT_EQ(codeAtEnd, 73001);
  EXPECT_TRUE(monitor.fin_.load());
  EXPECT_TRUE(err.is_null());
}

}  // namespace
