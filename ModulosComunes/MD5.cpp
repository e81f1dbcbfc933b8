/*
 * Reduces a byte stream to a 16-byte digest by chaining 64-byte blocks through one compression
 * function. MD5Init_ sets the starting state, MD5Update_ may then be called repeatedly with pieces
 * of any size, compressing full blocks and parking the remainder in the context, and MD5Final_
 * pads, appends the bit count and compresses what is left. The context holds all that is carried
 * between calls, so separate contexts do not affect each other. MD5_String runs that sequence on a
 * local context.
 */
#include "MD5.h"

#include <cstring>

void byteSwap_(uint32_t* buf, unsigned words) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  // Swapping is its own inverse, so the same routine also turns the finished hash words back into
  // little-endian bytes.
  for (unsigned i = 0; i < words; ++i) buf[i] = __builtin_bswap32(buf[i]);
#else
  (void)buf;
  (void)words;
#endif
}

void MD5Init_(MD5Context* ctx) {
  ctx->hash[0] = 0x67452301u;
  ctx->hash[1] = 0xefcdab89u;
  ctx->hash[2] = 0x98badcfeu;
  ctx->hash[3] = 0x10325476u;
  ctx->bytes[0] = 0;
  ctx->bytes[1] = 0;
}

void MD5Update_(MD5Context* ctx, const uint8_t* buf, unsigned len) {
  if (len == 0) return;  // a reader at its end may hand over no buffer at all
  uint32_t t = ctx->bytes[0];
  if ((ctx->bytes[0] = t + len) < t) ctx->bytes[1]++;  // carry into the high word

  // The low six bits of the byte count are the fill position in the block. With 10 bytes held and
  // 70 arriving, used is 10 and room 54: 54 bytes complete the block and 16 stay for later.
  const unsigned used = t & 0x3f;
  const unsigned room = 64 - used;
  auto* block = reinterpret_cast<uint8_t*>(ctx->input);
  // Strictly greater: when len equals room the block is compressed at once, so the context never
  // keeps a full block and MD5Final_ can count on a free byte for its 0x80.
  if (room > len) {
    std::memcpy(block + used, buf, len);
    return;
  }
  // Top up the partly filled block first.
  std::memcpy(block + used, buf, room);
  byteSwap_(ctx->input, 16);
  MD5Transform_(ctx->hash, ctx->input);
  buf += room;
  len -= room;

  uint32_t words[16];
  while (len >= 64) {
    // Copied to an aligned word array first, since buf may start at any address and must not be
    // swapped in place.
    std::memcpy(words, buf, 64);
    byteSwap_(words, 16);
    MD5Transform_(ctx->hash, words);
    buf += 64;
    len -= 64;
  }
  std::memcpy(ctx->input, buf, len);
}

void MD5Final_(uint8_t digest[16], MD5Context* ctx) {
  // From 0 to 63 bytes are pending, and the 0x80 marker always follows them, even when there are
  // none.
  unsigned count = ctx->bytes[0] & 0x3f;
  auto* p = reinterpret_cast<uint8_t*>(ctx->input) + count;
  *p++ = 0x80;
  // Zero bytes needed after the marker to reach offset 56, where the length goes. With 55 pending
  // it is 0 and one block is enough; with 60 it is -5, so 3 zeros finish this block and a second
  // gets 56.
  int room = 56 - 1 - static_cast<int>(count);
  if (room < 0) {  // no room for the length: pad this block and use one more
    std::memset(p, 0, static_cast<size_t>(room + 8));
    byteSwap_(ctx->input, 16);
    MD5Transform_(ctx->hash, ctx->input);
    p = reinterpret_cast<uint8_t*>(ctx->input);
    room = 56;
  }
  std::memset(p, 0, static_cast<size_t>(room));
  // Only 14 words are swapped, because the two length words are stored as numbers already in
  // machine order.
  byteSwap_(ctx->input, 14);
  ctx->input[14] = ctx->bytes[0] << 3;
  // The length is in bits, so the 64-bit byte count is multiplied by 8; the three bits shifted out
  // of the low word enter the high one here.
  ctx->input[15] = (ctx->bytes[1] << 3) | (ctx->bytes[0] >> 29);
  MD5Transform_(ctx->hash, ctx->input);

  byteSwap_(ctx->hash, 4);
  std::memcpy(digest, ctx->hash, 16);
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
}

void MD5_String(const char* str, int len, char* result) {
  // A null str with a negative len counts as empty text; MD5Update_ then returns before touching
  // the pointer.
  if (len < 0) len = str != nullptr ? static_cast<int>(std::strlen(str)) : 0;
  MD5Context ctx;
  MD5Init_(&ctx);
  MD5Update_(&ctx, reinterpret_cast<const uint8_t*>(str), static_cast<unsigned>(len));
  MD5Final_(reinterpret_cast<uint8_t*>(result), &ctx);
  // result needs 17 bytes. The digest may itself contain zero bytes, so this terminator does not
  // make its length measurable with strlen.
  result[16] = '\0';
}

namespace {
// Bitwise choice: where a bit of x is 1 the bit of y is taken, otherwise that of z. F2 is the same
// choice with z as selector.
inline uint32_t F1(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t F2(uint32_t x, uint32_t y, uint32_t z) { return F1(z, x, y); }
inline uint32_t F3(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t F4(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }
// s must lie between 1 and 31, as a shift by 32 is undefined; the steps use 4 to 23.
inline uint32_t Rotl(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }
}  // namespace

// Changes w in place and evaluates it more than once, so w must be a plain variable. Callers
// rotate the roles of a, b, c and d instead of moving values between them.
#define MD5STEP(f, w, x, y, z, in, s) (w += f(x, y, z) + (in), w = Rotl(w, s) + x)

void MD5Transform_(uint32_t hash[4], const uint32_t in[16]) {
  uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3];

  MD5STEP(F1, a, b, c, d, in[0] + 0xd76aa478u, 7);
  MD5STEP(F1, d, a, b, c, in[1] + 0xe8c7b756u, 12);
  MD5STEP(F1, c, d, a, b, in[2] + 0x242070dbu, 17);
  MD5STEP(F1, b, c, d, a, in[3] + 0xc1bdceeeu, 22);
  MD5STEP(F1, a, b, c, d, in[4] + 0xf57c0fafu, 7);
  MD5STEP(F1, d, a, b, c, in[5] + 0x4787c62au, 12);
  MD5STEP(F1, c, d, a, b, in[6] + 0xa8304613u, 17);
  MD5STEP(F1, b, c, d, a, in[7] + 0xfd469501u, 22);
  MD5STEP(F1, a, b, c, d, in[8] + 0x698098d8u, 7);
  MD5STEP(F1, d, a, b, c, in[9] + 0x8b44f7afu, 12);
  MD5STEP(F1, c, d, a, b, in[10] + 0xffff5bb1u, 17);
  MD5STEP(F1, b, c, d, a, in[11] + 0x895cd7beu, 22);
  MD5STEP(F1, a, b, c, d, in[12] + 0x6b901122u, 7);
  MD5STEP(F1, d, a, b, c, in[13] + 0xfd987193u, 12);
  MD5STEP(F1, c, d, a, b, in[14] + 0xa679438eu, 17);
  MD5STEP(F1, b, c, d, a, in[15] + 0x49b40821u, 22);

  // The second round takes the input words five apart, modulo 16: 1, 6, 11, 0. The third goes by
  // threes from 5 and the fourth by sevens from 0.
  MD5STEP(F2, a, b, c, d, in[1] + 0xf61e2562u, 5);
  MD5STEP(F2, d, a, b, c, in[6] + 0xc040b340u, 9);
  MD5STEP(F2, c, d, a, b, in[11] + 0x265e5a51u, 14);
  MD5STEP(F2, b, c, d, a, in[0] + 0xe9b6c7aau, 20);
  MD5STEP(F2, a, b, c, d, in[5] + 0xd62f105du, 5);
  MD5STEP(F2, d, a, b, c, in[10] + 0x02441453u, 9);
  MD5STEP(F2, c, d, a, b, in[15] + 0xd8a1e681u, 14);
  MD5STEP(F2, b, c, d, a, in[4] + 0xe7d3fbc8u, 20);
  MD5STEP(F2, a, b, c, d, in[9] + 0x21e1cde6u, 5);
  MD5STEP(F2, d, a, b, c, in[14] + 0xc33707d6u, 9);
  MD5STEP(F2, c, d, a, b, in[3] + 0xf4d50d87u, 14);
  MD5STEP(F2, b, c, d, a, in[8] + 0x455a14edu, 20);
  MD5STEP(F2, a, b, c, d, in[13] + 0xa9e3e905u, 5);
  MD5STEP(F2, d, a, b, c, in[2] + 0xfcefa3f8u, 9);
  MD5STEP(F2, c, d, a, b, in[7] + 0x676f02d9u, 14);
  MD5STEP(F2, b, c, d, a, in[12] + 0x8d2a4c8au, 20);

  MD5STEP(F3, a, b, c, d, in[5] + 0xfffa3942u, 4);
  MD5STEP(F3, d, a, b, c, in[8] + 0x8771f681u, 11);
  MD5STEP(F3, c, d, a, b, in[11] + 0x6d9d6122u, 16);
  MD5STEP(F3, b, c, d, a, in[14] + 0xfde5380cu, 23);
  MD5STEP(F3, a, b, c, d, in[1] + 0xa4beea44u, 4);
  MD5STEP(F3, d, a, b, c, in[4] + 0x4bdecfa9u, 11);
  MD5STEP(F3, c, d, a, b, in[7] + 0xf6bb4b60u, 16);
  MD5STEP(F3, b, c, d, a, in[10] + 0xbebfbc70u, 23);
  MD5STEP(F3, a, b, c, d, in[13] + 0x289b7ec6u, 4);
  MD5STEP(F3, d, a, b, c, in[0] + 0xeaa127fau, 11);
  MD5STEP(F3, c, d, a, b, in[3] + 0xd4ef3085u, 16);
  MD5STEP(F3, b, c, d, a, in[6] + 0x04881d05u, 23);
  MD5STEP(F3, a, b, c, d, in[9] + 0xd9d4d039u, 4);
  MD5STEP(F3, d, a, b, c, in[12] + 0xe6db99e5u, 11);
  MD5STEP(F3, c, d, a, b, in[15] + 0x1fa27cf8u, 16);
  MD5STEP(F3, b, c, d, a, in[2] + 0xc4ac5665u, 23);

  MD5STEP(F4, a, b, c, d, in[0] + 0xf4292244u, 6);
  MD5STEP(F4, d, a, b, c, in[7] + 0x432aff97u, 10);
  MD5STEP(F4, c, d, a, b, in[14] + 0xab9423a7u, 15);
  MD5STEP(F4, b, c, d, a, in[5] + 0xfc93a039u, 21);
  MD5STEP(F4, a, b, c, d, in[12] + 0x655b59c3u, 6);
  MD5STEP(F4, d, a, b, c, in[3] + 0x8f0ccc92u, 10);
  MD5STEP(F4, c, d, a, b, in[10] + 0xffeff47du, 15);
  MD5STEP(F4, b, c, d, a, in[1] + 0x85845dd1u, 21);
  MD5STEP(F4, a, b, c, d, in[8] + 0x6fa87e4fu, 6);
  MD5STEP(F4, d, a, b, c, in[15] + 0xfe2ce6e0u, 10);
  MD5STEP(F4, c, d, a, b, in[6] + 0xa3014314u, 15);
  MD5STEP(F4, b, c, d, a, in[13] + 0x4e0811a1u, 21);
  MD5STEP(F4, a, b, c, d, in[4] + 0xf7537e82u, 6);
  MD5STEP(F4, d, a, b, c, in[11] + 0xbd3af235u, 10);
  MD5STEP(F4, c, d, a, b, in[2] + 0x2ad7d2bbu, 15);
  MD5STEP(F4, b, c, d, a, in[9] + 0xeb86d391u, 21);

  // Adding to the previous state, rather than replacing it, makes each block's result depend on
  // those before it.
  hash[0] += a;
  hash[1] += b;
  hash[2] += c;
  hash[3] += d;
}
#undef MD5STEP
