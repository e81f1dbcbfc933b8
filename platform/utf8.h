#pragma once
// The UTF-8 and UTF-16 forms of text, one code point at a time or whole. What is
// not a character reads as U+FFFD: a lone surrogate in UTF-16; in UTF-8 a stray
// continuation byte, an overlong form, an encoded surrogate, a value above U+10FFFF
// or a sequence cut short, one U+FFFD for each maximal part that could have begun
// a character.
#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// The code point at s[i] of UTF-16 units, i moved past it (past both units of a pair).
constexpr char32_t NextUtf16(const char16_t* s, size_t len, size_t& i) {
  char32_t cp = s[i++];
  if (cp >= 0xD800 && cp <= 0xDBFF && i < len && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
    cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i++] - 0xDC00u);
  } else if (cp >= 0xD800 && cp <= 0xDFFF) {
    cp = kReplacementCharacter;
  }
  return cp;
}

// The code point at s[i] of UTF-8 bytes, i moved past what it read.
constexpr char32_t NextUtf8(const unsigned char* s, size_t len, size_t& i) {
  const unsigned c = s[i++];
  if (c < 0x80) return c;
  int need = 0;
  char32_t cp = 0;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;  // overlong below U+0800
    if (c == 0xED) hi = 0x9F;  // a surrogate
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;  // overlong below U+10000
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return kReplacementCharacter;
  }
  for (int k = 0; k < need; k++) {
    if (i >= len || s[i] < lo || s[i] > hi) return kReplacementCharacter;
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (s[i++] & 0x3F);
  }
  return cp;
}

// The UTF-8 bytes of cp in out, their count (1 to 4). cp is written as it stands, a
// surrogate too: whether one may be written is the caller's rule.
constexpr int PutUtf8(char32_t cp, unsigned char out[4]) {
  if (cp < 0x80) {
    out[0] = static_cast<unsigned char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | ((cp >> 18) & 0x07));
  out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  return 4;
}

// The UTF-16 units of cp in out, their count: a pair above U+FFFF, U+FFFD above U+10FFFF.
constexpr int PutUtf16(char32_t cp, char16_t out[2]) {
  if (cp > 0x10FFFF) cp = kReplacementCharacter;
  if (cp < 0x10000) {
    out[0] = static_cast<char16_t>(cp);
    return 1;
  }
  cp -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 | (cp >> 10));
  out[1] = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
  return 2;
}

// The UTF-16 units of cp appended to out (see PutUtf16).
inline void AppendUtf16(std::u16string& out, char32_t cp) {
  char16_t u[2];
  out.append(u, static_cast<size_t>(PutUtf16(cp, u)));
}

// A whole UTF-16 text as UTF-8.
inline std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char b[4];
    const int n = PutUtf8(NextUtf16(s.data(), s.size(), i), b);
    out.append(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
  }
  return out;
}

// A whole UTF-8 text as UTF-16.
inline std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size();) AppendUtf16(out, NextUtf8(bytes, s.size(), i));
  return out;
}

}  // namespace plat
