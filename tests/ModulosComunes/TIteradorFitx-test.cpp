/*
 * Runs the iterator over wildcard patterns and compares what it yields with a known local tree, a
 * zip built on the spot and remote-style names. A test builds a name from a pattern, may check
 * which mode the iterator chose for it, then calls Siguiente until it returns false, reading fitx,
 * es_dir and tamany after each success. SetUp lays out the local tree before each test, and the
 * expected sizes and file counts depend on exactly what it writes there.
 */
#include "TIteradorFitx.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ArchiveFixtures.h"
#include "TFicheroVXR_zip.h"
#include "TFitxUtils.h"
#include "common/Sandbox.h"

namespace {

// Ordering looks at the path alone while equality compares all three fields. A set therefore keeps
// one entry per path, yet comparing two sets still catches a wrong size or folder flag.
struct Entrada {
  std::string fitx;
  bool es_dir;
  int32_t tamany;
  bool operator<(const Entrada& o) const { return fitx < o.fitx; }
  bool operator==(const Entrada& o) const { return fitx == o.fitx && es_dir == o.es_dir && tamany == o.tamany; }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Entrada for failures to print readable entries.
void PrintTo(const Entrada& e, std::ostream* os) { *os << e.fitx << (e.es_dir ? " <dir> " : " ") << e.tamany; }

class IteradorTest : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    ListaZips3()->Vacia();
    ASSERT_TRUE(TFitxUtils::Crea_Carpeta(P("x/sub/deeper"), false, nullptr));
    ASSERT_TRUE(TFitxUtils::Crea_Carpeta(P("x/.hiddendir"), false, nullptr));
    ASSERT_TRUE(TFitxUtils::Crea_Carpeta(P("empty"), false, nullptr));
    // Each file's content is its own relative path, which fixes its size: x/a.txt holds 7 bytes.
    // F() relies on this.
    for (const char* f : {"x/a.txt", "x/b.map", "x/C.MAP", "x/README", "x/.hidden", "x/sub/s.map", "x/sub/deeper/d.txt",
                          "x/.hiddendir/h.txt"}) {
      ASSERT_TRUE(sandbox::WriteFile(Path(f), f));
    }
  }
  TStringNomFitx P(const std::string& rel) const { return TStringNomFitx(Path(rel).c_str()); }

  // In the iterator's order.
  static std::vector<Entrada> Lista(TIteradorFitx& it) {
    // The iterator overwrites its fields on each step, so every entry is copied out before the
    // next call.
    std::vector<Entrada> v;
    while (it.Siguiente()) v.push_back({it.fitx.nom_total(), it.es_dir, it.tamany});
    return v;
  }
  // For local listings, whose order is not part of the expectation. Entries with the same path
  // collapse into one here, so a repeated entry would go unnoticed.
  static std::set<Entrada> Conjunto(TIteradorFitx& it) {
    const std::vector<Entrada> v = Lista(it);
    return std::set<Entrada>(v.begin(), v.end());
  }
  Entrada F(const std::string& rel) const { return {Path(rel), false, static_cast<int32_t>(rel.size())}; }
  Entrada D(const std::string& rel) const { return {Path(rel), true, 0}; }
};

TEST_F(IteradorTest, LocalStarDotStarListsEverythingVisible) {
  TIteradorFitx it(P("x/*.*"));
  EXPECT_EQ(TIteradorFitx::ITER_LOCAL, it.Modo());
  // The listing stays in one folder: x/sub appears as an entry, but its contents do not. README
  // has no dot and still matches *.*.
  const std::set<Entrada> esperado = {F("x/a.txt"), F("x/b.map"), F("x/C.MAP"), F("x/README"), D("x/sub")};
  EXPECT_EQ(esperado, Conjunto(it));
  // A local listing starts again after its end.
  EXPECT_EQ(esperado, Conjunto(it));
}

TEST_F(IteradorTest, LocalHiddenEntriesOnRequest) {
  TIteradorFitx it(P("x/*.*"));
  it.mostrar_ocultos = true;
  std::set<std::string> nombres;
  while (it.Siguiente()) nombres.insert(it.fitx.nom_fitx_ext());
  // Asking for hidden entries brings in the "." and ".." entries as well, so callers that recurse
  // with this flag must skip them.
  EXPECT_EQ((std::set<std::string>{".", "..", ".hidden", ".hiddendir", "a.txt", "b.map", "C.MAP", "README", "sub"}),
            nombres);
}

TEST_F(IteradorTest, LocalPatternsFollowWindowsRules) {
  struct Caso {
    const char* patron;
    std::set<std::string> nombres;
  };
  // Matching ignores case, ? stands for one character, and .* also accepts a name with no
  // extension, as README shows. A pattern in a folder that does not exist gives an empty listing.
  const Caso casos[] = {
      {"x/*.map", {"b.map", "C.MAP"}},
      {"x/*.MAP", {"b.map", "C.MAP"}},
      {"x/?.txt", {"a.txt"}},
      {"x/README.*", {"README"}},
      {"x/*", {"a.txt", "b.map", "C.MAP", "README", "sub"}},
      {"x/b.map", {"b.map"}},
      {"x/*.zip", {}},
      {"nowhere/*.*", {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.patron);
    TIteradorFitx it(P(c.patron));
    std::set<std::string> nombres;
    while (it.Siguiente()) nombres.insert(it.fitx.nom_fitx_ext());
    EXPECT_EQ(c.nombres, nombres);
  }
  // Backslashes in the pattern are separators too.
  std::string win = Path("x") + "\\*.map";
  TIteradorFitx it(TStringNomFitx(win.c_str()));
  EXPECT_EQ((std::set<Entrada>{F("x/b.map"), F("x/C.MAP")}), Conjunto(it));
}

TEST_F(IteradorTest, LocalDatesOnRequest) {
  // A name without wildcards acts as a pattern for that one file, hence a single success and then
  // the end.
  TIteradorFitx it(P("x/a.txt"));
  it.obtener_fecha = true;
  ASSERT_TRUE(it.Siguiente());
  TTempsUTC f;
  ASSERT_TRUE(TFitxUtils::Obten_Fecha(P("x/a.txt"), f));
  EXPECT_EQ(f.any, it.fecha.any);
  EXPECT_EQ(f.hora, it.fecha.hora);
  EXPECT_EQ(f.min, it.fecha.min);
  EXPECT_FALSE(it.Siguiente());
}

TEST_F(IteradorTest, ZipMembersByPattern) {
  archfix::Py(Dir(), R"(
with zipfile.ZipFile(D + '/a.zip', 'w') as z:
    z.writestr('maps/x.map', b'x')
    z.writestr('maps/Y.MAP', b'y')
    z.writestr('maps/z.txt', b'z')
    z.writestr('maps/sub/deep.map', b'd')
    z.writestr('root.map', b'r')
    z.writestr('.hid', b'h')
    z.writestr('only/dirs/', b'')
)");
  const std::string zip = Path("a.zip");
  {
    TIteradorFitx it(TStringNomFitx((zip + "!/maps/*.map").c_str()));
    EXPECT_EQ(TIteradorFitx::ITER_ZIP, it.Modo());
    // Members in deeper folders are left out. Byte order would put Y.MAP first ('Y' is 0x59, 'x'
    // is 0x78), so the order here ignores case. Sizes are 0 although each of these members holds
    // one byte.
    const std::vector<Entrada> esperado = {{zip + "!/maps/x.map", false, 0}, {zip + "!/maps/Y.MAP", false, 0}};
    EXPECT_EQ(esperado, Lista(it));
    // A zip listing stays finished.
    EXPECT_FALSE(it.Siguiente());
    // The finished state is 2 and the extra call above leaves it there, unlike a local listing,
    // which would start over.
    EXPECT_EQ(2, it.uzip_stat);
  }
  {
    // Root of the archive: files first (name order, hidden ones too), then the folders.
    TIteradorFitx it(TStringNomFitx((zip + "!/*.*").c_str()));
    // The folder maps has no entry of its own in the archive and is derived from its members'
    // paths. The folder only is absent: all it contains is the folder entry only/dirs/, with no
    // file below.
    const std::vector<Entrada> esperado = {
        {zip + "!/.hid", false, 0}, {zip + "!/root.map", false, 0}, {zip + "!/maps", true, 0}};
    EXPECT_EQ(esperado, Lista(it));
  }
  {
    // Without "!/" the folder part is the archive.
    TIteradorFitx it(TStringNomFitx((zip + "/*.map").c_str()));
    // The names yielded carry the "!/" separator even though the pattern did not.
    const std::vector<Entrada> esperado = {{zip + "!/root.map", false, 0}};
    EXPECT_EQ(esperado, Lista(it));
  }
  {
    // No such archive exists in the sandbox, and the listing is simply empty.
    TIteradorFitx it(P("broken.zip!/*.*"));
    EXPECT_FALSE(it.Siguiente());
  }
}

TEST_F(IteradorTest, RemotePatternsWithoutTheirLayerListNothing) {
  {
    TIteradorFitx it(TStringNomFitx("FTP1:/data/*.*"));
    EXPECT_EQ(TIteradorFitx::ITER_LOCAL, it.Modo());
    EXPECT_FALSE(it.Siguiente());
  }
  {
    // This name is built with the extra true argument and backslashes and selects the MTP mode.
    // The same path with slashes and the plain constructor, below, is taken as local.
    TIteradorFitx it(TStringNomFitx(true, "WPD:\\Dev\\Card\\Maps\\*.*"));
    EXPECT_EQ(TIteradorFitx::ITER_MTP, it.Modo());
    EXPECT_FALSE(it.Siguiente());
  }
  {
    TIteradorFitx it(TStringNomFitx("WPD:/Dev/Card/Maps/*.*"));
    EXPECT_EQ(TIteradorFitx::ITER_LOCAL, it.Modo());
    EXPECT_FALSE(it.Siguiente());
  }
}

TEST_F(IteradorTest, FileCountOfAFolderTree) {
  // An empty name gives -1, which keeps it distinct from a folder that holds no files and gives 0.
  EXPECT_EQ(-1, TIteradorFitx::Num_Files_Carpeta(TStringNomFitx("")));
  EXPECT_EQ(0, TIteradorFitx::Num_Files_Carpeta(P("empty")));
  // Hidden files and folders are not counted.
  EXPECT_EQ(6, TIteradorFitx::Num_Files_Carpeta(P("x")));
  // The two files are s.map and deeper/d.txt, so the count descends into subfolders, and a
  // trailing slash makes no difference.
  EXPECT_EQ(2, TIteradorFitx::Num_Files_Carpeta(P("x/sub/")));
}

}  // namespace
