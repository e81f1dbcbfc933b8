/*
 * Turns bytes into hex text and back, high digit first, so that decoding an encoded string gives
 * the same bytes.
 */
#include "platform/hexbytes.h"

namespace plat {

std::string HexEncode(const void* data, size_t n) {
  static const char* digits = "0123456789abcdef";
  // Unsigned bytes keep the digit index within 0 to 15, even from 0x80 up.
  const auto* p = static_cast<const unsigned char*>(data);
  std::string r;
  r.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    r += digits[p[i] >> 4];
    r += digits[p[i] & 15];
  }
  return r;
}

bool HexDecode(const std::string& hex, std::string* out) {
  if (hex.size() % 2 != 0) return false;
  // Built aside so that *out is untouched on failure.
  std::string r;
  r.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = hex[i + k];
      // For "3f", v goes 3, 48, 63.
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= c - '0';
      } else if (c >= 'a' && c <= 'f') {
        v |= c - 'a' + 10;
      } else {
        return false;
      }
    }
    r.push_back(static_cast<char>(v));
  }
  *out = std::move(r);
  return true;
}

}  // namespace plat
