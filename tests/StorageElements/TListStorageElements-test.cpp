// The device list and its detection scan over folder drives (SEYVAN_DRIVES, with
// C: in the sandbox), MTP storages of the folder-backed fake, SD cards and the
// installations on this PC; the removal pass of a rescan and the list's place in
// the data hub.
#include "TListStorageElements.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "PostExecuteG.h"
#include "TConfig.h"
#include "TFitxUtils.h"
#include "TMonitorProc.h"
#include "TOrvelUtils.h"
#include "TRegistra.h"
#include "TStorageElementBase.h"
#include "TStorageElementSeyvan_Pocket.h"
#include "TStorageElementSeyvan_byIP.h"
#include "TStringErr.h"
#include "TVisor_Orvela.h"
#include "TmtpDevices.h"
#include "VLogG.h"
#include "VersionOrvel.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "platform/drives.h"
#include "platform/folders.h"
#include "platform/messageloop.h"
#include "platform/mtp.h"

namespace gui = plat::gui;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

std::string Txt(const DString& s) { return s.c_str(); }

// An identity file: one "key=value" line per pair, CR LF.
std::string Reg(const std::vector<std::pair<std::string, std::string>>& kv) {
  std::string out;
  // The pairs keep their order and the last line is closed too: {"devid", "A1"} gives
  // "devid=A1\r\n". Tests that compare a restored file byte for byte rely on this.
  for (const auto& p : kv) out += p.first + "=" + p.second + "\r\n";
  return out;
}

// Takes the product text from the program itself, so the identity files carry the spelling that
// the scan compares with.
std::string Name(EProduct p) { return GetProductName(p); }

std::string Upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// Creates a folder with its parents by making one longer prefix after another: "/a/b" gives ""
// (skipped), "/a" and "/a/b". The result of mkdir is ignored, as a prefix may exist already; the
// stat at the end decides whether the path is a folder.
bool MakeDirs(const std::string& path) {
  std::string acc;
  size_t i = 0;
  while (i <= path.size()) {
    size_t q = path.find('/', i);
    if (q == std::string::npos) q = path.size();
    acc = path.substr(0, q);
    if (!acc.empty()) mkdir(acc.c_str(), 0700);
    i = q + 1;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes a file and makes its folder first. The path must contain a slash, since the part before
// the last one is what gets created as the folder.
bool Put(const std::string& path, const std::string& bytes) {
  const size_t slash = path.rfind('/');
  return MakeDirs(path.substr(0, slash)) && sandbox::WriteFile(path, bytes);
}

// Gives a test its own small PC: a C: drive, a data folder, a program files folder, a program
// folder and an MTP transport, all inside the sandbox. A test adds drives with Drive and Drives
// and then calls List, which builds the list on first use.
class ScanTest : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    ASSERT_TRUE(MakeDirs(Path("mtp")));
    ASSERT_TRUE(MakeDirs(Path("c/data")));
    ASSERT_TRUE(MakeDirs(Path("c/opt")));
    ASSERT_TRUE(MakeDirs(Path("prog")));
    // Kept here as well as in MTP, so a test can still change storages or switch on failures after
    // handing it over.
    fake_ = std::make_shared<plat::MtpFakeTransport>(Path("mtp"));
    MTP.SetTransport(fake_);
    // The data folder and the program files folder lie under "c", so the scan sees them as C:/data
    // and C:/opt.
    data_env_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", Path("c/data").c_str());
    plat::SetProgramFilesFolderForTests(Path("c/opt"));
    // Read before the path is replaced, because TearDown has to put it back.
    old_exe_ = Txt(TStringNomFitx::Ret_Path_Exe());
    TStringNomFitx::Set_this_Path_Exe(Path("prog/SeyvanDownloader2").c_str());
    Drives("");
  }

  void TearDown() override {
    // The list goes first, while the drives, folders and transport that it was scanned from are
    // still in place.
    list_.reset();
    drives_env_.reset();
    // Reloading comes after the variable is dropped, otherwise the sandbox drives would stay
    // loaded for the next test.
    plat::ReloadDrives();
    data_env_.reset();
    plat::SetProgramFilesFolderForTests("");
    // The setter takes the path of a program and the getter returns its folder, so a file name has
    // to be added. Which name it is does not matter.
    TStringNomFitx::Set_this_Path_Exe((old_exe_ + "/program").c_str());
    MTP.SetTransport(nullptr);
    SandboxedTest::TearDown();
  }

  // C: is the sandbox's "c"; the other drives as given ("E=<folder>;...").
  void Drives(const std::string& others) {
    std::string v = "C=" + Path("c");
    if (!others.empty()) v += ";" + others;
    // The old value has to go before the new one is made. Plain assignment would build the new one
    // first and then destroy the old, whose restore would wipe out the setting just made.
    drives_env_.reset();
    drives_env_ = std::make_unique<ScopedEnv>("SEYVAN_DRIVES", v.c_str());
    plat::ReloadDrives();
  }

  // A drive folder "d<letter>" with the files given.
  std::string Drive(char letter, const Files& files) {
    // Letter 'E' becomes the folder "dE"; tests that look at a drive's files afterwards build the
    // same name. The folder is not a drive until it is passed to Drives.
    const std::string root = Path(std::string("d") + letter);
    EXPECT_TRUE(MakeDirs(root));
    for (const auto& f : files) EXPECT_TRUE(Put(root + "/" + f.first, f.second)) << f.first;
    return root;
  }

  // Builds the list on demand. After list_.reset() the next call gives a new, unscanned list,
  // which tests use to start over or to see what dies with the old one.
  TListStorageElements& List() {
    if (!list_) list_ = std::make_unique<TListStorageElements>(&visor_);
    return *list_;
  }

  // Picks the handheld elements out of a list, either those that are just a card or the others.
  // The cast drops elements of another type, such as the desktop element, and empty slots are
  // skipped.
  static std::vector<TStorageElementSeyvan_Pocket*> Handhelds(VectorP<TStorageElementBase>& v, bool sd_only) {
    std::vector<TStorageElementSeyvan_Pocket*> out;
    for (int i = 0; i < v.Numero(); ++i) {
      if (!v.Existe(i)) continue;
      auto* e = dynamic_cast<TStorageElementSeyvan_Pocket*>(&v[i]);
      if (e != nullptr && e->Is_Only_SD_Device() == sd_only) out.push_back(e);
    }
    return out;
  }

  // The drive letters of the handheld elements' "gps.ini" paths.
  static std::set<char> Letters(const std::vector<TStorageElementSeyvan_Pocket*>& v) {
    // A path counts when its second character is a colon, so "E:/Seyvan/gps.ini" gives 'E', while
    // "WPD:/..." or an empty path gives nothing. A set hides duplicates, so tests also check the
    // count where that matters.
    std::set<char> out;
    for (auto* e : v) {
      const std::string g = Txt(e->gps_ini.str);
      if (g.size() > 1 && g[1] == ':') out.insert(g[0]);
    }
    return out;
  }

  std::shared_ptr<plat::MtpFakeTransport> fake_;
  TVisor_Orvela visor_;
  std::unique_ptr<TListStorageElements> list_;

 private:
  std::unique_ptr<ScopedEnv> data_env_;
  std::unique_ptr<ScopedEnv> drives_env_;
  std::string old_exe_;
};

// Relative to the root of a drive or storage, so the same text serves for drive folders and for
// MTP storages.
const char* const kAndroidFull = "Android/data/com.orvela.seyvanfull/files/SeyvanData/RegInfo.ini";
const char* const kAndroid = "Android/data/com.orvela.seyvan/files/SeyvanData/RegInfo.ini";

// One layout per drive: the code of the probe series and the path it ends on.
struct Layout {
  const char* what;
  Files files;
  // In these rows 0 means no device, 2 a card, 8 the older model, 10 an identity in AppData and
  // 101 a damaged installation; 1 covers the Android app and the older layout.
  int code;
  // Filled in for code 0 too: a series that finds nothing leaves the path it ended on.
  const char* nom;  // after "X:/"
};

// The position of a row is its drive: row 0 lies on E: and row 19, the last, on X:, so there is
// room for two more before the letters run out. The test below also refers to row 12, the restored
// identity, by its number; a row inserted before it means changing that number.
std::vector<Layout> Layouts() {
  const std::string model1 = Name(product_Model1);
  return {
      {"android app, full edition, version 5",
       {{kAndroidFull, Reg({{"os", "Android"}, {"version", "5.1"}})}},
       1,
       kAndroidFull},
      {"android app, version 5", {{kAndroid, Reg({{"os", "android"}, {"version", "5.0.2"}})}}, 1, kAndroid},
      {"android app 3 in SeyvanData",
       {{"SeyvanData/RegInfo.ini", Reg({{"os", "ANDROID"}, {"version", "3.9"}})}},
       1,
       "SeyvanData/RegInfo.ini"},
      {"android app 4 in SeyvanData is a card",
       {{"SeyvanData/RegInfo.ini", Reg({{"os", "android"}, {"version", "4.0"}})}},
       2,
       "SeyvanData/RegInfo.ini"},
      {"version 5 where 3 is looked for is a card",
       {{"SeyvanData/RegInfo.ini", Reg({{"os", "android"}, {"version", "5.0"}})}},
       2,
       "SeyvanData/RegInfo.ini"},
      {"older model",
       {{"SeyvanData/AppData/RegInfo.ini", Reg({{"product", Name(product_Model4)}})}},
       8,
       "SeyvanData/AppData/RegInfo.ini"},
      {"older model folder of another product",
       {{"SeyvanData/AppData/RegInfo.ini", Reg({{"product", model1}})}},
       0,
       "SeyvanData/AppData/temp/RegInfo.ini"},
      {"older layout", {{"Seyvan/gps.ini", "[Directorios]\r\n"}}, 1, "Seyvan/gps.ini"},
      {"older layout, internal memory",
       {{"Seyvan/gps.ini", ""}, {"Seyvan/RegInfo.ini", Reg({{"product", model1}, {"unittype", "Internal"}})}},
       1,
       "Seyvan/gps.ini"},
      {"older layout on a storage card, mixed case",
       {{"Seyvan/gps.ini", ""}, {"Seyvan/RegInfo.ini", Reg({{"product", model1}, {"unittype", "Storage Card"}})}},
       0,
       "SeyvanData/AppData/temp/RegInfo.ini"},
      {"older layout on a storage card, product in other case",
       {{"Seyvan/gps.ini", ""},
        {"Seyvan/RegInfo.ini", Reg({{"product", Lower(model1)}, {"unittype", "STORAGE CARD"}})}},
       0,
       "SeyvanData/AppData/temp/RegInfo.ini"},
      {"identity in AppData", {{"AppData/RegInfo.ini", Reg({{"devid", "A1"}})}}, 10, "AppData/RegInfo.ini"},
      {"identity restored from RegInfoOld.ini",
       {{"AppData/RegInfoOld.ini", Reg({{"devid", "OLD1"}})}},
       10,
       "AppData/RegInfo.ini"},
      {"card of the full app",
       {{"Android/data/com.orvela.seyvanfull/files/RegInfo.ini", Reg({{"devid", "C1"}})}},
       2,
       "Android/data/com.orvela.seyvanfull/files/RegInfo.ini"},
      {"card of the app",
       {{"Android/data/com.orvela.seyvan/files/RegInfo.ini", Reg({{"devid", "C2"}})}},
       2,
       "Android/data/com.orvela.seyvan/files/RegInfo.ini"},
      {"card at the root", {{"RegInfo.ini", Reg({{"devid", "C3"}})}}, 2, "RegInfo.ini"},
      {"damaged installation",
       {{"SeyvanData/AppData/temp/RegInfo.ini", Reg({{"product", model1}})}},
       101,
       "Seyvan/gps.ini"},
      {"damaged installation on a storage card",
       {{"SeyvanData/AppData/temp/RegInfo.ini", Reg({{"product", model1}})},
        {"Seyvan/RegInfo.ini", Reg({{"product", model1}, {"unittype", "STORAGE CARD"}})}},
       0,
       "SeyvanData/AppData/temp/RegInfo.ini"},
      {"nothing on the drive", {{"Maps/a.map", "x"}}, 0, "SeyvanData/AppData/temp/RegInfo.ini"},
      {"oversized identity is a card of no use",
       {{"SeyvanData/RegInfo.ini", Reg({{"os", "android"}, {"version", "3.0"}}) + std::string(70000, '#')}},
       2,
       "SeyvanData/RegInfo.ini"},
  };
}

TEST_F(ScanTest, EachLayoutGivesItsCode) {
  const std::vector<Layout> layouts = Layouts();
  std::string drives;
  // The drives are collected first and set in one go, because Drives replaces the whole setting.
  for (size_t i = 0; i < layouts.size(); ++i) {
    const char letter = static_cast<char>('E' + i);
    const std::string root = Drive(letter, layouts[i].files);
    drives += (drives.empty() ? "" : ";") + std::string(1, letter) + "=" + root;
  }
  Drives(drives);
  for (size_t i = 0; i < layouts.size(); ++i) {
    const Layout& l = layouts[i];
    const char letter = static_cast<char>('E' + i);
    SCOPED_TRACE(l.what);
    TStringNomFitx nom;
    // The drive goes in with a backslash, as "E:\\", while the path found comes back with forward
    // slashes.
    const std::string drive = std::string(1, letter) + ":\\";
    EXPECT_EQ(List().SmellDriveGPS(drive.c_str(), nom), l.code);
    EXPECT_EQ(Txt(nom.str), std::string(1, letter) + ":/" + l.nom);
  }
  // The restore wrote the identity from the old copy, and no backup of a file
  // that was not there.
  const std::string restored = Path(std::string("d") + static_cast<char>('E' + 12) + "/AppData/");
  // Row 12 lies on 'E' + 12 = 'Q', hence the folder dQ. Its identity must equal the old copy byte
  // for byte.
  EXPECT_EQ(sandbox::ReadFile(restored + "RegInfo.ini"), Reg({{"devid", "OLD1"}}));
  EXPECT_FALSE(sandbox::Exists(restored + "RegInfo.ini.bak"));
}

// Covers drives whose folder is absent, loops, leads elsewhere or holds a folder with the
// identity's name. A: is not among the drives set here, and its row carries a text to show that
// the path comes back as it was handed in.
TEST_F(ScanTest, DrivesThatAreNotThereOrNotAccepted) {
  ASSERT_TRUE(MakeDirs(Path("loop")));
  ASSERT_TRUE(sandbox::WriteFile(Path("loop/RegInfo.ini"), Reg({{"os", "android"}, {"version", "3.1"}})));
  // A folder that links to itself: the probes read through it and come back.
  ASSERT_EQ(symlink(".", Path("loop/SeyvanData").c_str()), 0);
  // A folder that links out of the drive: nothing is restored through it.
  ASSERT_TRUE(MakeDirs(Path("outside")));
  ASSERT_TRUE(sandbox::WriteFile(Path("outside/RegInfoOld.ini"), Reg({{"devid", "X"}})));
  ASSERT_TRUE(MakeDirs(Path("linked")));
  ASSERT_EQ(symlink(Path("outside").c_str(), Path("linked/AppData").c_str()), 0);
  // An identity file's name on a folder is no identity file.
  ASSERT_TRUE(MakeDirs(Path("named/RegInfo.ini")));
  // F: is listed but its folder was not created, which stands for a drive letter with nothing
  // behind it.
  Drives("F=" + Path("missing") + ";G=" + Path("loop") + ";H=" + Path("linked") + ";I=" + Path("named"));
  struct Case {
    const char* drive;
    int code;
    const char* nom;
  } cases[] = {
      {"A:\\", 0, "keep"},
      {"F:\\", 0, ""},
      {"G:\\", 1, "G:/SeyvanData/RegInfo.ini"},
      {"H:\\", 0, "H:/SeyvanData/AppData/temp/RegInfo.ini"},
      {"I:\\", 0, "I:/SeyvanData/AppData/temp/RegInfo.ini"},
  };
  for (const Case& c : cases) {
    TStringNomFitx nom(c.nom);
    EXPECT_EQ(List().SmellDriveGPS(c.drive, nom), c.code) << c.drive;
    EXPECT_EQ(Txt(nom.str), c.nom) << c.drive;
  }
  // The old copy behind the link was readable, so a restore that followed the link would have left
  // a file here.
  EXPECT_FALSE(sandbox::Exists(Path("outside/RegInfo.ini")));
}

TEST_F(ScanTest, AScanBuildsOneElementPerFindAndRecordsTheDrivesWithout) {
  const std::string model1 = Name(product_Model1);
  // One drive a line, as the variable lists them.
  // clang-format off
  Drives("E=" + Drive('E', {{"Seyvan/gps.ini", ""}, {"Seyvan/RegInfo.ini", Reg({{"product", model1},
                                                                                   {"unittype", "Internal"},
                                                                                   {"devid", "E1"}})}}) +
         ";F=" + Drive('F', {{"SeyvanData/AppData/RegInfo.ini", Reg({{"product", Name(product_Model4)}})}}) +
         ";G=" + Drive('G', {{"AppData/RegInfoOld.ini", Reg({{"devid", "G1"}})}}) +
         ";H=" + Drive('H', {{"SeyvanData/AppData/temp/RegInfo.ini", Reg({{"product", model1}})},
                             {"SeyvanData/AppData/temp/gps.ini", "[Directorios]\r\n"}}) +
         ";I=" + Drive('I', {{"Maps/a.map", "x"}}) +
         // An optical drive is never probed, whatever it holds.
         ";J=" + Drive('J', {{"Seyvan/gps.ini", ""}}) + ",cdrom" +
         ";K=" + Path("missing"));
  // clang-format on
  TMonitorProc monitor;
  List().Scan_Th(monitor);

  // Installer mode is off: the desktop element comes first.
  ASSERT_GE(List().devices.Numero(), 1);
  EXPECT_NE(dynamic_cast<TStorageElementSeyvan_Orvela_PC*>(&List().devices[0]), nullptr);
  const auto found = Handhelds(List().devices, false);
  EXPECT_EQ(Letters(found), (std::set<char>{'E', 'F', 'G', 'H'}));
  // The count is needed next to the set of letters, which would not show two elements built for
  // one drive.
  EXPECT_EQ(found.size(), 4u);
  // The damaged installation was recovered before its element was built.
  EXPECT_TRUE(sandbox::Exists(Path("dH/Seyvan/RegInfo.ini")));
  EXPECT_TRUE(sandbox::Exists(Path("dH/Seyvan/gps.ini")));
  // C:, I: and the missing K: show no device; J: was not looked at.
  EXPECT_EQ(List().devices_no_orvel.Numero(), 3);
  // Three entries but two letters: the element for the absent K: has no path with a drive letter.
  EXPECT_EQ(Letters(Handhelds(List().devices_no_orvel, false)), (std::set<char>{'C', 'I'}));
  EXPECT_TRUE(List().IsScanned());
  // A new list starts with 2 here; the scan moves it to 3.
  EXPECT_EQ(List().active_sync_flag, 3);
  EXPECT_STREQ(monitor.texto_proceso.str.c_str(), "END: TListStorageElements::Scan_Th");
  // J: is part of the drive text although it was not probed, so the text describes the drives
  // present and not the drives searched.
  EXPECT_EQ(Txt(List().sdrives).find("J:\\") != std::string::npos, true);

  // A second scan starts the second list afresh: the elements of the first
  // scan are gone (none carries the mark put on them), the new ones are built
  // from the drives as they are now.
  for (int i = 0; i < List().devices_no_orvel.Numero(); ++i) List().devices_no_orvel[i].device_id = "first scan";
  List().Scan_Th(monitor);
  EXPECT_EQ(List().devices_no_orvel.Numero(), 3);
  EXPECT_EQ(Letters(Handhelds(List().devices_no_orvel, false)), (std::set<char>{'C', 'I'}));
  for (int i = 0; i < List().devices_no_orvel.Numero(); ++i) {
    EXPECT_NE(Txt(List().devices_no_orvel[i].device_id), "first scan") << i;
  }
}

// A rescan takes the drive's element out of the list but parks it in devices_retired, since other
// records may still point at it. The desktop element stays the same object.
TEST_F(ScanTest, RescanRetiresTheDrivesElementsAndKeepsThemAlive) {
  Drives("E=" + Drive('E', {{"Seyvan/gps.ini", ""}}));
  TMonitorProc monitor;
  List().Scan_Th(monitor);
  ASSERT_EQ(List().devices.Numero(), 2);
  TStorageElementBase* desktop = &List().devices[0];
  TStorageElementBase* first = &List().devices[1];
  // An install record may still point at the first find.
  List().Scan_Th(monitor);
  ASSERT_EQ(List().devices.Numero(), 2);
  EXPECT_EQ(&List().devices[0], desktop);
  // Comparing addresses is meaningful because the first element is still alive, so a new one
  // cannot have been given its memory.
  EXPECT_NE(&List().devices[1], first);
  ASSERT_EQ(List().devices_retired.Numero(), 1);
  EXPECT_EQ(&List().devices_retired[0], first);
  // Reads through the old pointer on purpose: it would touch freed memory if the rescan had
  // deleted the element.
  EXPECT_EQ(Txt(first->gps_ini.str), "E:/Seyvan/gps.ini");
  // Deleting the list frees both generations; the sanitizers watch it.
  list_.reset();
}

// The scan compares the drive text with that of the scan before. The sounds are followed through
// the log, where their file names appear, so the capture has to be open before the first scan.
TEST_F(ScanTest, NotificationsOnlyWhenTheDrivesChanged) {
  const std::string e = Drive('E', {{"Seyvan/gps.ini", ""}});
  Drives("E=" + e);
  LogCapture log(SVL_DEBUGX);
  TMonitorProc monitor;
  List().Scan_Th(monitor);
  // The first scan of a run has no earlier drive text.
  EXPECT_EQ(log.Count("InsertDev.wav"), 0);
  EXPECT_EQ(log.Count("RemoveDev.wav"), 0);
  // F: is empty, which shows that the notice depends on the drive and not on a device being found
  // there.
  Drives("E=" + e + ";F=" + Drive('F', {}));
  List().Scan_Th(monitor);
  EXPECT_EQ(log.Count("InsertDev.wav"), 1);
  Drives("E=" + e);
  List().Scan_Th(monitor);
  EXPECT_EQ(log.Count("RemoveDev.wav"), 1);
  // old_sdrives holds the text of the scan before, still with F:, while sdrives holds the present
  // one.
  EXPECT_EQ(Txt(List().old_sdrives), "C:\\,E:\\,F:\\");
  EXPECT_EQ(Txt(List().sdrives), "C:\\,E:\\");
  const std::string sonido = Txt(TListStorageElements::SoundFile(true).str);
  EXPECT_EQ(sonido, Path("prog/symbols/sounds/InsertDev.wav"));
}

TEST_F(ScanTest, WithoutACloudFolderInTheSettingsNoCloudElement) {
  ASSERT_NE(Config, nullptr);
  // Without this precondition a folder in the settings could bring an element of its own and the
  // counts below would mean nothing.
  ASSERT_TRUE(Config->dirs_Seyvan_DropBox.GetDecodedValue().is_null());
  Drives("");
  TMonitorProc monitor;
  List().Scan_Th(monitor);
  EXPECT_TRUE(Handhelds(List().devices, true).empty());
  // The one element left is the desktop one.
  EXPECT_EQ(List().devices.Numero(), 1);
}

// ---------------------------------------------------------------- MTP storages

TEST_F(ScanTest, AndroidAppOnMtpStoragesIsProbedThroughTheDevicePaths) {
  const std::string phone = Path("mtp/Phone");
  ASSERT_TRUE(
      Put(phone + "/Card/" + kAndroidFull,
          Reg({{"os", "Android"}, {"version", "5.3"}, {"devid", "P1"}, {"product", "Android"}, {"unittype", "SD"}})));
  ASSERT_TRUE(Put(
      phone + "/Internal/" + kAndroid,
      Reg({{"os", "android"}, {"version", "5.3"}, {"devid", "P1"}, {"product", "Android"}, {"unittype", "Internal"}})));
  fake_->SetStorage("Phone", "Card", 1 << 20, plat::MTP_STORAGE_REMOVABLE_RAM);
  fake_->SetStorage("Phone", "Internal", 1 << 20, plat::MTP_STORAGE_FIXED_RAM);
  Drives("");

  TStringNomFitx nom;
  // The same app gives 9 on the card and 1 on the internal storage, and the full edition's folder
  // is the one found on the card.
  EXPECT_EQ(List().SmellDriveGPS("WPD:\\Phone\\Card\\", nom), 9);
  EXPECT_EQ(Txt(nom.str), std::string("WPD:/Phone/Card/") + kAndroidFull);
  EXPECT_EQ(List().SmellDriveGPS("WPD:\\Phone\\Internal\\", nom), 1);
  EXPECT_EQ(Txt(nom.str), std::string("WPD:/Phone/Internal/") + kAndroid);

  // A missing identity on a storage is restored from the old copy there.
  ASSERT_TRUE(Put(Path("mtp/Old/Mem/AppData/RegInfoOld.ini"), Reg({{"devid", "OLD7"}})));
  EXPECT_EQ(List().SmellDriveGPS("WPD:\\Old\\Mem\\", nom), 10);
  EXPECT_EQ(Txt(nom.str), "WPD:/Old/Mem/AppData/RegInfo.ini");
  EXPECT_EQ(sandbox::ReadFile(Path("mtp/Old/Mem/AppData/RegInfo.ini")), Reg({{"devid", "OLD7"}}));
  // Taken away before the scan, so that the phone is the one device it can find.
  sandbox::RemoveTree(Path("mtp/Old"));

  TMonitorProc monitor;
  List().Scan_Th(monitor);
  EXPECT_NE(Txt(List().sdrives).find("WPD:\\Phone\\Card\\"), std::string::npos);
  const auto found = Handhelds(List().devices, false);
  // Both storages carry the id P1 and must end as one element, whose path lies on the internal
  // storage.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(Txt(found[0]->gps_ini.str).rfind("WPD:", 0), 0u) << Txt(found[0]->gps_ini.str);
  EXPECT_NE(Txt(found[0]->gps_ini.str).find("Internal"), std::string::npos);
}

// Removes a device's folder when the scan starts probing its storage (the device
// is unplugged halfway) and notes the device detections during that drive's probes.
struct Unplug {
  std::string drive;
  std::string folder;
  plat::MtpFakeTransport* fake = nullptr;
  // -1 means that the line has not been seen yet. The first matching line sets at_start, and the
  // next one that reports the result for this drive sets at_end; later lines change nothing.
  int at_start = -1;
  int at_end = -1;
  // Static, because the log observer is a plain function with a context pointer, through which the
  // record comes back.
  static void OnLine(void* ctx, const char* text) {
    auto* u = static_cast<Unplug*>(ctx);
    const std::string line(text);
    // Depends on the wording of the scan's log lines. A change there leaves the counters at -1,
    // which the test reports.
    if (u->at_start < 0 && line.find("drive exists . drive=" + u->drive) != std::string::npos) {
      sandbox::RemoveTree(u->folder);
      // Counted after the folder is gone, so the difference covers just the detections made once
      // the device has vanished.
      u->at_start = u->fake->DetectCount();
    } else if (u->at_start >= 0 && u->at_end < 0 && line.find("drive=" + u->drive + " . nom=") != std::string::npos) {
      u->at_end = u->fake->DetectCount();
    }
  }
};

TEST_F(ScanTest, ADeviceUnpluggedMidScanEndsItsProbes) {
  ASSERT_TRUE(Put(Path("mtp/Gone/Internal/Music/a.mp3"), "x"));
  Drives("");
  LogCapture log(SVL_DEBUGX);
  Unplug unplug{"WPD:\\Gone\\Internal\\", Path("mtp/Gone"), fake_.get()};
  AddLogLineObserver(&Unplug::OnLine, &unplug);
  TMonitorProc monitor;
  List().Scan_Th(monitor);
  // The observer holds the address of a local record and must be removed before that goes out of
  // scope.
  RemoveLogLineObserver(&Unplug::OnLine, &unplug);
  // Both lines must have been seen: with two values of -1 the difference would be 0 and the check
  // below would pass without having tested anything.
  ASSERT_GE(unplug.at_start, 0);
  ASSERT_GE(unplug.at_end, 0);
  // The vanished device is looked for once, not once per probe and listing.
  EXPECT_LE(unplug.at_end - unplug.at_start, 1);
  EXPECT_TRUE(log.Contains("device gone"));
  EXPECT_TRUE(Handhelds(List().devices, false).empty());
  EXPECT_TRUE(List().IsScanned());
}

// Two ways to fail: Shy cannot be opened and so does not even reach the drive text, while Mute can
// be opened but its identity cannot be read. Neither may become an element, and the scan must
// still finish.
TEST_F(ScanTest, ADeviceThatRefusesOrFailsIsNoDevice) {
  ASSERT_TRUE(Put(Path("mtp/Shy/Internal/") + kAndroid,
                  Reg({{"os", "android"}, {"version", "5.0"}, {"product", "Android"}, {"unittype", "I"}})));
  ASSERT_TRUE(Put(Path("mtp/Mute/Internal/") + kAndroid,
                  Reg({{"os", "android"}, {"version", "5.0"}, {"product", "Android"}, {"unittype", "I"}})));
  fake_->RefuseOpen("Shy", -1, false);
  // Applies to the whole fake transport, not to one device, and is switched off again right after
  // the scan.
  fake_->FailReads(true);
  Drives("");
  TMonitorProc monitor;
  List().Scan_Th(monitor);
  fake_->FailReads(false);
  EXPECT_TRUE(Handhelds(List().devices, false).empty());
  EXPECT_EQ(Txt(List().sdrives).find("Shy"), std::string::npos);
  EXPECT_TRUE(List().IsScanned());
}

// ---------------------------------------------------------------- SD cards

TEST_F(ScanTest, SdCardsJoinTheirDeviceOrStandAlone) {
  const std::string model1 = Name(product_Model1);
  const std::string model2 = Name(product_Model2);
  const std::string model3 = Name(product_Model3);
  // The program's update description for model 2 and model 1 cards.
  ASSERT_TRUE(Put(Path("prog/update/") + model2 + "/update.xml", "<update>model2</update>"));
  ASSERT_TRUE(Put(Path("prog/update/") + model1 + "/update.xml", "<update>model1</update>"));
  // Builds the identity of a card. An empty devid leaves the key out altogether instead of writing
  // an empty value, and the last argument, if given, becomes the "os" value.
  const auto card = [&](const std::string& devid, const std::string& product, const std::string& extra) {
    std::vector<std::pair<std::string, std::string>> kv;
    if (!devid.empty()) kv.push_back({"devid", devid});
    kv.push_back({"product", product});
    kv.push_back({"unittype", "STORAGE CARD"});
    kv.push_back({"version", "2.1"});
    if (!extra.empty()) kv.push_back({"os", extra});
    return Reg(kv);
  };
  Drives(
      // The device, and two cards of it: the drive scanned last (G:) wins.
      "E=" +
      Drive('E', {{"Seyvan/gps.ini", ""},
                  {"Seyvan/RegInfo.ini", Reg({{"product", model1}, {"unittype", "Internal"}, {"devid", "DEV1"}})}}) +
      ";G=" + Drive('G', {{"RegInfo.ini", card("DEV1", model1, "")}}) +
      ";H=" + Drive('H', {{"RegInfo.ini", card("DEV1", model1, "")}}) +
      // A device without an id, and a card without one: they do not belong together.
      ";I=" +
      Drive('I',
            {{"Seyvan/gps.ini", ""}, {"Seyvan/RegInfo.ini", Reg({{"product", model1}, {"unittype", "Internal"}})}}) +
      ";J=" + Drive('J', {{"RegInfo.ini", card("", model1, "")}}) +
      // Cards of absent devices: with an update description, without one, and an Android card.
      ";K=" + Drive('K', {{"RegInfo.ini", card("DEV2", model2, "")}}) +
      ";L=" + Drive('L', {{"RegInfo.ini", card("DEV3", model3, "")}}) +
      ";M=" + Drive('M', {{"SeyvanData/RegInfo.ini", card("DEV4", "Android", "android")}}) +
      // A card whose identity is not valid (no unit type) is dropped at once.
      ";N=" + Drive('N', {{"RegInfo.ini", Reg({{"devid", "DEV1"}, {"product", model1}})}}) +
      // Nor is an identity too large to be one.
      ";O=" + Drive('O', {{"RegInfo.ini", card("DEV2", model2, "") + std::string(70000, '#')}}));
  TMonitorProc monitor;
  List().Scan_Th(monitor);

  const auto devices = Handhelds(List().devices, false);
  // The cards are no devices of their own in this count; G: and H: have joined E:, and the rest
  // are checked as cards below.
  EXPECT_EQ(Letters(devices), (std::set<char>{'E', 'I'}));
  for (auto* e : devices) {
    DString id, version, os, product, unittype, unitletter, cid;
    if (Txt(e->device_id) == "DEV1") {
      ASSERT_TRUE(TOrvelUtils::Read_Device_Id_From_RegInfo_ini(TStringNomFitx("G:/RegInfo.ini"), id, version, os,
                                                               product, unittype, unitletter, cid));
      // The expected letter is read from G: with the program's own reader rather than written here
      // as a constant.
      EXPECT_EQ(Txt(e->unitletter), Txt(unitletter));
      // The device's own identity says "Internal", so this text can only have come from the card.
      EXPECT_EQ(Txt(e->unittype), "STORAGE CARD");
    } else {
      // Nothing of J:'s card came to the device without an id.
      EXPECT_EQ(Txt(e->unittype), "Internal");
    }
  }
  const auto sd = Handhelds(List().devices, true);
  // J: has no id to match by, K: has an update description for its model, and M: is an Android
  // card, which needs none. L: has no description for model 3 and is dropped, as are N: and O:.
  EXPECT_EQ(Letters(sd), (std::set<char>{'J', 'K', 'M'}));
  // The update description went onto the card.
  EXPECT_EQ(sandbox::ReadFile(Path("dK/update.xml")), "<update>model2</update>");
  EXPECT_EQ(sandbox::ReadFile(Path("dJ/update.xml")), "<update>model1</update>");
  // A card that is dropped is not written to either.
  EXPECT_FALSE(sandbox::Exists(Path("dL/update.xml")));
}

// The product text becomes a folder name under "update", and it can come from an identity file on
// a card. Separators, a colon, two dots in a row and an empty text give an empty path; a single
// dot or a space is fine, as in "Model.X".
TEST_F(ScanTest, OnlyAPlainProductNameNamesAnUpdateFolder) {
  const std::string base = Txt(TStringNomFitx::Ret_Path_Exe()) + "/update/";
  struct Case {
    const char* product;
    bool folder;
  } cases[] = {
      {"Model X", true}, {"Model.X", true}, {"", false},    {"..", false},   {"../x", false},
      {"a/b", false},    {"a\\b", false},   {"C:x", false}, {"x..y", false}, {"..\\..\\etc", false},
  };
  for (const Case& c : cases) {
    const TStringNomFitx f = TListStorageElements::UpdateFolderOfProduct(DString(c.product));
    if (c.folder) {
      EXPECT_EQ(Txt(f.str), base + c.product) << c.product;
    } else {
      EXPECT_TRUE(f.str.is_null()) << c.product;
    }
  }
}

// ---------------------------------------------------------------- the identity file

TEST_F(ScanTest, GetRegInfoAndTheStorageCardTest) {
  const std::string model1 = Name(product_Model1);
  const std::string d = Path("id");
  // The version holds a second equals sign: the line is split at the first one and the value stays
  // "2=5".
  ASSERT_TRUE(Put(d + "/a.ini", Reg({{"os", "Windows"}, {"product", "Seyvan"}, {"version", "2=5"}, {"unittype", ""}})));
  ASSERT_TRUE(Put(d + "/empty.ini", ""));
  // Far above the size accepted for an identity file, so the read fails as it does for an empty or
  // absent one.
  ASSERT_TRUE(Put(d + "/big.ini", std::string(70000, 'x')));
  struct Case {
    const char* file;
    bool ok;
    const char* os;
    const char* product;
    const char* version;
  } cases[] = {
      {"a.ini", true, "Windows", "Seyvan", "2=5"},
      {"empty.ini", false, "", "", ""},
      {"big.ini", false, "", "", ""},
      {"none.ini", false, "", "", ""},
  };
  for (const Case& c : cases) {
    // The texts start as "x" to show that a failed read empties them and does not leave the caller
    // with old values.
    DString os("x"), product("x"), version("x"), unittype("x");
    TStringErr_i err;
    EXPECT_EQ(TListStorageElements::GetRegInfo(TStringNomFitx((d + "/" + c.file).c_str()), os, product, version,
                                               unittype, err),
              c.ok)
        << c.file;
    EXPECT_EQ(Txt(os), c.os) << c.file;
    EXPECT_EQ(Txt(product), c.product) << c.file;
    EXPECT_EQ(Txt(version), c.version) << c.file;
    EXPECT_EQ(Txt(unittype), "") << c.file;
  }

  // The expected answer is false when the unit type is the card wording of that product. Model 1
  // uses "STORAGE CARD", the model 2 rows and model 5 plus use "SD CARD", and model 3 uses
  // "sdmmc"; letter case does not matter. Another product's wording counts as internal, so model 2
  // with "STORAGE CARD" gives true.
  struct Card {
    std::string product;
    const char* unittype;
    bool internal;
  } cards[] = {
      {model1, "STORAGE CARD", false},
      {Lower(model1), "storage card", false},
      {Upper(model1), "Storage Card", false},
      {model1, "SD CARD", true},
      {Name(product_Model2), "sd card", false},
      {Name(product_Model2DosPlus), "SD CARD", false},
      {Name(product_Model5Plus), "Sd Card", false},
      {Name(product_Model2), "STORAGE CARD", true},
      {Name(product_Model3), "sdmmc", false},
      {Name(product_Model3), "SD CARD", true},
      {Name(product_Model4), "SD CARD", true},
  };
  int n = 0;
  for (const Card& c : cards) {
    // A folder for each row, so no row reads the identity of the one before it.
    const std::string drive = Path("card" + std::to_string(n++));
    ASSERT_TRUE(Put(drive + "/Seyvan/RegInfo.ini", Reg({{"product", c.product}, {"unittype", c.unittype}})));
    TStringErr_i err;
    EXPECT_EQ(TListStorageElements::CheckInternalDriveGPS(TStringNomFitx((drive + "/").c_str()), err), c.internal)
        << c.product << " " << c.unittype;
  }
  TStringErr_i err;
  // Without an identity file the drive counts as internal.
  EXPECT_TRUE(TListStorageElements::CheckInternalDriveGPS(TStringNomFitx((Path("nothing") + "/").c_str()), err));
}

TEST_F(ScanTest, RestoreKeepsABackupOfAFileThatWasThere) {
  const std::string d = Path("r");
  ASSERT_TRUE(Put(d + "/RegInfo.ini", "broken"));
  ASSERT_TRUE(Put(d + "/RegInfoOld.ini", Reg({{"devid", "OLD"}})));
  const TStringNomFitx nom((d + "/RegInfo.ini").c_str());
  // The file in place is kept as a .bak before the old copy takes its name: "broken" moves aside
  // and the OLD identity takes over.
  EXPECT_TRUE(List().RestoreRegInfoIni(nom, "RegInfo.ini"));
  EXPECT_EQ(sandbox::ReadFile(d + "/RegInfo.ini"), Reg({{"devid", "OLD"}}));
  EXPECT_EQ(sandbox::ReadFile(d + "/RegInfo.ini.bak"), "broken");
  // Only the identity file is ever restored, and only from an old copy.
  EXPECT_FALSE(List().RestoreRegInfoIni(TStringNomFitx((d + "/gps.ini").c_str()), "gps.ini"));
  EXPECT_FALSE(List().RestoreRegInfoIni(TStringNomFitx((Path("none") + "/RegInfo.ini").c_str()), "RegInfo.ini"));
}

// ---------------------------------------------------------------- installations on this PC

TEST_F(ScanTest, InstallerModeFindsInstallationsOfTheDataFolder) {
  const std::string data = Path("c/data");
  const std::string opt = Path("c/opt");
  const std::string desktop = "Orvela VESSA";
  // The whole test hangs on this name being recognised as a desktop product, so it is checked
  // before the folders are built.
  ASSERT_TRUE(IsVessaAevaProduct(DString(desktop.c_str())));
  ASSERT_TRUE(Put(data + "/SeyvanPC/gps.ini", "[Directorios]\r\n"));
  ASSERT_TRUE(Put(data + "/SeyvanPC/RegInfo.ini",
                  Reg({{"devid", "PC1"}, {"product", "Seyvan"}, {"os", "Windows"}, {"version", "2.5"}})));
  ASSERT_TRUE(MakeDirs(opt + "/SeyvanPC"));
  // "idioma.def" marks a program folder. An installation is put together from a data folder with
  // "gps.ini" and a program folder of the same name.
  ASSERT_TRUE(Put(opt + "/SeyvanPC/idioma.def", "x"));
  ASSERT_TRUE(Put(data + "/Vessa/gps.ini", "[Directorios]\r\n"));
  ASSERT_TRUE(Put(data + "/Vessa/RegInfo.ini", Reg({{"product", desktop}, {"os", "Windows"}, {"version", "9.1"}})));
  ASSERT_TRUE(Put(opt + "/Vessa/idioma.def", "x"));
  ASSERT_TRUE(Put(data + "/Other/gps.ini", "[Directorios]\r\n"));
  // Complete in its files like the other two, but its product is a handheld model, so it must not
  // appear in the results.
  ASSERT_TRUE(Put(data + "/Other/RegInfo.ini", Reg({{"product", Name(product_Model2)}, {"os", "Windows"}})));
  ASSERT_TRUE(Put(opt + "/Other/idioma.def", "x"));
  // Two folders deep: never an installation.
  ASSERT_TRUE(Put(data + "/Deep/Sub/gps.ini", "[Directorios]\r\n"));
  ASSERT_TRUE(Put(data + "/Deep/Sub/RegInfo.ini", Reg({{"product", "Seyvan"}, {"os", "Windows"}})));
  ASSERT_TRUE(Put(opt + "/Deep/Sub/idioma.def", "x"));
  ASSERT_TRUE(Put(opt + "/Sub/idioma.def", "x"));
  // The wider search of later passes starts at the unit and pairs program folders
  // marked by "idioma.def" with data folders of the same name, or with the
  // "gps.ini" beside the mark, which lies outside the data folder: never kept.
  for (const char* marca : {"SeyvanPC", "Vessa", "Other", "Loose"}) {
    ASSERT_TRUE(Put(Path("c/") + marca + "/idioma.def", "x"));
  }
  ASSERT_TRUE(Put(Path("c/Loose/gps.ini"), "[Directorios]\r\n"));
  ASSERT_TRUE(Put(Path("c/Loose/RegInfo.ini"), Reg({{"product", "Seyvan"}, {"os", "Windows"}})));
  Drives("");
  // The counter is static and outlives a list, so earlier scans have moved it. From -1 the three
  // passes bring it to 0, 1 and 2, and the third one switches to the wider search.
  TListStorageElements::devices_refresh_times.store(-1);

  for (int pasada = 1; pasada <= 3; ++pasada) {
    SCOPED_TRACE(pasada);
    // A new list for each pass, so the results do not mix; the pass number still grows because the
    // counter is not part of the list.
    list_.reset();
    List().isInstaller(true);
    LogCapture log(SVL_DEBUGX);
    TMonitorProc monitor;
    List().Scan_Th(monitor);
    // The log tells which of the two searches ran: the extended one in pass 3, the plain one in
    // passes 1 and 2.
    EXPECT_EQ(log.Contains("Before Find_Files_Extended >>>>>>>>>>"), pasada >= 3);
    EXPECT_EQ(log.Contains("Before Find_Files >>>>>>>>>>"), pasada < 3);

    // The desktop product first, then the handheld program installed on the PC.
    ASSERT_GE(List().devices.Numero(), 2);
    auto* pc = dynamic_cast<TStorageElementSeyvan_Orvela_PC*>(&List().devices[0]);
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(Txt(pc->soft_version), "9.1");
    // An element's name is its product followed by the name of its folder.
    EXPECT_EQ(Txt(pc->nom.str), desktop + " : Vessa");
    EXPECT_EQ(Txt(List().nom.str), desktop);
    const auto pcs = Handhelds(List().devices, false);
    std::vector<std::string> names;
    for (auto* e : pcs) names.push_back(Txt(e->nom.str));
    // The exact list also proves that Other, Sub and Loose were turned down.
    EXPECT_EQ(names, (std::vector<std::string>{"Seyvan : SeyvanPC"}));
    ASSERT_EQ(pcs.size(), 1u);
    EXPECT_EQ(Txt(pcs[0]->device_id), "PC1");
    EXPECT_EQ(Txt(pcs[0]->gps_ini.str), "C:/data/SeyvanPC/gps.ini");
    // The wider search finds the mark in C:/SeyvanPC, so the program folder changes in pass 3
    // while the data folder stays the same.
    EXPECT_EQ(Txt(pcs[0]->prg_dir), pasada < 3 ? "C:/opt/SeyvanPC/" : "C:/SeyvanPC/");
  }
  EXPECT_EQ(TListStorageElements::devices_refresh_times.load(), 2);
}

TEST_F(ScanTest, AddingOneInstallation) {
  const std::string dir = Path("c/data/Win");
  ASSERT_TRUE(Put(dir + "/gps.ini", ""));
  ASSERT_TRUE(Put(dir + "/RegInfo.ini", Reg({{"devid", "W1"}, {"product", "Windows"}, {"os", "windows"}})));
  ASSERT_TRUE(Put(Path("c/data/Nada/gps.ini"), ""));
  Drives("");
  VectorS<TStringNomFitx> dirs(5, 5);
  // The program folder is matched by its last name, "Win", with the data folder. It does not exist
  // on disk here.
  dirs.Anyade(TStringNomFitx("C:/opt/Win/"), -1);
  TMonitorProc monitor;
  // "Nada" has a "gps.ini" but no identity beside it, so nothing is added.
  List().Add_Device_Manage_Orvela_PC(TStringNomFitx("C:/data/Nada/gps.ini"), dirs, monitor);
  EXPECT_EQ(List().devices.Numero(), 0);
  List().Add_Device_Manage_Orvela_PC(TStringNomFitx("C:/data/Win/gps.ini"), dirs, monitor);
  ASSERT_EQ(List().devices.Numero(), 1);
  auto* e = dynamic_cast<TStorageElementSeyvan_Pocket*>(&List().devices[0]);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Txt(e->nom.str), "Windows : Win");
  EXPECT_EQ(Txt(e->prg_dir), "C:/opt/Win/");
  EXPECT_EQ(Txt(e->device_id), "W1");
}

// ---------------------------------------------------------------- the list itself

TEST_F(ScanTest, TheListAsAnElement) {
  TListStorageElements& l = List();
  EXPECT_EQ(l.GetTipo(), OBJETO_GPS_LISTA_GPS);
  EXPECT_EQ(l.padre, &visor_);
  EXPECT_EQ(l.Visor, &visor_);
  EXPECT_TRUE(l.bits.expanded);
  EXPECT_FALSE(l.IsScanned());
  EXPECT_FALSE(l.isInstaller());
  EXPECT_EQ(l.active_sync_flag, 2);
  EXPECT_EQ(l.Bonjour_flag, 0);
  EXPECT_EQ(l.processing2.load(), 0);
  EXPECT_EQ(l.devices.Numero(), 0);
  DString nome;
  l.Nom__Elemento(nome);
  EXPECT_STREQ(nome.c_str(), "Storage Elements");

  Drives("E=" + Drive('E', {{"Seyvan/gps.ini", ""}}));
  TMonitorProc monitor;
  // With a monitor the scan runs here; two or more elements give the last one.
  TElementoGPS* last = l.Click_Command_Comm_Actualizar_Lista_GPS(&monitor);
  ASSERT_EQ(l.devices.Numero(), 2);
  EXPECT_EQ(last, &l.devices[1]);
  // The list counts itself as found, besides its elements; its parent is not part of it.
  EXPECT_TRUE(l.Busca_Elemento_GPS(l));
  EXPECT_TRUE(l.Busca_Elemento_GPS(l.devices[0]));
  EXPECT_TRUE(l.Busca_Elemento_GPS(l.devices[1]));
  EXPECT_FALSE(l.Busca_Elemento_GPS(visor_));
  EXPECT_EQ(l.Get_Orvela(), &l.devices[0]);
  EXPECT_EQ(l.Get_iPhone(), nullptr);
  // Disconnecting takes the element out of the list, so the count drops from 2 to 1 and the
  // pointer must not be used after this. An object that is no element of the list gives false.
  EXPECT_TRUE(l.Click_Command_Popup_Archivo_DisconectDevice(&l.devices[1]));
  EXPECT_EQ(l.devices.Numero(), 1);
  EXPECT_FALSE(l.Click_Command_Popup_Archivo_DisconectDevice(&visor_));
  // Withdraws the scanned mark, so the list counts as unscanned again.
  l.PostReScan();
  EXPECT_FALSE(l.IsScanned());
}

// The end of a scan is posted, not called: the handler runs when the GUI thread works through its
// messages. The window has to be attached first, since the posting goes through it.
TEST_F(ScanTest, TheEndOfAScanIsPostedToTheGuiThreadAndDiesWithTheList) {
  HWND main = gui::CreateWindow("main form");
  ASSERT_TRUE(PostExecuteAttachMainWindow(main));
  int ends = 0;
  List().OnEnScan.SetCppFunc_C([&ends](TParamsFuncEvent&) { ++ends; }, nullptr);
  Drives("");
  TMonitorProc monitor;
  List().Scan_Th(monitor);
  // Still 0 although the scan has returned, because the message is waiting.
  EXPECT_EQ(ends, 0);
  gui::ProcessPending();
  EXPECT_EQ(ends, 1);
  // A list that goes before its end callback ran takes the callback with it.
  List().Scan_Th(monitor);
  list_.reset();
  // The pending callback must be withdrawn with the list; left in the queue, it would run against
  // a deleted object.
  EXPECT_EQ(PostExecutePendingCount(), 0);
  gui::ProcessPending();
  EXPECT_EQ(ends, 1);
  gui::DestroyWindow(main);
  gui::SetMainWindow(nullptr);
}

// ---------------------------------------------------------------- further operations

TEST_F(ScanTest, FurtherOperationsOfTheList) {
  TListStorageElements& l = List();
  // ActiveSync: nothing connects one here; a message 2 drops the one there is.
  l.MsgActiveSync(1);
  EXPECT_EQ(l.active_sync_flag, 4);
  EXPECT_EQ(l.devices.Numero(), 0);
  EXPECT_TRUE(l.Click_Command_Comm_Connect_Seyvan_byActiveSync(true));
  // Made on the heap because the list deletes its elements. With this one present, message 1
  // leaves the count alone and message 2 removes it.
  l.devices.Anyade(*new TStorageElementSeyvan_Pocket_ActiveSync(&l), -1);
  l.MsgActiveSync(1);
  EXPECT_EQ(l.devices.Numero(), 1);
  l.MsgActiveSync(2);
  EXPECT_EQ(l.devices.Numero(), 0);
  EXPECT_EQ(l.active_sync_flag, 1);

  // A unit belongs to a device when it holds the device's card or internal folder.
  auto* e = new TStorageElementSeyvan_Pocket(&l, TStringNomFitx());
  e->sd_dir = "F:/SeyvanData";
  e->storage_card_dir = "E:/SeyvanData";
  l.devices.Anyade(*e, -1);
  struct Case {
    const char* path;
    bool device;
  } cases[] = {{"F:/Maps/a.map", true}, {"e:\\x", true}, {"G:/Maps", false}, {"Maps/a.map", false}, {"", false}};
  // The drive letter decides: "e:\\x" belongs to the device through its storage card folder on E:,
  // whatever the letter case or kind of slash. A path without a drive belongs to none.
  for (const Case& c : cases) EXPECT_EQ(l.IsDevice(TStringNomFitx(c.path)), c.device) << c.path;
  TStringErr_i err;
  EXPECT_TRUE(TListStorageElements::func_repair_seyvan(e, err, nullptr));

  // Network discovery: an error is a warning; an address is stored once the flag
  // asks for it; command 3 drops the Wi-Fi devices.
  ScopedEnv xdg("XDG_CONFIG_HOME", Path("xdg").c_str());
  ASSERT_TRUE(MakeDirs(Path("appdata")));
  TStringNomFitx::Set_this_Path_de_AppData(Path("appdata").c_str(), false);
  ASSERT_NE(Config, nullptr);
  Config->Init();
  {
    LogCapture log(SVL_DEBUGX);
    l.DoCallBackFromPlugIn_Bonjour(2, "no service");
    EXPECT_TRUE(log.Contains("Error Bonjour: no service"));
  }
  l.DoCallBackFromPlugIn_Bonjour(1, "127.0.0.1");
  // With the flag at 0 nobody has asked for an address, so the one that arrives is ignored. At 1
  // it is stored and the flag moves to 3.
  EXPECT_EQ(l.Bonjour_flag, 0);
  EXPECT_STRNE(Config->Conn_iPhone_IP.c_str(), "127.0.0.1");
  l.Bonjour_flag = 1;
  l.DoCallBackFromPlugIn_Bonjour(1, "127.0.0.1");
  EXPECT_EQ(l.Bonjour_flag, 3);
  EXPECT_STREQ(Config->Conn_iPhone_IP.c_str(), "127.0.0.1");
  auto* wifi = new TStorageElementSeyvan_byIP(&l, "127.0.0.1", "pw");
  l.devices.Anyade(*wifi, -1);
  EXPECT_EQ(l.Get_iPhone(), wifi);
  l.DoCallBackFromPlugIn_Bonjour(3, nullptr);
  EXPECT_EQ(l.Get_iPhone(), nullptr);
  // Command 3 removed the Wi-Fi element alone; the handheld added above is still there.
  EXPECT_EQ(l.devices.Numero(), 1);
  // Writes the pending settings while the sandbox folder still exists. Config is null afterwards,
  // so nothing in this test may use it from here on.
  TConfig::DeleteGlobals();
}

// ---------------------------------------------------------------- the hub

TEST_F(ScanTest, AttachingTheHubMakesOneListInInstallerMode) {
  // Declared outside the block of the hub, so it is still alive when the hub and its list are
  // destroyed.
  TVisor_Orvela visor;
  visor.SetDatos(nullptr);
  EXPECT_EQ(visor.DatosC, nullptr);
  {
    TDatos_Orvela hub(&visor);
    visor.SetDatos(&hub);
    TListStorageElements* l = hub.ListStorageElements;
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(l->isInstaller());
    EXPECT_EQ(l->Visor, &visor);
    // Switched off by hand to show that attaching the same hub again sets installer mode anew, yet
    // keeps the list it already has.
    l->isInstaller(false);
    visor.SetDatos(&hub);
    EXPECT_EQ(hub.ListStorageElements, l);
    EXPECT_TRUE(l->isInstaller());
    visor.SetDatos(nullptr);
    EXPECT_EQ(visor.DatosC, nullptr);
    // Detaching clears the visor's pointer but leaves the list with the hub, which owns it.
    EXPECT_EQ(hub.ListStorageElements, l);
    // The hub deletes the list; a second delete or a leak shows under the sanitizers.
  }
}

}  // namespace
