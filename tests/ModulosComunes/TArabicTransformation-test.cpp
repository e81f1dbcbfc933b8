/*
 * Checks the shaping of Arabic UTF-16 text, done in two passes over the same buffer.
 * TransformArabicBaseForm turns presentation forms back into base letters, then
 * TransformArabicWriting picks the isolated, initial, medial or final form from the neighbours.
 * Both replace unit by unit, so the length never changes. The table cases run both passes, the
 * other tests look at one pass or at the lookup tables and joining sets behind them.
 */
#include "TArabicTransformation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using A = TCodePageHelper::TArabicTransformation;

// The base form pass goes first so that text already shaped is judged by its letters again; that
// is how U+FBE8 ends up as the isolated U+FEEF.
std::u16string Shape(std::u16string s) {
  A::TransformArabicBaseForm(s.data(), static_cast<int>(s.size()));
  A::TransformArabicWriting(s.data(), static_cast<int>(s.size()));
  return s;
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct ShapeCase {
  const char* name;
  std::u16string in;
  std::u16string out;
};

class ShapingTable : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ShapingTable, BaseFormThenWriting) { EXPECT_EQ(Shape(GetParam().in), GetParam().out); }

// In the first case beh starts the word (FE91), yeh joins on both sides (FEF4) and teh closes it
// (FE96). In the second, dal doesn't join to what follows, so the alef after it stays isolated.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShapingTable,
    ::testing::Values(ShapeCase{"initial_medial_final", u"\u0628\u064A\u062A", u"\uFE91\uFEF4\uFE96"},
                      ShapeCase{"backward_joiners_stop_the_chain", u"\u062F\u0627\u0631", u"\uFEA9\uFE8D\uFEAD"},
                      ShapeCase{"lam_alef_no_ligature", u"\u0644\u0627", u"\uFEDF\uFE8E"},
                      ShapeCase{"lone_ghain", u"\u063A", u"\uFECD"},
                      ShapeCase{"ghain_beh", u"\u063A\u0628", u"\uFECF\uFE90"},
                      ShapeCase{"already_shaped_is_stable", u"\uFE91\uFEF4\uFE96", u"\uFE91\uFEF4\uFE96"},
                      ShapeCase{"alef_maksura_initial_form_reshaped", u"\uFBE8", u"\uFEEF"},
                      ShapeCase{"blank_breaks_join", u"\u0628 \u0628", u"\uFE8F \uFE8F"},
                      ShapeCase{"latin_breaks_join", u"\u0628x\u0628", u"\uFE8Fx\uFE8F"},
                      // U+0626 joins to neither neighbour from their side but takes its medial form.
                      ShapeCase{"yeh_hamza_between_dual_joiners", u"\u0628\u0626\u0628", u"\uFE8F\uFE8C\uFE8F"},
                      ShapeCase{"teh_marbuta_medial_uses_isolated", u"\u0628\u0629\u0628", u"\uFE91\uFE93\uFE8F"},
                      ShapeCase{"latin_untouched", u"abc", u"abc"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArabicShaping, ZeroLengthTouchesNothing) {
  std::u16string s = u"\u0628\u0628";
  A::TransformArabicBaseForm(s.data(), 0);
  A::TransformArabicWriting(s.data(), 0);
  EXPECT_EQ(s, u"\u0628\u0628");
}

TEST(ArabicShaping, OnlyTheGivenLengthIsShaped) {
  std::u16string s = u"\u0628\u0628\u0628";
  A::TransformArabicWriting(s.data(), 2);
  // The second letter looks at nothing beyond the length: final form, not medial.
  EXPECT_EQ(s, u"\uFE91\uFE90\u0628");
}

TEST(ArabicShaping, InverseTableUndoesEveryFormOfTheRows) {
  // Letters1 gives rows 0 to 25 and Letters2 the other ten. Column 0 is the base letter, columns 1
  // to 4 its forms.
  for (int row = 0; row < 36; row++) {
    const char16_t* r = row < 26 ? A::Letters1[row] : A::Letters2[row - 26];
    for (int col = 1; col <= 4; col++) {
      std::u16string s(1, r[col]);
      A::TransformArabicBaseForm(s.data(), 1);
      EXPECT_EQ(s[0], r[0]) << std::hex << static_cast<int>(r[col]);
    }
  }
  // The inverse table is a run without gaps from U+FE80 to U+FEF4, one row per unit.
  for (int i = 0; i < 117; i++) EXPECT_EQ(A::LettersI[i][0], 0xFE80 + i);
}

TEST(ArabicShaping, JoiningSets) {
  EXPECT_TRUE(A::IsFromTheSet1(0x0628));
  EXPECT_FALSE(A::IsFromTheSet1(0x0627));
  EXPECT_TRUE(A::IsFromTheSet2(0x0627));
  EXPECT_TRUE(A::IsFromTheSet2(0x0649));
  // Belonging to neither set is why the letters around U+0626 stay isolated in the table case
  // above.
  for (char16_t c : {char16_t{0x0621}, char16_t{0x0626}}) {
    EXPECT_FALSE(A::IsFromTheSet1(c));
    EXPECT_FALSE(A::IsFromTheSet2(c));
  }
}

}  // namespace
