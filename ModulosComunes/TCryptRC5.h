#pragma once
// RC5-32/r/b and RC6-32/r/b (Rivest 1994, Rivest et al. 1998) with CBC chaining,
// built like the Twofish cipher: one keyed object per operation, in-place CBC
// over whole blocks. The key bytes are read little-endian into at least four
// words, so a key shorter than 13 bytes works as if zero-filled to 16 bytes.
#include <cstdint>

class TCryptRC5 {
 public:
  static constexpr int kBlock = 8;

  unsigned char vi[17];  // the 8-byte IV and room behind it
  int rondes;            // rounds
  int lenkey;            // key length in bytes, clamped to 0..255
  uint32_t* sTable;      // expanded key, 2(r + 1) words, owned
  int sTable_size;

  // sandbox: 8 bytes of IV, or null for the first 8 bytes of the key text's MD5.
  TCryptRC5(const char* clau, int long_clau, const unsigned char* sandbox, int _rondes);
  ~TCryptRC5();
  TCryptRC5(const TCryptRC5&) = delete;
  TCryptRC5& operator=(const TCryptRC5&) = delete;

  // CBC in place; encryption refuses a length that is not whole blocks or an
  // empty key, decryption a length that is not whole blocks.
  bool EncriptaB(unsigned char* _bits, int len);
  bool DesencriptaB(unsigned char* _bits, int len);
  void ProcessBlockEncrypt(const unsigned char* in, unsigned char* out) const;
  void ProcessBlockDecrypt(const unsigned char* in, unsigned char* out) const;
  static void xorp(unsigned char* a, const unsigned char* b, int n);
};

class TCryptRC6 {
 public:
  static constexpr int kBlock = 16;

  unsigned char vi[16];
  int rondes;
  int lenkey;
  uint32_t* sTable;  // 2(r + 2) words, owned
  int sTable_size;

  // sandbox: 16 bytes of IV, or null for the key text's MD5 digest.
  TCryptRC6(const char* clau, int long_clau, const unsigned char* sandbox, int _rondes);
  ~TCryptRC6();
  TCryptRC6(const TCryptRC6&) = delete;
  TCryptRC6& operator=(const TCryptRC6&) = delete;

  bool EncriptaB(unsigned char* _bits, int len);
  bool DesencriptaB(unsigned char* _bits, int len);
  void ProcessBlockEncrypt(const unsigned char* in, unsigned char* out) const;
  void ProcessBlockDecrypt(const unsigned char* in, unsigned char* out) const;
  static void xorp(unsigned char* a, const unsigned char* b, int n);
};
