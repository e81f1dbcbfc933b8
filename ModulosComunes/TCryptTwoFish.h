#pragma once
// Twofish (Schneier et al., 1998) with CBC chaining over whole 16-byte blocks.
// The key text is always zero-filled to 32 bytes and scheduled as a 256-bit key,
// whatever its length, so the sealed texts of every key length agree with the
// web service's 256-bit Twofish.
#include <array>
#include <cstdint>

class TCryptTwoFish {
 public:
  static constexpr int kBlock = 16;
  static constexpr int kMaxKey = 32;

  unsigned char vi[16];  // the IV of the CBC chain
  int lenkey;            // key length in bytes, clamped to 0..255
  uint32_t m_k[40];      // round subkeys: 8 whitening words, 2 per round
  uint32_t m_s[4][256];  // key-dependent S-boxes folded with the MDS columns

  // The fixed permutations q0 and q1 and the MDS multiplication per byte.
  static const std::array<std::array<uint8_t, 256>, 2> q;
  static const std::array<std::array<uint32_t, 256>, 4> mds;

  // clau: the key text (long_clau bytes); sandbox: 16 bytes of IV, or null for the
  // key text's MD5 digest. A key longer than 32 bytes leaves the cipher unusable:
  // it is never read past the 256-bit key.
  TCryptTwoFish(const char* clau, int long_clau, const unsigned char* sandbox);

  // True when the key can encipher (1 to 32 bytes).
  bool KeyUsable() const { return lenkey > 0 && lenkey <= kMaxKey; }

  // CBC over len bytes in place. Encryption refuses a length that is not whole
  // blocks or an unusable key; decryption refuses a length that is not whole
  // blocks or a key longer than 32 bytes. Nothing is touched on refusal.
  bool EncriptaB(unsigned char* _bits, int len);
  bool DesencriptaB(unsigned char* _bits, int len);

  // One block (in and out may be the same buffer).
  void ProcessBlockEncrypt(const unsigned char* in, unsigned char* out) const;
  void ProcessBlockDecrypt(const unsigned char* in, unsigned char* out) const;

  // a[i] ^= b[i] for n bytes.
  static void xorp(unsigned char* a, const unsigned char* b, int n);

 private:
  void KeySchedule(const unsigned char key[32]);
  uint32_t G0(uint32_t x) const;
  uint32_t G1(uint32_t x) const;
};
