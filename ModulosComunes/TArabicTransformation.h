#pragma once
// Arabic shaping for renderers that do not join letters themselves: every basic
// Arabic letter becomes the presentation form (isolated, initial, medial, final)
// that its neighbours call for. Works in place and never changes a length.
#include "TCodePageHelper.h"

class TCodePageHelper::TArabicTransformation {
 public:
  enum ArabicCharPosition { AR_General = 0, AR_Isolated = 1, AR_Final = 2, AR_Initial = 3, AR_Medial = 4 };

  // Presentation forms already in the text go back to their base letters.
  static void TransformArabicBaseForm(char16_t* str, int len);
  // Shapes the first len units.
  static void TransformArabicWriting(char16_t* str, int len);
  // Letters that join on both sides.
  static bool IsFromTheSet1(char16_t ch);
  // Letters that join only to the letter before them.
  static bool IsFromTheSet2(char16_t ch);

  // Rows: base letter, then the forms by ArabicCharPosition.
  static const char16_t Letters1[26][5];  // U+0621..U+063A
  static const char16_t Letters2[10][5];  // U+0641..U+064A
  // Rows: presentation form U+FE80..U+FEF4, base letter.
  static const char16_t LettersI[117][2];
  static const char16_t theSet1[22];
  static const char16_t theSet2[12];
};
