/*
 * Checks the MD5 functions against published digests and against nettle, which supplies the
 * expected value for random data. Messages in the table and chunking tests go through a helper
 * that feeds a context piece by piece and returns the digest as lowercase hex, so results compare
 * as plain strings. A context takes MD5Init_, then MD5Update_ as often as needed, then MD5Final_,
 * while MD5_String does the whole job in one call.
 */
#include "MD5.h"

#include <gtest/gtest.h>
#include <nettle/md5.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Hex(const uint8_t* d) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

// The cut sizes are used in rotation and the last piece is clipped to what is left: 65 bytes with
// cuts {3, 61} go in as 3, 61 and 1. No cuts means one piece, and empty data means no update at
// all. A list holding only zeros would never advance pos.
std::string Ours(const std::string& data, const std::vector<size_t>& cuts) {
  MD5Context ctx;
  MD5Init_(&ctx);
  size_t pos = 0;
  size_t k = 0;
  while (pos < data.size()) {
    const size_t n = cuts.empty() ? data.size() : std::min(cuts[k++ % cuts.size()], data.size() - pos);
    MD5Update_(&ctx, reinterpret_cast<const uint8_t*>(data.data()) + pos, static_cast<unsigned>(n));
    pos += n;
  }
  uint8_t digest[16];
  MD5Final_(digest, &ctx);
  return Hex(digest);
}

std::string Nettle(const std::string& data) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
  uint8_t digest[16];
  md5_digest(&ctx, sizeof digest, digest);
  return Hex(digest);
}

}  // namespace

TEST(MD5, Rfc1321TestSuite) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, md5] : cases) {
    EXPECT_EQ(Ours(text, {}), md5) << text;
    char result[17];
    // Length -1 takes the whole text. The 17 bytes of result hold the 16 raw digest bytes and a
    // closing NUL.
    MD5_String(text, -1, result);
    EXPECT_EQ(Hex(reinterpret_cast<uint8_t*>(result)), md5) << text;
  }
}

TEST(MD5, ChunkingNeverChangesTheDigest) {
  std::mt19937 gen(1321);
  // Lengths around the block and padding boundaries, and a few larger ones.
  const size_t lengths[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 65537, 1 << 20};
  // MD5 works on 64-byte blocks, so these sizes fill the block byte by byte, stop one short of it,
  // match it exactly and straddle it.
  const std::vector<std::vector<size_t>> cuttings = {{}, {1}, {3, 61}, {63}, {64}, {65, 7}, {4096, 1, 17}};
  for (size_t len : lengths) {
    std::string data(len, '\0');
    for (char& c : data) c = static_cast<char>(gen());
    const std::string expected = Nettle(data);
    for (const auto& cuts : cuttings) EXPECT_EQ(Ours(data, cuts), expected) << "len " << len;
  }
}

TEST(MD5, StringFormAndContextWipe) {
  char result[18];
  // A nonzero filler lets the NUL written at index 16 be told from the untouched byte at 17.
  std::memset(result, 0x5A, sizeof result);
  MD5_String("abcdef", 3, result);  // only "abc"
  EXPECT_EQ(Hex(reinterpret_cast<uint8_t*>(result)), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(result[16], '\0');
  EXPECT_EQ(static_cast<unsigned char>(result[17]), 0x5Au) << "exactly 17 bytes are written";

  MD5_String("ignored", 0, result);
  EXPECT_EQ(Hex(reinterpret_cast<uint8_t*>(result)), "d41d8cd98f00b204e9800998ecf8427e");

  MD5Context ctx;
  MD5Init_(&ctx);
  MD5Update_(&ctx, reinterpret_cast<const uint8_t*>("abc"), 3);
  uint8_t digest[16];
  MD5Final_(digest, &ctx);
  // MD5Final_ must leave the context all zero, so it needs MD5Init_ again before another message.
  const MD5Context zero{};
  EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0);
}

TEST(MD5, EmptyPiecesChangeNothing) {
  // A reader at the end of its file hands over no bytes, possibly without a buffer.
  MD5Context ctx;
  MD5Init_(&ctx);
  MD5Update_(&ctx, nullptr, 0);
  MD5Update_(&ctx, reinterpret_cast<const uint8_t*>("ab"), 2);
  MD5Update_(&ctx, nullptr, 0);
  MD5Update_(&ctx, reinterpret_cast<const uint8_t*>("c"), 1);
  uint8_t digest[16];
  MD5Final_(digest, &ctx);
  EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");

  char result[17];
  MD5_String(nullptr, 0, result);
  EXPECT_EQ(Hex(reinterpret_cast<uint8_t*>(result)), "d41d8cd98f00b204e9800998ecf8427e");
}
