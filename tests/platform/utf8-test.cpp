/*
 * Checks the conversions between UTF-8 and UTF-16 from three sides. Two tables feed parameterized
 * tests with hand-picked valid and malformed texts, one table for each direction. A loop then
 * sends each code point outside the surrogate range through the single-character functions and
 * back. Finally a Python script decodes many byte combinations, and its printed results are
 * compared with those of Utf8ToUtf16.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/PythonOracle.h"

namespace {

// Holds std::string and std::u16string rather than pointers, so that the "Nul" row can carry a
// zero in the middle, built with an explicit length of 3.
struct Utf8ToUtf16Case {
  const char* name;
  std::string in;
  std::u16string out;
};

// One U+FFFD for each maximal part of a sequence that could have begun a character.
const Utf8ToUtf16Case kDecode[] = {
    {"Empty", "", u""},
    {"Ascii", "abc", u"abc"},
    {"TwoBytes", "\xC3\xA9", u"\u00E9"},
    {"ThreeBytes", "\xE2\x82\xAC", u"\u20AC"},
    {"FourBytesBecomeAPair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
    {"HighestCodePoint", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
    {"StrayContinuation",
     "a\x80"
     "b",
     u"a\uFFFDb"},
    {"TwoStrayContinuations", "\x80\xBF", u"\uFFFD\uFFFD"},
    {"OverlongTwoBytes", "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"OverlongThreeBytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
    {"OverlongFourBytes", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"AboveTheLastCodePoint", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"LeadByteNeverUsed", "\xF5\x80", u"\uFFFD\uFFFD"},
    {"ByteFF", "\xFF", u"\uFFFD"},
    {"CutAtTheEnd", "a\xE2\x82", u"a\uFFFD"},
    {"CutBeforeAnotherCharacter",
     "\xF0\x9F\x98"
     "a",
     u"\uFFFDa"},
    {"CutBeforeALeadByte", "\xE2\xC3\xA9", u"\uFFFD\u00E9"},
    {"Nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
};

class Utf8Decode : public ::testing::TestWithParam<Utf8ToUtf16Case> {};

TEST_P(Utf8Decode, GivesTheUnitsOrOneReplacementPerBadPart) {
  EXPECT_EQ(plat::Utf8ToUtf16(GetParam().in), GetParam().out);
}

// The row's name becomes part of the test's name, so it must be unique in its table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, Utf8Decode, ::testing::ValuesIn(kDecode),
                         [](const ::testing::TestParamInfo<Utf8ToUtf16Case>& info) { return info.param.name; });

struct Utf16ToUtf8Case {
  const char* name;
  std::u16string in;
  std::string out;
};

const Utf16ToUtf8Case kEncode[] = {
    {"Empty", u"", ""},
    {"Ascii", u"abc", "abc"},
    {"TwoBytes", u"\u00E9", "\xC3\xA9"},
    {"LastOfTwoBytes", u"\u07FF", "\xDF\xBF"},
    {"ThreeBytes", u"\u20AC", "\xE2\x82\xAC"},
    {"LastOfThreeBytes", u"\uFFFF", "\xEF\xBF\xBF"},
    {"Pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
    {"LastPair", u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
    {"LoneHigh", u"x\xD800y", "x\xEF\xBF\xBDy"},
    {"LoneHighAtTheEnd", u"x\xDBFF", "x\xEF\xBF\xBD"},
    {"LoneLow", u"\xDC00", "\xEF\xBF\xBD"},
    {"PairTheWrongWayRound", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"TwoHighsThenLow", u"\xD800\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    {"Nul", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
};

class Utf16Encode : public ::testing::TestWithParam<Utf16ToUtf8Case> {};

TEST_P(Utf16Encode, GivesTheBytesWithLoneSurrogatesReplaced) {
  EXPECT_EQ(plat::Utf16ToUtf8(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Table, Utf16Encode, ::testing::ValuesIn(kEncode),
                         [](const ::testing::TestParamInfo<Utf16ToUtf8Case>& info) { return info.param.name; });

// A code point written by one side is read back whole by the other, in both forms.
TEST(Utf8Codec, EveryCodePointGoesRoundBothForms) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates are not characters and have no valid form of their own in either encoding.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    unsigned char b[4];
    const int n = plat::PutUtf8(cp, b);
    // The length grows at 0x80, 0x800 and 0x10000: U+07FF takes two bytes, U+0800 three.
    ASSERT_EQ(n, cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4) << static_cast<uint32_t>(cp);
    size_t i = 0;
    // The decoder gets only the n bytes just written, as the rest of b is unset, and must move i
    // past exactly those.
    ASSERT_EQ(plat::NextUtf8(b, static_cast<size_t>(n), i), cp);
    ASSERT_EQ(i, static_cast<size_t>(n));
    char16_t u[2];
    const int k = plat::PutUtf16(cp, u);
    i = 0;
    ASSERT_EQ(plat::NextUtf16(u, static_cast<size_t>(k), i), cp);
    ASSERT_EQ(i, static_cast<size_t>(k));
  }
}

// Beyond the last code point there is no UTF-16 form.
TEST(Utf8Codec, AboveTheLastCodePointTheUtf16FormIsTheReplacement) {
  std::u16string out;
  // Plain surrogate arithmetic would fail here: (0x110000 - 0x10000) >> 10 is 0x400, and 0xD800 +
  // 0x400 is 0xDC00, a low surrogate. The next call shows that the last valid code point still
  // gives a pair.
  plat::AppendUtf16(out, 0x110000);
  plat::AppendUtf16(out, 0x10FFFF);
  EXPECT_EQ(out, u"\uFFFD\xDBFF\xDFFF");
}

// Python's decoder replaces the same maximal parts: every two-byte and three-byte
// text whose first byte leads a sequence agrees with it.
TEST(Utf8Codec, DecodingAgreesWithPython) {
  // The byte values sit at the edges of the ranges that UTF-8 treats differently. Texts of three
  // and four bytes are limited to first bytes from 0xE0 up, which keeps the count down: 21 + 441 +
  // 3969 + 83349 = 87780 lines.
  const std::string out = RunPython(
      "import itertools\n"
      "bs = [0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, "
      "0xF0, 0xF1, 0xF4, 0xF5, 0xFF]\n"
      "for n in (1, 2, 3, 4):\n"
      "  for t in itertools.product(bs, repeat=n):\n"
      "    if n > 2 and t[0] < 0xE0: continue\n"
      "    d = bytes(t).decode(\"utf-8\", \"replace\").encode(\"utf-16-le\")\n"
      "    print(bytes(t).hex(), d.hex())\n");
  ASSERT_FALSE(out.empty());
  std::istringstream lines(out);
  std::string in_hex, out_hex;
  int checked = 0;
  auto bytes = [](const std::string& hex) {
    std::string s;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) s += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return s;
  };
  // Reading in pairs stays in step because no input is empty and bad bytes are replaced, not
  // dropped, so the second column always has text.
  while (lines >> in_hex >> out_hex) {
    const std::string expected = bytes(out_hex);
    std::u16string want;
    // Joins the low byte and then the high byte, as utf-16-le orders them: "fdff" gives 0xFFFD.
    // The unsigned casts stop a byte such as 0xFD from being sign-extended over the high half.
    for (size_t i = 0; i + 1 < expected.size(); i += 2)
      want += static_cast<char16_t>(static_cast<unsigned char>(expected[i]) |
                                    (static_cast<unsigned char>(expected[i + 1]) << 8));
    ASSERT_EQ(plat::Utf8ToUtf16(bytes(in_hex)), want) << in_hex;
    ++checked;
  }
  // Guards against a script that ended early, which would let the loop pass after comparing almost
  // nothing.
  EXPECT_GT(checked, 1000);
}

}  // namespace
