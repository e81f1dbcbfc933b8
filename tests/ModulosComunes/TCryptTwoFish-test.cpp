/*
 * Compares the Twofish class with fixed vectors and with nettle's independent implementation.
 * Single blocks are checked first, over each key length from 0 to 32 bytes, and then CBC, whose
 * expected output is chained by hand from nettle's single-block results. The last tests fix which
 * keys and lengths the CBC calls refuse, that a refusal leaves the buffer as it was, and which IV
 * is used when the caller gives none.
 */
#include "TCryptTwoFish.h"

#include <gtest/gtest.h>
#include <nettle/twofish.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Reads two digits per byte; an unpaired last digit is ignored.
std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const unsigned char* p, size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// nettle's Twofish under the key text zero-filled to 32 bytes: the cipher the
// web service uses.
std::vector<unsigned char> NettleEcb(const std::string& key, const std::vector<unsigned char>& data, bool encrypt) {
  unsigned char k[32] = {0};
  // Keys must be at most 32 bytes here, since the copy takes the whole string. Bytes behind a
  // shorter key stay zero.
  std::memcpy(k, key.data(), key.size());
  twofish_ctx ctx;
  twofish_set_key(&ctx, sizeof k, k);
  // nettle needs a length that is a multiple of 16 and treats each block on its own, so the caller
  // does any chaining.
  std::vector<unsigned char> out(data.size());
  if (encrypt)
    twofish_encrypt(&ctx, data.size(), out.data(), data.data());
  else
    twofish_decrypt(&ctx, data.size(), out.data(), data.data());
  return out;
}

}  // namespace

TEST(TCryptTwoFish, PublishedVectorsOf256BitKeys) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {
      // All-zero key and block.
      {"0000000000000000000000000000000000000000000000000000000000000000", "00000000000000000000000000000000",
       "57FF739D4DC92C1BD7FC01700CC8216F"},
      // The 256-bit known answer of the algorithm's description.
      {"0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF", "00000000000000000000000000000000",
       "37527BE0052334B89F0CFCCAE87CFA20"},
  };
  for (const Case& c : cases) {
    const auto key = FromHex(c.key);
    const auto plain = FromHex(c.plain);
    // These keys contain zero bytes, so the size comes from the vector and not from a string
    // length.
    TCryptTwoFish tf(reinterpret_cast<const char*>(key.data()), static_cast<int>(key.size()), nullptr);
    unsigned char out[16];
    tf.ProcessBlockEncrypt(plain.data(), out);
    EXPECT_EQ(ToHex(out, 16), c.cipher) << c.key;
    // Deciphers in place, so the block call must cope with one buffer as both source and
    // destination.
    tf.ProcessBlockDecrypt(out, out);
    EXPECT_EQ(ToHex(out, 16), c.plain) << c.key;
  }
}

TEST(TCryptTwoFish, RandomKeysOfEveryLengthAgreeWithNettle) {
  std::mt19937 rng(20261217);
  // Length 0 belongs here: the block calls accept an empty key, treated as 32 zero bytes, although
  // EncriptaB refuses one.
  for (int len = 0; len <= 32; len++) {
    for (int rep = 0; rep < 4; rep++) {
      std::string key(static_cast<size_t>(len), '\0');
      for (char& ch : key) ch = static_cast<char>(rng() & 0xFF);
      // One to four blocks, that is 16 to 64 bytes.
      std::vector<unsigned char> blocks(16 * (1 + rng() % 4));
      for (auto& b : blocks) b = static_cast<unsigned char>(rng());
      TCryptTwoFish tf(key.data(), len, nullptr);
      std::vector<unsigned char> ours(blocks.size());
      // Calling block by block without an IV gives the same layout as nettle's multi-block call.
      for (size_t i = 0; i < blocks.size(); i += 16) tf.ProcessBlockEncrypt(blocks.data() + i, ours.data() + i);
      EXPECT_EQ(ours, NettleEcb(key, blocks, true)) << "key length " << len;
      std::vector<unsigned char> back(blocks.size());
      for (size_t i = 0; i < blocks.size(); i += 16) tf.ProcessBlockDecrypt(ours.data() + i, back.data() + i);
      EXPECT_EQ(back, blocks) << "key length " << len;
    }
  }
}

TEST(TCryptTwoFish, CbcChainsAsTheWireFormatSays) {
  const std::string key = "a test key of thirty-one bytes.";
  unsigned char iv[16];
  for (int i = 0; i < 16; i++) iv[i] = static_cast<unsigned char>(0xA0 + i);
  std::vector<unsigned char> plain(64);
  // The product wraps at 256, for example 37 * 7 = 259 is stored as 3, so the four blocks differ
  // from one another.
  for (size_t i = 0; i < plain.size(); i++) plain[i] = static_cast<unsigned char>(i * 7);

  // C_i = E(P_i ^ C_{i-1}), C_{-1} = IV, computed block by block with nettle.
  std::vector<unsigned char> expected;
  std::vector<unsigned char> prev(iv, iv + 16);
  for (size_t i = 0; i < plain.size(); i += 16) {
    std::vector<unsigned char> b(plain.begin() + static_cast<long>(i), plain.begin() + static_cast<long>(i) + 16);
    for (int j = 0; j < 16; j++) b[static_cast<size_t>(j)] ^= prev[static_cast<size_t>(j)];
    // The cipher text just made is mixed into the next plain block; the first round used the IV
    // instead.
    prev = NettleEcb(key, b, true);
    expected.insert(expected.end(), prev.begin(), prev.end());
  }
  TCryptTwoFish tf(key.data(), static_cast<int>(key.size()), iv);
  std::vector<unsigned char> data = plain;
  ASSERT_TRUE(tf.EncriptaB(data.data(), static_cast<int>(data.size())));
  EXPECT_EQ(data, expected);
  // A second object starts from the given IV, so the result does not depend on what the encryption
  // left in the first one.
  TCryptTwoFish tf2(key.data(), static_cast<int>(key.size()), iv);
  ASSERT_TRUE(tf2.DesencriptaB(data.data(), static_cast<int>(data.size())));
  EXPECT_EQ(data, plain);
}

TEST(TCryptTwoFish, RefusalsTouchNothing) {
  unsigned char iv[16] = {1};
  struct Case {
    std::string key;
    int len;
    bool enc;
    bool dec;
  };
  // Each row gives the result expected from enciphering and from deciphering. The keys of 32 and
  // 33 bytes sit on either side of the limit, and the empty key is the one row where the two
  // directions differ.
  const Case cases[] = {
      {"k", 15, false, false},  // not whole blocks
      {"k", 17, false, false},
      {"k", 32, true, true},
      {"", 16, false, true},                     // an empty key cannot encipher
      {std::string(33, 'x'), 16, false, false},  // never read past the 256-bit key
      {std::string(32, 'x'), 16, true, true},
  };
  for (const Case& c : cases) {
    // The buffer is filled with one known value, so a write made before a refusal would show.
    std::vector<unsigned char> data(static_cast<size_t>(c.len), 0x5A);
    TCryptTwoFish tf(c.key.data(), static_cast<int>(c.key.size()), iv);
    EXPECT_EQ(tf.EncriptaB(data.data(), c.len), c.enc) << c.key.size() << "/" << c.len;
    if (!c.enc) {
      EXPECT_EQ(data, std::vector<unsigned char>(static_cast<size_t>(c.len), 0x5A));
    }
    // Deciphering gets its own buffer because the first one may hold cipher text by now.
    std::vector<unsigned char> data2(static_cast<size_t>(c.len), 0x5A);
    EXPECT_EQ(tf.DesencriptaB(data2.data(), c.len), c.dec) << c.key.size() << "/" << c.len;
    if (!c.dec) {
      EXPECT_EQ(data2, std::vector<unsigned char>(static_cast<size_t>(c.len), 0x5A));
    }
  }
}

TEST(TCryptTwoFish, WithoutIvTheKeyDigestIsTheIv) {
  // MD5("abc") = 900150983cd24fb0d6963f7d28e17f72.
  TCryptTwoFish tf("abc", 3, nullptr);
  EXPECT_EQ(ToHex(tf.vi, 16), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(tf.lenkey, 3);
  // The temporary string is gone after this declaration, so the checks below look only at what the
  // object kept.
  TCryptTwoFish big(std::string(300, 'k').c_str(), 300, nullptr);
  // The stored length is capped at 255. That is still above the 32-byte limit, so an overlong key
  // stays recognisable as unusable.
  EXPECT_EQ(big.lenkey, 255);
  EXPECT_FALSE(big.KeyUsable());
}
