#pragma once
// MD5 digest (RFC 1321): a streaming context and a one-call digest of a text.
// The digest is handed out as 16 raw bytes; text forms are the caller's business.
#include <cstdint>

struct MD5Context {
  uint32_t hash[4];
  uint32_t bytes[2];  // bytes digested so far: low word, high word
  uint32_t input[16];
};

void MD5Init_(MD5Context* context);
void MD5Update_(MD5Context* context, const uint8_t* buf, unsigned len);
// Pads, writes the 16-byte digest and wipes the context.
void MD5Final_(uint8_t digest[16], MD5Context* context);
// Digests len bytes of str (len < 0: its C length); writes 16 bytes and a zero.
void MD5_String(const char* str, int len, char* result);

// Little-endian words to machine order (nothing to do on a little-endian machine).
void byteSwap_(uint32_t* buf, unsigned words);
// One 64-byte block through the compression function.
void MD5Transform_(uint32_t hash[4], const uint32_t in[16]);
