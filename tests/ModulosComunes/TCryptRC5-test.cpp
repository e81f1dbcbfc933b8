/*
 * Checks the RC5 and RC6 block ciphers, first through single-block calls and then through the
 * in-place CBC calls built on them. Fixed vectors pin the block transform in both directions;
 * later tests cover key lengths, chaining, refused input and where the IV comes from. Two hex
 * helpers carry table text to bytes and results back to text. ToHex writes upper case, so expected
 * values must be upper case to compare equal.
 */
#include "TCryptRC5.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> out;
  // The bound takes whole pairs only, so an odd last digit is dropped and an empty string gives no
  // bytes. A pair that does not start like a number makes stoi throw.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const unsigned char* p, size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    // High nibble first: 0xA5 gives 10, written as A, then 5.
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

struct Vector {
  const char* key;
  const char* plain;
  const char* cipher;
};

}  // namespace

TEST(TCryptRC5, PublishedRc5_32_12_16Vectors) {
  // From the second row on, the plain text is the cipher text of the row above.
  const Vector cases[] = {
      {"00000000000000000000000000000000", "0000000000000000", "21A5DBEE154B8F6D"},
      {"915F4619BE41B2516355A50110A9CE91", "21A5DBEE154B8F6D", "F7C013AC5B2B8952"},
      {"783348E75AEB0F2FD7B169BB8DC16787", "F7C013AC5B2B8952", "2F42B3B70369FC92"},
      {"DC49DB1375A5584F6485B413B5F12BAF", "2F42B3B70369FC92", "65C178B284D197CC"},
      {"5269F149D41BA0152497574D7F153125", "65C178B284D197CC", "EB44E415DA319824"},
  };
  for (const Vector& v : cases) {
    const auto key = FromHex(v.key);
    const auto plain = FromHex(v.plain);
    // The length is passed explicitly because a key may hold zero bytes, as the first one does,
    // and could not be measured as a C string.
    TCryptRC5 rc5(reinterpret_cast<const char*>(key.data()), 16, nullptr, 12);
    unsigned char out[8];
    rc5.ProcessBlockEncrypt(plain.data(), out);
    EXPECT_EQ(ToHex(out, 8), v.cipher) << v.key;
    // Source and destination are the same buffer, so this also requires the block call to work in
    // place.
    rc5.ProcessBlockDecrypt(out, out);
    EXPECT_EQ(ToHex(out, 8), v.plain) << v.key;
  }
}

TEST(TCryptRC6, PublishedRc6_32_20_16Vectors) {
  const Vector cases[] = {
      {"00000000000000000000000000000000", "00000000000000000000000000000000", "8FC3A53656B1F778C129DF4E9848A41E"},
      {"0123456789ABCDEF0112233445566778", "02132435465768798A9BACBDCEDFE0F1", "524E192F4715C6231F51F6367EA43F18"},
  };
  for (const Vector& v : cases) {
    const auto key = FromHex(v.key);
    const auto plain = FromHex(v.plain);
    // The same steps as for RC5, with a block of 16 bytes instead of 8 and 20 rounds instead of
    // 12.
    TCryptRC6 rc6(reinterpret_cast<const char*>(key.data()), 16, nullptr, 20);
    unsigned char out[16];
    rc6.ProcessBlockEncrypt(plain.data(), out);
    EXPECT_EQ(ToHex(out, 16), v.cipher) << v.key;
    rc6.ProcessBlockDecrypt(out, out);
    EXPECT_EQ(ToHex(out, 16), v.plain) << v.key;
  }
}

TEST(TCryptRC5, ShortKeysWorkAsIfZeroFilledToSixteenBytes) {
  const unsigned char block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  TCryptRC5 shortKey("abc", 3, nullptr, 12);
  // The language sets the 13 elements after the listed ones to zero, which makes this the
  // zero-filled form of the three-byte key.
  const char filled[16] = {'a', 'b', 'c'};
  TCryptRC5 longKey(filled, 16, nullptr, 12);
  unsigned char a[8], b[8];
  shortKey.ProcessBlockEncrypt(block, a);
  longKey.ProcessBlockEncrypt(block, b);
  EXPECT_EQ(ToHex(a, 8), ToHex(b, 8));
  TCryptRC6 shortKey6("abc", 3, nullptr, 20);
  TCryptRC6 longKey6(filled, 16, nullptr, 20);
  unsigned char c[16], d[16], block16[16] = {9};
  shortKey6.ProcessBlockEncrypt(block16, c);
  longKey6.ProcessBlockEncrypt(block16, d);
  EXPECT_EQ(ToHex(c, 16), ToHex(d, 16));
}

TEST(TCryptRC5, CbcRoundTripsAndRefusals) {
  // The seed is fixed, so a failing key and data come back on the next run.
  std::mt19937 rng(7);
  // Lengths on both sides of 16 bytes are tried. The 48 data bytes are six RC5 blocks or three RC6
  // blocks, enough for chaining to matter.
  for (int keyLen : {1, 5, 16, 31, 64}) {
    std::string key(static_cast<size_t>(keyLen), 'k');
    for (char& ch : key) ch = static_cast<char>(rng());
    std::vector<unsigned char> data(48);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    const auto plain = data;
    TCryptRC5 rc5(key.data(), keyLen, nullptr, 12);
    ASSERT_TRUE(rc5.EncriptaB(data.data(), 48));
    EXPECT_NE(data, plain);
    // The first block is E(P0 ^ IV).
    unsigned char first[8];
    // The IV is read after the encryption, so this check holds only while EncriptaB leaves vi at
    // its starting value.
    for (int i = 0; i < 8; i++) first[i] = plain[static_cast<size_t>(i)] ^ rc5.vi[i];
    rc5.ProcessBlockEncrypt(first, first);
    EXPECT_EQ(ToHex(first, 8), ToHex(data.data(), 8));
    ASSERT_TRUE(rc5.DesencriptaB(data.data(), 48));
    EXPECT_EQ(data, plain);

    std::vector<unsigned char> d6 = plain;
    TCryptRC6 rc6(key.data(), keyLen, nullptr, 20);
    ASSERT_TRUE(rc6.EncriptaB(d6.data(), 48));
    EXPECT_NE(d6, plain);
    ASSERT_TRUE(rc6.DesencriptaB(d6.data(), 48));
    EXPECT_EQ(d6, plain);
  }
  unsigned char buf[24] = {0};
  TCryptRC5 rc5("key", 3, nullptr, 12);
  // 12 bytes are one and a half RC5 blocks, so both directions must refuse.
  EXPECT_FALSE(rc5.EncriptaB(buf, 12));
  EXPECT_FALSE(rc5.DesencriptaB(buf, 12));
  TCryptRC5 empty("", 0, nullptr, 12);
  // 16 bytes are whole blocks, so this refusal comes from the empty key. Deciphering with an empty
  // key is still accepted.
  EXPECT_FALSE(empty.EncriptaB(buf, 16));
  EXPECT_TRUE(empty.DesencriptaB(buf, 16));
  TCryptRC6 rc6("key", 3, nullptr, 20);
  // 8 bytes would be a whole block for RC5 but are half of one for RC6, and 24 are one and a half.
  EXPECT_FALSE(rc6.EncriptaB(buf, 8));
  EXPECT_FALSE(rc6.DesencriptaB(buf, 24));
  TCryptRC6 empty6("", 0, nullptr, 20);
  EXPECT_FALSE(empty6.EncriptaB(buf, 16));
}

TEST(TCryptRC5, IvFromSandboxOrTheKeyDigest) {
  // MD5("abc") = 900150983cd24fb0d6963f7d28e17f72.
  TCryptRC5 rc5("abc", 3, nullptr, 12);
  // RC5 takes only the first 8 of the 16 digest bytes, as many as its block holds; RC6 below takes
  // them all.
  EXPECT_EQ(ToHex(rc5.vi, 8), "900150983CD24FB0");
  TCryptRC6 rc6("abc", 3, nullptr, 20);
  EXPECT_EQ(ToHex(rc6.vi, 16), "900150983CD24FB0D6963F7D28E17F72");
  const unsigned char iv[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  TCryptRC5 given("abc", 3, iv, 12);
  EXPECT_EQ(ToHex(given.vi, 8), "0102030405060708");
}
