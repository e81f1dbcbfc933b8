/*
 * Checks the character tables behind case mapping, accent removal and letter expansion, first for
 * Unicode code points and then for the single-byte pages. The Unicode case tables are compared
 * with Python's mapping below U+2000, and hand-picked values cover the exceptions. The byte pages
 * share one function signature, so a single table of cases can run them all through a function
 * pointer.
 */
#include "TCodePageHelperUnicode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "DString.h"
#include "DUString.h"
#include "common/PythonOracle.h"

namespace {

using U = TCodePageHelper::TCodePageHelperUnicode;

// Python's own case mapping for the code points below U+2000.
std::map<int, std::pair<int, int>> PythonCaseMap() {
  // Each output line holds a code point and its two mappings. Python may map one character to
  // several, as the sharp s to "SS"; such a result is printed as -1 because the tables hold single
  // code points.
  std::string out = RunPython(
      "import sys\n"
      "for c in range(0x2000):\n"
      "  u=chr(c).upper(); l=chr(c).lower()\n"
      "  print(c, ord(u) if len(u)==1 else -1, ord(l) if len(l)==1 else -1)\n");
  std::map<int, std::pair<int, int>> m;
  // Reading stops at the first text that is not a number, so a failed run gives a short or empty
  // map instead of wrong entries.
  std::istringstream in(out);
  int c, u, l;
  while (in >> c >> u >> l) m[c] = {u, l};
  return m;
}

TEST(CaseTables, UpperAndLowerMatchUnicodeOnTheirEntries) {
  auto py = PythonCaseMap();
  // Stops here when Python gave no full answer, since the loop below would have too little to
  // compare.
  ASSERT_EQ(py.size(), 0x2000u) << "python3 oracle did not answer";
  int upper = 0, lower = 0;
  for (const auto& [c, ul] : py) {
    // A code point the table leaves alone is not compared, so the table may cover fewer letters
    // than Unicode does.
    if (U::ToUpper(c) != c) {
      upper++;
      EXPECT_EQ(U::ToUpper(c), ul.first) << std::hex << c;
    }
    if (U::ToLower(c) != c) {
      lower++;
      // U+0130 lowers to 'i' plus a combining dot in full mapping; the simple one is 'i'.
      EXPECT_EQ(U::ToLower(c), c == 0x0130 ? 0x69 : ul.second) << std::hex << c;
    }
  }
  // These totals catch entries lost from the tables, which the loop cannot see because an unmapped
  // letter is skipped. They must be updated whenever an entry below U+2000 is added or removed.
  EXPECT_EQ(upper, 145);
  EXPECT_EQ(lower, 156);
}

struct CP {
  int in, out;
};

TEST(CaseTables, KnownMappings) {
  // U+00F7 is the division sign in the middle of the accented letters, so a plain subtraction of
  // 0x20 would wrongly give 0x00D7. U+0253 stays although U+0181 lowers to it, so the two tables
  // are not exact inverses.
  for (CP c : {CP{0x00F9, 0x00D9}, CP{0x0109, 0x0108}, CP{0x0146, 0x0145}, CP{0x00F7, 0x00F7}, CP{0x0131, 0x0049},
               CP{0x00FF, 0x0178}, CP{0x017F, 0x0053}, CP{0x00DF, 0x00DF}, CP{0x0253, 0x0253}, CP{0x1F600, 0x1F600}})
    EXPECT_EQ(U::ToUpper(c.in), c.out) << std::hex << c.in;
  for (CP c : {CP{0x01AF, 0x01B0}, CP{0x00D7, 0x00D7}, CP{0x0130, 0x0069}, CP{0x0181, 0x0253}, CP{0x1E9E, 0x00DF},
               CP{0x0178, 0x00FF}})
    EXPECT_EQ(U::ToLower(c.in), c.out) << std::hex << c.in;
}

struct SimplifyCase {
  int c;
  bool pure;
  int out;
};

TEST(CaseTables, CodePointSimplify) {
  // The result is one code point, so a ligature such as U+00E6 keeps just its first letter. Pure
  // decides what happens to the rest: U+0153 stays without it and becomes '?' with it, while a
  // hyphen becomes a space without it and stays with it.
  for (SimplifyCase s :
       {SimplifyCase{0x00C5, false, 'A'}, SimplifyCase{0x00C5, true, 'A'}, SimplifyCase{0x00E6, false, 'a'},
        SimplifyCase{0x0153, false, 0x0153}, SimplifyCase{0x0153, true, '?'}, SimplifyCase{0x002D, false, ' '},
        SimplifyCase{0x002D, true, '-'}, SimplifyCase{0x0027, false, ' '}, SimplifyCase{0x005F, false, ' '},
        SimplifyCase{0x1E9E, false, 'S'}, SimplifyCase{0x00DF, false, 's'}, SimplifyCase{0x0275, true, 'o'},
        SimplifyCase{0x017F, false, 0x017F}, SimplifyCase{0x017F, true, '?'}, SimplifyCase{0x00DE, false, 'Y'},
        SimplifyCase{'x', true, 'x'}})
    EXPECT_EQ(U::Simplify(s.c, s.pure), s.out) << std::hex << s.c << " pure=" << s.pure;
}

TEST(CaseTables, CodePointExpand) {
  // Expand writes just the slots it has letters for, so the caller must clear both first and read
  // a remaining 0 as no letter.
  int k[2] = {0, 0};
  U::Expand('O', k);
  EXPECT_EQ(k[0], 0x0152);
  EXPECT_EQ(k[1], 0x00D8);
  // The non-zero filler proves that the second slot is not written when a letter has a single
  // alternative.
  int s[2] = {7, 7};
  U::Expand('s', s);
  EXPECT_EQ(s[0], 0x00DF);
  EXPECT_EQ(s[1], 7);  // untouched
  int none[2] = {0, 0};
  U::Expand('b', none);
  EXPECT_EQ(none[0], 0);
}

TEST(CaseTables, DUStringToUpperMapsEveryUnit) {
  DUString u(u"stra\u00DFe \u00E9");
  U::ToUpper(u);
  // The mapping works in place, one unit for one unit, so the length cannot change and the sharp s
  // stays.
  EXPECT_EQ(std::u16string(u.unic), u"STRA\u00DFE \u00C9");
}

// The meaning of the flag depends on the function: for Simplify it asks for pure ASCII, while for
// ToLower on page 1254 false leaves an accented letter such as 0xDD alone.
struct ByteCase {
  const char* page;
  unsigned char (*fn)(unsigned char, bool);
  unsigned char in;
  bool flag;
  unsigned char out;
};

TEST(CaseTables, BytePages) {
  using P52 = TCodePageHelper::TCodePageHelper1252;
  using P54 = TCodePageHelper::TCodePageHelper1254;
  using P55 = TCodePageHelper::TCodePageHelper1255;
  using P56 = TCodePageHelper::TCodePageHelper1256;
  // The pages differ in what they map. Page 1252 raises 'a' but returns 'A' unchanged from
  // ToLower, and page 1254 does the reverse. On 1255 the final kaf 0xEA becomes the ordinary 0xEB,
  // but pure turns it into '?' because no Hebrew letter is ASCII.
  const ByteCase cases[] = {
      {"1252 simplify thorn", P52::Simplify, 0xDE, false, 'Y'},
      {"1252 simplify copyright pure", P52::Simplify, 0xA9, true, '?'},
      {"1252 simplify copyright", P52::Simplify, 0xA9, false, 0xA9},
      {"1252 simplify S caron", P52::Simplify, 0x8A, false, 'S'},
      {"1252 simplify hyphen", P52::Simplify, '-', false, ' '},
      {"1252 simplify hyphen pure", P52::Simplify, '-', true, '-'},
      {"1252 upper ascii", P52::ToUpper, 'a', true, 'A'},
      {"1252 upper accent stays", P52::ToUpper, 0xE9, true, 0xE9},
      {"1252 lower unchanged", P52::ToLower, 'A', true, 'A'},
      {"1254 simplify G breve", P54::Simplify, 0xD0, false, 'G'},
      {"1254 simplify dotless i", P54::Simplify, 0xFD, false, 'i'},
      {"1254 lower I", P54::ToLower, 'I', true, 'i'},
      {"1254 lower I dot", P54::ToLower, 0xDD, true, 0xFD},
      {"1254 lower I dot no accents", P54::ToLower, 0xDD, false, 0xDD},
      {"1254 lower S caron", P54::ToLower, 0x8A, true, 0x9A},
      {"1254 lower Y diaeresis", P54::ToLower, 0x9F, true, 0xFF},
      {"1254 upper unchanged", P54::ToUpper, 'a', true, 'a'},
      {"1255 final kaf", P55::Simplify, 0xEA, false, 0xEB},
      {"1255 final kaf pure", P55::Simplify, 0xEA, true, '?'},
      {"1255 point", P55::Simplify, 0xC4, false, ' '},
      {"1255 CA not a point", P55::Simplify, 0xCA, false, 0xCA},
      {"1256 no letters", P56::Simplify, 0xC8, false, 0xC8},
      {"1256 upper ascii", P56::ToUpper, 'q', false, 'Q'},
  };
  for (const ByteCase& c : cases) EXPECT_EQ(c.fn(c.in, c.flag), c.out) << c.page;
}

TEST(CaseTables, Page1252Expand) {
  DString keys;
  // This form appends to the string instead of filling slots, so three calls on one string add up:
  // two bytes for 'O', one for 's' and none for 'b'.
  TCodePageHelper::TCodePageHelper1252::Expand('O', keys);
  TCodePageHelper::TCodePageHelper1252::Expand('s', keys);
  TCodePageHelper::TCodePageHelper1252::Expand('b', keys);
  EXPECT_STREQ(keys.c_str(), "\x8C\xD8\xDF");
}

}  // namespace
