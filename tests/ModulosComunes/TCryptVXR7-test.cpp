/*
 * Exercises the sealing methods that TCryptVXR picks by name: VXR7, MD5, crypt23 and NSM. Seal and
 * Open each build a new object, so a round trip shares nothing but the sealed text. The expected
 * signatures are computed with nettle, independently of the code under test. Layouts are checked
 * byte by byte, and refusals are checked for what they leave in the output.
 */
#include "TCryptVXR7.h"

#include <gtest/gtest.h>
#include <nettle/md5.h>

#include <cctype>
#include <string>

namespace {

// Text goes in and out through c_str, so a zero byte would cut it at either end.
std::string Seal(const char* method, const std::string& text) {
  TCryptVXR c(method);
  c.Carga_Llave("unused");
  DString out;
  c.Encripta(DString(text.c_str()), out);
  return out.c_str();
}

// The output starts as "previous", which shows whether a refusal clears it or leaves it alone.
bool Open(const char* method, const std::string& sealed, std::string* text) {
  TCryptVXR c(method);
  c.Carga_Llave("unused");
  DString out("previous");
  const bool ok = c.Desencripta(DString(sealed.c_str()), out);
  *text = out.c_str();
  return ok;
}

std::string NettleMd5Upper(const std::string& s) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, s.size(), reinterpret_cast<const uint8_t*>(s.data()));
  uint8_t d[16];
  md5_digest(&ctx, 16, d);
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : d) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

}  // namespace

TEST(TCryptVXR7, FourByteGroupsReversedAndTheFifthKept) {
  const std::string text = "ABCDE";
  const std::string sealed = Seal("VXR7", text);
  // Each byte takes two hex characters, so five bytes give 10, followed by the 32 of the MD5 of
  // the plain text.
  ASSERT_EQ(sealed.size(), 10u + 32u);
  EXPECT_EQ(sealed.substr(10), NettleMd5Upper(text));
  // Undo the position XOR by hand: what remains is "DCBA" then "E".
  const char order[] = "DCBAE";
  for (int i = 0; i < 5; i++) {
    const int b = std::stoi(sealed.substr(static_cast<size_t>(2 * i), 2), nullptr, 16);
    // The mask depends on the position in the sealed order; at i = 0 it is kMascara alone.
    const int mask = ((i * TCryptVXR7::kMultiplicador) & 0xFF) ^ TCryptVXR7::kMascara;
    EXPECT_EQ(static_cast<char>(b ^ mask), order[i]) << i;
  }
  std::string back;
  EXPECT_TRUE(Open("VXR7", sealed, &back));
  EXPECT_EQ(back, text);
}

TEST(TCryptVXR7, OpensWhatItSealed) {
  // The lengths 1, 4, 18, 301 and 4 cover whole groups of four and remainders of one and two; the
  // last text has bytes above 0x7F.
  for (const std::string& t : {std::string("a"), std::string("abcd"), std::string("hello world, 12345"),
                               std::string(301, 'm'), std::string("\xC3\xA9\xC3\xA8")}) {
    const std::string sealed = Seal("VXR7", t);
    EXPECT_EQ(sealed.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    std::string back;
    EXPECT_TRUE(Open("VXR7", sealed, &back)) << t;
    EXPECT_EQ(back, t);
  }
}

TEST(TCryptVXR7, RefusesShortOrChangedTexts) {
  const std::string sealed = Seal("VXR7", "a signed text");
  std::string flipped = sealed;
  // The new character is still a hex digit and the length is the same, so the refusal has to come
  // from comparing the signature.
  flipped[3] = flipped[3] == '0' ? '1' : '0';
  std::string flippedSig = sealed;
  flippedSig.back() = flippedSig.back() == 'A' ? 'B' : 'A';
  // The shortest sealed text that opens has 34 characters: two for one byte and 32 of signature.
  const std::string cases[] = {
      "",
      std::string(33, 'A'),  // 33 characters or fewer
      Seal("VXR7", ""),      // the signature alone
      flipped,               // one hex character changed
      flippedSig,            // the signature changed
      "A" + sealed,          // odd hex part
  };
  for (const std::string& c : cases) {
    std::string out;
    EXPECT_FALSE(Open("VXR7", c, &out)) << c;
    EXPECT_EQ(out, "") << c;
  }
}

TEST(TCryptMD5, SignsAsUpperCaseHexAndSealsNothing) {
  for (const std::string& t : {std::string(""), std::string("abc"), std::string(1000, 'z')}) {
    TCryptVXR c("MD5");
    DString firma;
    EXPECT_TRUE(c.Firma(DString(t.c_str()), firma));
    EXPECT_EQ(std::string(firma.c_str()), NettleMd5Upper(t));
  }
  TCryptVXR c("MD5");
  DString out("previous");
  c.Encripta(DString("x"), out);
  // MD5 leaves the output as it was, whereas a refused VXR7 text empties it.
  EXPECT_STREQ(out.c_str(), "previous");
  EXPECT_FALSE(c.Desencripta(DString("x"), out));
}

TEST(TCryptScramblers, KeepTheLengthAndOpenWhatTheySealed) {
  for (const char* m : {"crypt23", "NSM"}) {
    for (const std::string& t : {std::string("a"), std::string("The quick brown fox, 0123456789!"),
                                 std::string(120, '~'), std::string("x\ty\r\nz")}) {
      const std::string sealed = Seal(m, t);
      // A zero byte among the scrambled ones would shorten the string Seal returns and show up
      // here.
      EXPECT_EQ(sealed.size(), t.size()) << m;
      EXPECT_NE(sealed, t) << m;
      std::string back;
      EXPECT_TRUE(Open(m, sealed, &back)) << m;
      EXPECT_EQ(back, t) << m;
    }
  }
}

TEST(TCryptScramblers, RunningOffsetsAsChosen) {
  // crypt23: byte i + (start - i); NSM: byte i + (i mod period) - offset.
  const std::string t = "AAAAAAA";
  const std::string c23 = Seal("crypt23", t);
  const std::string nsm = Seal("NSM", t);
  for (int i = 0; i < 7; i++) {
    // The casts compare modulo 256, so an offset that runs below zero wraps like the stored byte.
    EXPECT_EQ(static_cast<unsigned char>(c23[static_cast<size_t>(i)]),
              static_cast<unsigned char>('A' + TCrypt23::kInicio - i))
        << i;
    EXPECT_EQ(static_cast<unsigned char>(nsm[static_cast<size_t>(i)]),
              static_cast<unsigned char>('A' + i % TCryptNSM::kPeriodo - TCryptNSM::kDesplazamiento))
        << i;
  }
}

TEST(TCryptScramblers, NsmWritesOverTheOldContent) {
  TCryptNSM nsm;
  DString d("a much longer previous content");
  nsm.Encripta(DString("abc"), d);
  EXPECT_EQ(d.strlen(), 3);
  DString same("in place");
  // Input and output are the same object, so neither call may clear its output before reading its
  // input.
  nsm.Encripta(same, same);
  nsm.Desencripta(same, same);
  EXPECT_STREQ(same.c_str(), "in place");
}
