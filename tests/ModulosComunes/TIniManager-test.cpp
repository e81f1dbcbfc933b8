/*
 * Checks TIniManager against real files in a sandbox folder: opening, lookups, default values,
 * refused writes, delayed write-back and read-only use. Most tests write exact bytes, open them
 * with Abre, edit through WritePrivateProfileString2 and then compare three things: the text in
 * memory (ini), the pending flag (modificat) and the file. A pending change reaches the file by a
 * write after the ten-second window, by Flush or by the destructor, which is why many tests close
 * the manager in an inner block before reading the file. The fixture replaces the clock with
 * g_now, so time moves only when a test adds to it, and collects warnings in g_avisos.
 */
#include "TIniManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TFicheroVXR.h"
#include "TFitxUtils.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "Warning_Orvela.h"
#include "common/ChildProcess.h"
#include "common/LogCapture.h"
#include "common/Sandbox.h"
#include "platform/file.h"

namespace {

// The UTF-8 byte-order mark that a write-back puts before the text. The text in memory does not
// contain it, so offsets into ini do not count it either.
const std::string kBOM = "\xEF\xBB\xBF";

// Seconds since 1970. It is a global because the clock is installed as a plain function, which has
// no other way to reach the fixture.
double g_now = 0.0;
double RelojPrueba() { return g_now; }

struct Aviso {
  int code;
  std::string text;
};
// Also global: the warning callback captures nothing. SetUp empties it, so counts start at zero in
// each test.
std::vector<Aviso> g_avisos;

class IniManagerTest : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    g_now = 1700000000.0;
    TIniManager::SetReloj(RelojPrueba);
    TFitxUtils::Crea_Carpeta(TStringNomFitx(Path("prog").c_str()), false, nullptr);
    TFitxUtils::Crea_Carpeta(TStringNomFitx(Path("appdata").c_str()), false, nullptr);
    // Default files are also looked up in the program folder, so that folder and the application
    // data folder are moved into the sandbox, where a test decides what is found.
    TStringNomFitx::Set_this_Path_Exe(Path("prog/Downloader").c_str());
    TStringNomFitx::Set_this_Path_de_AppData(Path("appdata").c_str(), false);
    g_avisos.clear();
    CallbackWarningsOrvela.SetClient(
        [](void*, int code, const char* text, int) {
          g_avisos.push_back({code, text != nullptr ? text : ""});
        },
        nullptr);
  }
  // Managers local to a test body are destroyed before this runs, so their final write-back still
  // sees the test clock and still has its warnings recorded.
  void TearDown() override {
    CallbackWarningsOrvela.SetClient(nullptr, nullptr);
    TIniManager::SetReloj(nullptr);
    SandboxedTest::TearDown();
  }

  int Avisos(int code) const {
    int n = 0;
    for (const Aviso& a : g_avisos)
      if (a.code == code) n++;
    return n;
  }

  static std::string Lee(TIniManager& m, const char* sec, const char* key, int version = 0) {
    DString v("<none>");
    if (!m.GetPrivateProfileString2(v, sec, key, version)) return "<missing>";
    return v.c_str();
  }
};

TEST_F(IniManagerTest, MissingFileIsCreatedWithMarkOnlyAndFirstWriteStartsWithEmptyLine) {
  const std::string ini = Path("cfg/a.ini");
  {
    TIniManager m;
    EXPECT_TRUE(m.Abre(ini.c_str(), nullptr));
    // existe_fitx tells whether the file was there before opening; it stays false although the
    // file and its folder have just been created.
    EXPECT_FALSE(m.existe_fitx);
    EXPECT_EQ(sandbox::ReadFile(ini), kBOM);
    EXPECT_STREQ(m.ini.c_str(), "\r\n");
    EXPECT_FALSE(m.modificat);

    m.WritePrivateProfileString2("S", "k", 0, "v");
    EXPECT_STREQ(m.ini.c_str(), "\r\n[S]\r\nk=v\r\n");
    EXPECT_TRUE(m.modificat);
    // Within 10 s of opening: still only in memory.
    EXPECT_EQ(sandbox::ReadFile(ini), kBOM);
  }
  EXPECT_EQ(sandbox::ReadFile(ini), kBOM + "\r\n[S]\r\nk=v\r\n");
  EXPECT_FALSE(sandbox::Exists(ini + ".$$$"));
}

TEST_F(IniManagerTest, ChangedValueIsReplacedInPlace) {
  const std::string ini = Path("a.ini");
  ASSERT_TRUE(sandbox::WriteFile(ini, "[A]\r\nx=1\r\n"));
  {
    TIniManager m;
    m.Abre(ini.c_str(), nullptr);
    // The value first grows by one character and then shrinks, so the text behind it has to move
    // both ways.
    m.WritePrivateProfileString2("A", "x", 0, "22");
    EXPECT_STREQ(m.ini.c_str(), "[A]\r\nx=22\r\n");
    m.WritePrivateProfileString2("A", "x", 0, "3");
    EXPECT_STREQ(m.ini.c_str(), "[A]\r\nx=3\r\n");
  }
  // A file without a byte-order mark comes back with one.
  EXPECT_EQ(sandbox::ReadFile(ini), kBOM + "[A]\r\nx=3\r\n");
}

TEST_F(IniManagerTest, NewKeyGoesDirectlyBeforeTheNextSectionAndLaterOffsetsMove) {
  const std::string ini = Path("a.ini");
  ASSERT_TRUE(sandbox::WriteFile(ini, kBOM + "[A]\r\nx=1\r\n\r\n[B]\r\nz=9\r\n"));
  TIniManager m;
  m.Abre(ini.c_str(), nullptr);
  ASSERT_EQ(m.Secciones.Numero(), 2);
  const int posB = m.Secciones[1].pos;
  // The offset of the line "z=9", kept along with that of its header so that both can be compared
  // after the insertion.
  const int itemB = m.Secciones[1].items[0];

  m.WritePrivateProfileString2("A", "y", 0, "2");
  EXPECT_STREQ(m.ini.c_str(), "[A]\r\nx=1\r\n\r\ny=2\r\n[B]\r\nz=9\r\n");
  // The inserted line "y=2" with its line end is five characters, so each offset behind the
  // insertion point moves by 5.
  EXPECT_EQ(m.Secciones[1].pos, posB + 5);
  EXPECT_EQ(m.Secciones[1].items[0], itemB + 5);
  ASSERT_EQ(m.Secciones[0].items.Numero(), 2);
  // "[A]" and "x=1" take five characters each with their line ends and the empty line two, so the
  // new line begins at 5 + 5 + 2 = 12, where "[B]" stood before.
  EXPECT_EQ(m.Secciones[0].items[1], 12);

  // The moved index still serves lookups and in-place edits behind the insertion.
  EXPECT_EQ(Lee(m, "B", "z"), "9");
  EXPECT_EQ(Lee(m, "A", "y"), "2");
  // An edit, an append at the end of the last section and a new section follow each other on the
  // moved index; a stale offset would garble the text compared below.
  m.WritePrivateProfileString2("B", "z", 0, "100");
  m.WritePrivateProfileString2("B", "w", 0, "last");
  m.WritePrivateProfileString2("C", "n", 0, "1");
  m.Flush();
  EXPECT_EQ(sandbox::ReadFile(ini), kBOM + "[A]\r\nx=1\r\n\r\ny=2\r\n[B]\r\nz=100\r\nw=last\r\n[C]\r\nn=1\r\n");
}

TEST_F(IniManagerTest, WritingTheStoredValueNotesNoChange) {
  const std::string ini = Path("a.ini");
  ASSERT_TRUE(sandbox::WriteFile(ini, "[A]\r\nx=1\r\n"));
  TIniManager m;
  m.Abre(ini.c_str(), nullptr);
  m.WritePrivateProfileString2("A", "x", 0, "1");
  // With the flag still clear there is nothing to write back, so storing an unchanged value never
  // causes a rewrite.
  EXPECT_FALSE(m.modificat);
  EXPECT_STREQ(m.ini.c_str(), "[A]\r\nx=1\r\n");
}

TEST_F(IniManagerTest, LookupRules) {
  const std::string ini = Path("a.ini");
  // Each line sets up one rule of the table below. "[A] old" still opens section A, because text
  // after the closing bracket is ignored.
  ASSERT_TRUE(sandbox::WriteFile(ini,
                                 "top=0\r\n"
                                 "[A] old\r\n"
                                 "k = v  \r\n"
                                 "Maps=1\r\n"
                                 " sp=1\r\n"
                                 ";c=1\r\n"
                                 "dup=first\r\n"
                                 "dup=second\r\n"
                                 "tab\t=1\r\n"
                                 "empty=\r\n"
                                 "[A\r\n"
                                 "after=1\r\n"
                                 "[A]\r\n"
                                 "second=1\r\n"
                                 "[lower]\r\n"
                                 "x=1\n"));
  TIniManager m;
  m.Abre(ini.c_str(), nullptr);
  struct Caso {
    const char* sec;
    const char* key;
    const char* expected;
  };
  const Caso casos[] = {
      {"A", "k", "v  "},          // blanks before '=' allowed, trailing blanks belong to the value
      {"A", "Map", "<missing>"},  // a longer key is another key
      {"A", "Maps", "1"},
      {"A", "sp", "<missing>"},  // leading blanks belong to the key
      {"A", " sp", "1"},
      {"A", ";c", "<missing>"},   // comments are never found
      {"A", "dup", "first"},      // the first line answers
      {"A", "tab", "<missing>"},  // only spaces may stand before '='
      {"A", "empty", ""},
      {"A", "after", "1"},           // "[A" opens no section
      {"A", "second", "<missing>"},  // only the first section of a name is read
      {"A", "top", "<missing>"},     // lines above the first header are never found
      {"a", "k", "<missing>"},       // names are case-sensitive
      {"lower", "x", "1"},           // LF-only line ends
  };
  for (const Caso& c : casos) EXPECT_EQ(Lee(m, c.sec, c.key), c.expected) << c.sec << "." << c.key;

  m.WritePrivateProfileString2("A", "dup", 0, "new");
  EXPECT_EQ(Lee(m, "A", "dup"), "new");
  // strstr gives an offset, or -1 when the text is not found. Only the first "dup" line has
  // changed, the same one that lookups read.
  EXPECT_NE(m.ini.strstr("dup=new\r\ndup=second\r\n"), -1);
}

TEST_F(IniManagerTest, VersionedKeysAndDefaultValues) {
  const std::string ini = Path("data/Set.ini");
  ASSERT_TRUE(sandbox::WriteFile(Path("prog/Set.default"), "[S]\r\nother=far\r\n"));
  TFitxUtils::Crea_Carpeta(TStringNomFitx(Path("data").c_str()), false, nullptr);
  ASSERT_TRUE(sandbox::WriteFile(ini, "[S]\r\nk=plain\r\nk*2=two\r\n"));
  // "k*3=never" is bait: a lookup of k with version 3 that misses in the ini reads the plain "k"
  // here, giving "def" and not "never".
  ASSERT_TRUE(
      sandbox::WriteFile(Path("data/Set.default"), kBOM + "[S]\r\nk=def\r\nk*3=never\r\nm=dm\r\n[D]\r\nonly=d\r\n"));
  {
    TIniManager m;
    m.Abre(ini.c_str(), nullptr);
    EXPECT_EQ(TIniManager::ClaveConVersion("Level", 2), DString("Level*2"));
    // Only a positive version adds the "*n" suffix; 0 and negative numbers mean the plain key.
    EXPECT_EQ(TIniManager::ClaveConVersion("Level", 0), DString("Level"));
    EXPECT_EQ(TIniManager::ClaveConVersion("Level", -1), DString("Level"));
    EXPECT_EQ(Lee(m, "S", "k"), "plain");
    EXPECT_EQ(Lee(m, "S", "k", 2), "two");
    // A missing version goes to the default file's plain key, never to the ini's own.
    EXPECT_EQ(Lee(m, "S", "k", 3), "def");
    EXPECT_EQ(Lee(m, "S", "m"), "dm");
    EXPECT_EQ(Lee(m, "D", "only"), "d");
    // The companion beside the file wins over the one in the program folder.
    EXPECT_EQ(Lee(m, "S", "other"), "<missing>");
    // Answers taken from the default file are not copied into the ini, so the lookups leave
    // nothing to write.
    EXPECT_FALSE(m.modificat);

    // The versioned key gets a line of its own, which from then on wins over the default value and
    // leaves the plain "k" untouched.
    m.WritePrivateProfileString2("S", "k", 3, "three");
    EXPECT_EQ(Lee(m, "S", "k", 3), "three");
    EXPECT_EQ(Lee(m, "S", "k"), "plain");
  }
  EXPECT_EQ(sandbox::ReadFile(ini), kBOM + "[S]\r\nk=plain\r\nk*2=two\r\nk*3=three\r\n");
}

TEST_F(IniManagerTest, DefaultFileFromTheProgramFolder) {
  const std::string ini = Path("appdata/Set.ini");
  ASSERT_TRUE(sandbox::WriteFile(Path("prog/Set.default"), "[S]\r\nother=far\r\n"));
  TIniManager m;
  m.Abre(ini.c_str(), nullptr);
  EXPECT_EQ(Lee(m, "S", "other"), "far");
}

TEST_F(IniManagerTest, RunsOfLineEndsShrinkToFour) {
  const std::string ini = Path("a.ini");
  ASSERT_TRUE(sandbox::WriteFile(ini, "[A]\r\n\r\n\r\nx=1\n\n\n\n\n\ny=2\r\n\r\n\r\n"));
  {
    TIniManager m;
    m.Abre(ini.c_str(), nullptr);
    // The limit counts characters, not lines: three CR LF pairs are six characters and shrink to
    // two pairs, while a run of bare LF keeps four of them.
    EXPECT_STREQ(m.ini.c_str(), "[A]\r\n\r\nx=1\n\n\n\ny=2\r\n\r\n");
    EXPECT_TRUE(m.modificat);
    EXPECT_EQ(Lee(m, "A", "y"), "2");
  }
  EXPECT_EQ(sandbox::ReadFile(ini), kBOM + "[A]\r\n\r\nx=1\n\n\n\ny=2\r\n\r\n");
}

TEST_F(IniManagerTest, ShortenedRunInsideTheTextIsNoChange) {
  const std::string ini = Path("a.ini");
  // Here the only long run lies between two lines and the end of the text needs no cut. The
  // shortening then stays in memory and does not by itself cause a write-back.
  ASSERT_TRUE(sandbox::WriteFile(ini, "[A]\r\n\r\n\r\nx=1\r\n"));
  TIniManager m;
  m.Abre(ini.c_str(), nullptr);
  EXPECT_STREQ(m.ini.c_str(), "[A]\r\n\r\nx=1\r\n");
  EXPECT_FALSE(m.modificat);
}

TEST_F(IniManagerTest, TakeOverFileReplacesTheIniFile) {
  const std::string ini = Path("Storage.ini");
  ASSERT_TRUE(sandbox::WriteFile(ini, "[A]\r\nx=old\r\n"));
  ASSERT_TRUE(sandbox::WriteFile(ini + "2", "[A]\r\nx=new\r\n"));
  TIniManager m;
  m.Abre(ini.c_str(), nullptr);
  EXPECT_EQ(Lee(m, "A", "x"), "new");
  EXPECT_FALSE(sandbox::Exists(ini + "2"));
  // There is no byte-order mark, so these are the bytes of the "2" file itself and not a
  // write-back from memory.
  EXPECT_EQ(sandbox::ReadFile(ini), "[A]\r\nx=new\r\n");
}

TEST_F(IniManagerTest, TakeOverFileAloneStaysAndAnEmptyIniIsCreated) {
  const std::string ini = Path("Storage.ini");
  // The "2" file takes over only when there is an ini file to replace. Without one it is left
  // alone, and opening goes on as for any missing file.
  ASSERT_TRUE(sandbox::WriteFile(ini + "2", "[A]\r\nx=new\r\n"));
  TIniManager m;
  m.Abre(ini.c_str(), nullptr);
  EXPECT_EQ(Lee(m, "A", "x"), "<missing>");
  EXPECT_TRUE(sandbox::Exists(ini + "2"));
  EXPECT_EQ(sandbox::ReadFile(ini), kBOM);
}

TEST_F(IniManagerTest, TemplateTextReachesTheFileAtTheFirstWriteBack) {
  const std::string ini = Path("a.ini");
  ASSERT_TRUE(sandbox::WriteFile(Path("tpl.ini"), "[T]\r\nt=1\r\n"));
  {
    TIniManager m;
    m.Abre(ini.c_str(), Path("tpl.ini").c_str());
    EXPECT_FALSE(m.existe_fitx);
    EXPECT_TRUE(m.modificat);
    EXPECT_EQ(Lee(m, "T", "t"), "1");
    // Opening with a template creates no file, unlike opening a missing file without one. The text
    // is merely pending and gets written when the manager closes.
    EXPECT_FALSE(sandbox::Exists(ini));
  }
  EXPECT_EQ(sandbox::ReadFile(ini), kBOM + "[T]\r\nt=1\r\n");
}

TEST_F(IniManagerTest, WriteBackWaitsTenSecondsAfterOpeningOrTheLastWriteBack) {
  const std::string ini = Path("a.ini");
  ASSERT_TRUE(sandbox::WriteFile(ini, kBOM + "[A]\r\nx=0\r\n"));
  TIniManager m;
  m.Abre(ini.c_str(), nullptr);

  // The writes come 2, 5 and 10 seconds after opening. All of them stay in memory, because the
  // elapsed time must exceed ten seconds, not just reach them.
  g_now += 2;
  m.WritePrivateProfileString2("A", "x", 0, "1");
  g_now += 3;
  m.WritePrivateProfileString2("A", "x", 0, "2");
  g_now += 5;  // exactly 10 s after opening: not yet past the window
  m.WritePrivateProfileString2("A", "x", 0, "3");
  EXPECT_EQ(sandbox::ReadFile(ini), kBOM + "[A]\r\nx=0\r\n");
  EXPECT_TRUE(m.modificat);

  g_now += 0.5;
  m.WritePrivateProfileString2("A", "x", 0, "4");
  EXPECT_EQ(sandbox::ReadFile(ini), kBOM + "[A]\r\nx=4\r\n");
  EXPECT_FALSE(m.modificat);
  // A successful write-back stores its time here, and the next window is measured from it.
  EXPECT_DOUBLE_EQ(m.hora_modificat.Segs1970(), g_now);

  // The window restarts at the write-back.
  g_now += 9;
  m.WritePrivateProfileString2("A", "x", 0, "5");
  EXPECT_EQ(sandbox::ReadFile(ini), kBOM + "[A]\r\nx=4\r\n");
  g_now += 2;
  // Eleven seconds after the last write-back, so this change goes out and takes the still pending
  // x=5 with it.
  m.WritePrivateProfileString2("A", "y", 0, "6");
  EXPECT_EQ(sandbox::ReadFile(ini), kBOM + "[A]\r\nx=5\r\ny=6\r\n");
}

TEST_F(IniManagerTest, ReadOnlyFileWarns46001AtEveryChangeAndKeepsTheChangePending) {
  const std::string ini = Path("a.ini");
  ASSERT_TRUE(sandbox::WriteFile(ini, kBOM + "[A]\r\nx=0\r\n"));
  const TStringNomFitx nom(ini.c_str());
  TIniManager m;
  m.Abre(ini.c_str(), nullptr);
  // The attribute is set only after opening, so the manager has loaded the file normally and meets
  // the obstacle at the write-back.
  ASSERT_TRUE(TFitxUtils::SetFileReadOnly(nom, 1));

  g_now += 11;
  m.WritePrivateProfileString2("A", "x", 0, "1");
  EXPECT_EQ(Avisos(46001), 1);
  EXPECT_TRUE(m.modificat);
  // Only one second later the warning comes again: a read-only file does not restart the window,
  // so each further change tries at once.
  g_now += 1;
  m.WritePrivateProfileString2("A", "x", 0, "2");
  EXPECT_EQ(Avisos(46001), 2);
  EXPECT_EQ(sandbox::ReadFile(ini), kBOM + "[A]\r\nx=0\r\n");

  // Writable again: the next change goes out at once, the window was never restarted.
  ASSERT_TRUE(TFitxUtils::SetFileReadOnly(nom, 0));
  g_now += 1;
  m.WritePrivateProfileString2("A", "x", 0, "3");
  EXPECT_EQ(Avisos(46001), 2);
  EXPECT_FALSE(m.modificat);
  EXPECT_EQ(sandbox::ReadFile(ini), kBOM + "[A]\r\nx=3\r\n");
}

TEST_F(IniManagerTest, FailedCommitWarns46002AndIsRetriedLater) {
  ScopedEnv escala("SEYVAN_TIME_SCALE", "0.001");
  const std::string ini = Path("a.ini");
  ASSERT_TRUE(sandbox::WriteFile(ini, kBOM + "[A]\r\nx=0\r\n"));
  TIniManager m;
  m.Abre(ini.c_str(), nullptr);
  {
    // Another reader keeps the file open without allowing it to be replaced.
    TFicheroVXR lector;
    ASSERT_TRUE(lector.Abre(TStringNomFitx(ini.c_str()), FITX_VXR_LEER | FITX_VXR_BINARIO));
    g_now += 11;
    m.WritePrivateProfileString2("A", "x", 0, "1");
    // This is another case than the read-only file: the attempt fails when the file is to be
    // replaced, has its own code, and does restart the window.
    EXPECT_EQ(Avisos(46002), 1);
    EXPECT_TRUE(m.modificat);
    // The window restarted: a change right after does not hammer the locked file.
    g_now += 1;
    m.WritePrivateProfileString2("A", "y", 0, "2");
    EXPECT_EQ(Avisos(46002), 1);
  }
  EXPECT_EQ(sandbox::ReadFile(ini), kBOM + "[A]\r\nx=0\r\n");
  // Now 11.5 seconds after the failed attempt, past the restarted window. One write-back delivers
  // the three changes that piled up in memory.
  g_now += 10.5;
  m.WritePrivateProfileString2("A", "z", 0, "3");
  EXPECT_EQ(Avisos(46002), 1);
  EXPECT_FALSE(m.modificat);
  EXPECT_EQ(sandbox::ReadFile(ini), kBOM + "[A]\r\nx=1\r\ny=2\r\nz=3\r\n");
  EXPECT_FALSE(sandbox::Exists(ini + ".$$$"));
}

TEST_F(IniManagerTest, NothingWrittenCanAddALine) {
  const std::string ini = Path("a.ini");
  ASSERT_TRUE(sandbox::WriteFile(ini, "[A]\r\nx=1\r\n"));
  TIniManager m;
  m.Abre(ini.c_str(), nullptr);
  // Each of these calls would change the structure of the file: a line end in the value, section
  // or key starts a new line, "k=j" would read back as key "k", and "[B]" as a key would look like
  // a header. They are dropped whole, not cleaned up.
  m.WritePrivateProfileString2("A", "x", 0, "1\r\n[Evil]\r\ny=2");
  m.WritePrivateProfileString2("A", "x", 0, "1\nz=2");
  m.WritePrivateProfileString2("A]\r\n[B", "k", 0, "v");
  m.WritePrivateProfileString2("A", "k=1\r\nj", 0, "v");
  m.WritePrivateProfileString2("A", "k=j", 0, "v");
  m.WritePrivateProfileString2("A", "[B]", 0, "v");
  EXPECT_STREQ(m.ini.c_str(), "[A]\r\nx=1\r\n");
  EXPECT_FALSE(m.modificat);
  // Blanks, '[' and ';' inside a value are plain text; a leading blank would be
  // lost on reading, so such a value is refused rather than written changed.
  m.WritePrivateProfileString2("A", "x", 0, " [B] ;c= ");
  EXPECT_EQ(Lee(m, "A", "x"), "1");
  m.WritePrivateProfileString2("A", "x", 0, "[B] ;c= ");
  EXPECT_EQ(Lee(m, "A", "x"), "[B] ;c= ");
}

struct KeyCase {
  const char* name;
  const char* key;
  const char* value;
  // Whether the write is expected to be accepted. A refused one has to leave both the text and
  // modificat as they were.
  bool written;
};

// Adds the parameter to the ordinary fixture. The tests registered on IniManagerTest itself are
// not repeated for each case.
class IniKeysAndValues : public IniManagerTest, public ::testing::WithParamInterface<KeyCase> {};

// One rule for writing and reading: what is written reads back the same, and what
// would not is refused, so a later write never appends a second line for it.
TEST_P(IniKeysAndValues, WhatIsWrittenReadsBackTheSame) {
  const KeyCase c = GetParam();
  const std::string ini = Path("a.ini");
  ASSERT_TRUE(sandbox::WriteFile(ini, "[A]\r\nk=1\r\n"));
  TIniManager m;
  m.Abre(ini.c_str(), nullptr);
  const std::string before = m.ini.c_str();
  // The second write has to find the line made by the first. If writing and reading disagreed
  // about the key, a duplicate line would appear and the exact comparison below would fail.
  for (int i = 0; i < 2; ++i) m.WritePrivateProfileString2("A", c.key, 0, c.value);
  if (c.written) {
    EXPECT_EQ(Lee(m, "A", c.key), c.value);
    EXPECT_EQ(std::string(m.ini.c_str()), before + c.key + "=" + c.value + "\r\n") << "one line, written once";
  } else {
    EXPECT_EQ(std::string(m.ini.c_str()), before);
    EXPECT_FALSE(m.modificat);
  }
  // This matters most for the key "k ": written as "k =2", it would be read as key "k", so the
  // neighbouring entry has to keep its value.
  EXPECT_EQ(Lee(m, "A", "k"), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IniKeysAndValues,
    ::testing::Values(KeyCase{"PlainKey", "j", "2", true}, KeyCase{"KeyWithLeadingBlank", " j", "2", true},
                      KeyCase{"KeyWithInnerBlank", "a b", "2", true},
                      KeyCase{"ValueWithTrailingBlanks", "j", "2  ", true}, KeyCase{"EmptyValue", "j", "", true},
                      KeyCase{"ValueWithInnerEquals", "j", "a=b", true}, KeyCase{"EmptyKey", "", "2", false},
                      KeyCase{"CommentKey", ";j", "2", false}, KeyCase{"HeaderKey", "[j", "2", false},
                      KeyCase{"KeyEndingInABlank", "k ", "2", false},
                      KeyCase{"PasswordBeginningWithABlank", "j", " secret", false}),
    [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

// The line "a =1" is the key "a" for the reader, so a write of "a" replaces it.
TEST_F(IniManagerTest, AKeyIsFoundByWritesAsByReads) {
  const std::string ini = Path("a.ini");
  ASSERT_TRUE(sandbox::WriteFile(ini, "[A]\r\na =1\r\n"));
  TIniManager m;
  m.Abre(ini.c_str(), nullptr);
  EXPECT_EQ(Lee(m, "A", "a"), "1");
  m.WritePrivateProfileString2("A", "a", 0, "2");
  // The line is rebuilt from the key as given, so the blank before '=' disappears along with the
  // old value.
  EXPECT_STREQ(m.ini.c_str(), "[A]\r\na=2\r\n");
  EXPECT_EQ(Lee(m, "A", "a"), "2");
}

// A file that exists but cannot be read is never replaced by what the manager
// holds (nothing): it stays read-only for this manager, which says why.
TEST_F(IniManagerTest, AnUnreadableFileIsNeverOverwritten) {
  const std::string ini = Path("a.ini");
  ASSERT_TRUE(sandbox::WriteFile(ini, "[A]\r\nx=precious\r\n"));
  // A separate process holds the file, so the conflict is one between programs. If its open fails,
  // it ends without sending "held" and the assertion below stops the test.
  ChildProcess holder([&](ChildChannel& ch) {
    // Another program holds the file against every other open.
    HANDLE h = plat::FileOpen(ini.c_str(), plat::GENERIC_READ | plat::GENERIC_WRITE, 0, plat::OPEN_EXISTING);
    if (h == nullptr) return 1;
    ch.Send("held");
    ch.Receive();
    plat::FileClose(h);
    return 0;
  });
  // Waiting for this message guarantees that the file is locked before the manager tries to open
  // it.
  ASSERT_EQ(holder.Receive(), "held");
  LogCapture log(8);
  {
    TIniManager m;
    EXPECT_TRUE(m.Abre(ini.c_str(), nullptr));
    EXPECT_FALSE(m.existe_fitx);
    EXPECT_TRUE(m.SoloLectura());
    // 32 is the Windows error code for a sharing violation; the reason text has to carry it.
    EXPECT_NE(std::string(m.MotivoSoloLectura().c_str()).find("winErr=(32)"), std::string::npos)
        << m.MotivoSoloLectura().c_str();
    EXPECT_TRUE(log.Contains("cannot be read, it stays read-only"));
    // The lock is released before the writes. They are still refused, because the manager settled
    // on read-only when it opened the file and does not try again.
    holder.Send("release");
    EXPECT_EQ(holder.Wait(), 0);
    m.WritePrivateProfileString2("A", "x", 0, "lost");
    m.WritePrivateProfileString2("A", "y", 0, "2");
    EXPECT_FALSE(m.modificat);
    m.Flush();
  }
  EXPECT_EQ(sandbox::ReadFile(ini), "[A]\r\nx=precious\r\n");
  EXPECT_FALSE(sandbox::Exists(ini + ".$$$"));
}

// A file that opens but whose text cannot be read whole (here one larger than a
// text can hold, made sparse) is just as unreadable: the little the manager holds
// never replaces it.
TEST_F(IniManagerTest, AFileThatOpensButCannotBeReadIsNeverOverwritten) {
  const std::string ini = Path("a.ini");
  const std::string head = "[A]\r\nx=precious\r\n";
  ASSERT_TRUE(sandbox::WriteFile(ini, head));
  // 2^31 + 16 bytes is just past what a signed 32-bit length can express. off_t{1} makes the shift
  // happen in the wider type, since shifting an int that far would overflow.
  const off_t size = (off_t{1} << 31) + 16;
  ASSERT_EQ(truncate(ini.c_str(), size), 0);
  LogCapture log(8);
  {
    TIniManager m;
    EXPECT_TRUE(m.Abre(ini.c_str(), nullptr));
    // True here, unlike with the locked file: this one did open and only reading its text failed.
    // Both end up read-only.
    EXPECT_TRUE(m.existe_fitx);
    EXPECT_TRUE(m.SoloLectura());
    EXPECT_FALSE(std::string(m.MotivoSoloLectura().c_str()).empty());
    EXPECT_TRUE(log.Contains("cannot be read, it stays read-only"));
    m.WritePrivateProfileString2("A", "y", 0, "2");
    EXPECT_FALSE(m.modificat);
    m.Flush();
  }
  struct stat st {};
  ASSERT_EQ(stat(ini.c_str(), &st), 0);
  // Only the size and the first bytes are compared, which avoids loading more than two gigabytes;
  // a write-back would have changed both.
  EXPECT_EQ(st.st_size, size);
  std::string first(head.size(), '\0');
  FILE* f = std::fopen(ini.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fread(first.data(), 1, first.size(), f), first.size());
  std::fclose(f);
  EXPECT_EQ(first, head);
  EXPECT_FALSE(sandbox::Exists(ini + ".$$$"));
}

// A named pipe planted at the ini file's name: opening does not wait for a writer
// that never comes, and the manager still answers from its default values.
TEST_F(IniManagerTest, APipeAtTheIniNameIsNotWaitedFor) {
  const std::string ini = Path("a.ini");
  // Opening a pipe for reading normally blocks until a writer appears, so an ordinary open would
  // hang the test here.
  ASSERT_EQ(mkfifo(ini.c_str(), 0600), 0);
  ASSERT_TRUE(sandbox::WriteFile(Path("a.default"), "[A]\r\nd=1\r\n"));
  TIniManager m;
  EXPECT_TRUE(m.Abre(ini.c_str(), nullptr));
  EXPECT_EQ(Lee(m, "A", "d"), "1");
}

TEST_F(IniManagerTest, UncreatableFileLeavesAnEmptyUsableManager) {
  // A regular file stands where a folder is needed, so neither the folder nor the ini below it can
  // be created.
  ASSERT_TRUE(sandbox::WriteFile(Path("plainfile"), "x"));
  const std::string ini = Path("plainfile/sub/a.ini");
  ASSERT_TRUE(sandbox::WriteFile(Path("prog/a.default"), "[A]\r\nd=1\r\n"));
  TIniManager m;
  EXPECT_TRUE(m.Abre(ini.c_str(), nullptr));
  EXPECT_FALSE(m.existe_fitx);
  // Completely empty, without the "\r\n" that a newly created file starts with. The default file
  // is not consulted either, as the lookup below shows.
  EXPECT_STREQ(m.ini.c_str(), "");
  EXPECT_EQ(m.Secciones.Numero(), 0);
  EXPECT_EQ(Lee(m, "A", "d"), "<missing>");
  m.WritePrivateProfileString2("S", "k", 0, "v");
  EXPECT_EQ(Lee(m, "S", "k"), "v");
  // Flush does not wait for the ten-second window, so the failure is reported at once and the
  // change stays pending.
  m.Flush();
  EXPECT_EQ(Avisos(46001), 1);
  EXPECT_TRUE(m.modificat);
  m.modificat = false;  // nothing can reach the file; let the destructor pass quietly
}

TEST_F(IniManagerTest, SetByDefaultDeletesTheFileAndOpensItAgain) {
  const std::string ini = Path("a.ini");
  ASSERT_TRUE(sandbox::WriteFile(ini, "[A]\r\nx=1\r\n"));
  ASSERT_TRUE(sandbox::WriteFile(Path("defaults.ini"), "[D]\r\nd=1\r\n"));
  {
    TIniManager m;
    EXPECT_TRUE(m.SetByDefault(ini.c_str(), Path("defaults.ini").c_str()));
    // The old file is gone at once, but the new one appears only with the first write-back, as
    // with any opening from a template.
    EXPECT_FALSE(sandbox::Exists(ini));
    EXPECT_EQ(Lee(m, "A", "x"), "<missing>");
    m.WritePrivateProfileString2("D", "e", 0, "2");
  }
  EXPECT_EQ(sandbox::ReadFile(ini), kBOM + "[D]\r\nd=1\r\ne=2\r\n");
}

TEST_F(IniManagerTest, ReadOnlyOpeningNeverChangesTheFiles) {
  // A device's file: long runs of line ends, a "2" file beside it, LF-only lines.
  const std::string ini = Path("dev/gps.ini");
  // Long line-end runs, no byte-order mark and no final line end: a write-back would alter each of
  // these, so the byte comparison at the end notices any rewrite.
  const std::string texto = "[A]\n\n\n\n\n\n\nx=1\ny=2";
  ASSERT_TRUE(sandbox::WriteFile(Path("prog/gps.default"), "[A]\r\nz=def\r\n"));
  TFitxUtils::Crea_Carpeta(TStringNomFitx(Path("dev").c_str()), false, nullptr);
  ASSERT_TRUE(sandbox::WriteFile(ini, texto));
  ASSERT_TRUE(sandbox::WriteFile(ini + "2", "[A]\r\nx=other\r\n"));
  {
    TIniManager m;
    EXPECT_TRUE(m.AbreSoloLectura(ini.c_str()));
    EXPECT_TRUE(m.existe_fitx);
    EXPECT_TRUE(m.SoloLectura());
    EXPECT_EQ(Lee(m, "A", "x"), "1");
    EXPECT_EQ(Lee(m, "A", "y"), "2");
    EXPECT_EQ(Lee(m, "A", "z"), "def");
    m.WritePrivateProfileString2("A", "x", 0, "changed");
    EXPECT_EQ(Lee(m, "A", "x"), "1");
    // An hour is far beyond the window, so it is the read-only mode and not the delay that keeps
    // the file unchanged.
    g_now += 3600;
    m.Flush();
  }
  EXPECT_EQ(sandbox::ReadFile(ini), texto);
  // The "2" file does not take over in this mode; it stays, and lookups answer from the ini file
  // itself.
  EXPECT_EQ(sandbox::ReadFile(ini + "2"), "[A]\r\nx=other\r\n");
  EXPECT_FALSE(sandbox::Exists(ini + ".$$$"));

  // A missing file reads as empty and is not made.
  const std::string falta = Path("none/gps.ini");
  {
    TIniManager m;
    EXPECT_TRUE(m.AbreSoloLectura(falta.c_str()));
    EXPECT_FALSE(m.existe_fitx);
    EXPECT_EQ(Lee(m, "A", "x"), "<missing>");
    m.WritePrivateProfileString2("A", "x", 0, "v");
  }
  EXPECT_FALSE(sandbox::Exists(falta));
  // The missing parent folder is not created either, whereas Abre does create it.
  EXPECT_FALSE(sandbox::Exists(Path("none")));
}

TEST_F(IniManagerTest, ReadOnlyOpeningOfADamagedHugeFileReadsEmpty) {
  // A damaged device can show its folder file, or the defaults beside it, with an
  // absurd size: it is not read (whole, into memory) but taken as empty.
  TFitxUtils::Crea_Carpeta(TStringNomFitx(Path("dev").c_str()), false, nullptr);
  const std::string ini = Path("dev/gps.ini");
  const std::string def = Path("dev/gps.default");
  struct Caso {
    const char* nombre;
    // truncate sets this size after the real text is written, and the added bytes read as zeros.
    // The lines at the start must still be found in front of that padding.
    int64_t tam_ini;  // the file's size, its first line "[A]" "x=1"
    int64_t tam_def;  // the defaults file's size, its first line "[A]" "z=def"
    const char* x;
    const char* z;
  };
  const int64_t max = TIniManager::kMaxSoloLectura;
  // The bound is inclusive, and it applies to each file separately: one past it counts as empty
  // while the other still answers.
  const Caso casos[] = {
      {"both at the bound are read", max, max, "1", "def"},
      {"the file past the bound", max + 1, 64, "<missing>", "def"},
      {"the defaults past the bound", 64, max + 1, "1", "<missing>"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Both files are written afresh in each round, since the previous one left them at other
    // sizes.
    ASSERT_TRUE(sandbox::WriteFile(ini, "[A]\r\nx=1\r\n"));
    ASSERT_TRUE(sandbox::WriteFile(def, "[A]\r\nz=def\r\n"));
    ASSERT_EQ(::truncate(ini.c_str(), c.tam_ini), 0);
    ASSERT_EQ(::truncate(def.c_str(), c.tam_def), 0);
    TIniManager m;
    EXPECT_TRUE(m.AbreSoloLectura(ini.c_str()));
    EXPECT_EQ(Lee(m, "A", "x"), c.x);
    EXPECT_EQ(Lee(m, "A", "z"), c.z);
  }
}

}  // namespace
