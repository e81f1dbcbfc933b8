/*
 * Checks how a storage element turns settings files and device paths into folders, names and free
 * space. The tests place files in a sandbox under paths such as "c/pc/gps.ini", hand the matching
 * "C:/" or "WPD:" path to an element, and compare the answer and often the files left behind. A
 * folder lookup returns whether it found something and writes the folder into a string passed in.
 * Later tests cover the defaults of the base element, the visibility setting of its file nodes,
 * and the desktop element with its extra folder lookups, free space and settings folders.
 */
#include "TStorageElementBase.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <string>
#include <vector>

#include "StorageSandbox.h"
#include "TConfig.h"
#include "TConfiguracion.h"
#include "TIndiceMapas.h"
#include "TStringErr.h"
#include "TVisor_Orvela.h"
#include "common/LogCapture.h"

namespace {

class StorageBaseTest : public StorageSandboxTest {
 protected:
  // Put, Get and Has take sandbox paths while the elements take drive paths, so "pc/gps.ini" here
  // names the file that Put("c/pc/gps.ini") wrote.
  TStringNomFitx Ini(const std::string& rel_on_c) const { return TStringNomFitx(("C:/" + rel_on_c).c_str()); }
};

// ---------------------------------------------------------------- the folder keys

struct CasoIni {
  const char* nombre;
  std::string texto;  // the whole "gps.ini"
  bool ok;
  // Compared only when ok is true.
  const char* carpeta;
};

// The keys are tried from number 20 downwards and the unnumbered default comes last. The first key
// with a usable value wins, and the first word of that value is the answer: with Maps1, Maps3 and
// Mapas present, Maps3 is taken and "E:/three,E:/x" gives "E:/three".
TEST_F(StorageBaseTest, MapFoldersTakeTheHighestNumberedKeyThenMapas) {
  const std::string big(1 << 20, 'x');
  // Words are split at commas and semicolons outside quotes, and empty words are skipped, so ";;,"
  // holds no word and fails. A word of blanks still counts as a word: in ",   ;E:/b" it is the
  // first one, is trimmed to nothing, and gives success with an empty folder.
  const std::vector<CasoIni> casos = {
      {"numbered over default", "[Directorios]\r\nMaps1=E:/one\r\nMaps3=E:/three,E:/x\r\nMapas=E:/m\r\n", true,
       "E:/three"},
      {"only the default key", "[Directorios]\r\nMapas=E:/m ; F:/n\r\n", true, "E:/m"},
      {"a bare Maps is never read", "[Directorios]\r\nMaps=E:/bare\r\n", false, ""},
      {"past twenty is not tried", "[Directorios]\r\nMaps21=E:/21\r\n", false, ""},
      {"twenty is", "[Directorios]\r\nMaps20=E:/20\r\nMaps19=E:/19\r\n", true, "E:/20"},
      {"blanks around the first of two", "[Directorios]\r\nMaps2=   E:/a  ;  F:/b \r\n", true, "E:/a"},
      {"a word of blanks only", "[Directorios]\r\nMapas=,   ;E:/b\r\n", true, ""},
      {"quotes keep their separators", "[Directorios]\r\nMapas=\"E:/a;b\",F:/c\r\n", true, "\"E:/a;b\""},
      {"unbalanced quote swallows the rest", "[Directorios]\r\nMapas=\"E:/a;F:/b\r\n", true, "\"E:/a;F:/b"},
      {"empty value falls through", "[Directorios]\r\nMaps2=\r\nMapas=E:/m\r\n", true, "E:/m"},
      {"separators only", "[Directorios]\r\nMapas=;;,\r\n", false, ""},
      {"other section", "[Otros]\r\nMapas=E:/m\r\n", false, ""},
      {"no section at all", "Mapas=E:/m\r\n", false, ""},
      {"LF-only lines", "[Directorios]\nMaps4=E:/lf\nMapas=E:/m\n", true, "E:/lf"},
      {"byte-order mark", "\xEF\xBB\xBF[Directorios]\r\nMapas=E:/bom\r\n", true, "E:/bom"},
      {"Latin-1 bytes",
       "[Directorios]\r\nMapas=E:/Mapas Espa\xF1"
       "a\r\n",
       true,
       "E:/Mapas Espa\xF1"
       "a"},
      {"huge line after the folder", "[Directorios]\r\nMapas=E:/first;" + big + "\r\n", true, "E:/first"},
      {"empty file", "", false, ""},
  };
  for (const CasoIni& c : casos) {
    SCOPED_TRACE(c.nombre);
    Put("c/pc/gps.ini", c.texto);
    // A new element for each row keeps one case from depending on what the previous file held.
    TStorageElementBase el(nullptr);
    // The starting text shows that a successful lookup with an empty folder really clears the
    // string.
    DString dir("untouched");
    EXPECT_EQ(el.GetPathMapsN(dir, Ini("pc/gps.ini")), c.ok);
    if (c.ok) {
      EXPECT_STREQ(dir.c_str(), c.carpeta);
    }
    // Byte order mark, LF-only line ends and Latin-1 bytes must all come through the read as they
    // were.
    EXPECT_EQ(Get("c/pc/gps.ini"), c.texto);
  }
}

TEST_F(StorageBaseTest, DataAndSpeedCamFoldersUseTheirOwnKeys) {
  // Data7 must beat Data and SpeedCams1 must beat SpeedCams, although the default keys stand first
  // in the file. Maps2 lies between them to show that a numbered key of another kind is not picked
  // up.
  Put("c/pc/gps.ini",
      "[Directorios]\r\nData=E:/d0\r\nData7=E:/d7\r\nSpeedCams=E:/r0\r\nMaps2=E:/m2\r\nSpeedCams1=E:/r1\r\n");
  TStorageElementBase el(nullptr);
  DString d;
  ASSERT_TRUE(el.GetPathDataN(d, Ini("pc/gps.ini")));
  EXPECT_STREQ(d.c_str(), "E:/d7");
  ASSERT_TRUE(el.GetPathRadarsN(d, Ini("pc/gps.ini")));
  EXPECT_STREQ(d.c_str(), "E:/r1");
  // The same element is asked again after the file changed, so an answer remembered from the first
  // read would give "E:/d7" here.
  Put("c/pc/gps.ini", "[Directorios]\r\nData=E:/d0\r\n");
  ASSERT_TRUE(el.GetPathDataN(d, Ini("pc/gps.ini")));
  EXPECT_STREQ(d.c_str(), "E:/d0");
  EXPECT_FALSE(el.GetPathRadarsN(d, Ini("pc/gps.ini")));
  // The string still held "E:/d0" from the call before, so a failed lookup has to clear it.
  EXPECT_TRUE(d.is_null());
}

TEST_F(StorageBaseTest, TheKeyFoundIsLogged) {
  Put("c/pc/gps.ini", "[Directorios]\r\nMaps5=E:/five\r\n");
  // The capture is in place before the lookup whose log line is checked.
  LogCapture log(8);
  TStorageElementBase el(nullptr);
  DString d;
  ASSERT_TRUE(el.GetPathMapsN(d, Ini("pc/gps.ini")));
  EXPECT_TRUE(log.Contains("ddddd Entry Name=Maps5"));
  // Higher numbers are tried before Maps5 is reached, but a key that is not there leaves no such
  // line.
  EXPECT_FALSE(log.Contains("ddddd Entry Name=Maps6"));
}

TEST_F(StorageBaseTest, GetPathDestinoMultiTakesTheFirstWord) {
  struct Caso {
    const char* valor;
    bool ok;
    const char* primera;
  };
  // The expected word is given for failing rows too, as an empty string, because the output is
  // cleared on failure and can be compared in all rows.
  const Caso casos[] = {{"a,b", true, "a"}, {" a ; b", true, "a"},          {"", false, ""}, {",;", false, ""},
                        {"   ", true, ""},  {"\"a,b\";c", true, "\"a,b\""}, {"x", true, "x"}};
  TStorageElementBase el(nullptr);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.valor);
    DString out("old");
    // The third argument has no part in the result: its text appears in none of the expected
    // words.
    EXPECT_EQ(el.GetPathDestinoMulti(out, c.valor, "ignored"), c.ok);
    EXPECT_STREQ(out.c_str(), c.primera);
  }
}

// ---------------------------------------------------------------- the file is only read

TEST_F(StorageBaseTest, ReadingNeverChangesTheFileOrItsNeighbours) {
  // Long runs of line ends, a "gps.ini2" beside it and LF-only lines: the ini
  // manager would compact, take the "2" file over or write back; this reading must not.
  const std::string texto = "[Directorios]\n\n\n\n\n\n\nMapas=E:/m\n[Otra]\nx=1\n";
  Put("c/pc/gps.ini", texto);
  // The neighbour names a different folder, so an answer of "E:/other" would reveal that it was
  // read instead of "gps.ini".
  Put("c/pc/gps.ini2", "[Directorios]\r\nMapas=E:/other\r\n");
  TStorageElementBase el(nullptr);
  DString d;
  ASSERT_TRUE(el.GetPathMapsN(d, Ini("pc/gps.ini")));
  EXPECT_STREQ(d.c_str(), "E:/m");
  EXPECT_EQ(Get("c/pc/gps.ini"), texto);
  EXPECT_EQ(Get("c/pc/gps.ini2"), "[Directorios]\r\nMapas=E:/other\r\n");
}

TEST_F(StorageBaseTest, AMissingFileReadsEmptyAndIsNotCreated) {
  TStorageElementBase el(nullptr);
  DString d("old");
  EXPECT_FALSE(el.GetPathMapsN(d, Ini("nothing/gps.ini")));
  EXPECT_FALSE(el.GetPathIni("Balizas", Ini("nothing/gps.ini"), d));
  // The parent folder is missing as well, so this also catches a lookup that prepares the path as
  // if to write.
  EXPECT_FALSE(Has("c/nothing"));
  EXPECT_FALSE(Has("c/nothing/gps.ini"));
}

TEST_F(StorageBaseTest, AReadOnlyStoreRefusesWrites) {
  // The inner block destroys the setting and the store before the file is compared, so a write
  // made on destruction would be noticed as well as one made by Flush.
  Put("c/pc/gps.ini", "[Directorios]\nMapas=E:/m\n");
  {
    TConfiguracion ini(Path("c/pc/gps.ini").c_str(), 0);
    // Init is the writable counterpart, used with Flush in the visibility test below, where the
    // change does reach the file.
    ini.InitSoloLectura();
    TstringConfig s(true, "Directorios", "Mapas", ini, "");
    EXPECT_STREQ(s.c_str(), "E:/m");
    // The assignment must stay in memory; the explicit Flush that follows gives the store its
    // chance to write it.
    s = "E:/changed";
    ini.Flush();
  }
  EXPECT_EQ(Get("c/pc/gps.ini"), "[Directorios]\nMapas=E:/m\n");
}

TEST_F(StorageBaseTest, AFileOnAnMtpDeviceIsReadThroughTheDeviceLayer) {
  // The sandbox folder "mtp/Trip/Internal storage" stands for device "Trip" and its storage
  // "Internal storage", which a "WPD:" path names in the same order.
  Put("mtp/Trip/Internal storage/Seyvan/gps.ini", "[Directorios]\r\nMaps2=\\CARD\\Maps\r\n");
  TStorageElementBase el(nullptr);
  DString d;
  ASSERT_TRUE(el.GetPathMapsN(d, TStringNomFitx(true, "WPD:\\Trip\\Internal storage\\Seyvan\\gps.ini")));
  // The value comes back as written in the file: the base lookup neither turns its backslashes nor
  // maps "\CARD" to a drive.
  EXPECT_STREQ(d.c_str(), "\\CARD\\Maps");
  ASSERT_TRUE(el.GetPathMapsN(d, TStringNomFitx(true, "WPD:/Trip/Internal storage/Seyvan/gps.ini")));
  EXPECT_STREQ(d.c_str(), "\\CARD\\Maps");
  EXPECT_FALSE(el.GetPathMapsN(d, TStringNomFitx(true, "WPD:\\Trip\\Internal storage\\None\\gps.ini")));
  EXPECT_FALSE(Has("mtp/Trip/Internal storage/None"));
}

// ---------------------------------------------------------------- defaults of the base

TEST_F(StorageBaseTest, BaseDefaultsDescribeAPlainPlace) {
  TStorageElementBase el(nullptr);
  TStorageElementBase otro(nullptr);
  EXPECT_EQ(el.GetTipo(), OBJETO_GPS_GPS_CONECTADO);
  EXPECT_EQ(el.TieneHijos(nullptr), 3);
  TIndiceMapas idx(&el);
  // A map index raises the answer of TieneHijos from 3 to 4.
  el.IndiceMapas = &idx;
  EXPECT_EQ(el.TieneHijos(nullptr), 4);
  // The index is a local declared after the element and is destroyed before it, so the element
  // must let go of the pointer first.
  el.IndiceMapas = nullptr;
  EXPECT_TRUE(el.Busca_Elemento_GPS(el));
  // Both elements are built alike, so the match is by identity and not by content.
  EXPECT_FALSE(el.Busca_Elemento_GPS(otro));
  EXPECT_TRUE(el.IsFile());
  EXPECT_TRUE(el.Aceptas_Drag(&otro, true));
  // With the same dragged element, the second argument alone decides.
  EXPECT_FALSE(el.Aceptas_Drag(&otro, false));
  // These queries answer false and leave the string as it was, unlike the folder lookups above,
  // which clear it on failure.
  DString s("keep");
  EXPECT_FALSE(el.GetPathDestino(OBJETO_GPS_TRACK, s));
  EXPECT_FALSE(el.GetPathProgram(OBJETO_GPS_TRACK, s));
  EXPECT_FALSE(el.SelectSubfolderDevice(&otro, s));
  EXPECT_STREQ(s.c_str(), "keep");
  EXPECT_EQ(el.AcceptsFile(OBJETO_GPS_TRACK, TStringNomFitx("C:/x.trk"), s), 1);
  EXPECT_FALSE(el.EsHardDrive());
  EXPECT_TRUE(el.Verifica_Conexion());
  EXPECT_TRUE(el.IsDevice());
  EXPECT_FALSE(el.EsActiveSync());
  EXPECT_EQ(el.Tipo_Programa(), -1);
  EXPECT_FALSE(el.Is_Selection_Canceled());
  EXPECT_TRUE(el.show_folders);
  EXPECT_FALSE(el.scanned);
  EXPECT_EQ(el.product, product_None);

  EXPECT_STREQ(el.tracks.name.c_str(), "Tracks");
  EXPECT_STREQ(el.wpts.name.c_str(), "Waypoints");
  EXPECT_STREQ(el.rutas0.name.c_str(), "Routes");
  EXPECT_STREQ(el.radars.name.c_str(), "Radars");
  EXPECT_EQ(el.tracks.tipo, OBJETO_GPS_TRACK);
  EXPECT_EQ(el.rutas0.tipo, OBJETO_GPS_RUTA);
  EXPECT_EQ(el.wpts.tipo, OBJETO_GPS_BALIZAS);
  // Speed cameras share the waypoint type, so code that must tell the two nodes apart cannot go by
  // tipo alone.
  EXPECT_EQ(el.radars.tipo, OBJETO_GPS_BALIZAS);
  EXPECT_EQ(el.Turutas.tipo, OBJETO_GPS_TURUTA);
  EXPECT_EQ(el.Actividades.tipo, OBJETO_GPS_ACTIVIDAD);
  // The node points back to the element that contains it, so that address must stay valid while
  // the node is in use.
  EXPECT_EQ(el.tracks.pare, &el);
  EXPECT_EQ(el.tracks.t_dir, 1);

  el.Set_GPS_Ini(TStringNomFitx("E:/Seyvan/gps.ini"));
  // The getter hands out a copy: changing it must not reach the stored path.
  TStringNomFitx copia = el.Get_GPS_Ini();
  copia.str = "changed";
  EXPECT_STREQ(el.gps_ini.nom_total(), "E:/Seyvan/gps.ini");
}

TEST_F(StorageBaseTest, VisibilityNeedsASetting) {
  TStorageElementBase el(nullptr);
  TStringErr err;
  const uint32_t antes = el.wpts.bits.visible;
  EXPECT_EQ(el.wpts.Visible_Modificable(), 0);
  // Without a setting attached, the request for the opposite value is refused and the bit keeps
  // its state.
  EXPECT_FALSE(el.wpts.Modifica_Visible(!antes, err));
  EXPECT_EQ(el.wpts.bits.visible, antes);
  EXPECT_FALSE(el.wpts.IsVisible());

  TConfiguracion store(Path("appdata/ojos.ini").c_str(), 0);
  store.Init();
  // The setting starts as false, so the "wpts=1" found in the file later can only come from the
  // change made through the node.
  TboolConfig ojo(true, "Ojos", "wpts", store, false);
  el.wpts.ConfigOjo = &ojo;
  EXPECT_EQ(el.wpts.Visible_Modificable(), 1);
  // The base node has nothing to redraw: the change is made and the answer is its own.
  EXPECT_FALSE(el.wpts.Modifica_Visible(true, err));
  EXPECT_EQ(el.wpts.bits.visible, 1u);
  EXPECT_TRUE(el.wpts.IsVisible());
  // Written out explicitly because the file is read while the store is still alive.
  store.Flush();
  EXPECT_NE(Get("appdata/ojos.ini").find("wpts=1"), std::string::npos);
  el.wpts.Modifica_Visible(false, err);
  EXPECT_EQ(el.wpts.bits.visible, 0u);
  EXPECT_FALSE(el.wpts.IsVisible());
  // The setting was declared after the element and dies first, so the node is detached from it
  // here.
  el.wpts.ConfigOjo = nullptr;
}

// ---------------------------------------------------------------- desktop installation

TEST_F(StorageBaseTest, DesktopElementIsNamedAfterItsParentOrVessa) {
  TVisor_Orvela visor;
  TDatos_Orvela datos(&visor);
  {
    // The parent is null in this block, which ends while the hub is still alive; the hub's index
    // is looked at again at the end of the test.
    TStorageElementSeyvan_Orvela_PC pc(nullptr, &datos);
    DString n;
    pc.Nom__Elemento(n);
    EXPECT_STREQ(pc.nom.nom_total(), "VESSA");
    EXPECT_STREQ(n.c_str(), "VESSA");
    // The element uses the hub's own index instead of making one, and that is why it reports 4
    // below.
    EXPECT_EQ(pc.IndiceMapas, datos.IndiceMapas);
    EXPECT_EQ(pc.TieneHijos(nullptr), 4);
  }
  // A parent whose name is empty counts like no parent at all, and without a hub there is no map
  // index, hence the 3.
  TStorageElementBase padre_vacio(nullptr);
  TStorageElementSeyvan_Orvela_PC sin_nombre(&padre_vacio, nullptr);
  EXPECT_STREQ(sin_nombre.nom.nom_total(), "VESSA");
  EXPECT_EQ(sin_nombre.TieneHijos(nullptr), 3);
  TStorageElementBase padre(nullptr);
  padre.nom.str = "Orvela Desktop";
  TStorageElementSeyvan_Orvela_PC con_nombre(&padre, &datos);
  EXPECT_STREQ(con_nombre.nom.nom_total(), "Orvela Desktop");
  EXPECT_STREQ(con_nombre.tracks.name.c_str(), "Tracks");
  // The hub keeps its map index after the element is gone.
  EXPECT_NE(datos.IndiceMapas, nullptr);
}

TEST_F(StorageBaseTest, DesktopFoldersOfWaypointsRoutesAndTracks) {
  Put("c/Orvela/gps.ini",
      "[Directorios]\r\nBalizas=C:/Docs/Wpts;C:/Other\r\nRutas= C:/Docs/Routes \r\nVuelos=\r\n"
      "Maps9=C:/Maps9\r\nMapas=C:/Mapas\r\n");
  TStorageElementSeyvan_Orvela_PC pc(nullptr, nullptr);
  const TStringNomFitx ini = Ini("Orvela/gps.ini");
  DString d;
  EXPECT_TRUE(pc.GetPathWpts(d, ini));
  EXPECT_STREQ(d.c_str(), "C:/Docs/Wpts");
  EXPECT_TRUE(pc.GetPathRutas(d, ini));
  EXPECT_STREQ(d.c_str(), "C:/Docs/Routes");
  // The key exists but is empty. That counts as not found, and the string, still holding the
  // routes folder, is cleared.
  EXPECT_FALSE(pc.GetPathVuelos(d, ini));
  EXPECT_TRUE(d.is_null());
  // This call reads exactly the key it is given, while GetPathMapsN below prefers Maps9 from the
  // same file.
  EXPECT_TRUE(pc.GetPathMaps("Mapas", d, ini));
  EXPECT_STREQ(d.c_str(), "C:/Mapas");
  EXPECT_TRUE(pc.GetPathMapsN(d, ini));
  EXPECT_STREQ(d.c_str(), "C:/Maps9");
}

// Free kilobytes of the volume as the system reports them, or -1 on failure. The blocks are
// multiplied in 128 bits so that the byte count cannot overflow before the shift: 1,000,000 free
// blocks of 4096 bytes are 4,096,000,000 bytes, or 4,000,000 KB.
int64_t FreeKb(const std::string& native) {
  struct statvfs sv;
  if (statvfs(native.c_str(), &sv) != 0) return -1;
  return static_cast<int64_t>((static_cast<unsigned __int128>(sv.f_bfree) * sv.f_frsize) >> 10);
}

TEST_F(StorageBaseTest, FreeSizeOfTheVolumeHoldingThePath) {
  Mk("c/Orvela/Maps");
  TStorageElementSeyvan_Orvela_PC pc(nullptr, nullptr);
  LogCapture log(6);
  // The second path does not exist below "Maps", yet the volume that would hold it must still be
  // found.
  const char* rutas[] = {"C:/Orvela/Maps", "C:/Orvela/Maps/not/made/yet", "C:/"};
  for (const char* r : rutas) {
    SCOPED_TRACE(r);
    const int64_t antes = FreeKb(Path("c"));
    int64_t kb = -1;
    ASSERT_TRUE(pc.GetUnitFreeSize(TStringNomFitx(r), kb));
    const int64_t despues = FreeKb(Path("c"));
    // Other programs write meanwhile: the answer lies near both readings.
    const int64_t holgura = 64 * 1024;
    // The slack is 65,536 KB, or 64 MB, on either side of the two readings.
    EXPECT_GE(kb, std::min(antes, despues) - holgura);
    EXPECT_LE(kb, std::max(antes, despues) + holgura);
  }
  EXPECT_TRUE(log.Contains("UnitFreeSizeMB="));
  EXPECT_TRUE(log.Contains("path=C:/Orvela/Maps <<<<<<<<<<"));
}

TEST_F(StorageBaseTest, FreeSizeOfAnMtpStorageIsExactAndSixtyFourBit) {
  Mk("mtp/Trip/Internal storage/Maps");
  Mk("mtp/Trip/SD Card");
  // In kilobytes this is 5,368,709,124, above the 32-bit limit of 4,294,967,295; the extra 4096
  // bytes account for the final 4, so rounding would show.
  const int64_t grande = int64_t{5} * 1024 * 1024 * 1024 * 1024 + 4096;  // past 32 bits of kilobytes too
  fake_->SetStorage("Trip", "SD Card", grande, plat::MTP_STORAGE_REMOVABLE_RAM);
  fake_->SetStorage("Trip", "Internal storage", 3 * 1024 * 1024, plat::MTP_STORAGE_FIXED_RAM);
  TStorageElementSeyvan_Orvela_PC pc(nullptr, nullptr);
  int64_t kb = 0;
  // Neither "Maps" nor "x.map" was made on the card: the device and storage names are enough to
  // pick the figure.
  ASSERT_TRUE(pc.GetUnitFreeSize(TStringNomFitx(true, "WPD:\\Trip\\SD Card\\Maps\\x.map"), kb));
  EXPECT_EQ(kb, grande >> 10);
  ASSERT_TRUE(pc.GetUnitFreeSize(TStringNomFitx(true, "WPD:/Trip/Internal storage/Maps"), kb));
  EXPECT_EQ(kb, 3 * 1024);
  EXPECT_FALSE(pc.GetUnitFreeSize(TStringNomFitx(true, "WPD:\\Gone\\Store\\x"), kb));
  // The value was 3072 from the call before, so failure has to reset it.
  EXPECT_EQ(kb, 0);
}

TEST_F(StorageBaseTest, DesktopFileNodesTakeTheSettingsFolders) {
  Mk("c/Docs/Data");
  Mk("c/More");
  // Drops the shared settings so that the test starts from a new instance; the same call at the
  // end keeps the changed folders from reaching later tests.
  TConfig::DeleteGlobals();
  TConfig::Instance()->Init();
  TConfig::Instance()->dirs_data = "C:/Docs/Data;C:/More";
  TStorageElementSeyvan_Orvela_PC pc(nullptr, nullptr);
  // Copies the folders from the settings into the file nodes, so dirs_data has to be set before
  // this call.
  pc.Init_Dirs_Config();
  const std::string datos = TConfig::Instance()->GetDirData(true).c_str();
  EXPECT_NE(datos.find("C:/Docs/Data"), std::string::npos);
  EXPECT_NE(datos.find("C:/More"), std::string::npos);
  // Tracks, Turutas and Actividades share the data folders, while waypoints and routes follow
  // their own settings.
  EXPECT_EQ(std::string(pc.tracks.nom.nom_total()), datos);
  EXPECT_EQ(std::string(pc.Turutas.nom.nom_total()), datos);
  EXPECT_EQ(std::string(pc.Actividades.nom.nom_total()), datos);
  EXPECT_EQ(std::string(pc.wpts.nom.nom_total()), TConfig::Instance()->GetDirWpts(true).c_str());
  EXPECT_EQ(std::string(pc.rutas0.nom.nom_total()), TConfig::Instance()->GetDirRutas(true).c_str());
  TConfig::DeleteGlobals();
}

}  // namespace
