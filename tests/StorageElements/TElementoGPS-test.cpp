/*
 * Pins down the base tree element from the inside out: its raw flag word, its display name, its
 * neutral answers and its walk up to the root. The map index and the map are then checked as
 * elements that override parts of that base, so a changed default shows up first in the base
 * tests. The flag tests read the word through one helper and compare it whole, which exposes a
 * neighbouring field that moved by mistake. The last test needs real files, because the image path
 * of a map depends on what exists on disk.
 */
#include "TElementoGPS.h"

#include <gtest/gtest.h>

#include <cstring>

#include "TCommPDA.h"
#include "TFitxUtils.h"
#include "TIndiceMapas.h"
#include "TMapa.h"
#include "TMonitorProc.h"
#include "TSizeIG.h"
#include "TStringErr.h"
#include "common/Sandbox.h"

namespace {

// Copies the flag bit-field into a plain 32-bit word, so a test compares the whole word and not
// one field. The kind sits in bits 8 to 15 and the visible flag in bit 2.
uint32_t Palabra(const TElementoGPS& e) {
  uint32_t w = 0;
  std::memcpy(&w, &e.bits, sizeof w);
  return w;
}

// Answers true to IsFile, the one difference that makes Nom__Elemento cut a web address down to
// its last part.
class FileNode : public TElementoGPS {
 public:
  FileNode() : TElementoGPS(OBJETO_GPS_GPS_CONECTADO, nullptr) {}
  bool IsFile() override { return true; }
};

// ---------------------------------------------------------------- flag word

TEST(ElementBits, KindAndVisibleOnly) {
  struct Caso {
    TTipoObjetoGPS tipo;
    uint32_t byte;
  };
  const Caso casos[] = {{OBJETO_GPS_UNDEF, 255},
                        {OBJETO_GPS_TODOS, 254},
                        {OBJETO_GPS_MAPA2D, 8},
                        {OBJETO_GPS_VISOR_2D, 24},
                        {OBJETO_GPS_LISTA_GPS, 42},
                        {OBJETO_GPS_GPS_CONECTADO, 43},
                        {static_cast<TTipoObjetoGPS>(110), 110}};
  // Kind 43 gives 43 << 8 = 0x2B00, plus 4 for the visible flag, so the word is 0x2B04. Any other
  // bit set by the constructor breaks the comparison.
  for (const Caso& c : casos) {
    TElementoGPS e(c.tipo, nullptr);
    EXPECT_EQ(Palabra(e), (c.byte << 8) | (1u << 2)) << c.tipo;
    EXPECT_EQ(e.GetTipo(), c.tipo);
    EXPECT_TRUE(e.nom.str.is_null());
    EXPECT_EQ(e.padre, nullptr);
  }
}

TEST(ElementBits, SetBitExpandedTouchesBitThreeOnly) {
  TElementoGPS e(OBJETO_GPS_UNDEF, nullptr);
  // Every other bit set, to see that none of them moves.
  const uint32_t todos = 0xFFFFFFF7u;
  // 0xFFFFFFF7 has bit 3 clear and the rest set, so a write that spills into a neighbour would
  // clear a bit here.
  std::memcpy(&e.bits, &todos, sizeof todos);
  e.SetBitExpanded(true);
  EXPECT_EQ(Palabra(e), 0xFFFFFFFFu);
  e.SetBitExpanded(false);
  EXPECT_EQ(Palabra(e), todos);
  TElementoGPS limpio(OBJETO_GPS_LISTA_GPS, nullptr);
  // The same check from a freshly built element: 42 << 8 plus 4 is 0x2A04, and expanding it gives
  // 0x2A0C.
  const uint32_t antes = Palabra(limpio);
  limpio.SetBitExpanded(true);
  EXPECT_EQ(Palabra(limpio), antes | 8u);
}

// Fills one field at a time with ones in a zeroed word, so the result shows both its place and its
// width: 7 << 16 covers bits 16 to 18, and 7 << 19 covers bits 19 to 21. A field is cleared before
// the next is set, as its bits would otherwise join the next comparison.
TEST(ElementBits, FieldsSitWhereTheWordSays) {
  TElementoGPS e(OBJETO_GPS_UNDEF, nullptr);
  std::memset(&e.bits, 0, sizeof e.bits);
  e.bits.nthreadblock_w = 7;
  EXPECT_EQ(Palabra(e), 7u << 16);
  e.bits.nthreadblock_w = 0;
  e.bits.nthreadblock_r = 7;
  EXPECT_EQ(Palabra(e), 7u << 19);
  e.bits.nthreadblock_r = 0;
  e.bits.save_prohibido = 1;
  e.bits.DEBUG_tree_view = 1;
  // The two one-bit flags are neighbours, at bits 22 and 23, hence 3 << 22.
  EXPECT_EQ(Palabra(e), 3u << 22);
  e.bits.save_prohibido = 0;
  e.bits.DEBUG_tree_view = 0;
  e.bits.BITS_LIBRES_8 = 0xFF;
  EXPECT_EQ(Palabra(e), 0xFFu << 24);
}

// ---------------------------------------------------------------- name and defaults

TEST(ElementName, DisplayName) {
  struct Caso {
    const char* nom;
    bool es_file;
    const char* esperado;
  };
  // A web address stays whole for a plain element and becomes "area.zip" for a file. Drive and
  // device paths lose their folders in the rows for them, whatever IsFile says.
  const Caso casos[] = {
      {"https://maps.example.test/dl/area.zip", false, "https://maps.example.test/dl/area.zip"},
      {"http://maps.example.test/dl/area.zip", true, "area.zip"},
      {"E:/Seyvan/Maps/area.map", false, "area.map"},
      {"E:/Seyvan/Maps/area.map", true, "area.map"},
      {"WPD:/Phone/Card/Maps/x.top50", false, "x.top50"},
  };
  for (const Caso& c : casos) {
    DString out;
    if (c.es_file) {
      FileNode f;
      f.nom = c.nom;
      f.Nom__Elemento(out);
    } else {
      TElementoGPS e(OBJETO_GPS_UNDEF, nullptr);
      e.nom = c.nom;
      e.Nom__Elemento(out);
    }
    EXPECT_STREQ(out.c_str(), c.esperado) << c.nom;
  }
}

// Out parameters start with telling values, which separates a call that resets them from one that
// leaves them alone: GetIcon turns 5 into -1 and empties the path, while GetIconEx returns false
// and keeps 12.
TEST(ElementDefaults, NeutralAnswers) {
  TElementoGPS e(OBJETO_GPS_UNDEF, nullptr);
  int index = 5;
  TStringNomFitx icon("C:/icons/x.png");
  EXPECT_EQ(e.GetIcon(index, icon), nullptr);
  EXPECT_EQ(index, -1);
  EXPECT_TRUE(icon.str.is_null());

  TParamsGetIcon par;
  par.imageindex = 12;
  EXPECT_FALSE(e.GetIconEx(par));
  EXPECT_EQ(par.imageindex, 12);

  VectorP<TElementoGPS> hijos(5, 5, false);
  TElementoGPS otro(OBJETO_GPS_UNDEF, nullptr);
  hijos.Anyade(otro, -1);
  // The base answers -1 and leaves the list as it was, unlike the map index below, which answers
  // with the number of elements in the list.
  EXPECT_EQ(e.ObtenHijos_Adv(hijos, nullptr), -1);
  EXPECT_EQ(hijos.Numero(), 1);
  EXPECT_EQ(&hijos[0], &otro);

  TStringErr_i err;
  DString aux("keep");
  EXPECT_EQ(e.TieneHijos(), 0);
  EXPECT_FALSE(e.Busca_Elemento_GPS(otro));
  EXPECT_FALSE(e.IsFile());
  EXPECT_FALSE(e.GravateI(err, nullptr));
  EXPECT_FALSE(e.Lee(TStringNomFitx("C:/a"), err, nullptr));
  EXPECT_TRUE(e.GetFullPath().str.is_null());
  EXPECT_TRUE(e.GetPathIcons().str.is_null());
  EXPECT_EQ(e.GetComandaCampo(CAMPOPV_altura, aux), -1);
  EXPECT_STREQ(aux.c_str(), "keep");
  EXPECT_EQ(e.GetAddNewElementCommand(), -1);
  EXPECT_EQ(e.IsSynced(), -1);
  EXPECT_EQ(e.GetOverlayIconIndex(), -1);
  EXPECT_EQ(e.GetTimerInterval(), 0);
  EXPECT_EQ(e.GetConfig(CAMPOPV_altura), nullptr);
  EXPECT_EQ(e.GetPadreTipo(OBJETO_GPS_VISOR_2D), nullptr);
  EXPECT_EQ(e.GetPersistentElem(), nullptr);
}

// GetMain climbs through padre until an element has none: hoja, medio, raiz. An element without a
// parent is its own main.
TEST(ElementTree, GetMainFollowsParents) {
  TElementoGPS raiz(OBJETO_GPS_VISOR_2D, nullptr);
  TElementoGPS medio(OBJETO_GPS_LISTA_GPS, &raiz);
  TElementoGPS hoja(OBJETO_GPS_GPS_CONECTADO, &medio);
  EXPECT_EQ(hoja.GetMain(), &raiz);
  EXPECT_EQ(medio.GetMain(), &raiz);
  EXPECT_EQ(raiz.GetMain(), &raiz);
}

// ---------------------------------------------------------------- map index

TEST(MapIndex, StartsAsSpecifiedUnderItsParent) {
  TElementoGPS padre(OBJETO_GPS_VISOR_2D, nullptr);
  TIndiceMapas m(&padre);
  EXPECT_EQ(m.padre, &padre);
  EXPECT_EQ(m.GetTipo(), OBJETO_GPS_UNDEF);
  // The same word as a plain element of undefined kind, 0xFF04: the map index adds no flags of its
  // own.
  EXPECT_EQ(Palabra(m), (255u << 8) | 4u);
  EXPECT_TRUE(m.hay_mapas_onroad);
  EXPECT_TRUE(m.leyendo_mapas);
  EXPECT_TRUE(m.open_maps);
  EXPECT_FALSE(m.remote_scanned);
  EXPECT_FALSE(m.indexmap_dat_ok);
  EXPECT_FALSE(m.leyendo_en_modo_tree);
  EXPECT_FALSE(m.leido_en_modo_tree);
  EXPECT_TRUE(m.nom_indice.str.is_null());
  DString n;
  m.Nom__Elemento(n);
  EXPECT_STREQ(n.c_str(), "Stored Maps");
}

// The icon is chosen from the expanded bit at the time of the call, 63 when set and 9 when clear.
// Going back to collapsed shows that the first answer is not kept.
TEST(MapIndex, IconFollowsTheExpandedBit) {
  TIndiceMapas m(nullptr);
  TParamsGetIcon par;
  EXPECT_TRUE(m.GetIconEx(par));
  EXPECT_EQ(par.imageindex, 9);
  m.SetBitExpanded(true);
  EXPECT_TRUE(m.GetIconEx(par));
  EXPECT_EQ(par.imageindex, 63);
  m.SetBitExpanded(false);
  EXPECT_TRUE(m.GetIconEx(par));
  EXPECT_EQ(par.imageindex, 9);
}

TEST(MapIndex, ChildListStaysAsItWas) {
  TIndiceMapas m(nullptr);
  TElementoGPS a(OBJETO_GPS_UNDEF, nullptr);
  TElementoGPS b(OBJETO_GPS_UNDEF, nullptr);
  VectorP<TElementoGPS> vec(5, 5, false);
  EXPECT_EQ(m.ObtenHijos_Adv(vec, nullptr), 0);
  vec.Anyade(a, -1);
  vec.Anyade(b, -1);
  // The count returned is that of the list passed in. The index has no children itself, so it
  // finds neither a nor b.
  EXPECT_EQ(m.ObtenHijos_Adv(vec, nullptr), 2);
  EXPECT_EQ(vec.Numero(), 2);
  EXPECT_EQ(m.TieneHijos(nullptr), 0);
  EXPECT_EQ(m.TieneHijos(), 0);
  EXPECT_TRUE(m.CanDoObtenHijos_Adv_Delayed());
  EXPECT_FALSE(m.Saca_Hijo(a));
  EXPECT_FALSE(m.Busca_Elemento_GPS(a));
}

// The scanned mark needs a remote folder text to be set, survives a further listing and is cleared
// by Vacia.
TEST(MapIndex, RemoteScanHappensOnceUntilEmptied) {
  TIndiceMapas m(nullptr);
  VectorP<TElementoGPS> vec(5, 5, false);
  m.ObtenHijos_Adv(vec, nullptr);
  EXPECT_FALSE(m.RemoteScanned());  // no remote folder text: nothing to scan

  m.dirs_maps_remoto = "FTP1:/Maps";
  // Lowered by hand, so that Vacia raising it again can be seen below.
  m.hay_mapas_onroad = false;
  TMonitorProc monitor;
  TObtenHijosParams params;
  params.monitor = &monitor;
  EXPECT_EQ(m.ObtenHijos_Adv(vec, &params), 0);
  EXPECT_TRUE(m.RemoteScanned());
  EXPECT_EQ(m.ObtenHijos_Adv(vec, nullptr), 0);
  EXPECT_TRUE(m.RemoteScanned());

  m.Vacia();
  EXPECT_FALSE(m.RemoteScanned());
  EXPECT_TRUE(m.hay_mapas_onroad);
  EXPECT_EQ(m.ObtenHijos_Adv_Lineal(vec), 0);
}

// ---------------------------------------------------------------- small records

TEST(SmallRecords, SizeDrawingContextPenAndPdaRecord) {
  TSizeIG vacio;
  EXPECT_EQ(vacio.cx, 0);
  EXPECT_EQ(vacio.cy, 0);
  TSizeIG s(650, 450);
  EXPECT_EQ(s.cx, 650);
  EXPECT_EQ(s.cy, 450);

  TPenIG pen;
  pen.color = TColorIG(1, 2, 3);
  pen.Delete();
  EXPECT_EQ(pen.color, TColorIG(1, 2, 3));
  EXPECT_EQ(pen.dibStyle, nullptr);

  // Init reports success without marking the record as initialised and leaves the error text as it
  // was.
  DString err("x");
  EXPECT_TRUE(CommPDA.Init(err, true));
  EXPECT_STREQ(err.c_str(), "x");
  EXPECT_FALSE(CommPDA.inicializado);
  EXPECT_EQ(CommPDA.dirs_mapas_pda.Numero(), 0);
}

class MapChartTest : public SandboxedTest {};

TEST_F(MapChartTest, ImagePathOfAMap) {
  TElementoGPS padre(OBJETO_GPS_VISOR_2D, nullptr);
  TMapa m(&padre);
  EXPECT_EQ(m.GetTipo(), OBJETO_GPS_MAPA2D);
  EXPECT_EQ(m.mapid, 0);
  EXPECT_EQ(m.map_reg_status, 0);
  EXPECT_FALSE(m.trovat_ok);

  // With no image name set the call fails and must leave the caller's path untouched.
  TStringNomFitx out("unchanged");
  EXPECT_FALSE(m.Obten_Path_Dib(out));
  EXPECT_STREQ(out.str.c_str(), "unchanged");

  // Image names without a folder are resolved against the folder of this path; the map file itself
  // is not created.
  m.nom = (Dir() + "/maps/area.map").c_str();
  struct Caso {
    std::string bmp;
    std::string esperado;
  };
  // This file has to exist: an absolute image path is kept when the file is there.
  // "missing/lost.ecw" is absent, so its bare name is looked for beside the map and gives
  // "maps/lost.ecw".
  ASSERT_TRUE(sandbox::WriteFile(Path("elsewhere.ecw"), "x"));
  const Caso casos[] = {
      {"http://tiles.example.test/a.jpg", "http://tiles.example.test/a.jpg"},
      {"ecwp://server/a.ecw", "ecwp://server/a.ecw"},
      {"relief.top50", "relief.top50"},
      {"image.ecw", Dir() + "/maps/image.ecw"},
      {Dir() + "/elsewhere.ecw", Dir() + "/elsewhere.ecw"},
      {Dir() + "/missing/lost.ecw", Dir() + "/maps/lost.ecw"},
  };
  for (const Caso& c : casos) {
    m.nom_bmp = c.bmp.c_str();
    EXPECT_TRUE(m.Obten_Path_Dib(out));
    EXPECT_STREQ(out.str.c_str(), c.esperado.c_str()) << c.bmp;
  }
}

}  // namespace
