/*
 * Checks the settings store from both ends: what a TConfig answers, and what bytes it leaves in
 * StorageElements.ini. Most tests open a store on a sandbox file, assign or read settings, flush
 * or destroy the store, then compare the file or open a second store on it. The program,
 * application-data, temp and documents folders are static settings that the fixture points into
 * the sandbox before a store is opened, because defaults, macros and fallback folders are worked
 * out from them. Password tests also depend on a per-user key file, found through XDG_CONFIG_HOME.
 */
#include "TConfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "TFitxUtils.h"
#include "TIniManager.h"
#include "TStringNomFitx.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "platform/protect.h"
#include "platform/registry.h"

namespace {

// The UTF-8 byte order mark. A file made by the store starts with it, while an existing file
// without one is not given one just by being read and flushed.
const std::string kBOM = "\xEF\xBB\xBF";

// The time handed to TIniManager through RelojPrueba. SetUp puts it back to the same value for
// each test and no test moves it, so results do not depend on the real clock.
double g_now = 0.0;
double RelojPrueba() { return g_now; }

// Gives each test its own folders, clock and key location. The paths and the clock are static, so
// they outlive a test: SetUp must set them again each time, and a test that changes one affects
// the stores it uses afterwards.
class ConfigTest : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    g_now = 1700000000.0;
    TIniManager::SetReloj(RelojPrueba);
    // The parent "appdata" is listed before "appdata/temp", so it is there when the child is made.
    for (const char* d : {"prog", "appdata", "appdata/temp", "docs"})
      TFitxUtils::Crea_Carpeta(TStringNomFitx(Path(d).c_str()), false, nullptr);
    TStringNomFitx::Set_this_Path_Exe(Path("prog/SeyvanDownloader").c_str());
    TStringNomFitx::Set_this_Path_de_AppData(Path("appdata").c_str(), false);
    TStringNomFitx::Set_this_Path_Temp((Path("appdata/temp") + "/").c_str());
    TStringNomFitx::Set_this_Path_MyDocuments(Path("docs").c_str());
    // With no main program folder, $(OrvelaApp) has nothing to stand for; a test that needs it
    // sets the folder before opening its store.
    TStringNomFitx::Set_this_Path_Main_App("");
    // The key that seals passwords lies below this folder, so each test makes its own key and does
    // not touch the one of the user who runs the tests.
    xdg_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Path("xdg").c_str());
  }
  void TearDown() override {
    // The variable goes back to its old value while the sandbox still stands, before the base
    // class ends it.
    xdg_.reset();
    TStringNomFitx::Set_this_Path_Main_App("");
    TIniManager::SetReloj(nullptr);
    SandboxedTest::TearDown();
  }

  std::string IniPath() const { return Path("appdata/StorageElements.ini"); }

  // Opens a store on the sandbox file. A non-empty text replaces the file first; without a text
  // the file stays as it is, so a second Store() in a test reads back what the first one wrote.
  std::unique_ptr<TConfig> Store(const std::string& text = "") {
    if (!text.empty()) {
      EXPECT_TRUE(sandbox::WriteFile(IniPath(), text));
    }
    auto c = std::make_unique<TConfig>();
    c->Init();
    return c;
  }

  std::unique_ptr<ScopedEnv> xdg_;
};

// ---------------------------------------------------------------- defaults

TEST_F(ConfigTest, DefaultsFromAnEmptyFile) {
  auto c = Store();
  EXPECT_STREQ(c->fitx_ini.c_str(), IniPath().c_str());
  EXPECT_STREQ(c->Conn_iPhone_IP.c_str(), "");
  EXPECT_STREQ(c->Conn_iPhone_Passw.c_str(), "");
  EXPECT_FALSE(static_cast<bool>(c->Conn_iPhone_Bonjour));
  EXPECT_EQ(static_cast<int>(c->selec_dir_multifolder), 0);
  EXPECT_EQ(static_cast<int>(c->num_idioma), 0);
  EXPECT_EQ(static_cast<int>(c->Level_New_Version), 2);
  EXPECT_STREQ(c->dir_tracks_movingmap.c_str(), ".");
  EXPECT_STREQ(c->dir_fonts_extended.c_str(), "$(OrvelaMyDocs)\\AppData");
  EXPECT_STREQ(c->dir_downloads.c_str(), ".");
  EXPECT_STREQ(c->dir_POIs.c_str(), "");
  // The cast reads the setting itself, which has the default ".". The c_str() of a list shows its
  // loaded entries instead, which is why dirs_maps gives an empty text below.
  EXPECT_STREQ(static_cast<DString>(c->dirs_data).c_str(), ".");
  EXPECT_STREQ(c->dirs_maps.c_str(), "");
  EXPECT_STREQ(c->MyGPSs[0], "");
  EXPECT_EQ(c->RecentsT.Numero(), 0);
  // Null and not merely empty: this folder gets its value in Crea_Carpetas, as does the size of
  // RecentsT.
  EXPECT_TRUE(c->dir__icons.is_null());
  // Reading defaults writes nothing: the file stays the empty one the store made.
  c->Flush();
  EXPECT_EQ(sandbox::ReadFile(IniPath()), kBOM);
}

// Compares the whole file, so it fixes section names, key names and order. Sections stand in the
// order they were first assigned, and a later key joins its section: MyGPSs is set after
// dirs_tracks but is written under [General], ahead of [Directorios].
TEST_F(ConfigTest, SettingsUseTheirSectionsAndKeys) {
  auto c = Store();
  c->Conn_iPhone_IP = "192.168.1.20";
  c->Conn_iPhone_Bonjour = true;
  c->selec_dir_multifolder = 2;
  c->num_idioma = 3;
  c->Level_New_Version = 1;
  c->dir_go_amazon = "/data/amazon";
  c->dirs_tracks = "/t1";
  c->MyGPSs.Set(0, "Unit A");
  c->Flush();
  EXPECT_EQ(sandbox::ReadFile(IniPath()),
            kBOM +
                "\r\n[StorageElements]\r\nConn_iPhone_IP=192.168.1.20\r\nConn_iPhone_Bonjour=1\r\n"
                "selec_dir_multifolder=2\r\nnum_idioma=3\r\nLevel_New_Version=1\r\n"
                "[General]\r\ndir_go_amazon=/data/amazon\r\nMyGPSs=Unit A\r\n"
                "[Directorios]\r\nVuelos=/t1\r\n");
  // The two track lists share one key.
  auto d = Store();
  EXPECT_STREQ(static_cast<DString>(d->dirs__tracks).c_str(), "/t1");
  EXPECT_STREQ(static_cast<DString>(d->dirs_tracks).c_str(), "/t1");
}

// ---------------------------------------------------------------- folders

TEST_F(ConfigTest, OneFolderIsStoredEncoded) {
  const std::string prog = Path("prog");
  // Must be set before the folder is assigned, since encoding replaces this leading path by its
  // macro: prog + "/Radars" becomes "$(OrvelaApp)/Radars". "/elsewhere/POI" lies under no such
  // folder and is stored as given.
  TStringNomFitx::Set_this_Path_Main_App(prog.c_str());
  auto c = Store();
  c->dir_SpeedCams = (prog + "/Radars").c_str();
  c->dir_POIs = "/elsewhere/POI";
  c->Flush();
  EXPECT_EQ(sandbox::ReadFile(IniPath()),
            kBOM + "\r\n[Directorios]\r\nSpeedCams2=$(OrvelaApp)/Radars\r\nPOIs=/elsewhere/POI\r\n");
  EXPECT_STREQ(c->dir_SpeedCams.GetEncodedValue().c_str(), "$(OrvelaApp)/Radars");
  EXPECT_STREQ(c->dir_SpeedCams.c_str(), (prog + "/Radars").c_str());

  // The file holds only the macro, so the second store gets the full path by decoding it against
  // the current program folder.
  auto d = Store();
  EXPECT_STREQ(d->dir_SpeedCams.GetDecodedValue().c_str(), (prog + "/Radars").c_str());
  EXPECT_STREQ(static_cast<DString>(d->dir_POIs).c_str(), "/elsewhere/POI");

  // A copy takes the stored form.
  d->dir_temp = d->dir_SpeedCams;
  EXPECT_STREQ(d->dir_temp.GetEncodedValue().c_str(), "$(OrvelaApp)/Radars");
}

TEST_F(ConfigTest, FolderListSplitsAtSemicolonsOutsideQuotes) {
  auto c = Store();
  // The semicolon inside the quotes does not split, and the empty item between ";;" is dropped,
  // which leaves three entries. The quotes stay part of the second entry, so joining the entries
  // gives a text that splits the same way again.
  c->dirs_maps = "/maps/one;\"/maps/x;y\";;/maps/three";
  ASSERT_EQ(c->dirs_maps.vec.Numero(), 3);
  EXPECT_STREQ(c->dirs_maps.vec[1].c_str(), "\"/maps/x;y\"");
  EXPECT_STREQ(c->dirs_maps.c_str(), "/maps/one;\"/maps/x;y\";/maps/three");
  EXPECT_STREQ(c->GetDirMapas(false).c_str(), "/maps/one");
  EXPECT_STREQ(c->GetDirMapas(true).c_str(), "/maps/one;\"/maps/x;y\";/maps/three");
  c->Flush();
  EXPECT_EQ(sandbox::ReadFile(IniPath()), kBOM + "\r\n[Directorios]\r\nMaps6=/maps/one;\"/maps/x;y\";/maps/three\r\n");

  // A fresh store does not load the list by itself during a run...
  auto d = Store();
  EXPECT_STREQ(d->dirs_maps.c_str(), "");
  EXPECT_STREQ(d->GetDirMapas(false).c_str(), "");
  // ...until the value is read through the plain setting.
  EXPECT_STREQ(static_cast<DString>(d->dirs_maps).c_str(), "/maps/one;\"/maps/x;y\";/maps/three");
  // The cast above did more than return the text: it also filled the entries, so c_str() now
  // answers in full.
  EXPECT_EQ(d->dirs_maps.vec.Numero(), 3);
  EXPECT_STREQ(d->dirs_maps.c_str(), "/maps/one;\"/maps/x;y\";/maps/three");
}

// A list can be given a text that points into one of its own entries (keep one
// folder of the list): the text is taken before the old entries go.
TEST_F(ConfigTest, FolderListTakesATextFromItsOwnEntries) {
  auto c = Store();
  struct Caso {
    const char* lista;
    int entrada;
    const char* queda;
  };
  const Caso casos[] = {
      {"/maps/a;/maps/b;/maps/c", 1, "/maps/b"}, {"/maps/a;/maps/b", 0, "/maps/a"}, {"/only", 0, "/only"}};
  for (const Caso& k : casos) {
    c->dirs_maps = k.lista;
    c->dirs_maps = c->dirs_maps.vec[k.entrada].c_str();
    ASSERT_EQ(c->dirs_maps.vec.Numero(), 1) << k.lista;
    EXPECT_STREQ(c->dirs_maps.c_str(), k.queda) << k.lista;
    // The entries and the text of the base setting are read by different calls, so both are
    // checked: after the assignment they must agree on the one folder kept.
    EXPECT_STREQ(c->dirs_maps.TstringConfig::cc_str(), k.queda) << k.lista;
  }
  // The same through the folder getter's copy and through the stored text.
  c->dirs_data = "/d1;/d2";
  c->dirs_data = c->dirs_data.vec[1].GetEncodedValue();
  EXPECT_STREQ(c->GetDirData(true).c_str(), "/d2");
  c->dirs_data = "/d1;/d2";
  c->dirs_data.SetValorStr(c->dirs_data.vec[0].TstringConfig::cc_str(), true);
  EXPECT_STREQ(c->GetDirData(true).c_str(), "/d1");
}

// Before any assignment the getters answer null. Once dirs_data is set, the track, waypoint, route
// and download getters fall back to it because their own lists are unset. The map getter has no
// such fallback and stays empty.
TEST_F(ConfigTest, FolderGetters) {
  auto c = Store();
  EXPECT_TRUE(c->GetDirData(false).is_null());
  EXPECT_TRUE(c->GetDirMapas(false).is_null());
  EXPECT_TRUE(c->GetDirMusic(true).is_null());
  c->dirs_data = "/d1;/d2";
  c->dir_music = "/m1";
  struct Caso {
    DString valor;
    const char* esperado;
  };
  const Caso casos[] = {
      {c->GetDirData(false), "/d1"},      {c->GetDirData(true), "/d1;/d2"},  {c->GetDirTracks(false), "/d1"},
      {c->GetDirWpts(false), "/d1"},      {c->GetDirRutas(true), "/d1;/d2"}, {c->GetDirDownloads(false), "/d1"},
      {c->GetDirTrackRutas(), "/d1;/d2"}, {c->GetDirMusic(false), "/m1"},    {c->GetDirMapas(true), ""},
  };
  // Null and empty count as the same here, since the table only asks which folder is given.
  for (const Caso& k : casos) EXPECT_STREQ(k.valor.is_null() ? "" : k.valor.c_str(), k.esperado);
}

TEST_F(ConfigTest, ListInitAndMainFolder) {
  auto c = Store("[Directorios]\r\nData4= /d1 ; /d2/sub \r\n");
  // Loads the list from the file without going through the cast. The blanks around each entry are
  // removed: " /d1 " becomes "/d1".
  c->dirs_data.Init(false);
  ASSERT_EQ(c->dirs_data.vec.Numero(), 2);
  EXPECT_STREQ(c->dirs_data.vec[0].c_str(), "/d1");
  EXPECT_STREQ(c->dirs_data.vec[1].c_str(), "/d2/sub");
  TStringNomFitx main;
  // Looks for the list entry that the file lies under, at any depth, and hands back that entry.
  // "/d22/a.map" shares its first characters with "/d2/sub" but lies below no entry, so the answer
  // is false.
  EXPECT_TRUE(c->dirs_data.GetConfigMainFolder(TStringNomFitx("/d2/sub/maps/a.map"), main));
  EXPECT_STREQ(main.str.c_str(), "/d2/sub");
  EXPECT_FALSE(c->dirs_data.GetConfigMainFolder(TStringNomFitx("/d22/a.map"), main));
}

// The radar getter uses the configured folder only when it exists, is not "." and the flag is
// true; otherwise it gives "Radars" in the temp folder. The POI getter falls back to
// SeyvanData/POI beside the program for "." and for an empty value. Both return the folder and
// also leave it in out.
TEST_F(ConfigTest, RadarAndPoiFoldersFallBack) {
  auto c = Store();
  DString out;
  const std::string radars_temp = Path("appdata/temp") + "/Radars";
  // The default "." is not the working folder.
  EXPECT_STREQ(c->dir_SpeedCams.c_str(), ".");
  EXPECT_STREQ(c->GetDirRadars(out, true).c_str(), radars_temp.c_str());
  EXPECT_STREQ(out.c_str(), radars_temp.c_str());
  c->dir_POIs = ".";
  EXPECT_STREQ(c->GetDirPOIs(out).c_str(), (Path("prog") + "/SeyvanData/POI").c_str());
  c->dir_POIs = "";
  c->dir_SpeedCams = Path("missing").c_str();
  EXPECT_STREQ(c->GetDirRadars(out, true).c_str(), radars_temp.c_str());
  c->dir_SpeedCams = Path("docs").c_str();
  EXPECT_STREQ(c->GetDirRadars(out, true).c_str(), Path("docs").c_str());
  // With false the temp folder is given although the configured folder exists.
  EXPECT_STREQ(c->GetDirRadars(out, false).c_str(), radars_temp.c_str());

  EXPECT_STREQ(c->GetDirPOIs(out).c_str(), (Path("prog") + "/SeyvanData/POI").c_str());
  c->dir_POIs = Path("docs").c_str();
  EXPECT_STREQ(c->GetDirPOIs(out).c_str(), Path("docs").c_str());

  DString docs;
  // The path is filled in even though the answer is false: the result tells whether the folder
  // exists, and it turns true once the folder is made.
  EXPECT_FALSE(c->GetDirMyDocs(docs));
  EXPECT_STREQ(docs.c_str(), (Path("docs") + "/Orvela").c_str());
  TFitxUtils::Crea_Carpeta(TStringNomFitx(docs.c_str()), false, nullptr);
  EXPECT_TRUE(c->GetDirMyDocs(docs));
}

// Without a documents folder (no home) there is no "Orvela" folder to stand for:
// the documents macro is left as it is rather than becoming "/Orvela".
TEST_F(ConfigTest, NoDocumentsFolderLeavesTheDocumentsMacro) {
  // Both the home variable and the documents path are emptied, so that no documents folder can be
  // worked out from either.
  ScopedEnv sin_home("HOME", "");
  TStringNomFitx::Set_this_Path_MyDocuments("");
  auto c = Store();
  // The old text shows that a failed call clears its output instead of leaving it untouched.
  DString docs("stale");
  EXPECT_FALSE(c->GetDirMyDocs(docs));
  EXPECT_TRUE(docs.is_null());
  TStringNomFitx sub("stale");
  EXPECT_FALSE(c->GetDirMyDocs(sub, "Orvela"));
  EXPECT_TRUE(sub.str.is_null());
  EXPECT_TRUE(c->GetMacroRealDir(11).is_null());
  TStringNomFitx p("$(OrvelaMyDocs)/AppData");
  EXPECT_FALSE(c->Decodifica_MacrosOrvela(p));
  EXPECT_STREQ(p.str.c_str(), "$(OrvelaMyDocs)/AppData");
}

// ---------------------------------------------------------------- macros

TEST_F(ConfigTest, MacroTable) {
  // Each row gives a text, whether decoding reports a change, and the result. A macro counts only
  // at the start of the text and in its exact case, and backslashes after a decoded macro come out
  // as slashes. When its folder is unknown, as for the unset track and map lists or the empty main
  // program folder, the text stays whole and the answer is false.
  auto c = Store();
  // An existing folder is needed here; otherwise $(OrvelaRadars) would fall back to the temp
  // folder and could not be told from $(OrvelaRadarsDownload).
  c->dir_SpeedCams = Path("docs").c_str();
  const std::string exe = Path("prog");
  const std::string app = Path("appdata");
  struct Caso {
    std::string entrada;
    bool cambia;
    std::string salida;
  };
  const Caso casos[] = {
      {"$(OrvelaSymbols)/a.png", true, exe + "/symbols/a.png"},
      {"$(Orvela)/a.txt", true, exe + "/a.txt"},
      {"$(OrvelaData)\\sub\\f.txt", true, app + "/sub/f.txt"},
      {"$(OrvelaPOIs)/x.poi", true, exe + "/SeyvanData/POI/x.poi"},
      {"$(OrvelaRadars)/r.dat", true, Path("docs") + "/r.dat"},
      {"$(OrvelaRadarsDownload)/r.dat", true, app + "/temp/Radars/r.dat"},
      {"$(OrvelaMyDocs)/AppData", true, Path("docs") + "/Orvela/AppData"},
      {"$(OrvelaAppMain)/x", false, "$(OrvelaAppMain)/x"},
      {"$(SystemDownloads)/x", false, "$(SystemDownloads)/x"},
      {"$(OrvelaTracks)/t.gpx", false, "$(OrvelaTracks)/t.gpx"},
      {"$(OrvelaMaps)/m", false, "$(OrvelaMaps)/m"},
      {"$(orveladata)/x", false, "$(orveladata)/x"},
      {"/plain/$(OrvelaData)/x", false, "/plain/$(OrvelaData)/x"},
      {"", false, ""},
  };
  for (const Caso& k : casos) {
    TStringNomFitx p(k.entrada.c_str());
    EXPECT_EQ(c->Decodifica_MacrosOrvela(p), k.cambia) << k.entrada;
    EXPECT_STREQ(p.str.is_null() ? "" : p.str.c_str(), k.salida.c_str()) << k.entrada;
  }

  // An index outside the table, 15 or -1, gives a null folder, and the text for 15 is empty.
  EXPECT_TRUE(c->GetMacroRealDir(15).is_null());
  EXPECT_TRUE(c->GetMacroRealDir(-1).is_null());
  EXPECT_STREQ(c->GetMacroText(15), "");
  EXPECT_STREQ(c->GetMacroRealDir(14).c_str(), c->GetMacroRealDir(2).c_str());
  EXPECT_STREQ(c->GetMacroRealDir(0).c_str(), (exe + "/symbols").c_str());
}

TEST_F(ConfigTest, ListMacrosFollowTheListsAssignedInTheRun) {
  auto c = Store();
  c->dirs_data = "/d1;/d2";
  // The first entry ends in a slash and the text after the macro starts with one; the result holds
  // a single slash, "/maps/a/x.map".
  c->dirs_maps = "/maps/a/;/maps/b";
  DString t("$(OrvelaTracks)/t.gpx");
  EXPECT_TRUE(c->Decodifica_MacrosOrvela(t));
  EXPECT_STREQ(t.c_str(), "/d1/t.gpx");
  DString m("$(OrvelaMaps)/x.map");
  EXPECT_TRUE(c->Decodifica_MacrosOrvela(m));
  EXPECT_STREQ(m.c_str(), "/maps/a/x.map");
  // No download folder is set, so the macro takes the first data folder. Nothing follows the
  // macro, and no slash is added.
  DString d("$(OrvelaDownloads)");
  EXPECT_TRUE(c->Decodifica_MacrosOrvela(d));
  EXPECT_STREQ(d.c_str(), "/d1");
}

// ---------------------------------------------------------------- password

TEST_F(ConfigTest, PasswordIsSealedInTheFileAndNeverLogged) {
  const char* kSecreto = "s3cret-Pass!";
  LogCapture log(8);
  {
    // The block has no Flush: the store is destroyed at its end, and that alone must write the
    // password to the file read next.
    auto c = Store();
    c->Conn_iPhone_Passw = kSecreto;
    EXPECT_STREQ(c->Conn_iPhone_Passw.c_str(), kSecreto);
  }
  const std::string fichero = sandbox::ReadFile(IniPath());
  EXPECT_EQ(fichero.find(kSecreto), std::string::npos);
  EXPECT_NE(fichero.find(std::string("Conn_iPhone_Password=") + plat::kProtectedMarker), std::string::npos);
  auto d = Store();
  EXPECT_STREQ(d->Conn_iPhone_Passw.c_str(), kSecreto);
  // Every way of assigning goes through the sealing.
  d->Conn_iPhone_Passw = std::string("second-Pass");
  d->Flush();
  EXPECT_EQ(sandbox::ReadFile(IniPath()).find("second-Pass"), std::string::npos);
  EXPECT_STREQ(Store()->Conn_iPhone_Passw.c_str(), "second-Pass");
  // Proves that the assignment was logged, with its value hidden. Without this, the search below
  // would also pass on an empty log.
  EXPECT_TRUE(log.Contains("[StorageElements].Conn_iPhone_Password = <hidden"));
  for (const std::string& l : log.Lines()) {
    EXPECT_EQ(l.find(kSecreto), std::string::npos) << l;
    EXPECT_EQ(l.find("second-Pass"), std::string::npos) << l;
  }
}

TEST_F(ConfigTest, PasswordReadsPlainAndRefusesWhatDoesNotOpen) {
  {
    auto c = Store("[StorageElements]\r\nConn_iPhone_Password=plain-old\r\n");
    EXPECT_STREQ(c->Conn_iPhone_Passw.c_str(), "plain-old");
  }
  std::string sellado;
  ASSERT_TRUE(plat::ProtectForUser("real-one", &sellado));
  // One character of the sealed text changed.
  std::string tocado = sellado;
  char& ultimo = tocado[tocado.size() - 2];
  // An 'A' becomes 'B' and anything else becomes 'A', so the character differs whatever it was.
  ultimo = ultimo == 'A' ? 'B' : 'A';
  LogCapture log(8);
  {
    auto c = Store("[StorageElements]\r\nConn_iPhone_Password=" + tocado + "\r\n");
    EXPECT_STREQ(c->Conn_iPhone_Passw.c_str(), "");
  }
  EXPECT_TRUE(log.Contains("does not open"));
  // The damaged text must stay out of the log too, even though the refusal itself is logged.
  for (const std::string& l : log.Lines()) EXPECT_EQ(l.find(tocado), std::string::npos) << l;
  // Another user's key: a value sealed under another key file.
  std::string ajeno;
  {
    // The other key folder applies only inside this block; the stores opened afterwards use the
    // fixture's key again, which cannot open this value.
    ScopedEnv otro("XDG_CONFIG_HOME", Path("xdg-other").c_str());
    ASSERT_TRUE(plat::ProtectForUser("someone-else", &ajeno));
  }
  {
    auto c = Store("[StorageElements]\r\nConn_iPhone_Password=" + ajeno + "\r\n");
    EXPECT_STREQ(c->Conn_iPhone_Passw.c_str(), "");
  }
  // The sealed value of this user opens.
  auto c = Store("[StorageElements]\r\nConn_iPhone_Password=" + sellado + "\r\n");
  EXPECT_STREQ(c->Conn_iPhone_Passw.c_str(), "real-one");
}

// A key file that others could read is not used: nothing is sealed with it, nothing
// stored in the clear, and the log says why.
TEST_F(ConfigTest, PasswordIsNotStoredWithAKeyFileOthersCanRead) {
  std::string sellado;
  ASSERT_TRUE(plat::ProtectForUser("first", &sellado));  // makes the key file
  ASSERT_EQ(chmod((plat::RegistryUserFolder() + "/user.key").c_str(), 0644), 0);
  LogCapture log(8);
  {
    auto c = Store();
    c->Conn_iPhone_Passw = "s3cret-Pass!";
  }
  // The key name itself must be missing, so neither a plain value nor an empty entry was written.
  EXPECT_EQ(sandbox::ReadFile(IniPath()).find("Conn_iPhone_Password="), std::string::npos);
  EXPECT_TRUE(log.Contains("the value is not stored (the key file"));
  EXPECT_TRUE(log.Contains("is not a private file of this user (mode 0644)"));
  for (const std::string& l : log.Lines()) EXPECT_EQ(l.find("s3cret-Pass!"), std::string::npos) << l;
}

// ---------------------------------------------------------------- hand-edited file

TEST_F(ConfigTest, HandEditedFileGetsTheStoreRules) {
  // The odd lines cover a key without "=", a number that is no number, a very long value and a
  // quote that is never closed. The first two give the defaults 2 and 0, and the long value is
  // read whole. The open quote runs to the end of the line, so Maps6 splits into "/a" and one
  // entry holding the rest.
  const std::string largo(100000, 'v');
  const std::string texto = "[StorageElements]\r\nLevel_New_Version\r\nnum_idioma=abc\r\nConn_iPhone_IP=" + largo +
                            "\r\n[Directorios]\r\nMaps6=/a;\"/b;/c\r\n";
  auto c = Store(texto);
  EXPECT_EQ(static_cast<int>(c->Level_New_Version), 2);
  EXPECT_EQ(static_cast<int>(c->num_idioma), 0);
  EXPECT_EQ(std::string(c->Conn_iPhone_IP.c_str()), largo);
  EXPECT_STREQ(static_cast<DString>(c->dirs_maps).c_str(), "/a;\"/b;/c");
  ASSERT_EQ(c->dirs_maps.vec.Numero(), 2);
  EXPECT_STREQ(c->dirs_maps.vec[1].c_str(), "\"/b;/c");
  c->Flush();
  // Destroying the store is a second chance to write. Nothing was assigned, so the file must still
  // match byte for byte, odd lines included.
  c.reset();
  EXPECT_EQ(sandbox::ReadFile(IniPath()), texto);
}

// ---------------------------------------------------------------- default folders

TEST_F(ConfigTest, DefaultFolderForADotSetting) {
  auto c = Store();
  // The setting is still ".", so the folder is made and its path stored with a closing slash. Here
  // 3 places it below the application-data folder; the call with 4 further down places its folder
  // below temp.
  c->Crea_Carpeta_si_Punto(c->dir_downloads, "downloads", 3);
  const std::string dl = Path("appdata") + "/downloads/";
  EXPECT_STREQ(c->dir_downloads.c_str(), dl.c_str());
  EXPECT_TRUE(sandbox::Exists(dl));
  // A set value stays.
  c->Crea_Carpeta_si_Punto(c->dir_downloads, "other", 4);
  EXPECT_STREQ(c->dir_downloads.c_str(), dl.c_str());
  // A folder setting keeps its value; only the folder is made.
  c->Crea_Carpeta_si_Punto(c->dir_temp, "scratch", 4);
  EXPECT_STREQ(c->dir_temp.c_str(), ".");
  EXPECT_TRUE(sandbox::Exists(Path("appdata/temp") + "/scratch"));
}

TEST_F(ConfigTest, CreaCarpetasGivesDotSettingsTheirFolders) {
  auto c = Store("[Directorios]\r\ndir_maps_inst1=/inst/maps\r\n");
  // GetDirMyDocs answers true only when this folder exists, and the default folders expected below
  // lie inside it, so it is made before Crea_Carpetas runs.
  TFitxUtils::Crea_Carpeta(TStringNomFitx((Path("docs") + "/Orvela").c_str()), false, nullptr);
  c->Crea_Carpetas(false);
  const std::string orvela = Path("docs") + "/Orvela/";
  EXPECT_STREQ(c->dir_mapas_old.c_str(), (orvela + "maps/").c_str());
  EXPECT_STREQ(c->dir_downloads.c_str(), (orvela + "downloads/").c_str());
  EXPECT_STREQ(c->GetDirData(false).c_str(), (orvela + "data/").c_str());
  // The folder read from dir_maps_inst1 is added behind the default map folder, and its own
  // setting is then emptied, so it is held in one place only.
  EXPECT_STREQ(c->dirs_maps.c_str(), (orvela + "maps/;/inst/maps").c_str());
  EXPECT_STREQ(c->dirs_mapas_inst1.c_str(), "");
  EXPECT_STREQ(c->dir_icons_balizas_tot.c_str(), (Path("prog") + "/symbols/").c_str());
  EXPECT_STREQ(c->dir__icons.c_str(), (Path("prog") + "/symbols/IconsPlay").c_str());
  EXPECT_EQ(c->RecentsT.Numero(), 8);
  EXPECT_TRUE(sandbox::Exists(orvela + "waypoints"));
  EXPECT_TRUE(sandbox::Exists(Path("appdata") + "/temp/cache"));
}

}  // namespace
