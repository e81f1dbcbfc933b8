/*
 * Checks the operations that work on whole folders: reading a listing into a vector, searching a
 * tree, listing an archive or folder, copying by pattern and deleting a tree. Each test builds its
 * own files in the sandbox, runs one operation and compares the results or the tree left on disk.
 * Symbolic links are planted to show that searches end and that neither listing nor deletion
 * reaches outside the tree. Vectors are often filled beforehand, because results are appended to
 * what they hold.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <utime.h>

#include <set>
#include <string>
#include <vector>

#include "ArchiveFixtures.h"
#include "TFitxUtils.h"
#include "TIteradorFitx.h"
#include "TMonitorProc.h"
#include "TStringErr.h"
#include "common/Sandbox.h"

namespace {

// The ASSERT macros in these void helpers return only from the helper itself. A failed setup step
// is reported, but the test body carries on.
class IterExtraTest : public SandboxedTest {
 protected:
  TStringNomFitx P(const std::string& rel) const { return TStringNomFitx(Path(rel).c_str()); }
  // The trailing underscore keeps this from hiding Dir(), which the tests pass to archfix::Py.
  void Dir_(const std::string& rel) { ASSERT_TRUE(TFitxUtils::Crea_Carpeta(P(rel), false, nullptr)); }
  void File(const std::string& rel, const std::string& data) { ASSERT_TRUE(sandbox::WriteFile(Path(rel), data)); }
  // Sets the modification time, seconds since 1970.
  void Fecha(const std::string& rel, time_t t) {
    // The two fields are access time and modification time, and both get the same value.
    utimbuf u{t, t};
    ASSERT_EQ(0, utime(Path(rel).c_str(), &u));
  }
};

// Does nothing. Its address serves as a recognisable value for CancelFunc, which the deletion test
// compares after the call.
void NoMonitorCancel(void*) {}

// ---------------------------------------------------------------- LeeTodos

TEST_F(IterExtraTest, LeeTodosAppendsVisibleEntriesSortedByBytes) {
  Dir_("d/sub");
  File("d/b.txt", "bbb");
  File("d/A.txt", "a");
  File("d/.hidden", "h");
  File("d/_z.bin", "zzzzz");
  for (int sort : {0, 1}) {
    SCOPED_TRACE(sort);
    VectorP<TStringNomFitxDS> vec(10, 10, true);
    // An element present before the call, used to see whether LeeTodos keeps it and where it ends
    // up.
    TStringNomFitxDS& previo = vec.Anyade();
    previo.str = "kept";
    TIteradorFitx it(P("d/*.*"));
    EXPECT_TRUE(it.LeeTodos(vec, sort, nullptr));
    // The earlier element plus A.txt, _z.bin, b.txt and sub; .hidden is left out.
    ASSERT_EQ(5, vec.Numero());
    std::vector<std::string> nombres;
    for (int i = 0; i < vec.Numero(); ++i) {
      const std::string n = vec[i].nom_total();
      nombres.push_back(n);
      if (n == Path("d/b.txt")) {
        EXPECT_EQ(3, vec[i].size);
      }
      if (n == Path("d/_z.bin")) {
        EXPECT_EQ(5, vec[i].size);
      }
      // Only sub may be flagged as a folder. The element added by hand must not be flagged either.
      EXPECT_EQ(n == Path("d/sub"), vec[i].esdir) << n;
    }
    // Sorting covers the whole vector, including the element that was there before. By bytes 'A'
    // (0x41) < '_' (0x5F) < 'b' (0x62) < 's' (0x73); ignoring case in lower case would move _z.bin
    // ahead of A.txt.
    if (sort != 0) {
      // "kept" sorts after the absolute paths: '/' < 'k'.
      const std::vector<std::string> esperado = {Path("d/A.txt"), Path("d/_z.bin"), Path("d/b.txt"), Path("d/sub"),
                                                 "kept"};
      EXPECT_EQ(esperado, nombres);
    } else {
      // Without sorting, new entries follow the old one, and their own order is left open, so the
      // names are compared as a set.
      EXPECT_STREQ("kept", vec[0].nom_total());
      EXPECT_EQ((std::set<std::string>{"kept", Path("d/A.txt"), Path("d/_z.bin"), Path("d/b.txt"), Path("d/sub")}),
                std::set<std::string>(nombres.begin(), nombres.end()));
    }
  }
}

// ---------------------------------------------------------------- searching folders

TEST_F(IterExtraTest, BuscaArchivoCarpetasFindsTheFirstExactName) {
  Dir_("x/a/c");
  Dir_("x/empty");
  File("x/a/c/deep.bin", "d");
  File("x/top.txt", "t");
  File("x/a/Mixed.Case", "m");
  // The link points back to the root of the search and forms a cycle. The names that are not found
  // force a complete walk, which must still come to an end.
  ASSERT_EQ(0, symlink(Path("x").c_str(), Path("x/a/loop").c_str()));
  struct Caso {
    const char* nombre;
    const char* hallado;  // relative; null: not found
  };
  // The comparison is case-sensitive, so mixed.case does not find Mixed.Case. Only files count: c
  // exists, but as a folder. An empty name finds nothing.
  const std::vector<Caso> casos = {
      {"deep.bin", "x/a/c/deep.bin"},
      {"top.txt", "x/top.txt"},
      {"Mixed.Case", "x/a/Mixed.Case"},
      {"mixed.case", nullptr},
      {"c", nullptr},
      {"absent", nullptr},
      {"", nullptr},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The output name is written only on success; after a failed search it must still hold this
    // text.
    TStringNomFitx t("untouched");
    EXPECT_EQ(c.hallado != nullptr, Busca_Archivo_Carpetas(P("x"), c.nombre, t));
    EXPECT_EQ(c.hallado != nullptr ? Path(c.hallado) : std::string("untouched"), t.nom_total());
  }
}

TEST_F(IterExtraTest, BuscaArchivosCarpetasListsEveryFileBelow) {
  Dir_("x/a/c");
  Dir_("x/empty");
  Dir_("outside");
  File("outside/far.txt", "f");
  File("x/a/c/deep.bin", "d");
  File("x/top.txt", "t");
  // Links to a folder outside the tree. far.txt must not appear in the result, so the walk does
  // not go through links to folders.
  ASSERT_EQ(0, symlink(Path("outside").c_str(), Path("x/a/link").c_str()));
  VectorS<TStringNomFitx> vec(10, 10);
  EXPECT_TRUE(Busca_Archivos_Carpetas(P("x"), vec));
  std::set<std::string> s;
  for (int i = 0; i < vec.Numero(); ++i) s.insert(vec[i].nom_total());
  EXPECT_EQ((std::set<std::string>{Path("x/a/c/deep.bin"), Path("x/top.txt")}), s);
  VectorS<TStringNomFitx> vacio(10, 10);
  // False means that nothing was found. An empty folder and a missing one are not told apart by
  // the result.
  EXPECT_FALSE(Busca_Archivos_Carpetas(P("x/empty"), vacio));
  EXPECT_FALSE(Busca_Archivos_Carpetas(P("absent"), vacio));
  EXPECT_EQ(0, vacio.Numero());
}

// ---------------------------------------------------------------- GetListaZip

TEST_F(IterExtraTest, GetListaZipListsTheArchiveOrElseTheFolder) {
  archfix::Py(Dir(), R"(
with zipfile.ZipFile(D + '/p.zip', 'w') as z:
    z.writestr('one.txt', b'1')
    z.writestr('dir/', b'')
    z.writestr('dir/two.txt', b'2')
for f in ('unpacked', 'folder.zip'):
    os.makedirs(D + '/' + f + '/inner')
    open(D + '/' + f + '/f.txt', 'w').write('f')
    open(D + '/' + f + '/.hidden', 'w').write('h')
os.makedirs(D + '/emptyfolder')
)");
  struct Caso {
    const char* nom;
    bool ok;
    std::set<std::string> nombres;
  };
  // An archive yields its members at all depths by inner path, folder entries with their slash. A
  // folder yields only its first level, without hidden entries and without a slash after inner.
  // What is on disk decides, not the extension: folder.zip is a folder here. An empty folder gives
  // false, just like a missing name.
  const std::vector<Caso> casos = {
      {"p.zip", true, {"one.txt", "dir/", "dir/two.txt"}},
      {"unpacked", true, {"inner", "f.txt"}},
      {"folder.zip", true, {"inner", "f.txt"}},
      {"emptyfolder", false, {}},
      {"absent.zip", false, {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nom);
    VectorS<DString> lista(10, 10);
    lista.Anyade(DString("previous"), -1);
    EXPECT_EQ(c.ok, GetListaZip(P(c.nom), lista));
    ASSERT_GE(lista.Numero(), 1);
    EXPECT_STREQ("previous", lista[0].c_str());
    std::set<std::string> s;
    // Starts at 1 because element 0 is the one added before the call.
    for (int i = 1; i < lista.Numero(); ++i) s.insert(lista[i].c_str());
    EXPECT_EQ(c.nombres, s);
  }
}

// ---------------------------------------------------------------- CopiaArchivosHot

TEST_F(IterExtraTest, CopiaArchivosHotCopiesTheFilesOfThePattern) {
  Dir_("src/sub");
  Dir_("dst");
  File("src/a.txt", "alpha");
  File("src/b.txt", "beta");
  File("src/c.bin", "not matched");
  File("src/sub/s.txt", "in a subfolder");
  TStringErr err(strErr_IGNORE);
  EXPECT_TRUE(TIteradorFitx::CopiaArchivosHot(P("src/*.txt"), P("dst"), err, nullptr, false)) << err.c_str();
  // Neither c.bin, which does not match, nor anything from src/sub arrives: the copy does not
  // descend.
  EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt"}), archfix::Arbol(Path("dst")));
  EXPECT_EQ("beta", sandbox::ReadFile(Path("dst/b.txt")));
  // A missing destination folder makes the copies fail.
  TStringErr err2(strErr_IGNORE);
  EXPECT_FALSE(TIteradorFitx::CopiaArchivosHot(P("src/*.txt"), P("absent/dst"), err2, nullptr, false));
  EXPECT_FALSE(err2.is_null());
}

TEST_F(IterExtraTest, CopiaArchivosHotNewerComparesDatesAndSizes) {
  struct Caso {
    const char* nombre;
    const char* origen;
    time_t t_origen;
    const char* destino;  // null: absent
    time_t t_destino;
    bool copiado;
  };
  const time_t base = 1600000000;
  // With the last argument true, an existing file is replaced only if the source is both newer and
  // of a different size. "new data" (8 bytes) replaces "old" (3) when 100 seconds newer, but "new"
  // does not, since both have 3 bytes. Equal dates do not count as newer, and an absent
  // destination is always copied.
  const std::vector<Caso> casos = {
      {"newer_other_size.txt", "new data", base + 100, "old", base, true},
      {"newer_same_size.txt", "new", base + 100, "old", base, false},
      {"older.txt", "new data", base, "old", base + 100, false},
      {"same_date.txt", "new data", base, "old", base, false},
      {"absent.txt", "new data", base, nullptr, 0, true},
  };
  Dir_("src");
  Dir_("dst");
  for (const Caso& c : casos) {
    File(std::string("src/") + c.nombre, c.origen);
    Fecha(std::string("src/") + c.nombre, c.t_origen);
    if (c.destino != nullptr) {
      File(std::string("dst/") + c.nombre, c.destino);
      Fecha(std::string("dst/") + c.nombre, c.t_destino);
    }
  }
  TStringErr err(strErr_IGNORE);
  // One call handles all the rows, so files that are skipped must not make the result false.
  EXPECT_TRUE(TIteradorFitx::CopiaArchivosHot(P("src/*.*"), P("dst"), err, nullptr, true)) << err.c_str();
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // A row with a null destino must have copiado true; otherwise a std::string would be built
    // from a null pointer.
    EXPECT_EQ(c.copiado ? std::string(c.origen) : std::string(c.destino),
              sandbox::ReadFile(Path(std::string("dst/") + c.nombre)));
  }
}

// ---------------------------------------------------------------- Borra_Carpeta

TEST_F(IterExtraTest, BorraCarpetaDeletesFilesBelowAndNeverFollowsLinks) {
  for (bool borraDir : {false, true}) {
    SCOPED_TRACE(borraDir);
    Dir_("t/a/b");
    Dir_("t/.hiddendir");
    Dir_("outside");
    File("outside/keep.txt", "precious");
    File("t/1.txt", "1");
    File("t/.hidden", "h");
    File("t/a/2.txt", "2");
    File("t/a/b/3.txt", "3");
    File("t/.hiddendir/4.txt", "4");
    // Two kinds of link out of the tree, to a folder and to a file. The links themselves must go
    // while their target keeps its content.
    ASSERT_EQ(0, symlink(Path("outside").c_str(), Path("t/a/dirlink").c_str()));
    ASSERT_EQ(0, symlink(Path("outside/keep.txt").c_str(), Path("t/filelink").c_str()));
    TMonitorProc mon;
    mon.CancelFunc = NoMonitorCancel;
    TStringErr err(strErr_IGNORE);
    // The steps counted below are 1.txt, .hidden, 2.txt, 3.txt, 4.txt and the two links, 7 in all.
    // Removed folders add none, so the number is the same for both values of borraDir.
    EXPECT_TRUE(TIteradorFitx::Borra_Carpeta(P("t"), err, &mon, borraDir)) << err.c_str();
    if (borraDir) {
      EXPECT_FALSE(sandbox::Exists(Path("t")));
    } else {
      // Without borraDir the folders remain, hidden one included, but emptied.
      EXPECT_EQ((std::set<std::string>{"a/", "a/b/", ".hiddendir/"}), archfix::Arbol(Path("t")));
    }
    EXPECT_EQ("precious", sandbox::ReadFile(Path("outside/keep.txt")));
    // Every file and link went, hidden ones included.
    EXPECT_EQ(7, mon.iGetnpasos());
    EXPECT_TRUE(mon.Texto_Proceso(false, 0).StartsWith("Deleting file: ")) << mon.Texto_Proceso(false, 0).c_str();
    // Whatever the deletion does with the monitor, the caller's callback must be in place
    // afterwards.
    EXPECT_EQ(&NoMonitorCancel, mon.CancelFunc.load());
    // The next round builds the same tree, so the folders left by this one are cleared first.
    sandbox::RemoveTree(Path("t"));
    sandbox::RemoveTree(Path("outside"));
  }
}

TEST_F(IterExtraTest, BorraCarpetaStopsOnRequestAndReportsFailures) {
  Dir_("t/a");
  File("t/1.txt", "1");
  File("t/a/2.txt", "2");
  TMonitorProc mon;
  // The request is made before the walk begins, so the call must notice it, fail with its own
  // message and leave the folder in place.
  mon.Cancelar();
  TStringErr err(strErr_IGNORE);
  EXPECT_FALSE(TIteradorFitx::Borra_Carpeta(P("t"), err, &mon, true));
  EXPECT_STREQ("Operation canceled", err.c_str());
  EXPECT_TRUE(sandbox::Exists(Path("t")));
  // Without a monitor the walk is whole.
  TStringErr err2(strErr_IGNORE);
  EXPECT_TRUE(TIteradorFitx::Borra_Carpeta(P("t"), err2, nullptr, true)) << err2.c_str();
  EXPECT_FALSE(sandbox::Exists(Path("t")));
  // A folder that is not there cannot be removed.
  TStringErr err3(strErr_IGNORE);
  // Removing the folder itself is part of the job when the last argument is true, so a missing
  // folder is an error. With false, below, there is nothing to delete and that counts as success.
  EXPECT_FALSE(TIteradorFitx::Borra_Carpeta(P("absent"), err3, nullptr, true));
  TStringErr err4(strErr_IGNORE);
  EXPECT_TRUE(TIteradorFitx::Borra_Carpeta(P("absent"), err4, nullptr, false));
}

}  // namespace
