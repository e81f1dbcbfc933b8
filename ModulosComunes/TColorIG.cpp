/*
 * Stores, adjusts, mixes and converts colours to and from text, in the 32-bit form and in 16-bit
 * 5-6-5. Most channel arithmetic goes through small helpers that bound or compare values, then
 * rebuilds the word with the three-channel constructor, which zeroes the top byte, so methods that
 * keep alpha save it first and put it back. A system colour travels as an index in that byte until
 * DescodificaColorSistema replaces it, so decode before reading channels. The palette functions
 * share static data without locking: Lee_Predeterminados fills it and
 * Siguiente_Color_Predeterminado cycles through it.
 */
#include "TColorIG.h"

#include <cstdlib>

#include "TPalabrasStr.h"
#include "Vectores.h"
#include "platform/syscolor.h"

namespace {

// These are the Windows GetSysColor index numbers and must keep their values: they go to
// plat::SystemColor and are matched against the index held in a colour's top byte.
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;

// Values at or above this carry a system-colour index in their top byte.
constexpr uint32_t kMarcaSistema = 0x10000000u;
constexpr int kMaxIndiceSistema = 50;

int Clamp255(int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v)); }

// Scales one channel and truncates, so 101 by 0.5 gives 50. The negated test also sends NaN to 0.
int Escala(int v, float prod) {
  float r = static_cast<float>(v) * prod;
  // Tested before the conversion: a float beyond int's range has no int value.
  if (!(r > 0.0f)) return 0;
  if (r > 255.0f) return 255;
  return static_cast<int>(r);
}

int Diferencia(int a, int b) { return a > b ? a - b : b - a; }

// The remainder gives 0 to 254, so a random colour never equals White.
int Aleatorio255() { return std::rand() % 255; }

int ParHex(const DString& s, int pos) { return s.Mid(pos, 2).ahextoi(); }

}  // namespace

// ---------------------------------------------------------------- bytes

void TColorIG::SetRed(int v) { color = (color & 0xFFFFFF00u) | (static_cast<uint32_t>(v) & 0xFFu); }
// The old byte is cleared before the new one is merged in. The value is masked, not clamped: 256
// stores 0.
void TColorIG::SetGreen(int v) { color = (color & 0xFFFF00FFu) | ((static_cast<uint32_t>(v) & 0xFFu) << 8); }
void TColorIG::SetBlue(int v) { color = (color & 0xFF00FFFFu) | ((static_cast<uint32_t>(v) & 0xFFu) << 16); }
// An alpha of 0x10 or more puts the word in the range that DescodificaColorSistema and
// GetColorName examine as a system colour.
void TColorIG::SetAlpha(int v) { color = (color & 0x00FFFFFFu) | ((static_cast<uint32_t>(v) & 0xFFu) << 24); }

void TColorIG::Invierte_Rojo_Azul() {
  const int r = Red();
  SetRed(Blue());
  SetBlue(r);
}

void TColorIG::SetRandom() { color = TColorIG(Aleatorio255(), Aleatorio255(), Aleatorio255()).color; }

// ---------------------------------------------------------------- arithmetic

void TColorIG::MultiplicaPor(float prod) {
  // Saved because the rebuilt colour has alpha 0.
  const int a = Alpha();
  color = TColorIG(Escala(Red(), prod), Escala(Green(), prod), Escala(Blue(), prod)).color;
  SetAlpha(a);
}

// The sums are made in 64 bits, so even an extreme increment clamps to 0 or 255 instead of
// overflowing.
void TColorIG::SumaPor(int incre) {
  const int a = Alpha();
  color = TColorIG(Clamp255(static_cast<int64_t>(Red()) + incre), Clamp255(static_cast<int64_t>(Green()) + incre),
                   Clamp255(static_cast<int64_t>(Blue()) + incre))
              .color;
  SetAlpha(a);
}

// Each term is truncated on its own, so white gives 76 + 150 + 28 = 254, not 255.
int TColorIG::MediaGris() const {
  return static_cast<int>(Red() * 0.3) + static_cast<int>(Green() * 0.59) + static_cast<int>(Blue() * 0.11);
}

// Integer weights that add up to 32, so white gives exactly 255. Results can differ slightly from
// MediaGris.
int TColorIG::MediaGrisQuick() const { return (11 * Red() + 16 * Green() + 5 * Blue()) / 32; }

// Equals twice the gap between the largest and smallest channel: 10, 20, 40 gives 10 + 30 + 20 =
// 60. The range is 0 to 510.
int TColorIG::DeltaGris() const {
  return Diferencia(Red(), Green()) + Diferencia(Red(), Blue()) + Diferencia(Blue(), Green());
}

bool TColorIG::EsGris(int tol) const {
  if (tol == 0) return Red() == Green() && Green() == Blue();
  return Diferencia(Red(), Green()) <= tol && Diferencia(Red(), Blue()) <= tol && Diferencia(Blue(), Green()) <= tol;
}

// The XOR flips the three colour bytes and leaves alpha as it was.
TColorIG TColorIG::Negative() const {
  TColorIG c;
  c.color = color ^ 0x00FFFFFFu;
  return c;
}

// Inverting a middle grey barely changes it (128 becomes 127), so near-greys get red, which stays
// distinct.
TColorIG TColorIG::Negative2() const { return EsGris(50) ? TColoresIG::LtRed : Negative(); }

// A negative argument selects the threshold 127. The comparison is strict, so a grey equal to the
// threshold gets black.
TColorIG TColorIG::OppositeBW(int migTol) const {
  const int umbral = migTol < 0 ? 127 : migTol;
  return MediaGris() < umbral ? TColoresIG::White : TColoresIG::Black;
}

void TColorIG::SetBW() {
  const int m = MediaGrisQuick();
  color = TColorIG(m, m, m).color;
}

void TColorIG::Set_Premultiplied() {
  const int a = Alpha();
  // Opaque colours must leave here: the shift divides by 256, and 255 * 255 >> 8 would darken 255
  // to 254.
  if (a == 255) return;
  color = TColorIG((Red() * a) >> 8, (Green() * a) >> 8, (Blue() * a) >> 8).color;
  SetAlpha(a);
}

// Approximate inverse of Set_Premultiplied, since both truncate: 200 at alpha 128 is stored as 100
// and comes back as 199. Alpha 0 returns early to avoid dividing by zero.
void TColorIG::Cancel_Premultiplied() {
  const int a = Alpha();
  if (a == 0) return;
  MultiplicaPor(255.0f / static_cast<float>(a));
}

// ---------------------------------------------------------------- system colours

void TColorIG::LeeColorSistemaWin(int colorwin32) { color = (static_cast<uint32_t>(colorwin32 | 0x80) & 0xFFu) << 24; }

// LeeColorSistemaWin sets the high bit of the index, so that small indices also pass the marker
// test; the 0x7F mask removes it again. Index 5 is held as 0x85000000 and read back as 5.
// Transparent yields 127, above the limit, and stays unchanged.
void TColorIG::DescodificaColorSistema() {
  if (color < kMarcaSistema) return;
  const int indice = static_cast<int>((color >> 24) & 0x7Fu);
  if (indice > kMaxIndiceSistema) return;
  color = plat::SystemColor(indice);
}

// Leaves name untouched for an ordinary colour or an unlisted index, so the caller should preset
// it.
void TColorIG::GetColorName(DString& name) const {
  if (color < kMarcaSistema) return;
  switch (static_cast<int>((color >> 24) & 0x7Fu)) {
    case COLOR_MENU: name = "COLOR_MENU"; break;
    case COLOR_WINDOW: name = "COLOR_WINDOW"; break;
    case COLOR_MENUTEXT: name = "COLOR_MENUTEXT"; break;
    case COLOR_WINDOWTEXT: name = "COLOR_WINDOWTEXT"; break;
    case COLOR_HIGHLIGHT: name = "COLOR_HIGHLIGHT"; break;
    case COLOR_HIGHLIGHTTEXT: name = "COLOR_HIGHLIGHTTEXT"; break;
    case COLOR_BTNFACE: name = "COLOR_BTNFACE"; break;
    default: break;
  }
}

TColorIG TColoresIG::FuncNoUsar_clBtnFace() { return TColorIG(static_cast<int>(plat::SystemColor(COLOR_BTNFACE))); }
TColorIG TColoresIG::FuncNoUsar_clHighlight() { return TColorIG(static_cast<int>(plat::SystemColor(COLOR_HIGHLIGHT))); }
TColorIG TColoresIG::FuncNoUsar_clHighlightText() {
  return TColorIG(static_cast<int>(plat::SystemColor(COLOR_HIGHLIGHTTEXT)));
}
TColorIG TColoresIG::FuncNoUsar_clMenuText() { return TColorIG(static_cast<int>(plat::SystemColor(COLOR_MENUTEXT))); }
TColorIG TColoresIG::FuncNoUsar_clWindow() { return TColorIG(static_cast<int>(plat::SystemColor(COLOR_WINDOW))); }

// ---------------------------------------------------------------- text forms

void TColorIG::DecodeFromString(const char* str, int* alpha) {
  if (str == nullptr) {
    *this = TColoresIG::FuncNoUsar_clBtnFace();
    return;
  }
  DString s(str);
  // The hash becomes a blank that the trim then removes, so the length test below counts digits
  // only.
  s.Sustituye('#', ' ');
  s.Saca_Espacios_AntesDespues();
  int r, g, b;
  if (s.strlen() == 8) {
    // Alpha is written only for eight-character text; callers must preset it for the other forms
    // and for null.
    if (alpha != nullptr) *alpha = ParHex(s, 0);
    r = ParHex(s, 2);
    g = ParHex(s, 4);
    b = ParHex(s, 6);
  } else {
    r = ParHex(s, 0);
    g = ParHex(s, 2);
    b = ParHex(s, 4);
  }
  color = TColorIG(r, g, b).color;
}

void TColorIG::EncodeToString(DString& str, bool conAlpha) const {
  if (conAlpha)
    str.Dsprintf("#%02x%02x%02x%02x", Alpha(), Red(), Green(), Blue());
  else
    str.Dsprintf("#%02x%02x%02x", Red(), Green(), Blue());
}

// Red prints as 0x0000FF here, whereas EncodeToString writes it as #ff0000.
DString TColorIG::As0xStr(const char* prev, bool conAlpha) const {
  DString s;
  s.Dsprintf(conAlpha ? "%s%08X" : "%s%06X", prev != nullptr ? prev : "", static_cast<unsigned>(color));
  return s;
}

bool TColorIG::DecodeFromStringAdv(const char* _str) {
  struct Nombre {
    const char* texto;
    TColorIG valor;
  };
  // Keys are lower case because the input is lowered before the search. The grey names have their
  // own values: darkgray is 128 here, while TColoresIG::DarkGray is 119.
  static constexpr Nombre kNombres[] = {
      {"black", TColoresIG::Black},           {"darkred", TColoresIG::DarkRed},
      {"darkgreen", TColoresIG::DarkGreen},   {"darkyellow", TColoresIG::DarkYellow},
      {"darkblue", TColoresIG::DarkBlue},     {"darkmagenta", TColorIG(119, 0, 119)},
      {"darkcyan", TColoresIG::DarkCyan},     {"lightgrey", TColorIG(211, 211, 211)},
      {"lightgray", TColorIG(211, 211, 211)}, {"darkgray", TColorIG(128, 128, 128)},
      {"darkgrey", TColorIG(128, 128, 128)},  {"red", TColoresIG::LtRed},
      {"green", TColoresIG::LtGreen},         {"lime", TColoresIG::LtGreen},
      {"yellow", TColoresIG::Yellow},         {"blue", TColoresIG::LtBlue},
      {"magenta", TColoresIG::Magenta},       {"fuchsia", TColoresIG::Magenta},
      {"cyan", TColoresIG::LtCyan},           {"aqua", TColoresIG::LtCyan},
      {"white", TColoresIG::White},           {"transparent", TColoresIG::Transparent},
  };

  DString s(_str);
  s.Saca_EspaciosTabs_AntesDespues();
  s.A_Minusculas();
  for (const Nombre& n : kNombres) {
    if (s == n.texto) {
      *this = n.valor;
      return true;
    }
  }

  if (s.SkipStartsWith("rgb(")) {
    s.Caracter_Final(')');
    TPalabrasStr palabras(s, ",", 3, false, true);
    if (palabras.Numero() != 3) return false;
    // The constructor keeps the low byte of each number, so 256 becomes 0.
    color = TColorIG(palabras[0].atoi(), palabras[1].atoi(), palabras[2].atoi()).color;
    return true;
  }

  s.SkipStartsWith("#");
  // Only six hexadecimal digits make a colour; anything else is not one.
  if (s.strlen() != 6 || !s.ishex()) return false;
  color = static_cast<uint32_t>(s.ahextoi());
  // The parsed number has red in bits 16 to 23, so the ends are swapped: ff8000 becomes 0x0080FF,
  // with red 255 in the low byte.
  Invierte_Rojo_Azul();
  return true;
}

bool TColorIG::EncodeToStringAdv(DString& str, bool colorSiempre) const {
  struct Nombre {
    TColorIG valor;
    const char* texto;
  };
  // The whole word is compared, alpha included. Several values share a name, so reading a name
  // back may give another colour: Orange is written as DarkYellow.
  static constexpr Nombre kNombres[] = {
      {TColoresIG::Black, "Black"},          {TColoresIG::DarkRed, "DarkRed"},
      {TColoresIG::DarkGreen, "DarkGreen"},  {TColoresIG::DarkYellow, "DarkYellow"},
      {TColoresIG::DarkBlue, "DarkBlue"},    {TColorIG(119, 0, 119), "DarkMagenta"},
      {TColoresIG::DarkCyan, "DarkCyan"},    {TColorIG(211, 211, 211), "LightGray"},
      {TColorIG(128, 128, 128), "DarkGray"}, {TColoresIG::LtRed, "Red"},
      {TColoresIG::LtGreen, "Green"},        {TColoresIG::Yellow, "Yellow"},
      {TColoresIG::LtBlue, "Blue"},          {TColoresIG::Magenta, "Magenta"},
      {TColorIG(255, 0, 128), "Magenta"},    {TColoresIG::LtCyan, "Cyan"},
      {TColoresIG::White, "White"},          {TColoresIG::Transparent, "Transparent"},
      {TColoresIG::Brown, "DarkRed"},        {TColoresIG::Orange, "DarkYellow"},
      {TColorIG(255, 134, 0), "DarkYellow"},
  };
  for (const Nombre& n : kNombres) {
    if (n.valor == *this) {
      str = n.texto;
      return true;
    }
  }
  // Without a match, str is changed only when the caller demands a name.
  if (!colorSiempre) return false;
  str = "Blue";
  return true;
}

// ---------------------------------------------------------------- palette

TColorIG TColoresIG::predeterminados[TColoresIG::kMaxPredeterminados];
int TColoresIG::num_colores_predeterminados = 0;
// Position of the next entry to hand out. Loading a palette does not reset it.
int TColoresIG::num_predeterminado_select = 0;

// Takes at most 16 entries as raw values, the form Guarda_Prederminados writes, so 0000FF is red.
// Older entries past the new count stay in the array but are not used.
void TColoresIG::Lee_Predeterminados(const char* _str) {
  VectorS<DString> palabras(16, 16);
  DString(_str).Separa_En_Palabras(",", palabras, -1, false, true);
  int n = palabras.Numero();
  if (n > 16) n = 16;
  for (int i = 0; i < n; i++) predeterminados[i].color = static_cast<uint32_t>(palabras[i].ahextoi());
  num_colores_predeterminados = n;
}

void TColoresIG::Guarda_Prederminados(DString& str) {
  str = "";
  for (int i = 0; i < num_colores_predeterminados; i++) {
    DString uno;
    uno.Dsprintf("%06X", static_cast<unsigned>(predeterminados[i].color));
    if (i > 0) str << ",";
    str << uno;
  }
}

// Cycles through the palette: three entries give 0, 1, 2, 0. An empty one yields random colours
// and leaves the position alone.
TColorIG TColoresIG::Siguiente_Color_Predeterminado() {
  if (num_colores_predeterminados <= 0) {
    TColorIG c;
    c.SetRandom();
    return c;
  }
  // A shorter palette read after a longer one must not hand out stale entries.
  if (num_predeterminado_select < 0 || num_predeterminado_select >= num_colores_predeterminados)
    num_predeterminado_select = 0;
  TColorIG c = predeterminados[num_predeterminado_select];
  if (++num_predeterminado_select >= num_colores_predeterminados) num_predeterminado_select = 0;
  return c;
}

// Skips White once only, using up two positions; two adjacent White entries still return White.
TColorIG TColoresIG::Siguiente_Color_Predeterminado_NoW() {
  TColorIG c = Siguiente_Color_Predeterminado();
  if (c == White) c = Siguiente_Color_Predeterminado();
  return c;
}

// ---------------------------------------------------------------- free functions

bool Compara_Colores(TColorIG color1, TColorIG color2, uint8_t tolerancia) {
  // Zero tolerance compares the whole word; otherwise alpha is ignored, so colours differing only
  // in alpha match from tolerance 1.
  if (tolerancia == 0) return color1.color == color2.color;
  return Diferencia(color1.Red(), color2.Red()) <= tolerancia &&
         Diferencia(color1.Green(), color2.Green()) <= tolerancia &&
         Diferencia(color1.Blue(), color2.Blue()) <= tolerancia;
}

// prop is the weight of c1: 200 and 100 at 0.25 give 50 + 75 = 125. The result has alpha 0.
// Sources are copies, so color_res may be one of them.
void Media_Colores(TColorIG c1, TColorIG c2, TColorIG& color_res, float prop) {
  auto mezcla = [prop](int a, int b) {
    const double v = a * static_cast<double>(prop) + b * (1.0 - static_cast<double>(prop));
    // A proportion outside 0..1 saturates instead of wrapping into another colour.
    if (!(v > 0.0)) return 0;
    return v > 255.0 ? 255 : static_cast<int>(v);
  };
  color_res = TColorIG(mezcla(c1.Red(), c2.Red()), mezcla(c1.Green(), c2.Green()), mezcla(c1.Blue(), c2.Blue()));
}

// ---------------------------------------------------------------- 5-6-5

void TColorIG16::MultiplicaPor8(int alpha) {
  // Alpha 255 must be skipped, as dividing by 256 would lower a full channel from 31 to 30.
  if (alpha == 255 || color16 == 0) return;
  const uint32_t c = color16;
  const uint32_t a = static_cast<uint32_t>(alpha) & 0xFFu;
  // Each field is scaled in place; the mask drops fraction bits that the shift pushes into the
  // field below. Red 31 at alpha 128 gives 15.
  const uint32_t r = (((c & 0xF800u) * a) >> 8) & 0xF800u;
  const uint32_t g = (((c & 0x07E0u) * a) >> 8) & 0x07E0u;
  const uint32_t b = (((c & 0x001Fu) * a) >> 8) & 0x001Fu;
  color16 = static_cast<uint16_t>(r | g | b);
}

void TColorIG16::DividePor8(int alpha) {
  if (alpha < 1) return;
  // A quotient beyond the field saturates: masking it would wrap a bright
  // channel into a dark one.
  auto divide = [alpha](uint32_t v, uint32_t max) {
    // Reverses the scaling by 256: 15 at alpha 128 returns as 30, and 20 would give 40, held at
    // 31.
    const uint64_t q = static_cast<uint64_t>(v) * 256u / static_cast<uint64_t>(alpha);
    return static_cast<uint32_t>(q > max ? max : q);
  };
  // Fields are moved down to bit 0 first, so that each is compared with its own maximum, 31 or 63.
  const uint32_t r = divide((color16 >> 11) & 0x1Fu, 0x1Fu);
  const uint32_t g = divide((color16 >> 5) & 0x3Fu, 0x3Fu);
  const uint32_t b = divide(color16 & 0x1Fu, 0x1Fu);
  color16 = static_cast<uint16_t>((r << 11) | (g << 5) | b);
}
