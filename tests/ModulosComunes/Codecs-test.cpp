/*
 * These tests fix the behaviour of the text codecs and number readers: Base64, the 32-symbol Cod5
 * code, decimal and hex parsing, and a checksum suffix. Most tests walk a table of inputs and
 * compare both the output string and the returned count or value. Encoders write into a DString
 * that the caller passes in, and decoders also return how many bytes they produced. The round
 * trips encode first and then feed that output to the decoder, so a failure in the encoder also
 * shows up in the decoding checks.
 */
#include "Codecs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Takes the length explicitly, because a text comparison would stop at the first NUL. The caller
// must know that n bytes exist, so the decoders' counts are asserted before this is called.
std::string Bytes(const DString& s, int n) { return std::string(s.c_str(), static_cast<size_t>(n)); }

}  // namespace

// ---------------------------------------------------------------- Base64

TEST(Codecs, Base64EncodesRfc4648Vectors) {
  struct Case {
    const char* plain;
    const char* coded;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {"abc", "YWJj"}};
  for (const auto& c : cases) {
    // The old content shows that the encoder replaces its output and does not append to it, even
    // when the input is empty.
    DString out("stale");
    EXPECT_TRUE(String_to_Base64Str(c.plain, out));
    EXPECT_STREQ(out.c_str(), c.coded) << c.plain;
    DString back;
    EXPECT_EQ(CodBase64Str_to_String(c.coded, back), static_cast<int>(std::string(c.plain).size()));
    EXPECT_STREQ(back.c_str(), c.plain);
  }
}

TEST(Codecs, Base64CarriesBinaryBytes) {
  DString out;
  // The explicit length 1 is what makes the NUL count as data. Its 8 zero bits are filled up to
  // two 6-bit symbols, "AA", and two '=' complete the group.
  String_to_Base64Str("\0", out, 1);
  EXPECT_STREQ(out.c_str(), "AA==");
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  String_to_Base64Str(all.data(), out, 256);
  // 256 bytes make 86 groups of three, the last one incomplete, and 86 * 4 = 344 symbols.
  EXPECT_EQ(out.strlen(), 344);
  EXPECT_EQ(std::string(cod64ConversionTable), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
  DString back;
  ASSERT_EQ(CodBase64Str_to_String(out.c_str(), back), 256);
  EXPECT_EQ(Bytes(back, 256), all);
}

TEST(Codecs, Base64DecoderIsLenient) {
  // A count of -1 means refused input, while 0 means that nothing was decoded. "AB==" is accepted
  // although its unused low bits are not zero: A and B are 0 and 1, which give one byte 0x00 and a
  // dropped remainder of 1.
  struct Case {
    const char* coded;
    int count;
  } cases[] = {
      {"YWJj", 3}, {"YWJjZ", -1}, {"YW Jj", -1},    {"YW J", -1},
      {"", 0},     {"====", 0},   {"========", -1},  // more padding than data
      {"Y=Jj", 3},                                   // '=' inside reads as 0
      {"AB==", 1}, {"ABC=", 2},   {"YW*j", -1},
  };
  for (const auto& c : cases) {
    DString out("stale");
    EXPECT_EQ(CodBase64Str_to_String(c.coded, out), c.count) << c.coded;
    // Refused input must also clear the output, so the old text cannot be mistaken for a result.
    if (c.count <= 0) {
      EXPECT_STREQ(out.c_str(), "") << c.coded;
    }
  }
  DString out;
  EXPECT_EQ(CodBase64Str_to_String(nullptr, out), 0);
  EXPECT_EQ(Cod64Inverted('A'), 0);
  EXPECT_EQ(Cod64Inverted('/'), 63);
  EXPECT_EQ(Cod64Inverted('='), 0);
  // The cast is needed because plain char is unsigned on some platforms, where -1 reads back as
  // 255.
  EXPECT_EQ(Cod64Inverted(' '), static_cast<char>(-1));
}

TEST(Codecs, Base64IntoTheStringThatHoldsTheInput) {
  // An assigned string has an exact block, so the output needs a larger one.
  DString s;
  s = "foobar";
  EXPECT_TRUE(String_to_Base64Str(s.c_str(), s));
  EXPECT_STREQ(s.c_str(), "Zm9vYmFy");
  EXPECT_EQ(CodBase64Str_to_String(s.c_str(), s), 6);
  EXPECT_STREQ(s.c_str(), "foobar");
  // A block with room to spare is written over while it is read.
  DString roomy("abcdefghij");
  // The output starts one byte before the source "bcd", so its four symbols cover the very bytes
  // being encoded. Writing a symbol before its group has been read would spoil the result.
  EXPECT_TRUE(String_to_Base64Str(roomy.c_str() + 1, roomy, 3));
  EXPECT_STREQ(roomy.c_str(), "YmNk");
  DString coded("zz YmNk");
  EXPECT_EQ(CodBase64Str_to_String(coded.c_str() + 3, coded), 3);
  EXPECT_STREQ(coded.c_str(), "bcd");
}

// ---------------------------------------------------------------- Cod5

TEST(Codecs, Cod5OfBytes) {
  DString cod;
  // The 24 bits are filled with zeros to 40 and cut into eight 5-bit values: 12, 5, 17, 6, 6, 0,
  // 0, 0. The symbol for 0 is W, hence the three at the end.
  EXPECT_TRUE(String_to_Cod5Str("abc", cod));
  EXPECT_STREQ(cod.c_str(), "C5H66WWW");
  DString back;
  EXPECT_EQ(Cod5Str_to_String("C5H66WWW", back), 3);
  EXPECT_STREQ(back.c_str(), "abc");
  EXPECT_EQ(Cod5Str_to_String("c5h66www", back), 3);
  EXPECT_STREQ(back.c_str(), "abc");

  // A lone zero byte encodes to eight symbols but decodes to a count of 0, so the byte is lost in
  // the round trip.
  String_to_Cod5Str("\0", cod, 1);
  EXPECT_STREQ(cod.c_str(), "WWWWWWWW");
  EXPECT_EQ(Cod5Str_to_String(cod.c_str(), back), 0);

  // Unlike the Base64 decoder, this one answers 0 for refused input, the same count as for an
  // empty text.
  EXPECT_EQ(Cod5Str_to_String("C5H66WW", back), 0);  // not a multiple of 4
  EXPECT_EQ(Cod5Str_to_String("C5H6!WWW", back), 0);
  EXPECT_EQ(Cod5Str_to_String("", back), 0);
}

TEST(Cod5, LengthsFollowTheFiveByteGroups) {
  // Each started group of five bytes costs eight symbols: 6 bytes take two groups and 16 symbols.
  struct Case {
    int bytes;
    int symbols;
  } cases[] = {{1, 8}, {5, 8}, {6, 16}, {15, 24}, {16, 32}};
  for (const auto& c : cases) {
    std::string data;
    // The pattern gives no zero byte for these lengths. That matters for the last byte, since
    // trailing zeros would lower the decoded count.
    for (int i = 0; i < c.bytes; ++i) data.push_back(static_cast<char>(0x11 * (i + 1) + 7));
    DString cod;
    String_to_Cod5Str(data.data(), cod, c.bytes);
    EXPECT_EQ(cod.strlen(), c.symbols) << c.bytes;
    for (const char* s = cod.c_str(); *s; ++s) {
      // The encoder avoids 0, 1, L and O, although the number reader accepts them.
      EXPECT_EQ(std::string("01LO").find(*s), std::string::npos) << cod.c_str();
    }
    DString back;
    ASSERT_EQ(Cod5Str_to_String(cod.c_str(), back), c.bytes);
    EXPECT_EQ(Bytes(back, c.bytes), data);
  }
}

TEST(Cod5, TrailingZeroBytesAreNotCounted) {
  DString cod;
  String_to_Cod5Str("ab\0\0", cod, 4);
  DString back;
  EXPECT_EQ(Cod5Str_to_String(cod.c_str(), back), 2);
  EXPECT_STREQ(back.c_str(), "ab");
}

TEST(Cod5, NumbersAndSymbols) {
  EXPECT_EQ(Cod5_to_Int(DString("V")), 31);
  // Symbols are base-32 digits with X as 1, so "XX" is 1 * 32 + 1.
  EXPECT_EQ(Cod5_to_Int(DString("XX")), 33);
  EXPECT_EQ(Cod5_to_Int(DString("Y")), 21);
  EXPECT_EQ(Cod5_to_Int(DString("L")), 21);  // the look-alikes are read too
  EXPECT_EQ(Cod5_to_Int(DString("Z")), 24);
  EXPECT_EQ(Cod5_to_Int(DString("O")), 24);
  EXPECT_EQ(Cod5_to_Int(DString("0")), 0);
  EXPECT_EQ(Cod5_to_Int(DString("1")), 1);
  EXPECT_EQ(Cod5_to_Int(DString("w")), 0);
  EXPECT_EQ(Cod5_to_Int(DString("")), 0);
  EXPECT_EQ(Cod5_to_Int(DString("VVVV")), (1 << 20) - 1);
  EXPECT_EQ(Cod5_to_Int(DString("XXXXX")), 0);  // more than 4 symbols
  // An unknown symbol gives -1, whereas a text that is too long gives 0.
  EXPECT_EQ(Cod5_to_Int(DString("X!")), -1);
  EXPECT_EQ(Cod5_to_Int(DString("W")), 0);

  // The field cifras is a minimum width: 32 with 4 is padded to "WWXW", but 33 with 1 still needs
  // two symbols. Zero with width 0 gives an empty text.
  struct Case {
    int value;
    int cifras;
    const char* text;
  } cases[] = {{0, 3, "WWW"}, {0, 0, ""}, {33, 1, "XX"}, {31, 0, "V"}, {32, 4, "WWXW"}, {1048575, 2, "VVVV"}};
  for (const auto& c : cases) {
    DString out("stale");
    Int2Cod5(c.value, c.cifras, out);
    EXPECT_STREQ(out.c_str(), c.text) << c.value;
  }
}

TEST(Cod5, HexConversions) {
  DString cod("kept");
  Hex2Cod5(DString(""), cod);
  EXPECT_STREQ(cod.c_str(), "kept");
  Hex2Cod5(DString("616263"), cod);
  EXPECT_STREQ(cod.c_str(), "C5H66WWW");
  Hex2Cod5(DString("F"), cod);        // padded to F0000
  EXPECT_STREQ(cod.c_str(), "UWWW");  // 0xF0000 = 30 * 32^3

  DString hex;
  // Eight symbols come back as ten hex digits, so the zeros that filled the group stay in the
  // text.
  EXPECT_TRUE(Cod5_2_Hex(DString("C5H66WWW"), hex));
  EXPECT_STREQ(hex.c_str(), "6162630000");
  EXPECT_FALSE(Cod5_2_Hex(DString("C5H66"), hex));
  EXPECT_FALSE(Cod5_2_Hex(DString(""), hex));
  EXPECT_FALSE(Cod5_2_Hex(DString("C5H6!WWW"), hex));

  DString four;
  // This pair works on one group: five hex digits are 20 bits, exactly four symbols. The reverse
  // call refuses three or five symbols.
  Hex2Cod5_54(DString("00000"), four);
  EXPECT_STREQ(four.c_str(), "WWWW");
  Hex2Cod5_54(DString("FFFFF"), four);
  EXPECT_STREQ(four.c_str(), "VVVV");
  DString five;
  EXPECT_TRUE(Cod5_2_Hex_45(DString("VVVV"), five));
  EXPECT_STREQ(five.c_str(), "FFFFF");
  EXPECT_TRUE(Cod5_2_Hex_45(DString("WWWX"), five));
  EXPECT_STREQ(five.c_str(), "00001");
  EXPECT_FALSE(Cod5_2_Hex_45(DString("VVV"), five));
  EXPECT_FALSE(Cod5_2_Hex_45(DString("VVVVV"), five));
}

TEST(Cod5, OddDigitCountDropsALeadingZero) {
  // One group of four symbols is five hex digits: a leading '0' is dropped and
  // the remaining four give two bytes.
  DString back;
  DString hex;
  ASSERT_TRUE(Cod5_2_Hex(DString("WA2V"), hex));
  EXPECT_STREQ(hex.c_str(), "0285F");
  EXPECT_EQ(Cod5Str_to_String("WA2V", back), 2);
  EXPECT_EQ(static_cast<unsigned char>(back.c_str()[0]), 0x28);
  EXPECT_EQ(static_cast<unsigned char>(back.c_str()[1]), 0x5F);
  // Without a leading '0' the last digit makes a byte of its own.
  EXPECT_EQ(Cod5Str_to_String("VVVV", back), 3);
  // The digits FFFFF give FF, FF and a last single F, which lands in the low half of its byte.
  EXPECT_EQ(static_cast<unsigned char>(back.c_str()[2]), 0x0F);
}

// ---------------------------------------------------------------- numbers

TEST(CodecsNumbers, Atoi64) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {
      {"-123", -123},
      {"12abc", 12},
      {"123456789012", 123456789012LL},
      {"-123456789012", -123456789012LL},
      {"1234567890123456789012345678901234567890", 0},  // 40 digits
      {"99999999", 99999999},
      {" 12", 12},  // the short path skips blanks
      {"", 0},
      {"-", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"4294967295", 4294967295LL},
  };
  for (const auto& c : cases) EXPECT_EQ(atoi64(c.text), c.value) << c.text;
  EXPECT_EQ(atoi64(nullptr), 0);
  // This value is 2^64 - 1, beyond the range of the signed reader.
  EXPECT_EQ(atoi64_unsigned("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(atoi64_unsigned("42x"), 42u);
  EXPECT_EQ(atoi64_unsigned(nullptr), 0u);
}

TEST(CodecsNumbers, HexReaders) {
  // Reading stops at the first character that is not a hex digit, so "1fZ3" is 0x1f and the 3 is
  // ignored.
  EXPECT_EQ(hexatoi("1fZ3"), 31u);
  EXPECT_EQ(hexatoi("FFFFFFFF"), 0xFFFFFFFFu);
  EXPECT_EQ(hexatoi("123456789"), 0x23456789u);  // 32 bits, wrapping
  EXPECT_EQ(hexatoi("aBc"), 0xABCu);
  EXPECT_EQ(hexatoi(""), 0u);
  EXPECT_EQ(hexatoi(nullptr), 0u);
  EXPECT_EQ(hexatoi64("1ffffffff"), 0x1ffffffffULL);
  EXPECT_EQ(hexatoi64("123456789"), 0x123456789ULL);
  EXPECT_EQ(hexatoi64("ffffffffffffffff"), UINT64_MAX);
  EXPECT_EQ(hexatoi64("abc"), 0xabcULL);
  EXPECT_EQ(hexatoi64(nullptr), 0u);
}

TEST(CodecsNumbers, ChecksumSuffix) {
  DString s("abc");
  CCheckSum::AddChecksum(s);
  // The text is put in upper case before its bytes are combined by XOR: 0x41 ^ 0x42 ^ 0x43 = 0x40.
  // The lower-case bytes would have given 60.
  EXPECT_STREQ(s.c_str(), "ABC*40");
  DString e;
  CCheckSum::AddChecksum(e);
  EXPECT_STREQ(e.c_str(), "*00");
  DString id("4DX-7Q");
  CCheckSum::AddChecksum(id);
  // Recomputes the sum independently. The text has no lower-case letters, so the change of case
  // does not affect it.
  unsigned char x = 0;
  for (char c : std::string("4DX-7Q")) x ^= static_cast<unsigned char>(c);
  char expect[8];
  std::snprintf(expect, sizeof expect, "*%02X", x);
  EXPECT_EQ(std::string(id.c_str()), std::string("4DX-7Q") + expect);
}
