/*
 * Checks the 32-bit colour type, its 16-bit companion and the static palette. A colour keeps red
 * in the low byte, then green, blue and alpha, while its HTML-like text forms put red first, so
 * many expected values look reversed. The same top byte also marks system colours until they are
 * resolved against the desktop. The palette and its position are static and shared, so its tests
 * run in a fixture that clears them before and after.
 */
#include "TColorIG.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/syscolor.h"

namespace {

// Compares all 32 bits, so a wrong alpha byte fails a test even when the visible colour is right.
uint32_t Raw(const TColorIG& c) { return c.color; }

// The three-channel constructor leaves alpha at 0, so it has to be set afterwards.
TColorIG Rgba(int r, int g, int b, int a) {
  TColorIG c(r, g, b);
  c.SetAlpha(a);
  return c;
}

}  // namespace

// ---------------------------------------------------------------- construction

TEST(TColorIG, ConstructorsKeepTheWindowsLayout) {
  EXPECT_EQ(Raw(TColorIG()), 0u);
  EXPECT_EQ(Raw(TColorIG(0x12345678)), 0x12345678u);
  EXPECT_EQ(Raw(TColorIG(255, 0, 255)), 0x00FF00FFu);
  // Only the low byte of each channel is kept.
  EXPECT_EQ(Raw(TColorIG(256, 0, 0)), 0u);
  // 0x1FF, 0x101 and 0x180 are cut to FF, 01 and 80. Nothing spills into the neighbouring channel,
  // and nothing saturates.
  EXPECT_EQ(Raw(TColorIG(0x1FF, 0x101, 0x180)), 0x008001FFu);

  const TColorIG c(0x80332211);
  EXPECT_EQ(c.Red(), 0x11);
  EXPECT_EQ(c.Green(), 0x22);
  EXPECT_EQ(c.Blue(), 0x33);
  EXPECT_EQ(c.Alpha(), 0x80);
  EXPECT_TRUE(TColorIG(1, 2, 3) == TColorIG(0x00030201));
  // Equality includes alpha, so the same three channels with another alpha are a different colour.
  EXPECT_FALSE(TColorIG(1, 2, 3) == Rgba(1, 2, 3, 1));
}

TEST(TColorIG, SettersReplaceOneByte) {
  TColorIG c(0x44332211);
  c.SetRed(0xAA);
  c.SetGreen(0xBB);
  c.SetBlue(0xCC);
  c.SetAlpha(0xDD);
  EXPECT_EQ(Raw(c), 0xDDCCBBAAu);
  // Red 0xAA and blue 0xCC trade places; green and alpha stay where they are.
  c.Invierte_Rojo_Azul();
  EXPECT_EQ(Raw(c), 0xDDAABBCCu);
}

TEST(TColoresIG, NamedConstantsAndTheirQuirks) {
  // Transparent has all bits set, so it differs from White in the alpha byte alone.
  EXPECT_EQ(Raw(TColoresIG::Transparent), 0xFFFFFFFFu);
  EXPECT_EQ(Raw(TColoresIG::White), 0x00FFFFFFu);
  EXPECT_EQ(Raw(TColoresIG::LtGray), 0x00999999u);
  EXPECT_EQ(Raw(TColoresIG::Black), 0u);
  EXPECT_EQ(Raw(TColoresIG::LtRed), 0x000000FFu);
  EXPECT_EQ(Raw(TColoresIG::LtBlue), 0x00FF0000u);
  EXPECT_EQ(Raw(TColoresIG::Brown), 0x00004080u);
  // DarkGray is not darker than Gray: both are 0x777777.
  EXPECT_EQ(Raw(TColoresIG::DarkGray), 0x00777777u);
  EXPECT_TRUE(TColoresIG::DarkGray == TColoresIG::Gray);
  // Pink is Magenta.
  EXPECT_TRUE(TColoresIG::Pink == TColoresIG::Magenta);
  // Orange is stored blue-green-red: red 255, green 204, blue 51.
  EXPECT_EQ(TColoresIG::Orange.Red(), 255);
  EXPECT_EQ(TColoresIG::Orange.Green(), 0xCC);
  EXPECT_EQ(TColoresIG::Orange.Blue(), 0x33);
}

// ---------------------------------------------------------------- text forms

TEST(TColorIG, DecodeFromStringAdvReadsNamesRgbAndHex) {
  struct Caso {
    const char* texto;
    uint32_t esperado;
  };
  // Names ignore case and surrounding blanks, and accept both gray and grey. Hex digits read red
  // first, so FF8000 gives 0x000080FF. The text darkgrey means 128 per channel, not the 119 of the
  // DarkGray constant.
  const Caso casos[] = {
      {"  Lime\t", Raw(TColoresIG::LtGreen)},
      {"BLACK", 0u},
      {"darkmagenta", Raw(TColorIG(119, 0, 119))},
      {"LightGrey", Raw(TColorIG(211, 211, 211))},
      {"lightgray", Raw(TColorIG(211, 211, 211))},
      {"darkgrey", Raw(TColorIG(128, 128, 128))},
      {"fuchsia", Raw(TColoresIG::Magenta)},
      {"aqua", Raw(TColoresIG::LtCyan)},
      {"transparent", 0xFFFFFFFFu},
      {"#FF8000", 0x000080FFu},
      {"FF8000", 0x000080FFu},
      {" #ff8000 ", 0x000080FFu},
      {"rgb(10, 20, 30)", Raw(TColorIG(10, 20, 30))},
      {"RGB( 1 ,2,3) trailing", Raw(TColorIG(1, 2, 3))},
      {"rgb(300,0,0)", Raw(TColorIG(44, 0, 0))},  // low byte only
  };
  for (const Caso& c : casos) {
    // The start value has every byte set, alpha included, so a successful read must replace the
    // whole value.
    TColorIG col(0x01020304);
    EXPECT_TRUE(col.DecodeFromStringAdv(c.texto)) << c.texto;
    EXPECT_EQ(Raw(col), c.esperado) << c.texto;
  }
}

TEST(TColorIG, DecodeFromStringAdvRefusalsLeaveTheColour) {
  // Hex needs exactly six digits, so the three-digit short form and seven digits are refused, as
  // is "12 456", which has six characters but a blank among them. Since a refusal leaves the
  // colour alone, a caller can load a default first.
  for (const char* texto : {"rgb(10,20)", "rgb()", "#FFF", "FF80001", "", "purple", "#GGHHII", "12 456"}) {
    TColorIG col(0x01020304);
    EXPECT_FALSE(col.DecodeFromStringAdv(texto)) << texto;
    EXPECT_EQ(Raw(col), 0x01020304u) << texto;
  }
}

TEST(TColorIG, EncodeToStringAdvNamesInItsOrder) {
  struct Caso {
    TColorIG color;
    const char* nombre;
  };
  // Several colours share a name, so the names are not unique: 255,0,128 is reported as Magenta
  // and Brown as DarkRed. Reading such a name back gives another colour.
  const Caso casos[] = {
      {TColoresIG::Black, "Black"},
      {TColoresIG::DarkRed, "DarkRed"},
      {TColorIG(119, 0, 119), "DarkMagenta"},
      {TColorIG(211, 211, 211), "LightGray"},
      {TColorIG(128, 128, 128), "DarkGray"},
      {TColoresIG::LtRed, "Red"},
      {TColoresIG::LtGreen, "Green"},
      {TColoresIG::Magenta, "Magenta"},
      {TColoresIG::Pink, "Magenta"},
      {TColorIG(255, 0, 128), "Magenta"},
      {TColoresIG::LtCyan, "Cyan"},
      {TColoresIG::White, "White"},
      {TColoresIG::Transparent, "Transparent"},
      // Brown and Orange have no names of their own.
      {TColoresIG::Brown, "DarkRed"},
      {TColoresIG::Orange, "DarkYellow"},
      {TColorIG(255, 134, 0), "DarkYellow"},
  };
  for (const Caso& c : casos) {
    // The old text shows that success replaces the string instead of adding to it.
    DString s("previo");
    EXPECT_TRUE(c.color.EncodeToStringAdv(s, false)) << c.nombre;
    EXPECT_STREQ(s.c_str(), c.nombre);
  }

  DString s("previo");
  const TColorIG sinNombre(1, 2, 3);
  EXPECT_FALSE(sinNombre.EncodeToStringAdv(s, false));
  EXPECT_STREQ(s.c_str(), "previo");
  // All 32 bits count: a named colour with alpha is unnamed.
  EXPECT_FALSE(Rgba(0, 0, 0, 1).EncodeToStringAdv(s, false));
  // With true, a colour without an exact name still gets one; for 1,2,3, where blue is the largest
  // channel, it is Blue.
  EXPECT_TRUE(sinNombre.EncodeToStringAdv(s, true));
  EXPECT_STREQ(s.c_str(), "Blue");
}

TEST(TColorIG, NamesRoundTrip) {
  // Just colours whose name leads back to the same value can be listed here; Brown, for example,
  // would come back as DarkRed.
  for (const TColorIG& c : {TColoresIG::Black, TColoresIG::DarkGreen, TColoresIG::DarkBlue, TColoresIG::Yellow,
                            TColoresIG::LtBlue, TColoresIG::White, TColoresIG::Transparent}) {
    DString nombre;
    ASSERT_TRUE(c.EncodeToStringAdv(nombre, false));
    TColorIG leido(0x01020304);
    ASSERT_TRUE(leido.DecodeFromStringAdv(nombre.c_str())) << nombre.c_str();
    EXPECT_EQ(Raw(leido), Raw(c)) << nombre.c_str();
  }
}

TEST(TColorIG, HexFormsBothWays) {
  // "#RRGGBB" reads red first although red is the low byte of the value.
  TColorIG c(0x01020304);
  c.DecodeFromString("#ff8000");
  EXPECT_EQ(Raw(c), 0x000080FFu);
  DString s;
  c.EncodeToString(s, false);
  EXPECT_STREQ(s.c_str(), "#ff8000");

  // "#AARRGGBB": alpha goes to the pointer only, never into the colour.
  int alpha = -1;
  c.DecodeFromString(" #80FF0000 ", &alpha);
  // The first two digits, 0x80, arrive here as 128. The colour itself keeps alpha 0, so a caller
  // who wants the transparency must set it from this value.
  EXPECT_EQ(alpha, 128);
  EXPECT_EQ(c.Red(), 255);
  EXPECT_EQ(c.Green(), 0);
  EXPECT_EQ(c.Blue(), 0);
  EXPECT_EQ(c.Alpha(), 0);
  c.DecodeFromString("80FF0000", nullptr);
  // Without a pointer the two alpha digits are still recognised and skipped, not taken for red.
  EXPECT_EQ(Raw(c), 0x000000FFu);

  const TColorIG conAlfa = Rgba(0x12, 0x34, 0x56, 0x78);
  conAlfa.EncodeToString(s, true);
  EXPECT_STREQ(s.c_str(), "#78123456");
  TColorIG vuelta;
  alpha = -1;
  vuelta.DecodeFromString(s.c_str(), &alpha);
  EXPECT_EQ(alpha, 0x78);
  EXPECT_EQ(Raw(vuelta), Raw(TColorIG(0x12, 0x34, 0x56)));

  // No text at all gives the button face of the desktop.
  c.DecodeFromString(nullptr);
  EXPECT_EQ(Raw(c), plat::SystemColor(15));
}

TEST(TColorIG, As0xStrWritesTheRawValue) {
  const TColorIG c(255, 128, 0);
  // Unlike EncodeToString, this prints the stored number, so red comes last and the digits are
  // upper case.
  EXPECT_STREQ(c.As0xStr("0x", false).c_str(), "0x0080FF");  // blue-green-red
  EXPECT_STREQ(c.As0xStr("", true).c_str(), "000080FF");
  // A non-zero alpha widens even the six-digit form.
  EXPECT_STREQ(Rgba(255, 128, 0, 0x12).As0xStr("$", false).c_str(), "$120080FF");
}

// ---------------------------------------------------------------- arithmetic

TEST(TColorIG, ChannelArithmetic) {
  TColorIG c = Rgba(100, 200, 10, 7);
  c.MultiplicaPor(2.0f);
  // Green would be 400 and stops at 255. Alpha is not scaled.
  EXPECT_EQ(Raw(c), Raw(Rgba(200, 255, 20, 7)));
  c.MultiplicaPor(0.5f);
  // Halving does not restore the first colour: green had been cut to 255, and 127.5 is truncated
  // to 127.
  EXPECT_EQ(Raw(c), Raw(Rgba(100, 127, 10, 7)));
  c.SumaPor(-50);
  EXPECT_EQ(Raw(c), Raw(Rgba(50, 77, 0, 7)));
  c.SumaPor(200);
  EXPECT_EQ(Raw(c), Raw(Rgba(250, 255, 200, 7)));
  // The most negative int must end at 0 in each channel rather than wrap round.
  c.SumaPor(INT32_MIN);
  EXPECT_EQ(Raw(c), Raw(Rgba(0, 0, 0, 7)));

  // White gives 254, not 255, because each channel's share is cut to an integer before the sum.
  EXPECT_EQ(TColoresIG::White.MediaGris(), 76 + 150 + 28);
  EXPECT_EQ(TColoresIG::White.MediaGrisQuick(), 255);
  // The quick form uses the integer weights 11, 16 and 5 over 32. They add up to 32, so white
  // gives exactly 255.
  EXPECT_EQ(TColorIG(10, 20, 40).MediaGrisQuick(), (110 + 320 + 200) / 32);
  // The sum of the three differences between channel pairs: 10 for red and green, 30 for red and
  // blue, 20 for green and blue.
  EXPECT_EQ(TColorIG(10, 20, 40).DeltaGris(), 10 + 30 + 20);

  EXPECT_TRUE(TColorIG(9, 9, 9).EsGris(0));
  EXPECT_FALSE(TColorIG(9, 9, 10).EsGris(0));
  // The tolerance is inclusive: red and green differ by 50 and still count as grey, while 51 does
  // not.
  EXPECT_TRUE(TColorIG(100, 150, 120).EsGris(50));
  EXPECT_FALSE(TColorIG(100, 151, 120).EsGris(50));

  EXPECT_EQ(Raw(Rgba(1, 2, 3, 9).Negative()), Raw(Rgba(254, 253, 252, 9)));
  // The plain negative of 128 is 127, almost the same grey, so this variant answers with red to
  // keep a contrast. A strong colour such as red still gets its ordinary negative.
  EXPECT_TRUE(TColorIG(128, 128, 128).Negative2() == TColoresIG::LtRed);
  EXPECT_TRUE(TColorIG(255, 0, 0).Negative2() == TColorIG(0, 255, 255));
  EXPECT_TRUE(TColoresIG::Black.OppositeBW(-1) == TColoresIG::White);
  EXPECT_TRUE(TColoresIG::White.OppositeBW(-1) == TColoresIG::Black);
  EXPECT_TRUE(TColorIG(100, 100, 100).OppositeBW(-1) == TColoresIG::White);
  // The argument is the brightness limit, and -1 chooses a built-in one. Grey 100 counts as dark
  // under the built-in limit and as light with a limit of 50.
  EXPECT_TRUE(TColorIG(100, 100, 100).OppositeBW(50) == TColoresIG::Black);

  TColorIG bw = Rgba(10, 20, 40, 200);
  bw.SetBW();
  // 19 is the quick grey, 630 / 32 truncated. Alpha is dropped to 0 as well.
  EXPECT_EQ(Raw(bw), Raw(TColorIG(19, 19, 19)));
}

TEST(TColorIG, Premultiplication) {
  TColorIG c = Rgba(200, 100, 50, 128);
  c.Set_Premultiplied();
  // Each channel becomes channel * alpha / 255, truncated: 200 * 128 / 255 is 100.
  EXPECT_EQ(Raw(c), Raw(Rgba(100, 50, 25, 128)));
  c.Cancel_Premultiplied();
  // The way back loses up to one step per channel through truncation: 100 * 255 / 128 is 199, not
  // 200.
  EXPECT_EQ(Raw(c), Raw(Rgba(199, 99, 49, 128)));

  TColorIG opaco = Rgba(200, 100, 50, 255);
  opaco.Set_Premultiplied();
  EXPECT_EQ(Raw(opaco), Raw(Rgba(200, 100, 50, 255)));
  TColorIG transparente = Rgba(200, 100, 50, 0);
  transparente.Cancel_Premultiplied();
  // Undoing the multiplication divides by alpha, so alpha 0 must leave the colour as it is.
  EXPECT_EQ(Raw(transparente), Raw(Rgba(200, 100, 50, 0)));
}

TEST(TColorIG, CompareAndBlend) {
  EXPECT_TRUE(Compara_Colores(TColorIG(1, 2, 3), TColorIG(1, 2, 3), 0));
  EXPECT_FALSE(Compara_Colores(TColorIG(1, 2, 3), Rgba(1, 2, 3, 1), 0));
  // With a tolerance, alpha no longer counts and each channel is judged alone: the differences are
  // 5, 2 and 5. With tolerance 0, as above, the alpha has to match too.
  EXPECT_TRUE(Compara_Colores(TColorIG(1, 2, 3), Rgba(6, 0, 8, 99), 5));
  EXPECT_FALSE(Compara_Colores(TColorIG(1, 2, 3), TColorIG(7, 2, 3), 5));

  TColorIG res(0x11111111);
  Media_Colores(TColorIG(200, 0, 100), Rgba(100, 50, 0, 9), res, 0.5f);
  // The proportion is the share of the first colour, so 1.0 gives that colour back. The 9 in the
  // second colour's alpha does not reach the result.
  EXPECT_EQ(Raw(res), Raw(TColorIG(150, 25, 50)));
  Media_Colores(TColorIG(200, 0, 100), TColorIG(100, 50, 0), res, 1.0f);
  EXPECT_EQ(Raw(res), Raw(TColorIG(200, 0, 100)));
  // A proportion outside 0..1 saturates instead of wrapping.
  Media_Colores(TColorIG(200, 0, 100), TColorIG(0, 200, 0), res, 2.0f);
  // At 2.0 the second colour weighs -1: red is 400 and stops at 255, green is -200 and stops at 0,
  // and blue is 200.
  EXPECT_EQ(Raw(res), Raw(TColorIG(255, 0, 200)));
}

TEST(TColorIG16, FiveSixFiveArithmetic) {
  TColorIG16 c(0xFFFF);
  c.MultiplicaPor8(128);
  // 128 counts as one half: 31 gives 15 and 63 gives 31. Dividing by it doubles these to 30, 62
  // and 30, so the bit lost to truncation does not return.
  EXPECT_EQ(c.color16, 0x7BEF);
  c.DividePor8(128);
  EXPECT_EQ(c.color16, (30 << 11) | (62 << 5) | 30);

  TColorIG16 nada(0x1234);
  // A factor of 255 means full strength and a divisor of 0 has no quotient; both leave the value
  // untouched.
  nada.MultiplicaPor8(255);
  nada.DividePor8(0);
  EXPECT_EQ(nada.color16, 0x1234);
  TColorIG16 cero;
  cero.MultiplicaPor8(3);
  EXPECT_EQ(cero.color16, 0);

  // A quotient beyond the field saturates rather than wrapping to a dark value.
  TColorIG16 brillante(static_cast<uint16_t>((20 << 11) | (40 << 5) | 20));
  // Doubling gives 40, 80 and 40, beyond the 31, 63 and 31 the fields can hold.
  brillante.DividePor8(128);
  EXPECT_EQ(brillante.color16, (31 << 11) | (63 << 5) | 31);
}

// ---------------------------------------------------------------- system colours

TEST(TColorIG, SystemColourMarkers) {
  TColorIG c;
  c.LeeColorSistemaWin(15);
  // The top byte is 0x80 plus the index, here 0x80 + 15 = 0x8F. The marker is no usable colour
  // until it is resolved.
  EXPECT_EQ(Raw(c), 0x8F000000u);
  DString nombre("nada");
  c.GetColorName(nombre);
  EXPECT_STREQ(nombre.c_str(), "COLOR_BTNFACE");
  // Resolving replaces the marker with the desktop colour, so the name has to be asked for before
  // this step.
  c.DescodificaColorSistema();
  EXPECT_EQ(Raw(c), plat::SystemColor(15));
  EXPECT_TRUE(c == TColoresIG::FuncNoUsar_clBtnFace());

  struct Caso {
    int indice;
    const char* nombre;
  };
  for (const Caso& k : {Caso{4, "COLOR_MENU"}, Caso{5, "COLOR_WINDOW"}, Caso{7, "COLOR_MENUTEXT"},
                        Caso{8, "COLOR_WINDOWTEXT"}, Caso{13, "COLOR_HIGHLIGHT"}, Caso{14, "COLOR_HIGHLIGHTTEXT"}}) {
    TColorIG s;
    s.LeeColorSistemaWin(k.indice);
    DString n;
    s.GetColorName(n);
    EXPECT_STREQ(n.c_str(), k.nombre);
  }

  // Other indexes and ordinary colours leave the name alone.
  nombre = "nada";
  TColorIG otro;
  otro.LeeColorSistemaWin(3);
  otro.GetColorName(nombre);
  TColoresIG::White.GetColorName(nombre);
  EXPECT_STREQ(nombre.c_str(), "nada");

  // Below the marker, or an index above 50 (Transparent is 127), nothing changes.
  TColorIG normal(0x0FFFFFFF);
  normal.DescodificaColorSistema();
  EXPECT_EQ(Raw(normal), 0x0FFFFFFFu);
  TColorIG t = TColoresIG::Transparent;
  t.DescodificaColorSistema();
  EXPECT_EQ(Raw(t), 0xFFFFFFFFu);

  EXPECT_TRUE(TColoresIG::FuncNoUsar_clWindow() == TColorIG(static_cast<int>(plat::SystemColor(5))));
  EXPECT_TRUE(TColoresIG::FuncNoUsar_clHighlight() == TColorIG(static_cast<int>(plat::SystemColor(13))));
  EXPECT_TRUE(TColoresIG::FuncNoUsar_clHighlightText() == TColorIG(static_cast<int>(plat::SystemColor(14))));
  EXPECT_TRUE(TColoresIG::FuncNoUsar_clMenuText() == TColorIG(static_cast<int>(plat::SystemColor(7))));
}

// ---------------------------------------------------------------- palette and random

class Paleta : public ::testing::Test {
 protected:
  void SetUp() override { Limpia(); }
  void TearDown() override { Limpia(); }
  // Setting the count to 0 is enough to empty the palette. The position is reset with it, as both
  // are static and would otherwise carry over into the next test.
  static void Limpia() {
    TColoresIG::num_colores_predeterminados = 0;
    TColoresIG::num_predeterminado_select = 0;
  }
};

TEST_F(Paleta, ReadKeepsSixteenAndWritesRawHex) {
  std::string veinte;
  for (int i = 1; i <= 20; i++) veinte += (i > 1 ? "," : "") + std::to_string(i);
  TColoresIG::Lee_Predeterminados(veinte.c_str());
  // Entries after the sixteenth are dropped without disturbing those before them.
  EXPECT_EQ(TColoresIG::num_colores_predeterminados, 16);
  EXPECT_EQ(Raw(TColoresIG::predeterminados[15]), 0x16u);  // "16" read as hexadecimal

  TColoresIG::Lee_Predeterminados("FF8000,,ffffff,0000FF");
  // The empty field between the two commas is skipped and takes no place in the palette.
  ASSERT_EQ(TColoresIG::num_colores_predeterminados, 3);
  EXPECT_EQ(Raw(TColoresIG::predeterminados[0]), 0xFF8000u);  // raw value, not red-first
  DString s;
  TColoresIG::Guarda_Prederminados(s);
  EXPECT_STREQ(s.c_str(), "FF8000,FFFFFF,0000FF");
}

TEST_F(Paleta, NextColourCyclesAndSkipsWhiteOnce) {
  TColoresIG::Lee_Predeterminados("000001,FFFFFF,000003");
  // The call returns the entry at the current position and then moves on, so the next one starts
  // at the White entry.
  EXPECT_EQ(Raw(TColoresIG::Siguiente_Color_Predeterminado()), 1u);
  EXPECT_EQ(Raw(TColoresIG::Siguiente_Color_Predeterminado_NoW()), 3u);  // White skipped
  EXPECT_EQ(Raw(TColoresIG::Siguiente_Color_Predeterminado()), 1u);      // wrapped

  TColoresIG::Lee_Predeterminados("FFFFFF,FFFFFF");
  TColoresIG::num_predeterminado_select = 0;
  // Because the skip is tried once, a palette of nothing but White still gives an answer instead
  // of looping for ever.
  EXPECT_TRUE(TColoresIG::Siguiente_Color_Predeterminado_NoW() == TColoresIG::White);  // one retry only

  // A shorter palette after a longer one starts again at its first entry.
  TColoresIG::Lee_Predeterminados("000001,000002,000003,000004");
  // Leaves the position beyond the end of the one-entry palette read next; the following call must
  // notice this and go back to entry 0.
  TColoresIG::num_predeterminado_select = 3;
  TColoresIG::Lee_Predeterminados("00000A");
  EXPECT_EQ(Raw(TColoresIG::Siguiente_Color_Predeterminado()), 0xAu);
}

TEST_F(Paleta, EmptyPaletteAndSetRandomGiveRandomOpaqueChannels) {
  bool distinto = false;
  TColorIG primero = TColoresIG::Siguiente_Color_Predeterminado();
  for (int i = 0; i < 200; i++) {
    TColorIG c = TColoresIG::Siguiente_Color_Predeterminado();
    // Starts with a non-zero alpha to show that SetRandom clears it.
    TColorIG r(0x7F000000);
    r.SetRandom();
    for (const TColorIG& x : {c, r}) {
      EXPECT_EQ(x.Alpha(), 0);
      // Random channels run from 0 to 254, so 255 must not appear.
      EXPECT_LT(x.Red(), 255);
      EXPECT_LT(x.Green(), 255);
      EXPECT_LT(x.Blue(), 255);
    }
    if (!(c == primero)) distinto = true;
  }
  // One difference in 200 draws is enough; a single draw could repeat the first colour by chance.
  EXPECT_TRUE(distinto);
}
