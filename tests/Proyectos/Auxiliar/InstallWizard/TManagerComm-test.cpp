// The web-service object's temporary folder, its records and the operations on
// them that need no web service.
#include "TManagerComm.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "ModulosComunes/DriveSandbox.h"
#include "TManagerCommSession.h"
#include "TStringNomFitx.h"
#include "Vectores.h"
#include "common/LogCapture.h"

namespace {

// Fixture for the tests that build a TManagerComm. The sandbox stands in for drive C:, and the
// application data folder is set to C:/xdg/SeyvanDownloader. The constructor picks and creates the
// temporary folder, so a test that wants a folder blocked has to write its blocking file first.
class CommFolders : public DriveSandboxTest {
 protected:
  void SetUp() override {
    DriveSandboxTest::SetUp();
    SetScale("0.01");
    ::mkdir(Path("c/xdg").c_str(), 0755);
    ::mkdir(Path("c/xdg/SeyvanDownloader").c_str(), 0755);
    // This path is static state and the constructor derives its folder from it, so it has to be in
    // place before a test creates its TManagerComm.
    TStringNomFitx::Set_this_Path_de_AppData("C:/xdg/SeyvanDownloader", false);
  }
  void TearDown() override {
    // The static path would outlive the test, so it is emptied before the sandbox goes away.
    TStringNomFitx::Set_this_Path_de_AppData("", false);
    DriveSandboxTest::TearDown();
  }
};

TEST_F(CommFolders, TemporaryFolderBesideTheApplicationData) {
  LogCapture log;
  TManagerComm comm;
  // The folder is a sibling of the application data, not a child: "_Env" is added to the name
  // C:/xdg/SeyvanDownloader and "ovwdata/" goes below it.
  EXPECT_STREQ(comm.GetTempFolder().nom_total(), "C:/xdg/SeyvanDownloader_Env/ovwdata/");
  EXPECT_TRUE(Exists("xdg/SeyvanDownloader_Env/ovwdata"));
  EXPECT_FALSE(comm.isAppCancelled());
  EXPECT_TRUE(log.Contains("TManagerComm()"));
  EXPECT_TRUE(
      log.Contains("TManagerComm::TManagerComm() . ovwdata . temporal folder . TManagerUtils_base::CheckFolder()"));
  // "New ovwdata" is traced when the constructor changes folder, so its absence shows that the
  // first choice was accepted.
  EXPECT_FALSE(log.Contains("New ovwdata"));
}

TEST_F(CommFolders, FallbackAtTheUnitRoot) {
  // A regular file with the parent's name makes it impossible to create ovwdata below it, which
  // forces the constructor on to C:/SeyvanDownloader/ovwdata/.
  Write("xdg/SeyvanDownloader_Env", "a file where the folder should be");
  LogCapture log;
  TManagerComm comm;
  EXPECT_STREQ(comm.GetTempFolder().nom_total(), "C:/SeyvanDownloader/ovwdata/");
  EXPECT_TRUE(Exists("SeyvanDownloader/ovwdata"));
  EXPECT_FALSE(comm.isAppCancelled());
  EXPECT_TRUE(log.Contains("TManagerComm::TManagerComm() . New ovwdata . temporal folder"));
}

TEST_F(CommFolders, NoUsableFolderCancelsTheRun) {
  Write("xdg/SeyvanDownloader_Env", "blocked");
  // With the fallback's parent blocked as well, neither candidate can be created.
  Write("SeyvanDownloader", "blocked too");
  LogCapture log;
  TManagerComm comm;
  EXPECT_TRUE(comm.isAppCancelled());
  // After both failures the path returns to the first candidate although that folder does not
  // exist. A non-empty path is therefore no proof of a usable folder; isAppCancelled() is what
  // tells.
  EXPECT_STREQ(comm.GetTempFolder().nom_total(), "C:/xdg/SeyvanDownloader_Env/ovwdata/");
  EXPECT_TRUE(log.Contains(
      "TManagerComm::TManagerComm() - New ovwdata . Changed again to old=C:/xdg/SeyvanDownloader_Env/ovwdata/"));
}

TEST_F(CommFolders, FlagsStartAsTheRunNeedsThem) {
  TManagerComm comm;
  EXPECT_FALSE(comm.isOptional());
  EXPECT_TRUE(comm.isOverWriteOptional());
  EXPECT_FALSE(comm.isOverWriteNoOptional());
  EXPECT_FALSE(comm.IsDownloading());
  EXPECT_FALSE(comm.IsDownloadingStep1());
  EXPECT_FALSE(comm.IsDownloadingInstaller());
  EXPECT_FALSE(comm.IsAnyUpdateble());
  EXPECT_TRUE(comm.IsUpdateVersionFiles());
  EXPECT_TRUE(comm.IsSendReport());
  EXPECT_FALSE(comm.isAppCancelled());
  EXPECT_FALSE(comm.isImpAlreadyDownloaded());
  EXPECT_FALSE(comm.getChangeDomain());
  EXPECT_TRUE(comm.GetLastErrorStr().is_null());
  EXPECT_TRUE(comm.GetCurrentInstallDevice().is_null());
  EXPECT_EQ(comm.GetErrorFiles().Numero(), 0);
  // Maxelem() is the list's capacity setting, not its content: the list is empty here and Numero()
  // is 0.
  EXPECT_EQ(comm.GetErrorFiles().Maxelem(), 5);

  // Each setter receives the opposite of the starting value checked above, so one that stored
  // nothing, or stored into another flag, would show below.
  comm.SetOptional(true);
  comm.SetOverWriteOptional(false);
  comm.SetOverWriteNoOptional(true);
  comm.SetIsDownloading(true);
  comm.SetIsDownloadingInstaller(true);
  comm.SetAnyUpdateble(true);
  comm.SetUpdateVersionFiles(false);
  comm.SetSendReport(false);
  comm.SetAppCancelled(true);
  comm.SetImpAlreadyDownloaded(true);
  comm.SetCurrentInstallDevice("Pocket 7");
  EXPECT_TRUE(comm.isOptional());
  EXPECT_FALSE(comm.isOverWriteOptional());
  EXPECT_TRUE(comm.isOverWriteNoOptional());
  EXPECT_TRUE(comm.IsDownloading());
  EXPECT_TRUE(comm.IsDownloadingInstaller());
  EXPECT_TRUE(comm.IsAnyUpdateble());
  EXPECT_FALSE(comm.IsUpdateVersionFiles());
  EXPECT_FALSE(comm.IsSendReport());
  EXPECT_TRUE(comm.isAppCancelled());
  EXPECT_TRUE(comm.isImpAlreadyDownloaded());
  EXPECT_STREQ(comm.GetCurrentInstallDevice().c_str(), "Pocket 7");
}

TEST_F(CommFolders, LastErrorKeepsNoSealedParameter) {
  TManagerComm comm;
  // The value after "par=" has 12 characters, so the kept text holds "<12 bytes #" in its place
  // while the address around it stays readable.
  comm.SetLastErrorStr("Could not connect to https://127.0.0.1:9/installwizard/index.php?par=0A1B2C3D4E5F");
  const std::string kept = comm.GetLastErrorStr().c_str();
  EXPECT_EQ(kept.find("0A1B2C3D4E5F"), std::string::npos) << kept;
  EXPECT_NE(kept.find("index.php?par=<12 bytes #"), std::string::npos) << kept;
  // A value ends at "&" or at the end of the text. AAAA is replaced and "&x=1 and again" survives;
  // BBBB, 4 bytes long, is replaced in its turn, so the replacement does not stop at the first
  // match.
  comm.SetLastErrorStr("timeout par=AAAA&x=1 and again par=BBBB");
  const std::string twice = comm.GetLastErrorStr().c_str();
  EXPECT_EQ(twice.find("AAAA"), std::string::npos);
  EXPECT_EQ(twice.find("BBBB"), std::string::npos);
  EXPECT_NE(twice.find("&x=1 and again par=<4 bytes #"), std::string::npos) << twice;
  comm.SetLastErrorStr("no parameter here");
  EXPECT_STREQ(comm.GetLastErrorStr().c_str(), "no parameter here");
}

TEST_F(CommFolders, ProductFolderAndPath) {
  TManagerComm comm;
  TProduct p;
  p.id = 12;
  EXPECT_STREQ(TManagerComm::GetProductFolder(p).c_str(), "prodId12");
  TStringNomFitx path;
  comm.GetProductPath(p, path);
  // The product's folder name is appended to the object's temporary folder and closed with a
  // slash: id 12 gives .../ovwdata/prodId12/.
  EXPECT_STREQ(path.nom_total(), "C:/xdg/SeyvanDownloader_Env/ovwdata/prodId12/");
}

TEST(TManagerCommRecords, CopyInfoAndItsList) {
  TManagerComm::TCopyInfo a;
  EXPECT_EQ(a.sourceSize, 0);
  a.sourceFile = "C:/t/prodId1/a.img";
  a.destFile = "E:/documents/Maps/a.img";
  a.sourceSize = 99;
  TManagerComm::TCopyInfo b(a);
  EXPECT_TRUE(b == a);
  // One field differs at a time: first the size, 98 against 99, then, after the assignment
  // restores equality, the destination alone.
  b.sourceSize = 98;
  EXPECT_FALSE(b == a);
  b = a;
  b.destFile = "E:/documents/Maps/b.img";
  EXPECT_FALSE(b == a);

  TManagerComm::TCopyInfoDevices d;
  EXPECT_EQ(d.idx, 0);
  EXPECT_EQ(d.files.Maxelem(), 5);
  d.idx = 3;
  // Six elements exceed the capacity of 5, so the list has to grow, and the copies below must
  // include the element added after that.
  for (int i = 0; i < 6; i++) d.files.Anyade(a, -1);
  TManagerComm::TCopyInfoDevices e(d);
  TManagerComm::TCopyInfoDevices f;
  f = d;
  // Emptying the original after copying shows that e and f own their elements: both still hold
  // six.
  d.files.Vacia();
  EXPECT_EQ(e.idx, 3);
  EXPECT_EQ(f.idx, 3);
  ASSERT_EQ(e.files.Numero(), 6);
  ASSERT_EQ(f.files.Numero(), 6);
  EXPECT_TRUE(f.files[5] == a);

  VectorS<TManagerComm::TCopyInfoDevices> all(5, 5);
  all.Anyade(e, -1);
  // Anyade(-1) without an element appends a default one and returns a reference to it, so idx is
  // written directly into the list.
  all.Anyade(-1).idx = 7;
  EXPECT_EQ(all.Numero(), 2);
  EXPECT_EQ(all[1].idx, 7);
  all.Vacia();
  EXPECT_EQ(all.Numero(), 0);
}

TEST(TManagerCommRecords, ExchangeAndOrderRecords) {
  TManagerComm::TManagerCommData data;
  EXPECT_TRUE(data.resp.is_null());
  EXPECT_TRUE(data.url.is_null());
  TManagerComm::TManagerCommDownLoad order;
  EXPECT_EQ(order.size, 0);
  EXPECT_TRUE(order.url.is_null());
  EXPECT_TRUE(order.md5.is_null());
  EXPECT_TRUE(order.folder.str.is_null());
  TURLParamsInfo info;
  EXPECT_TRUE(info.devid.is_null());
  EXPECT_TRUE(info.lang.is_null());
  // The numeric values are pinned, so inserting or reordering an enumerator fails here.
  EXPECT_EQ(IPT_UNDEFINED, 0);
  EXPECT_EQ(IPT_MAPS, 1);
  EXPECT_EQ(IPT_DATA, 2);
  EXPECT_EQ(IPT_RADARS, 3);
  EXPECT_EQ(FA_DOWNLOAD, 0);
  EXPECT_EQ(FA_COPY, 1);
}

// One path with the expected answer of IsRtMap, the last folder name it hands back, and the folder
// that AddRtMap leaves.
struct RtMapCase {
  const char* path;
  bool isRtMap;
  const char* name;
  const char* folderAfter;  // AddRtMap on "C:/t/prodId1"
};

TEST(TManagerCommRecords, VersionedMapFolders) {
  const RtMapCase cases[] = {
      {"M:/Maps/Europe_RTMAP/", true, "Europe_RTMAP", "C:/t/prodId1/Europe_RTMAP/"},
      {"M:\\Maps\\Europe_RTMAP", true, "Europe_RTMAP", "C:/t/prodId1/Europe_RTMAP/"},
      {"/documents/Maps/Alps_RTMAP_v2/", true, "Alps_RTMAP_v2", "C:/t/prodId1/Alps_RTMAP_v2/"},
      {"M:/Maps/Europe_rtmap/", false, "Europe_rtmap", "C:/t/prodId1"},
      {"M:/Maps/", false, "Maps", "C:/t/prodId1"},
      {"M:/Maps/Europe_RTMAP/Tiles/", false, "Tiles", "C:/t/prodId1"},
      {"", false, "", "C:/t/prodId1"},
  };
  for (const RtMapCase& c : cases) {
    // The starting text shows that IsRtMap writes the name even when it answers false; for an
    // empty path it becomes empty.
    DString esta("stale");
    // Only the last folder of the path counts, with either kind of slash and with or without one
    // at the end. Europe_RTMAP/Tiles/ yields "Tiles" and false, and lower-case _rtmap does not
    // match.
    EXPECT_EQ(TManagerComm::IsRtMap(TStringNomFitx(c.path), esta), c.isRtMap) << c.path;
    EXPECT_STREQ(esta.c_str(), c.name) << c.path;
    TStringNomFitx folder("C:/t/prodId1");
    // On a match the name is appended to the folder; otherwise the folder stays exactly as it was,
    // without even a closing slash.
    TManagerComm::AddRtMap(TStringNomFitx(c.path), folder);
    EXPECT_STREQ(folder.nom_total(), c.folderAfter) << c.path;
  }
}

TEST_F(CommFolders, ImpFilesOncePerSession) {
  TManagerComm comm;
  EXPECT_TRUE(comm.DownloadImp(TStringNomFitx("C:/t/a.imp")));
  // The extension is compared without regard to case. A second yes also shows that asking does not
  // set the session flag; only SetImpAlreadyDownloaded() does.
  EXPECT_TRUE(comm.DownloadImp(TStringNomFitx("C:/t/b.IMP")));
  EXPECT_FALSE(comm.DownloadImp(TStringNomFitx("C:/t/a.img")));
  // A file called just "imp" has no extension, so it does not qualify.
  EXPECT_FALSE(comm.DownloadImp(TStringNomFitx("C:/t/imp")));
  comm.SetImpAlreadyDownloaded(true);
  EXPECT_FALSE(comm.DownloadImp(TStringNomFitx("C:/t/a.imp")));
  // The flag covers the session rather than one file: c.imp is refused although it was not asked
  // about before.
  EXPECT_FALSE(comm.DownloadImp(TStringNomFitx("C:/t/c.imp")));
}

TEST(TManagerCommRecords, DuplicateLinkNames) {
  VectorS<DString> seen(5, 5);
  // True means the name was new, and the call has also added it to the list.
  EXPECT_TRUE(TManagerComm::FileDescargarManageLista("Alps", seen));
  EXPECT_TRUE(TManagerComm::FileDescargarManageLista("alps", seen));  // exact bytes
  EXPECT_FALSE(TManagerComm::FileDescargarManageLista("Alps", seen));
  // An empty name is treated like any other: accepted once, then refused.
  EXPECT_TRUE(TManagerComm::FileDescargarManageLista("", seen));
  EXPECT_FALSE(TManagerComm::FileDescargarManageLista("", seen));
  // The three entries are "Alps", "alps" and the empty name; the refused repeats were not added.
  EXPECT_EQ(seen.Numero(), 3);
}

TEST_F(CommFolders, NewerVersionMarking) {
  TManagerComm comm;
  TProductLink plain;
  plain.fileName = "Alps.img";
  comm.CheckUpdateableFile(plain, TStringNomFitx(""));
  EXPECT_FALSE(plain.newversion);
  EXPECT_FALSE(comm.IsAnyUpdateble());

  TProductLink quarter;
  quarter.fileName = "Iberia19Q2.vmap";
  // With an empty second argument the link's own file name decides. A hit sets newversion on the
  // link and also the object's IsAnyUpdateble().
  comm.CheckUpdateableFile(quarter, TStringNomFitx(""));
  EXPECT_TRUE(quarter.newversion);
  EXPECT_TRUE(comm.IsAnyUpdateble());

  // A file inside an archive decides for the archive's link.
  TManagerComm other;
  // This part needs a fresh object, because IsAnyUpdateble() is already true in comm and would
  // hide a missing update.
  TProductLink zip;
  zip.fileName = "Europe.zip";
  other.CheckUpdateableFile(zip, TStringNomFitx("Europe_OSM_20q1.vmap"));
  EXPECT_TRUE(zip.newversion);
  EXPECT_TRUE(other.IsAnyUpdateble());
}

}  // namespace
