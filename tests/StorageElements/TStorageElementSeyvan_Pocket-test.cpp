/*
 * Checks the handheld element, which is built on the path of a device's "gps.ini" and works out
 * the product, the folders and the state of the device from the files around it. The tests lay out
 * a device in the sandbox, on a drive or as an MTP device, build the element, and look at its
 * fields and at what changed on the device. The identity in "RegInfo.ini" comes first: without a
 * usable one the folders stay empty, and a good "RegInfoOld.ini" can be copied over it. The other
 * tests call single steps on an element built without a path.
 */
#include "TStorageElementSeyvan_Pocket.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "StorageSandbox.h"
#include "TIndiceMapas.h"
#include "common/LogCapture.h"

namespace {

// Declared ahead because the fixture names it in Layouts, while the full type needs the fixture
// for its setup function.
struct Layout;

class PocketTest : public StorageSandboxTest {
 protected:
  // The device layouts and the folders each gives.
  static std::vector<Layout> Layouts();
  // Empties the drives E: and F: and the MTP devices between cases of a table.
  void Limpia() {
    // The folders are made again after removal, so a case finds its drives present but empty.
    // "outside" is included because it holds what links on the device point to.
    for (const char* d : {"e", "f", "mtp", "outside"}) {
      sandbox::RemoveTree(Path(d));
      Mk(d);
    }
  }
  // Builds the path with the same leading flag that the "WPD:" paths in the tests use.
  static TStringNomFitx P(const std::string& t) { return TStringNomFitx(true, t.c_str()); }
  static std::string S(const DString& d) { return d.c_str(); }
  static std::string S(const TStringNomFitx& d) { return d.nom_total(); }
  static std::string Display(TStorageElementSeyvan_Pocket& el) {
    DString n;
    el.Nom__Elemento(n);
    return n.c_str();
  }
};

// ---------------------------------------------------------------- layouts

struct Layout {
  const char* nombre;
  // Runs before the element is built, because the constructor already reads the device.
  std::function<void(PocketTest&)> prepara;
  std::string path;                                            // what the element is built on
  // Null when the constructor alone gives the expected folders.
  std::function<void(TStorageElementSeyvan_Pocket&)> despues;  // later calls of the scan
  EProduct product;
  // Expected answer of Is_Bad_Device; such a row expects its folders to be empty.
  bool bad;
  std::string dirs_maps, dir_data, dir_radars, sd_dir, storage_card_dir, prg_dir;
  bool accepts_ecw;
  std::string display;
  // Last in the struct, so that a row may leave it out and keep the default.
  std::string tracks = "=";  // "=": the data folders
};

std::vector<Layout> PocketTest::Layouts() {
  const std::string m2 = GetProductFriendlyName(product_Model2);
  return {
      {"old family, unit type, numbered keys",
       [](PocketTest& t) {
         t.Put("e/Seyvan/RegInfo.ini", RegInfo(product_Model2, "CARD"));
         // Maps3 outranks Maps1, and both of its entries are used: "\CARD\Seyvan\Maps" becomes
         // "E:/Seyvan/Maps/" and "\CARD\More" becomes "E:/More/". SpeedCams2 outranks SpeedCams
         // but starts with "\STORAGE" while the unit is "CARD", so no speed-camera folder results,
         // and the lower key is not tried instead.
         t.Put("e/Seyvan/gps.ini",
               "[Directorios]\r\nMaps1=\\CARD\\One\r\nMaps3=\\CARD\\Seyvan\\Maps;\\CARD\\More\r\n"
               "Maps=\\CARD\\Bare\r\nMapas=\\CARD\\Mapas\r\nData=\\CARD\\SeyvanData\\Data\r\n"
               "SpeedCams=\\CARD\\Radars\r\nSpeedCams2=\\STORAGE\\R\r\n");
         t.Mk("e/SeyvanData");
       },
       "E:/Seyvan/gps.ini", nullptr, product_Model2, false, "E:/Seyvan/Maps/,E:/More/", "E:/SeyvanData/Data/", "", "",
       "E:/SeyvanData/", "E:/Seyvan", true, m2},
      {"old family, only Mapas; a bare Maps is not read",
       [](PocketTest& t) {
         t.Put("e/Seyvan/RegInfo.ini", RegInfo(product_Model2, "CARD"));
         // There is no Data or SpeedCams key, so those two folders stay empty.
         t.Put("e/Seyvan/gps.ini", "[Directorios]\r\nMaps=\\CARD\\Bare\r\nMapas=\\CARD\\Mapas\r\n");
         t.Mk("e/SeyvanData");
       },
       "E:/Seyvan/gps.ini", nullptr, product_Model2, false, "E:/Mapas/", "", "", "", "E:/SeyvanData/", "E:/Seyvan",
       true, m2},
      {"Android 3 on a drive",
       [](PocketTest& t) {
         t.Put("e/Android/seyvan/RegInfo.ini", RegInfo(product_Android, "", "3.2", "android"));
         // This entry has no effect: the folders of this family come from the program folder
         // itself, as "maps", "Data" and "radars" below it.
         t.Put("e/Android/seyvan/gps.ini", "[Directorios]\r\nMapas=\\X\\Y\r\n");
         t.Mk("e/Android/seyvan/Data");
         t.Mk("e/Android/seyvan/radars");
       },
       "E:/Android/seyvan/gps.ini", nullptr, product_Android, false, "E:/Android/seyvan/maps", "E:/Android/seyvan/Data",
       "E:/Android/seyvan/radars", "", "E:/Android/seyvan", "E:/Android/seyvan", true,
       GetProductFriendlyName(product_Android)},
      {"Android 3, then a card of the device",
       [](PocketTest& t) {
         // The internal part has no "radars" folder, so the only one in the result is the card's.
         // Maps and data folders are joined with a comma, the device's own first.
         t.Put("e/Android/seyvan/RegInfo.ini", RegInfo(product_Android, "", "3.2", "android"));
         t.Mk("e/Android/seyvan/Data");
         t.Mk("f/Card/Data");
         t.Mk("f/Card/radars");
       },
       "E:/Android/seyvan/gps.ini",
       [](TStorageElementSeyvan_Pocket& el) { el.InitFolders("F:/Card", "SD CARD", "F", true); }, product_Android,
       false, "E:/Android/seyvan/maps,F:/Card/maps", "E:/Android/seyvan/Data,F:/Card/Data", "F:/Card/radars", "",
       "F:/Card", "E:/Android/seyvan", true, GetProductFriendlyName(product_Android)},
      {"Android 5, then a card: no data or speed-camera folder from it",
       [](PocketTest& t) {
         // The same card as in the row before, but with version 5.1 it adds just its root
         // "F:/Card/" to the map folders, although "Data" and "radars" exist on it.
         t.Put("e/Android/seyvan/RegInfo.ini", RegInfo(product_Android, "", "5.1", "android"));
         t.Mk("e/Android/seyvan/Data");
         t.Mk("e/Android/seyvan/radars");
         t.Mk("f/Card/Data");
         t.Mk("f/Card/radars");
       },
       "E:/Android/seyvan/gps.ini",
       [](TStorageElementSeyvan_Pocket& el) { el.InitFolders("F:/Card", "SD CARD", "F", true); }, product_Android,
       false, "E:/Android/seyvan/maps,F:/Card/", "E:/Android/seyvan/Data", "E:/Android/seyvan/radars", "", "F:/Card",
       "E:/Android/seyvan", true, GetProductFriendlyName(product_Android)},
      {"Linux family, data on another unit",
       [](PocketTest& t) {
         // Here the folders lie at the root of the drive, beside "Seyvan". The second unit adds
         // its root to the maps and its "Data" to the data folders. The track column is spelled
         // out because the nodes list the folders without the closing slash that dir_data has.
         t.Put("e/Seyvan/RegInfo.ini", RegInfo(product_Model6_2017, "INTERNAL"));
         t.Mk("e/Maps");
         t.Mk("e/Data");
         t.Mk("e/Radars");
         t.Mk("f/Data");
       },
       "E:/Seyvan/gps.ini", [](TStorageElementSeyvan_Pocket& el) { el.InitFolders("F:/", "SD", "F", true); },
       product_Model6_2017, false, "E:/Maps/,F:/", "E:/Data/,F:/Data/", "E:/Radars/", "F:/", "E:/", "E:/Seyvan", true,
       GetProductFriendlyName(product_Model6_2017), "E:/Data,F:/Data"},
      {"product 7 keeps its data beside its program folder",
       [](PocketTest& t) {
         t.Put("e/Seyvan/RegInfo.ini", RegInfo(product_Model4, ""));
         t.Mk("e/Data");
         t.Mk("e/radars");
       },
       "E:/Seyvan/gps.ini", nullptr, product_Model4, false, "E:/maps", "E:/Data", "E:/radars", "", "E:/", "E:/Seyvan",
       true, GetProductFriendlyName(product_Model4)},
      {"unknown product: a bad device without folders",
       [](PocketTest& t) {
         // The identity is written by hand because it must name a product that is not known. The
         // valid Mapas entry beside it must then remain unused.
         t.Put("e/Seyvan/RegInfo.ini", "devid=X\r\nproduct=Nothing Known\r\nunittype=CARD\r\n");
         t.Put("e/Seyvan/gps.ini", "[Directorios]\r\nMapas=\\CARD\\Mapas\r\n");
         t.Mk("e/SeyvanData");
       },
       "E:/Seyvan/gps.ini", nullptr, product_None, true, "", "", "", "", "", "", true,
       GetProductFriendlyName(product_None)},
      {"old family on an MTP device",
       [](PocketTest& t) {
         // The element is built with backslashes, yet its folders come out with forward slashes.
         // The displayed name gains the device name, ": Trip".
         t.Put("mtp/Trip/Internal storage/Seyvan/RegInfo.ini", RegInfo(product_Model5, "CARD"));
         t.Put("mtp/Trip/Internal storage/Seyvan/gps.ini", "[Directorios]\r\nMaps2=\\CARD\\Seyvan\\Maps\r\n");
         t.Mk("mtp/Trip/Internal storage/SeyvanData");
       },
       "WPD:\\Trip\\Internal storage\\Seyvan\\gps.ini", nullptr, product_Model5, false,
       "WPD:/Trip/Internal storage/Seyvan/Maps/", "", "", "", "WPD:/Trip/Internal storage/SeyvanData/",
       "WPD:/Trip/Internal storage/Seyvan", true, GetProductFriendlyName(product_Model5) + ": Trip"},
      {"Android on a removable MTP storage",
       [](PocketTest& t) {
         t.Put("mtp/Phone/SD Card/Seyvan/RegInfo.ini", RegInfo(product_Android, "", "3.0", "android"));
         t.Mk("mtp/Phone/SD Card/Seyvan/Data");
         // Marking the storage as removable moves the folder to sd_dir and leaves storage_card_dir
         // empty.
         t.fake_->SetStorage("Phone", "SD Card", 1 << 20, plat::MTP_STORAGE_REMOVABLE_RAM);
       },
       "WPD:\\Phone\\SD Card\\Seyvan\\gps.ini", nullptr, product_Android, false, "WPD:/Phone/SD Card/Seyvan/maps",
       "WPD:/Phone/SD Card/Seyvan/Data", "", "WPD:/Phone/SD Card/Seyvan", "", "WPD:/Phone/SD Card/Seyvan", true,
       GetProductFriendlyName(product_Android) + ": Phone"},
  };
}

TEST_F(PocketTest, DeviceLayoutsGiveTheirFolders) {
  for (const Layout& c : Layouts()) {
    SCOPED_TRACE(c.nombre);
    Limpia();
    c.prepara(*this);
    // The constructor does the whole scan, so the drives must be emptied and filled before this
    // line.
    TStorageElementSeyvan_Pocket el(nullptr, P(c.path));
    if (c.despues) c.despues(el);
    EXPECT_EQ(el.product, c.product);
    EXPECT_EQ(el.Is_Bad_Device(), c.bad);
    EXPECT_EQ(S(el.dirs_maps), c.dirs_maps);
    EXPECT_EQ(S(el.dir_data), c.dir_data);
    EXPECT_EQ(S(el.dir_radars), c.dir_radars);
    EXPECT_EQ(S(el.sd_dir), c.sd_dir);
    EXPECT_EQ(S(el.storage_card_dir), c.storage_card_dir);
    EXPECT_EQ(S(el.prg_dir), c.prg_dir);
    EXPECT_EQ(el.accepts_ecw, c.accepts_ecw);
    EXPECT_EQ(Display(el), c.display);
    // nom holds the product name alone; the device name is added only for display.
    EXPECT_EQ(S(el.nom), GetProductFriendlyName(c.product));
    // The file nodes follow the data folders; activities and the other node
    // take the tracks' folder.
    EXPECT_EQ(S(el.tracks.nom), c.tracks == "=" ? c.dir_data : c.tracks);
    EXPECT_EQ(S(el.wpts.nom), S(el.tracks.nom));
    EXPECT_EQ(S(el.Actividades.nom), S(el.tracks.nom));
    EXPECT_EQ(S(el.Turutas.nom), S(el.tracks.nom));
    EXPECT_EQ(el.IsMTP(), c.path.rfind("WPD:", 0) == 0);
    EXPECT_EQ(std::string(el.gps_ini.nom_fitx_ext()), "gps.ini");
    ASSERT_NE(el.IndiceMapas, nullptr);
    // The flag is expected to be off for an MTP device that works, and on for a drive.
    EXPECT_EQ(el.IndiceMapas->open_maps, !el.IsMTP() || c.bad);
  }
}

TEST_F(PocketTest, MapFoldersOfTheOldFamilyAreMadeOnTheUnit) {
  Put("e/Seyvan/RegInfo.ini", RegInfo(product_Model2, "CARD"));
  // The constructor makes both folders of Maps3. Before it runs, the drive holds just "Seyvan"
  // with its two files and "SeyvanData".
  Put("e/Seyvan/gps.ini", "[Directorios]\r\nMaps3=\\CARD\\Seyvan\\Maps;\\CARD\\More\r\nMaps=\\CARD\\Bare\r\n");
  Mk("e/SeyvanData");
  TStorageElementSeyvan_Pocket el(nullptr, P("E:/Seyvan/gps.ini"));
  EXPECT_TRUE(IsDir("e/Seyvan/Maps"));
  EXPECT_TRUE(IsDir("e/More"));
  EXPECT_FALSE(Has("e/Bare"));
}

TEST_F(PocketTest, AnMtpDeviceKeepsItsFoldersOnTheDevice) {
  Put("mtp/Trip/Internal storage/Seyvan/RegInfo.ini", RegInfo(product_Model5, "CARD"));
  Put("mtp/Trip/Internal storage/Seyvan/gps.ini", "[Directorios]\r\nMaps2=\\CARD\\Seyvan\\Maps\r\n");
  Mk("mtp/Trip/Internal storage/SeyvanData");
  TStorageElementSeyvan_Pocket el(nullptr, P("WPD:/Trip/Internal storage/Seyvan/gps.ini"));
  EXPECT_TRUE(el.IsMTP());
  // The missing map folder has to be made through the device layer, so it must appear in the
  // device's part of the sandbox.
  EXPECT_TRUE(IsDir("mtp/Trip/Internal storage/Seyvan/Maps"));
  EXPECT_STREQ(el.device_fname.c_str(), "Trip");
  // Either separator names the same unit when the destination is chosen.
  DString out;
  el.GetPathMaps(out, 1);
  EXPECT_STREQ(out.c_str(), "WPD:/Trip/Internal storage/Seyvan/Maps/");
}

// ---------------------------------------------------------------- device entries

TEST_F(PocketTest, DevicePathsStayOnTheUnit) {
  Mk("e/Seyvan");
  Mk("outside/target");
  // A link on the drive that leads outside it, for the "Link" row below.
  ASSERT_EQ(::symlink(Path("outside/target").c_str(), Path("e/Link").c_str()), 0);
  // Built without a path, so nothing is scanned; unit type and letter are set by hand and the
  // mapping is tested alone.
  TStorageElementSeyvan_Pocket el(nullptr);
  el.unittype = "CARD";
  el.unitletter = "E";
  struct Caso {
    const char* entrada;
    const char* carpeta;  // "" when nothing is made
  };
  // The first part must equal the unit type, letter case included, and is replaced by the drive:
  // "\CARD\Seyvan\Maps" loses "CARD" and becomes "E:/Seyvan/Maps/". An entry with a ".." part,
  // with a drive name inside, or leading through a link is dropped. Dots within a name, as in
  // "Ma..ps", are ordinary characters.
  const Caso casos[] = {
      {"\\CARD\\Seyvan\\Maps", "E:/Seyvan/Maps/"},
      {"/CARD/Seyvan/Maps2", "E:/Seyvan/Maps2/"},
      {"\\STORAGE\\Seyvan\\Maps", ""},
      {"\\card\\Seyvan\\Lower", ""},
      {"\\CARD\\..\\..\\outside\\x", ""},
      {"\\CARD\\Seyvan\\..\\..\\outside", ""},
      {"\\CARD\\a/..\\..\\outside", ""},
      {"\\CARD\\F:\\Maps", ""},
      {"\\CARD\\Link\\Maps", ""},
      {"\\CARD\\Seyvan\\Ma..ps", "E:/Seyvan/Ma..ps/"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.entrada);
    VectorS<DString> entradas(2, 2);
    DString e(c.entrada);
    // Get_Device_Path gets forward slashes here, the form in which the ini reader delivers its
    // entries. This also evens out the row that mixes both separators.
    e.Sustituye('\\', '/');
    entradas.Anyade(e, -1);
    VectorS<TStringNomFitx> carpetas(2, 2);
    el.Get_Device_Path(entradas, carpetas);
    if (*c.carpeta == '\0') {
      EXPECT_EQ(carpetas.Numero(), 0);
    } else {
      ASSERT_EQ(carpetas.Numero(), 1);
      EXPECT_STREQ(carpetas[0].nom_total(), c.carpeta);
    }
  }
  // A refused entry must not leave a folder behind either, and these are the places where the rows
  // above would have put one.
  EXPECT_FALSE(Has("outside/x"));
  EXPECT_FALSE(Has("outside/target/Maps"));
  EXPECT_FALSE(Has("f/Maps"));
  EXPECT_FALSE(Has("outside/Maps"));

  // Two entries of one value give two folders, in order.
  VectorS<DString> dos(2, 2);
  dos.Anyade(DString("/CARD/A"), -1);
  dos.Anyade(DString("/CARD/B/C"), -1);
  VectorS<TStringNomFitx> carpetas(2, 2);
  el.Get_Device_Path(dos, carpetas);
  ASSERT_EQ(carpetas.Numero(), 2);
  EXPECT_STREQ(carpetas[0].nom_total(), "E:/A/");
  EXPECT_STREQ(carpetas[1].nom_total(), "E:/B/C/");
  // Neither "B" nor "C" existed, so the parent is made along with the folder.
  EXPECT_TRUE(IsDir("e/B/C"));
}

TEST_F(PocketTest, GpsIniEntriesOfTheDevice) {
  // Maps20 is empty and is passed over, and Maps12 then beats Maps11 and Mapas. Its value splits
  // into "\CARD\a", "\CARD\b", an empty word that is skipped, and a quoted word that keeps its
  // semicolon: three entries.
  Put("e/Seyvan/gps.ini",
      "[Directorios]\nMaps20=\nMaps12=\\CARD\\a ; \\CARD\\b,,\"\\CARD\\c;d\"\nMaps11=\\CARD\\z\nMapas=\\CARD\\m\n");
  TStorageElementSeyvan_Pocket el(nullptr);
  el.gps_ini = P("E:/Seyvan/gps.ini");
  VectorS<DString> v(2, 2);
  LogCapture log(8);
  ASSERT_TRUE(el.LeePathsN_GPS_INI(v, "Maps", "Mapas"));
  EXPECT_TRUE(log.Contains("ddddd Entry Name=Maps12"));
  ASSERT_EQ(v.Numero(), 3);
  EXPECT_STREQ(v[0].c_str(), "/CARD/a");
  EXPECT_STREQ(v[1].c_str(), "/CARD/b");
  // Backslashes are turned inside quotes too, and the quotes themselves stay.
  EXPECT_STREQ(v[2].c_str(), "\"/CARD/c;d\"");
  EXPECT_FALSE(el.LeePathsN_GPS_INI(v, "Data", "Data"));
  // The failed search must empty the list, which still held the three entries from Maps12.
  EXPECT_EQ(v.Numero(), 0);
  // This variant reads just the named key, so Maps12 does not matter, and the empty Maps20 below
  // counts as not found.
  EXPECT_TRUE(el.LeePaths_GPS_INI(v, "Mapas"));
  ASSERT_EQ(v.Numero(), 1);
  EXPECT_FALSE(el.LeePaths_GPS_INI(v, "Maps20"));
  // The answer depends on whether the path already ends in the folder name: true for "E:/Card/",
  // false for "E:/Card/Maps/".
  EXPECT_TRUE(el.Add_Folder_Path("E:/Card/", "Maps"));
  EXPECT_FALSE(el.Add_Folder_Path("E:/Card/Maps/", "Maps"));
}

// ---------------------------------------------------------------- the device is only read

TEST_F(PocketTest, ReadingTheDeviceLeavesItByteIdentical) {
  // The LF-only lines and the run of blank lines would not survive a rewrite that tidies the file.
  const std::string ini = "[Directorios]\nMaps2=\\CARD\\Seyvan\\Maps\n\n\n\n\n\n\n\nData=\\CARD\\D\n";
  const std::string ini2 = "[Directorios]\r\nMapas=\\CARD\\Other\r\n";
  const std::string reginfo = RegInfo(product_Model2, "CARD");
  Put("e/Seyvan/RegInfo.ini", reginfo);
  Put("e/Seyvan/gps.ini", ini);
  Put("e/Seyvan/gps.ini2", ini2);
  Mk("e/SeyvanData");
  // The folders named by the entries exist beforehand, so the scan has none of them to make.
  Mk("e/Seyvan/Maps");
  Mk("e/D");
  { TStorageElementSeyvan_Pocket el(nullptr, P("E:/Seyvan/gps.ini")); }
  EXPECT_EQ(Get("e/Seyvan/gps.ini"), ini);
  EXPECT_EQ(Get("e/Seyvan/gps.ini2"), ini2);
  EXPECT_EQ(Get("e/Seyvan/RegInfo.ini"), reginfo);

  // A device without "gps.ini": the file is not made.
  sandbox::RemoveTree(Path("e/Seyvan/gps.ini"));
  // The neighbour goes as well, so that no other settings file is left to read from.
  sandbox::RemoveTree(Path("e/Seyvan/gps.ini2"));
  {
    TStorageElementSeyvan_Pocket el(nullptr, P("E:/Seyvan/gps.ini"));
    // A missing "gps.ini" does not make the device bad, since the identity is good; it only leaves
    // the map folders empty.
    EXPECT_FALSE(el.Is_Bad_Device());
    EXPECT_TRUE(el.dirs_maps.is_null());
  }
  EXPECT_FALSE(Has("e/Seyvan/gps.ini"));
}

// ---------------------------------------------------------------- identity and restore

struct CasoIdentidad {
  const char* nombre;
  const char* reginfo;     // nullptr: no file
  const char* reginfoold;  // nullptr: no file
  bool solo_lectura;       // "RegInfo.ini" marked read-only
  // The number logged after the identity was read: 0 for a good file, 1 when it was restored from
  // the old one, 2 when an unusable file stays in place, 3 when there is just a useless old one,
  // and 4 when there is neither.
  int status;
  bool bad;
  const char* reginfo_despues;  // nullptr: no file
  // Holds the replaced identity, so it appears when a restore had an existing file to overwrite.
  const char* bak;              // nullptr: no ".bak"
};

TEST_F(PocketTest, IdentityIsReadOrRestoredAndReported) {
  // The distinct id shows later that the element read the restored identity and not the broken
  // one, whose id is "NEW".
  const std::string bueno = RegInfo(product_Model2, "CARD", "2.5", "", "OLD-ID");
  const char* malo = "devid=NEW\r\nproduct=Broken\r\nunittype=CARD\r\n";
  // No product is named here, so this old file cannot serve as a replacement.
  const char* inutil = "devid=OLD\r\nversion=1\r\n";
  const std::string propio = RegInfo(product_Model3, "CARD");
  // A restore first saves the current file as ".bak" and then copies the old one over it. With
  // only an old file present there is nothing to save, and with a useless old file neither step
  // happens, so the bad file stays without a backup.
  const std::vector<CasoIdentidad> casos = {
      {"good identity", propio.c_str(), nullptr, false, 0, false, propio.c_str(), nullptr},
      {"bad identity, good old one", malo, bueno.c_str(), false, 1, false, bueno.c_str(), malo},
      {"only a good old one", nullptr, bueno.c_str(), false, 1, false, bueno.c_str(), nullptr},
      {"bad identity, useless old one", malo, inutil, false, 2, true, malo, nullptr},
      {"only a useless old one", nullptr, inutil, false, 3, true, nullptr, nullptr},
      {"bad identity alone", malo, nullptr, false, 2, true, malo, nullptr},
      {"neither file", nullptr, nullptr, false, 4, true, nullptr, nullptr},
      {"read-only device file", malo, bueno.c_str(), true, 2, true, malo, malo},
  };
  for (const CasoIdentidad& c : casos) {
    SCOPED_TRACE(c.nombre);
    Limpia();
    Mk("e/Seyvan");
    Mk("e/SeyvanData");
    if (c.reginfo) Put("e/Seyvan/RegInfo.ini", c.reginfo);
    if (c.reginfoold) Put("e/Seyvan/RegInfoOld.ini", c.reginfoold);
    // With the file read-only the backup is still written but the copy over it fails. The row
    // therefore expects a ".bak" next to the unchanged bad identity, and status 2.
    if (c.solo_lectura) ::chmod(Path("e/Seyvan/RegInfo.ini").c_str(), 0444);
    LogCapture log(7);
    TStorageElementSeyvan_Pocket el(nullptr, P("E:/Seyvan/gps.ini"));
    EXPECT_EQ(el.Is_Bad_Device(), c.bad);
    // The blank after the number closes it, so that status 1 would not also match a longer number.
    EXPECT_TRUE(log.Contains("statusLecturaRegInfoIni=" + std::to_string(c.status) + " ")) << c.status;
    EXPECT_EQ(Has("e/Seyvan/RegInfo.ini"), c.reginfo_despues != nullptr);
    if (c.reginfo_despues) {
      EXPECT_EQ(Get("e/Seyvan/RegInfo.ini"), c.reginfo_despues);
    }
    EXPECT_EQ(Has("e/Seyvan/RegInfo.ini.bak"), c.bak != nullptr);
    if (c.bak) {
      EXPECT_EQ(Get("e/Seyvan/RegInfo.ini.bak"), c.bak);
    }
    // The old file is a source only and must survive the restore unchanged.
    if (c.reginfoold) {
      EXPECT_EQ(Get("e/Seyvan/RegInfoOld.ini"), c.reginfoold);
    }
    if (c.status == 1) {
      EXPECT_STREQ(el.device_id.c_str(), "OLD-ID");
      EXPECT_TRUE(log.Contains("Wrong RegInfo.ini. RegInfoOld.ini copied onto. copySuccess=1"));
    }
    if (c.solo_lectura) {
      EXPECT_TRUE(log.Contains("copySuccess=0"));
    }
    // A bad device must not offer folders, even though "SeyvanData" exists in all these cases.
    if (c.bad) {
      EXPECT_TRUE(el.dirs_maps.is_null());
      EXPECT_TRUE(el.dir_data.is_null());
      EXPECT_TRUE(el.prg_dir.is_null());
    }
    EXPECT_EQ(el.is_Version_Updatable_from_Vessa, !c.bad);
  }
}

TEST_F(PocketTest, AnElementWithoutPathTouchesNothingOfTheWorkingFolder) {
  const std::string reginfo = "devid=X\r\nproduct=Broken\r\n";
  const std::string old = RegInfo(product_Model2, "CARD");
  const std::string xml = "<update><copy from=\"a\" to=\"b\"/>\r\n\t</update>";
  // A broken identity next to a good old one is just what triggers a restore. If an empty path
  // were taken as relative to the working folder, these files would change.
  Put("work/RegInfo.ini", reginfo);
  Put("work/RegInfoOld.ini", old);
  Put("update.xml", xml);
  Put("work/update.xml", xml);
  char antes[4096];
  // The working folder belongs to the whole process, so it is remembered here and put back before
  // the results are checked.
  ASSERT_NE(::getcwd(antes, sizeof antes), nullptr);
  ASSERT_EQ(::chdir(Path("work").c_str()), 0);
  LogCapture log(7);
  {
    TStorageElementSeyvan_Pocket el(nullptr, TStringNomFitx());
    EXPECT_TRUE(el.Is_Bad_Device());
    EXPECT_EQ(el.product, product_None);
    // An "update.xml" lies both in the working folder and in its parent, and neither may be
    // noticed.
    EXPECT_FALSE(el.exist_update_xml);
    EXPECT_TRUE(el.gps_ini.str.is_null());
    EXPECT_TRUE(el.xml_copy_from.str.is_null());
    VectorS<DString> v(2, 2);
    EXPECT_FALSE(el.LeePaths_GPS_INI(v, "Mapas"));
  }
  { TStorageElementSeyvan_Pocket_ActiveSync as(nullptr); }
  ASSERT_EQ(::chdir(antes), 0);
  EXPECT_TRUE(log.Contains("statusLecturaRegInfoIni=4 "));
  EXPECT_EQ(Get("work/RegInfo.ini"), reginfo);
  EXPECT_EQ(Get("work/RegInfoOld.ini"), old);
  EXPECT_FALSE(Has("work/RegInfo.ini.bak"));
  EXPECT_FALSE(Has("work/gps.ini"));
  // A "WCE:" path taken as an ordinary relative name would have made a folder of that name here.
  EXPECT_FALSE(Has("work/WCE:"));
}

TEST_F(PocketTest, TheActiveSyncElementFindsNothing) {
  TStorageElementSeyvan_Pocket_ActiveSync as(nullptr);
  EXPECT_TRUE(as.EsActiveSync());
  EXPECT_FALSE(as.EsHardDrive());
  EXPECT_TRUE(as.Is_Bad_Device());
  // The path is fixed by the class, as the constructor receives no path, and the device counts as
  // bad because nothing is found there.
  EXPECT_STREQ(as.gps_ini.nom_total(), "WCE:/Seyvan/gps.ini");
  EXPECT_TRUE(as.dir_data.is_null());
  VectorS<DString> v(2, 2);
  v.Anyade(DString("WCE:/SeyvanData/Maps/"), -1);
  v.Anyade(DString("WCE:/Storage Card/SeyvanData/Maps/"), -1);
  DString out;
  // The last argument chooses between the two folders: true takes the one on the storage card and
  // false the one in main memory.
  ASSERT_TRUE(as.GetPathDestinoMulti(out, v, TStringNomFitx(), true));
  EXPECT_STREQ(out.c_str(), "WCE:/Storage Card/SeyvanData/Maps/");
  ASSERT_TRUE(as.GetPathDestinoMulti(out, v, TStringNomFitx(), false));
  EXPECT_STREQ(out.c_str(), "WCE:/SeyvanData/Maps/");
}

// ---------------------------------------------------------------- predicates and overrides

TEST_F(PocketTest, ProductPredicates) {
  using Pred = bool (TStorageElementSeyvan_Pocket::*)() const;
  struct Caso {
    const char* nombre;
    Pred pred;
    // The product numbers for which the predicate holds; the loop expects false for the others.
    std::vector<int> verdad;
  };
  // Plain numbers are used, so a change in the order of EProduct shows up here. The family rows
  // are unions of the single ones: AnyModel2 holds for 2, 3, 4 and 5, which are the Model2,
  // Model2Plus, Model2Dos and Model2DosPlus rows.
  const std::vector<Caso> casos = {
      {"Model1", &TStorageElementSeyvan_Pocket::IsSeyvanModel1Product, {1}},
      {"Model2", &TStorageElementSeyvan_Pocket::IsSeyvanModel2Product, {2}},
      {"Model2Plus", &TStorageElementSeyvan_Pocket::IsSeyvanModel2PlusProduct, {3}},
      {"Model2Dos", &TStorageElementSeyvan_Pocket::IsSeyvanModel2DosProduct, {4}},
      {"Model2DosPlus", &TStorageElementSeyvan_Pocket::IsSeyvanModel2DosPlusProduct, {5}},
      {"AnyModel2", &TStorageElementSeyvan_Pocket::IsSeyvanAnyModel2Product, {2, 3, 4, 5}},
      {"Model3", &TStorageElementSeyvan_Pocket::IsSeyvanModel3Product, {6}},
      {"Model4", &TStorageElementSeyvan_Pocket::IsSeyvanModel4Product, {7}},
      {"Model5", &TStorageElementSeyvan_Pocket::IsSeyvanModel5Product, {8}},
      {"Model5Plus", &TStorageElementSeyvan_Pocket::IsSeyvanModel5PlusProduct, {9}},
      {"AnyModel5", &TStorageElementSeyvan_Pocket::IsSeyvanAnyModel5Product, {8, 9}},
      {"AnySeyvan", &TStorageElementSeyvan_Pocket::IsAnySeyvanProduct, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"L1", &TStorageElementSeyvan_Pocket::IsModel1Product, {14, 18, 19, 28, 32}},
      {"L6", &TStorageElementSeyvan_Pocket::IsModel6Product, {13, 17, 27, 31}},
      {"L7", &TStorageElementSeyvan_Pocket::IsModel7Product, {15, 20, 29, 33}},
      {"L8", &TStorageElementSeyvan_Pocket::IsModel8Product, {16, 21, 22, 30, 34}},
      {"L9", &TStorageElementSeyvan_Pocket::IsModel9Product, {23, 24}},
      {"L10", &TStorageElementSeyvan_Pocket::IsModel10Product, {25}},
      {"L11", &TStorageElementSeyvan_Pocket::IsModel11Product, {26}},
      {"AnyLinux", &TStorageElementSeyvan_Pocket::IsAnyLinuxProduct, {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                                                                      24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34}},
      {"Android", &TStorageElementSeyvan_Pocket::IsAndroidProduct, {10}},
      {"iPhone", &TStorageElementSeyvan_Pocket::IsiPhoneProduct, {11, 39}},
      {"iPad", &TStorageElementSeyvan_Pocket::IsiPadProduct, {12}},
      {"iDevice", &TStorageElementSeyvan_Pocket::IsiDevice, {11, 12, 39}},
      {"FTP", &TStorageElementSeyvan_Pocket::IsFTPDevice, {11, 12, 39}},
      {"Desktop", &TStorageElementSeyvan_Pocket::IsDesktopProduct, {35, 36}},
  };
  TStorageElementSeyvan_Pocket el(nullptr);
  for (const Caso& c : casos) {
    // The range runs from 0 to 40, one past the highest number in the table, so values outside the
    // families are tried as well.
    for (int p = 0; p <= 40; p++) {
      el.product = static_cast<EProduct>(p);
      const bool esperado = std::find(c.verdad.begin(), c.verdad.end(), p) != c.verdad.end();
      EXPECT_EQ((el.*c.pred)(), esperado) << c.nombre << " product " << p;
    }
  }
  struct Version {
    const char* v;
    bool cinco;
  };
  el.product = product_Android;
  for (const Version& v :
       {Version{"5.0", true}, Version{"4.9", false}, Version{"9", true}, Version{"", false}, Version{"10.1", false}}) {
    el.soft_version = v.v;
    EXPECT_EQ(el.IsAndroid5XOrSuperiorProduct(), v.cinco) << v.v;
  }
  // The version alone is not enough: "5.0" on a product that is not Android must give false.
  el.product = product_Model2;
  el.soft_version = "5.0";
  EXPECT_FALSE(el.IsAndroid5XOrSuperiorProduct());
}

TEST_F(PocketTest, OverridesOfTheHandheldElement) {
  TStorageElementSeyvan_Pocket el(nullptr);
  DString s("keep");
  EXPECT_FALSE(el.GetPathDestino(OBJETO_GPS_TRACK, s));
  EXPECT_FALSE(el.GetPathProgram(OBJETO_GPS_TRACK, s));
  // The refused queries must leave the string alone, as in the base element.
  EXPECT_STREQ(s.c_str(), "keep");
  EXPECT_TRUE(el.SelectDriveDevice(nullptr));
  EXPECT_FALSE(el.SelectSubfolderDevice(nullptr, s));
  EXPECT_EQ(el.AcceptsFile(OBJETO_GPS_TRACK, TStringNomFitx("E:/x"), s), 1);
  // Differs from the base element, which answers false here and gives -1 for Tipo_Programa.
  EXPECT_TRUE(el.EsHardDrive());
  EXPECT_EQ(el.Tipo_Programa(), 10);
  EXPECT_FALSE(el.isByFTP());
  EXPECT_EQ(el.Get_Unit_Type(), 1);
  EXPECT_TRUE(el.Is_Space_SD_Device());
  EXPECT_TRUE(el.Is_Space_Internal_Device());
  EXPECT_STREQ(el.type_files_backup.c_str(), "*.*");
  EXPECT_FALSE(el.Is_Selection_Canceled());
  el.Set_Selection_Canceled(true);
  EXPECT_TRUE(el.Is_Selection_Canceled());
  el.nom.str = "Name";
  // Without a device name the display name is nom alone; once device_fname is set it follows after
  // a colon.
  EXPECT_EQ(Display(el), "Name");
  el.device_fname = "Phone";
  EXPECT_EQ(Display(el), "Name: Phone");
  el.product = product_iPad;
  el.GetMapCapsFromOs();
  EXPECT_FALSE(el.accepts_ecw);
  // The flag is worked out anew on this call: the iPad turned it off, and another product must
  // turn it on again.
  el.product = product_Model1;
  el.GetMapCapsFromOs();
  EXPECT_TRUE(el.accepts_ecw);
}

}  // namespace

namespace {

TEST_F(PocketTest, IdentityOfAnMtpDeviceIsRestoredOnTheDevice) {
  const std::string bueno = RegInfo(product_Model5, "CARD", "3.1", "", "OLD-MTP");
  Put("mtp/Trip/Internal storage/Seyvan/RegInfo.ini", "devid=X\r\nproduct=Broken\r\n");
  // The id "OLD-MTP" makes the good text differ from the broken one, and the comparison below
  // shows that it reached the device whole.
  Put("mtp/Trip/Internal storage/Seyvan/RegInfoOld.ini", bueno);
  Mk("mtp/Trip/Internal storage/SeyvanData");
  LogCapture log(7);
  TStorageElementSeyvan_Pocket el(nullptr, P("WPD:\\Trip\\Internal storage\\Seyvan\\gps.ini"));
  EXPECT_FALSE(el.Is_Bad_Device());
  EXPECT_TRUE(log.Contains("statusLecturaRegInfoIni=1 "));
  EXPECT_EQ(Get("mtp/Trip/Internal storage/Seyvan/RegInfo.ini"), bueno);
  // The backup is made on the device as well, beside the file it saves.
  EXPECT_EQ(Get("mtp/Trip/Internal storage/Seyvan/RegInfo.ini.bak"), "devid=X\r\nproduct=Broken\r\n");
}

TEST_F(PocketTest, AFullMtpDeviceKeepsItsIdentityFile) {
  const std::string malo = "devid=X\r\nproduct=Broken\r\n";
  Put("mtp/Trip/Internal storage/Seyvan/RegInfo.ini", malo);
  Put("mtp/Trip/Internal storage/Seyvan/RegInfoOld.ini", RegInfo(product_Model5, "CARD"));
  Mk("mtp/Trip/Internal storage/SeyvanData");
  fake_->FailSendAfter(0);
  LogCapture log(7);
  TStorageElementSeyvan_Pocket el(nullptr, P("WPD:/Trip/Internal storage/Seyvan/gps.ini"));
  EXPECT_TRUE(el.Is_Bad_Device());
  EXPECT_TRUE(log.Contains("copySuccess=0"));
  // After the failed copy the device is reported like one with a bad identity and no usable old
  // file.
  EXPECT_TRUE(log.Contains("statusLecturaRegInfoIni=2 "));
  EXPECT_TRUE(el.dirs_maps.is_null());
  EXPECT_EQ(Get("mtp/Trip/Internal storage/Seyvan/RegInfo.ini"), malo);
  // Nothing staged is left behind in the temporary folder.
  int quedan = 0;
  if (DIR* d = ::opendir(Path("temp").c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++quedan;
    ::closedir(d);
  }
  EXPECT_EQ(quedan, 0);
  fake_->FailSendAfter(-1);
}

TEST_F(PocketTest, AnIdentityRestoreNeverWritesThroughALinkOnTheDevice) {
  // A link planted on the device at the name of the identity file or of its
  // ".bak" would take the device's text anywhere on the PC.
  const std::string bueno = RegInfo(product_Model2, "CARD", "2.5", "", "OLD-ID");
  const std::string malo = "devid=X\r\nproduct=Broken\r\n";
  struct Caso {
    const char* nombre;
    const char* enlace;  // the device file that is a link to a missing file outside
    bool con_malo;       // a bad "RegInfo.ini" is there
  };
  // The first row has no readable identity, so the restore would write straight to the linked
  // name. The second has a broken one, so saving it as ".bak" comes first and would be the write
  // that follows the link.
  const Caso casos[] = {
      {"identity file is a dangling link", "e/Seyvan/RegInfo.ini", false},
      {"its backup is a dangling link", "e/Seyvan/RegInfo.ini.bak", true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Limpia();
    Mk("e/Seyvan");
    Mk("e/SeyvanData");
    if (c.con_malo) Put("e/Seyvan/RegInfo.ini", malo);
    Put("e/Seyvan/RegInfoOld.ini", bueno);
    // The target does not exist, so its mere presence afterwards would prove that something was
    // written through the link.
    ASSERT_EQ(::symlink(Path("outside/planted.txt").c_str(), Path(c.enlace).c_str()), 0);
    { TStorageElementSeyvan_Pocket el(nullptr, P("E:/Seyvan/gps.ini")); }
    EXPECT_FALSE(Has("outside/planted.txt"));
    // Whatever becomes of the restore, its source must stay as it was.
    EXPECT_EQ(Get("e/Seyvan/RegInfoOld.ini"), bueno);
  }
}

}  // namespace
