// The lists that the system's own holders build: who owns the elements, and
// what the sorted zip directory can and cannot find.
#include "Vectores.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include "ArchiveFixtures.h"
#include "DString.h"
#include "DStringLeakChecker.h"
#include "PostExecuteG.h"
#include "TConfiguracion.h"
#include "TFicheroVXR_zip.h"
#include "TIteradorFitx.h"
#include "TStringErr.h"
#include "TStringNomFitx.h"
#include "TThreadVXR.h"
#include "common/Sandbox.h"
#include "platform/messageloop.h"

namespace {

int g_muertes = 0;

// A registered setting that counts its destruction.
class AjusteContado : public TintConfig {
 public:
  AjusteContado(TConfiguracion& store, const char* clau) : TintConfig(true, "S", clau, store, 0) {}
  ~AjusteContado() override { ++g_muertes; }
};

// A setting made by name that counts its destruction; the store deletes it through
// its base.
class AjusteDContado : public TConfiguracion::TstringConfigD {
 public:
  AjusteDContado(TConfiguracion& store, const char* clau) : TstringConfigD(store, "S", clau, "d") {}
  ~AjusteDContado() override { ++g_muertes; }
};

// A thread that is never started and counts its destruction.
class HiloContado : public TThreadVXR {
 public:
  HiloContado() : TThreadVXR("HiloContado") {}
  ~HiloContado() override { ++g_muertes; }
  int Run() override { return 0; }
};

std::vector<std::string> Claves(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; i++) v.push_back("k" + std::to_string(i));
  return v;
}

// Each holder is filled with n counted objects and destroyed; the result is how
// many of those objects its destruction deleted. Objects the holder leaves alive
// are then deleted by the case itself, and each must still be whole.
struct CasoPropiedad {
  const char* holder;
  bool owns;
  std::function<int(int)> destruye;
};

int DestruyeElems(int n) {
  const std::vector<std::string> claves = Claves(n);
  auto store = std::make_unique<TConfiguracion>("elems.ini", 0);
  std::vector<AjusteContado*> ajustes;
  for (const std::string& k : claves) ajustes.push_back(new AjusteContado(*store, k.c_str()));
  EXPECT_EQ(store->elems.Numero(), n);
  g_muertes = 0;
  store.reset();
  const int hecho = g_muertes;
  for (size_t i = 0; i < ajustes.size(); i++) {
    EXPECT_STREQ(ajustes[i]->clau, claves[i].c_str());
    // The store is gone: the setting has nothing left to leave.
    ajustes[i]->fitx = nullptr;
    delete ajustes[i];
  }
  EXPECT_EQ(g_muertes, hecho + n);
  return hecho;
}

int DestruyeElemsD(int n) {
  const std::vector<std::string> claves = Claves(n);
  auto store = std::make_unique<TConfiguracion>("elemsD.ini", 0);
  for (const std::string& k : claves) store->elemsD << *new AjusteDContado(*store, k.c_str());
  // Settings made by the store itself on a lookup with a default join the same list.
  DString v;
  EXPECT_TRUE(store->GetValorStr("S", "porNombre", v, "x"));
  EXPECT_EQ(store->elemsD.Numero(), n + 1);
  EXPECT_EQ(store->elems.Numero(), n + 1);
  g_muertes = 0;
  store.reset();
  return g_muertes;
}

int DestruyeListaHilos(int n) {
  // Without a main window the deletions the list posts are dropped, so nothing
  // else ever reaches these threads.
  EXPECT_EQ(plat::gui::MainWindow(), nullptr);
  auto lista = std::make_unique<TListaThreadsToDelete>();
  std::vector<HiloContado*> hilos;
  for (int i = 0; i < n; i++) {
    hilos.push_back(new HiloContado());
    lista->Add(hilos.back());
  }
  for (HiloContado* h : hilos) EXPECT_TRUE(lista->Contains(h));
  g_muertes = 0;
  lista.reset();
  const int hecho = g_muertes;
  for (HiloContado* h : hilos) {
    EXPECT_STREQ(h->nom.c_str(), "HiloContado");
    delete h;
  }
  EXPECT_EQ(g_muertes, hecho + n);
  return hecho;
}

int DestruyeColaPostExecute(int n) {
  std::unique_ptr<VectorP<TDataPostExecute>> cola(NuevaListaPostExecute());
  std::vector<TDataPostExecute*> registros;
  for (int i = 0; i < n; i++) {
    auto* r = new TDataPostExecute;
    r->autoNum = 1000 + i;
    cola->Anyade(*r, -1);
    registros.push_back(r);
  }
  EXPECT_EQ(cola->Count, n);
  cola.reset();
  // A record freed by the list would be a read after free here.
  int vivos = 0;
  for (int i = 0; i < n; i++) {
    if (registros[static_cast<size_t>(i)]->autoNum == 1000 + i) vivos++;
    delete registros[static_cast<size_t>(i)];
  }
  return n - vivos;
}

TEST(VectoresInstancias, DestroyingAHolderDeletesExactlyTheObjectsItOwns) {
  const CasoPropiedad casos[] = {
      {"elems of TConfiguracion", false, DestruyeElems},
      {"elemsD of TConfiguracion", true, DestruyeElemsD},
      {"deferred-deletion list of threads", false, DestruyeListaHilos},
      {"post-execute queue", false, DestruyeColaPostExecute},
  };
  // One element, a few, and enough to outgrow every first capacity.
  for (const CasoPropiedad& c : casos) {
    for (int n : {1, 3, 25}) {
      SCOPED_TRACE(std::string(c.holder) + " with " + std::to_string(n));
      EXPECT_EQ(c.destruye(n), c.owns ? n : 0);
    }
  }
}

// ---------------------------------------------------------------- the zip cache

class ZipCacheTest : public SandboxedTest {
 protected:
  void SetUp() override {
    SandboxedTest::SetUp();
    archfix::Py(Dir(), R"(
for i in range(5):
    with zipfile.ZipFile(D + '/z%d.zip' % i, 'w') as z:
        for j in range(4 + i):
            z.writestr('dir%d/m%02d.txt' % (j % 2, j), b'x' * j)
)");
  }
  std::string Zip(int i) const { return Path("z" + std::to_string(i) + ".zip"); }

  // Reads archives into a cache of its own, in order; then destroys it.
  void Llena(const std::vector<int>& orden, bool forzar_ultimo) {
    TListaZips3 cache;
    for (int i : orden) ASSERT_NE(cache.GetListaZipsB(TStringNomFitx(Zip(i).c_str())), nullptr) << i;
    if (forzar_ultimo) {
      unzFile uf = unzOpenVXR(Zip(orden.back()).c_str());
      ASSERT_NE(uf, nullptr);
      EXPECT_NE(cache.GetListaZips(uf, TStringNomFitx(Zip(orden.back()).c_str()), true), nullptr);
      unzClose(uf);
    }
    vivas_llenas = TDStringLeakChecker::Get()->Registrados();
    EXPECT_LE(cache.Files.Numero(), 3);
  }

  int vivas_llenas = 0;
};

TEST_F(ZipCacheTest, DestroyingTheCacheFreesEveryDirectoryWithItsEntries) {
  struct Caso {
    const char* nombre;
    std::vector<int> orden;
    bool forzar_ultimo;
  };
  const Caso casos[] = {
      {"one archive", {0}, false},
      {"three archives", {0, 1, 2}, false},
      {"five archives: the two oldest leave on the way", {0, 1, 2, 3, 4}, false},
      {"an archive read again by force replaces its directory", {2, 3, 3}, true},
  };
  TDStringLeakChecker* registro = TDStringLeakChecker::Get();
  // A first round creates whatever the zip layer keeps for good.
  Llena({0, 1}, true);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    registro->SetActivo(true);
    const int antes = registro->Registrados();
    Llena(c.orden, c.forzar_ultimo);
    const int despues = registro->Registrados();
    registro->SetActivo(false);
    // Every directory held its name, its entries' two texts and its folders.
    EXPECT_GT(vivas_llenas, antes + 2 * 4);
    EXPECT_EQ(despues, antes);
  }
}

// ---------------------------------------------------------------- the sorted zip directory

using TFileInZip3 = TListaFileInZip3::TFileInZip3;

TFileInZip3& Entrada(TListaFileInZip3& l, const char* name) {
  auto* f = new TFileInZip3();
  f->name = name;
  f->nameM = name;
  f->nameM.A_Mayusculas();
  f->p1 = l.files3.Numero();
  l.files3.AnyadeDes(*f, -1);
  return *f;
}

TFileInZip3 Clave(const char* name) {
  TFileInZip3 k;
  k.nameM = name;
  k.nameM.A_Mayusculas();
  return k;
}

TEST(VectoresInstancias, TheZipDirectoryIsSearchedByHalvingOnlyOnceSorted) {
  struct Caso {
    std::vector<const char*> entradas;  // in the order they are added
    const char* clave;
    int slot_ordenado;  // where the key lies once sorted
  };
  const Caso casos[] = {
      {{"e", "d", "c", "b", "a"}, "a", 0},
      {{"e", "d", "c", "b", "a"}, "E", 4},
      {{"m2", "m10", "m1"}, "M1", 0},
      {{"c.txt", "b.txt", "a.txt"}, "a.TXT", 0},
      {{"maps/z.map", "maps/y.map", "data/x.dat", "maps/w.map"}, "Data/X.dat", 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.clave);
    TListaFileInZip3 l;
    for (const char* e : c.entradas) Entrada(l, e);
    const TFileInZip3 k = Clave(c.clave);
    EXPECT_EQ(l.files3.Busca_Numero_Dico(k), -1);
    l.files3.Reordena();
    ASSERT_EQ(l.files3.Busca_Numero_Dico(k), c.slot_ordenado);
    EXPECT_TRUE(l.files3[c.slot_ordenado].nameM == k.nameM);
    // Once sorted, every entry is found where it lies.
    for (int i = 0; i < l.files3.Numero(); i++) EXPECT_EQ(l.files3.Busca_Numero_Dico(l.files3[i]), i);
    EXPECT_EQ(l.files3.Busca_Numero_Dico(Clave("absent")), -1);
  }
}

TEST(VectoresInstancias, EntriesWithTheSameUpperCaseNameAreOneToTheSearch) {
  struct Caso {
    std::vector<const char*> entradas;
    int distintas;  // how many different upper-case names they make
  };
  const Caso casos[] = {
      {{"maps/a.map", "MAPS/A.MAP", "maps/b.map"}, 2},
      {{"x", "X", "x", "y"}, 2},
      {{"Q", "q"}, 1},
      {{"a", "b", "c"}, 3},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.entradas[0]);
    TListaFileInZip3 l;
    for (const char* e : c.entradas) Entrada(l, e);
    l.files3.Reordena();
    std::set<int> hallados;
    int ajenos = 0;
    for (int i = 0; i < l.files3.Numero(); i++) {
      // Each entry looked for with itself as the key.
      const int s = l.files3.Busca_Numero_Dico(l.files3[i]);
      ASSERT_GE(s, 0) << l.files3[i].name.c_str();
      EXPECT_TRUE(l.files3[s] == l.files3[i]);
      hallados.insert(s);
      if (s != i) ajenos++;
    }
    // One entry answers for each name; the others with that name are never found.
    EXPECT_EQ(static_cast<int>(hallados.size()), c.distintas);
    EXPECT_EQ(ajenos, static_cast<int>(c.entradas.size()) - c.distintas);
  }
}

class ZipDirectoryTest : public SandboxedTest {};

TEST_F(ZipDirectoryTest, ADirectoryReadFromAnArchiveFindsEveryMember) {
  archfix::Py(Dir(), R"(
with zipfile.ZipFile(D + '/r.zip', 'w') as z:
    for n in ['zeta.txt', 'maps/b.map', 'Maps/A.map', 'alpha.txt', 'data/m10', 'data/m2']:
        z.writestr(n, n.encode())
)");
  const std::string zip = Path("r.zip");
  unzFile uf = unzOpenVXR(zip.c_str());
  ASSERT_NE(uf, nullptr);
  TListaFileInZip3 l;
  ASSERT_TRUE(l.CreaListaZipAdv(uf, TStringNomFitx(zip.c_str())));
  ASSERT_EQ(l.files3.Numero(), 6);
  for (const char* n : {"zeta.txt", "MAPS/B.MAP", "maps/a.map", "ALPHA.txt", "data/m10", "DATA/M2"}) {
    SCOPED_TRACE(n);
    const int i = l.files3.Busca_Numero_Dico(Clave(n));
    ASSERT_GE(i, 0);
    EXPECT_TRUE(l.files3[i].nameM == Clave(n).nameM);
    EXPECT_TRUE(l.LocateFileFast(uf, n));
  }
  unzClose(uf);
}

// ---------------------------------------------------------------- the listing behind a pattern copy

class CopiaHotTest : public SandboxedTest {};

TEST_F(CopiaHotTest, CopiesRunInTheByteOrderOfTheSortedListing) {
  // Every copy fails (a folder stands where each file would go); the first
  // failure is the one reported, so the report names the first path in order.
  struct Caso {
    std::vector<const char*> creados;  // in creation order
    const char* primero;
  };
  const Caso casos[] = {
      // The first in order is neither the first nor the last created.
      {{"b.txt", "a.txt", "c.txt"}, "a.txt"},
      {{"m2.txt", "M3.txt", "m10.txt"}, "M3.txt"},
      {{"y2.txt", "y1.txt", "y3.txt"}, "y1.txt"},
  };
  int k = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.primero);
    const std::string src = Path("src" + std::to_string(k));
    const std::string dst = Path("dst" + std::to_string(k));
    k++;
    ASSERT_EQ(mkdir(src.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dst.c_str(), 0700), 0);
    for (const char* n : c.creados) {
      ASSERT_TRUE(sandbox::WriteFile(src + "/" + n, n));
      ASSERT_EQ(mkdir((dst + "/" + n).c_str(), 0700), 0);
    }
    TStringErr err(strErr_IGNORE);
    EXPECT_FALSE(TIteradorFitx::CopiaArchivosHot(TStringNomFitx((src + "/*.txt").c_str()), TStringNomFitx(dst.c_str()),
                                                 err, nullptr, false));
    const std::string texto = err.c_str();
    for (const char* n : c.creados) {
      if (std::string(n) == c.primero) {
        EXPECT_NE(texto.find(n), std::string::npos) << texto;
      } else {
        EXPECT_EQ(texto.find(n), std::string::npos) << texto;
      }
    }
  }
}

TEST_F(CopiaHotTest, TheSortedListingKeepsTheWholeSizeOfBigFiles) {
  // Sparse files: the sizes cost no disk space.
  struct Caso {
    const char* nombre;
    int64_t tam;
  };
  const Caso casos[] = {
      {"empty", 0},
      {"small", 5},
      {"largest 31-bit", (int64_t{1} << 31) - 1},
      {"past 31 bits", int64_t{1} << 31},
      {"past 32 bits", (int64_t{1} << 32) + 7},
      {"five GiB", int64_t{5} << 30},
  };
  const std::string dir = Path("grandes");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  for (const Caso& c : casos) {
    const std::string f = dir + "/" + c.nombre;
    ASSERT_TRUE(sandbox::WriteFile(f, ""));
    ASSERT_EQ(truncate(f.c_str(), static_cast<off_t>(c.tam)), 0) << f;
  }
  VectorP<TStringNomFitxDS> lista(100, 100, true);
  {
    TIteradorFitx it(TStringNomFitx((dir + "/*.*").c_str()));
    ASSERT_TRUE(it.LeeTodos(lista, 1, nullptr));
  }
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const std::string f = dir + "/" + c.nombre;
    int hallados = 0;
    for (int i = lista.Base(); i < lista.Base() + lista.Numero(); i++) {
      if (!lista.Existe(i) || f != lista[i].nom_total()) continue;
      hallados++;
      EXPECT_FALSE(lista[i].esdir);
      EXPECT_EQ(lista[i].size, c.tam);
    }
    EXPECT_EQ(hallados, 1);
  }
}

}  // namespace
