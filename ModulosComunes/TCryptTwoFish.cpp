/*
 * Twofish with CBC chaining, using the 256-bit form of the key schedule for every key length. The
 * fixed tables q and mds are computed at compile time. The constructor chooses the IV, zero-fills
 * the key and has KeySchedule derive the subkeys m_k and the key-dependent tables m_s, which the
 * block functions then only read. EncriptaB and DesencriptaB chain whole blocks in place and leave
 * vi unchanged, so each call starts from the same IV.
 */
#include "TCryptTwoFish.h"

#include <array>
#include <cstring>

#include "MD5.h"

namespace {

// n must lie between 1 and 31, as a count of 0 would shift by 32, which is undefined. The callers
// here pass the constants 1, 8 and 9.
constexpr uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
constexpr uint32_t Ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
// Rotates within four bits, so x must be below 16: 0x3 becomes 0x9.
constexpr uint8_t Ror4(uint8_t x) { return static_cast<uint8_t>(((x >> 1) | (x << 3)) & 0x0F); }

// The 4-bit boxes t0..t3 from which q0 and q1 are built (section 4.3.5 of the
// algorithm's description).
constexpr uint8_t kT[2][4][16] = {{{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
                                   {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
                                   {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
                                   {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
                                  {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
                                   {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
                                   {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
                                   {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}}};

// Splits x into two nibbles and runs two mixing and lookup rounds. For which = 0 and x = 0, the
// first lookups give 8 and E, mixing gives 6 and F, and the second lookups give 9 and A, so the
// result is 0xA9.
constexpr uint8_t QByte(int which, uint8_t x) {
  const auto& t = kT[which];
  uint8_t a = x >> 4, b = x & 0x0F;
  uint8_t a1 = a ^ b;
  uint8_t b1 = static_cast<uint8_t>((a ^ Ror4(b) ^ (8 * a)) & 0x0F);
  uint8_t a2 = t[0][a1], b2 = t[1][b1];
  uint8_t a3 = a2 ^ b2;
  uint8_t b3 = static_cast<uint8_t>((a2 ^ Ror4(b2) ^ (8 * a2)) & 0x0F);
  uint8_t a4 = t[2][a3], b4 = t[3][b3];
  return static_cast<uint8_t>((b4 << 4) | a4);
}

// Multiplication in GF(2^8) modulo the given polynomial.
constexpr uint8_t GfMul(uint8_t a, uint8_t b, uint32_t poly) {
  uint32_t r = 0, x = a;
  for (int i = 0; i < 8; i++) {
    if (b & (1u << i)) r ^= x;
    x <<= 1;
    // The polynomial includes bit 8, so the XOR also brings x back to eight bits: with kMdsPoly,
    // 0x80 doubles to 0x100 and reduces to 0x69.
    if (x & 0x100) x ^= poly;
  }
  return static_cast<uint8_t>(r);
}

constexpr uint32_t kMdsPoly = 0x169;  // x^8 + x^6 + x^5 + x^3 + 1
constexpr uint32_t kRsPoly = 0x14D;   // x^8 + x^6 + x^3 + x^2 + 1

constexpr uint8_t kMdsMatrix[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};

constexpr uint8_t kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                               {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                               {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                               {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

constexpr std::array<std::array<uint8_t, 256>, 2> MakeQ() {
  std::array<std::array<uint8_t, 256>, 2> t{};
  for (int w = 0; w < 2; w++)
    for (int x = 0; x < 256; x++) t[w][x] = QByte(w, static_cast<uint8_t>(x));
  return t;
}

// Column c of the MDS matrix times the byte x, as a little-endian word.
constexpr std::array<std::array<uint32_t, 256>, 4> MakeMds() {
  std::array<std::array<uint32_t, 256>, 4> t{};
  for (int c = 0; c < 4; c++)
    for (int x = 0; x < 256; x++) {
      // Row r lands in byte r. For c = 0 and x = 1 the products are 01, 5B, EF and EF, giving
      // 0xEFEF5B01.
      uint32_t w = 0;
      for (int r = 0; r < 4; r++)
        w |= static_cast<uint32_t>(GfMul(kMdsMatrix[r][c], static_cast<uint8_t>(x), kMdsPoly)) << (8 * r);
      t[c][x] = w;
    }
  return t;
}

// Assembling the word byte by byte gives the same value on any host byte order and puts no
// alignment demand on p.
inline uint32_t LoadLE(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

inline void StoreLE(uint32_t v, unsigned char* p) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

inline uint8_t Byte(uint32_t w, int i) { return static_cast<uint8_t>(w >> (8 * i)); }

// The h function of the algorithm for k = 4: x is one byte value repeated, L the
// four key words (L[0] applied last).
uint32_t H(uint8_t x, const uint32_t L[4]) {
  // Each byte lane has its own sequence of q0 and q1, and the key words go in from L[3] down to
  // L[0]. Swapping a table or a word changes every subkey.
  const auto& q0 = TCryptTwoFish::q[0];
  const auto& q1 = TCryptTwoFish::q[1];
  uint8_t y0 = x, y1 = x, y2 = x, y3 = x;
  y0 = q1[y0] ^ Byte(L[3], 0);
  y1 = q0[y1] ^ Byte(L[3], 1);
  y2 = q0[y2] ^ Byte(L[3], 2);
  y3 = q1[y3] ^ Byte(L[3], 3);
  y0 = q1[y0] ^ Byte(L[2], 0);
  y1 = q1[y1] ^ Byte(L[2], 1);
  y2 = q0[y2] ^ Byte(L[2], 2);
  y3 = q0[y3] ^ Byte(L[2], 3);
  // The remaining three substitution layers, nested: L[1] enters after the innermost lookup, L[0]
  // after the middle one.
  y0 = q1[q0[q0[y0] ^ Byte(L[1], 0)] ^ Byte(L[0], 0)];
  y1 = q0[q0[q1[y1] ^ Byte(L[1], 1)] ^ Byte(L[0], 1)];
  y2 = q1[q1[q0[y2] ^ Byte(L[1], 2)] ^ Byte(L[0], 2)];
  y3 = q0[q1[q1[y3] ^ Byte(L[1], 3)] ^ Byte(L[0], 3)];
  // Each table holds one matrix column already multiplied, so XORing the four entries completes
  // the matrix product.
  return TCryptTwoFish::mds[0][y0] ^ TCryptTwoFish::mds[1][y1] ^ TCryptTwoFish::mds[2][y2] ^ TCryptTwoFish::mds[3][y3];
}

}  // namespace

// constinit makes the compiler reject any initialiser that would run at start-up, so a cipher
// built during static construction elsewhere finds both tables filled.
constinit const std::array<std::array<uint8_t, 256>, 2> TCryptTwoFish::q = MakeQ();
constinit const std::array<std::array<uint32_t, 256>, 4> TCryptTwoFish::mds = MakeMds();

TCryptTwoFish::TCryptTwoFish(const char* clau, int long_clau, const unsigned char* sandbox) {
  if (clau == nullptr) long_clau = 0;
  // The length is kept up to 255, beyond what the cipher accepts, so that an overlong key can
  // still be recognised later.
  lenkey = long_clau < 0 ? 0 : (long_clau > 255 ? 255 : long_clau);
  if (sandbox != nullptr) {
    std::memcpy(vi, sandbox, sizeof vi);
  } else {
    char digest[17];
    MD5_String(clau != nullptr ? clau : "", lenkey, digest);
    std::memcpy(vi, digest, sizeof vi);
  }
  unsigned char key[kMaxKey] = {0};
  // A key longer than kMaxKey is not copied or truncated; DesencriptaB sees its lenkey and refuses
  // to work. A shorter key leaves zeros behind it.
  if (lenkey > 0 && lenkey <= kMaxKey) std::memcpy(key, clau, static_cast<size_t>(lenkey));
  KeySchedule(key);
  std::memset(key, 0, sizeof key);
}

void TCryptTwoFish::KeySchedule(const unsigned char key[32]) {
  uint32_t me[4], mo[4], s[4];
  for (int i = 0; i < 4; i++) {
    // Each 8-byte group supplies one word for the even subkeys (me) and one for the odd ones (mo).
    me[i] = LoadLE(key + 8 * i);
    mo[i] = LoadLE(key + 8 * i + 4);
    // The S-box key words come from the Reed-Solomon code of each 8-byte group;
    // they are used in the reverse order of the groups.
    uint32_t w = 0;
    // Multiplies the 4 by 8 matrix by the group's eight key bytes; addition in this field is XOR,
    // and row r yields byte r of the word.
    for (int r = 0; r < 4; r++) {
      uint8_t acc = 0;
      for (int c = 0; c < 8; c++) acc ^= GfMul(kRs[r][c], key[8 * i + c], kRsPoly);
      w |= static_cast<uint32_t>(acc) << (8 * r);
    }
    s[3 - i] = w;
  }
  // Makes 40 subkeys in pairs: 0 to 3 whiten the input, 4 to 7 the output, and 8 to 39 serve 16
  // rounds. For i = 4, H runs on 8 and 9 and fills m_k[8] and m_k[9].
  for (int i = 0; i < 20; i++) {
    const uint32_t a = H(static_cast<uint8_t>(2 * i), me);
    const uint32_t b = Rol(H(static_cast<uint8_t>(2 * i + 1), mo), 8);
    m_k[2 * i] = a + b;
    m_k[2 * i + 1] = Rol(a + 2 * b, 9);
  }
  const auto& q0 = TCryptTwoFish::q[0];
  const auto& q1 = TCryptTwoFish::q[1];
  // Folds the key-dependent substitutions and the matrix column into one table per byte lane. This
  // costs 1024 entries per key, but G0 then needs just four lookups per word. The order of q0 and
  // q1 in each lane must match the one in H.
  for (int x = 0; x < 256; x++) {
    const uint8_t b = static_cast<uint8_t>(x);
    m_s[0][x] =
        TCryptTwoFish::mds[0][q1[q0[q0[q1[q1[b] ^ Byte(s[3], 0)] ^ Byte(s[2], 0)] ^ Byte(s[1], 0)] ^ Byte(s[0], 0)]];
    m_s[1][x] =
        TCryptTwoFish::mds[1][q0[q0[q1[q1[q0[b] ^ Byte(s[3], 1)] ^ Byte(s[2], 1)] ^ Byte(s[1], 1)] ^ Byte(s[0], 1)]];
    m_s[2][x] =
        TCryptTwoFish::mds[2][q1[q1[q0[q0[q0[b] ^ Byte(s[3], 2)] ^ Byte(s[2], 2)] ^ Byte(s[1], 2)] ^ Byte(s[0], 2)]];
    m_s[3][x] =
        TCryptTwoFish::mds[3][q0[q1[q1[q0[q1[b] ^ Byte(s[3], 3)] ^ Byte(s[2], 3)] ^ Byte(s[1], 3)] ^ Byte(s[0], 3)]];
  }
  std::memset(me, 0, sizeof me);
  std::memset(mo, 0, sizeof mo);
  std::memset(s, 0, sizeof s);
}

uint32_t TCryptTwoFish::G0(uint32_t x) const {
  return m_s[0][Byte(x, 0)] ^ m_s[1][Byte(x, 1)] ^ m_s[2][Byte(x, 2)] ^ m_s[3][Byte(x, 3)];
}

// The second word of a round uses the same tables, with its bytes moved up one lane by the
// rotation.
uint32_t TCryptTwoFish::G1(uint32_t x) const { return G0(Rol(x, 8)); }

// All four words are read before the first store, so in and out may be the same buffer, which
// EncriptaB relies on.
void TCryptTwoFish::ProcessBlockEncrypt(const unsigned char* in, unsigned char* out) const {
  uint32_t r0 = LoadLE(in) ^ m_k[0];
  uint32_t r1 = LoadLE(in + 4) ^ m_k[1];
  uint32_t r2 = LoadLE(in + 8) ^ m_k[2];
  uint32_t r3 = LoadLE(in + 12) ^ m_k[3];
  for (int r = 0; r < 16; r++) {
    const uint32_t t0 = G0(r0);
    const uint32_t t1 = G1(r1);
    // The sums wrap modulo 2^32. Round keys start after the eight whitening words: round 0 uses 8
    // and 9, round 15 uses 38 and 39.
    const uint32_t f0 = t0 + t1 + m_k[2 * r + 8];
    const uint32_t f1 = t0 + 2 * t1 + m_k[2 * r + 9];
    // One word is rotated after its XOR and the other before it; decryption has to mirror this
    // exactly.
    const uint32_t n2 = Ror(r2 ^ f0, 1);
    const uint32_t n3 = Rol(r3, 1) ^ f1;
    // The halves change places, so the words just used as input are the ones altered in the next
    // round.
    r2 = r0;
    r3 = r1;
    r0 = n2;
    r1 = n3;
  }
  // The last round's swap is undone by the output order.
  StoreLE(r2 ^ m_k[4], out);
  StoreLE(r3 ^ m_k[5], out + 4);
  StoreLE(r0 ^ m_k[6], out + 8);
  StoreLE(r1 ^ m_k[7], out + 12);
}

void TCryptTwoFish::ProcessBlockDecrypt(const unsigned char* in, unsigned char* out) const {
  // Encryption stored r2 and r3 first, so they are read back first, with the same output whitening
  // keys removed.
  uint32_t r2 = LoadLE(in) ^ m_k[4];
  uint32_t r3 = LoadLE(in + 4) ^ m_k[5];
  uint32_t r0 = LoadLE(in + 8) ^ m_k[6];
  uint32_t r1 = LoadLE(in + 12) ^ m_k[7];
  for (int r = 15; r >= 0; r--) {
    // (r0, r1) hold the round's output halves; (r2, r3) its untouched input.
    const uint32_t t0 = G0(r2);
    const uint32_t t1 = G1(r3);
    const uint32_t f0 = t0 + t1 + m_k[2 * r + 8];
    const uint32_t f1 = t0 + 2 * t1 + m_k[2 * r + 9];
    // Solves the encryption step for its old words: n2 = Ror(r2 ^ f0, 1) gives r2 = Rol(n2, 1) ^
    // f0, and n3 = Rol(r3, 1) ^ f1 gives r3 = Ror(n3 ^ f1, 1).
    const uint32_t p2 = Rol(r0, 1) ^ f0;
    const uint32_t p3 = Ror(r1 ^ f1, 1);
    r0 = r2;
    r1 = r3;
    r2 = p2;
    r3 = p3;
  }
  // The input whitening was applied first in encryption, so it comes off last.
  StoreLE(r0 ^ m_k[0], out);
  StoreLE(r1 ^ m_k[1], out + 4);
  StoreLE(r2 ^ m_k[2], out + 8);
  StoreLE(r3 ^ m_k[3], out + 12);
}

void TCryptTwoFish::xorp(unsigned char* a, const unsigned char* b, int n) {
  for (int i = 0; i < n; i++) a[i] ^= b[i];
}

// Works only on whole blocks, with no padding added; a length of 0 succeeds when the key is
// usable. prev points at the ciphertext just written, which the next block is XORed with.
bool TCryptTwoFish::EncriptaB(unsigned char* _bits, int len) {
  if (_bits == nullptr || len < 0 || len % kBlock != 0 || !KeyUsable()) return false;
  const unsigned char* prev = vi;
  for (int i = 0; i < len; i += kBlock) {
    xorp(_bits + i, prev, kBlock);
    ProcessBlockEncrypt(_bits + i, _bits + i);
    prev = _bits + i;
  }
  return true;
}

bool TCryptTwoFish::DesencriptaB(unsigned char* _bits, int len) {
  if (_bits == nullptr || len < 0 || len % kBlock != 0 || lenkey > kMaxKey) return false;
  unsigned char prev[kBlock], saved[kBlock];
  std::memcpy(prev, vi, kBlock);
  for (int i = 0; i < len; i += kBlock) {
    // The block is overwritten by its plaintext, yet its ciphertext is still needed to unchain the
    // next one, so a copy is kept.
    std::memcpy(saved, _bits + i, kBlock);
    ProcessBlockDecrypt(_bits + i, _bits + i);
    xorp(_bits + i, prev, kBlock);
    std::memcpy(prev, saved, kBlock);
  }
  return true;
}
