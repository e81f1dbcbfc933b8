/*
 * Runs the file operations of TOrvelUtils (listing, searching, copying, deleting by pattern,
 * reading small key files, registering file types) against real files in a sandbox and against a
 * fake MTP device. Files are made through native paths, the operation is called with drive paths
 * such as C:/ or WPD:, and the result is read back natively or listed through Files_Carpeta. The
 * sandbox folders "c" and "e" stand behind C: and E:. Many tests loop over a table of cases, with
 * fresh folders or fresh output vectors per round so that one case cannot colour the next.
 */
#include "TOrvelUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ModulosComunes/DriveSandbox.h"
#include "ModulosComunes/MtpFakeFixture.h"
#include "StorageElements/StorageSandbox.h"
#include "TFitxUtils.h"
#include "TIteradorFitx.h"
#include "TMonitorProc.h"
#include "TRegEditOrvel.h"
#include "TStringErr.h"
#include "common/Sandbox.h"
#include "platform/file.h"

namespace {

// Drops order and duplicates, because the order of a folder walk is not part of what is tested.
// Where a repeated entry would be an error, the caller must compare Numero() as well.
std::set<std::string> Conjunto(const VectorS<TStringNomFitx>& v) {
  std::set<std::string> s;
  for (int i = 0; i < v.Numero(); ++i) s.insert(v[i].nom_total());
  return s;
}

// Does nothing when called; its address is a non-null value, so a test can see whether a copy
// resets CancelFunc.
void NadaAlCancelar(void*) {}

// Helpers that take a path relative to C: and turn it into a native one. ASSERT inside them
// returns from the helper alone, so after a failed set-up the calling test still runs on, already
// marked as failed.
class OrvelUtilsTest : public DriveSandboxTest {
 protected:
  void Mk(const std::string& rel) { MakeFoldersBelow(Path("c"), rel); }
  // A file on C: (its folders made first).
  void F(const std::string& rel, const std::string& bytes = "x") {
    ASSERT_TRUE(PutBelow(Path("c"), rel, bytes)) << rel;
  }
  // A symbolic link on C: at rel naming target (a native path).
  void Link(const std::string& rel, const std::string& target) {
    ASSERT_EQ(0, ::symlink(target.c_str(), C(rel).c_str()));
  }
  static TStringNomFitx N(const std::string& s) { return TStringNomFitx(s.c_str()); }
};

// ---------------------------------------------------------------- listing

TEST_F(OrvelUtilsTest, FilesCarpetaFlagsAndFilter) {
  F("t/a.txt");
  F("t/b.map");
  F("t/s1.txt");
  F("t/sub/s.map");
  F("t/sub/s.txt");
  F("t/sub/deep/d.txt");
  Link("t/sub/loop", C("t"));  // a loop back to the top
  // One call of Files_Carpeta: its two flags, the filter and the entries expected besides the one
  // already in the vector.
  struct Caso {
    bool subdirs;
    bool sys;
    const char* filtro;
    std::set<std::string> esperado;
  };
  // With sys set, the folder C:/t/sub is an entry of its own as long as the walk stays at the top.
  // Once subdirs is set its contents are listed in its place, and neither C:/t/sub nor
  // C:/t/sub/deep appears.
  const Caso casos[] = {
      {false, false, "", {"C:/t/a.txt", "C:/t/b.map", "C:/t/s1.txt"}},
      {false, true, "", {"C:/t/a.txt", "C:/t/b.map", "C:/t/s1.txt", "C:/t/sub"}},
      {false, false, "*.map", {"C:/t/b.map"}},
      // The filter holds at the top only; below it every file is listed, and the
      // link is an entry that is never entered.
      {true, false, "s*", {"C:/t/s1.txt", "C:/t/sub/s.map", "C:/t/sub/s.txt", "C:/t/sub/deep/d.txt", "C:/t/sub/loop"}},
      {true,
       true,
       "",
       {"C:/t/a.txt", "C:/t/b.map", "C:/t/s1.txt", "C:/t/sub/s.map", "C:/t/sub/s.txt", "C:/t/sub/deep/d.txt",
        "C:/t/sub/loop"}},
  };
  for (const Caso& c : casos) {
    VectorS<TStringNomFitx> v(10, 10);
    v.Anyade(N("kept"), -1);
    EXPECT_TRUE(TOrvelUtils::Files_Carpeta(N("C:/t"), v, c.subdirs, c.sys, DString(c.filtro)));
    std::set<std::string> esperado = c.esperado;
    esperado.insert("kept");  // lists are appended to, never emptied
    EXPECT_EQ(esperado, Conjunto(v)) << c.subdirs << c.sys << c.filtro;
    EXPECT_EQ(static_cast<size_t>(v.Numero()), esperado.size()) << "each entry once";
  }
  VectorS<TStringNomFitx> v(10, 10);
  // An empty folder name is refused, but a folder that does not exist counts as success with
  // nothing found. A caller cannot tell a missing folder from an empty one by the result.
  EXPECT_FALSE(TOrvelUtils::Files_Carpeta(N(""), v, true, true, DString()));
  EXPECT_TRUE(TOrvelUtils::Files_Carpeta(N("C:/missing"), v, true, true, DString()));
  EXPECT_EQ(0, v.Numero());
}

TEST_F(OrvelUtilsTest, FindFilesRecDepthCaseAndLinks) {
  F("target.ini");
  F("A/B/target.ini");
  F("A/B/C/target.ini");
  // Two names that differ in case alone, in one folder: a single hit is expected there, and it is
  // the one spelt exactly as asked for.
  F("X/TARGET.INI");
  F("X/target.ini");
  F("A/other.ini");
  Link("A/loop", C("A"));
  struct Caso {
    int limite;
    bool solo_carpetas;
    std::set<std::string> esperado;
  };
  // A file lying d folders below C:/ needs a limit of d + 1: limit 1 reads the root alone, 2
  // reaches X, 3 reaches A/B and 4 reaches A/B/C. solo_carpetas drops the hit in the root itself.
  // Limit 100 finds no more than limit 4, since the link A/loop is not followed.
  const Caso casos[] = {
      {3, false, {"C:/target.ini", "C:/A/B/target.ini", "C:/X/target.ini"}},
      {4, false, {"C:/target.ini", "C:/A/B/target.ini", "C:/A/B/C/target.ini", "C:/X/target.ini"}},
      {3, true, {"C:/A/B/target.ini", "C:/X/target.ini"}},
      {2, false, {"C:/target.ini", "C:/X/target.ini"}},
      {1, false, {"C:/target.ini"}},
      {100, false, {"C:/target.ini", "C:/A/B/target.ini", "C:/A/B/C/target.ini", "C:/X/target.ini"}},
  };
  for (const Caso& c : casos) {
    VectorS<TStringNomFitx> v(100, 300);
    const int n = TOrvelUtils::Find_Files_Rec(N("C:/"), N("target.ini"), v, c.limite, c.solo_carpetas);
    EXPECT_EQ(static_cast<size_t>(n), c.esperado.size()) << c.limite << c.solo_carpetas;
    EXPECT_EQ(c.esperado, Conjunto(v)) << c.limite << c.solo_carpetas;
    // The vector was empty before the call, so the returned count and its size must agree.
    EXPECT_EQ(n, v.Numero());
  }
}

TEST_F(OrvelUtilsTest, FindFilesPairsDataAndProgramFolders) {
  // N1 and N2 have both a data file and a program folder. N3 has no program folder, N4 has no
  // data.ini, and loose.ini lies outside any N folder, so none of these may give a pair.
  F("ProgramData/N1/data.ini");
  F("ProgramData/N2/data.ini");
  F("ProgramData/N3/data.ini");
  F("ProgramData/N4/other.ini");
  F("ProgramData/loose.ini");
  Mk("Program Files (x86)/N1");
  Mk("Program Files (x86)/N4");
  Mk("Program Files/N2");
  TMonitorProc mon;
  VectorS<TStringNomFitx> files(10, 10);
  VectorS<TStringNomFitx> progs(10, 10);
  files.Anyade(N("earlier"), -1);
  progs.Anyade(N("earlier-prog"), -1);
  const int n =
      TOrvelUtils::Find_Files(N("C:/ProgramData"), N("C:/Program Files (x86)"), N("data.ini"), files, progs, mon);
  // The return value counts the new pairs, 2, while the vectors hold 3 with the entry put in
  // beforehand. Both vectors grow in step: files[i] belongs to progs[i].
  ASSERT_EQ(2, n);
  ASSERT_EQ(3, files.Numero());
  ASSERT_EQ(3, progs.Numero());
  std::set<std::pair<std::string, std::string>> pares;
  // Starts at 1 to pass over the earlier entries. A program folder found in the place asked for
  // ends in a slash, one found in the twin place does not, and the comparison is on the exact
  // text.
  for (int i = 1; i < 3; ++i) pares.insert({files[i].nom_total(), progs[i].nom_total()});
  EXPECT_EQ(pares,
            (std::set<std::pair<std::string, std::string>>{{"C:/ProgramData/N1/data.ini", "C:/Program Files (x86)/N1/"},
                                                           {"C:/ProgramData/N2/data.ini", "C:/Program Files/N2"}}));
  EXPECT_STREQ(files[0].nom_total(), "earlier");
  // From the plain folder the " (x86)" twin is the second place tried.
  VectorS<TStringNomFitx> f2(10, 10);
  VectorS<TStringNomFitx> p2(10, 10);
  EXPECT_EQ(2, TOrvelUtils::Find_Files(N("C:/ProgramData"), N("C:/Program Files"), N("data.ini"), f2, p2, mon));
  std::set<std::string> progs2 = Conjunto(p2);
  // The slash has moved along with the search order: N2 is now found in the first place and N1 in
  // the twin.
  EXPECT_EQ(progs2, (std::set<std::string>{"C:/Program Files (x86)/N1", "C:/Program Files/N2/"}));
}

TEST_F(OrvelUtilsTest, FindFilesExtendedByMarker) {
  // The marker idioma.def makes a folder an installation. AppA has its data beside the marker;
  // AppB has it under the other root, in a folder whose name differs in case; AppC has none at
  // all.
  F("opt/AppA/idioma.def");
  F("opt/AppA/data.ini");
  F("opt/AppB/idioma.def");
  F("share/appb/data.ini");
  F("opt/AppC/idioma.def");
  F("opt/idioma.def");           // directly in the root: not an installation
  F("opt/deep/x/y/idioma.def");  // below the depth limit
  F("share/deep/z/w/data.ini");
  // If this link were followed, the installations would be met again through AppA/loop and the
  // count of 3 below would not hold.
  Link("opt/AppA/loop", C("opt"));
  TMonitorProc mon;
  VectorS<TStringNomFitx> files(10, 10);
  VectorS<TStringNomFitx> progs(10, 10);
  const int n = TOrvelUtils::Find_Files_Extended(N("C:/share"), N("C:/opt"), N("data.ini"), files, progs, mon);
  ASSERT_EQ(3, n);
  std::set<std::pair<std::string, std::string>> pares;
  for (int i = 0; i < n; ++i) pares.insert({files[i].nom_total(), progs[i].nom_total()});
  EXPECT_EQ(pares, (std::set<std::pair<std::string, std::string>>{{"C:/opt/AppA/data.ini", "C:/opt/AppA/"},
                                                                  {"C:/share/appb/data.ini", "C:/opt/AppB/"},
                                                                  // No data file anywhere: the name beside the marker,
                                                                  // which the identity reader then does not find.
                                                                  {"C:/opt/AppC/data.ini", "C:/opt/AppC/"}}));
}

TEST_F(OrvelUtilsTest, LevelLimitIsTheRootDepthPlusOne) {
  struct Caso {
    const char* raiz;
    int limite;
  };
  // C:/ counts as depth 1 and each folder name adds one, so C:/root/.local/share is depth 4 and
  // gets limit 5. A trailing slash or backslashes instead of slashes make no difference.
  const Caso casos[] = {
      {"C:/ProgramData", 3},    {"C:/ProgramData/", 3}, {"C:/opt", 3}, {"C:/root/.local/share", 5}, {"C:/", 2},
      {"C:\\Program Files", 3},
  };
  for (const Caso& c : casos) EXPECT_EQ(c.limite, TOrvelUtils::Level_Limit_Below(N(c.raiz))) << c.raiz;
}

// ---------------------------------------------------------------- copies

TEST_F(OrvelUtilsTest, CopyCarpetaCopiesTheTreeWithProgressAndNoLinks) {
  F("src/f1.txt", "first-file");
  F("src/sub/f2.txt", "second");
  F("src/sub/deeper/f3.txt", "third");
  Link("src/sub/loop", C("src"));
  // The target folder has to exist beforehand: a copy makes the sub-folders but answers "Unknown
  // path" when the target itself is missing.
  ASSERT_EQ(0, ::mkdir(Path("e/dst").c_str(), 0755));
  TMonitorProc mon;
  // Both fields are given non-null values so that the null checks at the end prove that the copy
  // reset them.
  mon.CancelFunc = &NadaAlCancelar;
  int dato = 0;
  mon.CancelParams = &dato;
  TStringErr_i err;
  ASSERT_TRUE(TOrvelUtils::Copy_Carpeta(N("C:/src"), N("E:/dst"), err, true, &mon, "Copying %s", nullptr, false))
      << err.c_str();
  EXPECT_EQ(sandbox::ReadFile(Path("e/dst/f1.txt")), "first-file");
  EXPECT_EQ(sandbox::ReadFile(Path("e/dst/sub/f2.txt")), "second");
  EXPECT_EQ(sandbox::ReadFile(Path("e/dst/sub/deeper/f3.txt")), "third");
  EXPECT_FALSE(sandbox::Exists(Path("e/dst/sub/loop"))) << "a link is never copied through";
  // The total counts the files of the whole tree, f1, f2 and f3. The step counter below stands at
  // 1 because f1.txt alone lies at the top, so the two need not meet at the end of a copy.
  EXPECT_EQ(3, static_cast<long long>(mon.pasostot));
  EXPECT_EQ(1, static_cast<long long>(mon.npasos)) << "top-level files";
  EXPECT_TRUE(DString(mon.texto_proceso).is_null());
  EXPECT_EQ(nullptr, mon.CancelFunc.load());
  EXPECT_EQ(nullptr, mon.CancelParams.load());
  EXPECT_EQ(3, TIteradorFitx::Num_Files_Carpeta(N("C:/src")));
}

TEST_F(OrvelUtilsTest, ATreeCopyPutsItsFilesOnDiskOncePerVolume) {
  // Ten files in each of d0, d1 and d2: i % 3 picks the folder, so f29 lands in d2, where it is
  // looked for below.
  for (int i = 0; i < 30; ++i) F("many/d" + std::to_string(i % 3) + "/f" + std::to_string(i), "x");
  ASSERT_EQ(0, ::mkdir(Path("e/many").c_str(), 0755));
  // A running count, not one per copy, so the test takes the difference around the call.
  const uint64_t antes = plat::DiskSyncCount();
  TStringErr_i err;
  ASSERT_TRUE(TOrvelUtils::Copy_Carpeta(N("C:/many"), N("E:/many"), err, true, nullptr, nullptr, nullptr, false));
  // One sync of the target's volume, not two per file.
  EXPECT_EQ(plat::DiskSyncCount() - antes, 1u);
  EXPECT_TRUE(sandbox::Exists(Path("e/many/d2/f29")));
  const uint64_t antes2 = plat::DiskSyncCount();
  // The contents of d0 go straight into E:/many, not into a d0 below it.
  ASSERT_TRUE(TOrvelUtils::XCopy(N("C:/many/d0"), N("E:/many"), err, true, nullptr, nullptr, false));
  // Replacing existing files keeps the replace's own syncs (the new data before
  // the name); only new files wait for the volume's sync.
  EXPECT_GE(plat::DiskSyncCount() - antes2, 1u);
}

TEST_F(OrvelUtilsTest, XCopySyncSkipsTargetsOfTheSameSize) {
  // same.txt has four bytes on both sides but different contents, so a skipped copy can be told
  // from a done one. other.txt has nine bytes against three and must be replaced.
  F("src/same.txt", "AAAA");
  F("src/other.txt", "new-bytes");
  F("src/keep.map", "map");
  ASSERT_EQ(0, ::mkdir(Path("e/dst").c_str(), 0755));
  ASSERT_TRUE(sandbox::WriteFile(Path("e/dst/same.txt"), "BBBB"));
  ASSERT_TRUE(sandbox::WriteFile(Path("e/dst/other.txt"), "old"));
  TMonitorProc mon;
  TStringErr_i err;
  ASSERT_TRUE(TOrvelUtils::XCopy(N("C:/src"), N("E:/dst"), err, true, &mon, "*.txt", true)) << err.c_str();
  // BBBB survives: sync goes without comparing contents, so a changed file of unchanged length is
  // not brought up to date.
  EXPECT_EQ(sandbox::ReadFile(Path("e/dst/same.txt")), "BBBB");
  EXPECT_EQ(sandbox::ReadFile(Path("e/dst/other.txt")), "new-bytes");
  EXPECT_FALSE(sandbox::Exists(Path("e/dst/keep.map"))) << "outside the pattern";
  EXPECT_TRUE(DString(mon.texto_proceso).is_null());
  // Without sync the same-size file is copied too.
  ASSERT_TRUE(TOrvelUtils::XCopy(N("C:/src"), N("E:/dst"), err, true, nullptr, nullptr, false));
  EXPECT_EQ(sandbox::ReadFile(Path("e/dst/same.txt")), "AAAA");
  EXPECT_EQ(sandbox::ReadFile(Path("e/dst/keep.map")), "map");
}

TEST_F(OrvelUtilsTest, CopyFailuresAndTheirTexts) {
  F("src/sub/f.txt", "f");
  ASSERT_EQ(0, ::mkdir(Path("e/dst").c_str(), 0755));
  struct Caso {
    const char* src;
    const char* dst;
    const char* texto;
  };
  // In each row one end exists and the other does not, so the text shows which end was found
  // missing. The path comes back with a closing slash that the caller did not give.
  const Caso casos[] = {
      {"C:/nope", "E:/dst", "Unknown path C:/nope/"},
      {"C:/src", "E:/nope", "Unknown path E:/nope/"},
  };
  for (const Caso& c : casos) {
    TStringErr_i e1;
    EXPECT_FALSE(TOrvelUtils::XCopy(N(c.src), N(c.dst), e1, true, nullptr, nullptr, false));
    EXPECT_STREQ(e1.c_str(), c.texto);
    TStringErr_i e2;
    EXPECT_FALSE(TOrvelUtils::Copy_Carpeta(N(c.src), N(c.dst), e2, true, nullptr, nullptr, nullptr, false));
    EXPECT_STREQ(e2.c_str(), c.texto);
  }
  // A file where the sub-folder must go.
  ASSERT_TRUE(sandbox::WriteFile(Path("e/dst/sub"), "in the way"));
  TStringErr_i e3;
  EXPECT_FALSE(TOrvelUtils::Copy_Carpeta(N("C:/src"), N("E:/dst"), e3, true, nullptr, nullptr, nullptr, false));
  EXPECT_STREQ(e3.c_str(), "Can't create path E:/dst/sub/");
}

TEST_F(OrvelUtilsTest, CopyRefusesNamesThatLeaveTheFolder) {
  int vuelta = 0;
  // On Linux these are legal names of a single file, as the slash alone separates there. The
  // library also takes backslash and colon as separators, so once joined to the target folder such
  // a name would read as a path to somewhere else.
  for (const char* nombre : {"x:y.txt", "a\\..\\b.txt", "back\\slash"}) {
    SCOPED_TRACE(nombre);
    const std::string src = "bad" + std::to_string(vuelta++);
    F(src + "/" + nombre, "payload");
    const std::string dst = "e/" + src;
    // The target exists, so the refusal can come from the name and not from an unknown path.
    ASSERT_EQ(0, ::mkdir(Path(dst).c_str(), 0755));
    TStringErr_i err;
    EXPECT_FALSE(TOrvelUtils::XCopy(N("C:/" + src), N("E:/" + src), err, true, nullptr, nullptr, false));
    EXPECT_TRUE(DString(err).StartsWith("Bad file name ")) << err.c_str();
    TStringErr_i err2;
    EXPECT_FALSE(
        TOrvelUtils::Copy_Carpeta(N("C:/" + src), N("E:/" + src), err2, true, nullptr, nullptr, nullptr, false));
    VectorS<TStringNomFitx> v(10, 10);
    TOrvelUtils::Files_Carpeta(N("E:/" + src), v, true, true, DString());
    // Looked at after both XCopy and Copy_Carpeta have failed, so neither may have left a file or
    // folder behind.
    EXPECT_EQ(0, v.Numero()) << "nothing made";
  }
}

// A folder whose own name holds a separator reads, once joined to its parent, as
// another folder, often the parent itself: no walk enters it.
TEST_F(OrvelUtilsTest, FoldersNamedWithSeparatorsAreNotWalked) {
  int vuelta = 0;
  for (const char* nombre : {"\\", "x\\..\\", "y:\\"}) {
    SCOPED_TRACE(nombre);
    const std::string raiz = "tree" + std::to_string(vuelta++);
    F(raiz + "/a.txt", "a");
    // Made with mkdir directly, so that the odd name reaches the disk as it stands.
    ASSERT_EQ(0, ::mkdir(C(raiz + "/" + nombre).c_str(), 0755));
    const TStringNomFitx carpeta = N("C:/" + raiz);
    // Entering the odd folder would lead back to a folder already counted, and a.txt would be
    // counted more than once.
    EXPECT_EQ(1, TIteradorFitx::Num_Files_Carpeta(carpeta));
    VectorS<TStringNomFitx> v(10, 10);
    ASSERT_TRUE(TOrvelUtils::Files_Carpeta(carpeta, v, true, false, DString()));
    int archivos = 0;
    for (int i = 0; i < v.Numero(); ++i) archivos += std::strcmp(v[i].nom_fitx_ext(), "a.txt") == 0 ? 1 : 0;
    EXPECT_EQ(1, archivos);
    // An upper bound, as the odd folder may or may not be listed as an entry; what matters is that
    // a.txt came up once.
    EXPECT_LE(v.Numero(), 2) << "the file and at most the odd folder itself";
    VectorS<TStringNomFitx> ext(10, 10);
    EXPECT_EQ(1, TOrvelUtils::Find_ExtFiles_Rec(carpeta, N("*.txt"), ext));
    VectorS<TStringNomFitx> hallados(10, 10);
    // The limit of 1000 is far beyond the depth of this tree, so it is the refusal to enter the
    // folder, not the limit, that keeps the result at 1.
    EXPECT_EQ(1, TOrvelUtils::Find_Files_Rec(carpeta, N("a.txt"), hallados, 1000, false));
    // The report lists the folder once; the odd entry is a line, not a block.
    TStringNomFitx dirs = carpeta;
    TStringNomFitx nom("walk.log");
    DString err;
    ASSERT_TRUE(TOrvelUtils::Create_Device_DataTree_Log(dirs, N("C:/"), nom, nullptr, err, true, "Directory of ",
                                                        "Files", "bytes", "Total:", "Unit", "free", "dirs"))
        << err.c_str();
    const std::string informe = Read("walk.log");
    // One folder and one file of one byte: entering the odd folder would raise both totals.
    EXPECT_NE(informe.find("              1 dirs\r\n"), std::string::npos) << informe;
    EXPECT_NE(informe.find("              1 Files        1 bytes\r\n"), std::string::npos) << informe;
    // A copy refuses the name before it makes anything.
    ASSERT_EQ(0, ::mkdir(Path("e/" + raiz).c_str(), 0755));
    TStringErr_i e;
    EXPECT_FALSE(TOrvelUtils::Copy_Carpeta(carpeta, N("E:/" + raiz), e, true, nullptr, nullptr, nullptr, false));
    EXPECT_TRUE(DString(e).StartsWith("Bad file name ")) << e.c_str();
  }
}

TEST_F(OrvelUtilsTest, CancelledCopyAnswersOperationCanceled) {
  F("src/a.txt", "a");
  F("src/b.txt", "b");
  ASSERT_EQ(0, ::mkdir(Path("e/dst").c_str(), 0755));
  TMonitorProc mon;
  // Cancelled before the copy starts, so the outcome depends on neither timing nor a second
  // thread.
  mon.Cancelar();
  TStringErr_i err;
  EXPECT_FALSE(TOrvelUtils::Copy_Carpeta(N("C:/src"), N("E:/dst"), err, true, &mon, nullptr, nullptr, false));
  EXPECT_STREQ(err.c_str(), "Operation canceled");
  VectorS<TStringNomFitx> v(10, 10);
  TOrvelUtils::Files_Carpeta(N("E:/dst"), v, true, true, DString());
  // A bound rather than an exact count: one entry may already have been made when the cancellation
  // is noticed, but not both files.
  EXPECT_LE(v.Numero(), 1) << "stopped after the first entry";
}

TEST_F(OrvelUtilsTest, MonitorTextHelper) {
  TMonitorProc mon;
  // Without a format the text is "Saving file: " and the path; with one, the path takes the place
  // of %s.
  SetStrMonitorState(&mon, DString("E:/x"), nullptr);
  EXPECT_STREQ(DString(mon.texto_proceso).c_str(), "Saving file: E:/x");
  SetStrMonitorState(&mon, DString("E:/y"), "Copying into %s now");
  EXPECT_STREQ(DString(mon.texto_proceso).c_str(), "Copying into E:/y now");
  SetStrMonitorState(nullptr, DString("E:/z"), nullptr);  // nothing to do, nothing breaks
}

// ---------------------------------------------------------------- pattern delete

TEST_F(OrvelUtilsTest, DeleteFilesWildCardsTable) {
  // A pattern, the expected answer and the names that must be left in the folder afterwards.
  struct Caso {
    const char* patron;
    bool resultado;
    std::set<std::string> quedan;
  };
  const std::set<std::string> todos = {"abc1.log", "abc.log", "xabc.log", "abc1.txt", "noext", "abcdir.log"};
  // The star also matches nothing, so abc*.log takes abc.log as well as abc1.log, but the match
  // starts at the first letter and spares xabc.log. *.* takes noext although it has no dot. abc*,
  // a pattern without an extension part, is refused and deletes nothing.
  const Caso casos[] = {
      {"abc*.log", true, {"xabc.log", "abc1.txt", "noext", "abcdir.log"}},
      {"*.log", true, {"abc1.txt", "noext", "abcdir.log"}},
      {"*.*", true, {"abcdir.log"}},
      {"abc*", false, todos},
      {"abc1.*", true, {"abc.log", "xabc.log", "noext", "abcdir.log"}},
  };
  int vuelta = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.patron);
    const std::string dir = "del" + std::to_string(vuelta++);
    for (const std::string& n : todos) {
      // A folder whose name fits several of the patterns, holding a file that fits *.log too:
      // neither may be touched.
      if (n == "abcdir.log") {
        Mk(dir + "/" + n);
        F(dir + "/" + n + "/inner.log");
      } else {
        F(dir + "/" + n);
      }
    }
    EXPECT_EQ(c.resultado, TOrvelUtils::Delete_Files_WildCards(N("C:/" + dir + "/" + c.patron)));
    std::set<std::string> quedan;
    VectorS<TStringNomFitx> v(10, 10);
    // Listed with sys set and without descending, so that the folder abcdir.log appears among the
    // names left.
    TOrvelUtils::Files_Carpeta(N("C:/" + dir), v, false, true, DString());
    for (int i = 0; i < v.Numero(); ++i) quedan.insert(v[i].nom_fitx_ext());
    EXPECT_EQ(c.quedan, quedan);
    EXPECT_TRUE(Exists(dir + "/abcdir.log/inner.log")) << "folders are left alone";
  }
}

// ---------------------------------------------------------------- volume path

TEST_F(OrvelUtilsTest, GetPathVolumeTable) {
  struct Caso {
    const char* drive;
    bool ok;
    const char* volumen;
    const char* error;
  };
  // For a lettered drive the volume is the letter, in the case given, with a colon and a slash.
  // For WPD: it takes in the device and its storage, because the files begin below those.
  const Caso casos[] = {
      {"E:/maps/x.map", true, "E:/", ""},
      {"E:", true, "E:/", ""},
      {"E", true, "E:/", ""},
      {"c:\\data", true, "c:/", ""},
      {"WPD:\\Trip\\Internal storage", true, "WPD:/Trip/Internal storage/", ""},
      {"WPD:\\Trip\\SD Card\\", true, "WPD:/Trip/SD Card/", ""},
      {"", false, "", "Bad format for unit drive = "},
      {"maps/x", false, "", "Bad format for unit drive = maps/x"},
  };
  for (const Caso& c : casos) {
    // Old values on purpose: a failure has to empty the path, and a success has to empty the error
    // text.
    TStringNomFitx v("old");
    TStringErr_i err;
    err = "old error";
    EXPECT_EQ(c.ok, TOrvelUtils::GetPathVolume(c.drive, v, err)) << c.drive;
    EXPECT_STREQ(v.nom_total(), c.volumen) << c.drive;
    EXPECT_STREQ(err.c_str(), c.error) << c.drive;
  }
}

// ---------------------------------------------------------------- identity file

TEST_F(OrvelUtilsTest, IdentityReaderTable) {
  // ok and leido differ because a file can be read and its fields filled while the identity is
  // still turned down.
  struct Caso {
    const char* nombre;
    std::string texto;
    bool ok;
    bool leido;  // outputs filled
    const char* devid;
    const char* product;
    const char* os;
    const char* unittype;
    const char* unitletter;
  };
  // The first two lines alone would pass, as product and unittype are both there. With the 70000
  // signs the file is 70023 bytes long and is refused as a whole, not cut short.
  const std::string grande = "product=P\r\nunittype=U\r\n" + std::string(70000, '#');
  // A unittype together with a product is enough. Without a unittype the answer rests on the
  // product: Windows and Orvela AEVA pass, Seyvan passes with os=windows and fails with Linux.
  // Blanks around a key are dropped, but a blank after the = stays in the value, so " Windows"
  // does not match. The first of two equal keys wins, and a value may itself hold an =. The unit
  // letter is that of the file's path, given when there is a unittype.
  const Caso casos[] = {
      {"full", "devid=ID1\r\nversion=5.1\r\nos=android\r\nproduct=X1\r\nunittype=SD CARD\r\ncid=C1", true, true, "ID1",
       "X1", "android", "SD CARD", "E"},
      {"blanks around key", "  product \t=Windows\n\tos =WINDOWS\n", true, true, "", "Windows", "WINDOWS", "", ""},
      {"blank after =", "product= Windows\r\nos=Windows", false, true, "", " Windows", "Windows", "", ""},
      {"seyvan on windows", "product=Seyvan\r\nos=windows", true, true, "", "Seyvan", "windows", "", ""},
      {"seyvan on linux", "product=Seyvan\r\nos=Linux", false, true, "", "Seyvan", "Linux", "", ""},
      {"desktop product", "product=Orvela AEVA", true, true, "", "Orvela AEVA", "", "", ""},
      {"display name is no product", "product=Vessa Win", false, true, "", "Vessa Win", "", "", ""},
      {"= in value", "devid=a=b=c\nproduct=P\nunittype=U", true, true, "a=b=c", "P", "", "U", "E"},
      {"duplicates", "product=First\nproduct=Second\nunittype=U\nunittype=V", true, true, "", "First", "", "U", "E"},
      {"no product", "devid=D\nunittype=U", false, true, "D", "", "", "U", "E"},
      {"empty", "", false, false, "", "", "", "", ""},
      {"binary", std::string("\x01\x02\x00\xff\xfe", 5), false, true, "", "", "", "", ""},
      {"no =", "product\nunittype\n", false, true, "", "", "", "", ""},
      {"over the cap", grande, false, false, "", "", "", "", ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    ASSERT_TRUE(sandbox::WriteFile(Path("e/RegInfo.ini"), c.texto));
    // "keep" tells an output that was never written from one that was emptied: the binary file
    // empties them, the empty file leaves them alone.
    DString devid("keep"), version("keep"), os("keep"), product("keep"), unittype("keep"), letter("keep"), cid("keep");
    EXPECT_EQ(c.ok, TOrvelUtils::Read_Device_Id_From_RegInfo_ini(N("E:/RegInfo.ini"), devid, version, os, product,
                                                                 unittype, letter, cid));
    if (c.leido) {
      EXPECT_STREQ(devid.c_str(), c.devid);
      EXPECT_STREQ(product.c_str(), c.product);
      EXPECT_STREQ(os.c_str(), c.os);
      EXPECT_STREQ(unittype.c_str(), c.unittype);
      EXPECT_STREQ(letter.c_str(), c.unitletter);
    } else {
      for (const DString* d : {&devid, &version, &os, &product, &unittype, &letter, &cid}) {
        EXPECT_STREQ(d->c_str(), "keep") << "outputs untouched";
      }
    }
  }
  DString a, b, c2, d, e, f, g;
  EXPECT_FALSE(TOrvelUtils::Read_Device_Id_From_RegInfo_ini(N("E:/none/RegInfo.ini"), a, b, c2, d, e, f, g));
}

// ---------------------------------------------------------------- further operations

TEST_F(OrvelUtilsTest, KeyTextsInSmallFiles) {
  Write("k.txt", "name=alpha\r\ncount=0\r\nitem=one\r\nitem=two\r\n");
  EXPECT_STREQ(TOrvelUtils::Lee_Clave(N("C:/k.txt"), "name", "\r\n").c_str(), "alpha");
  EXPECT_STREQ(TOrvelUtils::Lee_Clave(N("C:/k.txt"), "missing", "\r\n").c_str(), "");
  // Here the = is part of the text searched for, whereas Lee_Clave is given the bare key.
  EXPECT_EQ(2, TOrvelUtils::Num_Clave(N("C:/k.txt"), "item=", "\r\n"));
  // Counts the item= lines, two, and writes that number over the 0 in count=0.
  EXPECT_TRUE(TOrvelUtils::Actualiza_Count(N("C:/k.txt"), "item=", "\r\n"));
  EXPECT_STREQ(TOrvelUtils::Lee_Clave(N("C:/k.txt"), "count", "\r\n").c_str(), "2");
  EXPECT_TRUE(TOrvelUtils::Sustituye_Clave(N("C:/k.txt"), "name", "beta"));
  EXPECT_STREQ(TOrvelUtils::Lee_Clave(N("C:/k.txt"), "name", "\r\n").c_str(), "beta");
  // A key that is not in the file is not added; Add_Clave is the call that appends.
  EXPECT_FALSE(TOrvelUtils::Sustituye_Clave(N("C:/k.txt"), "absent", "v"));
  EXPECT_TRUE(TOrvelUtils::Add_Clave(N("C:/k.txt"), "extra=1\r\n"));
  EXPECT_STREQ(TOrvelUtils::Lee_Clave(N("C:/k.txt"), "extra", "\r\n").c_str(), "1");
  // With two item lines the first one is read.
  EXPECT_STREQ(TOrvelUtils::Lee_Clave(N("C:/k.txt"), "item", "\r\n").c_str(), "one");
  EXPECT_FALSE(Exists("k.txt.$$$"));
}

TEST_F(OrvelUtilsTest, BackupFolderKeepsDeviceTextsInside) {
  struct Caso {
    const char* id;
    const char* nombre;
    const char* cola;
  };
  // The id is cut at the star, so ID42*xyz becomes ID42, and an empty id becomes five underscores.
  // Dots that would climb and separators turn into underscores one for one: the six characters of
  // ../../ give six of them before etc.
  const Caso casos[] = {
      {"ID42*xyz", "Trip", "backups/Trip/ID42/"},
      {"", "Trip", "backups/Trip/_____/"},
      {"../../etc", "a/b\\c:d", "backups/a_b_c_d/______etc/"},
      {"x", "..", "backups/__/x/"},
  };
  TStringNomFitx::Set_this_Path_de_AppData(Path("c/appdata").c_str(), false);
  for (const Caso& c : casos) {
    TStringNomFitx d;
    TOrvelUtils::Path_Backup_Device(DString(c.id), DString(c.nombre), d);
    const std::string s = d.nom_total();
    ASSERT_GE(s.size(), std::strlen(c.cola));
    // The end of the path is compared, since its beginning depends on where the sandbox lies.
    EXPECT_EQ(s.substr(s.size() - std::strlen(c.cola)), c.cola) << s;
    EXPECT_EQ(s.find(".."), std::string::npos) << s;
  }
}

TEST_F(OrvelUtilsTest, DecodeStringAndFolderComparison) {
  // Decoded in place: the quotes and the closing separator go, %20 becomes a blank and the
  // backslashes become slashes.
  DString p("\"C:\\My%20Maps\\\"");
  TOrvelUtils::DecodeString(p);
  EXPECT_STREQ(p.c_str(), "C:/My Maps");
  F("cmp1/a.bin", "same");
  F("cmp2/a.bin", "same");
  // Same name and same length as in cmp1, so nothing but the contents can tell them apart.
  F("cmp3/a.bin", "diff");
  Mk("cmp4");
  EXPECT_TRUE(TOrvelUtils::Compara_Carpetas(N("C:/cmp1"), N("C:/cmp2")));
  EXPECT_FALSE(TOrvelUtils::Compara_Carpetas(N("C:/cmp1"), N("C:/cmp3")));
  // An empty folder does not count as equal, not even to itself, so false does not always mean
  // that a difference was found.
  EXPECT_FALSE(TOrvelUtils::Compara_Carpetas(N("C:/cmp4"), N("C:/cmp4")));
}

TEST_F(OrvelUtilsTest, FindExtFilesOncePerFolderWithoutFollowingLinks) {
  F("ext/a.map");
  F("ext/b.map");
  F("ext/sub/c.MAP");
  F("ext/none/x.txt");
  Link("ext/sub/loop", C("ext"));
  VectorS<TStringNomFitx> v(10, 10);
  // Two folders hold a match, so the answer is 2 although three files fit. What is stored is the
  // folder with the pattern, not the file names, and c.MAP fits *.map whatever its case.
  EXPECT_EQ(2, TOrvelUtils::Find_ExtFiles_Rec(N("C:/ext"), N("*.map"), v));
  EXPECT_EQ(Conjunto(v), (std::set<std::string>{"C:/ext/*.map", "C:/ext/sub/*.map"}));
}

TEST_F(OrvelUtilsTest, FileTypesInTheClassesRoot) {
  // Keeps the registrations inside the sandbox, which is why the first check finds none.
  ScopedEnv xdg("XDG_CONFIG_HOME", Path("xdg").c_str());
  EXPECT_FALSE(TOrvelUtils::Comprobar_Registrar_FileExts());
  EXPECT_TRUE(TOrvelUtils::Registrar_FileExts());
  EXPECT_TRUE(TOrvelUtils::Comprobar_Registrar_FileExts());
  EXPECT_TRUE(TOrvelUtils::RegisterFileType(".abc", "Test.Abc", "Abc file", "abc.ico"));
  EXPECT_TRUE(TOrvelUtils::CheckRegisterFileType(".abc", "Test.Abc", "Abc file", "abc.ico"));
  // The same extension under another class name does not pass as registered.
  EXPECT_FALSE(TOrvelUtils::CheckRegisterFileType(".abc", "Test.Other", "Abc file", "abc.ico"));
  DString cmd;
  TStringErr_i e;
  ASSERT_TRUE(TRegEditOrvel::RegGet(HKEY_CLASSES_ROOT, "Test.Abc\\shell\\open\\command", "", cmd, e));
  // The quotes around %1 keep a path with blanks together as one argument.
  EXPECT_TRUE(cmd.EndsWith(" \"%1\"")) << cmd.c_str();
}

// ---------------------------------------------------------------- MTP devices

class OrvelUtilsMtpTest : public MtpFakeTest {
 protected:
  // The base set-up has to come first, as the device and the folders are made in what it prepares.
  // inner.bin has 20000 bytes so that its transfer can be broken off partway in the failure test.
  void SetUp() override {
    MtpFakeTest::SetUp();
    Device("Trip", {"Internal storage"});
    Dir_("devices/Trip/Internal storage/Dst");
    Dir_("local/src/sub");
    ASSERT_TRUE(sandbox::WriteFile(Path("local/src/top.txt"), "top"));
    ASSERT_TRUE(sandbox::WriteFile(Path("local/src/sub/inner.bin"), std::string(20000, 'i')));
  }
  TStringNomFitx L(const std::string& rel) const { return TStringNomFitx(Path(rel).c_str()); }
};

TEST_F(OrvelUtilsMtpTest, CopyToAndListOnTheDevice) {
  TMonitorProc mon;
  TStringErr_i err;
  ASSERT_TRUE(TOrvelUtils::Copy_Carpeta(L("local/src"), TStringNomFitx("WPD:\\Trip\\Internal storage\\Dst"), err, true,
                                        &mon, nullptr, nullptr, false))
      << err.c_str();
  EXPECT_EQ(sandbox::ReadFile(DevPath("Trip/Internal storage/Dst/top.txt")), "top");
  EXPECT_EQ(sandbox::ReadFile(DevPath("Trip/Internal storage/Dst/sub/inner.bin")), std::string(20000, 'i'));
  EXPECT_EQ(2, static_cast<long long>(mon.pasostot));
  VectorS<TStringNomFitx> v(10, 10);
  ASSERT_TRUE(
      TOrvelUtils::Files_Carpeta(TStringNomFitx("WPD:\\Trip\\Internal storage\\Dst"), v, true, false, DString()));
  std::set<std::string> nombres;
  for (int i = 0; i < v.Numero(); ++i) nombres.insert(v[i].nom_fitx_ext());
  // Just the file names are compared; the folder sub is not among them, as its contents are listed
  // instead.
  EXPECT_EQ(nombres, (std::set<std::string>{"top.txt", "inner.bin"}));
  // The search reads the device the same way.
  VectorS<TStringNomFitx> h(10, 10);
  // The device holds inner.bin, so the name is matched without regard to case there too.
  EXPECT_EQ(1, TOrvelUtils::Find_Files_Rec(TStringNomFitx("WPD:\\Trip\\Internal storage\\"),
                                           TStringNomFitx("INNER.BIN"), h, 100, false));
  // And back from the device, with sync skipping what is already there.
  Dir_("back");
  ASSERT_TRUE(TOrvelUtils::XCopy(TStringNomFitx("WPD:\\Trip\\Internal storage\\Dst"), L("back"), err, true, nullptr,
                                 nullptr, true))
      << err.c_str();
  EXPECT_EQ(sandbox::ReadFile(Path("back/sub/inner.bin")), std::string(20000, 'i'));
  // TOP is as long as top, so sync must leave it alone; a copy made anyway would bring the small
  // letters back.
  ASSERT_TRUE(sandbox::WriteFile(Path("back/top.txt"), "TOP"));
  ASSERT_TRUE(TOrvelUtils::XCopy(TStringNomFitx("WPD:\\Trip\\Internal storage\\Dst"), L("back"), err, true, nullptr,
                                 nullptr, true));
  EXPECT_EQ(sandbox::ReadFile(Path("back/top.txt")), "TOP");
}

TEST_F(OrvelUtilsMtpTest, FailureInsideASubFolderFailsTheCopy) {
  // One byte, so top.txt takes next to nothing of the 5000 allowed. Of inner.bin, 1 + 4096 still
  // fits and 1 + 8192 does not, so the limit falls within its second block.
  ASSERT_TRUE(sandbox::WriteFile(Path("local/src/top.txt"), "t"));
  fake_->SetBlockSize(4096);
  fake_->FailSendAfter(5000);  // top.txt fits, sub/inner.bin does not
  TStringErr_i err;
  // The error arises one level down, in sub, and has to come up through the copy of the outer
  // folder as false with a text.
  EXPECT_FALSE(TOrvelUtils::Copy_Carpeta(L("local/src"), TStringNomFitx("WPD:\\Trip\\Internal storage\\Dst"), err, true,
                                         nullptr, nullptr, nullptr, false));
  EXPECT_FALSE(err.is_null());
  TStringErr_i err2;
  EXPECT_FALSE(TOrvelUtils::XCopy(L("local/src"), TStringNomFitx("WPD:\\Trip\\Internal storage\\Dst"), err2, true,
                                  nullptr, nullptr, false));
  EXPECT_FALSE(err2.is_null());
}

TEST_F(OrvelUtilsMtpTest, AFolderNamedWithASeparatorIsNotWalked) {
  DevFile("Trip/Internal storage/Odd/a.txt", "a");
  // The literal is a folder named with a single backslash, made in the folder that backs the
  // device.
  Dir_("devices/Trip/Internal storage/Odd/\\");
  const TStringNomFitx odd("WPD:\\Trip\\Internal storage\\Odd");
  EXPECT_EQ(1, TIteradorFitx::Num_Files_Carpeta(odd));
  VectorS<TStringNomFitx> v(10, 10);
  ASSERT_TRUE(TOrvelUtils::Files_Carpeta(odd, v, true, false, DString()));
  int archivos = 0;
  for (int i = 0; i < v.Numero(); ++i) archivos += std::strcmp(v[i].nom_fitx_ext(), "a.txt") == 0 ? 1 : 0;
  EXPECT_EQ(1, archivos);
  // The file and at most the odd folder as an entry, as on a local drive.
  EXPECT_LE(v.Numero(), 2);
}

TEST_F(OrvelUtilsMtpTest, UnitPathOfAPseudoDriveReachesTheStorage) {
  TStringNomFitx v;
  TStringErr_i err;
  ASSERT_TRUE(TOrvelUtils::GetPathVolume("WPD:\\Trip\\Internal storage", v, err));
  EXPECT_STREQ(v.nom_total(), "WPD:/Trip/Internal storage/");
  // The path must be usable as well as well-formed: with its closing slash it has to lead to the
  // storage folder on the device.
  EXPECT_TRUE(TFitxUtils::Verifica_Existencia_Carpeta(v));
}

}  // namespace
