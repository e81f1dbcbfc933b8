// Install destinations, device checks and the maintenance operations of the
// handheld element.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "StorageSandbox.h"
#include "TConfig.h"
#include "TStorageElementSeyvan_Pocket.h"
#include "TStringErr.h"
#include "common/LogCapture.h"

namespace {

// Exercises the handheld element against real files in a sandbox, where units such as E: and F:
// and the MTP storages map to folders of the test's own tree. Most cases put files there, set the
// element's public fields by hand instead of running a detection, call one operation and then
// check both its result and what is left on disk. Outputs are often preloaded with a marker text,
// so a refusal that leaves them alone can be told from one that clears them. Settings live in the
// TConfig global, which is dropped around each test so that no value carries over to the next.
class PocketChecksTest : public StorageSandboxTest {
 protected:
  void SetUp() override {
    // The base goes first, so the settings store is dropped once the sandbox is in place and the
    // next use of TConfig starts from there.
    StorageSandboxTest::SetUp();
    // The settings store of this test's own application-data folder.
    TConfig::DeleteGlobals();
  }
  void TearDown() override {
    // Reverse order of SetUp: the store goes while the sandbox it belongs to still stands.
    TConfig::DeleteGlobals();
    StorageSandboxTest::TearDown();
  }
};

// ---------------------------------------------------------------- install destinations

struct CasoDestino {
  const char* nombre;
  EProduct product;
  // One or more folders separated by a comma or a semicolon; both separators appear in the table.
  const char* dirs_maps;
  // Its drive is what identifies unit 1, the memory; the folder part plays no role in the match.
  const char* storage_card_dir;
  // Its drive identifies unit 2, the card. Empty means no card is present, and then unit 2 matches
  // no folder of a two-unit list.
  const char* sd_dir;
  int multifolder;       // setting selec_dir_multifolder
  int unit;              // asked unit
  const char* esperado;  // the map folder; "(unchanged)" when none fits
  // Whether the selection counts as cancelled, which is not the same as finding no folder: unit 0
  // finds none and still leaves this false.
  bool cancelado;
};

// The asked unit is turned into a drive and the list entry on that drive wins: with
// "E:/Maps/,F:/Maps/" and the card at "F:/Card", unit 2 gives "F:/Maps/". A list with a single
// folder gives that folder for either unit. The setting (1 memory, 2 card) overrides the asked
// unit, and a product tied to one unit overrides both, as the Model1 row shows by choosing the
// card with setting 1 and unit 1.
TEST_F(PocketChecksTest, InstallDestinationsByUnit) {
  const char* sin = "(unchanged)";
  const std::vector<CasoDestino> casos = {
      {"single folder, unit 1", product_Model2, "E:/Maps/", "E:/SeyvanData/", "F:/", 0, 1, "E:/Maps/", false},
      {"single folder, unit 2", product_Model2, "E:/Maps/", "E:/SeyvanData/", "F:/", 0, 2, "E:/Maps/", false},
      {"two units, unit 1", product_Model2, "E:/Maps/,F:/Maps/", "E:/SeyvanData/", "F:/Card", 0, 1, "E:/Maps/", false},
      {"two units, unit 2", product_Model2, "E:/Maps/;F:/Maps/", "E:/SeyvanData/", "F:/Card", 0, 2, "F:/Maps/", false},
      {"setting 2 forces the card", product_Model2, "E:/Maps/,F:/Maps/", "E:/SeyvanData/", "F:/Card", 2, 1, "F:/Maps/",
       false},
      {"setting 1 forces the memory", product_Model2, "E:/Maps/,F:/Maps/", "E:/SeyvanData/", "F:/Card", 1, 2,
       "E:/Maps/", false},
      {"product 1 always the card", product_Model1, "E:/Maps/,F:/Maps/", "E:/SeyvanData/", "F:/Card", 1, 1, "F:/Maps/",
       false},
      {"product 7 always the memory", product_Model4, "E:/Maps/,F:/Maps/", "E:/SeyvanData/", "F:/Card", 2, 2,
       "E:/Maps/", false},
      {"unit 3 cancels", product_Model2, "E:/Maps/,F:/Maps/", "E:/SeyvanData/", "F:/Card", 0, 3, sin, true},
      {"unit -1 cancels", product_Model2, "E:/Maps/,F:/Maps/", "E:/SeyvanData/", "F:/Card", 0, -1, sin, true},
      {"unit 0 chooses nothing", product_Model2, "E:/Maps/,F:/Maps/", "E:/SeyvanData/", "F:/Card", 0, 0, sin, false},
      {"no card: nothing for unit 2", product_Model2, "E:/Maps/,F:/Maps/", "E:/SeyvanData/", "", 0, 2, sin, false},
      {"phone uses its first entry's unit", product_iPhone, "F:/Maps/,E:/Maps/", "E:/SeyvanData/", "", 0, 1, "F:/Maps/",
       false},
      {"empty list", product_Model2, "", "E:/SeyvanData/", "F:/", 0, 1, sin, false},
      {"unit written in either form", product_Model2, "E:\\Maps\\,f:/Maps/", "E:/SeyvanData/", "F:/Card", 0, 2,
       "f:/Maps/", false},
  };
  for (const CasoDestino& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The file has to be written before Init below, which is what brings this row's
    // selec_dir_multifolder into the store.
    Put("appdata/StorageElements.ini",
        "[StorageElements]\r\nselec_dir_multifolder=" + std::to_string(c.multifolder) + "\r\n");
    // Without this the store loaded for the previous row would still be there, and its setting
    // could decide this row.
    TConfig::DeleteGlobals();
    TConfig::Instance()->Init();
    TStorageElementSeyvan_Pocket el(nullptr);
    el.product = c.product;
    el.dirs_maps = c.dirs_maps;
    el.storage_card_dir = c.storage_card_dir;
    el.sd_dir = c.sd_dir;
    // Preloaded with the marker, so the rows that find no folder check that the output is left
    // untouched, not emptied.
    DString out(sin);
    el.GetPathMaps(out, c.unit);
    EXPECT_STREQ(out.c_str(), c.esperado);
    EXPECT_EQ(el.Is_Selection_Canceled(), c.cancelado);
  }
}

// The data list spans two units, so unit 2 picks "F:/Data". The speed camera list has one folder,
// so unit 2 still gets "E:/Radars" although that is on the other drive.
TEST_F(PocketChecksTest, DataAndSpeedCamFoldersFollowTheSameRule) {
  TStorageElementSeyvan_Pocket el(nullptr);
  el.product = product_Model2;
  el.dir_data = "E:/SeyvanData/Data,F:/Data";
  el.dir_radars = "E:/Radars";
  el.storage_card_dir = "E:/SeyvanData/";
  el.sd_dir = "F:/";
  DString d, r;
  el.GetPathData(d, 2);
  EXPECT_STREQ(d.c_str(), "F:/Data");
  el.GetPathRadars(r, 2);
  EXPECT_STREQ(r.c_str(), "E:/Radars");
  // The selected drive follows the folder given by the last call, not the asked unit: the data
  // call chose F:, then the speed camera call moved it to E:.
  EXPECT_STREQ(el.drive_selected.nom_total(), "E:/");
  // GetPathDestino of the element gives nothing whatever the kind.
  DString g("keep");
  EXPECT_FALSE(el.GetPathDestino(OBJETO_GPS_BALIZAS, g));
  EXPECT_STREQ(g.c_str(), "keep");
}

TEST_F(PocketChecksTest, MtpUnitsCompareInEitherForm) {
  Mk("mtp/Dev/Store/Maps");
  Mk("mtp/Dev/Card/Maps");
  TStorageElementSeyvan_Pocket el(nullptr);
  VectorS<DString> v(2, 2);
  // The card's folder goes in first, so the search for the store below cannot succeed by simply
  // taking the first entry.
  v.Anyade(DString("WPD:/Dev/Card/Maps/"), -1);
  v.Anyade(DString("WPD:/Dev/Store/Maps/"), -1);
  DString out;
  // The unit has backslashes and a doubled separator at its end while the entry has single forward
  // slashes; both must reduce to the same storage.
  ASSERT_TRUE(el.GetPathDestinoMulti(out, v, TStringNomFitx(true, "WPD:\\Dev\\Store\\/"), false));
  EXPECT_STREQ(out.c_str(), "WPD:/Dev/Store/Maps/");
  // Here the letter case differs and the closing slash is absent.
  ASSERT_TRUE(el.GetPathDestinoMulti(out, v, TStringNomFitx(true, "wpd:/dev/card"), false));
  EXPECT_STREQ(out.c_str(), "WPD:/Dev/Card/Maps/");
  DString sigue("keep");
  // A device without a storage is not a unit, even though it is a prefix of both entries.
  EXPECT_FALSE(el.GetPathDestinoMulti(sigue, v, TStringNomFitx(true, "WPD:/Dev"), false));
  EXPECT_FALSE(el.GetPathDestinoMulti(sigue, v, TStringNomFitx(), false));
  EXPECT_STREQ(sigue.c_str(), "keep");
}

// The unit is passed by reference and may be corrected. Model1 turns 1 into 2 and Model4 turns 2
// into 1, with no question because the product leaves no choice. Windows and Linux keep the unit
// and do not ask. The others ask only if the map folders lie on more than one unit, so "E:/a;E:/b"
// does not ask, while " ;E:/a, ,F:/b" does once its blank entries are skipped.
TEST_F(PocketChecksTest, AskUserToSelectPath) {
  struct Caso {
    EProduct p;
    const char* maps;
    int unit;
    bool pregunta;
    int unit_despues;
  };
  const Caso casos[] = {
      {product_Windows, "E:/a,F:/b", 2, false, 2}, {product_Linux, "E:/a,F:/b", 1, false, 1},
      {product_Model1, "E:/a,F:/b", 1, false, 2},  {product_Model4, "E:/a,F:/b", 2, false, 1},
      {product_Model2, "E:/a,F:/b", 2, true, 2},   {product_Model2, "E:/a;E:/b", 1, false, 1},
      {product_Model2, "", 1, false, 1},           {product_Android, " ;E:/a, ,F:/b", 1, true, 1},
  };
  for (const Caso& c : casos) {
    TStorageElementSeyvan_Pocket el(nullptr);
    el.product = c.p;
    el.dirs_maps = c.maps;
    int u = c.unit;
    EXPECT_EQ(el.AskUserToSelectPath(u), c.pregunta) << c.p << " " << c.maps;
    EXPECT_EQ(u, c.unit_despues) << c.p;
    // The element must remember the corrected unit, not the one it was handed.
    EXPECT_EQ(el.Get_Unit_Type(), c.unit_despues) << c.p;
  }
  TStorageElementSeyvan_Pocket el(nullptr);
  // Units compared as text: the same drive written twice ways counts as two.
  EXPECT_TRUE(el.MultipleUnitsAvailable("E:/a,e:/b"));
  EXPECT_FALSE(el.MultipleUnitsAvailable("E:/a"));
  EXPECT_FALSE(el.MultipleUnitsAvailable(""));
}

// ---------------------------------------------------------------- SD cards

TEST_F(PocketChecksTest, CardsNeededByProduct) {
  // Three cards, each naming a different product and unit text. The unit text shows afterwards
  // which card was read last.
  Put("f/c1/RegInfo.ini", RegInfo(product_Model3, "SD CARD", "1", "", "A"));
  Put("f/c2/RegInfo.ini", RegInfo(product_Model2, "SDMMC", "1", "", "B"));
  Put("e/c3/RegInfo.ini", RegInfo(product_Model2Plus, "STORAGE CARD", "1", "", "C"));
  // Two kinds of product are covered. Model2 and Model2Plus need a card only if one in the list
  // names that same product; for the rest the answer is fixed by the product, whatever the list
  // holds.
  struct Caso {
    const char* nombre;
    EProduct p;
    std::vector<std::string> cards;
    bool requiere;
    const char* unittype;  // left by the card tests
  };
  const std::vector<Caso> casos = {
      {"product 2, the second card names it",
       product_Model2,
       {"F:/c1/RegInfo.ini", "F:/c2/RegInfo.ini"},
       true,
       "SDMMC"},
      {"product 2, no card names it",
       product_Model2,
       {"F:/c1/RegInfo.ini", "E:/c3/RegInfo.ini"},
       false,
       "STORAGE CARD"},
      {"product 3, its card after others",
       product_Model2Plus,
       {"F:/c2/RegInfo.ini", "E:/c3/RegInfo.ini"},
       true,
       "STORAGE CARD"},
      {"product 6 needs cards even without any", product_Model3, {}, true, "OWN"},
      {"product 1", product_Model1, {}, true, "OWN"},
      {"Android", product_Android, {}, true, "OWN"},
      {"product 8", product_Model5, {}, true, "OWN"},
      {"product 9", product_Model5Plus, {}, true, "OWN"},
      {"Linux model 7", product_Model7_2018, {}, true, "OWN"},
      {"Linux model 1", product_Model1_2017OS, {}, true, "OWN"},
      {"product 7", product_Model4, {"F:/c2/RegInfo.ini"}, false, "SDMMC"},
      {"Linux model 6", product_Model6_2017, {}, false, "OWN"},
      {"a missing card file is read as nothing", product_Model2, {"F:/none/RegInfo.ini"}, false, "OWN"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    TStorageElementSeyvan_Pocket el(nullptr);
    el.product = c.p;
    // A marker that survives only if no card file was read. The row with a missing file keeps
    // "OWN", while Model4 with a readable card ends with "SDMMC" although its answer is false.
    el.unittype = "OWN";
    el.unitletter = "Z";
    VectorS<TStringNomFitx> cards(2, 2);
    for (const std::string& s : c.cards) cards.Anyade(TStringNomFitx(s.c_str()), -1);
    // The cards are read in list order. For Model2 with c1 and c2, c1 names Model3 and is passed
    // over, then c2 matches and leaves "SDMMC".
    EXPECT_EQ(el.Requires_SD_extra(cards), c.requiere);
    EXPECT_STREQ(el.unittype.c_str(), c.unittype);
  }
  // The unit letter left is the last card's own unit.
  TStorageElementSeyvan_Pocket el(nullptr);
  el.product = product_Model2;
  VectorS<TStringNomFitx> cards(2, 2);
  cards.Anyade(TStringNomFitx("E:/c3/RegInfo.ini"), -1);
  cards.Anyade(TStringNomFitx("F:/c2/RegInfo.ini"), -1);
  // The E: card names another product, so the reading goes on to the F: card and the letter left
  // behind is F, replacing any earlier one.
  EXPECT_TRUE(el.IsModel2(cards));
  EXPECT_STREQ(el.unitletter.c_str(), "F");
  // Each test reads the cards again and stops at its own product's card.
  EXPECT_FALSE(el.IsModel2Plus(cards));
  EXPECT_STREQ(el.unitletter.c_str(), "E");
}

// ---------------------------------------------------------------- recovery

TEST_F(PocketChecksTest, BasicRecoverRestoresTheProgramFolder) {
  // The copy to restore from sits under SeyvanData/AppData/temp on the same unit as the program
  // folder; the sub-folder checks that the whole tree is taken.
  Put("e/SeyvanData/AppData/temp/Seyvan_Kovar.exe", "program");
  Put("e/SeyvanData/AppData/temp/sub/lang.txt", "text");
  EXPECT_TRUE(TStorageElementSeyvan_Pocket::BasicRecover("E:/"));
  EXPECT_EQ(Get("e/Seyvan/Seyvan_Kovar.exe"), "program");
  EXPECT_EQ(Get("e/Seyvan/sub/lang.txt"), "text");

  // Nothing to restore: nothing is made.
  EXPECT_FALSE(TStorageElementSeyvan_Pocket::BasicRecover("F:/"));
  // The missing source has to be noticed before the destination is created, or a failed recovery
  // would leave an empty program folder.
  EXPECT_FALSE(Has("f/Seyvan"));

  // A program folder that is a link out of the unit is not written through.
  Mk("outside");
  Put("f/SeyvanData/AppData/temp/x.bin", "x");
  // The link resolves to an existing folder, so an ordinary copy would succeed and put x.bin
  // outside the unit.
  ASSERT_EQ(::symlink(Path("outside").c_str(), Path("f/Seyvan").c_str()), 0);
  EXPECT_FALSE(TStorageElementSeyvan_Pocket::BasicRecover("F:/"));
  EXPECT_FALSE(Has("outside/x.bin"));
}

TEST_F(PocketChecksTest, BasicRecoverNeverWritesThroughLinksInTheProgramFolder) {
  // Links planted in the program folder, where the restored files go: one at a
  // file's name (to a missing file outside), one at a sub-folder's name.
  struct Caso {
    const char* nombre;
    const char* enlace;
    const char* destino;  // outside: where the link points
    const char* escrito;  // outside: what a copy through the link would make
  };
  const Caso casos[] = {
      {"a file's name", "e/Seyvan/Seyvan_Kovar.exe", "outside/new.exe", "outside/new.exe"},
      {"a sub-folder's name", "e/Seyvan/lang", "outside/dir", "outside/dir/es.txt"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Each row starts from nothing; otherwise the link of the first row would still be in the
    // program folder and could cause the second row's refusal.
    sandbox::RemoveTree(Path("e"));
    sandbox::RemoveTree(Path("outside"));
    // Gives the sub-folder link a real folder to resolve to. The file link is left dangling on
    // purpose: opening it for writing would create outside/new.exe.
    Mk("outside/dir");
    Put("e/SeyvanData/AppData/temp/Seyvan_Kovar.exe", "program");
    Put("e/SeyvanData/AppData/temp/lang/es.txt", "text");
    Mk("e/Seyvan");
    ASSERT_EQ(::symlink(Path(c.destino).c_str(), Path(c.enlace).c_str()), 0);
    // One refused entry is enough to make the whole recovery report failure.
    EXPECT_FALSE(TStorageElementSeyvan_Pocket::BasicRecover("E:/"));
    EXPECT_FALSE(Has(c.escrito));
  }
}

TEST_F(PocketChecksTest, BasicRecoverNeverCopiesAFileOfThePcOntoTheDevice) {
  // A link planted in the folder the program is restored from, naming a file of
  // the PC: the copy would read it and leave the PC's bytes on the device.
  struct Caso {
    const char* nombre;
    const char* enlace;  // in the source, a link to outside/secret.txt
    const char* copia;   // where the restore would put it
  };
  const Caso casos[] = {
      {"a file of the source", "e/SeyvanData/AppData/temp/leak.txt", "e/Seyvan/leak.txt"},
      {"a file of a sub-folder", "e/SeyvanData/AppData/temp/lang/leak.txt", "e/Seyvan/lang/leak.txt"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    sandbox::RemoveTree(Path("e"));
    sandbox::RemoveTree(Path("outside"));
    Put("outside/secret.txt", "SECRET OF THE PC");
    Put("e/SeyvanData/AppData/temp/Seyvan_Kovar.exe", "program");
    Put("e/SeyvanData/AppData/temp/lang/es.txt", "text");
    // Made after the ordinary files because the second row puts its link inside the lang folder,
    // which the line above creates.
    ASSERT_EQ(::symlink(Path("outside/secret.txt").c_str(), Path(c.enlace).c_str()), 0);
    EXPECT_FALSE(TStorageElementSeyvan_Pocket::BasicRecover("E:/"));
    // Checked at the copy's name as well as through the result, since a false return alone would
    // not prove that the bytes stayed off the device.
    EXPECT_FALSE(Has(c.copia));
    // The link's target must also come through unchanged: refusing the link must not remove or
    // empty what it points to.
    EXPECT_EQ(Get("outside/secret.txt"), "SECRET OF THE PC");
  }
}

// ---------------------------------------------------------------- version

TEST_F(PocketChecksTest, VersionAsANumber) {
  struct Caso {
    const char* v;
    int n;
  };
  const Caso casos[] = {{"2.5", 250},
                        {"25", 250},
                        {"251", 251},
                        {"2.5.1", 251},
                        {"v2", 2},
                        {"3.21", 321},
                        {"2.5b", 250},
                        {"", 0},
                        {"abc", 0},
                        {"2.5-1", 0},
                        {"V2", 0},
                        {"9999999999", 0},
                        {"2147483647", INT_MAX},
                        {"2147483648", 0},
                        {"99999999999999999999999", 0},
                        {"0", 0},
                        {"5", 5},
                        {"1.0", 100}};
  TStorageElementSeyvan_Pocket el(nullptr);
  for (const Caso& c : casos) {
    // One element serves all the rows, so a result kept from the previous text would show up as a
    // wrong number here.
    el.soft_version = c.v;
    EXPECT_EQ(el.Version_Programa_100(), c.n) << c.v;
  }
}

// ---------------------------------------------------------------- "update.xml"

struct CasoXml {
  const char* nombre;
  std::string texto;  // empty: no file
  // Tells whether the file was found, not whether it was understood: the rows without markers and
  // past the size limit still expect true.
  bool existe;
  const char* exe;
  const char* from;
  const char* to;
};

// The texts are cut out between fixed markers, not parsed as XML, and backslashes come out as
// forward slashes. In the row with markers out of order the "to" marker comes first, so "from"
// ends up empty and "to" runs up to the closing marker, giving "x<copy from=" followed by a quote
// and y. The longer program name must win over the shorter one it begins with.
TEST_F(PocketChecksTest, UpdateXmlBesideTheProgramFolder) {
  // Closes the "to" value and the element; the line break and tab are part of the text that each
  // complete row ends with.
  const std::string fin = "\"/>\r\n\t</update>";
  const std::vector<CasoXml> casos = {
      {"KovarPlus with a copy", "<update>Seyvan_KovarPlus.exe<copy from=\"\\Storage Card\\Seyvan\" to=\"\\Seyvan" + fin,
       true, "Seyvan_KovarPlus", "/Storage Card/Seyvan", "/Seyvan"},
      {"Kovar", "<update>Seyvan_Kovar.exe<copy from=\"a\\b\" to=\"c\\d" + fin, true, "Seyvan_Kovar", "a/b", "c/d"},
      {"no markers keep the fields", "<update>nothing</update>", true, "keep", "keep-from", "keep-to"},
      {"markers out of order", "<update>\" to=\"x<copy from=\"y" + fin, true, "keep", "", "x<copy from=\"y"},
      {"no file", "", false, "keep", "keep-from", "keep-to"},
      {"past 64 KiB is not read", std::string(70 * 1024, ' ') + "Seyvan_Kovar.exe", true, "keep", "keep-from",
       "keep-to"},
  };
  for (const CasoXml& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Removes the previous row's file, without which the "no file" row would find one.
    sandbox::RemoveTree(Path("e/update.xml"));
    if (!c.texto.empty()) Put("e/update.xml", c.texto);
    TStorageElementSeyvan_Pocket el(nullptr);
    // The file is looked for one level above the folder of gps.ini, which here is E:/update.xml.
    el.gps_ini = TStringNomFitx("E:/Seyvan/gps.ini");
    // The three presets show that a field whose marker is missing keeps its value instead of being
    // cleared.
    el.updatexml_exefile = "keep";
    el.xml_copy_from = "keep-from";
    el.xml_copy_to = "keep-to";
    el.Manage_Update_Xml();
    EXPECT_EQ(el.exist_update_xml, c.existe);
    EXPECT_STREQ(el.updatexml_exefile.nom_total(), c.exe);
    EXPECT_STREQ(el.xml_copy_from.nom_total(), c.from);
    EXPECT_STREQ(el.xml_copy_to.nom_total(), c.to);
  }
}

TEST_F(PocketChecksTest, ResetVariables) {
  TStorageElementSeyvan_Pocket el(nullptr);
  // Puts every field the reset may touch into a non-default state, and is run before each reset so
  // that neither call benefits from the other.
  auto pon = [&el] {
    el.Set_Repairing(true);
    el.Set_Repairing_Update(true);
    el.Set_Repairing_Update_Inside(true);
    el.Set_Updating_From_Repair(true);
    el.Set_Version_Updated(true);
    el.Set_Repairing_Call(true);
    el.Set_Formatting(true);
    el.Set_CheckedDisk(true);
    el.no_news_times = 7;
    el.current_backup_folder = "x";
  };
  pon();
  // With both arguments false the repair, update and format flags and the backup folder are still
  // cleared; the disk check mark and the count of 7 survive.
  el.Reset_Variables(false, false);
  EXPECT_FALSE(el.is_repairing || el.is_repairing_update || el.is_repairing_update_inside ||
               el.is_updating_from_repair || el.is_version_updated || el.is_repairing_call || el.is_formatting);
  EXPECT_TRUE(el.is_checkeddisk);
  EXPECT_EQ(el.no_news_times, 7);
  EXPECT_TRUE(el.current_backup_folder.is_null());
  pon();
  // With both arguments true the two survivors of the first call are cleared as well.
  el.Reset_Variables(true, true);
  EXPECT_FALSE(el.is_checkeddisk);
  EXPECT_EQ(el.no_news_times, 0);
  el.no_news_times = 3;
  el.Reset_No_News_Times();
  EXPECT_EQ(el.no_news_times, 0);
}

// ---------------------------------------------------------------- maintenance

TEST_F(PocketChecksTest, SpeedCamUpdateNeedsAFolder) {
  Put("work/keep.txt", "mine");
  Put("e/Radars/a.cam", "a");
  Put("e/Radars/b.txt", "b");
  char antes[4096];
  ASSERT_NE(::getcwd(antes, sizeof antes), nullptr);
  // The element has no speed camera folder yet. An empty path resolved against the current folder
  // would mean this one, so keep.txt stands where a careless delete would strike.
  ASSERT_EQ(::chdir(Path("work").c_str()), 0);
  TStorageElementSeyvan_Pocket el(nullptr);
  const bool sin_carpeta = el.Click_Command_Popup_Archivo_Update_Speedcams_Seyvan();
  // The old folder is restored before the result is checked, so a failed check cannot leave later
  // tests running inside the sandbox.
  ASSERT_EQ(::chdir(antes), 0);
  EXPECT_FALSE(sin_carpeta);
  EXPECT_EQ(Get("work/keep.txt"), "mine");
  el.dir_radars = "E:/Radars";
  EXPECT_TRUE(el.Click_Command_Popup_Archivo_Update_Speedcams_Seyvan());
  // The folder is emptied whatever the extension of its files, but the folder itself stays.
  EXPECT_FALSE(Has("e/Radars/a.cam"));
  EXPECT_FALSE(Has("e/Radars/b.txt"));
  EXPECT_TRUE(IsDir("e/Radars"));
}

TEST_F(PocketChecksTest, BackupFolderNamesComeFromSafeTexts) {
  TStorageElementSeyvan_Pocket el(nullptr);
  // Each character that could leave the folder or break a path turns into one underscore: "../../"
  // gives six, the colon one, and the "/..\" in the device id four. The length is kept and the
  // name stays a single folder level.
  el.nom.str = "../../Evil:Name";
  el.device_id = "id/..\\x";
  el.soft_version = "2.5";
  TStringNomFitx f;
  ASSERT_TRUE(el.Get_Create_Folder_Backups_Seyvan(f));
  const std::string esperado = Path("docs") + "/Orvela_Backup/______Evil_Name/id____x/";
  EXPECT_EQ(std::string(f.nom_total()), esperado);
  EXPECT_TRUE(IsDir("docs/Orvela_Backup/______Evil_Name/id____x"));
  ASSERT_TRUE(el.Init_Backup_Folder(true));
  const std::string nuevo = el.current_backup_folder.c_str();
  // The version 2.5 appears as the folder "250", below the folder made for the device.
  EXPECT_EQ(nuevo.rfind(esperado + "250/", 0), 0u) << nuevo;
  EXPECT_EQ(nuevo.substr(nuevo.size() - 5), "_all/");
  // Adds up the parts after the device folder: 4 for "250/", 12 for a part whose text is not
  // checked, and 5 for "_all/".
  EXPECT_EQ(nuevo.size(), esperado.size() + 4 + 12 + 5);
}

TEST_F(PocketChecksTest, UserFilesAreCopiedWithoutOverwriting) {
  Put("e/Seyvan/gps.ini", "ini");
  Put("e/Seyvan/gps_old.ini", "old");
  Put("e/Seyvan/gps.default", "def");
  Put("e/Seyvan/map.bin", "map");
  Put("c/backup/gps_old.ini", "there already");
  LogCapture log(6);
  TStorageElementSeyvan_Pocket el(nullptr);
  // False because one matching file already exists at the destination. That file keeps its content
  // and the other match is still copied, so the result means "not everything", not "nothing".
  EXPECT_FALSE(el.Copy_Files(TStringNomFitx("E:/Seyvan"), TStringNomFitx("C:/backup"), "gps*.ini"));
  EXPECT_EQ(Get("c/backup/gps.ini"), "ini");
  EXPECT_EQ(Get("c/backup/gps_old.ini"), "there already");
  EXPECT_FALSE(Has("c/backup/map.bin"));
  EXPECT_TRUE(log.Contains("Error writing C:/backup/gps_old.ini file."));
  // The same folders with a pattern that meets no existing file: the call succeeds, so the earlier
  // failure came from the clash alone.
  EXPECT_TRUE(el.Copy_Files(TStringNomFitx("E:/Seyvan"), TStringNomFitx("C:/backup"), "*.default"));
  EXPECT_EQ(Get("c/backup/gps.default"), "def");
}

TEST_F(PocketChecksTest, UserFilesAreNeverCopiedThroughALink) {
  Put("c/backup/gps.ini", "saved");
  Put("c/backup/gps2.ini", "saved 2");
  Mk("e/Seyvan");
  Mk("outside");
  // The target does not exist, so a test for an existing file that follows links would see a free
  // name and the write would create planted.ini outside.
  ASSERT_EQ(::symlink(Path("outside/planted.ini").c_str(), Path("e/Seyvan/gps.ini").c_str()), 0);
  LogCapture log(6);
  TStorageElementSeyvan_Pocket el(nullptr);
  // The direction is that of a restore, from the PC to the device. The linked name is refused and
  // logged while gps2.ini still arrives.
  EXPECT_FALSE(el.Copy_Files(TStringNomFitx("C:/backup"), TStringNomFitx("E:/Seyvan"), "gps*.ini"));
  EXPECT_FALSE(Has("outside/planted.ini"));
  EXPECT_TRUE(log.Contains("Error writing E:/Seyvan/gps.ini file."));
  EXPECT_EQ(Get("e/Seyvan/gps2.ini"), "saved 2");
}

TEST_F(PocketChecksTest, UserFilesNeverTakeAFileOfThePcThroughALink) {
  // The device's program folder holds a link, at a name the copy takes, to a
  // file of the PC: the backup (and the restore after a repair) would carry it.
  Put("outside/secret.txt", "SECRET OF THE PC");
  Put("e/Seyvan/gps.ini", "ini");
  // Matches the same pattern as the ordinary gps.ini, so the copy does come across it.
  ASSERT_EQ(::symlink(Path("outside/secret.txt").c_str(), Path("e/Seyvan/gps2.ini").c_str()), 0);
  Mk("c/backup");
  LogCapture log(6);
  TStorageElementSeyvan_Pocket el(nullptr);
  EXPECT_FALSE(el.Copy_Files(TStringNomFitx("E:/Seyvan"), TStringNomFitx("C:/backup"), "gps*.ini"));
  EXPECT_EQ(Get("c/backup/gps.ini"), "ini");
  EXPECT_FALSE(Has("c/backup/gps2.ini"));
  EXPECT_TRUE(log.Contains("E:/Seyvan/gps2.ini"));
}

TEST_F(PocketChecksTest, DeletesByFolderNeedAFolder) {
  Put("work/keep.txt", "mine");
  char antes[4096];
  ASSERT_NE(::getcwd(antes, sizeof antes), nullptr);
  ASSERT_EQ(::chdir(Path("work").c_str()), 0);
  TStorageElementSeyvan_Pocket el(nullptr);
  // Needed to reach the folder check: an element that is not SD-only is refused earlier and would
  // prove nothing about empty folders.
  el.Set_Only_SD_Device(true);
  const bool sd = el.Update_SD_Version(TStringNomFitx("E:/source"));
  // With no folder set there is nothing to delete and that counts as success, unlike the other two
  // operations, which report false.
  const bool borra = el.Borra_Datos_Auxiliares();
  TDataPostExecuteCopyFolder vacio;
  TStringErr err;
  const bool del = TStorageElementSeyvan_Pocket::func_delete(&vacio, err, nullptr);
  ASSERT_EQ(::chdir(antes), 0);
  EXPECT_FALSE(sd);
  EXPECT_TRUE(borra);
  EXPECT_FALSE(del);
  EXPECT_EQ(Get("work/keep.txt"), "mine");
}

TEST_F(PocketChecksTest, DeletesByFolderNeverEmptyAUnit) {
  // Spellings of a unit's root that are longer than the unit's own text: each
  // operation that deletes by folder must leave the card as it is.
  const char* raices[] = {"F:/", "F:", "f:\\", "F:/./", "F://", "F:/.//./", "F:/Seyvan/.."};
  // All the spellings resolve to the root of F:, so a check that compares text or length with
  // "F:/" would miss most of them. The path has to be reduced first.
  for (const char* raiz : raices) {
    SCOPED_TRACE(raiz);
    sandbox::RemoveTree(Path("f"));
    Put("f/keep.txt", "root file");
    Put("f/Other/x.txt", "x");
    Put("src/Seyvan_Kovar.exe", "new");
    // The spelling "F:/Seyvan/.." leads to the root only if this folder exists.
    Mk("f/Seyvan");
    TStorageElementSeyvan_Pocket el(nullptr);
    el.dir_radars = raiz;
    // The result is not checked here; what counts is that the card's files survive, which is
    // verified after all three operations have run.
    el.Click_Command_Popup_Archivo_Update_Speedcams_Seyvan();
    el.dir_dest_zip = TStringNomFitx(true, raiz);
    el.Borra_Datos_Auxiliares();
    TDataPostExecuteCopyFolder par;
    par.from = TStringNomFitx(true, raiz);
    TStringErr err;
    EXPECT_FALSE(TStorageElementSeyvan_Pocket::func_delete(&par, err, nullptr));
    EXPECT_EQ(Get("f/keep.txt"), "root file");
    EXPECT_EQ(Get("f/Other/x.txt"), "x");
  }
  // The root of an MTP storage is the device, its storage and nothing more.
  Put("mtp/Trip/Card/keep.txt", "root file");
  Put("mtp/Trip/Card/Radars/a.cam", "a");
  // On MTP the root is two levels deep, device and storage, so a rule that only knows drive
  // letters would take "Card" for an ordinary folder.
  for (const char* raiz : {"WPD:\\Trip\\Card\\/", "WPD:\\Trip\\Card\\.\\"}) {
    SCOPED_TRACE(raiz);
    TStorageElementSeyvan_Pocket el(nullptr);
    el.dir_radars = raiz;
    EXPECT_FALSE(el.Click_Command_Popup_Archivo_Update_Speedcams_Seyvan());
    EXPECT_EQ(Get("mtp/Trip/Card/keep.txt"), "root file");
  }
  {
    TStorageElementSeyvan_Pocket el(nullptr);
    el.dir_radars = "WPD:\\Trip\\Card\\Radars";
    // The counterpart: a real folder below the storage is emptied, which shows that the refusals
    // above are not a refusal of all MTP paths.
    EXPECT_TRUE(el.Click_Command_Popup_Archivo_Update_Speedcams_Seyvan());
    EXPECT_FALSE(Has("mtp/Trip/Card/Radars/a.cam"));
    EXPECT_EQ(Get("mtp/Trip/Card/keep.txt"), "root file");
  }
  // A copy element of "update.xml" that names the card's root through "." is
  // the root: the card is not emptied for an update.
  for (const char* desde : {"\\CARD\\.", "\\CARD\\.\\", "\\CARD\\.\\.", "\\CARD\\\\"}) {
    SCOPED_TRACE(desde);
    sandbox::RemoveTree(Path("f"));
    Put("f/keep.txt", "root file");
    TStorageElementSeyvan_Pocket el(nullptr);
    // The first part of the copy path is matched with this text and replaced by the unit letter,
    // so "\CARD\." stands for "F:/.".
    el.unittype = "CARD";
    el.unitletter = "F";
    el.gps_ini = TStringNomFitx("F:/Seyvan/gps.ini");
    el.Set_Only_SD_Device(true);
    el.xml_copy_from = desde;
    EXPECT_FALSE(el.Update_SD_Version(TStringNomFitx(Path("src").c_str())));
    EXPECT_EQ(Get("f/keep.txt"), "root file");
    // A refused update must not leave the element marked as updated.
    EXPECT_FALSE(el.is_version_updated);
  }
}

TEST_F(PocketChecksTest, UpdateOfAnSdOnlyDevice) {
  Put("src/Seyvan_Kovar.exe", "new");
  Put("f/Seyvan/old.txt", "old");
  Put("f/Install_2/path.xml", "<X><ISDELFLASH VAL=\"0\"/></X>");
  TStorageElementSeyvan_Pocket el(nullptr);
  el.unittype = "CARD";
  el.unitletter = "F";
  el.gps_ini = TStringNomFitx("F:/Seyvan/gps.ini");
  // Resolves to F:/Seyvan through the unit type and letter set above; this is the folder that gets
  // replaced.
  el.xml_copy_from = "\\CARD\\Seyvan";
  EXPECT_FALSE(el.Update_SD_Version(TStringNomFitx(Path("src").c_str())));  // not an SD-only device
  el.Set_Only_SD_Device(true);
  // The destination is emptied before the new files are copied, which is why old.txt is gone
  // afterwards.
  ASSERT_TRUE(el.Update_SD_Version(TStringNomFitx(Path("src").c_str())));
  EXPECT_TRUE(el.is_version_updated);
  EXPECT_EQ(Get("f/Seyvan/Seyvan_Kovar.exe"), "new");
  EXPECT_FALSE(Has("f/Seyvan/old.txt"));
  // A copy element naming the card's root empties nothing.
  el.xml_copy_from = "\\CARD\\";
  // Cleared by hand because the successful update above left it set.
  el.is_version_updated = false;
  EXPECT_FALSE(el.Update_SD_Version(TStringNomFitx(Path("src").c_str())));
  EXPECT_TRUE(Has("f/Install_2/path.xml"));
  // Finds Install_2/path.xml on the unit of gps.ini and changes the flag from 0 to 1. The second
  // call returns false because no 0 is left to change.
  EXPECT_TRUE(el.Manage_Path_Xml());
  EXPECT_EQ(Get("f/Install_2/path.xml"), "<X><ISDELFLASH VAL=\"1\"/></X>");
  EXPECT_FALSE(el.Manage_Path_Xml());
}

TEST_F(PocketChecksTest, TheInstallFlagIsNeverWrittenThroughALink) {
  const std::string xml = "<X><ISDELFLASH VAL=\"0\"/></X>";
  struct Caso {
    const char* nombre;
    const char* enlace;   // on the card
    const char* destino;  // outside: where it points
    const char* archivo;  // outside: the file a write through the link changes
  };
  const Caso casos[] = {
      {"the folder is a link", "f/Install_2", "outside/Install_2", "outside/Install_2/path.xml"},
      {"the file is a link", "f/Install_2/path.xml", "outside/path.xml", "outside/path.xml"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    sandbox::RemoveTree(Path("f"));
    sandbox::RemoveTree(Path("outside"));
    // The target holds a valid flag set to 0, so a write that followed the link would succeed and
    // change it visibly.
    Put(c.archivo, xml);
    Mk("f/Install_2");
    // Frees the name for the link. In the first row this removes the Install_2 folder just made;
    // in the second there is nothing to remove and the folder stays as the link's parent.
    sandbox::RemoveTree(Path(c.enlace));
    ASSERT_EQ(::symlink(Path(c.destino).c_str(), Path(c.enlace).c_str()), 0);
    TStorageElementSeyvan_Pocket el(nullptr);
    el.gps_ini = TStringNomFitx("F:/Seyvan/gps.ini");
    EXPECT_FALSE(el.Manage_Path_Xml());
    // The content is compared as well, since a write through the link could happen even if the
    // call returned false.
    EXPECT_EQ(Get(c.archivo), xml);
  }
}

TEST_F(PocketChecksTest, StatusReportPaths) {
  TStorageElementSeyvan_Pocket el(nullptr);
  el.prg_dir = "E:/Seyvan";
  el.dirs_maps = "E:/Maps/";
  el.dir_data = "E:/Data";
  el.product = product_Model2;
  // Builds the report's paths from the program folder, and the list of folders to show by joining
  // the map and data folders with a comma, keeping the closing slash of the first.
  el.Read_Datos_Create_Status_Report_Seyvan();
  EXPECT_STREQ(el.nom_app_log_path.nom_total(), "E:/Seyvan/orvela_log.txt");
  EXPECT_STREQ(el.nom_app_log_old_path.nom_total(), "E:/Seyvan/orvela_log.OLD");
  EXPECT_STREQ(el.dirs_tolist.nom_total(), "E:/Maps/,E:/Data");
  EXPECT_STREQ(el.report_seyvanloader_path.nom_total(), "E:/Seyvan/Report_SeyvanLoader.txt");
  EXPECT_STREQ(el.default_cjt_path.nom_total(), "E:/Seyvan/default.cjt");
  el.product = product_iPhone;
  // Run again on the same element: the log names depend on the product and must replace the ones
  // left by the first call.
  el.Read_Datos_Create_Status_Report_Seyvan();
  EXPECT_STREQ(el.nom_app_log_path.nom_total(), "E:/Seyvan/orvela.log");
  EXPECT_STREQ(el.nom_app_log_old_path.nom_total(), "E:/Seyvan/orvela.OLD");
}

}  // namespace
