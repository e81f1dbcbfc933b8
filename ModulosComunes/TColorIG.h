#pragma once
// A 32-bit colour in the Windows COLORREF layout: red in the low byte, then green,
// blue and alpha. The top byte doubles as a marker for system colours (see
// LeeColorSistemaWin), so a value at or above 0x10000000 may be an index rather
// than a colour.
#include <cstdint>

#include "DString.h"

class TColorIG {
 public:
  constexpr TColorIG() : color(0) {}
  constexpr TColorIG(int _color) : color(static_cast<uint32_t>(_color)) {}
  constexpr TColorIG(int r, int g, int b)
      : color((static_cast<uint32_t>(r) & 0xFFu) | ((static_cast<uint32_t>(g) & 0xFFu) << 8) |
              ((static_cast<uint32_t>(b) & 0xFFu) << 16)) {}

  constexpr int Red() const { return static_cast<int>(color & 0xFFu); }
  constexpr int Green() const { return static_cast<int>((color >> 8) & 0xFFu); }
  constexpr int Blue() const { return static_cast<int>((color >> 16) & 0xFFu); }
  constexpr int Alpha() const { return static_cast<int>((color >> 24) & 0xFFu); }
  constexpr bool operator==(const TColorIG& other) const { return color == other.color; }

  void SetRed(int v);
  void SetGreen(int v);
  void SetBlue(int v);
  void SetAlpha(int v);

  void Invierte_Rojo_Azul();
  void SetRandom();
  void MultiplicaPor(float prod);
  void SumaPor(int incre);
  int MediaGris() const;
  int MediaGrisQuick() const;
  int DeltaGris() const;
  bool EsGris(int tol) const;
  TColorIG Negative() const;
  TColorIG Negative2() const;
  TColorIG OppositeBW(int migTol = -1) const;
  void SetBW();

  void LeeColorSistemaWin(int colorwin32);
  void DescodificaColorSistema();
  void GetColorName(DString& name) const;

  void Set_Premultiplied();
  void Cancel_Premultiplied();

  // Text forms: "#RRGGBB" / "#AARRGGBB" (alpha goes to *alpha, never into color).
  void DecodeFromString(const char* str, int* alpha = nullptr);
  void EncodeToString(DString& str, bool conAlpha = false) const;
  // The raw 32-bit value in hexadecimal, so its digits read blue-green-red.
  DString As0xStr(const char* prev = "0x", bool conAlpha = false) const;
  // Names, "rgb(r, g, b)" and "#RRGGBB"; false leaves the colour unchanged.
  bool DecodeFromStringAdv(const char* _str);
  bool EncodeToStringAdv(DString& str, bool colorSiempre = false) const;

  uint32_t color;
};

class TColoresIG : public TColorIG {
 public:
  static constexpr TColorIG Transparent{static_cast<int>(0xFFFFFFFFu)};
  static constexpr TColorIG White{0x00FFFFFF};
  static constexpr TColorIG LtGray{0x00999999};
  static constexpr TColorIG Gray{0x00777777};
  static constexpr TColorIG DarkGray{0x00777777};
  static constexpr TColorIG LtRed{0x000000FF};
  static constexpr TColorIG Black{0x00000000};
  static constexpr TColorIG LtGreen{0x0000FF00};
  static constexpr TColorIG LtBlue{0x00FF0000};
  static constexpr TColorIG LtCyan{0x00FFFF00};
  static constexpr TColorIG Brown{0x00004080};
  static constexpr TColorIG Yellow{0x0000FFFF};
  static constexpr TColorIG DarkYellow{0x00007777};
  static constexpr TColorIG Magenta{0x00FF00FF};
  static constexpr TColorIG DarkGreen{0x00007700};
  static constexpr TColorIG DarkRed{0x00000077};
  static constexpr TColorIG DarkBlue{0x00770000};
  static constexpr TColorIG DarkCyan{0x00777700};
  static constexpr TColorIG Orange{0x0033CCFF};
  static constexpr TColorIG Pink{255, 0, 255};

  static constexpr int kMaxPredeterminados = 128;
  static TColorIG predeterminados[kMaxPredeterminados];
  static int num_colores_predeterminados;
  static int num_predeterminado_select;

  static void Lee_Predeterminados(const char* _str);
  static void Guarda_Prederminados(DString& str);
  static TColorIG Siguiente_Color_Predeterminado();
  static TColorIG Siguiente_Color_Predeterminado_NoW();

  static TColorIG FuncNoUsar_clBtnFace();
  static TColorIG FuncNoUsar_clHighlight();
  static TColorIG FuncNoUsar_clHighlightText();
  static TColorIG FuncNoUsar_clMenuText();
  static TColorIG FuncNoUsar_clWindow();
};

// 5-6-5 colour: red in bits 11-15, green in bits 5-10, blue in bits 0-4.
class TColorIG16 {
 public:
  TColorIG16() : color16(0) {}
  explicit TColorIG16(uint16_t c) : color16(c) {}

  void MultiplicaPor8(int alpha);
  void DividePor8(int alpha);

  uint16_t color16;
};

bool Compara_Colores(TColorIG color1, TColorIG color2, uint8_t tolerancia);
void Media_Colores(TColorIG c1, TColorIG c2, TColorIG& color_res, float prop);
