/*
 * Checks code-page conversion in both directions, against Python's codecs as an independent oracle
 * and against fixed expectations. For a single-byte page, PythonDecode runs a script that yields a
 * byte-to-unit map, and WindowsUndefined supplies the units for bytes that the map marks as -1.
 * The decoding test reads that combined mapping forwards, and the encoding test inverts its
 * Windows part to find the byte expected for a unit. The later tests need no Python: they cover
 * round trips, shaped Arabic, UTF-8 rules and the measuring and error results.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/PythonOracle.h"
#include "platform/lasterror.h"

namespace {

struct Page {
  uint32_t id;
  const char* python;
};

const Page kPages[] = {{1252, "cp1252"}, {1254, "cp1254"}, {1255, "cp1255"}, {1256, "cp1256"}, {28591, "latin-1"}};

// Byte -> unit as Python's codec decodes it; -1 where the codec has no character.
std::map<int, int> PythonDecode(const char* codec) {
  // The script prints one "byte unit" pair per line, and the codec name is spliced in between
  // quotes. A failed run leaves fewer than 256 pairs, so callers check the map's size before they
  // use it.
  std::string out = RunPython(std::string("import codecs\n"
                                          "for b in range(256):\n"
                                          "  try: print(b, ord(bytes([b]).decode(\"") +
                              codec + "\")))\n  except UnicodeDecodeError: print(b, -1)\n");
  std::map<int, int> m;
  std::istringstream in(out);
  int b, u;
  while (in >> b >> u) m[b] = u;
  return m;
}

// Where Python's codecs leave a byte undefined, Windows still converts it: to the C1
// control of the same value below 0xA0, and for 1255 to U+05BA and private-use units.
int WindowsUndefined(uint32_t page, int b) {
  if (b >= 0x80 && b <= 0x9F) return b;
  if (page == 1255) {
    if (b == 0xCA) return 0x05BA;
    // The run is linear: 0xDB gives 0xF88D + 2 = 0xF88F, and 0xDF ends it at 0xF893, just below
    // the unit for 0xFB.
    if (b >= 0xD9 && b <= 0xDF) return 0xF88D + (b - 0xD9);
    if (b == 0xFB) return 0xF894;
    if (b == 0xFC) return 0xF895;
    if (b == 0xFF) return 0xF896;
  }
  // No char16_t equals -2, so an undefined byte not foreseen here fails the comparison instead of
  // passing by chance.
  return -2;
}

TEST(CodePagePlatform, SingleBytePagesMatchPythonCodecs) {
  for (const Page& p : kPages) {
    auto py = PythonDecode(p.python);
    // Must stop here on a short map, because py[b] would insert 0 for a missing byte and hide the
    // oracle's failure.
    ASSERT_EQ(py.size(), 256u) << "python3 oracle did not answer for " << p.python;
    for (int b = 0; b < 256; b++) {
      const char in = static_cast<char>(b);
      char16_t u = 0;
      ASSERT_EQ(plat::CodePageToUtf16(p.id, &in, 1, &u, 1), 1);
      const int want = py[b] >= 0 ? py[b] : WindowsUndefined(p.id, b);
      EXPECT_EQ(static_cast<int>(u), want) << p.id << " byte " << b;
    }
  }
}

TEST(CodePagePlatform, EncodingMatchesPythonAndUsesQuestionMarks) {
  for (const Page& p : kPages) {
    auto py = PythonDecode(p.python);
    ASSERT_EQ(py.size(), 256u);
    // Units that only Windows gives to bytes Python leaves undefined, with their byte.
    std::map<int, int> windowsOnly;
    // Inverts WindowsUndefined for this page. Python's cp1252 has no character for 0x81, for
    // example, so unit U+0081 is recorded as encoding back to byte 0x81.
    for (int x = 0x80; x < 256; x++)
      if (py[x] < 0) windowsOnly[WindowsUndefined(p.id, x)] = x;
    // Every unit Python can encode into the page, and a few it cannot.
    std::string out = RunPython(std::string("for c in list(range(0x2200)) + [0xFB50, 0xFE8F, 0x1F600]:\n"
                                            "  try: print(c, chr(c).encode(\"") +
                                p.python + "\")[0])\n  except UnicodeEncodeError: print(c, -1)\n");
    std::istringstream in(out);
    int c, b, count = 0;
    while (in >> c >> b) {
      // Counted before the skip below, so the total reflects what Python printed and not what was
      // compared.
      count++;
      if (p.id == 1256 && c == 0xFE8F) continue;  // presentation form: see the Arabic test
      const char16_t u = static_cast<char16_t>(c);
      char got = 0;
      ASSERT_EQ(plat::Utf16ToCodePage(p.id, &u, 1, &got, 1), 1);
      // Python's byte wins, then the Windows-only byte, then '?'. On page 1252, U+0081 is -1 in
      // Python but is found in windowsOnly, so 0x81 is expected.
      int want = b >= 0 ? b : (windowsOnly.count(c) ? windowsOnly[c] : '?');
      EXPECT_EQ(static_cast<unsigned char>(got), want) << p.id << " unit " << c;
    }
    // An empty or cut oracle output would let the loop pass without checking much; a full run
    // gives 0x2200 + 3 lines.
    EXPECT_GT(count, 0x2200);
  }
}

TEST(CodePagePlatform, EveryByteRoundTripsThroughEachSingleBytePage) {
  std::string all(256, '\0');
  for (int b = 0; b < 256; b++) all[b] = static_cast<char>(b);
  for (const Page& p : kPages) {
    std::vector<char16_t> units(256);
    ASSERT_EQ(plat::CodePageToUtf16(p.id, all.data(), 256, units.data(), 256), 256);
    // Filled with 'x' so that a byte the conversion fails to write shows up as a difference.
    std::string back(256, 'x');
    ASSERT_EQ(plat::Utf16ToCodePage(p.id, units.data(), 256, back.data(), 256), 256);
    EXPECT_EQ(back, all) << p.id;
  }
}

TEST(CodePagePlatform, ShapedArabicReachesPage1256AsLetters) {
  // These presentation forms have no byte of their own in page 1256 and must fall back to the base
  // letter: U+FE91, the initial form of beh, becomes 0xC8.
  const char16_t shaped[] = {0xFE91, 0xFEF4, 0xFE96, 0xFBE8};
  char out[4] = {};
  ASSERT_EQ(plat::Utf16ToCodePage(1256, shaped, 4, out, 4), 4);
  EXPECT_EQ(std::string(out, 4), "\xC8\xED\xCA\xEC");
}

TEST(CodePagePlatform, Utf8PagesFollowTheSystemRules) {
  for (uint32_t page : {0u, 1u, 65001u}) {
    // Expected units: one for "a", one for C3 A9, one U+FFFD for each byte of the overlong E0 80
    // AF, a surrogate pair for the four-byte sequence, and one U+FFFD for the cut C3, eight in
    // all.
    const std::string in = "a\xC3\xA9\xE0\x80\xAF\xF0\x9F\x98\x80\xC3";
    std::vector<char16_t> u(16);
    int n = plat::CodePageToUtf16(page, in.data(), static_cast<int>(in.size()), u.data(), 16);
    // Overlong and cut sequences become U+FFFD, one per bad part.
    EXPECT_EQ(std::u16string(u.data(), static_cast<size_t>(n)), u"a\u00E9\uFFFD\uFFFD\uFFFD\xD83D\xDE00\uFFFD");
    // A surrogate without its partner has no UTF-8 form, so it becomes the three bytes of U+FFFD
    // and the result is five bytes long.
    const char16_t lone[] = {u'x', 0xD800, u'y'};
    char out[16] = {};
    n = plat::Utf16ToCodePage(page, lone, 3, out, 16);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), "x\xEF\xBF\xBDy");
  }
  EXPECT_EQ(plat::AnsiCodePage(), 65001u);
}

TEST(CodePagePlatform, MeasuringTerminatorAndFailures) {
  EXPECT_EQ(plat::CodePageToUtf16(1252, "ab", -1, nullptr, 0), 3);  // the NUL counts
  EXPECT_EQ(plat::CodePageToUtf16(1252, "ab", 2, nullptr, 0), 2);
  char16_t small[1];
  // Two units do not fit in one, so the result is 0 and not a partial count. The error code is
  // read before another conversion can replace it.
  EXPECT_EQ(plat::CodePageToUtf16(1252, "ab", 2, small, 1), 0);
  EXPECT_EQ(plat::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(plat::CodePageToUtf16(65000, "ab", 2, nullptr, 0), 0);  // UTF-7 is not served
  EXPECT_EQ(plat::GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(plat::IsCodePageSupported(437));
  EXPECT_EQ(plat::CodePageToUtf16(1252, "ab", 0, nullptr, 0), 0);
}

}  // namespace
