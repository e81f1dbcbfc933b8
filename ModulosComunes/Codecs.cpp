/*
 * Converts between bytes, numbers and text forms: Base64, a 32-symbol code called Cod5, and
 * decimal and hexadecimal digits. Cod5 works by way of hexadecimal: String_to_Cod5Str writes bytes
 * as hex digits and Hex2Cod5 turns every five of them (20 bits) into four symbols of five bits;
 * Cod5Str_to_String goes back the same way. Failure is reported differently per function, as
 * false, -1 or 0, so callers must check the one they use.
 */
#include "Codecs.h"

#include <cstdlib>
#include <cstring>
#include <new>

// The position of a character is its six-bit value. Cod64Inverted has the same order written out
// as ranges, so the two must change together.
const char* const cod64ConversionTable = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

// The position is the five-bit value. W, X, Y and Z stand at 0, 1, 21 and 24, where 0, 1, L and O
// would fall in plain digit and letter order.
constexpr char kCod5Symbols[] = "WX23456789ABCDEFGHIJKYMNZPQRSTUV";
constexpr char kHexDigits[] = "0123456789ABCDEF";

char Int2CarCod5(int valor) { return kCod5Symbols[valor & 31]; }

// Accepts lower case, and also the characters that Int2CarCod5 does not write: L reads as 21 like
// Y, O as 24 like Z, 0 and 1 as W and X.
int CarCod5_to_Int(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') u = static_cast<unsigned char>(u - ('a' - 'A'));
  switch (u) {
    case 'W': return 0;
    case 'X': return 1;
    case 'Y': return 21;
    case 'Z': return 24;
    default: break;
  }
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'V') return u - 'A' + 10;
  return -1;
}

char CifraHex(int val) { return kHexDigits[val & 15]; }

int hexCharToInt(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when p points into the block of out: writing out would overwrite, or free,
// the bytes that p still has to give.
bool InBlockOf(const char* p, const DString& out) {
  if (!p || out.clentot() <= 0) return false;
  // Compared as integers because ordering pointers into different blocks is not defined by the
  // language.
  const auto a = reinterpret_cast<uintptr_t>(p);
  const auto b = reinterpret_cast<uintptr_t>(out.c_str());
  return a >= b && a <= b + static_cast<uintptr_t>(out.clentot()) + 1;
}

uint32_t HexPrefix(const char* s, size_t n) {
  uint32_t value = 0;
  for (size_t i = 0; i < n; ++i) {
    const int d = hexCharToInt(s[i]);
    // The ending zero is no hex digit either, so n may be larger than the text. Beyond eight
    // digits the upper bits fall out and the last eight remain.
    if (d < 0) break;
    value = value * 16u + static_cast<uint32_t>(d);
  }
  return value;
}

}  // namespace

// ---------------------------------------------------------------- Base64

bool String_to_Base64Str(const char* str, DString& base64str, int len) {
  if (len < 0) len = str ? static_cast<int>(std::strlen(str)) : 0;
  if (!str) len = 0;
  // The output text, its padding and the NUL must fit the block's int capacity.
  if (len > (INT32_MAX - 64) / 4 * 3) throw std::bad_alloc();
  DString copia;
  if (InBlockOf(str, base64str)) {
    // Has to happen before base64str is emptied, which would destroy the input.
    copia.memcpy(str, len);
    str = copia.c_str();
  }
  base64str.Vacia();
  // Room for the full groups, one padded group and the zero: 4 bytes give 4 + 5 = 9, for 8
  // characters and the zero.
  char* out = base64str.pchar(len / 3 * 4 + 5, true);
  const auto* in = reinterpret_cast<const unsigned char*>(str);
  const char* t = cod64ConversionTable;
  int o = 0;
  int i = 0;
  for (; i + 3 <= len; i += 3) {
    // Three bytes make 24 bits, cut into four indexes of six: "Man" gives 19, 22, 5, 46, which is
    // "TWFu".
    const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    out[o++] = t[(v >> 18) & 63];
    out[o++] = t[(v >> 12) & 63];
    out[o++] = t[(v >> 6) & 63];
    out[o++] = t[v & 63];
  }
  const int rest = len - i;
  // One byte left fills two symbols and two bytes fill three; '=' completes the group, so "M"
  // gives "TQ==" and "Ma" gives "TWE=".
  if (rest == 1) {
    const uint32_t v = uint32_t{in[i]} << 16;
    out[o++] = t[(v >> 18) & 63];
    out[o++] = t[(v >> 12) & 63];
    out[o++] = '=';
    out[o++] = '=';
  } else if (rest == 2) {
    const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8);
    out[o++] = t[(v >> 18) & 63];
    out[o++] = t[(v >> 12) & 63];
    out[o++] = t[(v >> 6) & 63];
    out[o++] = '=';
  }
  out[o] = 0;
  return true;
}

char Cod64Inverted(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<char>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return 0;
  return static_cast<char>(-1);
}

int CodBase64Str_to_String(const char* base64str, DString& str) {
  DString copia;
  if (InBlockOf(base64str, str)) {
    copia = base64str;
    base64str = copia.c_str();
  }
  str.Vacia();
  const int n = base64str ? static_cast<int>(std::strlen(base64str)) : 0;
  // str is already empty here. Text without its padding is refused.
  if (n % 4 != 0) return -1;
  if (n == 0) return 0;
  char* out = str.pchar(n / 4 * 3 + 1, true);
  int o = 0;
  for (int i = 0; i < n; i += 4) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char d = Cod64Inverted(base64str[i + k]);
      // Both sides carry the same cast, so the test holds whether char is signed or not.
      if (d == static_cast<char>(-1)) {
        out[0] = 0;
        return -1;
      }
      v = (v << 6) | static_cast<uint32_t>(static_cast<unsigned char>(d));
    }
    out[o++] = static_cast<char>((v >> 16) & 0xFF);
    out[o++] = static_cast<char>((v >> 8) & 0xFF);
    out[o++] = static_cast<char>(v & 0xFF);
  }
  int count = o;
  // Padding was decoded as zero bits, so each '=' at the end takes one byte off: "TQ==" decodes to
  // 3 bytes and counts 1. Eight '=' would give 6 - 7 = -1, which is refused below.
  for (int i = n - 1; i > 0 && base64str[i] == '='; --i) --count;
  if (count < 0) {
    out[0] = 0;
    return -1;
  }
  out[count] = 0;
  // The count is the real length, as decoded data may contain zero bytes.
  return count;
}

// ---------------------------------------------------------------- Cod5

void Int2Cod5(int valor, int cifras5, DString& cod5) {
  char digits[16];
  int n = 0;
  // Lowest symbol first, hence the reversed output below. The unsigned value makes the shift end
  // for negative numbers too, after seven symbols at most.
  for (uint32_t v = static_cast<uint32_t>(valor); v != 0; v >>= 5) digits[n++] = Int2CarCod5(static_cast<int>(v & 31));
  cod5.Vacia();
  // Pads on the left with W: 33 in four symbols is "WWXX". cifras5 is a minimum, and longer
  // results are not cut.
  for (int i = n; i < cifras5; ++i) cod5 << Int2CarCod5(0);
  while (n > 0) cod5 << digits[--n];
}

int Cod5_to_Int(const DString& cod5) {
  const int n = cod5.strlen();
  // Four symbols are 20 bits, so a value never exceeds 1048575. A longer text gives 0, a bad
  // symbol -1.
  if (n > 4) return 0;
  int value = 0;
  for (int i = 0; i < n; ++i) {
    const int d = CarCod5_to_Int(cod5.c_str()[i]);
    if (d < 0) return -1;
    value = value * 32 + d;
  }
  return value;
}

void Hex2Cod5_54(const DString& hex, DString& cod5) { Int2Cod5(hex.ahextoi(), 4, cod5); }

bool Cod5_2_Hex_45(const DString& cod5, DString& hex) {
  if (cod5.strlen() != 4) return false;
  const int value = Cod5_to_Int(cod5);
  if (value < 0) return false;
  char buf[6];
  for (int i = 4; i >= 0; --i) buf[4 - i] = CifraHex(value >> (4 * i));
  buf[5] = 0;
  hex = buf;
  return true;
}

void Hex2Cod5(const DString& _hex, DString& cod5) {
  if (_hex.is_null()) return;
  // The padding below goes into a copy, and the result is gathered in out, so _hex and cod5 may be
  // the same object. Zeros are added in pairs to keep whole bytes: "41" grows to ten digits, which
  // give eight symbols.
  DString hex(_hex);
  while (hex.strlen() % 5 != 0) hex << "00";
  DString out;
  DString group;
  DString sym;
  const int n = hex.strlen();
  for (int i = 0; i < n; i += 5) {
    group.memcpy(hex.c_str() + i, 5);
    Hex2Cod5_54(group, sym);
    out << sym;
  }
  cod5 = out;
}

bool Cod5_2_Hex(const DString& cod5, DString& hex) {
  const int n = cod5.strlen();
  if (n == 0 || n % 4 != 0) return false;
  DString out;
  DString group;
  DString digits;
  for (int i = 0; i < n; i += 4) {
    group.memcpy(cod5.c_str() + i, 4);
    if (!Cod5_2_Hex_45(group, digits)) return false;
    out << digits;
  }
  // Assigned last, so a bad group leaves hex unchanged.
  hex = out;
  return true;
}

bool String_to_Cod5Str(const char* str, DString& cod5str, int len) {
  if (len < 0) len = str ? static_cast<int>(std::strlen(str)) : 0;
  if (!str) len = 0;
  if (len > (INT32_MAX - 64) / 2) throw std::bad_alloc();
  DString hex;
  char* h = hex.pchar(2 * len, true);
  for (int i = 0; i < len; ++i) {
    const auto b = static_cast<unsigned char>(str[i]);
    h[2 * i] = CifraHex(b >> 4);
    h[2 * i + 1] = CifraHex(b);
  }
  h[2 * len] = 0;
  // "A" becomes "41", then "4100000000", then "84WWWWWW".
  Hex2Cod5(hex, cod5str);
  return true;
}

int Cod5Str_to_String(const char* cod5str, DString& str) {
  DString hex;
  if (!Cod5_2_Hex(DString(cod5str), hex)) return 0;
  const char* digits = hex.c_str();
  int n = hex.strlen();
  // An odd count comes from an odd number of groups. Five digits such as 0ABCD drop the zero and
  // give the two bytes AB CD.
  if (n % 2 == 1 && digits[0] == '0') {
    ++digits;
    --n;
  }
  const int bytes = n / 2 + n % 2;
  char* out = str.pchar(n / 2 + 4, true);
  std::memset(out, 0, static_cast<size_t>(n / 2 + 4));
  DString pair;
  for (int i = 0; i < bytes; ++i) {
    pair.memcpy(digits + 2 * i, (2 * i + 1 < n) ? 2 : 1);
    out[i] = static_cast<char>(pair.ahextoi());
  }
  out[bytes] = 0;
  // Zero bytes at the end cannot be told from the padding of Hex2Cod5, so they are not counted.
  int count = bytes;
  while (count > 0 && out[count - 1] == 0) --count;
  return count;
}

// ---------------------------------------------------------------- numbers

int64_t atoi64(const char* str) {
  if (!str) return 0;
  const char* rest = str;
  const bool neg = *rest == '-';
  if (neg) ++rest;
  int digits = 0;
  while (rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits <= 8) {
    // The C library's int reading (blanks and a sign skipped), kept as an
    // unsigned 32-bit value.
    const auto u = static_cast<uint32_t>(std::strtol(rest, nullptr, 10));
    return neg ? -static_cast<int64_t>(u) : static_cast<int64_t>(u);
  }
  // strtoll gets str with its sign and stops at the limits of int64_t, so 25 digits give
  // INT64_MAX.
  if (digits <= 39) return std::strtoll(str, nullptr, 10);
  return 0;
}

uint64_t atoi64_unsigned(const char* str) {
  if (!str) return 0;
  return std::strtoull(str, nullptr, 10);
}

uint32_t hexatoi(const char* str2) {
  if (!str2) return 0;
  // No prefix is skipped: "0x10" stops at the x and gives 0.
  return HexPrefix(str2, SIZE_MAX);
}

uint64_t hexatoi64(const char* str) {
  if (!str) return 0;
  const size_t n = std::strlen(str);
  if (n <= 8) return hexatoi(str);
  // The split goes by character count, so a longer text must be hex digits throughout.
  // "1234567890" gives low 0x34567890 and high 0x12.
  const uint64_t low = HexPrefix(str + n - 8, 8);
  const uint64_t high = HexPrefix(str, n - 8);
  return low + (high << 32);
}
