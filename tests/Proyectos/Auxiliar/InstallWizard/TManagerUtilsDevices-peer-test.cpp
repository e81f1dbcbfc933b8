// The device records of a real scan (folder devices, the MTP fake, the Wi-Fi
// device, the desktop installation of the machine registry), the folders the
// support report lists, the refusal of a unit of unknown product, and the
// install targets planned from the chosen units: folders made on each kind of
// device, the verdicts, the target check that stops the planning, the
// registry's map keys, the free size of each unit, and the product list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "InstallPlanFixture.h"
#include "SessionGlobals.h"
#include "TManagerComm.h"
#include "TManagerDevices.h"
#include "TraceLines.h"
#include "WizardFrameFixture.h"
#include "common/LogCapture.h"
#include "installwizard.h"

namespace {

using installplan::Hex;
using installplan::Planning;
using installplan::Utf16z;

std::string S(const DString& d) { return d.c_str(); }

int RecordedCode() {
  int code = 0;
  DString file, device;
  TManagerUtils_base::GetErrorRecord(code, file, device);
  return code;
}

const char kDesktopDefaults[] =
    "[Directorios]\r\nMaps2=C:/Orvela/Maps\r\nVuelos=C:/Orvela/Tracks\r\nBalizas=C:/Orvela/Wpts\r\n"
    "Rutas=C:/Orvela/Routes\r\n";

class Devices : public Planning {
 protected:
  // Every unit of the fixture, found by a scan and listed as records.
  TListStorageElements& AllUnits(int wifiFreeKb = -1, int64_t mtpFreeBytes = -1) {
    FolderDeviceE();
    FolderDeviceF();
    MtpDevice(mtpFreeBytes);
    StartWifi(wifiFreeKb);
    DesktopInRegistry(kDesktopDefaults);
    TListStorageElements& list = Scan();
    TStringErr_i err;
    EXPECT_TRUE(utils_->GetDevices(list.devices, err)) << err.c_str();
    return list;
  }
  // A product of one map link of that many bytes (it is not on any unit).
  void OneMapProduct(int64_t bytes) {
    TProduct p;
    p.id = 7;
    p.name = "Maps";
    TProductLink l;
    l.name = "big.map";
    l.fileName = TStringNomFitx("big.map");
    l.installPath = "/documents/Maps/";
    l.url = "https://127.0.0.1:1/files/big.map";
    l.size = bytes;
    l.optional = false;
    p.links.Anyade(l, -1);
    utils_->m_products.Anyade(p, -1);
  }
};

// ---------------------------------------------------------------- device records

TEST_F(Devices, RecordsOfEveryKindOfUnitFromARealScan) {
  TListStorageElements& list = AllUnits();
  struct Expected {
    const char* name;
    bool isDevice, isMTP, isFTP;
    const char* softVersion;
    const char* gpsini;
    const char* dirsToList;
  };
  // The scan's order: the desktop installation, the MTP storages, the drives
  // (last found first), then the Wi-Fi device.
  const Expected rows[] = {
      {"VESSA", false, false, false, "", "", "C:/prog/,C:/xdg/SeyvanDownloader/"},
      {"Seyvan_Egret: Trip", true, true, false, "2.5", "WPD:/Trip/Internal storage/Seyvan/gps.ini",
       "WPD:/Trip/Internal storage/Seyvan"},
      {"Seyvan_Dunlin", true, false, false, "2.5", "F:/Seyvan/gps.ini", "F:/Seyvan,F:/maps,F:/Data"},
      // Maps and data folders lie inside the listed "E:/Seyvan" as texts: not listed again.
      {"Seyvan_Birch", true, false, false, "2.5", "E:/Seyvan/gps.ini", "E:/Seyvan"},
      {"Seyvan_iPhone", true, false, true, "5.2.0", "FTP1:/priv/gps.ini", "FTP1:/priv,FTP1:/"},
  };
  ASSERT_EQ(utils_->m_devices.Numero(), static_cast<int>(std::size(rows)));
  for (int i = 0; i < utils_->m_devices.Numero(); i++) {
    const TProduct& r = utils_->m_devices[i];
    const Expected& e = rows[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(S(r.name), e.name);
    EXPECT_EQ(r.isDevice, e.isDevice);
    EXPECT_EQ(r.isMTP, e.isMTP);
    EXPECT_EQ(r.isFTP, e.isFTP);
    EXPECT_EQ(S(r.softVersion), e.softVersion);
    EXPECT_EQ(S(r.gpsiniPath.str), e.gpsini);
    EXPECT_EQ(S(r.dirsToList.str), e.dirsToList);
    EXPECT_FALSE(r.selected);
    EXPECT_EQ(r.links.Numero(), 0);
  }
  // Each search starts the choices afresh.
  SelectAll();
  EXPECT_EQ(utils_->GetSelectedDevices(), 5);
  TStringErr_i err;
  ASSERT_TRUE(utils_->GetDevices(list.devices, err));
  EXPECT_EQ(utils_->GetSelectedDevices(), 0);
}

TEST_F(Devices, FoldersOfTheSupportReport) {
  struct Case {
    const char* list;
    const char* add;
    const char* result;
  };
  const Case cases[] = {
      {"E:/Seyvan", "E:/Seyvan/Maps,F:/Maps", "E:/Seyvan,F:/Maps"},
      {"E:/Seyvan", "F:/Maps,E:/Seyvan/Maps", "E:/Seyvan,F:/Maps"},
      {"", "A:/x,B:/y", "A:/x,B:/y"},
      {"A:/x", "", "A:/x"},
      // Blanks around the folders are trimmed, and letter case counts.
      {" E:/x , F:/y", " E:/x/sub , G:/z ", " E:/x , F:/y,G:/z"},
      {"E:/Seyvan", "e:/seyvan/Maps", "E:/Seyvan,e:/seyvan/Maps"},
      // Only what the list held when the call began hides a folder.
      {"A:/x", "B:/y,B:/y/z", "A:/x,B:/y,B:/y/z"},
      {"A:/x,B:/y", "B:/y", "A:/x,B:/y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " + " + c.add);
    TStringNomFitx list;
    list.str = c.list;
    utils_->AddPathList(list, DString(c.add));
    EXPECT_EQ(S(list.str), c.result);
  }

  // A desktop installation lists its program and application-data folders,
  // then each folder of its gps.ini not contained in the list so far.
  Put("c/Inst/gps.ini", "[Directorios]\r\nMaps1=C:/M\r\nData=C:/D\r\nVuelos=C:/prog/T\r\nRutas=C:/M\r\nBalizas=\r\n");
  TStorageElementSeyvan_Orvela_PC pc(nullptr, nullptr);
  pc.Set_GPS_Ini(TStringNomFitx("C:/Inst/gps.ini"));
  TStringNomFitx dirs;
  TStringErr_i err;
  LogCapture cap;
  utils_->GetPathsDevice(pc, dirs, err);
  EXPECT_EQ(S(dirs.str), "C:/prog/,C:/xdg/SeyvanDownloader/,C:/M,C:/D,C:/prog/T");
  EXPECT_TRUE(cap.Contains("ddddd Device Name=VESSA"));
}

TEST_F(Devices, AUnitOfUnknownProductFailsTheSearchAndKeepsTheRecords) {
  FolderDeviceE();
  TListStorageElements& list = Scan();
  TStringErr_i err;
  ASSERT_TRUE(utils_->GetDevices(list.devices, err));
  ASSERT_EQ(utils_->m_devices.Numero(), 2);
  utils_->SelectDevice(1, true);

  // Any element that is neither an installation nor a handheld device is of no product.
  TStorageElementBase stranger(nullptr);
  VectorP<TStorageElementBase> withStranger(5, 5, false);
  withStranger.Anyade(list.devices[0], -1);
  withStranger.Anyade(stranger, -1);
  withStranger.Anyade(list.devices[1], -1);
  EXPECT_FALSE(utils_->GetDevices(withStranger, err));
  EXPECT_EQ(S(err), "Txt.MgrDevices.Txt.Device.Error");
  ASSERT_EQ(utils_->m_devices.Numero(), 2);
  EXPECT_TRUE(utils_->m_devices[1].selected);
  EXPECT_EQ(RecordedCode(), 73001);
}

// The support report asks for the units from the error page: there the unit of
// unknown product is listed like any other.
class DevicesInTheErrorState : public wizardframe::FrameTest {};

TEST_F(DevicesInTheErrorState, AUnitOfUnknownProductIsListed) {
  MakeFrame();
  TStorageElementBase stranger(nullptr);
  TStorageElementSeyvan_Orvela_PC pc(nullptr, nullptr);
  VectorP<TStorageElementBase> units(5, 5, false);
  units.Anyade(pc, -1);
  units.Anyade(stranger, -1);
  TStringErr_i err;
  EXPECT_FALSE(Utils().GetDevices(units, err));
  EXPECT_EQ(Utils().m_devices.Numero(), 0);
  Devices().m_current_state = STAT_ERROR;
  ASSERT_TRUE(Utils().GetDevices(units, err)) << err.c_str();
  ASSERT_EQ(Utils().m_devices.Numero(), 2);
  EXPECT_EQ(S(Utils().m_devices[1].name), "None");
  EXPECT_FALSE(Utils().m_devices[1].isDevice);
  EXPECT_EQ(S(Utils().m_devices[1].dirsToList.str), "");
  Devices().m_current_state = STAT_NOTHING;
}

// ---------------------------------------------------------------- install targets

TEST_F(Devices, PlanningMakesTheFoldersOfEveryChosenUnitAndMeasuresIt) {
  TListStorageElements& list = AllUnits(-1, 5000 * 1024);
  OneMapProduct(200 * 1024);
  SelectAll();
  utils_->SelectDevice(3, false);  // E: stays out
  ASSERT_FALSE(sandbox::Exists(Path("f/maps")));
  ASSERT_FALSE(sandbox::Exists(Path("c/Orvela/Tracks")));
  int64_t size = 0;
  TStringErr_i err;
  LogCapture cap;
  ASSERT_TRUE(utils_->GetDevicesToInstall(list.devices, size, err)) << err.c_str();
  EXPECT_EQ(size, 0);

  struct Expected {
    const char* name;
    bool vessa;
    const char* maps;
    const char* data;
    const char* radars;
    const char* tracks;
    const char* wpts;
    const char* routes;
  };
  const Expected rows[] = {
      {"VESSA", true, "C:/Orvela/Maps", "", "", "C:/Orvela/Tracks", "C:/Orvela/Wpts", "C:/Orvela/Routes"},
      {"Seyvan_Egret: Trip", false, "WPD:/Trip/Internal storage/Seyvan/Maps/",
       "WPD:/Trip/Internal storage/SeyvanData/Data/", "", "", "", ""},
      {"Seyvan_Dunlin", false, "F:/maps", "F:/Data", "", "", "", ""},
      {"Seyvan_iPhone", false, "FTP1:/", "FTP1:/", "FTP1:/Radars", "", "", ""},
  };
  ASSERT_EQ(utils_->m_installdevices.Numero(), static_cast<int>(std::size(rows)));
  for (int i = 0; i < utils_->m_installdevices.Numero(); i++) {
    const TInstallDevice& t = utils_->m_installdevices[i];
    const Expected& e = rows[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(S(t.name), e.name);
    EXPECT_EQ(t.isVessa, e.vessa);
    EXPECT_EQ(t.isSeyvan, !e.vessa);
    EXPECT_FALSE(t.installed);
    EXPECT_TRUE(t.isSpace);
    EXPECT_FALSE(t.isSpaceErrorShown);
    EXPECT_EQ(S(t.mapsPath.str), e.maps);
    EXPECT_EQ(S(t.dataPath.str), e.data);
    EXPECT_EQ(S(t.radarsPath.str), e.radars);
    EXPECT_EQ(S(t.vuelosPath.str), e.tracks);
    EXPECT_EQ(S(t.wptsPath.str), e.wpts);
    EXPECT_EQ(S(t.rutasPath.str), e.routes);
    EXPECT_EQ(t.devPC != nullptr, e.vessa);
    EXPECT_EQ(t.dev != nullptr, !e.vessa);
  }
  // Folders made on the desktop's unit and on the folder device.
  for (const char* made : {"c/Orvela/Maps", "c/Orvela/Tracks", "c/Orvela/Wpts", "c/Orvela/Routes", "f/maps"}) {
    EXPECT_TRUE(sandbox::Exists(Path(made))) << made;
  }
  // Free space: the MTP storage's configured 5,000 KB; the Wi-Fi device
  // accepted the 220 KB that the 200 KB map needs with its margin.
  EXPECT_EQ(Target("Seyvan_Egret")->unitFreeSize, 5000);
  EXPECT_EQ(Target("Seyvan_iPhone")->unitFreeSize, 220);
  EXPECT_GT(Target("VESSA")->unitFreeSize, 0);
  EXPECT_GT(Target("Seyvan_Dunlin")->unitFreeSize, 0);
  bool allo = false;
  for (const peers::Json& e : ftp_.ReadLog())
    allo = allo || e["line"].Str() == "ALLO 220000";  // the device counts in thousands
  EXPECT_TRUE(allo);

  // The verdict of each folder, a missing one included (the planning goes on).
  const std::vector<std::string> lines = tracelines::Texts(cap);
  auto has = [&lines](const std::string& text) {
    for (const std::string& l : lines) {
      if (l == text) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("Verified - path mapas Seyvan_Dunlin =F:/maps"));
  EXPECT_TRUE(has("Verified - path tracks VESSA =C:/Orvela/Tracks"));
  EXPECT_TRUE(has("Verified - path waypoints VESSA =C:/Orvela/Wpts"));
  EXPECT_TRUE(has("Verified - path rutas VESSA =C:/Orvela/Routes"));
  EXPECT_TRUE(has("Verified - path data Seyvan_Egret: Trip =WPD:/Trip/Internal storage/SeyvanData/Data/"));
  EXPECT_TRUE(has("Verified - path radars Seyvan_iPhone =FTP1:/Radars"));
  EXPECT_TRUE(has(std::string(HEADER_ERROR) + "Txt.Err.Access.Path path radars Seyvan_Dunlin ="));
  EXPECT_TRUE(
      cap.Contains("TManagerUtils_base::GetDevicesToInstall - inst.vuelosPath . TManagerUtils_base::CheckFolder()"));
  EXPECT_TRUE(
      cap.Contains(" TManagerUtils_base::GetDevicesToInstall . After GetUnitFreeSize() devs . okdevsize=1 . "
                   "inst.unitFreeSize= 5000 . inst.dataPath= WPD:/Trip/Internal storage/SeyvanData/Data/"));
  EXPECT_TRUE(cap.Contains("   TManagerUtils_base::GetDevicesToInstall . After GetUnitFreeSize() PC . okpcsize=1 . "));
  EXPECT_FALSE(cap.Contains("Seyvan_Birch"));
  // The run's error text of a failed folder stays (the state machine shows it only on failure).
  EXPECT_EQ(S(err), "Txt.Err.Access.Path path radars Seyvan_Dunlin =");
}

// A device of the handheld software for Windows names its folders only in its
// gps.ini and in the gps.default beside it, as whole paths. A folder on another
// unit, above the device's unit or behind a link on the device is refused before
// the planning makes anything there; a folder on the device is made and kept.
TEST_F(Devices, TheFoldersAWindowsEditionNamesStayOnItsUnit) {
  Dir_("outside");
  Dir_("e/Seyvan/Maps");
  Dir_("e/Seyvan/Data");
  ASSERT_EQ(::symlink(Path("outside").c_str(), Path("e/Link").c_str()), 0);
  Put("e/Seyvan/RegInfo.ini", installplan::RegInfo(product_Windows, "", "DEVW") + "os=Windows\r\n");
  OneMapProduct(1024);
  // Every name below the sandbox, links not followed.
  auto tree = [this] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Path(""))) names.push_back(e.path().string());
    return names;
  };
  const struct {
    const char* name;
    const char* folder;  // the speed-camera folder as the file names it
    bool kept;
    const char* made;  // the one folder the planning makes below the sandbox
  } cases[] = {
      {"on the device", "E:\\Seyvan\\Radars", true, "e/Seyvan/Radars"},
      {"on the device, the other separator", "E:/WinRadars/", true, "e/WinRadars"},
      {"another unit", "C:\\outside\\Radars", false, ""},
      {"above the unit", "E:\\Seyvan\\..\\..\\outside\\Up", false, ""},
      {"above the unit, the other separator", "E:/../outside/Up2", false, ""},
      {"a unit inside", "E:\\Seyvan\\C:\\x", false, ""},
      {"no unit", "Seyvan\\Rel", false, ""},
      {"through a link on the device", "E:\\Link\\Radars", false, ""},
  };
  for (const auto& c : cases) {
    // The gps.default is read when gps.ini names no folder of that kind.
    for (const bool defaults : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (defaults ? " (gps.default)" : " (gps.ini)"));
      const std::string folders = "[Directorios]\r\nMaps1=E:\\Seyvan\\Maps\r\nData=E:\\Seyvan\\Data\r\n";
      const std::string line = "SpeedCams=" + std::string(c.folder) + "\r\n";
      Put("e/Seyvan/gps.ini", defaults ? folders : folders + line);
      Put("e/Seyvan/gps.default", defaults ? "[Directorios]\r\n" + line : "");
      const std::vector<std::string> before = tree();
      TListStorageElements& list = Scan();
      TStringErr_i err;
      ASSERT_TRUE(utils_->GetDevices(list.devices, err)) << err.c_str();
      ASSERT_NE(Record("Seyvan_Windows"), nullptr);
      SelectHandhelds();
      int64_t size = 0;
      LogCapture cap;
      ASSERT_TRUE(utils_->GetDevicesToInstall(list.devices, size, err)) << err.c_str();
      err.Reported();
      const TInstallDevice* t = Target("Seyvan_Windows");
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(S(t->mapsPath.str), "E:\\Seyvan\\Maps");
      EXPECT_EQ(S(t->radarsPath.str), c.kept ? c.folder : "");
      EXPECT_EQ(cap.Contains("folder refused, it leaves the unit of"), !c.kept);
      // Nothing new below the sandbox but the kept folder.
      std::vector<std::string> made;
      for (const std::string& p : tree()) {
        if (std::find(before.begin(), before.end(), p) == before.end()) made.push_back(p);
      }
      EXPECT_TRUE(std::filesystem::is_empty(Path("outside")));
      if (c.kept) {
        EXPECT_EQ(made, std::vector<std::string>{Path(c.made)});
        sandbox::RemoveTree(Path(c.made));
      } else {
        EXPECT_TRUE(made.empty()) << ::testing::PrintToString(made);
      }
    }
  }
}

TEST_F(Devices, TheWifiDeviceThatRefusesTheRequestHasNoRoom) {
  StartWifi(100);
  TListStorageElements& list = Scan();
  TStringErr_i err;
  ASSERT_TRUE(utils_->GetDevices(list.devices, err));
  OneMapProduct(200 * 1024);
  SelectHandhelds();
  int64_t size = 0;
  LogCapture cap;
  ASSERT_TRUE(utils_->GetDevicesToInstall(list.devices, size, err)) << err.c_str();
  ASSERT_NE(Target("Seyvan_iPhone"), nullptr);
  EXPECT_EQ(Target("Seyvan_iPhone")->unitFreeSize, 0);
  EXPECT_TRUE(
      cap.Contains("After GetUnitFreeSize() devs . okdevsize=0 . inst.unitFreeSize= 0 . inst.dataPath= FTP1:/"));
}

TEST_F(Devices, ATargetWithoutItsDataFolderStopsThePlanning) {
  FolderDeviceE();
  // The MTP device names no data folder (and is found before E:).
  DevFile("Trip/Internal storage/Seyvan/RegInfo.ini", installplan::RegInfo(product_Model5, "CARD", "DEVM"));
  DevFile("Trip/Internal storage/Seyvan/gps.ini", "[Directorios]\r\nMaps2=\\CARD\\Seyvan\\Maps\r\n");
  Dir_("devices/Trip/Internal storage/SeyvanData");
  TListStorageElements& list = Scan();
  TStringErr_i err;
  ASSERT_TRUE(utils_->GetDevices(list.devices, err));
  // A plan made before with E: alone.
  for (int i = 0; i < utils_->m_devices.Numero(); i++) {
    if (S(utils_->m_devices[i].name) == "Seyvan_Birch") utils_->SelectDevice(i, true);
  }
  int64_t size = 0;
  ASSERT_TRUE(utils_->GetDevicesToInstall(list.devices, size, err));
  ASSERT_EQ(utils_->m_installdevices.Numero(), 1);
  SelectHandhelds();
  LogCapture cap;
  DString device;
  EXPECT_FALSE(utils_->GetDevicesToInstall(list.devices, size, err));
  EXPECT_EQ(RecordedCode(), 73104);
  int code = 0;
  DString file;
  TManagerUtils_base::GetErrorRecord(code, file, device);
  EXPECT_EQ(S(file), "No Linked");
  EXPECT_EQ(S(device), "Seyvan_Egret: Trip");
  EXPECT_EQ(S(err), "Txt.MgrUtils.Err.DataDevice --- Seyvan_Egret: Trip\r\n  - dataPath =  -dataPath-");
  EXPECT_TRUE(cap.Contains(std::string(HEADER_ERROR) + "   TManagerUtils::CheckInst . "));
  // E:, which comes after, is not looked at, and the earlier plan stays.
  EXPECT_FALSE(cap.Contains("Seyvan_Birch"));
  ASSERT_EQ(utils_->m_installdevices.Numero(), 1);
  EXPECT_EQ(S(utils_->m_installdevices[0].name), "Seyvan_Birch");
}

// A unit gone since the scan is reported at once, with no tries to make its
// folders; a folder that cannot be made on an MTP device is recorded as the
// device lost. Neither stops the planning of the other units.
TEST_F(Devices, AFolderOfALostUnitOrOfAnMtpDeviceThatCannotBeMade) {
  FolderDeviceF();
  MtpDevice();
  TListStorageElements& list = Scan();
  TStringErr_i err;
  ASSERT_TRUE(utils_->GetDevices(list.devices, err)) << err.c_str();
  SelectHandhelds();
  struct Case {
    const char* name;
    bool unplugged;
    int code;
    bool creationTried;
  };
  const Case cases[] = {
      {"the MTP device unplugged", true, 7313401, false},
      {"a file where its maps folder goes", false, 73126, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.unplugged) {
      std::filesystem::remove_all(DevPath("Trip"));
    } else {
      MtpDevice();
      std::filesystem::remove_all(DevPath("Trip/Internal storage/Seyvan/Maps"));
      DevFile("Trip/Internal storage/Seyvan/Maps", "a file, not a folder");
    }
    DString reset;
    TManagerUtils_base::ResetErrorFlags(reset);
    int64_t size = 0;
    LogCapture cap;
    ASSERT_TRUE(utils_->GetDevicesToInstall(list.devices, size, err)) << err.c_str();
    int code = 0;
    DString file, device;
    TManagerUtils_base::GetErrorRecord(code, file, device);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(S(file), "WPD:/Trip/Internal storage/Seyvan/Maps/");
    EXPECT_EQ(cap.Contains(" . Connection.WPDDevice.Lost=WPD:/Trip/Internal storage/Seyvan/Maps/"), c.code == 73126);
    EXPECT_EQ(cap.Contains("3rd try Crea_Carpeta"), c.creationTried);
    EXPECT_TRUE(cap.Contains(std::string(HEADER_ERROR) + "Txt.Err.Access.Path path mapas Seyvan_Egret: Trip ="));
    ASSERT_NE(Target("Seyvan_Egret"), nullptr);
    ASSERT_NE(Target("Seyvan_Dunlin"), nullptr);
    EXPECT_TRUE(sandbox::Exists(Path("f/maps")));
    TManagerUtils_base::ResetErrorFlags(reset);
    err.Reported();
  }
}

TEST_F(Devices, TheTargetCheckAsksEachKindForItsOwnFolders) {
  struct Case {
    const char* name;
    bool vessa;
    const char* maps;
    const char* data;
    const char* tracks;
    bool ok;
    const char* label;
  };
  const Case cases[] = {
      {"desktop whole", true, "C:/M", "", "C:/T", true, ""},
      {"desktop without tracks", true, "C:/M", "C:/D", "", false, " -vuelosPath-"},
      {"desktop without maps", true, "", "", "C:/T", false, " -mapsPath-"},
      {"device whole", false, "E:/M", "E:/D", "", true, ""},
      {"device without data", false, "E:/M", "", "C:/T", false, " -dataPath-"},
      {"device without either", false, "", "", "", false, " -mapsPath- -dataPath-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DString text;
    TManagerUtils_base::ResetErrorFlags(text);
    TInstallDevice t;
    t.name = "Unit";
    t.isVessa = c.vessa;
    t.isSeyvan = !c.vessa;
    t.mapsPath.str = c.maps;
    t.dataPath.str = c.data;
    t.vuelosPath.str = c.tracks;
    DString err;
    EXPECT_EQ(utils_->CheckInst(t, err), c.ok);
    EXPECT_EQ(RecordedCode(), c.ok ? 73001 : 73104);
    if (c.ok) {
      EXPECT_TRUE(err.is_null());
    } else {
      const std::string e = S(err);
      EXPECT_EQ(e.rfind("Txt.MgrUtils.Err.DataDevice --- Unit\r\n", 0), 0u) << e;
      EXPECT_EQ(e.substr(e.size() - std::string(c.label).size()), c.label) << e;
    }
  }
}

TEST_F(Devices, TheRegistryMapKeysAreAskedFromTwentyDownToMapas) {
  TStorageElementSeyvan_Orvela_PC pc(nullptr, nullptr);
  struct Case {
    const char* name;
    bool named;            // the registry names the program
    const char* defaults;  // text of "gps.default" (null: no file)
    bool ok;
    const char* dir;
    int failedKeys;  // keys asked before the answer
  };
  const Case cases[] = {
      {"only Mapas", true, "[Directorios]\r\nMapas=C:/A\r\n", true, "C:/A", 20},
      {"one before Mapas", true, "[Directorios]\r\nMaps1=C:/B\r\nMapas=C:/A\r\n", true, "C:/B", 19},
      {"twenty first", true, "[Directorios]\r\nMaps20=C:/T\r\nMaps3=C:/C\r\n", true, "C:/T", 0},
      {"a bare Maps is never asked", true, "[Directorios]\r\nMaps=C:/Bare\r\n", false, "untouched", 21},
      {"no gps.default beside the program", true, nullptr, false, "untouched", 21},
      {"no program in the registry", false, "[Directorios]\r\nMapas=C:/A\r\n", false, "untouched", 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(Path("hklm/local_machine.reg").c_str());
    ::unlink(Path("c/Orvela/gps.default").c_str());
    if (c.named) DesktopInRegistry(c.defaults != nullptr ? c.defaults : "");
    if (c.defaults == nullptr) ::unlink(Path("c/Orvela/gps.default").c_str());
    if (!c.named) Put("c/Orvela/gps.default", c.defaults);
    TStringNomFitx dir("untouched");
    DString ini("gps.default");
    LogCapture cap;
    EXPECT_EQ(utils_->GetPathRegN(dir, ini, &pc), c.ok);
    EXPECT_EQ(S(dir.str), c.dir);
    EXPECT_EQ(cap.Count(" ok=0 . after GetPathAnyIni . _dir=untouched"), c.failedKeys);
    EXPECT_EQ(cap.Count(" ok=1 . after GetPathAnyIni . _dir="), c.ok ? 1 : 0);
  }
}

TEST_F(Devices, TheFirstRegistryKeyThatNamesTheProgramWins) {
  // "SOFTWARE\Orvela" names another folder than "SOFTWARE\Orvela\General".
  const std::string hive = "k " + Hex("SOFTWARE\\Orvela") + "\nv " + Hex("Path_EXE") + " 1 " +
                           Hex(Utf16z("C:/First/Orvela.exe")) + "\nk " + Hex("SOFTWARE\\Orvela\\General") + "\nv " +
                           Hex("Path_EXE") + " 1 " + Hex(Utf16z("C:/Orvela/Orvela.exe")) + "\n";
  ASSERT_TRUE(sandbox::WriteFile(Path("hklm/local_machine.reg"), hive));
  Put("c/First/gps.default", "[Directorios]\r\nVuelos=C:/First/T\r\n");
  Put("c/Orvela/gps.default", "[Directorios]\r\nVuelos=C:/Orvela/T\r\n");
  TStorageElementSeyvan_Orvela_PC pc(nullptr, nullptr);
  TStringNomFitx dir;
  DString ini("gps.default");
  DString key("Vuelos");
  EXPECT_TRUE(utils_->GetPathReg(dir, ini, key, &pc));
  EXPECT_EQ(S(dir.str), "C:/First/T");
}

// ---------------------------------------------------------------- selection and lookups

TEST_F(Devices, SelectionAndLookups) {
  for (const char* n : {"A", "B", "A"}) {
    TProduct r;
    r.name = n;
    utils_->m_devices.Anyade(r, -1);
  }
  // The check-box rows start at the scroll position.
  utils_->m_posScrollBar = 1;
  utils_->SelectDevice(1, true);
  utils_->SelectDevice(5, true);  // no such row: nothing happens
  EXPECT_FALSE(utils_->m_devices[1].selected);
  EXPECT_TRUE(utils_->m_devices[2].selected);
  EXPECT_TRUE(utils_->IsDeviceSelected(DString("A")));  // the second "A", though the first is not
  EXPECT_FALSE(utils_->IsDeviceSelected(DString("B")));
  EXPECT_FALSE(utils_->IsDeviceSelected(DString("a")));
  EXPECT_EQ(utils_->GetSelectedDevices(), 1);

  TProduct p;
  utils_->m_products.Anyade(p, -1);
  utils_->m_products.Anyade(p, -1);
  utils_->SelectProduct(1, true);
  utils_->SelectProduct(2, true);
  EXPECT_EQ(utils_->GetSelectedProducts(), 1);
  EXPECT_FALSE(utils_->IsAnyInstalled());
  utils_->m_products[0].anyinstalled = true;
  EXPECT_TRUE(utils_->IsAnyInstalled());

  for (const char* ext : {"WPT", "MRK", "UPT", "LOC", "BWPT", "TXT"}) {
    EXPECT_TRUE(TManagerUtils_base::EsExtension_Waypoints(DString(ext))) << ext;
  }
  for (const char* ext : {"wpt", "GPX", "", "WPTX"}) {
    EXPECT_FALSE(TManagerUtils_base::EsExtension_Waypoints(DString(ext))) << ext;
  }

  // The user is the name of the folder that holds the documents folder.
  TStringNomFitx::Set_this_Path_MyDocuments("C:/home/maria/Documents");
  DString user;
  TManagerUtils_base::GetComputerUser(user);
  EXPECT_EQ(S(user), "maria");
  TStringNomFitx::Set_this_Path_MyDocuments("");
  // No path here lies below "c:\users\": the path is cut at its first '/'.
  EXPECT_EQ(S(TManagerUtils_base::GetUserFromPath(TStringNomFitx("C:/data/x"))), "C:");
}

TEST_F(Devices, GetDeviceLooksInTheHubsDeviceList) {
  FolderDeviceE();
  TDatos_Orvela datos(&visor_);
  visor_.SetDatos(&datos);
  TListStorageElements* list = datos.ListStorageElements;
  ASSERT_NE(list, nullptr);
  TMonitorProc monitor;
  list->Scan_Th(monitor);
  DString name("Seyvan_Birch");
  TStorageElementBase* found = utils_->GetDevice(name);
  ASSERT_NE(found, nullptr);
  EXPECT_NE(dynamic_cast<TStorageElementSeyvan_Pocket*>(found), nullptr);
  DString none("Nothing");
  EXPECT_EQ(utils_->GetDevice(none), nullptr);
  visor_.SetDatos(nullptr);
}

// ---------------------------------------------------------------- the product list

TEST_F(Devices, TheProductListIsAskedOnceMoreAndKeptWhenBothFail) {
  server_www_com = ws_->Text("host").c_str();
  const std::string products =
      R"("products": [{"Id": 3, "Name": "Alps", "Links": [{"Name": "a", "File": "a.map", "Path": "/documents/Maps/", "Url": "https://h/a.map", "Size": "10"}]}])";
  const std::string refused = R"({"json": {"errorMsg": "ERROR 1001 refused"}})";
  TProduct before;
  before.name = "before";
  utils_->m_products.Anyade(before, -1);

  // Every try of both requests refused: the list stays, the text is the second's.
  std::string error;
  ASSERT_TRUE(ws_->SetScript("{" + products + R"(, "answers": {"PRODUCTSTOINSTALL": )" + refused + "}}", &error));
  ws_->ResetLog();
  TStringErr_i err;
  LogCapture cap;
  EXPECT_FALSE(utils_->GetProducts(err));
  const size_t asked = ws_->RequestLog("func").size();
  EXPECT_GE(asked, 2u);
  ASSERT_EQ(utils_->m_products.Numero(), 1);
  EXPECT_EQ(S(utils_->m_products[0].name), "before");
  EXPECT_FALSE(err.is_null());
  err.Reported();

  // The first request refused on each of its tries, the second answered.
  const size_t triesOfOne = asked / 2;
  std::string list;
  for (size_t i = 0; i < triesOfOne; i++) list += refused + ",";
  ASSERT_TRUE(ws_->SetScript("{" + products + R"(, "answers": {"PRODUCTSTOINSTALL": [)" + list + "{}]}}", &error));
  ws_->ResetLog();
  TStringErr_i err2;
  EXPECT_TRUE(utils_->GetProducts(err2)) << err2.c_str();
  EXPECT_TRUE(err2.is_null()) << err2.c_str();
  ASSERT_EQ(utils_->m_products.Numero(), 1);
  EXPECT_EQ(S(utils_->m_products[0].name), "Alps");
  EXPECT_EQ(RecordedCode(), 73001);
  ResetSessionGlobals();
}

}  // namespace
