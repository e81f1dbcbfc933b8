/*
 * Exercises the settings store TConfiguracion and the typed settings bound to it, on real files in
 * a sandbox. A typical case writes an ini text, opens a store on it, binds settings by section and
 * key, and then checks the typed value, the raw text in the store and, after Flush, the bytes on
 * disk. Settings read their key on first use and pass real changes to the store, whose
 * IniManager->modificat tells whether a change is pending. The same store class is also run over
 * the registry and private-profile back ends. Settings enter and leave the store's list, so each
 * store is declared before its settings and outlives them.
 */
#include "TConfiguracion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TColorIG.h"
#include "TFitxUtils.h"
#include "TIniManager.h"
#include "TRegEditOrvel.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "TcolorConfig.h"
#include "TfloatConfig.h"
#include "Warning_Orvela.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "platform/privateprofile.h"

namespace {

// Files saved through the ini manager start with this UTF-8 mark, even when the text they were
// loaded from had none. A file still without it has not been rewritten.
const std::string kBOM = "\xEF\xBB\xBF";

// A clock that stands still: SetUp sets it and no test moves it, so what the ini manager times
// does not depend on how long a test runs.
double g_now = 0.0;
double RelojPrueba() { return g_now; }

// Change lines of the levelled log itself (the warning channel may echo them).
int Cambios(const LogCapture& log, const char* also = "") {
  int n = 0;
  // The prefix must stand at the start of the line, which leaves out echoes of the same text
  // inside other lines. An empty filter is found in every string, so the default counts all
  // changes.
  for (const std::string& l : log.Lines())
    if (l.rfind("[I] TvarConfig::WritePrivateProfileStringA: iniChanges", 0) == 0 && l.find(also) != std::string::npos)
      n++;
  return n;
}

class ConfiguracionTest : public SandboxedTest {
 protected:
  // The base class goes first because the paths below lie in its sandbox, and the folders are made
  // before they are announced as the program and application-data folders.
  void SetUp() override {
    SandboxedTest::SetUp();
    g_now = 1700000000.0;
    TIniManager::SetReloj(RelojPrueba);
    TFitxUtils::Crea_Carpeta(TStringNomFitx(Path("prog").c_str()), false, nullptr);
    TFitxUtils::Crea_Carpeta(TStringNomFitx(Path("appdata").c_str()), false, nullptr);
    TStringNomFitx::Set_this_Path_Exe(Path("prog/Downloader").c_str());
    TStringNomFitx::Set_this_Path_de_AppData(Path("appdata").c_str(), false);
    // Private-profile stores with a relative name resolve under this variable. Without the
    // override they would write into the real configuration folder of whoever runs the tests.
    xdg_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", Path("xdg").c_str());
  }
  void TearDown() override {
    // Undone in reverse order: the environment and the clock are given back before the sandbox
    // goes, so no later test inherits them.
    xdg_.reset();
    TIniManager::SetReloj(nullptr);
    SandboxedTest::TearDown();
  }

  std::string Ini(const char* name) const { return Path(std::string("appdata/") + name); }

  // A store on a file of the application-data folder holding the given text.
  std::unique_ptr<TConfiguracion> Store(const char* name, const std::string& text) {
    // Empty text leaves the disk alone. In a fresh sandbox the store then starts without a file,
    // while a second call with the same name reopens what an earlier store saved there.
    if (!text.empty()) {
      EXPECT_TRUE(sandbox::WriteFile(Ini(name), text));
    }
    auto c = std::make_unique<TConfiguracion>(name, 0);
    c->Init();
    return c;
  }

  std::unique_ptr<ScopedEnv> xdg_;
};

// ---------------------------------------------------------------- store

TEST_F(ConfiguracionTest, InitPlacesARelativeNameInTheApplicationDataFolder) {
  // Only the last part of a relative name counts: the folders "some/where" are dropped. This
  // happens in Init, not in the constructor, and Init also creates the missing file with nothing
  // but the mark in it. An absolute name is kept whole.
  TConfiguracion c("some/where/Test.ini", 0);
  EXPECT_FALSE(c.IsInitOk());
  c.Init();
  EXPECT_TRUE(c.IsInitOk());
  EXPECT_STREQ(c.fitx_ini.c_str(), Ini("Test.ini").c_str());
  ASSERT_NE(c.IniManager, nullptr);
  EXPECT_EQ(sandbox::ReadFile(Ini("Test.ini")), kBOM);

  TConfiguracion abs(Path("other/Abs.ini").c_str(), 0);
  abs.Init();
  EXPECT_STREQ(abs.fitx_ini.c_str(), Path("other/Abs.ini").c_str());
}

TEST_F(ConfiguracionTest, IntegerAndBooleanTextForms) {
  // Numbers are read as far as they make sense: 0x1F gives 31, 12abc gives 12 and leading blanks
  // are skipped. Booleans go by number too, so 2 and 7 are true while the word "true" is false.
  auto c = Store("t.ini",
                 "[S]\r\nhex=0x1F\r\nnum=12abc\r\nempty=\r\nneg= -4\r\n"
                 "bt=true\r\nb2=2\r\nb7= 7\r\nb0=0\r\nbx=x\r\nbe=\r\n");
  struct CasoInt {
    const char* key;
    int expected;
  };
  for (const CasoInt& k : {CasoInt{"hex", 31}, CasoInt{"num", 12}, CasoInt{"empty", 0}, CasoInt{"neg", -4}}) {
    // The initial value 5 matches none of the expected ones, so falling back to it would be
    // noticed. A key that is present but empty gives 0 and still does not count as default.
    TintConfig i(true, "S", k.key, *c, 5);
    EXPECT_EQ(static_cast<int>(i), k.expected) << k.key;
    EXPECT_FALSE(i.isDefault()) << k.key;
  }
  struct CasoBool {
    const char* key;
    bool expected;
  };
  for (const CasoBool& k : {CasoBool{"bt", false}, CasoBool{"b2", true}, CasoBool{"b7", true}, CasoBool{"b0", false},
                            CasoBool{"bx", false}, CasoBool{"be", false}}) {
    // The initial value is true, so each false result comes from the stored text and not from a
    // fallback.
    TboolConfig b(true, "S", k.key, *c, true);
    EXPECT_EQ(static_cast<bool>(b), k.expected) << k.key;
  }
}

TEST_F(ConfiguracionTest, MissingKeyKeepsTheInitialValueAndWritesNothing) {
  auto c = Store("t.ini", "[S]\r\nother=1\r\n");
  TintConfig i(true, "S", "n", *c, 5);
  TstringConfig s(true, "S", "s", *c, "init");
  EXPECT_EQ(static_cast<int>(i), 5);
  EXPECT_STREQ(s.c_str(), "init");
  EXPECT_TRUE(i.isDefault());
  EXPECT_TRUE(s.isDefault());
  // Reading a missing key must not copy the initial value into the store, or merely using a
  // setting would change the user's file.
  EXPECT_FALSE(c->IniManager->modificat);
}

TEST_F(ConfiguracionTest, TypedSettingsReadOnceAndWriteOnlyRealChanges) {
  LogCapture log(8);
  auto c = Store("StorageElements.ini", "[StorageElements]\r\nnum_idioma=7\r\n");
  TintConfig idioma(true, "StorageElements", "num_idioma", *c, 0);
  EXPECT_EQ(static_cast<int>(idioma), 7);

  // The value was read once: a change behind the setting's back is not seen...
  c->WritePrivateProfileString2("StorageElements", "num_idioma", 0, "9");
  EXPECT_EQ(static_cast<int>(idioma), 7);
  // ...until the setting is marked unread.
  idioma.ReInit();
  EXPECT_EQ(static_cast<int>(idioma), 9);
  // The 7 is put back behind the setting's back. The setting still held 9, so its answer of 7
  // below shows that Init makes bound settings read again. The flag is cleared by hand so that the
  // next checks see only what the setting itself writes.
  c->WritePrivateProfileString2("StorageElements", "num_idioma", 0, "7");
  c->Init();
  c->IniManager->modificat = false;
  EXPECT_EQ(static_cast<int>(idioma), 7);

  // Assigning the value already held is dropped before it reaches the store or the log.
  idioma = 7;
  EXPECT_FALSE(c->IniManager->modificat);
  EXPECT_EQ(Cambios(log), 0);

  idioma = 3;
  EXPECT_TRUE(c->IniManager->modificat);
  EXPECT_EQ(Cambios(log), 1);
  EXPECT_TRUE(
      log.Contains("[I] TvarConfig::WritePrivateProfileStringA: "
                   "iniChanges: StorageElements.ini [StorageElements].num_idioma = 3"));
  // The steps go 3 to 4 and back to 3, which is why the saved file below holds 3.
  EXPECT_EQ(++idioma, 4);
  EXPECT_EQ(--idioma, 3);
  EXPECT_STREQ(idioma.Str_Inf().c_str(), "num_idioma = 3");

  TboolConfig flag(true, "StorageElements", "flag", *c, false);
  // The key is missing and the initial value is already false, so this is no change and no key is
  // created.
  flag = false;
  EXPECT_EQ(Cambios(log, "].flag"), 0);
  flag = true;
  EXPECT_TRUE(log.Contains("iniChanges: StorageElements.ini [StorageElements].flag = 1"));

  c->Flush();
  // Only Flush is relied on to bring the text to disk. The new key joins the end of its existing
  // section.
  EXPECT_EQ(sandbox::ReadFile(Ini("StorageElements.ini")), kBOM + "[StorageElements]\r\nnum_idioma=3\r\nflag=1\r\n");
}

TEST_F(ConfiguracionTest, ChangeLogMasksSecretValues) {
  LogCapture log(8);
  auto c = Store("t.ini", "");
  TstringConfig pass(true, "FTP", "Password", *c, "");
  // The log shows the length, 7 bytes for "hunter2", and a digest in place of the text. The
  // masking concerns the log alone: the store must keep the real value, as the read below
  // confirms.
  pass = "hunter2";
  EXPECT_EQ(log.Count("hunter2"), 0);
  EXPECT_TRUE(log.Contains("iniChanges: t.ini [FTP].Password = <hidden 7 bytes md5:"));
  DString back;
  ASSERT_TRUE(c->GetPrivateProfileString2(back, "FTP", "Password", 0));
  EXPECT_STREQ(back.c_str(), "hunter2");
}

TEST_F(ConfiguracionTest, StringLineBreaksAreStoredAsFEFFAndComeBack) {
  {
    auto c = Store("t.ini", "");
    TstringConfig s(true, "S", "text", *c, "");
    // An ini value has to fit on one line, so the break is swapped for the two bytes FE FF on the
    // way in and restored on reading. The setting's own text keeps the real break.
    s = "one\r\ntwo";
    EXPECT_STREQ(s.c_str(), "one\r\ntwo");
    DString raw;
    ASSERT_TRUE(c->GetPrivateProfileString2(raw, "S", "text", 0));
    EXPECT_STREQ(raw.c_str(), "one\xFE\xFFtwo");
  }
  // No Flush was called: closing the store at the end of the block is enough to save it.
  EXPECT_EQ(sandbox::ReadFile(Ini("t.ini")), kBOM + "\r\n[S]\r\ntext=one\xFE\xFFtwo\r\n");
  TConfiguracion c2("t.ini", 0);
  c2.Init();
  TstringConfig s2(true, "S", "text", c2, "");
  EXPECT_STREQ(s2.c_str(), "one\r\ntwo");
  EXPECT_TRUE(s2 == "one\r\ntwo");
  // Assigning what was read back is no change.
  s2 = "one\r\ntwo";
  // The comparison must work on the restored text; comparing with the raw FE FF form would see a
  // change each time.
  EXPECT_FALSE(c2.IniManager->modificat);
}

TEST_F(ConfiguracionTest, StringSettingOperations) {
  auto c = Store("t.ini", "[S]\r\nname=  padded  \r\n");
  TstringConfig name(true, "S", "name", *c, "x");
  // An empty section name leaves the setting without a place in the store: it keeps its value in
  // memory and writes nothing, as the last check shows.
  TstringConfig nosec(true, "", "k", *c, "x");
  TstringConfig other(true, "S", "other", *c, "init");
  EXPECT_STREQ(other.c_str(), "init");
  // With the key missing, the setting points straight at its initial text instead of copying it.
  // After an assignment valorC is null and the text is held by the setting itself.
  EXPECT_EQ(other.valorC, other.valorC0);

  name.Trim();
  EXPECT_STREQ(name.c_str(), "padded");
  EXPECT_TRUE(DString("padded") == name);
  EXPECT_FALSE(DString("padded ") == name);
  DString taken("old text");
  taken = name;  // a plain string takes the setting's text
  EXPECT_STREQ(taken.c_str(), "padded");
  other = name;
  EXPECT_STREQ(other.c_str(), "padded");
  EXPECT_EQ(other.valorC, nullptr);
  other.ResetValor();
  EXPECT_STREQ(other.c_str(), "init");
  EXPECT_EQ(other.valorC, nullptr);  // the initial text now lives in valorS
  other = DString("d");
  other = std::string("s");
  EXPECT_STREQ(static_cast<DString>(other).c_str(), "s");

  nosec = "written?";
  EXPECT_STREQ(nosec.c_str(), "written?");
  DString raw;
  EXPECT_FALSE(c->GetPrivateProfileString2(raw, "", "k", 0));
}

TEST_F(ConfiguracionTest, UnboundSettingsKeepTheirValueInMemory) {
  auto c = Store("t.ini", "");
  // With false as first argument the store is passed but not used: fitx stays null and the setting
  // is not listed. The constructor taking only a text is unbound as well.
  TintConfig i(false, "S", "i", *c, 1);
  TstringConfig s("free");
  i = 9;
  s = "changed";
  EXPECT_EQ(static_cast<int>(i), 9);
  EXPECT_STREQ(s.c_str(), "changed");
  EXPECT_EQ(i.fitx, nullptr);
  EXPECT_EQ(c->elems.Numero(), 0);
  EXPECT_FALSE(c->IniManager->modificat);
}

TEST_F(ConfiguracionTest, DestroyedSettingLeavesTheStoreList) {
  auto c = Store("t.ini", "[S]\r\nk=1\r\n");
  TintConfig keep(true, "S", "k", *c, 0);
  {
    // Two settings may share one key, and both are listed. The list holds the addresses of the
    // settings, so a destroyed one has to take out exactly itself, or the store would later reach
    // a dead object.
    TintConfig gone(true, "S", "k", *c, 0);
    EXPECT_EQ(c->elems.Numero(), 2);
  }
  ASSERT_EQ(c->elems.Numero(), 1);
  EXPECT_EQ(&c->elems[0], &keep);
  EXPECT_EQ(c->BuscaElem("S", "k"), &keep);
  EXPECT_EQ(static_cast<int>(keep), 1);
}

TEST_F(ConfiguracionTest, VersionedSettingUsesItsOwnKey) {
  auto c = Store("t.ini", "[S]\r\nLevel=1\r\n");
  // Version 2 is stored as "Level*2". The plain "Level" is not consulted, so the first read gives
  // the initial 5 rather than 1, and the old key stays in the file beside the new one.
  TintConfig v2(true, "S", "Level", *c, 5, false, 2);
  EXPECT_EQ(static_cast<int>(v2), 5);
  v2 = 8;
  c->Flush();
  EXPECT_EQ(sandbox::ReadFile(Ini("t.ini")), kBOM + "[S]\r\nLevel=1\r\nLevel*2=8\r\n");
}

TEST_F(ConfiguracionTest, DefaultCompanionAnswersThroughTheStore) {
  // The companion has the store's base name with the extension .default. It answers for keys the
  // ini file lacks and comes before the setting's initial value, but its answers are not copied
  // into the store.
  ASSERT_TRUE(sandbox::WriteFile(Ini("StorageElements.default"), "[S]\r\nk=fromdefault\r\n"));
  auto c = Store("StorageElements.ini", "[S]\r\nother=1\r\n");
  TstringConfig k(true, "S", "k", *c, "init");
  EXPECT_STREQ(k.c_str(), "fromdefault");
  EXPECT_FALSE(c->IniManager->modificat);
}

// ---------------------------------------------------------------- by name, reset, profile

TEST_F(ConfiguracionTest, AccessByName) {
  auto c = Store("t.ini", "[S]\r\nn=4\r\n");
  TintConfig n(true, "S", "n", *c, 0);
  DString v;
  EXPECT_TRUE(c->GetValorStr("S", "n", v, nullptr));
  EXPECT_STREQ(v.c_str(), "4");
  v = "untouched";
  // With no default text an unknown name fails and leaves the output as it was.
  EXPECT_FALSE(c->GetValorStr("S", "none", v, nullptr));
  EXPECT_STREQ(v.c_str(), "untouched");

  std::string sec = "S";
  std::string key = "dyn";
  // With a default text an unknown name succeeds: a setting is made on demand with "x" as its
  // initial value and listed in elemsD. The second call finds that one, so the count stays at 1.
  EXPECT_TRUE(c->GetValorStr(sec.c_str(), key.c_str(), v, "x"));
  EXPECT_STREQ(v.c_str(), "x");
  sec = "overwritten";  // the on-demand setting keeps its own copies of the names
  key = "overwritten";
  TvarConfig* made = c->BuscaElem("S", "dyn");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(c->elemsD.Numero(), 1);
  EXPECT_TRUE(c->GetValorStr("S", "dyn", v, "x"));
  EXPECT_STREQ(v.c_str(), "x");
  EXPECT_EQ(c->elemsD.Numero(), 1);
  EXPECT_FALSE(c->IniManager->modificat);

  // The last argument decides whether the store is told: with false the setting answers 12 while
  // the store stays unmodified. Unlike GetValorStr with a default, setting an unknown name creates
  // nothing and fails.
  EXPECT_TRUE(c->SetValorStr("S", "n", "12", false));
  EXPECT_EQ(static_cast<int>(n), 12);
  EXPECT_FALSE(c->IniManager->modificat);
  EXPECT_FALSE(c->SetValorStr("S", "nobody", "1", true));
  // Going from 12 back to the initial 0 is a real change, so this one does reach the store.
  EXPECT_TRUE(c->SetValorDefault("S", "n"));
  EXPECT_EQ(static_cast<int>(n), 0);
  EXPECT_TRUE(c->IniManager->modificat);
  EXPECT_FALSE(c->SetValorDefault("S", "nobody"));
}

TEST_F(ConfiguracionTest, SetByDefaultStartsFromTheTemplate) {
  ASSERT_TRUE(sandbox::WriteFile(Path("defaults.ini"), "[T]\r\nt=1\r\n"));
  auto c = Store("t.ini", "[S]\r\nn=4\r\nkeep=x\r\n");
  TintConfig n(true, "S", "n", *c, 0);
  TstringConfig t(true, "T", "t", *c, "");
  EXPECT_EQ(static_cast<int>(n), 4);
  DString tpl(Path("defaults.ini").c_str());
  // The file is removed and the store continues from the template's text, with the settings read
  // afresh: n is not in the template and falls to 0, t becomes 1. The saved result therefore has
  // the template's section first, then the new [S], and the old "keep" is gone.
  c->SetByDefault(tpl);
  EXPECT_FALSE(sandbox::Exists(Ini("t.ini")));
  EXPECT_EQ(static_cast<int>(n), 0);
  EXPECT_STREQ(t.c_str(), "1");
  n = 6;
  c->Flush();
  EXPECT_EQ(sandbox::ReadFile(Ini("t.ini")), kBOM + "[T]\r\nt=1\r\n[S]\r\nn=6\r\n");
}

TEST_F(ConfiguracionTest, ProfilableSettingsUseTheProfileStore) {
  ASSERT_TRUE(sandbox::WriteFile(Ini("profile.ini"), "[P]\r\nv=30\r\n"));
  auto c = Store("main.ini", "[P]\r\nv=10\r\nw=11\r\n");
  // The argument after the initial value marks a setting as profilable, which makes it follow the
  // current profile.
  TintConfig v(true, "P", "v", *c, 1, true);
  TintConfig w(true, "P", "w", *c, 2, true);
  EXPECT_EQ(static_cast<int>(v), 10);
  EXPECT_EQ(static_cast<int>(w), 11);
  // The profile store is handed over without an Init by the test, and c->Flush() below brings its
  // changes to disk too.
  c->ChangeCurrentProfile(new TConfiguracion("profile.ini", 0));
  EXPECT_EQ(static_cast<int>(v), 30);
  // Missing in the profile: back to the initial value, which the profile receives
  // because it differs from the value held.
  EXPECT_EQ(static_cast<int>(w), 2);
  v = 31;
  c->Flush();
  EXPECT_EQ(sandbox::ReadFile(Ini("profile.ini")), kBOM + "[P]\r\nv=31\r\nw=2\r\n");
  // Changes went to the profile alone: main.ini still lacks the leading mark, so it was not
  // rewritten.
  EXPECT_EQ(sandbox::ReadFile(Ini("main.ini")), "[P]\r\nv=10\r\nw=11\r\n");
}

// ---------------------------------------------------------------- back ends

TEST_F(ConfiguracionTest, RegistryModeIgnoresTheVersion) {
  TConfiguracion c("reg", 1);
  c.Init();
  // Mode 1 drops the version: a value written as version 2 is read as version 0 and as version 7.
  // The section becomes a registry subkey and the key its value name, while the store's name "reg"
  // is no part of the path.
  c.WritePrivateProfileString2("Main", "Port", 2, "80");
  DString v;
  ASSERT_TRUE(c.GetPrivateProfileString2(v, "Main", "Port", 0));
  EXPECT_STREQ(v.c_str(), "80");
  ASSERT_TRUE(c.GetPrivateProfileString2(v, "Main", "Port", 7));
  EXPECT_STREQ(v.c_str(), "80");
  DString direct;
  TStringErr_i err;
  ASSERT_TRUE(TRegEditOrvel::RegGet(HKEY_CURRENT_USER, "SOFTWARE\\Orvela\\Main", "Port", direct, err));
  EXPECT_STREQ(direct.c_str(), "80");
  EXPECT_FALSE(c.GetPrivateProfileString2(v, "Main", "Missing", 0));

  TstringConfig typed(true, "Main", "Host", c, "h0");
  typed = "example";
  TstringConfig again(true, "Main", "Host", c, "h0");
  again.ReInit();
  EXPECT_STREQ(again.c_str(), "example");
}

TEST_F(ConfiguracionTest, PrivateProfileModeAndWin32Rules) {
  const std::string file = Path("pp/prof.ini");
  TConfiguracion c(file.c_str(), 2);
  c.Init();
  const char* v25 = "abcdefghijklmnopqrstuvwxy";
  // Mode 2 ignores the version too, so version 3 lands under the plain key "long" and is found as
  // version 0.
  c.WritePrivateProfileString2("Sec", "long", 3, v25);
  c.WritePrivateProfileString2("Sec", "marker", 0, "foca_noE");
  DString v;
  ASSERT_TRUE(c.GetPrivateProfileString2(v, "Sec", "long", 0));
  EXPECT_STREQ(v.c_str(), v25);
  // This one text is reserved: it is stored like any other, but reading it back reports the key as
  // missing.
  EXPECT_FALSE(c.GetPrivateProfileString2(v, "Sec", "marker", 0));
  EXPECT_FALSE(c.GetPrivateProfileString2(v, "Sec", "none", 0));
  EXPECT_EQ(sandbox::ReadFile(file), std::string("[Sec]\r\nlong=") + v25 + "\r\nmarker=foca_noE\r\n");

  char buf[64];
  // The result is the number of characters without the closing zero. The 25 characters fit in 30
  // bytes and exactly in 26, while 10 bytes take 9 and the zero. Section and key names match in
  // any case.
  EXPECT_EQ(plat::GetPrivateProfileStringA("Sec", "long", "d", buf, 30, file.c_str()), 25u);
  EXPECT_EQ(plat::GetPrivateProfileStringA("Sec", "long", "d", buf, 10, file.c_str()), 9u);
  EXPECT_STREQ(buf, "abcdefghi");
  EXPECT_EQ(plat::GetPrivateProfileStringA("SEC", "LONG", "d", buf, 26, file.c_str()), 25u);
  // The default text loses its trailing blanks, so "def  " comes back as 3 characters.
  EXPECT_EQ(plat::GetPrivateProfileStringA("Sec", "none", "def  ", buf, 64, file.c_str()), 3u);
  EXPECT_STREQ(buf, "def");
  // A null key asks for the key names, each ended by a zero: 5 bytes for "long" and 7 for "marker"
  // make 12. The string is built with an explicit length because it would otherwise stop at the
  // first zero.
  EXPECT_EQ(plat::GetPrivateProfileStringA("Sec", nullptr, "", buf, 64, file.c_str()), 12u);
  EXPECT_EQ(std::string(buf, 12), std::string("long\0marker\0", 12));

  // A relative name lives in the user's configuration folder, not in the working folder.
  TConfiguracion rel("rel.ini", 2);
  // Neither Init nor Flush is needed in this mode: the write is on disk at once.
  rel.WritePrivateProfileString2("A", "b", 0, "c");
  EXPECT_EQ(sandbox::ReadFile(Path("xdg/SeyvanDownloader/profiles/rel.ini")), "[A]\r\nb=c\r\n");
}

// ---------------------------------------------------------------- lists

TEST_F(ConfiguracionTest, VecStringConfigSplitsWithQuotesAndKeepsEmptyItems) {
  auto c = Store("t.ini", "[L]\r\nq=a,\"b,c\",,d\r\n");
  TVecStringConfig q(true, "L", "q", *c, 5, "");
  EXPECT_STREQ(q[0], "a");
  // Quotes keep the comma from splitting the item but stay part of it. An index beyond the items
  // gives an empty text instead of failing.
  EXPECT_STREQ(q[1], "\"b,c\"");
  EXPECT_STREQ(q[2], "");
  EXPECT_STREQ(q[3], "d");
  EXPECT_STREQ(q[9], "");
  EXPECT_EQ(q.Busca_Numero(DString("d")), 3);
  EXPECT_EQ(q.Busca_Numero(DString("D")), -1);

  TVecStringConfig e(true, "L", "e", *c, 5, "init,ignored");
  EXPECT_EQ(e.Busca_Numero(DString("init")), -1);  // a missing key gives an empty list
  // Setting place 3 of an empty list fills places 0 to 2 with empty items, hence ",,,x". Indexes
  // outside the list are ignored.
  e.Set(3, "x");
  EXPECT_STREQ(e.c_str(), ",,,x");
  e.Set(-1, "no");
  e.Set(99, "no");
  EXPECT_STREQ(e.c_str(), ",,,x");
  c->Flush();
  EXPECT_EQ(sandbox::ReadFile(Ini("t.ini")), kBOM + "[L]\r\nq=a,\"b,c\",,d\r\ne=,,,x\r\n");
}

TEST_F(ConfiguracionTest, VecConfigFixedLength) {
  auto c = Store("t.ini", "[L]\r\nv=a,b,,c\r\nq=\"x,y\",z\r\nodd=a\"b\r\n");
  TVecConfig<DString> v(true, "L", "v", *c, 10, DString(""));
  EXPECT_EQ(v.Numero(), 10);
  EXPECT_STREQ(v[0].c_str(), "a");
  EXPECT_STREQ(v[1].c_str(), "b");
  // Here the empty item is skipped, unlike in TVecStringConfig: "a,b,,c" gives a, b, c, and the
  // rest is padded to the fixed length of 10. Saving writes all ten places, so the text ends up
  // with nine commas and the original gap is lost.
  EXPECT_STREQ(v[2].c_str(), "c");
  for (int i = 3; i < 10; i++) EXPECT_STREQ(v[i].c_str(), "") << i;
  v.Guarda_Vec();
  DString raw;
  ASSERT_TRUE(c->GetPrivateProfileString2(raw, "L", "v", 0));
  EXPECT_STREQ(raw.c_str(), "a,b,c,,,,,,,");

  TVecConfig<DString> q(true, "L", "q", *c, 10, DString(""));
  EXPECT_STREQ(q[0].c_str(), "\"x,y\"");
  EXPECT_STREQ(q[1].c_str(), "z");
  TVecConfig<DString> odd(true, "L", "odd", *c, 10, DString(""));
  // A quote without a partner is dropped from the item.
  EXPECT_STREQ(odd[0].c_str(), "ab");
  // The default is split like stored text, giving p and q. Setting place 2 with true stores the
  // whole list at once, and place 3 of a length of 3 throws.
  TVecConfig<DString> def(true, "L", "none", *c, 3, DString("p,q"));
  EXPECT_STREQ(def[1].c_str(), "q");
  def.Set(2, DString("r"), true);
  ASSERT_TRUE(c->GetPrivateProfileString2(raw, "L", "none", 0));
  EXPECT_STREQ(raw.c_str(), "p,q,r");
  EXPECT_THROW(def[3], TXErrorVectoresYK);
}

struct MenuLlamadas {
  int n = 0;
};

// The list hands back the pointer stored in onMenuChangedData, which lets a plain function count
// calls for one test.
void OnMenu(void* data, TConfigRecent*, int zero) {
  EXPECT_EQ(zero, 0);
  static_cast<MenuLlamadas*>(data)->n++;
}

// Joins all places, empty ones included, so a free place shows as a bare comma just as in the
// stored text.
std::string Items(const TConfigRecent& r) {
  std::string s;
  for (int i = 0; i < r.items.Numero(); i++) {
    if (i > 0) s += ",";
    s += r.items[i].c_str();
  }
  return s;
}

TEST_F(ConfiguracionTest, RecentFilesList) {
  auto c = Store("t.ini", "[Files]\r\nMaps=A,B,C,D,E,F,G,H,I,J\r\n");
  TConfigRecent r(true, "Maps", *c, nullptr, 'M');
  MenuLlamadas calls;
  r.onMenuChanged = OnMenu;
  r.onMenuChangedData = &calls;
  EXPECT_EQ(r.items.Numero(), 0);  // nothing read before the first use
  EXPECT_EQ(r.NumeroR(), 10);
  EXPECT_EQ(r.GetLetra(), 'M');

  r.Nuevo_Archivo(DString("K"), false);  // no free place
  EXPECT_EQ(Items(r), "A,B,C,D,E,F,G,H,I,J");
  EXPECT_EQ(calls.n, 0);
  r.Nuevo_Archivo(DString("c"), true);  // found ignoring case: moves with its own case
  EXPECT_EQ(Items(r), "C,A,B,D,E,F,G,H,I,J");
  // The list is full, so K goes to the front and the last item, J, falls out. The two calls
  // counted below are for "c" and "K"; the refused K made none.
  r.Nuevo_Archivo(DString("K"), true);
  EXPECT_EQ(Items(r), "K,C,A,B,D,E,F,G,H,I");
  EXPECT_EQ(calls.n, 2);
  DString raw;
  ASSERT_TRUE(c->GetPrivateProfileString2(raw, "Files", "Maps", 0));
  EXPECT_STREQ(raw.c_str(), "K,C,A,B,D,E,F,G,H,I");

  // Removal ignores case too. Later items move up and the free place is left at the end.
  r.Saca_Archivo(DString("b"));
  EXPECT_EQ(Items(r), "K,C,A,D,E,F,G,H,I,");
  ASSERT_TRUE(c->GetPrivateProfileString2(raw, "Files", "Maps", 0));
  EXPECT_STREQ(raw.c_str(), "K,C,A,D,E,F,G,H,I,");
  EXPECT_FALSE(r.ItemVisible(9));
  // With false a new name takes the free place at the end and pushes nothing out.
  r.Nuevo_Archivo(DString("Z"), false);
  EXPECT_EQ(Items(r), "K,C,A,D,E,F,G,H,I,Z");
  r.Move(9, 0);
  EXPECT_EQ(Items(r), "Z,K,C,A,D,E,F,G,H,I");

  // Clearing empties the places but keeps all ten, which is why NumeroR, counting only filled
  // ones, differs from items.Numero.
  r.Clear();
  EXPECT_EQ(r.items.Numero(), 10);
  EXPECT_EQ(r.NumeroR(), 0);
  ASSERT_TRUE(c->GetPrivateProfileString2(raw, "Files", "Maps", 0));
  EXPECT_STREQ(raw.c_str(), ",,,,,,,,,");
}

TEST_F(ConfiguracionTest, RecentListFromTheDefaultText) {
  auto c = Store("t.ini", "");
  TConfigRecent r(true, "Data", *c, "x.dat,y.dat", 'D');
  EXPECT_EQ(r.NumeroR(), 2);
  EXPECT_TRUE(r.ItemVisible(1));
  EXPECT_FALSE(r.ItemVisible(2));
  EXPECT_FALSE(c->IniManager->modificat);
}

// ---------------------------------------------------------------- further kinds

TEST_F(ConfiguracionTest, FloatSetting) {
  auto c = Store("t.ini", "");
  TfloatConfig f(true, "F", "f", *c, 1.0f);
  // 0.25 is exact in binary, so the texts can be compared as a whole: ten decimals in the store,
  // eight from GetValorStr.
  f = 0.25f;
  DString raw;
  ASSERT_TRUE(c->GetPrivateProfileString2(raw, "F", "f", 0));
  EXPECT_STREQ(raw.c_str(), "0.2500000000");
  DString s;
  f.GetValorStr(s);
  EXPECT_STREQ(s.c_str(), "0.25000000");
  EXPECT_FLOAT_EQ(f.Inverse(), 4.0f);
  // Zero has no inverse, and Inverse answers 0 instead of dividing.
  f = 0.0f;
  EXPECT_FLOAT_EQ(f.Inverse(), 0.0f);
  TfloatConfig g(true, "F", "f", *c, 1.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(g), 0.0f);
}

TEST_F(ConfiguracionTest, RangeSetting) {
  auto c = Store("t.ini", "[R]\r\nstored=25\r\n");
  TintConfigRange r(true, "R", "r", *c, 5, 1, 10);
  // The limits act on assignment: 0 is raised to 1 and 12 lowered to 10. A value read from the
  // file is taken as it is, so 25 stays, and without limits -100 passes.
  r = 0;
  EXPECT_EQ(static_cast<int>(r), 1);
  r = 12;
  EXPECT_EQ(static_cast<int>(r), 10);
  TintConfigRange stored(true, "R", "stored", *c, 5, 1, 10);
  EXPECT_EQ(static_cast<int>(stored), 25);
  TintConfigRange free(true, "R", "free", *c, 5);
  free = -100;
  EXPECT_EQ(static_cast<int>(free), -100);
}

TEST_F(ConfiguracionTest, ColourSetting) {
  auto c = Store("t.ini", "[C]\r\nback=0x00FF8000\r\n");
  TcolorConfig col(true, "C", "col", *c, TColorIG(0x000000FF));
  col = TColorIG(0x00FF8000);
  DString raw;
  ASSERT_TRUE(c->GetPrivateProfileString2(raw, "C", "col", 0));
  EXPECT_STREQ(raw.c_str(), "0x00FF8000");
  // The reset writes the initial colour to the store instead of removing the key.
  col.ResetValor();
  ASSERT_TRUE(c->GetPrivateProfileString2(raw, "C", "col", 0));
  EXPECT_STREQ(raw.c_str(), "0x000000FF");
  TcolorConfig back(true, "C", "back", *c, TColorIG(0));
  EXPECT_EQ(back.GetColor().color, 0x00FF8000u);
}

TEST_F(ConfiguracionTest, DateAndSpanSettingsWithoutStoredKeys) {
  auto c = Store("t.ini", "");
  const TTemps fecha(2024, 3, 5, 10, 20, 30);
  TTempsConfig t(true, "T", "when", *c, fecha);
  const TTemps leida = t.As_TTemps();
  EXPECT_EQ(leida.any, 2024);
  EXPECT_EQ(leida.mes, 3);
  EXPECT_EQ(leida.dia, 5);
  EXPECT_EQ(leida.hora, 10);
  TDifTemps noventa;
  // 90 minutes read back as hours, minutes and seconds: 01:30:00.
  noventa.Set_Minutos(90);
  TDifTempsConfig span(true, "T", "span", *c, noventa);
  EXPECT_STREQ(span.c_str(), "01:30:00");
  EXPECT_FALSE(c->IniManager->modificat);

  LogCapture log(8);
  t = TTemps(2025, 1, 2, 3, 4, 5);
  EXPECT_EQ(Cambios(log), 0);  // date changes are not logged
  DString raw;
  ASSERT_TRUE(c->GetPrivateProfileString2(raw, "T", "when", 0));
  c->Flush();
  // The empty text does not overwrite the file just flushed, so the new store reads the saved
  // date. Year 2025, not the 2024 of the initial value, proves it.
  auto c2 = Store("t.ini", "");
  TTempsConfig t2(true, "T", "when", *c2, fecha);
  EXPECT_EQ(t2.As_TTemps().any, 2025);
  EXPECT_EQ(t2.As_TTemps().hora, 3);
}

// ---------------------------------------------------------------- warning channel

TEST_F(ConfiguracionTest, WarningChannelSavesItsBreakpointListThroughTheStore) {
  // Each call toggles the number in the list and saves at once: the first adds it, the second
  // takes it out, which also leaves the process-wide channel as it was for other tests.
  CallbackWarningsOrvela.Debuga(83001);
  const std::string gps = Path("xdg/SeyvanDownloader/profiles/gps.ini");
  EXPECT_EQ(sandbox::ReadFile(gps), "[Debug]\r\nBreakpointWarnings=83001,\r\n");
  CallbackWarningsOrvela.Debuga(83001);
  EXPECT_EQ(sandbox::ReadFile(gps), "[Debug]\r\nBreakpointWarnings=\r\n");
  // The channel's store is never initialised, so it reads nothing back.
  DString v;
  ASSERT_NE(TCallbackWarningsOrvela::ConfigHooks().Lee, nullptr);
  EXPECT_FALSE(TCallbackWarningsOrvela::ConfigHooks().Lee("gps.ini", "Debug", "BreakpointWarnings", v));
}

}  // namespace
