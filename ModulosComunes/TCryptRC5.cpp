/*
 * RC5 and RC6 block ciphers with CBC chaining over a caller's buffer. Each constructor clamps the
 * rounds and key length, fixes the IV in vi and expands the key into sTable; the block functions
 * only read that table. EncriptaB and DesencriptaB hand the object to shared templates, which call
 * back its block functions and xorp. The chaining value is not written back to vi, so each call
 * starts again from the same IV, and data encrypted in one call has to be decrypted as one run
 * from its start.
 */
#include "TCryptRC5.h"

#include <algorithm>
#include <cstring>

#include "MD5.h"

namespace {

// Start value and step of the progression that fills the key table before the key is mixed in.
// Changing either makes existing ciphertext unreadable.
constexpr uint32_t kP32 = 0xB7E15163;
constexpr uint32_t kQ32 = 0x9E3779B9;

// The ciphers pass whole data words as n, of which the low five bits count. A count of 0 returns
// early because shifting a 32-bit word by 32 is undefined.
inline uint32_t Rol(uint32_t x, uint32_t n) {
  n &= 31;
  return n == 0 ? x : (x << n) | (x >> (32 - n));
}
inline uint32_t Ror(uint32_t x, uint32_t n) {
  n &= 31;
  return n == 0 ? x : (x >> n) | (x << (32 - n));
}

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

// A null key or negative length counts as empty, and 300 becomes 255, the most that ExpandKey's 64
// words are meant to take.
int ClampKey(const char* clau, int long_clau) {
  if (clau == nullptr || long_clau < 0) return 0;
  return long_clau > 255 ? 255 : long_clau;
}

// Without a sandbox the IV follows from the key alone, so both directions arrive at the same one.
// n may be at most 16, the size of an MD5 digest; a given sandbox must hold n bytes.
void DefaultIv(const char* clau, int lenkey, const unsigned char* sandbox, unsigned char* vi, int n) {
  if (sandbox != nullptr) {
    std::memcpy(vi, sandbox, static_cast<size_t>(n));
    return;
  }
  char digest[17];
  MD5_String(clau != nullptr ? clau : "", lenkey, digest);
  std::memcpy(vi, digest, static_cast<size_t>(n));
}

// The published RC5/RC6 key expansion over t words of S; the key words are
// max(ceil(b/4), 4), zero-filled.
void ExpandKey(const char* clau, int lenkey, uint32_t* s, int t) {
  // Rounded up to whole words: 5 bytes give 2, raised to 4; 17 bytes give 5; 255 bytes give 64,
  // exactly the size of l.
  const int c = std::max((lenkey + 3) / 4, 4);
  uint32_t l[64] = {0};
  // The cast to unsigned char keeps key bytes of 0x80 and above from sign-extending into the
  // higher bytes of the word.
  for (int i = 0; i < lenkey; i++)
    l[i / 4] |= static_cast<uint32_t>(static_cast<unsigned char>(clau[i])) << (8 * (i % 4));
  s[0] = kP32;
  for (int i = 1; i < t; i++) s[i] = s[i - 1] + kQ32;
  uint32_t a = 0, b = 0;
  int i = 0, j = 0;
  // Three passes over the longer array, while the shorter one wraps more often. RC5 with 12 rounds
  // and a 16-byte key has t = 26 and c = 4, so 78 steps.
  const int pasos = 3 * std::max(t, c);
  for (int k = 0; k < pasos; k++) {
    a = s[i] = Rol(s[i] + a + b, 3);
    b = l[j] = Rol(l[j] + a + b, a + b);
    i = (i + 1) % t;
    j = (j + 1) % c;
  }
  std::memset(l, 0, sizeof l);
}

// A new expanded key of t words, owned by the caller.
uint32_t* NewExpandedKey(const char* clau, int lenkey, int t) {
  uint32_t* s = new uint32_t[static_cast<size_t>(t)];
  ExpandKey(clau, lenkey, s, t);
  return s;
}

// The key leaves no trace in the freed memory.
void FreeExpandedKey(uint32_t* s, int t) {
  std::memset(s, 0, sizeof(uint32_t) * static_cast<size_t>(t));
  delete[] s;
}

// Each block is XORed with the previous ciphertext before encryption. That ciphertext already
// stands in the buffer, so prev can point at it without a copy. A length of 0 succeeds if the key
// is not empty.
template <class C>
bool CbcEncrypt(C& c, unsigned char* bits, int len) {
  if (bits == nullptr || len < 0 || len % C::kBlock != 0 || c.lenkey == 0) return false;
  const unsigned char* prev = c.vi;
  for (int i = 0; i < len; i += C::kBlock) {
    C::xorp(bits + i, prev, C::kBlock);
    c.ProcessBlockEncrypt(bits + i, bits + i);
    prev = bits + i;
  }
  return true;
}

// Decrypting in place destroys the ciphertext that the next block needs for its XOR, so it is
// saved first.
template <class C>
bool CbcDecrypt(C& c, unsigned char* bits, int len) {
  if (bits == nullptr || len < 0 || len % C::kBlock != 0) return false;
  unsigned char prev[C::kBlock], saved[C::kBlock];
  std::memcpy(prev, c.vi, C::kBlock);
  for (int i = 0; i < len; i += C::kBlock) {
    std::memcpy(saved, bits + i, C::kBlock);
    c.ProcessBlockDecrypt(bits + i, bits + i);
    C::xorp(bits + i, prev, C::kBlock);
    std::memcpy(prev, saved, C::kBlock);
  }
  return true;
}

}  // namespace

// ------------------------------------------------------------------- RC5

TCryptRC5::TCryptRC5(const char* clau, int long_clau, const unsigned char* sandbox, int _rondes)
    : vi{}, rondes(std::clamp(_rondes, 0, 255)), lenkey(ClampKey(clau, long_clau)) {
  DefaultIv(clau, lenkey, sandbox, vi, 8);
  // Two words for the initial addition and two per round: 12 rounds need 26.
  sTable_size = 2 * (rondes + 1);
  sTable = NewExpandedKey(clau, lenkey, sTable_size);
}

TCryptRC5::~TCryptRC5() { FreeExpandedKey(sTable, sTable_size); }

// Both halves are loaded before anything is stored, so in and out may be the same buffer, as the
// CBC templates use it.
void TCryptRC5::ProcessBlockEncrypt(const unsigned char* in, unsigned char* out) const {
  uint32_t a = LoadLE(in) + sTable[0];
  uint32_t b = LoadLE(in + 4) + sTable[1];
  for (int i = 1; i <= rondes; i++) {
    a = Rol(a ^ b, b) + sTable[2 * i];
    b = Rol(b ^ a, a) + sTable[2 * i + 1];
  }
  StoreLE(a, out);
  StoreLE(b, out + 4);
}

void TCryptRC5::ProcessBlockDecrypt(const unsigned char* in, unsigned char* out) const {
  uint32_t a = LoadLE(in);
  uint32_t b = LoadLE(in + 4);
  // Rounds run backwards, and b is undone before a, because encryption computed b from the already
  // updated a.
  for (int i = rondes; i >= 1; i--) {
    b = Ror(b - sTable[2 * i + 1], a) ^ a;
    a = Ror(a - sTable[2 * i], b) ^ b;
  }
  StoreLE(a - sTable[0], out);
  StoreLE(b - sTable[1], out + 4);
}

void TCryptRC5::xorp(unsigned char* a, const unsigned char* b, int n) {
  for (int i = 0; i < n; i++) a[i] ^= b[i];
}

bool TCryptRC5::EncriptaB(unsigned char* _bits, int len) { return CbcEncrypt(*this, _bits, len); }
bool TCryptRC5::DesencriptaB(unsigned char* _bits, int len) { return CbcDecrypt(*this, _bits, len); }

// ------------------------------------------------------------------- RC6

TCryptRC6::TCryptRC6(const char* clau, int long_clau, const unsigned char* sandbox, int _rondes)
    : vi{}, rondes(std::clamp(_rondes, 0, 255)), lenkey(ClampKey(clau, long_clau)) {
  DefaultIv(clau, lenkey, sandbox, vi, 16);
  // Two words more than RC5, for the additions after the last round: 20 rounds give 44 words, the
  // last used being index 2 * 20 + 3 = 43.
  sTable_size = 2 * (rondes + 2);
  sTable = NewExpandedKey(clau, lenkey, sTable_size);
}

TCryptRC6::~TCryptRC6() { FreeExpandedKey(sTable, sTable_size); }

void TCryptRC6::ProcessBlockEncrypt(const unsigned char* in, unsigned char* out) const {
  uint32_t a = LoadLE(in), b = LoadLE(in + 4), c = LoadLE(in + 8), d = LoadLE(in + 12);
  b += sTable[0];
  d += sTable[1];
  for (int i = 1; i <= rondes; i++) {
    // The products wrap modulo 2^32 as the cipher requires. Each of t and u is XORed into one word
    // and sets the rotation of the other.
    const uint32_t t = Rol(b * (2 * b + 1), 5);
    const uint32_t u = Rol(d * (2 * d + 1), 5);
    a = Rol(a ^ t, u) + sTable[2 * i];
    c = Rol(c ^ u, t) + sTable[2 * i + 1];
    // The four words move one place round, so the next round changes the two that served as
    // multiplicands here.
    const uint32_t x = a;
    a = b;
    b = c;
    c = d;
    d = x;
  }
  a += sTable[2 * rondes + 2];
  c += sTable[2 * rondes + 3];
  StoreLE(a, out);
  StoreLE(b, out + 4);
  StoreLE(c, out + 8);
  StoreLE(d, out + 12);
}

void TCryptRC6::ProcessBlockDecrypt(const unsigned char* in, unsigned char* out) const {
  uint32_t a = LoadLE(in), b = LoadLE(in + 4), c = LoadLE(in + 8), d = LoadLE(in + 12);
  c -= sTable[2 * rondes + 3];
  a -= sTable[2 * rondes + 2];
  for (int i = rondes; i >= 1; i--) {
    // The word rotation is undone first. That puts b and d back where the round read them
    // unchanged, so u and t come out as in encryption.
    const uint32_t x = d;
    d = c;
    c = b;
    b = a;
    a = x;
    const uint32_t u = Rol(d * (2 * d + 1), 5);
    const uint32_t t = Rol(b * (2 * b + 1), 5);
    c = Ror(c - sTable[2 * i + 1], t) ^ u;
    a = Ror(a - sTable[2 * i], u) ^ t;
  }
  // These additions were made before the first round, so they are taken off last.
  d -= sTable[1];
  b -= sTable[0];
  StoreLE(a, out);
  StoreLE(b, out + 4);
  StoreLE(c, out + 8);
  StoreLE(d, out + 12);
}

void TCryptRC6::xorp(unsigned char* a, const unsigned char* b, int n) {
  for (int i = 0; i < n; i++) a[i] ^= b[i];
}

bool TCryptRC6::EncriptaB(unsigned char* _bits, int len) { return CbcEncrypt(*this, _bits, len); }
bool TCryptRC6::DesencriptaB(unsigned char* _bits, int len) { return CbcDecrypt(*this, _bits, len); }
