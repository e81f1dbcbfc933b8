/*
 * Checks the conversion between UTF-16 and 8-bit text, and the case, accent and page lookups
 * beside it. Some tests call the helper with a page number, which picks a converter and adds work
 * such as the closing zero and Arabic shaping; others call the UTF-8 converter directly and see
 * its bare counts. With a null output and no room, a call measures instead of writing. The global
 * helper holds loaded tables and the shaping flag, so a test that alters it has to put it back
 * before it ends.
 */
#include "TCodePageHelper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommonGlobals.h"
#include "DString.h"
#include "DUString.h"
#include "common/LogCapture.h"

namespace {

using H65001 = TCodePageHelper::TCodePageHelper65001;

// Takes ints so that values above 0x7F need no cast in the tables. The string keeps its length, so
// a zero byte inside a case is not lost.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s.push_back(static_cast<char>(x));
  return s;
}

// Encodes with room to spare; returns the written bytes (the result is their count).
std::string Encode(const std::u16string& in, int* result = nullptr) {
  // Four bytes per unit cover the longest form a unit can be counted as. The room passed on is one
  // less than the buffer, which leaves a place for the closing zero.
  std::vector<char> out(in.size() * 4 + 16, 'Z');
  int n = TCodePageHelper::UTF16_to_char8(65001, in.data(), static_cast<int>(in.size()), out.data(),
                                          static_cast<int>(out.size()) - 1);
  if (result) *result = n;
  return std::string(out.data(), static_cast<size_t>(n > 0 ? n : 0));
}

// Calls the UTF-8 converter directly, so no Arabic shaping touches the result. Without an explicit
// room it gives one unit per input byte plus eight, enough even when each byte turns into its own
// U+FFFD.
std::u16string Decode(const std::string& in, int room = -1) {
  if (room < 0) room = static_cast<int>(in.size()) + 8;
  std::vector<char16_t> out(static_cast<size_t>(room) + 1, u'Z');
  int n = H65001::char8_to_UTF16(in.data(), static_cast<int>(in.size()), out.data(), room);
  return std::u16string(out.data(), static_cast<size_t>(n));
}

struct EncodeCase {
  const char* name;
  std::u16string in;
  std::string out;
};

TEST(Utf8Encoder, TableOfUnits) {
  const EncodeCase cases[] = {
      {"e acute", u"\u00E9", Bytes({0xC3, 0xA9})},
      {"euro", u"\u20AC", Bytes({0xE2, 0x82, 0xAC})},
      {"pair", u"\xD83D\xDE00", Bytes({0xF0, 0x9F, 0x98, 0x80})},
      {"last code point", u"\xDBFF\xDFFF", Bytes({0xF4, 0x8F, 0xBF, 0xBF})},
      {"high then letter", u"\xD800\x0041", Bytes({0x3F, 0x41})},
      {"final lone high", u"\xD800", Bytes({0x3F})},
      {"lone low", u"\xDC00", Bytes({0xED, 0xB0, 0x80})},
      {"ascii", u"Az", "Az"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c.in), c.out) << c.name;
}

TEST(Utf8Encoder, MeasureCountsAHighSurrogateAsFour) {
  const std::u16string pair = u"\xD83D\xDE00";
  // Measuring takes each unit by itself: 4 for the high surrogate and 3 for the low one. Writing
  // joins them into 4 bytes, so a measured size is an upper bound here and the text length must
  // come from the writing call.
  EXPECT_EQ(TCodePageHelper::UTF16_to_char8(65001, pair.data(), 2, nullptr, 0), 7);
  char out[8];
  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(TCodePageHelper::UTF16_to_char8(65001, pair.data(), 2, out, 7), 4);
  EXPECT_EQ(out[4], 0);
}

TEST(Utf8Encoder, WritesTheLongestPrefixOfWholeCharacters) {
  const std::u16string in = u"a\u00E9\u20AC";  // 1 + 2 + 3 bytes
  char out[16];
  // The filler shows which bytes the converter left alone.
  std::memset(out, 'Z', sizeof out);
  // Room for 4: 'a' and the e acute fit, the euro does not; the count goes on.
  EXPECT_EQ(H65001::UTF16_to_char8(in.data(), 3, out, 4), 6);
  EXPECT_EQ(std::string(out, 3), "a\xC3\xA9");
  // The direct converter adds no closing zero after a cut. A result larger than the room, here 6
  // against 4, is how a caller learns that the text was truncated.
  EXPECT_EQ(out[3], 'Z');
  // A high surrogate without room for four bytes is counted, not written.
  const std::u16string pair = u"a\xD83D\xDE00";
  std::memset(out, 'Z', sizeof out);
  // After 'a' two places remain, too few for the pair and also for the three bytes counted for its
  // low half, so neither leaves a partial sequence behind.
  EXPECT_EQ(H65001::UTF16_to_char8(pair.data(), 3, out, 3), 1 + 4 + 3);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(out[1], 'Z');
}

TEST(Utf8Encoder, EmptyInputWithBufferWritesEmptyText) {
  char out[4] = {'x', 'x', 'x', 'x'};
  // The 1 counts the closing zero, so for empty input this result is not the number of text bytes.
  EXPECT_EQ(TCodePageHelper::UTF16_to_char8(65001, u"", 0, out, 3), 1);
  EXPECT_EQ(out[0], 0);
}

struct DecodeCase {
  const char* name;
  std::string in;
  std::u16string out;
};

TEST(Utf8Decoder, TableOfSequences) {
  // A broken sequence mostly costs its lead byte alone, and the rest is read afresh: F0 9F 41 42
  // gives U+FFFD for F0, another for the stray 9F, then A and B. A three-byte form with a bad
  // third byte is different, since E2 82 together give one U+FFFD. Overlong forms and encoded
  // surrogates are decoded arithmetically, so C0 AF becomes 0x2F, the slash.
  const DecodeCase cases[] = {
      {"cut two-byte", Bytes({0xC3}), u"\uFFFD"},
      {"two-byte bad follower", Bytes({0xC3, 0x41}), u"\uFFFDA"},
      {"three-byte bad third", Bytes({0xE2, 0x82, 0x41}), u"\uFFFDA"},
      {"three-byte bad second", Bytes({0xE2, 0x41, 0x42}), u"\uFFFDAB"},
      {"three-byte cut", Bytes({0xE2, 0x82}), u"\uFFFD\uFFFD"},
      {"four-byte bad third", Bytes({0xF0, 0x9F, 0x41, 0x42}), u"\uFFFD\uFFFDAB"},
      {"four-byte bad fourth", Bytes({0xF0, 0x9F, 0x98, 0x41}), u"\uFFFD\uFFFD\uFFFDA"},
      {"overlong slash", Bytes({0xC0, 0xAF}), u"/"},
      {"overlong NUL", Bytes({0xC0, 0x80, 0x41}), std::u16string(1, u'\0') + u"A"},
      {"encoded surrogate", Bytes({0xED, 0xA0, 0x80}), u"\xD800"},
      {"stray continuation", Bytes({0x80, 0x41}), u"\uFFFDA"},
      {"F8 lead", Bytes({0xF8, 0x41}), u"\uFFFDA"},
      {"pair", Bytes({0xF0, 0x9F, 0x98, 0x80}), u"\xD83D\xDE00"},
      {"mixed", "a\xC3\xA9\xE2\x82\xAC", u"a\u00E9\u20AC"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.name;
}

TEST(Utf8Decoder, MeasureCountsLeadBytesOnly) {
  // One unit for 'a', one for the two-byte letter and two for the four-byte form, which needs a
  // surrogate pair.
  const std::string ok = "a\xC3\xA9\xF0\x9F\x98\x80";
  EXPECT_EQ(H65001::char8_to_UTF16(ok.data(), static_cast<int>(ok.size()), nullptr, 0), 4);
  // Malformed text measures lower than what a writing pass gives.
  const std::string bad = Bytes({0x80, 0x80, 0x41});
  // Continuation bytes add nothing when measuring, so just the 'A' counts. Writing turns each
  // stray 0x80 into a U+FFFD and needs three units, so a buffer sized by measuring can cut
  // malformed text.
  EXPECT_EQ(H65001::char8_to_UTF16(bad.data(), 3, nullptr, 0), 1);
  EXPECT_EQ(Decode(bad).size(), 3u);
  // The writing pass stops at the capacity it is given.
  EXPECT_EQ(Decode(bad, 2), u"\uFFFD\uFFFD");
}

TEST(Utf8Decoder, ACharacterThatDoesNotFitLeavesItsFollowersToBeCounted) {
  // Room for one unit: the four-byte form needs two, so its lead gives U+FFFD and
  // the followers have no room left.
  EXPECT_EQ(Decode(Bytes({0xF0, 0x9F, 0x98, 0x80}), 1), u"\uFFFD");
  // The room is used up by the two letters, so the accented one leaves no trace, not even a
  // U+FFFD.
  EXPECT_EQ(Decode("ab\xC3\xA9", 2), u"ab");
}

TEST(Utf8Decoder, EmptyOrNegativeLengthWithBufferGivesEmptyText) {
  // A negative length is treated as empty, not as a request to look for the closing zero, so "abc"
  // is never converted. The result 1 again counts the zero.
  for (int len : {0, -1}) {
    char16_t out[3] = {u'x', u'x', u'x'};
    EXPECT_EQ(TCodePageHelper::char8_to_UTF16(65001, "abc", len, out, 2), 1);
    EXPECT_EQ(out[0], 0);
  }
}

TEST(Utf8Decoder, HelperShapesArabicOnlyWhenWriting) {
  const std::string beh3 = "\xD8\xA8\xD9\x8A\xD8\xAA";  // U+0628 U+064A U+062A
  char16_t out[8] = {};
  EXPECT_EQ(TCodePageHelper::char8_to_UTF16(65001, beh3.data(), 6, out, 7), 3);
  // The three letters come out in their initial, medial and final forms. Each is replaced by one
  // unit, so the count of 3 also holds for the measuring call, which does no shaping.
  EXPECT_EQ(std::u16string(out), u"\uFE91\uFEF4\uFE96");
  EXPECT_EQ(TCodePageHelper::char8_to_UTF16(65001, beh3.data(), 6, nullptr, 0), 3);
}

// The length is separate from the text so that a case can cut a sequence short without changing
// its bytes.
struct GetCharCase {
  std::string in;
  int len, bytes, value;
};

TEST(Utf8OneCodePoint, GetChar) {
  // The byte count tells a caller how far to advance. A sequence cut by the length gives 1, while
  // a bad follower gives the number of bytes that were good before it: F0 9F 98 41 gives 3,
  // leaving the 41 to be read next. The value is a whole code point, such as 0x1F600, not a
  // surrogate pair.
  const GetCharCase cases[] = {
      {"A", 1, 1, 'A'},
      {"\xC3\xA9", 2, 2, 0xE9},
      {"\xC3\xA9", 1, 1, 0xFFFD},
      {"\xC3\x41", 2, 1, 0xFFFD},
      {"\xE2\x82\xAC", 3, 3, 0x20AC},
      {"\xE2\x82\xAC", 2, 1, 0xFFFD},
      {"\xE2\x41\xAC", 3, 1, 0xFFFD},
      {"\xE2\x82\x41", 3, 2, 0xFFFD},
      {"\xF0\x9F\x98\x80", 4, 4, 0x1F600},
      {"\xF0\x9F\x98\x80", 3, 1, 0xFFFD},
      {"\xF0\x9F\x98\x41", 4, 3, 0xFFFD},
      {"\xF0\x9F\x41\x41", 4, 2, 0xFFFD},
      {"\xF0\x41\x41\x41", 4, 1, 0xFFFD},
      {"\xBF", 1, 1, 0xFFFD},
  };
  for (const auto& c : cases) {
    // Reset for each case, so a value left by the previous one cannot pass.
    int v = 0;
    EXPECT_EQ(H65001::GetChar(c.in.data(), c.len, v), c.bytes) << c.in;
    EXPECT_EQ(v, c.value) << c.in;
  }
}

TEST(Utf8OneCodePoint, PutChar) {
  struct {
    int v;
    std::string out;
  } cases[] = {{'A', "A"}, {0xE9, "\xC3\xA9"}, {0x20AC, "\xE2\x82\xAC"}, {0x1F600, "\xF0\x9F\x98\x80"}};
  for (auto& c : cases) {
    // Four bytes hold the longest form. No closing zero is expected, so the string is built from
    // the returned count.
    char buf[4];
    int n = H65001::PutChar(buf, c.v);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.out);
  }
}

// Builds UTF-8 through DString, so inputs and expected texts pass through the same conversion. The
// return copies the characters before the local DString is destroyed.
std::string U8(const std::u16string& s) {
  DString d;
  d.Lee_Unicode(s.data(), static_cast<int>(s.size()));
  return d.c_str();
}

TEST(Utf8Case, UpperKeepsSharpS) {
  DString s(U8(u"stra\u00DFe").c_str());
  TCodePageHelper::ToUpper(s, 65001, true);
  // Each code point maps to one code point, so the sharp s stays as it is instead of growing into
  // "SS".
  EXPECT_EQ(std::string(s.c_str()), U8(u"STRA\u00DFE"));
}

struct WalkCase {
  const char* name;
  std::u16string in;
  std::u16string out;
};

TEST(Utf8Case, MappingsThatChangeTheByteLength) {
  // The letter after a shrinking character matters: it shows that reading continues at the right
  // byte once the written text has fallen behind the read text.
  const WalkCase upper[] = {
      // U+0131 (2 bytes) becomes 'I' (1 byte); U+00FF (2) becomes U+0178 (2).
      {"dotless i shrinks", u"\u0131x\u0131", u"IXI"},
      {"long s shrinks", u"\u017Fa", u"SA"},
      {"y diaeresis", u"\u00FFz", u"\u0178Z"},
      {"latin b", u"\u0180", u"\u0243"},
  };
  for (const auto& c : upper) {
    DString s(U8(c.in).c_str());
    TCodePageHelper::ToUpper(s, 65001, false);
    EXPECT_EQ(std::string(s.c_str()), U8(c.out)) << c.name;
  }
  const WalkCase lower[] = {
      {"capital sharp s shrinks from 3 bytes to 2", u"X\u1E9E", u"x\u00DF"},
      {"dotted I shrinks", u"\u0130a", u"ia"},
      {"latin", u"ABC", u"abc"},
  };
  for (const auto& c : lower) {
    DString s(U8(c.in).c_str());
    TCodePageHelper::ToLower(s, 65001, true, true);
    EXPECT_EQ(std::string(s.c_str()), U8(c.out)) << c.name;
  }
}

TEST(Utf8Case, LowerWithoutFirstLetterKeepsTheFirstByte) {
  DString s("HELLO");
  // The third argument decides whether the first letter is lowered too; false leaves the 'H' and
  // lowers the rest.
  TCodePageHelper::ToLower(s, 65001, false, true);
  EXPECT_STREQ(s.c_str(), "Hello");
}

TEST(Utf8Case, InvalidTrailingByteSurvivesEveryWalk) {
  // 0xC3 announces a second byte that is not there. The walks copy it unchanged rather than
  // dropping it or putting U+FFFD in its place, so the text keeps its length.
  DString s("ab\xC3");
  TCodePageHelper::ToUpper(s, 65001, true);
  EXPECT_STREQ(s.c_str(), "AB\xC3");
  TCodePageHelper::ToLower(s, 65001, true, true);
  EXPECT_STREQ(s.c_str(), "ab\xC3");
  EXPECT_TRUE(TCodePageHelper::SimplifyText(s, 65001, false) == false);
  EXPECT_STREQ(s.c_str(), "ab\xC3");
}

TEST(Utf8Case, SimplifyWithAndWithoutPureAscii) {
  // Without pure, a hyphen becomes a space and a letter with no plain form, such as U+0153, stays.
  // With pure, the hyphen stays and what has no ASCII form becomes '?'.
  struct {
    std::u16string in;
    bool pure;
    std::u16string out;
    bool changed;
  } cases[] = {
      {u"Cr\u00E8me-br\u00FBl\u00E9e", false, u"Creme brulee", true},
      {u"Cr\u00E8me-br\u00FBl\u00E9e", true, u"Creme-brulee", true},
      {u"\u0152uvre \u00C5", false, u"\u0152uvre A", true},
      {u"\u0152uvre \u00C5", true, u"?uvre A", true},
      {u"\u20AC5", true, u"?5", true},
      {u"plain", true, u"plain", false},
  };
  for (auto& c : cases) {
    DString s(U8(c.in).c_str());
    // With -1 as the page these texts are still read as UTF-8. The result tells whether the text
    // changed, so "plain" gives false.
    EXPECT_EQ(TCodePageHelper::SimplifyText(s, -1, c.pure), c.changed);
    EXPECT_EQ(std::string(s.c_str()), U8(c.out));
  }
}

TEST(Utf8Case, ExpandAppendsTheSpecialLetters) {
  DString s("os");
  EXPECT_TRUE(TCodePageHelper::ExpandText(s, 65001));
  // The original letters stay in front. 'o' adds U+0153 and U+00F8, then 's' adds U+00DF, in the
  // order of the source letters.
  EXPECT_EQ(std::string(s.c_str()), "os" + U8(u"\u0153\u00F8\u00DF"));
  DString b("O");
  EXPECT_TRUE(TCodePageHelper::ExpandText(b, 1252));
  EXPECT_STREQ(b.c_str(), "O\x8C\xD8");
}

TEST(BytePages, BytesChooseTheirTableByPage) {
  EXPECT_EQ(TCodePageHelper::SimplifyText(static_cast<unsigned char>(0xE9), 65001, false), 'e');
  // The same byte is a G with breve on page 1254 and an Eth on 1252, so the page has to travel
  // with the byte.
  EXPECT_EQ(TCodePageHelper::SimplifyText(static_cast<unsigned char>(0xD0), 1254, false), 'G');
  EXPECT_EQ(TCodePageHelper::SimplifyText(static_cast<unsigned char>(0xD0), 1252, false), 'D');
  DString s("ISTANBUL\xDD");
  TCodePageHelper::ToLower(s, 1254, true, true);
  EXPECT_STREQ(s.c_str(), "istanbul\xFD");
  DString t("\xC4\xE9");
  EXPECT_TRUE(TCodePageHelper::SimplifyText(t, 1255, false));
  // On the Hebrew page 0xC4 is a vowel point and becomes a space, while 0xE9 is a letter and
  // stays, although the first check turned that byte into 'e'.
  EXPECT_STREQ(t.c_str(), " \xE9");
}

TEST(CodePageHelper, SmallLookups) {
  EXPECT_TRUE(TCodePageHelper::IsCodePage_RigtToLeft(1255));
  EXPECT_TRUE(TCodePageHelper::IsCodePage_RigtToLeft(1256));
  EXPECT_FALSE(TCodePageHelper::IsCodePage_RigtToLeft(1252));
  EXPECT_STREQ(TCodePageHelper::CodepageNumToName(65001).c_str(), "UTF-8");
  EXPECT_STREQ(TCodePageHelper::CodepageNumToName(1252).c_str(), "");
  EXPECT_EQ(TCodePageHelper::CodepageNameToNum(DString("utf-8")), 65001);
  EXPECT_EQ(TCodePageHelper::CodepageNameToNum(DString("iso-8859-1")), 28591);
  EXPECT_EQ(TCodePageHelper::CodepageNameToNum(DString("latin1")), -1);
  EXPECT_EQ(TCodePageHelper::KeyFromUTFToCodepage(0x41, 1252), 0x41);
  // With no table loaded for 1252 the key passes through unchanged; once a table is loaded, the
  // same key gives '?'.
  EXPECT_EQ(TCodePageHelper::KeyFromUTFToCodepage(0x20AC, 1252), 0x20AC);
  EXPECT_EQ(TCodePageHelper::CodepagePropio(1252), -1);
}

TEST(CodePageHelper, OtherPagesLogTheMissingTableAtDebugLevel) {
  // The capture has to exist before the conversion whose message it is searched for.
  LogCapture log(8);
  char16_t out[8] = {};
  EXPECT_EQ(TCodePageHelper::char8_to_UTF16(1252, "\x80x", 2, out, 7), 2);
  EXPECT_EQ(std::u16string(out), u"\u20ACx");
  EXPECT_TRUE(log.Contains("codepage file not found"));
  EXPECT_TRUE(log.Contains("char8_to_UTF16"));
}

TEST(CodePageHelper, UnknownPageFallsBackToTheByteCopy) {
  char16_t out[8] = {};
  // Without a table each byte becomes the unit of the same value, so 0xE9 gives U+00E9. The count
  // of 3 includes the closing zero, both when writing and when measuring.
  EXPECT_EQ(TCodePageHelper::char8_to_UTF16(437, "a\xE9", 2, out, 7), 3);
  EXPECT_EQ(std::u16string(out), u"a\u00E9");
  EXPECT_EQ(TCodePageHelper::char8_to_UTF16(437, "a\xE9", 2, nullptr, 0), 3);
  char back[8] = {};
  // On the way back the low byte is kept: 0x20AC gives 0xAC. The low byte of 0x0100 is zero, which
  // would end the text early, so '?' takes its place.
  const char16_t units[] = {u'a', 0x0100, 0x20AC, 0};
  EXPECT_EQ(TCodePageHelper::UTF16_to_char8(437, units, 3, back, 7), 4);
  EXPECT_EQ(std::string(back), "a?\xAC");
}

TEST(CodePageHelper, WorksWithoutTheGlobalInstanceAndAfterDeleteGlobals) {
  const std::u16string text = u"\u00E9\xD83D\xDE00";
  const std::string before = Encode(text);
  // The shared instance is set aside and put back at the end. The checks in between are EXPECT,
  // not ASSERT, so a failure still reaches the line that restores it.
  TCodePageHelper* saved = _CodePageHelper;
  _CodePageHelper = nullptr;
  EXPECT_EQ(Encode(text), before);
  char16_t out[4] = {};
  EXPECT_EQ(TCodePageHelper::char8_to_UTF16(65001, "\xD8\xA8", 2, out, 3), 1);
  EXPECT_EQ(out[0], 0xFE8F);  // the shaping stays on without the instance
  _CodePageHelper = saved;

  // DeleteGlobals on a private instance put in place of the global one.
  _CodePageHelper = new TCodePageHelper();
  TCodePageHelper::DeleteGlobals();
  EXPECT_EQ(_CodePageHelper, nullptr);
  EXPECT_EQ(Encode(text), before);
  _CodePageHelper = saved;
}

TEST(CodePageHelper, ArabicShapingCanBeSwitchedOffOnTheInstance) {
  ASSERT_NE(_CodePageHelper, nullptr);
  _CodePageHelper->doArabicTransform = false;
  char16_t out[4] = {};
  TCodePageHelper::char8_to_UTF16(65001, "\xD8\xA8", 2, out, 3);
  // Switched back on before the check, since later tests share the instance and expect shaping.
  _CodePageHelper->doArabicTransform = true;
  EXPECT_EQ(out[0], 0x0628);
}

TEST(CodePageHelper, LoadedTableIsPreferred) {
  ASSERT_NE(_CodePageHelper, nullptr);
  TCodePageOrvel& t = _CodePageHelper->codepages.Anyade(-1);
  t.codepage = 1252;
  t.nPosiciones = 1;
  // Entry 0 stands for byte 0x80, so byte 0x80 gives 0x0400 and 0x81 gives 0x0401. The simplify
  // table below is indexed by the whole byte and therefore has 256 entries.
  for (int i = 0; i < 128; i++) t.wcharts[i] = static_cast<char16_t>(0x0400 + i);
  for (int i = 0; i < 256; i++) t.simplified[i] = 'x';
  char16_t out[4] = {};
  EXPECT_EQ(TCodePageHelper::char8_to_UTF16(1252, "\x80", 1, out, 3), 2);
  EXPECT_EQ(out[0], 0x0400);
  char back[4] = {};
  EXPECT_EQ(TCodePageHelper::UTF16_to_char8(1252, out, 1, back, 3), 1);
  EXPECT_EQ(static_cast<unsigned char>(back[0]), 0x80);
  EXPECT_EQ(TCodePageHelper::KeyFromUTFToCodepage(0x0401, 1252), 0x81);
  EXPECT_EQ(TCodePageHelper::KeyFromUTFToCodepage(0x20AC, 1252), '?');
  EXPECT_EQ(TCodePageHelper::SimplifyText(static_cast<unsigned char>('a'), 1252, false), 'x');
  // The table must not outlive this test, because other tests rely on page 1252 having none
  // loaded.
  ResetCommonGlobals();
}

}  // namespace
