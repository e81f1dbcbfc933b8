// Hexadecimal, URL and comma codes, and list building.
#include <gtest/gtest.h>

#include <string>

#include "DString.h"

namespace {

// The copy goes through c_str(), so it ends at the first NUL. A check that has to see bytes behind
// a NUL builds its std::string with an explicit length instead.
std::string S(const DString& d) { return std::string(d.c_str()); }

// The explicit count n lets a literal with NUL bytes in it arrive whole; building from the C text
// would end at the first one.
DString Bytes(const char* b, int n) {
  DString s;
  s.memcpy(b, n);
  return s;
}

}  // namespace

TEST(DStringEncoders, HexRoundTrip) {
  DString s = Bytes("\x01\xAB", 2);
  // With -1 the length comes from the text itself, which works here because neither byte is NUL.
  s.PasaHex(-1);
  EXPECT_EQ(S(s), "01AB");
  int n = -1;
  EXPECT_TRUE(s.SacaHex(n));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(static_cast<unsigned char>(s.c_str()[0]), 0x01);
  EXPECT_EQ(static_cast<unsigned char>(s.c_str()[1]), 0xAB);

  DString odd("ABC");
  n = -1;
  // Three digits do not make whole bytes, so decoding is refused and neither the text nor n
  // changes.
  EXPECT_FALSE(odd.SacaHex(n));
  EXPECT_EQ(S(odd), "ABC");
  EXPECT_EQ(n, -1);

  // Lower-case digits read too; a decoded NUL is kept, the count tells the length.
  DString nul("00ff41");
  EXPECT_TRUE(nul.SacaHex(n));
  EXPECT_EQ(n, 3);
  EXPECT_EQ(std::string(nul.c_str(), 3), std::string("\x00\xFF\x41", 3));

  DString empty("");
  // Nothing to decode counts as success with a length of 0, unlike the refused odd length, which
  // returns false.
  EXPECT_TRUE(empty.SacaHex(n));
  EXPECT_EQ(n, 0);
}

TEST(DStringEncoders, HexOfARangeWithNulBytes) {
  // NUL bytes inside the range are encoded as "00"; the rest of the text is dropped.
  DString b = Bytes("a\0b\xFFz", 5);
  b.PasaHex(4);
  EXPECT_EQ(S(b), "610062FF");

  DString part("hello");
  part.PasaHex(2);
  EXPECT_EQ(S(part), "6865");

  const DString src = Bytes("\x10\0\x20", 3);
  EXPECT_EQ(S(src.PasaHexL(3)), "100020");
  EXPECT_EQ(S(src.PasaHexL()), "10");  // the C text stops at the NUL
  EXPECT_EQ(S(DString("AZ").PasaHexL()), "415A");
  EXPECT_EQ(S(src), std::string("\x10"));  // the source is unchanged

  DString none;
  // Encoding a string that never had a buffer gives it one holding empty text, hence the
  // is_nullnull() check.
  none.PasaHex(-1);
  EXPECT_EQ(S(none), "");
  EXPECT_FALSE(none.is_nullnull());
}

TEST(DStringEncoders, UrlEncodingTable) {
  // The extra field names bytes to escape on top of the usual ones. Without it the slash stays and
  // the space and high bytes are escaped; with "&=" the '&' becomes %26 and the '=' becomes %3D.
  struct Case {
    const char* in;
    const char* extra;
    const char* out;
  } cases[] = {
      {"a b/\xC3\xA9", nullptr, "a%20b/%C3%A9"},
      {"a&b=c", "&=", "a%26b%3Dc"},
      {"plain", nullptr, "plain"},
      {"", nullptr, ""},
  };
  for (const auto& c : cases) {
    DString s(c.in);
    s.URLEncode(c.extra);
    EXPECT_EQ(S(s), c.out) << c.in;
  }
}

// In "a+b%41%zz" the plus turns into a space and %41 into 'A', while "%zz" stays as it is because
// no hex digits follow the percent sign.
TEST(DStringEncoders, UrlDecodingKeepsABadPercent) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a+b%41%zz", "a bA%zz"}, {"%2f%2F", "//"}, {"100%", "100%"},
      {"x%4", "x%4"},           {"a%00b", "ab"},  // a decoded NUL is dropped
      {"%C3%A9", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    DString s(c.in);
    s.URLDecode();
    EXPECT_EQ(S(s), c.out) << c.in;
  }
  // Index 0 fails because 'G' is no hex digit, index 3 starts the complete "%41", and the '%' at
  // index 6 has nothing behind it. Positions outside the text answer false.
  const DString t("%4G%41%");
  EXPECT_FALSE(t.IsUrlEncodedCharAt(0));
  EXPECT_TRUE(t.IsUrlEncodedCharAt(3));
  EXPECT_FALSE(t.IsUrlEncodedCharAt(6));
  EXPECT_FALSE(t.IsUrlEncodedCharAt(-1));
  EXPECT_FALSE(t.IsUrlEncodedCharAt(99));
}

TEST(DStringEncoders, Rfc3986Encoding) {
  // The delims flag adds ":?#[]@" to the escaped bytes and subdelims adds "!$&'()*+,;=", so '?'
  // and '=' need different flags. The slash and bytes above 0x7F stay raw even with both set.
  struct Case {
    const char* in;
    bool delims;
    bool subdelims;
    const char* out;
  } cases[] = {
      {"a b?c=d/\xC3\xA9", false, false, "a%20b?c=d/\xC3\xA9"},
      {"a b?c=d/\xC3\xA9", true, true, "a%20b%3Fc%3Dd/\xC3\xA9"},
      {"a:b@c#d[e]", true, false, "a%3Ab%40c%23d%5Be%5D"},
      {"!$&'()*+,;=", false, true, "%21%24%26%27%28%29%2A%2B%2C%3B%3D"},
      {"!$&'()*+,;=", true, false, "!$&'()*+,;="},
      {"\"%<>\\^`{|}", false, false, "%22%25%3C%3E%5C%5E%60%7B%7C%7D"},
      {"Az09.~-_/", true, true, "Az09.~-_/"},
      {"\t\x7F", false, false, "%09%7F"},
  };
  for (const auto& c : cases) {
    DString s(c.in);
    s.Codifica_String_url(c.delims, c.subdelims);
    EXPECT_EQ(S(s), c.out) << c.in;
  }
}

TEST(DStringEncoders, CommaCodes) {
  DString s("a,b");
  s.CodificaComasRet();
  EXPECT_EQ(S(s), "a%2Cb");
  s.DescodificaComasRet();
  EXPECT_EQ(S(s), "a,b");

  DString all("1,2\r\n50%");
  // The percent sign has to be escaped along with comma, CR and LF; otherwise a literal "%2C" in
  // the text would come back as a comma.
  all.CodificaComasRet();
  EXPECT_EQ(S(all), "1%2C2%0D%0A50%25");
  all.DescodificaComasRet();
  EXPECT_EQ(S(all), "1,2\r\n50%");

  // A '%' with fewer than two bytes behind it is dropped; a decoded NUL too.
  DString tail("ab%4");
  tail.DescodificaComasRet();
  EXPECT_EQ(S(tail), "ab4");
  DString nul("x%00y");
  nul.DescodificaComasRet();
  EXPECT_EQ(S(nul), "xy");
  DString plain("no percent");
  plain.DescodificaComasRet();
  EXPECT_EQ(S(plain), "no percent");
}

TEST(DStringEncoders, BodyOfAPage) {
  DString page("<HTML><BODY>\r\n  hello\r\n</BODY></HTML>");
  // The line breaks next to the tags go, but the two spaces before "hello" stay.
  EXPECT_TRUE(page.Select_Body_url());
  EXPECT_EQ(S(page), "  hello");

  // The tags are matched in upper case, and a failed selection leaves the text untouched.
  DString lower("<body>x</body>");
  EXPECT_FALSE(lower.Select_Body_url());
  EXPECT_EQ(S(lower), "<body>x</body>");
  DString reversed("</BODY>x<BODY>");
  EXPECT_FALSE(reversed.Select_Body_url());
  EXPECT_EQ(S(reversed), "</BODY>x<BODY>");
  DString empty("<BODY></BODY>");
  EXPECT_TRUE(empty.Select_Body_url());
  EXPECT_EQ(S(empty), "");
}

TEST(DStringEncoders, ListBuilding) {
  DString empty;
  // The separator is added to non-empty text alone, and a null argument stands for a comma.
  empty.AddCommaSical(nullptr);
  EXPECT_EQ(S(empty), "");
  DString a("a");
  a.AddCommaSical(nullptr);
  EXPECT_EQ(S(a), "a,");
  a.AddCommaSical(" | ");
  EXPECT_EQ(S(a), "a, | ");

  DString list;
  const char* sep = "; ";
  // Kind 2 writes the separator when the list already has text, so the first item gets none: "x",
  // then "x; y", then "x; y; z". Kind 1 clears the list, and 7 changes nothing.
  for (const char* item : {"x", "y", "z"}) list << TDStringAppendObj(2, const_cast<char*>(sep)) << item;
  EXPECT_EQ(S(list), "x; y; z");
  list << TDStringAppendObj(1, nullptr);
  EXPECT_EQ(S(list), "");
  list << "p" << TDStringAppendObj(2, nullptr) << "q" << TDStringAppendObj(7, nullptr);
  EXPECT_EQ(S(list), "p,q");
}
